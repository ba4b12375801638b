#pragma once
// The fusion camera on the simulated bus: a fixture with an attached fusion device and a camera
// made for it, and a look at the internals that no public operation shows.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Imx636TriggerIn.h"
#include "FileContents.h"
#include "LogCapture.h"
#include "SimTest.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "camera/CorvelCamera.h"
#include "orvane/base/Evt3Encoder.h"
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
    static bool rgbBufferUntouched(CorvelCamera& camera) {
        const std::vector<unsigned char>& rgb = *camera.rgbBuffer;
        return std::all_of(rgb.begin(), rgb.end(), [](unsigned char b) { return b == 0; });
    }
    static std::vector<unsigned char> currentFrameTail(CorvelCamera& camera, size_t bytes) {
        std::lock_guard<std::mutex> lock(camera.currentFrameMutex);
        return std::vector<unsigned char>(camera.currentFrame->end() - static_cast<std::ptrdiff_t>(bytes),
                                          camera.currentFrame->end());
    }
    static size_t queuedFrames(CorvelCamera& camera) {
        std::lock_guard<std::mutex> lock(camera.fusionQueueMutex);
        return camera.frameQueue.size();
    }
    static bool dvsRecording(CorvelCamera& camera) { return camera.dvsRecording; }
    // The presentation time of the frame handed to the frames recording last; -1 before the first.
    static int64_t lastPresentationTime(CorvelCamera& camera) {
        std::lock_guard<std::mutex> lock(camera.apsRecordMutex);
        return camera.lastPresentationTime;
    }
    static bool apsRecording(CorvelCamera& camera) { return camera.apsRecording; }
    // Events buffers handed to the events-record thread and not yet written, and the bytes of
    // the buffer being filled.
    static size_t dvsRecordUnwritten(CorvelCamera& camera) {
        std::lock_guard<std::mutex> lock(camera.dvsRecordMutex);
        return camera.dvsRecordUnwritten;
    }
    static size_t dvsRecordFillingBytes(CorvelCamera& camera) {
        std::lock_guard<std::mutex> lock(camera.dvsRecordMutex);
        return camera.dvsRecordBuffer ? camera.dvsRecordBuffer->size() : 0;
    }
};

namespace testing {

// 3840 x 2160, or 960 x 540 in a ThreadSanitizer build.
constexpr uint32_t kFrameWidth = kImx415FrameWidth;
constexpr uint32_t kFrameHeight = kImx415FrameHeight;
constexpr size_t kFrameBytes = size_t{kFrameWidth} * kFrameHeight * 3 / 2;  // one NV12 frame
constexpr size_t kColourBytes = size_t{kFrameWidth} * kFrameHeight * 3;    // one BGR24 frame
constexpr auto events52 = UsbDataTransferEndpoint::DvsEvents;
constexpr auto frames53 = UsbDataTransferEndpoint::ApsFrames;

// A device's calibration: the JSON bytes of a record named `name`.
inline std::vector<uint8_t> calibrationBytes(const std::string& name) {
    CalibratorParameters p;
    p.cameraName = name;
    p.dvsWidth = 1280;
    p.dvsHeight = 720;
    p.apsWidth = 3840;
    p.apsHeight = 2160;
    p.dvsIntrinsics = {1000.5, 640, 360};
    p.apsIntrinsics = {3000, 1920, 1080};
    p.transforms["dvs_to_aps"] = {0, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    TempDir scratch;
    paramToJsonFile(p, scratch.file("c.json"));
    return readBytes(scratch.file("c.json"));
}

// One trigger word (with the time words before it) as the device's event stream carries it.
inline std::vector<uint8_t> triggerBytes(uint16_t polarity, uint64_t t, uint16_t id = 0) {
    Evt3Encoder encoder;
    encoder.encodeTrigger(EventTriggerIn{polarity, t, id});
    return encoder.takeBytes();
}

// An NV12 frame of `bytes` bytes whose luma is `luma` everywhere (grey: chroma 128).
inline std::vector<uint8_t> greyFrame(uint8_t luma, size_t bytes = kFrameBytes) {
    std::vector<uint8_t> frame(bytes, 128);
    std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, kFrameBytes * 2 / 3)), luma);
    return frame;
}

