#include "driver/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/messages.h"

namespace tolvy {

namespace {

std::string withoutLeadingSlashes(const std::string& name) {
  const size_t first = name.find_first_not_of('/');
  return first == std::string::npos ? std::string() : name.substr(first);
}

const char* unsafeNameReason(NameSafety safety) {
  switch (safety) {
    case NameSafety::kEmpty:
      return "the stored name is empty";
    case NameSafety::kAbsolute:
      return "the stored name is absolute";
    case NameSafety::kParentReference:
      return "the stored name leads out of the extraction directory";
    case NameSafety::kSafe:
      break;
  }
  return "";
}

// Gives the open file the entry's stored mode (less the umask) and
// modification time; "" or what failed.
std::string restoreAttributes(const ListEntry& entry, int fd, mode_t umaskBits) {
  if (entry.fields.hasMode &&
      ::fchmod(fd, static_cast<mode_t>(entry.fields.mode & 0777u) & ~umaskBits) != 0)
    return std::string("mode not restored: ") + std::strerror(errno);
  if (entry.fields.hasMtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(entry.fields.mtime);
    times[1].tv_nsec = 0;
    if (::futimens(fd, times) != 0)
      return std::string("modification time not restored: ") + std::strerror(errno);
  }
  return "";
}

mode_t currentUmask() {
  const mode_t bits = ::umask(0);
  ::umask(bits);
  return bits;
}

}  // namespace

Placement::Placement(const std::string& directory, bool opened, bool force, bool skipExisting)
    : force_(force), skipExisting_(skipExisting), umask_(currentUmask()) {
  if (!opened) return;
  const std::string dir = directory.empty() ? "." : directory;
  base_ = FileDescriptor(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_) throwSystemError(displayName(dir));
}

Destination Placement::destinationFor(const std::string& name) const {
  Destination d;
  // A stored name with a leading "/" is extracted under the same name
  // without it.
  const std::string relative = withoutLeadingSlashes(name);
  if (relative.size() != name.size() && !relative.empty())
    d.before = "tolvy: " + displayName(name) + ": extracted without its leading \"/\"\n";
  const NameSafety safety = classifyExtractName(relative.empty() ? name : relative);
  OutputPlace place;
  if (safety == NameSafety::kSafe) place = resolveOutputPlace(base_.get(), relative, true);
  if (safety == NameSafety::kSafe && place.error != 0) {
    // As for a file that cannot be created: the system's report.
    d.before += systemError(displayName(name), place.error) + "\n";
    d.fails = true;
    return d;
  }
  const std::string refusal = safety != NameSafety::kSafe ? unsafeNameReason(safety) : place.problem;
  d.existing = refusal.empty() ? whatExists(place.directory.get(), place.leaf) : Existing::kNothing;
  if (!refusal.empty() || d.existing == Existing::kOther ||
      (d.existing == Existing::kLink && !force_ && !skipExisting_)) {
    const std::string why = !refusal.empty()                ? refusal
                            : d.existing == Existing::kLink ? "the stored name is a symbolic link"
                                                            : "a file that is not a regular file has that name";
    d.before += problemLine(name, "not extracted: " + why);
    d.fails = true;
    return d;
  }
  if (d.existing != Existing::kNothing && skipExisting_) {
    d.kind = Destination::kSkipped;
    return d;
  }
  if (d.existing == Existing::kRegularFile && !force_) {
    const int fd = ::openat(place.directory.get(), place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    d.compared = FileHandle(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!d.compared) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      d.before += problemLine(name, std::string("not compared: ") + std::strerror(error));
      d.fails = true;
      return d;
    }
    d.kind = Destination::kCompare;
    return d;
  }
  d.out.reset(new PendingFile);
  if (!d.out->open(place.directory.get(), place.leaf)) {
    d.before += systemError(displayName(name)) + "\n";
    d.out.reset();
    d.fails = true;
    return d;
  }
  d.kind = Destination::kWrite;
  d.directory = std::move(place.directory);
  return d;
}

std::string Placement::commit(Destination& d, const ListEntry& entry, std::string& problems, bool& fails) const {
  // A failure to restore the attributes is reported; the file, whose bytes
  // are sound, is still kept.
  const std::string why = restoreAttributes(entry, ::fileno(d.out->file()), umask_);
  if (!why.empty()) {
    problems += problemLine(entry.name, why);
    fails = true;
  }
  // --force: the new file takes the name whatever stands there (a file or
  // a link, replaced as a whole, never written through).
  const PendingFile::Outcome outcome =
      force_ && d.existing != Existing::kNothing
          ? (d.out->commit(PendingFile::Commit::kReplace) ? PendingFile::Outcome::kCommitted
                                                          : PendingFile::Outcome::kFailed)
          : d.out->commitOrMatch();
  if (outcome == PendingFile::Outcome::kFailed) {
    problems += systemError(displayName(entry.name), errno) + "\n";
    fails = true;
    return "not extracted";
  }
  // Another run that got the name first with the same bytes is as good as
  // this one getting it: the file is there, and whole.
  return outcome == PendingFile::Outcome::kCommitted ? "extracted  " : "identical  ";
}

}  // namespace tolvy
