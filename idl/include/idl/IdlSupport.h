#pragma once
// Shapes and coders shared by every IDL type of the protocol: value coders by kind, object
// reference holders, sequences of the three element kinds, and type holders.
//
// Every coder is a template over the stream: the run time's CORBA::Request, or any stream with
// the same coding operations (an in-memory stream in the tests, with a protocol of its choice).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "idl/DecodeArena.h"
#include "orb/CORBA.h"

namespace rk::idl {

// Smallest wire size of one element of a struct, union or sequence type: each starts with a
// 32-bit number or a string length.
constexpr CORBA::ULong kMinCompositeSize = 4;
// An object reference: at least a type-id length and a profile count.
constexpr CORBA::ULong kMinReferenceSize = 8;
// A decoded maximum may exceed the decoded length by this many elements beyond what the bytes
// left could carry; a larger one is refused instead of allocated.
constexpr CORBA::ULong kMaximumSlack = 64;

// ------------------------------------------------------------------ object references

template <class I>
I* duplicate(I* prmRef, CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) {
    if (prmRef != nullptr) static_cast<CORBA::Object*>(prmRef)->__duplicate(prmEnv);
    return prmRef;
}

template <class I>
void release(I* prmRef) {
    CORBA::release(static_cast<CORBA::Object*>(prmRef));
}

template <class I>
class ObjSeqElem;

// Owns one reference. Tag tells the _var holder from the _mgr member holder apart.
template <class I, class Tag>
class ObjHolder {
public:
    ObjHolder() = default;
    ObjHolder(I* prmAdopted) : itsRef(prmAdopted) {}
    ObjHolder(const ObjHolder& prmOther) : itsRef(duplicate(prmOther.itsRef)) {}
    template <class OtherTag>
    ObjHolder(const ObjHolder<I, OtherTag>& prmOther) : itsRef(duplicate(prmOther.in())) {}
    ObjHolder(const ObjSeqElem<I>& prmElem);
    ~ObjHolder() { release(itsRef); }

    // Takes over the caller's reference (the one held before is released, even when it is the
    // same object: the caller hands over a reference of its own).
    ObjHolder& operator=(I* prmAdopted) {
        release(itsRef);
        itsRef = prmAdopted;
        return *this;
    }
    ObjHolder& operator=(const ObjHolder& prmOther) { return assignDuplicate(prmOther.itsRef); }
    template <class OtherTag>
    ObjHolder& operator=(const ObjHolder<I, OtherTag>& prmOther) {
        return assignDuplicate(prmOther.in());
    }
    ObjHolder& operator=(const ObjSeqElem<I>& prmElem);

    I* in() const { return itsRef; }
    I* operator->() const { return itsRef; }
    operator I*() const { return itsRef; }
    // Storage for an out-parameter; the reference held before is released first.
    I*& out() {
        release(itsRef);
        itsRef = nullptr;
        return itsRef;
    }
    I* _retn() {
        I* ref = itsRef;
        itsRef = nullptr;
        return ref;
    }
    bool isNil() const { return itsRef == nullptr; }
    CORBA::Object* object() const { return itsRef; }

private:
    ObjHolder& assignDuplicate(I* prmRef) {
        if (prmRef != itsRef) {
            I* copy = duplicate(prmRef);
            release(itsRef);
            itsRef = copy;
        }
        return *this;
    }
    I* itsRef = nullptr;
};

struct VarTag {};
struct MgrTag {};
template <class I>
using ObjVar = ObjHolder<I, VarTag>;
template <class I>
using ObjMgr = ObjHolder<I, MgrTag>;

// What indexing a sequence of references gives: writes through to the element.
template <class I>
class ObjSeqElem {
public:
    ObjSeqElem(I** prmSlot, unsigned char prmRelease) : itsSlot(prmSlot), itsRelease(prmRelease) {}

    ObjSeqElem& operator=(I* prmAdopted) {
        store(prmAdopted);
        return *this;
    }
    template <class Tag>
    ObjSeqElem& operator=(const ObjHolder<I, Tag>& prmOther) {
        if (itsSlot != nullptr && prmOther.in() != *itsSlot) store(duplicate(prmOther.in()));
        return *this;
    }
    ObjSeqElem& operator=(const ObjSeqElem& prmOther) {
        if (itsSlot != nullptr && prmOther.itsSlot != nullptr && *prmOther.itsSlot != *itsSlot)
            store(duplicate(*prmOther.itsSlot));
        return *this;
    }

