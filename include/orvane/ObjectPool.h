#pragma once
// A stock of reusable elements handed out as shared pointers that return to the stock by
// themselves when their last copy is dropped, on whatever thread. The pool may be destroyed
// while elements are out; those are then freed by their last user.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace orvane {

// `Reserved` has no effect; every pool of the library is made with true.
template <typename T, bool Reserved>
class ObjectPool {
public:
    class Impl;

    // Returns an element to its pool, or frees it when the pool is gone.
    class Deleter {
    public:
        explicit Deleter(std::weak_ptr<Impl> owner) : impl(std::move(owner)) {}
        void operator()(T* element) const;

    private:
        std::weak_ptr<Impl> impl;
    };

    // The pool's state; elements out hold only weak references to it.
    class Impl : public std::enable_shared_from_this<Impl> {
    public:
        explicit Impl(bool blocking) : blocking(blocking) {}
        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        // The most recently returned element, as it was left. When none is free, a blocking
        // pool waits and a non-blocking one makes a new element from `args`.
        template <typename... Args>
        std::shared_ptr<T> acquire(Args&&... args);

        void giveBack(std::unique_ptr<T> element);

    private:
        friend class ObjectPool;

        std::mutex mutex;
        std::condition_variable condition;
        std::deque<std::unique_ptr<T>> freeList;
        bool blocking;
    };

    // Makes `count` elements, each constructed from `args`.
    template <typename... Args>
    ObjectPool(size_t count, bool blocking, const Args&... args);
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    template <typename... Args>
    std::shared_ptr<T> acquire(Args&&... args) {
        return impl->acquire(std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<Impl> impl;
};

template <typename T, bool Reserved>
template <typename... Args>
ObjectPool<T, Reserved>::ObjectPool(size_t count, bool blocking, const Args&... args)
    : impl(std::make_shared<Impl>(blocking)) {
    for (size_t i = 0; i < count; ++i) {
        impl->freeList.push_back(std::make_unique<T>(args...));
    }
}

template <typename T, bool Reserved>
template <typename... Args>
std::shared_ptr<T> ObjectPool<T, Reserved>::Impl::acquire(Args&&... args) {
    std::unique_ptr<T> element;
    std::weak_ptr<Impl> self;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (freeList.empty()) {
            if (blocking) {
                condition.wait(lock, [this] { return !freeList.empty(); });
            } else {
                freeList.push_back(std::make_unique<T>(std::forward<Args>(args)...));
            }
        }
        self = this->shared_from_this();
        element = std::move(freeList.back());
        freeList.pop_back();
    }
    // Wrapped after unlocking: should the control block fail to allocate, the deleter
    // returns the element and needs the mutex.
    return std::shared_ptr<T>(element.release(), Deleter(std::move(self)));
}

template <typename T, bool Reserved>
void ObjectPool<T, Reserved>::Impl::giveBack(std::unique_ptr<T> element) {
    std::lock_guard<std::mutex> lock(mutex);
    freeList.push_back(std::move(element));
    if (blocking) {
        condition.notify_all();
    }
}

template <typename T, bool Reserved>
void ObjectPool<T, Reserved>::Deleter::operator()(T* element) const {
    std::unique_ptr<T> owned(element);
    // Holding the state keeps it alive for the return; if the pool object went meanwhile,
    // dropping this last reference frees the state with the element in it.
    if (const std::shared_ptr<Impl> pool = impl.lock()) {
        pool->giveBack(std::move(owned));
    }
}

}  // namespace orvane
