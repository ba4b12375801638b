/*
 * Creates the stream and performs the field writes that the event-sensor drivers share. The
 * time-base work is split in two so that a driver can put writes of its own between the mode
 * fields and the sync pad. The writes call writeRegisterCallback unchecked, and an empty
 * std::function would throw.
 */
#include "sensor/Sensor.h"

#include "sensor/NanoSleep.h"

namespace orvane {

namespace {
constexpr uint32_t kStreamingTransferMode = 2;
}

void Sensor::replaceEventStream(std::shared_ptr<Interface> interface, uint32_t bufferSize, uint8_t bufferCount,
                                UsbDataTransferEndpoint endpoint) {
    eventStream = std::make_unique<EventStream>(
        createDataTransferUniquePtr(std::move(interface), kStreamingTransferMode, bufferSize, bufferCount, endpoint));
}

void Sensor::writeTemperatureInitFields() {
    using namespace std::chrono_literals;
    writeRegisterCallback("adc_control", "adc_en", 1);
    writeRegisterCallback("adc_control", "adc_clk_en", 1);
    writeRegisterCallback("adc_misc_ctrl", "adc_buf_cal_en", 1);
    nanoSleep(100us);
    writeRegisterCallback("temp_ctrl", "temp_buf_en", 1);
    writeRegisterCallback("temp_ctrl", "temp_buf_cal_en", 1);
    nanoSleep(100us);
    // adc_clk_en stays on through both 100 us waits and is cleared last.
    writeRegisterCallback("adc_control", "adc_clk_en", 0);
}

void Sensor::writeTimeBaseModeFields(bool timeBaseMode, bool externalMode) {
    writeRegisterCallback("ro/time_base_ctrl", "time_base_mode", timeBaseMode);
    writeRegisterCallback("ro/time_base_ctrl", "external_mode", externalMode);
    // The enable follows timeBaseMode, so (false, true) writes external_mode 1 but
    // external_mode_enable 0.
    writeRegisterCallback("ro/time_base_ctrl", "external_mode_enable", timeBaseMode);
}

void Sensor::writeSyncPadField(bool timeBaseMode, bool externalMode) {
    constexpr unsigned kPadSyncExternal = 12;
    constexpr unsigned kPadSyncInternal = 15;
    // With timeBaseMode false the pad keeps its setting, whatever externalMode says.
    if (timeBaseMode)
        writeRegisterCallback("dig_pad2_ctrl", "pad_sync", externalMode ? kPadSyncExternal : kPadSyncInternal);
}

}  // namespace orvane
