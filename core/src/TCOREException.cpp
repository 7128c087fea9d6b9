/*
 * Implements exceptions that are cheap to copy: the inner std::runtime_error sits in a
 * reference-counted holder shared by all copies, and each copy carries its own context text. That
 * text is captured when the exception is built, through a replaceable writer function, and Print
 * sends it with the message to a replaceable error stream. The derived classes add a date limit or
 * a signal code, from which their text is made.
 */
#include "TCException.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>

#include "TCDebug.h"
#include "TCMemory.h"
#include "platform/Time.h"

struct TCException::Holder : TCPoolObject {
    // The count starts at 1 for the exception that creates the holder. From here on the holder
    // owns the inner error.
    explicit Holder(std::runtime_error* prmInnerP) noexcept : count(1), innerP(prmInnerP) {}
    std::atomic<uint32_t> count;
    std::unique_ptr<std::runtime_error> innerP;
};

namespace {

std::ostream* DefaultErrorStream() { return &TCGetErrorStream(); }

// Null means that no context is collected. Both pointers are atomic because exceptions may be
// built on one thread while another changes them.
std::atomic<TCException::ContextWriter> theContextWriter{nullptr};
std::atomic<TCException::ErrorStreamGetter> theErrorStream{&DefaultErrorStream};

// Local time of a 32-bit second count in the default date form.
std::string FormatLimit(int32_t prmSeconds) {
    std::tm local{};
    // Stays empty if the time can't be converted, so the exception still gets a valid text.
    char text[64] = "";
    if (rk::platform::localTime(prmSeconds, local))
        rk::platform::formatTime(text, sizeof text, "%Y/%m/%d %H:%M:%S", local);
    return text;
}

struct SignalName {
    uint32_t code;
    const char* name;
};

// Names more codes than IsTranslatedCode accepts: 0x80000003 has a name here but isn't turned into
// an exception.
constexpr SignalName kSignalNames[] = {
    {0x00000000u, "TC_STATUS WAIT 0"},
    {0x00000080u, "ABANDONED WAIT 0"},
    {0x000000C0u, "USER APC"},
    {0x00000102u, "TIMEOUT"},
    {0x00000103u, "PENDING"},
    {0x40000005u, "SEGMENT NOTIFICATION"},
    {0x80000001u, "GUARD PAGE VIOLATION"},
    {0x80000002u, "DATATYPE MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE STEP"},
    {0xC0000005u, "ACCESS VIOLATION"},
    {0xC0000006u, "IN PAGE ERROR"},
    {0xC0000017u, "NO MEMORY"},
    {0xC000001Du, "ILLEGAL INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE EXCEPTION"},
    {0xC0000026u, "INVALID DISPOSITION"},
    {0xC000008Cu, "ARRAY BOUNDS EXCEEDED"},
    {0xC000008Du, "FLOAT DENORMAL OPERAND"},
    {0xC000008Eu, "FLOAT DIVIDE BY ZERO"},
    {0xC000008Fu, "FLOAT INEXACT RESULT"},
    {0xC0000090u, "FLOAT INVALID OPERATION"},
    {0xC0000091u, "FLOAT OVERFLOW"},
    {0xC0000092u, "FLOAT STACK CHECK"},
    {0xC0000093u, "FLOAT UNDERFLOW"},
    {0xC0000094u, "INTEGER DIVIDE BY ZERO"},
    {0xC0000095u, "INTEGER OVERFLOW"},
    {0xC0000096u, "PRIVILEGED INSTRUCTION"},
    {0xC00000FDu, "STACK OVERFLOW"},
    {0xC000013Au, "CONTROL C EXIT"},
};

bool IsTranslatedCode(uint32_t prmCode) noexcept {
    switch (prmCode) {
        case 0x80000002u:
        case 0xC0000005u:
        case 0xC000001Du:
        case 0xC0000025u:
        case 0xC0000026u:
        case 0xC00000FDu:
        case 0xC000013Au: return true;
        // Takes in the whole run of array, float and integer errors, for example 0xC0000094. The
        // codes outside that run are listed one by one above.
        default: return prmCode >= 0xC000008Cu && prmCode <= 0xC0000096u;
    }
}

}  // namespace

