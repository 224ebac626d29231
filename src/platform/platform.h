// The platform layer: the operating-system services that the layers below
// the driver need (the executable's directory, directory listings, a
// clock, opening only regular files), in POSIX form. The driver calls the
// system itself for its files and directories (descriptors, renames,
// links, signals: driver/output_files, archive, archive_reader), and
// primitives/table_array.h maps its tables; nothing else does.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tolvy {
namespace platform {

// Directory of the running executable, ending in '/' (from /proc/self/exe);
// "./" when it cannot be found.
std::string executableDirectory();

// Names (without directory) of the regular files in directory whose names
// begin with prefix and end with suffix, both compared ignoring ASCII case,
// sorted by byte value so that the order is the same on every run. An
// unreadable directory gives an empty list.
std::vector<std::string> findFiles(const std::string& directory, const std::string& prefix,
                                   const std::string& suffix);

// Opens path for reading ("rb") only when it is a regular file (links
// followed): a FIFO or a device there is never opened for reading, which
// could block or consume someone else's data. Null with errno set
// otherwise (EINVAL for a name that is not a regular file).
FILE* openRegularFile(const std::string& path);

// Milliseconds from a monotonic clock.
int64_t milliseconds();

// The processors this process may run on (its affinity mask; at least 1).
int availableCores();

}  // namespace platform
}  // namespace tolvy
