/*
 * Brings camera models up against simulated USB and Ethernet devices and checks what each model
 * does with the hardware behind it. A test attaches a device, builds a camera from that device's
 * description and calls init(), which opens the interface and creates the register controller, the
 * sensor driver and the tools. The device logs register accesses, control frames, stream switches
 * and firmware updates, so the tests can also prove that a refused call never reached it. Tests
 * that loop over cases reset the simulation for each one, so no device or log carries over.
 */
#include "CameraSim.h"
#include "TempDir.h"
#include "camera/OrvaneTamrin.h"
#include "camera/Pellam320Camera.h"
#include "camera/PropheseeEVK4.h"
#include "sensor/Genx320Sensor.h"
#include "sensor/Imx6x6Sensor.h"

namespace orvane::testing {
namespace {

// Exposes the members that the bring-up fills.
template <class Model>
class Opened : public Model {
public:
    using Model::Model;
    using Model::inited;
    using Model::registerController;
    using Model::sensor;
};

using EventCamera = SimTest;

// A failed init() has to leave the camera as if untouched, with no tools and no connection, so
// that the same object can be initialised again once the device can be opened.
TEST_F(EventCamera, InitFailsWithoutADeviceAndSucceedsLater) {
    auto device = sim::attachUsbCamera(sim::makeDescription("U1", 0x04B4, 0x00F5));
    device->setOpenable(false);
    Opened<PropheseeEVK4> camera(device->description());
    EXPECT_EQ(camera.init(), -1);
    EXPECT_FALSE(camera.inited);
    EXPECT_TRUE(camera.tools.empty());
    EXPECT_FALSE(camera.isConnected());
    device->setOpenable(true);
    EXPECT_EQ(camera.init(), 0);
    EXPECT_TRUE(camera.isConnected());
    // Held as a shared copy, so the comparison below shows whether the second init() kept the
    // controller or built another.
    const auto controller = camera.registerController;
    EXPECT_EQ(camera.init(), 0);
    EXPECT_EQ(camera.registerController, controller) << "a second init creates nothing";
}

TEST_F(EventCamera, UnknownInterfaceTypeMakesNoInterface) {
    LogCapture logs;
    // The last argument is the interface type. Other tests pass 1 for Ethernet devices and leave
    // it out for USB ones; 2 matches neither, so init() fails without logging.
    OrvaneTamrin camera(sim::makeDescription("X1", 0x04B5, 0x0001, 2));
    EXPECT_EQ(camera.init(), -1);
    EXPECT_FALSE(camera.isConnected());
    EXPECT_TRUE(logs.records().empty());
}

TEST_F(EventCamera, SensorIsChosenByTheDescriptionIds) {
    struct Case {
        uint16_t vendorId, productId;
        uint16_t size;
        const char* format;
        const char* prefix;
        bool genx320;
    };
    const std::vector<Case> cases = {
        {0x04B5, 0x0003, 320, "EVT3;height=320;width=320", "PSEE/GENX320/", true},
        {0x04B5, 0x0001, 1280, "EVT3;height=720;width=1280", "PSEE/IMX636/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        sim::reset();
        sim::setWaitScale(0);
        auto device = sim::attachUsbCamera(sim::makeDescription("S1", c.vendorId, c.productId));
        Opened<Pellam320Camera> camera(device->description());  // the ids decide, not the class
        // Before init() the size and format are 1280 x 720 whatever the ids are. The real values
        // appear only once the sensor has been chosen, so callers should read them after init().
        EXPECT_EQ(camera.getWidth(), 1280);
        EXPECT_EQ(camera.getHeight(), 720);
        EXPECT_EQ(camera.getRawEventStreamFormat().text(), "EVT3;height=720;width=1280");
        ASSERT_EQ(camera.init(), 0);
        EXPECT_EQ(camera.getWidth(), c.size);
        EXPECT_EQ(camera.getHeight(), c.genx320 ? 320 : 720);
        EXPECT_EQ(camera.getRawEventStreamFormat().text(), c.format);
        EXPECT_EQ(camera.registerController->prefix(), c.prefix);
        // Both casts are checked, so that each case has the expected driver and not the other one.
        EXPECT_EQ(dynamic_cast<Genx320Sensor*>(camera.sensor.get()) != nullptr, c.genx320);
        EXPECT_EQ(dynamic_cast<Imx6x6Sensor*>(camera.sensor.get()) != nullptr, !c.genx320);
    }
}

// The working driver is swapped for a fresh one after a successful init(). start() then returns -1
// before it switches the stream on, and stop() still returns 0, because stopping a camera that
// does not run is no error.
TEST_F(EventCamera, FailedSensorBringUpShowsAsAFailedStart) {
    auto device = sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001, 1));
    Opened<OrvaneTamrin> camera(device->description());
    ASSERT_EQ(camera.init(), 0);
    camera.sensor = std::make_unique<Imx6x6Sensor>();  // a driver whose bring-up never completed
    LogCapture logs;
    EXPECT_EQ(camera.start(), -1);
    EXPECT_TRUE(device->eventStreamSwitchLog().empty()) << "the event stream stays off";
    EXPECT_EQ(camera.stop(), 0);
    EXPECT_FALSE(logs.contains("Stop camera successfully.")) << "nothing was started";
}

TEST_F(EventCamera, EthernetStartSwitchesTheEventStreamOn) {
    // Both devices share the same ids and differ only in the interface, so the difference in the
    // switch logs comes from the interface alone.
    auto eth = sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001, 1));
    auto usb = sim::attachUsbCamera(sim::makeDescription("U1", 0x04B5, 0x0001));
    OrvaneTamrin ethCamera(eth->description());
    OrvaneTamrin usbCamera(usb->description());
    ASSERT_EQ(ethCamera.init(), 0);
    ASSERT_EQ(usbCamera.init(), 0);
    ASSERT_EQ(ethCamera.start(), 0);
    ASSERT_EQ(usbCamera.start(), 0);
    EXPECT_EQ(eth->eventStreamSwitchLog(), std::vector<bool>{true});
    EXPECT_TRUE(usb->eventStreamSwitchLog().empty());
    EventSink sink;
    // The callback is added while the camera already runs and still receives the events pushed
    // after it.
    ethCamera.addEventsStreamHandleCallback(sink.callback());
    ASSERT_TRUE(eth->push(UsbDataTransferEndpoint::DvsEvents, encodeEvents(diagonal(5, 10))));
    EXPECT_TRUE(sink.waitFor(5));
}

