/*
 * Turns the tools' current parameters into one JSON document and plays such a document back into
 * the tools. Export walks the registry and reads each value through the getter for its declared
 * type. Loading goes by the type found in the JSON text and does not look at the declared one, so
 * the way a number is written in the file matters. Messages from both directions are formatted by
 * log() and handed to the function given at construction.
 */
#include "camera/CameraConfigFile.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

using json = nlohmann::json;

json paramValue(CameraTool& tool, const std::string& name, ToolParameterType type) {
    switch (type) {
        case ToolParameterType::Int: {
            int value = 0;
            tool.getParam(name, value);
            return static_cast<int64_t>(value);
        }
        case ToolParameterType::Float: {
            float value = 0.0f;
            tool.getParam(name, value);
            return static_cast<double>(value);  // dumped as the shortest text that reads back, NaN as null
        }
        case ToolParameterType::Bool: {
            bool value = false;
            tool.getParam(name, value);
            return value;
        }
        case ToolParameterType::Enum: {
            std::string value;
            tool.getParam(name, value);
            return value;
        }
        default:
            return nullptr;
    }
}

// Has to match the cases of paramValue(): a type named only here would be exported as null.
bool isWritten(ToolParameterType type) {
    return type == ToolParameterType::Int || type == ToolParameterType::Float || type == ToolParameterType::Bool ||
           type == ToolParameterType::Enum;
}

// Round to nearest; magnitudes that round beyond the float range become infinities.
float toFloat(double value) {
    constexpr double floatMax = std::numeric_limits<float>::max();
    constexpr double roundsToInfinity = 0x1.ffffffp127;  // float max plus half its last step
    // Casting a double beyond the float range is undefined, so such values are settled by hand:
    // 3.5e38 becomes infinity, while 3.4028235e38 lies just above the float maximum and is pulled
    // back to it. NaN fails both comparisons and goes through the final cast.
    if (std::fabs(value) >= roundsToInfinity) {
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    if (std::fabs(value) > floatMax) {
        return static_cast<float>(std::copysign(floatMax, value));
    }
    return static_cast<float>(value);
}

// The low 32 bits as a two's-complement int.
int lowBits(const json& value) {
    // Higher bits are dropped without an error: 4294967295 comes out as -1 and 4294967296 as 0.
    const auto bits = static_cast<uint32_t>(value.is_number_unsigned() ? value.get<uint64_t>()
                                                                       : static_cast<uint64_t>(value.get<int64_t>()));
    return static_cast<int>(bits);
}

}  // namespace

CameraConfigFile::CameraConfigFile(const ToolRegistry& tools, CameraLogFunction log)
    : tools(tools), logFunction(std::move(log)) {}

bool CameraConfigFile::exportParams(const std::string& path) {
    json document;
    for (const auto& entry : tools) {
        CameraTool& tool = *entry.second;
        const ToolInfo info = tool.getToolInfo();
        document[info.name] = toolParams(tool);
    }
    // Opened only after the parameters are read, since opening empties the file: a getter that
    // throws leaves the old contents in place.
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        log(4, "Failed to open %s file for writing.", path.c_str());
        return false;
    }
    file << document.dump(4);
    file.close();
    log(2, "Parameters saved to %s", path.c_str());
    return true;
}

bool CameraConfigFile::loadParams(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) {
        log(4, "Failed to open config file: %s", path.c_str());
        return false;
    }
    json document;
    file >> document;  // one value; text after it is ignored, syntax errors throw
    file.close();
    // The default JSON object is sorted, so tools, and the parameters inside each, are applied in
    // name order and not in file order. Values set before a failure stay set.
    for (const auto& member : document.items()) {
        if (!applyTool(member.key(), member.value())) {
            return false;
        }
    }
    log(2, "Configuration applied from %s", path.c_str());
    return true;
}

json CameraConfigFile::toolParams(CameraTool& tool) {
    json params = json::object();
    for (const auto& entry : tool.getAllParamInfo()) {
        if (isWritten(entry.second.type)) {
            params[entry.first] = paramValue(tool, entry.first, entry.second.type);
        }
    }
    return params;
}

bool CameraConfigFile::applyTool(const std::string& toolName, const json& params) {
    const std::shared_ptr<CameraTool> tool = findToolByName(tools, toolName);
    if (!tool) {
        log(3, "Tool not found: %s, skipping...", toolName.c_str());
        // An unknown tool counts as success, so the tools after it are still applied.
        return true;
    }
    for (const auto& member : params.items()) {
        const std::string& name = member.key();
        try {
            if (applyValue(*tool, name, member.value())) {
                log(2, "Set %s.%s = %s", toolName.c_str(), name.c_str(), member.value().dump().c_str());
            } else {
                log(3, "Unsupported parameter type for %s.%s, skipped.", toolName.c_str(), name.c_str());
            }
        } catch (const std::exception& error) {
            log(4, "Failed to set %s.%s: %s", toolName.c_str(), name.c_str(), error.what());
            return false;
        }
    }
    return true;
}

// In JSON 30 is an integer and 30.0 a float, so they reach different setters; the export writes
// whole floats with the .0, which keeps them apart. Null, arrays and objects reach no setter, and
// that includes the null of an exported NaN.
bool CameraConfigFile::applyValue(CameraTool& tool, const std::string& name, const json& value) {
    if (value.is_boolean()) {
        const bool converted = value.get<bool>();
        tool.setParam(name, converted);
    } else if (value.is_number_float()) {
        const float converted = toFloat(value.get<double>());
        tool.setParam(name, converted);
    } else if (value.is_number_integer()) {
        const int converted = lowBits(value);
        tool.setParam(name, converted);
    } else if (value.is_string()) {
        const std::string converted = value.get<std::string>();
        tool.setParam(name, converted);
    } else {
        return false;
    }
    return true;
}

void CameraConfigFile::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first pass only measures, but it uses up its argument list, so it gets a copy and the
    // second pass the original.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        // The extra byte is for the closing zero, which lands on the string's own terminator.
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    }
    va_end(args);
    logFunction(level, message);
}

}  // namespace orvane
