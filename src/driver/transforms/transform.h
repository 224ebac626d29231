// Transform: the reversible per-file transform between the disk and the
// coder. The only virtual interface of the program.
//
// While compressing, encode() writes the encoded form into encodedFile (a
// temporary file) and the driver verifies it by decoding it again through
// decode()/readEncodedByte(), exactly as extraction will decode it from the
// archive. While extracting, encodedFile is null and readEncodedByte()
// pulls bytes from the source (the coder, through the driver's adapter).
//
// Transform types (the byte coded before each file's data):
//   0  IdentityTransform     the file's bytes unchanged
//   2  CallAddressTransform  x86 call/jump operands made absolute
//   3, 4 WordReplacementTransform  the text transform (3 only when reading)
// Any other value read from an archive selects the identity transform.
#pragma once
#include <cstdio>

#include "driver/transforms/byte_source.h"

namespace tolvy {

class Transform {
 public:
  explicit Transform(ByteSource* source_) : source(source_) {}
  virtual ~Transform() = default;
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // Reads the first size bytes of input from its current position and
  // writes their encoded form to encodedFile.
  virtual void encode(FILE* input, int size) = 0;
  // The next byte of the untransformed data (0..255), or -1 once the
  // encoded data are used up or damaged (and from then on).
  virtual int decode() = 0;
  // Set by the driver when decode() gave -1 (the encoded data were used
  // up) before the file's listed size was reached.
  bool endedEarly = false;
  // Set when decoding could not produce the file (for example a dictionary
  // that cannot be loaded); the text says why. Null when all is well.
  virtual const char* failure() const { return nullptr; }
  // False when the file's encoded data was so damaged that its length in
  // the coded stream is unknown: the coder is then not at the start of the
  // next file, and nothing after this file can be decoded.
  virtual bool streamInStep() const { return true; }
  // Whether a failure means the coded stream itself is damaged (so that
  // nothing after this file can be trusted), rather than something outside
  // it, such as a dictionary that cannot be loaded.
  virtual bool failureIsDamage() const { return true; }

  // Counts the byte, then takes it from encodedFile (getc: -1 at its end)
  // when there is one, else from the source (-1 when it has no more).
  int readEncodedByte() {
    ++bytesRead;
    if (encodedFile) return getc_unlocked(encodedFile);
    return source->next();
  }

  ByteSource* source;
  FILE* encodedFile = nullptr;
  int bytesRead = 0;
  // Size of the file as its list line gives it; set by the driver before
  // encoding or decoding (-1 when unknown). Lets a decoder reject encoded
  // data that no file of this size can have produced.
  int listedSize = -1;
};

}  // namespace tolvy
