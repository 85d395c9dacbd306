// The memory-operand rule's tests of an operand text, which the matcher
// applies besides the table's formats.
#pragma once

#include <cstddef>

// Whether the text (of `length` characters) stands wholly in one pair of
// parentheses, blanks around it aside: `($C000)`, `( COUNT )`, but not
// `(1+2)*3` or `(1)+(2)`. Such an operand is a memory operand, so it fits
// only a placeholder that the format itself puts in parentheses. A
// character constant inside may hold a parenthesis (`(')')`).
inline bool WhollyParenthesised(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i == length || text[i] != '(') return false;
  size_t end = length;
  while (end > i && text[end - 1] == ' ') --end;
  int depth = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '\'') {
      // 'c' or '\c': the quoted character is no parenthesis.
      i += i + 1 < end && text[i + 1] == '\\' ? 3 : 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i + 1 == end;
  }
  return false;
}

// The ')' that closes the text's parentheses level (the first one not
// matched by a '(' in the text), or null when there is none: a placeholder
// that the format closes with ')' captures `(1+2)*3` whole in `((1+2)*3)`.
// The quoted character of a character constant is no parenthesis (`(')')`).
// Reads stop at the text's NUL.
inline const char* ClosingParenthesis(const char* text) {
  int depth = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\'') {
      // 'c' or '\c': step to the closing quote, never past the end.
      const int skip = p[1] == '\\' ? 3 : 2;
      for (int k = 0; k < skip && p[1] != '\0'; ++k) ++p;
      continue;
    }
    if (*p == '(') ++depth;
    if (*p == ')' && depth-- == 0) return p;
  }
  return nullptr;
}
