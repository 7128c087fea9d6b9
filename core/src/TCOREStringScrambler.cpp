#include "TCStringScrambler.h"

#include "RKSettings.h"

static_assert(sizeof(RK_SEED_DEFAULT_KEY) == 13 && sizeof(RK_CALL_DEFAULT_KEY) == 13 && sizeof(RK_PASSWORD_KEY) == 13,
              "scrambler keys must have exactly 12 characters");

TCStringScrambler::TCStringScrambler()
    : itsKeyP(nullptr),
      itsR1(RK_SCRAMBLER_R1_START),
      itsR2(RK_SCRAMBLER_R2_START),
      itsR3(RK_SCRAMBLER_R3_START),
      itsM1(RK_SCRAMBLER_M1),
      itsM2(RK_SCRAMBLER_M2),
      itsM3(RK_SCRAMBLER_M3),
      itsA1(RK_SCRAMBLER_A1),
      itsA2(RK_SCRAMBLER_A2),
      itsA3(RK_SCRAMBLER_A3),
      itsO1(RK_SCRAMBLER_O1),
      itsO2(RK_SCRAMBLER_O2),
      itsO3(RK_SCRAMBLER_O3) {}

void TCStringScrambler::Seed(const char* prmKeyP) {
    itsKeyP = prmKeyP;
    const char* key = (prmKeyP == nullptr || *prmKeyP == '\0') ? RK_SEED_DEFAULT_KEY : prmKeyP;

    // The 12 key characters, zero past a short key's terminator.
    int8_t k[12] = {};
    for (int i = 0; i < 12 && key[i] != '\0'; ++i) k[i] = static_cast<int8_t>(key[i]);

    // Each character is sign-extended, so one of 0x80 or above sets every
    // register bit above its own byte.
    for (int i = 0; i < 4; ++i) {
        itsR1 = (itsR1 << 8) | static_cast<uint32_t>(static_cast<int32_t>(k[i]));
        itsR2 = (itsR2 << 8) | static_cast<uint32_t>(static_cast<int32_t>(k[4 + i]));
        itsR3 = (itsR3 << 8) | static_cast<uint32_t>(static_cast<int32_t>(k[8 + i]));
    }
    if (itsR1 == 0) itsR1 = RK_SCRAMBLER_R1_START;
    if (itsR2 == 0) itsR2 = RK_SCRAMBLER_R2_START;
    if (itsR3 == 0) itsR3 = RK_SCRAMBLER_R3_START;
}

namespace {

// One step of an output register; returns its new output bit. In the odd
// case only the mask is shifted, the register is not.
uint32_t Clock(uint32_t& prmRegister, uint32_t prmMask, uint32_t prmAnd, uint32_t prmOr) {
    if (prmRegister & 1u) {
        prmRegister = (prmRegister ^ (prmMask >> 1)) | prmOr;
        return 1;
    }
    prmRegister = (prmRegister >> 1) & prmAnd;
    return 0;
}

}  // namespace

uint8_t TCStringScrambler::NextByte(uint8_t prmByte) {
    uint32_t b2 = itsR2 & 1u;
    uint32_t b3 = itsR3 & 1u;
    uint32_t k = 0;
    for (int step = 0; step < 8; ++step) {
        if (itsR1 & 1u) {
            itsR1 = (itsR1 ^ (itsM1 >> 1)) | itsO1;
            b2 = Clock(itsR2, itsM2, itsA2, itsO2);
        } else {
            itsR1 = (itsR1 >> 1) & itsA1;
            b3 = Clock(itsR3, itsM3, itsA3, itsO3);
        }
        k = ((k << 1) | (b2 ^ b3)) & 0xFFu;
    }
    return static_cast<uint8_t>((prmByte ^ k) & 0xFFu);
}
