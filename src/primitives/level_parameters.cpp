/*
 * Tabulates each level's history size at compile time and looks rows up by level.
 */
#include "primitives/level_parameters.h"

namespace tolvy {

namespace {

// Doubles per level: 2^19 = 524288 bytes at 0, 2^28 at 9.
constexpr LevelParameters row(int level) { return LevelParameters{int64_t(1) << (19 + level)}; }

constexpr LevelParameters kLevels[kMaxLevel + 1] = {row(0), row(1), row(2), row(3), row(4),
                                                    row(5), row(6), row(7), row(8), row(9)};

}  // namespace

const LevelParameters& levelParameters(int level) { return kLevels[level]; }

}  // namespace tolvy
