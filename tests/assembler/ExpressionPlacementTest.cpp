// The placement analysis of an expression: decided from how the expression
// uses its addresses, never from sample values. Each row is checked with
// the label at several addresses, among them those where a sample move would
// hide the dependence (a shift or mask that the move does not reach).
#include <string>
#include <tuple>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

using Placement = CEvaluator::Placement;

struct PlacementRow {
  std::string text;
  Placement placement;
  bool external = false;  // names the external symbol e
};

std::ostream& operator<<(std::ostream& out, const PlacementRow& row) { return out << "\"" << row.text << "\""; }

class ExpressionPlacementTest : public AssemblerUnitTest,
                                public ::testing::WithParamInterface<std::tuple<PlacementRow, int>> {};

TEST_P(ExpressionPlacementTest, DecidedByTheUseOfAddresses) {
  const auto& [row, address] = GetParam();
  SetContext(0x100, "main");
  AddLabel("tbl", address, false);
  AddLabel("end", address + 0x40, false);
  AddExternal("e");
  AddConstant("k", 2, false, "e");
  const CEvaluator::Analysis byteForms = Eval().Analyze(row.text.c_str(), CEvaluator::ByteForms::kAccepted);
  EXPECT_EQ(row.placement, byteForms.placement);
  EXPECT_EQ(row.external, byteForms.NamesExternal());
  EXPECT_EQ("", Printed()) << "the analysis itself reports only what the evaluation does";
}

// Every operator on an address, the byte forms, and differences.
const PlacementRow kRows[] = {
    {"tbl", Placement::kAddress},
    {"tbl+3-1", Placement::kAddress},
    {"3+tbl", Placement::kAddress},
    {"end-tbl+tbl", Placement::kAddress},
    {"end-tbl", Placement::kNone},
    {"(end-tbl)>>1", Placement::kNone},
    {"(end-tbl)*3/2&$F0|1^2<<1", Placement::kNone},
    {"(end-tbl)==$40", Placement::kNone},
    {"tbl>>8", Placement::kHighByte},
    {"(tbl+2)>>8", Placement::kHighByte},
    {"tbl+2>>8", Placement::kHighByte},  // left to right: (tbl+2)>>8
    {"(tbl>>8)", Placement::kHighByte},
    {"tbl&$FF", Placement::kLowByte},
    {"(tbl-1)&255", Placement::kLowByte},
    {"tbl>>(4+4)", Placement::kHighByte},
    {"e>>8", Placement::kHighByte, true},
    {"(k+1)&$FF", Placement::kLowByte, true},
    {"tbl>>7", Placement::kInvalid},
    {"tbl&$F0", Placement::kInvalid},
    {"tbl&$FFFF", Placement::kInvalid},
    {"$FF&tbl", Placement::kInvalid},
    {"tbl/16", Placement::kInvalid},
    {"tbl*1", Placement::kInvalid},
    {"tbl*2", Placement::kInvalid},
    {"tbl<$100", Placement::kInvalid},
    {"tbl>$100", Placement::kInvalid},
    {"tbl<=$100", Placement::kInvalid},
    {"tbl>=$100", Placement::kInvalid},
    {"tbl==tbl", Placement::kInvalid},
    {"tbl!=0", Placement::kInvalid},
    {"tbl|1", Placement::kInvalid},
    {"tbl^1", Placement::kInvalid},
    {"tbl<<1", Placement::kInvalid},
    {"tbl>>8<<8", Placement::kInvalid},
    {"(tbl>>8)+1", Placement::kInvalid},
    {"(tbl*2)>>8", Placement::kInvalid},
    {"(tbl+tbl)>>8", Placement::kInvalid},
    {"-tbl", Placement::kInvalid},
    {"tbl+end", Placement::kInvalid},
    {"$>>8", Placement::kHighByte},
    {"$&$0F", Placement::kInvalid},
};

INSTANTIATE_TEST_SUITE_P(Rows, ExpressionPlacementTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(0, 0x20, 0x1F7, 0x3FF0)));

using ExpressionPlacement = AssemblerUnitTest;

const std::string k209 = "Error #209 in , line 0: External symbol used with non-arithmetic operator\n";

