/*
 * Round-trips calibration parameters through a JSON file and feeds the reader damaged documents,
 * to pin down what it accepts and what it leaves untouched when it refuses. sample() builds a
 * value full of extremes, and fields() flattens a parameter set to a tuple so that two sets
 * compare in a single EXPECT_EQ. The refusal test starts from a document that does parse and
 * damages it one spot at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "FileContents.h"
#include "TempDir.h"
#include "orvane/base/Calibration.h"

namespace orvane {
namespace {

// A field missing from this tuple goes uncompared, so a new parameter field has to be added here
// as well.
auto fields(const CalibratorParameters& p) {
    std::vector<std::tuple<std::string, uint64_t, uint64_t, std::vector<double>>> transforms;
    for (const auto& [name, t] : p.transforms) transforms.emplace_back(name, t.fromSensor, t.toSensor, t.matrix);
    return std::make_tuple(p.cameraName, p.dvsWidth, p.dvsHeight, p.apsWidth, p.apsHeight, p.dvsCalibrationTime,
                           p.dvsModel, p.dvsIntrinsics, p.apsCalibrationTime, p.apsModel, p.apsIntrinsics, transforms,
                           p.dvsDistortion, p.apsDistortion);
}

CalibratorParameters sample() {
    CalibratorParameters p;
    p.cameraName = "fusion \"unit\" 7";
    p.dvsWidth = 1280;
    p.dvsHeight = 720;
    p.apsWidth = 3840;
    p.apsHeight = 2160;
    // The largest 64-bit value: a reader that went through double, exact only up to 2^53, would
    // return another number.
    p.dvsCalibrationTime = 18446744073709551615ull;
    p.dvsModel = 4294967295u;
    p.dvsIntrinsics = {1234.5678901234567, 0, 640.25, -1e-300};
    p.apsCalibrationTime = 1700000000;
    p.apsModel = 2;
    // The last value differs from 0.3 in its 17th significant digit, so it survives only if
    // numbers are written with full precision.
    p.apsIntrinsics = {0.1, 0.2, 0.30000000000000004};
    p.transforms["dvs_to_aps"] = {0, 1, {1, 0, 0, 0.5, 0, 1, 0, -2.25, 0, 0, 1, 1e10}};
    p.transforms["aps_to_dvs"] = {1, 0, {}};
    p.dvsDistortion = {-0.125, 3.0e-7};
    p.apsDistortion = {};
    return p;
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CalibratorParameters, WrittenFileReadsBackIntoEveryField) {
    CalibratorParameters written = sample();
    testing::TempDir dir;
    const std::string path = dir.file("roundtrip.json");
    ASSERT_TRUE(paramToJsonFile(written, path));
    std::vector<unsigned char> bytes = testing::readBytes(path);
    bytes.insert(bytes.end(), 5, 0);  // storage padding after the document
    CalibratorParameters read;
    ASSERT_TRUE(jsonDataToParam(bytes, read));
    EXPECT_EQ(fields(read), fields(written));
}

TEST(CalibratorParameters, BadDocumentsAreRefusedAndChangeNothing) {
    const std::string good =
        R"({"camera_name":"c","dvs":{"width":1,"height":2,"calibration_time":3,"model":4,"intrinsics":[],)"
        R"("distortion":[]},"aps":{"width":1,"height":2,"calibration_time":3,"model":4,"intrinsics":[1],)"
        R"("distortion":[2]},"transforms":{"t":{"from":0,"to":1,"matrix":[1,2]}}})";
    // Each edited copy changes one spot; find() hits the first match, so the width and model edits
    // land in the dvs part. The count given to replace is the length of the searched text, for
    // example 9 for "width":1 with its quotes. 70000 is above 65535, the most that 16 bits hold.
    const std::vector<std::string> bad = {
        "",
        "{",
        "[]",
        "null",
        good + "x",
        R"({"dvs":{},"aps":{},"transforms":{}})",
        R"({"camera_name":5,"dvs":{},"aps":{},"transforms":{}})",
        R"({"camera_name":"c","dvs":{"width":1},"aps":{},"transforms":{}})",
        std::string(good).replace(good.find("\"width\":1"), 9, "\"width\":70000"),
        std::string(good).replace(good.find("\"width\":1"), 9, "\"width\":-1"),
        std::string(good).replace(good.find("\"model\":4"), 9, "\"model\":4.5"),
        std::string(good).replace(good.find("[1,2]"), 5, "[1,\"2\"]"),
        std::string(good).replace(good.find("\"from\":0"), 8, "\"from\":[]"),
        std::string(good).replace(good.find("\"transforms\":{"), 14, "\"transforms\":[{"),
    };
    for (const std::string& text : bad) {
        // Starting from a filled sample makes a partial write or a reset to defaults visible after
        // the refusal.
        CalibratorParameters p = sample();
        auto bytes = bytesOf(text);
        EXPECT_FALSE(jsonDataToParam(bytes, p)) << text;
        EXPECT_EQ(fields(p), fields(sample())) << text;
    }
    // Shows that the undamaged text parses, so the refusals above come from the edits and not from
    // a mistake in the shared text.
    CalibratorParameters p = sample();
    auto bytes = bytesOf(good);
    ASSERT_TRUE(jsonDataToParam(bytes, p));
    EXPECT_EQ(p.transforms.at("t").matrix, (std::vector<double>{1, 2}));
}

TEST(CalibratorParameters, UnwritablePathFails) {
    CalibratorParameters p = sample();
    testing::TempDir dir;
    EXPECT_FALSE(paramToJsonFile(p, dir.file("missing/no/file.json")));
}

}  // namespace
}  // namespace orvane
