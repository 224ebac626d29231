// Helpers shared by the test programs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tolvy_test {

// The corpus directory, or "" when it is absent (tests then skip).
std::string corpusDir();
// True when TOLVY_TEST_SMALL is set (and not "0"): the sanitizer suite's
// request for small inputs in the corpus round trips and fewer cases in the
// sweeps, since sanitized code runs 10 to 50 times slower.
bool smallInputs();
// Path of the tolvy binary under test.
std::string tolvyBinary();
// A fresh empty directory under the system's temporary directory, removed
// with all its contents when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);

// Result of running a command through the shell.
struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs command (a shell command line) in directory dir with the given text
// on standard input.
RunResult run(const std::string& command, const std::string& dir, const std::string& input = "");
// Quotes s for the shell.
std::string shellQuote(const std::string& s);

}  // namespace tolvy_test
