/*
 * Describes the GenX320 anti-flicker tool, taking its parameter list from the keys of paramMap
 * instead of a fixed list.
 */
#include "Genx320AntiFlicker.h"

#include "camera/tools/ParameterKeys.h"

namespace orvane {

ToolInfo Genx320AntiFlicker::getToolInfo() {
    return {ToolType::AntiFlicker, "AntiFlicker", parameterKeys(paramMap),
            "Anti flicker of DVS cameras with GenX320 sensor."};
}

Genx320AntiFlicker::~Genx320AntiFlicker() = default;

}  // namespace orvane