    I* in() const { return itsSlot ? *itsSlot : nullptr; }
    operator I*() const { return in(); }
    I* operator->() const { return in(); }
    I*& inout() { return *itsSlot; }
    bool isNil() const { return in() == nullptr; }
    CORBA::Object* object() const { return in(); }

private:
    void store(I* prmRef) {
        if (itsSlot == nullptr) return;
        if (itsRelease) release(*itsSlot);
        *itsSlot = prmRef;
    }
    I** itsSlot;
    unsigned char itsRelease;
};

template <class I, class Tag>
ObjHolder<I, Tag>::ObjHolder(const ObjSeqElem<I>& prmElem) : itsRef(duplicate(prmElem.in())) {}

template <class I, class Tag>
ObjHolder<I, Tag>& ObjHolder<I, Tag>::operator=(const ObjSeqElem<I>& prmElem) {
    return assignDuplicate(prmElem.in());
}

template <class T>
struct IsObjHolder : std::false_type {};
template <class I, class Tag>
struct IsObjHolder<ObjHolder<I, Tag>> : std::true_type {
    using Interface = I;
};

// ------------------------------------------------------------------ value coders

template <class T>
constexpr bool kIsScalar = std::is_same_v<T, CORBA::Long> || std::is_same_v<T, CORBA::ULong> ||
                           std::is_same_v<T, CORBA::Short> || std::is_same_v<T, CORBA::Boolean> ||
                           std::is_same_v<T, CORBA::Double>;

template <class R>
void encodeStrings(R& prmStream, const _IDL_SEQUENCE_string& prmSeq);
template <class R>
void decodeStrings(R& prmStream, _IDL_SEQUENCE_string& prmSeq);
template <class R>
void decodeStringsInOut(R& prmStream, _IDL_SEQUENCE_string& prmSeq);

// Writes one value by its kind.
template <class R, class T>
void put(R& prmStream, const T& prmValue) {
    if constexpr (kIsScalar<T>) {
        prmStream << prmValue;
    } else if constexpr (std::is_enum_v<T>) {
        const CORBA::ULong number = static_cast<CORBA::ULong>(prmValue);
        prmStream << number;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        prmStream.encodeStringOp(prmValue);
    } else if constexpr (std::is_same_v<T, CORBA::String_mgr>) {
        prmStream.encodeStringOp(prmValue.in());
    } else if constexpr (std::is_same_v<T, _IDL_SEQUENCE_string>) {
        encodeStrings(prmStream, prmValue);
    } else if constexpr (std::is_pointer_v<T>) {
        CORBA::Object* const object = prmValue;
        prmStream << object;
    } else if constexpr (IsObjHolder<T>::value) {
        CORBA::Object* const object = prmValue.in();
        prmStream << object;
    } else {
        prmValue.encodeOp(prmStream);
    }
}

template <class T>
struct IsUniquePtr : std::false_type {};
template <class T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};

// Reads one value by its kind into a freshly made place.
template <class R, class T>
void get(R& prmStream, T& prmValue) {
    if constexpr (kIsScalar<T>) {
        prmStream >> prmValue;
    } else if constexpr (std::is_enum_v<T>) {
        CORBA::ULong number = 0;
        prmStream >> number;
        prmValue = static_cast<T>(number);
    } else if constexpr (std::is_same_v<T, CORBA::String_mgr>) {
        char* text = nullptr;
        prmStream.decodeStringOp(text);
        prmValue = text;
    } else if constexpr (std::is_same_v<T, _IDL_SEQUENCE_string>) {
        decodeStrings(prmStream, prmValue);
    } else if constexpr (IsObjHolder<T>::value) {
        using I = typename IsObjHolder<T>::Interface;
        prmValue = static_cast<I*>(prmStream.decodeObjRef(I::IT_marker));
    } else if constexpr (IsUniquePtr<T>::value) {
        // An out-value of a struct, union or sequence type: a new default-constructed instance.
        prmValue.reset(new typename T::element_type());
        get(prmStream, *prmValue);
    } else {
        prmValue.decodeOp(prmStream);
    }
}