TEST_F(EventCamera, CheckSensorReadsTheChipIdentityThenTheStatus) {
    struct Case {
        const char* name;
        std::optional<uint32_t> chipId;
        uint32_t status;
        bool result;
        bool statusRead;
    };
    // Only the two lowest status bits mean failure: 0xFFFC sets the other fourteen of the low 16
    // bits and passes. A wrong chip identity ends the check early, so the status register is not
    // read at all.
    const std::vector<Case> cases = {
        {"map defaults", std::nullopt, 0, true, true},
        {"status bit 0", std::nullopt, 0x1, false, true},
        {"status bit 1", std::nullopt, 0x2, false, true},
        {"other status bits", std::nullopt, 0xFFFC, true, true},
        {"wrong chip", 0x12345678u, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::setWaitScale(0);
        auto device = sim::attachUsbCamera(sim::makeDescription("C1", 0x04B4, 0x00C4));
        OrvaneTamrin camera(device->description());
        EXPECT_FALSE(camera.checkSensor()) << "no interface before init";
        ASSERT_EQ(camera.init(), 0);
        if (c.chipId) {
            // Changed after init(), so that the bring-up itself runs on the default register
            // values.
            device->pokeRegister(0x14, *c.chipId);
        }
        device->pokeRegister(0xF128, c.status);
        // Drops the accesses made by init(), so a status read found below can come only from
        // checkSensor().
        device->clearRegisterLog();
        EXPECT_EQ(camera.checkSensor(), c.result);
        bool statusRead = false;
        for (const sim::RegisterAccess& access : device->registerLog()) {
            statusRead |= access.kind == sim::RegisterAccess::Read && access.address == 0xF128;
        }
        EXPECT_EQ(statusRead, c.statusRead);
    }
}

TEST_F(EventCamera, FirmwareUpdateOnlyOnOpenedEthernetCameras) {
    auto usb = sim::attachUsbCamera(sim::makeDescription("U1", 0x04B5, 0x0001));
    auto eth = sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001, 1));
    OrvaneTamrin usbCamera(usb->description());
    OrvaneTamrin ethCamera(eth->description());
    ASSERT_EQ(usbCamera.init(), 0);
    usb->clearRegisterLog();
    EXPECT_FALSE(usbCamera.updateCameraFirmware("fw.bin", 7));
    // The refusal on USB happens before any register is touched.
    EXPECT_TRUE(usb->registerLog().empty());
    EXPECT_FALSE(ethCamera.updateCameraFirmware("fw.bin", 7)) << "not opened";
    ASSERT_EQ(ethCamera.init(), 0);
    EXPECT_TRUE(ethCamera.updateCameraFirmware("fw.bin", 7));
    // From here the device reports failure, and the camera passes that result on to the caller.
    eth->setFirmwareUpdateResult(false);
    EXPECT_FALSE(ethCamera.updateCameraFirmware("fw2.bin", 8));
    using Update = std::pair<std::string, uint32_t>;
    // The failed update is listed because it did reach the device. The call made before init() is
    // not, or fw.bin would appear twice.
    EXPECT_EQ(eth->firmwareUpdateLog(), (std::vector<Update>{{"fw.bin", 7}, {"fw2.bin", 8}}));
}

