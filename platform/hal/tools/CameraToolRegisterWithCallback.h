#pragma once
// Base of the register-backed tools whose parameters are read and written through the getters and
// setters bound in their records. The typed operations go through the shared CameraTool logic:
// look the record up, check the value against its limits or allowed values, call the function.

#include <memory>
#include <string>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

class CameraToolRegisterWithCallback : public CameraToolRegister {
public:
    CameraToolRegisterWithCallback(std::string prefix, std::shared_ptr<RegisterController> controller)
        : CameraToolRegister(std::move(prefix), std::move(controller)) {}
    ~CameraToolRegisterWithCallback() override = default;

    using CameraToolRegister::getParamInfo;
    bool getParamInfo(std::string name, IntParameterInfo& out) override;
    bool getParamInfo(std::string name, FloatParameterInfo& out) override;
    bool getParamInfo(std::string name, BoolParameterInfo& out) override;
    bool getParamInfo(std::string name, EnumParameterInfo& out) override;

    bool getParam(std::string name, int& value) override;
    bool getParam(std::string name, float& value) override;
    bool getParam(std::string name, bool& value) override;
    bool getParam(std::string name, std::string& value) override;

    using CameraToolRegister::setParam;
    bool setParam(std::string name, const int& value) override;
    bool setParam(std::string name, const float& value) override;
    bool setParam(std::string name, const bool& value) override;
    bool setParam(std::string name, const char* value) override;
    bool setParam(std::string name, const std::string& value) override;
};

}  // namespace orvane
