// Quoted text in a source line: strings ("...", with the escapes \" \' \0
// and \\) and character constants ('c', '\c'). A ';' or '\' inside them is
// text, no comment and no statement separator.
#pragma once

// Whether a line or statement ends at `c`.
inline bool EndsText(char c) { return c == '\n' || c == '\0'; }

// At a quote `p` ('"' or '\''): the first character after the quoted text
// it opens. A string ends at its closing '"' (an escaped one does not close
// it) or, unclosed, at the line's end, which is returned; a quote that opens
// no character constant is an ordinary character (p + 1). Tabs inside
// become blanks, as everywhere in the line.
inline char* PassQuoted(char* p) {
  auto blankTab = [](char& c) {
    if (c == '\t') c = ' ';
  };
  if (*p == '\'') {
    if (p[1] == '\\' && !EndsText(p[2]) && p[3] == '\'') {
      blankTab(p[2]);
      return p + 4;
    }
    if (!EndsText(p[1]) && p[2] == '\'') {
      blankTab(p[1]);
      return p + 3;
    }
    return p + 1;
  }
  char* c = p + 1;
  for (; !EndsText(*c) && *c != '"'; ++c) {
    blankTab(*c);
    if (*c == '\\' && !EndsText(c[1])) blankTab(*++c);
  }
  return *c == '"' ? c + 1 : c;
}

// The first statement separator ('\') of the text that is not quoted, or
// null.
inline char* FindSeparator(char* text) {
  for (char* p = text; !EndsText(*p);) {
    if (*p == '\\') return p;
    p = *p == '"' || *p == '\'' ? PassQuoted(p) : p + 1;
  }
  return nullptr;
}