// Reads one value into an existing place, reusing what it holds.
template <class R, class T>
void getInOut(R& prmStream, T& prmValue) {
    if constexpr (std::is_same_v<T, CORBA::String_mgr>) {
        char*& text = prmValue;
        prmStream.decodeInOutStrOp(text, 0);
    } else if constexpr (std::is_same_v<T, _IDL_SEQUENCE_string>) {
        decodeStringsInOut(prmStream, prmValue);
    } else if constexpr (kIsScalar<T> || std::is_enum_v<T> || IsObjHolder<T>::value) {
        get(prmStream, prmValue);
    } else {
        prmValue.decodeInOutOp(prmStream);
    }
}

template <class R, class... T>
void putAll(R& prmStream, const T&... prmValues) {
    (put(prmStream, prmValues), ...);
}
template <class R, class... T>
void getAll(R& prmStream, T&... prmValues) {
    (get(prmStream, prmValues), ...);
}
template <class R, class... T>
void getInOutAll(R& prmStream, T&... prmValues) {
    (getInOut(prmStream, prmValues), ...);
}

// The three coders of a struct whose members are listed in IDL order.
#define RK_IDL_STRUCT_CODERS(...)                       \
    template <class R>                                  \
    void encodeOp(R& prmStream) const {                 \
        ::rk::idl::putAll(prmStream, __VA_ARGS__);      \
    }                                                   \
    template <class R>                                  \
    void decodeOp(R& prmStream) {                       \
        ::rk::idl::getAll(prmStream, __VA_ARGS__);      \
    }                                                   \
    template <class R>                                  \
    void decodeInOutOp(R& prmStream) {                  \
        ::rk::idl::getInOutAll(prmStream, __VA_ARGS__); \
    }

// ------------------------------------------------------------------ sequence headers

// Reads the header of a sequence: under protocol 1 the length (the maximum equals it), otherwise
// the maximum and the length. Answers false, with the request marked, when the header is refused:
// a length above the maximum, or a count that the bytes left cannot carry.
template <class R>
bool readSequenceHeader(R& prmStream, CORBA::ULong prmElementSize, CORBA::ULong& prmMaximum, CORBA::ULong& prmLength) {
    prmMaximum = prmLength = 0;
    if (prmStream.targetProtocol() == 1) {
        prmStream >> prmLength;
        if (prmStream.isException()) return false;
        if (!prmStream.checkLength(prmLength, prmElementSize)) {
            prmLength = 0;
            return false;
        }
        prmMaximum = prmLength;
        return true;
    }
    prmStream >> prmMaximum;
    prmStream >> prmLength;
    if (prmStream.isException()) {
        prmMaximum = prmLength = 0;
        return false;
    }
    if (prmLength > prmMaximum) {
        prmMaximum = prmLength = 0;
        prmStream.makeRuntimeException4();
        return false;
    }
    if (!prmStream.checkLength(prmLength, prmElementSize)) {
        prmMaximum = prmLength = 0;
        return false;
    }
    const size_t room = prmStream.remaining() / (prmElementSize ? prmElementSize : 1);
    if (prmMaximum - prmLength > room + kMaximumSlack) {
        prmMaximum = prmLength = 0;
        prmStream.makeRuntimeException4();
        return false;
    }
    return true;
}

template <class R>
void writeSequenceHeader(R& prmStream, CORBA::ULong prmMaximum, CORBA::ULong prmLength) {
    if (prmStream.targetProtocol() != 1) prmStream << prmMaximum;
    prmStream << prmLength;
}

// ------------------------------------------------------------------ sequences

enum class ElementKind { Block, Composite, Reference };

template <class T>
struct ElementTraits {
    static constexpr ElementKind kind = ElementKind::Composite;
    using Stored = T;
    static constexpr CORBA::ULong wireSize = kMinCompositeSize;
};
template <>
struct ElementTraits<CORBA::Long> {
    static constexpr ElementKind kind = ElementKind::Block;
    using Stored = CORBA::Long;
    static constexpr CORBA::ULong wireSize = 4;
};
template <>
struct ElementTraits<CORBA::Boolean> {
    static constexpr ElementKind kind = ElementKind::Block;
    using Stored = CORBA::Boolean;
    static constexpr CORBA::ULong wireSize = 1;
};

// Marks a sequence of references to interface I.
template <class I>
struct Ref {};
template <class I>
struct ElementTraits<Ref<I>> {
    static constexpr ElementKind kind = ElementKind::Reference;
    using Stored = I*;
    static constexpr CORBA::ULong wireSize = kMinReferenceSize;
};

