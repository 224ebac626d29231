// Writing files so that nothing is half-written, replaced or reached
// through a link:
//
// - PendingFile: output goes to a temporary file ".NAME.tolvy-XXXXXX" in
//   the target's own directory and becomes NAME only by commit(), with a
//   rename that never replaces a file created meanwhile (or, for the
//   dictionary file, one that replaces the old file or link as a whole).
//   A run that fails removes its temporary file, and so does a run ended
//   by SIGINT, SIGTERM or SIGHUP; a run killed otherwise leaves at most the
//   temporary file, never a partial file under NAME.
// - Directory walks: a stored name is resolved from the extraction
//   directory one component at a time with O_NOFOLLOW, so a symbolic link
//   in its path is refused instead of followed.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace tolvy {

// An owned file descriptor (-1 for none).
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A new file in directory dirFd that becomes `leaf` when committed.
class PendingFile {
 public:
  enum class Commit { kNoReplace, kReplace };

  // Creates the temporary file (mode 0666 less the umask); false with
  // errno set when it cannot be made.
  bool open(int dirFd, const std::string& leaf);
  ~PendingFile() { discard(); }
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Open for reading and writing; null before open() and after
  // commit()/discard().
  FILE* file() const { return file_; }
  // The temporary file's name in its directory ("" when there is none).
  const std::string& temporaryName() const { return temporaryName_; }
  // Flushes and closes the file and gives it its name. False with errno set
  // when a write, the close or the rename failed (EEXIST: with kNoReplace,
  // a file of that name appeared meanwhile); the temporary file is removed
  // then.
  bool commit(Commit how = Commit::kNoReplace);
  // As commit() without replacing; when a file of that name appeared
  // meanwhile (another run extracting the same archive), kSameExists tells
  // that it holds exactly these bytes. The temporary file is removed
  // whenever it did not get the name.
  enum class Outcome { kCommitted, kSameExists, kFailed };
  Outcome commitOrMatch();
  // Closes and removes the temporary file, if there still is one.
  void discard();

 private:
  // commit() but for the removal of the temporary file on failure.
  bool closeAndRename(Commit how);

  int dirFd_ = -1;
  std::string leaf_;
  std::string temporaryName_;
  FILE* file_ = nullptr;
  int slot_ = -1;  // in the table of temporaries a signal removes
};

// From now on SIGINT, SIGTERM and SIGHUP (unless ignored) remove every
// PendingFile's temporary file and then end the process by the signal.
void removeTemporariesOnSignals();

// Where a stored name leads inside the extraction directory: its parent
// directory, opened without following links, and its last component.
struct OutputPlace {
  FileDescriptor directory;
  std::string leaf;
  // Why the name cannot be written there; empty when it can. When the
  // reason is a system error, error holds it (else 0).
  std::string problem;
  int error = 0;
};

// Resolves the relative name from base (a directory descriptor). Directory
// components that are symbolic links are refused; missing ones are created
// (mode 0777 less the umask) when createMissing is set, else reported with
// the system's text. "." and empty components are skipped; ".." must have
// been refused before.
OutputPlace resolveOutputPlace(int base, const std::string& name, bool createMissing);

// What stands under leaf in dir (not following a link there).
enum class Existing { kNothing, kRegularFile, kLink, kOther };
Existing whatExists(int dir, const std::string& leaf);

// The directory part of a path ("." when it has none) and its last part.
std::string directoryOf(const std::string& path);
std::string baseNameOf(const std::string& path);

}  // namespace tolvy
