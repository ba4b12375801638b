/*
 * Checks how a fusion camera, with an event sensor and a frame sensor, comes up on a simulated
 * device: what construction allocates, what init() creates, and what a second, a failed or a
 * repeated init() leaves behind. The tests look from both sides, through the camera's public calls
 * and an inspector for its internals, and through the device's logs of register accesses, control
 * frames and transfers. Those logs and the message log pile up, so tests clear them just before
 * the step they want to judge.
 */
#include <set>

#include "AllocatedBytes.h"
#include "FusionSim.h"
#include "Imx636EventRateControl.h"
#include "TempDir.h"
#include "registers/RegisterMaps.h"

namespace orvane::testing {
namespace {

using Inspector = CorvelCameraInspector;
using BringUp = FusionTest;

TEST_F(BringUp, ConstructionAllocatesTheFrameBuffersAndTouchesNoDevice) {
    // The fixture's camera goes first, so that freeing its buffers does not fall between the two
    // measurements.
    camera.reset();
    const size_t before = allocatedBytes();
    camera = std::make_shared<CorvelCamera>(device->description());
    const size_t grown = allocatedBytes() - before;
    // Ten NV12 frames of 12,441,600 bytes and one colour frame of 24,883,200: 149,299,200 bytes.
    const size_t expected = 10 * kFrameBytes + kColourBytes;
    EXPECT_GE(grown, expected);
    // The margin covers small allocations but is far below one frame, so an eleventh frame buffer
    // would fail here.
    EXPECT_LT(grown, expected + 1'000'000);
    EXPECT_EQ(Inspector::currentFrameBytes(*camera), kFrameBytes);
    EXPECT_EQ(Inspector::rgbBufferBytes(*camera), kColourBytes);
    EXPECT_TRUE(device->registerLog().empty());
    EXPECT_TRUE(device->transfersCreated().empty());
    EXPECT_TRUE(device->controlFrameLog().empty());
    EXPECT_FALSE(camera->isConnected());
    EXPECT_TRUE(camera->tools.empty());
    camera.reset();  // a camera never opened has no thread to join and no sensor to stop
    EXPECT_TRUE(logs.records().empty()) << ::testing::PrintToString(logs.messages());
}

TEST_F(BringUp, SizesPerStreamType) {
    struct Case {
        STREAM_TYPE type;
        uint32_t width, height;
    };
    // Only STREAM_APS gets the frame size. The last row casts 7 to show that other values fall
    // back to the event size.
    for (const Case& c : {Case{STREAM_APS, kFrameWidth, kFrameHeight}, Case{STREAM_DVS, 1280, 720}, Case{STREAM_FUSION, 1280, 720},
                          Case{static_cast<STREAM_TYPE>(7), 1280, 720}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(camera->getWidth(c.type), c.width);
        EXPECT_EQ(camera->getHeight(c.type), c.height);
    }
}

TEST_F(BringUp, InitBringsUpBothSensorsTheToolsAndTheDecoder) {
    // The zero byte ends the version text on the device.
    device->setControlBlob(0x6000, {'2', '.', '1', 0});
    ASSERT_EQ(camera->init(), 0);
    EXPECT_TRUE(camera->isConnected());
    EXPECT_EQ(Inspector::dvsController(*camera)->prefix(), "PSEE/IMX636/");
    EXPECT_EQ(Inspector::dvsController(*camera)->rowCount(), 2879u);
    EXPECT_EQ(Inspector::apsController(*camera)->prefix(), " ");
    EXPECT_EQ(Inspector::apsController(*camera)->rowCount(), 17u);
    ASSERT_NE(Inspector::decoder(*camera), nullptr);
    EXPECT_TRUE(Inspector::decoder(*camera)->fusionMode);

    // The event stream on 0x52 and one NV12 frame per buffer on 0x53; the frame sensor left off.
    std::set<UsbDataTransferEndpoint> endpoints;
    for (const DataTransfer::Settings& settings : device->transfersCreated()) {
        endpoints.insert(settings.endpoint);
        if (settings.endpoint == UsbDataTransferEndpoint::ApsFrames) {
            // A buffer holds one whole frame, so a frame never has to be pieced together from two
            // transfers.
            EXPECT_EQ(settings.bufferSize, kFrameBytes);
        }
    }
    EXPECT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(device->controlBlob(0x5000), (std::vector<uint8_t>{0, 0, 0, 0})) << "aps_ctrl = 0";

    // Comparing vectors checks the order of the tools as well as their presence.
    std::vector<ToolType> types;
    for (const ToolInfo& info : camera->getAllToolsInfo()) {
        types.push_back(info.type);
    }
    EXPECT_EQ(types, (std::vector<ToolType>{ToolType::Biases, ToolType::Sync, ToolType::AntiFlicker,
                                            ToolType::EventTrailFilter, ToolType::EventRateControl, ToolType::ROI,
                                            ToolType::ApsCtrl}));
    // Cleared so that the counted error and the last record both come from the lookup that
    // follows.
    logs.clear();
    EXPECT_EQ(camera->getTool(ToolType::TriggerIn), nullptr);
    EXPECT_EQ(logs.count(4, "Tool not found"), 1u);
    EXPECT_EQ(LogCapture::stem(logs.records().back().source), "src/camera/FusionCamera");
    EXPECT_EQ(camera->getTool("TriggerIn"), nullptr);
    // Unlike getTool(), which returns null for an unknown tool, this call throws.
    EXPECT_THROW(camera->getToolInfo(ToolType::TriggerIn), std::runtime_error);

    bool enabled = false;
    // The tool exists and is switched on, but it is not in the map, so only the inspector can
    // reach it.
    ASSERT_TRUE(Inspector::triggerInTool(*camera)->getParam("enable", enabled));
    EXPECT_TRUE(enabled) << "the trigger input is on, outside the registry";
    const auto erc = std::dynamic_pointer_cast<Imx636EventRateControl>(camera->getTool(ToolType::EventRateControl));
    ASSERT_NE(erc, nullptr);
    EXPECT_EQ(erc->maxEventRate, 40) << "kept for the next switch; every start sets the device to 40";
    ASSERT_TRUE(erc->getParam("enable", enabled));
    EXPECT_TRUE(enabled);
}

TEST_F(BringUp, InitReportsTheFirmwareAndAMissingCalibration) {
    struct Case {
        const char* name;
        bool calibration;
        bool firmwareReadable;
    };
    for (const Case& c : {Case{"calibration present", true, true}, Case{"no calibration", false, true},
                          Case{"firmware unreadable", true, false}}) {
        SCOPED_TRACE(c.name);
        // Each row gets an empty bus and a new device, so neither a calibration nor a failing read
        // carries over from the row before.
        sim::reset();
        sim::setWaitScale(0);
        device = sim::attachUsbFusionCamera(fusionDescription("F1"));
        if (c.calibration) {
            device->setCalibrationData(std::vector<uint8_t>{'{', '}'});
        }
        device->setControlBlob(0x6000, {'v', '7', 0});
        device->failControlReads(!c.firmwareReadable);
        CorvelCamera fresh(device->description());
        // Cleared after the constructor, so the counts below belong to init() alone.
        logs.clear();
        // A missing calibration and an unreadable firmware version are each reported and then
        // passed over.
        EXPECT_EQ(fresh.init(), 0) << "neither stops the bring-up";
        EXPECT_EQ(cameraLines(4, "Read calibration data error."), c.calibration ? 0u : 1u);
        EXPECT_EQ(cameraLines(2, "Firmware version: v7"), c.firmwareReadable ? 1u : 0u);
        EXPECT_EQ(cameraLines(4, "Failed to get firmware version."), c.firmwareReadable ? 0u : 1u);
    }
}

TEST_F(BringUp, SecondInitTouchesNothingAndEmptiesTheCallbackTablesWhileIdsCountOn) {
    ASSERT_EQ(camera->init(), 0);
    auto onEvents = [](Event2D*, Event2D*) {};
    auto onSync = [](EventTriggerIn) {};
    auto onFrame = [](ApsFrame) {};
    EXPECT_EQ(camera->addEventsStreamHandleCallback(onEvents), 0u);
    EXPECT_EQ(camera->addSyncSignalCallback(onSync), 0u);
    EXPECT_EQ(camera->addSyncSignalCallback(onSync), 1u);
    EXPECT_EQ(camera->addApsFrameCallback(onFrame), 0u);
    // Copies the map but shares the tools, so the comparison below holds only if the second init()
    // kept the very same objects.
    const auto tools = camera->tools;
    device->clearRegisterLog();
    device->clearControlFrameLog();
    const size_t transfers = device->transfersCreated().size();

    EXPECT_EQ(camera->init(), 0);
    EXPECT_TRUE(device->registerLog().empty());
    EXPECT_TRUE(device->controlFrameLog().empty());
    EXPECT_EQ(device->transfersCreated().size(), transfers);
    EXPECT_EQ(camera->tools, tools);
    struct Table {
        const char* name;
        std::function<bool(unsigned)> remove;
        std::function<unsigned()> add;
        // The id expected after the second init(). Two sync callbacks took 0 and 1 before it, so
        // that table goes on at 2; the other two had one each and go on at 1.
        unsigned nextId;
    };
    const std::vector<Table> tables = {
        {"event", [&](unsigned id) { return camera->removeEventsStreamHandleCallback(id); },
         [&] { return camera->addEventsStreamHandleCallback(onEvents); }, 1},
        {"sync", [&](unsigned id) { return camera->removeSyncSignalCallback(id); },
         [&] { return camera->addSyncSignalCallback(onSync); }, 2},
        {"frame", [&](unsigned id) { return camera->removeApsFrameCallback(id); },
         [&] { return camera->addApsFrameCallback(onFrame); }, 1},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // Id 0 was handed out in each table before the second init(), so a false here shows that
        // the entry is gone.
        EXPECT_FALSE(t.remove(0)) << "emptied by init";
        const unsigned id = t.add();
        EXPECT_EQ(id, t.nextId);
        EXPECT_TRUE(t.remove(id));
        EXPECT_FALSE(t.remove(id));
        EXPECT_FALSE(t.remove(999)) << "an id never handed out";
    }
}

TEST_F(BringUp, BatchDefaultsSelectNoModeUntilASetterRuns) {
    // Starts with one event, so the empty check shows that a refused call still clears the
    // caller's vector.
    std::vector<Event2D> batch{Event2D{}};
    EXPECT_FALSE(camera->getNextBatch(batch));
    EXPECT_TRUE(batch.empty());
    camera->setBatchEventsNum(0);
    camera->setBatchEventsTime(0);
    EXPECT_EQ(logs.count(3, "Batch events number 0 is not supported, keeping 131072."), 1u);
    EXPECT_EQ(logs.count(3, "Batch events time 0 is not supported, keeping 10000."), 1u);
    EXPECT_FALSE(camera->getNextBatch(batch)) << "a refused setting selects no mode";
}

TEST_F(BringUp, AnUnopenableDeviceFailsInitUntilItCanBeOpened) {
    device->setOpenable(false);
    EXPECT_EQ(camera->init(), -1);
    EXPECT_EQ(cameraLines(4, "Interface init error."), 1u);
    EXPECT_FALSE(camera->isConnected());
    // A failed init() leaves no half-built set of tools, and the same object can try again.
    EXPECT_TRUE(camera->tools.empty());
    device->setOpenable(true);
    EXPECT_EQ(camera->init(), 0);
    EXPECT_TRUE(camera->isConnected());
    EXPECT_EQ(camera->tools.size(), 7u);
}

// Every operation of a camera whose bring-up never completed refuses with one error line (or
// does nothing), instead of reaching for objects that do not exist.
TEST_F(BringUp, OperationsOfACameraThatWasNeverBroughtUp) {
    TempDir dir;
    CalibratorParameters parameters;
    std::string text = "kept";
    struct Case {
        const char* name;
        std::function<int()> call;
        // What a refusal looks like depends on the call. For the reads and writes turned into int,
        // 0 is false; for the stops and destroy(), 0 is success, as there was nothing to do.
        int result;
        size_t errors;
    };
    const std::vector<Case> cases = {
        {"start", [&] { return camera->start(STREAM_FUSION); }, -1, 1},
        {"start events", [&] { return camera->start(STREAM_DVS); }, -1, 1},
        {"record", [&] { return camera->startRecording(dir.path(), "r", STREAM_FUSION); }, -1, 1},
        {"serial read", [&] { return int(camera->getSerialNumber(text)); }, 0, 1},
        {"serial write", [&] { return int(camera->setSerialNumber("S")); }, 0, 1},
        {"firmware", [&] { return int(camera->getFirmwareVersion(text)); }, 0, 1},
        {"calibration read", [&] { return int(camera->readCalibrationParam(parameters)); }, 0, 1},
        {"calibration file", [&] { return int(camera->writeCalibrationFile(dir.file("c.json"))); }, 0, 1},
        {"stop", [&] { return camera->stop(STREAM_FUSION); }, 0, 0},
        {"partial stops", [&] { return camera->stop(STREAM_DVS) + camera->stop(STREAM_APS); }, 0, 0},
        {"stop recording", [&] { return camera->stopRecording(STREAM_FUSION); }, 0, 0},
        {"destroy", [&] { return camera->destroy(); }, 0, 0},
    };
    // The whole table runs twice, since a failed init() gets further than none at all and could
    // leave some objects made.
    for (const bool triedToOpen : {false, true}) {
        if (triedToOpen) {
            device->setOpenable(false);
            ASSERT_EQ(camera->init(), -1);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (triedToOpen ? " after a failed init" : ""));
            logs.clear();
            EXPECT_EQ(c.call(), c.result);
            EXPECT_EQ(errorLines(), c.errors) << ::testing::PrintToString(logs.messages());
        }
    }
    // Both text reads were refused in both rounds and must not have written to the caller's
    // string.
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(device->controlFrameLog().empty());
}

TEST_F(BringUp, ReInitAfterDestroyReplacesTheToolsAndKeepsOneFrameRecordingThread) {
    ASSERT_EQ(camera->init(), 0);
    // The copy keeps the first tools alive. No new tool can then be given an old one's address,
    // which makes the comparison of pointers below reliable.
    const auto firstTools = camera->tools;
    EXPECT_EQ(camera->destroy(), 0);
    EXPECT_EQ(camera->init(), 0) << "a second bring-up, with the frame-recording thread still there";
    EXPECT_EQ(camera->destroy(), 0);

    // The device is replaced by another one under the same serial number: the tools of the map
    // must reach it, not the one that went.
    sim::detach("F1");
    // Reassigned so that the register log read below is that of the new device.
    device = sim::attachUsbFusionCamera(fusionDescription("F1"));
    ASSERT_EQ(camera->init(), 0);
    ASSERT_EQ(camera->tools.size(), 7u);
    for (const auto& [type, tool] : camera->tools) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_NE(tool, firstTools.at(type));
    }
    const auto erc = std::dynamic_pointer_cast<Imx636EventRateControl>(camera->getTool(ToolType::EventRateControl));
    // Set anew by each bring-up, as this tool is a different object from the first one.
    EXPECT_EQ(erc->maxEventRate, 40);
    device->clearRegisterLog();
    // A tool still bound to the detached device would leave the new device's log empty.
    ASSERT_TRUE(camera->getTool(ToolType::ROI)->setParam("x", 16));
    EXPECT_FALSE(device->registerLog().empty()) << "a tool of the map reached the current device";
    TempDir dir;
    EXPECT_TRUE(camera->exportCameraConfigParams(dir.file("config.json")));
}

}  // namespace
}  // namespace orvane::testing
