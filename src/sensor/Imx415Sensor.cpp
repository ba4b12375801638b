/*
 * Switches the frame sensor on and off through one control register and keeps its data stream in
 * step. init must come first, since it makes the stream that start and stop use.
 */
#include "sensor/Imx415Sensor.h"

#include "orvane/base/Logger.h"

namespace orvane {

namespace {
constexpr uint8_t kFrameBufferCount = 1;
const char* const kControlRegister = "aps_ctrl";
}  // namespace

Imx415Sensor::Imx415Sensor() : width(kImx415FrameWidth), height(kImx415FrameHeight) {}

int Imx415Sensor::init(std::shared_ptr<Interface> interface) {
    // One NV12 frame (12 bits per pixel) per buffer.
    const auto frameBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3 / 2;
    // At 3840 x 2160 this is 12441600 bytes for the single buffer.
    replaceEventStream(std::move(interface), frameBytes, kFrameBufferCount, UsbDataTransferEndpoint::ApsFrames);
    initialized = true;
    writeRegisterWithControlTransferCallback(kControlRegister, 0);
    ORVANE_LOG(2, "Imx415Sensor init success!");
    return 0;
}

int Imx415Sensor::start() {
    if (!initialized) {
        ORVANE_LOG(4, "Please initialize the Imx415Sensor first!");
        return -1;
    }
    eventStream->start();
    writeRegisterWithControlTransferCallback(kControlRegister, 1);
    return 0;
}

int Imx415Sensor::stop() {
    // Before init there is no stream to stop, so this counts as success, whereas start fails with
    // -1.
    if (!initialized) return 0;
    eventStream->stop();
    writeRegisterWithControlTransferCallback(kControlRegister, 0);
    return 0;
}

}  // namespace orvane
