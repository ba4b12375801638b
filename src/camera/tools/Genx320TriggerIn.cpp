/*
 * Describes the GenX320 trigger input tool, whose one listed parameter is the "enable" switch.
 */
#include "Genx320TriggerIn.h"

namespace orvane {

ToolInfo Genx320TriggerIn::getToolInfo() {
    return {ToolType::TriggerIn, "TriggerIn", {"enable"}, "Trigger in of DVS cameras with GenX320 sensor"};
}

Genx320TriggerIn::~Genx320TriggerIn() = default;

}  // namespace orvane
