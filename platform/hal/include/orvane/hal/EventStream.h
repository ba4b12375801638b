#pragma once
// Stream transfers: raw buffers of one device endpoint, in arrival order.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class Interface;

enum class UsbDataTransferEndpoint : uint8_t {
    DvsEvents = 0x52,
    ApsFrames = 0x53,
};

// One transfer of an endpoint; an EventStream takes it over.
class DataTransfer {
public:
    struct Settings {
        uint32_t mode;         // transfer kind (2: bulk streaming)
        uint32_t bufferSize;   // bytes per buffer
        uint8_t bufferCount;   // buffers in flight
        UsbDataTransferEndpoint endpoint;
    };

    DataTransfer(std::shared_ptr<Interface> interface, Settings settings);
    ~DataTransfer();

    const Settings& settings() const { return settings_; }
    const std::shared_ptr<Interface>& interface() const { return interface_; }

private:
    std::shared_ptr<Interface> interface_;
    Settings settings_;
};

std::unique_ptr<DataTransfer> createDataTransferUniquePtr(std::shared_ptr<Interface> interface, uint32_t mode,
                                                          uint32_t bufferSize, uint8_t bufferCount,
                                                          UsbDataTransferEndpoint endpoint);

class EventStream {
public:
    using Buffer = std::shared_ptr<std::vector<unsigned char>>;

    explicit EventStream(std::unique_ptr<DataTransfer> transfer);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Data reaches the stream only while it is started; stop drops what is queued.
    void start();
    void stop();
    bool isStarted() const;

    // Positive (the number of buffers ready, at most 32767) when a buffer is ready;
    // zero after a bounded wait (about 100 ms) without data. New data, start(), stop() and
    // an unplug cut the wait short; a stopped stream waits too (a loop polling it does not
    // spin) and returns zero.
    int16_t waitNextBuffer();
    // The next buffer in arrival order; empty when there is none.
    std::optional<Buffer> getLatestBuffer();

    const DataTransfer& transfer() const { return *transfer_; }

private:
    void noteIdle();

    struct Impl;
    std::unique_ptr<DataTransfer> transfer_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
