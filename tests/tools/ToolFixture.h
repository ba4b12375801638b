#pragma once
// A simulated camera of one sensor with the register controller its tools share, and the typed
// values the tool tests set and read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "LogCapture.h"
#include "SimTest.h"
#include "orvane/hal/CameraTool.h"
#include "orvane/hal/Interface.h"
#include "orvane/hal/RegisterController.h"
#include "orvane/sim/SimBus.h"
#include "registers/RegisterMaps.h"

namespace orvane::toolTest {

enum class Sensor { Imx636, Genx320, Aps };

inline const char* sensorName(Sensor sensor) {
    switch (sensor) {
        case Sensor::Imx636:
            return "IMX636";
        case Sensor::Genx320:
            return "GenX320";
        case Sensor::Aps:
            return "APS";
    }
    return "";
}

// One attached device and a controller over the sensor's map (the APS map sits on a fusion camera).
struct SimSensor {
    explicit SimSensor(Sensor sensor) {
        const auto description = sim::makeDescription("TOOLS-" + std::string(sensorName(sensor)), 0x04B4, 0x00F4);
        if (sensor == Sensor::Aps) {
            device = sim::attachUsbFusionCamera(description);
            controller = std::make_shared<RegisterController>(UsbInterface::createUsbFusionInterface(description),
                                                              apsRegisterMap, apsRegisterMapRows, " ");
        } else {
            device = sim::attachUsbCamera(description);
            const bool imx = sensor == Sensor::Imx636;
            controller = std::make_shared<RegisterController>(
                UsbInterface::createUsbInterface(description), imx ? imx636RegisterMap : genx320RegisterMap,
                imx ? imx636RegisterMapRows : genx320RegisterMapRows, imx ? "PSEE/IMX636/" : "PSEE/GENX320/");
        }
    }

    // The register's word, or for the APS map the first word of the bytes written to the control-transfer blob.
    uint32_t word(Sensor sensor, uint32_t address) const {
        if (sensor != Sensor::Aps) {
            return device->peekRegister(address);
        }
        const auto blob = device->controlBlob(address);
        uint32_t value = 0;
        for (size_t i = 0; i < blob.size() && i < 4; ++i) {
            value |= uint32_t{blob[i]} << (8 * i);
        }
        return value;
    }

    // Register and field writes and control-transfer writes logged since the last clear.
    size_t writes() const {
        size_t n = 0;
        for (const auto& access : device->registerLog()) {
            n += access.kind == sim::RegisterAccess::Write || access.kind == sim::RegisterAccess::MaskedWrite ||
                 access.kind == sim::RegisterAccess::FieldWrite || access.kind == sim::RegisterAccess::ControlWrite;
        }
        return n;
    }

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<RegisterController> controller;
};

using ToolFactory = std::function<std::shared_ptr<CameraTool>(std::shared_ptr<RegisterController>)>;

template <typename Tool>
ToolFactory make() {
    return [](std::shared_ptr<RegisterController> controller) { return std::make_shared<Tool>(std::move(controller)); };
}

using Value = std::variant<int, float, bool, std::string>;

inline bool setValue(CameraTool& tool, const std::string& name, const Value& value) {
    return std::visit([&](const auto& v) { return tool.setParam(name, v); }, value);
}

// Reads the parameter with the getter of the value's type.
inline bool getValue(CameraTool& tool, const std::string& name, Value& value) {
    return std::visit([&](auto& v) { return tool.getParam(name, v); }, value);
}

inline std::string describe(const Value& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return "\"" + v + "\"";
            } else if constexpr (std::is_same_v<T, bool>) {
                return std::string(v ? "true" : "false");
            } else {
                return std::to_string(v);
            }
        },
        value);
}

using testing::SimTest;

inline size_t errorLines(const testing::LogCapture& capture) { return capture.messages(4).size(); }

}  // namespace orvane::toolTest
