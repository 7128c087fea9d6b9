/*
 * Turns bytes into letter pairs and back by XOR with a key stream drawn from three shift
 * registers. At each step the low bit of r1_ decides whether r2_ or r3_ advances. The stream
 * depends on the key and the number of bytes already taken, so both directions start each text
 * with a freshly seeded generator.
 */
#include "Scrambler.h"

#include <cstring>

#include "RKSettings.h"

namespace ts {

Scrambler::Scrambler() : r1_(RK_SCRAMBLER_R1_START), r2_(RK_SCRAMBLER_R2_START), r3_(RK_SCRAMBLER_R3_START) {}

void Scrambler::Seed(const char* key) {
  if (key == nullptr || key[0] == '\0') key = RK_SEED_DEFAULT_KEY;
  // The key is read as exactly 12 characters; a shorter one is padded with zeros.
  char k[12] = {};
  for (size_t i = 0; i < sizeof k && key[i] != '\0'; ++i) k[i] = key[i];
  // The sign extension affects the result: a key character 0xE9 becomes 0xFFFFFFE9, and the OR
  // then sets all bits of the characters before it.
  auto sx = [](char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))); };
  for (int i = 0; i < 4; ++i) {
    r1_ = (r1_ << 8) | sx(k[i]);
    r2_ = (r2_ << 8) | sx(k[4 + i]);
    r3_ = (r3_ << 8) | sx(k[8 + i]);
  }
  // Zero would never change again under the shifts. A key of up to eight characters leaves r3_
  // zero, for example.
  if (r1_ == 0) r1_ = RK_SCRAMBLER_R1_START;
  if (r2_ == 0) r2_ = RK_SCRAMBLER_R2_START;
  if (r3_ == 0) r3_ = RK_SCRAMBLER_R3_START;
}

uint8_t Scrambler::NextByte(uint8_t b) {
  uint32_t b2 = r2_ & 1u, b3 = r3_ & 1u, k = 0;
  for (int step = 0; step < 8; ++step) {
    if (r1_ & 1u) {
      r1_ = (r1_ ^ (uint32_t{RK_SCRAMBLER_M1} >> 1)) | RK_SCRAMBLER_O1;
      if (r2_ & 1u) {
        r2_ = (r2_ ^ (uint32_t{RK_SCRAMBLER_M2} >> 1)) | RK_SCRAMBLER_O2;
        b2 = 1;
      } else {
        r2_ = (r2_ >> 1) & RK_SCRAMBLER_A2;
        b2 = 0;
      }
    } else {
      r1_ = (r1_ >> 1) & RK_SCRAMBLER_A1;
      if (r3_ & 1u) {
        r3_ = (r3_ ^ (uint32_t{RK_SCRAMBLER_M3} >> 1)) | RK_SCRAMBLER_O3;
        b3 = 1;
      } else {
        r3_ = (r3_ >> 1) & RK_SCRAMBLER_A3;
        b3 = 0;
      }
    }
    k = ((k << 1) | (b2 ^ b3)) & 0xFFu;
  }
  return static_cast<uint8_t>((b ^ k) & 0xFFu);
}

std::optional<std::string> Decipher(const std::string& scrambled, const char* key) {
  const size_t n = scrambled.size();
  if (n < 2 || scrambled[n - 2] != '{' || scrambled[n - 1] != '}' || (n - 2) % 2 != 0) return std::nullopt;
  Scrambler gen;
  gen.Seed(key);
  std::string plain;
  plain.reserve((n - 2) / 2);
  for (size_t k = 0; k + 2 < n; k += 2) {
    const unsigned hi = static_cast<unsigned char>(scrambled[k]) - 'A';
    const unsigned lo = static_cast<unsigned char>(scrambled[k + 1]) - 'A';
    // A character below 'A' wraps to a huge unsigned value, so one comparison covers both ends.
    if (hi > 15 || lo > 15) return std::nullopt;
    plain += static_cast<char>(gen.NextByte(static_cast<uint8_t>((hi << 4) | lo)));
  }
  return plain;
}

std::string Encipher(const std::string& plain, const char* key) {
  Scrambler gen;
  gen.Seed(key);
  std::string out;
  out.reserve(plain.size() * 2 + 2);
  for (const char c : plain) {
    const uint8_t y = gen.NextByte(static_cast<uint8_t>(c));
    // High half first: 0x4B becomes "EL".
    out += static_cast<char>('A' + (y >> 4));
    out += static_cast<char>('A' + (y & 15));
  }
  return out + "{}";
}

}  // namespace ts
