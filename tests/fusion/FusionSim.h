#pragma once
// The fusion camera on the simulated bus: a fixture with an attached fusion device and a camera
// made for it, and a look at the internals that no public operation shows.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Imx636TriggerIn.h"
#include "LogCapture.h"
#include "SimTest.h"
#include "camera/CorvelCamera.h"
#include "orvane/sim/SimBus.h"

namespace orvane {

class CorvelCameraInspector {
public:
    using Exposure = FusionCameraPrivate::DvsEventExpInfo;

    static std::deque<Exposure> exposures(CorvelCamera& camera) {
        std::lock_guard<std::mutex> lock(camera.fusionQueueMutex);
        return camera.exposureQueue;
    }
    static Decoder* decoder(CorvelCamera& camera) { return camera.decoder.get(); }
    static bool inited(CorvelCamera& camera) { return camera.inited; }
    static RegisterController* dvsController(CorvelCamera& camera) { return camera.dvsRegisterController.get(); }
    static RegisterController* apsController(CorvelCamera& camera) { return camera.apsRegisterController.get(); }
    static std::shared_ptr<CameraTool> triggerInTool(CorvelCamera& camera) { return camera.triggerInTool; }
    static bool calibrationValid(CorvelCamera& camera) { return camera.calibrationValid; }
    static CalibratorParameters calibration(CorvelCamera& camera) { return camera.calibration; }
    static size_t currentFrameBytes(CorvelCamera& camera) { return camera.currentFrame->size(); }
    static size_t rgbBufferBytes(CorvelCamera& camera) { return camera.rgbBuffer->size(); }
};

namespace testing {

// 3840 x 2160, or 960 x 540 in a ThreadSanitizer build.
constexpr uint32_t kFrameWidth = kImx415FrameWidth;
constexpr uint32_t kFrameHeight = kImx415FrameHeight;
constexpr size_t kFrameBytes = size_t{kFrameWidth} * kFrameHeight * 3 / 2;  // one NV12 frame
constexpr size_t kColourBytes = size_t{kFrameWidth} * kFrameHeight * 3;    // one BGR24 frame

inline CameraDescription fusionDescription(const std::string& serial) {
    return sim::makeDescription(serial, CorvelCamera::vendorId, CorvelCamera::productId);
}

// A fusion device with a camera made for it (not yet opened).
class FusionTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        device = sim::attachUsbFusionCamera(fusionDescription("F1"));
        camera = std::make_shared<CorvelCamera>(device->description());
    }
    void TearDown() override {
        camera.reset();
        SimTest::TearDown();
    }
    // Log records of the fusion camera's own source.
    size_t cameraLines(int level, const std::string& message) const {
        size_t n = 0;
        for (const LogRecord& r : logs.records()) {
            n += r.level == level && r.message == message && LogCapture::stem(r.source) == "src/camera/CorvelCamera";
        }
        return n;
    }
    // Level-4 lines of any source.
    size_t errorLines() const { return logs.messages(4).size(); }

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<CorvelCamera> camera;
    LogCapture logs;
};

}  // namespace testing
}  // namespace orvane
