#pragma once
// Keystream generator of the password scrambler: an alternating step generator
// over three 32-bit registers. R1 decides at each step whether R2 or R3 is
// clocked; the keystream bit is the XOR of the two output registers' bits.
// The constants and default keys come from the configure-time settings and
// must equal the server's.
#include <cstdint>

class TCStringScrambler {
public:
    TCStringScrambler();
    TCStringScrambler(const TCStringScrambler&) = delete;
    TCStringScrambler& operator=(const TCStringScrambler&) = delete;

    // Loads the registers from the first 12 characters of the key; a null or
    // empty key means the seed default key. A shorter key reads as if padded
    // with zero characters (nothing past its terminator is read).
    void Seed(const char* prmKeyP);

    // Advances the generator by eight steps; returns the byte XOR the keystream byte.
    uint8_t NextByte(uint8_t prmByte);

private:
    const char* itsKeyP;
    uint32_t itsR1, itsR2, itsR3;
    uint32_t itsM1, itsM2, itsM3;
    uint32_t itsA1, itsA2, itsA3;
    uint32_t itsO1, itsO2, itsO3;
};
