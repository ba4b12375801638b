#pragma once
// The GenX320 320 x 320 event camera on USB.

#include <string>

#include "camera/DvsEventCamera.h"

namespace orvane {

class Pellam320Camera : public DvsEventCamera {
public:
    static constexpr unsigned short vendorId = 0x04B5;
    static constexpr unsigned short productId = 0x0003;
    static constexpr int32_t interfaceType = 0;

    explicit Pellam320Camera(CameraDescription description);
    ~Pellam320Camera() override;

    // Asks the device with control frame 0x79; the reply's text up to its first zero byte.
    bool getFirmwareVersion(std::string& version) override;
};

}  // namespace orvane
