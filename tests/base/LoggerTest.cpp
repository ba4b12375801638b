/*
 * Checks, through a capture of what the logger emits, that records arrive formatted with their
 * source, regardless of the level threshold and at full length.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"

namespace orvane {
namespace {

TEST(Logger, SinkReceivesFormattedRecordWithRepositoryRelativeSource) {
    testing::LogCapture capture;
    ORVANE_LOG(3, "value %d of %s", 42, "x");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].message, "value 42 of x");
    EXPECT_EQ(testing::LogCapture::stem(records[0].source), "tests/base/LoggerTest");
    EXPECT_GT(records[0].line, 0);
}

TEST(Logger, SinkSeesLevelsBelowTheThreshold) {
    testing::LogCapture capture;
    // Level 1 lies under this threshold of 4, yet the capture must still get the record. The level
    // is set to 2 afterwards because the logger is one shared instance.
    Logger::Instance().setLevel(4);
    ORVANE_LOG(1, "detail");
    Logger::Instance().setLevel(2);
    EXPECT_EQ(capture.count(1, "detail"), 1u);
}

TEST(Logger, LongMessagesAreNotCut) {
    testing::LogCapture capture;
    const std::string text(2000, 'a');
    ORVANE_LOG(2, "%s", text.c_str());
    EXPECT_EQ(capture.count(text), 1u);
}

}  // namespace
}  // namespace orvane
