// The analysis of an expression's text: how its value depends on the
// object's place, whether it read the location counter, and which external
// symbol it names, directly or through a constant defined from one.
// The symbols: lab and lab2 are labels at 0x20 and 0x30, ext is external,
// sym is a constant defined as ext + 3. The location counter is 0x100.
#include <string>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

using Placement = CEvaluator::Placement;
using ByteForms = CEvaluator::ByteForms;

class ExpressionAnalysisFixture : public AssemblerUnitTest {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    SetContext(0x100, "main");
    AddLabel("lab", 0x20, false);
    AddLabel("lab2", 0x30, false);
    AddExternal("ext");
    AddConstant("sym", 3, false, "ext");
    ASSERT_EQ("", Printed());
  }
  // The external symbol the text names, as the quiet analysis finds it.
  std::string Named(const char* text) { return Eval().Analyze(text, ByteForms::kRefused, true).external; }
};

struct PlacementRow {
  std::string text;
  int32_t value;
  Placement placement;
  bool readsLocation = false;
};

std::ostream& operator<<(std::ostream& out, const PlacementRow& row) { return out << "\"" << row.text << "\""; }

class ExpressionPlacementOfTextTest : public ExpressionAnalysisFixture,
                                      public ::testing::WithParamInterface<PlacementRow> {};

// An address plus a constant moves with the object; a difference of two
// does not; any other use of an address is invalid (the caller reports 214).
// The analysis itself reports nothing of it.
TEST_P(ExpressionPlacementOfTextTest, PlacementValueAndLocationCounter) {
  const PlacementRow& row = GetParam();
  const CEvaluator::Analysis analysis = Eval().Analyze(row.text.c_str(), ByteForms::kRefused);
  EXPECT_EQ(row.value, analysis.value);
  EXPECT_EQ(row.placement, analysis.placement);
  EXPECT_EQ(row.readsLocation, analysis.readsLocation);
  EXPECT_EQ("", Printed());
  EXPECT_TRUE(Written().localRelocations.empty()) << "an analysis records nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExpressionPlacementOfTextTest,
    ::testing::Values(PlacementRow{"5", 5, Placement::kNone}, PlacementRow{"lab", 0x20, Placement::kAddress},
                      PlacementRow{"lab+4", 0x24, Placement::kAddress},
                      PlacementRow{"lab2-lab", 0x10, Placement::kNone},
                      PlacementRow{"$", 0x100, Placement::kAddress, true},
                      PlacementRow{"lab*2", 0x40, Placement::kInvalid},
                      PlacementRow{"lab+lab2", 0x50, Placement::kInvalid},
                      PlacementRow{"-lab", -0x20, Placement::kInvalid}, PlacementRow{"ext", 0, Placement::kNone},
                      PlacementRow{"sym", 3, Placement::kNone}, PlacementRow{"", 0, Placement::kNone},
                      PlacementRow{"ext+lab", 0x20, Placement::kAddress},
                      PlacementRow{"$-lab", 0xE0, Placement::kNone, true},
                      PlacementRow{"(1)*$", 0x100, Placement::kInvalid, true}));

struct NamedRow {
  std::string text;
  std::string expected;  // "": no external symbol named
};

std::ostream& operator<<(std::ostream& out, const NamedRow& row) { return out << "\"" << row.text << "\""; }

class ExpressionNamedExternalTest : public ExpressionAnalysisFixture,
                                    public ::testing::WithParamInterface<NamedRow> {};

// A constant defined from an external symbol stands for that symbol; of two
// external symbols (error 210) the first is named.
TEST_P(ExpressionNamedExternalTest, NamesTheFirstExternalSymbol) {
  const NamedRow& row = GetParam();
  AddExternal("other");
  EXPECT_EQ(row.expected, Named(row.text.c_str()));
  EXPECT_EQ("", Printed());
  EXPECT_TRUE(Written().externals.empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExpressionNamedExternalTest,
                         ::testing::Values(NamedRow{"2+ext", "ext"}, NamedRow{"2+lab", ""}, NamedRow{"", ""},
                                           NamedRow{"lab+ext", "ext"}, NamedRow{"other+ext", "other"},
                                           NamedRow{"sym + 1", "ext"}, NamedRow{"lab+sym+other", "ext"},
                                           NamedRow{"2ext", "ext"}, NamedRow{"'e'", ""}, NamedRow{"$AB", ""}));

using ExpressionExternalTest = ExpressionAnalysisFixture;

// Names are taken from the text as written: the letters of a hexadecimal
// number or of a character constant name a symbol of those letters.
TEST_F(ExpressionExternalTest, LettersOfNumbersAndCharacterConstantsNameSymbols) {
  AddExternal("e");
  AddExternal("AB");
  EXPECT_EQ("e", Named("'e'"));
  EXPECT_EQ("AB", Named("$AB"));
  EXPECT_EQ("", Printed());
}

TEST_F(ExpressionExternalTest, LocalNamesNeverCountAsExternal) {
  AddExternal("@x");                   // stored as @main@x
  AddConstant("@k", 3, false, "ext");  // stored as @main@k
  EXPECT_EQ("", Named("@x"));
  EXPECT_EQ("", Named("@k"));
  EXPECT_EQ("", Named("@x+@k"));
}

// A constant definition takes its linked symbol from the external symbol its
// text names, so the link carries through any number of constants.
TEST_F(ExpressionExternalTest, ConstantOfALinkedConstantIsLinkedToTheSameSymbol) {
  const CEvaluator::Analysis analysis = Eval().Analyze("sym+1", ByteForms::kRefused);
  ASSERT_TRUE(analysis.NamesExternal());
  AddConstant("sym2", analysis.value, false, analysis.external);
  const SymbolEntry* entry = Symbol("sym2");
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(4, entry->value);
  ASSERT_GE(entry->linkedExternal, 0);
  EXPECT_STREQ("ext", Symbols().Entry(entry->linkedExternal)->name);
  EXPECT_EQ("ext", Named("sym2"));
  EXPECT_EQ("", Printed());
}

}  // namespace
}  // namespace vesk::test
