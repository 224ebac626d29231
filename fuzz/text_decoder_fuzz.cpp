// Fuzz target: the text transform's decoder, with the built-in
// dictionary, on an arbitrary stream. Bytes 0-1 give the listed size
// (little-endian, at most 65,535), the rest is the stream as extraction
// takes it from the coder. The decoder may fail, but must not read or
// write out of bounds or loop without end.
#include <cstdint>
#include <vector>

#include "driver/transforms/byte_source.h"
#include "driver/transforms/word_replacement_transform.h"
#include "wrt/wrt_engine.h"

// One engine for every input, as one archive's stream decodes file after
// file with one.
tolvy::WrtEngine& engine() {
  static tolvy::WrtEngine e;
  return e;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int listedSize = data[0] | data[1] << 8;
  tolvy::BufferByteSource source(std::vector<uint8_t>(data + 2, data + size));
  tolvy::WordReplacementTransform t(&source, engine());
  t.listedSize = listedSize;
  for (int i = 0; i < listedSize; ++i) t.decode();
  (void)t.failure();
  return 0;
}
