#pragma once
// The GenX320 register sequences, shared by every Genx320Sensor.

#include <vector>

#include "orvane/hal/RegisterController.h"

namespace orvane {

extern const std::vector<RegisterOperation> genx320StopSequence;
extern const std::vector<RegisterOperation> genx320InitSequence;

}  // namespace orvane
