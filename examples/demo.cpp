// Demonstration of the orvane library on simulated cameras: find and open an event camera
// through the manager, tune it through its tools, save its configuration, stream and record for
// two seconds, print what arrived, then read the recording back and export it as video and a
// picture. Then open the fusion camera, stream events and 4K frames fused for about a second
// while recording both, and read the recording set back.
//
//   orvane_demo OUTPUT_DIR

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "orvane/ApsFileReader.h"
#include "orvane/DataToVideoConverter.h"
#include "orvane/DvsCameraManager.h"
#include "orvane/DvsFileReader.h"
#include "orvane/base/Logger.h"
#include "orvane/sim/SimBus.h"

namespace {

using namespace orvane;

const std::string demoSerial = "ORV-DEMO-0001";
const std::string fusionSerial = "ORV-FUSION-0001";

// A USB IMX636 camera whose sensor sees bars sweeping across the scene.
std::shared_ptr<sim::Device> attachSimulatedCamera() {
    // The device is returned because main needs it later to stop the generator, which already runs
    // before the camera is opened.
    auto device = sim::attachUsbCamera(sim::makeDescription(demoSerial, 0x04B5, 0x0001));
    sim::SceneSettings scene;
    scene.eventsPerSecond = 5'000'000;
    device->startSceneGenerator(scene, 1.0);
    return device;
}

std::shared_ptr<DvsCamera> openThroughManager(DvsCameraManager& manager) {
    std::printf("cameras found: %lu\n", manager.findCameras());
    for (const CameraDescription& description : manager.getCameraDescs()) {
        std::printf("  serial %s, id %04x:%04x, %s\n", description.serialNumber.c_str(), description.vendorId,
                    description.productId, description.interfaceType == 1 ? "Ethernet" : "USB");
    }
    // A null camera is passed on to main, which ends the program with an error.
    std::shared_ptr<DvsCamera> camera = manager.openCamera(demoSerial);
    if (camera) {
        std::printf("opened %s: %u x %u pixels\n", demoSerial.c_str(), camera->getWidth(), camera->getHeight());
    }
    return camera;
}

void setParam(DvsCamera& camera, ToolType type, const std::string& name, int value) {
    const std::shared_ptr<CameraTool> tool = camera.getTool(type);
    const bool ok = tool && tool->setParam(name, value);
    std::printf("  %s.%s = %d: %s\n", tool ? tool->getToolInfo().name.c_str() : "(no tool)", name.c_str(), value,
                ok ? "written" : "not written");
}

void setParam(DvsCamera& camera, ToolType type, const std::string& name, bool value) {
    const std::shared_ptr<CameraTool> tool = camera.getTool(type);
    const bool ok = tool && tool->setParam(name, value);
    std::printf("  %s.%s = %s: %s\n", tool ? tool->getToolInfo().name.c_str() : "(no tool)", name.c_str(),
                value ? "true" : "false", ok ? "written" : "not written");
}

void tuneTools(DvsCamera& camera) {
    std::printf("tools:");
    for (const ToolInfo& info : camera.getAllToolsInfo()) {
        std::printf(" %s", info.name.c_str());
    }
    std::printf("\n");
    setParam(camera, ToolType::ROI, "x", 320);
    setParam(camera, ToolType::ROI, "y", 180);
    setParam(camera, ToolType::ROI, "x_width", 640);
    setParam(camera, ToolType::ROI, "y_height", 360);
    setParam(camera, ToolType::ROI, "enable", true);
    setParam(camera, ToolType::EventRateControl, "max_event_rate", 40);
    setParam(camera, ToolType::EventRateControl, "enable", true);
    // The tools write the sensor's registers; the simulated sensor keeps them but streams its
    // scene unchanged.
    std::printf("the simulated sensor applies no ROI window or event-rate limit: it keeps these values in its\n"
                "registers and streams all %u x %u pixels at the scene's rate\n",
                camera.getWidth(), camera.getHeight());
}

// Written by the camera's callbacks and the batch reader while streaming, and read by main
// afterwards. The numbers are atomics; the list of reports needs the mutex.
struct StreamTotals {
    std::atomic<uint64_t> callbackEvents{0};
    std::atomic<uint64_t> batches{0};
    std::atomic<uint64_t> batchEvents{0};
    // Starts at the largest value so that the first batch replaces it. It keeps that value when no
    // event arrives, which is why printTotals checks the event count before printing times.
    std::atomic<uint64_t> firstTimestamp{UINT64_MAX};
    std::atomic<uint64_t> lastTimestamp{0};
    std::mutex reportMutex;
    std::vector<OvStatisticInfo> reports;
};

// Streams for two seconds with a count batch and a callback, recording into `rawPath`.
void streamAndRecord(DvsCamera& camera, const std::string& rawPath, StreamTotals& totals) {
    // The callbacks hold totals by reference, so it must outlive the streaming, up to the return
    // of camera.stop().
    camera.addEventsStreamHandleCallback([&totals](Event2D* begin, Event2D* end) {
        // An empty batch has no first or last event, so the reads of begin and end - 1 below would
        // be invalid.
        if (begin == end) {
            return;
        }
        totals.callbackEvents += static_cast<uint64_t>(end - begin);
        uint64_t first = totals.firstTimestamp.load();
        // Lowers the stored minimum without a lock. A failed exchange reloads first, and the test
        // runs again: with 500 stored and a batch starting at 300, another thread may store 200 in
        // between; first then becomes 200 and the loop ends without overwriting it.
        while (begin->timestamp < first && !totals.firstTimestamp.compare_exchange_weak(first, begin->timestamp)) {
        }
        // Takes the last event of the batch as its latest, so it relies on events arriving in time
        // order.
        totals.lastTimestamp = (end - 1)->timestamp;
    });
    camera.setStatisticInfoCallback([&totals](OvStatisticInfo info) {
        std::lock_guard<std::mutex> lock(totals.reportMutex);
        totals.reports.push_back(info);
    });
    camera.setBatchEventsNum(100000);

    std::atomic<bool> streaming{true};
    // A thread can only be joined without a time limit. The promise adds a signal that can be
    // waited on for a limited time.
    std::promise<void> readerFinished;
    std::future<void> readerFinishedSignal = readerFinished.get_future();
    std::thread batchReader([&] {
        std::vector<Event2D> batch;
        // The flag is tested before each call, so after it is cleared the reader finishes the call
        // it is in and leaves. A false result from getNextBatch ends the loop as well.
        while (streaming && camera.getNextBatch(batch)) {
            if (!batch.empty()) {
                ++totals.batches;
                totals.batchEvents += batch.size();
            }
        }
        readerFinished.set_value();
    });
    // The callbacks, the batch size and the reader are in place before this, so nothing from the
    // start of the stream is missed.
    camera.start();
    // Zero means success. If recording fails, the demo still streams and reports it at the end.
    const bool recording = camera.startRecording(rawPath) == 0;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (recording) {
        camera.stopRecording();
    }
    // Cleared while the camera still streams, so that a further batch can release the reader from
    // its wait.
    streaming = false;
    // While the camera streams a batch arrives every few milliseconds, so the reader ends by
    // itself; stop() wakes it only if it still waits, as it wakes no call that begins later.
    readerFinishedSignal.wait_for(std::chrono::seconds(1));
    // Must come before the join: a reader still waiting for a batch is woken by this, whereas
    // joining first could block forever.
    camera.stop();
    batchReader.join();
    std::printf("recording %s: %s\n", rawPath.c_str(), recording ? "written" : "not started");
}

void printTotals(StreamTotals& totals) {
    std::printf("streamed %llu events in callbacks, %llu batches of 100000 events (%llu events)\n",
                static_cast<unsigned long long>(totals.callbackEvents.load()),
                static_cast<unsigned long long>(totals.batches.load()),
                static_cast<unsigned long long>(totals.batchEvents.load()));
    if (totals.callbackEvents > 0) {
        std::printf("event time %llu us to %llu us\n", static_cast<unsigned long long>(totals.firstTimestamp.load()),
                    static_cast<unsigned long long>(totals.lastTimestamp.load()));
    }
    std::lock_guard<std::mutex> lock(totals.reportMutex);
    for (const OvStatisticInfo& info : totals.reports) {
        std::printf("statistics: %llu events/s, %llu bytes/s decoded\n",
                    static_cast<unsigned long long>(info.decodeEventCount),
                    static_cast<unsigned long long>(info.decodeDataBandwidth));
    }
}

// Renders a window of events: grey background, ON events white, OFF events black.
void renderFrame(const std::vector<Event2D>& events, int width, int height, std::vector<unsigned char>& bgr) {
    // Every pixel goes back to grey, so nothing of the previous frame remains. The caller passes
    // the same vector each time, and its memory is reused.
    bgr.assign(static_cast<size_t>(width) * height * 3, 128);
    for (const Event2D& e : events) {
        // Keeps the write below inside the picture when an event lies outside the size reported by
        // the reader.
        if (e.x >= width || e.y >= height) {
            continue;
        }
        const unsigned char value = e.polarity ? 255 : 0;
        // Three bytes per pixel, row after row: at width 1280, x = 10 and y = 2 start at byte (2 *
        // 1280 + 10) * 3 = 7710. When several events hit one pixel, the last one decides its
        // colour.
        unsigned char* pixel = &bgr[(static_cast<size_t>(e.y) * width + e.x) * 3];
        pixel[0] = pixel[1] = pixel[2] = value;
    }
}

// Reads the recording back, prints its event count and time span, and exports it as an MP4
// video of 30 frames a second and one JPEG picture.
void readBackAndExport(const std::string& rawPath, const std::filesystem::path& outDir) {
    std::unique_ptr<DvsFileReader> reader = DvsFileReader::createFileReader(rawPath);
    if (!reader || !reader->loadFile()) {
        std::printf("the recording could not be read\n");
        return;
    }
    unsigned long events = 0, first = 0, last = 0;
    reader->getMaxEvents(events);
    reader->getStartTimeStamp(first);
    reader->getEndTimeStamp(last);
    std::printf("read back %lu events from %lu us to %lu us (%.3f s)\n", events, first, last,
                static_cast<double>(last - first) / 1e6);

    const int width = reader->getWidth();
    const int height = reader->getHeight();
    DataToVideoConverter converter;
    converter.setConverterFrameSize(height, width, height, width);
    converter.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    const std::string videoPath = (outDir / "recording.mp4").string();
    if (converter.initVideoConverter() != 0 || converter.setOutputFile(videoPath) != 0 ||
        converter.setJpegOutputPath(outDir.string()) != 0) {
        std::printf("the video converter could not be set up\n");
        return;
    }
    constexpr unsigned long frameMicroseconds = 33333;
    std::vector<unsigned char> bgr;
    unsigned long frames = 0;
    bool pictureWritten = false;
    reader->seekTime(first);
    for (unsigned long t = first; t < last; t += frameMicroseconds) {
        // The last window ends at the recording's last event time: a request past it is cut
        // with a warning.
        const unsigned long span = std::min(frameMicroseconds, last - t);
        const std::shared_ptr<std::vector<Event2D>> window = reader->getNTimeEvents(span);
        renderFrame(window ? *window : std::vector<Event2D>{}, width, height, bgr);
        if (converter.rgbToVideo(bgr.data(), static_cast<long>(t - first)) == 0) {
            ++frames;
        }
        if (!pictureWritten && t - first >= 1'000'000) {
            pictureWritten = converter.rgbToJpeg(bgr.data(), static_cast<long>(t)) == 0;
            if (pictureWritten) {
                std::printf("picture %s/%lu.jpg written\n", outDir.string().c_str(), t);
            }
        }
    }
    converter.flushAndCloseVideo();
    std::printf("video %s: %lu frames\n", videoPath.c_str(), frames);
}

// A fusion camera whose generator sends a moving scene, 4K frames at 30 frames/s with their
// exposure markers, and a sync pulse every 100 ms; it holds a calibration and a firmware text.
std::shared_ptr<sim::Device> attachSimulatedFusionCamera() {
    auto device = sim::attachUsbFusionCamera(sim::makeDescription(fusionSerial, 0x2207, 0x0006));
    const std::string calibration =
        R"({"camera_name": "demo fusion", "dvs": {"width": 1280, "height": 720, "calibration_time": 0,)"
        R"( "model": 0, "intrinsics": [1000, 640, 360], "distortion": []}, "aps": {"width": 3840,)"
        R"( "height": 2160, "calibration_time": 0, "model": 0, "intrinsics": [3000, 1920, 1080],)"
        R"( "distortion": []}, "transforms": {}})";
    device->setCalibrationData(std::vector<uint8_t>(calibration.begin(), calibration.end()));
    device->setControlBlob(0x6000, {'d', 'e', 'm', 'o', '-', '1', 0});  // the firmware text
    sim::FusionSettings settings;
    settings.scene.eventsPerSecond = 2'000'000;
    settings.syncPeriodUs = 100'000;
    device->startFusionGenerator(settings, 1.0);
    return device;
}

struct FusionTotals {
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> syncSignals{0};
    std::atomic<uint64_t> firstFrameTime{0};
    std::atomic<uint64_t> lastFrameTime{0};
    std::atomic<uint64_t> lastExposure{0};
};

// Waits until the camera has delivered every event the stopped device sent and no more frames
// come (the fusion thread pairs what still waits), five seconds at most.
void takeInEverything(const sim::Device& device, const FusionTotals& totals) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint64_t frames = totals.frames.load();
    int quietPolls = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t now = totals.frames.load();
        quietPolls = now == frames ? quietPolls + 1 : 0;
        frames = now;
        if (totals.events.load() >= device.generatedEventCount() && quietPolls >= 6) {
            return;
        }
    }
}

