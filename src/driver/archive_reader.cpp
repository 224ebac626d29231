// Extraction. The list is read and checked first; then the coded stream is
// decoded file by file in list order. The stream is one sequence: once a
// file is found damaged (its transform's check failed, its length in the
// stream is unknown, or the archive ends too early), everything after it
// is suspect, so nothing after it is extracted. Output files are written
// under a temporary name and get their stored name only once they decoded
// completely.
//
// Checksums (the list line's xxh3 field) are checked wherever one is
// stored: a file whose decoded bytes do not hash to it is not extracted
// (or is reported, when compared or tested), and the run ends with exit
// status 1. The stream may be out of step after such a file, so from then
// on decoding stops at the first file without a checksum of its own. Stored
// attributes (mode, mtime) are given to an extracted file before it gets
// its name, the way tar does for a user who is not root: the permission
// bits less the umask, no set-id or sticky bits, no owner.
#include "driver/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/archive_common.h"
#include "driver/coder.h"
#include "driver/coder_byte_source.h"
#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/file_list.h"
#include "driver/file_operations.h"
#include "driver/name_patterns.h"
#include "driver/output_files.h"
#include "driver/progress.h"
#include "driver/stream_coder.h"
#include "driver/transforms/transform_factory.h"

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

const char kChecksumMismatch[] = "checksum mismatch: the archive is damaged, or needs a different dictionary";

// The hash to decode into, when the entry has a checksum.
ContentHash* hashFor(const ListEntry& entry, ContentHash& hash) {
  return entry.fields.hasChecksum ? &hash : nullptr;
}

bool checksumFails(const ListEntry& entry, ContentHash& hash) {
  return entry.fields.hasChecksum && hash.digest() != entry.fields.checksum;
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

class Extraction {
 public:
  // stream: started for decompressing archive at its level.
  Extraction(StreamCoder& stream, const std::string& archiveName, const ExtractOptions& options)
      : archiveName_(archiveName),
        stream_(stream),
        source_(stream),
        test_(options.test),
        force_(options.force),
        skipExisting_(options.skipExisting),
        output_(options.output),
        umask_(currentUmask()) {
    if (test_ || output_) return;
    const std::string dir = options.directory.empty() ? "." : options.directory;
    base_ = FileDescriptor(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base_) throwSystemError(displayName(dir));
  }

  // Decodes one file; false when the archive is damaged at it.
  bool decode(const ListEntry& entry, bool last);
  // A member not selected: decoded into nothing, silently unless the
  // archive is damaged at it (false then).
  bool pass(const ListEntry& entry, bool last);
  // --test: decodes one file into nothing; false when the archive is
  // damaged at it.
  bool check(const ListEntry& entry, bool last);
  // Reports a type byte that no writer writes (damage); true then.
  bool unknownType(int type, const ListEntry& entry, const char* notDone);
  // At levels 1..9 an archive whose list is empty still ends in the
  // coder's flush byte.
  bool emptyListEndsWell() const { return source_.endsWithArchive(); }
  void reportDamage(const std::string& name, const char* notDone) const {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: archive %s is truncated or damaged: %s %s\n",
                 displayName(archiveName_).c_str(), displayName(name).c_str(), notDone);
  }
  int status = 0;
  // A checksum did not match: the stream may be out of step from here on.
  bool suspect = false;

 private:
  // Why the file just decoded is damaged, or null; damage after the last
  // file includes a stream that does not end with the archive.
  bool truncatedAt(bool last) const {
    return source_.exhausted() || (last && !source_.endsWithArchive());
  }
  // Why the file just decoded did not come out whole, or null.
  static const char* failureOf(const Transform& t) {
    if (const char* why = t.failure()) return why;
    return t.endedEarly ? "damaged: its coded data end before its listed size" : nullptr;
  }
  // A failure of the stream itself: nothing after this file can be
  // trusted. A dictionary that cannot be loaded is no such failure.
  static bool damages(const Transform& t) {
    return !t.streamInStep() || (t.failure() ? t.failureIsDamage() : t.endedEarly);
  }
  // Skips a file not extracted; a checksum that does not match is
  // reported too, as it tells of the stream.
  void skip(Transform& t, const ListEntry& entry) {
    ContentHash hash;
    skipFile(t, source_, entry.size, hashFor(entry, hash));
    if (!source_.exhausted() && !failureOf(t) && checksumFails(entry, hash)) mismatch(entry);
  }
  void mismatch(const ListEntry& entry) {
    reportProblem(entry.name, kChecksumMismatch);
    status = 1;
    suspect = true;
  }

  const std::string archiveName_;
  StreamCoder& stream_;
  CoderByteSource source_;
  const bool test_;
  const bool force_;
  const bool skipExisting_;
  FILE* const output_;  // --stdout: the data stream, else null
  const mode_t umask_;
  FileDescriptor base_;

  // --stdout: decodes one file into output_; false when the archive is
  // damaged at it.
  bool toStream(Transform& t, const ListEntry& entry, bool last);

 public:
  bool testing() const { return test_; }

 private:
  // Gives the new file its stored attributes. A failure is reported (exit
  // status 1), and the file, whose bytes are sound, is still kept.
  void restore(const ListEntry& entry, const PendingFile& out) {
    const std::string why = restoreAttributes(entry, ::fileno(out.file()), umask_);
    if (!why.empty()) {
      reportProblem(entry.name, why);
      status = 1;
    }
  }
};

