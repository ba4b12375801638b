/*
 * Recycles a bounded set of byte buffers: each goes out with a deleter that puts it back on the
 * shared shelf and wakes a waiting acquire. The deleter holds the shelf itself, so a buffer
 * dropped after the pool is gone still has a place to return to.
 */
#include "FramePool.h"

namespace orvane::sim {

FramePool::FramePool(size_t capacity, size_t bytes, std::atomic<uint64_t>& made)
    : capacity_(capacity), bytes_(bytes), made_(made), shelf_(std::make_shared<Shelf>()) {
    shelf_->free.reserve(capacity_);  // a returning buffer never allocates
}

EventStream::Buffer FramePool::acquire() {
    std::unique_ptr<std::vector<uint8_t>> buffer;
    {
        std::unique_lock<std::mutex> lock(shelf_->mutex);
        shelf_->returned.wait(lock,
                              [&] { return shelf_->cancelled || !shelf_->free.empty() || madeHere_ < capacity_; });
        if (shelf_->cancelled) {
            return nullptr;
        }
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    // Needs no lock, as madeHere_ belongs to the acquiring thread; the wait lets an empty shelf
    // through only while madeHere_ is below capacity_.
    if (!buffer) {
        buffer = std::make_unique<std::vector<uint8_t>>(bytes_);
        ++madeHere_;
        ++made_;
    }
    return EventStream::Buffer(buffer.release(), [shelf = shelf_](std::vector<uint8_t>* returning) {
        std::lock_guard<std::mutex> lock(shelf->mutex);
        shelf->free.emplace_back(returning);
        shelf->returned.notify_one();
    });
}

void FramePool::cancel() {
    std::lock_guard<std::mutex> lock(shelf_->mutex);
    shelf_->cancelled = true;
    shelf_->returned.notify_all();
}

}  // namespace orvane::sim
