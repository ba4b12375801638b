/*
 * Runs DvsCameraManager against simulated USB and Ethernet devices and checks what it finds,
 * keeps, drops and opens. Tests attach devices or script query results first, then call the
 * manager, and read the outcome from return values, query counters and captured log lines. The
 * counters add up across calls within a test, so the expected numbers depend on the order of the
 * calls. Several tests tell objects apart by comparing pointers or display names, because a serial
 * alone cannot show which report an object was made from.
 */
#include "CameraSim.h"
#include "orvane/DvsCameraManager.h"

namespace orvane::testing {
namespace {

using Manager = SimTest;
using sim::DeviceKind;

TEST_F(Manager, TypeOutsideTheModelsQueriesNothing) {
    DvsCameraManager manager;
    EXPECT_EQ(manager.findCameras(static_cast<CAMERA_TYPE>(5)), 0u);
    // Counts cannot be negative, so a zero sum proves that neither the four USB id pairs nor
    // Ethernet was queried.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00F5) +
                  sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00C4) +
                  sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B5, 0x0001) +
                  sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B5, 0x0003) +
                  sim::discoveryQueryCount(DeviceKind::EthCamera),
              0u);
}

TEST_F(Manager, EmptyUsbQueriesAreAskedOnceMore) {
    sim::attachUsbCamera(sim::makeDescription("K5", 0x04B4, 0x00C4));
    DvsCameraManager manager;
    // With one empty reply scripted, the first query finds nothing and the repeat finds K5, which
    // makes two queries.
    sim::scriptEmptyQueries(DeviceKind::UsbCamera, 0x04B4, 0x00C4, 1);
    EXPECT_EQ(manager.findCameras(CAMERA_PROPHESEE_EVK5), 1u);
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00C4), 2u);
    // Two empty replies use up both the query and its single repeat, so the call reports 0
    // although K5 is still attached. The counter goes from 2 to 4, which shows there is no third
    // attempt.
    sim::scriptEmptyQueries(DeviceKind::UsbCamera, 0x04B4, 0x00C4, 2);
    EXPECT_EQ(manager.findCameras(CAMERA_PROPHESEE_EVK5), 0u);
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00C4), 4u);
    // Both scripted empty replies are spent by now, so the listing can see K5 again.
    EXPECT_EQ(serials(manager.getCameraDescs()), std::vector<std::string>{"K5"});
}

TEST_F(Manager, DiscoveryOrderAndCounts) {
    sim::attachUsbCamera(sim::makeDescription("B-evk4", 0x04B4, 0x00F5));
    sim::attachUsbCamera(sim::makeDescription("A-320", 0x04B5, 0x0003));
    sim::attachEthCamera(sim::makeDescription("C-eth", 0x1111, 0x2222, 1));
    DvsCameraManager manager;
    EXPECT_EQ(manager.findCameras(), 3u);
    EXPECT_EQ(manager.findCameras(), 3u) << "known cameras count again";
    // Every model's USB query was asked twice per call when empty, Ethernet once.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00C4), 4u);
    // This camera is attached, so its first query succeeds and no repeat follows: one query in
    // each of the two calls. The counters must be read before findEthCameras below, which queries
    // Ethernet itself.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::UsbCamera, 0x04B4, 0x00F5), 2u);
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::EthCamera), 2u);
    EXPECT_EQ(manager.findEthCameras(), 1u);
    const auto camera = manager.openCamera("C-eth");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getWidth(), 1280) << "an Ethernet camera is an IMX636 camera whatever its ids";
    EXPECT_EQ(manager.openCamera("A-320")->getWidth(), 320);
}

