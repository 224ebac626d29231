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
#include <mutex>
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
#include "driver/range_file.h"
#include "driver/stream_coder.h"
#include "driver/transforms/transform_factory.h"

namespace tolvy {

namespace {

const char kChecksumMismatch[] = "checksum mismatch: the archive is damaged, or needs a different dictionary";

// The hash to decode into, when the entry has a checksum.
ContentHash* hashFor(const ListEntry& entry, ContentHash& hash) {
  return entry.fields.hasChecksum ? &hash : nullptr;
}

bool checksumFails(const ListEntry& entry, ContentHash& hash) {
  return entry.fields.hasChecksum && hash.digest() != entry.fields.checksum;
}

// What became of one file of the stream, reported in one place
// (Extraction::report) in this order: `before` on standard error, the
// verdict that ends the file's line, `after` on standard error, the
// checksum mismatch, the damage.
struct FileOutcome {
  std::string before;
  std::string verdict;  // "" for none (a member not selected, a part)
  std::string after;
  bool mismatch = false;  // the stream may be out of step from here on
  // The stream is damaged at this file: nothing after it is sound. What
  // the damage line says of the file ("not extracted", "is not sound").
  const char* damage = nullptr;
  bool fails = false;  // exit status 1
  // A part of a split file decoded as it should (written, identical or
  // tested).
  bool partSound = false;
  // Compared, it differs from its range of the file that stands there
  // (the verdict says where).
  bool differs = false;
};

class Extraction {
 public:
  // stream: started for decompressing the archive at its level.
  Extraction(StreamCoder& stream, const std::string& archiveName, const ExtractOptions& options,
             const Placement& placement, Messages& messages, FILE* output)
      : archiveName_(archiveName),
        stream_(stream),
        source_(stream),
        test_(options.test),
        output_(output),
        placement_(placement),
        messages_(messages) {}

  // Decodes one selected file (or, with part, one part of a split file);
  // false when the archive is damaged at it.
  bool decode(const ListEntry& entry, bool last, const PartRef* part);
  // A member not selected: decoded into nothing, silently unless the
  // archive is damaged at it (false then).
  bool pass(const ListEntry& entry, bool last);
  // At levels 1..9 an archive whose list is empty still ends in the
  // coder's flush byte.
  bool emptyListEndsWell() const { return source_.endsWithArchive(); }
  bool testing() const { return test_; }
  int status() const { return status_; }
  void fail() { status_ = 1; }
  // A checksum did not match: the stream may be out of step from here on.
  bool suspect() const { return suspect_; }

 private:
  // Damage after the last file includes a stream that does not end with
  // the archive.
  bool truncatedAt(bool last) const { return source_.exhausted() || (last && !source_.endsWithArchive()); }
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
  // The problem of a file just decoded, when it came out whole but for
  // its checksum or its transform's check.
  void judge(FileOutcome& o, const Transform& t, const ListEntry& entry, ContentHash& hash, const char* notDone) {
    if (const char* why = failureOf(t)) {
      o.verdict = notDone;
      o.after += problemLine(entry.name, why);
      o.fails = true;
    } else if (checksumFails(entry, hash)) {
      o.verdict = notDone;
      o.mismatch = true;
    }
  }

  FileOutcome check(Transform& t, const ListEntry& entry, bool last);
  FileOutcome toStream(Transform& t, const ListEntry& entry, bool last);
  FileOutcome place(Transform& t, const ListEntry& entry, bool last, Destination& d, const PartRef* part);
  bool report(const ListEntry& entry, const FileOutcome& o, const PartRef* part);

