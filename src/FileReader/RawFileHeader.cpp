/*
 * Turns the leading '%' lines of a recording into DvsFileInfo fields, one line at a time. The read
 * loop hands each line to a dispatcher that picks a handler by prefix, and the handler converts
 * the text after it. Size can come from either the format or the geometry line, so the later of
 * the two wins. A false from a handler passes straight up and ends the parse.
 */
#include "FileReader/RawFileHeader.h"

#include <iostream>
#include <string>

#include "FileReader/DecimalText.h"
#include "orvane/base/FileHeader.h"

namespace orvane {

namespace {

bool startsWith(const std::string& line, const std::string& key, std::string& value) {
    if (line.compare(0, key.size(), key) != 0) return false;
    value = line.substr(key.size());
    return true;
}

// For "EVT3;height=720;width=1280" the first ';' is at 4, so the type is "EVT3" and the loop then
// cuts "height=720" and "width=1280". A bare "EVT3" is accepted and leaves the sizes alone.
bool parseFormat(const std::string& value, DvsFileInfo& info) {
    size_t fieldEnd = value.find(';');
    if (value.substr(0, fieldEnd) != "EVT3") {
        std::cerr << "Error : detected non-EVT3 input file '"
                  << "'" << '\n';
        return false;
    }
    while (fieldEnd != std::string::npos) {
        const size_t fieldBegin = fieldEnd + 1;
        fieldEnd = value.find(';', fieldBegin);
        const std::string field =
            value.substr(fieldBegin, fieldEnd == std::string::npos ? fieldEnd : fieldEnd - fieldBegin);
        const size_t equals = field.find('=');
        const std::string key = field.substr(0, equals);
        // Stays empty for a field without '=', so a lone "width" fails to convert and rejects the
        // header.
        std::string number;
        if (equals != std::string::npos) {
            const size_t second = field.find('=', equals + 1);
            number = field.substr(equals + 1, second == std::string::npos ? second : second - equals - 1);
        }
        if (key == "width" && !decimalToU16(number, info.width)) return false;
        if (key == "height" && !decimalToU16(number, info.height)) return false;
    }
    return true;
}

bool parseGeometry(const std::string& value, DvsFileInfo& info) {
    const size_t x = value.find('x');
    // Without an 'x' the empty height text never converts, so the line is rejected whatever the
    // width.
    if (x == std::string::npos) return decimalToU16(value, info.width) && decimalToU16("", info.height);
    return decimalToU16(value.substr(0, x), info.width) && decimalToU16(value.substr(x + 1), info.height);
}

// One '%' line into `info`; false rejects the header.
bool parseHeaderLine(const std::string& line, DvsFileInfo& info) {
    std::string value;
    if (startsWith(line, "% format ", value)) return parseFormat(value, info);
    if (startsWith(line, "% geometry ", value)) return parseGeometry(value, info);
    if (startsWith(line, "% evt ", value)) {
        if (value == "3.0") return true;
        std::cerr << "Error : detected non-EVT3 input file.'"
                  << "'" << '\n';
        return false;
    }
    if (startsWith(line, "% serial_number ", value)) {
        info.serialNumber = value;
        return true;
    }
    if (startsWith(line, "% aps_start_timestamp ", value)) return decimalToU64(value, info.apsStartTimestamp);
    if (startsWith(line, "% dvs_start_timestamp ", value)) return decimalToU64(value, info.dvsStartTimestamp);
    if (startsWith(line, "% date ", value)) info.date = parseLocalTimeString(value.substr(0, 25));
    // Unrecognised '%' lines are accepted and change nothing.
    return true;
}

}  // namespace

bool parseRawFileHeader(std::istream& stream, DvsFileInfo& info) {
    std::string line;
    while (stream.peek() == '%') {
        std::getline(stream, line);
        // Stopping here keeps a body whose first byte happens to be '%' from being read as another
        // header line.
        if (line == "% end") break;
        // A rejected line leaves `info` as the lines before it set it.
        DvsFileInfo parsed = info;
        // "% geometry 1280xabc" sets the width in the copy before the height fails; dropping the
        // copy keeps that 1280 out of `info`.
        if (!parseHeaderLine(line, parsed)) return false;
        info = std::move(parsed);
    }
    // With the flag still set, the tellg that loadFile calls next would fail.
    stream.clear();  // a header that runs to the end of the file leaves the end-of-file flag
    return true;
}

}  // namespace orvane
