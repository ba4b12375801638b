#pragma once
// Driver of the IMX636 event sensor: four constant register sequences plus named field writes.

#include <memory>

#include "sensor/Sensor.h"

namespace orvane {

class Imx6x6Sensor : public Sensor {
public:
    // Bring-up, about 2.5 s of register waits; leaves the sensor stopped.
    int init(std::shared_ptr<Interface> interface) override;
    // Starts the stream, then the sensor.
    int start() override;
    // Stops the sensor, then the stream.
    int stop() override;

    // Field writes used by init; each writes nothing without writeRegisterCallback.
    void temperatureInit();
    void controlLifo(bool lifoEnable, bool lifoOutEnable, bool lifoCountEnable);
    void controlIphMirror(bool enable);
    void timeBaseConfig(bool timeBaseMode, bool externalMode);

private:
    // False, with an error line, when the callback is not set.
    bool hasSequenceCallback() const;
    bool hasWriteRegisterCallback() const;
};

}  // namespace orvane
