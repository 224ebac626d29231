// FatalError: the one way a run ends early. Helpers throw it with the
// message to print and the exit status; the run catches it once at the top
// (beside OutOfMemory), prints the message on standard error and returns
// the status. Destructors on the way up close files and remove temporary
// files, so an error leaves nothing half-written behind.
#pragma once
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tolvy {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The system's report for a name, as perror gives it: "NAME: <error text>".
inline std::string systemError(const std::string& name, int error = errno) {
  return name + ": " + std::strerror(error);
}

[[noreturn]] inline void throwSystemError(const std::string& name, int error = errno) {
  throw FatalError(systemError(name, error));
}

}  // namespace tolvy
