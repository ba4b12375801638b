#pragma once
// Synchronisation of the event cameras with the GenX320 sensor: "mode" (standalone, master, slave).

#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Genx320Sync : public CameraToolRegisterWithCallback {
public:
    explicit Genx320Sync(std::shared_ptr<RegisterController> controller);
    ~Genx320Sync() override;

    ToolInfo getToolInfo() override;

    std::string defaultMode;
    std::vector<std::string> modes;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
