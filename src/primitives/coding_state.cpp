/*
 * Allocates the history a new stream starts with.
 */
#include "primitives/coding_state.h"

#include "primitives/level_parameters.h"

namespace tolvy {

CodingState::CodingState(int level_, bool hugePages_) : level(level_), hugePages(hugePages_) {
  // resize() needs a power of two for its mask.
  history.resize(levelParameters(level_).historyBytes, hugePages);
}

}  // namespace tolvy
