// Behaviour the two event-sensor drivers share, run against each with its own sequences,
// field writes and messages.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LogCapture.h"
#include "SensorCallRecorder.h"
#include "TestInterface.h"
#include "sensor/Genx320Sensor.h"
#include "sensor/Genx320Sequences.h"
#include "sensor/Imx636Sequences.h"
#include "sensor/Imx6x6Sensor.h"

namespace orvane::testing {
namespace {

// One driver's expected behaviour, as data for the shared tests. className does double duty: it
// builds the log source path and the start of each expected message, so it must match the text the
// driver logs exactly.
struct EventDriverCase {
    std::string className;
    std::function<std::unique_ptr<Sensor>()> make;
    std::vector<SequenceCall> initSequences;  // all sent while the stream is stopped
    std::vector<FieldWrite> initFieldWrites;
    const std::vector<RegisterOperation>* startSequence;  // null: start sends nothing
    const std::vector<RegisterOperation>* stopSequence;   // null: stop sends nothing

    std::string source() const { return "src/sensor/" + className; }
    std::string noSequenceCallback() const { return className + " init failed! No sequence callback provided!"; }
    std::string noWriteCallback() const { return className + " init failed! No write register callback provided!"; }
    std::string notInitialized() const { return "Please initialize the " + className + " first!"; }
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, so it must
// stay in the same namespace as EventDriverCase.
void PrintTo(const EventDriverCase& c, std::ostream* os) { *os << c.className; }

// Builds an expected call that keeps the address of the sequence, so pass a vector that outlives
// the case, never a temporary. The step count is given separately: a literal such as 7 makes the
// tests fail when a step is added to or removed from that sequence.
SequenceCall sent(const std::vector<RegisterOperation>& sequence, size_t steps, bool streamStarted = false) {
    return {&sequence, steps, streamStarted};
}

// Init sends the stop sequence first, then two init sequences. Order and repeats in the field list
// matter: adc_clk_en is set to 1 and later back to 0. The last four writes follow the pattern of
// timeBaseConfig(false, true), which adds no pad_sync write because the mode is 0.
const EventDriverCase kImx636{
    "Imx6x6Sensor",
    [] { return std::make_unique<Imx6x6Sensor>(); },
    {sent(imx636StopSequence, 7), sent(imx636InitSequence1, 27), sent(imx636InitSequence2, 81)},
    {{"adc_control", "adc_en", 1},
     {"adc_control", "adc_clk_en", 1},
     {"adc_misc_ctrl", "adc_buf_cal_en", 1},
     {"temp_ctrl", "temp_buf_en", 1},
     {"temp_ctrl", "temp_buf_cal_en", 1},
     {"adc_control", "adc_clk_en", 0},
     {"iph_mirr_ctrl", "iph_mirr_en", 1},
     {"iph_mirr_ctrl", "iph_mirr_amp_en", 1},
     {"lifo_ctrl", "lifo_en", 1},
     {"lifo_ctrl", "lifo_out_en", 1},
     {"lifo_ctrl", "lifo_cnt_en", 1},
     {"ro/time_base_ctrl", "time_base_mode", 0},
     {"ro/time_base_ctrl", "external_mode", 1},
     {"ro/time_base_ctrl", "external_mode_enable", 0},
     {"ro/time_base_ctrl", "Reserved_10_4", 100}},
    &imx636StartSequence,
    &imx636StopSequence,
};

// Differs from the other case in having one init sequence, no iph_mirr_amp_en write and a single
// lifo write. Init still sends the stop sequence, although stop() itself sends nothing, hence the
// null pointers at the end.
const EventDriverCase kGenx320{
    "Genx320Sensor",
    [] { return std::make_unique<Genx320Sensor>(); },
    {sent(genx320StopSequence, 7), sent(genx320InitSequence, 29)},
    {{"adc_control", "adc_en", 1},
     {"adc_control", "adc_clk_en", 1},
     {"adc_misc_ctrl", "adc_buf_cal_en", 1},
     {"temp_ctrl", "temp_buf_en", 1},
     {"temp_ctrl", "temp_buf_cal_en", 1},
     {"adc_control", "adc_clk_en", 0},
     {"iph_mirr_ctrl", "iph_mirr_en", 1},
     {"lifo_ctrl", "lifo_en", 1},
     {"ro/time_base_ctrl", "time_base_mode", 0},
     {"ro/time_base_ctrl", "external_mode", 1},
     {"ro/time_base_ctrl", "external_mode_enable", 0},
     {"ro/time_base_ctrl", "us_counter_max", 25},
     {"ro/time_base_ctrl", "th_every_64us_en", 1}},
    nullptr,
    nullptr,
};

class EventSensorTest : public ::testing::TestWithParam<EventDriverCase> {
protected:
    // Each test gets a fresh driver with none of the recorder's callbacks bound, so a test chooses
    // which ones are missing.
    EventSensorTest() : driver(GetParam().make()) {}