// Where byte forms are refused, an address's byte form is error 214's case
// and an external symbol's stays error 209; other operators on an external
// symbol, also after its byte form, are 209 everywhere.
TEST_F(ExpressionPlacement, ExternalSymbolsTakeOnlyArithmeticAndTheirByteForms) {
  AddLabel("tbl", 0x20, false);
  AddExternal("e");
  using B = CEvaluator::ByteForms;
  EXPECT_EQ(Placement::kInvalid, Eval().Analyze("tbl>>8", B::kRefused).placement);
  EXPECT_EQ("", Printed());
  // Repeats of one line are printed once, so 209 shows once for all texts.
  for (const char* text : {"e>>8", "e&$FF"}) {
    CEvaluator::Analysis refused = Eval().Analyze(text, B::kRefused);
    EXPECT_TRUE(refused.forbiddenOperator) << text;
    EXPECT_EQ(0, refused.value) << text;
    EXPECT_STREQ("e", refused.external) << text;
  }
  for (const char* text : {"e>>4", "e&$F0", "(e>>8)+1", "(e>>8)&$FF", "(e+tbl)>>8", "8>>e"})
    EXPECT_TRUE(Eval().Analyze(text, B::kAccepted).forbiddenOperator) << text;
  EXPECT_EQ(k209, Printed());
  const CEvaluator::Analysis grouped = Eval().Analyze("(e+2)>>8", B::kAccepted);
  EXPECT_FALSE(grouped.forbiddenOperator || grouped.twoExternals);
  AddExternal("f");
  CEvaluator::Analysis two = Eval().Analyze("e+f", B::kAccepted);
  EXPECT_TRUE(two.twoExternals);
  EXPECT_STREQ("e", two.external);
  EXPECT_EQ("Error #210 in , line 0: Multiple external symbols used in expression\n", Printed());
}

// The first pass asks only whether an operand names an external symbol, and
// must print nothing while it asks (forward references are still unknown).
TEST_F(ExpressionPlacement, TheQuietAnalysisPrintsNothing) {
  AddExternal("e");
  CEvaluator::Analysis quiet = Eval().Analyze("later+e*2+@local+'", CEvaluator::ByteForms::kRefused, true);
  EXPECT_STREQ("e", quiet.external);
  EXPECT_EQ("", Printed());
}

// The common shapes of operand (names, numbers, `$` and character constants
// joined by + and -) are read in one scan; the same text in parentheses
// takes the full evaluation. Both must tell the same in every field and
// print the same, also where the text turns out not to be so simple (an
// unknown or external name, letters of a number that name one, a local name
// that cannot be expanded), under a top-level label, none, or one too long
// for a local name.
class CommonOperandTest : public AssemblerUnitTest,
                          public ::testing::WithParamInterface<std::tuple<std::string, bool, std::string>> {
 protected:
  CEvaluator::Analysis Analyzed(const std::string& text, bool quiet, const std::string& top, std::string& printed) {
    Fresh();
    SetContext(0x100, "main");
    AddLabel("tbl", 0x120, false);
    AddLabel("@loop", 0x130, false);
    AddConstant("n", 5, false, nullptr);
    AddConstant("C0", 7, false, nullptr);
    AddExternal("e");
    AddExternal("AB");
    AddConstant("k", 2, false, "e");
    SetContext(0x100, top.c_str());
    Printed();
    CEvaluator::Analysis analysis = Eval().Analyze(text.c_str(), CEvaluator::ByteForms::kRefused, quiet);
    printed = Printed();
    return analysis;
  }
};

TEST_P(CommonOperandTest, TellsWhatItsGroupTells) {
  const auto& [text, quiet, top] = GetParam();
  std::string bareText;
  std::string groupText;
  const CEvaluator::Analysis bare = Analyzed(text, quiet, top, bareText);
  const CEvaluator::Analysis group = Analyzed(Cat({"(", text, ")"}), quiet, top, groupText);
  EXPECT_EQ(group.value, bare.value);
  EXPECT_EQ(group.placement, bare.placement);
  EXPECT_EQ(group.byteOf, bare.byteOf);
  EXPECT_STREQ(group.external, bare.external);
  EXPECT_EQ(group.forbiddenOperator, bare.forbiddenOperator);
  EXPECT_EQ(group.twoExternals, bare.twoExternals);
  EXPECT_EQ(group.diagnosed, bare.diagnosed);
  EXPECT_EQ(group.externalSubtracted, bare.externalSubtracted);
  EXPECT_EQ(group.readsLocation, bare.readsLocation);
  EXPECT_EQ(groupText, bareText);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommonOperandTest,
    ::testing::Combine(::testing::Values("tbl", " tbl + 2 ", "\tn-1", "tbl-tbl", "-tbl", "tbl+tbl+tbl", "n tbl",
                                         "12 34", "5-", "+", "", "99999999999", "4294967297+tbl", "0x10", "@loop",
                                         "@loop+1", "@nope", "@", "nope", "$", "$+2", "$-tbl", "$C0", "$AB", "$12AB",
                                         "$0x1F", "%101", "% -101", "%", "'a'", "'e'", "'A'+1", "e", "e-tbl", "k+1",
                                         "n-k", "e+k", "$1F+'B'"),
                       ::testing::Bool(), ::testing::Values("main", "", std::string(60, 'x'))));

}  // namespace
}  // namespace vesk::test
