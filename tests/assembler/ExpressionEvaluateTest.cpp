// The expression evaluator, one text at a time: its value and the
// diagnostics it prints. The symbols: ext and other are external, lab is a
// relocatable label at 0x20, k is a constant defined as ext + 3 (value 3,
// linked to ext), @x is a local label of the top-level label main at 0x44.
// The location counter is 0x100. Outside a run, diagnostics name an empty
// file and line 0.
#include <climits>
#include <string>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

std::string E(int code, const std::string& message) {
  return Cat({"Error #", std::to_string(code), " in , line 0: ", message, "\n"});
}

const std::string kUndefined = "Symbol not defined: ";
const std::string k209 = E(209, "External symbol used with non-arithmetic operator");
const std::string k210 = E(210, "Multiple external symbols used in expression");
const std::string k301 = E(301, "Division by 0");
const std::string k302 = E(302, "No opening '('");
const std::string k303 = E(303, "No closing ')'");
const std::string k304 = E(304, "Invalid character constant in expression");

std::string Undefined(const std::string& name) { return E(216, Cat({kUndefined, "\"", name, "\""})); }
std::string Invalid(const std::string& text) { return E(300, Cat({"Invalid expression: \"", text, "\""})); }
std::string Escape(const std::string& c) { return E(307, Cat({"Invalid escape sequence: \\", c})); }

struct Row {
  std::string text;
  int32_t value;
  std::string printed = "";
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << "\"" << row.text << "\""; }

class ExpressionEvaluateTest : public AssemblerUnitTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    SetContext(0x100, "main");
    AddExternal("ext");
    AddExternal("other");
    AddLabel("lab", 0x20, false);
    AddConstant("k", 3, false, "ext");
    AddLabel("@x", 0x44, false);
    ASSERT_EQ("", Printed());
  }
};

TEST_P(ExpressionEvaluateTest, ValueAndDiagnostics) {
  const Row& row = GetParam();
  EXPECT_EQ(row.value, Value(row.text.c_str()));
  EXPECT_EQ(row.printed, Printed());
}

// One expression of each form: strict left-to-right order, a leading '-'
// and one after an operator, values side by side (error 300), '$', the
// number bases, character constants, the errors and what follows them,
// external symbols and a label.
INSTANTIATE_TEST_SUITE_P(
    EachForm, ExpressionEvaluateTest,
    ::testing::Values(Row{"", 0}, Row{"1+2*3", 9}, Row{"1+(2*3)", 7}, Row{"4*-2", -8},
                      Row{"3 4", 4, Invalid("3 4")}, Row{"1+2 3", 6, Invalid("1+2 3")},
                      Row{"5+", 5, Invalid("5+")}, Row{"$", 0x100},
                      Row{"$+2", 0x102}, Row{"$1F", 31}, Row{"%101", 5}, Row{"'A'", 65},
                      Row{"'\\\\'", 92}, Row{"'a", 97, k304}, Row{"'q'+1", 114},
                      Row{"7/0", 7, k301}, Row{"-7/2", -3}, Row{"1<<33", 2}, Row{"-16>>2", -4},
                      Row{"5!=5", 0}, Row{"3==3", 1}, Row{"2<=1", 0}, Row{"(1+2", 3, k303},
                      Row{"2)+9", 2, k302}, Row{"1 # 2", 2, Invalid("1 # 2")},
                      Row{"ext+1", 1}, Row{"ext-lab", -0x20}, Row{"ext*2", 0, k209},
                      Row{"ext+ext", 0, k210}, Row{"(1)+ext", 1}, Row{"2*(ext)", 0, k209},
                      Row{"nosuch+1", 1, Undefined("nosuch")}, Row{"lab", 0x20}));

