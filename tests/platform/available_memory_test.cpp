// The memory left to the process: the parsers on file texts, the room under
// one limit, and whole fake /proc and /sys trees (nested limits, both
// cgroup versions, missing files, a limit already exceeded).
#include "platform/available_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using tolvy::platform::kNoMemoryLimit;
// The cast comes before the shift because products such as 8 * kGi = 2^33 need 64 bits.
constexpr int64_t kKi = int64_t(1) << 10, kMi = int64_t(1) << 20, kGi = int64_t(1) << 30;

// 8388608 kB times 1024 is exactly 8 GiB. The other lines hold different amounts, so a value taken
// from the wrong line shows up in the result.
const char kMeminfo[] =
    "MemTotal:       32768000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    8388608 kB\n"
    "Buffers:          100000 kB\n";

// The parser gives bytes, or -1 when it finds no well-formed line, which keeps "unknown" apart
// from a real 0. The largest accepted figure is 2^53 - 1 kB, since times 1024 it is 2^63 - 1024;
// one kB more would be 2^63, past int64_t.
TEST(AvailableMemory, MemAvailable) {
  const std::pair<std::string, int64_t> cases[] = {
      {kMeminfo, 8 * kGi},
      {"MemAvailable: 12 kB", 12 * kKi},  // first line, no newline
      {"MemAvailable:       0 kB\n", 0},
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", -1},  // kernels before 3.14
      {"XMemAvailable: 5 kB\n", -1},               // only at a line's start
      {"MemAvailable: 5 MB\n", -1},
      {"MemAvailable: 5\n", -1},
      {"MemAvailable: kB\n", -1},
      {"MemAvailable: 5 kB extra\n", -1},
      {"MemAvailable: 9007199254740991 kB\n", 9007199254740991 * kKi},
      {"MemAvailable: 9007199254740992 kB\n", -1},  // bytes past int64_t
      {"MemAvailable: 99999999999999999999 kB\n", -1},
      {"", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tolvy::platform::parseMemAvailable(c.first), c.second) << c.first;
}

// The same text goes through both parsers because they differ in two places. "max" is a valid
// limit but not a valid usage, and a number from 2^62 up counts as no limit while it stays an
// ordinary usage. Both give -1 for malformed text and for 2^63, which does not fit int64_t.
TEST(AvailableMemory, LimitAndUsageTexts) {
  struct Case {
    std::string text;
    int64_t limit, usage;
  };
  const Case cases[] = {
      {"max\n", kNoMemoryLimit, -1},
      {"1073741824\n", kGi, kGi},
      {"0\n", 0, 0},
      {"9223372036854771712\n", kNoMemoryLimit, 9223372036854771712},  // v1, 4 KiB pages
      {"9223372036854710272\n", kNoMemoryLimit, 9223372036854710272},  // v1, 64 KiB pages
      {"4611686018427387903\n", 4611686018427387903, 4611686018427387903},  // 2^62 - 1
      {"4611686018427387904\n", kNoMemoryLimit, 4611686018427387904},
      {"9223372036854775808\n", -1, -1},
      {"", -1, -1},
      {"\n", -1, -1},
      {"-1\n", -1, -1},
      {"12abc\n", -1, -1},
      {"max max\n", -1, -1},
      {"1 2\n", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolvy::platform::parseCgroupLimit(c.text), c.limit) << c.text;
    EXPECT_EQ(tolvy::platform::parseCgroupUsage(c.text), c.usage) << c.text;
  }
}

TEST(AvailableMemory, MemoryStatValue) {
  // total_inactive_file stands before inactive_file on purpose: a plain substring search for the
  // shorter key would stop at the first line and return 800. Keys must match whole, so the prefix
  // "inactive" finds nothing.
  const std::string stat =
      "anon 100\nfile 900\ntotal_inactive_file 800\ninactive_file 300\nbad_value 12x\n";
  EXPECT_EQ(tolvy::platform::parseMemoryStatValue(stat, "inactive_file"), 300);
  EXPECT_EQ(tolvy::platform::parseMemoryStatValue(stat, "total_inactive_file"), 800);
  EXPECT_EQ(tolvy::platform::parseMemoryStatValue(stat, "file"), 900);
  EXPECT_EQ(tolvy::platform::parseMemoryStatValue(stat, "inactive"), -1);
  EXPECT_EQ(tolvy::platform::parseMemoryStatValue(stat, "bad_value"), -1);
  EXPECT_EQ(tolvy::platform::parseMemoryStatValue("", "anon"), -1);
}

// An empty controller asks for the v2 entry, the line starting "0::"; a name asks for the v1 line
// whose comma-separated list holds exactly that name. The path is everything after the second
// colon, so it may contain colons itself, but it must start with a slash. An empty result means no
// usable entry.
TEST(AvailableMemory, CgroupPath) {
  struct Case {
    std::string text, controller, path;
  };
  const std::string hybrid =
      "12:pids:/user.slice\n4:memory:/user.slice/job\n1:name=systemd:/x\n0::/user.slice/unit\n";
  const Case cases[] = {
      {"0::/a/b\n", "", "/a/b"},
      {"0::/\n", "", "/"},
      {"0::/a/b", "", "/a/b"},  // no final newline
      {hybrid, "", "/user.slice/unit"},
      {hybrid, "memory", "/user.slice/job"},
      {"5:cpu,memory,blkio:/grp\n", "memory", "/grp"},
      {"5:memory_x:/grp\n3:xmemory:/g2\n", "memory", ""},
      {"1:name=systemd:/x\n", "memory", ""},
      {"1:name=systemd:/x\n", "", ""},
      {"0::/with:colon\n", "", "/with:colon"},
      {"0::relative\n", "", ""},
      {"0::\n", "", ""},
      {"garbage\n0\n::\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tolvy::platform::parseCgroupPath(c.text, c.controller), c.path)
        << c.text << " / " << c.controller;
}

// Room is the limit less the charged usage, where inactive file pages are taken off the usage
// first: 1000 - (300 - 100) = 800. Both the charge and the result stop at 0, and an inactive count
// of -1 takes nothing off. An unknown limit (-1) leaves the group unbounded.
TEST(AvailableMemory, RoomUnderOneLimit) {
  struct Case {
    int64_t limit, usage, inactive, room;
  };
  const Case cases[] = {
      {1000, 300, -1, 700},
      {1000, 300, 100, 800},
      {1000, 300, 500, 1000},  // more inactive pages than usage: nothing charged
      {1000, 1500, -1, 0},     // over the limit already: none left, not negative
      {1000, 1500, 400, 0},
      {1000, -1, 100, 1000},   // usage unknown: the limit bounds it
      {0, 0, -1, 0},
      {-1, 300, -1, kNoMemoryLimit},
      {kNoMemoryLimit, 300, -1, kNoMemoryLimit},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tolvy::platform::cgroupRoom(c.limit, c.usage, c.inactive), c.room)
        << c.limit << " " << c.usage << " " << c.inactive;
}

// A fake root: the named files with their texts, parent directories made.
void layOut(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& f : files) {
    // The search starts at 1 to skip the leading slash, so names must be absolute within the fake
    // root. Each later slash ends one parent, made from the outside in because mkdir creates a
    // single level. The return value is ignored: files of one tree share parents, which then exist
    // already.
    for (size_t slash = f.first.find('/', 1); slash != std::string::npos;
         slash = f.first.find('/', slash + 1))
      ::mkdir((root + f.first.substr(0, slash)).c_str(), 0755);
    tolvy_test::writeFile(root + f.first, f.second);
  }
}

TEST(AvailableMemory, FakeTrees) {
  const std::string meminfo = kMeminfo;  // 8 GiB available
  const std::string v2 = "/sys/fs/cgroup", v1 = "/sys/fs/cgroup/memory";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    // Bytes, or -1 when neither meminfo nor a group limit gives an amount.
    int64_t expected;
  };
  // The answer is the smallest of MemAvailable and the room of each group on the path. In the
  // tightest-parent case, outer leaves 2 GiB - 1.5 GiB = 512 MiB and inner 924 MiB, so 512 MiB
  // wins. In the tightest-child case, inner leaves 1024 - (900 - 300) = 424 MiB. The nested v1
  // case needs total_inactive_file: group a then leaves 2 - (1 - 0.5) = 1.5 GiB, where its plain
  // inactive_file of 0 would give 1 GiB. With use_hierarchy 0, the 100 bytes left in the parent
  // must not count.
  const Case cases[] = {
      {"nothing readable", {}, -1},
      {"meminfo only", {{"/proc/meminfo", meminfo}}, 8 * kGi},
      {"meminfo without MemAvailable, no group", {{"/proc/meminfo", "MemFree: 5 kB\n"}}, -1},
      {"v2 limits of max everywhere",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/a/b\n"},
        {v2 + "/a/memory.max", "max\n"},
        {v2 + "/a/memory.current", "100\n"},
        {v2 + "/a/b/memory.max", "max\n"},
        {v2 + "/a/b/memory.current", "100\n"}},
       8 * kGi},
      {"v2 the parent is the tightest",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/outer/inner\n"},
        {v2 + "/outer/memory.max", std::to_string(2 * kGi) + "\n"},
        {v2 + "/outer/memory.current", std::to_string(kGi + kGi / 2) + "\n"},
        {v2 + "/outer/inner/memory.max", std::to_string(kGi) + "\n"},
        {v2 + "/outer/inner/memory.current", std::to_string(100 * kMi) + "\n"}},
       512 * kMi},
      {"v2 the child is the tightest, its inactive file pages left out",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/outer/inner\n"},
        {v2 + "/outer/memory.max", std::to_string(4 * kGi) + "\n"},
        {v2 + "/outer/memory.current", std::to_string(kGi) + "\n"},
        {v2 + "/outer/inner/memory.max", std::to_string(kGi) + "\n"},
        {v2 + "/outer/inner/memory.current", std::to_string(900 * kMi) + "\n"},
        {v2 + "/outer/inner/memory.stat", "anon 1\ninactive_file " + std::to_string(300 * kMi) + "\n"}},
       424 * kMi},
      {"v2 a limit with no usage file bounds by itself",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", std::to_string(3 * kGi) + "\n"}},
       3 * kGi},
      {"v2 over the limit already",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "1000\n"},
        {v2 + "/g/memory.current", "5000\n"}},
       0},
      {"v2 group without meminfo",
       {{"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "1000\n"},
        {v2 + "/g/memory.current", "400\n"}},
       600},
      {"v2 unlimited group without meminfo",
       {{"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "max\n"},
        {v2 + "/g/memory.current", "400\n"}},
       -1},
      {"v2 container: the named path is not there, the mount's own limit is",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/system.slice/docker-1.scope\n"},
        {v2 + "/memory.max", std::to_string(kGi) + "\n"},
        {v2 + "/memory.current", std::to_string(kGi / 4) + "\n"}},
       3 * kGi / 4},
      {"v2 a malformed limit limits nothing",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "lots\n"},
        {v2 + "/g/memory.current", "400\n"}},
       8 * kGi},
      {"v1 the huge value is no limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/job\n0::/\n"},
        {v1 + "/job/memory.limit_in_bytes", "9223372036854771712\n"},
        {v1 + "/job/memory.usage_in_bytes", "5120000\n"}},
       8 * kGi},
      {"v1 nested, the total inactive file pages left out",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/a/b\n"},
        {v1 + "/a/memory.limit_in_bytes", std::to_string(2 * kGi) + "\n"},
        {v1 + "/a/memory.usage_in_bytes", std::to_string(kGi) + "\n"},
        {v1 + "/a/memory.stat", "inactive_file 0\ntotal_inactive_file " + std::to_string(kGi / 2) + "\n"},
        {v1 + "/a/b/memory.limit_in_bytes", std::to_string(2 * kGi) + "\n"},
        {v1 + "/a/b/memory.usage_in_bytes", std::to_string(kGi / 4) + "\n"}},
       3 * kGi / 2},
      {"v1 a group not charged to its parent ends the walk",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/a/b\n"},
        {v1 + "/a/memory.limit_in_bytes", "1000\n"},
        {v1 + "/a/memory.usage_in_bytes", "900\n"},
        {v1 + "/a/b/memory.limit_in_bytes", std::to_string(kGi) + "\n"},
        {v1 + "/a/b/memory.usage_in_bytes", "0\n"},
        {v1 + "/a/b/memory.use_hierarchy", "0\n"}},
       kGi},
      {"hybrid: the v1 memory limit counts, the v2 tree has none",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/job\n1:name=systemd:/job\n0::/job\n"},
        {v1 + "/job/memory.limit_in_bytes", std::to_string(kGi) + "\n"},
        {v1 + "/job/memory.usage_in_bytes", std::to_string(kGi / 2) + "\n"}},
       kGi / 2},
  };
  for (const Case& c : cases) {
    // A new directory for each case, since a file left from another tree could add a limit or a
    // meminfo that the case means to be absent.
    tolvy_test::ScratchDir dir;
    layOut(dir.path(), c.files);
    // The root is put in front of the /proc and /sys paths, so the machine's own limits do not
    // affect the expected values.
    EXPECT_EQ(tolvy::platform::availableMemoryBytes(dir.path()), c.expected) << c.what;
  }
}

// On this system (Linux with /proc) the answer is some positive amount.
TEST(AvailableMemory, ThisSystem) {
  // Without an argument the real files are read. Greater than 0 rules out both -1, nothing
  // readable, and 0, a group already at its limit.
  EXPECT_GT(tolvy::platform::availableMemoryBytes(), 0);
}

}  // namespace
