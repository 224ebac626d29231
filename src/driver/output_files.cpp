#include "driver/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>

namespace tolvy {

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Names longer than this are cut in the temporary name, which must stay
// within the usual 255-byte limit of one path component.
constexpr size_t kLeafInTemporaryName = 200;

std::string randomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 generator(std::random_device{}() ^
                                   (uint64_t(::getpid()) << 32) ^ uint64_t(std::time(nullptr)));
  std::string s(6, 'x');
  for (char& c : s) c = kChars[generator() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

bool PendingFile::open(int dirFd, const std::string& leaf) {
  discard();
  dirFd_ = dirFd;
  leaf_ = leaf;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName_ = "." + leaf.substr(0, kLeafInTemporaryName) + ".tolvy-" + randomSuffix();
    const int fd = ::openat(dirFd, temporaryName_.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      temporaryName_.clear();
      return false;
    }
    file_ = ::fdopen(fd, "w+b");
    if (!file_) {
      const int saved = errno;
      ::close(fd);
      ::unlinkat(dirFd, temporaryName_.c_str(), 0);
      temporaryName_.clear();
      errno = saved;
      return false;
    }
    return true;
  }
  temporaryName_.clear();
  errno = EEXIST;
  return false;
}

bool PendingFile::commit(Commit how) {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int saved = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file_ = nullptr;
  if (ok) {
    if (how == Commit::kReplace) {
      ok = ::renameat(dirFd_, temporaryName_.c_str(), dirFd_, leaf_.c_str()) == 0;
    } else {
      ok = ::renameat2(dirFd_, temporaryName_.c_str(), dirFd_, leaf_.c_str(), RENAME_NOREPLACE) == 0;
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link fails
        // just as well when the name exists.
        ok = ::linkat(dirFd_, temporaryName_.c_str(), dirFd_, leaf_.c_str(), 0) == 0;
        if (ok) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
      }
    }
    if (ok) temporaryName_.clear();
    saved = errno;
  }
  discard();
  errno = saved;
  return ok;
}

void PendingFile::discard() {
  const int saved = errno;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
  temporaryName_.clear();
  errno = saved;
}

OutputPlace resolveOutputPlace(int base, const std::string& name, bool createMissing) {
  OutputPlace place;
  place.directory = FileDescriptor(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!place.directory) {
    place.error = errno;
    place.problem = std::strerror(errno);
    return place;
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    if (slash == std::string::npos) break;
    const std::string component = name.substr(start, slash - start);
    start = slash + 1;
    if (component.empty() || component == ".") continue;
    const int dir = place.directory.get();
    int fd = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && createMissing) {
      if (::mkdirat(dir, component.c_str(), 0777) == 0 || errno == EEXIST)
        fd = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      struct stat st;
      if (errno == ELOOP ||
          (errno == ENOTDIR && ::fstatat(dir, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode)))
        place.problem = "its path crosses a symbolic link";
      else
        place.problem = std::strerror(place.error = errno);
      return place;
    }
    place.directory = FileDescriptor(fd);
  }
  place.leaf = name.substr(start);
  if (place.leaf.empty() || place.leaf == ".") place.problem = "it names a directory";
  return place;
}

Existing whatExists(int dir, const std::string& leaf) {
  struct stat st;
  if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Existing::kNothing;
  if (S_ISLNK(st.st_mode)) return Existing::kLink;
  if (S_ISREG(st.st_mode)) return Existing::kRegularFile;
  return Existing::kOther;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tolvy