INSTANTIATE_TEST_SUITE_P(
    Operators, ExpressionEvaluateTest,
    ::testing::Values(Row{"6&3", 2}, Row{"6|3", 7}, Row{"6^3", 5}, Row{"2<3", 1}, Row{"3<2", 0},
                      Row{"3>2", 1}, Row{"2>3", 0}, Row{"3>=3", 1}, Row{"2>=3", 0},
                      Row{"3<=3", 1}, Row{"5==6", 0}, Row{"5!=6", 1}, Row{"0-1<0", 1},
                      Row{"0-1>0", 0}, Row{"1<<31", INT32_MIN}, Row{"1<<32", 1},
                      Row{"0-1>>31", -1}, Row{"0-2147483647-1>>31", -1}, Row{"8/2/2", 2},
                      Row{"7/(0-2)", -3}, Row{"0-7/2", -3}, Row{"4*/2", 2, Invalid("4*/2")}, Row{"2*(3+4)", 14},
                      Row{"((2+3)*(1+1))", 10}, Row{"(5)(6)", 6, Invalid("(5)(6)")}, Row{"()", 0},
                      Row{"1=2", 2, Invalid("1=2")}, Row{"1!2", 2, Invalid("1!2")}));

// Operands and operators alternate. A `-` where an operand is due negates
// it; two operands without an operator, an operator without its operand and
// a leading operator other than `-` are error 300, naming the group they
// stand in; the value is then what the strict left-to-right reading gives.
INSTANTIATE_TEST_SUITE_P(
    Alternation, ExpressionEvaluateTest,
    ::testing::Values(Row{"3*-2+10", 4}, Row{"5--3", 8}, Row{"--5", 5}, Row{"2*-(1+2)", -6},
                      Row{"10/-2", -5}, Row{"1<<-1>>31", -1}, Row{"5+-lab", 5 - 0x20},
                      Row{"2 3", 3, Invalid("2 3")}, Row{"10%3", 3, Invalid("10%3")},
                      Row{"1+", 1, Invalid("1+")}, Row{"(1+) ", 1, Invalid("1+")},
                      Row{"1+(2 3)", 4, Invalid("2 3")}, Row{"5---3", 8, Invalid("5---3")},
                      Row{">$1234", 0, Invalid(">$1234")}, Row{"<$1234", 1, Invalid("<$1234")},
                      Row{"+5", 5, Invalid("+5")}, Row{"-", 0, Invalid("-")},
                      Row{"1 # 2 3", 3, Invalid("1 # 2 3")}));

// Wrapping arithmetic, and the one quotient that does not fit 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, ExpressionEvaluateTest,
    ::testing::Values(Row{"2147483647+1", INT32_MIN}, Row{"0-2147483647-2", INT32_MAX},
                      Row{"65536*65536", 0}, Row{"65537*65537", 0x20001},
                      Row{"(0-2147483647-1)*(0-1)", INT32_MIN},
                      Row{"(0-2147483647-1)/(0-1)", INT32_MIN}));

// Numbers are read the same on every system: a "0x" prefix after '$',
// blanks and one sign after '%' but no "0b" prefix, saturation beyond the
// signed 32-bit range, and a '$' or '%' without a digit of its base is 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ExpressionEvaluateTest,
    ::testing::Values(Row{"$ff", 255}, Row{"$0x1F", 31}, Row{"$0X1f", 31},
                      Row{"$7FFFFFFF", INT32_MAX}, Row{"$80000000", INT32_MAX},
                      Row{"$FFFFFFFF", INT32_MAX}, Row{"2147483647", INT32_MAX},
                      Row{"2147483648", INT32_MAX}, Row{"99999999999999999999", INT32_MAX},
                      Row{"%-101", -5}, Row{"%+11", 3}, Row{"% 11", 3}, Row{"%  -1", -1},
                      Row{Cat({"%", std::string(40, '1')}), INT32_MAX},
                      Row{Cat({"%-", std::string(40, '1')}), INT32_MIN}, Row{"%", 0},
                      Row{"%2", 2, Invalid("%2")}, Row{"%0b1", 0, Cat({Undefined("b1"), Invalid("%0b1")})},
                      Row{"$G+1", 1, Cat({Undefined("G"), Invalid("$G+1")})},
                      Row{"12ab", 0, Cat({Undefined("ab"), Invalid("12ab")})}, Row{"$ +1", 0x101}));

