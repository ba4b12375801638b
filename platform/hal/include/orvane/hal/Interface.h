#pragma once
// Device interfaces: one per opened device, shared by a camera, its sensors and its
// register controllers. Discovery and creation are static operations.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvane/hal/CameraDescription.h"

namespace orvane {

class CtrlFrame;
class DeviceLink;  // the transport behind an interface (internal to the hardware layer)

class Interface {
public:
    // Transport settings a camera passes when it takes the device over.
    struct InterfaceInitInfo {
        uint32_t controlTimeoutMs = 1000;
    };

    virtual ~Interface();

    virtual bool isConnected();
    virtual void initByCamera(const InterfaceInitInfo& info);
    // `count` consecutive 32-bit registers from `address` (addresses 4 apart); empty on failure.
    virtual std::vector<unsigned int> readRegister(unsigned int address, int count);
    virtual bool writeRegister(unsigned int address, unsigned int value);
    // Control-transfer registers: byte blobs by address; 0 on success.
    virtual int controlTransferRead(unsigned int address, unsigned char* buffer, int length);
    virtual int controlTransferWrite(unsigned int address, const unsigned char* buffer, int length);
    virtual bool writeCalibrationFile(std::string path);
    virtual bool readCalibrationData(std::vector<unsigned char>& bytes);

    const CameraDescription& description() const { return description_; }
    // The transport; used by the hardware layer's own classes (register controller, streams).
    const std::shared_ptr<DeviceLink>& link() const { return link_; }

protected:
    Interface(CameraDescription description, std::shared_ptr<DeviceLink> link);

    CameraDescription description_;
    std::shared_ptr<DeviceLink> link_;
};

class UsbInterface : public Interface {
public:
    static std::vector<CameraDescription> findUsbDvsCamera(unsigned short vendorId, unsigned short productId);
    static std::vector<CameraDescription> findUsbFusionCamera(unsigned short vendorId, unsigned short productId);
    // Empty when the device is absent or cannot be opened.
    static std::shared_ptr<Interface> createUsbInterface(CameraDescription description);
    static std::shared_ptr<Interface> createUsbFusionInterface(CameraDescription description);

    // Sends a control frame; true when the reply stands in the same frame.
    bool transferFrame(CtrlFrame& frame);

    UsbInterface(CameraDescription description, std::shared_ptr<DeviceLink> link);
};

class EthInterface : public Interface {
public:
    static std::vector<CameraDescription> findEthDvsCamera();
    static std::shared_ptr<Interface> createEthInterface(CameraDescription description);
    static int ethCameraForceIP(CameraDescription description, unsigned int ip, unsigned int mask,
                                unsigned int gateway);

    bool setEventStream(bool enable);
    bool updateFirmware(std::string path, unsigned int value);

    EthInterface(CameraDescription description, std::shared_ptr<DeviceLink> link);
};

}  // namespace orvane
