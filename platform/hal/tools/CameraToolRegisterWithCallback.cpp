/*
 * Forwards each typed parameter call to a chosen base class. Record lookups go to
 * CameraToolRegister, while reading and writing values goes to CameraTool, past any version
 * CameraToolRegister may have. The class keeps no state of its own, and each result is returned
 * unchanged.
 */
#include "CameraToolRegisterWithCallback.h"

namespace orvane {

// The qualified call is not dispatched virtually; an unqualified one would come back to this
// override and recurse without end.
bool CameraToolRegisterWithCallback::getParamInfo(std::string name, IntParameterInfo& out) {
    return CameraToolRegister::getParamInfo(std::move(name), out);
}

bool CameraToolRegisterWithCallback::getParamInfo(std::string name, FloatParameterInfo& out) {
    return CameraToolRegister::getParamInfo(std::move(name), out);
}

bool CameraToolRegisterWithCallback::getParamInfo(std::string name, BoolParameterInfo& out) {
    return CameraToolRegister::getParamInfo(std::move(name), out);
}

bool CameraToolRegisterWithCallback::getParamInfo(std::string name, EnumParameterInfo& out) {
    return CameraToolRegister::getParamInfo(std::move(name), out);
}

// Naming CameraTool here, not the direct base, is what selects the getter-based path; the other
// value overloads do the same.
bool CameraToolRegisterWithCallback::getParam(std::string name, int& value) {
    return CameraTool::getParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::getParam(std::string name, float& value) {
    return CameraTool::getParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::getParam(std::string name, bool& value) {
    return CameraTool::getParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::getParam(std::string name, std::string& value) {
    return CameraTool::getParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::setParam(std::string name, const int& value) {
    return CameraTool::setParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::setParam(std::string name, const float& value) {
    return CameraTool::setParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::setParam(std::string name, const bool& value) {
    return CameraTool::setParam(std::move(name), value);
}

// Without an overload for const char*, a string literal would convert to bool in preference to
// std::string.
bool CameraToolRegisterWithCallback::setParam(std::string name, const char* value) {
    return CameraTool::setParam(std::move(name), value);
}

bool CameraToolRegisterWithCallback::setParam(std::string name, const std::string& value) {
    return CameraTool::setParam(std::move(name), value);
}

}  // namespace orvane
