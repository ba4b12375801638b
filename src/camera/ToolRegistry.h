#pragma once
// Lookups over a camera's tool registry, shared by the event and the fusion camera (each logs
// its own messages).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvane/base/Types.h"
#include "orvane/hal/CameraTool.h"

namespace orvane {

using ToolRegistry = std::map<ToolType, std::shared_ptr<CameraTool>>;
// Logs one message with the calling camera's source path.
using CameraLogFunction = std::function<void(int level, const std::string& message)>;

// Empty when the registry has no tool of that type.
std::shared_ptr<CameraTool> findTool(const ToolRegistry& tools, ToolType type);
// As findTool, logging "Tool not found" (level 4) when there is none.
std::shared_ptr<CameraTool> lookUpTool(const ToolRegistry& tools, ToolType type, const CameraLogFunction& log);
// The description of the tool of that type; logs "Tool not found" and throws
// std::runtime_error("Tool not found") when there is none.
ToolInfo lookUpToolInfo(const ToolRegistry& tools, ToolType type, const CameraLogFunction& log);
// The first tool in ToolType order whose ToolInfo::name equals `name` byte for byte.
std::shared_ptr<CameraTool> findToolByName(const ToolRegistry& tools, const std::string& name);
// Every tool's own description, in ToolType order.
std::vector<ToolInfo> allToolsInfo(const ToolRegistry& tools);

}  // namespace orvane
