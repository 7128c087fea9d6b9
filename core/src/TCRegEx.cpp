/*
 * Compiles a regular expression's syntax tree into a deterministic automaton and matches whole
 * texts against it. The constructor runs the stages in a fixed order: the tree becomes a graph of
 * nodes with character and epsilon edges, sets of those nodes become states, states whose answer
 * is settled are marked, and the transitions are flattened into integer tables. Matching uses the
 * tables when they were small enough to build and otherwise walks the states' range lists;
 * multibyte text is decoded on the way and takes the walk, except in the plain "C" locale. A
 * pattern that exceeds a limit leaves an automaton that matches nothing.
 */
#include "TCRegEx.h"

#include <langinfo.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

#include "TCRegExMbDecode.h"

namespace {

using NFANode = TCNFANode<unsigned short>;
using NFA = std::vector<std::unique_ptr<NFANode>>;

// Both codes are negative while real table entries are zero or more, so the match loops need a
// single sign test per step to notice that the outcome is settled.
constexpr int32_t kDead = -1;
constexpr int32_t kStopMatch = -2;
// Work allowed for one compile (closure members and partition steps), so
// that a hostile pattern cannot hold the compiling thread for long.
constexpr uint64_t kWorkBudget = 50'000'000;
// Largest flat match table, in entries; larger automata match through their
// range tables.
constexpr size_t kMaxTableEntries = size_t{1} << 22;

// Thrown from any depth of the build when a node, state or work limit is hit; the TCRegEx
// constructor catches it.
struct OverLimit {};

}  // namespace

// Builds the automata of one expression; throws OverLimit when the pattern
// needs more than the engine allows.
class TCRegEx::Builder {
public:
    explicit Builder(std::vector<std::unique_ptr<TCRegExState>>& prmStates) : itsStates(prmStates) {
        itsNFA.reserve(128);
    }

    NFA& Nodes() { return itsNFA; }

    // A node's id is its index in itsNFA, which the closure and state building rely on. The nodes
    // are held by pointer, so the returned address stays valid while the vector grows.
    NFANode* NewNFANode() {
        if (itsNFA.size() >= TCRegExLimits::kMaxNFANodes) {
            throw OverLimit{};
        }
        itsNFA.push_back(std::make_unique<NFANode>(static_cast<uint32_t>(itsNFA.size())));
        return itsNFA.back().get();
    }

    void AddEpsilon(NFANode* prmFrom, const NFANode* prmTo) {
        prmFrom->epsilon.Insert(prmTo->id);
        // A closure computed earlier no longer covers the new edge, so the node is marked for
        // computing again.
        prmFrom->closureDone = false;
    }

    // Adds paths from prmFrom to prmTo that spell the texts matched by prmNode. Both end nodes
    // belong to the caller and may be shared with neighbouring fragments.
    void BuildFragment(const TCRegExSyntaxNode& prmNode, NFANode* prmFrom, NFANode* prmTo) {
        switch (prmNode.NodeType()) {
            case TCRegExSyntaxNode::CharSet:
                BuildCharSetFragment(static_cast<const TCRegExSyntaxNodeCharSet&>(prmNode), prmFrom, prmTo);
                break;
            case TCRegExSyntaxNode::Repeat:
                BuildRepeatFragment(static_cast<const TCRegExSyntaxNodeRepeat&>(prmNode), prmFrom, prmTo);
                break;
            case TCRegExSyntaxNode::Sequence: BuildSequenceFragment(prmNode, prmFrom, prmTo); break;
            case TCRegExSyntaxNode::Alternate: BuildAlternateFragment(prmNode, prmFrom, prmTo); break;
        }
    }

    void BuildDFA();

private:
    void BuildCharSetFragment(const TCRegExSyntaxNodeCharSet& prmNode, NFANode* prmFrom, NFANode* prmTo) {
        // There is one edge per target, so a second character set between the same two nodes is
        // merged into the first.
        auto it = prmFrom->edges.find(prmTo->id);
        if (it != prmFrom->edges.end()) {
            it->second.Union(prmNode);
        } else {
            prmFrom->edges.emplace(prmTo->id, static_cast<const TCUWCharSet&>(prmNode));
        }
    }

