/*
 * Keeps the known cameras in a map by serial number and fills it from USB and Ethernet discovery.
 * A search adds only serials not yet present, so a camera object already handed out stays the one
 * in use; updateCameras() first drops those that report themselves disconnected. openCamera()
 * looks only in this map, so a search must have run before it.
 */
#include "orvane/DvsCameraManager.h"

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
            return 0;  // the fusion camera's discovery arrives with the fusion camera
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

unsigned long DvsCameraManager::findEthCameras() { return addCameras<OrvaneTamrin>(EthInterface::findEthDvsCamera()); }

template <class Model>
unsigned long DvsCameraManager::findCameras() {
    std::vector<CameraDescription> found = UsbInterface::findUsbDvsCamera(Model::vendorId, Model::productId);
    // An empty first result is tried once more before the model counts as absent.
    if (found.empty()) {
        found = UsbInterface::findUsbDvsCamera(Model::vendorId, Model::productId);
    }
    return addCameras<Model>(found);
}

// The template body is visible only in this source file, so a model used from elsewhere needs its
// instantiation listed here.
template unsigned long DvsCameraManager::findCameras<PropheseeEVK4>();
template unsigned long DvsCameraManager::findCameras<PropheseeEVK5>();
template unsigned long DvsCameraManager::findCameras<OrvaneTamrin>();
template unsigned long DvsCameraManager::findCameras<Pellam320Camera>();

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

void DvsCameraManager::removeUnpluggedCameras() {
    for (auto entry = dvsCameras.begin(); entry != dvsCameras.end();) {
        if (entry->second->isConnected()) {
            ++entry;
            continue;
        }
        ORVANE_LOG(1, "Camera %s disconnected", entry->second->cameraDescription.serialNumber.c_str());
        // erase() returns the next valid position. It drops only the map's share, so a caller
        // still holding the camera keeps the object alive.
        entry = dvsCameras.erase(entry);
    }
}

int DvsCameraManager::ethCameraForceIP(CameraDescription description, unsigned int first, unsigned int second,
                                       unsigned int third) {
    return EthInterface::ethCameraForceIP(description, first, second, third);
}

template <class Model>
unsigned long DvsCameraManager::addCameras(const std::vector<CameraDescription>& descriptions) {
    for (const CameraDescription& description : descriptions) {
        if (dvsCameras.find(description.serialNumber) == dvsCameras.end()) {
            dvsCameras[description.serialNumber] = std::make_shared<Model>(description);
        }
    }
    // With two descriptions of which one is already in the map, one camera is added and 2 is
    // returned.
    return descriptions.size();
}

}  // namespace orvane
