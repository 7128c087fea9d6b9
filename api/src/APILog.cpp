/*
 * Collects one log line in memory and appends it to a file when the line ends. A stream opens its
 * file on construction, the << operators add to itsText, and endl has the finished line written to
 * the descriptor, which the destructor closes. Text without a line end is therefore dropped. The
 * log file name and the pending banner are process-wide atomics shared by the streams and their
 * callers. APILogForgottenChildren shows the whole path, and writes nothing while no file name is
 * set.
 */
#include "APILog.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "APIRecords.h"
#include "TCDateTime.h"
#include "TCString.h"

namespace {

constinit std::atomic<const char*> theLogFileName{nullptr};
constinit std::atomic<bool> theBannerPending{true};

// Former log file names stay allocated: another thread may still be reading one.
void KeepRetiredName(const char* prmNameP) {
    // Both objects are created on first use and never destroyed, so this also works while the
    // process is shutting down.
    static std::mutex* retiredLock = new std::mutex;
    static std::vector<const char*>* retired = new std::vector<const char*>;
    std::lock_guard<std::mutex> lock(*retiredLock);
    retired->push_back(prmNameP);
}

// The current time in whole seconds, as local time in the given form.
std::string LocalTimeText(const char* prmFormatP) {
    return TCDateTime(static_cast<int32_t>(std::time(nullptr))).Format(prmFormatP);
}

// write() may take only part of the text, so the loop goes on from the first unwritten byte; an
// interrupted call is repeated from the same place.
void WriteAll(int prmFd, const std::string& prmText) {
    const char* dataP = prmText.data();
    size_t left = prmText.size();
    while (left > 0) {
        const ssize_t written = ::write(prmFd, dataP, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a log that cannot be written loses the line silently
        }
        dataP += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace

const char* APILogFileName() { return theLogFileName.load(std::memory_order_acquire); }

// Stores a private copy, so the caller may free its own text afterwards. A null name is stored as
// null and stops APILogForgottenChildren from logging.
void SetAPILogFileName(const char* prmFileNameP) {
    const char* copyP = APIDuplicateText(prmFileNameP);
    const char* oldP = theLogFileName.exchange(copyP, std::memory_order_acq_rel);
    if (oldP != nullptr) KeepRetiredName(oldP);
}

bool APILogStream::BannerPending() { return theBannerPending.load(std::memory_order_acquire); }

APILogStream::APILogStream(const char* prmFileNameP, bool prmTimeStamps) : itsTimeStamps(prmTimeStamps) {
    if (prmFileNameP == nullptr) return;
    itsFd = ::open(prmFileNameP, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // The first stream made with a file name decides the banner, opened or not.
    const bool bannerDue = theBannerPending.exchange(false, std::memory_order_acq_rel);
    if (bannerDue && itsFd >= 0 && itsTimeStamps) {
        const std::string stars(48, '*');
        WriteAll(itsFd, stars + "\n*** Start logging on " + LocalTimeText("%Y/%m/%d %H:%M:%S") + "\n" + stars + "\n");
    }
}

APILogStream::~APILogStream() {
    if (itsFd >= 0) ::close(itsFd);
}

APILogStream& APILogStream::operator<<(const char* prmTextP) {
    if (IsEnabled()) itsText += prmTextP != nullptr ? prmTextP : kAPILogNullText;
    return *this;
}

APILogStream& APILogStream::operator<<(const std::string& prmText) {
    if (IsEnabled()) itsText += prmText;
    return *this;
}

APILogStream& APILogStream::operator<<(const TCString& prmText) { return *this << prmText.CStr(); }

APILogStream& APILogStream::operator<<(char prmChar) {
    if (IsEnabled()) itsText += prmChar;
    return *this;
}

// The narrower integers are widened first, so only the two 64-bit forms have to produce text.
APILogStream& APILogStream::operator<<(int16_t prmValue) { return *this << static_cast<int64_t>(prmValue); }
APILogStream& APILogStream::operator<<(int32_t prmValue) { return *this << static_cast<int64_t>(prmValue); }
APILogStream& APILogStream::operator<<(uint32_t prmValue) { return *this << static_cast<uint64_t>(prmValue); }

APILogStream& APILogStream::operator<<(int64_t prmValue) {
    if (IsEnabled()) itsText += std::to_string(prmValue);
    return *this;
}

APILogStream& APILogStream::operator<<(uint64_t prmValue) {
    if (IsEnabled()) itsText += std::to_string(prmValue);
    return *this;
}

APILogStream& APILogStream::operator<<(double prmValue) {
    if (IsEnabled()) {
        // The stream's default floating form, independent of the host's locale.
        char buffer[64];
        // Six significant digits: 0.1 gives "0.1" and 1234567.0 gives "1.23457e+06". to_chars
        // writes no closing zero, so the end comes from result.ptr.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, prmValue, std::chars_format::general, 6);
        itsText.append(buffer, result.ptr);
    }
    return *this;
}

APILogStream& APILogStream::operator<<(const void* prmPointerP) {
    return *this << APILogHandle{reinterpret_cast<uintptr_t>(prmPointerP)};
}

APILogStream& APILogStream::operator<<(APILogHandle prmHandle) {
    if (IsEnabled()) {
        // Zero is written as a plain "0", while 255 becomes "0xff".
        if (prmHandle.value == 0) {
            itsText += '0';
        } else {
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, prmHandle.value);
            itsText += buffer;
        }
    }
    return *this;
}

void APILogStream::EndLine() {
    if (!IsEnabled()) return;
    itsText += '\n';
    Deliver();
}

void APILogStream::Deliver() {
    std::string line;
    if (itsTimeStamps) line = "(" + LocalTimeText("%H:%M:%S") + ") ";
    line += itsText;
    // Time and text go out together in one buffer, and the file is open for appending, so lines
    // from several streams do not normally mix.
    WriteAll(itsFd, line);
    itsText.clear();  // a second line end must not write the same line again
}

APILogStream& endl(APILogStream& prmStream) {
    prmStream.EndLine();
    return prmStream;
}

// With handle 26 and two sessions left, the line reads "(14:05:09)
// ***SERVER_ForgotToReleaseSessions: GetHandle()=0x1a allocatedSessionV.size()=2".
void APILogForgottenChildren(const char* prmTagP, APIHandle prmHandle, const char* prmMemberTextP, size_t prmCount) {
    const char* fileNameP = APILogFileName();
    if (fileNameP == nullptr) return;
    APILogStream stream(fileNameP, true);
    stream << prmTagP << ": "
           << "GetHandle()"
           << "=" << APILogHandle{prmHandle} << " " << prmMemberTextP << "=" << static_cast<uint64_t>(prmCount) << endl;
}
