// WrtEngine: the word-replacement text transform (WRT), one object per coded
// stream (the stream's StreamCoder owns it, driver/stream_coder.h), which
// owns the transform's parts and its run state; nothing of it is shared
// between streams.
//
// The WRT rewrites a text before it is modelled: words found in a dictionary
// become one- to three-byte codes, capitals become flag tokens in front of
// lower-case words, and punctuation gets removable spaces so that words are
// always surrounded alike. Every byte that could be mistaken for one of these
// tokens is escaped, so the rewrite is exactly reversible.
//
// The parts, one header each:
//   dictionary_directory.h  where dictionary files are found (a setting)
//   wrt_dictionary.h        the loaded dictionaries: charset_tables.h,
//                           word_table.h, code_tables.h
//   text_detection.h        the dictionary scan, text detection; its
//                           result in detection_result.h
//   wrt_encoder.h           text -> WRT stream
//   wrt_decoder.h           WRT stream -> text, one byte per call
//   wrt_tokens.h, wrt_mode.h, word_codes.h   the stream's vocabulary
//
// WRT stream (multi-byte numbers big-endian):
//   0    4   N, the stream's length, this field and the trailer included
//   4    1   H1 = 0x40 dictionaryOn | 0x10 punctuationSpacing | 0x08 textMode
//               | 3 (0x80 pairCodes and 0x04 lineStartSpace are never set)
//   5    1   H2 = 0x20 caseFlags | 0x10 utf8Latin1
//   6    1   if H1 & 0x40: charsetIndex 0..5, then LB and LB short-list
//            suffix bytes, then LA and LA general suffix bytes (d = 3+LA+LB)
//   6+d      body
//   N-4  4   trailer, four zero bytes
// Body tokens (wrt_tokens.h): a word code (first byte a code byte); 6 x (x
// literally); 127 (next word capitalised); 14 (next word in capitals); 12
// (capitals end, a following space is not text); 8 (the space before it is
// not text); 7 (CR LF, read only); any other byte stands for itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "wrt/detection_result.h"
#include "wrt/dictionary_directory.h"
#include "wrt/text_detection.h"
#include "wrt/wrt_decoder.h"
#include "wrt/wrt_dictionary.h"
#include "wrt/wrt_mode.h"

namespace tolvy {

class WrtEngine {
 public:
  WrtEngine();
  WrtEngine(const WrtEngine&) = delete;
  WrtEngine& operator=(const WrtEngine&) = delete;

  // ---- Run ---------------------------------------------------------------
  // Puts the engine back to the state of a fresh process: no dictionaries
  // scanned or loaded, no detection made, no damaged stream seen, no stream
  // being decoded. The settings (dictionary directory, longest stream) stay.
  // Called at the start of every run.
  void startRun();
  // Whether a damaged text stream was decoded in this run. From then on the
  // encoder ends every stream's body at once, so later files are coded
  // untransformed.
  bool corruptionSeen() const { return corruptionSeen_; }

  // ---- Detection ---------------------------------------------------------
  // The mode flags to 0x4CD and the partial-match minimum to 5.
  void resetMode() { result_.resetMode(); }
  // Samples the open file, chooses the dictionaries and narrows the mode
  // flags (resetMode first); returns them (always 0xC0 or more). Leaves the
  // file at its start.
  int detectText(FILE* file) {
    return detection_.detect(file, result_, place_, dictionary_.charsets());
  }
  // Lists the dictionary files of directory (which ends in "./") and reads
  // the detection words of each; detectText does so for the dictionary
  // directory when nothing is listed yet.
  void scanDictionaries(const std::string& directory) {
    detection_.scan(place_, directory, dictionary_.charsets());
  }
  // The result of the last detection; encodeText codes by it (a caller may
  // change it in between).
  DetectionResult& detection() { return result_; }
  const DetectionResult& detection() const { return result_; }
  // The dictionaries listed and the last sample's statistics.
  const TextDetection& detector() const { return detection_; }

  // ---- Encoder -----------------------------------------------------------
  // Writes the WRT stream of the size bytes of input from its current
  // position to output, by the detection run just before (WrtEncoder).
  void encodeText(FILE* input, FILE* output, int size);
  // Longest stream the encoder keeps: N is read back as a signed 32-bit
  // count. A setting; lowered by tests.
  void setMaxStreamLength(int64_t length) { maxStreamLength_ = length; }

  // ---- Decoder -----------------------------------------------------------
  // Starts a new stream: not started, no source, no failure. Called when a
  // transform for a file is made and when it goes away.
  void beginDecoding() { decoder_.begin(); }
  // The stream is read from source.stream, positioned at its start.
  void attachSource(WrtByteSource source) { decoder_.attach(source); }
  // The next byte of the text (0..255), or -1 when the stream yields no more.
  int decodeNextByte() { return decoder_.nextByte(); }
  // Why the current stream cannot give its text (a dictionary that cannot
  // be loaded, a corrupt header or body), or null.
  const char* decodeFailure() const { return decoder_.failure(); }
  WrtFailure decodeFailureKind() const { return decoder_.failureKind(); }

  // ---- Dictionaries ------------------------------------------------------
  // Directory searched for dictionary files, ending in '/'; the program's
  // own directory unless set (tests point it at a scratch directory).
  const std::string& dictionaryDirectory() const { return place_.path(); }
  void setDictionaryDirectory(const std::string& directory) { place_.set(directory); }
  // dictionaryDirectory() + "./": the prefix of every dictionary path.
  std::string dictionaryPrefix() const { return place_.prefix(); }
  const DictionaryDirectory& dictionaryPlace() const { return place_; }
  // The dictionaries loaded for the last stream coded or decoded.
  WrtDictionary& dictionary() { return dictionary_; }
  const WrtDictionary& dictionary() const { return dictionary_; }

 private:
  // Settings, kept by startRun.
  DictionaryDirectory place_;
  int64_t maxStreamLength_ = INT32_MAX;

  // Run state: everything a fresh process starts without. startRun puts
  // every member here back as constructed; a new member belongs in both.
  WrtDictionary dictionary_;
  TextDetection detection_;
  DetectionResult result_;
  bool corruptionSeen_ = false;
  WrtDecoder decoder_;
};

}  // namespace tolvy