// What the frame callbacks delivered: both times and two pixels of each frame (its first, and
// one in the bottom row), not the 25 MB of pixels.
class FrameSink {
public:
    struct Frame {
        uint64_t exposureStart;
        uint64_t timestamp;
        uint8_t top;
        uint8_t bottom;
        uint32_t width;
        uint32_t height;
        size_t bytes;
    };
    // `gate` runs in the callback before the frame is noted (a test can hold the fusion thread there).
    std::function<void(ApsFrame)> callback(std::function<void()> gate = nullptr) {
        return [this, gate](ApsFrame frame) {
            if (gate) gate();
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back({frame.startTimestamp, frame.timestamp, frame.data.front(), frame.data.back(), frame.width,
                              frame.height, frame.data.size()});
            condition.notify_all();
        };
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
    }
    std::vector<Frame> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Frame> frames;
};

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
    // Messages of the fusion camera's own source at this level, in order.
    std::vector<std::string> cameraMessages(int level) const {
        std::vector<std::string> out;
        for (const LogRecord& r : logs.records()) {
            if (r.level == level && LogCapture::stem(r.source) == "src/camera/CorvelCamera") out.push_back(r.message);
        }
        return out;
    }
    // Level-4 lines of any source.
    size_t errorLines() const { return logs.messages(4).size(); }

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<CorvelCamera> camera;
    LogCapture logs;
};

// The colour a grey NV12 pixel of luma `luma` gets in BGR24 (limited range), give or take the
// converter's rounding.
inline void expectGrey(uint8_t value, uint8_t luma) {
    EXPECT_NEAR(value, (luma - 16) * 255.0 / 219.0, 2.0) << "luma " << int(luma);
}

// An opened camera whose frames are exposed 1000 us, and a fused run driven marker by marker and
// frame by frame; each test streams once or twice (a full stop takes over two seconds).
class FusedTest : public FusionTest {
protected:
    static constexpr int kExposureUs = 1000;

    void SetUp() override {
        FusionTest::SetUp();
        ASSERT_EQ(camera->init(), 0);
        ASSERT_TRUE(camera->getTool(ToolType::ApsCtrl)->setParam("exposure_time", kExposureUs));
    }
    void startFused() {
        logs.clear();
        markers = 0;
        frames = 0;
        ASSERT_EQ(camera->start(STREAM_FUSION), 0);
    }
    // The marker at t, once the camera has taken it from the event stream.
    void pushMarker(uint64_t t) {
        ASSERT_TRUE(device->push(events52, triggerBytes(1, t)));
        ASSERT_TRUE(waitForLog("Trigger cnt: " + std::to_string(markers > 0 ? 1 : 0) + ", p: 1, ts: " +
                               std::to_string(t) + "."));
        ++markers;
    }
    // A grey frame, once the frame loop has counted it.
    void pushFrame(uint8_t luma, size_t bytes = kFrameBytes) {
        ASSERT_TRUE(device->push(frames53, greyFrame(luma, bytes)));
        ASSERT_TRUE(waitForLog("aps frame cnt: " + std::to_string(frames)));
        ++frames;
    }
    bool waitForLog(const std::string& message) {
        return waitUntil([&] { return logs.contains(message); }, std::chrono::seconds(10));
    }
    static void expectFrame(const FrameSink::Frame& f, uint64_t marker, uint8_t luma) {
        EXPECT_EQ(f.exposureStart, marker - 200 - kExposureUs);
        EXPECT_EQ(f.timestamp, marker + 25'720);
        expectGrey(f.top, luma);
    }

    size_t markers = 0;
    size_t frames = 0;
};

}  // namespace testing
}  // namespace orvane
