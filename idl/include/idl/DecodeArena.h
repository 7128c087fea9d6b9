#pragma once
// The arena of one decoded block (its texts and the element arrays of its inner sequences, freed
// together) and the decoding stream that fills it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "orb/CORBA.h"
#include "orb/Cdr.h"

namespace rk::idl {

// Memory of one decoded block: texts and element arrays are carved out of a few large blocks
// that are freed together, so that decoding many short values costs a few allocations instead
// of some for each. What the arena holds stays where it is until the arena is cleared or
// destroyed; moving the arena keeps it valid. Element arrays are destroyed with the arena.
// Blocks of the standard size go back to a small process-wide pool when the arena is cleared,
// so that decoding block after block reuses the same memory.
class DecodeArena {
public:
    static constexpr size_t kBlockSize = 64 * 1024;  // a larger request gets a block of its own

    DecodeArena() = default;
    DecodeArena(const DecodeArena&) = delete;
    DecodeArena& operator=(const DecodeArena&) = delete;
    DecodeArena(DecodeArena&& prmOther) noexcept { swap(prmOther); }
    DecodeArena& operator=(DecodeArena&& prmOther) noexcept {
        if (this != &prmOther) {
            clear();
            swap(prmOther);
        }
        return *this;
    }
    ~DecodeArena() { clear(); }

    // A copy of the prmLength bytes at prmText followed by a NUL.
    const char* keep(const char* prmText, size_t prmLength) {
        char* place = static_cast<char*>(allocate(prmLength + 1, 1));
        if (prmLength != 0) std::memcpy(place, prmText, prmLength);
        place[prmLength] = '\0';
        return place;
    }
    // prmCount default-constructed elements, destroyed when the arena is cleared or destroyed.
    template <class T>
    T* makeArray(size_t prmCount) {
        if (prmCount == 0) return nullptr;
        if (prmCount > (SIZE_MAX - kBlockSize) / sizeof(T)) throw std::bad_alloc();
        Array* array = nullptr;
        if constexpr (!std::is_trivially_destructible_v<T>) array = new (allocate(sizeof(Array), alignof(Array))) Array;
        T* elements = static_cast<T*>(allocate(sizeof(T) * prmCount, alignof(T)));
        for (size_t i = 0; i < prmCount; ++i) new (elements + i) T();
        if constexpr (!std::is_trivially_destructible_v<T>) {
            *array = {itsArrays, elements, prmCount, [](void* prmElements, size_t prmSize) {
                          for (size_t i = prmSize; i-- > 0;) static_cast<T*>(prmElements)[i].~T();
                      }};
            itsArrays = array;
        }
        return elements;
    }
    // Destroys the element arrays (the last made first) and frees everything.
    void clear() {
        for (Array* array = itsArrays; array != nullptr; array = array->next)
            array->destroy(array->elements, array->count);
        itsArrays = nullptr;
        for (const Block& block : itsBlocks) freeBlock(block);
        itsBlocks.clear();
        itsFree = nullptr;
        itsLeft = 0;
    }
    size_t blockCount() const { return itsBlocks.size(); }

private:
    struct Array {
        Array* next;
        void* elements;
        size_t count;
        void (*destroy)(void*, size_t);
    };
    struct Block {
        char* bytes;
        size_t size;
    };

    void* allocate(size_t prmSize, size_t prmAlign) {
        size_t pad = (0 - reinterpret_cast<uintptr_t>(itsFree)) & (prmAlign - 1);
        if (prmSize + pad > itsLeft) {
            addBlock(prmSize);
            pad = 0;
        }
        char* place = itsFree + pad;
        itsFree = place + prmSize;
        itsLeft -= prmSize + pad;
        return place;
    }
    // Block memory is aligned for any scalar (operator new[]).
    void addBlock(size_t prmAtLeast) {
        Block block{nullptr, prmAtLeast > kBlockSize ? prmAtLeast : kBlockSize};
        if (block.size == kBlockSize) block.bytes = takeSpareBlock();
        if (block.bytes == nullptr) block.bytes = new char[block.size];
        try {
            itsBlocks.push_back(block);
        } catch (...) {
            freeBlock(block);
            throw;
        }
        itsFree = block.bytes;
        itsLeft = block.size;
    }
    static void freeBlock(const Block& prmBlock) {
        if (prmBlock.size != kBlockSize || !giveSpareBlock(prmBlock.bytes)) delete[] prmBlock.bytes;
    }
    // The process-wide pool of free blocks of the standard size: null when it has none / false
    // when it is full.
    static char* takeSpareBlock();
    static bool giveSpareBlock(char* prmBlock);
    void swap(DecodeArena& prmOther) noexcept {
        itsBlocks.swap(prmOther.itsBlocks);
        std::swap(itsArrays, prmOther.itsArrays);
        std::swap(itsFree, prmOther.itsFree);
        std::swap(itsLeft, prmOther.itsLeft);
    }

