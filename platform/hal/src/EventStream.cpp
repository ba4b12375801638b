/*
 * Connects an event stream to the channel of one device endpoint. Construction takes the channel
 * from the transfer's interface and registers this stream's consumer with it; start, stop, waiting
 * and taking buffers then all go through that channel, and destruction removes the consumer.
 * Missing parts are replaced by inert ones, so a stream without a device can still be called: it
 * logs and never starts.
 */
#include "orvane/hal/EventStream.h"

#include <atomic>

#include "DeviceLink.h"
#include "StreamChannel.h"
#include "orvane/base/Logger.h"
#include "orvane/hal/Interface.h"

namespace orvane {

namespace {

// Bounds each wait, so a polling loop regains control at least about this often even when no data
// arrives.
constexpr std::chrono::milliseconds kWaitLimit{100};

std::string deviceName(const std::shared_ptr<Interface>& interface) {
    return interface ? interface->description().serialNumber : std::string("(none)");
}

}  // namespace

DataTransfer::DataTransfer(std::shared_ptr<Interface> interface, Settings settings)
    : interface_(std::move(interface)), settings_(settings) {
    // Tells the device about the settings once, at construction; without an interface or link
    // there is nobody to tell.
    if (interface_ && interface_->link()) {
        interface_->link()->noteTransfer(settings_);
    }
}

DataTransfer::~DataTransfer() = default;

std::unique_ptr<DataTransfer> createDataTransferUniquePtr(std::shared_ptr<Interface> interface, uint32_t mode,
                                                          uint32_t bufferSize, uint8_t bufferCount,
                                                          UsbDataTransferEndpoint endpoint) {
    // Only logged: the transfer is still made, and a stream built on it refuses to start.
    if (!interface) {
        ORVANE_LOG(4, "Data transfer on endpoint 0x%02X has no device interface", static_cast<unsigned>(endpoint));
    }
    return std::make_unique<DataTransfer>(std::move(interface),
                                          DataTransfer::Settings{mode, bufferSize, bufferCount, endpoint});
}

struct EventStream::Impl {
    std::shared_ptr<StreamChannel> channel;
    bool reachesDevice = false;  // false: the channel is a private one that nothing feeds
    StreamChannel::Consumer consumer;
    std::atomic<bool> idleNoted{false};  // a call on the stopped stream was reported since the last start
};

EventStream::EventStream(std::unique_ptr<DataTransfer> transfer)
    : transfer_(std::move(transfer)), impl_(std::make_unique<Impl>()) {
    if (!transfer_) {
        ORVANE_LOG(4, "Event stream made without a data transfer");
        // A placeholder with a null interface keeps transfer_ non-null, so the other methods can
        // use it unchecked.
        transfer_ = std::make_unique<DataTransfer>(nullptr, DataTransfer::Settings{0, 0, 0, {}});
    }
    const auto& interface = transfer_->interface();
    if (interface && interface->link()) {
        impl_->channel = interface->link()->channel(transfer_->settings().endpoint);
    }
    // Must be recorded before the private channel is put in, since afterwards the pointer is
    // non-null in both cases.
    impl_->reachesDevice = impl_->channel != nullptr;
    if (!impl_->channel) {
        impl_->channel = std::make_shared<StreamChannel>();
    }
    impl_->channel->add(impl_->consumer);
}

// Pairs with the add in the constructor; the consumer lives in impl_, which is destroyed only
// after this body.
EventStream::~EventStream() { impl_->channel->remove(impl_->consumer); }

void EventStream::start() {
    const auto& interface = transfer_->interface();
    if (!impl_->reachesDevice) {
        ORVANE_LOG(4, "Event stream of device %s has no endpoint 0x%02X", deviceName(interface).c_str(),
                   static_cast<unsigned>(transfer_->settings().endpoint));
        return;
    }
    // The interface needs no null check here, because reachesDevice is true only when it supplied
    // a channel.
    if (!interface->isConnected()) {
        ORVANE_LOG(4, "Device %s is not connected", deviceName(interface).c_str());
        return;
    }
    // Cleared before starting, so that polling after the next stop is reported again.
    impl_->idleNoted = false;
    impl_->channel->start(impl_->consumer);
}

void EventStream::stop() { impl_->channel->stop(impl_->consumer); }

bool EventStream::isStarted() const { return impl_->channel->isStarted(impl_->consumer); }

int16_t EventStream::waitNextBuffer() {
    const int16_t ready = impl_->channel->wait(impl_->consumer, kWaitLimit);
    // Zero covers a running stream that has no data yet as well as a stopped one; noteIdle tells
    // them apart.
    if (ready == 0) {
        noteIdle();
    }
    return ready;
}

std::optional<EventStream::Buffer> EventStream::getLatestBuffer() {
    Buffer buffer = impl_->channel->take(impl_->consumer);
    if (!buffer) {
        noteIdle();
        return std::nullopt;
    }
    return buffer;
}

// The exchange sets the flag and returns its old value in one step, so of several polling threads
// only one writes the line.
void EventStream::noteIdle() {
    // Polling a stopped stream is how loops wait for a restart, so it is told once, as a detail.
    if (!isStarted() && !impl_->idleNoted.exchange(true)) {
        ORVANE_LOG(1, "Event stream of device %s is not started", deviceName(transfer_->interface()).c_str());
    }
}

}  // namespace orvane
