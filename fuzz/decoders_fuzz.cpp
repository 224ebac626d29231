// Fuzz target: the decoders of the x86 and text transforms on arbitrary
// encoded data, and the text transform's encoder on arbitrary text.
//
// Input layout: byte 0 selects the case (low two bits), bytes 1-2 give the
// listed size (little-endian, at most 65,535), the rest is the encoded
// stream (cases 0 and 1) or the text (case 2). Whatever the bytes, nothing
// may read or write out of bounds, loop without end or crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "driver/call_address_transform.h"
#include "driver/transform_factory.h"
#include "driver/word_replacement_transform.h"
#include "primitives/coding_state.h"

namespace {

FILE* fileOf(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::rewind(f);
  return f;
}

// Decodes listedSize bytes as extraction does, pulling the stream from a
// store-mode coder over the bytes; a failure is allowed, a crash is not.
template <class T>
void extract(FILE* stream, int listedSize) {
  tolvy::codingState = tolvy::CodingState(0);
  tolvy::ArithmeticCoder coder(tolvy::ArithmeticCoder::kDecompress, stream);
  T t(&coder);
  t.listedSize = listedSize;
  for (int i = 0; i < listedSize; ++i) t.decode();
  (void)t.failure();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int which = data[0] & 3;
  const int listedSize = data[1] | data[2] << 8;
  data += 3;
  size -= 3;
  FILE* stream = fileOf(data, size);
  if (which == 0) {
    extract<tolvy::CallAddressTransform>(stream, listedSize);
  } else if (which == 1) {
    extract<tolvy::WordReplacementTransform>(stream, listedSize);
  } else {
    // Encode the bytes as text (the detection decides the flags), then
    // decode the result as the driver's verification does.
    char name[] = "/tmp/tolvy-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    std::fclose(stream);
    stream = fdopen(fd, "w+b");
    if (size) std::fwrite(data, 1, size, stream);
    std::fflush(stream);
    tolvy::makeTransform(name, nullptr);
    {
      tolvy::WordReplacementTransform t(nullptr);
      FILE* encoded = std::tmpfile();
      t.encodedFile = encoded;
      std::rewind(stream);
      t.encode(stream, int(size));
      std::rewind(encoded);
      t.encodedFile = encoded;
      t.listedSize = int(size);
      for (size_t i = 0; i < size; ++i) t.decode();
      std::fclose(encoded);
    }
    std::remove(name);
  }
  std::fclose(stream);
  return 0;
}
