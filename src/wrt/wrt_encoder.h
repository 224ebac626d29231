// WRT encoder: text -> WRT stream.
//
// Letters are collected into a word buffer together with the word's case
// (0 lower, 1 capitalised, 2 capitals); any other byte ends the word, which
// is then written as a flag token (capitalised, capitals) and the
// lower-cased word's dictionary code, or a code for its longest prefix or
// suffix plus the remaining letters, or the letters themselves. With
// punctuationSpacing, punctuation after a letter gets a removable space
// before it (32 8 c) and punctuation before a lower-case letter one after it
// (c 12 32), so that the words around it look alike to the models. Every
// byte that is a token itself is escaped.
#pragma once
#include <cstdint>
#include <cstdio>

#include "wrt/detection_result.h"
#include "wrt/dictionary_directory.h"
#include "wrt/text_detection.h"
#include "wrt/wrt_dictionary.h"

namespace tolvy {

// One stream's encoding: made for a file, used once.
class WrtEncoder {
 public:
  // Codes by mode (the detection's result for the file, which is left as
  // the encoder used it) with the detection's dictionaries, loaded into
  // dictionary. corruptSeen: a damaged stream decoded earlier in the run.
  WrtEncoder(DetectionResult& mode, const TextDetection& detection, WrtDictionary& dictionary,
             const DictionaryDirectory& place, bool corruptSeen, int64_t maxStreamLength)
      : mode_(mode),
        detection_(detection),
        dictionary_(dictionary),
        place_(place),
        corruptSeen_(corruptSeen),
        maxStreamLength_(maxStreamLength) {}

  // Writes the WRT stream of the size bytes of input from its current
  // position to output. Bytes after the first size are not read. When the
  // input ends before size bytes, or the stream would be longer than the
  // longest kept, the stream is cut after H2 like one whose dictionary
  // failed to load, so that the verification rejects it and the file is
  // coded untransformed.
  void encode(FILE* input, FILE* output, int size);

 private:
  enum class BodyEnd { kComplete, kRestart, kAbandoned };
  BodyEnd encodeBody(FILE* input, FILE* output, int size, long outputStart);
  void emitWord(const uint8_t* word, int length, int caseState, FILE* out);
  void writeLiteral(const uint8_t* bytes, int length, FILE* out) const;

  DetectionResult& mode_;
  const TextDetection& detection_;
  WrtDictionary& dictionary_;
  const DictionaryDirectory& place_;
  const bool corruptSeen_;
  const int64_t maxStreamLength_;
};

}  // namespace tolvy
