/*
 * Exercises the USB and Ethernet interfaces against two simulated cameras: control frames,
 * calibration data, Ethernet commands and direct register access. Tests script or inspect the
 * device on one side and call the interface on the other, then compare the returned values with
 * the device's own logs. Several tests unplug the camera at the end to show that calls then fail
 * with an error line and leave those logs as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FileContents.h"
#include "SimFixture.h"
#include "TempDir.h"
#include "orvane/hal/CtrlFrame.h"

namespace orvane::halTest {
namespace {

using sim::ControlReply;

// errorLines compares this with the source path of a log record, extension removed, so error lines
// from other sources do not disturb the counts.
const char* const kSource = "platform/hal/src/Interface";

class Interfaces : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        usb = sim::attachUsbCamera(sim::makeDescription("U1", 0x04B5, 0x0003));
        eth = sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001, 1));
        // The tests call members of the concrete interface types, hence the casts. A wrong type
        // gives null, and the fatal assertion below then keeps the test body from running.
        usbInterface = std::dynamic_pointer_cast<UsbInterface>(UsbInterface::createUsbInterface(usb->description()));
        ethInterface = std::dynamic_pointer_cast<EthInterface>(EthInterface::createEthInterface(eth->description()));
        ASSERT_TRUE(usbInterface && ethInterface);
    }

    std::shared_ptr<sim::Device> usb;
    std::shared_ptr<sim::Device> eth;
    std::shared_ptr<UsbInterface> usbInterface;
    std::shared_ptr<EthInterface> ethInterface;
};

TEST_F(Interfaces, ControlFramesAreLoggedAndAnsweredWithTheScriptedReply) {
    struct Case {
        const char* what;
        std::optional<ControlReply> reply;
        bool ok;
        std::vector<uint8_t> payload;
    };
    // The frame's payload is replaced by the reply on success but keeps the request on failure:
    // the words 1 and 2 remain as eight bytes, low byte first. The text reply is filled with zeros
    // to its length of 8.
    const Case cases[] = {
        {"default reply", std::nullopt, true, {}},
        {"empty reply", ControlReply::empty(), true, {}},
        {"text reply", ControlReply::withText("v1.2", 8), true, {'v', '1', '.', '2', 0, 0, 0, 0}},
        {"failed reply", ControlReply::failed(), false, {1, 0, 0, 0, 2, 0, 0, 0}},
    };
    // A new command number for each case keeps a reply scripted for one from answering another.
    uint32_t command = 0x70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reply) usb->setControlReply(command, *c.reply);
        testing::LogCapture capture;
        CtrlFrame frame(command);
        frame.push_back32(1);
        frame.push_back32(2);
        EXPECT_EQ(usbInterface->transferFrame(frame), c.ok);
        EXPECT_EQ(frame.payloadBytes(), c.payload);
        EXPECT_EQ(errorLines(capture, kSource), c.ok ? 0u : 1u);
        const auto log = usb->controlFrameLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().command, command);
        // The device logs the words that were sent, also for the scripted failure, where the
        // transfer itself returns false.
        EXPECT_EQ(log.back().payloadWords, (std::vector<uint32_t>{1, 2}));
        ++command;
    }
    EXPECT_EQ(usb->controlFrameLog().size(), 4u);

    usb->unplug();
    CtrlFrame frame(0x79);
    testing::LogCapture capture;
    EXPECT_FALSE(usbInterface->transferFrame(frame));
    EXPECT_EQ(capture.count(4, "Device U1 is not connected"), 1u);
    // The count stays at four because the frame sent after unplugging never reached the device's
    // log.
    EXPECT_EQ(usb->controlFrameLog().size(), 4u);
}

TEST_F(Interfaces, CalibrationBytesAreReadAndWrittenToFiles) {
    testing::TempDir dir;
    const std::string path = dir.file("calibration");
    // The 7 is a marker: a failed read must leave the caller's bytes alone, not clear them.
    std::vector<unsigned char> bytes = {7};
    EXPECT_FALSE(usbInterface->readCalibrationData(bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{7}));
    EXPECT_FALSE(usbInterface->writeCalibrationFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    const std::vector<uint8_t> json = {'{', '"', 'k', '"', ':', '1', '}'};
    usb->setCalibrationData(json);
    ASSERT_TRUE(usbInterface->readCalibrationData(bytes));
    EXPECT_EQ(bytes, json);
    ASSERT_TRUE(usbInterface->writeCalibrationFile(path));
    EXPECT_EQ(testing::readBytes(path), json);
    EXPECT_EQ(usb->calibrationFilesWritten(), (std::vector<std::string>{path}));
    std::filesystem::remove(path);

    testing::LogCapture capture;
    // Calibration data is still set here, so the failure comes from the path, whose directories do
    // not exist.
    EXPECT_FALSE(usbInterface->writeCalibrationFile(path + "/no/such/dir"));
    EXPECT_EQ(errorLines(capture, kSource), 1u);
    usb->unplug();
    EXPECT_FALSE(usbInterface->readCalibrationData(bytes));
    // The capture covers both failures, so this is a running total: one line for the path and one
    // for the unplugged device.
    EXPECT_EQ(errorLines(capture, kSource), 2u);
    EXPECT_EQ(usb->calibrationFilesWritten().size(), 1u);
}

TEST_F(Interfaces, EthernetSwitchAndFirmwareUpdatesAreLogged) {
    EXPECT_TRUE(ethInterface->setEventStream(true));
    EXPECT_TRUE(ethInterface->setEventStream(false));
    EXPECT_TRUE(ethInterface->updateFirmware("/tmp/fw.bin", 7));
    // Scripts a failing update. The attempt still enters the device's log, which is why two
    // updates are expected below.
    eth->setFirmwareUpdateResult(false);
    EXPECT_FALSE(ethInterface->updateFirmware("/tmp/fw2.bin", 8));
    EXPECT_EQ(eth->eventStreamSwitchLog(), (std::vector<bool>{true, false}));
    const auto updates = eth->firmwareUpdateLog();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1], (std::pair<std::string, uint32_t>{"/tmp/fw2.bin", 8}));

    eth->unplug();
    testing::LogCapture capture;
    EXPECT_FALSE(ethInterface->setEventStream(true));
    EXPECT_FALSE(ethInterface->updateFirmware("/tmp/fw3.bin", 9));
    EXPECT_EQ(capture.count(4, "Device E1 is not connected"), 2u);
    EXPECT_EQ(eth->eventStreamSwitchLog().size(), 2u);
    EXPECT_EQ(eth->firmwareUpdateLog().size(), 2u);
}

TEST_F(Interfaces, DirectRegisterAccessRefusesBadCounts) {
    testing::LogCapture capture;
    EXPECT_TRUE(usbInterface->readRegister(0x14, 0).empty());
    // Zero, negative and huge counts each give an empty result and one error line. The huge one
    // would need 4 GiB for its 4-byte registers.
    EXPECT_TRUE(usbInterface->readRegister(0x14, -3).empty());
    EXPECT_TRUE(usbInterface->readRegister(0x14, 1 << 30).empty());
    EXPECT_EQ(errorLines(capture, kSource), 3u);
    EXPECT_TRUE(usbInterface->writeRegister(0x14, 5));
    EXPECT_EQ(usbInterface->readRegister(0x14, 1), (std::vector<unsigned>{5}));
    // A null buffer with a length of 4 is refused with -1, while the valid write below returns 0.
    EXPECT_EQ(usbInterface->controlTransferRead(0x5000, nullptr, 4), -1);
    unsigned char blob[2] = {1, 2};
    EXPECT_EQ(usbInterface->controlTransferWrite(0x5000, blob, 2), 0);
    EXPECT_EQ(usb->controlBlob(0x5000), (std::vector<uint8_t>{1, 2}));
}

}  // namespace
}  // namespace orvane::halTest
