#pragma once
// Sorted lists of half-open key ranges, each carrying a value: the character
// sets of the regular-expression engine and the transition tables of its
// deterministic states. Also NodeIdSet, the set of automaton node ids.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class K, class V>
struct TCLookupRange {
    K lo;  // first key of the range
    K hi;  // one past the last key
    V value;

    bool operator==(const TCLookupRange&) const = default;
};

// Keys in [lo, hi) map to value; ranges sorted by lo, never overlapping, and
// two touching ranges never carry the same value (so every mapping has
// exactly one form).
template <class K, class V>
class TCRangeList {
public:
    using Range = TCLookupRange<K, V>;

    // Every key in [lo, hi) takes the value; other keys keep theirs.
    void Add(K prmLo, K prmHi, V prmValue) {
        if (!(prmLo < prmHi)) {
            return;
        }
        auto [first, last] = OverlapOf(prmLo, prmHi);
        Range pieces[3];
        size_t count = 0;
        if (first != last && first->lo < prmLo) {
            pieces[count++] = Range{first->lo, prmLo, first->value};
        }
        pieces[count++] = Range{prmLo, prmHi, prmValue};
        if (first != last && prmHi < (last - 1)->hi) {
            pieces[count++] = Range{prmHi, (last - 1)->hi, (last - 1)->value};
        }
        Splice(first, last, pieces, count);
    }

    // No key in [lo, hi) is a member afterwards; other keys keep their values.
    void Remove(K prmLo, K prmHi) {
        if (!(prmLo < prmHi)) {
            return;
        }
        auto [first, last] = OverlapOf(prmLo, prmHi);
        if (first == last) {
            return;
        }
        Range pieces[2];
        size_t count = 0;
        if (first->lo < prmLo) {
            pieces[count++] = Range{first->lo, prmLo, first->value};
        }
        if (prmHi < (last - 1)->hi) {
            pieces[count++] = Range{prmHi, (last - 1)->hi, (last - 1)->value};
        }
        Splice(first, last, pieces, count);
    }

    // The range holding the key, or null when none does.
    const Range* Find(K prmKey) const {
        auto it = std::upper_bound(itsRanges.begin(), itsRanges.end(), prmKey,
                                   [](K key, const Range& r) { return key < r.hi; });
        if (it != itsRanges.end() && !(prmKey < it->lo)) {
            return &*it;
        }
        return nullptr;
    }

    const std::vector<Range>& Ranges() const { return itsRanges; }
    bool IsEmpty() const { return itsRanges.empty(); }
    void Clear() { itsRanges.clear(); }
    void Reserve(size_t prmCount) { itsRanges.reserve(prmCount); }
    bool operator==(const TCRangeList& prmOther) const { return itsRanges == prmOther.itsRanges; }

protected:
    std::vector<Range> itsRanges;

private:
    using Iter = typename std::vector<Range>::iterator;

    // The ranges that share at least one key with [lo, hi).
    std::pair<Iter, Iter> OverlapOf(K prmLo, K prmHi) {
        Iter first = std::upper_bound(itsRanges.begin(), itsRanges.end(), prmLo,
                                      [](K key, const Range& r) { return key < r.hi; });
        Iter last = first;
        while (last != itsRanges.end() && last->lo < prmHi) {
            ++last;
        }
        return {first, last};
    }

    // Replaces [first, last) by the pieces, merging touching equal values.
    void Splice(Iter prmFirst, Iter prmLast, Range* prmPieces, size_t prmCount) {
        size_t at = static_cast<size_t>(prmFirst - itsRanges.begin());
        size_t end = static_cast<size_t>(prmLast - itsRanges.begin());
        Range merged[3];
        size_t count = 0;
        for (size_t i = 0; i < prmCount; ++i) {
            if (count > 0 && merged[count - 1].hi == prmPieces[i].lo && merged[count - 1].value == prmPieces[i].value) {
                merged[count - 1].hi = prmPieces[i].hi;
            } else {
                merged[count++] = prmPieces[i];
            }
        }
        if (count > 0 && at > 0 && itsRanges[at - 1].hi == merged[0].lo && itsRanges[at - 1].value == merged[0].value) {
            merged[0].lo = itsRanges[at - 1].lo;
            --at;
        }
        if (count > 0 && end < itsRanges.size() && itsRanges[end].lo == merged[count - 1].hi &&
            itsRanges[end].value == merged[count - 1].value) {
            merged[count - 1].hi = itsRanges[end].hi;
            ++end;
        }
        size_t common = std::min(count, end - at);
        std::copy(merged, merged + common, itsRanges.begin() + static_cast<ptrdiff_t>(at));
        if (count > common) {
            itsRanges.insert(itsRanges.begin() + static_cast<ptrdiff_t>(at + common), merged + common, merged + count);
        } else {
            itsRanges.erase(itsRanges.begin() + static_cast<ptrdiff_t>(at + common),
                            itsRanges.begin() + static_cast<ptrdiff_t>(end));
        }
    }
};

