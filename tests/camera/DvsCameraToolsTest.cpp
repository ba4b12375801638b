/*
 * Exercises tool lookup on a bare camera shell, plus the firmware calls' answers when no camera
 * model supplies its own. Tools are added by hand and then found by type, by name or as a list.
 * LogCapture shows that a failed lookup by type leaves a record, while one by name just returns
 * null.
 */
#include <gtest/gtest.h>

#include "FakeTool.h"
#include "LogCapture.h"

namespace orvane::testing {
namespace {

TEST(ToolRegistry, EmptyRegistryLookups) {
    ToolShellCamera camera;
    LogCapture logs;
    EXPECT_EQ(camera.getTool(ToolType::ROI), nullptr);
    EXPECT_EQ(logs.count(4, "Tool not found"), 1u);
    EXPECT_EQ(LogCapture::stem(logs.records().at(0).source), "src/camera/DvsCamera");
    try {
        // Unlike getTool(), this throws on a missing tool; it logs the same message first, so the
        // count goes from 1 to 2.
        camera.getToolInfo(ToolType::ROI);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Tool not found");
    }
    EXPECT_EQ(logs.count(4, "Tool not found"), 2u);
    EXPECT_EQ(camera.getTool("ROI"), nullptr);
    EXPECT_TRUE(camera.getAllToolsInfo().empty());
    EXPECT_EQ(logs.records().size(), 2u) << "lookup by name logs nothing";
}

TEST(ToolRegistry, LookupsByTypeAndExactName) {
    ToolShellCamera camera;
    auto roi = camera.addTool(ToolType::ROI, "ROI", nullptr);
    auto biases = camera.addTool(ToolType::Biases, "Biases", nullptr);
    auto twin = camera.addTool(ToolType::Sync, "ROI", nullptr);  // a second tool carrying the name
    EXPECT_EQ(camera.getTool(ToolType::ROI), roi);
    EXPECT_EQ(camera.getToolInfo(ToolType::Biases).name, "Biases");
    EXPECT_EQ(camera.getTool("ROI"), twin) << "the first match in ToolType order";
    EXPECT_EQ(camera.getTool("roi"), nullptr);
    EXPECT_EQ(camera.getTool("ROI "), nullptr);
    std::vector<ToolType> types;
    for (const ToolInfo& info : camera.getAllToolsInfo()) {
        types.push_back(info.type);
    }
    // Added as ROI, Biases, Sync but listed as Biases, Sync, ROI: the order is that of the enum,
    // not of insertion.
    EXPECT_EQ(types, (std::vector<ToolType>{ToolType::Biases, ToolType::Sync, ToolType::ROI}));
}

TEST(DvsCameraDefaults, FirmwareVersionIsNotAvailable) {
    ToolShellCamera camera;
    // Starts non-empty to prove that the failing call overwrites it.
    std::string version = "1.2.3";
    EXPECT_FALSE(camera.getFirmwareVersion(version));
    EXPECT_EQ(version, "N/A");
    EXPECT_FALSE(camera.updateCameraFirmware("fw.bin", 1));
}

}  // namespace
}  // namespace orvane::testing
