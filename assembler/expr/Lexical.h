// What the assembler's readers share about text: the capacities of a name
// and of a line, and the character classes of names, numbers and the
// instruction table's formats. Every reader (the passes, the expression
// evaluator, the directives, the table loader, the -D option) takes them
// from here, so that a name or a line means the same to each of them.
#pragma once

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
