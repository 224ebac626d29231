// WRT decoder: WRT stream -> text, one byte per call.
//
// The header names the dictionaries, so they are loaded before the first
// body byte; the trailer's length is read before the body too, which is why
// the stream must be in a seekable file. Each step undoes one body token
// into the output buffer; a space is held back until the next token shows
// whether a removable-space token takes it away.
//
// A stream from an archive may be damaged. Every header field is checked
// before it is used (lengths, the charset index, the dictionary names, mode
// bits this encoder never writes), a word code is checked against the
// loaded words, and a code or escape cut short by the end of the body is
// corrupt too; a corrupt stream ends the text and is reported by failure().
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "wrt/dictionary_directory.h"
#include "wrt/wrt_dictionary.h"

namespace tolvy {

// Where the decoder takes the stream from: a seekable file that holds the
// whole stream from its current position on, and the count of stream bytes
// taken (the transform's bytesRead), to which the decoder adds every byte
// it takes, so that after a complete decode the count has grown by N.
struct WrtByteSource {
  FILE* stream = nullptr;
  int* bytesTaken = nullptr;
};

// What kind of failure stopped a stream: a damaged stream, or a
// dictionary it names that cannot be loaded (a fault outside the stream,
// which the stream itself may be sound around).
enum class WrtFailure { kNone, kCorruptStream, kDictionaryUnavailable };

class WrtDecoder {
 public:
  // The decoder loads the stream's dictionaries into dictionary, found in
  // place, and sets *corruptSeen when a body is damaged.
  WrtDecoder(WrtDictionary* dictionary, const DictionaryDirectory* place, bool* corruptSeen)
      : dictionary_(dictionary), place_(place), corruptSeen_(corruptSeen) {}

  // Starts a new stream: not started, no source, no failure.
  void begin();
  // The stream is read from source.stream, positioned at its start.
  void attach(WrtByteSource source) { source_ = source; }
  // The next byte of the text (0..255), or -1 when the stream yields no more.
  int nextByte() {
    if (outputRead_ < outputLength_) return outputBuffer_[outputRead_++];
    return slowPath();
  }
  // Why the current stream cannot give its text, or null.
  const char* failure() const { return failureText_.empty() ? nullptr : failureText_.c_str(); }
  WrtFailure failureKind() const {
    return streamCorrupt_          ? WrtFailure::kCorruptStream
           : failureText_.empty() ? WrtFailure::kNone
                                  : WrtFailure::kDictionaryUnavailable;
  }

 private:
  enum class Phase { kNotStarted, kRunning, kFinished };

  int slowPath();
  void start();
  void step();
  int readWordCode(uint8_t* buffer);
  void emitChar(int c);
  void advance();
  void markCorrupt(const char* why);
  // A damaged body: the message every such stream prints, the run's flag
  // set, then markCorrupt.
  void markBodyCorrupt(const char* why);
  int takeHeaderByte();
  std::string resolveStreamDictionary(const std::string& rebuiltName) const;

  WrtDictionary* dictionary_;
  const DictionaryDirectory* place_;
  bool* corruptSeen_;

  WrtByteSource source_;
  Phase phase_ = Phase::kNotStarted;
  int modeFlags_ = 0;  // the stream's, from its header
  uint8_t outputBuffer_[1024] = {};
  int outputLength_ = 0;
  int outputRead_ = 0;
  int currentByte_ = -1;  // current body byte, -1 when the body is exhausted
  int64_t bodyPulled_ = 0;
  int64_t bodyLength_ = 0;
  uint8_t word_[257] = {};
  int heldSpace_ = -1;
  bool capitaliseNext_ = false;
  int capsMode_ = 0;  // 0 none, 2 a capitals word started, 1 running
  bool streamCorrupt_ = false;
  std::string failureText_;
};

}  // namespace tolvy
