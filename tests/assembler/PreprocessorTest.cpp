// The preprocessor on its own: what it writes into the intermediate file and
// the line map the diagnostics read back.
#include <cstdio>
#include <string>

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
    result_ = Asm().Preprocessor().Process(At(name).c_str(), out, true);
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

TEST_F(PreprocessorTest, ErrorAboutAnIncludedFileNamesTheMainFileAtLineZero) {
  const std::string missing = At("missing.asm");
  Write("main.asm", Cat({"a\n#include \"", missing, "\"\nb\n"}));
  EXPECT_EQ("a\n", Process("main.asm"));
  EXPECT_FALSE(result_);
  EXPECT_EQ(Cat({"Error #100 in ", At("main.asm"), ", line 0: Cannot open file: \"", missing, "\"\n"}),
            Printed());
}

TEST_F(PreprocessorTest, UnknownDirectiveFailsButTheFileIsReadToItsEnd) {
  Write("main.asm", "#pragma once\nx\n");
  EXPECT_EQ("x\n", Process("main.asm"));
  EXPECT_FALSE(result_);
  EXPECT_EQ(Cat({"Error #103 in ", At("main.asm"),
                 ", line 0: Unrecognized preprocessor directive \"#pragma\"\n"}),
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

}  // namespace
}  // namespace vesk::test
