/*
 * Builds the parameters of a rectangular window whose state lives in the sensor's registers. The
 * position and size setters read the window as a half-open span, change it and write it back, so
 * nothing is cached between calls. Both axes share the same code and differ only in their RoiAxis.
 * The getters and setters hold a plain pointer to the tool, which must outlive them, and make a
 * fresh RegisterFields from it on each call.
 */
#include "RoiParameters.h"

#include <algorithm>

#include "FieldParameters.h"
#include "ParameterRecords.h"
#include "RegisterFields.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// The window along one axis: lines [start, end).
struct Span {
    int32_t start;
    int32_t end;
};

bool readSpan(const RegisterFields& fields, const RoiAxis& axis, Span& span) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (!fields.read(axis.startReg, axis.startField, start) || !fields.read(axis.endReg, axis.endField, end)) {
        return false;
    }
    span.start = static_cast<int32_t>(start);
    span.end = std::max(span.start, static_cast<int32_t>(end) + (axis.endInclusive ? 1 : 0));
    return true;
}

uint32_t lineBits(const Span& span, int32_t first, int32_t count) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (first + i >= span.start && first + i < span.end) {
            bits |= 1u << i;
        }
    }
    return bits;
}

bool writeLines(const RegisterFields& fields, const RoiAxis& axis, const Span& span) {
    for (unsigned n = 0; n < axis.lineRegisters; ++n) {
        const std::string reg = axis.linePrefix + std::string(n < 10 ? "0" : "") + std::to_string(n);
        const int32_t first = static_cast<int32_t>(n * 32);
        if (!fields.write(reg, "effective", lineBits(span, first, std::min(32, axis.size - first)))) {
            return false;
        }
    }
    return true;
}

// Window registers, line registers, then the shadow trigger that makes the sensor take the lines.
bool writeSpan(const RegisterFields& fields, const RoiAxis& axis, const Span& span) {
    const auto end = static_cast<uint32_t>(span.end - (axis.endInclusive ? 1 : 0));
    // The chain stops at the first failed write, so the shadow trigger is not pulled after an
    // incomplete update.
    return fields.write(axis.startReg, axis.startField, static_cast<uint32_t>(span.start)) &&
           fields.write(axis.endReg, axis.endField, end) && writeLines(fields, axis, span) &&
           fields.write("roi_ctrl", "td_shadow_trigger", 1);
}

// Moving the window keeps its size; resizing keeps its start. Both clip at the sensor's edge.
Span moved(Span span, int32_t start, int32_t size) {
    // An empty window counts as one line long, so the moved window has at least one line.
    const int32_t length = std::max(span.end - span.start, int32_t{1});
    // With size 1280, moving [100, 300) to 1200 gives [1200, 1280). The registers then hold the
    // clipped window, so moving it back keeps 80 lines, not 200.
    span.start = std::min(start, size - 1);
    span.end = std::min(span.start + length, size);
    return span;
}

Span resized(Span span, int32_t length, int32_t size) {
    span.end = std::min(span.start + length, size);
    return span;
}

template <typename Change>
bool changeSpan(CameraToolRegister* tool, const RoiAxis& axis, Change change) {
    const RegisterFields fields(tool->registerController);
    Span span{};
    // A failed read ends here, before any register is written.
    return readSpan(fields, axis, span) && writeSpan(fields, axis, change(span));
}

IntParameterInfo windowStart(CameraToolRegister& tool, const RoiAxis& axis) {
    CameraToolRegister* owner = &tool;
    const RegisterFields fields(tool.registerController);
    IntParameterInfo info;
    info.min = 0;
    info.max = axis.size - 1;
    // The default comes from the register map, not from a read of the device.
    info.defaultValue = static_cast<int32_t>(fields.defaultValue(axis.startReg, axis.startField));
    info.unit = "pixel";
    info.getter = [owner, axis](int& value) {
        Span span{};
        if (!readSpan(RegisterFields(owner->registerController), axis, span)) {
            return false;
        }
        value = span.start;
        return true;
    };
    info.setter = [owner, axis](int value) {
        // Only negative starts are refused; one past the last line is clipped by moved().
        if (value < 0) {
            ORVANE_LOG(4, "ROI start %d is negative", value);
            return false;
        }
        return changeSpan(owner, axis, [&](Span span) { return moved(span, value, axis.size); });
    };
    return info;
}

