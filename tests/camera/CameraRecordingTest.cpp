/*
 * Records the event stream of a simulated USB camera and checks that the file reader returns the
 * same events the callback delivered. The fixture attaches the device, builds the camera from its
 * description and initialises it. Encoded buffers pushed to the device pass through the camera to
 * both the event sink and the recording, which is read back once both recording and camera have
 * stopped.
 */
#include "CameraSim.h"
#include "TempDir.h"
#include "camera/OrvaneTamrin.h"
#include "orvane/DvsFileReader.h"

namespace orvane::testing {
namespace {

class CameraRecording : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        device = sim::attachUsbCamera(sim::makeDescription("REC1", 0x04B5, 0x0001));
        camera = std::make_shared<OrvaneTamrin>(device->description());
        ASSERT_EQ(camera->init(), 0);
    }
    void TearDown() override {
        // The camera is released before the base teardown, the reverse of the order in SetUp.
        camera.reset();
        SimTest::TearDown();
    }

    TempDir dir;
    std::shared_ptr<sim::Device> device;
    std::shared_ptr<OrvaneTamrin> camera;
};

TEST_F(CameraRecording, ReadsBackToExactlyTheEventsTheCameraDelivered) {
    EventSink sink;
    camera->addEventsStreamHandleCallback(sink.callback());
    ASSERT_EQ(camera->start(), 0);
    const std::string path = dir.file("recording.raw");
    ASSERT_EQ(camera->startRecording(path), 0);
    EXPECT_EQ(camera->startRecording(path), -1) << "a recording already runs";
    size_t sent = 0;
    for (int buffer = 0; buffer < 40; ++buffer) {  // several recorder buffers of 1 MiB
        // Timestamps go on where the last buffer ended: the first covers 1000 to 60999, the second
        // starts at 61000, so time never runs backwards within the recording.
        const std::vector<Event2D> events = diagonal(60000, 1000 + sent, 720);
        ASSERT_TRUE(device->push(UsbDataTransferEndpoint::DvsEvents, encodeEvents(events)));
        sent += events.size();
    }
    // A pushed buffer is not yet a delivered one. All 40 * 60000 = 2400000 events must have
    // arrived before the recording stops, or the end of the stream could be cut off.
    ASSERT_TRUE(sink.waitFor(sent));
    EXPECT_EQ(camera->stopRecording(), 0);
    EXPECT_EQ(camera->stop(), 0);
    const std::vector<Event2D> delivered = sink.take();

    const std::unique_ptr<DvsFileReader> reader = DvsFileReader::createFileReader(path);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->loadFile());
    unsigned long count = 0;
    ASSERT_TRUE(reader->getMaxEvents(count));
    ASSERT_EQ(count, delivered.size());
    const std::shared_ptr<std::vector<Event2D>> read = reader->getNEvents(count);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(SameEvents(*read, delivered));
    DvsFileInfo info;
    ASSERT_TRUE(reader->getFileInfo(info));
    EXPECT_EQ(info.serialNumber, "REC1");
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    EXPECT_EQ(info.dvsStartTimestamp, 0u) << "nothing was decoded when the recording started";
}

TEST_F(CameraRecording, RefusedAndForwardedCalls) {
    EXPECT_EQ(camera->startRecording(dir.file("no/such/file.raw")), -1);
    EXPECT_EQ(camera->stopRecording(), 0) << "the recorder's refusal is not passed on";
}

}  // namespace
}  // namespace orvane::testing
