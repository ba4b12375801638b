#pragma once
// Value types shared by every layer: decoded events, triggers, recording descriptions,
// statistics and the camera-tool descriptors.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// One decoded event; travels in timestamp order. Exactly 16 bytes.
struct Event2D {
    uint16_t x;
    uint16_t y;
    uint8_t polarity;  // 0 OFF, non-zero ON
    uint64_t timestamp;  // microseconds of the camera's event clock
};
static_assert(sizeof(Event2D) == 16, "Event2D is 16 bytes");

// One trigger-input event, passed by value.
struct EventTriggerIn {
    uint16_t polarity;
    uint64_t timestamp;
    uint16_t id;  // carried unchanged, never interpreted
};

// Description of one raw recording; becomes the raw file's header text.
struct DvsFileInfo {
    uint64_t dvsStartTimestamp = 0;
    uint64_t reserved1 = 0;
    uint64_t apsStartTimestamp = 0;
    uint64_t reserved2 = 0;
    uint16_t width = 1280;
    uint16_t height = 720;
    std::string serialNumber;
    uint64_t date = 0;
};

// The once-a-second decode statistics.
struct OvStatisticInfo {
    uint64_t decodeDataBandwidth = 0;  // bytes decoded during the last second
    uint64_t decodeEventCount = 0;     // events decoded during the last second
};

// Key of a camera's tool registry.
enum class ToolType : int32_t {
    Biases = 0,
    TriggerIn = 1,
    Sync = 2,
    AntiFlicker = 3,
    EventTrailFilter = 4,
    EventRateControl = 5,
    ROI = 6,
    ApsCtrl = 7,
};

struct ToolInfo {
    ToolType type = ToolType::Biases;
    std::string name;  // key in configuration files and lookup name
    std::vector<std::string> parameterNames;
    std::string description;
};

enum class ToolParameterType : int32_t {
    Int = 0,
    Float = 1,
    Bool = 2,
    String = 3,
    Enum = 4,
};

// "Int", "Float", "Bool", "String", "Enum"; "Unknown" for any other value.
std::string ToolParameterTypeToString(ToolParameterType type);

}  // namespace orvane
