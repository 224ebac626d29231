// BitPredictor: the program's bit predictor, the refiner chain of
// primitives/bit_predictor.h over the order-n model (which runs every other
// model). Instantiated once, in bit_predictor.cpp.
#pragma once

#include "models/order_n_model.h"
#include "primitives/bit_predictor.h"

namespace tolvy {

extern template class BasicBitPredictor<OrderNModel>;
using BitPredictor = BasicBitPredictor<OrderNModel>;

}  // namespace tolvy
