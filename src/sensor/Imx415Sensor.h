#pragma once
// Driver of the IMX415 frame sensor of the fusion camera: no register sequence, switched on
// and off through the control-transfer register "aps_ctrl". writeRegisterWithControlTransferCallback
// must be set before init.

#include <cstdint>
#include <memory>

#include "sensor/Sensor.h"

namespace orvane {

// The sensor's frame size; a ThreadSanitizer build makes it a quarter each way (CMakeLists.txt).
#ifdef ORVANE_SMALL_FUSION_FRAMES
inline constexpr int32_t kImx415FrameWidth = 960;
inline constexpr int32_t kImx415FrameHeight = 540;
#else
inline constexpr int32_t kImx415FrameWidth = 3840;
inline constexpr int32_t kImx415FrameHeight = 2160;
#endif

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
