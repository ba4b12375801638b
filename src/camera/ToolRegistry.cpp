/*
 * Searches the tool map by type or name and collects the tools' descriptions.
 */
#include "camera/ToolRegistry.h"

namespace orvane {

std::shared_ptr<CameraTool> findTool(const ToolRegistry& tools, ToolType type) {
    const auto found = tools.find(type);
    return found == tools.end() ? nullptr : found->second;
}

std::shared_ptr<CameraTool> findToolByName(const ToolRegistry& tools, const std::string& name) {
    // Names live in the tools, not in the map, so this is a linear scan; it dereferences the
    // entries, which must therefore not be null.
    for (const auto& entry : tools) {
        std::shared_ptr<CameraTool> tool = entry.second;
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