bool Extraction::unknownType(int type, const ListEntry& entry, const char* notDone) {
  if (type < 0 || isKnownType(type)) return false;
  std::printf("%s\n", test_ ? "not ok" : "not extracted");
  reportProblem(entry.name, "damaged: its transform type " + std::to_string(type) + " is none that tolvy writes");
  reportDamage(entry.name, notDone);
  status = 1;
  return true;
}

bool Extraction::check(const ListEntry& entry, bool last) {
  const int type = source_.next();
  if (unknownType(type, entry, "is not sound")) return false;
  std::unique_ptr<Transform> transform = makeTransform(type < 0 ? 0 : type, &source_, stream_.text());
  Transform& t = *transform;
  ContentHash hash;
  if (type >= 0) decodeIntoNothing(t, source_, entry.size, hashFor(entry, hash));
  if (truncatedAt(last)) {
    std::printf("not ok\n");
    reportDamage(entry.name, "is not sound");
    status = 1;
    return false;
  }
  if (const char* why = failureOf(t)) {
    std::printf("not ok\n");
    reportProblem(entry.name, why);
    status = 1;
  } else if (checksumFails(entry, hash)) {
    std::printf("not ok\n");
    mismatch(entry);
  } else {
    std::printf("ok\n");
  }
  if (damages(t)) {
    reportDamage(entry.name, "is not sound");
    return false;
  }
  return true;
}

