/*
 * Checks how the Imx415Sensor driver pairs its USB stream with one control register, aps_ctrl,
 * which it sets to 1 on start and to 0 on init and stop. The fixture binds the recorder before
 * each test, so every call made through the callbacks is seen, along with the stream's state at
 * that moment. Start needs an earlier init, which creates the stream; stop does not.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SensorCallRecorder.h"
#include "TestInterface.h"
#include "sensor/Imx415Sensor.h"

namespace orvane::testing {
namespace {

class Imx415SensorTest : public ::testing::Test {
protected:
    Imx415SensorTest() { recorder.bindAll(sensor); }

    SimulatedCamera camera{sim::DeviceKind::UsbFusionCamera};
    LogCapture logs;
    Imx415Sensor sensor;
    SensorCallRecorder recorder;
};

TEST_F(Imx415SensorTest, InitMakesAWholeFrameTransferAndSwitchesTheSensorOff) {
    // The size is already set before init.
    EXPECT_EQ(sensor.width, 3840);
    EXPECT_EQ(sensor.height, 2160);
    EXPECT_EQ(sensor.init(camera.interface), 0);

    EXPECT_TRUE(sensor.initialized);
    EXPECT_EQ(recorder.controls, (std::vector<ControlWrite>{{"aps_ctrl", 0, false}}));
    // A single entry: init makes no sequence call and no field write.
    EXPECT_EQ(recorder.order, std::vector<SensorCallRecorder::Kind>{SensorCallRecorder::Control});
    ASSERT_TRUE(sensor.eventStream);
    const auto& settings = sensor.eventStream->transfer().settings();
    EXPECT_EQ(settings.mode, 2u);
    // Room for one whole frame at 1.5 bytes per pixel: 3840 * 2160 = 8294400, and 8294400 * 1.5 =
    // 12441600.
    EXPECT_EQ(settings.bufferSize, 12441600u);
    EXPECT_EQ(settings.bufferCount, 1u);
    EXPECT_EQ(settings.endpoint, UsbDataTransferEndpoint::ApsFrames);

    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, 2);
    EXPECT_EQ(logs.records()[0].message, "Imx415Sensor init success!");
    EXPECT_EQ(LogCapture::stem(logs.records()[0].source), "src/sensor/Imx415Sensor");
}

TEST_F(Imx415SensorTest, StartSwitchesOnAfterTheStreamAndStopSwitchesOffAfterIt) {
    ASSERT_EQ(sensor.init(camera.interface), 0);
    recorder.clear();

    EXPECT_EQ(sensor.start(), 0);
    EXPECT_EQ(sensor.stop(), 0);
    // The flags show the order: the stream is running before the 1 is written and already closed
    // before the 0.
    EXPECT_EQ(recorder.controls, (std::vector<ControlWrite>{{"aps_ctrl", 1, true}, {"aps_ctrl", 0, false}}));
    EXPECT_TRUE(recorder.sequences.empty());
    EXPECT_TRUE(recorder.fields.empty());
}

TEST_F(Imx415SensorTest, BeforeInitStopIsHarmlessAndStartFails) {
    EXPECT_EQ(sensor.stop(), 0);
    EXPECT_EQ(sensor.start(), -1);
    EXPECT_TRUE(recorder.order.empty());
    EXPECT_FALSE(sensor.eventStream);

    // The one record belongs to start; the earlier stop logged nothing.
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, 4);
    EXPECT_EQ(logs.records()[0].message, "Please initialize the Imx415Sensor first!");
    EXPECT_EQ(LogCapture::stem(logs.records()[0].source), "src/sensor/Imx415Sensor");
}

}  // namespace
}  // namespace orvane::testing
