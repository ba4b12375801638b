/*
 * Checks how the camera manager discovers, lists, opens and drops cameras when fusion and event
 * devices share the simulated bus. Devices are attached or query results scripted first, then
 * findCameras() makes the camera objects and the open calls hand out shared ones by serial.
 * Listing runs a discovery of its own, so it also changes which objects the manager holds and how
 * many queries the bus has counted.
 */
#include "CameraSim.h"
#include "FusionSim.h"
#include "orvane/DvsCameraManager.h"

namespace orvane::testing {
namespace {

using FusionManager = SimTest;
using sim::DeviceKind;

// The count runs on through a test, so a second discovery raises it from 1 to 2.
size_t fusionQueries() { return sim::discoveryQueryCount(DeviceKind::UsbFusionCamera, 0x2207, 0x0006); }

TEST_F(FusionManager, FusionCamerasAreFoundListedAndOpenedBesideEventCameras) {
    // Attached out of order on purpose: the listing gives T9, F1, F2, event cameras first and the
    // fusion cameras by serial.
    sim::attachUsbFusionCamera(fusionDescription("F2"));
    sim::attachUsbCamera(sim::makeDescription("T9", 0x04B5, 0x0001));
    sim::attachUsbFusionCamera(fusionDescription("F1"));
    DvsCameraManager manager;
    EXPECT_EQ(manager.findCameras(), 3u);
    EXPECT_EQ(fusionQueries(), 1u) << "asked once, after the three USB event models";
    EXPECT_EQ(manager.findCameras(CAMERA_CORVEL), 2u) << "known cameras count again";
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"T9", "F1", "F2"}));

    LogCapture logs;
    const std::shared_ptr<FusionCamera> camera = manager.openFusionCamera("F1");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isConnected());
    EXPECT_EQ(camera->cameraDescription.productId, 0x0006);
    EXPECT_EQ(logs.count(1, "Fusion Camera serial: F1"), 1u);
    EXPECT_EQ(LogCapture::stem(logs.records().front().source), "src/camera/DvsCameraManager");
    EXPECT_EQ(manager.openFusionCamera("F1"), camera) << "the same object, not brought up again";
    EXPECT_EQ(manager.openFusionCamera("T9"), nullptr) << "an event camera's serial";
    EXPECT_EQ(manager.openCamera("F1"), nullptr) << "a fusion camera's serial";
    EXPECT_EQ(manager.openFusionCamera("nobody"), nullptr);
    // The line is logged even for a serial that no camera has.
    EXPECT_EQ(logs.count(1, "Fusion Camera serial: nobody"), 1u);
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"T9", "F1", "F2"}))
        << "the opened camera stays, the others are rebuilt";
}

// An empty answer is not asked for again within the same discovery, whether or not the search is
// limited to one camera type.
TEST_F(FusionManager, AnEmptyFusionQueryIsAskedOncePerDiscovery) {
    DvsCameraManager manager;
    EXPECT_EQ(manager.findCameras(CAMERA_CORVEL), 0u);
    EXPECT_EQ(fusionQueries(), 1u);
    EXPECT_EQ(manager.findCameras(), 0u);
    EXPECT_EQ(fusionQueries(), 2u);
}

TEST_F(FusionManager, ACameraWhoseInitFailsIsHandedOutAndOpensOnTheNextTry) {
    auto fusion = sim::attachUsbFusionCamera(fusionDescription("F1"));
    auto event = sim::attachUsbCamera(sim::makeDescription("T1", 0x04B5, 0x0001));
    fusion->setOpenable(false);
    event->setOpenable(false);
    DvsCameraManager manager;
    manager.findCameras();
    LogCapture logs;
    const std::shared_ptr<FusionCamera> camera = manager.openFusionCamera("F1");
    ASSERT_NE(camera, nullptr) << "handed out although its init failed";
    EXPECT_FALSE(camera->isConnected());
    EXPECT_EQ(logs.count(4, "Interface init error."), 1u);
    EXPECT_EQ(manager.openCamera("T1"), nullptr) << "an event camera is not";
    fusion->setOpenable(true);
    // The manager kept the object of the failed open, so the retry returns the same pointer and
    // the earlier holder sees it connect.
    EXPECT_EQ(manager.openFusionCamera("F1"), camera);
    EXPECT_TRUE(camera->isConnected()) << "the second open ran the bring-up again";
}

TEST_F(FusionManager, OneSerialReportedAsBothKindsHasAnObjectInEachMap) {
    auto fusion = sim::attachUsbFusionCamera(fusionDescription("S1"));
    for (int discovery = 0; discovery < 2; ++discovery) {  // findCameras, then the listing's own
        // The event-camera query answers with the fusion device's own description, so serial S1
        // turns up under both kinds.
        sim::scriptQueryResult(DeviceKind::UsbCamera, 0x04B4, 0x00F5, {fusion->description()});
    }
    DvsCameraManager manager;
    EXPECT_EQ(manager.findCameras(), 2u);
    // Both entries survive because neither kind's object replaces the other's under the shared
    // serial.
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"S1", "S1"}));
    EXPECT_NE(manager.openFusionCamera("S1"), nullptr);
}

TEST_F(FusionManager, UnpluggedAndNeverOpenedFusionCamerasAreDropped) {
    auto opened = sim::attachUsbFusionCamera(fusionDescription("F1"));
    sim::attachUsbFusionCamera(fusionDescription("F2"));
    DvsCameraManager manager;
    manager.findCameras();
    const std::shared_ptr<FusionCamera> camera = manager.openFusionCamera("F1");
    ASSERT_TRUE(camera->isConnected());
    // Begins after the open, whose own level-1 line would break the check for silence below.
    LogCapture logs;
    // The never-opened F2 is dropped and made again by every listing; its object goes each time.
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"F1", "F2"}));
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"F1", "F2"}));
    opened->unplug();
    // Drops F1 from the manager although the test still holds it; F2 is still plugged in and stays
    // listed.
    manager.removeUnpluggedCameras();
    EXPECT_EQ(serials(manager.getCameraDescs()), (std::vector<std::string>{"F2"}));
    EXPECT_TRUE(logs.messages(1).empty()) << "fusion cameras leave without a line";
    EXPECT_EQ(camera->cameraDescription.serialNumber, "F1") << "the holder keeps its object";
}

}  // namespace
}  // namespace orvane::testing
