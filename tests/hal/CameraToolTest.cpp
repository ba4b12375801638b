/*
 * Checks the parameter handling that CameraTool itself provides, using a tool that supplies just a
 * parameter table and plain fields behind it. The tests call setParam and getParam through the
 * base class, which find the entry by way of the getParamInfo overrides and reach the fields
 * through the functions stored in that entry. The first test follows accepted values in and out
 * again; the second runs a table of refused calls and expects one error and unchanged fields for
 * each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "LogCapture.h"
#include "orvane/hal/CameraTool.h"

namespace orvane {
namespace {

// A tool over plain values, with a parameter table looked up the way the library's tools do.
class FakeTool : public CameraTool {
public:
    // The stored functions capture this, so they work on the fields of the object that was
    // constructed here; a copy of the tool would still write to the original.
    FakeTool() : CameraTool("fake/") {
        add("gain", ToolParameterType::Int,
            IntParameterInfo{0, 100, 10, "", [this](int& v) { v = gain; return true; },
                             [this](int v) { gain = v; return true; }});
        add("ratio", ToolParameterType::Float,
            FloatParameterInfo{0.5f, 2.0f, 1.0f, "", [this](float& v) { v = ratio; return true; },
                               [this](float v) { ratio = v; return true; }});
        add("enable", ToolParameterType::Bool,
            BoolParameterInfo{false, [this](bool& v) { v = enable; return true; },
                              [this](bool v) { enable = v; return true; }});
        add("mode", ToolParameterType::Enum,
            EnumParameterInfo{{"a", "b"}, "a", [this](std::string& v) { v = mode; return true; },
                              [this](std::string v) { mode = v; return true; }});
        add("label", ToolParameterType::String,
            StringParameterInfo{"", [this](std::string& v) { v = label; return true; },
                                [this](std::string v) { label = v; return true; }});
        // Has a range but neither getter nor setter, which lets the tests reach the refusals for a
        // missing function.
        add("fixed", ToolParameterType::Int, IntParameterInfo{0, 10, 0, "", {}, {}});
    }

    ToolInfo getToolInfo() override { return {}; }
    std::map<std::string, BasicParameterInfo> getAllParamInfo() override {
        std::map<std::string, BasicParameterInfo> all;
        // The table is keyed by prefixed names, while the result is keyed by the bare name, so
        // "fake/gain" is listed as "gain".
        for (const auto& [key, p] : params) all[p.name] = {p.name, p.description, p.type};
        return all;
    }
    bool getParamInfo(std::string name, IntParameterInfo& out) override {
        return lookup(name, ToolParameterType::Int, out);
    }
    bool getParamInfo(std::string name, FloatParameterInfo& out) override {
        return lookup(name, ToolParameterType::Float, out);
    }
    bool getParamInfo(std::string name, BoolParameterInfo& out) override {
        return lookup(name, ToolParameterType::Bool, out);
    }
    bool getParamInfo(std::string name, EnumParameterInfo& out) override {
        return lookup(name, ToolParameterType::Enum, out);
    }
    bool getParamInfo(std::string name, StringParameterInfo& out) override {
        return lookup(name, ToolParameterType::String, out);
    }

    // The starting values equal the defaults in the table, and the refusal test compares against
    // them to show that nothing was written.
    int gain = 10;
    float ratio = 1.0f;
    bool enable = false;
    std::string mode = "a";
    std::string label;

private:
    template <typename Info>
    void add(const std::string& name, ToolParameterType type, Info info) {
        // The type tag and the Info type are passed separately and must agree: lookup checks the
        // tag and then calls std::get, which throws if the variant holds something else.
        params[prefix + name] = FullParamteterInfo{name, "test parameter", type, std::move(info)};
    }
    template <typename Info>
    bool lookup(const std::string& name, ToolParameterType type, Info& out) {
        // An unknown name and a wrong type are told apart by their messages, which the refusal
        // test compares word for word. Either way the output argument is left untouched.
        const auto it = params.find(prefix + name);
        if (it == params.end()) {
            ORVANE_LOG(4, "Parameter %s not found", (prefix + name).c_str());
            return false;
        }
        if (it->second.type != type) {
            ORVANE_LOG(4, "Parameter %s is not of type %s", (prefix + name).c_str(),
                       ToolParameterTypeToString(type).c_str());
            return false;
        }
        // The caller receives a copy of the entry, including its getter and setter functions,
        // which still act on this tool.
        out = std::get<Info>(it->second.info);
        return true;
    }

    std::map<std::string, FullParamteterInfo> params;
};

TEST(CameraToolDefaults, ValuesReachTheSettersAndComeBackThroughTheGetters) {
    FakeTool tool;
    // Calls go through a base reference because the getParamInfo overrides are all this tool adds;
    // setParam and getParam are the base versions under test.
    CameraTool& t = tool;
    // 100 is the maximum of gain and 0.5 below is the minimum of ratio, so both ends of a range
    // count as allowed.
    EXPECT_TRUE(t.setParam("gain", 100));
    EXPECT_TRUE(t.setParam("ratio", 1.5));  // a double goes through the float setter
    EXPECT_TRUE(t.setParam("ratio", 0.5f));
    EXPECT_TRUE(t.setParam("enable", true));
    EXPECT_TRUE(t.setParam("mode", "b"));
    EXPECT_TRUE(t.setParam("label", std::string("front")));
    int gain = 0;
    float ratio = 0;
    bool enable = false;
    std::string mode, label;
    EXPECT_TRUE(t.getParam("gain", gain));
    EXPECT_TRUE(t.getParam("ratio", ratio));
    EXPECT_TRUE(t.getParam("enable", enable));
    EXPECT_TRUE(t.getParam("mode", mode));
    EXPECT_TRUE(t.getParam("label", label));
    EXPECT_EQ(gain, 100);
    // The second write to ratio wins: 1.5 was accepted first, then replaced by 0.5.
    EXPECT_EQ(ratio, 0.5f);
    EXPECT_TRUE(enable);
    EXPECT_EQ(mode, "b");
    EXPECT_EQ(label, "front");
}

TEST(CameraToolDefaults, RefusalsWriteNothingAndLogOneError) {
    struct Case {
        const char* what;
        std::function<bool(CameraTool&)> call;
        // The exact message expected, or null where just the level and the source file of the
        // error are checked.
        const char* line;
    };
    // Targets for the read cases, captured by reference in the table below.
    int i = 0;
    std::string text;
    // Each call breaks one rule. NaN needs its own case because its comparisons with both limits
    // are false, so a check written as "below min or above max" would let it through. Setting
    // "fixed" to 1 lies inside its range of 0 to 10, so the missing setter is what refuses it.
    // Text sent to a bool parameter is reported as a mismatch with Enum.
    const Case cases[] = {
        {"int above max", [](CameraTool& t) { return t.setParam("gain", 101); }, nullptr},
        {"int below min", [](CameraTool& t) { return t.setParam("gain", -1); }, nullptr},
        {"float above max", [](CameraTool& t) { return t.setParam("ratio", 2.5f); }, nullptr},
        {"double below min", [](CameraTool& t) { return t.setParam("ratio", 0.1); }, nullptr},
        {"float NaN", [](CameraTool& t) { return t.setParam("ratio", std::nanf("")); }, nullptr},
        {"enum value not allowed", [](CameraTool& t) { return t.setParam("mode", "c"); }, nullptr},
        {"null text", [](CameraTool& t) { return t.setParam("label", static_cast<const char*>(nullptr)); }, nullptr},
        {"unknown name", [](CameraTool& t) { return t.setParam("nope", 1); }, "Parameter fake/nope not found"},
        {"bool on int", [](CameraTool& t) { return t.setParam("gain", true); },
         "Parameter fake/gain is not of type Bool"},
        {"text on bool", [](CameraTool& t) { return t.setParam("enable", "x"); },
         "Parameter fake/enable is not of type Enum"},
        {"text read of unknown", [&](CameraTool& t) { return t.getParam("nope", text); },
         "Parameter fake/nope not found"},
        {"int read of float", [&](CameraTool& t) { return t.getParam("ratio", i); },
         "Parameter fake/ratio is not of type Int"},
        {"no setter", [](CameraTool& t) { return t.setParam("fixed", 1); }, nullptr},
        {"no getter", [&](CameraTool& t) { return t.getParam("fixed", i); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tool for each case keeps a wrongly accepted value from showing up in later ones.
        FakeTool tool;
        testing::LogCapture capture;
        EXPECT_FALSE(c.call(tool));
        // Must be an ASSERT, since the record at index 0 is read next. The leading colons reach
        // GoogleTest's namespace, because plain testing means orvane::testing here.
        ASSERT_EQ(capture.records().size(), 1u) << ::testing::PrintToString(capture.messages());
        EXPECT_EQ(capture.records()[0].level, 4);
        if (c.line) {
            EXPECT_EQ(capture.records()[0].message, c.line);
        } else {
            // Without a fixed text, the source shows that the refusal was logged by the base class
            // and not by the lookup in this file.
            EXPECT_EQ(testing::LogCapture::stem(capture.records()[0].source), "platform/hal/src/CameraTool");
        }
        EXPECT_EQ(tool.gain, 10);
        EXPECT_EQ(tool.ratio, 1.0f);
        EXPECT_FALSE(tool.enable);
        EXPECT_EQ(tool.mode, "a");
        EXPECT_EQ(tool.label, "");
    }
}

}  // namespace
}  // namespace orvane
