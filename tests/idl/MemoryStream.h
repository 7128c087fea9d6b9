/*
 * Collects coded values in a growing byte buffer and reads them back, and builds the bytes a test
 * expects. Values inserted with << or the encode calls gather in itsOut; rewind copies bytes into
 * itsInput and points itsIn at that copy, so >> and the decode calls need a rewind first. A failed
 * read sets itsFailed, which sticks until the next rewind: until then scalars come back as zero
 * and strings as null. Expect writes through the same CdrOutput, so comparing its bytes with a
 * MemoryStream's checks which fields were written, as what type and in what order.
 */
#pragma once
// An in-memory stream with the coding operations of CORBA::Request and a protocol number of the
// test's choice: the IDL types write into it, the test rewinds it and reads them back.
#include <string>
#include <vector>

#include "orb/CORBA.h"
#include "orb/Cdr.h"

namespace idltest {

class MemoryStream {
public:
    explicit MemoryStream(int prmProtocol = 1) : itsProtocol(prmProtocol) {}
    // A copy would release the references in itsObjects a second time, and its itsIn would still
    // point into the other stream's itsInput.
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() {
        for (CORBA::Object* object : itsObjects) CORBA::release(object);
    }

    int targetProtocol() const { return itsProtocol; }
    std::vector<uint8_t> bytes() const { return {itsOut.data(), itsOut.data() + itsOut.size()}; }
    // Starts reading what was written (or the given bytes).
    void rewind() { rewind(itsOut.buffer()); }
    // The copy comes first because itsIn reads from itsInput's memory. itsRefused is not reset, so
    // a refusal outlasts a rewind, and itsObjects is kept so that tokens written earlier still
    // resolve.
    void rewind(const std::vector<uint8_t>& prmBytes) {
        itsInput = prmBytes;
        itsIn = rk::orb::CdrInput(itsInput.data(), itsInput.size(), rk::orb::kHostLittleEndian);
        itsFailed = false;
    }
    bool isException() const { return itsFailed || itsIn.failed(); }
    bool refused() const { return itsRefused; }
    size_t remaining() const { return itsIn.remaining(); }
    bool atEnd() const { return !isException() && itsIn.remaining() == 0; }

    MemoryStream& operator<<(const CORBA::Long& v) {
        itsOut.writeLong(v);
        return *this;
    }
    MemoryStream& operator<<(const CORBA::ULong& v) {
        itsOut.writeULong(v);
        return *this;
    }
    MemoryStream& operator<<(const CORBA::Short& v) {
        itsOut.writeShort(v);
        return *this;
    }
    MemoryStream& operator<<(const CORBA::Boolean& v) {
        itsOut.writeOctet(v);
        return *this;
    }
    MemoryStream& operator<<(const CORBA::Double& v) {
        itsOut.writeDouble(v);
        return *this;
    }
    // A reference goes as a token of the size of the smallest real reference: 0 for nil, else
    // its place in the stream's own list.
    MemoryStream& operator<<(CORBA::Object* const& prmObject) {
        if (prmObject == nullptr) {
            itsOut.writeULong(0);
        } else {
            // The stream takes a reference of its own, released in the destructor. The push comes
            // before the size is written, so the first object gets token 1 and 0 stays free for
            // nil.
            prmObject->__duplicate();
            itsObjects.push_back(prmObject);
            itsOut.writeULong(static_cast<CORBA::ULong>(itsObjects.size()));
        }
        itsOut.writeULong(0);
        return *this;
    }

    MemoryStream& operator>>(CORBA::Long& v) {
        read(itsIn.readLong(v), v);
        return *this;
    }
    MemoryStream& operator>>(CORBA::ULong& v) {
        read(itsIn.readULong(v), v);
        return *this;
    }
    MemoryStream& operator>>(CORBA::Short& v) {
        read(itsIn.readShort(v), v);
        return *this;
    }
    MemoryStream& operator>>(CORBA::Boolean& v) {
        read(itsIn.readOctet(v), v);
        return *this;
    }
    MemoryStream& operator>>(CORBA::Double& v) {
        read(itsIn.readDouble(v), v);
        return *this;
    }

