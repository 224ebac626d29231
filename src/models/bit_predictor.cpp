#include "models/bit_predictor.h"

namespace tolvy {

// The one instance: the per-bit path stays in this object file, as the
// coder calls it once per bit.
template class BasicBitPredictor<OrderNModel>;

}  // namespace tolvy
