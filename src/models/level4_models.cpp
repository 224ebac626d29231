#include "models/level4_models.h"

namespace tolvy {

// Placeholder until the four models exist: adds no inputs.
Level4Models::Level4Models() = default;
Level4Models::~Level4Models() = default;
void Level4Models::mix(MixingNetwork&) {}

}  // namespace tolvy
