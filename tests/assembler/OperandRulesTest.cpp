// The table of operand rules, row by row: for each kind of operand, what a
// misuse prints (in the row's order, with the repeats where the row has
// them), whether the operand is refused, and what goes into the object.
// The symbols: lab is a label at 0x20, ext is external, sym a constant
// defined as ext + 3, sub one defined as 2 - ext.
#include <string>

#include "AssemblerRun.h"
#include "OperandRules.h"

namespace vesk::test {
namespace {

std::string E(int code, const std::string& message) {
  return Cat({"Error #", std::to_string(code), " in , line 0: ", message, "\n"});
}
std::string W(int code, const std::string& message) {
  return Cat({"Warning #", std::to_string(code), " in , line 0: ", message, "\n"});
}

const std::string k211 = E(211, "Cannot use external symbols in data declarations");
const std::string k212 = E(212, "External symbol cannot be used as 8 bit constant");
const std::string k214 = E(214, "Relocatable code cannot be generated for local expression");
const std::string k215 = E(215, "External symbol cannot be the target of a relative jump");
const std::string k216 = E(216, "Symbol not defined: \"nosuch\"");
const std::string k217 = E(217, "Relative symbol cannot be used as 8 bit constant");
const std::string k222 = E(222, "Data declaration size must evaluate to a constant");
const std::string k223 = E(223, "Pad value must evaluate to a constant");
const std::string k226 = E(226, Cat({"Bank must be a constant from 0 to ", std::to_string(vesk::objfmt::kHighestBank)}));
const std::string k301 = E(301, "Division by 0");
const std::string k407 = E(407, "External relocation not supported for instruction");

struct RuleRow {
  OperandKind kind;
  std::string text;
  std::string printed;
  bool refused = false;
  int references = 0;   // reference-section records
  int externals = 0;    // offsets in external symbols' lists
  int relocations = 0;  // local relocations
  int bytes = 0;        // bytes the caller emitted
};

std::ostream& operator<<(std::ostream& out, const RuleRow& row) {
  return out << static_cast<int>(row.kind) << " \"" << row.text << "\"";
}

class OperandRulesTest : public AssemblerUnitTest, public ::testing::WithParamInterface<RuleRow> {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    SetContext(0x100, "main");
    AddLabel("lab", 0x20, false);
    AddExternal("ext");
    AddConstant("sym", 3, false, "ext");
    Symbols().AddConstant("sub", 2, false, "ext", true, "main");
    ASSERT_EQ("", Printed());
  }

