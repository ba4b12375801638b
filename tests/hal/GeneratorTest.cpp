/*
 * Runs the simulated camera's replay and scene generators and checks what reaches an event stream
 * opened on the same device. The fixture attaches the device and makes the stream; a test then
 * starts stream and generator in either order, takes buffers from the queue and compares bytes,
 * timing or decoded events with the input. Nothing is delivered until the stream is started. A
 * full queue makes the generator wait rather than drop data, so a test must keep taking buffers or
 * end the generator.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FileContents.h"
#include "SimFixture.h"
#include "StreamWords.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "orvane/base/Decoder.h"

namespace orvane::halTest {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

using testing::appendWord;

// TIME_HIGH and TIME_LOW words for t microseconds.
Bytes timeWords(uint64_t t) {
    // Just the low 24 bits of t survive, twelve in each word. 30'000 gives 0x8007 and 0x6530, as 7
    // * 4096 + 1328 is 30'000.
    Bytes bytes;
    appendWord(bytes, static_cast<uint16_t>(0x8000 | ((t >> 12) & 0xFFF)));
    appendWord(bytes, static_cast<uint16_t>(0x6000 | (t & 0xFFF)));
    return bytes;
}

class Generators : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        device = sim::attachUsbCamera(sim::makeDescription("G1", 0x04B4, 0x00F5));
        stream = makeStream(UsbInterface::createUsbInterface(device->description()));
    }

    std::string writeFile(const std::string& header, const Bytes& body) {
        const std::string path = dir.file("replay_" + std::to_string(files.size()) + ".raw");
        Bytes bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        testing::writeBytes(path, bytes);
        files.push_back(path);
        return path;
    }

    // Buffers taken until `bytes` bytes have arrived (or a wait of a second found nothing).
    std::vector<Bytes> collect(size_t bytes) {
        std::vector<Bytes> buffers;
        size_t total = 0;
        // Empty waits are counted over the whole call, so ten of them end it with a short result
        // instead of a hang, and the caller has to check the size. The queue is emptied before the
        // total is tested again, so more than `bytes` can come back.
        for (int idle = 0; total < bytes && idle < 10;) {
            if (stream->waitNextBuffer() <= 0) {
                ++idle;
                continue;
            }
            while (auto buffer = stream->getLatestBuffer()) {
                total += (*buffer)->size();
                buffers.push_back(**buffer);
            }
        }
        return buffers;
    }

    testing::TempDir dir;
    std::vector<std::string> files;  // written by writeFile, in order
    std::shared_ptr<sim::Device> device;
    std::unique_ptr<EventStream> stream;
};

TEST_F(Generators, PushesTheBodyAfterTheHeaderInWholeWordChunks) {
    // Six words and half a word. The first byte is '%', so a parser that looked for more header
    // lines after `% end` would swallow the start of the body.
    const Bytes body = {0x25, 0x80, 0x34, 0x60, 0x05, 0x00, 0x10, 0x20, 0x11, 0x20, 0x12, 0x20, 0x99};
    const Bytes plainBody(body.begin() + 1, body.end());  // a body that cannot be taken for a header line
    struct Case {
        const char* what;
        std::string header;
        Bytes body;
    };
    const Case cases[] = {
        {"ends with % end", "% evt 3.0\n% format EVT3;height=720;width=1280\n% end\n", body},
        {"CRLF lines", "% evt 3.0\r\n% end\r\n", body},
        {"ends at the first other line", "% evt 3.0\n% geometry 1280x720\n", plainBody},
        {"no header", "", plainBody},
    };
    stream->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(device->startReplayGenerator(writeFile(c.header, c.body), 0, 5));
        const auto buffers = collect(c.body.size());
        device->stopGenerator();
        Bytes joined;
        for (size_t i = 0; i < buffers.size(); ++i) {
            // The last chunk may be shorter: 13 bytes arrive as 4, 4, 4 and 1, the 12 of plainBody
            // as three fours.
            if (i + 1 < buffers.size()) {
                EXPECT_EQ(buffers[i].size(), 4u);  // 5 rounded down to whole words
            }
            joined.insert(joined.end(), buffers[i].begin(), buffers[i].end());
        }
        EXPECT_EQ(joined, c.body);
        EXPECT_FALSE(stream->getLatestBuffer());
    }
}

TEST_F(Generators, WaitsForAStartedStreamAndLosesNothingMeanwhile) {
    Bytes body;
    for (uint64_t t = 0; t < 40; ++t) {
        const auto words = timeWords(t * 100);
        body.insert(body.end(), words.begin(), words.end());
    }
    // Started before the stream on purpose: during the sleep a generator that ignored the stopped
    // stream would lose chunks, and the first buffer received would be a later one.
    ASSERT_TRUE(device->startReplayGenerator(writeFile("% end\n", body), 0, 16));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(device->isStreamStarted(UsbDataTransferEndpoint::DvsEvents));
    stream->start();
    const auto buffers = collect(body.size());
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers.front(), Bytes(body.begin(), body.begin() + 16));
    size_t total = 0;
    for (const auto& b : buffers) total += b.size();
    EXPECT_EQ(total, body.size());
}

TEST_F(Generators, RealTimeFollowsTheStreamsOwnTimestamps) {
    Bytes body;
    for (uint64_t t : {0, 30'000, 60'000, 90'000}) {
        const auto words = timeWords(t);
        body.insert(body.end(), words.begin(), words.end());
    }
    stream->start();
    // Chunks of 4 bytes carry one time each, so they are due 0, 30, 60 and 90 ms into the replay.
    // The clock below is read when the first is noticed, which may be late, hence a bound of 80 ms
    // and not 90.
    ASSERT_TRUE(device->startReplayGenerator(writeFile("% end\n", body), 1.0, 4));
    ASSERT_GT(stream->waitNextBuffer(), 0);
    const auto first = Clock::now();
    const auto rest = collect(body.size());
    EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(80));
    EXPECT_EQ(rest.size(), 4u);  // the first one is still queued when collect begins
}

TEST_F(Generators, RealTimeLoopsPaceEveryPass) {
    Bytes body;
    for (uint64_t t : {0, 40'000, 80'000}) {
        const auto words = timeWords(t);
        body.insert(body.end(), words.begin(), words.end());
    }
    stream->start();
    ASSERT_TRUE(device->startReplayGenerator(writeFile("% end\n", body), 1.0, 4, true));
    ASSERT_GT(stream->waitNextBuffer(), 0);
    const auto first = Clock::now();
    // The second pass starts over at the first chunk's time: its chunks follow 40 ms apart
    // again, so six chunks take two passes of 80 ms.
    collect(6 * 4);
    // The chunks are due at 0, 40 and 80 ms, then at 80, 120 and 160; 10 ms are left for noticing
    // the first one late.
    EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(150));
    device->stopGenerator();
}

TEST_F(Generators, StoppingEndsALoopingGeneratorEvenUnderBackPressure) {
    // With room for two buffers and a one-chunk file that loops, the generator soon blocks in a
    // push. Stopping has to wake it there, or stopGenerator would never return.
    device->setMaxQueued(2);
    stream->start();
    ASSERT_TRUE(device->startReplayGenerator(writeFile("", timeWords(5)), 0, 4, true));
    while (stream->waitNextBuffer() < 2) {
    }
    device->stopGenerator();
    while (stream->getLatestBuffer()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(stream->getLatestBuffer());

    ASSERT_TRUE(device->startReplayGenerator(files.front(), 0, 4, true));
    while (stream->waitNextBuffer() < 2) {
    }
    sim::detach("G1");  // ends the generator blocked in its push
    EXPECT_FALSE(device->startReplayGenerator("/nonexistent/orvane.raw", 0));
}

TEST_F(Generators, SceneStatesTheTimeAgainAfterItsStreamRestarts) {
    // The buffers dropped at a stop may hold the last TIME_HIGH words: a reader that goes on after
    // a restart needs the time stated again.
    sim::SceneSettings scene;
    scene.eventsPerSecond = 1'000'000;
    scene.bufferDurationUs = 100;  // TIME_HIGH changes only every 41st buffer
    // With room for one buffer, the one taken after a restart is the first pushed since. A later
    // buffer could rightly lack TIME_HIGH, which changes every 4096 us.
    device->setMaxQueued(1);
    stream->start();
    device->startSceneGenerator(scene, 0);
    for (int restart = 0; restart < 5; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(testing::waitUntil([&] { return device->generatedEventCount() > 0; }));
        stream->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the generator finds it stopped
        stream->start();
        ASSERT_GT(stream->waitNextBuffer(), 0);
        const auto buffer = stream->getLatestBuffer();
        ASSERT_TRUE(buffer && (*buffer)->size() >= 2);
        EXPECT_EQ((*buffer)->at(1) >> 4, 0x8);  // TIME_HIGH first
    }
}

TEST_F(Generators, SceneDecodesInsideTheSensorInTimeOrderWithNothingLost) {
    sim::SceneSettings scene;
    scene.width = 320;
    scene.height = 240;
    scene.eventsPerSecond = 3'000'000;
    // The wrap at 16'777'216 comes 177 ms into the scene. A million events at 3 per microsecond
    // last about 333 ms, which carries the test past it and yields some 166 triggers.
    scene.startTimestamp = 16'600'000;  // crosses a wrap of the 24-bit event clock
    scene.bufferDurationUs = 500;
    scene.triggerPeriodUs = 2000;
    device->setMaxQueued(4);
    stream->start();
    device->startSceneGenerator(scene, 0);

    auto decoder = DecoderFactory::createUniqueDecoder(RawEventStreamFormat("EVT3;height=240;width=320"));
    ASSERT_TRUE(decoder);
    uint64_t decoded = 0, on = 0, last = 0, outside = 0;
    std::vector<EventTriggerIn> triggers;
    decoder->eventCallback = [&](Event2D* begin, Event2D* end) {
        for (const Event2D* e = begin; e != end; ++e) {
            // Counts events off the sensor, before the scene's start or earlier than their
            // predecessor. `last` outlives the callback, so order is checked across buffers too.
            outside += e->x >= 320 || e->y >= 240 || e->timestamp < last || e->timestamp < scene.startTimestamp;
            last = e->timestamp;
            on += e->polarity != 0;
        }
        decoded += static_cast<uint64_t>(end - begin);
    };
    decoder->triggerInCallback = [&](EventTriggerIn trigger) { triggers.push_back(trigger); };
    while (decoded < 1'000'000) {
        if (stream->waitNextBuffer() <= 0) continue;
        while (auto buffer = stream->getLatestBuffer()) decoder->decodeBuffer(**buffer);
    }
    // The generator may have pushed more since the loop ended, so the rest is drained before the
    // counts are compared, through the same decoder because it carries the time between buffers.
    device->stopGenerator();
    while (auto buffer = stream->getLatestBuffer()) decoder->decodeBuffer(**buffer);

    EXPECT_EQ(decoded, device->generatedEventCount());
    EXPECT_EQ(decoded % 1500, 0u);  // whole buffers of 1500 events
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(last, uint64_t{1} << 24);
    EXPECT_GT(on, decoded / 4);
    EXPECT_LT(on, decoded * 3 / 4);
    ASSERT_GT(triggers.size(), 100u);
    for (size_t i = 0; i < triggers.size(); ++i) {
        // The first edge is at the start time with polarity 1, then the polarity alternates: index
        // 3 is due 6000 us in, with polarity 0.
        EXPECT_EQ(triggers[i].timestamp, scene.startTimestamp + i * 2000) << i;
        EXPECT_EQ(triggers[i].polarity, (i + 1) % 2) << i;
    }
}

}  // namespace
}  // namespace orvane::halTest
