#pragma once
// The value record of one attached camera, produced by discovery.

#include <cstdint>
#include <string>

namespace orvane {

struct CameraDescription {
    std::string serialNumber;  // the camera's key everywhere
    std::string manufacturer;
    std::string productName;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int32_t interfaceType = 0;  // 0 USB, 1 Ethernet
    std::string ipAddress;
    std::string macAddress;
    std::string firmwareVersion;
    std::string busPath;
    uint64_t deviceId = 0;
    std::string displayName;
};

}  // namespace orvane
