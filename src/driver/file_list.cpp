#include "driver/file_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>

#include "driver/content_hash.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/list_line_check.h"
#include "driver/range_file.h"
#include "driver/transforms/transform_factory.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

const char* LineReader::read(FILE* in, bool* cut) {
  char* lineBuffer = buffer_;
  int stored = 0;
  if (cut) *cut = false;
  for (;;) {
    int c = getc_unlocked(in);
    if (c == EOF || c == 26) {
      lineBuffer[stored] = 0;
      stored_ = stored;
      return nullptr;
    }
    if (c == '\n') break;
    if (stored == 511) {
      // This byte is consumed and dropped, even a CR.
      if (cut) *cut = true;
      break;
    }
    if (c == '\r') continue;
    lineBuffer[stored++] = static_cast<char>(c);
  }
  lineBuffer[stored] = 0;
  stored_ = stored;
  return lineBuffer;
}

bool nameIsStorable(const std::string& name, long size) {
  if (name.find_first_of("\r\n\x1a") != std::string::npos) return false;
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, "%ld", size);
  return static_cast<size_t>(n) + 1 + name.size() <= kMaxListLine;
}

bool writeListLine(ListWriter& writer, const std::string& path, const std::string& name, int64_t offset,
                   int64_t length) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", systemError(displayName(name)).c_str());
    writer.leftOut = true;
    return false;
  }
  FileHandle range(length >= 0 ? openRangeReader(::fileno(file.get()), offset, length) : nullptr);
  if (length >= 0 && !range) throwSystemError(displayName(path));
  FILE* f = length >= 0 ? range.get() : file.get();
  // Sizes are signed 32-bit: a file of 2^31 bytes or more is over the
  // limit, however large it is.
  std::fseek(f, 0, SEEK_END);
  long long position = std::ftell(f);
  int32_t size = position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
  if (size >= 0 && !nameIsStorable(name, size)) {
    std::fprintf(stderr, "%s: name cannot be stored in an archive (%s), left out\n",
                 displayName(name).c_str(),
                 name.find_first_of("\r\n\x1a") != std::string::npos
                     ? "it holds a line end or Ctrl-Z"
                     : "list line longer than 510 bytes");
    writer.leftOut = true;
    return false;
  }
  int32_t total = static_cast<int32_t>(static_cast<uint32_t>(writer.runningTotal) +
                                       static_cast<uint32_t>(size < 0 ? 0x80000000u : size));
  if (size < 0 || total < 0)
    throw FatalError("File sizes must total less than 2 gigabytes\ntolvy: " + displayName(name) +
                     ": the sizes reach 2 GiB with this file");
  writer.runningTotal = total;
  std::string fieldText;
  bool lineChecked = false;  // the line ends its fields with its own check
  if (writer.checksums || writer.attributes) {
    ListFields fields;
    struct stat st;
    if (writer.attributes) {
      if (::fstat(::fileno(file.get()), &st) != 0) throwSystemError(displayName(name));
      fields.hasMode = fields.hasMtime = true;
      fields.mode = static_cast<unsigned>(st.st_mode) & 07777u;
      fields.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    }
    fields.hasChecksum = writer.checksums;  // its width is fixed: hashed below
    fieldText = formatListFields(fields);
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(size));
    const size_t bare = static_cast<size_t>(n) + 1 + name.size();
    if (bare + fieldText.size() + (writer.checksums ? kLineCheckFieldSize : 0) > kMaxListLine) {
      // The line's own check is the one field kept where it fits; a line
      // with no room even for it is read back as such (list_line_check.h).
      lineChecked = writer.checksums && bare + kLineCheckFieldSize <= kMaxListLine;
      std::fflush(stdout);
      std::fprintf(stderr, "tolvy: %s: list line longer than 510 bytes with its %s, stored without %s%s\n",
                   displayName(name).c_str(),
                   writer.checksums && writer.attributes ? "checksum and attributes"
                   : writer.checksums                    ? "checksum"
                                                         : "attributes",
                   writer.checksums && writer.attributes ? "them" : "it",
                   !writer.checksums ? ""
                   : lineChecked     ? " (the line keeps its own check)"
                                     : ", and without the line's own check: its name and size are not protected");
      fieldText.clear();
    } else if (writer.checksums) {
      lineChecked = true;
      ContentHash hash;
      std::rewind(f);
      unsigned char buffer[1 << 16];
      int64_t left = size;
      while (left > 0) {
        const size_t got = std::fread(buffer, 1, left < int64_t(sizeof buffer) ? size_t(left) : sizeof buffer, f);
        if (got == 0) {
          if (std::ferror(f)) throwSystemError(displayName(name));
          throw FatalError("tolvy: " + displayName(name) +
                           ": the file changed while it was archived (it became shorter); no archive written");
        }
        hash.add(buffer, got);
        left -= static_cast<int64_t>(got);
      }
      fields.checksum = hash.digest();
      fieldText = formatListFields(fields);
    }
  }
  if (lineChecked) {
    const std::string sizeText = std::to_string(size);
    fieldText += lineCheckField(sizeText + fieldText + "\t" + name);
  }
  std::fprintf(writer.archive, "%ld%s\t%s\r\n", static_cast<long>(size), fieldText.c_str(), name.c_str());
  return true;
}