bool Extraction::decode(const ListEntry& entry, bool last) {
  const std::string& name = entry.name;
  const int type = source_.next();
  if (type < 0) {
    std::printf("not extracted\n");
    reportDamage(name, "not extracted");
    status = 1;
    return false;
  }
  if (unknownType(type, entry, "not extracted")) return false;
  std::unique_ptr<Transform> transform = makeTransform(type, &source_, stream_.text());
  Transform& t = *transform;
  if (output_) return toStream(t, entry, last);

  // A stored name with a leading "/" is extracted under the same name
  // without it.
  const std::string relative = withoutLeadingSlashes(name);
  if (relative.size() != name.size() && !relative.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: %s: extracted without its leading \"/\"\n", displayName(name).c_str());
  }
  const NameSafety safety = classifyExtractName(relative.empty() ? name : relative);
  OutputPlace place;
  if (safety == NameSafety::kSafe) place = resolveOutputPlace(base_.get(), relative, true);
  const std::string refusal = safety != NameSafety::kSafe ? unsafeNameReason(safety)
                              : !place.problem.empty()    ? place.problem
                                                          : "";
  const Existing existing = refusal.empty() ? whatExists(place.directory.get(), place.leaf)
                                            : Existing::kNothing;

  if (safety == NameSafety::kSafe && place.error != 0) {
    // As for a file that cannot be created: the system's report.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", systemError(displayName(name), place.error).c_str());
    skip(t, entry);
    status = 1;
  } else if (!refusal.empty() || existing == Existing::kOther ||
             (existing == Existing::kLink && !force_ && !skipExisting_)) {
    const std::string why = !refusal.empty()              ? refusal
                            : existing == Existing::kLink ? "the stored name is a symbolic link"
                                                          : "a file that is not a regular file has that name";
    reportProblem(name, "not extracted: " + why);
    skip(t, entry);
    status = 1;
  } else if (existing != Existing::kNothing && skipExisting_) {
    ContentHash hash;
    decodeIntoNothing(t, source_, entry.size, hashFor(entry, hash));
    std::printf("exists, skipped\n");
    if (!source_.exhausted() && !failureOf(t) && checksumFails(entry, hash)) mismatch(entry);
  } else if (existing == Existing::kRegularFile && !force_) {
    const int fd = ::openat(place.directory.get(), place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    FileHandle file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!file) {
      if (fd >= 0) ::close(fd);
      reportProblem(name, std::string("not compared: ") + std::strerror(errno));
      skip(t, entry);
      status = 1;
    } else {
      ContentHash hash;
      if (!compareFile(t, source_, file.get(), entry.size, hashFor(entry, hash))) status = 1;
      if (truncatedAt(last)) {
        reportDamage(name, "not compared");
        status = 1;
        return false;
      }
      if (const char* why = failureOf(t)) {
        reportProblem(name, why);
        status = 1;
      } else if (checksumFails(entry, hash)) {
        mismatch(entry);
      }
    }
  } else {
    PendingFile out;
    if (!out.open(place.directory.get(), place.leaf)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", systemError(displayName(name)).c_str());
      skip(t, entry);
      status = 1;
    } else {
      ContentHash hash;
      const bool written = decodeIntoFile(t, source_, out.file(), entry.size, hashFor(entry, hash));
      const int writeError = errno;
      if (truncatedAt(last)) {
        out.discard();
        std::printf("not extracted\n");
        reportDamage(name, "not extracted");
        status = 1;
        return false;
      }
      if (const char* why = failureOf(t)) {
        out.discard();
        std::printf("not extracted\n");
        reportProblem(name, why);
        status = 1;
      } else if (checksumFails(entry, hash)) {
        out.discard();
        std::printf("not extracted\n");
        mismatch(entry);
      } else {
        if (written) restore(entry, out);
        // --force: the new file takes the name whatever stands there (a
        // file or a link, replaced as a whole, never written through).
        const PendingFile::Outcome outcome =
            !written                          ? PendingFile::Outcome::kFailed
            : force_ && existing != Existing::kNothing
                ? (out.commit(PendingFile::Commit::kReplace) ? PendingFile::Outcome::kCommitted
                                                             : PendingFile::Outcome::kFailed)
                : out.commitOrMatch();
        if (outcome == PendingFile::Outcome::kFailed) {
          const int error = written ? errno : writeError;
          std::printf("not extracted\n");
          std::fflush(stdout);
          std::fprintf(stderr, "%s\n", systemError(displayName(name), error).c_str());
          status = 1;
        } else {
          // Another run that got the name first with the same bytes is as
          // good as this one getting it: the file is there, and whole.
          std::printf(outcome == PendingFile::Outcome::kCommitted ? "extracted  \n" : "identical  \n");
        }
      }
    }
  }
  if (truncatedAt(last)) {
    reportDamage(name, "not extracted");
    status = 1;
    return false;
  }
  if (damages(t)) {
    reportDamage(name, existing == Existing::kRegularFile ? "not compared" : "not extracted");
    status = 1;
    return false;
  }
  return true;
}

bool Extraction::toStream(Transform& t, const ListEntry& entry, bool last) {
  ContentHash hash;
  const bool written = decodeIntoFile(t, source_, output_, entry.size, hashFor(entry, hash));
  if (truncatedAt(last)) {
    std::printf("not extracted\n");
    reportDamage(entry.name, "not extracted whole");
    status = 1;
    return false;
  }
  if (const char* why = failureOf(t)) {
    std::printf("not extracted\n");
    reportProblem(entry.name, why);
    status = 1;
  } else if (checksumFails(entry, hash)) {
    std::printf("not extracted\n");
    mismatch(entry);
  } else if (!written) {
    throwSystemError("tolvy: write error: standard output");
  } else {
    std::printf("extracted  \n");
  }
  if (damages(t)) {
    reportDamage(entry.name, "not extracted whole");
    status = 1;
    return false;
  }
  return true;
}

