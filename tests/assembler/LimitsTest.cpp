// Generated inputs at the fixed limits, through the real binary: 255 files
// nested as deep as allowed, 65,534 intermediate lines, 16,384 symbols, and
// source lines longer than one preprocessor read.
#include <string>

#include "AssemblerRun.h"
#include "ObjectCodec.h"

namespace vesk::test {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  // For a non-empty piece, times must not be negative: the cast would make it a huge size and
  // reserve would throw.
  text.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) text.append(piece);
  return text;
}

std::string N(int number) { return std::to_string(number); }

constexpr char kClean[] =
    "First pass...\nSecond pass...\nAssembly complete - 0 error(s), 0 warning(s)\n";

// main.asm includes f1.asm, which includes f2.asm, and so on: `files` files
// in all, each nesting level one deeper.
void WriteNestedChain(const AsmSandbox& box, int files) {
  for (int i = 0; i < files; ++i) {
    std::string name = i == 0 ? "main.asm" : Cat({"f", N(i), ".asm"});
    std::string text = i + 1 < files ? Cat({"#include \"f", N(i + 1), ".asm\"\n"}) : "deep::\n";
    text.append("    idle\n");
    box.Write(name, text);
  }
}

TEST(FileLimit, TwoHundredFiftyFiveNestedFilesAssemble) {
  AsmSandbox box;
  // 255 one-byte idles make the code size at the start of the object 0x00FF, stored low byte first
  // as FF 00.
  WriteNestedChain(box, 255);
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"), kClean}), r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  // One idle per file; the deepest one comes first.
  EXPECT_EQ(std::string("\xFF\x00", 2), box.Read("main.ovesk").substr(0, 2));
  EXPECT_TRUE(box.Intermediates().empty());
}

TEST(FileLimit, TheTwoHundredFiftySixthFileGivesError102) {
  AsmSandbox box;
  WriteNestedChain(box, 256);
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"),
                 "Error #102 in f254.asm, line 1: Number of files included exceeds 256\n"}),
            r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box.Exists("main.ovesk"));
  EXPECT_TRUE(box.Intermediates().empty());
}

