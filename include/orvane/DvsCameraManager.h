#pragma once
// Finds the attached cameras, keeps one camera object per serial number and opens them.
// Calls on one manager must not overlap; it starts no thread and takes no lock.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvane/CameraTypes.h"
#include "orvane/DvsCamera.h"
#include "orvane/FusionCamera.h"
#include "orvane/hal/CameraDescription.h"

namespace orvane {

class DvsCameraManager {
public:
    DvsCameraManager();

    // Discovery of one model; every reported camera counts, new or already known.
    unsigned long findCameras(CAMERA_TYPE type);
    // Every model and Ethernet, in discovery order; the sum of the counts.
    unsigned long findCameras();
    unsigned long findEthCameras();
    // USB discovery of one event-camera model (PropheseeEVK4, PropheseeEVK5, OrvaneTamrin,
    // Pellam320Camera); an empty answer is asked again once.
    template <class Model>
    unsigned long findCameras();
    // USB discovery of the fusion model (CorvelCamera), asked once.
    template <class Model>
    unsigned long findFusionCameras();

    // Drops unplugged cameras, then finds again; the count of findCameras().
    unsigned long updateCameras();
    // After an update: the event cameras and then the fusion cameras, each in serial order.
    std::vector<CameraDescription> getCameraDescs();
    // Initialises the camera of that serial number; empty when unknown or when init fails.
    std::shared_ptr<DvsCamera> openCamera(std::string serial);
    // Initialises the fusion camera of that serial number and hands it out whatever init()
    // returned (the next open tries again); empty only when the serial number is unknown.
    std::shared_ptr<FusionCamera> openFusionCamera(std::string serial);
    // Forgets every camera that reports itself disconnected (never-opened ones included).
    void removeUnpluggedCameras();
    int ethCameraForceIP(CameraDescription description, unsigned int first, unsigned int second,
                         unsigned int third);

private:
    // Stores a new object of Model in `cameras` for every serial number not yet known; the list's size.
    template <class Model, class Map>
    static unsigned long addCameras(Map& cameras, const std::vector<CameraDescription>& descriptions);

    std::map<std::string, std::shared_ptr<DvsCamera>> dvsCameras;
    std::map<std::string, std::shared_ptr<FusionCamera>> fusionCameras;
};

}  // namespace orvane