// An unbounded IDL sequence: maximum, length, buffer, release. Element kinds: longs and booleans
// (one block on the wire under protocols other than 1), structs, unions and sequences (counted
// vector, each element constructed), and object references (nil in every unused slot).
template <class E>
class Sequence {
    using Traits = ElementTraits<E>;
    static constexpr ElementKind kKind = Traits::kind;

public:
    using Element = typename Traits::Stored;

    Sequence() = default;
    explicit Sequence(CORBA::ULong prmMaximum)
        : itsMaximum(prmMaximum), itsBuffer(prmMaximum ? allocbuf(prmMaximum) : nullptr) {}
    Sequence(CORBA::ULong prmMaximum, CORBA::ULong prmLength, Element* prmBuffer, unsigned char prmRelease = 0)
        : itsMaximum(prmMaximum), itsLength(prmLength), itsBuffer(prmBuffer), itsRelease(prmRelease) {}
    Sequence(const Sequence& prmOther)
        : itsMaximum(prmOther.itsMaximum),
          itsLength(prmOther.itsLength),
          itsBuffer(prmOther.itsMaximum ? allocbuf(prmOther.itsMaximum) : nullptr) {
        copyElements(prmOther, itsBuffer);
    }
    // Takes the other's buffer (owned or not) and leaves it empty: a buffer that grows
    // while decoding moves its elements instead of copying them.
    Sequence(Sequence&& prmOther) noexcept
        : itsMaximum(prmOther.itsMaximum),
          itsLength(prmOther.itsLength),
          itsBuffer(prmOther.itsBuffer),
          itsRelease(prmOther.itsRelease) {
        prmOther.forget();
    }
    ~Sequence() { freeOwned(); }

    Sequence& operator=(Sequence&& prmOther) noexcept {
        if (this == &prmOther) return *this;
        freeOwned();
        itsMaximum = prmOther.itsMaximum;
        itsLength = prmOther.itsLength;
        itsBuffer = prmOther.itsBuffer;
        itsRelease = prmOther.itsRelease;
        prmOther.forget();
        return *this;
    }

    Sequence& operator=(const Sequence& prmOther) {
        if (this == &prmOther) return *this;
        if (!itsRelease || prmOther.itsMaximum > itsMaximum) {
            Element* fresh = prmOther.itsMaximum ? allocbuf(prmOther.itsMaximum) : nullptr;
            freeOwned();
            itsBuffer = fresh;
            itsMaximum = prmOther.itsMaximum;
            itsRelease = 1;
        } else if constexpr (kKind == ElementKind::Reference) {
            for (CORBA::ULong i = 0; i < itsLength; ++i) {
                ::rk::idl::release(itsBuffer[i]);
                itsBuffer[i] = nullptr;
            }
        }
        itsLength = prmOther.itsLength;
        copyElements(prmOther, itsBuffer);
        return *this;
    }

    CORBA::ULong maximum() const { return itsMaximum; }
    CORBA::ULong length() const { return itsLength; }
    unsigned char release() const { return itsRelease; }
    Element* buffer() const { return itsBuffer; }

    void length(CORBA::ULong prmLength) {
        if (prmLength <= itsMaximum) {
            if constexpr (kKind == ElementKind::Reference) {
                for (CORBA::ULong i = prmLength; i < itsLength; ++i) {
                    if (itsRelease) ::rk::idl::release(itsBuffer[i]);
                    itsBuffer[i] = nullptr;
                }
            }
            itsLength = prmLength;
            return;
        }
        Element* fresh = allocbuf(prmLength);
        copyElements(*this, fresh);
        freeOwned();
        itsBuffer = fresh;
        itsMaximum = itsLength = prmLength;
        itsRelease = 1;
    }

    decltype(auto) operator[](CORBA::ULong prmIndex) {
        if constexpr (kKind == ElementKind::Reference)
            return ObjSeqElem<std::remove_pointer_t<Element>>(itsBuffer + prmIndex, itsRelease);
        else
            return static_cast<Element&>(itsBuffer[prmIndex]);
    }
    decltype(auto) operator[](CORBA::ULong prmIndex) const {
        if constexpr (kKind == ElementKind::Reference)
            return static_cast<Element>(itsBuffer[prmIndex]);
        else
            return static_cast<const Element&>(itsBuffer[prmIndex]);
    }

