#include "platform/available_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace tolvy {
namespace platform {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The digits in [begin, end) as a non-negative int64_t; false for an empty
// range, any other character or a value past int64_t.
bool parseDigits(const char* begin, const char* end, int64_t& value) {
  if (begin == end) return false;
  int64_t v = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const int digit = *p - '0';
    if (v > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// The text with white space cut from both ends, as a [begin, end) range.
void trimmed(const std::string& text, const char*& begin, const char*& end) {
  begin = text.data();
  end = begin + text.size();
  while (begin != end && isSpace(*begin)) ++begin;
  while (end != begin && isSpace(end[-1])) --end;
}

// The line of text starting with prefix (at the start of a line), as the
// range after the prefix up to the line's end; false when there is none.
bool findLine(const std::string& text, const std::string& prefix, const char*& begin,
              const char*& end) {
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    if (eol - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0) {
      begin = text.data() + at + prefix.size();
      end = text.data() + eol;
      return true;
    }
    at = eol + 1;
  }
  return false;
}

// Reads at most kMaxFile bytes of a small system file (every file read here
// is a few kilobytes; proc files report size 0, so the size is not asked).
// O_NONBLOCK: a FIFO put in a path's place cannot make the call wait.
bool readSmallFile(const std::string& path, std::string& text) {
  constexpr size_t kMaxFile = 1 << 16;
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  while (text.size() < kMaxFile) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buffer, std::min(static_cast<size_t>(n), kMaxFile - text.size()));
  }
  ::close(fd);
  return ok;
}

// The file names of one control group version.
struct CgroupFiles {
  const char* limit;
  const char* usage;
  const char* inactiveKey;          // memory.stat key of the inactive file pages
  const char* inactiveFallbackKey;  // used when the first is missing, or null
  bool version1;
};

constexpr CgroupFiles kVersion2 = {"memory.max", "memory.current", "inactive_file", nullptr,
                                   false};
// Version 1's usage_in_bytes counts the group's descendants (use_hierarchy),
// and so does total_inactive_file; inactive_file is the group's own, for
// kernels that lack the total.
constexpr CgroupFiles kVersion1 = {"memory.limit_in_bytes", "memory.usage_in_bytes",
                                   "total_inactive_file", "inactive_file", true};

int64_t groupRoom(const std::string& dir, const CgroupFiles& files) {
  std::string text;
  if (!readSmallFile(dir + "/" + files.limit, text)) return kNoMemoryLimit;
  const int64_t limit = parseCgroupLimit(text);
  if (limit < 0 || limit == kNoMemoryLimit) return kNoMemoryLimit;
  const int64_t usage =
      readSmallFile(dir + "/" + files.usage, text) ? parseCgroupUsage(text) : int64_t(-1);
  int64_t inactive = -1;
  if (readSmallFile(dir + "/memory.stat", text)) {
    inactive = parseMemoryStatValue(text, files.inactiveKey);
    if (inactive < 0 && files.inactiveFallbackKey)
      inactive = parseMemoryStatValue(text, files.inactiveFallbackKey);
  }
  return cgroupRoom(limit, usage, inactive);
}

// The tightest room of the group at path (below mount) and its ancestors up
// to the mount directory. In version 1 a group whose use_hierarchy is 0 is
// not charged to its parent, so the walk stops there.
int64_t tightestRoom(const std::string& mount, std::string path, const CgroupFiles& files) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  int64_t room = kNoMemoryLimit;
  std::string text;
  for (;;) {
    const std::string dir = mount + path;
    room = std::min(room, groupRoom(dir, files));
    if (path.empty()) break;
    if (files.version1 && readSmallFile(dir + "/memory.use_hierarchy", text)) {
      int64_t hierarchy = -1;
      const char *b, *e;
      trimmed(text, b, e);
      if (parseDigits(b, e, hierarchy) && hierarchy == 0) break;
    }
    path.erase(path.rfind('/'));
  }
  return room;
}

}  // namespace

int64_t parseMemAvailable(const std::string& meminfo) noexcept {
  const char *begin, *end;
  if (!findLine(meminfo, "MemAvailable:", begin, end)) return -1;
  while (begin != end && isSpace(*begin)) ++begin;
  const char* digitsEnd = begin;
  while (digitsEnd != end && *digitsEnd >= '0' && *digitsEnd <= '9') ++digitsEnd;
  int64_t kib = 0;
  if (!parseDigits(begin, digitsEnd, kib)) return -1;
  const char* unit = digitsEnd;
  while (unit != end && isSpace(*unit)) ++unit;
  const char* unitEnd = end;
  while (unitEnd != unit && isSpace(unitEnd[-1])) --unitEnd;
  if (unitEnd - unit != 2 || unit[0] != 'k' || unit[1] != 'B') return -1;
  if (kib > std::numeric_limits<int64_t>::max() / 1024) return -1;
  return kib * 1024;
}