    // The operands of a run of nested sequence (or alternative) nodes, in
    // left-to-right order.
    static std::vector<const TCRegExSyntaxNode*> Flatten(const TCRegExSyntaxNode& prmNode) {
        std::vector<const TCRegExSyntaxNode*> items;
        // An explicit stack keeps a long chain of operands from recursing deeply. The second
        // operand is pushed first so that the first is popped first: ((ab)c) gives a, b, c.
        std::vector<const TCRegExSyntaxNode*> work{&prmNode};
        while (!work.empty()) {
            const TCRegExSyntaxNode* node = work.back();
            work.pop_back();
            if (node->NodeType() == prmNode.NodeType()) {
                work.push_back(node->SecondOperand().get());
                work.push_back(node->FirstOperand().get());
            } else {
                items.push_back(node);
            }
        }
        return items;
    }

    void BuildSequenceFragment(const TCRegExSyntaxNode& prmNode, NFANode* prmFrom, NFANode* prmTo) {
        auto items = Flatten(prmNode);
        NFANode* current = prmFrom;
        for (size_t i = 0; i < items.size(); ++i) {
            // The last item ends at prmTo, so n items need n-1 new nodes between them.
            NFANode* next = i + 1 == items.size() ? prmTo : NewNFANode();
            BuildFragment(*items[i], current, next);
            current = next;
        }
    }

    void BuildAlternateFragment(const TCRegExSyntaxNode& prmNode, NFANode* prmFrom, NFANode* prmTo) {
        // Every branch starts at prmFrom and ends at a node of its own. For a|b between nodes 0
        // and 1, new nodes 2 and 3 take the edges 0-a->2 and 0-b->3, and epsilon edges lead from
        // both to 1.
        for (const TCRegExSyntaxNode* branch : Flatten(prmNode)) {
            NFANode* end = NewNFANode();
            BuildFragment(*branch, prmFrom, end);
            AddEpsilon(end, prmTo);
        }
    }

    // Unbounded repeats loop through nodes of their own, never through the
    // fragment's end node: that node may also be entered by an epsilon edge
    // that skips an enclosing operand, and a loop hung on it would accept the
    // repeat without the rest of that operand (as y for (xy*)?).
    void BuildRepeatFragment(const TCRegExSyntaxNodeRepeat& prmNode, NFANode* prmFrom, NFANode* prmTo) {
        const TCRegExSyntaxNode& child = *prmNode.FirstOperand();
        uint32_t min = prmNode.min;
        uint32_t max = prmNode.max;
        // An inverted range such as {3,2} adds no path, so this fragment cannot be passed.
        if (max < min) {
            return;
        }
        if (max == TCRegExSyntaxNodeRepeat::kUnbounded) {
            if (min == 0) {
                // For a* between nodes 0 and 1 the new node 2 carries the edge 2-a->2, with
                // epsilon edges 0->2 and 2->1. Zero rounds pass straight through.
                NFANode* loop = NewNFANode();
                AddEpsilon(prmFrom, loop);
                BuildFragment(child, loop, loop);
                AddEpsilon(loop, prmTo);
                return;
            }
            // Copies 1 to min-1 in a row, then the last copy with a loop back
            // to its own start; a first copy that repeats starts at a new node,
            // since the fragment's start may begin other fragments too.
            NFANode* current = prmFrom;
            if (min == 1) {
                current = NewNFANode();
                AddEpsilon(prmFrom, current);
            }
            for (uint32_t i = 0; i + 1 < min; ++i) {
                NFANode* next = NewNFANode();
                BuildFragment(child, current, next);
                current = next;
            }
            // For a+ between nodes 0 and 1 the nodes are 2 (start of the copy) and 3 (its end):
            // 0->2 by epsilon, 2-a->3, then epsilon edges 3->2 to repeat and 3->1 to leave.
            NFANode* end = NewNFANode();
            BuildFragment(child, current, end);
            AddEpsilon(end, current);
            AddEpsilon(end, prmTo);
            return;
        }
        if (min == 0 && max == 1) {
            BuildFragment(child, prmFrom, prmTo);
            AddEpsilon(prmFrom, prmTo);
            return;
        }
        NFANode* current = prmFrom;
        // Lays out max copies in a row and lets the path leave early before each optional one. For
        // {2,4}, copies 0 and 1 are required, and epsilon edges to prmTo start before copies 2 and
        // 3. Each copy builds the child anew, so large counts over large operands run into the
        // node limit.
        for (uint32_t i = 0; i < max; ++i) {
            NFANode* next = i + 1 == max ? prmTo : NewNFANode();
            BuildFragment(child, current, next);
            if (i >= min) {
                AddEpsilon(current, prmTo);
            }
            current = next;
        }
    }

