#include "driver/file_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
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
  return lineBuffer;
}

bool nameIsStorable(const std::string& name, long size) {
  if (name.find_first_of("\r\n\x1a") != std::string::npos) return false;
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, "%ld", size);
  return static_cast<size_t>(n) + 1 + name.size() <= kMaxListLine;
}

void writeListLine(ListWriter& writer, const std::string& name) {
  FileHandle file(std::fopen(name.c_str(), "rb"));
  FILE* f = file.get();
  if (!f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", systemError(displayName(name)).c_str());
    writer.leftOut = true;
    return;
  }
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
    return;
  }
  int32_t total = static_cast<int32_t>(static_cast<uint32_t>(writer.runningTotal) +
                                       static_cast<uint32_t>(size < 0 ? 0x80000000u : size));
  if (size < 0 || total < 0)
    throw FatalError("File sizes must total less than 2 gigabytes\ntolvy: " + displayName(name) +
                     ": the sizes reach 2 GiB with this file");
  writer.runningTotal = total;
  std::fprintf(writer.archive, "%ld\t%s\r\n", static_cast<long>(size), name.c_str());
}

namespace {

// The size at the start of a list line, as atol reads it (leading white
// space, an optional sign, digits), without overflow: false when the line
// does not begin with a number; a size beyond 64 bits is clamped.
bool parseSize(const char* line, long long& size) {
  errno = 0;
  char* end = nullptr;
  size = std::strtoll(line, &end, 10);
  return end != line;
}

}  // namespace

std::vector<ListEntry> readList(FILE* archive, const std::string& archiveName) {
  std::vector<ListEntry> entries;
  LineReader reader;
  int64_t total = 0;
  for (int lineNumber = 1;; ++lineNumber) {
    const char* line = reader.read(archive);
    if (!line) break;
    const char* tab = std::strchr(line, '\t');
    ListEntry entry;
    entry.name = tab ? tab + 1 : "";
    long long size = 0;
    const char* problem = nullptr;
    if (!parseSize(line, size))
      problem = "its size is not a number";
    else if (size < 0)
      problem = "its size is negative";
    else if (size > INT32_MAX || (total += size) > INT32_MAX)
      problem = "the file sizes reach 2 GiB";
    if (problem) {
      char where[64];
      std::snprintf(where, sizeof where, ": list line %d (", lineNumber);
      throw FatalError(displayName(archiveName) + where + displayName(entry.name) + "): " +
                       problem + "; nothing extracted");
    }
    entry.size = static_cast<int32_t>(size);
    entries.push_back(std::move(entry));
  }
  // The list ends at the 0x1A byte; the end of the archive before it means
  // the archive is incomplete.
  if (std::feof(archive) || std::ferror(archive))
    throw FatalError("Archive " + displayName(archiveName) + " is incomplete");
  return entries;
}

int32_t orderKey(int chosenDictionary, int transformType_, int chosenShortDictionary,
                 int modeFlags) {
  return (524271 - 16 * chosenDictionary - 128 * transformType_ - chosenShortDictionary) * 2048 -
         modeFlags;
}

std::vector<std::string> orderFiles(const std::vector<std::string>& names) {
  std::multimap<int32_t, std::string> ordered;  // equal keys keep insertion order
  for (const std::string& name : names) {
    const int transformType = detectType(name);
    const DetectionResult& detected = wrtEngine.detection();
    const int32_t key = orderKey(detected.chosenDictionary, transformType,
                                 detected.chosenShortDictionary, detected.modeFlags);
    ordered.emplace_hint(ordered.upper_bound(key), key, name);
  }
  std::vector<std::string> result;
  for (auto& entry : ordered) result.push_back(entry.second);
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
