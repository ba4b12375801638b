#pragma once
// The transport to one device, behind an Interface. This build's transport is the simulated
// bus (platform/hal/sim); a USB or network transport would implement the same operations.
// The transport never logs: the hardware layer's classes report failures to the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/hal/CameraDescription.h"
#include "orvane/hal/EventStream.h"

namespace orvane {

class CtrlFrame;
class StreamChannel;

enum class LinkResult { Ok, Disconnected, Failed };

// Names a register access carries into the device's log; null where the caller does not
// know them (the device then names the register from the maps registered with it).
struct RegisterNames {
    const char* reg = nullptr;
    const char* field = nullptr;
};

// The reset value of one register of a map registered with the device.
struct RegisterDefault {
    uint32_t address;
    uint32_t value;
    std::string name;  // without the controller prefix
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    virtual bool isPlugged() const = 0;

    // Addresses never written read these defaults; an address already known keeps its first.
    virtual void addRegisterDefaults(const std::vector<RegisterDefault>& defaults) = 0;
    virtual LinkResult readWord(uint32_t address, uint32_t& value, RegisterNames names) = 0;
    virtual LinkResult writeWord(uint32_t address, uint32_t value, RegisterNames names) = 0;
    virtual LinkResult writeMasked(uint32_t address, uint32_t value, uint32_t mask, RegisterNames names) = 0;
    // Field access: `mask` selects the field's bits within the word, `shift` is its lowest bit.
    // The write is one read-modify-write on the device.
    virtual LinkResult readField(uint32_t address, uint32_t mask, unsigned shift, uint32_t& value,
                                 RegisterNames names) = 0;
    virtual LinkResult writeField(uint32_t address, uint32_t mask, unsigned shift, uint32_t value,
                                  RegisterNames names) = 0;
    // Returns after the delay (scaled by the transport's time setting).
    virtual LinkResult wait(uint32_t delayUs) = 0;

    // Control-transfer registers: byte blobs by address. A read fills all `length` bytes; an address
    // never written reads `resetValue` (the register's reset value from the caller's map) as four
    // little-endian bytes, or zeros where the caller names none.
    virtual LinkResult controlRead(uint32_t address, uint8_t* buffer, size_t length, RegisterNames names,
                                   std::optional<uint32_t> resetValue) = 0;
    virtual LinkResult controlWrite(uint32_t address, const uint8_t* buffer, size_t length,
                                    RegisterNames names) = 0;

    // Replaces the frame's payload with the reply; Failed when the device refuses it.
    virtual LinkResult transferFrame(CtrlFrame& frame) = 0;

    // Failed when the device holds no calibration bytes.
    virtual LinkResult readCalibration(std::vector<uint8_t>& bytes) = 0;
    virtual void noteCalibrationFile(const std::string& path) = 0;

    virtual LinkResult setEventStream(bool enable) = 0;
    virtual LinkResult updateFirmware(const std::string& path, uint32_t value) = 0;

    // The endpoint's channel; null for an endpoint the device does not have.
    virtual std::shared_ptr<StreamChannel> channel(UsbDataTransferEndpoint endpoint) = 0;
    virtual void noteTransfer(const DataTransfer::Settings& settings) = 0;
};

}  // namespace orvane