TEST(LineLimit, SixtyFiveThousandFiveHundredThirtyFourLinesAssemble) {
  AsmSandbox box;
  // Directive lines are not copied, so they do not count.
  box.Write("defs.asm", "#define A 1\n#define B 2\n");
  box.Write("main.asm", Cat({"#include \"defs.asm\"\n", Repeat("\n", 65533), "    idle\n"}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"), kClean}), r.out);
  EXPECT_EQ(0, r.status);
  // The idle is line 65535 of main.asm.
  EXPECT_EQ(ObjectBuilder().Code({0x00}).Line(65535, 0).Bytes(), box.ReadObject("main.ovesk"));
}

TEST(LineLimit, TheSixtyFiveThousandFiveHundredThirtyFifthLineGivesError101) {
  AsmSandbox box;
  // The count runs across files.
  box.Write("part.asm", Repeat("\n", 35535));
  // 30,000 + 35,535 = 65,535 lines, one more than fits. The last line of part.asm is the one too
  // many, so the error uses that file's name and numbering.
  box.Write("main.asm", Cat({Repeat("\n", 30000), "#include \"part.asm\"\n"}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"),
                 "Error #101 in part.asm, line 35535: Number of lines in intermediate file exceeds 65535\n"}),
            r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box.Exists("main.ovesk"));
  EXPECT_TRUE(box.Intermediates().empty());
}

// A source line longer than 65,534 characters reaches the preprocessor in
// pieces, each a line of its own with its own number.
struct PieceCase {
  // Becomes part of the test's name, so it must be unique within the instantiation and hold only
  // letters, digits or underscores.
  const char* name;
  std::string tail;  // what follows the first 65,534 characters of line 1
  std::string expected;
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the struct's raw bytes.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class LongSourceLine : public ::testing::TestWithParam<PieceCase> {};

TEST_P(LongSourceLine, LaterPiecesAreLinesOfTheirOwn) {
  AsmSandbox box;
  // The semicolon and 65,533 x's fill the first piece exactly, so the tail starts the second piece
  // with no line end between them. Another length here would move the tail off that boundary.
  box.Write("main.asm", Cat({";", std::string(65533, 'x'), GetParam().tail}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"), GetParam().expected}), r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(box.Intermediates().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, LongSourceLine,
    ::testing::Values(
        PieceCase{"SecondPieceIsLineTwo", "k = u\nj = v\n",
                  "First pass...\n"
                  "Error #200 in main.asm, line 1: Line is too long (max of 1023 chars)\n"
                  "Error #216 in main.asm, line 2: Symbol not defined: \"u\"\n"
                  "Error #216 in main.asm, line 3: Symbol not defined: \"v\"\n"
                  "Assembly complete - 3 error(s), 0 warning(s)\n"},
        PieceCase{"PieceStartingWithHashIsADirective", "#bogus\n",
                  "Error #103 in main.asm, line 2: Unrecognized preprocessor directive \"#bogus\"\n"}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

std::string Labels(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.append(Cat({"s", N(i), ":\n"}));
  return text;
}

TEST(SymbolLimit, SixteenThousandThreeHundredEightyFourSymbolsAssemble) {
  AsmSandbox box;
  box.Write("main.asm", Cat({Labels(16384), "    idle\n"}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"), kClean}), r.out);
  EXPECT_EQ(0, r.status);
}

TEST(SymbolLimit, TheSixteenThousandThreeHundredEightyFifthSymbolIsRefused) {
  AsmSandbox box;
  // Labels s0 to s16383 fill the table, so s16384 is refused. The last line then fails twice: its
  // operand was never entered (216), and k itself finds no room (206). A full table does not stop
  // the first pass.
  box.Write("main.asm", Cat({Labels(16385), "k = s16384\n"}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"),
                 "First pass...\n"
                 "Error #206 in main.asm, line 16385: Symbol table full (16384 entries)\n"
                 "\n"
                 "Error #216 in main.asm, line 16386: Symbol not defined: \"s16384\"\n"
                 "Error #206 in main.asm, line 16386: Symbol table full (16384 entries)\n"
                 "\n"
                 "Assembly complete - 3 error(s), 0 warning(s)\n"}),
            r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box.Exists("main.ovesk"));
}

// Line ends: a CR right before LF belongs to the line end, any other CR is an
// ordinary character.
struct LineEndCase {
  const char* name;
  std::string source;
  std::string expected;
};
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, CrBeforeLfIsPartOfTheLineEnd) {
  AsmSandbox box;
  box.Write("main.asm", GetParam().source);
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(Cat({box.Header("main.asm"), GetParam().expected}), r.out);
  EXPECT_EQ(1, r.status);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LineEnds,
    ::testing::Values(
        LineEndCase{"LoneCrIsALabelCharacterError", "a\rb = 1\n",
                    "First pass...\n"
                    "Error #203 in main.asm, line 1: Invalid character '13' in label\n"
                    "Assembly complete - 1 error(s), 0 warning(s)\n"},
        LineEndCase{"CrBeforeCrLfStaysInTheLine", "lab\r\r\n",
                    "First pass...\n"
                    "Error #203 in main.asm, line 1: Invalid character '13' in label\n"
                    "Error #404 in main.asm, line 1: Unrecognized instruction: \"\r\"\n"
                    "Assembly complete - 2 error(s), 0 warning(s)\n"},
        LineEndCase{"CrAtTheEndOfTheFileStaysInTheLine", " .db 1\n .db 2\r",
                    "First pass...\n"
                    "Error #300 in main.asm, line 2: Invalid expression: \"2\r\"\n"
                    "Assembly complete - 1 error(s), 0 warning(s)\n"},
        LineEndCase{"IncludeWordAloneBeforeCrLf", "#include\r\n",
                    "Error #104 in main.asm, line 1: Filename expected\n"},
        LineEndCase{"DirectiveWordBeforeCrLf", "#define X\r\n#pragma\r\n",
                    "Error #103 in main.asm, line 2: Unrecognized preprocessor directive \"#pragma\"\n"},
        LineEndCase{"LineOf1023CharactersBeforeCrLf",
                    Cat({"start::\r\n", ";", std::string(1022, 'x'), "\r\nstart = 1\r\n"}),
                    "First pass...\n"
                    "Error #200 in main.asm, line 2: Line is too long (max of 1023 chars)\n"
                    "Error #205 in main.asm, line 3: Duplicate label \"start\" conflicts with "
                    "previous definition\n"
                    "Assembly complete - 2 error(s), 0 warning(s)\n"}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
