#pragma once
// The anti-flicker filter of both event sensors (afk block): it finds events that repeat within a
// frequency band and drops them (band stop) or keeps only them (band pass). The band's edges are
// held as periods counted in steps of `periodStepUs` microseconds, so a frequency reads back as
// the nearest one the filter can hold.

#include <cstdint>
#include <string>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

constexpr uint32_t kAntiFlickerPeriodStepUs = 64;

// "BAND_STOP", "BAND_PASS", in the order of the filter_mode values.
std::vector<std::string> antiFlickerModes();

// Hz, of a period of `period` steps (at least 1).
int32_t antiFlickerFrequency(uint32_t period, uint32_t periodStepUs);

// "enable", "band_low_frequency", "band_high_frequency" (Hz, in [minFrequency, maxFrequency]),
// "filtering_mode".
std::vector<FullParamteterInfo> antiFlickerParameters(CameraToolRegister& tool, uint32_t periodStepUs,
                                                      const std::string& defaultFilteringMode, int32_t minFrequency,
                                                      int32_t maxFrequency);

}  // namespace orvane