TEST_F(EventCamera, Pellam320FirmwareVersionReplies) {
    struct Case {
        const char* name;
        sim::ControlReply reply;
        const char* version;
        bool result;
    };
    // The version text ends at the first zero byte or at the end of the reply. A reply that starts
    // with zero gives an empty text and false, whereas an empty or failed reply leaves the "N/A"
    // that was set at the start.
    const std::vector<Case> cases = {
        {"text then zeros", sim::ControlReply::withBytes({'1', '.', '2', '.', '3', 0, 0, 0}), "1.2.3", true},
        {"no zero byte", sim::ControlReply::withBytes({'v', '4', '2'}), "v42", true},
        {"leading zero", sim::ControlReply::withBytes({0, 'x'}), "", false},
        {"empty reply", sim::ControlReply::empty(), "N/A", false},
        {"failed transfer", sim::ControlReply::failed(), "N/A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::setWaitScale(0);
        auto device = sim::attachUsbCamera(sim::makeDescription("G1", 0x04B5, 0x0003));
        device->setControlReply(0x79, c.reply);
        Pellam320Camera camera(device->description());
        std::string version = "old";
        // The output is set to "N/A" even though nothing can be asked yet, so the old text cannot
        // be mistaken for an answer.
        EXPECT_FALSE(camera.getFirmwareVersion(version)) << "not opened";
        EXPECT_EQ(version, "N/A");
        ASSERT_EQ(camera.init(), 0);
        // Leaves only the frames of the next call in the log, which has to be a single command
        // without payload.
        device->clearControlFrameLog();
        EXPECT_EQ(camera.getFirmwareVersion(version), c.result);
        EXPECT_EQ(version, c.version);
        ASSERT_EQ(device->controlFrameLog().size(), 1u);
        EXPECT_EQ(device->controlFrameLog()[0].command, 0x79u);
        EXPECT_TRUE(device->controlFrameLog()[0].payloadWords.empty());
    }
}

TEST_F(EventCamera, Pellam320FirmwareVersionOfADisconnectedCamera) {
    auto device = sim::attachUsbCamera(sim::makeDescription("G1", 0x04B5, 0x0003));
    device->setControlReply(0x79, sim::ControlReply::withText("1.0"));
    Pellam320Camera camera(device->description());
    ASSERT_EQ(camera.init(), 0);
    // The connection is lost after a successful init(). The call then fails without sending a
    // frame, as the empty log shows.
    device->unplug();
    std::string version;
    EXPECT_FALSE(camera.getFirmwareVersion(version));
    EXPECT_EQ(version, "N/A");
    EXPECT_TRUE(device->controlFrameLog().empty());
}

TEST_F(EventCamera, OtherModelsHaveNoFirmwareVersion) {
    auto device = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    // This model answers "N/A" even when opened and connected, so a false result here does not
    // point to a broken connection.
    OrvaneTamrin camera(device->description());
    ASSERT_EQ(camera.init(), 0);
    std::string version = "1.0";
    EXPECT_FALSE(camera.getFirmwareVersion(version));
    EXPECT_EQ(version, "N/A");
}

TEST_F(EventCamera, InitCreatesTheSevenToolsOfItsSensor) {
    struct Case {
        uint16_t productId;
        const char* ercDescription;
    };
    for (const Case& c : {Case{0x0003, "ERC of DVS cameras with GenX320 sensor"},
                          Case{0x0001, "ERC of DVS cameras with IMX636 sensor"}}) {
        SCOPED_TRACE(c.ercDescription);
        sim::reset();
        sim::setWaitScale(0);
        auto device = sim::attachUsbCamera(sim::makeDescription("S1", 0x04B5, c.productId));
        Pellam320Camera camera(device->description());
        // The tools depend on the sensor, which is unknown until init(), so the list is empty
        // before it.
        EXPECT_TRUE(camera.getAllToolsInfo().empty());
        ASSERT_EQ(camera.init(), 0);
        std::vector<int> types;
        for (const ToolInfo& info : camera.getAllToolsInfo()) {
            types.push_back(static_cast<int>(info.type));
        }
        // The list comes in ToolType order with each type once, for either sensor. Only details
        // such as the rate control description differ.
        EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(camera.getToolInfo(ToolType::EventRateControl).description, c.ercDescription);
        EXPECT_EQ(camera.getTool("ROI"), camera.getTool(ToolType::ROI));
        EXPECT_EQ(camera.getTool("roi"), nullptr);
    }
}

TEST_F(EventCamera, ConfigurationOfARealCameraReadsBack) {
    auto device = sim::attachUsbCamera(sim::makeDescription("S1", 0x04B5, 0x0003));
    Pellam320Camera camera(device->description());
    ASSERT_EQ(camera.init(), 0);
    TempDir dir;
    const std::string path = dir.file("camera.json");
    const auto erc = camera.getTool(ToolType::EventRateControl);
    ASSERT_TRUE(erc->setParam("max_event_rate", 40));
    ASSERT_TRUE(camera.exportCameraConfigParams(path));
    // Moves the value away from the exported 40, so reading 40 again can only be the work of the
    // load.
    ASSERT_TRUE(erc->setParam("max_event_rate", 100));
    // Created after both setParam() calls, so the single matching line counted below comes from
    // the load.
    LogCapture logs;
    EXPECT_TRUE(camera.loadCameraConfigParams(path));
    int rate = 0;
    EXPECT_TRUE(erc->getParam("max_event_rate", rate));
    EXPECT_EQ(rate, 40);
    EXPECT_EQ(logs.count(2, "Set EventRateControl.max_event_rate = 40"), 1u);
}

}  // namespace
}  // namespace orvane::testing
