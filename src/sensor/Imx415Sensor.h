#pragma once
// Driver of the IMX415 frame sensor of the fusion camera: no register sequence, switched on
// and off through the control-transfer register "aps_ctrl". writeRegisterWithControlTransferCallback
// must be set before init.

#include <cstdint>
#include <memory>

#include "sensor/Sensor.h"

namespace orvane {

class Imx415Sensor : public Sensor {
public:
    Imx415Sensor();

    // Makes the frame stream and leaves the sensor off; always 0.
    int init(std::shared_ptr<Interface> interface) override;
    // Starts the stream, then switches the sensor on.
    int start() override;
    // Stops the stream, then switches the sensor off; 0, and nothing done, before init.
    int stop() override;

    int32_t width;
    int32_t height;
};

}  // namespace orvane
