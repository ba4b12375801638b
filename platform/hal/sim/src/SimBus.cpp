// The process-wide simulated bus: the transport (DeviceBus) of this build, and the
// orvane::sim functions through which tests attach and script its devices.
#include "orvane/sim/SimBus.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "DeviceBus.h"
#include "SimDevice.h"

namespace orvane::sim {

namespace {

using DeviceClass = DeviceBus::DeviceClass;

// Maps the transport's device class to the kind that devices and scripts are keyed by. The return
// after the switch covers values outside the enumerators.
DeviceKind kindOf(DeviceClass deviceClass) {
    switch (deviceClass) {
        case DeviceClass::UsbEventCamera:
            return DeviceKind::UsbCamera;
        case DeviceClass::EthernetCamera:
            return DeviceKind::EthCamera;
        case DeviceClass::UsbFusionCamera:
            return DeviceKind::UsbFusionCamera;
    }
    return DeviceKind::UsbCamera;
}

// Holds the attached devices and the scripted discovery answers. mutex_ guards the list and the
// maps, but not the devices, which do their own locking; slow device work is done after the mutex
// is released.
class SimBus final : public DeviceBus {
public:
    ~SimBus() override { reset(); }

    // Answers in a fixed order: pending empty answers first, then queued results, then the devices
    // really attached. With two empty answers and one result scripted, the first two calls return
    // nothing, the third returns the result and the fourth looks at the devices.
    std::vector<CameraDescription> discover(DeviceClass deviceClass, uint16_t vendorId,
                                            uint16_t productId) override {
        const DeviceKind kind = kindOf(deviceClass);
        const QueryKey key = queryKey(kind, vendorId, productId);
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before any script is consulted, so scripted answers show up in queryCount() too.
        ++queries_[key];
        auto scripted = emptyScripts_.find(key);
        if (scripted != emptyScripts_.end() && scripted->second > 0) {
            --scripted->second;
            return {};
        }
        auto results = resultScripts_.find(key);
        // Each scripted result serves one query. A queued empty list is still an answer and does
        // not fall through to the devices.
        if (results != resultScripts_.end() && !results->second.empty()) {
            std::vector<CameraDescription> result = std::move(results->second.front());
            results->second.pop_front();
            return result;
        }
        std::vector<CameraDescription> found;
        for (const auto& device : devices_) {
            const auto& d = device->description();
            // Ethernet cameras match whatever ids the caller passes, in line with queryKey().
            const bool idsMatch = kind == DeviceKind::EthCamera || (d.vendorId == vendorId && d.productId == productId);
            if (device->kind() == kind && device->isPlugged() && idsMatch) {
                found.push_back(d);
            }
        }
        return found;
    }

    // Returns the attached device itself as the link, so opening the same serial number twice
    // gives two handles to one shared state. Null covers an unknown serial number, a different
    // kind, an unplugged device and one set as not openable.
    std::shared_ptr<DeviceLink> open(DeviceClass deviceClass, const std::string& serialNumber) override {
        auto device = findLocked(serialNumber);
        if (!device || device->kind() != kindOf(deviceClass) || !device->isPlugged() || !device->isOpenable()) {
            return nullptr;
        }
        return device;
    }

    // Only records the request in the device's log; the description keeps its old address. False
    // means there is no plugged Ethernet camera with that serial number.
    bool forceIp(const std::string& serialNumber, uint32_t ip, uint32_t mask, uint32_t gateway) override {
        auto device = findLocked(serialNumber);
        if (!device || device->kind() != DeviceKind::EthCamera || !device->isPlugged()) {
            return false;
        }
        device->noteForceIp({ip, mask, gateway});
        return true;
    }

    // The kind decides the interface type, overriding what the caller's description says. Serial
    // numbers are the lookup key for every other call, so a duplicate throws and leaves the list
    // unchanged.
    std::shared_ptr<Device> attach(CameraDescription description, DeviceKind kind) {
        description.interfaceType = kind == DeviceKind::EthCamera ? 1 : 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (find(description.serialNumber)) {
            throw std::invalid_argument("a device with serial number " + description.serialNumber +
                                        " is already attached");
        }
        devices_.push_back(std::make_shared<SimDevice>(std::move(description), kind));
        return devices_.back();
    }