std::string formatListFields(const ListFields& fields) {
  std::string text;
  char field[64];
  if (fields.hasChecksum) {
    std::snprintf(field, sizeof field, " xxh3=%016" PRIx64, fields.checksum);
    text += field;
  }
  if (fields.hasMode) {
    std::snprintf(field, sizeof field, " mode=%04o", fields.mode & 07777u);
    text += field;
  }
  if (fields.hasMtime) {
    std::snprintf(field, sizeof field, " mtime=%" PRId64, fields.mtime);
    text += field;
  }
  return text;
}

namespace {

bool isKeyChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The value of a field, when it is well-formed for its key.
bool parseChecksum(const std::string& v, uint64_t& out) {
  if (v.size() != 16) return false;
  uint64_t x = 0;
  for (char c : v) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    x = x << 4 | static_cast<uint64_t>(d);
  }
  out = x;
  return true;
}

bool parseMode(const std::string& v, unsigned& out) {
  if (v.empty() || v.size() > 4) return false;
  unsigned x = 0;
  for (char c : v) {
    if (c < '0' || c > '7') return false;
    x = x * 8 + static_cast<unsigned>(c - '0');
  }
  out = x;
  return true;
}

bool parseSeconds(const std::string& v, int64_t& out) {
  size_t i = v.size() > 0 && v[0] == '-' ? 1 : 0;
  if (i == v.size() || v.size() - i > 18) return false;  // 18 digits cannot overflow
  int64_t x = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
    x = x * 10 + (v[i] - '0');
  }
  out = v[0] == '-' ? -x : x;
  return true;
}

}  // namespace