    static Element* allocbuf(CORBA::ULong prmCount) {
        if (prmCount == 0) return nullptr;
        if constexpr (kKind == ElementKind::Composite) {
            auto* elements = static_cast<Element*>(CORBA::_IT_vecAlloc(sizeof(Element), prmCount));
            for (CORBA::ULong i = 0; i < prmCount; ++i) new (elements + i) Element();
            return elements;
        } else {
            return new Element[prmCount]();
        }
    }
    // A buffer whose first prmDecoded elements the decoder writes next (each of them, 0 after a
    // failure): a long or boolean buffer is zeroed only past them.
    static Element* allocbufForDecoding(CORBA::ULong prmCount, CORBA::ULong prmDecoded) {
        if constexpr (kKind == ElementKind::Block) {
            if (prmCount == 0) return nullptr;
            Element* elements = new Element[prmCount];
            std::fill(elements + std::min(prmDecoded, prmCount), elements + prmCount, Element());
            return elements;
        } else {
            return allocbuf(prmCount);
        }
    }
    static void freebuf(Element* prmBuffer) {
        if (prmBuffer == nullptr) return;
        if constexpr (kKind == ElementKind::Composite) {
            for (size_t i = CORBA::_IT_vecNElems(prmBuffer); i-- > 0;) prmBuffer[i].~Element();
            CORBA::_IT_vecFree(prmBuffer);
        } else {
            delete[] prmBuffer;
        }
    }

    void replace(CORBA::ULong prmMaximum, CORBA::ULong prmLength, Element* prmBuffer, unsigned char prmRelease = 1) {
        freeOwned();
        itsMaximum = prmMaximum;
        itsLength = prmLength;
        itsBuffer = prmBuffer;
        itsRelease = prmRelease;
    }

    template <class R>
    void encodeOp(R& prmStream) const {
        writeSequenceHeader(prmStream, itsMaximum, itsLength);
        if constexpr (kKind == ElementKind::Block) {
            if (prmStream.targetProtocol() != 1) {
                if (itsMaximum != 0) encodeBlock(prmStream, itsBuffer, itsLength);
                return;
            }
        }
        for (CORBA::ULong i = 0; i < itsLength; ++i) putElement(prmStream, itsBuffer[i]);
    }

    // Into a freshly constructed sequence.
    template <class R>
    void decodeOp(R& prmStream) {
        CORBA::ULong maximum = 0, length = 0;
        if (!readSequenceHeader(prmStream, Traits::wireSize, maximum, length)) return;
        if constexpr (kKind == ElementKind::Composite) {
            if constexpr (kDecodesIntoArena<R> && kArenaElement<Element>) {
                if (maximum <= kLargestArenaArray) {
                    decodeIntoArena(prmStream, maximum, length);
                    return;
                }
            }
            // Through an arena: a count small enough to cost little whatever the bytes that
            // follow gets its whole buffer at once.
            decodeGrowing(prmStream, maximum, length, false,
                          kDecodesIntoArena<R> ? kLargestArenaArray : kFirstCapacity);
            return;
        }
        Element* fresh = maximum ? allocbufForDecoding(maximum, length) : nullptr;
        freeOwned();
        itsBuffer = fresh;
        itsMaximum = maximum;
        itsLength = length;
        itsRelease = 1;
        readElements(prmStream, length, false);
    }

