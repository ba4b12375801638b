#include "camera/Pellam320Camera.h"

#include <cstring>

#include "orvane/hal/CtrlFrame.h"

namespace orvane {

namespace {

constexpr uint32_t firmwareVersionCommand = 0x79;

}  // namespace

Pellam320Camera::Pellam320Camera(CameraDescription description) : DvsEventCamera(std::move(description)) {}

// Stopped here, before the base destructors run, so the camera-loop thread never calls into a
// partly destroyed object.
Pellam320Camera::~Pellam320Camera() { stop(); }

bool Pellam320Camera::getFirmwareVersion(std::string& version) {
    version = "N/A";
    const std::shared_ptr<UsbInterface> usb = std::dynamic_pointer_cast<UsbInterface>(interface);
    if (!usb || !usb->isConnected()) {
        return false;
    }
    CtrlFrame frame(firmwareVersionCommand);
    if (!usb->transferFrame(frame)) {
        return false;
    }
    const size_t size = frame.payload_size();
    if (size == 0) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(frame.payload());
    version.assign(text, strnlen(text, size));
    return !version.empty();
}

}  // namespace orvane
