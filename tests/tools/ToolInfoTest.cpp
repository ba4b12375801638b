/*
 * Compares what the camera tools say about themselves with a table of expected types, names,
 * parameter names and texts. Each row carries a factory, so a test attaches the sensor first,
 * builds the tool on its controller and then asks for the description. The names listed are also
 * looked up among the tool's parameters, so that a caller can pass them back. Two further tests
 * check that returned descriptions are separate values and whether a tool's name list follows its
 * parameter table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Genx320AntiFlicker.h"
#include "Genx320Biases.h"
#include "Genx320EventRateControl.h"
#include "Genx320EventTrailFilter.h"
#include "Genx320ROI.h"
#include "Genx320Sync.h"
#include "Genx320TriggerIn.h"
#include "Imx415ApsCtrl.h"
#include "Imx636AntiFlicker.h"
#include "Imx636Biases.h"
#include "Imx636EventRateControl.h"
#include "Imx636EventTrailFilter.h"
#include "Imx636ROI.h"
#include "Imx636Sync.h"
#include "Imx636TriggerIn.h"
#include "ToolFixture.h"

namespace orvane::toolTest {
namespace {

using Names = std::vector<std::string>;

// One tool class and the description it must return for its sensor.
struct Description {
    const char* label;
    Sensor sensor;
    // Called only once a controller exists, so building the table attaches no device.
    ToolFactory make;
    ToolInfo expected;
};

// The lists are compared in order. This one is alphabetical, as the tool takes it from its sorted
// parameter table, which the last test empties to show the link.
const Names kAntiFlicker{"band_high_frequency", "band_low_frequency", "enable", "filtering_mode"};
// Not alphabetical: the window's origin comes before its size, and the tool must return the names
// in this order.
const Names kRoi{"enable", "mode", "x", "y", "x_width", "y_height"};
const Names kTrail{"enable", "threshold", "type"};
const Names kErc{"enable", "max_event_rate"};

// Built once, on the first call. Row order matters: another test takes row 10, counted from 0, as
// the IMX636 ROI. The texts must match to the letter, including singular or plural and the closing
// full stop that only the anti flicker rows have.
const std::vector<Description>& descriptions() {
    static const std::vector<Description> table{
        {"Imx636TriggerIn",
         Sensor::Imx636,
         make<Imx636TriggerIn>(),
         {ToolType::TriggerIn, "TriggerIn", {"enable"}, "Trigger in of DVS cameras with IMX636 sensors"}},
        {"Genx320TriggerIn",
         Sensor::Genx320,
         make<Genx320TriggerIn>(),
         {ToolType::TriggerIn, "TriggerIn", {"enable"}, "Trigger in of DVS cameras with GenX320 sensor"}},
        {"Imx636Sync",
         Sensor::Imx636,
         make<Imx636Sync>(),
         {ToolType::Sync, "Sync", {"mode"}, "Sync of DVS cameras with IMX636 sensors"}},
        {"Genx320Sync",
         Sensor::Genx320,
         make<Genx320Sync>(),
         {ToolType::Sync, "Sync", {"mode"}, "Sync of DVS cameras with GenX320 sensors"}},
        {"Imx636AntiFlicker",
         Sensor::Imx636,
         make<Imx636AntiFlicker>(),
         {ToolType::AntiFlicker, "AntiFlicker", kAntiFlicker, "Anti flicker of DVS cameras with IMX636 sensor."}},
        {"Genx320AntiFlicker",
         Sensor::Genx320,
         make<Genx320AntiFlicker>(),
         {ToolType::AntiFlicker, "AntiFlicker", kAntiFlicker, "Anti flicker of DVS cameras with GenX320 sensor."}},
        {"Imx636EventTrailFilter",
         Sensor::Imx636,
         make<Imx636EventTrailFilter>(),
         {ToolType::EventTrailFilter, "EventTrailFilter", kTrail,
          "Event Trail Filter of DVS cameras with IMX636 sensor"}},
        {"Genx320EventTrailFilter",
         Sensor::Genx320,
         make<Genx320EventTrailFilter>(),
         {ToolType::EventTrailFilter, "EventTrailFilter", kTrail,
          "Event Trail Filter of DVS cameras with GenX320 sensor"}},
        {"Imx636EventRateControl",
         Sensor::Imx636,
         make<Imx636EventRateControl>(),
         {ToolType::EventRateControl, "EventRateControl", kErc, "ERC of DVS cameras with IMX636 sensor"}},
        {"Genx320EventRateControl",
         Sensor::Genx320,
         make<Genx320EventRateControl>(),
         {ToolType::EventRateControl, "EventRateControl", kErc, "ERC of DVS cameras with GenX320 sensor"}},
        {"Imx636ROI",
         Sensor::Imx636,
         make<Imx636ROI>(),
         {ToolType::ROI, "ROI", kRoi, "ROI of DVS cameras with IMX636 sensor"}},
        {"Genx320ROI",
         Sensor::Genx320,
         make<Genx320ROI>(),
         {ToolType::ROI, "ROI", kRoi, "ROI of DVS cameras with GenX320 sensor"}},
        {"Imx415ApsCtrl",
         Sensor::Aps,
         make<Imx415ApsCtrl>(),
         {ToolType::ApsCtrl,
          "ApsCtrl",
          {"auto_exposure", "auto_gain", "auto_white_balance", "black_level", "exposure_time", "gain"},
          "Ctrl of APS cameras with IMX415 sonsors"}},
        {"Imx636Biases",
         Sensor::Imx636,
         make<Imx636Biases>(),
         {ToolType::Biases,
          "Biases",
          {"bias_fo", "bias_hpf", "bias_diff_on", "bias_diff", "bias_diff_off", "bias_refr"},
          "Biases of DVS cameras with IMX636 sensor"}},
        {"Genx320Biases",
         Sensor::Genx320,
         make<Genx320Biases>(),
         {ToolType::Biases,
          "Biases",
          {"bias_pr", "bias_fo", "bias_hpf", "bias_diff_on", "bias_diff", "bias_diff_off", "bias_refr"},
          "Biases of DVS cameras with GenX320 sensor"}},
    };
    return table;
}

// Compares field by field, so a failure names the field that differs.
void expectEqual(const ToolInfo& actual, const ToolInfo& expected) {
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.parameterNames, expected.parameterNames);
    EXPECT_EQ(actual.description, expected.description);
}

class ToolDescriptions : public SimTest {};

TEST_F(ToolDescriptions, EachClassDescribesItselfAndListedNamesAreUsable) {
    for (const Description& d : descriptions()) {
        SCOPED_TRACE(d.label);
        SimSensor sensor(d.sensor);
        const auto tool = d.make(sensor.controller);
        expectEqual(tool->getToolInfo(), d.expected);
        // Every listed name is a parameter of the tool, so a caller can pass it back.
        const auto all = tool->getAllParamInfo();
        for (const std::string& name : d.expected.parameterNames) {
            EXPECT_EQ(all.count(name), 1u) << name;
        }
        // The listed names are distinct and were each found, so equal sizes rule out a parameter
        // that the description leaves out.
        EXPECT_EQ(all.size(), d.expected.parameterNames.size());
        // Rows of one sensor attach under the same device description, so the simulation is
        // cleared before the next row.
        sim::reset();
    }
}

TEST_F(ToolDescriptions, CallsReturnIndependentValues) {
    SimSensor sensor(Sensor::Imx636);
    Imx636ROI roi(sensor.controller);
    ToolInfo first = roi.getToolInfo();
    const ToolInfo second = roi.getToolInfo();
    // Changes only the first copy. If the calls shared storage, the second value or a later call
    // would show the empty list or the new name.
    first.parameterNames.clear();
    first.name = "changed";
    expectEqual(second, descriptions()[10].expected);
    expectEqual(roi.getToolInfo(), descriptions()[10].expected);
}

TEST_F(ToolDescriptions, TableListingToolsFollowTheirTableAndFixedListsDoNot) {
    SimSensor events(Sensor::Imx636);
    SimSensor frames(Sensor::Aps);
    Imx636AntiFlicker afk(events.controller);
    Imx415ApsCtrl aps(frames.controller);
    Imx636Sync sync(events.controller);
    // Emptied after construction, when the tables are already filled. A tool that lists from its
    // table then reports nothing, while the sync tool still gives its fixed name.
    afk.paramMap.clear();
    aps.paramMap.clear();
    sync.paramMap.clear();
    EXPECT_TRUE(afk.getToolInfo().parameterNames.empty());
    EXPECT_TRUE(aps.getToolInfo().parameterNames.empty());
    EXPECT_EQ(sync.getToolInfo().parameterNames, Names{"mode"});
}

}  // namespace
}  // namespace orvane::toolTest
