#pragma once
// The sensor-driver base. A driver never holds the register controller: the camera binds
// the callbacks to its controller right after creating the driver, before init.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/hal/EventStream.h"
#include "orvane/hal/Interface.h"
#include "orvane/hal/RegisterController.h"

namespace orvane {

class Sensor {
public:
    virtual ~Sensor() = default;

    // Each returns 0 on success, -1 on failure.
    virtual int init(std::shared_ptr<Interface> interface) = 0;
    virtual int start() = 0;
    virtual int stop() = 0;

protected:
    // Destroys the former stream, if any, after making the new one.
    void replaceEventStream(std::shared_ptr<Interface> interface, uint32_t bufferSize, uint8_t bufferCount,
                            UsbDataTransferEndpoint endpoint);

    // Field writes the event-sensor drivers share; the caller has checked writeRegisterCallback.
    void writeTemperatureInitFields();
    void writeTimeBaseModeFields(bool timeBaseMode, bool externalMode);
    void writeSyncPadField(bool timeBaseMode, bool externalMode);

public:
    std::unique_ptr<EventStream> eventStream;
    std::function<void(const std::string& reg, unsigned value)> writeRegisterWithControlTransferCallback;
    std::function<void(const std::string& reg, const std::string& field, unsigned value)> writeRegisterCallback;
    std::function<void(const std::vector<RegisterOperation>&)> sequenceCallback;
    bool initialized = false;
};

}  // namespace orvane
