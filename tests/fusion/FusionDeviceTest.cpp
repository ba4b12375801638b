/*
 * Checks the single operations of a fusion camera that is already up: switching the event sensor,
 * reading and writing the serial number, reading the firmware version, and fetching the
 * calibration. The fixture runs init() and then empties all the logs, so whatever a test counts
 * comes from its own calls. The tests drive the simulated device into refusals and compare three
 * things: the return value, the bytes the device holds and the line that was logged.
 */
#include "FileContents.h"
#include "FusionSim.h"
#include "TempDir.h"

namespace orvane::testing {
namespace {

using Inspector = CorvelCameraInspector;

constexpr uint32_t kFirmwareRegister = 0x6000;
constexpr uint32_t kSerialRegister = 0x6001;

class DeviceOperations : public FusionTest {
protected:
    void SetUp() override {
        FusionTest::SetUp();
        ASSERT_EQ(camera->init(), 0);
        device->clearRegisterLog();
        device->clearControlFrameLog();
        logs.clear();
    }
    // Adds up the register log's control writes; each comparison counts as 0 or 1. Control reads
    // and other accesses are left out.
    size_t controlWrites() const {
        size_t n = 0;
        for (const sim::RegisterAccess& access : device->registerLog()) {
            n += access.kind == sim::RegisterAccess::ControlWrite;
        }
        return n;
    }
};

TEST_F(DeviceOperations, DvsEnableSendsTwoFramesInOrderEvenWhenTheFirstFails) {
    struct Case {
        const char* name;
        bool enable;
        bool firstFails;
    };
    for (const Case& c : {Case{"on", true, false}, Case{"off", false, false}, Case{"off, no reply", false, true}}) {
        SCOPED_TRACE(c.name);
        device->clearControlFrameLog();
        // Only the first command is given a reply here. In the last row it fails, and the second
        // frame must still go out, so that a sensor being switched off gets both.
        device->setControlReply(0x40010010, c.firstFails ? sim::ControlReply::failed() : sim::ControlReply::empty());
        camera->dvsEnable(c.enable);
        const uint32_t on = c.enable ? 1 : 0;
        const std::vector<sim::ControlFrameRecord> frames = device->controlFrameLog();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].command, 0x40010010u);
        // The second word carries the switch: 1 for on, 0 for off.
        EXPECT_EQ(frames[0].payloadWords, (std::vector<uint32_t>{0, on}));
        EXPECT_EQ(frames[1].command, 0x40010200u);
        EXPECT_EQ(frames[1].payloadWords, (std::vector<uint32_t>{0, on}));
    }
}

