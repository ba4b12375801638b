#pragma once
// Bytes the process holds from the allocator, as the allocator in use counts them (the
// sanitizers bring their own).

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef ORVANE_SANITIZER_ALLOCATOR
// The sanitizers' runtime provides it (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace orvane::testing {

inline size_t allocatedBytes() {
#ifdef ORVANE_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace orvane::testing
