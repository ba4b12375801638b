#include "Imx636Biases.h"

namespace orvane {

Imx636Biases::~Imx636Biases() = default;

}  // namespace orvane
