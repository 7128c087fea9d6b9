#pragma once
// Table-driven multibyte converter and the Japanese (Shift-JIS) locales.
//
// A descriptor is 512 pointers to code pages of 256 16-bit entries (null: no page):
//   0..255      encode page of the units whose high byte is the index; entry =
//               the multibyte code, one byte when <= 0xFF, else two, high first
//   256         single-byte page: the unit of a byte on its own, 0 for none
//   256 + lead  decode page of a lead byte, indexed by the trail byte; 0 = unmapped
// What cannot be decoded or encoded becomes '?'.
#include "TCStringLocale.h"

using TCMbDescriptor = const unsigned short* const*;

extern const unsigned short* const TCShiftJisDescriptor[512];

class TCMultiByteConverter : public TCMbStringConverter {
public:
    explicit TCMultiByteConverter(TCMbDescriptor prmDescriptorP) : itsDescriptorP(prmDescriptorP) {}

    // Text whose characters all lie in 0..255 becomes narrow, other text wide.
    void Decode(TCLocaleString& prmTarget, const char* prmTextP) const override;
    TCString Encode(const TCLocaleString& prmText) const override;

private:
    TCMbDescriptor itsDescriptorP;
};

class TCJisConverter : public TCMultiByteConverter {
public:
    TCJisConverter() : TCMultiByteConverter(TCShiftJisDescriptor) {}
};

// The default Shift-JIS converter, created on first use.
TCMbStringConverter* GetDefaultJisConverter();

class TCJPNStringLocale : public TCStringLocale {
public:
    TCJPNStringLocale();

protected:
    TCStringLocaleBase* NewCounterpart() const override;
};

class TCJPNWStringLocale : public TCWStringLocale {
public:
    TCJPNWStringLocale();

protected:
    TCStringLocaleBase* NewCounterpart() const override;
};