// Streams fused for about a second with a frame callback, recording the set "fusion" into
// `outDir`; the camera (and with it the finished MP4 file) goes with the manager.
void streamFused(const std::filesystem::path& outDir, sim::Device& device, FusionTotals& totals) {
    DvsCameraManager manager;
    std::printf("fusion cameras found: %lu\n", manager.findCameras(CAMERA_CORVEL));
    std::shared_ptr<FusionCamera> camera = manager.openFusionCamera(fusionSerial);
    if (!camera || !camera->isConnected()) {
        std::printf("the simulated fusion camera did not open\n");
        return;
    }
    std::string firmware;
    camera->getFirmwareVersion(firmware);
    CalibratorParameters calibration;
    const bool calibrated = camera->readCalibrationParam(calibration);
    std::printf("opened %s: events %u x %u, frames %u x %u, firmware %s, calibration %s\n", fusionSerial.c_str(),
                camera->getWidth(STREAM_DVS), camera->getHeight(STREAM_DVS), camera->getWidth(STREAM_APS),
                camera->getHeight(STREAM_APS), firmware.c_str(), calibrated ? calibration.cameraName.c_str() : "none");
    camera->addEventsStreamHandleCallback(
        [&totals](Event2D* begin, Event2D* end) { totals.events += static_cast<uint64_t>(end - begin); });
    camera->addSyncSignalCallback([&totals](EventTriggerIn) { ++totals.syncSignals; });
    camera->addApsFrameCallback([&totals](ApsFrame frame) {
        if (totals.frames++ == 0) {
            totals.firstFrameTime = frame.timestamp;
        }
        totals.lastFrameTime = frame.timestamp;
        totals.lastExposure = frame.timestamp - frame.startTimestamp;
    });
    camera->start(STREAM_FUSION);
    const bool recording = camera->startRecording(outDir.string(), "fusion", STREAM_FUSION) == 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The device stops sending first, so that the camera takes in all it sent before it stops.
    device.stopGenerator();
    takeInEverything(device, totals);
    if (recording) {
        camera->stopRecording(STREAM_FUSION);
    }
    camera->stop(STREAM_FUSION);
    const uint64_t sentFrames = device.generatedFrameCount();
    const uint64_t frames = totals.frames.load();
    std::printf("the device sent %llu frames and %llu events\n", static_cast<unsigned long long>(sentFrames),
                static_cast<unsigned long long>(device.generatedEventCount()));
    std::printf("fused: %llu events, %llu sync signals, %llu colour frames from %llu us to %llu us"
                " (each exposed %llu us before its frame time)\n",
                static_cast<unsigned long long>(totals.events.load()),
                static_cast<unsigned long long>(totals.syncSignals.load()), static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(totals.firstFrameTime.load()),
                static_cast<unsigned long long>(totals.lastFrameTime.load()),
                static_cast<unsigned long long>(totals.lastExposure.load()));
    // Frames beyond what the 4K colour conversion keeps up with wait at most eight deep; older
    // ones are dropped before pairing, and the camera's warning counts them.
    std::printf("frames dropped before pairing: %llu\n",
                static_cast<unsigned long long>(sentFrames > frames ? sentFrames - frames : 0));
    std::printf("recording set %s/fusion: %s\n", outDir.string().c_str(), recording ? "written" : "not started");
}