IntParameterInfo windowSize(CameraToolRegister& tool, const RoiAxis& axis) {
    CameraToolRegister* owner = &tool;
    const RegisterFields fields(tool.registerController);
    IntParameterInfo info;
    info.min = 1;
    info.max = axis.size;
    // The size follows from two defaults: an inclusive end of 1279 and a start of 0 give 1280.
    info.defaultValue = static_cast<int32_t>(fields.defaultValue(axis.endReg, axis.endField)) +
                        (axis.endInclusive ? 1 : 0) -
                        static_cast<int32_t>(fields.defaultValue(axis.startReg, axis.startField));
    info.unit = "pixel";
    info.getter = [owner, axis](int& value) {
        Span span{};
        if (!readSpan(RegisterFields(owner->registerController), axis, span)) {
            return false;
        }
        value = span.end - span.start;
        return true;
    };
    info.setter = [owner, axis](int value) {
        if (value < 1) {
            ORVANE_LOG(4, "ROI size %d is not positive", value);
            return false;
        }
        return changeSpan(owner, axis, [&](Span span) { return resized(span, value, axis.size); });
    };
    return info;
}

// Switching the ROI on first brings the line registers in line with the window, which the sensor
// does not keep in step by itself.
BoolParameterInfo roiEnable(CameraToolRegister& tool, const RoiLayout& layout) {
    CameraToolRegister* owner = &tool;
    // flagField supplies the rest of the record; only the setter is replaced.
    BoolParameterInfo info = flagField(tool, "roi_win_ctrl", "roi_master_en");
    info.setter = [owner, layout](bool on) {
        const RegisterFields fields(owner->registerController);
        Span x{};
        Span y{};
        // Both axes are read before either is written, and a failure leaves the enable bit alone.
        // Switching off skips all this and just clears the bit.
        if (on && !(readSpan(fields, layout.x, x) && readSpan(fields, layout.y, y) && writeSpan(fields, layout.x, x) &&
                    writeSpan(fields, layout.y, y))) {
            return false;
        }
        return fields.write("roi_win_ctrl", "roi_master_en", on ? 1 : 0);
    };
    return info;
}

// The first mode goes with a set td_roi_mode bit and the second with a clear one, so `modes` needs
// at least two entries in that order.
EnumParameterInfo roiMode(CameraToolRegister& tool, const std::vector<std::string>& modes,
                          const std::string& defaultMode) {
    CameraToolRegister* owner = &tool;
    EnumParameterInfo info;
    info.values = modes;
    info.defaultValue = defaultMode;
    info.getter = [owner, modes](std::string& value) {
        bool roi = false;
        if (!RegisterFields(owner->registerController).readFlag("roi_ctrl", "td_roi_mode", roi)) {
            return false;
        }
        value = modes[roi ? 0 : 1];
        return true;
    };
    info.setter = [owner, modes](std::string value) {
        const auto it = std::find(modes.begin(), modes.end(), value);
        if (it == modes.end()) {
            ORVANE_LOG(4, "ROI mode %s is not known", value.c_str());
            return false;
        }
        return RegisterFields(owner->registerController).write("roi_ctrl", "td_roi_mode", it == modes.begin() ? 1 : 0);
    };
    return info;
}

}  // namespace

std::vector<std::string> roiModes() { return {"ROI", "RONI"}; }

std::string roiDefaultMode(CameraToolRegister& tool, const std::vector<std::string>& modes) {
    // defaultValue gives 0 for a field the map lacks, so the second mode is the fallback then.
    return modes[RegisterFields(tool.registerController).defaultValue("roi_ctrl", "td_roi_mode") != 0 ? 0 : 1];
}

std::vector<FullParamteterInfo> roiParameters(CameraToolRegister& tool, const RoiLayout& layout,
                                              const std::vector<std::string>& modes, const std::string& defaultMode) {
    return {
        makeParameter("enable", "Enable the region of interest", roiEnable(tool, layout)),
        makeParameter("mode", "ROI keeps the events inside the window, RONI drops them",
                      roiMode(tool, modes, defaultMode)),
        makeParameter("x", "Left column of the window", windowStart(tool, layout.x)),
        makeParameter("y", "Top row of the window", windowStart(tool, layout.y)),
        makeParameter("x_width", "Width of the window", windowSize(tool, layout.x)),
        makeParameter("y_height", "Height of the window", windowSize(tool, layout.y)),
    };
}

}  // namespace orvane