// Character constants: escapes, signed bytes, and what follows a faulty one.
INSTANTIATE_TEST_SUITE_P(
    Characters, ExpressionEvaluateTest,
    ::testing::Values(Row{"'\\\"'", 34}, Row{"'\\''", 39}, Row{"'\\0'", 0}, Row{"' '", 32},
                      Row{"'''", 39}, Row{"'\xE9'", -23}, Row{"'\xFF'", -1},
                      Row{"'\\q'", 0, Escape("q")}, Row{"'\\q'+1", 1, Escape("q")},
                      Row{"'", 0, k304}, Row{"5+'", 5, k304},
                      Row{"'\\", 0, Cat({Escape(""), k304})},
                      Row{"5+'\\", 5, Cat({Escape(""), k304})}, Row{"'a+1", 98, k304},
                      Row{"'ab'", 0, Cat({k304, Undefined("b"), k304, Invalid("'ab'")})}));

// Groups: what ends a level and what is left unread.
INSTANTIATE_TEST_SUITE_P(
    Groups, ExpressionEvaluateTest,
    ::testing::Values(Row{"((1)", 1, k303}, Row{"(1+'", 1, Cat({k304, k303})},
                      Row{"(1 # 2)", 2, Invalid("1 # 2)")}, Row{"2)+nosuch", 2, k302},
                      Row{"(2))", 2, k302}));

// At most one external symbol, followed by '+' and '-' only; 209 and 210
// end the whole evaluation. A constant linked to an external symbol counts
// as that symbol.
INSTANTIATE_TEST_SUITE_P(
    ExternalSymbols, ExpressionEvaluateTest,
    ::testing::Values(Row{"2*3+ext", 6}, Row{"ext+2*3", 0, k209}, Row{"ext-2", -2},
                      Row{"-ext", 0}, Row{"5-(ext+1)", 4}, Row{"((ext))+1", 1},
                      Row{"(ext*2)+1", 0, k209}, Row{"ext==0", 0, k209},
                      Row{"ext*2+nosuch", 0, k209}, Row{"ext+ext+nosuch", 0, k210},
                      Row{"(ext)+(ext)", 0, k210}, Row{"ext+other", 0, k210},
                      Row{"ext", 0}, Row{"k", 3}, Row{"k+1", 4},
                      Row{"k*2", 0, k209}, Row{"2*k", 0, k209}, Row{"k+ext", 0, k210},
                      Row{"ext+k", 0, k210}, Row{"k+other", 0, k210}));

// Names: case-sensitive; local labels expand with the top-level label.
INSTANTIATE_TEST_SUITE_P(
    Names, ExpressionEvaluateTest,
    ::testing::Values(Row{"Lab", 0, Undefined("Lab")}, Row{"lab+4", 0x24},
                      Row{"lab*2", 0x40}, Row{"5", 5}, Row{"@x", 0x44},
                      Row{"@y+1", 1, Undefined("@main@y")}));

using ExpressionContextTest = AssemblerUnitTest;

TEST_F(ExpressionContextTest, LocalLabelWithoutTopLevelLabelCountsAsZero) {
  SetContext(0, "");
  EXPECT_EQ(2, Value("@x+2"));
  EXPECT_EQ(E(221, "No top-level public label for local label"), Printed());
}

TEST_F(ExpressionContextTest, TextOfALineLengthIsReadToItsEnd) {
  std::string text = "1";
  while (text.size() < 1023) text.append("+1");
  ASSERT_EQ(1023u, text.size());
  EXPECT_EQ(512, Value(text.c_str()));
  EXPECT_EQ("", Printed());
}

TEST_F(ExpressionContextTest, EachEvaluationReportsItsOwnDiagnostics) {
  EXPECT_EQ(7, Value("7/0"));
  EXPECT_EQ(0, Value("nosuch"));
  EXPECT_EQ(7, Value("7/0"));
  EXPECT_EQ(Cat({k301, Undefined("nosuch"), k301}), Printed());
  EXPECT_EQ(3, Diag().ErrorCount());
}

}  // namespace
}  // namespace vesk::test