TEST_F(Manager, KnownSerialKeepsItsObject) {
    auto device = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    DvsCameraManager manager;
    manager.findCameras(CAMERA_TAMRIN);
    const auto first = manager.openCamera("T1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.findCameras(CAMERA_TAMRIN), 1u);
    // Pointer equality is the real check here: a rebuilt camera with the same serial would be a
    // different object while the first is still held.
    EXPECT_EQ(manager.openCamera("T1"), first) << "the same object, not initialised again";
}

// One line per entry of the map: every entry is a never-opened camera here.
size_t entriesDropped(DvsCameraManager& manager, const std::string& serial) {
    // The capture starts just before the removal, so earlier messages are not counted. The call
    // really empties the manager of its never-opened cameras, so use it only when the test no
    // longer needs them.
    LogCapture logs;
    manager.removeUnpluggedCameras();
    return logs.count(1, "Camera " + serial + " disconnected");
}

// Takes the description by value, so the label goes on a copy and the caller's description keeps
// its own name.
CameraDescription labelled(CameraDescription description, const std::string& label) {
    description.displayName = label;
    return description;
}

TEST_F(Manager, SameSerialTwiceInOneListMakesOneObjectAndCountsTwice) {
    auto device = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B5, 0x0001,
                           {labelled(device->description(), "first"), labelled(device->description(), "second")});
    DvsCameraManager manager;
    EXPECT_EQ(manager.findCameras(CAMERA_TAMRIN), 2u);
    const auto camera = manager.openCamera("T1");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->cameraDescription.displayName, "first") << "the object of the list's first entry";

    // New labels on both entries would show up in the open camera if a later report overwrote the
    // stored description.
    sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B5, 0x0001,
                           {labelled(device->description(), "third"), labelled(device->description(), "third")});
    EXPECT_EQ(manager.findCameras(CAMERA_TAMRIN), 2u) << "a known camera counts again";
    EXPECT_EQ(manager.openCamera("T1"), camera);
    EXPECT_EQ(camera->cameraDescription.displayName, "first") << "a known camera's description is not refreshed";

    sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B5, 0x0001, {device->description(), device->description()});
    // A separate manager is needed because T1 is open in the first one, and an opened, connected
    // camera is not dropped and so would log nothing to count.
    DvsCameraManager fresh;
    EXPECT_EQ(fresh.findCameras(CAMERA_TAMRIN), 2u);
    EXPECT_EQ(entriesDropped(fresh, "T1"), 1u) << "one entry for both reports";
}

TEST_F(Manager, EthernetReportOfAUsbCamerasSerialKeepsTheUsbObject) {
    // A GenX320 camera on USB, reported once more on Ethernet (where it would be an IMX636 camera).
    auto device = sim::attachUsbCamera(sim::makeDescription("G1", 0x04B5, 0x0003));
    device->setControlReply(0x79, sim::ControlReply::withText("fw-7"));
    CameraDescription onEthernet = labelled(device->description(), "ethernet");
    onEthernet.interfaceType = 1;
    DvsCameraManager manager;
    // The USB search has to run first, so that G1 is already known when the Ethernet report
    // arrives.
    EXPECT_EQ(manager.findCameras(CAMERA_PELLAM320), 1u);
    sim::scriptQueryResult(DeviceKind::EthCamera, 0, 0, {onEthernet});
    EXPECT_EQ(manager.findEthCameras(), 1u);
    // Proves that the Ethernet query took place, so the unchanged object below is not just the
    // result of a skipped search.
    EXPECT_EQ(sim::discoveryQueryCount(DeviceKind::EthCamera), 1u);
    const auto camera = manager.openCamera("G1");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->cameraDescription.interfaceType, 0);
    EXPECT_EQ(camera->getWidth(), 320) << "still the USB GenX320 object";
    std::string version;
    EXPECT_TRUE(camera->getFirmwareVersion(version)) << "a Pellam320Camera asks its device";
    EXPECT_EQ(version, "fw-7");

    // In a full discovery the USB query of the IMX636 camera comes before Ethernet.
    sim::reset();
    // The reset comes between two independent scenarios, and the wait scale is set again after it,
    // in the same order as in CameraSimTest::SetUp.
    sim::setWaitScale(0);
    auto usb = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    CameraDescription tamrinOnEthernet = labelled(usb->description(), "ethernet");
    tamrinOnEthernet.interfaceType = 1;
    sim::scriptQueryResult(DeviceKind::EthCamera, 0, 0, {tamrinOnEthernet});
    DvsCameraManager full;
    // One physical camera counts as 2 here, once for its USB report and once for its Ethernet
    // report, yet both lead to a single object.
    EXPECT_EQ(full.findCameras(), 2u);
    const auto tamrin = full.openCamera("T1");
    ASSERT_NE(tamrin, nullptr);
    EXPECT_EQ(tamrin->cameraDescription.interfaceType, 0);
    EXPECT_NE(tamrin->cameraDescription.displayName, "ethernet");
}

