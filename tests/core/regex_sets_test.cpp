// Range sets, transition tables and node-id sets of the regex engine.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "TCRangeSet.h"
#include "TCRegEx.h"

namespace {

using Ranges = std::vector<std::pair<unsigned, unsigned>>;

// Adds the ranges in the order given, which lets a test check that the order does not matter. The
// upper bound is exclusive: {0x61, 0x62} holds the single unit 0x61.
TCUWCharSet SetOf(const Ranges& prmRanges) {
    TCUWCharSet set;
    for (auto [lo, hi] : prmRanges) {
        set.Add(static_cast<unsigned short>(lo), static_cast<unsigned short>(hi), true);
    }
    return set;
}

// Drops the value of each range after checking that it is true, so the expectations can be written
// as plain bounds.
Ranges RangesOf(const TCUWCharSet& prmSet) {
    Ranges out;
    for (const auto& r : prmSet.Ranges()) {
        EXPECT_TRUE(r.value);
        out.emplace_back(r.lo, r.hi);
    }
    return out;
}

NodeIdSet IdsOf(std::initializer_list<uint32_t> prmIds) {
    NodeIdSet set;
    for (uint32_t id : prmIds) {
        set.Insert(id);
    }
    return set;
}

TEST(RegexRangeSet, AddKeepsOneCanonicalForm) {
    struct Case {
        Ranges adds;
        Ranges expected;
    };
    // Overlapping and touching ranges must merge, in either order of adding: {20, 30} closes the
    // gap between {10, 20} and {30, 40}. Ranges with a gap stay apart and sorted. {5, 5} is empty
    // because the upper bound is exclusive, so it leaves no entry.
    const Case cases[] = {
        {{{0x61, 0x62}, {0x62, 0x63}}, {{0x61, 0x63}}},
        {{{0x62, 0x63}, {0x61, 0x62}}, {{0x61, 0x63}}},
        {{{10, 20}, {30, 40}, {15, 35}}, {{10, 40}}},
        {{{10, 20}, {30, 40}, {20, 30}}, {{10, 40}}},
        {{{10, 20}, {30, 40}, {22, 25}}, {{10, 20}, {22, 25}, {30, 40}}},
        {{{10, 40}, {20, 30}}, {{10, 40}}},
        {{{20, 30}, {10, 40}}, {{10, 40}}},
        {{{30, 40}, {10, 20}, {0, 5}}, {{0, 5}, {10, 20}, {30, 40}}},
        {{{0, 0xFFFF}, {0x41, 0x42}}, {{0, 0xFFFF}}},
        {{{5, 5}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RangesOf(SetOf(c.adds)), c.expected);
    }
}

TEST(RegexRangeSet, AddWithOtherValueSplitsAndMerges) {
    TCRangeList<unsigned short, int> list;
    list.Add(0, 100, 1);
    // The later value wins where ranges overlap, which cuts the first range in three. Setting 40
    // to 60 back to 1 must join the pieces again, as neighbours with equal values may not stay
    // separate.
    list.Add(40, 60, 2);
    using R = TCLookupRange<unsigned short, int>;
    EXPECT_EQ(list.Ranges(), (std::vector<R>{{0, 40, 1}, {40, 60, 2}, {60, 100, 1}}));
    list.Add(40, 60, 1);
    EXPECT_EQ(list.Ranges(), (std::vector<R>{{0, 100, 1}}));
    // This range overwrites the tail from 90 and extends the list to 120; the next one overwrites
    // the front up to 10. Value 1 keeps 10 to 90.
    list.Add(90, 120, 3);
    list.Add(0, 10, 3);
    EXPECT_EQ(list.Ranges(), (std::vector<R>{{0, 10, 3}, {10, 90, 1}, {90, 120, 3}}));
}

TEST(RegexRangeSet, RemoveAndSubtract) {
    TCUWCharSet all = SetOf({{0, 0xFFFF}});
    // Removes the single unit 0x78 from the middle, leaving a range on each side of it.
    all.Remove(0x78, 0x79);
    EXPECT_EQ(RangesOf(all), (Ranges{{0, 0x78}, {0x79, 0xFFFF}}));

    TCUWCharSet low = SetOf({{0, 0x70}});
    low.Remove(0x61, 0x7B);
    EXPECT_EQ(RangesOf(low), (Ranges{{0, 0x61}}));

    TCUWCharSet several = SetOf({{0, 10}, {20, 30}, {40, 50}});
    // One removal across three ranges cuts the first at 5, drops the second and leaves the third
    // starting at 45.
    several.Remove(5, 45);
    EXPECT_EQ(RangesOf(several), (Ranges{{0, 5}, {45, 50}}));

    TCUWCharSet disjoint = SetOf({{10, 20}});
    disjoint.Subtract(SetOf({{30, 40}, {0, 5}}));
    EXPECT_EQ(RangesOf(disjoint), (Ranges{{10, 20}}));

    TCUWCharSet covered = SetOf({{10, 20}, {25, 26}});
    covered.Subtract(SetOf({{0, 100}}));
    EXPECT_TRUE(covered.IsEmpty());
}

TEST(RegexRangeSet, IntersectionAndUnion) {
    TCUWCharSet letters = SetOf({{0x61, 0x7B}});
    TCUWCharSet digits = SetOf({{0x30, 0x3A}});
    TCUWCharSet out;
    TCUWCharSet::Intersection(out, letters, digits);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(TCUWCharSet::Intersects(letters, digits));

    TCUWCharSet a = SetOf({{0x41, 0x5B}});
    TCUWCharSet b = SetOf({{0x4D, 0x62}});
    TCUWCharSet both;
    TCUWCharSet::Intersection(both, a, b);
    EXPECT_EQ(RangesOf(both), (Ranges{{0x4D, 0x5B}}));
    EXPECT_TRUE(TCUWCharSet::Intersects(a, b));

    TCUWCharSet many;
    // One range can meet several of the other set: {5, 25} yields {5, 10} and {20, 25}, and {29,
    // 41} yields {29, 30} and {40, 41}. Each piece runs from the larger lower bound to the smaller
    // upper bound.
    TCUWCharSet::Intersection(many, SetOf({{0, 10}, {20, 30}, {40, 50}}), SetOf({{5, 25}, {29, 41}}));
    EXPECT_EQ(RangesOf(many), (Ranges{{5, 10}, {20, 25}, {29, 30}, {40, 41}}));

    TCUWCharSet self = SetOf({{1, 3}, {7, 9}});
    // The argument is the object being changed, so the union must cope with its source being
    // modified as it goes.
    self.Union(self);
    EXPECT_EQ(RangesOf(self), (Ranges{{1, 3}, {7, 9}}));
    self.Union(SetOf({{3, 7}}));
    EXPECT_EQ(RangesOf(self), (Ranges{{1, 9}}));
}

TEST(RegexTransitions, LookupFindsRangeOrDefault) {
    TCRegExState first(0, false);
    TCRegExState second(1, true);
    TCDFATransitions table;
    table.Add(0x61, 0x64, &first);
    table.Add(0x70, 0x71, &second);
    // It touches the first range and has the same target, so the two merge and the table keeps two
    // ranges. 0x66 is the exclusive end and finds no state.
    table.Add(0x64, 0x66, &first);
    ASSERT_EQ(table.Ranges().size(), 2u);
    EXPECT_EQ(table.Lookup(0x61), &first);
    EXPECT_EQ(table.Lookup(0x65), &first);
    EXPECT_EQ(table.Lookup(0x66), nullptr);
    EXPECT_EQ(table.Lookup(0x70), &second);
    EXPECT_EQ(table.Lookup(0x71), nullptr);
    EXPECT_EQ(table.Lookup(0x10), nullptr);
}

// Ids from 128 up go to an overflow list, smaller ones to a fixed part. Members returns both parts
// in ascending order, whereas NextMember walks just the fixed part: after 127 it returns -1
// although 128 is present.
TEST(RegexNodeIdSet, InsertContainsAndOverflow) {
    NodeIdSet set;
    EXPECT_TRUE(set.Insert(5));
    EXPECT_FALSE(set.Insert(5));
    EXPECT_FALSE(set.HasOverflow());
    EXPECT_TRUE(set.Insert(200));
    EXPECT_TRUE(set.HasOverflow());
    EXPECT_TRUE(set.Contains(200));
    EXPECT_FALSE(set.Contains(199));
    EXPECT_TRUE(set.Insert(127));
    EXPECT_TRUE(set.Insert(128));
    EXPECT_EQ(set.Members(), (std::vector<uint32_t>{5, 127, 128, 200}));
    EXPECT_EQ(set.NextMember(-1), 5);
    EXPECT_EQ(set.NextMember(5), 127);
    EXPECT_EQ(set.NextMember(127), -1);
    EXPECT_EQ(set.NextMember(-2), -1);
}

TEST(RegexNodeIdSet, UnionReportsChange) {
    NodeIdSet one = IdsOf({1});
    EXPECT_FALSE(one.Union(IdsOf({1})));
    EXPECT_TRUE(one.Union(IdsOf({2})));
    EXPECT_EQ(one.Members(), (std::vector<uint32_t>{1, 2}));

    NodeIdSet emptyOverflow = IdsOf({300});
    NodeIdSet cleared;
    cleared.Assign(IdsOf({1}));
    NodeIdSet withEmpty;
    withEmpty.Assign(emptyOverflow);
    withEmpty.Assign(IdsOf({}));  // keeps its (now empty) overflow list
    EXPECT_TRUE(withEmpty.HasOverflow());
    EXPECT_TRUE(withEmpty.IsEmpty());
    // The union counts as a change though no member is added: the target takes over the existence
    // of the overflow list, which the ordering below also distinguishes.
    EXPECT_TRUE(cleared.Union(withEmpty));
    EXPECT_TRUE(cleared.HasOverflow());

    NodeIdSet big = IdsOf({130, 150});
    EXPECT_FALSE(big.Union(IdsOf({150})));
    EXPECT_TRUE(big.Union(IdsOf({140, 4})));
    EXPECT_EQ(big.Members(), (std::vector<uint32_t>{4, 130, 140, 150}));
}

// Sets are not ordered by their smallest id: {32} comes before {31}. That fits a comparison of
// 32-id bit words from the lowest up, where {32} leaves the first word 0. On equal fixed parts, a
// set without an overflow list precedes one with an empty list, and two lists compare element by
// element, so {200, 300} comes before {201}.
TEST(RegexNodeIdSet, Ordering) {
    EXPECT_TRUE(IdsOf({0}) < IdsOf({1}));
    EXPECT_TRUE(IdsOf({32}) < IdsOf({31}));
    NodeIdSet withEmpty = IdsOf({1, 500});
    withEmpty.Assign(IdsOf({1}));
    EXPECT_TRUE(IdsOf({1}) < withEmpty);
    EXPECT_FALSE(withEmpty < IdsOf({1}));
    EXPECT_TRUE(IdsOf({1, 200}) < IdsOf({1, 200, 300}));
    EXPECT_TRUE(IdsOf({1, 200, 300}) < IdsOf({1, 201}));
    EXPECT_TRUE(IdsOf({7, 140}) == IdsOf({140, 7}));
}

}  // namespace
