#include "camera/OrvaneTamrin.h"

namespace orvane {

OrvaneTamrin::OrvaneTamrin(CameraDescription description) : DvsEventCamera(std::move(description)) {}

// Stopped here, before the base destructors run, so the camera-loop thread never calls into a
// partly destroyed object.
OrvaneTamrin::~OrvaneTamrin() { stop(); }

}  // namespace orvane