bool Extraction::pass(const ListEntry& entry, bool last) {
  const int type = source_.next();
  if (type >= 0 && !isKnownType(type)) {
    reportProblem(entry.name, "damaged: its transform type " + std::to_string(type) + " is none that tolvy writes");
    status = 1;
    return false;
  }
  std::unique_ptr<Transform> transform = makeTransform(type < 0 ? 0 : type, &source_, stream_.text());
  Transform& t = *transform;
  ContentHash hash;
  if (type >= 0) decodeIntoNothing(t, source_, entry.size, hashFor(entry, hash));
  if (type < 0 || truncatedAt(last) || damages(t)) {
    reportDamage(entry.name, "is not sound");
    status = 1;
    return false;
  }
  if (!failureOf(t) && checksumFails(entry, hash)) {
    reportProblem(entry.name, kChecksumMismatch);
    status = 1;
    suspect = true;
  }
  return true;
}

}  // namespace

int extractArchive(FILE* archive, const std::string& archiveName, const ExtractOptions& options) {
  const int level = readHeader(archive, archiveName);
  const std::vector<ListEntry> entries = readList(archive, archiveName);
  // The stream's whole state; its coder reads the first coded bytes.
  StreamCoder stream;
  int64_t streamBytes = 0;
  for (const ListEntry& e : entries) streamBytes += e.size;
  stream.start(level, ArithmeticCoder::kDecompress, archive, streamBytes);
  Extraction extraction(stream, archiveName, options);

  long runTotal = 0;
  size_t i = 0;
  std::vector<bool> memberFound(options.members.size(), false);
  // Every file is decoded, so the progress counts them all.
  int64_t listedTotal = 0;
  for (const ListEntry& e : entries) listedTotal += e.size;
  startProgress(static_cast<int>(entries.size()), listedTotal);
  int64_t decoded = 0;
  for (; i < entries.size(); ++i) {
    const ListEntry& entry = entries[i];
    // After a checksum that did not match, a file without one of its own
    // could come out wrong unnoticed.
    if (extraction.suspect && !entry.fields.hasChecksum) break;
    const bool last = i + 1 == entries.size();
    startProgressFile(static_cast<int>(i), decoded);
    decoded += entry.size;
    // Every file is decoded, selected or not: the stream is one sequence.
    bool selected = options.members.empty();
    for (size_t m = 0; m < options.members.size(); ++m)
      if (selectsMember(options.members[m], entry.name, options.wildcards)) selected = memberFound[m] = true;
    if (!selected || excludedBy(options.excludes, entry.name)) {
      if (!extraction.pass(entry, last)) {
        ++i;
        break;
      }
      continue;
    }
    runTotal += entry.size;
    std::printf("%ld\t%s: ", static_cast<long>(entry.size), displayName(entry.name).c_str());
    if (!(extraction.testing() ? extraction.check(entry, last) : extraction.decode(entry, last))) {
      ++i;
      break;
    }
  }
  for (size_t m = 0; m < options.members.size(); ++m)
    if (!memberFound[m] && i >= entries.size()) {
      reportProblem(options.members[m], "not found in the archive");
      extraction.status = 1;
    }
  if (i < entries.size()) {
    // The stream is damaged before these files: they are not decoded.
    std::string names;
    for (size_t j = i; j < entries.size(); ++j)
      names += (names.empty() ? "" : ", ") + displayName(entries[j].name);
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: not %s, since the archive is damaged before them: %s\n",
                 extraction.testing() ? "decoded" : "extracted", names.c_str());
  } else if (entries.empty() && !extraction.emptyListEndsWell()) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvy: archive %s is truncated or damaged\n", displayName(archiveName).c_str());
    extraction.status = 1;
  }

  if (options.namesGiven) std::printf("No more files to extract\n");
  std::fseek(archive, 0, SEEK_END);
  printStatistics(false, std::ftell(archive), runTotal, options.startTime);
  return extraction.status;
}