    // Into an existing sequence, reusing its buffer and elements where it can. A refused header
    // leaves the sequence as it was.
    template <class R>
    void decodeInOutOp(R& prmStream) {
        CORBA::ULong maximum = 0, length = 0;
        if (!readSequenceHeader(prmStream, Traits::wireSize, maximum, length)) return;
        if constexpr (kKind == ElementKind::Composite) {
            if (!itsRelease || maximum > itsMaximum) {
                decodeGrowing(prmStream, maximum, length, true);
                return;
            }
        }
        if (!itsRelease || maximum > itsMaximum) {
            Element* fresh = maximum ? allocbuf(maximum) : nullptr;
            freeOwned();
            itsBuffer = fresh;
            itsMaximum = maximum;
            itsRelease = 1;
        }
        if constexpr (kKind == ElementKind::Reference) {
            for (CORBA::ULong i = length; i < itsLength; ++i) {
                ::rk::idl::release(itsBuffer[i]);
                itsBuffer[i] = nullptr;
            }
        }
        itsLength = length;
        readElements(prmStream, length, true);
    }

private:
    // Elements of a struct, union or sequence type take far more memory than their smallest
    // encoding: they are made as they are decoded, into a buffer that starts small and doubles,
    // so that a count the bytes do not back costs memory only for what was there. Decoding
    // stops at the first failure; the sequence then holds what was decoded.
    static constexpr CORBA::ULong kFirstCapacity = 16;
    template <class R>
    void decodeGrowing(R& prmStream, CORBA::ULong prmMaximum, CORBA::ULong prmLength, bool prmInPlace,
                       CORBA::ULong prmFirstCapacity = kFirstCapacity) {
        freeOwned();
        itsMaximum = itsLength = 0;
        itsRelease = 1;
        while (itsLength < prmLength && !prmStream.isException()) {
            if (itsLength == itsMaximum) {
                const CORBA::ULong wanted = itsMaximum < prmLength / 2 ? itsMaximum * 2 : prmLength;
                reserveComposite(std::max(wanted, std::min(prmLength, prmFirstCapacity)));
            }
            if (prmInPlace)
                getInOut(prmStream, itsBuffer[itsLength]);
            else
                get(prmStream, itsBuffer[itsLength]);
            ++itsLength;
        }
        if (!prmStream.isException() && prmMaximum > itsMaximum) reserveComposite(prmMaximum);
    }
    // Elements made in the stream's arena, which owns them (the sequence does not: release 0),
    // all at once: only for a count small enough that its array costs little whatever the bytes
    // that follow; a larger one grows as it decodes. Decoding stops at the first failure, as it
    // does when growing.
    static constexpr CORBA::ULong kLargestArenaArray = 4096;
    template <class R>
    void decodeIntoArena(R& prmStream, CORBA::ULong prmMaximum, CORBA::ULong prmLength) {
        freeOwned();
        itsMaximum = itsLength = 0;
        itsRelease = 1;
        if (prmMaximum == 0) return;
        itsBuffer = prmStream.template makeArray<Element>(prmMaximum);
        itsMaximum = prmMaximum;
        itsRelease = 0;
        while (itsLength < prmLength && !prmStream.isException()) {
            get(prmStream, itsBuffer[itsLength]);
            ++itsLength;
        }
    }
    // Moves the elements into a buffer of prmCapacity made elements.
    void reserveComposite(CORBA::ULong prmCapacity) {
        Element* fresh = allocbuf(prmCapacity);
        for (CORBA::ULong i = 0; i < itsLength; ++i) fresh[i] = std::move(itsBuffer[i]);
        if (itsBuffer != nullptr) freebuf(itsBuffer);
        itsBuffer = fresh;
        itsMaximum = prmCapacity;
    }
    template <class R>
    static void encodeBlock(R& prmStream, const Element* prmBuffer, CORBA::ULong prmCount) {
        if constexpr (std::is_same_v<Element, CORBA::Long>)
            prmStream.encodeLongArray(prmBuffer, prmCount);
        else
            prmStream.encodeBooleanArray(prmBuffer, prmCount);
    }
    template <class R>
    static void putElement(R& prmStream, const Element& prmElement) {
        put(prmStream, prmElement);
    }
    template <class R>
    void readElements(R& prmStream, CORBA::ULong prmCount, bool prmInPlace) {
        if constexpr (kKind == ElementKind::Block) {
            if (prmStream.targetProtocol() != 1) {
                if (itsMaximum == 0) return;
                if constexpr (std::is_same_v<Element, CORBA::Long>)
                    prmStream.decodeLongArray(itsBuffer, prmCount);
                else
                    prmStream.decodeBooleanArray(itsBuffer, prmCount);
                return;
            }
            for (CORBA::ULong i = 0; i < prmCount; ++i) get(prmStream, itsBuffer[i]);
        } else if constexpr (kKind == ElementKind::Reference) {
            using I = std::remove_pointer_t<Element>;
            for (CORBA::ULong i = 0; i < prmCount; ++i) {
                I* decoded = static_cast<I*>(prmStream.decodeObjRef(I::IT_marker));
                ::rk::idl::release(itsBuffer[i]);
                itsBuffer[i] = decoded;
            }
        } else {
            for (CORBA::ULong i = 0; i < prmCount; ++i) {
                if (prmInPlace)
                    getInOut(prmStream, itsBuffer[i]);
                else
                    get(prmStream, itsBuffer[i]);
            }
        }
    }
    // Copies the other's first length elements into prmTarget (references duplicated).
    void copyElements(const Sequence& prmOther, Element* prmTarget) {
        for (CORBA::ULong i = 0; i < prmOther.itsLength; ++i) {
            if constexpr (kKind == ElementKind::Reference)
                prmTarget[i] = duplicate(prmOther.itsBuffer[i]);
            else
                prmTarget[i] = prmOther.itsBuffer[i];
        }
    }
    void forget() {
        itsMaximum = itsLength = 0;
        itsBuffer = nullptr;
        itsRelease = 1;
    }
    void freeOwned() {
        if (itsBuffer != nullptr && itsRelease) {
            if constexpr (kKind == ElementKind::Reference)
                for (CORBA::ULong i = 0; i < itsLength; ++i) ::rk::idl::release(itsBuffer[i]);
            freebuf(itsBuffer);
        }
        itsBuffer = nullptr;
    }

