/*
 * Differs from the plain DvsEventCamera just by its USB ids and a destructor that stops the camera
 * before the base goes.
 */
#pragma once
// The IMX636 evaluation kit 5.

#include "camera/DvsEventCamera.h"

namespace orvane {

class PropheseeEVK5 : public DvsEventCamera {
public:
    static constexpr unsigned short vendorId = 0x04B4;
    static constexpr unsigned short productId = 0x00C4;
    static constexpr int32_t interfaceType = 0;

    explicit PropheseeEVK5(CameraDescription description);
    ~PropheseeEVK5() override;
};

}  // namespace orvane
