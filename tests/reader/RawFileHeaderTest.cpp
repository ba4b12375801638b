/*
 * Feeds header texts held in memory to parseRawFileHeader and checks what comes back: acceptance,
 * the fields, the stderr text and the stream position where the body begins. A table of cases
 * drives one parameterized test, and each case starts from the default expectations and overrides
 * just the values its header changes. A second test closes the loop with generateDvsFileHeader, so
 * that writer and parser have to agree on the format.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "FileReader/RawFileHeader.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

constexpr const char* kNotEvt3Format = "Error : detected non-EVT3 input file ''\n";
constexpr const char* kNotEvt3Version = "Error : detected non-EVT3 input file.''\n";

// accepts and rejects fill this aggregate by position, so a field added or moved here has to be
// matched in both.
struct HeaderCase {
    const char* name;
    std::string file;
    bool accepted;
    size_t bodyStart;
    std::string stderrText;
    // The sizes a header leaves alone: a case without size() expects 1280x720, also after a later
    // format line has replaced an earlier geometry.
    uint16_t width = 1280;
    uint16_t height = 720;
    uint64_t dvsStart = 0;
    uint64_t apsStart = 0;
    std::string serial;
    std::string date;  // the text parseLocalTimeString gets

    // Like the other modifiers, returns a changed copy, so calls can be chained on the temporary
    // that accepts or rejects gives.
    HeaderCase size(uint16_t w, uint16_t h) const {
        HeaderCase c = *this;
        c.width = w;
        c.height = h;
        return c;
    }
    HeaderCase dvs(uint64_t t) const {
        HeaderCase c = *this;
        c.dvsStart = t;
        return c;
    }
    HeaderCase aps(uint64_t t) const {
        HeaderCase c = *this;
        c.apsStart = t;
        return c;
    }
    HeaderCase withSerial(std::string text) const {
        HeaderCase c = *this;
        c.serial = std::move(text);
        return c;
    }
    HeaderCase withDate(std::string text) const {
        HeaderCase c = *this;
        c.date = std::move(text);
        return c;
    }
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// bodyStart is the offset of the first byte after the header: "% format EVT3" and its newline take
// 14 bytes, so the body "xy" starts at 14.
HeaderCase accepts(const char* name, std::string file, size_t bodyStart) {
    HeaderCase c{name, std::move(file), true, bodyStart, "", 1280, 720, 0, 0, "", ""};
    return c;
}

// An empty stderrText expects a silent rejection, as for a timestamp without digits. The bodyStart
// of 0 is a filler that the test does not compare.
HeaderCase rejects(const char* name, std::string file, std::string stderrText = "") {
    HeaderCase c{name, std::move(file), false, 0, std::move(stderrText), 1280, 720, 0, 0, "", ""};
    return c;
}

const std::vector<HeaderCase>& headerCases() {
    // Sizes are cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. A format line applies
    // both sizes or neither: with width=32;height=x the 640x480 of the line before stays.
    static const std::vector<HeaderCase> cases = {
        accepts("EmptyFileGivesDefaults", "", 0),
        accepts("NoHeaderLineBodyAtZero", "abc%", 0),
        accepts("FormatWithoutSizes", "% format EVT3\nxy", 14),
        accepts("FormatSizes", "% format EVT3;height=320;width=320\n", 35).size(320, 320),
        accepts("FormatOtherKeysAndSecondEquals", "% format EVT3;foo=1;width=64=9;height=48\n", 41).size(64, 48),
        rejects("FormatEvt2", "% format EVT2;height=480;width=640\n", kNotEvt3Format),
        rejects("RejectedLineLeavesEarlierValues", "% geometry 640x480\n% format EVT3;width=32;height=x\n")
            .size(640, 480),
        rejects("Version20", "% evt 2.0\n", kNotEvt3Version),
        rejects("CarriageReturn", "% evt 3.0\r\n", kNotEvt3Version),
        accepts("EndMarkerWithBlankIsSkipped", "% end \n% geometry 640x480\n% end\n%body", 32).size(640, 480),
        accepts("GeometryAfterFormat", "% format EVT3;height=720;width=1280\n% geometry 640x480\n", 55).size(640, 480),
        accepts("FormatAfterGeometry", "% geometry 640x480\n% format EVT3;height=720;width=1280\n", 55),
        accepts("SizeKeepsLow16Bits", "% geometry 70000x-1\n", 20).size(4464, 65535),
        accepts("TimestampTrailingText", "% dvs_start_timestamp 123abc\n", 29).dvs(123),
        rejects("TimestampWithoutDigits", "% dvs_start_timestamp abc\n"),
        rejects("SizeOutOfIntRange", "% geometry 99999999999x1\n"),
        accepts("LaterApsLineWins", "% aps_start_timestamp 5\n% aps_start_timestamp 7\n", 48).aps(7),
        accepts("EmptySerial", "% serial_number \n", 17),
        accepts("SerialUnchanged", "% serial_number  A-1 \n", 22).withSerial(" A-1 "),
        // Seven leading blanks: the 25-character cut drops the last digit of the seconds.
        accepts("DateCutTo25Characters", "% date        2024-05-06 07:08:09\n", 34)
            .withDate("       2024-05-06 07:08:0"),
        accepts("UnknownLinesSkipped", "% Date 2020-09-14 14:18:29\n% plugin x\n", 38),
        accepts("HeaderWithoutEndRunsToEndOfFile", "% a\n% b", 7),
        accepts("BodyStartingWithPercentAfterEnd", "% end\n% evt 2.0\n", 6),
    };
    return cases;
}

class HeaderParsing : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderParsing, GivesFieldsBodyStartAndMessages) {
    const HeaderCase& c = GetParam();
    std::istringstream stream(c.file);
    DvsFileInfo info;
    ::testing::internal::CaptureStderr();
    const bool accepted = parseRawFileHeader(stream, info);
    // Ends the capture before the first ASSERT can leave the test; a capture still open would make
    // the next CaptureStderr abort.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText);
    ASSERT_EQ(accepted, c.accepted);
    // The fields are compared after a rejection too, since values from lines before the bad one
    // are kept.
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.dvsStartTimestamp, c.dvsStart);
    EXPECT_EQ(info.apsStartTimestamp, c.apsStart);
    EXPECT_EQ(info.serialNumber, c.serial);
    // The expectation goes through the same local-time conversion, so it holds in whatever time
    // zone the test runs.
    EXPECT_EQ(info.date, c.date.empty() ? 0u : parseLocalTimeString(c.date));
    EXPECT_EQ(info.reserved1, 0u);
    EXPECT_EQ(info.reserved2, 0u);
    if (c.accepted) {
        // tellg gives -1 on a failed stream, so a header that runs to the end of the file must
        // still leave the stream usable: "% a\n% b" expects 7.
        EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), static_cast<std::streamoff>(c.bodyStart));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderParsing, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderParsing, ReadsBackTheGeneratedHeader) {
    DvsFileInfo written;
    // Larger than 2^32, so a timestamp cut to 32 bits anywhere on the way would show.
    written.dvsStartTimestamp = 123456789012;
    written.apsStartTimestamp = 42;
    written.width = 320;
    written.height = 240;
    written.serialNumber = "SN-0042";
    written.date = parseLocalTimeString("2024-02-29 23:59:58");
    const std::string header = generateDvsFileHeader(written);
    // Two body bytes that do not start with a percent sign: the header has to end by itself,
    // exactly at header.size().
    std::istringstream stream(header + "\x80\x12");
    DvsFileInfo info;
    ASSERT_TRUE(parseRawFileHeader(stream, info));
    EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), static_cast<std::streamoff>(header.size()));
    EXPECT_EQ(info.dvsStartTimestamp, written.dvsStartTimestamp);
    EXPECT_EQ(info.apsStartTimestamp, written.apsStartTimestamp);
    EXPECT_EQ(info.width, written.width);
    EXPECT_EQ(info.height, written.height);
    EXPECT_EQ(info.serialNumber, written.serialNumber);
    EXPECT_EQ(info.date, written.date);
}

}  // namespace
}  // namespace orvane