  const std::string archiveName_;
  StreamCoder& stream_;
  CoderByteSource source_;
  const bool test_;
  FILE* const output_;  // --stdout: the data stream, else null
  const Placement& placement_;
  Messages& messages_;
  int status_ = 0;
  bool suspect_ = false;
};

bool Extraction::report(const ListEntry& entry, const FileOutcome& o, const PartRef* part) {
  const std::string& name = part ? part->file->name : entry.name;
  if (part) {
    // The whole file's line comes when every segment is done.
    std::lock_guard<std::mutex> hold(part->file->lock);
    if (o.partSound) {
      ++part->file->partsDone;
      part->file->fields = entry.fields;
    } else if (o.differs && !o.mismatch && !o.damage) {
      // A comparison that differs: the file's verdict, at its place.
      if (part->file->firstDifferenceAt < 0 || part->offset < part->file->firstDifferenceAt) {
        part->file->firstDifferenceAt = part->offset;
        part->file->firstDifference = o.verdict;
      }
    } else {
      part->file->failed = true;
    }
  } else {
    if (!o.before.empty()) messages_.err("%s", o.before.c_str());
    if (!o.verdict.empty()) messages_.out("%s\n", o.verdict.c_str());
  }
  if (!o.after.empty()) messages_.err("%s", o.after.c_str());
  if (o.mismatch) {
    messages_.problem(name, kChecksumMismatch);
    suspect_ = true;
  }
  if (o.damage)
    messages_.err("tolvy: archive %s is truncated or damaged: %s %s\n", displayName(archiveName_).c_str(),
                  displayName(name).c_str(), o.damage);
  if (o.fails || o.mismatch || o.damage) status_ = 1;
  return o.damage == nullptr;
}

FileOutcome Extraction::check(Transform& t, const ListEntry& entry, bool last) {
  FileOutcome o;
  ContentHash hash;
  decodeIntoNothing(t, source_, entry.size, hashFor(entry, hash));
  if (truncatedAt(last)) {
    o.verdict = "not ok";
    o.damage = "is not sound";
    return o;
  }
  judge(o, t, entry, hash, "not ok");
  if (o.verdict.empty()) {
    o.verdict = "ok";
    o.partSound = true;
  }
  if (damages(t)) o.damage = "is not sound";
  return o;
}

FileOutcome Extraction::toStream(Transform& t, const ListEntry& entry, bool last) {
  FileOutcome o;
  ContentHash hash;
  const bool written = decodeIntoFile(t, source_, output_, entry.size, hashFor(entry, hash));
  if (truncatedAt(last)) {
    o.verdict = "not extracted";
    o.damage = "not extracted whole";
    return o;
  }
  judge(o, t, entry, hash, "not extracted");
  if (o.verdict.empty()) {
    if (!written) throwSystemError("tolvy: write error: standard output");
    o.verdict = "extracted  ";
    o.partSound = true;
  }
  if (damages(t)) o.damage = "not extracted whole";
  return o;
}

FileOutcome Extraction::place(Transform& t, const ListEntry& entry, bool last, Destination& d,
                              const PartRef* part) {
  FileOutcome o;
  o.before = d.before;
  o.fails = d.fails;
  ContentHash hash;
  switch (d.kind) {
    case Destination::kRefused:
    case Destination::kSkipped:
      decodeIntoNothing(t, source_, entry.size, hashFor(entry, hash));
      o.verdict = d.kind == Destination::kSkipped ? "exists, skipped" : "skipped    ";
      o.partSound = true;
      if (!source_.exhausted() && !failureOf(t) && checksumFails(entry, hash)) {
        o.mismatch = true;
        o.partSound = false;
      }
      break;
    case Destination::kCompare: {
      // A part is compared with its range of the file that stands there.
      FileHandle range(part ? openRangeReader(::fileno(d.compared.get()), part->offset, entry.size) : nullptr);
      if (part && !range) throwSystemError(displayName(part->file->name));
      const Comparison c = compareFile(t, source_, part ? range.get() : d.compared.get(), entry.size,
                                       hashFor(entry, hash));
      if (truncatedAt(last)) {
        o.verdict = c.verdict();
        o.damage = "not compared";
        return o;
      }
      Comparison shown = c;
      if (part) shown.at += part->offset;
      o.verdict = shown.verdict();
      o.fails = c.kind != Comparison::kIdentical;
      o.partSound = !o.fails;
      o.differs = c.kind == Comparison::kDiffers;
      if (const char* why = failureOf(t)) {
        o.after += problemLine(entry.name, why);
        o.fails = true;
        o.partSound = o.differs = false;
      } else if (checksumFails(entry, hash)) {
        o.mismatch = true;
        o.partSound = false;
      }
      break;
    }
    case Destination::kWrite: {
      FileHandle range(part ? openRangeWriter(::fileno(d.out->file()), part->offset) : nullptr);
      if (part && !range) throwSystemError(displayName(part->file->name));
      const bool written =
          decodeIntoFile(t, source_, part ? range.get() : d.out->file(), entry.size, hashFor(entry, hash));
      const int writeError = errno;
      range.reset();
      if (truncatedAt(last)) {
        if (!part) d.out->discard();
        o.verdict = "not extracted";
        o.damage = "not extracted";
        return o;
      }
      judge(o, t, entry, hash, "not extracted");
      if (!o.verdict.empty()) {
        if (!part) d.out->discard();
      } else if (!written) {
        o.verdict = "not extracted";
        o.after += systemError(displayName(part ? part->file->name : entry.name), writeError) + "\n";
        o.fails = true;
      } else if (part) {
        o.partSound = true;
      } else {
        o.verdict = placement_.commit(d, entry, o.after, o.fails);
      }
      break;
    }
  }
  if (!o.damage) {
    if (truncatedAt(last))
      o.damage = "not extracted";
    else if (damages(t))
      o.damage = d.existing == Existing::kRegularFile ? "not compared" : "not extracted";
  }
  return o;
}

bool Extraction::decode(const ListEntry& entry, bool last, const PartRef* part) {
  const int type = source_.next();
  FileOutcome o;
  if (type < 0) {
    o.verdict = test_ ? "not ok" : "not extracted";
    o.damage = test_ ? "is not sound" : "not extracted";
    return report(entry, o, part);
  }
  if (!isKnownType(type)) {
    o.verdict = test_ ? "not ok" : "not extracted";
    o.after = problemLine(entry.name, "damaged: its transform type " + std::to_string(type) +
                                          " is none that tolvy writes");
    o.damage = test_ ? "is not sound" : "not extracted";
    return report(entry, o, part);
  }
  std::unique_ptr<Transform> transform = makeTransform(type, &source_, stream_.text());
  if (test_) return report(entry, check(*transform, entry, last), part);
  if (output_) return report(entry, toStream(*transform, entry, last), part);
  if (part) return report(entry, place(*transform, entry, last, part->file->destination, part), part);
  Destination d = placement_.destinationFor(entry.name);
  return report(entry, place(*transform, entry, last, d, nullptr), nullptr);
}

bool Extraction::pass(const ListEntry& entry, bool last) {
  const int type = source_.next();
  FileOutcome o;
  if (type >= 0 && !isKnownType(type)) {
    o.after = problemLine(entry.name, "damaged: its transform type " + std::to_string(type) +
                                          " is none that tolvy writes");
    o.fails = true;
    report(entry, o, nullptr);
    return false;
  }
  std::unique_ptr<Transform> transform = makeTransform(type < 0 ? 0 : type, &source_, stream_.text());
  Transform& t = *transform;
  ContentHash hash;
  if (type >= 0) decodeIntoNothing(t, source_, entry.size, hashFor(entry, hash));
  if (type < 0 || truncatedAt(last) || damages(t))
    o.damage = "is not sound";
  else if (!failureOf(t) && checksumFails(entry, hash))
    o.mismatch = true;
  return report(entry, o, nullptr);
}

}  // namespace

bool selectedMember(const ExtractOptions& options, const std::string& name, std::vector<bool>& memberFound) {
  bool selected = options.members.empty();
  for (size_t m = 0; m < options.members.size(); ++m)
    if (selectsMember(options.members[m], name, options.wildcards)) selected = memberFound[m] = true;
  return selected && !excludedBy(options.excludes, name);
}

StreamResult extractStream(FILE* archive, const std::string& archiveName, const ExtractOptions& options,
                           const Placement& placement, Messages& messages, FILE* output, const PartMap* parts) {
  const int level = readHeader(archive, archiveName);
  const std::vector<ListEntry> entries = readList(archive, archiveName);
  // The stream's whole state; its coder reads the first coded bytes.
  StreamCoder stream;
  int64_t streamBytes = 0;
  for (const ListEntry& e : entries) streamBytes += e.size;
  stream.start(level, ArithmeticCoder::kDecompress, archive, streamBytes);
  Extraction extraction(stream, archiveName, options, placement, messages, output);

  StreamResult result;
  result.memberFound.assign(options.members.size(), false);
  size_t i = 0;
  // Every file is decoded, so the progress counts them all.
  startProgress(static_cast<int>(entries.size()), streamBytes);
  int64_t decoded = 0;
  for (; i < entries.size(); ++i) {
    const ListEntry& entry = entries[i];
    // After a checksum that did not match, a file without one of its own
    // could come out wrong unnoticed.
    if (extraction.suspect() && !entry.fields.hasChecksum) break;
    const bool last = i + 1 == entries.size();
    startProgressFile(static_cast<int>(i), decoded);
    decoded += entry.size;
    const PartRef* part = nullptr;
    bool partDiffers = false;
    if (parts) {
      const auto found = parts->find(entry.name);
      if (found != parts->end()) part = &found->second;
      if (part && part->length != entry.size) {
        // The list and the index disagree on the part: written, it would
        // overwrite its neighbours' bytes. Its file does not come out.
        messages.problem(part->file->name, "damaged: a part's size in the list is not the size the index gives");
        std::lock_guard<std::mutex> hold(part->file->lock);
        part->file->failed = true;
        partDiffers = true;
      }
    }
    // Every file is decoded, selected or not: the stream is one sequence.
    // (A split file's `selected` is set before any segment starts.)
    const bool selected = part ? part->file->selected && !partDiffers
                               : selectedMember(options, entry.name, result.memberFound);
    if (!selected) {
      if (!extraction.pass(entry, last)) {
        ++i;
        break;
      }
      continue;
    }
    if (!part) {
      result.runTotal += entry.size;
      messages.out("%ld\t%s: ", static_cast<long>(entry.size), displayName(entry.name).c_str());
    }
    if (!extraction.decode(entry, last, part)) {
      ++i;
      break;
    }
  }
  result.decodedAll = i >= entries.size();
  if (i < entries.size()) {
    // The stream is damaged before these files: they are not decoded.
    std::string names;
    for (size_t j = i; j < entries.size(); ++j) {
      std::string shown = entries[j].name;
      if (parts) {
        const auto found = parts->find(shown);
        if (found != parts->end()) {
          std::lock_guard<std::mutex> hold(found->second.file->lock);
          found->second.file->failed = true;
          shown = found->second.file->name;
        }
      }
      names += (names.empty() ? "" : ", ") + displayName(shown);
    }
    messages.err("tolvy: not %s, since the archive is damaged before them: %s\n",
                 extraction.testing() ? "decoded" : "extracted", names.c_str());
  } else if (entries.empty() && !extraction.emptyListEndsWell()) {
    messages.err("tolvy: archive %s is truncated or damaged\n", displayName(archiveName).c_str());
    extraction.fail();
  }
  result.status = extraction.status();
  return result;
}

int extractArchive(FILE* archive, const std::string& archiveName, const ExtractOptions& options) {
  const Placement placement(options.directory, !options.test && !options.output, options.force,
                            options.skipExisting);
  Messages messages;
  StreamResult result = extractStream(archive, archiveName, options, placement, messages, options.output, nullptr);
  for (size_t m = 0; m < options.members.size(); ++m)
    if (!result.memberFound[m] && result.decodedAll) {
      messages.problem(options.members[m], "not found in the archive");
      result.status = 1;
    }
  if (options.namesGiven) std::printf("No more files to extract\n");
  std::fseek(archive, 0, SEEK_END);
  printStatistics(false, std::ftell(archive), result.runTotal, options.startTime);
  return result.status;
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

void printJsonEntry(const ListEntry& e, const std::string& name, int64_t size) {
  std::string line = "{\"name\":" + jsonString(name) + ",\"size\":" + std::to_string(size);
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

void printListEntry(const ListEntry& e, const std::string& name, int64_t size, const ListOptions& options) {
  if (options.json) {
    printJsonEntry(e, name, size);
  } else if (options.verbose) {
    const std::string mode = e.fields.hasMode ? modeText(e.fields.mode) : "-         ";
    const std::string date = e.fields.hasMtime ? dateText(e.fields.mtime) : "-                  ";
    char checksum[24] = "-               ";
    if (e.fields.hasChecksum) std::snprintf(checksum, sizeof checksum, "%016" PRIx64, e.fields.checksum);
    std::printf("%s  %12lld  %s  %s  %s\n", mode.c_str(), static_cast<long long>(size), date.c_str(), checksum,
                displayName(name).c_str());
  } else if (e.fields.any()) {
    std::printf("%12lld  %s  %s\n", static_cast<long long>(size), formatListFields(e.fields).c_str() + 1,
                displayName(name).c_str());
  } else {
    std::printf("%12lld  %s\n", static_cast<long long>(size), displayName(name).c_str());
  }
}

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
    printListEntry(e, e.name, e.size, options);
  }
  int status = 0;
  for (size_t m = 0; m < options.members.size(); ++m)
    if (!memberFound[m]) {
      Messages().problem(options.members[m], "not found in the archive");
      status = 1;
    }
  if (options.json) return status;
  std::fseek(archive, 0, SEEK_END);
  std::printf("%12ld  in %zu file%s, archive of %ld bytes\n", total, shown, shown == 1 ? "" : "s",
              std::ftell(archive));
  return status;
}

}  // namespace tolvy