    CORBA::ULong itsMaximum = 0;
    CORBA::ULong itsLength = 0;
    Element* itsBuffer = nullptr;
    unsigned char itsRelease = 1;
};

// ------------------------------------------------------------------ sequences of strings

template <class R>
void encodeStrings(R& prmStream, const _IDL_SEQUENCE_string& prmSeq) {
    writeSequenceHeader(prmStream, prmSeq.maximum(), prmSeq.length());
    for (CORBA::ULong i = 0; i < prmSeq.length(); ++i) prmStream.encodeStringOp(prmSeq[i]);
}

template <class R>
void decodeStrings(R& prmStream, _IDL_SEQUENCE_string& prmSeq) {
    CORBA::ULong maximum = 0, length = 0;
    if (!readSequenceHeader(prmStream, 4, maximum, length)) return;
    char** buffer = maximum ? _IDL_SEQUENCE_string::allocbuf(maximum) : nullptr;
    for (CORBA::ULong i = 0; i < length; ++i) prmStream.decodeStringOp(buffer[i]);
    prmSeq.replace(maximum, length, buffer, 1);
}

template <class R>
void decodeStringsInOut(R& prmStream, _IDL_SEQUENCE_string& prmSeq) {
    CORBA::ULong maximum = 0, length = 0;
    if (!readSequenceHeader(prmStream, 4, maximum, length)) return;
    if (!prmSeq.release() || maximum > prmSeq.maximum()) {
        prmSeq.replace(maximum, 0, maximum ? _IDL_SEQUENCE_string::allocbuf(maximum) : nullptr, 1);
    }
    prmSeq.length(length);
    for (CORBA::ULong i = 0; i < length; ++i) prmStream.decodeInOutStrOp(prmSeq[i], 0);
}

// ------------------------------------------------------------------ unions with a heap member

// A union whose member lives on the heap. Cases says, for a discriminator, which member type it
// carries: Cases::which(d) answers 1 for A, 2 for B, 0 for a case without member. An unset union
// copies as unset; a union whose case needs a member is never written without one (the request
// is refused instead), and a case without member is written as its discriminator alone.
template <class D, class A, class B, class Cases>
class HeapUnion {
public:
    HeapUnion() = default;
    // A union of the given case, with an empty member for a case that has one.
    explicit HeapUnion(D prmDiscriminator) : itsDiscriminator(prmDiscriminator) {
        allocate();
        itsSet = 1;
    }
    HeapUnion(const HeapUnion& prmOther) : itsDiscriminator(prmOther.itsDiscriminator) {
        if (!prmOther.itsSet) return;
        switch (Cases::which(itsDiscriminator)) {
            case 1: itsMember = prmOther.itsMember ? new A(*prmOther.memberA()) : nullptr; break;
            case 2: itsMember = prmOther.itsMember ? new B(*prmOther.memberB()) : nullptr; break;
            default: break;
        }
        itsSet = 1;
    }
    HeapUnion& operator=(const HeapUnion& prmOther) {
        if (this == &prmOther) return *this;
        HeapUnion copy(prmOther);
        _release();
        std::swap(itsDiscriminator, copy.itsDiscriminator);
        std::swap(itsMember, copy.itsMember);
        std::swap(itsSet, copy.itsSet);
        return *this;
    }
    ~HeapUnion() { _release(); }

    D _d() const { return itsDiscriminator; }
    bool _isSet() const { return itsSet != 0; }

    // Frees a present member and clears the set flag; the discriminator stays.
    void _release() {
        switch (Cases::which(itsDiscriminator)) {
            case 1: delete memberA(); break;
            case 2: delete memberB(); break;
            default: break;
        }
        itsMember = nullptr;
        itsSet = 0;
    }

