/*
 * Turns a parameter type into its display text.
 */
#include "orvane/base/Types.h"

namespace orvane {

std::string ToolParameterTypeToString(ToolParameterType type) {
    switch (type) {
        case ToolParameterType::Int: return "Int";
        case ToolParameterType::Float: return "Float";
        case ToolParameterType::Bool: return "Bool";
        case ToolParameterType::String: return "String";
        case ToolParameterType::Enum: return "Enum";
    }
    // Reached when the value matches no case, such as an integer cast to the enum.
    return "Unknown";
}

}  // namespace orvane
