// How much memory the process can still take, so that the driver can choose
// how many coding streams to run at once (each needs a fixed amount at a
// given level).
//
// The answer is the smallest of
//   - MemAvailable in /proc/meminfo: the kernel's estimate of what new
//     allocations can get without swapping (free memory plus the page cache
//     and slabs it can reclaim);
//   - for every memory limit on the process's control group and on each of
//     its ancestors, the limit less that group's usage (a parent's usage
//     counts its other children too, and they share its limit). Usage
//     leaves out the group's inactive file pages, which the kernel reclaims
//     before it fails an allocation, as MemAvailable leaves out reclaimable
//     cache.
// Control groups are read where the system mounts them: version 2 at
// /sys/fs/cgroup (the "0::path" line of /proc/self/cgroup; memory.max,
// "max" for none, and memory.current), version 1's memory controller at
// /sys/fs/cgroup/memory (the line naming "memory"; memory.limit_in_bytes,
// where "none" reads as a value near 2^63, and memory.usage_in_bytes). A
// hybrid system may have both; both count. The walk up goes to the mount
// directory itself, which in a container without its own cgroup namespace
// is the container's group although /proc/self/cgroup names a deeper path.
//
// Nothing is cached: each call reads the files again.
#pragma once
#include <cstdint>
#include <limits>
#include <string>

namespace tolvy {
namespace platform {

// A limit that does not limit: "max", version 1's "unlimited" value.
constexpr int64_t kNoMemoryLimit = std::numeric_limits<int64_t>::max();

// Bytes the process can still allocate, or -1 when neither /proc/meminfo
// nor any limited control group could be read. root is put before every
// path read ("/proc/meminfo" becomes root + "/proc/meminfo"), so that a
// test can lay out a tree of its own; "" reads the system's files. Never
// throws, also not when an allocation fails (that gives -1).
int64_t availableMemoryBytes(const std::string& root = "") noexcept;

// The parts, each on a file's contents.

// MemAvailable of /proc/meminfo ("MemAvailable:   123 kB") in bytes; -1
// when the line is missing (kernels before 3.14) or malformed.
int64_t parseMemAvailable(const std::string& meminfo) noexcept;

// memory.max or memory.limit_in_bytes: the limit in bytes, kNoMemoryLimit
// for "max" and for any value of 2^62 or more (version 1 reports no limit
// as the largest page-aligned int64_t, which depends on the page size; no
// real limit comes near 2^62), -1 when the text is not one such value.
// Surrounding white space (the final newline) is allowed.
int64_t parseCgroupLimit(const std::string& text) noexcept;

// memory.current or memory.usage_in_bytes: bytes, -1 when the text is not a
// number that fits int64_t.
int64_t parseCgroupUsage(const std::string& text) noexcept;

// The value of the "key value" line of a memory.stat file whose key is
// exactly key, -1 when there is none or it is malformed.
int64_t parseMemoryStatValue(const std::string& stat, const std::string& key) noexcept;

// The group path of the process from /proc/self/cgroup
// ("hierarchy:controllers:path" lines): with controller "" the version 2
// line ("0::path"), otherwise the version 1 line whose comma-separated
// controller list holds controller. "" when there is no such line or its
// path does not start with '/'.
std::string parseCgroupPath(const std::string& procSelfCgroup, const std::string& controller);

// Room left under one group's limit: limit - (usage - inactiveFile), never
// below 0. usage -1 (unreadable) gives the limit itself, an upper bound;
// inactiveFile -1 counts as 0. kNoMemoryLimit or -1 for limit gives
// kNoMemoryLimit.
int64_t cgroupRoom(int64_t limit, int64_t usage, int64_t inactiveFile) noexcept;

}  // namespace platform
}  // namespace tolvy
