/*
 * Checks how the parameters of a camera's tools are written to a JSON file and applied from one.
 * The fixture joins a temporary file, a camera with fake tools, a list of the setter calls those
 * tools receive and a log capture, so a test can compare file text, calls and messages. Tools that
 * get a pointer to the shared list record their calls there; tests that only export pass null. The
 * table tests clear calls and logs before each case, because both live as long as the fixture.
 */
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FakeTool.h"
#include "FileContents.h"
#include "LogCapture.h"
#include "TempDir.h"

namespace orvane::testing {
namespace {

class ConfigFile : public ::testing::Test {
protected:
    void write(const std::string& text) { writeText(path, text); }
    std::string read() { return readText(path); }
    // A loader camera with tools named "A" and "B" that record their setter calls.
    void addLoaderTools() {
        a = camera.addTool(ToolType::Biases, "A", &calls);
        b = camera.addTool(ToolType::ROI, "B", &calls);
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = dir.file("camera.json");
    ToolShellCamera camera;
    std::vector<SetterCall> calls;
    std::shared_ptr<FakeTool> a, b;
    LogCapture logs;
};

TEST_F(ConfigFile, ExportWritesSortedIndentedTextByteForByte) {
    auto roi = camera.addTool(ToolType::ROI, "ROI", nullptr);
    // Parameters are added out of order on purpose. Keys are sorted by byte value, so upper case
    // comes first and "Offset" precedes "enabled" and "width"; the tools themselves are sorted
    // too, Biases before ROI.
    roi->add("width", ToolParameterType::Int, 320);
    roi->add("Offset", ToolParameterType::Int, -5);
    roi->add("enabled", ToolParameterType::Bool, true);
    auto biases = camera.addTool(ToolType::Biases, "Biases", nullptr);
    // Floats are widened to double before printing, so 0.1f appears as 0.10000000149011612 and
    // 1e20f as 1.0000000200408773e+20. JSON has no NaN or infinity, so those two values end up as
    // null.
    biases->add("gain", ToolParameterType::Float, 0.1f);
    biases->add("two", ToolParameterType::Float, 2.0f);
    biases->add("big", ToolParameterType::Float, 1e20f);
    biases->add("nan", ToolParameterType::Float, std::numeric_limits<float>::quiet_NaN());
    biases->add("inf", ToolParameterType::Float, -std::numeric_limits<float>::infinity());
    biases->add("mode", ToolParameterType::Enum, std::string("fast \"x\""));
    biases->add("label", ToolParameterType::String, std::string("never written"));
    auto sync = camera.addTool(ToolType::Sync, "Sync", nullptr);
    // String parameters are left out of the export, but the tool keeps its entry, here an empty
    // object.
    sync->add("name", ToolParameterType::String, std::string("only strings"));

    ASSERT_TRUE(camera.exportCameraConfigParams(path));
    EXPECT_EQ(read(),
              "{\n"
              "    \"Biases\": {\n"
              "        \"big\": 1.0000000200408773e+20,\n"
              "        \"gain\": 0.10000000149011612,\n"
              "        \"inf\": null,\n"
              "        \"mode\": \"fast \\\"x\\\"\",\n"
              "        \"nan\": null,\n"
              "        \"two\": 2.0\n"
              "    },\n"
              "    \"ROI\": {\n"
              "        \"Offset\": -5,\n"
              "        \"enabled\": true,\n"
              "        \"width\": 320\n"
              "    },\n"
              "    \"Sync\": {}\n"
              "}");
    EXPECT_EQ(logs.count(2, "Parameters saved to " + path), 1u);
    EXPECT_EQ(LogCapture::stem(logs.records().back().source), "src/camera/DvsCamera");
}

// A failing getter does not fail the export. The key stays, with the empty value of its declared
// type: the Float "f" holds the int 7 and is written as 0.0, the Enum "e" as an empty string.
TEST_F(ConfigFile, FailingGettersWriteZeroFalseAndEmpty) {
    auto tool = camera.addTool(ToolType::Biases, "A", nullptr);
    // Values of another type than declared: the fake's getters then report failure.
    tool->add("b", ToolParameterType::Bool, 7);
    tool->add("e", ToolParameterType::Enum, 7);
    tool->add("f", ToolParameterType::Float, 7);
    tool->add("i", ToolParameterType::Int, std::string("7"));
    ASSERT_TRUE(camera.exportCameraConfigParams(path));
    EXPECT_EQ(read(),
              "{\n"
              "    \"A\": {\n"
              "        \"b\": false,\n"
              "        \"e\": \"\",\n"
              "        \"f\": 0.0,\n"
              "        \"i\": 0\n"
              "    }\n"
              "}");
}

// With no tool the JSON value never becomes an object, so it is dumped as null. Loading null finds
// nothing to iterate over and still counts as applied.
TEST_F(ConfigFile, EmptyRegistryExportsNullAndLoadsNothing) {
    ASSERT_TRUE(camera.exportCameraConfigParams(path));
    EXPECT_EQ(read(), "null");
    EXPECT_TRUE(camera.loadCameraConfigParams(path));
    EXPECT_EQ(logs.count(2, "Configuration applied from " + path), 1u);
}

TEST_F(ConfigFile, FilesThatDoNotOpenReturnFalse) {
    // Nothing here creates the directory "no", so the path can be opened neither for writing nor
    // for reading.
    const std::string missing = dir.file("no/such.json");
    EXPECT_FALSE(camera.exportCameraConfigParams(missing));
    EXPECT_EQ(logs.count(4, "Failed to open " + missing + " file for writing."), 1u);
    EXPECT_FALSE(camera.loadCameraConfigParams(missing));
    EXPECT_EQ(logs.count(4, "Failed to open config file: " + missing), 1u);
}

// The text 0.10000000149011612 narrows back to the very float it came from, so the setter gets
// 0.1f with no rounding drift.
TEST_F(ConfigFile, ExportedFloatReadsBackExactly) {
    auto tool = camera.addTool(ToolType::Biases, "A", &calls);
    tool->add("gain", ToolParameterType::Float, 0.1f);
    ASSERT_TRUE(camera.exportCameraConfigParams(path));
    ASSERT_TRUE(camera.loadCameraConfigParams(path));
    EXPECT_EQ(calls, (std::vector<SetterCall>{{"A", "gain", 0.1f}}));
}

// Neither tool declares max_event_rate, so the setter can only follow from the JSON value: 40 goes
// to the int setter, 40.0 to the float one.
TEST_F(ConfigFile, LoadChoosesTheSetterByJsonType) {
    addLoaderTools();
    struct Case {
        const char* value;
        ParamValue expected;
        // The value as the log prints it, taken before narrowing: for 4294967297 the log shows the
        // whole number although the setter receives 1.
        const char* shown;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Integers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, 2147483648 gives the
    // smallest int, and 18446744073709551615 gives -1. One more than that no longer fits an
    // unsigned 64-bit integer, so the parser yields a floating-point number and the float setter
    // is used. Numbers beyond the float range, such as 1e39, become infinity with their sign.
    const std::vector<Case> cases = {
        {"40", 40, "40"},
        {"40.0", 40.0f, "40.0"},
        {"\"40\"", std::string("40"), "\"40\""},
        {"true", true, "true"},
        {"4294967297", 1, "4294967297"},
        {"2147483648", std::numeric_limits<int>::min(), "2147483648"},
        {"-1", -1, "-1"},
        {"18446744073709551615", -1, "18446744073709551615"},
        {"18446744073709551616", 18446744073709551616.0f, "1.8446744073709552e+19"},
        {"1e39", inf, "1e+39"},
        {"-3.5e38", -inf, "-3.5e+38"},
        {"3.4028235e38", std::numeric_limits<float>::max(), "3.4028235e+38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        calls.clear();
        logs.clear();
        write(std::string("{\"A\": {\"max_event_rate\": ") + c.value + "}}");
        EXPECT_TRUE(camera.loadCameraConfigParams(path));
        EXPECT_EQ(calls, (std::vector<SetterCall>{{"A", "max_event_rate", c.expected}}));
        EXPECT_EQ(logs.count(2, std::string("Set A.max_event_rate = ") + c.shown), 1u) << ::testing::PrintToString(logs.messages());
    }
}

TEST_F(ConfigFile, LoadFollowsTheIterationRule) {
    addLoaderTools();
    struct Case {
        const char* text;
        std::vector<SetterCall> calls;
        // Level 3 messages in the order expected. Unsupported values and unknown tools are skipped
        // with a warning, without failing the load.
        std::vector<std::string> warnings;
    };
    // Members are visited in sorted key order, not file order, so A.p is set before B.a and B.z. A
    // repeated key keeps its last value, here 2. An array is walked with its indices as names, a
    // bare value such as 7 is visited once under an empty name, and null yields nothing. The top
    // level follows the same rule: an array looks for a tool called "0", and 5 for one with an
    // empty name.
    const std::vector<Case> cases = {
        {"{\"B\": {\"z\": 1, \"a\": 2}, \"A\": {\"p\": 3}}", {{"A", "p", 3}, {"B", "a", 2}, {"B", "z", 1}}, {}},
        {"{\"A\": {\"p\": 1, \"p\": 2}}", {{"A", "p", 2}}, {}},
        {"{\"A\": [1, 2]}", {{"A", "0", 1}, {"A", "1", 2}}, {}},
        {"{\"A\": 7}", {{"A", "", 7}}, {}},
        {"{\"A\": null}", {}, {}},
        {"{\"A\": {\"n\": null, \"l\": [1], \"o\": {}, \"k\": false}}",
         {{"A", "k", false}},
         {"Unsupported parameter type for A.l, skipped.", "Unsupported parameter type for A.n, skipped.",
          "Unsupported parameter type for A.o, skipped."}},
        {"{\"TriggerIn\": {\"p\": 1}, \"A\": {\"p\": 1}}", {{"A", "p", 1}}, {"Tool not found: TriggerIn, skipping..."}},
        {"[{\"p\": 1}]", {}, {"Tool not found: 0, skipping..."}},
        {"5", {}, {"Tool not found: , skipping..."}},
        {"null", {}, {}},
        {"{} trailing text", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        calls.clear();
        logs.clear();
        write(c.text);
        EXPECT_TRUE(camera.loadCameraConfigParams(path));
        EXPECT_EQ(calls, c.calls);
        std::vector<std::string> warnings;
        for (const LogRecord& r : logs.records()) {
            if (r.level == 3) {
                warnings.push_back(r.message);
            }
        }
        EXPECT_EQ(warnings, c.warnings);
        // Inputs that set nothing, such as 5 or {} with text after it, are reported as applied
        // too.
        EXPECT_EQ(logs.count(2, "Configuration applied from " + path), 1u);
    }
}

TEST_F(ConfigFile, AThrowingSetterStopsTheLoad) {
    addLoaderTools();
    a->throwOn = "q";
    // A is handled before B although the file lists B first. So p is set, q throws, and neither
    // A.r nor B.x is reached; p is not rolled back.
    write("{\"B\": {\"x\": 1}, \"A\": {\"p\": 1, \"q\": 2, \"r\": 3}}");
    EXPECT_FALSE(camera.loadCameraConfigParams(path));
    EXPECT_EQ(calls, (std::vector<SetterCall>{{"A", "p", 1}}));
    EXPECT_EQ(logs.count(4, "Failed to set A.q: boom"), 1u);
    EXPECT_EQ(logs.count("Configuration applied from " + path), 0u);
}

TEST_F(ConfigFile, SyntaxErrorsReachTheCaller) {
    addLoaderTools();
    // Malformed text is not turned into a false result as an unopened file is: the exception
    // leaves the load, and callers must be ready for it. Parsing finishes before the first setter
    // runs, so even the last text, with a complete A.p and only the final brace absent, sets
    // nothing.
    for (const char* text : {"", "// comment\n{}", "{\"A\": {\"p\": 1}"}) {
        SCOPED_TRACE(text);
        write(text);
        EXPECT_THROW(camera.loadCameraConfigParams(path), nlohmann::json::parse_error);
    }
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace orvane::testing
