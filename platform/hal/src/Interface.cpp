/*
 * Gives callers raw access to one device and turns transport results into return values plus a log
 * line. The static factories find devices and open a link through the DeviceBus, and yield null
 * when opening fails. Every operation then goes through that link, with a missing link treated
 * like a disconnected device. The local helper succeeded does the logging, except where a method
 * words or silences a Failed result itself. USB and Ethernet classes add the operations that only
 * their kind of device has.
 */
#include "orvane/hal/Interface.h"

#include <fstream>

#include "DeviceBus.h"
#include "DeviceLink.h"
#include "orvane/base/Logger.h"
#include "orvane/hal/CtrlFrame.h"

namespace orvane {

namespace {

using DeviceClass = DeviceBus::DeviceClass;

// More than any register block holds; a larger count is taken for bad input.
constexpr int kMaxRegisterReadCount = 65536;

// One line for a failed device access; true when it succeeded.
bool succeeded(LinkResult result, const CameraDescription& description, const char* operation) {
    switch (result) {
        case LinkResult::Ok:
            return true;
        case LinkResult::Disconnected:
            ORVANE_LOG(4, "Device %s is not connected", description.serialNumber.c_str());
            return false;
        case LinkResult::Failed:
            ORVANE_LOG(4, "%s failed on device %s", operation, description.serialNumber.c_str());
            return false;
    }
    // Reached only by a value outside the enumerators; it counts as a failure.
    return false;
}

// Logs a refusal and passes the null on, so the factories need no message of their own.
std::shared_ptr<DeviceLink> openLink(DeviceClass deviceClass, const CameraDescription& description) {
    auto link = DeviceBus::instance().open(deviceClass, description.serialNumber);
    if (!link) {
        ORVANE_LOG(4, "Cannot open device %s", description.serialNumber.c_str());
    }
    return link;
}

}  // namespace

Interface::Interface(CameraDescription description, std::shared_ptr<DeviceLink> link)
    : description_(std::move(description)), link_(std::move(link)) {}

Interface::~Interface() = default;

// Asks the link each time, because a link object survives an unplug and being non-null does not
// prove a connection.
bool Interface::isConnected() { return link_ && link_->isPlugged(); }

void Interface::initByCamera(const InterfaceInitInfo& /*info*/) {}

std::vector<unsigned int> Interface::readRegister(unsigned int address, int count) {
    // Checked before the vector is sized, so a bad count cannot cause a huge allocation. 65536 is
    // still accepted, 65537 is not.
    if (count <= 0 || count > kMaxRegisterReadCount) {
        ORVANE_LOG(4, "Register read of %d words refused", count);
        return {};
    }
    if (!link_) {
        // Called for its log line only; the result is known to be false.
        succeeded(LinkResult::Disconnected, description_, "Register read");
        return {};
    }
    std::vector<unsigned int> words(static_cast<size_t>(count));
    for (size_t i = 0; i < words.size(); ++i) {
        uint32_t word = 0;
        // Addresses count bytes and words are four bytes wide: three words from 0x100 come from
        // 0x100, 0x104 and 0x108.
        const auto result = link_->readWord(address + 4 * static_cast<uint32_t>(i), word, {});
        if (!succeeded(result, description_, "Register read")) {
            // Words already read are dropped, so the result is either complete or empty, and empty
            // means failure.
            return {};
        }
        words[i] = word;
    }
    return words;
}

bool Interface::writeRegister(unsigned int address, unsigned int value) {
    // A missing link becomes Disconnected, which gives the caller the same message as an unplugged
    // device.
    const auto result = link_ ? link_->writeWord(address, value, {}) : LinkResult::Disconnected;
    return succeeded(result, description_, "Register write");
}

int Interface::controlTransferRead(unsigned int address, unsigned char* buffer, int length) {
    // A null buffer is accepted only with length zero. Negative lengths must stop here, since the
    // cast to size_t would turn them into huge sizes.
    if (length < 0 || (!buffer && length > 0)) {
        ORVANE_LOG(4, "Control-transfer read of %d bytes refused", length);
        return -1;
    }
    // No register map is at hand here, so no reset value is named and an address never written
    // reads as zeros. RegisterController passes one instead.
    const auto result = link_ ? link_->controlRead(address, buffer, static_cast<size_t>(length), {}, std::nullopt)
                              : LinkResult::Disconnected;
    return succeeded(result, description_, "Control-transfer read") ? 0 : -1;
}

int Interface::controlTransferWrite(unsigned int address, const unsigned char* buffer, int length) {
    if (length < 0 || (!buffer && length > 0)) {
        ORVANE_LOG(4, "Control-transfer write of %d bytes refused", length);
        return -1;
    }
    const auto result =
        link_ ? link_->controlWrite(address, buffer, static_cast<size_t>(length), {}) : LinkResult::Disconnected;
    return succeeded(result, description_, "Control-transfer write") ? 0 : -1;
}

bool Interface::writeCalibrationFile(std::string path) {
    std::vector<unsigned char> bytes;
    // Read before the file is opened: opening truncates, so a failed read leaves an existing file
    // as it was.
    if (!readCalibrationData(bytes)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check below also catches errors that appear only
    // at that point, such as a full disk.
    out.close();
    if (!out) {
        ORVANE_LOG(4, "Cannot write calibration file %s", path.c_str());
        return false;
    }
    // The link is non-null here, since the read above succeeds only with one. Noted after the
    // write, so failed files are not recorded.
    link_->noteCalibrationFile(path);
    return true;
}

bool Interface::readCalibrationData(std::vector<unsigned char>& bytes) {
    // Read into a local vector, so the caller's bytes stay unchanged on failure.
    std::vector<unsigned char> read;
    const auto result = link_ ? link_->readCalibration(read) : LinkResult::Disconnected;
    if (result == LinkResult::Failed) {
        return false;  // the device holds none; callers report that in their own words
    }
    if (!succeeded(result, description_, "Calibration read")) {
        return false;
    }
    bytes = std::move(read);
    return true;
}

UsbInterface::UsbInterface(CameraDescription description, std::shared_ptr<DeviceLink> link)
    : Interface(std::move(description), std::move(link)) {}

std::vector<CameraDescription> UsbInterface::findUsbDvsCamera(unsigned short vendorId, unsigned short productId) {
    return DeviceBus::instance().discover(DeviceClass::UsbEventCamera, vendorId, productId);
}

std::vector<CameraDescription> UsbInterface::findUsbFusionCamera(unsigned short vendorId, unsigned short productId) {
    return DeviceBus::instance().discover(DeviceClass::UsbFusionCamera, vendorId, productId);
}

std::shared_ptr<Interface> UsbInterface::createUsbInterface(CameraDescription description) {
    auto link = openLink(DeviceClass::UsbEventCamera, description);
    // The description is moved only after openLink has used its serial number.
    return link ? std::make_shared<UsbInterface>(std::move(description), std::move(link)) : nullptr;
}

std::shared_ptr<Interface> UsbInterface::createUsbFusionInterface(CameraDescription description) {
    auto link = openLink(DeviceClass::UsbFusionCamera, description);
    return link ? std::make_shared<UsbInterface>(std::move(description), std::move(link)) : nullptr;
}

bool UsbInterface::transferFrame(CtrlFrame& frame) {
    const auto result = link_ ? link_->transferFrame(frame) : LinkResult::Disconnected;
    // Handled before the common helper so that the message can name the command; the helper then
    // deals with the other two results.
    if (result == LinkResult::Failed) {
        ORVANE_LOG(4, "Control frame 0x%08X failed on device %s", frame.command(),
                   description_.serialNumber.c_str());
        return false;
    }
    return succeeded(result, description_, "Control frame");
}

EthInterface::EthInterface(CameraDescription description, std::shared_ptr<DeviceLink> link)
    : Interface(std::move(description), std::move(link)) {}

std::vector<CameraDescription> EthInterface::findEthDvsCamera() {
    // The ids are zero because discovery filters by them only for USB classes.
    return DeviceBus::instance().discover(DeviceClass::EthernetCamera, 0, 0);
}

std::shared_ptr<Interface> EthInterface::createEthInterface(CameraDescription description) {
    auto link = openLink(DeviceClass::EthernetCamera, description);
    return link ? std::make_shared<EthInterface>(std::move(description), std::move(link)) : nullptr;
}

// Goes through the bus by serial number and needs no open link, so it also serves a device that
// cannot be opened yet.
int EthInterface::ethCameraForceIP(CameraDescription description, unsigned int ip, unsigned int mask,
                                   unsigned int gateway) {
    if (!DeviceBus::instance().forceIp(description.serialNumber, ip, mask, gateway)) {
        ORVANE_LOG(4, "No Ethernet device %s to force an IP address on", description.serialNumber.c_str());
        return -1;
    }
    return 0;
}

bool EthInterface::setEventStream(bool enable) {
    const auto result = link_ ? link_->setEventStream(enable) : LinkResult::Disconnected;
    return succeeded(result, description_, "Event-stream switch");
}

bool EthInterface::updateFirmware(std::string path, unsigned int value) {
    const auto result = link_ ? link_->updateFirmware(path, value) : LinkResult::Disconnected;
    return succeeded(result, description_, "Firmware update");
}

}  // namespace orvane
