// The field-write operations of the event-sensor drivers, one case per argument pattern.

#include <gtest/gtest.h>

#include <functional>

#include "SensorCallRecorder.h"
#include "sensor/Genx320Sensor.h"
#include "sensor/Imx6x6Sensor.h"

namespace orvane::testing {
namespace {

// One call on one driver and the exact writes it must cause. The test tells the drivers apart by
// which function is non-empty, so a case leaves the other one as {}.
struct FieldOperationCase {
    const char* name;
    std::function<void(Imx6x6Sensor&)> imx636;  // exactly one of the two is set
    std::function<void(Genx320Sensor&)> genx320;
    std::vector<FieldWrite> expected;
};

// The pad_sync write comes last and only when the time base mode is on: 15 for internal sync, 12
// for external.
const FieldWrite kPadSync15{"dig_pad2_ctrl", "pad_sync", 15};
const FieldWrite kPadSync12{"dig_pad2_ctrl", "pad_sync", 12};

// The mode value goes into two fields, time_base_mode and external_mode_enable, while external
// sets external_mode alone. For example, (1, 0) gives 1, 0, 1 and then the constant 100.
std::vector<FieldWrite> imxTimeBase(unsigned mode, unsigned external) {
    return {{"ro/time_base_ctrl", "time_base_mode", mode},
            {"ro/time_base_ctrl", "external_mode", external},
            {"ro/time_base_ctrl", "external_mode_enable", mode},
            {"ro/time_base_ctrl", "Reserved_10_4", 100}};
}

// The first three writes equal those of imxTimeBase; the last two are constants that do not depend
// on the arguments.
std::vector<FieldWrite> genxTimeBase(unsigned mode, unsigned external) {
    return {{"ro/time_base_ctrl", "time_base_mode", mode},
            {"ro/time_base_ctrl", "external_mode", external},
            {"ro/time_base_ctrl", "external_mode_enable", mode},
            {"ro/time_base_ctrl", "us_counter_max", 25},
            {"ro/time_base_ctrl", "th_every_64us_en", 1}};
}

// Takes the list by value, so the append changes a copy and the result can be used directly in the
// table.
std::vector<FieldWrite> plus(std::vector<FieldWrite> writes, const FieldWrite& last) {
    writes.push_back(last);
    return writes;
}

// The imx lifo cases fix an uneven rule. A true enable or out argument writes 1 to its own field,
// but a false one is left unwritten while the other is true: (true, false, false) gives lifo_en=1
// and lifo_cnt_en=0, with no lifo_out_en. Only when both are false are both fields written as 0.
// The count field is written in each of these cases.
const FieldOperationCase kCases[] = {
    {"imx lifo all",
     [](Imx6x6Sensor& s) { s.controlLifo(true, true, true); },
     {},
     {{"lifo_ctrl", "lifo_en", 1}, {"lifo_ctrl", "lifo_out_en", 1}, {"lifo_ctrl", "lifo_cnt_en", 1}}},
    {"imx lifo enable only",
     [](Imx6x6Sensor& s) { s.controlLifo(true, false, false); },
     {},
     {{"lifo_ctrl", "lifo_en", 1}, {"lifo_ctrl", "lifo_cnt_en", 0}}},
    {"imx lifo out only",
     [](Imx6x6Sensor& s) { s.controlLifo(false, true, true); },
     {},
     {{"lifo_ctrl", "lifo_out_en", 1}, {"lifo_ctrl", "lifo_cnt_en", 1}}},
    {"imx lifo off, count on",
     [](Imx6x6Sensor& s) { s.controlLifo(false, false, true); },
     {},
     {{"lifo_ctrl", "lifo_en", 0}, {"lifo_ctrl", "lifo_out_en", 0}, {"lifo_ctrl", "lifo_cnt_en", 1}}},
    {"imx mirror off",
     [](Imx6x6Sensor& s) { s.controlIphMirror(false); },
     {},
     {{"iph_mirr_ctrl", "iph_mirr_en", 0}, {"iph_mirr_ctrl", "iph_mirr_amp_en", 0}}},
    {"imx time base internal", [](Imx6x6Sensor& s) { s.timeBaseConfig(false, false); }, {}, imxTimeBase(0, 0)},
    {"imx time base mode, internal sync",
     [](Imx6x6Sensor& s) { s.timeBaseConfig(true, false); },
     {},
     plus(imxTimeBase(1, 0), kPadSync15)},
    {"imx time base mode, external sync",
     [](Imx6x6Sensor& s) { s.timeBaseConfig(true, true); },
     {},
     plus(imxTimeBase(1, 1), kPadSync12)},
    {"genx lifo ignores out and count",
     {},
     [](Genx320Sensor& s) { s.controlLifo(false, true, true); },
     {{"lifo_ctrl", "lifo_en", 0}}},
    {"genx mirror off", {}, [](Genx320Sensor& s) { s.controlIphMirror(false); }, {{"iph_mirr_ctrl", "iph_mirr_en", 0}}},
    {"genx time base mode, internal sync",
     {},
     [](Genx320Sensor& s) { s.timeBaseConfig(true, false); },
     plus(genxTimeBase(1, 0), kPadSync15)},
    {"genx time base mode, external sync",
     {},
     [](Genx320Sensor& s) { s.timeBaseConfig(true, true); },
     plus(genxTimeBase(1, 1), kPadSync12)},
};

TEST(FieldOperationTest, WritesTheFieldsInOrder) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new recorder and sensor per case keep writes from leaking into the next one. The
        // recorder is declared first so that it outlives the sensor whose callbacks refer to it.
        SensorCallRecorder recorder;
        if (c.imx636) {
            Imx6x6Sensor sensor;
            recorder.bindAll(sensor);
            // Called without init: these operations need just the write callback, not a stream or
            // an initialized driver.
            c.imx636(sensor);
        } else {
            Genx320Sensor sensor;
            recorder.bindAll(sensor);
            c.genx320(sensor);
        }
        // Vector equality also checks order and length, so an extra, missing or swapped write
        // fails the case.
        EXPECT_EQ(recorder.fields, c.expected);
        EXPECT_TRUE(recorder.sequences.empty());
    }
}

}  // namespace
}  // namespace orvane::testing
