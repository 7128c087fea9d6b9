/*
 * Keeps a set of 32-bit ids in two parts: four words hold one bit for each id below 128, and a
 * sorted vector, allocated once a larger id has to be stored, holds the rest. Insertion, lookup
 * and merging rely on that vector staying sorted and free of duplicates. The ordering compares the
 * bits first and then the vectors, which lets a set serve as a map key, and equality is derived
 * from that ordering.
 */
#include "TCRangeSet.h"

#include <bit>

NodeIdSet::NodeIdSet(const NodeIdSet& prmOther) {
    std::copy(prmOther.itsBits, prmOther.itsBits + 4, itsBits);
    if (prmOther.itsOverflow) {
        itsOverflow = std::make_unique<std::vector<uint32_t>>(*prmOther.itsOverflow);
    }
}

NodeIdSet& NodeIdSet::operator=(const NodeIdSet& prmOther) {
    if (this != &prmOther) {
        std::copy(prmOther.itsBits, prmOther.itsBits + 4, itsBits);
        if (prmOther.itsOverflow) {
            itsOverflow = std::make_unique<std::vector<uint32_t>>(*prmOther.itsOverflow);
        } else {
            itsOverflow.reset();
        }
    }
    return *this;
}

// Returns true only when the id was not there yet. Id 70 sets bit 6 of word 2; id 200 goes into
// the overflow vector at its sorted place.
bool NodeIdSet::Insert(uint32_t prmId) {
    if (prmId < 128) {
        uint32_t mask = 1u << (prmId % 32);
        uint32_t& word = itsBits[prmId / 32];
        bool added = (word & mask) == 0;
        word |= mask;
        return added;
    }
    if (!itsOverflow) {
        itsOverflow = std::make_unique<std::vector<uint32_t>>();
    }
    auto it = std::lower_bound(itsOverflow->begin(), itsOverflow->end(), prmId);
    if (it != itsOverflow->end() && *it == prmId) {
        return false;
    }
    itsOverflow->insert(it, prmId);
    return true;
}

bool NodeIdSet::Contains(uint32_t prmId) const {
    if (prmId < 128) {
        return (itsBits[prmId / 32] & (1u << (prmId % 32))) != 0;
    }
    return itsOverflow && std::binary_search(itsOverflow->begin(), itsOverflow->end(), prmId);
}

bool NodeIdSet::Union(const NodeIdSet& prmOther) {
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        uint32_t merged = itsBits[i] | prmOther.itsBits[i];
        changed = changed || merged != itsBits[i];
        itsBits[i] = merged;
    }
    // The pointer comparison skips a set merged with itself, which can gain nothing.
    if (prmOther.itsOverflow && prmOther.itsOverflow.get() != itsOverflow.get()) {
        if (!itsOverflow) {
            itsOverflow = std::make_unique<std::vector<uint32_t>>(*prmOther.itsOverflow);
            return true;
        }
        const auto& theirs = *prmOther.itsOverflow;
        auto& mine = *itsOverflow;
        // The inclusion test avoids building a new vector when the other set brings no new large
        // id.
        if (!std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end())) {
            std::vector<uint32_t> merged;
            merged.reserve(mine.size() + theirs.size());
            std::set_union(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(merged));
            mine.swap(merged);
            changed = true;
        }
    }
    return changed;
}

void NodeIdSet::Assign(const NodeIdSet& prmOther) {
    if (this == &prmOther) {
        return;
    }
    std::copy(prmOther.itsBits, prmOther.itsBits + 4, itsBits);
    if (prmOther.itsOverflow) {
        if (itsOverflow) {
            *itsOverflow = *prmOther.itsOverflow;
        } else {
            itsOverflow = std::make_unique<std::vector<uint32_t>>(*prmOther.itsOverflow);
        }
    } else if (itsOverflow) {
        // The emptied vector keeps its capacity for later inserts, whereas the assignment operator
        // frees it.
        itsOverflow->clear();
    }
}

bool NodeIdSet::IsEmpty() const {
    return (itsBits[0] | itsBits[1] | itsBits[2] | itsBits[3]) == 0 && (!itsOverflow || itsOverflow->empty());
}

// Searches the bit words only, so ids from 128 up are never returned. An argument of -1 starts the
// search, and a result of -1 ends it. With members 3 and 40, NextMember(3) masks off bits 0 to 3
// of word 0, finds nothing left there and returns 40 from bit 8 of word 1.
int NodeIdSet::NextMember(int prmV) const {
    if (prmV < -1 || prmV > 126) {
        return -1;
    }
    int next = prmV + 1;
    int word = next / 32;
    uint32_t bits = itsBits[word] & (~0u << (next % 32));
    while (true) {
        if (bits != 0) {
            return word * 32 + std::countr_zero(bits);
        }
        if (++word == 4) {
            return -1;
        }
        bits = itsBits[word];
    }
}

std::vector<uint32_t> NodeIdSet::Members() const {
    std::vector<uint32_t> out;
    ForEach([&](uint32_t id) { out.push_back(id); });
    return out;
}

bool NodeIdSet::operator<(const NodeIdSet& prmOther) const {
    for (int i = 0; i < 4; ++i) {
        if (itsBits[i] != prmOther.itsBits[i]) {
            return itsBits[i] < prmOther.itsBits[i];
        }
    }
    // A set without an overflow vector sorts before one that has it.
    if (!itsOverflow || !prmOther.itsOverflow) {
        return !itsOverflow && prmOther.itsOverflow;
    }
    return std::lexicographical_compare(itsOverflow->begin(), itsOverflow->end(), prmOther.itsOverflow->begin(),
                                        prmOther.itsOverflow->end());
}

bool NodeIdSet::operator==(const NodeIdSet& prmOther) const { return !(*this < prmOther) && !(prmOther < *this); }
