// The per-file operations of the archive driver: code one file into the
// archive, or decode one file out of it. Each decodes exactly the file's
// bytes (unless the archive ends first), so the coder stays in step for
// the files after it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/coder.h"
#include "driver/coder_byte_source.h"
#include "driver/content_hash.h"
#include "driver/messages.h"
#include "driver/stream_coder.h"
#include "driver/transforms/transform.h"

namespace tolvy {

// How compressFile chooses between the detected transform and none.
enum class TransformChoice {
  kDetected,  // the detected type whenever its encoding decodes back
  kAdaptive,  // --adaptive: also type 0 where the text transform is
              // estimated not to pay (textTransformPays); the type
              // comes from detectCandidateType
};

// Codes the type byte and the file (size bytes from its list line) into
// the archive through the transform made for `type`, after proving that
// the transform's encoding decodes back to the file; otherwise codes it
// untransformed with type 0, all into the coder of stream (started for
// compressing). What it tells of the choice goes to messages. Returns the type actually coded. When hash is
// given, it receives the file's bytes as they were coded, that is the
// bytes extraction will give (a byte missing from a file that shrank codes
// as 255 and is hashed so).
int compressFile(int type, StreamCoder& stream, FILE* input, int size, Messages& messages,
                 TransformChoice choice = TransformChoice::kDetected, ContentHash* hash = nullptr);

// After compressFile: 0 when the input was read as exactly `size` bytes
// (the coding ends at the file's end, with no read error); -1 when the
// file now holds fewer or more bytes; the errno of a read error.
int readAsListed(FILE* input, int size);

// The decoding functions below add each decoded byte to hash when it is
// given.

// The decoding functions print nothing: the caller reports the outcome.

// Decodes size bytes into out. Returns false when the source ran dry or
// out could not be written (errno then set).
bool decodeIntoFile(Transform& transform, const CoderByteSource& source, FILE* out, int size,
                    ContentHash* hash = nullptr);

// How a file compared with the bytes decoded for it.
struct Comparison {
  enum Kind { kIdentical, kDiffers, kLonger, kNotCompared } kind = kIdentical;
  int64_t at = 0;  // kDiffers: the first differing byte's position (in the whole file) and values
  int fileByte = 0;
  int archiveByte = 0;
  // The per-file line's verdict: "identical  ", "differ at 5: file=97
  // archive=98", "file is longer", "not compared" (the source ran dry).
  std::string verdict() const;
};

// Decodes size bytes and compares them with file (which must end there).
Comparison compareFile(Transform& transform, const CoderByteSource& source, FILE* file, int size,
                       ContentHash* hash = nullptr);

// Decodes size bytes and drops them.
void decodeIntoNothing(Transform& transform, const CoderByteSource& source, int size,
                       ContentHash* hash = nullptr);

}  // namespace tolvy