// A set of keys: the ranges with value true are its members.
template <class K>
class TCRangeSet : public TCRangeList<K, bool> {
public:
    using Base = TCRangeList<K, bool>;
    using Base::Base;

    void Subtract(const TCRangeSet& prmOther) {
        for (const auto& r : prmOther.Ranges()) {
            this->Remove(r.lo, r.hi);
        }
    }

    bool Contains(K prmKey) const {
        const auto* r = this->Find(prmKey);
        return r != nullptr && r->value;
    }

    // Number of member keys.
    size_t Size() const {
        size_t total = 0;
        for (const auto& r : this->Ranges()) {
            if (r.value) {
                total += static_cast<size_t>(r.hi - r.lo);
            }
        }
        return total;
    }

    static bool Intersects(const TCRangeSet& prmA, const TCRangeSet& prmB) {
        bool found = false;
        WalkOverlaps(prmA, prmB, [&](K, K) {
            found = true;
            return false;
        });
        return found;
    }

    // Adds to out every key that is a member of both a and b.
    static void Intersection(TCRangeSet& prmOut, const TCRangeSet& prmA, const TCRangeSet& prmB) {
        WalkOverlaps(prmA, prmB, [&](K lo, K hi) {
            prmOut.Add(lo, hi, true);
            return true;
        });
    }

private:
    // Calls visit(lo, hi) for each overlap of member ranges, in key order,
    // until visit returns false.
    template <class F>
    static void WalkOverlaps(const TCRangeSet& prmA, const TCRangeSet& prmB, F prmVisit) {
        const auto& a = prmA.Ranges();
        const auto& b = prmB.Ranges();
        size_t i = 0;
        size_t j = 0;
        while (i < a.size() && j < b.size()) {
            if (!a[i].value) {
                ++i;
                continue;
            }
            if (!b[j].value) {
                ++j;
                continue;
            }
            K lo = std::max(a[i].lo, b[j].lo);
            K hi = std::min(a[i].hi, b[j].hi);
            if (lo < hi && !prmVisit(lo, hi)) {
                return;
            }
            if (a[i].hi < b[j].hi) {
                ++i;
            } else {
                ++j;
            }
        }
    }
};

// Set of 16-bit code units. Its ranges end below 0xFFFF (exclusive), so the
// unit 0xFFFF is never a member.
class TCUWCharSet : public TCRangeSet<unsigned short> {
public:
    void Union(const TCUWCharSet& prmOther) {
        if (&prmOther == this) {
            return;
        }
        for (const auto& r : prmOther.Ranges()) {
            if (r.value) {
                Add(r.lo, r.hi, true);
            }
        }
    }
};

// Set of automaton node ids: ids below 128 in a bitmap, the others in an
// ordered overflow list that exists from the first such id on.
class NodeIdSet {
public:
    NodeIdSet() = default;
    NodeIdSet(const NodeIdSet& prmOther);
    NodeIdSet& operator=(const NodeIdSet& prmOther);
    NodeIdSet(NodeIdSet&&) noexcept = default;
    NodeIdSet& operator=(NodeIdSet&&) noexcept = default;

    bool Insert(uint32_t prmId);
    bool Contains(uint32_t prmId) const;
    bool Union(const NodeIdSet& prmOther);
    void Assign(const NodeIdSet& prmOther);
    bool IsEmpty() const;
    bool HasOverflow() const { return itsOverflow != nullptr; }

    // The next bitmap member above v (v from -1 to 126); -1 when none.
    int NextMember(int prmV) const;

    // Visits every id in ascending order.
    template <class F>
    void ForEach(F prmVisit) const {
        for (int v = NextMember(-1); v >= 0; v = NextMember(v)) {
            prmVisit(static_cast<uint32_t>(v));
        }
        if (itsOverflow) {
            for (uint32_t id : *itsOverflow) {
                prmVisit(id);
            }
        }
    }

    std::vector<uint32_t> Members() const;

    bool operator<(const NodeIdSet& prmOther) const;
    bool operator==(const NodeIdSet& prmOther) const;

private:
    uint32_t itsBits[4] = {0, 0, 0, 0};
    std::unique_ptr<std::vector<uint32_t>> itsOverflow;  // sorted, no duplicates
};
