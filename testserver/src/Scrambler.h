// The server's side of the password scrambling: an alternating step generator
// under the 12-character password key; text form two letters 'A'..'P' per byte
// followed by "{}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ts {

class Scrambler {
 public:
  Scrambler();
  void Seed(const char* key);
  uint8_t NextByte(uint8_t b);

 private:
  uint32_t r1_, r2_, r3_;
};

// The plain text of a scrambled text; nothing when the text is not one
// (no end marker, odd length, letters outside 'A'..'P').
std::optional<std::string> Decipher(const std::string& scrambled, const char* key);
// The scrambled text of a plain text (used by the server's own tests and tools).
std::string Encipher(const std::string& plain, const char* key);

}  // namespace ts
