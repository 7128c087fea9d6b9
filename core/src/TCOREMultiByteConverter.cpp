/*
 * Converts between multibyte text and locale strings through one descriptor table. Entries 0 to
 * 255 are pages for encoding, picked by a unit's high byte; entry 256 maps single bytes, and 256
 * plus a lead byte gives the page for its second byte. Decode gathers 16-bit units and chooses the
 * target's width from them, while Encode goes the other way. The Japanese locales at the end plug
 * one shared converter into both widths.
 */
#include "TCMultiByteConverter.h"

#include <string>

#include "TCLocaleString.h"

namespace {

constexpr unsigned short kQuestionMark = 0x3F;

// One step of the decoding walk over [p, end): the unit at p (0 when it has
// none) and the number of bytes it takes. A lead byte at the end of the text
// pairs with the terminator, which is an unmapped pair.
struct DecodeStep {
    unsigned short unit;
    std::size_t bytes;
};

DecodeStep DecodeAt(TCMbDescriptor prmDescriptorP, const unsigned char* p, const unsigned char* end) {
    const unsigned char b = *p;
    const unsigned short* singleP = prmDescriptorP[256];
    // A zero in the single-byte table sends the byte on to its lead-byte page; with no page
    // either, the byte stands for itself.
    unsigned short unit = singleP != nullptr ? singleP[b] : 0;
    const unsigned short* pageP = prmDescriptorP[256 + b];
    if (unit == 0 && pageP != nullptr) {
        if (p + 1 == end) return {0, 1};
        return {pageP[p[1]], 2};
    }
    if (unit == 0) unit = b;
    return {unit, 1};
}

}  // namespace

void TCMultiByteConverter::Decode(TCLocaleString& prmTarget, const char* prmTextP) const {
    // The text is copied first because it may lie in the target's own buffer, which Erase can
    // free.
    const std::string text = prmTextP != nullptr ? prmTextP : "";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::u16string units;
    bool wide = false;
    while (p < end) {
        const DecodeStep step = DecodeAt(itsDescriptorP, p, end);
        const unsigned short unit = step.unit != 0 ? step.unit : kQuestionMark;
        wide = wide || unit > 0xFF;
        units.push_back(static_cast<TCWChar>(unit));
        p += step.bytes;
    }

    // Emptying the target first leaves no unit above 0xFF that could make MakeNarrow refuse.
    prmTarget.Erase(0, TCLocaleString::npos);
    if (wide) {
        prmTarget.MakeWide();
        prmTarget.AssignW(units.c_str(), static_cast<uint32_t>(units.size()));
    } else {
        prmTarget.MakeNarrow();
        const std::string bytes(units.begin(), units.end());
        prmTarget.Assign(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
    }
}

TCString TCMultiByteConverter::Encode(const TCLocaleString& prmText) const {
    std::string bytes;
    auto encodeUnit = [&](unsigned unit) {
        const unsigned short* pageP = itsDescriptorP[unit >> 8];
        if (pageP == nullptr) {
            bytes.push_back('?');
            return;
        }
        const unsigned short code = pageP[unit & 0xFF];
        // A two-byte code goes out high byte first: 0x82A0 becomes 0x82, 0xA0.
        if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
        bytes.push_back(static_cast<char>(code & 0xFF));
    };
    if (prmText.IsWide()) {
        for (const TCWChar* unitsP = prmText.WCStr(); *unitsP != 0; ++unitsP) encodeUnit(*unitsP);
    } else {
        for (const char* p = prmText.CStr(); *p != '\0'; ++p) encodeUnit(static_cast<unsigned char>(*p));
    }
    return TCString(bytes.c_str());
}

TCMbStringConverter* GetDefaultJisConverter() {
    static TCSmartPtr<TCMbStringConverter> converter(new TCJisConverter);
    return converter.Get();
}

TCJPNStringLocale::TCJPNStringLocale() { SetConverter(GetDefaultJisConverter()); }
TCJPNWStringLocale::TCJPNWStringLocale() { SetConverter(GetDefaultJisConverter()); }

TCStringLocaleBase* TCJPNStringLocale::NewCounterpart() const { return new TCJPNWStringLocale; }
TCStringLocaleBase* TCJPNWStringLocale::NewCounterpart() const { return new TCJPNStringLocale; }
