#include "driver/file_operations.h"

#include <cerrno>

#include "driver/coded_size_estimate.h"
#include "driver/display_name.h"
#include "driver/fatal_error.h"
#include "driver/file_handle.h"
#include "driver/progress.h"
#include "driver/transforms/transform_factory.h"

namespace tolvy {

namespace {

void codeUntransformed(StreamCoder& stream, FILE* input, int size, ContentHash* hash) {
  ArithmeticCoder& coder = stream.coder();
  if (hash) hash->reset();
  coder.encodeByte(kIdentityType);
  for (int i = 0; i < size; ++i) {
    showProgress(i);
    const int c = getc_unlocked(input);
    coder.encodeByte(c);  // a missing byte (-1) codes as 255
    if (hash) hash->add(c & 255);
  }
  clearProgress();
}

// Decodes size bytes through the transform and hands each to
// consume(index, byte); stops early when the source runs dry (the archive
// is cut short). Returns the number of bytes handed on.
template <class Consume>
int decodeFile(Transform& transform, const CoderByteSource& source, int size, ContentHash* hash,
               Consume&& consume) {
  transform.listedSize = size;
  for (int i = 0; i < size; ++i) {
    showProgress(i);
    const int c = transform.decode();
    if (TOLVY_UNLIKELY(source.exhausted())) {
      clearProgress();
      return i;
    }
    // Every decoder gives -1 once its data are used up; the list's size
    // is then more than the stream holds (damage), and decoding on would
    // only write padding for as long as the size says.
    if (TOLVY_UNLIKELY(c < 0)) {
      transform.endedEarly = true;
      clearProgress();
      return i;
    }
    if (hash) hash->add(c & 255);
    consume(i, c);
  }
  clearProgress();
  return size;
}

}  // namespace

int compressFile(int type, StreamCoder& stream, FILE* input, int size, Messages& messages,
                 TransformChoice choice, ContentHash* hash) {
  if (type == kIdentityType) {
    codeUntransformed(stream, input, size, hash);
    return kIdentityType;
  }
  std::unique_ptr<Transform> transform = makeTransform(type, nullptr, stream.text());
  transform->listedSize = size;
  // A temporary file that cannot be made or written is fatal: the
  // verification would read back something else.
  FileHandle encoded = makeTemporaryFile("tmpfile");
  transform->encodedFile = encoded.get();
  transform->encode(input, size);
  if (std::fflush(encoded.get()) != 0 || std::ferror(encoded.get())) throwSystemError("tmpfile");
  const long n = std::ftell(encoded.get());
  std::rewind(encoded.get());
  std::rewind(input);

  // The decoder reads whatever type byte it finds, so a file may always be
  // coded untransformed; then its encoding needs no verifying. The text
  // engine's run state needs no undoing either: every stream names its
  // dictionaries, and the decoder loads them afresh for each.
  if (choice == TransformChoice::kAdaptive && type == kTextType &&
      !textTransformPays(input, size, encoded.get(), n)) {
    messages.out("(%s) ", transformName(kIdentityType));
    codeUntransformed(stream, input, size, hash);
    return kIdentityType;
  }

  // Verify: decode the temporary file exactly as extraction will decode
  // the archive. Once accepted, the bytes read here are the bytes
  // extraction gives, so they are the ones hashed.
  bool accepted = true;
  if (hash) hash->reset();
  for (int i = 0; i < size; ++i) {
    int b = getc_unlocked(input);
    int c = transform->decode();
    if (hash) hash->add(b & 255);
    if (b != c) {
      messages.out("filter %d failed at %d: %d -> %d, skipping\n", type, i, b, c);
      accepted = false;
      break;
    }
  }
  if (accepted && n != transform->bytesRead) {
    messages.out("filter %d reads %d/%d bytes, skipping\n", type, transform->bytesRead,
                static_cast<int>(n));
    accepted = false;
  }
  transform->encodedFile = nullptr;
  transform.reset();

  if (!accepted) {
    std::rewind(input);
    codeUntransformed(stream, input, size, hash);
    return kIdentityType;
  }
  std::rewind(encoded.get());
  messages.out("-> %d (%s) ", static_cast<int>(n), transformName(type));
  ArithmeticCoder& coder = stream.coder();
  coder.encodeByte(type);
  // The counter runs over the file's own bytes, not the encoded ones.
  int64_t shownBlock = 0;
  for (long j = 0; j < n; ++j) {
    const int64_t block = (int64_t(j) * size / n) >> 14;
    if (block > shownBlock) showProgress((shownBlock = block) << 14);
    coder.encodeByte(getc_unlocked(encoded.get()));
  }
  clearProgress();
  return type;
}

int readAsListed(FILE* input, int size) {
  // Every path of compressFile reads the input last with getc, from the
  // start, for exactly size bytes: the verification or the untransformed
  // coding. So the position tells a file that ended early.
  if (std::ferror(input)) return errno ? errno : EIO;
  if (std::ftell(input) != size) return -1;
  const int c = getc_unlocked(input);
  if (std::ferror(input)) return errno ? errno : EIO;
  return c == EOF ? 0 : -1;
}

bool decodeIntoFile(Transform& transform, const CoderByteSource& source, FILE* out, int size,
                    ContentHash* hash) {
  const int n = decodeFile(transform, source, size, hash, [out](int, int c) { putc_unlocked(c & 255, out); });
  if (n < size) return false;
  if (std::fflush(out) != 0 || std::ferror(out)) return false;
  return true;
}

Comparison compareFile(Transform& transform, const CoderByteSource& source, FILE* file, int size,
                       ContentHash* hash) {
  Comparison result;
  bool differs = false;
  const int n = decodeFile(transform, source, size, hash, [&](int i, int c) {
    int a = differs ? -1 : getc_unlocked(file);
    if (!differs && a != c) {
      result.kind = Comparison::kDiffers;
      result.at = i;
      result.fileByte = a;
      result.archiveByte = c;
      differs = true;
    }
  });
  if (differs) return result;
  if (n < size) {
    result.kind = Comparison::kNotCompared;
    return result;
  }
  result.kind = getc_unlocked(file) == EOF ? Comparison::kIdentical : Comparison::kLonger;
  return result;
}

std::string Comparison::verdict() const {
  switch (kind) {
    case kIdentical:
      return "identical  ";
    case kLonger:
      return "file is longer";
    case kNotCompared:
      return "not compared";
    case kDiffers:
      break;
  }
  return "differ at " + std::to_string(at) + ": file=" + std::to_string(fileByte) +
         " archive=" + std::to_string(archiveByte);
}

void decodeIntoNothing(Transform& transform, const CoderByteSource& source, int size,
                       ContentHash* hash) {
  decodeFile(transform, source, size, hash, [](int, int) {});
}

}  // namespace tolvy
