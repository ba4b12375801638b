/*
 * Passes buffers from producers to the consumer started last, through one bounded queue per
 * consumer. push() sleeps while the target's queue is full, and take() frees room and wakes it.
 * One mutex guards queues, started flags and target_; consumers sleep on their own ready
 * condition, while producer-side waits share producers_. Start, stop, removal and opening or
 * closing notify producers_, so sleepers check their conditions again.
 */
#include "StreamChannel.h"

#include <algorithm>

namespace orvane {

// At least 1, because with a limit of 0 push() could never find room.
StreamChannel::StreamChannel(size_t maxQueued) : maxQueued_(std::max<size_t>(maxQueued, 1)) {}

void StreamChannel::add(Consumer& consumer) {
    std::lock_guard<std::mutex> lock(mutex_);
    consumers_.push_back(&consumer);
}

void StreamChannel::remove(Consumer& consumer) {
    std::lock_guard<std::mutex> lock(mutex_);
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), &consumer), consumers_.end());
    clear(consumer);
    // The consumer may still be marked started, so it has to be out of consumers_ before
    // retarget() or it would be chosen again.
    if (target_ == &consumer) {
        retarget();
    }
    producers_.notify_all();
}

void StreamChannel::start(Consumer& consumer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting a started consumer keeps its place: after A, B, then A again, B is still the
    // target. The call still ends a pending wait.
    if (!consumer.started) {
        consumer.started = true;
        consumer.startOrder = ++nextStartOrder_;
        target_ = &consumer;
    }
    ++consumer.interruptions;
    consumer.ready.notify_all();
    producers_.notify_all();
}

void StreamChannel::stop(Consumer& consumer) {
    std::lock_guard<std::mutex> lock(mutex_);
    consumer.started = false;
    clear(consumer);
    ++consumer.interruptions;
    consumer.ready.notify_all();
    if (target_ == &consumer) {
        retarget();
    }
    producers_.notify_all();
}

bool StreamChannel::isStarted(const Consumer& consumer) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return consumer.started;
}

int16_t StreamChannel::wait(Consumer& consumer, std::chrono::milliseconds timeout) {
    // A loop that keeps up finds data waiting: then one lock per buffer (in take) is all.
    if (const size_t queued = consumer.queued.load(std::memory_order_acquire); queued > 0) {
        return static_cast<int16_t>(std::min<size_t>(queued, 32767));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (consumer.queue.empty()) {
        // Comparing a counter rather than the started flag means a stop and start in quick
        // succession still end this wait, although the flag looks unchanged by then.
        const uint64_t seen = consumer.interruptions;
        consumer.ready.wait_for(lock, timeout,
                                [&] { return !consumer.queue.empty() || consumer.interruptions != seen; });
    }
    return static_cast<int16_t>(std::min<size_t>(consumer.queue.size(), 32767));
}

StreamChannel::Buffer StreamChannel::take(Consumer& consumer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (consumer.queue.empty()) {
        return nullptr;
    }
    Buffer buffer = std::move(consumer.queue.front());
    consumer.queue.pop_front();
    consumer.queued.store(consumer.queue.size(), std::memory_order_release);
    // The count changes only under the mutex, so no sleeper is missed. All are woken because
    // push(), waitStarted() and waitDrained() sleep here for different conditions.
    if (producersWaiting_ > 0) {
        producers_.notify_all();
    }
    return buffer;
}

bool StreamChannel::push(Buffer buffer, const std::atomic<bool>* cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Every wake-up reads target_ afresh, so a buffer held back by a full consumer goes to another
    // one started meanwhile.
    for (;;) {
        if ((cancel && cancel->load()) || !open_ || !target_) {
            return false;
        }
        if (target_->queue.size() < maxQueued_) {
            break;
        }
        ++producersWaiting_;
        producers_.wait(lock);
        --producersWaiting_;
    }
    target_->queue.push_back(std::move(buffer));
    target_->queued.store(target_->queue.size(), std::memory_order_release);
    target_->ready.notify_one();
    return true;
}

bool StreamChannel::hasStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_ && target_ != nullptr;
}

bool StreamChannel::waitStarted(std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++producersWaiting_;
    producers_.wait_for(lock, timeout, [&] { return (cancel && cancel->load()) || (open_ && target_); });
    --producersWaiting_;
    return !(cancel && cancel->load()) && open_ && target_;
}

void StreamChannel::waitDrained() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++producersWaiting_;
    producers_.wait(lock, [&] { return drained(); });
    --producersWaiting_;
}

void StreamChannel::wakeProducers() {
    // Set the cancel flag first, then call this. Taking the mutex keeps the notification from
    // falling between a producer's check of the flag and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    producers_.notify_all();
}

void StreamChannel::setMaxQueued(size_t buffers) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lowering the limit drops nothing: with 20 queued and a new limit of 8, push() waits until 7
    // are left.
    maxQueued_ = std::max<size_t>(buffers, 1);
    producers_.notify_all();
}

void StreamChannel::setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    // Closing leaves started and target_ alone, so after reopening buffers flow to the same
    // consumer without a new start().
    if (!open) {
        for (Consumer* consumer : consumers_) {
            clear(*consumer);
        }
    }
    interruptAll();
    producers_.notify_all();
}

void StreamChannel::clear(Consumer& consumer) {
    consumer.queue.clear();
    consumer.queued.store(0, std::memory_order_release);
}

// Needs the mutex held. If consumers with orders 1, 2 and 3 are started and the third stops, the
// second becomes the target; with none started it stays null.
void StreamChannel::retarget() {
    target_ = nullptr;
    for (Consumer* consumer : consumers_) {
        if (consumer->started && (!target_ || consumer->startOrder > target_->startOrder)) {
            target_ = consumer;
        }
    }
}

void StreamChannel::interruptAll() {
    for (Consumer* consumer : consumers_) {
        ++consumer->interruptions;
        consumer->ready.notify_all();
    }
}

// Also true with no consumers, so waitDrained() then returns at once.
bool StreamChannel::drained() const {
    return std::all_of(consumers_.begin(), consumers_.end(), [](const Consumer* c) { return c->queue.empty(); });
}

}  // namespace orvane