TEST_F(Manager, NeverOpenedCamerasAreDroppedAndRebuiltByEveryListing) {
    sim::attachUsbCamera(sim::makeDescription("Z9", 0x04B5, 0x0001));
    sim::attachUsbCamera(sim::makeDescription("A1", 0x04B4, 0x00F5));
    DvsCameraManager manager;
    manager.findCameras();
    // Capturing starts after findCameras, so the two disconnect lines can only come from the
    // listing itself. It still returns both cameras, which means they were found again after being
    // dropped.
    LogCapture logs;
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"A1", "Z9"}));
    EXPECT_EQ(logs.count(1, "Camera A1 disconnected"), 1u);
    EXPECT_EQ(logs.count(1, "Camera Z9 disconnected"), 1u);
    EXPECT_EQ(LogCapture::stem(logs.records().front().source), "src/camera/DvsCameraManager");
}

TEST_F(Manager, UnpluggedOpenedCameraIsRemovedButLivesOnWithItsHolder) {
    auto device = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    DvsCameraManager manager;
    manager.findCameras();
    const auto camera = manager.openCamera("T1");
    ASSERT_NE(camera, nullptr);
    LogCapture logs;
    manager.removeUnpluggedCameras();
    EXPECT_FALSE(logs.contains("Camera T1 disconnected")) << "an opened, connected camera stays";
    device->unplug();
    manager.updateCameras();
    // The capture spans both the earlier removal and this update, so a count of 1 also confirms
    // that the line was logged only after the unplug.
    EXPECT_EQ(logs.count(1, "Camera T1 disconnected"), 1u);
    EXPECT_TRUE(manager.getCameraDescs().empty());
    // The manager has let go of the camera, but the pointer held here keeps the object alive and
    // readable.
    EXPECT_EQ(camera->cameraDescription.serialNumber, "T1");
}

TEST_F(Manager, OpenCameraFailures) {
    auto device = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    DvsCameraManager manager;
    manager.findCameras();
    LogCapture logs;
    EXPECT_EQ(manager.openCamera("nobody"), nullptr);
    EXPECT_EQ(logs.count(1, "Camera serial: nobody"), 1u);
    device->setOpenable(false);
    EXPECT_EQ(manager.openCamera("T1"), nullptr);
    device->setOpenable(true);
    // No findCameras runs between the failed and the successful attempt, so the entry must have
    // survived the failure.
    EXPECT_NE(manager.openCamera("T1"), nullptr) << "the camera stayed and opens on the next try";
}

TEST_F(Manager, ForceIpIsPassedOn) {
    auto device = sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001, 1));
    DvsCameraManager manager;
    // The manager has not searched for cameras, so the description alone has to identify the
    // device. Three different values make any swap of address, mask and gateway visible in the
    // log.
    const int result = manager.ethCameraForceIP(device->description(), 1, 2, 3);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(device->forceIpLog().size(), 1u);
    EXPECT_EQ(device->forceIpLog()[0].ip, 1u);
    EXPECT_EQ(device->forceIpLog()[0].mask, 2u);
    EXPECT_EQ(device->forceIpLog()[0].gateway, 3u);
}

}  // namespace
}  // namespace orvane::testing
