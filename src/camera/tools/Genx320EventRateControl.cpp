/*
 * Builds the GenX320 event rate control tool: the constructor describes two parameters, ties them
 * to the tool's getters and setters, and enters them in the parameter table under the "erc/"
 * prefix.
 */
#include "Genx320EventRateControl.h"

namespace orvane {

Genx320EventRateControl::Genx320EventRateControl(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("erc/", std::move(controller)),
      ercFlags(0),
      maxEventRateLimit(320),
      maxEventRate(320),
      paramList({
          FullParamteterInfo{"enable", "Set whether the Event Rate Control function is enabled",
                             ToolParameterType::Bool,
                             BoolParameterInfo{false, [this](bool& value) { return getEnable(value); },
                                               [this](bool value) { return setEnable(value); }}},
          FullParamteterInfo{
              "max_event_rate", "Set threshold", ToolParameterType::Int,
              IntParameterInfo{0, 320, 320, "MEv/s", [this](int& value) { return getMaxEventRate(value); },
                               [this](int value) { return setMaxEventRate(value); }}},
      }) {
    // The lambdas in these records capture this, so they are valid just as long as the tool lives.
    for (const FullParamteterInfo& record : paramList) {
        addRegister2Map(record);
    }
}

// The names are written out by hand and have to be kept in step with paramList.
ToolInfo Genx320EventRateControl::getToolInfo() {
    return {ToolType::EventRateControl,
            "EventRateControl",
            {"enable", "max_event_rate"},
            "ERC of DVS cameras with GenX320 sensor"};
}

Genx320EventRateControl::~Genx320EventRateControl() = default;

}  // namespace orvane