    // The total runs on through closure and state building, so the budget covers both stages
    // together.
    void Charge(uint64_t prmWork) {
        itsWork += prmWork;
        if (itsWork > kWorkBudget) {
            throw OverLimit{};
        }
    }

    // Closure of every node, itself included.
    void ComputeClosures() {
        std::vector<uint32_t> stack;
        for (auto& node : itsNFA) {
            if (node->closureDone) {
                continue;
            }
            NodeIdSet closure;
            // Including the node itself matters: its own character edges must be found when its
            // closure becomes part of a state.
            closure.Insert(node->id);
            stack.assign(1, node->id);
            while (!stack.empty()) {
                const NFANode& from = *itsNFA[stack.back()];
                stack.pop_back();
                from.epsilon.ForEach([&](uint32_t prmId) {
                    if (closure.Insert(prmId)) {
                        stack.push_back(prmId);
                    }
                });
                Charge(1);
            }
            // The closure overwrites the direct epsilon edges in place. Nodes handled later may
            // pass through it, which reaches the same nodes in fewer steps.
            node->epsilon.Assign(closure);
            node->closureDone = true;
        }
    }

    // A state's id is its index in itsStates and later its row number in the match tables.
    TCRegExState* NewDFANode(bool prmAccepting) {
        if (itsStates.size() >= TCRegExLimits::kMaxDFAStates) {
            throw OverLimit{};
        }
        itsStates.push_back(std::make_unique<TCRegExState>(static_cast<uint32_t>(itsStates.size()), prmAccepting));
        return itsStates.back().get();
    }

    // Refers to the state list of the TCRegEx under construction, so states made before an
    // OverLimit stay there until MakeMatchNothing clears them.
    std::vector<std::unique_ptr<TCRegExState>>& itsStates;
    NFA itsNFA;
    uint64_t itsWork = 0;
};