    // Log lines of the driver's source with this level and text.
    size_t logged(int level, const std::string& message) const {
        size_t n = 0;
        // The comparison adds 1 or 0. Level, text and source must all match, so the same text
        // logged from another source is not counted.
        for (const auto& r : logs.records())
            n += r.level == level && r.message == message && LogCapture::stem(r.source) == GetParam().source();
        return n;
    }
    // A failed ASSERT leaves only this helper, not the calling test. Clearing the recorder drops
    // the calls made by init but keeps the callbacks bound; the log records are kept, so the init
    // success line is still in logs afterwards.
    void initWithAllCallbacks() {
        recorder.bindAll(*driver);
        ASSERT_EQ(driver->init(camera.interface), 0);
        recorder.clear();
    }

    SimulatedCamera camera;
    LogCapture logs;
    SensorCallRecorder recorder;
    // Declared last so that it is destroyed first, while the recorder its callbacks point to and
    // the camera still exist.
    std::unique_ptr<Sensor> driver;
};

TEST_P(EventSensorTest, InitSendsSequencesThenFieldWritesOnANewStoppedEventStream) {
    const auto& c = GetParam();
    recorder.bindAll(*driver);
    EXPECT_EQ(driver->init(camera.interface), 0);

    EXPECT_EQ(recorder.sequences, c.initSequences);
    EXPECT_EQ(recorder.fields, c.initFieldWrites);
    // Expected order of kinds: every sequence, then every field write. For Imx6x6Sensor that is 3
    // Sequence entries followed by 15 Field entries, for Genx320Sensor 2 followed by 13.
    std::vector<SensorCallRecorder::Kind> order(c.initSequences.size(), SensorCallRecorder::Sequence);
    order.resize(order.size() + c.initFieldWrites.size(), SensorCallRecorder::Field);
    EXPECT_EQ(recorder.order, order);
    EXPECT_TRUE(recorder.controls.empty());

    EXPECT_TRUE(driver->initialized);
    EXPECT_EQ(logged(2, c.className + " init success!"), 1u);
    // One record in total means that a successful init logs nothing besides its success line.
    EXPECT_EQ(logs.records().size(), 1u) << ::testing::PrintToString(logs.messages());
    ASSERT_TRUE(driver->eventStream);
    EXPECT_FALSE(driver->eventStream->isStarted());
    const auto& settings = driver->eventStream->transfer().settings();
    EXPECT_EQ(settings.mode, 2u);
    EXPECT_EQ(settings.bufferSize, 131072u);
    EXPECT_EQ(settings.bufferCount, 20u);
    EXPECT_EQ(settings.endpoint, UsbDataTransferEndpoint::DvsEvents);
}

TEST_P(EventSensorTest, InitWithoutSequenceCallbackFailsButKeepsItsStreamUntilTheNextInit) {
    const auto& c = GetParam();
    recorder.bindFieldWrite(*driver);
    EXPECT_EQ(driver->init(camera.interface), -1);
    EXPECT_EQ(logged(4, c.noSequenceCallback()), 1u);
    // The missing callback stops init at the sequences, before it reaches the field writes,
    // although those could have been sent.
    EXPECT_TRUE(recorder.fields.empty());
    EXPECT_FALSE(driver->initialized);
    ASSERT_TRUE(driver->eventStream);

    // Kept only to compare addresses. Don't dereference it after the second init, which puts
    // another stream in its place.
    const EventStream* failedInitStream = driver->eventStream.get();
    recorder.bindSequence(*driver);
    EXPECT_EQ(driver->init(camera.interface), 0);
    EXPECT_TRUE(driver->initialized);
    ASSERT_TRUE(driver->eventStream);
    EXPECT_NE(driver->eventStream.get(), failedInitStream);
}

TEST_P(EventSensorTest, InitWithoutWriteCallbackLogsOncePerFieldOperationAndSucceeds) {
    const auto& c = GetParam();
    recorder.bindSequence(*driver);
    EXPECT_EQ(driver->init(camera.interface), 0);
    EXPECT_EQ(recorder.sequences, c.initSequences);
    // The error comes once per operation, not once per field: 4 lines for both drivers, although a
    // bound callback would have received 15 or 13 writes.
    EXPECT_EQ(logged(4, c.noWriteCallback()), 4u);
    EXPECT_EQ(logged(2, c.className + " init success!"), 1u);
    EXPECT_TRUE(driver->initialized);
}

TEST_P(EventSensorTest, StartBeforeInitFailsAndStartsNothing) {
    recorder.bindAll(*driver);
    EXPECT_EQ(driver->start(), -1);
    EXPECT_EQ(logged(4, GetParam().notInitialized()), 1u);
    EXPECT_TRUE(recorder.order.empty());
    EXPECT_FALSE(driver->eventStream);
}

TEST_P(EventSensorTest, StopBeforeInitHasNoStreamToStop) {
    const auto& c = GetParam();
    recorder.bindAll(*driver);
    EXPECT_EQ(driver->stop(), 0);
    std::vector<SequenceCall> expected;
    // With no stream the recorder reports "not started", which is the default of sent(). stop()
    // does not require an earlier init and returns 0 either way.
    if (c.stopSequence) expected.push_back(sent(*c.stopSequence, c.stopSequence->size()));
    EXPECT_EQ(recorder.sequences, expected);
    EXPECT_TRUE(recorder.fields.empty());
}

TEST_P(EventSensorTest, StartOpensTheStreamBeforeItsSequenceAndStopClosesItAfter) {
    const auto& c = GetParam();
    initWithAllCallbacks();

    EXPECT_EQ(driver->start(), 0);
    EXPECT_TRUE(driver->eventStream->isStarted());
    std::vector<SequenceCall> expected;
    // The true flag proves the order: the stream was already started when the sequence went out.
    if (c.startSequence) expected.push_back(sent(*c.startSequence, 5, true));
    EXPECT_EQ(recorder.sequences, expected);

    recorder.clear();
    EXPECT_EQ(driver->stop(), 0);
    EXPECT_FALSE(driver->eventStream->isStarted());
    expected.clear();
    // True again, because the stop sequence has to go out while the stream is still running; it is
    // closed only afterwards.
    if (c.stopSequence) expected.push_back(sent(*c.stopSequence, 7, true));
    EXPECT_EQ(recorder.sequences, expected);
    EXPECT_TRUE(recorder.fields.empty());

    // Stopping keeps the driver initialized, so the next start needs no new init.
    EXPECT_TRUE(driver->initialized);
    EXPECT_EQ(driver->start(), 0) << "a stopped driver starts again";
}

TEST_P(EventSensorTest, StartAndStopWithoutSequenceCallbackFailAndLeaveTheStreamAsIs) {
    const auto& c = GetParam();
    initWithAllCallbacks();
    driver->sequenceCallback = nullptr;

    EXPECT_EQ(driver->start(), -1);
    // A start that returns -1 here has already opened the stream, and the failing stop returns
    // before closing it. A caller can't take -1 to mean that the stream is stopped.
    EXPECT_TRUE(driver->eventStream->isStarted());
    EXPECT_EQ(driver->stop(), -1);
    EXPECT_TRUE(driver->eventStream->isStarted());
    // One line from start and one from stop. This holds for Genx320Sensor too, so the callback is
    // required even where there is no sequence to send.
    EXPECT_EQ(logged(4, c.noSequenceCallback()), 2u);
}

// The class name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Drivers, EventSensorTest, ::testing::Values(kImx636, kGenx320),
                         [](const auto& info) { return info.param.className; });

}  // namespace
}  // namespace orvane::testing
