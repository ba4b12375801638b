#pragma once
// The concrete event camera: opens the device, chooses the sensor by the description's USB ids
// (GenX320 320 x 320 for 04b5:0003, IMX636 1280 x 720 otherwise), builds the register
// controller, decoder, sensor driver and the seven tools, and starts the stream.

#include <cstdint>
#include <string>

#include "camera/DvsCameraPrivate.h"
#include "orvane/base/RawEventStreamFormat.h"

namespace orvane {

class DvsEventCamera : public DvsCameraPrivate {
public:
    explicit DvsEventCamera(CameraDescription description);
    ~DvsEventCamera() override;

    bool isConnected() override;
    // -1 when the sensor does not start; an Ethernet camera's event stream is switched on after it.
    int start() override;
    uint16_t getWidth() override;
    uint16_t getHeight() override;
    // Ethernet cameras only; false on USB and before init.
    bool updateCameraFirmware(std::string path, unsigned int value) override;
    // 0 on success or when already done; -1 when no device interface can be made.
    int init() override;
    RawEventStreamFormat getRawEventStreamFormat() override;

    // IMX636: the chip identity and the two status bits of 0xF128; GenX320: the connection.
    bool checkSensor();

private:
    // Makes the interface by the description's interface type; false when there is none.
    bool openInterface();
    void createSensor();
    void createTools();

    uint16_t width = 1280;
    uint16_t height = 720;
    RawEventStreamFormat rawEventStreamFormat;
    bool isGenx320 = false;
};

}  // namespace orvane
