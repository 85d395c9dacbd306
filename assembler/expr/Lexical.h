// What the assembler's readers share about text: the capacities of a name
// and of a line, the character classes of names, numbers and the
// instruction table's formats, and the reader of a number of the source.
// Every reader (the passes, the expression evaluator, the directives, the
// table loader, the -D option) takes them from here, so that a name, a line
// or a number means the same to each of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ObjectFormat.h"

// A symbol name: at most 63 characters, as the object format stores them,
// and the NUL.
inline constexpr int kNameMax = vesk::objfmt::kNameMaxLength;
inline constexpr int kNameCapacity = kNameMax + 1;

// A line of the source or of the instruction table: at most 1023
// characters, and the NUL.
inline constexpr int kLineMax = 1023;
inline constexpr int kLineCapacity = kLineMax + 1;

// A line the assembler prints (a diagnostic, an informational line): at
// most 255 characters, and the NUL; a longer one is cut.
inline constexpr int kMessageCapacity = 256;

// Letters and digits of the "C" locale, without a library call.
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr unsigned char AsciiUpper(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}
constexpr bool IsHexDigit(char c) { return IsDigit(c) || (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'F'); }
// The value of a hexadecimal digit (IsHexDigit holds).
constexpr int HexValue(char c) { return IsDigit(c) ? c - '0' : AsciiUpper(c) - 'A' + 10; }

// A name of the source: a label, a local label, a constant, or a symbol in
// an expression. It starts with a letter, '_' or '@' (the mark of a local
// label) and goes on with those and digits.
constexpr bool IsNameStart(char c) { return IsLetter(c) || c == '_' || c == '@'; }
constexpr bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// A name that can never be local: an external symbol of `.ext`, a constant
// of -D. The same characters without '@'.
constexpr bool IsGlobalNameStart(char c) { return IsLetter(c) || c == '_'; }
constexpr bool IsGlobalNameChar(char c) { return IsGlobalNameStart(c) || IsDigit(c); }

// The placeholders of an instruction table format: '*' an operand, '!' a
// bit number, '@' a relative target.
constexpr bool IsPlaceholder(char c) { return c == '*' || c == '!' || c == '@'; }

// The characters of names and the blanks between tokens, looked up: the
// label field and the evaluator test every character of every name here.
class CNameChars {
 public:
  constexpr CNameChars() {
    for (int c = 0; c < 256; ++c) {
      const char ch = static_cast<char>(c);
      kind_[c] = static_cast<unsigned char>((IsNameStart(ch) ? kStart : 0) | (IsNameChar(ch) ? kInside : 0) |
                                            (ch == ' ' || ch == '\t' ? kBlank : 0));
    }
  }
  bool Starts(char c) const { return (kind_[static_cast<unsigned char>(c)] & kStart) != 0; }
  bool Inside(char c) const { return (kind_[static_cast<unsigned char>(c)] & kInside) != 0; }
  // A blank or tab, which the evaluator skips between tokens.
  bool Blank(char c) const { return (kind_[static_cast<unsigned char>(c)] & kBlank) != 0; }

 private:
  static constexpr unsigned char kStart = 1;   // may begin a name
  static constexpr unsigned char kInside = 2;  // may stand in a name
  static constexpr unsigned char kBlank = 4;   // skipped between tokens
  unsigned char kind_[256] = {};
};
inline constexpr CNameChars kNameChars;

// White space as the "C" locale's isspace() has it, which a binary number
// may begin with.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of each digit up to base 16, 99 (beyond every base) for any
// other character, looked up: every digit of every number is read here.
inline constexpr std::array<unsigned char, 256> kDigitValue = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    table[static_cast<size_t>(c)] = static_cast<unsigned char>(IsHexDigit(ch) ? HexValue(ch) : 99);
  }
  return table;
}();
inline int DigitValue(char c) { return kDigitValue[static_cast<unsigned char>(c)]; }

// Reads a number in `base` the way a 32-bit long conversion does: a "0x"
// prefix in base 16, blanks and one sign in base 2, saturation beyond the
// signed 32-bit range. Returns the characters consumed, 0 when no digit of
// the base follows.
inline int ReadNumber(const char* text, int base, int32_t& value) {
  const char* p = text;
  bool negative = false;
  if (base == 2) {
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
  }
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
  if (DigitValue(*p) >= base) {
    value = 0;
    return 0;
  }
  int64_t magnitude = 0;
  for (; DigitValue(*p) < base; ++p) {
    magnitude = magnitude * base + DigitValue(*p);
    if (magnitude > 0x80000000LL) magnitude = 0x80000000LL;
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX) v = INT32_MAX;
  value = static_cast<int32_t>(v);
  return static_cast<int>(p - text);
}
