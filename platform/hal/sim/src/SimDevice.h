/*
 * Holds the state behind a simulated device and sets how it is guarded. Flags for plugging,
 * opening and the event switch are atomics read without a lock; registers, blobs, replies and logs
 * share mutex_; replacing the generator has a separate mutex. Event and frame data bypass the
 * register state and go through two channels created with the device.
 */
#pragma once
// One simulated device: what the tests see (sim::Device) and what the hardware layer talks
// to (DeviceLink), over the same state.

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "DeviceLink.h"
#include "GeneratorThread.h"
#include "StreamChannel.h"
#include "orvane/sim/SimBus.h"

namespace orvane::sim {

// Test calls prepare what the link calls then return, and link calls leave the records that the
// log getters copy out. The getters return copies, so a caller can walk a log while the device
// goes on adding to it.
class SimDevice final : public Device, public DeviceLink {
public:
    SimDevice(CameraDescription description, DeviceKind kind);
    ~SimDevice() override;

    // Unplugged for good, generator stopped.
    void markDetached();
    // Only reports the flag: no operation of this class checks it, so whoever opens the device has
    // to ask.
    bool isOpenable() const { return openable_; }
    void noteForceIp(const ForceIpRecord& record);

    // Device
    const CameraDescription& description() const override { return description_; }
    DeviceKind kind() const override { return kind_; }
    void setOpenable(bool openable) override { openable_ = openable; }
    void unplug() override;
    void replug() override;
    // Also answers for DeviceLink. Once detached_ is set the result stays false, whatever plugged_
    // says.
    bool isPlugged() const override { return plugged_ && !detached_; }
    uint32_t peekRegister(uint32_t address) const override;
    void pokeRegister(uint32_t address, uint32_t value) override;
    std::vector<RegisterAccess> registerLog() const override;
    void clearRegisterLog() override;
    std::vector<uint8_t> controlBlob(uint32_t address) const override;
    void setControlBlob(uint32_t address, std::vector<uint8_t> bytes) override;
    void failControlReads(bool fail) override;
    void failControlWrites(bool fail) override;
    std::vector<ControlFrameRecord> controlFrameLog() const override;
    void clearControlFrameLog() override;
    void setControlReply(uint32_t command, ControlReply reply) override;
    void setCalibrationData(std::optional<std::vector<uint8_t>> bytes) override;
    std::vector<std::string> calibrationFilesWritten() const override;
    std::vector<bool> eventStreamSwitchLog() const override;
    std::vector<std::pair<std::string, uint32_t>> firmwareUpdateLog() const override;
    void setFirmwareUpdateResult(bool ok) override;
    std::vector<ForceIpRecord> forceIpLog() const override;
    // False when the buffer was turned away, for instance because the device is unplugged.
    bool push(UsbDataTransferEndpoint endpoint, std::vector<uint8_t> bytes) override;
    bool isStreamStarted(UsbDataTransferEndpoint endpoint) const override;
    void waitUntilDelivered(UsbDataTransferEndpoint endpoint) const override;
    void setMaxQueued(UsbDataTransferEndpoint endpoint, size_t buffers) override;
    void setMaxQueued(size_t buffers) override;
    std::vector<DataTransfer::Settings> transfersCreated() const override;
    void startSceneGenerator(const SceneSettings& scene, double speed) override;
    bool startReplayGenerator(const std::string& rawFilePath, double speed, size_t chunkBytes,
                              bool loop) override;
    void startFusionGenerator(const FusionSettings& settings, double speed) override;
    void stopGenerator() override;
    // The counts restart from zero with each generator start; push() does not add to them.
    uint64_t generatedEventCount() const override { return generated_.events; }
    uint64_t generatedFrameCount() const override { return generated_.frames; }
    uint64_t generatedMarkerCount() const override { return generated_.markers; }
    uint64_t generatedFrameBuffers() const override { return generated_.frameBuffers; }

