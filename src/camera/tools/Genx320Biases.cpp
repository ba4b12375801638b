/*
 * Holds the out-of-line destructor of the GenX320 bias tool.
 */
#include "Genx320Biases.h"

namespace orvane {

Genx320Biases::~Genx320Biases() = default;

}  // namespace orvane
