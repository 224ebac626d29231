#include "driver/file_list.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "driver/transform.h"
#include "driver/transform_factory.h"

#include "wrt/wrt_engine.h"

namespace tolvy {

static char lineBuffer[512];

const char* readLine(FILE* in, bool* cut) {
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
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    std::perror(name.c_str());
    writer.leftOut = true;
    return;
  }
  // Sizes are signed 32-bit: a file of 2^31 bytes or more is over the
  // limit, however large it is.
  std::fseek(f, 0, SEEK_END);
  long long position = std::ftell(f);
  int32_t size = position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
  if (size >= 0 && !nameIsStorable(name, size)) {
    std::fprintf(stderr, "%s: name cannot be stored in an archive (%s), left out\n", name.c_str(),
                 name.find_first_of("\r\n\x1a") != std::string::npos
                     ? "it holds a line end or Ctrl-Z"
                     : "list line longer than 510 bytes");
    writer.leftOut = true;
    std::fclose(f);
    return;
  }
  int32_t total = static_cast<int32_t>(static_cast<uint32_t>(writer.runningTotal) +
                                       static_cast<uint32_t>(size < 0 ? 0x80000000u : size));
  if (size < 0 || total < 0) {
    std::fprintf(stderr, "File sizes must total less than 2 gigabytes\n");
    std::fprintf(writer.archive, "-1\tError: over 2 GB\r\n");
    std::fclose(f);
    std::exit(1);
  }
  writer.runningTotal = total;
  std::fprintf(writer.archive, "%ld\t%s\r\n", static_cast<long>(size), name.c_str());
  std::fclose(f);
}

int32_t orderKey(int chosenDictionary, int transformType_, int chosenShortDictionary,
                 int modeFlags) {
  return (524271 - 16 * chosenDictionary - 128 * transformType_ - chosenShortDictionary) * 2048 -
         modeFlags;
}

std::vector<std::string> orderFiles(const std::vector<std::string>& names) {
  std::multimap<int32_t, std::string> ordered;  // equal keys keep insertion order
  for (const std::string& name : names) {
    makeTransform(name.c_str(), nullptr);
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
