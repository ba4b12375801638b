#pragma once
// Enumerations shared by the event cameras, the fusion camera and the manager.

#include <cstdint>

namespace orvane {

// How events are grouped for getNextBatch; the batch setter called last selects it.
enum BATCH_MODE : int32_t {
    BATCH_NONE = 0,
    BATCH_BY_NUM = 1,
    BATCH_BY_TIME = 2,
};

// The supported camera models.
enum CAMERA_TYPE : int32_t {
    CAMERA_PROPHESEE_EVK4 = 0,
    CAMERA_PROPHESEE_EVK5 = 1,
    CAMERA_TAMRIN = 2,
    CAMERA_CORVEL = 3,  // the fusion camera
    CAMERA_PELLAM320 = 4,
};

// The streams of the fusion camera.
enum STREAM_TYPE : int32_t {
    STREAM_DVS = 0,     // events
    STREAM_APS = 1,     // frames
    STREAM_FUSION = 2,  // both, each frame paired with its exposure
};

}  // namespace orvane
