/*
 * Turns a running event count into positions on moving bars, mixes in random noise and encodes the
 * result buffer by buffer. next() walks a buffer one microsecond at a time: triggers due by then
 * are encoded first, then that microsecond's events gather in events_ until flushEvents() hands
 * them to the encoder. Counters carried between buffers keep rate, pattern and trigger times
 * continuous.
 */
#include "SceneSource.h"

#include <algorithm>

namespace orvane::sim {

namespace {

constexpr uint32_t kBars = 4;
constexpr uint32_t kRunLength = 12;   // events per run along a row: one VECT_12 word
constexpr uint32_t kNoiseEvery = 8;   // one event in eight is noise
constexpr uint64_t kMicrosPerSecond = 1'000'000;

}  // namespace

SceneSource::SceneSource(const SceneSettings& scene)
    : scene_(scene), encoder_(Evt3Encoder::Mode::Vector), noise_(scene.seed), nextTrigger_(scene.startTimestamp) {
    // The sizes are divisors in the modulo steps and the duration is one in next(), so none of
    // them may be zero.
    scene_.width = std::clamp<uint32_t>(scene_.width, 1, 2048);
    scene_.height = std::clamp<uint32_t>(scene_.height, 1, 2048);
    scene_.bufferDurationUs = std::max<uint32_t>(scene_.bufferDurationUs, 1);
}

bool SceneSource::next(GeneratedBuffer& out) {
    const uint64_t duration = scene_.bufferDurationUs;
    const uint64_t begin = nextBegin();
    ++bufferIndex_;
    // At 1500 events per second and 1000 µs, scaled is 1,500,000: one event now and 500,000
    // carried over, so the next buffer gets two.
    const uint64_t scaled = scene_.eventsPerSecond * duration + rateRemainder_;
    const uint64_t count = scaled / kMicrosPerSecond;
    rateRemainder_ = scaled % kMicrosPerSecond;

    // The slices add up to exactly count: 3 events over 4 µs come out as 0, 1, 1, 1.
    for (uint64_t us = 0; us < duration; ++us) {
        // Spread the buffer's events evenly over its microseconds.
        const uint64_t slice = count * (us + 1) / duration - count * us / duration;
        addTriggersUpTo(begin + us);
        addEvents(begin + us, slice);
    }
    // Events after the last trigger are still pending here and must be encoded before takeBytes().
    flushEvents();
    if (count == 0) {
        encoder_.encodeTime(begin + duration - 1);  // time moves on in a buffer without events
    }
    out.bytes = std::make_shared<std::vector<uint8_t>>(encoder_.takeBytes());
    out.endTime = begin + duration;
    out.events = count;
    return true;
}

void SceneSource::resync() { encoder_.resetState(); }

void SceneSource::addTrigger(const EventTriggerIn& trigger) {
    // upper_bound places a trigger behind those of equal time, so ties keep the order in which
    // they were added.
    const auto later = std::upper_bound(addedTriggers_.begin(), addedTriggers_.end(), trigger.timestamp,
                                        [](uint64_t t, const EventTriggerIn& other) { return t < other.timestamp; });
    addedTriggers_.insert(later, trigger);
}

void SceneSource::addEvents(uint64_t t, uint64_t count) {
    const uint32_t width = scene_.width;
    const uint32_t height = scene_.height;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t k = edgeEvents_ + i;
        // k = 7, 15, 23 become noise but still use up a place in their run, so run 0 has no event
        // at offset 7.
        if (k % kNoiseEvery == kNoiseEvery - 1) {
            noiseEvents_.push_back({static_cast<uint16_t>(noise_() % width),
                                    static_cast<uint16_t>(noise_() % height), static_cast<uint8_t>(noise_() & 1), t});
            continue;
        }
        // k = 50 is run 4: bar 0, row 1, hence a trailing edge with polarity 0, two pixels past
        // the edge.
        const uint64_t run = k / kRunLength;
        const auto bar = static_cast<uint32_t>(run % kBars);
        const uint64_t row = run / kBars;
        const bool leading = (row & 1) == 0;
        const auto x = static_cast<uint16_t>((edgeX(bar, t, leading) + k % kRunLength) % width);
        const auto y = static_cast<uint16_t>((row * 7 + bar * 131) % height);
        events_.push_back({x, y, static_cast<uint8_t>(leading ? 1 : 0), t});
    }
    // Noise counts too, so k continues without a gap in the next call.
    edgeEvents_ += count;
    // Noise after the edges of the same time keeps the edge runs whole for vector words.
    events_.insert(events_.end(), noiseEvents_.begin(), noiseEvents_.end());
    noiseEvents_.clear();
}

void SceneSource::addTriggersUpTo(uint64_t t) {
    for (;;) {
        const bool periodic = scene_.triggerPeriodUs != 0 && nextTrigger_ <= t;
        const bool added = !addedTriggers_.empty() && addedTriggers_.front().timestamp <= t;
        if (!periodic && !added) {
            return;
        }
        // The collected events belong to earlier microseconds, so they enter the encoder ahead of
        // the trigger.
        flushEvents();
        // The earlier of the two triggers goes first; on a tie, the added one.
        if (added && (!periodic || addedTriggers_.front().timestamp <= nextTrigger_)) {
            encoder_.encodeTrigger(addedTriggers_.front());
            addedTriggers_.pop_front();
        } else {
            encoder_.encodeTrigger({triggerPolarity_, nextTrigger_, 0});
            triggerPolarity_ ^= 1;
            nextTrigger_ += scene_.triggerPeriodUs;
        }
    }
}

void SceneSource::flushEvents() {
    encoder_.encode(events_);
    events_.clear();
}

uint16_t SceneSource::edgeX(uint32_t bar, uint64_t t, bool leading) const {
    // Each bar crosses the sensor once a second; a bar is an eighth of the width wide.
    const uint64_t width = scene_.width;
    // Width 1280, bar 1, t = 500,000: 320 + 640 = 960 for the leading edge and 960 + 160 = 1120
    // for the trailing one.
    const uint64_t offset = bar * width / kBars + t * width / kMicrosPerSecond;
    return static_cast<uint16_t>((offset + (leading ? 0 : width / (2 * kBars))) % width);
}

}  // namespace orvane::sim
