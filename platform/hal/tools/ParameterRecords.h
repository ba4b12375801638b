#pragma once
// Building parameter records whose type always names the alternative they hold, and entering them
// into a tool's table under the tool's prefix followed by the record's name.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

template <typename Info>
constexpr ToolParameterType parameterTypeOf() {
    if constexpr (std::is_same_v<Info, IntParameterInfo>) {
        return ToolParameterType::Int;
    } else if constexpr (std::is_same_v<Info, FloatParameterInfo>) {
        return ToolParameterType::Float;
    } else if constexpr (std::is_same_v<Info, BoolParameterInfo>) {
        return ToolParameterType::Bool;
    } else if constexpr (std::is_same_v<Info, EnumParameterInfo>) {
        return ToolParameterType::Enum;
    } else {
        static_assert(std::is_same_v<Info, StringParameterInfo>, "not a parameter info record");
        return ToolParameterType::String;
    }
}

template <typename Info>
FullParamteterInfo makeParameter(std::string name, std::string description, Info info) {
    FullParamteterInfo record;
    record.name = std::move(name);
    record.description = std::move(description);
    record.type = parameterTypeOf<Info>();
    record.info = std::move(info);
    return record;
}

// A later record under the same key replaces the earlier one.
void enterParameter(CameraToolBasePrivate& tool, const FullParamteterInfo& record);
void enterParameters(CameraToolBasePrivate& tool, const std::vector<FullParamteterInfo>& records);

}  // namespace orvane
