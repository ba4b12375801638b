#pragma once
// The camera-tool interface: one sensor function (biases, trigger input, ROI, ...)
// controlled through named, typed parameters. Callers pass plain parameter names.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "orvane/base/Types.h"

namespace orvane {

struct IntParameterInfo {
    int32_t min = 0;
    int32_t max = 0;
    int32_t defaultValue = 0;
    std::string unit;
    std::function<bool(int&)> getter;
    std::function<bool(int)> setter;
};

struct FloatParameterInfo {
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
    std::string unit;
    std::function<bool(float&)> getter;
    std::function<bool(float)> setter;
};

struct BoolParameterInfo {
    bool defaultValue = false;
    std::function<bool(bool&)> getter;
    std::function<bool(bool)> setter;
};

struct EnumParameterInfo {
    std::vector<std::string> values;  // the allowed values
    std::string defaultValue;
    std::function<bool(std::string&)> getter;
    std::function<bool(std::string)> setter;
};

struct StringParameterInfo {
    std::string defaultValue;
    std::function<bool(std::string&)> getter;
    std::function<bool(std::string)> setter;
};

// One tool parameter. `type` names the alternative that `info` holds.
struct FullParamteterInfo {
    std::string name = "NotDefined";  // without the tool's prefix
    std::string description = "not defined";
    ToolParameterType type = ToolParameterType::Bool;
    std::variant<IntParameterInfo, FloatParameterInfo, BoolParameterInfo, EnumParameterInfo, StringParameterInfo>
        info = BoolParameterInfo{};
};

// The value type of getAllParamInfo(), keyed by plain parameter name.
struct BasicParameterInfo {
    std::string name;
    std::string description;
    ToolParameterType type = ToolParameterType::Bool;
};

class CameraTool {
public:
    explicit CameraTool(std::string prefix) : prefix(std::move(prefix)) {}

    virtual ~CameraTool() = default;
    virtual ToolInfo getToolInfo() = 0;
    virtual std::map<std::string, BasicParameterInfo> getAllParamInfo() = 0;
    virtual bool getParamInfo(std::string name, IntParameterInfo& out) = 0;
    virtual bool getParamInfo(std::string name, FloatParameterInfo& out) = 0;
    virtual bool getParamInfo(std::string name, BoolParameterInfo& out) = 0;
    virtual bool getParamInfo(std::string name, EnumParameterInfo& out) = 0;
    virtual bool getParamInfo(std::string name, StringParameterInfo& out) = 0;
    // Read the parameter's current value through its getter; false when the name is not
    // a parameter of that type or the getter fails.
    virtual bool getParam(std::string name, int& value);
    virtual bool getParam(std::string name, float& value);
    virtual bool getParam(std::string name, bool& value);
    virtual bool getParam(std::string name, std::string& value);  // Enum and String parameters
    // Hand a value to the parameter's setter; false (and nothing written) when the name is
    // not a parameter of that type, the value lies outside its limits, or the setter fails.
    virtual bool setParam(std::string name, const int& value);
    virtual bool setParam(std::string name, const float& value);
    virtual bool setParam(std::string name, const double& value);  // through the float setter
    virtual bool setParam(std::string name, const bool& value);
    virtual bool setParam(std::string name, const char* value);    // through the string setter
    virtual bool setParam(std::string name, const std::string& value);

private:
    // Whether the std::string operations serve a String parameter (else an Enum one),
    // told by the tool's getAllParamInfo() so that a lookup logs at most one line.
    bool isStringParameter(const std::string& name);

public:
    std::string prefix;  // parameter-key prefix with its own separator, e.g. "erc/"
};

}  // namespace orvane