// What the recording set holds: the events file read back, the frames file's times and the
// calibration file.
void readBackFusionSet(const std::filesystem::path& outDir) {
    const std::string rawPath = (outDir / "fusion.raw").string();
    std::unique_ptr<DvsFileReader> events = DvsFileReader::createFileReader(rawPath);
    DvsFileInfo info;
    unsigned long count = 0, first = 0, last = 0;
    if (events && events->loadFile() && events->getFileInfo(info)) {
        events->getMaxEvents(count);
        events->getStartTimeStamp(first);
        events->getEndTimeStamp(last);
        std::printf("  %s: %lu events from %lu us to %lu us; the frames start at %lu us\n", rawPath.c_str(), count,
                    first, last, static_cast<unsigned long>(info.apsStartTimestamp));
    } else {
        std::printf("  %s could not be read\n", rawPath.c_str());
    }
    const std::string mp4Path = (outDir / "fusion.mp4").string();
    std::unique_ptr<ApsFileReader> frames = ApsFileReader::createFileReader(mp4Path);
    std::vector<unsigned long> times;
    if (frames && frames->loadFile() && frames->getTimeStamps(times) && !times.empty()) {
        std::printf("  %s: %zu frames of %u x %u, %lu us to %lu us after the frames start\n", mp4Path.c_str(),
                    times.size(), frames->width, frames->height, times.front(), times.back());
    } else {
        std::printf("  %s could not be read\n", mp4Path.c_str());
    }
    const std::filesystem::path jsonPath = outDir / "fusion.json";
    std::printf("  %s: %s\n", jsonPath.string().c_str(),
                std::filesystem::exists(jsonPath) ? "the camera's calibration" : "missing");
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path outDir = argc > 1 ? argv[1] : "demo-output";
    std::filesystem::create_directories(outDir);
    Logger::Instance().setLevel(3);
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics lines would bury the demo's own
    sim::setWaitScale(0.01);  // the sensor bring-up's register waits, shortened

    std::shared_ptr<sim::Device> device = attachSimulatedCamera();
    DvsCameraManager manager;
    std::shared_ptr<DvsCamera> camera = openThroughManager(manager);
    if (!camera) {
        std::fprintf(stderr, "the simulated camera did not open\n");
        return 1;
    }
    tuneTools(*camera);
    const std::string configPath = (outDir / "camera_config.json").string();
    std::printf("configuration file %s: %s\n", configPath.c_str(),
                camera->exportCameraConfigParams(configPath) ? "written" : "not written");

    StreamTotals totals;
    const std::string rawPath = (outDir / "recording.raw").string();
    streamAndRecord(*camera, rawPath, totals);
    printTotals(totals);
    device->stopGenerator();
    readBackAndExport(rawPath, outDir);

    std::shared_ptr<sim::Device> fusionDevice = attachSimulatedFusionCamera();
    FusionTotals fusionTotals;
    streamFused(outDir, *fusionDevice, fusionTotals);
    fusionDevice->stopGenerator();
    readBackFusionSet(outDir);
    return 0;
}
