/*
 * Builds the text header of a raw event file and converts its date between epoch seconds and
 * local-time text. The header builder gets its date line from the formatter, and the parser reads
 * that same layout back. Both conversions use the process's time zone, so a text read in another
 * zone gives a different instant.
 */
#include "orvane/base/FileHeader.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace orvane {

std::string formatLocalTimeString(uint64_t secondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

uint64_t parseLocalTimeString(const std::string& text) {
    std::tm local{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &consumed) != 6) {
        return 0;
    }
    // tm counts years from 1900 and months from 0: 2024-03-05 becomes year 124, month 2.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // A negative flag makes mktime work out whether daylight saving applies.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

namespace {

// Header values are single lines: a line break in a device-provided text (the serial number)
// would start a header line of its own and change how the file is read.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::string generateDvsFileHeader(DvsFileInfo& info) {
    // Date 0 means unset: the current time is written, while info keeps its 0.
    const uint64_t date = info.date != 0 ? info.date : static_cast<uint64_t>(std::time(nullptr));
    std::ostringstream out;
    out << "% date " << formatLocalTimeString(date) << '\n'
        << "% evt 3.0\n"
        << "% format EVT3;height=" << info.height << ";width=" << info.width << '\n'
        << "% geometry " << info.width << 'x' << info.height << '\n'
        << "% serial_number " << oneLine(info.serialNumber) << '\n'
        << "% dvs_start_timestamp " << info.dvsStartTimestamp << '\n'
        << "% aps_start_timestamp " << info.apsStartTimestamp << '\n'
        << "% end\n";
    return out.str();
}

}  // namespace orvane