    // DeviceLink
    void addRegisterDefaults(const std::vector<RegisterDefault>& defaults) override;
    LinkResult readWord(uint32_t address, uint32_t& value, RegisterNames names) override;
    LinkResult writeWord(uint32_t address, uint32_t value, RegisterNames names) override;
    LinkResult writeMasked(uint32_t address, uint32_t value, uint32_t mask, RegisterNames names) override;
    LinkResult readField(uint32_t address, uint32_t mask, unsigned shift, uint32_t& value,
                         RegisterNames names) override;
    LinkResult writeField(uint32_t address, uint32_t mask, unsigned shift, uint32_t value,
                          RegisterNames names) override;
    LinkResult wait(uint32_t delayUs) override;
    LinkResult controlRead(uint32_t address, uint8_t* buffer, size_t length, RegisterNames names,
                           std::optional<uint32_t> resetValue) override;
    LinkResult controlWrite(uint32_t address, const uint8_t* buffer, size_t length, RegisterNames names) override;
    LinkResult transferFrame(CtrlFrame& frame) override;
    LinkResult readCalibration(std::vector<uint8_t>& bytes) override;
    void noteCalibrationFile(const std::string& path) override;
    LinkResult setEventStream(bool enable) override;
    LinkResult updateFirmware(const std::string& path, uint32_t value) override;
    std::shared_ptr<StreamChannel> channel(UsbDataTransferEndpoint endpoint) override;
    void noteTransfer(const DataTransfer::Settings& settings) override;

private:
    // Kept apart from the written values, so a write never overwrites a register's default or its
    // name.
    struct KnownRegister {
        uint32_t defaultValue;
        std::string name;
    };

    // Callers hold mutex_.
    uint32_t wordAt(uint32_t address) const;
    // Reads known_ and appends to registerLog_, without locking either itself.
    void log(RegisterAccess::Kind kind, uint32_t address, uint32_t value, uint32_t mask, RegisterNames names);

    // Shared by push(), which passes a null cancel, and the generator's callback.
    bool pushBuffer(UsbDataTransferEndpoint endpoint, StreamChannel::Buffer bytes, const std::atomic<bool>* cancel);
    // The channels are those the source feeds: events alone for scene and replay, both for fusion.
    void startGenerator(std::unique_ptr<BufferSource> source, double speed,
                        std::vector<std::shared_ptr<StreamChannel>> channels);
    void setChannelsOpen(bool open);

    const CameraDescription description_;
    const DeviceKind kind_;
    std::atomic<bool> openable_{true};
    // Two flags because they end differently: replug() sets this one again, while nothing clears
    // detached_.
    std::atomic<bool> plugged_{true};
    std::atomic<bool> detached_{false};
    // Starts off, so an Ethernet camera delivers no events before setEventStream(true). Atomic
    // because pushBuffer() reads it without mutex_.
    std::atomic<bool> eventStreamOn_{false};
    // The pointers never change, so channel() can return them without a lock, and a holder's share
    // keeps the channel alive after the device is gone.
    const std::shared_ptr<StreamChannel> events_;
    const std::shared_ptr<StreamChannel> frames_;

    mutable std::mutex mutex_;  // everything below but the generator
    // Holds only addresses that were written or poked; wordAt() falls back to known_ for the rest.
    std::unordered_map<uint32_t, uint32_t> registers_;
    std::unordered_map<uint32_t, KnownRegister> known_;
    std::vector<RegisterAccess> registerLog_;
    // Control-transfer data, a separate address space from registers_: the same address can hold
    // different content in each.
    std::map<uint32_t, std::vector<uint8_t>> blobs_;
    bool failControlReads_ = false;
    bool failControlWrites_ = false;
    std::vector<ControlFrameRecord> frameLog_;
    std::map<uint32_t, ControlReply> replies_;
    // Unset at first, so reading the calibration fails until a test supplies bytes.
    std::optional<std::vector<uint8_t>> calibration_;
    std::vector<std::string> calibrationFiles_;
    std::vector<bool> switchLog_;
    std::vector<std::pair<std::string, uint32_t>> firmwareLog_;
    bool firmwareResult_ = true;
    std::vector<ForceIpRecord> forceIpLog_;
    std::vector<DataTransfer::Settings> transfers_;

    // Held for the whole of a start or stop, so two callers cannot replace the generator at the
    // same time.
    std::mutex generatorMutex_;
    std::unique_ptr<GeneratorThread> generator_;
    // Handed to the generator but declared after it, so it would be destroyed first; the
    // destructor therefore stops the generator explicitly.
    GeneratorCounts generated_;
};

}  // namespace orvane::sim
