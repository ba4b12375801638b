#pragma once
// The keys of a tool's parameter table in ascending order, as the tools that describe themselves
// by their table list them.

#include <map>
#include <string>
#include <vector>

#include "orvane/hal/CameraTool.h"

namespace orvane {

inline std::vector<std::string> parameterKeys(const std::map<std::string, FullParamteterInfo>& paramMap) {
    std::vector<std::string> keys;
    keys.reserve(paramMap.size());
    for (const auto& entry : paramMap) {
        keys.push_back(entry.first);
    }
    return keys;
}

}  // namespace orvane
