/*
 * Brings up the GenX320 and opens or closes its event stream. The sensor is reached through two
 * callbacks, one running whole register sequences and one writing single fields, so they must be
 * set before init. init has to succeed before start, which checks the initialized flag.
 */
#include "sensor/Genx320Sensor.h"

#include "orvane/base/Logger.h"
#include "sensor/Genx320Sequences.h"
#include "sensor/NanoSleep.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
constexpr uint32_t kEventBufferSize = 131072;
constexpr uint8_t kEventBufferCount = 20;
constexpr unsigned kMicrosecondCounterMax = 25;
}  // namespace

int Genx320Sensor::init(std::shared_ptr<Interface> interface) {
    // The stream is replaced before the callback check, so an init that returns -1 has already
    // exchanged it.
    replaceEventStream(std::move(interface), kEventBufferSize, kEventBufferCount, UsbDataTransferEndpoint::DvsEvents);
    if (!hasSequenceCallback()) return -1;
    // The stop sequence runs first, so the init sequence does not depend on whether the sensor was
    // already running.
    sequenceCallback(genx320StopSequence);
    sequenceCallback(genx320InitSequence);
    temperatureInit();
    controlIphMirror(true);
    // Comes on top of the 20 us pause inside controlIphMirror, before the LIFO is enabled.
    nanoSleep(1ms);
    controlLifo(true, true, true);
    timeBaseConfig(false, true);
    initialized = true;
    ORVANE_LOG(2, "Genx320Sensor init success!");
    return 0;
}

int Genx320Sensor::start() {
    if (!initialized) {
        ORVANE_LOG(4, "Please initialize the Genx320Sensor first!");
        return -1;
    }
    eventStream->start();
    return hasSequenceCallback() ? 0 : -1;
}

int Genx320Sensor::stop() {
    if (!hasSequenceCallback()) return -1;
    // A stop before any init has no stream to stop.
    if (eventStream) eventStream->stop();
    return 0;
}

void Genx320Sensor::temperatureInit() {
    if (hasWriteRegisterCallback()) writeTemperatureInitFields();
}

void Genx320Sensor::controlLifo(bool lifoEnable, bool, bool) {
    if (hasWriteRegisterCallback()) writeRegisterCallback("lifo_ctrl", "lifo_en", lifoEnable);
}

void Genx320Sensor::controlIphMirror(bool enable) {
    if (!hasWriteRegisterCallback()) return;
    writeRegisterCallback("iph_mirr_ctrl", "iph_mirr_en", enable);
    nanoSleep(20us);
}

// The two flags shape just the mode fields and the sync pad; the counter maximum and the 64 us
// enable are the same in every mode. init passes false and true.
void Genx320Sensor::timeBaseConfig(bool timeBaseMode, bool externalMode) {
    if (!hasWriteRegisterCallback()) return;
    writeTimeBaseModeFields(timeBaseMode, externalMode);
    writeRegisterCallback("ro/time_base_ctrl", "us_counter_max", kMicrosecondCounterMax);
    writeRegisterCallback("ro/time_base_ctrl", "th_every_64us_en", 1);
    writeSyncPadField(timeBaseMode, externalMode);
}

bool Genx320Sensor::hasSequenceCallback() const {
    if (sequenceCallback) return true;
    ORVANE_LOG(4, "Genx320Sensor init failed! No sequence callback provided!");
    return false;
}

bool Genx320Sensor::hasWriteRegisterCallback() const {
    if (writeRegisterCallback) return true;
    ORVANE_LOG(4, "Genx320Sensor init failed! No write register callback provided!");
    return false;
}

}  // namespace orvane
