#pragma once
// The IMX636 event camera on USB; every Ethernet camera is one too.

#include "camera/DvsEventCamera.h"

namespace orvane {

class OrvaneTamrin : public DvsEventCamera {
public:
    static constexpr unsigned short vendorId = 0x04B5;
    static constexpr unsigned short productId = 0x0001;
    static constexpr int32_t interfaceType = 0;

    explicit OrvaneTamrin(CameraDescription description);
    ~OrvaneTamrin() override;
};

}  // namespace orvane
