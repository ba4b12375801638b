/*
 * Feeds trigger signals straight into the camera, without starting a stream, and checks what each
 * one turns into. A marker of polarity 1 becomes an exposure record computed from its timestamp
 * and the current exposure time, while other polarities go to the sync callbacks. Whether the
 * first marker counts depends on what came before it, so each scenario needs a fresh camera. With
 * no frames to pair with, the records stay queued, where the inspector can read them.
 */
#include <chrono>

#include "FusionSim.h"

namespace orvane::testing {
namespace {

using Inspector = CorvelCameraInspector;
using Exposure = Inspector::Exposure;
using Triggers = FusionTest;

// One trigger to send, and whether the exposure time can be read while it is handled.
struct Step {
    uint16_t polarity;
    uint64_t timestamp;
    bool exposureReadFails = false;
};

TEST_F(Triggers, ExposureMarkersBecomeRecordsAndTheOtherSignalsReachTheSyncCallbacks) {
    struct Case {
        const char* name;
        int exposureUs;
        std::vector<Step> steps;
        std::vector<std::pair<uint64_t, uint64_t>> records;  // exposure start, frame time
        std::vector<std::pair<uint16_t, uint64_t>> syncSignals;  // polarity, time
    };
    // With an exposure of 1000, the marker at 43'333 starts at 43'333 - 1000 - 200 = 42'133 and
    // has frame time 43'333 + 25'720 = 69'053. For the marker at 700 the start would fall below
    // zero, which an unsigned value cannot hold, so it stays at 0. A pulse of polarity 2 is
    // reported with polarity 1.
    const std::vector<Case> cases = {
        {"the first marker is dropped", 1000, {{1, 10'000}, {1, 43'333}, {1, 76'666}},
         {{42'133, 69'053}, {75'466, 102'386}}, {}},
        {"a pulse of polarity 2 before it keeps the first", 500, {{2, 5'000}, {1, 10'000}},
         {{9'300, 35'720}}, {{1, 5'000}}},
        {"an unreadable exposure time gives a record of zeros", 1000, {{1, 10'000}, {1, 43'333, true}},
         {{0, 0}}, {}},
        {"a marker early in the stream starts its exposure at 0", 1000, {{2, 50}, {1, 700}},
         {{0, 26'420}}, {{1, 50}}},
        {"pulses of polarity 0 and 3 pass unchanged", 1000, {{0, 100}, {3, 200}, {0, 300}},
         {}, {{0, 100}, {3, 200}, {0, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulation and the camera are rebuilt for each case, because queued records and the
        // state of the first marker would otherwise carry over.
        sim::reset();
        sim::setWaitScale(0);
        device = sim::attachUsbFusionCamera(fusionDescription("F1"));
        camera = std::make_shared<CorvelCamera>(device->description());
        ASSERT_EQ(camera->init(), 0);
        ASSERT_TRUE(camera->getTool(ToolType::ApsCtrl)->setParam("exposure_time", c.exposureUs));
        std::vector<std::pair<uint16_t, uint64_t>> syncSignals;
        camera->addSyncSignalCallback([&](EventTriggerIn t) {
            EXPECT_EQ(t.id, 9) << "carried unchanged";
            syncSignals.emplace_back(t.polarity, t.timestamp);
        });
        // Drops the lines of the setup, so the failure count below covers the steps alone.
        logs.clear();
        for (const Step& step : c.steps) {
            device->failControlReads(step.exposureReadFails);
            camera->triggerInArrived(EventTriggerIn{step.polarity, step.timestamp, 9});
        }
        std::vector<std::pair<uint64_t, uint64_t>> records;
        for (const Exposure& e : Inspector::exposures(*camera)) {
            EXPECT_EQ(e.reserved1 + e.reserved2, 0u);
            records.emplace_back(e.exposureStartTimestamp, e.frameTimestamp);
        }
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(syncSignals, c.syncSignals);
        // Each failed read must be logged once, so the expected number is the number of steps
        // marked as failing.
        size_t failures = 0;
        for (const Step& step : c.steps) {
            failures += step.exposureReadFails;
        }
        EXPECT_EQ(cameraLines(4, "Get aps exposure time failed."), failures);
    }
}

TEST_F(Triggers, TriggerLinesFormatTheirSixtyFourBitValuesInFull) {
    ASSERT_EQ(camera->init(), 0);
    // Cut to 32 bits, this value would print as 7. The polarity 0 trigger does not advance the
    // count that the polarity 1 lines show, which runs 0, then 1.
    const uint64_t late = (uint64_t{1} << 40) + 7;  // beyond 32 bits: about 12.7 days of event time
    camera->triggerInArrived(EventTriggerIn{0, late, 0});
    camera->triggerInArrived(EventTriggerIn{1, late + 1, 0});
    camera->triggerInArrived(EventTriggerIn{1, late + 2, 0});
    EXPECT_EQ(cameraLines(1, "Trigger cnt: 0, p: 0, ts: 1099511627783."), 1u);
    EXPECT_EQ(cameraLines(1, "Trigger cnt: 0, p: 1, ts: 1099511627784."), 1u);
    EXPECT_EQ(cameraLines(1, "Trigger cnt: 1, p: 1, ts: 1099511627785."), 1u);
    // The marker at late + 1 is the first and leaves no record, so the single record belongs to
    // late + 2.
    ASSERT_EQ(Inspector::exposures(*camera).size(), 1u);
    EXPECT_EQ(Inspector::exposures(*camera)[0].frameTimestamp, late + 2 + 25'720);
}

// Of 100 markers the first is dropped, and the other 99 make records that no frame ever takes.
// Only the newest stay, up to the bound, and the last has frame time 1'000'000 + 3'299'967 +
// 25'720 = 4'325'687.
TEST_F(Triggers, ExposureRecordsOfAnEventsOnlyRunStayWithinTheBound) {
    ASSERT_EQ(camera->init(), 0);
    const auto started = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < 100; ++i) {
        camera->triggerInArrived(EventTriggerIn{1, 1'000'000 + i * 33'333, 0});
    }
    // Whole seconds are rounded down. Warnings at least a second apart, the first at the first
    // drop, can number at most one more than the seconds elapsed.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::deque<Exposure> records = Inspector::exposures(*camera);
    ASSERT_EQ(records.size(), CorvelCamera::kFusionQueueBound);
    EXPECT_EQ(records.back().frameTimestamp, 1'000'000 + 99 * 33'333 + 25'720) << "the oldest went";
    const std::vector<std::string> warnings = logs.messages(3);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front(), "Fusion queues full: 0 frames and 1 exposure records dropped so far.");
    EXPECT_LE(warnings.size(), 1u + static_cast<size_t>(seconds.count())) << "reported at most once a second";
}

}  // namespace
}  // namespace orvane::testing
