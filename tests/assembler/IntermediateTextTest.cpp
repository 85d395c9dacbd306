// The first pass's reading of the intermediate text must give each line as
// a line reader followed by the comment cut gives it: the text up to ';' (or
// to a NUL in the line), its tabs turned into blanks, whether a '\\' stands
// in it, and error 200 from 1,023 characters on, wherever the 16-character
// blocks of the scan fall.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "IntermediateText.h"
#include "TextReader.h"

namespace {

struct Line {
  std::string text;  // as a string sees it: up to the first NUL
  bool tooLong;
  bool hasSeparator;
  bool operator==(const Line&) const = default;
};

// The reference: split at '\n', then the comment cut one character at a time.
std::vector<Line> Reference(const std::string& contents) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string raw = contents.substr(start, end - start);
    Line line{"", raw.size() >= 1023, false};
    for (char c : raw) {
      if (c == '\0' || c == ';') break;
      if (c == '\\') line.hasSeparator = true;
      line.text += c == '\t' ? ' ' : c;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Loads `contents` as the intermediate file the preprocessor wrote.
bool Load(CIntermediateText& text, const std::string& contents, bool keepOriginal) {
  FILE* file = tmpfile();
  fwrite(contents.data(), 1, contents.size(), file);
  fflush(file);
  const bool loaded = text.Load(file, keepOriginal);
  fclose(file);
  return loaded;
}

std::vector<Line> Read(const std::string& contents) {
  CIntermediateText text;
  EXPECT_TRUE(Load(text, contents, false));
  std::vector<Line> lines;
  bool tooLong = false;
  bool hasSeparator = false;
  while (char* line = text.NextLine(tooLong, hasSeparator)) lines.push_back({line, tooLong, hasSeparator});
  return lines;
}

TEST(IntermediateText, LinesAreCutAsTheCommentCutCutsThem) {
  const std::string blanks15(15, ' ');
  const std::vector<std::string> texts = {
      "",
      "\n",
      "    ld a,b\n",
      "    ld a,b",  // the last line without its line end
      "label: nop ; comment \\ with a separator\tand a tab\n",
      "\tld\ta,b\t; tab\tafter\n",
      "nop \\ nop \\ ld a,b\n",
      std::string("ab\0;cd\\e\tf\n", 12),  // nothing after the NUL counts
      "a\rb ;c\r\n\n\n",
      blanks15 + ";\n" + blanks15 + "\\\n" + blanks15 + " \t\n" + blanks15 + "x\n",
      std::string(40, 'x') + "\\" + std::string(40, 'y') + ";" + std::string(40, 'z') + "\n",
      std::string(1022, 'a') + "\n" + std::string(1023, 'b') + "\n" + std::string(1030, 'c') + ";\n",
      std::string(1023, 'd'),
  };
  for (const std::string& contents : texts) {
    SCOPED_TRACE(contents.substr(0, 60));
    EXPECT_EQ(Read(contents), Reference(contents));
  }
}

// The reader's indentation skip, on the intermediate text.
TEST(IntermediateText, IndentationIsSkippedToTheFirstOtherCharacter) {
  for (size_t blanks : {0u, 1u, 15u, 16u, 17u, 40u}) {
    for (const char* rest : {"nop", ""}) {
      CIntermediateText text;
      ASSERT_TRUE(Load(text, std::string(blanks, ' ') + rest + "\n", false));
      bool tooLong = false;
      bool hasSeparator = false;
      char* line = text.NextLine(tooLong, hasSeparator);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(scan::SkipBlanks(text.Padded(), line), line + blanks) << blanks << " blanks before \"" << rest << "\"";
    }
  }
}

TEST(IntermediateText, TheOriginalKeepsEachLineAsWritten) {
  CIntermediateText text;
  ASSERT_TRUE(Load(text, "a: nop ; one\n\tld a,b \\ nop\n", true));
  bool tooLong = false;
  bool hasSeparator = false;
  std::vector<std::string> originals;
  while (char* line = text.NextLine(tooLong, hasSeparator)) originals.emplace_back(text.OriginalLineAt(text.OffsetOf(line)));
  EXPECT_EQ(originals, (std::vector<std::string>{"a: nop ; one", "\tld a,b \\ nop"}));
}

}  // namespace
