// Per-level parameters: every size and count that depends on the
// compression level, one row per level 0..9. Each table size doubles from
// one level to the next. Level 0 stores the bytes and runs no model; its
// row still gives the history the driver allocates. All values are part of
// the archive format.
//
// The sizes at level L, as powers of two:
//   history          2^(19 + L) bytes    HistoryBuffer
//   match entries    2^(17 + L)          MatchPredictor positions (4 bytes each)
//   order table      2^(21 + L) bytes    ContextHashTable of orders 0-6, 8, 14
//   run records      2^(14 + L)          each of the three RunTables (4 bytes each)
// Levels 4 to 9 add the level-4 models (models/level4_models.h), each of
// which gives its own table's size per level (HashedContextModel); the
// network's inputs per bit follow from the models (OrderNModel::inputsAt).
#pragma once
#include <cstdint>

#include "platform/assert.h"

namespace tolvy {

struct LevelParameters {
  int64_t historyBytes;
  int64_t matchEntries;
  int64_t orderTableBytes;
  int64_t runRecords;
  bool level4Models;  // the level-4 models run
};

constexpr int kMinLevel = 0;
constexpr int kMaxLevel = 9;

namespace detail {
constexpr int64_t pow2(int k) { return int64_t(1) << k; }
}  // namespace detail

// clang-format off
inline constexpr LevelParameters kLevelParameters[kMaxLevel + 1] = {
  // history           match             order             runs              L4
  {detail::pow2(19), detail::pow2(17), detail::pow2(21), detail::pow2(14), false},  // 0
  {detail::pow2(20), detail::pow2(18), detail::pow2(22), detail::pow2(15), false},  // 1
  {detail::pow2(21), detail::pow2(19), detail::pow2(23), detail::pow2(16), false},  // 2
  {detail::pow2(22), detail::pow2(20), detail::pow2(24), detail::pow2(17), false},  // 3
  {detail::pow2(23), detail::pow2(21), detail::pow2(25), detail::pow2(18), true},   // 4
  {detail::pow2(24), detail::pow2(22), detail::pow2(26), detail::pow2(19), true},   // 5
  {detail::pow2(25), detail::pow2(23), detail::pow2(27), detail::pow2(20), true},   // 6
  {detail::pow2(26), detail::pow2(24), detail::pow2(28), detail::pow2(21), true},   // 7
  {detail::pow2(27), detail::pow2(25), detail::pow2(29), detail::pow2(22), true},   // 8
  {detail::pow2(28), detail::pow2(26), detail::pow2(30), detail::pow2(23), true},   // 9
};
// clang-format on

// The row of level 0..9.
constexpr const LevelParameters& levelParameters(int level) {
  TOLVY_ASSERT(level >= kMinLevel && level <= kMaxLevel);
  return kLevelParameters[level];
}

}  // namespace tolvy
