#pragma once
// A few byte buffers of one size, handed out as stream buffers: a buffer comes back when its
// last holder (a stream's queue, a reader) drops it, so a generator pushing frames without end
// holds no more than the pool's buffers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "orvane/hal/EventStream.h"

namespace orvane::sim {

class FramePool {
public:
    // `made` counts the buffers the pool makes (on first use, at most `capacity`).
    FramePool(size_t capacity, size_t bytes, std::atomic<uint64_t>& made);
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A buffer of the pool's size holding what its last user left; waits while every buffer is
    // out. Null after cancel().
    EventStream::Buffer acquire();
    // Thread-safe: ends a wait in acquire, and every later acquire returns null.
    void cancel();

private:
    // Outlives the pool while buffers are out: they return to it.
    struct Shelf {
        std::mutex mutex;
        std::condition_variable returned;
        std::vector<std::unique_ptr<std::vector<uint8_t>>> free;
        bool cancelled = false;
    };

    const size_t capacity_;
    const size_t bytes_;
    std::atomic<uint64_t>& made_;
    size_t madeHere_ = 0;  // acquire's thread only
    std::shared_ptr<Shelf> shelf_;
};

}  // namespace orvane::sim
