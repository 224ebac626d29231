// The per-file operations of the archive driver: code one file into the
// archive, or decode one file out of it. Each decodes exactly the file's
// bytes (unless the archive ends first), so the coder stays in step for
// the files after it.
#pragma once
#include <cstdio>
#include <string>

#include "driver/coder.h"
#include "driver/coder_byte_source.h"
#include "driver/content_hash.h"
#include "driver/stream_coder.h"
#include "driver/transforms/transform.h"

namespace tolvy {

// Prints "tolvy: NAME: WHY" on standard error (the name shown as
// displayName shows it), after flushing standard output so that the two
// streams keep their order on a terminal.
void reportProblem(const std::string& name, const std::string& why);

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
// compressing). Returns the type actually coded. When hash is
// given, it receives the file's bytes as they were coded, that is the
// bytes extraction will give (a byte missing from a file that shrank codes
// as 255 and is hashed so).
int compressFile(int type, StreamCoder& stream, FILE* input, int size,
                 TransformChoice choice = TransformChoice::kDetected, ContentHash* hash = nullptr);

// After compressFile: 0 when the input was read as exactly `size` bytes
// (the coding ends at the file's end, with no read error); -1 when the
// file now holds fewer or more bytes; the errno of a read error.
int readAsListed(FILE* input, int size);

// The decoding functions below add each decoded byte to hash when it is
// given.

// Decodes size bytes into out; on success prints "extracted  \n". Returns
// false when the source ran dry or out could not be written (errno then
// set, the caller reports); prints nothing then.
bool decodeIntoFile(Transform& transform, const CoderByteSource& source, FILE* out, int size,
                    ContentHash* hash = nullptr);

// Decodes size bytes and compares them with file; prints "identical  \n",
// "file is longer\n" or the first difference. Returns true when identical.
// When the source runs dry, prints "not compared\n" and returns false.
bool compareFile(Transform& transform, const CoderByteSource& source, FILE* file, int size,
                 ContentHash* hash = nullptr);

// Decodes size bytes and drops them; prints "skipped    \n".
void skipFile(Transform& transform, const CoderByteSource& source, int size, ContentHash* hash = nullptr);

// Decodes size bytes and drops them; prints nothing.
void decodeIntoNothing(Transform& transform, const CoderByteSource& source, int size,
                       ContentHash* hash = nullptr);

}  // namespace tolvy
