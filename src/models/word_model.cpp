#include "models/word_model.h"

namespace tolvy {

void WordState::nextContexts(uint32_t out[kContexts]) {
  const int32_t pos = coding_.bytesCoded;
  const uint32_t b1 = static_cast<uint32_t>(coding_.back(1));

  uint32_t c = b1;
  if (c >= 'A' && c <= 'Z') c += 32;
  const bool letter = (c >= 'a' && c <= 'z') || c >= 128;
  if (letter) {
    // 8416 = 32 * 263: wordHash depends on the last 7 letters only.
    // 15952 = 16 * 997: letterHash & 0xFFFFFF depends on the last 6.
    wordHash_ = wordHash_ * 8416 + c;
    letterHash_ = letterHash_ * 15952 + c;
  } else if (wordHash_ != 0) {
    // A word has just ended; later non-letters change nothing.
    history_[3] = history_[2] * 19;
    history_[2] = history_[1] * 17;
    history_[1] = history_[0] * 13;
    history_[0] = wordHash_ * 11;
    wordHash_ = 0;
  }

  if (b1 == 10) {
    prevNewline_ = lastNewline_;
    lastNewline_ = static_cast<int32_t>(static_cast<uint32_t>(pos) - 1);
  }
  // Positions count modulo 2^32 (a run's coded stream may pass 2^31
  // bytes), so the distance is taken in unsigned arithmetic.
  const uint32_t sinceNewline = static_cast<uint32_t>(pos) - static_cast<uint32_t>(lastNewline_);
  column_ = sinceNewline < 255 ? sinceNewline : 255;
  // Positions before the stream start wrap within the buffer (zeros there
  // until the buffer has been filled once).
  above_ = static_cast<uint32_t>(coding_.history.at(static_cast<uint32_t>(prevNewline_) + column_));

  const uint32_t h = wordHash_ * 271 + b1;  // b1 as coded, not folded
  const uint32_t w1 = history_[0], w2 = history_[1], w3 = history_[2], w4 = history_[3];
  const uint32_t b2 = coding_.back(2), b3 = coding_.back(3);
  const uint32_t b4 = coding_.back(4), b5 = coding_.back(5);
  const uint32_t b6 = coding_.back(6);
  out[0] = h;
  out[1] = wordHash_;
  out[2] = w1 + h;
  out[3] = w1 * 31 + wordHash_;
  out[4] = w2 * 29 + w1 + h;
  out[5] = letterHash_ & 0xFFFFFF;
  out[6] = letterHash_ & 0xFFFFF;
  out[7] = w2 + h;
  out[8] = w3 + h;
  out[9] = w4 + h;
  out[10] = (b4 << 8) | b3;
  out[11] = (b5 << 16) | (b3 << 8) | b1;
  out[12] = (b6 << 16) | (b4 << 8) | b2;
  out[13] = w3 + w1 + h;
  out[14] = w3 + w2 + h;
  out[15] = (column_ << 16) | (b1 << 8) | above_;
  out[16] = (b1 << 8) | above_;
  out[17] = (column_ << 8) | b1;
  out[18] = column_;
}

}  // namespace tolvy
