/*
 * Checks the small base helpers: the recording file header and its time texts, timestamp search
 * and byte swapping, the format string parser, the frame type and the parameter type names. The
 * tests are independent of each other, and most compare results with literal values. Those on
 * dates go through local time in both directions, so they do not depend on the machine's time
 * zone.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/base/ApsFrame.h"
#include "orvane/base/EventUtils.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/RawEventStreamFormat.h"
#include "orvane/base/Types.h"

namespace orvane {
namespace {

// std::getline drops the line breaks, so the final one yields no extra empty entry and is checked
// separately on the whole header.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(FileHeader, HeaderStatesEveryFieldAndEndsTheHeader) {
    DvsFileInfo info;
    info.dvsStartTimestamp = 123456789012;
    info.apsStartTimestamp = 42;
    info.width = 320;
    info.height = 240;
    info.serialNumber = "SN-007";
    info.date = parseLocalTimeString("2024-02-29 23:59:58");
    // 0 is what a failed parse returns, and the header would take it as a request for the current
    // time.
    ASSERT_NE(info.date, 0u);
    const std::string header = generateDvsFileHeader(info);
    EXPECT_EQ(lines(header),
              (std::vector<std::string>{"% date 2024-02-29 23:59:58", "% evt 3.0", "% format EVT3;height=240;width=320",
                                        "% geometry 320x240", "% serial_number SN-007",
                                        "% dvs_start_timestamp 123456789012", "% aps_start_timestamp 42", "% end"}));
    EXPECT_EQ(header.back(), '\n');

    info.date = 0;  // now, in local time: the date line reads back to within a few seconds of it
    const std::string dateLine = lines(generateDvsFileHeader(info)).front();
    // Cuts off the "% date " prefix, so that just the time text is parsed.
    const uint64_t now = parseLocalTimeString(dateLine.substr(std::string("% date ").size()));
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST(FileHeader, ALineBreakInTheSerialNumberCannotAddHeaderLines) {
    DvsFileInfo info;
    // Without cleaning, this serial number would add a second format line and a second geometry
    // line to the header.
    info.serialNumber = "SN\n% format EVT2\r\n% geometry 1x1";
    const auto header = lines(generateDvsFileHeader(info));
    ASSERT_EQ(header.size(), 8u);
    // Each break character becomes one space: "\n" leaves one and "\r\n" leaves two. The header
    // keeps its eight lines, with the serial number at index 4.
    EXPECT_EQ(header[4], "% serial_number SN % format EVT2  % geometry 1x1");
}

TEST(FileHeader, LocalTimeTextsReadBackOrGiveZero) {
    const uint64_t t = parseLocalTimeString("2020-09-25 07:48:29");
    EXPECT_EQ(formatLocalTimeString(t), "2020-09-25 07:48:29");
    for (const char* bad : {"", "yesterday", "2020-09-25", "2020/09/25 07:48:29"}) {
        EXPECT_EQ(parseLocalTimeString(bad), 0u) << bad;
    }
}

TEST(EventUtils, BinarySearchFindsTheFirstEventNotBeforeT) {
    std::vector<Event2D> events;
    for (uint64_t t : {10, 20, 20, 20, 30}) events.push_back(Event2D{0, 0, 0, t});
    Event2D* b = events.data();
    Event2D* e = b + events.size();
    // Pairs of a searched time and the expected index. 20 gives 1, the first of three equal
    // events; 21 skips all three and gives 4; 31 lies after the last event and gives 5, the end.
    const std::vector<std::pair<uint64_t, long>> cases = {{0, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 4}, {30, 4}, {31, 5}};
    for (const auto& [t, index] : cases) EXPECT_EQ(binarySearchTimestamp(t, b, e) - b, index) << t;
    // An empty range returns its own start, which is also its end.
    EXPECT_EQ(binarySearchTimestamp(5, b, b), b);
}

TEST(EventUtils, ConvertEndianSwapsWholeWordsOnly) {
    // The odd fifth byte has no partner and must stay in place.
    std::vector<unsigned char> bytes{1, 2, 3, 4, 5};
    convertEndian(bytes);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{2, 1, 4, 3, 5}));
}

TEST(RawEventStreamFormat, NameAndGeometryFields) {
    const RawEventStreamFormat evt3("EVT3;height=720;width=1280");
    EXPECT_EQ(evt3.encoding(), RawEventStreamFormat::Evt3);
    EXPECT_EQ(evt3.name(), "EVT3");
    EXPECT_EQ(evt3.width(), 1280u);
    EXPECT_EQ(evt3.height(), 720u);
    // An encoding other than EVT3, a width that is no number and a missing height are reported as
    // Unknown and 0.
    const RawEventStreamFormat other("EVT2;width=x");
    EXPECT_EQ(other.encoding(), RawEventStreamFormat::Unknown);
    EXPECT_EQ(other.width(), 0u);
    EXPECT_EQ(other.height(), 0u);
}

TEST(ApsFrame, CopiesThePixels) {
    std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6};
    ApsFrame frame(2, 1, 7, 8, pixels.data(), pixels.size(), true);
    // Changing the source after construction shows whether the frame holds its own bytes.
    pixels[0] = 99;
    EXPECT_EQ(frame.data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    const ApsFrame copy = frame;
    EXPECT_EQ(copy.data, frame.data);
    EXPECT_EQ(copy.startTimestamp, 7u);
    EXPECT_EQ(copy.timestamp, 8u);
    // A null pointer gives an empty frame even though the size argument says 6.
    EXPECT_TRUE(ApsFrame(2, 1, 0, 0, nullptr, 6, false).data.empty());
}

TEST(Types, ParameterTypeNames) {
    EXPECT_EQ(ToolParameterTypeToString(ToolParameterType::Int), "Int");
    EXPECT_EQ(ToolParameterTypeToString(ToolParameterType::Float), "Float");
    EXPECT_EQ(ToolParameterTypeToString(ToolParameterType::Bool), "Bool");
    EXPECT_EQ(ToolParameterTypeToString(ToolParameterType::String), "String");
    EXPECT_EQ(ToolParameterTypeToString(ToolParameterType::Enum), "Enum");
    // 9 matches no enumerator listed above, so this reaches the fallback text.
    EXPECT_EQ(ToolParameterTypeToString(static_cast<ToolParameterType>(9)), "Unknown");
}

}  // namespace
}  // namespace orvane
