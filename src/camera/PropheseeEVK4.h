/*
 * Supplies the USB ids and a destructor that stops the camera; DvsEventCamera does the rest from
 * the description it is given.
 */
#pragma once
// The IMX636 evaluation kit 4.

#include "camera/DvsEventCamera.h"

namespace orvane {

class PropheseeEVK4 : public DvsEventCamera {
public:
    static constexpr unsigned short vendorId = 0x04B4;
    static constexpr unsigned short productId = 0x00F5;
    static constexpr int32_t interfaceType = 0;

    explicit PropheseeEVK4(CameraDescription description);
    ~PropheseeEVK4() override;
};

}  // namespace orvane
