#pragma once
// Driver of the GenX320 event sensor. Its bring-up leaves the sensor streaming, so start and
// stop only open and close the data stream.

#include <memory>

#include "sensor/Sensor.h"

namespace orvane {

class Genx320Sensor : public Sensor {
public:
    int init(std::shared_ptr<Interface> interface) override;
    int start() override;
    int stop() override;

    // Field writes used by init; each writes nothing without writeRegisterCallback.
    void temperatureInit();
    // Only lifoEnable has an effect on this sensor.
    void controlLifo(bool lifoEnable, bool lifoOutEnable, bool lifoCountEnable);
    void controlIphMirror(bool enable);
    void timeBaseConfig(bool timeBaseMode, bool externalMode);

private:
    // False, with an error line, when the callback is not set.
    bool hasSequenceCallback() const;
    bool hasWriteRegisterCallback() const;
};

}  // namespace orvane
