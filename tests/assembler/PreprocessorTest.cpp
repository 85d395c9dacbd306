// The preprocessor on its own: what it writes into the intermediate file and
// the line map the diagnostics read back.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

class PreprocessorTest : public AssemblerUnitTest {
 protected:
  std::string At(const std::string& name) const { return Cat({dir_.path(), "/", name}); }
  void Write(const std::string& name, const std::string& text) const { WriteFile(At(name), text); }

  // Preprocesses `name` into a scratch file; returns what was written.
  std::string Process(const std::string& name) {
    FILE* out = tmpfile();
    EXPECT_NE(nullptr, out);
    if (out == nullptr) return "";
    result_ = Asm().Preprocessor().Process(At(name).c_str(), out);
    std::string text;
    rewind(out);
    for (int c; (c = fgetc(out)) != EOF;) text += static_cast<char>(c);
    fclose(out);
    return text;
  }

  CPreprocessor& Pre() { return Asm().Preprocessor(); }

  TempDir dir_;
  bool result_ = false;
};

TEST_F(PreprocessorTest, NothingIsKnownBeforePreprocessing) {
  EXPECT_STREQ("", Pre().GetFileName(0));
  EXPECT_EQ(0, Pre().GetLineNumber(0));
}

TEST_F(PreprocessorTest, CopiesLinesExpandsIncludesAndMapsEveryLine) {
  const std::string part = At("part.asm");
  Write("part.asm", "  p1\n\tp2\n");
  Write("main.asm", Cat({"first\n#define X 1\n#include \"", part, "\"\nlast"}));

  EXPECT_EQ("first\n  p1\n\tp2\nlast\n", Process("main.asm"));
  EXPECT_TRUE(result_);
  EXPECT_EQ("", Printed());
  ASSERT_EQ(4, Pre().LineCount());

  const std::string main = At("main.asm");
  const struct {
    int line;
    std::string file;
    int sourceLine;
  } map[] = {{1, main, 1}, {2, part, 1}, {3, part, 2}, {4, main, 4}, {0, main, 0}, {5, main, 0}};
  for (const auto& m : map) {
    SCOPED_TRACE(m.line);
    EXPECT_EQ(m.file, Pre().GetFileName(m.line));
    EXPECT_EQ(m.sourceLine, Pre().GetLineNumber(m.line));
  }
}

TEST_F(PreprocessorTest, EmptySourceGivesAnEmptyIntermediateFile) {
  Write("empty.asm", "");
  EXPECT_EQ("", Process("empty.asm"));
  EXPECT_TRUE(result_);
  EXPECT_EQ(0, Pre().LineCount());
}

TEST_F(PreprocessorTest, ErrorAboutAnIncludedFileNamesTheIncludeLine) {
  const std::string missing = At("missing.asm");
  Write("main.asm", Cat({"a\n#include \"", missing, "\"\nb\n"}));
  EXPECT_EQ("a\n", Process("main.asm"));
  EXPECT_FALSE(result_);
  EXPECT_EQ(Cat({"Error #100 in ", At("main.asm"), ", line 2: Cannot open file: \"", missing, "\"\n"}),
            Printed());
}

TEST_F(PreprocessorTest, UnknownDirectiveFailsButTheFileIsReadToItsEnd) {
  Write("main.asm", "#pragma once\nx\n");
  EXPECT_EQ("x\n", Process("main.asm"));
  EXPECT_FALSE(result_);
  EXPECT_EQ(Cat({"Error #103 in ", At("main.asm"),
                 ", line 1: Unrecognized preprocessor directive \"#pragma\"\n"}),
            Printed());
}

TEST_F(PreprocessorTest, TopLevelCallStartsAFreshFileList) {
  Write("main.asm", "x\n");
  Process("main.asm");
  EXPECT_TRUE(result_);
  Process("main.asm");
  EXPECT_TRUE(result_) << "the main file of an earlier call is not counted as included";
  EXPECT_EQ(1, Pre().LineCount());
}

// What reading one line at a time gives for `text`, the lines of file
// `file` from line `first` on: '#define' lines left out, commentary lines
// too when they are dropped, every line cut to 1024 characters; `map`
// receives the file and line of each line written.
std::string LineByLine(const std::string& text, const std::string& file, int first, bool drop,
                       std::vector<std::pair<std::string, int>>& map) {
  std::string out;
  int number = first - 1;
  for (auto line : Lines(text)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR right before LF ends the line
    if (line.rfind("#define", 0) == 0) continue;
    const size_t start = line.find_first_not_of(" \t");
    const bool commentary = start == std::string::npos || line[start] == ';';
    if (drop && commentary && line.size() < 1023) continue;
    out += line.substr(0, 1024) + "\n";
    map.emplace_back(file, number);
  }
  return out;
}

// Lines of every kind and length, over several blocks of the reader: kept
// lines, commentary (dropped or not), directives, lines to cut, lone CRs
// and an include in the middle, with LF or CR LF line ends, wherever the
// block boundaries fall.
TEST_F(PreprocessorTest, WritesEveryLineAsReadingOneLineAtATimeDoes) {
  const std::string part = At("part.inc");
  const std::string kinds[] = {"    ld a,b", "label:", "; a comment", "", "\t; tabbed", "   ", "#define X 1",
                               "  nop ; note", std::string(1022, ';'), std::string(1023, ';'),
                               std::string(1030, 'q'), std::string(1024, ' '), "a\rb", "  \r",
                               std::string(20, ' ') + "; deep", " \t \t \t \t \t \t \t \t \t x",
                               " \t ; mixed", "  \t"};
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    std::string before;
    std::string after;
    for (int i = 0; i < 3000; ++i) {
      std::string& text = i < 1500 ? before : after;
      text += kinds[i % 18] + std::string(static_cast<size_t>(i % 5), 'x' + i % 2) + lineEnd;
    }
    const std::string partText = Cat({"  p1", lineEnd, "; in part", lineEnd, "p2", lineEnd});
    Write("part.inc", partText);
    Write("main.asm", Cat({before, "#include \"", part, "\"", lineEnd, after}));
    const std::string main = At("main.asm");
    const int afterFirst = static_cast<int>(Lines(before).size()) + 2;

    for (bool drop : {false, true}) {
      SCOPED_TRACE(Cat({drop ? "commentary dropped" : "commentary kept", lineEnd == "\n" ? ", LF" : ", CR LF"}));
      std::vector<std::pair<std::string, int>> map;
      const std::string expected =
          Cat({LineByLine(before, main, 1, drop, map), LineByLine(partText, part, 1, drop, map),
               LineByLine(after, main, afterFirst, drop, map)});
      Pre().SetDropCommentary(drop);
      EXPECT_EQ(expected, Process("main.asm"));
      EXPECT_TRUE(result_);
      ASSERT_EQ(static_cast<int>(map.size()), Pre().LineCount());
      for (int line = 1; line <= Pre().LineCount(); ++line) {
        ASSERT_EQ(map[static_cast<size_t>(line - 1)].first, Pre().GetFileName(line)) << "line " << line;
        ASSERT_EQ(map[static_cast<size_t>(line - 1)].second, Pre().GetLineNumber(line)) << "line " << line;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::test
