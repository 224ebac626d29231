/*
 * Wraps Linux and POSIX calls in independent functions that share no state. Failures come back as
 * fallback values, such as "./", an empty list, a null stream or one core, so callers get no
 * exception for a failed system call. The stream from openRegularFile belongs to the caller, who
 * closes it.
 */
#include "platform/platform.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace tolvy {
namespace platform {

std::string executableDirectory() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &path[0], path.size() - 1);
  if (n <= 0) return "./";
  // readlink writes no terminator, so its returned count sets the length.
  path.resize(static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

static bool equalsFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> findFiles(const std::string& directory, const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Keeps prefix and suffix from overlapping: "ab" and "bc" need four characters, so "abc" is
    // skipped. It also keeps both comparisons inside the name.
    if (name.size() < prefix.size() + suffix.size()) continue;
    if (!equalsFolded(name.data(), prefix.data(), prefix.size())) continue;
    if (!equalsFolded(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()))
      continue;
    struct stat st;
    std::string full = directory.empty() ? name : directory + "/" + name;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

FILE* openRegularFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; it is refused
  // right after.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Checks the opened descriptor rather than the path, so replacing the path meanwhile cannot
  // change which file is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    // close may overwrite errno, and the caller needs fdopen's reason.
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

int64_t milliseconds() {
  using namespace std::chrono;
  // The clock's epoch is arbitrary, so only differences between two calls mean anything.
  return duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int availableCores() {
  cpu_set_t set;
  // Fails when the kernel's mask is larger than cpu_set_t; the hardware count then stands in.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace platform
}  // namespace tolvy
