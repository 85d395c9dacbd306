// Operand expressions as the encoder turns them into bytes, for statements
// whose diagnostics keep the real binary from writing an object: the bytes
// are emitted all the same, truncated, and the records are made. The table
// is the end-to-end cases' operand-kinds table (one entry per kind of
// operand, tests/cases/tables/operand-kinds.tab) with two more 16-bit
// entries whose opcodes cannot take an external symbol; the location
// counter is 0x100, lab a label at 0x120, ext external, sym a constant
// defined as ext + 3.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AssemblerRun.h"
#include "ObjectBuilder.h"

namespace vesk::test {
namespace {

constexpr char kTable[] =
    "idle \"\" 00 1 4\n"
    "movi A,(*) 9B 2 8\n"
    "movi A,* 9A 2 8\n"
    "go * C3 3 16\n"
    "bra @ 18 2 12\n"
    "tst !,R 40A1 2 8\n"
    "ldx *,Y 34A7 3 8\n"
    "ld16 * 01 3 10\n"
    "lfar * ED21 4 10\n";

std::string E(int code, const std::string& message) {
  return Cat({"Error #", std::to_string(code), " in , line 0: ", message, "\n"});
}
std::string W(int code, const std::string& message) {
  return Cat({"Warning #", std::to_string(code), " in , line 0: ", message, "\n"});
}

const std::string k212 = E(212, "External symbol cannot be used as 8 bit constant");
const std::string k213 = E(213, "Relative jump too long");
const std::string k214 = E(214, "Relocatable code cannot be generated for local expression");
const std::string k215 = E(215, "External symbol cannot be the target of a relative jump");
const std::string k217 = E(217, "Relative symbol cannot be used as 8 bit constant");
const std::string k407 = E(407, "External relocation not supported for instruction");
const std::string kW400 = W(400, "Argument value truncated to 16 bits");
const std::string kW401 = W(401, "Argument value truncated to 8 bits");
const std::string kW402 = W(402, "Illegal bit value");

struct EncodeRow {
  std::string statement;
  std::vector<int> bytes;
  std::string printed = "";
  std::vector<int> localRelocations = {};
  std::vector<std::pair<std::string, int>> externalReferences = {};
  // Reference-section records: kind, offset, value, external symbol ("" local).
  std::vector<std::tuple<int, int, int, std::string>> references = {};
};

std::ostream& operator<<(std::ostream& out, const EncodeRow& row) { return out << row.statement; }

class OperandEncodeTest : public AssemblerUnitTest, public ::testing::WithParamInterface<EncodeRow> {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    LoadTableText(kTable);
    SetContext(0x100, "main");
    AddLabel("lab", 0x120, false);
    AddExternal("ext");
    AddConstant("sym", 3, false, "ext");
    ASSERT_EQ("", Printed());
  }
};

TEST_P(OperandEncodeTest, BytesDiagnosticsAndRecords) {
  const EncodeRow& row = GetParam();
  CObjectBuilder& object = Object();
  const int emitted = Asm().Encoder().Encode(row.statement.c_str(), 0);
  EXPECT_EQ(row.printed, Printed());

  std::vector<int> code(object.Code(), object.Code() + object.Size());
  EXPECT_EQ(row.bytes, code);
  EXPECT_EQ(static_cast<int>(row.bytes.size()), emitted);

  const ObjectContents written = Written();
  EXPECT_EQ(row.bytes.empty() ? 0u : 1u, written.lines.size());
  EXPECT_EQ(row.localRelocations, written.localRelocations);
  std::vector<std::pair<std::string, int>> references;
  for (const ObjectExternal& external : written.externals)
    for (int offset : external.references) references.emplace_back(external.name, offset);
  EXPECT_EQ(row.externalReferences, references);
  std::vector<std::tuple<int, int, int, std::string>> records;
  for (const ObjectReference& r : written.references) records.emplace_back(r.kind, r.offset, r.value, r.external);
  EXPECT_EQ(row.references, records);
}

INSTANTIATE_TEST_SUITE_P(
    EightBit, OperandEncodeTest,
    ::testing::Values(EncodeRow{"movi a,256", {0x9A, 0x00}, kW401},
                      EncodeRow{"movi a,lab", {0x9A, 0x20}, Cat({k217, kW401})},
                      EncodeRow{"movi a,ext", {0x9A, 0x00}, k212},
                      EncodeRow{"movi a,sym", {0x9A, 0x03}, k212}));

// The two byte forms of an address or of an external symbol, each with its
// record; every other operator on an address is error 214.
INSTANTIATE_TEST_SUITE_P(
    ByteForms, OperandEncodeTest,
    ::testing::Values(EncodeRow{"movi a,lab>>8", {0x9A, 0x01}, "", {}, {}, {{2, 0x101, 0x120, ""}}},
                      EncodeRow{"movi a,lab&$FF", {0x9A, 0x20}, "", {}, {}, {{3, 0x101, 0x120, ""}}},
                      EncodeRow{"movi a,(lab+$FF)>>8", {0x9A, 0x02}, "", {}, {}, {{2, 0x101, 0x21F, ""}}},
                      EncodeRow{"movi a,($)>>8", {0x9A, 0x01}, "", {}, {}, {{2, 0x101, 0x100, ""}}},
                      EncodeRow{"movi a,ext>>8", {0x9A, 0x00}, "", {}, {}, {{2, 0x101, 0, "ext"}}},
                      EncodeRow{"movi a,(sym+2)&$FF", {0x9A, 0x05}, "", {}, {}, {{3, 0x101, 5, "ext"}}},
                      EncodeRow{"movi a,(lab-lab)>>8", {0x9A, 0x00}},
                      EncodeRow{"movi a,lab>>4", {0x9A, 0x12}, Cat({k214, k217})},
                      EncodeRow{"movi a,lab&$F0", {0x9A, 0x20}, Cat({k214, k217})},
                      EncodeRow{"movi a,lab/16", {0x9A, 0x12}, Cat({k214, k217})},
                      EncodeRow{"movi a,lab<$100", {0x9A, 0x00}, Cat({k214, k217})},
                      EncodeRow{"movi a,lab>>8<<8", {0x9A, 0x00}, Cat({k214, k217, kW401})},
                      EncodeRow{"movi a,(lab*2)>>8", {0x9A, 0x02}, Cat({k214, k217})},
                      EncodeRow{"movi a,8>>lab", {0x9A, 0x08}, Cat({k214, k217})},
                      EncodeRow{"movi a,ext>>4", {0x9A, 0x00},
                                Cat({E(209, "External symbol used with non-arithmetic operator"), k212,
                                     E(209, "External symbol used with non-arithmetic operator")})},
                      EncodeRow{"movi a,(ext>>8)+1", {0x9A, 0x00},
                                Cat({E(209, "External symbol used with non-arithmetic operator"), k212,
                                     E(209, "External symbol used with non-arithmetic operator")})}));

INSTANTIATE_TEST_SUITE_P(
    Relative, OperandEncodeTest,
    ::testing::Values(EncodeRow{"bra $+130", {0x18, 0x80}, k213},
                      EncodeRow{"bra ext", {0x18, 0xFE}, Cat({k215, k213})},
                      EncodeRow{"bra sym", {0x18, 0x01}, Cat({k215, k213})}));

INSTANTIATE_TEST_SUITE_P(
    BitNumber, OperandEncodeTest,
    ::testing::Values(EncodeRow{"tst 8,r", {0xA1, 0x40}, kW402},
                      EncodeRow{"tst 9,r", {0xA1, 0x48}, kW402},
                      EncodeRow{"tst ext,r", {0xA1, 0x40}, k212}));

// A 16-bit operand naming an external symbol, directly or through a
// constant, carries the bank byte and a reference on the operand (after
// the whole opcode); without a far-capable one-byte opcode it draws 407
// and is emitted all the same.
INSTANTIATE_TEST_SUITE_P(
    SixteenBit, OperandEncodeTest,
    ::testing::Values(
        EncodeRow{"go 65536", {0xC3, 0x00, 0x00}, kW400},
        EncodeRow{"go ext", {0xC3, 0x00, 0x00, 0x00}, "", {}, {{"ext", 0x101}}},
        EncodeRow{"go sym", {0xC3, 0x03, 0x00, 0x00}, "", {}, {{"ext", 0x101}}},
        EncodeRow{"go ext*2", {0xC3, 0x00, 0x00, 0x00},
                  E(209, "External symbol used with non-arithmetic operator"), {}, {{"ext", 0x101}}},
        EncodeRow{"go lab*2", {0xC3, 0x40, 0x02}, k214, {0x101}},
        // Without a far form an external symbol is a plain-only reference:
        // no bank byte, a word record of the reference section.
        EncodeRow{"ld16 ext", {0x01, 0x00, 0x00}, "", {}, {}, {{1, 0x101, 0, "ext"}}},
        EncodeRow{"ld16 sym", {0x01, 0x03, 0x00}, "", {}, {}, {{1, 0x101, 3, "ext"}}},
        EncodeRow{"ld16 lab>>8", {0x01, 0x01, 0x00}, k214, {0x101}},
        // The linker rewrites only the byte before the operand: a two-byte
        // opcode cannot become a far reference.
        EncodeRow{"lfar ext", {0x21, 0xED, 0x00, 0x00}, "", {}, {}, {{1, 0x102, 0, "ext"}}},
        EncodeRow{"lfar lab", {0x21, 0xED, 0x20, 0x01}, "", {0x102}}));

INSTANTIATE_TEST_SUITE_P(
    Unmatched, OperandEncodeTest,
    ::testing::Values(
        EncodeRow{"idle x", {}, E(405, "Unrecognized argument format for \"idle\" instruction")},
        EncodeRow{"halt", {}, E(404, "Unrecognized instruction: \"halt\"")},
        EncodeRow{"   ", {}}));

}  // namespace
}  // namespace vesk::test
