#pragma once
// Lookups over a camera's tool registry, shared by the event and the fusion camera (each logs
// its own messages).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvane/base/Types.h"
#include "orvane/hal/CameraTool.h"

namespace orvane {

using ToolRegistry = std::map<ToolType, std::shared_ptr<CameraTool>>;

// Empty when the registry has no tool of that type.
std::shared_ptr<CameraTool> findTool(const ToolRegistry& tools, ToolType type);
// The first tool in ToolType order whose ToolInfo::name equals `name` byte for byte.
std::shared_ptr<CameraTool> findToolByName(const ToolRegistry& tools, const std::string& name);
// Every tool's own description, in ToolType order.
std::vector<ToolInfo> allToolsInfo(const ToolRegistry& tools);

}  // namespace orvane
