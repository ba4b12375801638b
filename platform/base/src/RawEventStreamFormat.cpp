/*
 * Splits a format text at its semicolons into a leading name and key=value fields, once, in the
 * constructor. Size queries then parse the stored text on each call.
 */
#include "orvane/base/RawEventStreamFormat.h"

#include <cstdlib>

namespace orvane {

RawEventStreamFormat::RawEventStreamFormat(std::string text) : text_(std::move(text)) {
    size_t start = 0;
    bool first = true;
    // "EVT3;width=1280" gives name EVT3, then width. Using <= lets an empty text still make one
    // pass, which sets an empty name.
    while (start <= text_.size()) {
        size_t end = text_.find(';', start);
        if (end == std::string::npos) end = text_.size();
        const std::string part = text_.substr(start, end - start);
        if (first) {
            name_ = part;
            first = false;
        } else if (!part.empty()) {
            const size_t eq = part.find('=');
            if (eq == std::string::npos) {
                fields_[part] = "";
            } else {
                // Splits at the first '='; a repeated key keeps its last value.
                fields_[part.substr(0, eq)] = part.substr(eq + 1);
            }
        }
        start = end + 1;
    }
    encoding_ = name_ == "EVT3" ? Evt3 : Unknown;
}

namespace {
uint32_t numberField(const std::map<std::string, std::string>& fields, const char* key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(it->second.c_str(), &end, 10);
    // No leading digits gives 0, the same as a missing key; "720px" gives 720.
    return end == it->second.c_str() ? 0 : static_cast<uint32_t>(v);
}
}  // namespace

uint32_t RawEventStreamFormat::width() const { return numberField(fields_, "width"); }
uint32_t RawEventStreamFormat::height() const { return numberField(fields_, "height"); }

}  // namespace orvane
