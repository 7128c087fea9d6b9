#pragma once
// Character classification and case mapping of the "C" locale: every byte is
// one character of its own value, bytes from 0x80 up belong to no class and
// map to themselves, whatever setlocale the host process made.
namespace rk::platform {

namespace charclass {
constexpr unsigned kUpper = 0x01;
constexpr unsigned kLower = 0x02;
constexpr unsigned kDigit = 0x04;
constexpr unsigned kSpace = 0x08;
constexpr unsigned kPunct = 0x10;
constexpr unsigned kControl = 0x20;
constexpr unsigned kBlank = 0x40;
constexpr unsigned kHexDigit = 0x80;
}  // namespace charclass

// The class bits of a character given as an int holding an unsigned char
// value or EOF (as the <cctype> functions take it); a negative value other
// than EOF is read as the byte of the same bit pattern.
unsigned classOf(int prmCharacter);

inline bool isUpper(int c) { return (classOf(c) & charclass::kUpper) != 0; }
inline bool isLower(int c) { return (classOf(c) & charclass::kLower) != 0; }
inline bool isAlpha(int c) { return (classOf(c) & (charclass::kUpper | charclass::kLower)) != 0; }
inline bool isDigit(int c) { return (classOf(c) & charclass::kDigit) != 0; }
inline bool isXDigit(int c) { return (classOf(c) & charclass::kHexDigit) != 0; }
inline bool isAlnum(int c) { return (classOf(c) & (charclass::kUpper | charclass::kLower | charclass::kDigit)) != 0; }
inline bool isSpace(int c) { return (classOf(c) & charclass::kSpace) != 0; }
inline bool isBlank(int c) { return (classOf(c) & charclass::kBlank) != 0; }
inline bool isPunct(int c) { return (classOf(c) & charclass::kPunct) != 0; }
inline bool isControl(int c) { return (classOf(c) & charclass::kControl) != 0; }
inline bool isGraph(int c) {
    return (classOf(c) & (charclass::kUpper | charclass::kLower | charclass::kDigit | charclass::kPunct)) != 0;
}
inline bool isPrint(int c) { return c == ' ' || isGraph(c); }

// Case mapping of ASCII letters only; every other value comes back unchanged.
inline int toUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
inline int toLower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace rk::platform
