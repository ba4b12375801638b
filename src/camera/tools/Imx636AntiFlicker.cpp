/*
 * Describes the IMX636 anti-flicker tool; its parameter list is read from paramMap at each call,
 * in key order.
 */
#include "Imx636AntiFlicker.h"

#include "camera/tools/ParameterKeys.h"

namespace orvane {

ToolInfo Imx636AntiFlicker::getToolInfo() {
    return {ToolType::AntiFlicker, "AntiFlicker", parameterKeys(paramMap),
            "Anti flicker of DVS cameras with IMX636 sensor."};
}

Imx636AntiFlicker::~Imx636AntiFlicker() = default;

}  // namespace orvane
