// Matching a statement against the instruction table: the first entry in
// file order whose format fits wins, whichever literal characters the
// entries' formats begin with, however long those are, and wherever the
// entries of one mnemonic stand in the file.
#include <string>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

// Entry numbers in the comments; "ld" is split in two runs of the file.
constexpr char kTable[] =
    "ld A,B 78 1 4\n"         // 0: literal prefix of 3 characters, no placeholder
    "ld A,* 3E 2 8\n"         // 1: prefix "A,", before the longer forms below
    "ld A,(HL) 7E 1 8\n"      // 2: "a,(hl)": entry 1 takes no operand wholly in parentheses
    "ld (*),A EA 3 16\n"      // 3: prefix "("
    "nop \"\" 00 1 4\n"       // 4
    "ld (HL+),A 22 1 8\n"     // 5: after entry 3, which takes it first
    "LD SP,HL F9 1 8\n"       // 6: prefix longer than the key; mnemonic in capitals
    "ld SP,* 31 3 12\n"       // 7
    "ld * 00 3 4\n"           // 8: no literal prefix: a candidate for any operand
    "ld B,C 41 1 4\n"         // 9: after the catch-all, never reached
    "jr NZ,@ 20 2 8\n"        // 10
    "jr @ 18 2 12\n"          // 11
    "jr Z,@ 28 2 8\n"         // 12: after the catch-all of jr
    "cp a,* FE 2 8\n"         // 13: a lower-case literal never fits
    "cp * FE 2 8\n";          // 14

struct MatchRow {
  std::string statement;
  int entry;                 // -1: none
  std::string argument = "";
  std::string printed = "";
};

std::ostream& operator<<(std::ostream& out, const MatchRow& row) { return out << row.statement; }

class InstructionMatchTest : public AssemblerUnitTest, public ::testing::WithParamInterface<MatchRow> {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    LoadTableText(kTable);
    ASSERT_EQ(15, Asm().Instructions().Count());
  }
};

TEST_P(InstructionMatchTest, FirstFittingEntryInFileOrder) {
  const MatchRow& row = GetParam();
  char argument[1024] = "unchanged";
  EXPECT_EQ(row.entry, Match(row.statement.c_str(), argument));
  EXPECT_EQ(row.argument, std::string(argument));
  EXPECT_EQ(row.printed, Printed());
}

const std::string k404 = "Error #404 in , line 0: Unrecognized instruction: \"";

INSTANTIATE_TEST_SUITE_P(
    Table, InstructionMatchTest,
    ::testing::Values(
        MatchRow{"ld a,b", 0}, MatchRow{"LD A,B", 0}, MatchRow{"  ld   a,b  ", 0},
        MatchRow{"ld a,c", 1, "c"}, MatchRow{"ld a,(hl)", 2},
        MatchRow{"ld (5),a", 3, "5"}, MatchRow{"ld (hl+),a", 3, "hl+"},
        MatchRow{"ld sp,hl", 6}, MatchRow{"Ld Sp,hL", 6}, MatchRow{"ld sp,hl+1", 7, "hl+1"},
        MatchRow{"ld b,c", 8, "b,c"}, MatchRow{"ld a", 8, "a"}, MatchRow{"ld", 8},
        MatchRow{"ld a ,b", 8, "a ,b"}, MatchRow{"ld s", 8, "s"}, MatchRow{"nop", 4},
        MatchRow{"jr nz,$", 10, "$"}, MatchRow{"jr z,$", 11, "z,$"}, MatchRow{"jr nzx", 11, "nzx"},
        MatchRow{"cp a,5", 14, "a,5"}, MatchRow{"", -1},
        MatchRow{"nop 1", -1, "", "Error #405 in , line 0: Unrecognized argument format for \"nop\" instruction\n"},
        MatchRow{"ldx a,b", -1, "", k404 + "ldx\"\n"}));

// An operand wholly in parentheses is a memory operand: it fits only a
// placeholder that the format puts in parentheses. Where it would fit
// another one, the error says so (408), also where a later entry's
// placeholder would take it in with the text before it (`ld *` for
// `ld a,(5)` after `ld A,*` refused it). `cp a,(5)` fits `cp *`: the
// lower-case `cp a,*` refuses nothing, as it never fits.
std::string E408(const std::string& mnemonic) {
  return "Error #408 in , line 0: No memory operand form for \"" + mnemonic +
         "\" instruction: an operand wholly in parentheses is a memory operand\n";
}