    std::vector<Block> itsBlocks;
    Array* itsArrays = nullptr;  // in the arena's blocks, the last made first
    char* itsFree = nullptr;
    size_t itsLeft = 0;
};

// Element types whose arrays a sequence decoded through an ArenaDecodingStream takes from the
// arena (the type's header says so for its own type).
template <class T>
inline constexpr bool kArenaElement = false;

// Decodes from another stream's reader into a DecodeArena: a value decoded fresh through it
// refers to its text in the arena (ObjSrv::Value::stringRef) instead of holding a copy of its
// own, and a sequence of an arena element type takes its array from the arena. Numbers and
// texts are read here, inline, from the other stream's reader (which receives more of a body
// still coming when a read runs short); a failed read fails the other stream (MARSHAL) and
// every later read gives 0. Everything else goes to the other stream.
template <class R>
class ArenaDecodingStream {
public:
    ArenaDecodingStream(R& prmStream, DecodeArena& prmArena) : itsStream(prmStream), itsArena(prmArena) { refresh(); }
    ArenaDecodingStream(const ArenaDecodingStream&) = delete;
    ArenaDecodingStream& operator=(const ArenaDecodingStream&) = delete;

    // A text of the message kept in the arena; null after a failure.
    const char* decodeKeptString() {
        const char* text = nullptr;
        size_t length = 0;
        if (!read([&](rk::orb::CdrInput& prmIn) { return prmIn.readString(text, length); })) return nullptr;
        return itsArena.keep(text, length);
    }
    template <class T>
    T* makeArray(size_t prmCount) {
        return itsArena.makeArray<T>(prmCount);
    }

    ArenaDecodingStream& operator>>(CORBA::Long& prmValue) {
        return readInto(prmValue, [&](rk::orb::CdrInput& prmIn) { return prmIn.readLong(prmValue); });
    }
    ArenaDecodingStream& operator>>(CORBA::ULong& prmValue) {
        return readInto(prmValue, [&](rk::orb::CdrInput& prmIn) { return prmIn.readULong(prmValue); });
    }
    ArenaDecodingStream& operator>>(CORBA::Short& prmValue) {
        return readInto(prmValue, [&](rk::orb::CdrInput& prmIn) { return prmIn.readShort(prmValue); });
    }
    ArenaDecodingStream& operator>>(CORBA::UShort& prmValue) {
        return readInto(prmValue, [&](rk::orb::CdrInput& prmIn) { return prmIn.readUShort(prmValue); });
    }
    ArenaDecodingStream& operator>>(CORBA::Boolean& prmValue) {
        return readInto(prmValue, [&](rk::orb::CdrInput& prmIn) { return prmIn.readOctet(prmValue); });
    }
    ArenaDecodingStream& operator>>(CORBA::Double& prmValue) {
        return readInto(prmValue, [&](rk::orb::CdrInput& prmIn) { return prmIn.readDouble(prmValue); });
    }
    bool isException() const { return itsIn == nullptr; }

    int targetProtocol() const { return itsStream.targetProtocol(); }
    size_t remaining() const { return itsStream.remaining(); }
    bool checkLength(CORBA::ULong prmCount, CORBA::ULong prmElementSize) {
        bool fits = false;
        after([&] { fits = itsStream.checkLength(prmCount, prmElementSize); });
        return fits;
    }
    void makeRuntimeException4() {
        after([&] { itsStream.makeRuntimeException4(); });
    }
    void decodeStringOp(char*& prmText) {
        after([&] { itsStream.decodeStringOp(prmText); });
    }
    void decodeInOutStrOp(char*& prmText, CORBA::ULong prmBound) {
        after([&] { itsStream.decodeInOutStrOp(prmText, prmBound); });
    }
    void* decodeObjRef(const char* prmMarker) {
        void* decoded = nullptr;
        after([&] { decoded = itsStream.decodeObjRef(prmMarker); });
        return decoded;
    }
    void decodeLongArray(CORBA::Long* prmValues, CORBA::ULong prmCount) {
        after([&] { itsStream.decodeLongArray(prmValues, prmCount); });
    }
    void decodeBooleanArray(CORBA::Boolean* prmValues, const CORBA::ULong& prmCount) {
        after([&] { itsStream.decodeBooleanArray(prmValues, prmCount); });
    }

private:
    // One read on the reader, again after more of the body arrived; false once failed.
    template <class Read>
    bool read(Read&& prmRead) {
        while (itsIn != nullptr) {
            const rk::orb::CdrInput start = *itsIn;
            if (prmRead(*itsIn)) return true;
            *itsIn = start;
            if (!itsStream.decodingInputMore()) itsIn = nullptr;
        }
        return false;
    }
    template <class T, class Read>
    ArenaDecodingStream& readInto(T& prmValue, Read&& prmRead) {
        if (!read(prmRead)) prmValue = T();
        return *this;
    }
    // A call of the other stream, after which its failure state is taken over.
    template <class Call>
    void after(Call&& prmCall) {
        prmCall();
        refresh();
    }
    void refresh() { itsIn = itsStream.decodingInput(); }

    R& itsStream;
    DecodeArena& itsArena;
    rk::orb::CdrInput* itsIn = nullptr;  // null once the stream has failed
};

template <class R>
inline constexpr bool kDecodesIntoArena = false;
template <class R>
inline constexpr bool kDecodesIntoArena<ArenaDecodingStream<R>> = true;

}  // namespace rk::idl
