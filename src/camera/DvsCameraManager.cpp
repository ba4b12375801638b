#include "orvane/DvsCameraManager.h"

#include "camera/CorvelCamera.h"
#include "camera/OrvaneTamrin.h"
#include "camera/Pellam320Camera.h"
#include "camera/PropheseeEVK4.h"
#include "camera/PropheseeEVK5.h"
#include "orvane/base/Logger.h"
#include "orvane/hal/Interface.h"

namespace orvane {

DvsCameraManager::DvsCameraManager() = default;

unsigned long DvsCameraManager::findCameras(CAMERA_TYPE type) {
    switch (type) {
        case CAMERA_PROPHESEE_EVK4:
            return findCameras<PropheseeEVK4>();
        case CAMERA_PROPHESEE_EVK5:
            return findCameras<PropheseeEVK5>();
        case CAMERA_TAMRIN:
            return findCameras<OrvaneTamrin>();
        case CAMERA_CORVEL:
            return findFusionCameras<CorvelCamera>();
        case CAMERA_PELLAM320:
            return findCameras<Pellam320Camera>();
        default:
            return 0;
    }
}

// The sum covers all devices seen in this search, known ones included, and not just the newly
// added ones.
unsigned long DvsCameraManager::findCameras() {
    unsigned long count = findCameras(CAMERA_PROPHESEE_EVK4);
    count += findCameras(CAMERA_PROPHESEE_EVK5);
    count += findCameras(CAMERA_TAMRIN);
    count += findCameras(CAMERA_CORVEL);
    count += findEthCameras();
    count += findCameras(CAMERA_PELLAM320);
    return count;
}

unsigned long DvsCameraManager::findEthCameras() {
    return addCameras<OrvaneTamrin>(dvsCameras, EthInterface::findEthDvsCamera());
}

template <class Model>
unsigned long DvsCameraManager::findCameras() {
    std::vector<CameraDescription> found = UsbInterface::findUsbDvsCamera(Model::vendorId, Model::productId);
    if (found.empty()) {
        found = UsbInterface::findUsbDvsCamera(Model::vendorId, Model::productId);
    }
    return addCameras<Model>(dvsCameras, found);
}

template <class Model>
unsigned long DvsCameraManager::findFusionCameras() {
    return addCameras<Model>(fusionCameras, UsbInterface::findUsbFusionCamera(Model::vendorId, Model::productId));
}

template unsigned long DvsCameraManager::findCameras<PropheseeEVK4>();
template unsigned long DvsCameraManager::findCameras<PropheseeEVK5>();
template unsigned long DvsCameraManager::findCameras<OrvaneTamrin>();
template unsigned long DvsCameraManager::findCameras<Pellam320Camera>();
template unsigned long DvsCameraManager::findFusionCameras<CorvelCamera>();

unsigned long DvsCameraManager::updateCameras() {
    // Removal comes first: a device plugged in again under the same serial would otherwise be
    // taken as known and keep its disconnected object.
    removeUnpluggedCameras();
    return findCameras();
}

std::vector<CameraDescription> DvsCameraManager::getCameraDescs() {
    std::vector<CameraDescription> descriptions;
    updateCameras();
    for (const auto& entry : dvsCameras) {
        descriptions.push_back(entry.second->cameraDescription);
    }
    for (const auto& entry : fusionCameras) {
        descriptions.push_back(entry.second->cameraDescription);
    }
    return descriptions;
}

std::shared_ptr<DvsCamera> DvsCameraManager::openCamera(std::string serial) {
    ORVANE_LOG(1, "Camera serial: %s", serial.c_str());
    const auto found = dvsCameras.find(serial);
    // An unknown serial and a failed init() both give null; the camera stays in the map, so
    // opening can be tried again.
    if (found == dvsCameras.end() || found->second->init() != 0) {
        return nullptr;
    }
    return found->second;
}

std::shared_ptr<FusionCamera> DvsCameraManager::openFusionCamera(std::string serial) {
    ORVANE_LOG(1, "Fusion Camera serial: %s", serial.c_str());
    const auto found = fusionCameras.find(serial);
    if (found == fusionCameras.end()) {
        return nullptr;
    }
    found->second->init();  // a failed bring-up logs itself; the camera is handed out all the same
    return found->second;
}

void DvsCameraManager::removeUnpluggedCameras() {
    for (auto entry = dvsCameras.begin(); entry != dvsCameras.end();) {
        if (entry->second->isConnected()) {
            ++entry;
            continue;
        }
        ORVANE_LOG(1, "Camera %s disconnected", entry->second->cameraDescription.serialNumber.c_str());
        entry = dvsCameras.erase(entry);
    }
    for (auto entry = fusionCameras.begin(); entry != fusionCameras.end();) {
        entry = entry->second->isConnected() ? std::next(entry) : fusionCameras.erase(entry);
    }
}

int DvsCameraManager::ethCameraForceIP(CameraDescription description, unsigned int first, unsigned int second,
                                       unsigned int third) {
    return EthInterface::ethCameraForceIP(description, first, second, third);
}

template <class Model, class Map>
unsigned long DvsCameraManager::addCameras(Map& cameras, const std::vector<CameraDescription>& descriptions) {
    for (const CameraDescription& description : descriptions) {
        if (cameras.find(description.serialNumber) == cameras.end()) {
            cameras[description.serialNumber] = std::make_shared<Model>(description);
        }
    }
    return descriptions.size();
}

}  // namespace orvane
