#pragma once
// The buffers of one device endpoint on their way to the event streams of that endpoint.
// A buffer goes to the stream started last; each stream keeps its own queue. One mutex per
// channel; buffers move by shared pointer, never copied.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "orvane/hal/EventStream.h"

namespace orvane {

class StreamChannel {
public:
    using Buffer = EventStream::Buffer;

    // One per event stream; guarded by the channel's mutex.
    struct Consumer {
        std::condition_variable ready;
        std::deque<Buffer> queue;
        std::atomic<size_t> queued{0};  // queue.size(), readable without the lock
        bool started = false;
        uint64_t startOrder = 0;
        uint64_t interruptions = 0;  // start, stop and link changes end a wait early
    };

    explicit StreamChannel(size_t maxQueued = 64);

    // Consumer side. A consumer is added before any other use and removed before it dies.
    void add(Consumer& consumer);
    void remove(Consumer& consumer);
    void start(Consumer& consumer);
    // Drops what is queued and wakes a waiter.
    void stop(Consumer& consumer);
    bool isStarted(const Consumer& consumer) const;
    // Buffers ready (at most 32767), after waiting at most `timeout` for one; also on a
    // stopped consumer the wait lasts (so a polling loop does not spin) until start or stop.
    int16_t wait(Consumer& consumer, std::chrono::milliseconds timeout);
    // The oldest queued buffer, or null.
    Buffer take(Consumer& consumer);

    // Producer side. Queues the buffer for the consumer started last, blocking while that
    // consumer holds maxQueued buffers. False, the buffer dropped, when no consumer is
    // started, the channel is closed or `cancel` turns true (then call wakeProducers()).
    bool push(Buffer buffer, const std::atomic<bool>* cancel = nullptr);
    bool hasStarted() const;
    // True as soon as a consumer is started; false after `timeout` or on `cancel`.
    bool waitStarted(std::chrono::milliseconds timeout, const std::atomic<bool>* cancel);
    // Until every queue is empty.
    void waitDrained();
    void wakeProducers();
    void setMaxQueued(size_t buffers);
    // A closed channel (device unplugged) drops what is queued and takes nothing.
    void setOpen(bool open);

private:
    static void clear(Consumer& consumer);
    void retarget();
    void interruptAll();
    bool drained() const;

    mutable std::mutex mutex_;
    std::condition_variable producers_;  // room, start, stop, close and cancel
    std::vector<Consumer*> consumers_;
    Consumer* target_ = nullptr;
    size_t maxQueued_;
    uint64_t nextStartOrder_ = 0;
    size_t producersWaiting_ = 0;
    bool open_ = true;
};

}  // namespace orvane
