#pragma once
// Parameters held whole in one field of the sensor: the getter reads the field from the device,
// the setter writes that field only. Limits and defaults come from the controller's register map.

#include <cstdint>
#include <string>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

// How the field's register is reached.
enum class FieldAccess { Register, ControlTransfer };

BoolParameterInfo flagField(CameraToolRegister& tool, std::string reg, std::string field,
                            FieldAccess access = FieldAccess::Register);

// On when the filter block's pipeline_control register is enabled and not bypassed.
BoolParameterInfo pipelineSwitch(CameraToolRegister& tool, std::string reg);

// Limits [min, the field's largest value] unless `max` is given (at most the field's largest value).
IntParameterInfo intField(CameraToolRegister& tool, std::string reg, std::string field, int32_t min, std::string unit,
                          FieldAccess access = FieldAccess::Register, int32_t max = -1);

}  // namespace orvane
