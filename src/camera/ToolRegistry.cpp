/*
 * Finds camera tools by type or by name and collects their descriptions. The lookups by type go
 * through findTool and differ only in how they report a missing tool: an empty pointer, a log
 * line, or a log line and an exception.
 */
#include "camera/ToolRegistry.h"

#include <stdexcept>

namespace orvane {

std::shared_ptr<CameraTool> findTool(const ToolRegistry& tools, ToolType type) {
    const auto found = tools.find(type);
    return found == tools.end() ? nullptr : found->second;
}

std::shared_ptr<CameraTool> lookUpTool(const ToolRegistry& tools, ToolType type, const CameraLogFunction& log) {
    std::shared_ptr<CameraTool> tool = findTool(tools, type);
    if (!tool) {
        // The log function must be set, since calling an empty std::function throws
        // std::bad_function_call.
        log(4, "Tool not found");
    }
    return tool;
}

ToolInfo lookUpToolInfo(const ToolRegistry& tools, ToolType type, const CameraLogFunction& log) {
    const std::shared_ptr<CameraTool> tool = findTool(tools, type);
    if (!tool) {
        log(4, "Tool not found");
        throw std::runtime_error("Tool not found");
    }
    return tool->getToolInfo();
}

std::shared_ptr<CameraTool> findToolByName(const ToolRegistry& tools, const std::string& name) {
    for (const auto& entry : tools) {
        std::shared_ptr<CameraTool> tool = entry.second;
        // Entries must hold a tool, as the pointer is used untested.
        if (tool->getToolInfo().name == name) {
            return tool;
        }
    }
    return nullptr;
}

std::vector<ToolInfo> allToolsInfo(const ToolRegistry& tools) {
    std::vector<ToolInfo> infos;
    infos.reserve(tools.size());
    for (const auto& entry : tools) {
        infos.push_back(entry.second->getToolInfo());
    }
    return infos;
}

}  // namespace orvane
