// Links orvane::orvane and orvane::sim: an application's test that finds and opens a camera
// on the simulated bus.
#include <cstdio>
#include <memory>

#include "orvane/DvsCameraManager.h"
#include "orvane/base/Logger.h"
#include "orvane/sim/SimBus.h"

int main() {
    orvane::Logger::Instance().setLevel(4);
    orvane::sim::setWaitScale(0);
    orvane::sim::attachUsbCamera(orvane::sim::makeDescription("CONSUMER-1", 0x04B5, 0x0001));

    orvane::DvsCameraManager manager;
    const unsigned long cameras = manager.findCameras();
    const std::shared_ptr<orvane::DvsCamera> camera = manager.openCamera("CONSUMER-1");
    if (cameras != 1 || !camera) {
        std::fprintf(stderr, "simulated camera: %lu found, %s\n", cameras, camera ? "opened" : "not opened");
        return 1;
    }
    std::printf("simulated camera opened: %u x %u pixels\n", camera->getWidth(), camera->getHeight());
    return 0;
}
