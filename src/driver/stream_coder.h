// StreamCoder: everything one coded stream (one archive's data) owns, and
// nothing that another stream could see: the coding state (bits, bytes,
// history, level, random generator), the arithmetic coder with its bit
// predictor and so every model, table and refiner (each holds a reference
// to this object's coding state, given when it is built), the text
// transform's engine with its run state (dictionaries, detection, decoder).
// (The progress line is the process's: driver/progress.h.) Two streams, each with its own
// StreamCoder, may be coded at once on two threads.
//
// The text engine serves the stream from the start (creation orders the
// files by their detection before anything is coded); start() begins the
// coded part, at the level of the archive's header.
#pragma once
#include <cstdio>
#include <memory>

#include "driver/coder.h"
#include "primitives/coding_state.h"
#include "primitives/level_parameters.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

class StreamCoder {
 public:
  StreamCoder() = default;
  // The models keep references into this object: it stays where it is.
  StreamCoder(const StreamCoder&) = delete;
  StreamCoder& operator=(const StreamCoder&) = delete;

  // Starts the coded stream at level 0..9: a coding state as a fresh
  // stream has it, and a new coder (and predictor) over it that writes to
  // or, when decompressing, reads from archive (at levels 1..9 its first
  // four coded bytes at once).
  // streamBytes, the bytes the stream will code when known (the sum of the
  // list's sizes; -1 when not), decides the page size of the big tables.
  // Huge pages save the TLB misses of a table's random reads, about a
  // constant per byte coded; but each first touch of one brings in and
  // clears all of its 2 MiB, and a small input touches nearly every huge
  // page of the tables once (a 3.7 KB file at level 8: 1.4 GB). They pay
  // from about 1/128 of the level's history size on (8 KiB at level 1,
  // 128 KiB at level 5, 1 MiB at level 8), where the TLB misses they save
  // outweigh the clearing.
  static bool hugePagesPay(int level, int64_t streamBytes) {
    return streamBytes < 0 || streamBytes >= levelParameters(level).historyBytes / 128;
  }
  void start(int level, ArithmeticCoder::Mode mode, FILE* archive, int64_t streamBytes = -1) {
    coder_.reset();
    state_.reset(new CodingState(level, hugePagesPay(level, streamBytes)));
    coder_.reset(new ArithmeticCoder(*state_, mode, archive));
  }

  // After start().
  CodingState& state() { return *state_; }
  ArithmeticCoder& coder() { return *coder_; }

  WrtEngine& text() { return text_; }

 private:
  WrtEngine text_;
  // Declared so that the coder, which reads the state, goes first.
  std::unique_ptr<CodingState> state_;
  std::unique_ptr<ArithmeticCoder> coder_;
};

}  // namespace tolvy