void TCException::SetDiagnostics(ContextWriter prmContextWriter, ErrorStreamGetter prmErrorStream) noexcept {
    // Two separate stores, so another thread may briefly see the new writer together with the old
    // stream getter.
    theContextWriter.store(prmContextWriter);
    theErrorStream.store(prmErrorStream);
}

TCException::ContextWriter TCException::GetContextWriter() noexcept { return theContextWriter.load(); }
TCException::ErrorStreamGetter TCException::GetErrorStreamGetter() noexcept { return theErrorStream.load(); }

TCException::TCException(const std::runtime_error& prmInner) : itsHolderP(nullptr) {
    // Copies only the std::runtime_error part, so a derived error keeps its text but loses its
    // type.
    auto innerP = std::make_unique<std::runtime_error>(prmInner);
    itsHolderP = new Holder(innerP.get());
    // Released only once the holder has the pointer. If allocating the holder throws, innerP still
    // frees the copy.
    innerP.release();
    if (ContextWriter writer = theContextWriter.load()) {
        try {
            writer(itsContext);
        } catch (...) {
            // Letting the failure out would replace the error being reported, and the holder would
            // leak, since the destructor of a half-built object doesn't run.
            itsContext = "";  // the report goes out without its scopes
        }
    }
}

TCException::TCException(const char* prmText) : TCException(std::runtime_error(prmText != nullptr ? prmText : "")) {}

TCException::TCException(const TCException& prmOther)
    : std::exception(prmOther), itsHolderP(prmOther.itsHolderP), itsContext(prmOther.itsContext) {
    // Relaxed order is enough, because prmOther's own reference keeps the holder alive meanwhile.
    itsHolderP->count.fetch_add(1, std::memory_order_relaxed);
}

TCException& TCException::operator=(const TCException& prmOther) {
    if (this != &prmOther) {
        // Done first, since copying the text might throw; the holder and the counts are then still
        // untouched.
        itsContext = prmOther.itsContext;
        // The new reference is taken before the old one is dropped. If both already share a
        // holder, its count goes 2, 3, 2 and never reaches 0.
        prmOther.itsHolderP->count.fetch_add(1, std::memory_order_relaxed);
        DropHolder();
        itsHolderP = prmOther.itsHolderP;
    }
    return *this;
}

TCException::~TCException() { DropHolder(); }

void TCException::DropHolder() noexcept {
    // fetch_sub returns the value before the subtraction, so 1 marks the last owner. The
    // acquire-release order makes the other owners' work visible before the delete.
    if (itsHolderP != nullptr && itsHolderP->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete itsHolderP;
    itsHolderP = nullptr;
}

// The pointer belongs to the shared holder and stays valid as long as one exception that uses it
// exists.
const char* TCException::GetText() const noexcept { return itsHolderP->innerP->what(); }

void TCException::Print() const {
    ErrorStreamGetter getter = theErrorStream.load();
    std::ostream* streamP = getter != nullptr ? getter() : nullptr;
    // A null getter or a null stream turns printing off without an error.
    if (streamP == nullptr) return;
    *streamP << "Exception: " << GetText() << std::endl << itsContext.CStr() << std::endl;
}

TCDateException::TCDateException(int32_t prmLimit)
    : TCException(std::runtime_error(FormatLimit(prmLimit))), itsLimit(prmLimit) {}

TCDateException::TCDateException(int32_t prmLimit, const std::runtime_error& prmInner)
    : TCException(prmInner), itsLimit(prmLimit) {}

TCSignalException::TCSignalException(uint32_t prmCode)
    : TCException(std::runtime_error("TCSignalException")), itsCode(prmCode) {}

const char* TCSignalException::GetText() const noexcept {
    // Only codes missing from the table use this buffer, and the thread's next unknown code
    // overwrites it.
    thread_local char text[48];
    for (const SignalName& entry : kSignalNames) {
        if (entry.code == itsCode) return entry.name;
    }
    // Printed as a signed number, so 0xC0000008 appears as -1073741816.
    std::snprintf(text, sizeof text, "Undefined exception: %d", static_cast<int32_t>(itsCode));
    return text;
}

void InstallSignalTranslator() noexcept {}
void RestoreSignalTranslator() noexcept {}

void TCSignalTranslator(uint32_t prmCode) {
    // Returns normally for other codes, so callers must expect control to come back.
    if (IsTranslatedCode(prmCode)) throw TCSignalException(prmCode);
}
