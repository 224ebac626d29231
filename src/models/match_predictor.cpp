#include "models/match_predictor.h"

#include <algorithm>

#include "primitives/coding_state.h"
#include "primitives/level_parameters.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {

namespace {
constexpr int kMaxLength = 2047;
}

MatchPredictor::MatchPredictor(const CodingState& state) : state_(state) {}

void MatchPredictor::create() {
  const int64_t n = levelParameters(state_.level).matchEntries;
  table_ = Array32<uint32_t>(n, state_.hugePages);
  mask_ = static_cast<uint32_t>(n - 1);
}

int MatchPredictor::mix(MixingNetwork& mixer) {
  if (TOLVY_UNLIKELY(table_.size() == 0)) create();
  // The reference in a register: the table's stores may alias the member.
  const CodingState& state = state_;
  const HistoryBuffer& buf = state.history;
  const uint32_t pos = static_cast<uint32_t>(state.bytesCoded);
  const int b1 = buf.at(pos - 1);

  if (state.bitPosition == 0) {
    // 7976 = 8 * 997: a byte leaves the masked hash after ceil((17 + L) / 3)
    // further bytes.
    matchHash_ = (matchHash_ * 7976u + static_cast<uint32_t>(b1) + 1) & mask_;
    if (matchLength_ > 0) {
      ++matchLength_;
      ++matchPtr_;
    } else {
      matchPtr_ = table_[matchHash_];
      if (matchPtr_ != 0 && static_cast<int32_t>(pos - matchPtr_) < buf.size() &&
          b1 == buf.at(matchPtr_ - 1)) {
        // Measure the match backwards from the byte just completed.
        do {
          if (matchLength_ >= kMaxLength) break;
          ++matchLength_;
        } while (buf.at(pos - 1 - static_cast<uint32_t>(matchLength_)) ==
                 buf.at(matchPtr_ - 1 - static_cast<uint32_t>(matchLength_)));
      }
    }
    table_[matchHash_] = pos;
    reportedLength_ = matchLength_;
  }

  // The extension above can pass the cap; the reported value keeps it.
  if (matchLength_ > kMaxLength) matchLength_ = kMaxLength;

  if (state.bitPosition == 7 && matchLength_ == 0) {
    // The next boundary looks up the hash of b1 = 2 * partialByte - 256 or
    // one more: neighbouring entries.
    const uint32_t c = static_cast<uint32_t>(state.partialByte * 2 - 256);
    TOLVY_PREFETCH(&table_[(matchHash_ * 7976u + c + 1) & mask_]);
  }

  TOLVY_ASSERT(matchLength_ >= 0 && matchLength_ <= kMaxLength && matchHash_ <= mask_);
  int s = 0;
  if (matchLength_ > 0 && b1 == buf.at(matchPtr_ - 1)) {
    const int e = buf.at(matchPtr_);
    if (((e + 256) >> (8 - state.bitPosition)) == state.partialByte) s = ((e >> (7 - state.bitPosition)) & 1) ? 1 : -1;
  }
  if (s == 0) matchLength_ = 0;
  mixer.add(s * log16(matchLength_) * 4);
  mixer.add(s * std::min(matchLength_, 32) * 64);
  return reportedLength_;
}

}  // namespace tolvy