INSTANTIATE_TEST_SUITE_P(
    MemoryOperands, InstructionMatchTest,
    ::testing::Values(MatchRow{"cp (5)", -1, "", E408("cp")}, MatchRow{"cp ( 5 ) ", -1, "", E408("cp")},
                      MatchRow{"cp ((1)+(2))", -1, "", E408("cp")}, MatchRow{"cp (1)+(2)", 14, "(1)+(2)"},
                      MatchRow{"cp (1+2)*3", 14, "(1+2)*3"}, MatchRow{"cp (')')", -1, "", E408("cp")},
                      MatchRow{"cp a,(5)", 14, "a,(5)"}, MatchRow{"ld a,(5)", -1, "", E408("ld")},
                      MatchRow{"ld (5),a", 3, "5"}, MatchRow{"jr (5)", -1, "", E408("jr")},
                      MatchRow{"nop (5)", -1, "", "Error #405 in , line 0: Unrecognized argument format for \"nop\" instruction\n"}));

// Statements matched one after another under one table: what an earlier
// statement left behind never decides a later one's match, also where their
// mnemonics and first characters agree, agree but for case, or where the
// same operand is whole in one and goes on in the other.
class InstructionSequenceTest : public AssemblerUnitTest {
 protected:
  void SetUp() override {
    AssemblerUnitTest::SetUp();
    LoadTableText(kTable);
  }
};

TEST_F(InstructionSequenceTest, EachStatementMatchesAsIfAlone) {
  const std::string k405 = "Error #405 in , line 0: Unrecognized argument format for \"nop\" instruction\n";
  const MatchRow rows[] = {
      {"ld a,b", 0},           {"ld a,bc", 1, "bc"},       {"ld a,b", 0},
      {"ld a,b ", 0},          {"LD A,B", 0},              {"ld A,b", 0},
      {"ld a,(h", 1, "(h"},    {"ld a,(hl)", 2},           {"ld a,(h", 1, "(h"},
      {"ld a,(hl)", 2},        {"ld a,(hl)", 2},           {"ld sp,hl", 6},
      {"ld sp,hl+1", 7, "hl+1"}, {"ld sp,hl", 6},          {"ld (5),a", 3, "5"},
      {"ld (5),b", 8, "(5),b"}, {"ld (5),a", 3, "5"},      {"jr nz", 11, "nz"},
      {"jr nz,$", 10, "$"},    {"jr nzx", 11, "nzx"},      {"jr nz,$", 10, "$"},
      {"jr nz", 11, "nz"},     {"nop", 4},                 {"nop 1", -1, "", k405},
      {"ld s", 8, "s"},        {"ld sp", 8, "sp"},
  };
  for (const MatchRow& row : rows) {
    char argument[1024] = "unchanged";
    EXPECT_EQ(row.entry, Match(row.statement.c_str(), argument)) << row.statement;
    EXPECT_EQ(row.argument, std::string(argument)) << row.statement;
    EXPECT_EQ(row.printed, Printed()) << row.statement;
  }
}

// The statements the index cannot keep a list for: a mnemonic longer than
// its key, and more candidates than a list holds. They are matched through
// the index's chains instead, with the same first fitting entry.
TEST_F(AssemblerUnitTest, StatementsWithoutAListMatchTheFirstFittingEntry) {
  std::string table = "extralongop A,* 01 2 4\nextralongop * 02 2 4\n";
  for (int i = 1; i <= CInstructionIndex::List::kCapacity + 2; ++i)
    table += "many *," + std::to_string(i) + " " + std::to_string(10 + i) + " 2 4\n";
  LoadTableText(table.c_str());
  const MatchRow rows[] = {
      {"extralongop a,7", 0, "7"}, {"EXTRALONGOP 7", 1, "7"}, {"extralongop a,7", 0, "7"},
      {"many 5,1", 2, "5"},        {"many 5,13", 14, "5"},    {"many 5,14", 15, "5"},
      {"many 5,1", 2, "5"},        {"many x,3", 4, "x"},
  };
  for (const MatchRow& row : rows) {
    char argument[1024] = "unchanged";
    EXPECT_EQ(row.entry, Match(row.statement.c_str(), argument)) << row.statement;
    EXPECT_EQ(row.argument, std::string(argument)) << row.statement;
    EXPECT_EQ("", Printed()) << row.statement;
  }
}

}  // namespace
}  // namespace vesk::test