int64_t parseCgroupLimit(const std::string& text) noexcept {
  constexpr int64_t kUnlimitedFrom = int64_t(1) << 62;
  const char *begin, *end;
  trimmed(text, begin, end);
  if (end - begin == 3 && begin[0] == 'm' && begin[1] == 'a' && begin[2] == 'x')
    return kNoMemoryLimit;
  int64_t value = 0;
  if (!parseDigits(begin, end, value)) return -1;
  return value >= kUnlimitedFrom ? kNoMemoryLimit : value;
}

int64_t parseCgroupUsage(const std::string& text) noexcept {
  const char *begin, *end;
  trimmed(text, begin, end);
  int64_t value = 0;
  return parseDigits(begin, end, value) ? value : -1;
}

int64_t parseMemoryStatValue(const std::string& stat, const std::string& key) noexcept {
  size_t at = 0;
  while (at < stat.size()) {
    size_t eol = stat.find('\n', at);
    if (eol == std::string::npos) eol = stat.size();
    const size_t after = at + key.size();
    if (after < eol && stat.compare(at, key.size(), key) == 0 && stat[after] == ' ') {
      const char* begin = stat.data() + after + 1;
      const char* end = stat.data() + eol;
      while (end != begin && isSpace(end[-1])) --end;
      int64_t value = 0;
      return parseDigits(begin, end, value) ? value : -1;
    }
    at = eol + 1;
  }
  return -1;
}

std::string parseCgroupPath(const std::string& procSelfCgroup, const std::string& controller) {
  size_t at = 0;
  while (at < procSelfCgroup.size()) {
    size_t eol = procSelfCgroup.find('\n', at);
    if (eol == std::string::npos) eol = procSelfCgroup.size();
    // The path is everything after the second colon: it may hold colons.
    const size_t first = procSelfCgroup.find(':', at);
    const size_t second = first < eol ? procSelfCgroup.find(':', first + 1) : std::string::npos;
    if (second < eol) {
      const std::string hierarchy = procSelfCgroup.substr(at, first - at);
      const std::string list = procSelfCgroup.substr(first + 1, second - first - 1);
      bool match;
      if (controller.empty()) {
        match = hierarchy == "0" && list.empty();
      } else {
        match = false;
        size_t from = 0;
        for (;;) {
          const size_t comma = std::min(list.find(',', from), list.size());
          if (list.compare(from, comma - from, controller) == 0) match = true;
          if (comma == list.size()) break;
          from = comma + 1;
        }
      }
      if (match) {
        std::string path = procSelfCgroup.substr(second + 1, eol - second - 1);
        return !path.empty() && path[0] == '/' ? path : std::string();
      }
    }
    at = eol + 1;
  }
  return std::string();
}

int64_t cgroupRoom(int64_t limit, int64_t usage, int64_t inactiveFile) noexcept {
  if (limit < 0 || limit == kNoMemoryLimit) return kNoMemoryLimit;
  if (usage < 0) return limit;
  const int64_t charged = std::max<int64_t>(0, usage - std::max<int64_t>(0, inactiveFile));
  return std::max<int64_t>(0, limit - charged);
}

int64_t availableMemoryBytes(const std::string& root) noexcept {
  try {
    int64_t best = kNoMemoryLimit;
    std::string text;
    if (readSmallFile(root + "/proc/meminfo", text)) {
      const int64_t available = parseMemAvailable(text);
      if (available >= 0) best = available;
    }
    if (readSmallFile(root + "/proc/self/cgroup", text)) {
      const std::string unified = parseCgroupPath(text, "");
      if (!unified.empty())
        best = std::min(best, tightestRoom(root + "/sys/fs/cgroup", unified, kVersion2));
      const std::string memory = parseCgroupPath(text, "memory");
      if (!memory.empty())
        best = std::min(best, tightestRoom(root + "/sys/fs/cgroup/memory", memory, kVersion1));
    }
    return best == kNoMemoryLimit ? -1 : best;
  } catch (...) {
    return -1;
  }
}

}  // namespace platform
}  // namespace tolvy
