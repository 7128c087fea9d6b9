/*
 * Checks the intrusive counts of letters and reference-counted objects, the pointer classes that
 * drive them, the external count record and the re-entrant lock. The helper classes increment a
 * counter owned by the test when destroyed, so a missing or double deletion shows up as a number.
 * That counter is declared before the pointers in a test and thus outlives them. The thread tests
 * join their workers before they read the plain counter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "TCCriticalSection.h"
#include "TCLetter.h"
#include "TCRefCount.h"

namespace {

// A letter that counts its deletions in a counter owned by the test.
class Tracked : public TCLetter {
public:
    explicit Tracked(int* prmDeletedP) : itsDeletedP(prmDeletedP) {}
    ~Tracked() override { ++*itsDeletedP; }
    // Lets one letter own another, so that dropping the outer one also drops its hold on the inner
    // one.
    TCPtr<Tracked> child;

private:
    int* itsDeletedP;
};

// Adds nothing but a distinct type, which the conversion from derived to base pointer needs.
class TrackedDerived : public Tracked {
public:
    using Tracked::Tracked;
};

class Converter : public TCRefCountI {
public:
    explicit Converter(int* prmDeletedP) : itsDeletedP(prmDeletedP) {}
    ~Converter() override { ++*itsDeletedP; }
    TCSmartPtr<Converter> next;

private:
    int* itsDeletedP;
};

// Takes its count from the template rather than from TCRefCountI. The override on the destructor
// compiles only because the base destructor is virtual.
class Pattern : public TC_RefCount<TCMultiThreadCounter> {
public:
    explicit Pattern(int* prmDeletedP) : itsDeletedP(prmDeletedP) {}
    ~Pattern() override { ++*itsDeletedP; }

private:
    int* itsDeletedP;
};

TEST(TCPtrTest, TwoPointersDeleteOnceWithTheLast) {
    int deleted = 0;
    auto* letterP = new Tracked(&deleted);
    // A new letter starts at 0, not 1; the first pointer that takes it brings the count to 1.
    EXPECT_EQ(letterP->GetCount(), 0u);
    // Held through a unique_ptr so that the last reference can be dropped at a chosen line.
    auto firstP = std::make_unique<TCPtr<Tracked>>(letterP);
    {
        TCPtr<Tracked> second(*firstP);
        EXPECT_EQ(letterP->GetCount(), 2u);
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(letterP->GetCount(), 1u);
    firstP.reset();
    EXPECT_EQ(deleted, 1);
}

TEST(TCPtrTest, AssigningTheSameLetterChangesNothing) {
    int deleted = 0;
    TCPtr<Tracked> a(new Tracked(&deleted));
    // Making a second pointer from the raw address shares ownership correctly, because the count
    // lives in the letter.
    TCPtr<Tracked> b(a.Get());
    b.Release();
    // A count of 1 is the delicate case: an assignment that released first would reach 0 and
    // delete the letter it is about to keep.
    ASSERT_EQ(a->GetCount(), 1u);
    TCPtr<Tracked>& alias = a;
    a = alias;
    a = a.Get();
    EXPECT_EQ(a->GetCount(), 1u);
    TCPtr<Tracked> c(a);
    a = c;
    EXPECT_EQ(a->GetCount(), 2u);
    EXPECT_EQ(deleted, 0);
}

TEST(TCPtrTest, AssigningNullReleasesTheOldLetter) {
    int deleted = 0;
    TCPtr<Tracked> a(new Tracked(&deleted));
    a = TCPtr<Tracked>();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(a.IsNull());
    EXPECT_FALSE(a);
}

// The old letter is the only owner of the new one: the new one must be held
// before the old one goes.
TEST(TCPtrTest, AssigningALetterOwnedByTheOldOneKeepsItAlive) {
    int deleted = 0;
    TCPtr<Tracked> p(new Tracked(&deleted));
    p->child = new Tracked(&deleted);
    // The outer letter A and its child B both have a count of 1. B goes to 2, A drops to 0 and is
    // deleted, and A's child member then takes B back to 1. The source of this assignment is a
    // member of A, so it must not be read after A is released.
    p = p->child;
    EXPECT_EQ(deleted, 1);
    ASSERT_FALSE(p.IsNull());
    EXPECT_EQ(p->GetCount(), 1u);
    p = p->child;  // null child: the last letter goes
    EXPECT_EQ(deleted, 2);
}

TEST(TCPtrTest, PointerToBaseSharesTheCount) {
    int deleted = 0;
    TCPtr<TrackedDerived> derived(new TrackedDerived(&deleted));
    TCPtr<Tracked> base(derived);
    EXPECT_EQ(derived->GetCount(), 2u);
    // Compares the address held by the base pointer with the derived one.
    EXPECT_TRUE(base == derived.Get());
    derived.Release();
    EXPECT_EQ(deleted, 0);
    base.Release();
    EXPECT_EQ(deleted, 1);
}

TEST(TCPtrTest, CopyingALetterDoesNotCopyItsCount) {
    int deleted = 0;
    TCPtr<Tracked> held(new Tracked(&deleted));
    // The copy lives on the stack and belongs to no pointer, so a copied count of 1 would be
    // wrong. Its destructor also increments the test's counter, which it shares with the original.
    Tracked copy(*held);
    EXPECT_EQ(copy.GetCount(), 0u);
    copy = *held;
    EXPECT_EQ(copy.GetCount(), 0u);
    EXPECT_EQ(held->GetCount(), 1u);
}

TEST(TCRefCountITest, ReleaseReturnsTheNewCountAndDeletesAtZero) {
    int deleted = 0;
    auto* converterP = new Converter(&deleted);
    EXPECT_EQ(converterP->AddRef(), 1u);
    EXPECT_EQ(converterP->AddRef(), 2u);
    EXPECT_EQ(converterP->Release(), 1u);
    EXPECT_EQ(deleted, 0);
    // After a return of 0 the object is gone and the raw pointer must not be used again.
    EXPECT_EQ(converterP->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(TCSmartPtrTest, AssignmentHoldsTheNewObjectBeforeReleasingTheOld) {
    int deleted = 0;
    TCSmartPtr<Converter> p(new Converter(&deleted));
    p->next = new Converter(&deleted);
    // As with letters, the new object is reachable only through the old one and must be counted
    // first.
    p = p->next;
    EXPECT_EQ(deleted, 1);
    ASSERT_FALSE(p.IsNull());
    EXPECT_EQ(p->GetRefCount(), 1u);
    p = p.Get();
    EXPECT_EQ(p->GetRefCount(), 1u);
    p = nullptr;
    EXPECT_EQ(deleted, 2);
}

TEST(TCSmartPtrTest, CountsObjectsWithANonVirtualCounter) {
    int deleted = 0;
    {
        TCSmartPtr<Pattern> a(new Pattern(&deleted));
        TCSmartPtr<Pattern> b;
        // Attach adds a reference of its own, taking the count from 1 to 2.
        b.Attach(a.Get());
        EXPECT_EQ(a->GetRefCount(), 2u);
        // Three copies on top of a and b give 5.
        std::vector<TCSmartPtr<Pattern>> copies(3, a);
        EXPECT_EQ(a->GetRefCount(), 5u);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(TCReferenceCountTest, CopiesShareOneRecordAndTheLastDeletesTheObject) {
    int deleted = 0;
    {
        TCReferenceCount<Tracked> first(new Tracked(&deleted));
        TCReferenceCount<Tracked> second(first);
        TCReferenceCount<Tracked> third;
        third = second;
        EXPECT_EQ(first.GetCount(), 3u);
        EXPECT_EQ(third.Get(), first.Get());
        // Assigning an empty holder leaves the shared record, so the count falls from 3 to 2
        // without a deletion.
        first = TCReferenceCount<Tracked>();
        EXPECT_EQ(second.GetCount(), 2u);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

constexpr int kChangesPerThread = 1000000;

// Two threads each take and drop a reference 10^6 times; the object must
// survive all of it and be deleted exactly once at the end.
TEST(ReferenceCountThreadsTest, LockedCountLosesNoUpdate) {
    int deleted = 0;
    auto* converterP = new Converter(&deleted);
    // This reference keeps the count at 1 or more, so no Release in the loops can reach zero.
    converterP->AddRef();
    auto churn = [converterP] {
        // A pass makes two changes, so 500000 passes give the million.
        for (int i = 0; i < kChangesPerThread / 2; ++i) {
            converterP->AddRef();
            converterP->Release();
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(converterP->GetRefCount(), 1u);
    converterP->Release();
    EXPECT_EQ(deleted, 1);
}

TEST(ReferenceCountThreadsTest, LetterCountLosesNoUpdate) {
    int deleted = 0;
    auto holderP = std::make_unique<TCPtr<Tracked>>(new Tracked(&deleted));
    auto churn = [letterP = holderP->Get()] {
        for (int i = 0; i < kChangesPerThread / 2; ++i) {
            TCPtr<Tracked> copy(letterP);
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ((*holderP)->GetCount(), 1u);
    holderP.reset();
    EXPECT_EQ(deleted, 1);
}

TEST(ReferenceCountThreadsTest, LastOfTwoThreadsDeletesOnce) {
    int deleted = 0;
    auto* converterP = new Converter(&deleted);
    converterP->AddRef();
    converterP->AddRef();
    // Whichever thread brings the count to 0 must delete, and the other must not.
    std::thread a([converterP] { converterP->Release(); });
    std::thread b([converterP] { converterP->Release(); });
    a.join();
    b.join();
    EXPECT_EQ(deleted, 1);
}

TEST(TCScopedLockTest, SameThreadReentersAndOtherThreadsWait) {
    TCCriticalSection section;
    {
        TCScopedLock outer(section);
        TCScopedLock inner(&section);
        // Starts as true, so the check also fails if the thread never stores a result. A second
        // thread is needed because the owner itself would be let in again.
        bool otherGotIn = true;
        std::thread([&] { otherGotIn = section.Native().tryEnter(); }).join();
        EXPECT_FALSE(otherGotIn);
        EXPECT_EQ(section.Native().depthOfCurrentThread(), 2u);
    }
    EXPECT_EQ(section.Native().depthOfCurrentThread(), 0u);
}

TEST(TCCriticalSectionTest, CanBeEnteredAtConstruction) {
    TCCriticalSection section(true);
    EXPECT_TRUE(section.Native().ownedByCurrentThread());
    // The lock is held since construction, so this one Leave balances it.
    section.Leave();
    EXPECT_FALSE(section.Native().ownedByCurrentThread());
}

}  // namespace