namespace {

// A regular file's mode as ls shows it ("-rw-r--r--" for 0644, with
// set-id and sticky bits in the usual places).
std::string modeText(unsigned mode) {
  std::string t = "-rwxrwxrwx";
  for (size_t i = 0; i < 9; ++i)
    if (!(mode & (0400u >> i))) t[i + 1] = '-';
  if (mode & 04000u) t[3] = (mode & 0100u) ? 's' : 'S';
  if (mode & 02000u) t[6] = (mode & 010u) ? 's' : 'S';
  if (mode & 01000u) t[9] = (mode & 01u) ? 't' : 'T';
  return t;
}

// Seconds since the epoch as local time, ISO 8601 ("2026-12-26 04:31:22").
std::string dateText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  char text[64];
  if (!::localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return std::to_string(seconds);
  return text;
}

// A JSON string of a name's bytes: UTF-8 passes, control bytes and bytes
// that are no part of UTF-8 are written as \u00XX.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    for (size_t k = 1; k < length; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) length = 0;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || length == 0) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else {
      out.append(s, i, length);
      i += length - 1;
    }
  }
  return out + "\"";
}

void printJsonEntry(const ListEntry& e) {
  std::string line = "{\"name\":" + jsonString(e.name) + ",\"size\":" + std::to_string(e.size);
  char field[64];
  if (e.fields.hasChecksum) {
    std::snprintf(field, sizeof field, ",\"xxh3\":\"%016" PRIx64 "\"", e.fields.checksum);
    line += field;
  }
  if (e.fields.hasMode) {
    std::snprintf(field, sizeof field, ",\"mode\":\"%04o\"", e.fields.mode & 07777u);
    line += field;
  }
  if (e.fields.hasMtime) line += ",\"mtime\":" + std::to_string(e.fields.mtime);
  std::printf("%s}\n", line.c_str());
}

}  // namespace

int listArchive(FILE* archive, const std::string& archiveName, const ListOptions& options) {
  const int level = readHeader(archive, archiveName);
  const std::vector<ListEntry> entries = readList(archive, archiveName);
  if (!options.json) std::printf("%s: level %d\n", displayName(archiveName).c_str(), level);
  long total = 0;
  size_t shown = 0;
  std::vector<bool> memberFound(options.members.size(), false);
  for (const ListEntry& e : entries) {
    bool selected = options.members.empty();
    for (size_t m = 0; m < options.members.size(); ++m)
      if (selectsMember(options.members[m], e.name, options.wildcards)) selected = memberFound[m] = true;
    if (!selected || excludedBy(options.excludes, e.name)) continue;
    ++shown;
    total += e.size;
    if (options.json) {
      printJsonEntry(e);
    } else if (options.verbose) {
      const std::string mode = e.fields.hasMode ? modeText(e.fields.mode) : "-         ";
      const std::string date = e.fields.hasMtime ? dateText(e.fields.mtime) : "-                  ";
      char checksum[24] = "-               ";
      if (e.fields.hasChecksum) std::snprintf(checksum, sizeof checksum, "%016" PRIx64, e.fields.checksum);
      std::printf("%s  %12ld  %s  %s  %s\n", mode.c_str(), static_cast<long>(e.size), date.c_str(), checksum,
                  displayName(e.name).c_str());
    } else if (e.fields.any()) {
      std::printf("%12ld  %s  %s\n", static_cast<long>(e.size), formatListFields(e.fields).c_str() + 1,
                  displayName(e.name).c_str());
    } else {
      std::printf("%12ld  %s\n", static_cast<long>(e.size), displayName(e.name).c_str());
    }
  }
  int status = 0;
  for (size_t m = 0; m < options.members.size(); ++m)
    if (!memberFound[m]) {
      reportProblem(options.members[m], "not found in the archive");
      status = 1;
    }
  if (options.json) return status;
  std::fseek(archive, 0, SEEK_END);
  std::printf("%12ld  in %zu file%s, archive of %ld bytes\n", total, shown, shown == 1 ? "" : "s",
              std::ftell(archive));
  return status;
}

}  // namespace tolvy
