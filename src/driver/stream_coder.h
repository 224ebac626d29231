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
  void start(int level, ArithmeticCoder::Mode mode, FILE* archive) {
    coder_.reset();
    state_.reset(new CodingState(level));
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