    void encodeStringOp(const char* prmText) {
        itsOut.writeString(prmText);
        // A null string gives the same bytes as an empty one, so only this count tells a test
        // which of the two was written.
        itsNullStrings += prmText == nullptr ? 1 : 0;
    }
    void decodeStringOp(char*& prmText) {
        prmText = nullptr;
        std::string text;
        if (isException() || !itsIn.readString(text)) {
            itsFailed = true;
            return;
        }
        prmText = CORBA::string_dup(text.c_str());
    }
    rk::orb::CdrInput* decodingInput() { return isException() ? nullptr : &itsIn; }
    // Nothing can be fetched beyond the bytes given to rewind, so asking for more counts as a
    // failed read.
    bool decodingInputMore() {
        itsFailed = true;
        return false;
    }
    void decodeInOutStrOp(char*& prmText, CORBA::ULong) {
        // Decoding goes into a separate pointer before the old text is freed; on failure prmText
        // ends up null instead of dangling.
        char* decoded = nullptr;
        decodeStringOp(decoded);
        CORBA::string_free(prmText);
        prmText = decoded;
    }
    void encodeLongArray(const CORBA::Long* p, CORBA::ULong n) {
        itsOut.writeLongArray(p, n);
        ++itsBlocks;
    }
    void encodeBooleanArray(const CORBA::Boolean* p, CORBA::ULong n) {
        itsOut.writeBooleanArray(p, n);
        ++itsBlocks;
    }
    void decodeLongArray(CORBA::Long* p, CORBA::ULong n) {
        if (isException() || !itsIn.readLongArray(p, n)) itsFailed = true;
    }
    void decodeBooleanArray(CORBA::Boolean* p, const CORBA::ULong& n) {
        if (isException() || !itsIn.readBooleanArray(p, n)) itsFailed = true;
    }
    void* decodeObjRef(const char* prmMarker) {
        CORBA::ULong token = 0, padding = 0;
        *this >> token >> padding;
        // A failed read has zeroed the token and so ends here too. With two objects held, 1 and 2
        // resolve and 3 gives null.
        if (token == 0 || token > itsObjects.size()) return nullptr;
        CORBA::Environment env;
        void* part = CORBA::Object::_castDown(itsObjects[token - 1], prmMarker, env);
        // The caller receives a reference of its own, beside the one the stream keeps.
        if (part != nullptr) itsObjects[token - 1]->__duplicate();
        return part;
    }
    // Lets a decoder turn down an announced count before it allocates. A refusal also fails the
    // stream, so later reads cannot mistake the remaining bytes for data.
    bool checkLength(CORBA::ULong prmCount, CORBA::ULong prmElementSize) {
        if (isException()) return false;
        if (itsIn.checkCount(prmCount, prmElementSize)) return true;
        itsFailed = true;
        return false;
    }
    // Reached when a value declines to be encoded; refused() tells this apart from input that ran
    // out.
    void makeRuntimeException4() {
        itsFailed = true;
        itsRefused = true;
    }

    // How many blocks of longs or booleans were written, and how many null strings.
    int blocks() const { return itsBlocks; }
    int nullStrings() const { return itsNullStrings; }

private:
    template <class T>
    void read(bool prmOk, T& prmValue) {
        // The raw read has already run by now, so after an earlier failure even a value that was
        // read properly is replaced by zero.
        if (itsFailed || !prmOk) {
            itsFailed = true;
            prmValue = T();
        }
    }

    int itsProtocol;
    rk::orb::CdrOutput itsOut;
    std::vector<uint8_t> itsInput;
    rk::orb::CdrInput itsIn;
    bool itsFailed = false;
    bool itsRefused = false;
    int itsBlocks = 0;
    int itsNullStrings = 0;
    std::vector<CORBA::Object*> itsObjects;
};

// Expected bytes, written in the same order the IDL types should write them.
class Expect {
public:
    explicit Expect(int prmProtocol = 1) : itsProtocol(prmProtocol) {}
    Expect& l(CORBA::Long v) {
        itsOut.writeLong(v);
        return *this;
    }
    Expect& ul(CORBA::ULong v) {
        itsOut.writeULong(v);
        return *this;
    }
    Expect& s(CORBA::Short v) {
        itsOut.writeShort(v);
        return *this;
    }
    Expect& b(CORBA::Boolean v) {
        itsOut.writeOctet(v);
        return *this;
    }
    Expect& d(CORBA::Double v) {
        itsOut.writeDouble(v);
        return *this;
    }
    Expect& str(const char* v) {
        itsOut.writeString(v);
        return *this;
    }
    // A sequence header: under protocol 1 the length, else maximum and length.
    Expect& seq(CORBA::ULong prmMaximum, CORBA::ULong prmLength) {
        // seq(5, 2) gives the single word 2 under protocol 1 and the words 5, 2 under protocol 2,
        // so one expectation serves both runs.
        if (itsProtocol != 1) itsOut.writeULong(prmMaximum);
        itsOut.writeULong(prmLength);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return {itsOut.data(), itsOut.data() + itsOut.size()}; }

private:
    int itsProtocol;
    rk::orb::CdrOutput itsOut;
};

}  // namespace idltest
