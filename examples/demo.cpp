// Demonstration of the orvane library on a simulated camera: find and open it through the
// manager, tune it through its tools, save its configuration, stream and record for two
// seconds, and print what arrived.
//
//   orvane_demo OUTPUT_DIR

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane/DvsCameraManager.h"
#include "orvane/base/Logger.h"
#include "orvane/sim/SimBus.h"

namespace {

using namespace orvane;

const std::string demoSerial = "ORV-DEMO-0001";

// A USB IMX636 camera whose sensor sees bars sweeping across the scene.
std::shared_ptr<sim::Device> attachSimulatedCamera() {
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
                ok ? "set" : "not set");
}

void setParam(DvsCamera& camera, ToolType type, const std::string& name, bool value) {
    const std::shared_ptr<CameraTool> tool = camera.getTool(type);
    const bool ok = tool && tool->setParam(name, value);
    std::printf("  %s.%s = %s: %s\n", tool ? tool->getToolInfo().name.c_str() : "(no tool)", name.c_str(),
                value ? "true" : "false", ok ? "set" : "not set");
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
}

struct StreamTotals {
    std::atomic<uint64_t> callbackEvents{0};
    std::atomic<uint64_t> batches{0};
    std::atomic<uint64_t> batchEvents{0};
    std::atomic<uint64_t> firstTimestamp{UINT64_MAX};
    std::atomic<uint64_t> lastTimestamp{0};
    std::mutex reportMutex;
    std::vector<OvStatisticInfo> reports;
};

// Streams for two seconds with a count batch and a callback, recording into `rawPath`.
void streamAndRecord(DvsCamera& camera, const std::string& rawPath, StreamTotals& totals) {
    camera.addEventsStreamHandleCallback([&totals](Event2D* begin, Event2D* end) {
        if (begin == end) {
            return;
        }
        totals.callbackEvents += static_cast<uint64_t>(end - begin);
        uint64_t first = totals.firstTimestamp.load();
        while (begin->timestamp < first && !totals.firstTimestamp.compare_exchange_weak(first, begin->timestamp)) {
        }
        totals.lastTimestamp = (end - 1)->timestamp;
    });
    camera.setStatisticInfoCallback([&totals](OvStatisticInfo info) {
        std::lock_guard<std::mutex> lock(totals.reportMutex);
        totals.reports.push_back(info);
    });
    camera.setBatchEventsNum(100000);

    std::atomic<bool> streaming{true};
    std::thread batchReader([&] {
        std::vector<Event2D> batch;
        while (streaming && camera.getNextBatch(batch)) {
            if (!batch.empty()) {
                ++totals.batches;
                totals.batchEvents += batch.size();
            }
        }
    });
    camera.start();
    const bool recording = camera.startRecording(rawPath) == 0;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (recording) {
        camera.stopRecording();
    }
    streaming = false;
    camera.stop();  // wakes the batch reader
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

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path outDir = argc > 1 ? argv[1] : "demo-output";
    std::filesystem::create_directories(outDir);
    Logger::Instance().setLevel(3);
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
    return 0;
}
