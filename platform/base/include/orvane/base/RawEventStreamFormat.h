#pragma once
// Descriptor of a raw event encoding, built from a text such as "EVT3;height=720;width=1280":
// the encoding name first, then key=value pairs separated by ';'.

#include <cstdint>
#include <map>
#include <string>

namespace orvane {

class RawEventStreamFormat {
public:
    enum Encoding : uint32_t { Unknown = 0, Evt3 = 3 };

    explicit RawEventStreamFormat(std::string text);

    const std::string& text() const { return text_; }
    const std::string& name() const { return name_; }  // "EVT3"
    uint32_t encoding() const { return encoding_; }
    const std::map<std::string, std::string>& fields() const { return fields_; }
    // The "width"/"height" fields; 0 when absent or not a number.
    uint32_t width() const;
    uint32_t height() const;

private:
    std::string text_;
    uint32_t encoding_ = Unknown;
    std::map<std::string, std::string> fields_;
    std::string name_;
};

}  // namespace orvane