TEST_F(DeviceOperations, SerialNumberWrites) {
    struct Case {
        const char* name;
        std::string serial;
        bool refusedByDevice;
        bool result;
        const char* message;
    };
    // The register block has 64 bytes and needs a zero at the end, so 63 is the longest serial
    // number that fits. An empty one is allowed and writes 64 zeros.
    const std::vector<Case> cases = {
        {"63 bytes", std::string(63, 'S'), false, true, nullptr},
        {"empty", "", false, true, nullptr},
        {"64 bytes", std::string(64, 'S'), false, false, "Serial number length must less than 64."},
        {"refused write", "SN-1", true, false, "Failed to set Serial number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->clearRegisterLog();
        // A known old value tells a register left alone from one that was overwritten.
        device->setControlBlob(kSerialRegister, {'o', 'l', 'd'});
        device->failControlWrites(c.refusedByDevice);
        logs.clear();
        EXPECT_EQ(camera->setSerialNumber(c.serial), c.result);
        if (c.result) {
            // The write always covers the full block, so no rest of a longer, older serial number
            // can follow the new text.
            std::vector<uint8_t> expected(64, 0);
            std::copy(c.serial.begin(), c.serial.end(), expected.begin());
            EXPECT_EQ(device->controlBlob(kSerialRegister), expected) << "a zero byte always ends the text";
            EXPECT_EQ(cameraLines(2, "Set Serial number: " + c.serial), 1u);
        } else {
            EXPECT_EQ(device->controlBlob(kSerialRegister), (std::vector<uint8_t>{'o', 'l', 'd'}));
            EXPECT_EQ(cameraLines(4, c.message), 1u);
            // This holds for both failing rows: the one turned down for its length and the one the
            // device refuses.
            EXPECT_EQ(controlWrites(), 0u) << "nothing reached the device";
        }
    }
}

TEST_F(DeviceOperations, SerialNumberAndFirmwareReads) {
    struct Case {
        const char* name;
        uint32_t reg;
        std::vector<uint8_t> blob;
        bool refused;
        std::string text;
    };
    // The text ends at the first zero byte, so A, B, 0, x reads as AB. A full block without a zero
    // must give all 64 characters and nothing from beyond it.
    const std::vector<Case> cases = {
        {"serial", kSerialRegister, {'A', 'B', 0, 'x'}, false, "AB"},
        {"serial of 64 bytes without a zero byte", kSerialRegister, std::vector<uint8_t>(64, 'Z'), false,
         std::string(64, 'Z')},
        {"serial refused", kSerialRegister, {'A', 0}, true, ""},
        {"firmware", kFirmwareRegister, {'1', '.', '4', 0}, false, "1.4"},
        {"firmware refused", kFirmwareRegister, {'1', 0}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->setControlBlob(c.reg, c.blob);
        device->failControlReads(c.refused);
        logs.clear();
        // A value the device never holds, so a refused read that touched the caller's string would
        // show.
        std::string text = "before";
        // The register of the row decides which of the two getters is called and which messages
        // are expected.
        const bool serial = c.reg == kSerialRegister;
        const bool ok = serial ? camera->getSerialNumber(text) : camera->getFirmwareVersion(text);
        EXPECT_EQ(ok, !c.refused);
        EXPECT_EQ(text, c.refused ? "before" : c.text);
        if (c.refused) {
            EXPECT_EQ(cameraLines(4, serial ? "Failed to get Serial number." : "Failed to get firmware version."), 1u);
        } else {
            EXPECT_EQ(cameraLines(2, (serial ? "Serial number: " : "Firmware version: ") + c.text), 1u);
        }
    }
}

TEST_F(DeviceOperations, CalibrationIsKeptOnlyWhenItParses) {
    CalibratorParameters out;
    EXPECT_FALSE(camera->readCalibrationParam(out)) << "the device holds none";
    EXPECT_FALSE(Inspector::calibrationValid(*camera));

    device->setCalibrationData(calibrationBytes("first"));
    ASSERT_TRUE(camera->readCalibrationParam(out));
    EXPECT_EQ(out.cameraName, "first");
    EXPECT_EQ(out.apsIntrinsics, (std::vector<double>{3000, 1920, 1080}));
    EXPECT_TRUE(Inspector::calibrationValid(*camera));

    // The closing brace is missing, so the text does not parse.
    const std::string broken = "{\"camera_name\": \"second\"";
    device->setCalibrationData(std::vector<uint8_t>(broken.begin(), broken.end()));
    CalibratorParameters untouched;
    // Marks the caller's structure, to show that a failed read leaves it as it was.
    untouched.cameraName = "mine";
    EXPECT_FALSE(camera->readCalibrationParam(untouched));
    EXPECT_EQ(untouched.cameraName, "mine");
    EXPECT_TRUE(Inspector::calibrationValid(*camera));
    // The new data is taken over only after it has parsed, so a bad read cannot spoil what the
    // camera already has.
    EXPECT_EQ(Inspector::calibration(*camera).cameraName, "first") << "the last good calibration stays";
    EXPECT_TRUE(logs.records().empty()) << "nothing is logged";
}

TEST_F(DeviceOperations, CalibrationFileIsTheInterfaceBusiness) {
    TempDir dir;
    EXPECT_FALSE(camera->writeCalibrationFile(dir.file("none.json"))) << "no calibration on the device";
    const std::vector<uint8_t> bytes = calibrationBytes("cal");
    device->setCalibrationData(bytes);
    EXPECT_TRUE(camera->writeCalibrationFile(dir.file("cal.json")));
    // The file has the device's bytes unchanged, not a calibration that was parsed and written out
    // again.
    EXPECT_EQ(readBytes(dir.file("cal.json")), bytes);
    // Just one path is listed, so the first, failed call counts as no file written.
    EXPECT_EQ(device->calibrationFilesWritten(), std::vector<std::string>{dir.file("cal.json")});
}

}  // namespace
}  // namespace orvane::testing
