// Fuzz target: the archive's header line and list, read and checked as
// extraction reads them before it decodes anything. Whatever the bytes,
// either the list is accepted (sizes 0..2^31-1 summing below 2^31) or a
// FatalError reports why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "driver/archive_common.h"
#include "driver/fatal_error.h"
#include "driver/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  try {
    const int level = tolvy::readHeader(f, "fuzz");
    if (level < 0 || level > 9) std::abort();
    int64_t total = 0;
    for (const tolvy::ListEntry& e : tolvy::readList(f, "fuzz")) {
      if (e.size < 0) std::abort();
      total += e.size;
    }
    if (total > INT32_MAX) std::abort();
  } catch (const tolvy::FatalError&) {
  }
  std::fclose(f);
  return 0;
}