ListFields parseListFields(const char* begin, const char* end) {
  ListFields fields;
  const std::string text(begin, end);
  size_t start = 0;
  bool first = true;  // the piece glued to the size's digits
  while (start <= text.size()) {
    size_t stop = text.find(' ', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string piece = text.substr(start, stop - start);
    start = stop + 1;
    const bool glued = first;
    first = false;
    const size_t eq = piece.find('=');
    if (glued || piece.empty() || eq == 0 || eq == std::string::npos) continue;
    const std::string key = piece.substr(0, eq);
    const std::string value = piece.substr(eq + 1);
    bool keyOk = true;
    for (char c : key) keyOk = keyOk && isKeyChar(c);
    if (!keyOk || value.find('\t') != std::string::npos) continue;
    if (key == "xxh3" && !fields.hasChecksum)
      fields.hasChecksum = parseChecksum(value, fields.checksum);
    else if (key == "mode" && !fields.hasMode)
      fields.hasMode = parseMode(value, fields.mode);
    else if (key == "mtime" && !fields.hasMtime)
      fields.hasMtime = parseSeconds(value, fields.mtime);
  }
  return fields;
}

namespace {

// The size at the start of a list line, as atol reads it (leading white
// space, an optional sign, digits), without overflow: false when the line
// does not begin with a number; a size beyond 64 bits is clamped.
bool parseSize(const char* line, long long& size, const char*& end) {
  errno = 0;
  char* stop = nullptr;
  size = std::strtoll(line, &stop, 10);
  end = stop;
  return end != line;
}

}  // namespace

// The list is checked whole before anything is decoded, and any damage in
// it ends the run with nothing extracted (nor listed, tested or compared):
// a damaged line's size decides where every later file starts in the
// stream and its name where a file would go, so nothing after it can be
// trusted. The files before it could be decoded, but a run that extracts
// part of an archive and then stops leaves the user to find out which
// files came out; one refusal naming the damaged line is plainer, and it
// is the rule the list's other faults (a bad size) already follow.
std::vector<ListEntry> readList(FILE* archive, const std::string& archiveName) {
  // Every line is read first: whether a line without a check is damaged
  // depends on the other lines.
  struct Line {
    std::string bytes;  // all of them, NUL bytes included
    LineCheck check;
  };
  std::vector<Line> lines;
  LineReader reader;
  bool checked = false;  // some line of the archive carries a check
  std::string cutOff;    // the bytes just before the 0x1A, of no line
  for (;;) {
    const char* line = reader.read(archive);
    Line l{reader.stored(), LineCheck::kAbsent};
    l.check = checkListLine(l.bytes);
    checked = checked || l.check != LineCheck::kAbsent;
    if (!line) {
      cutOff = l.bytes;
      break;
    }
    lines.push_back(std::move(l));
  }
  const bool incomplete = std::feof(archive) || std::ferror(archive);

  std::vector<ListEntry> entries;
  int64_t total = 0;
  int lineNumber = 1;
  auto damage = [&](const std::string& name, const char* problem) {
    char where[64];
    std::snprintf(where, sizeof where, ": list line %d (", lineNumber);
    return FatalError(displayName(archiveName) + where + displayName(name) + "): " + problem +
                      "; nothing extracted");
  };
  for (; lineNumber <= static_cast<int>(lines.size()); ++lineNumber) {
    const Line& l = lines[static_cast<size_t>(lineNumber - 1)];
    // As every reader of the format: up to the first NUL byte.
    const char* line = l.bytes.c_str();
    const char* tab = std::strchr(line, '\t');
    ListEntry entry;
    entry.name = tab ? tab + 1 : "";
    if (l.check == LineCheck::kDamaged)
      throw damage(entry.name, "the line is damaged (its check does not hold)");
    if (checked && l.check == LineCheck::kAbsent && !hasNoRoomForLineCheck(l.bytes))
      throw damage(entry.name, "the line is damaged (it has no check, where the archive's other lines have one)");
    long long size = 0;
    const char* sizeEnd = line;
    if (!parseSize(line, size, sizeEnd))
      throw damage(entry.name, "its size is not a number");
    else if (size < 0)
      throw damage(entry.name, "its size is negative");
    else if (size > INT32_MAX || (total += size) > INT32_MAX)
      throw damage(entry.name, "the file sizes reach 2 GiB");
    entry.size = static_cast<int32_t>(size);
    if (!tab || sizeEnd < tab) entry.fields = parseListFields(sizeEnd, tab ? tab : sizeEnd + std::strlen(sizeEnd));
    entries.push_back(std::move(entry));
  }
  // The list ends at the 0x1A byte; the end of the archive before it means
  // the archive is incomplete.
  if (incomplete) throw FatalError("Archive " + displayName(archiveName) + " is incomplete");
  // Bytes between the last line end and the 0x1A byte are no line to any
  // reader; in a checked archive they are a line whose end was damaged.
  if (checked && !cutOff.empty()) {
    const char* tab = std::strchr(cutOff.c_str(), '\t');
    throw damage(tab ? tab + 1 : "", "the line is damaged (the list ends within it)");
  }
  return entries;
}

int32_t orderKey(int chosenDictionary, int transformType_, int chosenShortDictionary,
                 int modeFlags) {
  return (524271 - 16 * chosenDictionary - 128 * transformType_ - chosenShortDictionary) * 2048 -
         modeFlags;
}

std::vector<std::string> orderFiles(WrtEngine& engine, const std::vector<std::string>& names,
                                    std::vector<int>* types) {
  // Equal keys keep insertion order; each name with its type.
  std::multimap<int32_t, std::pair<std::string, int>> ordered;
  for (const std::string& name : names) {
    const int transformType = detectType(engine, name);
    const DetectionResult& detected = engine.detection();
    const int32_t key = orderKey(detected.chosenDictionary, transformType,
                                 detected.chosenShortDictionary, detected.modeFlags);
    ordered.emplace_hint(ordered.upper_bound(key), key, std::make_pair(name, transformType));
  }
  std::vector<std::string> result;
  if (types) types->clear();
  for (auto& entry : ordered) {
    result.push_back(entry.second.first);
    if (types) types->push_back(entry.second.second);
  }
  return result;
}

NameSafety classifyExtractName(const std::string& name) {
  if (name.empty()) return NameSafety::kEmpty;
  if (name[0] == '/') return NameSafety::kAbsolute;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return NameSafety::kParentReference;
    start = end + 1;
  }
  return NameSafety::kSafe;
}

}  // namespace tolvy
