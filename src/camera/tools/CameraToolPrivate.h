#pragma once
// The parameter model every camera tool shares: a table of parameter records keyed by the tool's
// prefix followed directly by the plain parameter name, and its lookups. Inline, because the
// hardware layer's halves of the tools derive from these classes.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "orvane/base/Logger.h"
#include "orvane/base/Types.h"
#include "orvane/hal/CameraTool.h"
#include "orvane/hal/RegisterController.h"

namespace orvane {

class CameraToolBasePrivate : public CameraTool {
public:
    explicit CameraToolBasePrivate(std::string prefix) : CameraTool(std::move(prefix)) {}
    ~CameraToolBasePrivate() override = 0;
    // The records' getters and setters are bound to this very object.
    CameraToolBasePrivate(const CameraToolBasePrivate&) = delete;
    CameraToolBasePrivate& operator=(const CameraToolBasePrivate&) = delete;

    // Keyed by plain name; where two keys share a plain name, the record whose key sorts last wins.
    std::map<std::string, BasicParameterInfo> getAllParamInfo() override {
        std::map<std::string, BasicParameterInfo> all;
        for (const auto& entry : paramMap) {
            const FullParamteterInfo& record = entry.second;
            BasicParameterInfo& basic = all[record.name];
            basic.name = record.name;
            basic.description = record.description;
            basic.type = record.type;
        }
        return all;
    }

    // Each copies the record of `name` into `out`; false, with `out` untouched, when the tool has
    // no such parameter of the overload's type.
    bool getParamInfo(std::string name, IntParameterInfo& out) override {
        return copyInfo(std::move(name), ToolParameterType::Int, out);
    }
    bool getParamInfo(std::string name, FloatParameterInfo& out) override {
        return copyInfo(std::move(name), ToolParameterType::Float, out);
    }
    bool getParamInfo(std::string name, BoolParameterInfo& out) override {
        return copyInfo(std::move(name), ToolParameterType::Bool, out);
    }
    bool getParamInfo(std::string name, EnumParameterInfo& out) override {
        return copyInfo(std::move(name), ToolParameterType::Enum, out);
    }
    bool getParamInfo(std::string name, StringParameterInfo& out) override {
        return copyInfo(std::move(name), ToolParameterType::String, out);
    }

    // `key` is the full key, prefix included; logs one error line when it fails.
    bool find_param(std::string key, ToolParameterType type) {
        const auto it = paramMap.find(key);
        if (it == paramMap.end()) {
            ORVANE_LOG(4, "Parameter %s not found", key.c_str());
            return false;
        }
        if (it->second.type != type) {
            ORVANE_LOG(4, "Parameter %s is not of type %s", key.c_str(), ToolParameterTypeToString(type).c_str());
            return false;
        }
        return true;
    }

    std::map<std::string, FullParamteterInfo> paramMap;

private:
    // std::get throws std::bad_variant_access for a record whose info disagrees with its type.
    template <typename Info>
    bool copyInfo(std::string name, ToolParameterType type, Info& out) {
        const std::string key = prefix + name;
        if (!find_param(key, type)) {
            return false;
        }
        out = std::get<Info>(paramMap.find(key)->second.info);
        return true;
    }
};

inline CameraToolBasePrivate::~CameraToolBasePrivate() = default;

class CameraToolRegister : public CameraToolBasePrivate {
public:
    CameraToolRegister(std::string prefix, std::shared_ptr<RegisterController> controller)
        : CameraToolBasePrivate(std::move(prefix)), registerController(std::move(controller)) {}
    ~CameraToolRegister() override = 0;

    // The camera's controller, shared with the camera and its sensor.
    std::shared_ptr<RegisterController> registerController;
};

inline CameraToolRegister::~CameraToolRegister() = default;

}  // namespace orvane
