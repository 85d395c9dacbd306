// The text work of macros and repetitions: splitting an invocation's
// arguments, and a body line's substitution, which an expansion makes
// either by scanning the line or by joining the pieces it was cut into once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Macros.h"

namespace {

// Each string is built from a span's pointer and length, so the result no longer depends on the
// text that was split.
std::vector<std::string> Split(const char* text) {
  TextSpan spans[8];
  const int count = SplitArguments(text, spans, 8);
  std::vector<std::string> out;
  // The count can be larger than the array, as the test with room for two shows, so the loop is
  // bounded by both.
  for (int i = 0; i < count && i < 8; ++i) out.emplace_back(spans[i].text, spans[i].length);
  return out;
}

TEST(MacroArguments, SplitAtCommasOutsideParenthesesStringsAndCharacters) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  };
  // Blank text has no arguments, but "1,,3" keeps its empty middle one. Blanks are trimmed only at
  // an argument's ends. Parentheses nest: in "((a,b),c),d" only the last comma is outside them all
  // and splits.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"tiles, $8000, 16", {"tiles", "$8000", "16"}},
      {"(font+2), $8800, 8*2", {"(font+2)", "$8800", "8*2"}},
      {"(1, 2), 3", {"(1, 2)", "3"}},
      {"\"a, b\", ','", {"\"a, b\"", "','"}},
      {"'\\'', x", {"'\\''", "x"}},
      {"1,,3", {"1", "", "3"}},
      {"  spaced  out  ", {"spaced  out"}},
      {"((a,b),c),d", {"((a,b),c)", "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.arguments, Split(c.text)) << c.text;
}

TEST(MacroArguments, CountsThoseBeyondTheRoom) {
  TextSpan spans[2];
  EXPECT_EQ(4, SplitArguments("1, 2, 3, 4", spans, 2));
}

// Both ways of expanding a line give the same text.
std::string Expand(const char* line, const Substitution& s) {
  char scanned[kLineCapacity];
  bool tooLong = false;
  SubstituteLine(line, s, scanned, tooLong);
  BodyPiece pieces[64];
  const int count = SplitBodyLine(line, s, pieces, 64);
  // Even an empty line must give at least one piece; -1 would mean that the pieces did not fit.
  EXPECT_GE(count, 1);
  char joined[kLineCapacity];
  bool joinedTooLong = false;
  JoinPieces(pieces, count, s, joined, joinedTooLong);
  EXPECT_STREQ(scanned, joined) << line;
  EXPECT_EQ(tooLong, joinedTooLong) << line;
  return scanned;
}

TEST(MacroSubstitution, WholeNamesOutsideStringsCharactersAndNumbers) {
  const TextSpan names[] = {{"a", 1}, {"count", 5}};
  const TextSpan values[] = {{"b", 1}, {"16", 2}};
  // A private name is not replaced by a value: the suffix is appended to it, so "@loop" becomes
  // "@loop@7", while "@loops" stays as it is.
  const TextSpan privates[] = {{"@loop", 5}};
  Substitution s;
  s.names = names;
  s.values = values;
  s.count = 2;
  s.privates = privates;
  s.privateCount = 1;
  s.suffix = {"@7", 2};
  struct Case {
    const char* line;
    const char* expanded;
  };
  // Matching is case-sensitive and takes whole names: "A", "a1", "a_", "$a" and "10a" all stay,
  // though "a" has a value.
  const Case cases[] = {
      {"        ld a,count", "        ld b,16"},
      {"        ld A,a1", "        ld A,a1"},
      {" .db 'a', \"a count\", $a, 10a, a_", " .db 'a', \"a count\", $a, 10a, a_"},
      {"@loop:  dec a", "@loop@7:  dec b"},
      {"        jr nz,@loop", "        jr nz,@loop@7"},
      {"        jr nz,@loops", "        jr nz,@loops"},
      {"a:      .db count*count", "b:      .db 16*16"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expanded, Expand(c.line, s)) << c.line;
}

TEST(MacroSubstitution, AnExpansionLongerThanALineIsCut) {
  std::string value(600, 'x');
  const TextSpan names[] = {{"v", 1}};
  const TextSpan values[] = {{value.c_str(), static_cast<uint32_t>(value.size())}};
  Substitution s;
  s.names = names;
  s.values = values;
  s.count = 1;
  char out[kLineCapacity];
  bool tooLong = false;
  // In full the line would be 5 + 600 + 2 + 600 = 1207 characters; the returned length stops at
  // kLineMax and the flag reports the cut.
  EXPECT_EQ(static_cast<size_t>(kLineMax), SubstituteLine(" .db v, v", s, out, tooLong));
  EXPECT_TRUE(tooLong);
  // The comparisons inside Expand are the check here: joining must cut at the same character and
  // set the same flag.
  Expand(" .db v, v", s);
}

TEST(MacroSubstitution, PiecesNeedRoomOrTheLineIsScanned) {
  const TextSpan names[] = {{"x", 1}};
  const TextSpan values[] = {{"1", 1}};
  Substitution s;
  s.names = names;
  s.values = values;
  s.count = 1;
  BodyPiece pieces[2];
  // Three names with text between them need more than two pieces, which gives -1 instead of a
  // partial list.
  EXPECT_EQ(-1, SplitBodyLine(" .db x, x, x", s, pieces, 2));
  EXPECT_EQ(-1, SplitBodyLine(" .db x", s, pieces, 0));
}

}  // namespace
