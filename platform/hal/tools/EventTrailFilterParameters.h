#pragma once
// The event trail filter of both event sensors (stc block). STC_CUT_TRAIL keeps the second event
// of a burst at a pixel and drops the rest of its trail, STC_KEEP_TRAIL keeps the trail as well,
// TRAIL keeps only the first event of a burst. The threshold is the longest time between two
// events of one burst.

#include <cstdint>
#include <string>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

// "STC_CUT_TRAIL", "STC_KEEP_TRAIL", "TRAIL".
std::vector<std::string> eventTrailFilterTypes();

// The threshold's limits and default as the sensor's stc_threshold field gives them (microseconds).
int32_t eventTrailThresholdMax(CameraToolRegister& tool);
int32_t eventTrailThresholdDefault(CameraToolRegister& tool);

// "enable", "threshold" (microseconds), "type"; `types` in the order of eventTrailFilterTypes().
std::vector<FullParamteterInfo> eventTrailFilterParameters(CameraToolRegister& tool, int32_t minThreshold,
                                                           int32_t maxThreshold, const std::string& defaultType,
                                                           int32_t defaultThreshold,
                                                           const std::vector<std::string>& types);

}  // namespace orvane