// Subset construction: each state stands for the closed set of nodes that the text read so far can
// have reached, and it accepts if that set holds the final node. A set enters pending only when
// its state is created, so each is expanded once and the loop ends.
void TCRegEx::Builder::BuildDFA() {
    itsStates.clear();
    ComputeClosures();

    struct Entry {
        TCRegExState* state;
        bool processed;
    };
    struct KeyLess {
        bool operator()(const NodeIdSet* prmA, const NodeIdSet* prmB) const { return *prmA < *prmB; }
    };
    // Map elements do not move when others are added, so pending can point at the keys, and
    // references to keys and entries survive later insertions.
    std::map<NodeIdSet, Entry> stateMap;
    std::set<const NodeIdSet*, KeyLess> pending;  // keys not processed yet, in key order

    // Matches the order in which the constructor creates its first two nodes: 0 is the start, 1
    // the final node.
    const uint32_t finalId = 1;
    NodeIdSet startKey(itsNFA[0]->epsilon);
    bool startAccepting = startKey.Contains(finalId);
    // The start state is created first and so gets id 0, where every match begins. Acceptance is
    // read beforehand because the key is moved into the map here.
    auto first = stateMap.emplace(std::move(startKey), Entry{NewDFANode(startAccepting), false}).first;
    pending.insert(&first->first);

    struct Pair {
        TCUWCharSet chars;
        NodeIdSet targets;
    };
    std::vector<Pair> pairs;
    while (!pending.empty()) {
        const NodeIdSet& key = **pending.begin();
        pending.erase(pending.begin());
        Entry& entry = stateMap.find(key)->second;
        entry.processed = true;
        TCRegExState* state = entry.state;

        // Split the outgoing units into disjoint sets, each with the nodes it reaches.
        pairs.clear();
        // Keeps the sets in pairs disjoint, so that a unit leads to exactly one target set. If
        // pairs holds a-m with {5} and an edge h-z to 7 arrives, the result is a-g with {5}, h-m
        // with {5,7} and n-z with {7}.
        key.ForEach([&](uint32_t prmNodeId) {
            for (const auto& [target, chars] : itsNFA[prmNodeId]->edges) {
                TCUWCharSet rest(chars);
                // Pairs appended during this loop are visited too, but they hold only units
                // already taken out of rest, so they no longer intersect it.
                for (size_t i = 0; i < pairs.size() && !rest.IsEmpty(); ++i) {
                    Charge(1);
                    Pair& pair = pairs[i];
                    if (!TCUWCharSet::Intersects(rest, pair.chars)) {
                        continue;
                    }
                    if (rest == pair.chars) {
                        pair.targets.Insert(target);
                        rest.Clear();
                        break;
                    }
                    TCUWCharSet common;
                    TCUWCharSet::Intersection(common, rest, pair.chars);
                    pair.chars.Subtract(common);
                    rest.Subtract(common);
                    // The edge covers the whole old pair, so the pair gets its units back and
                    // gains the target instead of being split.
                    if (pair.chars.IsEmpty()) {
                        pair.chars = std::move(common);
                        pair.targets.Insert(target);
                    } else {
                        NodeIdSet targets(pair.targets);
                        targets.Insert(target);
                        // The append may reallocate pairs, so the reference pair must not be used
                        // after it; the targets were copied beforehand for that reason.
                        pairs.push_back(Pair{std::move(common), std::move(targets)});
                    }
                }
                if (!rest.IsEmpty()) {
                    NodeIdSet targets;
                    targets.Insert(target);
                    pairs.push_back(Pair{std::move(rest), std::move(targets)});
                }
            }
        });

        for (Pair& pair : pairs) {
            // The targets are widened by their closures before the lookup, so different pairs that
            // lead to the same closed set share one state.
            NodeIdSet closed(pair.targets);
            pair.targets.ForEach([&](uint32_t prmNodeId) {
                closed.Union(itsNFA[prmNodeId]->epsilon);
                Charge(1);
            });
            auto found = stateMap.find(closed);
            if (found == stateMap.end()) {
                bool accepting = closed.Contains(finalId);
                TCRegExState* created = NewDFANode(accepting);
                found = stateMap.emplace(std::move(closed), Entry{created, false}).first;
                pending.insert(&found->first);
            }
            for (const auto& range : pair.chars.Ranges()) {
                state->transitions.Add(range.lo, range.hi, found->second.state);
            }
        }
    }
}

TCRegEx::TCRegEx(const TCRegExSyntaxNodePtr& prmTree, bool prmDiagnostic) {
    itsStates.reserve(128);
    try {
        Builder builder(itsStates);
        // The start node must be made first and the final node second, since BuildDFA expects ids
        // 0 and 1.
        NFANode* start = builder.NewNFANode();
        NFANode* final = builder.NewNFANode();
        // Without a tree nothing joins start to final, so no text matches, not even an empty one.
        if (prmTree) {
            builder.BuildFragment(*prmTree, start, final);
        }
        // Dumped before BuildDFA, which replaces the direct epsilon edges with closures.
        if (prmDiagnostic) {
            for (const auto& node : builder.Nodes()) {
                DumpNFANode(std::cout, *node);
            }
        }
        builder.BuildDFA();
    } catch (const OverLimit&) {
        MakeMatchNothing();
    }
    if (prmDiagnostic) {
        for (const auto& state : itsStates) {
            DumpDFANode(std::cout, *state);
        }
        // Flushing here puts the dumps ahead of the printf lines below, which go through another
        // buffer.
        std::cout.flush();
    }
    // An accepting state that returns to itself on one range spanning the units can never change
    // its answer, so matching may stop there with success. The upper end of a range is exclusive,
    // and a range from 0 that reaches 0xFFFE counts as spanning them all.
    for (auto& state : itsStates) {
        state->stop = false;
        if (state->accepting) {
            for (const auto& range : state->transitions.Ranges()) {
                if (range.lo == 0 && range.hi >= 0xFFFE && range.value == state.get()) {
                    state->stop = true;
                }
            }
        }
        if (prmDiagnostic) {
            std::printf("Node %d : %s\n", static_cast<int>(state->id), state->stop ? "STOP" : "Continue");
        }
    }
    if (prmDiagnostic) {
        std::fflush(stdout);
    }
    // Must follow the loop above, because the tables encode the stop flags.
    BuildMatchTable();
}

TCRegEx::~TCRegEx() = default;

