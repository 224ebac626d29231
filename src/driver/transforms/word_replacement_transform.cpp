#include "driver/transforms/word_replacement_transform.h"

#include <cstdint>

#include "driver/fatal_error.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

namespace {

// Longest stream a text of s bytes can give: the body takes at most four
// bytes per input byte (a capitalised one-letter word with a three-byte
// code), the header at most 6 + 3 + 255 + 255 bytes and the trailer 4;
// the margin also covers the one token of look-ahead the verification
// accepts.
int64_t longestStream(int listedSize) { return 4 * int64_t(listedSize) + 1024; }

}  // namespace

WordReplacementTransform::WordReplacementTransform(ByteSource* source_, WrtEngine& engine)
    : Transform(source_), engine_(engine) {
  engine_.beginDecoding();
}

WordReplacementTransform::~WordReplacementTransform() {
  engine_.beginDecoding();  // the engine no longer reads from this transform
  encodedFile = nullptr;
}

void WordReplacementTransform::encode(FILE* input, int size) {
  engine_.encodeText(input, encodedFile, size);
}

bool WordReplacementTransform::copyStreamFromSource() {
  uint32_t n = 0;
  FILE* copy = ownTempFile.get();
  for (int i = 0; i < 4; ++i) {
    const int c = readEncodedByte();
    if (c < 0) {
      failureText = "corrupt text stream: the archive ends in its length field";
      return false;
    }
    putc_unlocked(c, copy);
    n = (n << 8) | uint32_t(c);
  }
  char why[160];
  if (n < 10) {
    std::snprintf(why, sizeof why,
                  "corrupt text stream: length %u is below its header and trailer", unsigned(n));
    failureText = why;
    return false;
  }
  if (n > INT32_MAX || (listedSize >= 0 && int64_t(n) > longestStream(listedSize))) {
    std::snprintf(why, sizeof why,
                  "corrupt text stream: length %u is more than a file of %d bytes can give",
                  unsigned(n), listedSize);
    failureText = why;
    return false;
  }
  for (int i = 0; i < int(n) - 4; ++i) {
    const int c = readEncodedByte();
    if (c < 0) {
      failureText = "corrupt text stream: the archive ends inside it";
      return false;
    }
    putc_unlocked(c, copy);
  }
  if (std::fflush(copy) != 0 || std::ferror(copy)) throwSystemError("temporary file of the text transform");
  return true;
}

int WordReplacementTransform::decode() {
  if (needsSetup) {
    needsSetup = false;
    if (!encodedFile) {
      ownTempFile = makeTemporaryFile("temporary file of the text transform");
      unusable = !copyStreamFromSource();
      std::rewind(ownTempFile.get());
      encodedFile = ownTempFile.get();
    }
    engine_.attachSource(WrtByteSource{encodedFile, &bytesRead});
  }
  if (unusable) return -1;
  const int c = engine_.decodeNextByte();
  // The driver asks for exactly the file's bytes, so a stream that runs dry
  // first is damaged.
  if (c < 0 && failureText.empty() && !engine_.decodeFailure())
    failureText = "corrupt text stream: it ends before the file does";
  return c;
}

const char* WordReplacementTransform::failure() const {
  if (unusable) return failureText.c_str();
  if (const char* why = engine_.decodeFailure()) return why;
  return failureText.empty() ? nullptr : failureText.c_str();
}

bool WordReplacementTransform::failureIsDamage() const {
  // The transform's own failures are all of the stream: its length field,
  // or its text ending before the file does.
  if (unusable || !failureText.empty()) return true;
  return engine_.decodeFailureKind() != WrtFailure::kDictionaryUnavailable;
}

}  // namespace tolvy
