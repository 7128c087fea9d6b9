/*
 * Tests the map from handles to reference-counted objects: its growth, its ownership of entries,
 * and its use by several threads. Values are chosen so that a found entry shows which insertion it
 * came from. The map holds a reference to what it files, and removal passes that reference on to
 * the caller.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "APIHandleMap.h"

namespace {

class Entry : public APIBase {
public:
    explicit Entry(int prmValue) : value(prmValue) {}
    int value;
};

}  // namespace

TEST(HandleMap, ManyEntriesSurviveGrowthRemovalAndReinsertion) {
    APIHandleMap<Entry> map;
    constexpr APIHandle kCount = 5000;
    for (APIHandle handle = 1; handle <= kCount; ++handle)
        ASSERT_TRUE(map.Insert(handle * 8, TCPtr<Entry>(new Entry(static_cast<int>(handle)))));
    // Removes the odd numbers, which are keys 8, 24, 40 and so on. Of 5000 entries 2500 stay,
    // which equals kCount / 2 because kCount is even.
    for (APIHandle handle = 1; handle <= kCount; handle += 2) EXPECT_TRUE(map.Remove(handle * 8));
    EXPECT_EQ(map.Size(), kCount / 2);
    for (APIHandle handle = 1; handle <= kCount; ++handle) {
        TCPtr<Entry> found = map.Find(handle * 8);
        if (handle % 2 == 1) {
            EXPECT_FALSE(found) << handle;
        } else {
            ASSERT_TRUE(found) << handle;
            EXPECT_EQ(found->value, static_cast<int>(handle));
        }
    }
    // Removed keys can be filed again; new keys keep coming after many removals.
    for (APIHandle handle = 1; handle <= kCount; handle += 2)
        EXPECT_TRUE(map.Insert(handle * 8, TCPtr<Entry>(new Entry(-1))));
    for (APIHandle handle = kCount + 1; handle <= 2 * kCount; ++handle)
        EXPECT_TRUE(map.Insert(handle * 8, TCPtr<Entry>(new Entry(0))));
    EXPECT_EQ(map.Size(), 2 * kCount);
    // Key 8 belongs to number 1, which was removed and filed again with -1. Key 16 belongs to
    // number 2 and was never removed, so it comes second in handle order and still holds 2.
    EXPECT_EQ(map.Find(8)->value, -1);

    std::vector<TCPtr<Entry>> all = map.TakeAll();
    ASSERT_EQ(all.size(), 2 * kCount);
    EXPECT_EQ(all.front()->value, -1);  // handle order
    EXPECT_EQ(all[1]->value, 2);
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_FALSE(map.Find(16));
}

TEST(HandleMap, RemovalHandsTheReferenceToTheCaller) {
    APIHandleMap<Entry> map;
    Entry* entryP = new Entry(5);
    map.Insert(4, TCPtr<Entry>(entryP));
    EXPECT_FALSE(map.Insert(4, TCPtr<Entry>(new Entry(6))));  // the first stays
    // The handle matches but the object does not, so the entry must stay for the next call to
    // remove.
    EXPECT_FALSE(map.RemoveIfSame(4, nullptr));
    TCPtr<Entry> removed = map.RemoveIfSame(4, entryP);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->GetCount(), 1u);                       // only the caller holds it now
    EXPECT_FALSE(map.Insert(0, TCPtr<Entry>(new Entry(1))));  // 0 names no object
    EXPECT_FALSE(map.Contains(0));
}

// More threads than reader stripes: threads that share a stripe still read and
// change the map safely (meant for the tsan build).
TEST(HandleMap, MoreThreadsThanStripesReadAndChangeTogether) {
    APIHandleMap<Entry> map;
    constexpr APIHandle kSteady = 1000;
    for (APIHandle handle = 1; handle <= kSteady; ++handle)
        map.Insert(handle, TCPtr<Entry>(new Entry(static_cast<int>(handle))));
    const unsigned threadCount = APIReaderStripes::kCount + 8;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&map, t] {
            // Thread 0 uses key 1001, thread 1 key 1002, and so on. No two threads insert the same
            // key, and each round removes its key again, so every Insert must succeed.
            const APIHandle own = kSteady + 1 + t;
            for (int round = 0; round < 20; ++round) {
                EXPECT_TRUE(map.Insert(own, TCPtr<Entry>(new Entry(-1))));
                // The start is shifted by the thread number: thread 0 reads 1, 98, 195 and so on
                // up to 971. These entries are never removed, so a miss would be an error of the
                // map.
                for (APIHandle handle = 1 + t; handle <= kSteady; handle += 97) {
                    TCPtr<Entry> found = map.Find(handle);
                    ASSERT_TRUE(found);
                    EXPECT_EQ(found->value, static_cast<int>(handle));
                }
                EXPECT_TRUE(map.RemoveIfSame(own, map.Find(own).Get()));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(map.Size(), size_t{kSteady});
}
