#pragma once
// A table of callbacks under 32-bit ids that count from 0 and are not reused until the counter
// wraps. The callbacks run under the table's mutex, so a callback must not add or remove one
// of the same table.

#include <functional>
#include <mutex>
#include <unordered_map>

#include "orvane/base/Logger.h"

namespace orvane {

template <class Signature>
class CallbackTable;

template <class... Args>
class CallbackTable<void(Args...)> {
public:
    using Callback = std::function<void(Args...)>;

    // `kind` names the callbacks in the table's warnings ("event", "trigger", ...).
    explicit CallbackTable(const char* kind) : kind(kind) {}

    // The id for `callback`; an empty function takes an id but is not stored (with a warning).
    unsigned int add(Callback callback) {
        if (!callback) {
            ORVANE_LOG(3, "Empty %s callback skipped.", kind);
        }
        std::lock_guard<std::mutex> lock(mutex);
        const unsigned int id = nextId++;
        if (callback) {
            callbacks[id] = std::move(callback);
        }
        return id;
    }

    // True when a callback stood under `id`.
    bool remove(unsigned int id) {
        std::lock_guard<std::mutex> lock(mutex);
        return callbacks.erase(id) > 0;
    }

    // Calls every callback in the table's iteration order, each with its own copy of the arguments.
    void call(Args... args) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& entry : callbacks) {
            entry.second(args...);
        }
    }

    // Removes every callback; the ids handed out later still count on.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        callbacks.clear();
    }

    bool empty() {
        std::lock_guard<std::mutex> lock(mutex);
        return callbacks.empty();
    }

private:
    const char* kind;
    std::unordered_map<unsigned int, Callback> callbacks;
    unsigned int nextId = 0;
    std::mutex mutex;
};

}  // namespace orvane
