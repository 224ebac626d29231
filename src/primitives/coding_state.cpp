#include "primitives/coding_state.h"

#include "primitives/level_parameters.h"

namespace tolvy {

CodingState::CodingState(int level_) : level(level_) { history.resize(levelParameters(level_).historyBytes); }

}  // namespace tolvy
