#include "camera/PropheseeEVK5.h"

namespace orvane {

PropheseeEVK5::PropheseeEVK5(CameraDescription description) : DvsEventCamera(std::move(description)) {}

// Stopped here, before the base destructors run, so the camera-loop thread never calls into a
// partly destroyed object.
PropheseeEVK5::~PropheseeEVK5() { stop(); }

}  // namespace orvane
