#pragma once
// The raw event file's header text.

#include <cstdint>
#include <string>

#include "orvane/base/Types.h"

namespace orvane {

// '%' lines a raw-file reader parses back into every field of `info` it knows, ending
// with "% end": "% date ", "% evt 3.0", "% format EVT3;height=H;width=W", "% geometry WxH",
// "% serial_number ", "% dvs_start_timestamp ", "% aps_start_timestamp ". A date of 0
// is written as the current local time.
std::string generateDvsFileHeader(DvsFileInfo& info);

// "YYYY-MM-DD HH:MM:SS" local time (what the header writes) to seconds since the epoch;
// 0 for a text it cannot read.
uint64_t parseLocalTimeString(const std::string& text);

// The inverse of parseLocalTimeString.
std::string formatLocalTimeString(uint64_t secondsSinceEpoch);

}  // namespace orvane
