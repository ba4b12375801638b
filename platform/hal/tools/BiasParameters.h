#pragma once
// The bias currents of an event sensor: one Int parameter per bias, the DAC code of its current,
// limited by the code field's width, with the register map's reset value as default.

#include <string>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

struct BiasRegister {
    const char* name;  // parameter name
    const char* reg;
    const char* description;
};

std::vector<FullParamteterInfo> biasParameters(CameraToolRegister& tool, const std::vector<BiasRegister>& biases,
                                               const char* codeField);

// The bias tools list their parameters in table order.
ToolInfo biasToolInfo(const std::vector<FullParamteterInfo>& paramList, std::string description);

}  // namespace orvane
