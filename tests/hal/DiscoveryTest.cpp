/*
 * Checks how cameras are found and opened, against simulated devices in place of hardware. The
 * fixture attaches a fixed set of USB, fusion and Ethernet devices, some unplugged, and the tests
 * query, open, unplug and detach them by serial number. Discovery answers can also be scripted,
 * and queries are counted, so that code which polls for devices can be tested elsewhere. The
 * simulated devices are shared state behind the static find and create functions, which is why
 * expected lists depend on what SetUp attached and in which order.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"

namespace orvane::halTest {
namespace {

using sim::DeviceKind;

// Reduces descriptions to serial numbers and keeps their order, so one comparison checks both
// content and order.
std::vector<std::string> serials(const std::vector<CameraDescription>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.serialNumber);
    return out;
}

class Discovery : public SimTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, before devices are attached. A, C and D share one pair
        // of ids and B has another; C and E2 are attached but unplugged, so they are known to the
        // simulation without being reported.
        SimTest::SetUp();
        sim::attachUsbCamera(sim::makeDescription("A", 0x04B4, 0x00F5));
        sim::attachUsbCamera(sim::makeDescription("B", 0x04B4, 0x00C4));
        sim::attachUsbCamera(sim::makeDescription("C", 0x04B4, 0x00F5))->unplug();
        sim::attachUsbCamera(sim::makeDescription("D", 0x04B4, 0x00F5));
        sim::attachUsbFusionCamera(sim::makeDescription("F", 0x2207, 0x0006));
        sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001));
        sim::attachEthCamera(sim::makeDescription("E2", 0x04B5, 0x0001))->unplug();
    }
};

TEST_F(Discovery, ReportsPluggedDevicesOfTheKindAndIdsInAttachOrder) {
    using List = std::vector<std::string>;
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5)), (List{"A", "D"}));
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4)), (List{"B"}));
    // These are the ids of F, but F is a fusion camera: matching ids are not enough when the kind
    // differs.
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x2207, 0x0006)), (List{}));
    EXPECT_EQ(serials(UsbInterface::findUsbFusionCamera(0x2207, 0x0006)), (List{"F"}));
    EXPECT_EQ(serials(UsbInterface::findUsbFusionCamera(0x04B4, 0x00F5)), (List{}));
    const auto eth = EthInterface::findEthDvsCamera();
    ASSERT_EQ(serials(eth), (List{"E1"}));
    EXPECT_EQ(eth[0].interfaceType, 1);

    sim::findDevice("C")->replug();
    // C returns between A and D, so a replugged device keeps its place from when it was attached.
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5)), (List{"A", "C", "D"}));
    sim::detach("A");
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5)), (List{"C", "D"}));
}

TEST_F(Discovery, CountsEveryQueryAndPlaysScriptedEmptyAnswers) {
    // Two empty answers are scripted for B's ids, so the first two queries miss it and the third
    // finds it.
    sim::scriptEmptyQueries(DeviceKind::UsbCamera, 0x04B4, 0x00C4, 2);
    // The Ethernet search takes no ids, so its script is stored under 0 and 0.
    sim::scriptEmptyQueries(DeviceKind::EthCamera, 0, 0, 1);
    EXPECT_TRUE(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4).empty());
    EXPECT_TRUE(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4).empty());
    EXPECT_EQ(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4).size(), 1u);
    EXPECT_EQ(UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5).size(), 2u);  // other ids are not scripted
    EXPECT_TRUE(EthInterface::findEthDvsCamera().empty());
    EXPECT_EQ(EthInterface::findEthDvsCamera().size(), 1u);
    UsbInterface::findUsbFusionCamera(0x2207, 0x0006);

    // Three queries were made for these ids, and the two with scripted empty answers are counted
    // too.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00C4), 3u);
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00F5), 1u);
    // The fusion query used the same ids but is counted under its own kind.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x2207, 0x0006), 0u);
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbFusionCamera, 0x2207, 0x0006), 1u);
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::EthCamera), 2u);
    sim::reset();
    // Counts do not survive a reset.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::EthCamera), 0u);
}

TEST_F(Discovery, ScriptedResultsAnswerOneQueryEachAfterScriptedEmptyAnswers) {
    using List = std::vector<std::string>;
    const CameraDescription twin = sim::makeDescription("X", 0x04B4, 0x00C4);
    // The same description appears twice in one answer, and X was never attached: scripted results
    // are played back as given.
    sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B4, 0x00C4, {twin, twin});
    sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B4, 0x00C4, {});
    // Scripted last, yet played first: the answers come as empty, then X twice, then the scripted
    // empty list, and at last the real device B.
    sim::scriptEmptyQueries(DeviceKind::UsbCamera, 0x04B4, 0x00C4, 1);
    sim::scriptQueryResult(DeviceKind::EthCamera, 0, 0, {sim::makeDescription("A", 1, 2, 1)});
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4)), (List{}));
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4)), (List{"X", "X"}));
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4)), (List{}));
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4)), (List{"B"}));
    EXPECT_EQ(serials(UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5)), (List{"A", "D"}));
    // A is attached as a USB camera, yet the scripted Ethernet answer still names it; the next
    // query is back to E1.
    EXPECT_EQ(serials(EthInterface::findEthDvsCamera()), (List{"A"}));
    EXPECT_EQ(serials(EthInterface::findEthDvsCamera()), (List{"E1"}));
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00C4), 4u);
    sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B4, 0x00C4, {twin});
    sim::reset();
    // An empty list shows that both the pending script and the attached device B are gone.
    EXPECT_TRUE(UsbInterface::findUsbDvsCamera(0x04B4, 0x00C4).empty()) << "reset drops the script";
}

TEST_F(Discovery, DiscoveryOpensNothing) {
    UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5);
    EthInterface::findEthDvsCamera();
    // Searching must leave the devices alone: no register access and no data transfer, even for
    // those that were reported.
    for (const char* serial : {"A", "D", "E1"}) {
        const auto device = sim::findDevice(serial);
        EXPECT_TRUE(device->registerLog().empty());
        EXPECT_TRUE(device->transfersCreated().empty());
    }
}

TEST_F(Discovery, AttachingASerialNumberTwiceIsRefused) {
    // A is already taken by a USB camera, so serial numbers must be unique across kinds.
    EXPECT_THROW(sim::attachEthCamera(sim::makeDescription("A", 1, 2)), std::invalid_argument);
}

// One attempt to open a device: which function is used, whether it should succeed and whether an
// Ethernet interface should come out.
struct CreateCase {
    const char* serial;
    std::shared_ptr<Interface> (*create)(CameraDescription);
    bool opens;
    bool ethernet;
};

TEST_F(Discovery, CreatesInterfacesOfTheMatchingKindOnly) {
    sim::findDevice("D")->setOpenable(false);
    const CreateCase cases[] = {
        {"A", UsbInterface::createUsbInterface, true, false},
        {"F", UsbInterface::createUsbFusionInterface, true, false},
        {"E1", EthInterface::createEthInterface, true, true},
        {"F", UsbInterface::createUsbInterface, false, false},
        {"A", UsbInterface::createUsbFusionInterface, false, false},
        {"E1", UsbInterface::createUsbInterface, false, false},
        {"A", EthInterface::createEthInterface, false, false},
        {"C", UsbInterface::createUsbInterface, false, false},   // unplugged
        {"D", UsbInterface::createUsbInterface, false, false},   // unopenable
        {"Z", UsbInterface::createUsbInterface, false, false},   // absent
        {"E2", EthInterface::createEthInterface, false, false},  // unplugged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        testing::LogCapture capture;
        // The ids are given as 0, so the device must be found by its serial number alone.
        const auto interface = c.create(sim::makeDescription(c.serial, 0, 0));
        // Stops the test on a mismatch, before a null interface could be used below.
        ASSERT_EQ(interface != nullptr, c.opens);
        // A refusal logs exactly one error from the interface source, and a success logs none.
        EXPECT_EQ(errorLines(capture, "platform/hal/src/Interface"), c.opens ? 0u : 1u);
        if (c.opens) {
            EXPECT_TRUE(interface->isConnected());
            EXPECT_EQ(dynamic_cast<EthInterface*>(interface.get()) != nullptr, c.ethernet);
            // The interface for fusion camera F also counts as a UsbInterface.
            EXPECT_EQ(dynamic_cast<UsbInterface*>(interface.get()) != nullptr, !c.ethernet);
        }
    }
    // The earlier refusal leaves no trace: once D can be opened again, the same call succeeds.
    sim::findDevice("D")->setOpenable(true);
    EXPECT_NE(UsbInterface::createUsbInterface(sim::makeDescription("D", 0, 0)), nullptr);
}

TEST_F(Discovery, ConnectionFollowsPlugStateAndEndsWithDetach) {
    const auto device = sim::findDevice("A");
    const auto interface = UsbInterface::createUsbInterface(device->description());
    ASSERT_TRUE(interface);
    device->unplug();
    EXPECT_FALSE(interface->isConnected());
    // With A unplugged and C never plugged in, D is the one match left.
    EXPECT_TRUE(UsbInterface::findUsbDvsCamera(0x04B4, 0x00F5).size() == 1);
    device->replug();
    EXPECT_TRUE(interface->isConnected());
    sim::detach("A");
    EXPECT_FALSE(interface->isConnected());
    // Detaching is final for an open interface: the device object is still held here and can be
    // replugged, but the connection stays down and register reads come back empty.
    device->replug();
    EXPECT_FALSE(interface->isConnected());
    EXPECT_TRUE(interface->readRegister(0, 1).empty());
}

TEST_F(Discovery, ForcingAnIpAddressReachesPluggedEthernetDevicesOnly) {
    testing::LogCapture capture;
    EXPECT_EQ(EthInterface::ethCameraForceIP(sim::makeDescription("E1", 0, 0), 0xC0A80105, 0xFFFFFF00, 0xC0A80101),
              0);
    const auto log = sim::findDevice("E1")->forceIpLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].ip, 0xC0A80105u);
    EXPECT_EQ(log[0].mask, 0xFFFFFF00u);
    EXPECT_EQ(log[0].gateway, 0xC0A80101u);
    // Three reasons for -1: E2 is unplugged, A is a USB camera and the last serial does not exist.
    for (const char* serial : {"E2", "A", "nobody"}) {
        EXPECT_EQ(EthInterface::ethCameraForceIP(sim::makeDescription(serial, 0, 0), 1, 2, 3), -1) << serial;
    }
    // Three errors for three refusals, so the successful call for E1 logged none.
    EXPECT_EQ(errorLines(capture, "platform/hal/src/Interface"), 3u);
    EXPECT_TRUE(sim::findDevice("E2")->forceIpLog().empty());
}

}  // namespace
}  // namespace orvane::halTest
