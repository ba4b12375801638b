// Configuration files applied to a simulated GenX320 camera with its real tools. Any input may
// be rejected with a JSON parse error; nothing may crash, hang or throw anything else.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "camera/Pellam320Camera.h"
#include "orvane/base/Logger.h"
#include "orvane/sim/SimBus.h"

namespace {

orvane::Pellam320Camera& camera() {
    static std::unique_ptr<orvane::Pellam320Camera> instance = [] {
        orvane::Logger::Instance().setLevel(5);
        orvane::sim::setWaitScale(0);
        auto device = orvane::sim::attachUsbCamera(orvane::sim::makeDescription("FUZZ", 0x04B5, 0x0003));
        auto made = std::make_unique<orvane::Pellam320Camera>(device->description());
        made->init();
        return made;
    }();
    return *instance;
}

const std::string& configPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("orvane_fuzz_config_" + std::to_string(getpid()) + ".json"))
            .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream file(configPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        camera().loadCameraConfigParams(configPath());
    } catch (const nlohmann::json::parse_error&) {
    } catch (const nlohmann::json::out_of_range&) {  // numbers beyond the double range
    }
    return 0;
}
