/*
 * Checks how a camera tool's parameter table is looked up, copied and listed, first on a table of
 * hand-made records and then on the GenX320 event rate control. A lookup joins the tool's prefix
 * with the plain name, finds the record under that key, checks its type and copies the matching
 * info out. TableTool lets the tests place records without a device, and the fixture fills it anew
 * for each test, so changes to the table do not carry over. A log capture has to be opened before
 * the calls whose messages it is to hold.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

#include "Genx320EventRateControl.h"
#include "LogCapture.h"
#include "ToolFixture.h"
#include "camera/tools/CameraToolPrivate.h"

namespace orvane::toolTest {
namespace {

// Lookup failures must be logged from this source; the tests compare it with the record's source
// as stem() gives it.
const char* const kSource = "src/camera/tools/CameraToolPrivate";

// A tool over plain values whose records the tests put into the table by key.
class TableTool : public CameraToolRegister {
public:
    // No controller is needed, because these tests reach only the table and the plain member
    // below.
    TableTool() : CameraToolRegister("t/", nullptr) {}
    ToolInfo getToolInfo() override { return {}; }

    // Takes the key as it stands, without the prefix, so a test can file a record under a key that
    // does not match its name. A record already under the key is replaced.
    void put(const std::string& key, FullParamteterInfo record) { paramMap[key] = std::move(record); }
    // Files the record where a lookup by plain name will search: with the prefix t/ the record
    // level goes under t/level.
    void putOwn(const FullParamteterInfo& record) { put(prefix + record.name, record); }

    // An Int record over `value`.
    FullParamteterInfo bound() {
        // Both lambdas hold this tool's address, so copies of the record keep acting on the same
        // value and must not be used after the tool is gone.
        FullParamteterInfo r;
        r.name = "bound";
        r.type = ToolParameterType::Int;
        r.info = IntParameterInfo{0,
                                  9,
                                  0,
                                  "",
                                  [this](int& v) {
                                      v = value;
                                      return true;
                                  },
                                  [this](int v) {
                                      value = v;
                                      return true;
                                  }};
        return r;
    }

    int value = 0;
};

// Builds a record whose getter and setter are empty. It serves lookups and listings; a test that
// reads or sets a value takes bound() instead.
FullParamteterInfo record(std::string name, std::string description, ToolParameterType type) {
    FullParamteterInfo r;
    r.name = std::move(name);
    r.description = std::move(description);
    r.type = type;
    // The info alternative has to agree with the type, because a lookup goes by the type before it
    // opens the variant.
    switch (type) {
        case ToolParameterType::Int:
            r.info = IntParameterInfo{0, 9, 3, "step", {}, {}};
            break;
        case ToolParameterType::Float:
            r.info = FloatParameterInfo{0.5f, 2.0f, 1.0f, "x", {}, {}};
            break;
        case ToolParameterType::Bool:
            r.info = BoolParameterInfo{true, {}, {}};
            break;
        case ToolParameterType::Enum:
            r.info = EnumParameterInfo{{"a", "b"}, "a", {}, {}};
            break;
        case ToolParameterType::String:
            r.info = StringParameterInfo{"text", {}, {}};
            break;
    }
    return r;
}

class ParameterModel : public ::testing::Test {
protected:
    void SetUp() override {
        tool.putOwn(record("level", "an int", ToolParameterType::Int));
        tool.putOwn(record("ratio", "a float", ToolParameterType::Float));
        tool.putOwn(record("flag", "a bool", ToolParameterType::Bool));
        tool.putOwn(record("choice", "an enum", ToolParameterType::Enum));
        tool.putOwn(record("label", "a string", ToolParameterType::String));
    }

    // Calls the getParamInfo overload of `type` on a record that starts marked.
    bool lookUp(const std::string& name, ToolParameterType type, bool& untouched) {
        // The output's C++ type picks the overload, so a type known only at run time needs a
        // branch for each kind.
        switch (type) {
            case ToolParameterType::Int: {
                // The marks differ from what record() stores, unit step and minimum 0, so a copy
                // into the output would show.
                IntParameterInfo out{-1, -1, -1, "mark", {}, {}};
                const bool found = tool.getParamInfo(name, out);
                untouched = out.unit == "mark" && out.min == -1;
                return found;
            }
            case ToolParameterType::Float: {
                FloatParameterInfo out{-1, -1, -1, "mark", {}, {}};
                const bool found = tool.getParamInfo(name, out);
                untouched = out.unit == "mark";
                return found;
            }
            case ToolParameterType::Bool: {
                // A bool has no spare value to mark with. The flag record defaults to true, so
                // false is still there only if nothing was copied.
                BoolParameterInfo out{false, {}, {}};
                const bool found = tool.getParamInfo(name, out);
                untouched = !out.defaultValue;
                return found;
            }
            case ToolParameterType::Enum: {
                EnumParameterInfo out{{"mark"}, "mark", {}, {}};
                const bool found = tool.getParamInfo(name, out);
                untouched = out.defaultValue == "mark" && out.values.size() == 1;
                return found;
            }
            case ToolParameterType::String: {
                StringParameterInfo out{"mark", {}, {}};
                const bool found = tool.getParamInfo(name, out);
                untouched = out.defaultValue == "mark";
                return found;
            }
        }
        return false;
    }

    TableTool tool;
};

TEST_F(ParameterModel, LookupFailuresLogOneLineWithTheFullKeyAndLeaveTheOutputAlone) {
    struct Case {
        const char* name;
        ToolParameterType requested;
        const char* message;
    };
    // Three rows miss the key and five find it with another type, one for each type that can be
    // requested. The given name is joined to the prefix as it stands, so t/flag is searched as
    // t/t/flag.
    const Case cases[] = {
        {"missing", ToolParameterType::Int, "Parameter t/missing not found"},
        {"missing", ToolParameterType::String, "Parameter t/missing not found"},
        {"t/flag", ToolParameterType::Bool, "Parameter t/t/flag not found"},  // prefix given twice
        {"flag", ToolParameterType::Int, "Parameter t/flag is not of type Int"},
        {"choice", ToolParameterType::String, "Parameter t/choice is not of type String"},
        {"label", ToolParameterType::Enum, "Parameter t/label is not of type Enum"},
        {"level", ToolParameterType::Float, "Parameter t/level is not of type Float"},
        {"ratio", ToolParameterType::Bool, "Parameter t/ratio is not of type Bool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing::LogCapture capture;
        bool untouched = false;
        EXPECT_FALSE(lookUp(c.name, c.requested, untouched));
        EXPECT_TRUE(untouched);
        const auto records = capture.records();
        // Stops here on a wrong count, as the next checks index the first record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, 4);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(testing::LogCapture::stem(records[0].source), kSource);
    }
    EXPECT_EQ(tool.paramMap.size(), 5u);  // no lookup adds a record
}

TEST_F(ParameterModel, LookupsCopyTheWholeRecordOfTheirKind) {
    testing::LogCapture capture;
    IntParameterInfo level;
    ASSERT_TRUE(tool.getParamInfo("level", level));
    EXPECT_EQ(level.min, 0);
    EXPECT_EQ(level.max, 9);
    EXPECT_EQ(level.defaultValue, 3);
    EXPECT_EQ(level.unit, "step");
    FloatParameterInfo ratio;
    ASSERT_TRUE(tool.getParamInfo("ratio", ratio));
    EXPECT_EQ(ratio.max, 2.0f);
    EnumParameterInfo choice;
    ASSERT_TRUE(tool.getParamInfo("choice", choice));
    EXPECT_EQ(choice.values, (std::vector<std::string>{"a", "b"}));
    StringParameterInfo label;
    ASSERT_TRUE(tool.getParamInfo("label", label));
    EXPECT_EQ(label.defaultValue, "text");
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(ParameterModel, CopiedGetterAndSetterReachTheSameParameterAsTheTool) {
    tool.putOwn(tool.bound());
    IntParameterInfo copy;
    ASSERT_TRUE(tool.getParamInfo("bound", copy));
    // The copy's setter writes 7 into the tool's own member, and the tool then reads 7; the 5 set
    // through the tool comes back through the copy.
    ASSERT_TRUE(copy.setter(7));
    int read = 0;
    ASSERT_TRUE(tool.getParam("bound", read));
    EXPECT_EQ(read, 7);
    ASSERT_TRUE(tool.setParam("bound", 5));
    ASSERT_TRUE(copy.getter(read));
    EXPECT_EQ(read, 5);
}

TEST_F(ParameterModel, AllParamInfoIsKeyedByPlainNameAndTheLastSortingKeyWins) {
    // The key a/shared sorts before the t/ keys and z/shared after them. Both give the plain name
    // shared, so the later one overwrites the earlier and seven records yield six entries.
    tool.put("a/shared", record("shared", "first", ToolParameterType::Int));
    tool.put("z/shared", record("shared", "last", ToolParameterType::Enum));
    const auto all = tool.getAllParamInfo();
    std::vector<std::string> names;
    for (const auto& entry : all) {
        names.push_back(entry.first);
        EXPECT_EQ(entry.second.name, entry.first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"choice", "flag", "label", "level", "ratio", "shared"}));
    EXPECT_EQ(all.at("shared").description, "last");
    EXPECT_EQ(all.at("shared").type, ToolParameterType::Enum);
    EXPECT_EQ(all.at("label").type, ToolParameterType::String);

    TableTool empty;
    EXPECT_TRUE(empty.getAllParamInfo().empty());
}

TEST_F(ParameterModel, ARecordWhoseInfoDisagreesWithItsTypeThrows) {
    FullParamteterInfo broken = record("broken", "", ToolParameterType::Int);
    // The type still says Int, so the type check passes and the access to the variant's Int
    // alternative is what throws.
    broken.info = BoolParameterInfo{};
    tool.putOwn(broken);
    IntParameterInfo out;
    EXPECT_THROW(tool.getParamInfo("broken", out), std::bad_variant_access);
}

TEST(ParameterRecord, DefaultRecordIsANotDefinedBool) {
    const FullParamteterInfo r;
    EXPECT_EQ(r.name, "NotDefined");
    EXPECT_EQ(r.description, "not defined");
    EXPECT_EQ(r.type, ToolParameterType::Bool);
    ASSERT_TRUE(std::holds_alternative<BoolParameterInfo>(r.info));
    const auto& info = std::get<BoolParameterInfo>(r.info);
    EXPECT_FALSE(info.defaultValue);
    EXPECT_FALSE(info.getter);
    EXPECT_FALSE(info.setter);
}

class Genx320Erc : public SimTest {};

TEST_F(Genx320Erc, HasTwoRecordsFoundByPlainName) {
    SimSensor sensor(Sensor::Genx320);
    sensor.device->pokeRegister(0x6008, 12345);  // the records do not follow the device
    Genx320EventRateControl erc(sensor.controller);
    EXPECT_EQ(erc.prefix, "erc/");
    // One owner is the fixture and the other the tool, so the records' accessors hold no shared
    // pointer of their own.
    EXPECT_EQ(sensor.controller.use_count(), 2);
    EXPECT_EQ(erc.ercFlags, 0);
    EXPECT_EQ(erc.maxEventRateLimit, 320);
    EXPECT_EQ(erc.maxEventRate, 320);
    ASSERT_EQ(erc.paramList.size(), 2u);
    EXPECT_EQ(erc.paramList[0].name, "enable");
    EXPECT_EQ(erc.paramList[1].name, "max_event_rate");
    EXPECT_EQ(erc.paramMap.count("erc/enable") + erc.paramMap.count("erc/max_event_rate"), 2u);

    const auto all = erc.getAllParamInfo();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("enable").type, ToolParameterType::Bool);
    EXPECT_EQ(all.at("enable").description, "Set whether the Event Rate Control function is enabled");
    EXPECT_EQ(all.at("max_event_rate").type, ToolParameterType::Int);
    EXPECT_EQ(all.at("max_event_rate").description, "Set threshold");

    // Starts at true, the opposite of the expected default, so the false below must come from the
    // record.
    BoolParameterInfo enable{true, {}, {}};
    ASSERT_TRUE(erc.getParamInfo("enable", enable));
    EXPECT_FALSE(enable.defaultValue);
    EXPECT_TRUE(enable.getter && enable.setter);
    IntParameterInfo rate;
    ASSERT_TRUE(erc.getParamInfo("max_event_rate", rate));
    EXPECT_EQ(rate.min, 0);
    EXPECT_EQ(rate.max, 320);
    EXPECT_EQ(rate.defaultValue, 320);
    EXPECT_EQ(rate.unit, "MEv/s");
}

TEST_F(Genx320Erc, StringLookupsOfEnableFail) {
    SimSensor sensor(Sensor::Genx320);
    Genx320EventRateControl erc(sensor.controller);
    testing::LogCapture capture;
    StringParameterInfo out;
    // The parameter enable exists but is a Bool, so the first call fails on the type; the second
    // is searched under erc/erc/enable and fails on the key.
    EXPECT_FALSE(erc.getParamInfo("enable", out));
    EXPECT_FALSE(erc.getParamInfo("erc/enable", out));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Parameter erc/enable is not of type String",
                                                            "Parameter erc/erc/enable not found"}));
}

}  // namespace
}  // namespace orvane::toolTest
