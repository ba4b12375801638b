/*
 * Brings up, starts and stops an event sensor through two callbacks that must be set beforehand:
 * one runs whole register sequences, the other writes single named fields. init replaces the
 * stream, runs the stop sequence, loads both init sequences and then applies the field writes in a
 * fixed order with short waits. start and stop need just the sequence callback, and initialized
 * records that init reached its end.
 */
#include "sensor/Imx6x6Sensor.h"

#include "orvane/base/Logger.h"
#include "sensor/Imx636Sequences.h"
#include "sensor/NanoSleep.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
constexpr uint32_t kEventBufferSize = 131072;
constexpr uint8_t kEventBufferCount = 20;
constexpr unsigned kTimeBaseReserved = 100;
}  // namespace

int Imx6x6Sensor::init(std::shared_ptr<Interface> interface) {
    replaceEventStream(std::move(interface), kEventBufferSize, kEventBufferCount, UsbDataTransferEndpoint::DvsEvents);
    // Without a sequence callback init ends here, with the new stream already in place and
    // initialized left as it was.
    if (!hasSequenceCallback()) return -1;
    sequenceCallback(imx636StopSequence);
    sequenceCallback(imx636InitSequence1);
    sequenceCallback(imx636InitSequence2);
    temperatureInit();
    controlIphMirror(true);
    nanoSleep(1ms);
    controlLifo(true, true, true);
    // With timeBaseMode false, time_base_mode and external_mode_enable become 0, external_mode
    // becomes 1, and the sync pad is not written.
    timeBaseConfig(false, true);
    initialized = true;
    ORVANE_LOG(2, "Imx6x6Sensor init success!");
    return 0;
}

int Imx6x6Sensor::start() {
    if (!initialized) {
        ORVANE_LOG(4, "Please initialize the Imx6x6Sensor first!");
        return -1;
    }
    eventStream->start();
    if (!hasSequenceCallback()) return -1;
    sequenceCallback(imx636StartSequence);
    return 0;
}

int Imx6x6Sensor::stop() {
    if (!hasSequenceCallback()) return -1;
    // The sensor is told to stop while the stream still runs, the reverse of the order in start.
    sequenceCallback(imx636StopSequence);
    // A stop before any init has no stream to stop.
    if (eventStream) eventStream->stop();
    return 0;
}

void Imx6x6Sensor::temperatureInit() {
    if (hasWriteRegisterCallback()) writeTemperatureInitFields();
}

void Imx6x6Sensor::controlLifo(bool lifoEnable, bool lifoOutEnable, bool lifoCountEnable) {
    if (!hasWriteRegisterCallback()) return;
    // When both are requested, lifo_en goes first and gets 1 ms before lifo_out_en; a single flag
    // gets no wait and leaves the other field as it is.
    if (lifoEnable && lifoOutEnable) {
        writeRegisterCallback("lifo_ctrl", "lifo_en", 1);
        nanoSleep(1ms);
        writeRegisterCallback("lifo_ctrl", "lifo_out_en", 1);
        nanoSleep(1ms);
    } else if (lifoEnable) {
        writeRegisterCallback("lifo_ctrl", "lifo_en", 1);
    } else if (lifoOutEnable) {
        writeRegisterCallback("lifo_ctrl", "lifo_out_en", 1);
    } else {
        writeRegisterCallback("lifo_ctrl", "lifo_en", 0);
        writeRegisterCallback("lifo_ctrl", "lifo_out_en", 0);
    }
    writeRegisterCallback("lifo_ctrl", "lifo_cnt_en", lifoCountEnable);
}

void Imx6x6Sensor::controlIphMirror(bool enable) {
    if (!hasWriteRegisterCallback()) return;
    // iph_mirr_en leads iph_mirr_amp_en by at least 20 us, when switching off as well as on.
    writeRegisterCallback("iph_mirr_ctrl", "iph_mirr_en", enable);
    nanoSleep(20us);
    writeRegisterCallback("iph_mirr_ctrl", "iph_mirr_amp_en", enable);
    nanoSleep(20us);
}

void Imx6x6Sensor::timeBaseConfig(bool timeBaseMode, bool externalMode) {
    if (!hasWriteRegisterCallback()) return;
    writeTimeBaseModeFields(timeBaseMode, externalMode);
    writeRegisterCallback("ro/time_base_ctrl", "Reserved_10_4", kTimeBaseReserved);
    writeSyncPadField(timeBaseMode, externalMode);
}

bool Imx6x6Sensor::hasSequenceCallback() const {
    if (sequenceCallback) return true;
    ORVANE_LOG(4, "Imx6x6Sensor init failed! No sequence callback provided!");
    return false;
}

bool Imx6x6Sensor::hasWriteRegisterCallback() const {
    if (writeRegisterCallback) return true;
    ORVANE_LOG(4, "Imx6x6Sensor init failed! No write register callback provided!");
    return false;
}

}  // namespace orvane
