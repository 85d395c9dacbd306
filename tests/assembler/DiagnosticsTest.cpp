// The numbered diagnostics and the informational lines: formats, counting,
// suppression of an immediate repeat, and lines cut at 255 characters.
#include <string>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

using DiagnosticsTest = AssemblerUnitTest;

// Only the first of two identical calls leaves a trace, both in the output and in the count. The
// file name is empty and the line is 0 because no run has set a source position.
TEST_F(DiagnosticsTest, FirstErrorPrintsAndAnImmediateRepeatIsDroppedAndNotCounted) {
  Asm().Error(216, "x");
  Asm().Error(216, "x");
  EXPECT_EQ("Error #216 in , line 0: Symbol not defined: \"x\"\n", Printed());
  EXPECT_EQ(1, Asm().ErrorCount());
}

// An error is compared with the one just before it, not with all earlier ones. The second "a"
// follows "b", so it prints and counts, which makes three.
TEST_F(DiagnosticsTest, RepeatWithAnotherErrorBetweenPrintsAgain) {
  Asm().Error(216, "a");
  Asm().Error(216, "b");
  Asm().Error(216, "a");
  EXPECT_EQ(
      "Error #216 in , line 0: Symbol not defined: \"a\"\n"
      "Error #216 in , line 0: Symbol not defined: \"b\"\n"
      "Error #216 in , line 0: Symbol not defined: \"a\"\n",
      Printed());
  EXPECT_EQ(3, Asm().ErrorCount());
}

// Each kind remembers its own last message. In the order warning, error, warning, error, the other
// kind in between does not make a repeat count as new, so one of each remains.
TEST_F(DiagnosticsTest, ErrorsAndWarningsAreSuppressedIndependently) {
  Asm().Warning(200, "w");
  Asm().Error(205, "e");
  Asm().Warning(200, "w");
  Asm().Error(205, "e");
  EXPECT_EQ(
      "Warning #200 in , line 0: Duplicate label \"w\"\n"
      "Error #205 in , line 0: Duplicate label \"e\" conflicts with previous definition\n",
      Printed());
  EXPECT_EQ(1, Asm().ErrorCount());
  EXPECT_EQ(1, Asm().WarningCount());
}

TEST_F(DiagnosticsTest, ErrorAndWarningWithOneNumberComeFromDifferentCatalogues) {
  Asm().ErrorInt(200, 1023);
  Asm().Warning(200, "x");
  Asm().ErrorInt(201, 63);
  // The text of this warning has no place for an argument, so the empty string leaves no mark in
  // the line.
  Asm().Warning(201, "");
  EXPECT_EQ(
      "Error #200 in , line 0: Line is too long (max of 1023 chars)\n"
      "Warning #200 in , line 0: Duplicate label \"x\"\n"
      "Error #201 in , line 0: Label is too long (max of 63 chars)\n"
      "Warning #201 in , line 0: Symbol table entry truncated to 16 bits\n",
      Printed());
}

// A negative value must keep its sign: the byte 0xC3 held in a signed char is 195 - 256 = -61, and
// it is printed that way.
TEST_F(DiagnosticsTest, IntegerArgumentsAreSignedDecimal) {
  Asm().ErrorInt(203, 36);
  Asm().ErrorInt(203, -61);
  Asm().ErrorInt(102, 256);
  EXPECT_EQ(
      "Error #203 in , line 0: Invalid character '36' in label\n"
      "Error #203 in , line 0: Invalid character '-61' in label\n"
      "Error #102 in , line 0: Number of files included exceeds 256\n",
      Printed());
}

TEST_F(DiagnosticsTest, TableFullIsFollowedByAnEmptyLine) {
  Asm().ErrorInt(206, 16384);
  EXPECT_EQ("Error #206 in , line 0: Symbol table full (16384 entries)\n\n", Printed());
}

TEST_F(DiagnosticsTest, WarningsAloneAreNoErrors) {
  Asm().Warning(201, "");
  EXPECT_FALSE(Asm().HasErrors());
  Asm().Error(202, "");
  EXPECT_TRUE(Asm().HasErrors());
}

// Identical informational lines both appear, unlike errors. They must not touch the counts either,
// since HasErrors would otherwise be at risk of reporting a failure.
TEST_F(DiagnosticsTest, InformationalLinesAreNeitherComparedNorCounted) {
  Asm().Message("Assembling \"%s\"", "a.asm");
  Asm().Message("Assembling \"%s\"", "a.asm");
  Asm().Message("First pass...", "ignored");
  EXPECT_EQ("Assembling \"a.asm\"\nAssembling \"a.asm\"\nFirst pass...\n", Printed());
  EXPECT_EQ(0, Asm().ErrorCount());
  EXPECT_EQ(0, Asm().WarningCount());
}

// The argument is data, not a format. If it were formatted a second time, %s and %n would look for
// arguments that do not exist.
TEST_F(DiagnosticsTest, ArgumentsArePrintedLiterally) {
  Asm().Error(100, "%s%n%d\\");
  Asm().Message("Assembling \"%s\"", "%s%n");
  EXPECT_EQ("Error #100 in , line 0: Cannot open file: \"%s%n%d\\\"\nAssembling \"%s%n\"\n",
            Printed());
}

// The limit applies to the text before the line break, so 256 characters come out in all. The cut
// takes the end of the name and the closing quote.
TEST_F(DiagnosticsTest, LongLinesAreCutAt255Characters) {
  const std::string name(300, 'n');
  Asm().Error(216, name.c_str());
  const std::string full = Cat({"Error #216 in , line 0: Symbol not defined: \"", name, "\""});
  EXPECT_EQ(Cat({full.substr(0, 255), "\n"}), Printed());

  Asm().Message("Assembling \"%s\"", name.c_str());
  // The opening words and the quote take 12 characters, which leaves 255 - 12 = 243 of the 300
  // letters.
  EXPECT_EQ(Cat({"Assembling \"", name.substr(0, 243), "\n"}), Printed());
}

}  // namespace
}  // namespace vesk::test
