#pragma once
// The trigger input's parameter, the same on both event sensors.

#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

// "enable": the sensor's trigger input (edf/trigger_in).
std::vector<FullParamteterInfo> triggerInParameters(CameraToolRegister& tool);

}  // namespace orvane