    template <class R>
    void encodeOp(R& prmStream) const {
        const int which = Cases::which(itsDiscriminator);
        if (which != 0 && (!itsSet || itsMember == nullptr)) {
            prmStream.makeRuntimeException4();
            return;
        }
        put(prmStream, itsDiscriminator);
        if (which == 1) put(prmStream, *memberA());
        if (which == 2) put(prmStream, *memberB());
    }
    template <class R>
    void decodeOp(R& prmStream) {
        _release();
        itsDiscriminator = readDiscriminator(prmStream);
        readMember(prmStream, false);
    }
    template <class R>
    void decodeInOutOp(R& prmStream) {
        const D discriminator = readDiscriminator(prmStream);
        if (discriminator != itsDiscriminator) {
            _release();
            itsDiscriminator = discriminator;
            readMember(prmStream, false);
            itsSet = 1;
        } else {
            readMember(prmStream, true);
        }
    }

protected:
    A* memberA() const { return Cases::which(itsDiscriminator) == 1 ? static_cast<A*>(itsMember) : nullptr; }
    B* memberB() const { return Cases::which(itsDiscriminator) == 2 ? static_cast<B*>(itsMember) : nullptr; }
    // Case setters: switching from another case frees its member first; the same case assigns
    // over the member it has.
    void setA(D prmDiscriminator, const A& prmValue) {
        switchTo(prmDiscriminator);
        *memberA() = prmValue;
    }
    void setB(D prmDiscriminator, const B& prmValue) {
        switchTo(prmDiscriminator);
        *memberB() = prmValue;
    }

private:
    void allocate() {
        switch (Cases::which(itsDiscriminator)) {
            case 1: itsMember = new A(); break;
            case 2: itsMember = new B(); break;
            default: break;
        }
    }
    void switchTo(D prmDiscriminator) {
        if (Cases::which(prmDiscriminator) != Cases::which(itsDiscriminator)) _release();
        itsDiscriminator = prmDiscriminator;
        if (itsMember == nullptr) allocate();
        itsSet = 1;
    }
    template <class R>
    static D readDiscriminator(R& prmStream) {
        CORBA::ULong discriminator = 0;
        get(prmStream, discriminator);
        return static_cast<D>(discriminator);
    }
    template <class R>
    void readMember(R& prmStream, bool prmInPlace) {
        const int which = Cases::which(itsDiscriminator);
        if (which == 0) return;
        if (itsMember == nullptr) {
            allocate();
            prmInPlace = false;
        }
        if (which == 1)
            prmInPlace ? getInOut(prmStream, *memberA()) : get(prmStream, *memberA());
        else
            prmInPlace ? getInOut(prmStream, *memberB()) : get(prmStream, *memberB());
        itsSet = 1;
    }

    D itsDiscriminator{};
    void* itsMember = nullptr;
    CORBA::Boolean itsSet = 0;
};

// ------------------------------------------------------------------ type holders

// Holds one heap value of an IDL struct, union or sequence type.
template <class T>
class Var {
public:
    Var() = default;
    Var(T* prmAdopted) : itsValue(prmAdopted) {}
    Var(const Var& prmOther) : itsValue(prmOther.itsValue ? new T(*prmOther.itsValue) : nullptr) {}
    ~Var() { delete itsValue; }

    Var& operator=(T* prmAdopted) {
        if (prmAdopted != itsValue) {
            delete itsValue;
            itsValue = prmAdopted;
        }
        return *this;
    }
    Var& operator=(const Var& prmOther) {
        if (this == &prmOther || itsValue == prmOther.itsValue) return *this;
        T* copy = prmOther.itsValue ? new T(*prmOther.itsValue) : nullptr;
        delete itsValue;
        itsValue = copy;
        return *this;
    }

    T* operator->() const { return itsValue; }
    T* in() const { return itsValue; }
    T*& out() {
        delete itsValue;
        itsValue = nullptr;
        return itsValue;
    }
    T* _retn() {
        T* value = itsValue;
        itsValue = nullptr;
        return value;
    }
    bool isNil() const { return itsValue == nullptr; }
    T copy() const { return *itsValue; }
    decltype(auto) operator[](CORBA::ULong prmIndex) const { return (*itsValue)[prmIndex]; }

private:
    T* itsValue = nullptr;
};

}  // namespace rk::idl
