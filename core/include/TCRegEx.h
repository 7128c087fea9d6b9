#pragma once
// Compiled regular expression: a complete deterministic automaton that
// answers whether a whole text matches the pattern.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include "TCRangeSet.h"
#include "TCRefCount.h"
#include "TCRegExParser.h"

class TCLocaleString;

template <class K, class V>
struct TCDFANode;

using TCRegExState = TCDFANode<unsigned short, bool>;

// Transition table of a deterministic state: code-unit ranges, each leading
// to a target state; units outside every range lead to the default target.
class TCDFATransitions : public TCRangeList<unsigned short, TCRegExState*> {
public:
    TCRegExState* Lookup(unsigned short prmUnit) const {
        const Range* r = Find(prmUnit);
        return r != nullptr ? r->value : defaultTarget;
    }

    TCRegExState* defaultTarget = nullptr;
};

// Node of the non-deterministic automaton, alive only while an expression
// is compiled.
template <class K>
struct TCNFANode {
    explicit TCNFANode(uint32_t prmId) : id(prmId) {}

    uint32_t id;
    bool closureDone = false;
    NodeIdSet epsilon;                      // epsilon targets; the closure once closureDone
    std::map<uint32_t, TCUWCharSet> edges;  // target node id -> the units leading there
};

template <>
struct TCDFANode<unsigned short, bool> {
    TCDFANode(uint32_t prmId, bool prmAccepting) : id(prmId), accepting(prmAccepting) { transitions.Reserve(16); }

    uint32_t id;
    bool accepting;
    TCDFATransitions transitions;
    bool stop = false;  // accepting, and every unit from 0 to 0xFFFD leads back here
};

// Held through TCSmartPtr<TCRegEx>; its count is locked, so one expression
// may be shared and matched by several threads.
class TCRegEx : public TC_RefCount<TCMultiThreadCounter> {
public:
    // Builds the automaton of the tree; a null tree (a pattern that did not
    // compile) gives an expression that matches no text at all. With the
    // diagnostic flag the automata are written to the standard output.
    explicit TCRegEx(const TCRegExSyntaxNodePtr& prmTree, bool prmDiagnostic = false);
    ~TCRegEx() override;
    TCRegEx(const TCRegEx&) = delete;
    TCRegEx& operator=(const TCRegEx&) = delete;

    // Whole-text matches of a NUL-terminated text. Multibyte form: each
    // character decoded in the C library's current locale.
    bool RegExMatchMb(const char* prmText) const;
    // Byte form: every byte is the code unit of its value.
    bool RegExMatchBytes(const char* prmText) const;
    // UTF-16 form: the 16-bit code units unchanged.
    bool RegExMatchWide(const unsigned short* prmText) const;
    bool RegExMatchWide(const char16_t* prmText) const {
        return RegExMatchWide(reinterpret_cast<const unsigned short*>(prmText));
    }
    // Locale-string form: a wide string through RegExMatchWide, a narrow one
    // through RegExMatchBytes.
    bool RegExMatch(const TCLocaleString& prmText) const;

    size_t StateCount() const { return itsStates.size(); }
    const TCRegExState& State(size_t prmIndex) const { return *itsStates[prmIndex]; }

    static void DumpChar(std::ostream& prmOut, unsigned short prmUnit);
    static void DumpCharSet(std::ostream& prmOut, const TCUWCharSet& prmSet);
    static void DumpNFANode(std::ostream& prmOut, const TCNFANode<unsigned short>& prmNode);
    static void DumpDFANode(std::ostream& prmOut, const TCRegExState& prmState);

private:
    class Builder;

    void MakeMatchNothing();
    void BuildMatchTable();
    template <class Unit, class Next>
    bool Walk(const Unit* prmText, Next prmNext) const;
    template <class Unit>
    bool MatchUnits(const Unit* prmText) const;
    uint32_t ClassOf(unsigned short prmUnit) const;
    uint32_t FastClassOf(unsigned short prmUnit) const {
        return prmUnit < 256 ? itsLowClass[prmUnit] : ClassOf(prmUnit);
    }

    std::vector<std::unique_ptr<TCRegExState>> itsStates;

    // Flat form of the transition tables for the match loop. Code units fall
    // into classes (between consecutive range bounds of all states). The step
    // table has one row per state and one entry per class; the pair table one
    // row per state and one entry per pair of classes (two units per step).
    // An entry is the target's row offset in its own table, kDead when there
    // is no transition, or kStopMatch when the target is a stop state.
    std::vector<uint32_t> itsBounds;
    uint32_t itsClassCount = 1;
    uint32_t itsLowClass[256] = {};
    std::vector<int32_t> itsStep;
    std::vector<int32_t> itsPair;
    std::vector<uint8_t> itsAccepting;
    unsigned itsStepShift = 0;
    unsigned itsPairShift = 0;
};
