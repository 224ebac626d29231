// ByteSource: where a transform's decoder takes its encoded bytes from. The
// transforms know only bytes: while extracting the bytes come out of the
// arithmetic coder, in tests and fuzzing out of memory or a file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace tolvy {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte, 0..255, or -1 when the source has no more (an archive
  // that ends early, the end of a buffer).
  virtual int next() = 0;
};

// The bytes of a buffer, then -1.
class BufferByteSource : public ByteSource {
 public:
  explicit BufferByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int next() override { return position_ < bytes_.size() ? bytes_[position_++] : -1; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace tolvy
