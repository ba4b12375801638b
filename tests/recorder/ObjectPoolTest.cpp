/*
 * Exercises a pool that lends its elements as shared pointers and takes an element back when the
 * last copy is dropped. The tests tell elements apart by raw address, which shows whether an
 * acquire reused one or made a new one. They cover growth, the order of reuse, blocking, elements
 * that outlive the pool, and returns from other threads. The second constructor argument selects
 * whether an empty pool waits or grows, and a further argument goes to the preallocated elements.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "orvane/ObjectPool.h"

namespace orvane {
namespace {

using Bytes = std::vector<unsigned char>;
using BytePool = ObjectPool<Bytes, true>;

// Counts live instances, so a test can see when the pool frees elements.
struct Tracked {
    static std::atomic<int> live;
    Tracked() { ++live; }
    ~Tracked() { --live; }
};
std::atomic<int> Tracked::live{0};

TEST(ObjectPool, HandsOutPreallocatedElementsThenGrowsByOneAndKeepsIt) {
    BytePool pool(10, false, size_t{16});
    std::vector<std::shared_ptr<Bytes>> out;
    std::set<Bytes*> made;
    for (int i = 0; i < 10; ++i) {
        out.push_back(pool.acquire());
        EXPECT_EQ(*out.back(), Bytes(16, 0));
        made.insert(out.back().get());
    }
    EXPECT_EQ(made.size(), 10u);

    out.push_back(pool.acquire());
    // The size argument applies only to the ten elements made up front; one added on demand is
    // default constructed and so has no bytes.
    EXPECT_TRUE(out.back()->empty());
    EXPECT_EQ(made.count(out.back().get()), 0u);
    made.insert(out.back().get());
    // Dropping the only references sends all 11 elements back, the added one included.
    out.clear();

    // All 11 came back: the next 11 are exactly those, and only a 12th is new.
    for (int i = 0; i < 11; ++i) {
        out.push_back(pool.acquire());
        EXPECT_EQ(made.count(out.back().get()), 1u);
    }
    // Membership in made would also hold if one element were lent twice, so the 11 addresses must
    // be distinct as well.
    std::set<Bytes*> again;
    for (const auto& element : out) again.insert(element.get());
    EXPECT_EQ(again.size(), 11u);
    EXPECT_EQ(made.count(pool.acquire().get()), 0u);
}

TEST(ObjectPool, ReusesTheLastReturnedElementAsItWasLeft) {
    BytePool pool(3, false, size_t{4});
    auto a = pool.acquire();
    auto b = pool.acquire();
    Bytes* const aRaw = a.get();
    Bytes* const bRaw = b.get();
    a->assign({1, 2, 3, 4, 5, 6});
    // The return order decides the reuse order: b goes back first and a last, so a is lent first.
    // Its six bytes are still there, since the pool does not reset an element to its initial four.
    b.reset();
    a.reset();

    auto first = pool.acquire();
    auto second = pool.acquire();
    EXPECT_EQ(first.get(), aRaw);
    EXPECT_EQ(*first, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(second.get(), bRaw);
}

TEST(ObjectPool, ElementReturnsOnlyWhenItsLastCopyIsDropped) {
    BytePool pool(1, false, size_t{1});
    auto a = pool.acquire();
    Bytes* const aRaw = a.get();
    auto copy = a;
    a.reset();
    auto other = pool.acquire();
    EXPECT_NE(other.get(), aRaw);
    // Returned before the last copy of a, so that a's element is the most recent return and the
    // next one to be lent.
    other.reset();
    copy.reset();
    EXPECT_EQ(pool.acquire().get(), aRaw);
}

TEST(ObjectPool, ElementsOutliveTheirPoolAndAreFreedByTheirLastUser) {
    ASSERT_EQ(Tracked::live, 0);
    std::shared_ptr<Tracked> first;
    std::shared_ptr<Tracked> second;
    {
        ObjectPool<Tracked, true> pool(5, false);
        first = pool.acquire();
        second = pool.acquire();
        EXPECT_EQ(Tracked::live, 5);
    }
    // The three idle elements died with the pool; the two still lent out remain until their
    // holders let go.
    EXPECT_EQ(Tracked::live, 2);
    first.reset();
    EXPECT_EQ(Tracked::live, 1);
    second.reset();
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ObjectPool, BlockingPoolWaitsForAReturnInsteadOfGrowing) {
    BytePool pool(1, true, size_t{1});
    auto held = pool.acquire();
    Bytes* const raw = held.get();
    std::atomic<Bytes*> got{nullptr};
    // The waiter may ask before or after the reset below, and both orders must yield the one
    // element. Only its address is kept, since the temporary pointer is dropped at the end of the
    // statement.
    std::thread waiter([&] { got = pool.acquire().get(); });
    held.reset();
    waiter.join();
    EXPECT_EQ(got.load(), raw);
}

// Taken on one thread and returned on another, several at once; the sanitizer builds check the hand-offs.
TEST(ObjectPool, ElementsTravelBetweenThreads) {
    BytePool pool(2, false, size_t{8});
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto element = pool.acquire();
                element->assign(8, static_cast<unsigned char>(t));
                // Moving the pointer into the inner thread leaves element empty, so the last
                // reference is dropped there and not on the thread that acquired it. The join
                // keeps each outer thread to one element at a time, so at most four are out and
                // the pool of two has to grow when more than two are.
                std::thread([moved = std::move(element)]() mutable { moved.reset(); }).join();
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace orvane
