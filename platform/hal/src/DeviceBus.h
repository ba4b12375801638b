#pragma once
// The devices the transport reaches: discovery and opening. Implemented by the simulated bus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvane/hal/CameraDescription.h"

namespace orvane {

class DeviceLink;

class DeviceBus {
public:
    enum class DeviceClass { UsbEventCamera, EthernetCamera, UsbFusionCamera };

    // The transport of this build.
    static DeviceBus& instance();

    virtual ~DeviceBus() = default;

    // Plugged devices of the class; USB classes only those with the ids. Opens nothing.
    virtual std::vector<CameraDescription> discover(DeviceClass deviceClass, uint16_t vendorId,
                                                    uint16_t productId) = 0;
    // The device of that class and serial number; null when it is absent, unplugged or
    // refuses to be opened.
    virtual std::shared_ptr<DeviceLink> open(DeviceClass deviceClass, const std::string& serialNumber) = 0;
    // False when no plugged Ethernet device has that serial number.
    virtual bool forceIp(const std::string& serialNumber, uint32_t ip, uint32_t mask, uint32_t gateway) = 0;
};

}  // namespace orvane
