#pragma once
// JSON configuration files over a camera's tool registry: one object, tool name to an object of
// parameter name to value. Shared by the event and the fusion camera; each passes a log
// function so that the messages carry its own source path.

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "camera/ToolRegistry.h"

namespace orvane {

class CameraConfigFile {
public:
    CameraConfigFile(const ToolRegistry& tools, CameraLogFunction log);

    // Writes every Int, Float, Bool and Enum parameter; false when `path` does not open.
    bool exportParams(const std::string& path);
    // Hands each value to the setter chosen by its JSON type; false when `path` does not open or
    // a setter throws (which stops the load). JSON syntax errors reach the caller.
    bool loadParams(const std::string& path);

private:
    nlohmann::json toolParams(CameraTool& tool);
    // False when a setter threw.
    bool applyTool(const std::string& toolName, const nlohmann::json& params);
    // True when a setter was called.
    bool applyValue(CameraTool& tool, const std::string& name, const nlohmann::json& value);
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const ToolRegistry& tools;
    CameraLogFunction logFunction;
};

}  // namespace orvane