  template <OperandKind kKind>
  OperandVerdict Apply(const std::string& text) {
    return Asm().Rules().Apply<kKind>(text.c_str(), 0x10, true,
                                      [this](const CEvaluator::Analysis&) { Object().AddByte(0xEE); });
  }
  OperandVerdict Apply(OperandKind kind, const std::string& text) {
    switch (kind) {
      case OperandKind::kConstant: return Apply<OperandKind::kConstant>(text);
      case OperandKind::kDataByte: return Apply<OperandKind::kDataByte>(text);
      case OperandKind::kDataWord: return Apply<OperandKind::kDataWord>(text);
      case OperandKind::kCount: return Apply<OperandKind::kCount>(text);
      case OperandKind::kPadTarget: return Apply<OperandKind::kPadTarget>(text);
      case OperandKind::kBank: return Apply<OperandKind::kBank>(text);
      case OperandKind::kByte: return Apply<OperandKind::kByte>(text);
      case OperandKind::kWordFar: return Apply<OperandKind::kWordFar>(text);
      case OperandKind::kWord: return Apply<OperandKind::kWord>(text);
      case OperandKind::kRelativeTarget: return Apply<OperandKind::kRelativeTarget>(text);
      case OperandKind::kBitNumber: return Apply<OperandKind::kBitNumber>(text);
      case OperandKind::kCondition: return Apply<OperandKind::kCondition>(text);
      case OperandKind::kUnencoded: return Apply<OperandKind::kUnencoded>(text);
    }
    return {};
  }
};

TEST_P(OperandRulesTest, DiagnosticsVerdictAndRecords) {
  const RuleRow& row = GetParam();
  const OperandVerdict verdict = Apply(row.kind, row.text);
  EXPECT_EQ(row.printed, Printed());
  EXPECT_EQ(row.refused, verdict.refused);
  // A far reference is followed by its bank byte, after the caller's bytes.
  EXPECT_EQ(row.bytes + (verdict.bankByte ? 1 : 0), Object().Size());
  const ObjectContents written = Written();
  EXPECT_EQ(row.references, static_cast<int>(written.references.size()));
  int externals = 0;
  for (const ObjectExternal& external : written.externals) externals += static_cast<int>(external.references.size());
  EXPECT_EQ(row.externals, externals);
  EXPECT_EQ(row.relocations, static_cast<int>(written.localRelocations.size()));
}

using K = OperandKind;
const std::string kTwoErrors = "nosuch+7/0";
const std::string kRepeated = Cat({k216, k301, k216, k301, k216, k301});

INSTANTIATE_TEST_SUITE_P(
    Rows, OperandRulesTest,
    ::testing::Values(
        // A constant: the diagnostics repeat; an invalid use of an address is 214.
        RuleRow{K::kConstant, "lab*2", k214}, RuleRow{K::kConstant, kTwoErrors, kRepeated},
        RuleRow{K::kConstant, "ext+lab", ""},
        // .db: an address or an external symbol only in a byte form; no repeat.
        RuleRow{K::kDataByte, "ext", k211, false, 0, 0, 0, 1}, RuleRow{K::kDataByte, "lab*2", k214, false, 0, 0, 0, 1},
        RuleRow{K::kDataByte, "300", W(301, "Value truncated to 8 bits"), false, 0, 0, 0, 1},
        RuleRow{K::kDataByte, "ext>>8", "", false, 1, 0, 0, 1}, RuleRow{K::kDataByte, "lab", E(217, "Relative symbol cannot be used as 8 bit constant; write \"lab&$FF\" for its low byte"), false, 0, 0, 0, 1},
        RuleRow{K::kDataByte, "lab+1", E(217, "Relative symbol cannot be used as 8 bit constant; write \"(lab+1)&$FF\" for its low byte"), false, 0, 0, 0, 1},
        RuleRow{K::kDataByte, kTwoErrors, Cat({k216, k301}), false, 0, 0, 0, 1},
        // .dw: an address relocated, an external symbol a word reference, never taken away.
        RuleRow{K::kDataWord, "lab", "", false, 0, 0, 1, 1}, RuleRow{K::kDataWord, "ext+2", "", false, 1, 0, 0, 1},
        RuleRow{K::kDataWord, "sub", k211, false, 0, 0, 0, 1},
        RuleRow{K::kDataWord, "70000", W(300, "Value truncated to 16 bits"), false, 0, 0, 0, 1},
        RuleRow{K::kDataWord, "lab*2", k214, false, 0, 0, 1, 1},
        // Counts, pad targets, banks: plain constants only.
        RuleRow{K::kCount, "lab", k222, true}, RuleRow{K::kCount, "ext", k222, true},
        RuleRow{K::kCount, "lab*2", Cat({k214, k222}), true}, RuleRow{K::kCount, "lab-lab", ""},
        RuleRow{K::kPadTarget, "lab", k223, true}, RuleRow{K::kBank, "ext", k226, true},
        // 8-bit operands: byte forms; 212 before the repeats, 214 and 217 after them.
        RuleRow{K::kByte, "ext", k212, false, 0, 0, 0, 1}, RuleRow{K::kByte, "lab", k217, false, 0, 0, 0, 1},
        RuleRow{K::kByte, "lab*2", Cat({k214, k217}), false, 0, 0, 0, 1},
        RuleRow{K::kByte, "300", W(401, "Argument value truncated to 8 bits"), false, 0, 0, 0, 1},
        RuleRow{K::kByte, "lab>>8", "", false, 1, 0, 0, 1},
        // 16-bit operands: far-capable after a far opcode, plain elsewhere.
        RuleRow{K::kWordFar, "ext", "", false, 0, 1, 0, 1}, RuleRow{K::kWordFar, "sub", "", false, 0, 1, 0, 1},
        RuleRow{K::kWord, "ext", "", false, 1, 0, 0, 1}, RuleRow{K::kWord, "sub", k407, false, 0, 0, 0, 1},
        RuleRow{K::kWord, "70000", W(400, "Argument value truncated to 16 bits"), false, 0, 0, 0, 1},
        RuleRow{K::kWord, "lab*2", k214, false, 0, 0, 1, 1}, RuleRow{K::kWord, "ext+lab", "", false, 1, 0, 1, 1},
        // Relative targets, bit numbers, operands that are not encoded.
        RuleRow{K::kRelativeTarget, "ext", k215}, RuleRow{K::kRelativeTarget, "lab", ""},
        RuleRow{K::kRelativeTarget, "lab*2", k214},
        // A bit number: an address is 217, another use of one 214, one diagnostic each.
        RuleRow{K::kBitNumber, "9", W(402, "Illegal bit value"), false, 0, 0, 0, 1},
        RuleRow{K::kBitNumber, "lab", k217, false, 0, 0, 0, 1}, RuleRow{K::kBitNumber, "lab*2", k214, false, 0, 0, 0, 1},
        // A condition: a constant known where it stands; an external symbol
        // is 321, an address (alone or used otherwise) 214, once.
        RuleRow{K::kCondition, "(lab-lab)+3", ""},
        RuleRow{K::kCondition, "ext", E(321, "Condition or count cannot use an external symbol")},
        RuleRow{K::kCondition, "lab", k214}, RuleRow{K::kCondition, "lab*2", k214},
        RuleRow{K::kUnencoded, "ext", k212}, RuleRow{K::kUnencoded, "nosuch", ""}));

// Where nothing goes into the object (the first pass), the rules still
// print, and neither record nor emit.
TEST_F(OperandRulesTest, WithoutRecordingNothingGoesIntoTheObject) {
  Asm().Rules().Apply<OperandKind::kDataByte>("ext>>8+lab*2", 0, false,
                                              [this](const CEvaluator::Analysis&) { Object().AddByte(1); });
  EXPECT_EQ(Cat({E(209, "External symbol used with non-arithmetic operator"), k211}), Printed());
  EXPECT_EQ(0, Object().Size());
  EXPECT_TRUE(Written().references.empty());
}

}  // namespace
}  // namespace vesk::test
