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
//   sparse table     2^(18 + L) bytes    SparseModel, pairs and high bits
//   skip table       2^(16 + L) bytes    SparseModel, single bytes
//   record table     2^(18 + L) bytes    RecordModel
//   indirect table   2^(18 + L) bytes    IndirectModel
//   word table       2^(21 + L) bytes    WordModel
// Levels 4 to 9 add the sparse, record, word and indirect models; the
// network then has 360 inputs per bit (and its weight sets room for them)
// instead of 60.
#pragma once
#include <cstdint>

#include "platform/assert.h"

namespace tolvy {

struct LevelParameters {
  int64_t historyBytes;
  int64_t matchEntries;
  int64_t orderTableBytes;
  int64_t runRecords;
  int64_t sparseTableBytes;
  int64_t skipTableBytes;
  int64_t recordTableBytes;
  int64_t indirectTableBytes;
  int64_t wordTableBytes;
  bool level4Models;  // the sparse, record, word and indirect models run
  int networkInputs;  // inputs appended per bit: 60, or 360 with the level-4 models
};

constexpr int kMinLevel = 0;
constexpr int kMaxLevel = 9;

namespace detail {
constexpr int64_t pow2(int k) { return int64_t(1) << k; }
}  // namespace detail

// clang-format off
inline constexpr LevelParameters kLevelParameters[kMaxLevel + 1] = {
  // history           match             order             runs              sparse            skip              record            indirect          word              L4     inputs
  {detail::pow2(19), detail::pow2(17), detail::pow2(21), detail::pow2(14), detail::pow2(18), detail::pow2(16), detail::pow2(18), detail::pow2(18), detail::pow2(21), false, 60},   // 0
  {detail::pow2(20), detail::pow2(18), detail::pow2(22), detail::pow2(15), detail::pow2(19), detail::pow2(17), detail::pow2(19), detail::pow2(19), detail::pow2(22), false, 60},   // 1
  {detail::pow2(21), detail::pow2(19), detail::pow2(23), detail::pow2(16), detail::pow2(20), detail::pow2(18), detail::pow2(20), detail::pow2(20), detail::pow2(23), false, 60},   // 2
  {detail::pow2(22), detail::pow2(20), detail::pow2(24), detail::pow2(17), detail::pow2(21), detail::pow2(19), detail::pow2(21), detail::pow2(21), detail::pow2(24), false, 60},   // 3
  {detail::pow2(23), detail::pow2(21), detail::pow2(25), detail::pow2(18), detail::pow2(22), detail::pow2(20), detail::pow2(22), detail::pow2(22), detail::pow2(25), true,  360},  // 4
  {detail::pow2(24), detail::pow2(22), detail::pow2(26), detail::pow2(19), detail::pow2(23), detail::pow2(21), detail::pow2(23), detail::pow2(23), detail::pow2(26), true,  360},  // 5
  {detail::pow2(25), detail::pow2(23), detail::pow2(27), detail::pow2(20), detail::pow2(24), detail::pow2(22), detail::pow2(24), detail::pow2(24), detail::pow2(27), true,  360},  // 6
  {detail::pow2(26), detail::pow2(24), detail::pow2(28), detail::pow2(21), detail::pow2(25), detail::pow2(23), detail::pow2(25), detail::pow2(25), detail::pow2(28), true,  360},  // 7
  {detail::pow2(27), detail::pow2(25), detail::pow2(29), detail::pow2(22), detail::pow2(26), detail::pow2(24), detail::pow2(26), detail::pow2(26), detail::pow2(29), true,  360},  // 8
  {detail::pow2(28), detail::pow2(26), detail::pow2(30), detail::pow2(23), detail::pow2(27), detail::pow2(25), detail::pow2(27), detail::pow2(27), detail::pow2(30), true,  360},  // 9
};
// clang-format on

// The row of level 0..9.
constexpr const LevelParameters& levelParameters(int level) {
  TOLVY_ASSERT(level >= kMinLevel && level <= kMaxLevel);
  return kLevelParameters[level];
}

}  // namespace tolvy
