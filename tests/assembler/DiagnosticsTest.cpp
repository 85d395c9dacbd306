// The numbered diagnostics and the informational lines: formats, counting,
// suppression of an immediate repeat, and lines cut at 255 characters.
#include <string>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

using DiagnosticsTest = AssemblerUnitTest;

// The repeat has the same number and the same argument as the error just before it, so it leaves
// no line and the count stays 1.
TEST_F(DiagnosticsTest, FirstErrorPrintsAndAnImmediateRepeatIsDroppedAndNotCounted) {
  Diag().Error(216, "x");
  Diag().Error(216, "x");
  EXPECT_EQ("Error #216 in , line 0: Symbol not defined: \"x\"\n", Printed());
  EXPECT_EQ(1, Diag().ErrorCount());
}

// Only the latest error is compared: the second "a" follows "b", so it prints and counts, which
// makes three.
TEST_F(DiagnosticsTest, RepeatWithAnotherErrorBetweenPrintsAgain) {
  Diag().Error(216, "a");
  Diag().Error(216, "b");
  Diag().Error(216, "a");
  EXPECT_EQ(
      "Error #216 in , line 0: Symbol not defined: \"a\"\n"
      "Error #216 in , line 0: Symbol not defined: \"b\"\n"
      "Error #216 in , line 0: Symbol not defined: \"a\"\n",
      Printed());
  EXPECT_EQ(3, Diag().ErrorCount());
}

// Each kind is compared with the last of its own kind. The second warning is dropped although an
// error came between, and the second error although a warning did.
TEST_F(DiagnosticsTest, ErrorsAndWarningsAreSuppressedIndependently) {
  Diag().Warning(200, "w");
  Diag().Error(205, "e");
  Diag().Warning(200, "w");
  Diag().Error(205, "e");
  EXPECT_EQ(
      "Warning #200 in , line 0: Duplicate label \"w\"\n"
      "Error #205 in , line 0: Duplicate label \"e\" conflicts with previous definition\n",
      Printed());
  EXPECT_EQ(1, Diag().ErrorCount());
  EXPECT_EQ(1, Diag().WarningCount());
}

// A number alone does not identify a message: 200 is an overlong line as an error but a duplicate
// label as a warning.
TEST_F(DiagnosticsTest, ErrorAndWarningWithOneNumberComeFromDifferentCatalogues) {
  Diag().ErrorInt(200, 1023);
  Diag().Warning(200, "x");
  Diag().ErrorInt(201, 63);
  Diag().Warning(201, "");
  EXPECT_EQ(
      "Error #200 in , line 0: Line is too long (max of 1023 chars)\n"
      "Warning #200 in , line 0: Duplicate label \"x\"\n"
      "Error #201 in , line 0: Label is too long (max of 63 chars)\n"
      "Warning #201 in , line 0: Symbol table entry truncated to 16 bits\n",
      Printed());
}

// The argument is printed as a number even where the text speaks of a character: 36 gives '36',
// not '$', and -61 keeps its sign.
TEST_F(DiagnosticsTest, IntegerArgumentsAreSignedDecimal) {
  Diag().ErrorInt(203, 36);
  Diag().ErrorInt(203, -61);
  Diag().ErrorInt(102, 256);
  EXPECT_EQ(
      "Error #203 in , line 0: Invalid character '36' in label\n"
      "Error #203 in , line 0: Invalid character '-61' in label\n"
      "Error #102 in , line 0: Number of files included exceeds 256\n",
      Printed());
}

TEST_F(DiagnosticsTest, TableFullIsFollowedByAnEmptyLine) {
  Diag().ErrorInt(206, 16384);
  EXPECT_EQ("Error #206 in , line 0: Symbol table full (16384 entries)\n\n", Printed());
}

TEST_F(DiagnosticsTest, WarningsAloneAreNoErrors) {
  Diag().Warning(201, "");
  EXPECT_FALSE(Diag().HasErrors());
  Diag().Error(202, "");
  EXPECT_TRUE(Diag().HasErrors());
}

// A text without %s, like the last one, leaves its argument unused.
TEST_F(DiagnosticsTest, InformationalLinesAreNeitherComparedNorCounted) {
  Diag().Message("Assembling \"%s\"", "a.asm");
  Diag().Message("Assembling \"%s\"", "a.asm");
  Diag().Message("First pass...", "ignored");
  EXPECT_EQ("Assembling \"a.asm\"\nAssembling \"a.asm\"\nFirst pass...\n", Printed());
  EXPECT_EQ(0, Diag().ErrorCount());
  EXPECT_EQ(0, Diag().WarningCount());
}

// An argument must never become part of a format: printf would take its %n as an order to store
// through a pointer nobody passed.
TEST_F(DiagnosticsTest, ArgumentsArePrintedLiterally) {
  Diag().Error(100, "%s%n%d\\");
  Diag().Message("Assembling \"%s\"", "%s%n");
  EXPECT_EQ("Error #100 in , line 0: Cannot open file: \"%s%n%d\\\"\nAssembling \"%s%n\"\n",
            Printed());
}

// The limit covers the text without its line break. The error's fixed start takes 45 characters,
// so 210 of the 300 letters remain and the closing quote is lost.
TEST_F(DiagnosticsTest, LongLinesAreCutAt255Characters) {
  const std::string name(300, 'n');
  Diag().Error(216, name.c_str());
  const std::string full = Cat({"Error #216 in , line 0: Symbol not defined: \"", name, "\""});
  EXPECT_EQ(Cat({full.substr(0, 255), "\n"}), Printed());

  // Here the start takes 12 characters, which leaves 243 letters.
  Diag().Message("Assembling \"%s\"", name.c_str());
  EXPECT_EQ(Cat({"Assembling \"", name.substr(0, 243), "\n"}), Printed());
}

}  // namespace
}  // namespace vesk::test
