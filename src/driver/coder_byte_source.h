// CoderByteSource: the arithmetic coder as the source of a transform's
// encoded bytes while extracting, and the judge of whether the archive is
// cut short (see the read count in driver/coder.h).
#pragma once
#include "driver/coder.h"
#include "driver/stream_coder.h"
#include "driver/transforms/byte_source.h"

namespace tolvy {

class CoderByteSource : public ByteSource {
 public:
  // stream: started for decompressing at the archive's level; at level 0
  // no read may pass the end, at levels 1..9 three reads do.
  explicit CoderByteSource(StreamCoder& stream)
      : stream_(stream), coder_(stream.coder()), allowedPastEnd_(stream.state().level > 0 ? 3 : 0) {}

  // The stream the bytes come from (its text engine and progress display).
  StreamCoder& stream() const { return stream_; }

  // The next decoded byte, or -1 once the archive has been found cut short
  // (and from then on).
  int next() override {
    if (exhausted_) return -1;
    const int c = coder_.decodeByte();
    if (coder_.readsPastEnd > allowedPastEnd_) {
      exhausted_ = true;
      return -1;
    }
    return c;
  }
  // The archive ended before the bytes asked for: it is cut short.
  bool exhausted() const { return exhausted_ || coder_.readsPastEnd > allowedPastEnd_; }
  // After the last file: true when the coded stream ended exactly where
  // the archive does (at level 0: nothing stands after the last file's
  // bytes).
  // At levels 1..9 the coder's state must also be where a whole stream
  // leaves it: the encoder's last byte is the top byte of its final
  // rangeLow, and the decoder, in step with it, holds that byte followed by
  // the three bytes (255 each) read past the end.
  // This is all the stream tells of its end, and a cut archive can meet it:
  // once the bytes run out the decoder goes on with 255s, and when the
  // ending it decodes from them is one the model predicts so well that it
  // codes into just the bytes that are left (more of a run, or zeros, as
  // at the end of many executables, whatever the transform), the cut
  // archive is byte for byte the archive of that other ending. Only a
  // checksum (--checksums) tells them apart.
  bool endsWithArchive() const {
    if (allowedPastEnd_ > 0)
      return coder_.readsPastEnd == allowedPastEnd_ &&
             coder_.codeValue == ((coder_.rangeLow & 0xFF000000u) | 0x00FFFFFFu);
    if (exhausted()) return false;
    const int c = getc_unlocked(coder_.archive);
    if (c == EOF) return true;
    std::ungetc(c, coder_.archive);
    return false;
  }

 private:
  StreamCoder& stream_;
  ArithmeticCoder& coder_;
  const int allowedPastEnd_;
  bool exhausted_ = false;
};

}  // namespace tolvy
