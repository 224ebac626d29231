// WordReplacementTransform (types 3 and 4): the text transform of the
// stream's WrtEngine behind the Transform interface.
//
// Encoding writes the WRT stream into encodedFile. Decoding reads a stream
// from encodedFile while the driver verifies an encoding; when extracting,
// the stream comes out of the source, and since the decoder needs the
// stream's header and trailer before its body, the whole stream is first
// copied into a temporary file of the transform's own. The copy always
// takes the stream's full length from the source, so the files after it
// stay in step even when this one cannot be decoded.
#pragma once
#include <string>

#include "driver/file_handle.h"
#include "driver/transforms/transform.h"

namespace tolvy {

class WrtEngine;

class WordReplacementTransform : public Transform {
 public:
  // engine: the stream's text engine, which the transform drives.
  WordReplacementTransform(ByteSource* source, WrtEngine& engine);
  ~WordReplacementTransform() override;

  void encode(FILE* input, int size) override;
  int decode() override;
  // Why the file could not be decoded: a dictionary the stream names that
  // cannot be loaded, or a corrupt stream. Null while all is well.
  const char* failure() const override;
  // False when the stream's length field was impossible.
  bool streamInStep() const override { return !unusable; }
  // A dictionary that cannot be loaded leaves the coded stream in step.
  bool failureIsDamage() const override;

 private:
  WrtEngine& engine_;
  // Copies the stream from the source into ownTempFile; false when its
  // length field is impossible or the source ends first (the stream's end
  // is then unknown).
  bool copyStreamFromSource();

  FileHandle ownTempFile;  // the stream copied from the source, or null
  bool needsSetup = true;       // true until the first decode
  bool unusable = false;        // the stream could not even be copied
  std::string failureText;
};

}  // namespace tolvy
