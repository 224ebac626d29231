/*
 * Makes scratch files that are unlinked while still open, and copies streams in 64 KiB blocks.
 */
#include "driver/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "driver/fatal_error.h"

namespace tolvy {

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

FileHandle makeTemporaryFile(const char* purpose) {
  const std::string pattern = temporaryDirectory() + "/.tolvy-XXXXXX";
  // mkostemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throwSystemError(purpose);
  ::unlink(name.data());
  FileHandle f(::fdopen(fd, "w+b"));
  if (!f) {
    // close may change errno, so fdopen's error is saved for the message.
    const int saved = errno;
    ::close(fd);
    throwSystemError(purpose, saved);
  }
  return f;
}

bool copyToEnd(FILE* from, FILE* to) {
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
    if (std::fwrite(buffer, 1, n, to) != n) return false;
  // fread gives 0 at the end and on an error alike; ferror decides.
  return !std::ferror(from);
}

}  // namespace tolvy