    // An unknown serial number is ignored. Handles that callers still hold stay valid, but lookups
    // no longer find the device.
    void detach(const std::string& serialNumber) {
        std::shared_ptr<SimDevice> device;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) {
                return d->description().serialNumber == serialNumber;
            });
            if (it == devices_.end()) {
                return;
            }
            device = *it;
            devices_.erase(it);
        }
        // This joins the device's generator thread, so it runs without mutex_ to avoid holding up
        // other bus calls.
        device->markDetached();
    }

    // Takes the lock itself, so it must not be called with mutex_ held; such callers use find().
    std::shared_ptr<SimDevice> findLocked(const std::string& serialNumber) {
        std::lock_guard<std::mutex> lock(mutex_);
        return find(serialNumber);
    }

    size_t queryCount(DeviceKind kind, uint16_t vendorId, uint16_t productId) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = queries_.find(queryKey(kind, vendorId, productId));
        return it == queries_.end() ? 0 : it->second;
    }

    // Replaces the remaining count rather than adding to it; zero cancels what is left.
    void scriptEmpty(DeviceKind kind, uint16_t vendorId, uint16_t productId, size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        emptyScripts_[queryKey(kind, vendorId, productId)] = count;
    }

    // Appends to a queue, so several calls script several successive queries in order.
    void scriptResult(DeviceKind kind, uint16_t vendorId, uint16_t productId, std::vector<CameraDescription> result) {
        std::lock_guard<std::mutex> lock(mutex_);
        resultScripts_[queryKey(kind, vendorId, productId)].push_back(std::move(result));
    }

    // Returns the bus to its starting state. The devices are swapped out under the lock and
    // detached after it, for the same reason as in detach().
    void reset() {
        std::vector<std::shared_ptr<SimDevice>> devices;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            devices.swap(devices_);
            queries_.clear();
            emptyScripts_.clear();
            resultScripts_.clear();
        }
        for (const auto& device : devices) {
            device->markDetached();
        }
        waitScale = 1.0;
    }

    // Atomic and outside mutex_, so a device can read it during a wait without locking the bus.
    std::atomic<double> waitScale{1.0};

private:
    using QueryKey = std::tuple<DeviceKind, uint16_t, uint16_t>;

    // Ethernet queries share one key with zeroed ids: a script set for one id pair also answers a
    // query made with another, and their counts add up together.
    static QueryKey queryKey(DeviceKind kind, uint16_t vendorId, uint16_t productId) {
        return kind == DeviceKind::EthCamera ? QueryKey{kind, 0, 0} : QueryKey{kind, vendorId, productId};
    }

    // Callers hold mutex_.
    std::shared_ptr<SimDevice> find(const std::string& serialNumber) const {
        for (const auto& device : devices_) {
            if (device->description().serialNumber == serialNumber) {
                return device;
            }
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;  // in attach order, the order discovery reports
    std::map<QueryKey, size_t> queries_;
    std::map<QueryKey, size_t> emptyScripts_;
    std::map<QueryKey, std::deque<std::vector<CameraDescription>>> resultScripts_;
};

// Built on first use; initialization of a function-local static is thread-safe.
SimBus& bus() {
    static SimBus instance;
    return instance;
}

}  // namespace

// Padding only lengthens the reply: "ab" padded to 4 becomes two letters and two zero bytes, while
// text already that long is kept whole and gets no terminator.
ControlReply ControlReply::withText(const std::string& text, size_t padTo) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (bytes.size() < padTo) {
        bytes.resize(padTo, 0);
    }
    return withBytes(std::move(bytes));
}

std::shared_ptr<Device> attachUsbCamera(const CameraDescription& description) {
    return bus().attach(description, DeviceKind::UsbCamera);
}

std::shared_ptr<Device> attachEthCamera(const CameraDescription& description) {
    return bus().attach(description, DeviceKind::EthCamera);
}

std::shared_ptr<Device> attachUsbFusionCamera(const CameraDescription& description) {
    return bus().attach(description, DeviceKind::UsbFusionCamera);
}

void detach(const std::string& serialNumber) { bus().detach(serialNumber); }

std::shared_ptr<Device> findDevice(const std::string& serialNumber) { return bus().findLocked(serialNumber); }

size_t discoveryQueryCount(DeviceKind kind, uint16_t vendorId, uint16_t productId) {
    return bus().queryCount(kind, vendorId, productId);
}

void scriptEmptyQueries(DeviceKind kind, uint16_t vendorId, uint16_t productId, size_t count) {
    bus().scriptEmpty(kind, vendorId, productId, count);
}

void scriptQueryResult(DeviceKind kind, uint16_t vendorId, uint16_t productId, std::vector<CameraDescription> result) {
    bus().scriptResult(kind, vendorId, productId, std::move(result));
}

// Negative scales become 0, which makes simulated waits return without sleeping.
void setWaitScale(double scale) { bus().waitScale = scale < 0 ? 0 : scale; }

double waitScale() { return bus().waitScale; }

void reset() { bus().reset(); }

// Fills a plausible description for a serial number. Network fields are set only for interface
// type 1, and they are the same for each serial number, so tests that tell cameras apart by
// address must change them.
CameraDescription makeDescription(const std::string& serial, uint16_t vendorId, uint16_t productId,
                                  int32_t interfaceType) {
    CameraDescription d;
    d.serialNumber = serial;
    d.manufacturer = "Orvane";
    d.productName = "Simulated camera";
    d.vendorId = vendorId;
    d.productId = productId;
    d.interfaceType = interfaceType;
    if (interfaceType == 1) {
        d.ipAddress = "192.168.1.10";
        d.macAddress = "02:00:00:00:00:01";
    }
    d.firmwareVersion = "sim-1.0";
    d.busPath = "sim/" + serial;
    // Equal serial numbers give equal ids within one run; std::hash promises no stable value
    // across runs.
    d.deviceId = std::hash<std::string>{}(serial);
    d.displayName = "Simulated camera " + serial;
    return d;
}

}  // namespace orvane::sim

orvane::DeviceBus& orvane::DeviceBus::instance() { return orvane::sim::bus(); }
