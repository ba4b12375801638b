/*
 * Drives the camera tools' parameters against simulated sensors and checks the device registers as
 * well as the values read back. Tables of cases cover values that must arrive, values that must be
 * refused, and limits and defaults; single tests cover rounding, bits kept from before, remembered
 * settings and the ROI's line registers. A case attaches a sensor, builds the tool on its
 * controller, opens a log capture if it checks messages, and then sets or reads by plain name. The
 * table loops reset the simulation after each row, because rows share sensors.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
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

using std::string;

// Setting `value` reads back the same value and leaves `bits` under `mask` at `address`.
struct RoundTrip {
    Sensor sensor;
    ToolFactory make;
    const char* name;
    // The alternative held here picks the overload of setParam and getParam, so true and 1 are
    // different cases.
    Value value;
    // A register address, or for the APS sensor the address of a control blob whose first four
    // bytes form the word.
    uint32_t address;
    uint32_t mask;
    // In register position, not shifted down: 50 in a field that starts at bit 16 is given as 50
    // << 16.
    uint32_t bits;
};

// The bits follow from the units. A frequency is stored as steps of 64 us: 200 Hz gives 1000000 /
// (200 * 64) = 78.1, so 78, and 625 Hz gives 25. A rate is stored as events per reference period,
// so 100 on the GenX320 becomes 100 * 128. With the origin at 0, the IMX636 keeps the last column,
// 199 for a width of 200, while the GenX320 keeps the row after the last, 50 for a height of 50.
const std::vector<RoundTrip>& roundTrips() {
    // Text is wrapped in string() to pick the variant's text alternative outright; a bare literal
    // is a pointer, which some C++17 libraries turn into bool. In the sync rows for 0x9008, master
    // is bits 2 and 3 (0xC) and slave is bits 1 and 3 (0xA), so both turn on external_mode_enable
    // and standalone leaves it off.
    static const std::vector<RoundTrip> table{
        {Sensor::Imx636, make<Imx636Biases>(), "bias_fo", 0x20, 0x1004, 0xFF, 0x20},
        {Sensor::Imx636, make<Imx636Biases>(), "bias_refr", 0xF1, 0x1020, 0xFF, 0xF1},
        {Sensor::Genx320, make<Genx320Biases>(), "bias_pr", 0x11, 0x1000, 0x7F, 0x11},
        {Sensor::Genx320, make<Genx320Biases>(), "bias_refr", 0x7F, 0x1114, 0x7F, 0x7F},
        {Sensor::Imx636, make<Imx636TriggerIn>(), "enable", true, 0x7004, 0x1, 0x1},
        {Sensor::Genx320, make<Genx320TriggerIn>(), "enable", true, 0x7004, 0x1, 0x1},
        // ro/time_base_ctrl bits 1..3: time_base_mode, external_mode, external_mode_enable
        {Sensor::Imx636, make<Imx636Sync>(), "mode", string("master"), 0x9008, 0xE, 0xC},
        {Sensor::Imx636, make<Imx636Sync>(), "mode", string("master"), 0x0044, 0xF0000, 0xC0000},
        {Sensor::Imx636, make<Imx636Sync>(), "mode", string("slave"), 0x9008, 0xE, 0xA},
        {Sensor::Imx636, make<Imx636Sync>(), "mode", string("standalone"), 0x9008, 0xE, 0x0},
        {Sensor::Genx320, make<Genx320Sync>(), "mode", string("slave"), 0x9008, 0xE, 0xA},
        {Sensor::Imx636, make<Imx636AntiFlicker>(), "enable", true, 0xC000, 0x3, 0x1},
        {Sensor::Imx636, make<Imx636AntiFlicker>(), "band_low_frequency", 200, 0xC008, 0xFF00, 78 << 8},
        {Sensor::Genx320, make<Genx320AntiFlicker>(), "band_high_frequency", 625, 0xC008, 0xFF, 25},
        {Sensor::Genx320, make<Genx320AntiFlicker>(), "filtering_mode", string("BAND_PASS"), 0xC004, 0x40, 0x40},
        {Sensor::Imx636, make<Imx636EventTrailFilter>(), "enable", true, 0xD000, 0x3, 0x1},
        {Sensor::Imx636, make<Imx636EventTrailFilter>(), "threshold", 5000, 0xD004, 0xFFFFE, 5000 << 1},
        {Sensor::Genx320, make<Genx320EventTrailFilter>(), "threshold", 1, 0xD008, 0xFFFFE, 1 << 1},
        {Sensor::Genx320, make<Genx320EventTrailFilter>(), "type", string("TRAIL"), 0xD008, 0x1, 0x1},
        {Sensor::Genx320, make<Genx320EventTrailFilter>(), "type", string("STC_KEEP_TRAIL"), 0xD004, 0x100001,
         0x100001},
        {Sensor::Imx636, make<Imx636EventRateControl>(), "enable", true, 0x6028, 0x1, 0x1},
        {Sensor::Imx636, make<Imx636EventRateControl>(), "max_event_rate", 40, 0x600C, 0x3FFFFF, 40 * 200},
        {Sensor::Genx320, make<Genx320EventRateControl>(), "enable", true, 0x6000, 0x3, 0x1},
        {Sensor::Genx320, make<Genx320EventRateControl>(), "max_event_rate", 100, 0x6008, 0x1FFFFF, 100 * 128},
        {Sensor::Imx636, make<Imx636ROI>(), "enable", true, 0x0024, 0x1, 0x1},
        {Sensor::Imx636, make<Imx636ROI>(), "mode", string("RONI"), 0x0004, 0x40, 0x0},
        {Sensor::Imx636, make<Imx636ROI>(), "x", 100, 0x0028, 0x7FF, 100},
        {Sensor::Imx636, make<Imx636ROI>(), "y", 50, 0x0028, 0x3FF0000, 50 << 16},
        {Sensor::Imx636, make<Imx636ROI>(), "x_width", 200, 0x0030, 0x7FF, 199},
        {Sensor::Imx636, make<Imx636ROI>(), "y_height", 100, 0x0030, 0x3FF0000, 99 << 16},
        {Sensor::Genx320, make<Genx320ROI>(), "mode", string("ROI"), 0x0000, 0x40, 0x40},
        {Sensor::Genx320, make<Genx320ROI>(), "x", 10, 0x0400, 0x1FF, 10},
        {Sensor::Genx320, make<Genx320ROI>(), "y_height", 50, 0x0404, 0x1FF0000, 50 << 16},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "exposure_time", 20000, 0x5002, 0xFFFFF, 20000},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "auto_exposure", true, 0x5001, 0x1, 0x1},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "auto_white_balance", true, 0x5003, 0x1, 0x1},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "black_level", 100, 0x5004, 0x3FF, 100},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "auto_gain", true, 0x5005, 0x1, 0x1},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "gain", 240, 0x5006, 0xFF, 240},
    };
    return table;
}

class ToolParameters : public SimTest {};

TEST_F(ToolParameters, AValueSetReachesTheDeviceAndReadsBack) {
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(string(sensorName(c.sensor)) + " " + c.name + " = " + describe(c.value));
        SimSensor sensor(c.sensor);
        const auto tool = c.make(sensor.controller);
        testing::LogCapture capture;
        ASSERT_TRUE(setValue(*tool, c.name, c.value));
        EXPECT_EQ(sensor.word(c.sensor, c.address) & c.mask, c.bits);
        // The copy keeps the alternative, so the matching getter is called. It is then cleared,
        // and as no row sets a zero or empty value, a getter that leaves it alone cannot pass.
        Value read = c.value;
        std::visit([](auto& v) { v = {}; }, read);
        ASSERT_TRUE(getValue(*tool, c.name, read));
        EXPECT_EQ(read, c.value);
        // The message is built only when the check fails, and then at least one line exists, so
        // front() does not meet an empty list.
        EXPECT_EQ(errorLines(capture), 0u) << capture.messages().front();
        sim::reset();
    }
}

// Refused calls: false, one error line, nothing written.
struct Refusal {
    Sensor sensor;
    ToolFactory make;
    const char* name;
    Value value;
};

// The range rows sit just past a limit: 60 is below the lowest frequency of 61 Hz, 15626 is above
// 15625, 1280 is one past the last column of the IMX636, and a height of 0 is below the smallest
// window. Other rows give a wrong type, a name the tool does not know, or text that is not among
// the allowed values.
const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> table{
        {Sensor::Imx636, make<Imx636Biases>(), "bias_fo", 256},  // above the 8-bit code
        {Sensor::Genx320, make<Genx320Biases>(), "bias_pr", -1},
        {Sensor::Genx320, make<Genx320Biases>(), "bias_pr", string("3")},  // wrong type
        {Sensor::Imx636, make<Imx636TriggerIn>(), "enable", 1},
        {Sensor::Imx636, make<Imx636TriggerIn>(), "enabled", true},      // unknown name
        {Sensor::Imx636, make<Imx636Sync>(), "mode", string("leader")},  // not an allowed value
        {Sensor::Genx320, make<Genx320Sync>(), "mode", true},
        {Sensor::Imx636, make<Imx636AntiFlicker>(), "band_low_frequency", 60},
        {Sensor::Genx320, make<Genx320AntiFlicker>(), "band_high_frequency", 15626},
        {Sensor::Genx320, make<Genx320AntiFlicker>(), "afk/enable", true},  // prefix given
        {Sensor::Imx636, make<Imx636EventTrailFilter>(), "threshold", 0},
        {Sensor::Imx636, make<Imx636EventTrailFilter>(), "threshold", 1.5f},
        {Sensor::Genx320, make<Genx320EventTrailFilter>(), "type", string("STC")},
        {Sensor::Imx636, make<Imx636EventRateControl>(), "max_event_rate", 1067},
        {Sensor::Imx636, make<Imx636EventRateControl>(), "max_event_rate", -1},
        {Sensor::Genx320, make<Genx320EventRateControl>(), "max_event_rate", 321},
        {Sensor::Genx320, make<Genx320EventRateControl>(), "enable", string("true")},
        {Sensor::Imx636, make<Imx636ROI>(), "x", 1280},
        {Sensor::Imx636, make<Imx636ROI>(), "y_height", 0},
        {Sensor::Genx320, make<Genx320ROI>(), "x_width", 321},
        {Sensor::Genx320, make<Genx320ROI>(), "mode", 1},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "exposure_time", 0},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "gain", 241},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "auto_gain", 1.0f},
    };
    return table;
}

TEST_F(ToolParameters, RefusedValuesWriteNothingAndLogOneError) {
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(string(sensorName(c.sensor)) + " " + c.name + " = " + describe(c.value));
        SimSensor sensor(c.sensor);
        const auto tool = c.make(sensor.controller);
        // Whatever building the tool wrote is dropped, so the count below covers the refused call
        // alone.
        sensor.device->clearRegisterLog();
        testing::LogCapture capture;
        EXPECT_FALSE(setValue(*tool, c.name, c.value));
        EXPECT_EQ(errorLines(capture), 1u);
        EXPECT_EQ(capture.records().size(), 1u);
        // Reads are not counted, so a refused call may look at the device but must not write to
        // it.
        EXPECT_EQ(sensor.writes(), 0u);
        sim::reset();
    }
}

TEST_F(ToolParameters, ReadsOfTheWrongTypeFailWithOneError) {
    SimSensor sensor(Sensor::Imx636);
    Imx636EventRateControl erc(sensor.controller);
    testing::LogCapture capture;
    int number = 0;
    std::string text;
    EXPECT_FALSE(erc.getParam("enable", number));
    EXPECT_FALSE(erc.getParam("max_event_rate", text));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Parameter erc/enable is not of type Int",
                                                            "Parameter erc/max_event_rate is not of type Enum"}));
}

TEST_F(ToolParameters, DoubleAndTextArgumentsPassThroughTheFloatAndStringSetters) {
    SimSensor sensor(Sensor::Imx636);
    Imx636EventTrailFilter stc(sensor.controller);
    // Text needs its own way in, because overload resolution prefers turning a char pointer into
    // bool over building a std::string.
    EXPECT_TRUE(stc.setParam("type", "TRAIL"));
    std::string type;
    ASSERT_TRUE(stc.getParam("type", type));
    EXPECT_EQ(type, "TRAIL");
    testing::LogCapture capture;
    // A double converts to int, float and bool equally well, so it too needs its own way in, and
    // the message shows that it arrives as Float.
    EXPECT_FALSE(stc.setParam("threshold", 2.0));
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Parameter stc/threshold is not of type Float"});
}

TEST_F(ToolParameters, SettersKeepTheBitsTheyDoNotOwn) {
    SimSensor events(Sensor::Imx636);
    // Bits 1 to 3 are clear and belong to the mode. Slave sets bits 1 and 3, so the word must
    // become 0xFFFFFFFB.
    events.device->pokeRegister(0x9008, 0xFFFFFFF1);  // time base on, reserved bits set
    Imx636Sync sync(events.controller);
    ASSERT_TRUE(sync.setParam("mode", std::string("slave")));
    EXPECT_EQ(events.device->peekRegister(0x9008), 0xFFFFFFF1u | 0xA);

    SimSensor frames(Sensor::Aps);
    // The bytes are stored lowest first and make 0xABF00000. The exposure time owns the low 20
    // bits, so the upper 12 must survive the write.
    frames.device->setControlBlob(0x5002, {0x00, 0x00, 0xF0, 0xAB});
    Imx415ApsCtrl aps(frames.controller);
    ASSERT_TRUE(aps.setParam("exposure_time", 0x12345));
    EXPECT_EQ(frames.word(Sensor::Aps, 0x5002), 0xABF12345u);
    int exposure = 0;
    ASSERT_TRUE(aps.getParam("exposure_time", exposure));
    EXPECT_EQ(exposure, 0x12345);
}

TEST_F(ToolParameters, AFreshApsDeviceReadsTheDefaultsTheRecordsGive) {
    SimSensor frames(Sensor::Aps);
    Imx415ApsCtrl aps(frames.controller);
    testing::LogCapture capture;
    for (const char* name : {"auto_exposure", "auto_white_balance", "auto_gain"}) {
        SCOPED_TRACE(name);
        BoolParameterInfo info;
        ASSERT_TRUE(aps.getParamInfo(name, info));
        EXPECT_TRUE(info.defaultValue);
        bool on = false;
        ASSERT_TRUE(aps.getParam(name, on));
        EXPECT_TRUE(on);
    }
    for (const char* name : {"exposure_time", "black_level", "gain"}) {
        SCOPED_TRACE(name);
        IntParameterInfo info;
        ASSERT_TRUE(aps.getParamInfo(name, info));
        int value = -1;
        ASSERT_TRUE(aps.getParam(name, value));
        EXPECT_EQ(value, info.defaultValue);
    }
    EXPECT_EQ(errorLines(capture), 0u);
}

TEST_F(ToolParameters, GettersReadTheDevice) {
    SimSensor sensor(Sensor::Genx320);
    Genx320EventRateControl erc(sensor.controller);
    Genx320Biases biases(sensor.controller);
    // Written past the tools after construction, so a cached value would be noticed. The rate is
    // events divided by period: 25000 / 100 = 250.
    sensor.device->pokeRegister(0x6004, 100);    // reference period
    sensor.device->pokeRegister(0x6008, 25000);  // events per period
    sensor.device->pokeRegister(0x1004, 0x42);   // bias_fo_hv0
    int rate = 0;
    int fo = 0;
    ASSERT_TRUE(erc.getParam("max_event_rate", rate));
    ASSERT_TRUE(biases.getParam("bias_fo", fo));
    EXPECT_EQ(rate, 250);
    EXPECT_EQ(fo, 0x42);
}

TEST_F(ToolParameters, DefaultsAndLimitsComeFromTheRegisterMap) {
    struct Expected {
        Sensor sensor;
        ToolFactory make;
        const char* name;
        int min;
        int max;
        int defaultValue;
        const char* unit;
    };
    // Limits follow from field widths and sensor size: 524287 is 19 bits of ones, 1023 is ten, and
    // the rows of the IMX636 run from 0 to 719. The limit of 15625 Hz is a single step of 64 us,
    // and 1042 Hz is 15 steps, 1000000 / 960 rounded.
    const Expected cases[] = {
        {Sensor::Imx636, make<Imx636Biases>(), "bias_diff_on", 0, 255, 0x66, ""},
        {Sensor::Genx320, make<Genx320Biases>(), "bias_fo", 0, 127, 0x1D, ""},
        {Sensor::Imx636, make<Imx636AntiFlicker>(), "band_low_frequency", 61, 15625, 100, "Hz"},
        {Sensor::Imx636, make<Imx636AntiFlicker>(), "band_high_frequency", 61, 15625, 1042, "Hz"},
        {Sensor::Genx320, make<Genx320EventTrailFilter>(), "threshold", 1, 524287, 10000, "us"},
        {Sensor::Imx636, make<Imx636EventRateControl>(), "max_event_rate", 0, 1066, 50, "MEv/s"},
        {Sensor::Imx636, make<Imx636ROI>(), "x_width", 1, 1280, 1280, "pixel"},
        {Sensor::Imx636, make<Imx636ROI>(), "y", 0, 719, 0, "pixel"},
        {Sensor::Genx320, make<Genx320ROI>(), "y_height", 1, 320, 320, "pixel"},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "exposure_time", 1, 0xFFFFF, 0x66, "us"},
        {Sensor::Aps, make<Imx415ApsCtrl>(), "black_level", 0, 1023, 50, ""},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(string(sensorName(c.sensor)) + " " + c.name);
        SimSensor sensor(c.sensor);
        const auto tool = c.make(sensor.controller);
        IntParameterInfo info;
        ASSERT_TRUE(tool->getParamInfo(c.name, info));
        EXPECT_EQ(info.min, c.min);
        EXPECT_EQ(info.max, c.max);
        EXPECT_EQ(info.defaultValue, c.defaultValue);
        EXPECT_EQ(info.unit, c.unit);
        sim::reset();
    }

    // The enum record carries a list of allowed values in place of limits, so it is checked
    // outside the table. The last check ties its default to what a fresh device reports.
    SimSensor imx(Sensor::Imx636);
    EnumParameterInfo mode;
    Imx636ROI imxRoi(imx.controller);
    ASSERT_TRUE(imxRoi.getParamInfo("mode", mode));
    EXPECT_EQ(mode.values, (std::vector<std::string>{"ROI", "RONI"}));
    EXPECT_EQ(mode.defaultValue, "ROI");
    std::string current;
    ASSERT_TRUE(imxRoi.getParam("mode", current));
    EXPECT_EQ(current, mode.defaultValue);
}

TEST_F(ToolParameters, AntiFlickerFrequenciesReadBackAsTheFilterHoldsThem) {
    SimSensor sensor(Sensor::Imx636);
    Imx636AntiFlicker afk(sensor.controller);
    ASSERT_TRUE(afk.setParam("band_high_frequency", 1000));  // 15.6 steps of 64 us: 16 steps
    int frequency = 0;
    ASSERT_TRUE(afk.getParam("band_high_frequency", frequency));
    // Sixteen steps read as 1000000 / (16 * 64) = 976.6, rounded to 977. Setting 977 again gives
    // 15.99 steps, which rounds to 16, so a value read back can be set without drifting.
    EXPECT_EQ(frequency, 977);
    ASSERT_TRUE(afk.setParam("band_high_frequency", frequency));
    EXPECT_EQ(sensor.device->peekRegister(0xC008) & 0xFF, 16u);
}

TEST_F(ToolParameters, EventTrailThresholdSurvivesAChangeOfType) {
    SimSensor sensor(Sensor::Imx636);
    Imx636EventTrailFilter stc(sensor.controller);
    ASSERT_TRUE(stc.setParam("threshold", 3000));
    ASSERT_TRUE(stc.setParam("type", std::string("TRAIL")));
    int threshold = 0;
    ASSERT_TRUE(stc.getParam("threshold", threshold));
    EXPECT_EQ(threshold, 3000);
    EXPECT_EQ(sensor.device->peekRegister(0xD004) & 1, 0u);  // STC off while TRAIL filters
}

// Register name to a map of plain keys and values, as the tool's layout has it.
using ErcEnableSettings = decltype(Imx636EventRateControl::enableFields)::mapped_type;
// Stops the build if the settings hold anything but plain numbers as keys and values; decltype
// needs no tool object for this.
static_assert(std::is_arithmetic_v<ErcEnableSettings::key_type> &&
              std::is_arithmetic_v<ErcEnableSettings::mapped_type>);

TEST_F(ToolParameters, SwitchingTheErcOnAppliesTheRememberedRate) {
    SimSensor imx(Sensor::Imx636);
    Imx636EventRateControl imxErc(imx.controller);
    // Setting the member writes no register. Enabling the control is what sends the rate, 40 * 200
    // = 8000.
    imxErc.maxEventRate = 40;  // as the fusion camera sets it
    ASSERT_TRUE(imxErc.setParam("enable", true));
    EXPECT_EQ(imx.device->peekRegister(0x600C) & 0x3FFFFF, 40u * 200);
    EXPECT_EQ(imx.device->peekRegister(0x6050) & 1, 1u);  // temporal dropping on
    ASSERT_TRUE(imxErc.setParam("enable", false));
    bool on = true;
    ASSERT_TRUE(imxErc.getParam("enable", on));
    EXPECT_FALSE(on);
    EXPECT_EQ(imx.device->peekRegister(0x6050) & 1, 0u);

    SimSensor genx(Sensor::Genx320);
    Genx320EventRateControl genxErc(genx.controller);
    ASSERT_TRUE(genxErc.setParam("enable", true));
    EXPECT_EQ(genx.device->peekRegister(0x6008), 320u * 128);
    EXPECT_EQ(genx.device->peekRegister(0x6000) & 0x3, 0x1u);  // enabled, not bypassed
}

TEST_F(ToolParameters, Genx320RateSetterChecksItsRangeItself) {
    SimSensor sensor(Sensor::Genx320);
    Genx320EventRateControl erc(sensor.controller);
    sensor.device->clearRegisterLog();
    testing::LogCapture capture;
    // Called directly and not through setParam, so the refusal must come from the setter. 320 is
    // the highest rate still accepted.
    EXPECT_FALSE(erc.setMaxEventRate(321));
    EXPECT_EQ(errorLines(capture), 1u);
    EXPECT_EQ(sensor.writes(), 0u);
    EXPECT_TRUE(erc.setMaxEventRate(320));
}

TEST_F(ToolParameters, RoiWindowIsMirroredIntoTheLineRegisters) {
    SimSensor sensor(Sensor::Imx636);
    Imx636ROI roi(sensor.controller);
    ASSERT_TRUE(roi.setParam("x", 40));        // keeps the full width, clipped at the edge
    ASSERT_TRUE(roi.setParam("x_width", 30));  // columns 40..69
    int width = 0;
    ASSERT_TRUE(roi.getParam("x_width", width));
    EXPECT_EQ(width, 30);
    // A line register covers 32 columns, one bit a column from bit 0. Column 40 is bit 8 of the
    // register for 32 to 63, which leaves 0xFFFFFF00; columns 64 to 69 are the low six bits of the
    // next.
    EXPECT_EQ(sensor.device->peekRegister(0x2000), 0u);
    EXPECT_EQ(sensor.device->peekRegister(0x2004), 0xFFFFFF00u);  // columns 40..63
    EXPECT_EQ(sensor.device->peekRegister(0x2008), 0x3Fu);        // columns 64..69
    EXPECT_EQ(sensor.device->peekRegister(0x200C), 0u);
    EXPECT_EQ(sensor.device->peekRegister(0x0004) & 0x20, 0x20u);  // shadow trigger

    // Moving the window keeps its width up to the sensor's edge.
    ASSERT_TRUE(roi.setParam("x", 1270));
    ASSERT_TRUE(roi.getParam("x_width", width));
    // Only 1280 - 1270 = 10 columns are left up to the edge, so the width of 30 is cut.
    EXPECT_EQ(width, 10);
    EXPECT_EQ(sensor.device->peekRegister(0x209C), 0xFFC00000u);  // columns 1270..1279
}

TEST_F(ToolParameters, EnablingTheRoiBringsTheLineRegistersInLineWithTheWindow) {
    SimSensor sensor(Sensor::Imx636);  // lines reset to 0, window to the full sensor
    Imx636ROI roi(sensor.controller);
    // Only the switch is set, yet the line registers must be filled, since at reset they select
    // nothing while the window spans the sensor.
    ASSERT_TRUE(roi.setParam("enable", true));
    EXPECT_EQ(sensor.device->peekRegister(0x2000), 0xFFFFFFFFu);
    EXPECT_EQ(sensor.device->peekRegister(0x209C), 0xFFFFFFFFu);
    // The last row register starts at row 704 and has just 16 of the 720 rows behind it, so its
    // upper half is masked out.
    EXPECT_EQ(sensor.device->peekRegister(0x4058) & 0xFFFF, 0xFFFFu);  // rows 704..719

    SimSensor small(Sensor::Genx320);
    Genx320ROI genx(small.controller);
    ASSERT_TRUE(genx.setParam("y", 300));
    ASSERT_TRUE(genx.setParam("y_height", 5));
    // This register starts at row 288, so row 300 is bit 12, and five rows make 0x1F.
    EXPECT_EQ(small.device->peekRegister(0x3024), 0x1Fu << 12);  // rows 300..304
}

TEST_F(ToolParameters, AToolWithoutAControllerRefusesDeviceAccess) {
    // A tool can be built without a controller; the calls that reach for the device are what fail,
    // with one error line each.
    Imx636TriggerIn trigger(nullptr);
    testing::LogCapture capture;
    bool on = false;
    EXPECT_FALSE(trigger.getParam("enable", on));
    EXPECT_FALSE(trigger.setParam("enable", true));
    EXPECT_EQ(capture.count(4, "Camera tool has no register controller"), 2u);
}

}  // namespace
}  // namespace orvane::toolTest
