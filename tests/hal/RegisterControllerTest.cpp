/*
 * Checks that a RegisterController turns register and field names into the right accesses on a
 * simulated device. Calls go from the controller through the interface to the device, and the
 * tests look at the far end: register contents, control transfer blobs and the access log, along
 * with the lines logged on failure. Word registers and control transfer blobs are stored apart but
 * take their defaults from the same map. Failures come back as results, false or -1, and must
 * leave the stored contents unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "SimFixture.h"
#include "orvane/hal/RegisterController.h"
#include "registers/RegisterMaps.h"

namespace orvane::halTest {
namespace {

using namespace orvane::regmap;
using sim::RegisterAccess;

// The table is flat: a register row owns the field and value rows that follow it, up to the next
// register row. A field gives its first bit, its width and its default, and a register's default
// is put together from its fields. `plain` and `usb_serialnumber` have no fields and so default to
// zero.
constexpr RegisterInfo kMap[] = {
    reg("ctrl", 0x10),
    field("enable", 0, 1, 1),
    field("mode", 1, 3, 5),
    value("fast", 2),
    field("Reserved_31_4", 4, 28, 0xA),
    reg("ro/time", 0x20),
    field("base", 0, 32, 0x12345678),
    reg("plain", 0x30),
    reg("aps_ctrl", 0x5000),
    field("aps_en", 0, 1, 0),
    reg("usb_serialnumber", 0x6001),
};
constexpr unsigned kRows = sizeof(kMap) / sizeof(kMap[0]);
// 0xAB: enable gives 1, mode 5 from bit 1 gives 0xA, and the reserved 0xA from bit 4 gives 0xA0.
constexpr uint32_t kCtrlDefault = 1 | (5 << 1) | (0xA << 4);
const char* const kSource = "platform/hal/src/RegisterController";

class Registers : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        device = sim::attachUsbCamera(sim::makeDescription("R1", 0x04B4, 0x00F5));
        interface = UsbInterface::createUsbInterface(device->description());
        // Creating the controller also makes the map known to the simulated device. From then on
        // peekRegister can answer with defaults and the access log can name registers, even for
        // accesses made by bare address.
        controller = std::make_unique<RegisterController>(interface, kMap, kRows, "TEST/SENSOR/");
    }

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<Interface> interface;
    std::unique_ptr<RegisterController> controller;
};

TEST_F(Registers, NeverWrittenAddressesReadTheirMapDefault) {
    EXPECT_EQ(device->peekRegister(0x10), kCtrlDefault);
    EXPECT_EQ(device->peekRegister(0x20), 0x12345678u);
    EXPECT_EQ(device->peekRegister(0x30), 0u);  // no fields
    EXPECT_EQ(device->peekRegister(0x40), 0u);  // not in the map
    unsigned value = 0;
    ASSERT_TRUE(controller->readRegister("ctrl", value));
    EXPECT_EQ(value, kCtrlDefault);

    // A value written before the map is known stays.
    const auto other = sim::attachUsbCamera(sim::makeDescription("R2", 1, 2));
    other->pokeRegister(0x10, 7);
    RegisterController late(UsbInterface::createUsbInterface(other->description()), kMap, kRows, "");
    EXPECT_EQ(other->peekRegister(0x10), 7u);
    EXPECT_EQ(other->peekRegister(0x20), 0x12345678u);
}

TEST_F(Registers, FindsNamesWithAndWithoutThePrefix) {
    for (const char* name : {"ctrl", "TEST/SENSOR/ctrl", "ro/time", "TEST/SENSOR/ro/time"}) {
        EXPECT_NE(controller->findRegister(name), nullptr) << name;
    }
    // The prefix comes off only as a whole, and what remains must be a complete register name.
    // Half the prefix, the tail of `ro/time`, a longer name or nothing at all after the prefix
    // finds no row.
    for (const char* name : {"TEST/SENSOR/", "SENSOR/ctrl", "time", "ctrl2", ""}) {
        EXPECT_EQ(controller->findRegister(name), nullptr) << name;
    }
    const RegisterInfo* mode = controller->findField("TEST/SENSOR/ctrl", "mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->values[0], 1u);
    EXPECT_EQ(controller->findField("ctrl", "fast"), nullptr);    // a named value, not a field
    EXPECT_EQ(controller->findField("ro/time", "mode"), nullptr);  // a field of another register
    EXPECT_EQ(controller->findField("plain", "base"), nullptr);

    RegisterController blank(interface, kMap, kRows, " ");
    EXPECT_NE(blank.findRegister(" aps_ctrl"), nullptr);
    EXPECT_NE(blank.findRegister("aps_ctrl"), nullptr);
    EXPECT_EQ(blank.rowCount(), kRows);
    EXPECT_EQ(blank.prefix(), " ");
}

TEST_F(Registers, FieldWritesChangeOnlyTheFieldAndAreLoggedOnce) {
    ASSERT_TRUE(controller->writeRegisterField("ctrl", "mode", 2));
    // 0xAB without bits 1 to 3 is 0xA1, and 2 << 1 adds 4, which makes 0xA5.
    EXPECT_EQ(device->peekRegister(0x10), (kCtrlDefault & ~0xEu) | (2u << 1));
    // A field as wide as the register is the edge case for building a mask, since shifting a
    // 32-bit 1 by 32 is undefined in C++.
    ASSERT_TRUE(controller->writeRegisterField("TEST/SENSOR/ro/time", "base", 0xFFFFFFFF));
    EXPECT_EQ(device->peekRegister(0x20), 0xFFFFFFFFu);

    const auto log = device->registerLog();
    // A field write counts as one access: the old bits it has to keep cause no separate read
    // entry, and peeks aren't logged either.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, RegisterAccess::FieldWrite);
    EXPECT_EQ(log[0].address, 0x10u);
    // The value is logged as the caller gave it, before the shift, while the mask is in register
    // position: three bits from bit 1 are 0xE. Names are logged without the prefix.
    EXPECT_EQ(log[0].value, 2u);
    EXPECT_EQ(log[0].mask, 0xEu);
    EXPECT_EQ(log[0].registerName, "ctrl");
    EXPECT_EQ(log[0].fieldName, "mode");
    EXPECT_EQ(log[1].registerName, "ro/time");

    unsigned value = 0;
    ASSERT_TRUE(controller->readRegisterField("ctrl", "mode", value));
    EXPECT_EQ(value, 2u);
    ASSERT_TRUE(controller->readRegisterField("ctrl", "Reserved_31_4", value));
    EXPECT_EQ(value, 0xAu);
    EXPECT_EQ(device->registerLog().back().kind, RegisterAccess::Read);
}

TEST_F(Registers, RegisterWritesAndReadsByName) {
    ASSERT_TRUE(controller->writeRegister("plain", 0xCAFE));
    unsigned value = 0;
    ASSERT_TRUE(controller->readRegister("TEST/SENSOR/plain", value));
    EXPECT_EQ(value, 0xCAFEu);
    // One call covers 0x10 and 0x11. The second address isn't in the map, so it reads 0 and has no
    // name, and each address gets its own log entry, which makes four in all.
    EXPECT_EQ(interface->readRegister(0x10, 2), (std::vector<unsigned>{kCtrlDefault, 0}));
    const auto log = device->registerLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, RegisterAccess::Write);
    EXPECT_EQ(log[0].registerName, "plain");
    EXPECT_EQ(log[2].kind, RegisterAccess::Read);
    EXPECT_EQ(log[2].registerName, "ctrl");  // named from the registered map
    EXPECT_EQ(log[3].registerName, "");
}

TEST_F(Registers, BadNamesAndValuesFailWithOneLineAndChangeNothing) {
    unsigned value = 99;
    // The calls are reduced to a bool that is true on success, because the named accesses return
    // bool while control transfers return 0 for success. mode has three bits, so 8 is the first
    // value too wide for it. `value` must still be 99 after the failed reads.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"unknown register", [&] { return controller->writeRegisterField("nope", "enable", 1); }},
        {"unknown field", [&] { return controller->writeRegisterField("ctrl", "nope", 1); }},
        {"named value as field", [&] { return controller->writeRegisterField("ctrl", "fast", 1); }},
        {"value too wide", [&] { return controller->writeRegisterField("ctrl", "mode", 8); }},
        {"write unknown", [&] { return controller->writeRegister("nope", 1); }},
        {"read unknown", [&] { return controller->readRegister("nope", value); }},
        {"field read unknown", [&] { return controller->readRegisterField("ctrl", "nope", value); }},
        {"control write unknown", [&] { return controller->writeRegisterWithControlTransfer("nope", 1) == 0; }},
        {"control read negative",
         [&] { return controller->readRegisterWithControlTransfer("aps_ctrl", nullptr, -1) == 0; }},
    };
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        testing::LogCapture capture;
        EXPECT_FALSE(call());
        EXPECT_EQ(errorLines(capture, kSource), 1u);
        EXPECT_EQ(capture.records().size(), 1u);
    }
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(device->registerLog().empty());
    EXPECT_EQ(device->peekRegister(0x10), kCtrlDefault);
}

TEST_F(Registers, SequencesApplyWritesMaskedWritesAndWaitsInOrder) {
    testing::LogCapture capture;
    // A step is kind, address, value, mask and delay in microseconds. Kind 2 writes, 3 writes
    // under a mask and 4 waits.
    const std::vector<RegisterOperation> steps = {
        {2, 0x10, 0x0, 0, 0},           {3, 0x20, 0xFF, 0x0F, 0}, {4, 0, 0, 0, 2'000'000},
        {9, 0x30, 1, 0, 0},  // unknown kind: skipped
        {3, 0x30, 0xF0F0, 0xFF00, 0}, {2, 0x44, 7, 0, 0},
    };
    const auto begin = std::chrono::steady_clock::now();
    controller->applyRegisterOperationSequence(steps);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));  // waits scaled by 0

    EXPECT_EQ(device->peekRegister(0x10), 0u);
    // Bits outside the mask stay: 0x12345678 with its low four bits taken from 0xFF becomes
    // 0x1234567F. Likewise 0xF0F0 under 0xFF00, over a register holding 0, leaves 0xF000.
    EXPECT_EQ(device->peekRegister(0x20), 0x1234567Fu);
    EXPECT_EQ(device->peekRegister(0x30), 0xF000u);
    EXPECT_EQ(device->peekRegister(0x44), 7u);
    EXPECT_EQ(capture.count(4, "Register operation of kind 9 skipped"), 1u);

    const auto log = device->registerLog();
    // Six steps leave five entries, as the skipped one isn't logged. The wait is, with its delay
    // before scaling.
    ASSERT_EQ(log.size(), 5u);
    const RegisterAccess::Kind kinds[] = {RegisterAccess::Write, RegisterAccess::MaskedWrite, RegisterAccess::Wait,
                                          RegisterAccess::MaskedWrite, RegisterAccess::Write};
    const char* names[] = {"ctrl", "ro/time", "", "plain", ""};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, kinds[i]) << i;
        EXPECT_EQ(log[i].registerName, names[i]) << i;
    }
    EXPECT_EQ(log[1].mask, 0x0Fu);
    EXPECT_EQ(log[2].delayUs, 2'000'000u);
}

TEST_F(Registers, WaitsSleepTheScaledDelay) {
    sim::setWaitScale(1);
    const auto begin = std::chrono::steady_clock::now();
    // At scale 1 this is a real sleep of 20 ms. Just a lower bound is checked, as a sleep may run
    // longer than asked.
    controller->applyRegisterOperationSequence({{4, 0, 0, 0, 20'000}});
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(20));
    EXPECT_EQ(sim::waitScale(), 1.0);
}

TEST_F(Registers, ControlTransferRegistersAreByteBlobs) {
    EXPECT_EQ(controller->writeRegisterWithControlTransfer("aps_ctrl", 0x01020304), 0);
    // The value is sent as four bytes, lowest first.
    EXPECT_EQ(device->controlBlob(0x5000), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(device->peekRegister(0x5000), 0u);  // the word register file is apart

    unsigned char serial[64] = "SN-42";
    EXPECT_EQ(controller->writeRegisterDataWithControlTransfer("usb_serialnumber", serial, 64), 0);
    EXPECT_EQ(device->controlBlob(0x6001).size(), 64u);
    unsigned char back[64];
    // The 0xEE fill tells bytes the read has written from bytes it left alone. Without it, the
    // zero expected in back[63] could be there by chance.
    std::fill(std::begin(back), std::end(back), 0xEE);
    EXPECT_EQ(controller->readRegisterWithControlTransfer("TEST/SENSOR/usb_serialnumber", back, 64), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), "SN-42");
    EXPECT_EQ(back[63], 0);

    unsigned char eight[8];
    std::fill(std::begin(eight), std::end(eight), 0xEE);
    EXPECT_EQ(controller->readRegisterWithControlTransfer("aps_ctrl", eight, 8), 0);
    // Reading more than the four stored bytes succeeds, and the remainder is filled with zeros.
    EXPECT_EQ(std::vector<uint8_t>(eight, eight + 8), (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0}));

    const auto log = device->registerLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, RegisterAccess::ControlWrite);
    EXPECT_EQ(log[0].value, 0x01020304u);
    EXPECT_EQ(log[0].registerName, "aps_ctrl");
    EXPECT_EQ(log[2].kind, RegisterAccess::ControlRead);
    EXPECT_EQ(log[2].registerName, "usb_serialnumber");
    EXPECT_EQ(log[3].value, 0x01020304u);

    // An empty write is a write, even without a buffer: it leaves an empty blob.
    EXPECT_EQ(controller->writeRegisterDataWithControlTransfer("aps_ctrl", nullptr, 0), 0);
    EXPECT_EQ(device->registerLog().back().kind, RegisterAccess::ControlWrite);
    EXPECT_TRUE(device->controlBlob(0x5000).empty());
}

TEST_F(Registers, NeverWrittenControlTransferRegistersReadTheirMapDefault) {
    const auto read = [&](const char* reg, size_t length) {
        std::vector<uint8_t> bytes(length, 0xEE);
        EXPECT_EQ(controller->readRegisterWithControlTransfer(reg, bytes.data(), static_cast<int>(length)), 0) << reg;
        return bytes;
    };
    // The default 0xAB is laid out lowest byte first. A longer read is filled up with zeros, and a
    // shorter one, as with two bytes of `ro/time`, gets the low bytes.
    EXPECT_EQ(read("ctrl", 6), (std::vector<uint8_t>{kCtrlDefault & 0xFF, kCtrlDefault >> 8, 0, 0, 0, 0}));
    EXPECT_EQ(read("ro/time", 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(read("ro/time", 2), (std::vector<uint8_t>{0x78, 0x56}));
    EXPECT_EQ(read("plain", 4), (std::vector<uint8_t>{0, 0, 0, 0}));  // no fields
    EXPECT_TRUE(device->controlBlob(0x20).empty()) << "reads store nothing";

    // An address that names no map row reads zeros.
    unsigned char raw[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(interface->controlTransferRead(0x44, raw, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Once written, the register reads what was written, also bytes the default had set.
    EXPECT_EQ(controller->writeRegisterDataWithControlTransfer("ro/time", raw, 1), 0);
    // raw holds zeros since the read above, so the blob is now a single 0. If the default were
    // still mixed in, the other bytes would read 0x56, 0x34 and 0x12.
    EXPECT_EQ(read("ro/time", 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Registers, FailingControlTransfersReturnMinusOneAndKeepTheBlob) {
    device->setControlBlob(0x5000, {1, 0, 0, 0});
    unsigned char buffer[4] = {9, 9, 9, 9};
    // The same calls run twice: first on a connected device whose transfers are made to fail, then
    // on an unplugged one. The injected failures are switched off in between, so the second round
    // fails for the missing connection alone.
    const std::pair<const char*, std::function<int()>> cases[] = {
        {"read", [&] { return controller->readRegisterWithControlTransfer("aps_ctrl", buffer, 4); }},
        {"write", [&] { return controller->writeRegisterWithControlTransfer("aps_ctrl", 5); }},
        {"data write", [&] { return controller->writeRegisterDataWithControlTransfer("aps_ctrl", buffer, 4); }},
    };
    device->failControlReads(true);
    device->failControlWrites(true);
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        testing::LogCapture capture;
        EXPECT_EQ(call(), -1);
        EXPECT_EQ(errorLines(capture, kSource), 1u);
    }
    device->failControlReads(false);
    device->failControlWrites(false);
    device->unplug();
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        testing::LogCapture capture;
        EXPECT_EQ(call(), -1);
        EXPECT_EQ(capture.count(4, "Device R1 is not connected"), 1u);
    }
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(device->controlBlob(0x5000), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_TRUE(device->registerLog().empty());
}

TEST_F(Registers, UnpluggedDevicesRefuseAccessWithOneLineUntilReplugged) {
    device->unplug();
    testing::LogCapture capture;
    controller->applyRegisterOperationSequence({{2, 0x10, 1, 0, 0}, {4, 0, 0, 0, 10}, {2, 0x20, 1, 0, 0}});
    // A sequence reports the missing device once, not once per write. The field write and the
    // register read that follow add a line each, which gives the 3 below.
    EXPECT_EQ(capture.count(4, "Device R1 is not connected"), 1u);
    EXPECT_FALSE(controller->writeRegisterField("ctrl", "enable", 0));
    EXPECT_TRUE(interface->readRegister(0x10, 1).empty());
    EXPECT_EQ(capture.count(4, "Device R1 is not connected"), 3u);
    EXPECT_TRUE(device->registerLog().empty());
    EXPECT_EQ(device->peekRegister(0x10), kCtrlDefault);

    device->replug();
    // The same controller and interface work again without being rebuilt, and the register has
    // kept its contents: 0xAB with bit 0 cleared is 0xAA.
    EXPECT_TRUE(controller->writeRegisterField("ctrl", "enable", 0));
    EXPECT_EQ(device->peekRegister(0x10), kCtrlDefault & ~1u);
}

TEST_F(Registers, FusionDeviceTextRegistersThroughTheApsMapWithABlankPrefix) {
    // The fusion camera's serial number and firmware text, as its camera reaches them.
    const auto fusion = sim::attachUsbFusionCamera(sim::makeDescription("F1", 0x2207, 0x0006));
    RegisterController aps(UsbInterface::createUsbFusionInterface(fusion->description()), apsRegisterMap,
                           apsRegisterMapRows, " ");
    const auto read = [&](const char* reg) {
        std::vector<unsigned char> bytes(64, 0xEE);
        const int result = aps.readRegisterWithControlTransfer(reg, bytes.data(), 64);
        // The explicit length of 8 keeps zero bytes, and any 0xEE left untouched, in the string,
        // where a plain C string would end at the first zero.
        return std::make_pair(result, std::string(reinterpret_cast<const char*>(bytes.data()), 8));
    };
    using Read = std::pair<int, std::string>;
    const std::string zeros(8, '\0');
    EXPECT_EQ(read("usb_serialnumber"), (Read{0, zeros}));  // never written: its row has no fields

    unsigned char serial[64] = "CV-0001";
    EXPECT_EQ(aps.writeRegisterDataWithControlTransfer("usb_serialnumber", serial, 64), 0);
    fusion->setControlBlob(0x6000, {'v', '2', '.', '1', 0});
    // The blank in front is the controller's whole prefix, so this name and the one without it
    // reach the same row.
    EXPECT_EQ(read(" usb_serialnumber"), (Read{0, std::string("CV-0001\0", 8)}));
    EXPECT_EQ(read("firmware_version"), (Read{0, std::string("v2.1\0\0\0\0", 8)}));

    fusion->failControlReads(true);
    fusion->failControlWrites(true);
    EXPECT_EQ(read("firmware_version").first, -1);
    EXPECT_EQ(aps.writeRegisterDataWithControlTransfer("usb_serialnumber", serial, 64), -1);
    fusion->failControlReads(false);
    EXPECT_EQ(read("usb_serialnumber"), (Read{0, std::string("CV-0001\0", 8)}));
}

TEST(RegistersWithoutDevice, OperationsFailWithoutCrashing) {
    testing::LogCapture capture;
    // With a null interface, lookups by name still work but there is nothing to access. Each of
    // the four operations below logs one error line, and those with a result return their usual
    // failure value.
    RegisterController controller(nullptr, kMap, kRows, "");
    unsigned value = 0;
    EXPECT_FALSE(controller.writeRegisterField("ctrl", "enable", 1));
    EXPECT_FALSE(controller.readRegister("ctrl", value));
    EXPECT_EQ(controller.writeRegisterWithControlTransfer("aps_ctrl", 1), -1);
    controller.applyRegisterOperationSequence({{2, 0x10, 1, 0, 0}});
    EXPECT_EQ(errorLines(capture, kSource), 4u);
}

}  // namespace
}  // namespace orvane::halTest
