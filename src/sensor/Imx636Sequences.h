#pragma once
// The IMX636 register sequences, shared by every Imx6x6Sensor.

#include <vector>

#include "orvane/hal/RegisterController.h"

namespace orvane {

extern const std::vector<RegisterOperation> imx636StopSequence;
extern const std::vector<RegisterOperation> imx636StartSequence;
extern const std::vector<RegisterOperation> imx636InitSequence1;
extern const std::vector<RegisterOperation> imx636InitSequence2;

}  // namespace orvane
