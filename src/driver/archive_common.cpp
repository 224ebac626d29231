/*
 * Checks an archive's opening line for its level, and formats the sizes and speed that end a run.
 */
#include "driver/archive_common.h"

#include <cstring>

#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_list.h"
#include "platform/platform.h"

namespace tolvy {

int readHeader(FILE* archive, const std::string& archiveName) {
  LineReader reader;
  const char* header = reader.read(archive);
  if (!header || std::strncmp(header, "tolvy -", 7) != 0)
    throw FatalError(displayName(archiveName) + ": not a tolvy file");
  // The prefix match guarantees at least seven characters, so this index is valid; a bare "tolvy
  // -" ends in '-' and gives 4.
  const char last = header[std::strlen(header) - 1];
  return (last >= '0' && last <= '9') ? last - '0' : kDefaultLevel;
}

void printStatistics(bool creating, long archiveSize, long runTotal, int64_t startTime) {
  if (creating)
    std::printf("%ld -> %ld", runTotal, archiveSize);
  else
    std::printf("%ld -> %ld", archiveSize, runTotal);
  const int64_t elapsed = platform::milliseconds() - startTime;
  // Zero sizes or time would spoil the ratios; bytes per millisecond equal KB/sec, with 1 KB as
  // 1000 bytes.
  if (archiveSize > 0 && runTotal > 0 && elapsed > 0)
    std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec)", archiveSize * 8.0 / runTotal,
                elapsed * 0.001, static_cast<double>(runTotal) / elapsed);
  std::printf("\n");
}

}  // namespace tolvy
