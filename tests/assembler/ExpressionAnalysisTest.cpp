// The analyses of an expression's text: whether its value moves with the
// object's place (two evaluations with different probes), and whether it
// names an external symbol directly or through a constant defined from one.
// The symbols: lab and lab2 are labels at 0x20 and 0x30, ext is external,
// sym is a constant defined as ext + 3. The location counter is 0x100.
#include <cstring>
#include <string>

#include "AssemblerRun.h"
#include "ObjectBuilder.h"

namespace vesk::test {
namespace {

const std::string k214 =
    "Error #214 in , line 0: Relocatable code cannot be generated for local expression\n";

class ExpressionAnalysisFixture : public AssemblerUnitTest {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    Asm().SetContext(0x100, "main");
    Symbols().AddLabel("lab", 0x20, false);
    Symbols().AddLabel("lab2", 0x30, false);
    Symbols().AddExternal("ext");
    Symbols().AddConstant("sym", 3, false, "ext");
    ASSERT_EQ("", Printed());
  }
  void AddExternal(const char* name) { Symbols().AddExternal(name); }
  CObjectFile& Object() { return TheObjectFile(); }
};

struct ProbeRow {
  std::string text;
  int32_t plain;
  int32_t probed;
  bool relocatable;
  bool raises214;
};

std::ostream& operator<<(std::ostream& out, const ProbeRow& row) { return out << "\"" << row.text << "\""; }

class ExpressionProbeTest : public ExpressionAnalysisFixture, public ::testing::WithParamInterface<ProbeRow> {};

TEST_P(ExpressionProbeTest, ProbedValueDecidesRelocation) {
  const ProbeRow& row = GetParam();
  EXPECT_EQ(row.plain, Asm().Evaluate(row.text.c_str(), 0));
  EXPECT_EQ(row.probed, Asm().Evaluate(row.text.c_str(), 9));
  EXPECT_EQ(row.relocatable, Asm().IsRelocatableExpr(row.text.c_str(), false, 0));
  EXPECT_EQ(row.raises214 ? k214 : "", Printed());
  EXPECT_EQ(0, Object().LocalRelocCount()) << "nothing is recorded without being asked";
}

TEST_P(ExpressionProbeTest, RecordingAddsOneLocalRelocationWhenRelocatable) {
  const ProbeRow& row = GetParam();
  EXPECT_EQ(row.relocatable, Asm().IsRelocatableExpr(row.text.c_str(), true, 0x123));
  EXPECT_EQ(row.raises214 ? k214 : "", Printed());
  ASSERT_EQ(row.relocatable ? 1 : 0, Object().LocalRelocCount());
  if (row.relocatable) {
    EXPECT_EQ(0x123, Object().List(0).offsets[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExpressionProbeTest,
    ::testing::Values(ProbeRow{"5", 5, 5, false, false}, ProbeRow{"lab", 0x20, 0x29, true, false},
                      ProbeRow{"lab+4", 0x24, 0x2D, true, false},
                      ProbeRow{"lab2-lab", 0x10, 0x10, false, false},
                      ProbeRow{"$", 0x100, 0x109, true, false},
                      ProbeRow{"lab*2", 0x40, 0x52, true, true},
                      ProbeRow{"lab+lab2", 0x50, 0x62, true, true},
                      ProbeRow{"-lab", -0x20, -0x29, true, true}, ProbeRow{"ext", 0, 0, false, false},
                      ProbeRow{"sym", 3, 3, false, false}, ProbeRow{"", 0, 0, false, false},
                      ProbeRow{"ext+lab", 0x20, 0x29, true, false},
                      ProbeRow{"$-lab", 0xE0, 0xE0, false, false}));

using ExpressionScanTest = ExpressionAnalysisFixture;

TEST_F(ExpressionScanTest, UsesExternalFindsExternalNamesWhereverLettersStand) {
  EXPECT_TRUE(Asm().UsesExternal("ext+1", false));
  EXPECT_TRUE(Asm().UsesExternal("2ext", false)) << "the letters after the digit are a name";
  EXPECT_FALSE(Asm().UsesExternal("lab+1", false));
  EXPECT_FALSE(Asm().UsesExternal("sym", false)) << "a linked constant is not itself external";
  EXPECT_FALSE(Asm().UsesExternal("", false));
  EXPECT_FALSE(Asm().UsesExternal("'e'", false));
  EXPECT_FALSE(Asm().UsesExternal("$AB", false));
  AddExternal("e");
  AddExternal("AB");
  EXPECT_TRUE(Asm().UsesExternal("'e'", false));
  EXPECT_TRUE(Asm().UsesExternal("$AB", false));
  EXPECT_EQ("", Printed());
  EXPECT_EQ(0, Object().ExternalCount());
}

TEST_F(ExpressionScanTest, LocalNamesNeverCountAsExternal) {
  Symbols().AddExternal("@x");  // stored as @main@x
  Symbols().AddConstant("@k", 3, false, "ext");   // stored as @main@k
  EXPECT_FALSE(Asm().UsesExternal("@x", false));
  EXPECT_FALSE(Asm().UsesLinkedExternal("@k", false));
  char name[64];
  EXPECT_EQ(nullptr, Asm().FirstExternal("@x+@k", name));
}

TEST_F(ExpressionScanTest, UsesExternalRecordsTheFirstExternalNameOnly) {
  AddExternal("a");
  AddExternal("b");
  EXPECT_TRUE(Asm().UsesExternal("a+b", true, 0x41));
  ASSERT_EQ(1, Object().ExternalCount());
  EXPECT_STREQ("a", Object().List(1).name);
  ASSERT_EQ(1, Object().List(1).count);
  EXPECT_EQ(0x41, Object().List(1).offsets[0]);
  EXPECT_EQ(0, Object().LocalRelocCount());
}

TEST_F(ExpressionScanTest, UsesLinkedExternalRecordsUnderTheExternalSymbolsName) {
  EXPECT_FALSE(Asm().UsesLinkedExternal("ext", false));
  EXPECT_FALSE(Asm().UsesLinkedExternal("lab", false));
  EXPECT_TRUE(Asm().UsesLinkedExternal("sym", false));
  EXPECT_EQ(0, Object().ExternalCount());
  EXPECT_TRUE(Asm().UsesLinkedExternal("2+sym", true, 0x51));
  ASSERT_EQ(1, Object().ExternalCount());
  EXPECT_STREQ("ext", Object().List(1).name);
  ASSERT_EQ(1, Object().List(1).count);
  EXPECT_EQ(0x51, Object().List(1).offsets[0]);
  EXPECT_EQ("", Printed());
}

TEST_F(ExpressionScanTest, ReferencesToOneSymbolShareItsList) {
  EXPECT_TRUE(Asm().UsesExternal("ext", true, 1));
  EXPECT_TRUE(Asm().UsesLinkedExternal("sym", true, 5));
  EXPECT_TRUE(Asm().UsesExternal("ext+2", true, 9));
  ASSERT_EQ(1, Object().ExternalCount());
  ASSERT_EQ(3, Object().List(1).count);
  EXPECT_EQ(1, Object().List(1).offsets[0]);
  EXPECT_EQ(5, Object().List(1).offsets[1]);
  EXPECT_EQ(9, Object().List(1).offsets[2]);
}

struct FirstRow {
  std::string text;
  const char* expected;  // null: no external symbol named
};

std::ostream& operator<<(std::ostream& out, const FirstRow& row) { return out << "\"" << row.text << "\""; }

class ExpressionFirstExternalTest : public ExpressionAnalysisFixture, public ::testing::WithParamInterface<FirstRow> {};

// A constant defined from an external symbol passes its link on, so a
// constant defined from that constant is linked to the same symbol.
TEST_P(ExpressionFirstExternalTest, NamesTheFirstExternalSymbol) {
  const FirstRow& row = GetParam();
  Symbols().AddExternal("other");
  char name[64];
  memset(name, 'x', sizeof name);
  const char* found = Asm().FirstExternal(row.text.c_str(), name);
  if (row.expected == nullptr) {
    EXPECT_EQ(nullptr, found);
  } else {
    EXPECT_EQ(name, found);
    EXPECT_STREQ(row.expected, found);
  }
  EXPECT_EQ("", Printed());
  EXPECT_EQ(0, Object().ExternalCount());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExpressionFirstExternalTest,
                         ::testing::Values(FirstRow{"2+ext", "ext"}, FirstRow{"2+lab", nullptr},
                                           FirstRow{"", nullptr}, FirstRow{"lab+ext", "ext"},
                                           FirstRow{"other+ext", "other"},
                                           FirstRow{"sym + 1", "ext"},
                                           FirstRow{"lab+sym+other", "ext"}));

// A constant definition takes its linked symbol from the first external
// name of its text, so the link carries through any number of constants.
TEST_F(ExpressionScanTest, ConstantOfALinkedConstantIsLinkedToTheSameSymbol) {
  char name[64];
  const char* linked = Asm().FirstExternal("sym+1", name);
  ASSERT_NE(nullptr, linked);
  Symbols().AddConstant("sym2", Asm().Evaluate("sym+1", 0), false, linked);
  const SymbolEntry* entry = Symbols().GetLinkedExternal("sym2");
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ("ext", entry->name);
  EXPECT_EQ(4, Symbols().GetValue("sym2"));
  EXPECT_TRUE(Asm().UsesLinkedExternal("sym2", false));
  EXPECT_EQ("", Printed());
}

}  // namespace
}  // namespace vesk::test
