#include "camera/PropheseeEVK4.h"

namespace orvane {

PropheseeEVK4::PropheseeEVK4(CameraDescription description) : DvsEventCamera(std::move(description)) {}

// Stopped here, before the base destructors run, so the camera-loop thread never calls into a
// partly destroyed object.
PropheseeEVK4::~PropheseeEVK4() { stop(); }

}  // namespace orvane