// Leaves one state that neither accepts nor leads anywhere. The list must not be empty, as
// matching reads its first element.
void TCRegEx::MakeMatchNothing() {
    itsStates.clear();
    itsStates.push_back(std::make_unique<TCRegExState>(0, false));
}

// Groups units that behave alike in every state into classes, cut at each range's lower and
// exclusive upper end. With the single range a-c the bounds are 97 and 100, giving class 0 below
// 'a', class 1 for 'a' to 'c' and class 2 from 'd' on.
void TCRegEx::BuildMatchTable() {
    std::vector<uint32_t> bounds;
    for (const auto& state : itsStates) {
        for (const auto& range : state->transitions.Ranges()) {
            bounds.push_back(range.lo);
            bounds.push_back(range.hi);
        }
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    itsBounds = std::move(bounds);
    itsClassCount = static_cast<uint32_t>(itsBounds.size() + 1);

    itsAccepting.assign(itsStates.size(), 0);
    for (const auto& state : itsStates) {
        itsAccepting[state->id] = state->accepting ? 1 : 0;
    }
    size_t classes = itsClassCount;
    // Rows are padded to a power of two so that a shift turns an offset back into a state id: 5
    // classes take rows of 8 and a shift of 3.
    size_t stepStride = std::bit_ceil(classes);
    if (stepStride * itsStates.size() > kMaxTableEntries) {
        return;  // matched through the range tables
    }
    itsStepShift = static_cast<unsigned>(std::countr_zero(stepStride));
    for (uint32_t unit = 0; unit < 256; ++unit) {
        itsLowClass[unit] = ClassOf(static_cast<unsigned short>(unit));
    }
    // Next state per state and class, as state ids; kDead for none.
    std::vector<int32_t> next(classes * itsStates.size(), kDead);
    for (const auto& state : itsStates) {
        int32_t* row = next.data() + size_t{state->id} * classes;
        for (const auto& range : state->transitions.Ranges()) {
            // Since hi is exclusive, the last unit is hi - 1. Both ends are bounds, so every class
            // from the first to the last lies wholly inside the range.
            uint32_t last = ClassOf(static_cast<unsigned short>(range.hi - 1));
            for (uint32_t c = ClassOf(range.lo); c <= last; ++c) {
                row[c] = static_cast<int32_t>(range.value->id);
            }
        }
    }
    // Stores the target as the offset of its row, so the match loop only adds a class to it. A
    // stop state becomes kStopMatch and is never entered.
    auto entryOf = [this](int32_t prmTarget, unsigned prmShift) {
        if (prmTarget == kDead) {
            return kDead;
        }
        return itsStates[static_cast<size_t>(prmTarget)]->stop ? kStopMatch : prmTarget << prmShift;
    };
    itsStep.assign(stepStride * itsStates.size(), kDead);
    for (size_t s = 0; s < itsStates.size(); ++s) {
        for (size_t c = 0; c < classes; ++c) {
            itsStep[(s << itsStepShift) + c] = entryOf(next[s * classes + c], itsStepShift);
        }
    }
    size_t pairStride = std::bit_ceil(classes * classes);
    // Without the pair table itsPair stays empty, and MatchUnits advances one unit at a time
    // through the step table.
    if (pairStride * itsStates.size() > kMaxTableEntries) {
        return;
    }
    itsPairShift = static_cast<unsigned>(std::countr_zero(pairStride));
    itsPair.assign(pairStride * itsStates.size(), kDead);
    for (size_t s = 0; s < itsStates.size(); ++s) {
        for (size_t first = 0; first < classes; ++first) {
            int32_t middle = next[s * classes + first];
            // If the first unit already settles the outcome, every second unit gets that same
            // entry, so a match is not lost to whatever follows.
            bool terminal = middle == kDead || itsStates[static_cast<size_t>(middle)]->stop;
            for (size_t second = 0; second < classes; ++second) {
                int32_t entry = terminal ? entryOf(middle, itsPairShift)
                                         : entryOf(next[static_cast<size_t>(middle) * classes + second], itsPairShift);
                itsPair[(s << itsPairShift) + first * classes + second] = entry;
            }
        }
    }
}

// The class is the number of bounds not above the unit, found by binary search.
uint32_t TCRegEx::ClassOf(unsigned short prmUnit) const {
    return static_cast<uint32_t>(std::upper_bound(itsBounds.begin(), itsBounds.end(), uint32_t{prmUnit}) -
                                 itsBounds.begin());
}

// The match loop over any text; prmNext reads the next code unit into its
// argument and returns false at the end of the text, or reports through
// its result -1 that the text cannot be decoded.
template <class Unit, class Next>
bool TCRegEx::Walk(const Unit* prmText, Next prmNext) const {
    const TCRegExState* state = itsStates.front().get();
    unsigned short unit = 0;
    while (true) {
        // Tested before the next unit is read, so the rest of the text is neither read nor decoded
        // once the answer is settled.
        if (state->stop) {
            return true;
        }
        int more = prmNext(prmText, unit);
        if (more == 0) {
            break;
        }
        if (more < 0) {
            return false;
        }
        state = state->transitions.Lookup(unit);
        if (state == nullptr) {
            return false;
        }
    }
    return state->accepting;
}

// The match loop over the flat tables: two units per step through the
// pair table, the last odd unit through the step table.
template <class Unit>
bool TCRegEx::MatchUnits(const Unit* prmText) const {
    // Table entries flag only states that are stepped into, so a start state that already stops
    // needs its own test.
    if (itsStates.front()->stop) {
        return true;
    }
    const int32_t* step = itsStep.data();
    const unsigned stepShift = itsStepShift;
    if (!itsPair.empty()) {
        const int32_t* pair = itsPair.data();
        const unsigned pairShift = itsPairShift;
        const uint32_t classes = itsClassCount;
        // Holds the state id shifted by pairShift, so 0 is the start state. With 3 classes rows
        // have 16 entries: state 2 is offset 32, and classes 1 and 2 select entry 32 + 1 * 3 + 2 =
        // 37.
        int32_t offset = 0;
        while (true) {
            Unit first = prmText[0];
            // The first unit is tested before the second is read, which keeps the loop from
            // reading past the terminator.
            if (first == 0) {
                return itsAccepting[static_cast<size_t>(offset) >> pairShift] != 0;
            }
            Unit second = prmText[1];
            if (second == 0) {
                size_t state = static_cast<size_t>(offset) >> pairShift;
                // The two tables have different row sizes, so the state id is recovered from the
                // pair offset and shifted again for the step table.
                int32_t last = step[(state << stepShift) + FastClassOf(first)];
                if (last < 0) {
                    return last == kStopMatch;
                }
                return itsAccepting[static_cast<size_t>(last) >> stepShift] != 0;
            }
            int32_t next = pair[static_cast<size_t>(offset) + FastClassOf(first) * classes + FastClassOf(second)];
            if (next < 0) {
                return next == kStopMatch;
            }
            offset = next;
            prmText += 2;
        }
    }
    int32_t offset = 0;
    for (Unit unit = *prmText; unit != 0; unit = *++prmText) {
        int32_t next = step[static_cast<size_t>(offset) + FastClassOf(unit)];
        if (next < 0) {
            return next == kStopMatch;
        }
        offset = next;
    }
    return itsAccepting[static_cast<size_t>(offset) >> stepShift] != 0;
}

bool TCRegEx::RegExMatchBytes(const char* prmText) const {
    if (prmText == nullptr) {
        prmText = "";
    }
    if (!itsStep.empty()) {
        // Reading as unsigned char turns bytes from 128 up into units 128 to 255 instead of
        // negative values.
        return MatchUnits(reinterpret_cast<const unsigned char*>(prmText));
    }
    return Walk(prmText, [](const char*& prmCursor, unsigned short& prmUnit) {
        unsigned char c = static_cast<unsigned char>(*prmCursor);
        if (c == 0) {
            return 0;
        }
        ++prmCursor;
        prmUnit = c;
        return 1;
    });
}

bool TCRegEx::RegExMatchWide(const unsigned short* prmText) const {
    // Gives a null text a terminator to point at, so it matches like an empty one.
    static const unsigned short empty = 0;
    if (prmText == nullptr) {
        prmText = &empty;
    }
    if (!itsStep.empty()) {
        return MatchUnits(prmText);
    }
    return Walk(prmText, [](const unsigned short*& prmCursor, unsigned short& prmUnit) {
        if (*prmCursor == 0) {
            return 0;
        }
        prmUnit = *prmCursor++;
        return 1;
    });
}

bool TCRegEx::RegExMatchMb(const char* prmText) const {
    if (prmText == nullptr) {
        prmText = "";
    }
    // In the plain "C" locale every byte is one character of its own value.
    if (MB_CUR_MAX == 1 && std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
        return RegExMatchBytes(prmText);
    }
    std::mbstate_t state{};
    uint16_t units[2] = {0, 0};
    // Holds the second unit of a character that decodes to two, or -1 for none. It is delivered on
    // the next call, before any more text is decoded.
    int pendingLow = -1;
    return Walk(prmText, [&](const char*& prmCursor, unsigned short& prmUnit) {
        if (pendingLow >= 0) {
            prmUnit = static_cast<unsigned short>(pendingLow);
            pendingLow = -1;
            return 1;
        }
        int count = 0;
        int used = rk::core::detail::DecodeMbChar(prmCursor, state, units, count);
        if (used <= 0) {
            return used;  // 0 at the end; -1: a sequence the locale rejects does not match
        }
        prmCursor += used;
        prmUnit = units[0];
        if (count == 2) {
            pendingLow = units[1];
        }
        return 1;
    });
}

void TCRegEx::DumpChar(std::ostream& prmOut, unsigned short prmUnit) {
    // Backslash and brackets have a meaning in the dump's own notation, so they are escaped.
    if (prmUnit == u'\\' || prmUnit == u'[' || prmUnit == u']') {
        prmOut << '\\' << static_cast<char>(prmUnit);
    } else if (prmUnit >= 32 && prmUnit <= 255) {
        prmOut << static_cast<char>(static_cast<unsigned char>(prmUnit));
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%04X", static_cast<unsigned>(prmUnit));
        prmOut << text;
    }
}

namespace {

// The upper end is exclusive: a to d prints "a-c", a to c prints "ab" without a dash, and a to b
// prints just "a".
void DumpRange(std::ostream& prmOut, unsigned short prmLo, unsigned short prmHi) {
    TCRegEx::DumpChar(prmOut, prmLo);
    if (prmHi - prmLo > 1) {
        if (prmHi - prmLo > 2) {
            prmOut << '-';
        }
        TCRegEx::DumpChar(prmOut, static_cast<unsigned short>(prmHi - 1));
    }
}

}  // namespace

void TCRegEx::DumpCharSet(std::ostream& prmOut, const TCUWCharSet& prmSet) {
    const auto& ranges = prmSet.Ranges();
    if (ranges.size() == 1 && ranges[0].lo == 0 && ranges[0].hi >= 0xFFFE) {
        prmOut << '.';
        return;
    }
    prmOut << '[';
    // A set holding about half of all units or more is printed as the ranges it lacks, after '^'.
    if (prmSet.Size() > 32767) {
        prmOut << '^';
        TCUWCharSet complement;
        complement.Add(0, 0xFFFF, true);
        complement.Subtract(prmSet);
        for (const auto& r : complement.Ranges()) {
            DumpRange(prmOut, r.lo, r.hi);
        }
    } else {
        for (const auto& r : ranges) {
            DumpRange(prmOut, r.lo, r.hi);
        }
    }
    prmOut << ']';
}

void TCRegEx::DumpNFANode(std::ostream& prmOut, const TCNFANode<unsigned short>& prmNode) {
    prmOut << prmNode.id << ":\n";
    // The label tells whether the set printed holds direct epsilon edges or the finished closure,
    // as both use the same field.
    prmOut << "    " << (prmNode.closureDone ? "e-closure = {" : "e-transtions = {");
    const char* separator = "";
    prmNode.epsilon.ForEach([&](uint32_t prmId) {
        prmOut << separator << prmId;
        separator = ", ";
    });
    prmOut << "}\n";
    for (const auto& [target, chars] : prmNode.edges) {
        prmOut << "    ";
        DumpCharSet(prmOut, chars);
        prmOut << " --> " << target << '\n';
    }
}

void TCRegEx::DumpDFANode(std::ostream& prmOut, const TCRegExState& prmState) {
    // An asterisk after the id marks an accepting state.
    prmOut << prmState.id << (prmState.accepting ? "*" : "") << ":\n";
    for (const auto& range : prmState.transitions.Ranges()) {
        prmOut << "    ";
        DumpRange(prmOut, range.lo, range.hi);
        prmOut << " --> " << range.value->id << '\n';
    }
}
