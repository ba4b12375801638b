/*
 * Gets and sets a tool's named parameters through typed records. Each call asks getParamInfo for
 * the record of its type, checks a new value where the record carries limits, then calls the
 * getter or setter stored in it. Numbers are checked against a range and enum texts against a
 * list, while bools and plain strings go straight to the setter. Records are looked up by the bare
 * name; the prefix is added only for log messages.
 */
#include "orvane/hal/CameraTool.h"

#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// Calls the record's getter; false (with a line) when the record has none.
template <typename Info, typename T>
bool callGetter(const Info& info, const std::string& key, T& value) {
    if (!info.getter) {
        ORVANE_LOG(4, "Parameter %s cannot be read", key.c_str());
        return false;
    }
    return info.getter(value);
}

// A false result means either that the record has no setter or that the setter itself refused the
// value; only the first is logged here.
template <typename Info, typename T>
bool callSetter(const Info& info, const std::string& key, const T& value) {
    if (!info.setter) {
        ORVANE_LOG(4, "Parameter %s cannot be written", key.c_str());
        return false;
    }
    return info.setter(value);
}

// The match is exact, including case, and an empty list allows nothing.
bool allowed(const EnumParameterInfo& info, const std::string& value) {
    for (const auto& v : info.values) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool CameraTool::getParam(std::string name, int& value) {
    IntParameterInfo info;
    return getParamInfo(name, info) && callGetter(info, prefix + name, value);
}

bool CameraTool::getParam(std::string name, float& value) {
    FloatParameterInfo info;
    return getParamInfo(name, info) && callGetter(info, prefix + name, value);
}

bool CameraTool::getParam(std::string name, bool& value) {
    BoolParameterInfo info;
    return getParamInfo(name, info) && callGetter(info, prefix + name, value);
}

bool CameraTool::getParam(std::string name, std::string& value) {
    // Strings and enums share std::string as value type, so the declared type decides which record
    // to ask for.
    if (isStringParameter(name)) {
        StringParameterInfo info;
        return getParamInfo(name, info) && callGetter(info, prefix + name, value);
    }
    EnumParameterInfo info;
    return getParamInfo(name, info) && callGetter(info, prefix + name, value);
}

bool CameraTool::setParam(std::string name, const int& value) {
    IntParameterInfo info;
    if (!getParamInfo(name, info)) {
        return false;
    }
    // Both bounds are allowed: with a range of 0 to 10, 10 passes and 11 is refused before the
    // setter runs.
    if (value < info.min || value > info.max) {
        ORVANE_LOG(4, "Value %d of parameter %s is outside [%d, %d]", value, (prefix + name).c_str(), info.min,
                   info.max);
        return false;
    }
    return callSetter(info, prefix + name, value);
}

bool CameraTool::setParam(std::string name, const float& value) {
    FloatParameterInfo info;
    if (!getParamInfo(name, info)) {
        return false;
    }
    if (!(value >= info.min && value <= info.max)) {  // NaN fails too
        ORVANE_LOG(4, "Value %g of parameter %s is outside [%g, %g]", static_cast<double>(value),
                   (prefix + name).c_str(), static_cast<double>(info.min), static_cast<double>(info.max));
        return false;
    }
    return callSetter(info, prefix + name, value);
}

// Without this overload a double argument would be ambiguous between the int, float and bool ones.
// Narrowing comes first, so the range check sees the very float that is set.
bool CameraTool::setParam(std::string name, const double& value) {
    const float narrowed = static_cast<float>(value);
    return setParam(std::move(name), narrowed);
}

bool CameraTool::setParam(std::string name, const bool& value) {
    BoolParameterInfo info;
    return getParamInfo(name, info) && callSetter(info, prefix + name, value);
}

// Without this overload a string literal would choose the bool one, since pointer to bool is a
// built-in conversion and beats constructing a std::string.
bool CameraTool::setParam(std::string name, const char* value) {
    if (!value) {
        ORVANE_LOG(4, "Parameter %s given no text", (prefix + name).c_str());
        return false;
    }
    const std::string text(value);
    return setParam(std::move(name), text);
}

bool CameraTool::setParam(std::string name, const std::string& value) {
    if (isStringParameter(name)) {
        StringParameterInfo info;
        return getParamInfo(name, info) && callSetter(info, prefix + name, value);
    }
    EnumParameterInfo info;
    if (!getParamInfo(name, info)) {
        return false;
    }
    if (!allowed(info, value)) {
        ORVANE_LOG(4, "Value %s is not an allowed value of parameter %s", value.c_str(), (prefix + name).c_str());
        return false;
    }
    return callSetter(info, prefix + name, value);
}

// An unknown name yields false, so the caller goes on to the enum lookup and that decides the
// outcome.
bool CameraTool::isStringParameter(const std::string& name) {
    const auto all = getAllParamInfo();
    const auto it = all.find(name);
    return it != all.end() && it->second.type == ToolParameterType::String;
}

}  // namespace orvane
