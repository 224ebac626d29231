// Fuzz target: the x86 transform's decoder on arbitrary encoded data.
// Bytes 0-1 give the listed size (little-endian, at most 65,535), the rest
// is the encoded stream. The decoder may fail, but must not read or write
// out of bounds, and must ask for at most 8 + size bytes and its look-ahead.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/transforms/byte_source.h"
#include "driver/transforms/call_address_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int listedSize = data[0] | data[1] << 8;
  tolvy::BufferByteSource source(std::vector<uint8_t>(data + 2, data + size));
  tolvy::CallAddressTransform t(&source);
  t.listedSize = listedSize;
  for (int i = 0; i < listedSize; ++i) t.decode();
  (void)t.failure();
  // The header, the data and at most the window of look-ahead.
  if (t.bytesRead > 8 + listedSize + 5) std::abort();
  return 0;
}
