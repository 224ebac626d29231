#include "driver/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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

// Seeded anew on every call from the system's random source (with the
// process id and the time for the rare system without one that differs),
// so that no generator is shared between runs or threads.
std::string randomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::mt19937_64 generator((uint64_t(device()) << 32) ^ device() ^ (uint64_t(::getpid()) << 32) ^
                            uint64_t(std::time(nullptr)));
  std::string s(6, 'x');
  for (char& c : s) c = kChars[generator() % (sizeof kChars - 1)];
  return s;
}

// The temporary files of the run, for removal by a signal that ends it.
// The handler may run at any moment, so a slot is filled before it is
// marked live and marked free before its name changes; lock-free atomics
// and unlinkat are safe in a signal handler.
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 live
  int dirFd = -1;
  char name[256] = {};
};
constexpr int kTemporarySlots = 64;
TemporarySlot temporarySlots[kTemporarySlots];

int registerTemporary(int dirFd, const std::string& name) {
  if (name.size() >= sizeof temporarySlots[0].name) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = 0;
    if (!temporarySlots[i].state.compare_exchange_strong(expected, 1)) continue;
    temporarySlots[i].dirFd = dirFd;
    std::memcpy(temporarySlots[i].name, name.c_str(), name.size() + 1);
    temporarySlots[i].state.store(2);
    return i;
  }
  return -1;  // not removed by a signal: the hidden name is all that is left
}

void unregisterTemporary(int slot) {
  if (slot < 0) return;
  temporarySlots[slot].state.store(1);
  temporarySlots[slot].name[0] = 0;
  temporarySlots[slot].state.store(0);
}

extern "C" void removeTemporariesAndDie(int signal) {
  const int saved = errno;
  for (TemporarySlot& slot : temporarySlots)
    if (slot.state.load() == 2) ::unlinkat(slot.dirFd, slot.name, 0);
  errno = saved;
  // Die of the signal itself, so the parent sees the usual status.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

// Holds SIGINT, SIGTERM and SIGHUP back while a temporary file is made or
// renamed and its slot filled or emptied, so that the handler sees every
// temporary that exists and none that is another's.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

void removeTemporariesOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // A signal ignored by the parent (nohup) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    ::sigaction(sig, &action, nullptr);
  }
}

bool PendingFile::open(int dirFd, const std::string& leaf) {
  discard();
  dirFd_ = dirFd;
  leaf_ = leaf;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName_ = "." + leaf.substr(0, kLeafInTemporaryName) + ".tolvy-" + randomSuffix();
    SignalsHeld held;
    const int fd = ::openat(dirFd, temporaryName_.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      temporaryName_.clear();
      return false;
    }
    slot_ = registerTemporary(dirFd, temporaryName_);
    file_ = ::fdopen(fd, "w+b");
    if (!file_) {
      const int saved = errno;
      ::close(fd);
      ::unlinkat(dirFd, temporaryName_.c_str(), 0);
      unregisterTemporary(slot_);
      slot_ = -1;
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

bool PendingFile::closeAndRename(Commit how) {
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
    SignalsHeld held;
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
    saved = errno;
    if (ok) {
      unregisterTemporary(slot_);
      slot_ = -1;
      temporaryName_.clear();
    }
  }
  errno = saved;
  return ok;
}

bool PendingFile::commit(Commit how) {
  const bool ok = closeAndRename(how);
  discard();
  return ok;
}

namespace {

// True when the two regular files (not followed if links) hold the same
// bytes.
bool sameContents(int dirFd, const std::string& a, const std::string& b) {
  FILE* files[2] = {nullptr, nullptr};
  const std::string* names[2] = {&a, &b};
  bool same = true;
  for (int i = 0; i < 2 && same; ++i) {
    const int fd = ::openat(dirFd, names[i]->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) files[i] = ::fdopen(fd, "rb");
    if (!files[i]) {
      if (fd >= 0) ::close(fd);
      same = false;
    }
  }
  while (same) {
    unsigned char x[1 << 15], y[1 << 15];
    const size_t n = std::fread(x, 1, sizeof x, files[0]);
    const size_t m = std::fread(y, 1, sizeof y, files[1]);
    if (n != m || std::memcmp(x, y, n) != 0 || std::ferror(files[0]) || std::ferror(files[1])) same = false;
    if (n == 0) break;
  }
  for (FILE* f : files)
    if (f) std::fclose(f);
  return same;
}

}  // namespace

PendingFile::Outcome PendingFile::commitOrMatch() {
  Outcome outcome = Outcome::kCommitted;
  if (!closeAndRename(Commit::kNoReplace)) {
    const int saved = errno;
    outcome = saved == EEXIST && !temporaryName_.empty() && sameContents(dirFd_, temporaryName_, leaf_)
                  ? Outcome::kSameExists
                  : Outcome::kFailed;
    discard();
    errno = saved;
  }
  return outcome;
}

void PendingFile::discard() {
  const int saved = errno;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  SignalsHeld held;
  if (!temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
  unregisterTemporary(slot_);
  slot_ = -1;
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
