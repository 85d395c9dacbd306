// The shipped instruction table, through the real Veskasm: every source
// spelling of every Vesk CPU instruction assembles to the bytes of the
// opcode map. The expected bytes are computed here from the map's rules
// (register codes, condition codes, operation numbers), not taken from the
// table file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RunProgram.h"
#include "ObjectCodec.h"

namespace vesk::test {
namespace {

using Bytes = std::vector<int>;

struct Case {
  std::string statement;
  Bytes bytes;
};

// Operand codes of the Vesk CPU.
const char* const kR8[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
constexpr int kMemHL = 6;  // r8 code of (hl)
const char* const kR16[4] = {"bc", "de", "hl", "sp"};
const char* const kPushPop[4] = {"bc", "de", "hl", "af"};
const char* const kCond[4] = {"nz", "z", "nc", "c"};
const char* const kAlu[8] = {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"};
const char* const kShift[8] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"};
const char* const kAccumulatorOps[8] = {"rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf"};

// Representative operands: an 8-bit value, a 16-bit value (low byte first)
// and a relative target 18 bytes past the instruction's start, that is 16
// past the end of a two-byte jump.
const std::string kN = "$5a";
constexpr int kNValue = 0x5A;
const std::string kNN = "$1234";
constexpr int kNNLow = 0x34;
constexpr int kNNHigh = 0x12;
const std::string kRel = "$+$12";
constexpr int kRelByte = 0x10;

// Opcodes that do not exist on the Vesk CPU.
const std::set<int> kUndefined = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
constexpr int kPrefix = 0xCB;

std::string Cat(std::initializer_list<std::string> parts) {
  std::string text;
  for (const auto& p : parts) text.append(p);
  return text;
}

std::vector<Case> Loads8Bit() {
  std::vector<Case> cases;
  for (int dst = 0; dst < 8; ++dst)
    for (int src = 0; src < 8; ++src)
      if (dst != kMemHL || src != kMemHL)
        cases.push_back({Cat({"ld ", kR8[dst], ",", kR8[src]}), {0x40 + 8 * dst + src}});
  for (int dst = 0; dst < 8; ++dst) cases.push_back({Cat({"ld ", kR8[dst], ",", kN}), {0x06 + 8 * dst, kNValue}});
  cases.push_back({"ld (bc),a", {0x02}});
  cases.push_back({"ld (de),a", {0x12}});
  cases.push_back({"ld a,(bc)", {0x0A}});
  cases.push_back({"ld a,(de)", {0x1A}});
  for (const char* s : {"ld (hl+),a", "ld (hli),a", "ldi (hl),a"}) cases.push_back({s, {0x22}});
  for (const char* s : {"ld (hl-),a", "ld (hld),a", "ldd (hl),a"}) cases.push_back({s, {0x32}});
  for (const char* s : {"ld a,(hl+)", "ld a,(hli)", "ldi a,(hl)"}) cases.push_back({s, {0x2A}});
  for (const char* s : {"ld a,(hl-)", "ld a,(hld)", "ldd a,(hl)"}) cases.push_back({s, {0x3A}});
  for (const char* s : {"ld ($ff00+c),a", "ld (c),a", "ldh (c),a"}) cases.push_back({s, {0xE2}});
  for (const char* s : {"ld a,($ff00+c)", "ld a,(c)", "ldh a,(c)"}) cases.push_back({s, {0xF2}});
  cases.push_back({Cat({"ldh (", kN, "),a"}), {0xE0, kNValue}});
  cases.push_back({Cat({"ld ($ff00+", kN, "),a"}), {0xE0, kNValue}});
  cases.push_back({Cat({"ldh a,(", kN, ")"}), {0xF0, kNValue}});
  cases.push_back({Cat({"ld a,($ff00+", kN, ")"}), {0xF0, kNValue}});
  cases.push_back({Cat({"ld (", kNN, "),a"}), {0xEA, kNNLow, kNNHigh}});
  cases.push_back({Cat({"ld a,(", kNN, ")"}), {0xFA, kNNLow, kNNHigh}});
  return cases;
}

std::vector<Case> Loads16Bit() {
  std::vector<Case> cases;
  for (int r = 0; r < 4; ++r) cases.push_back({Cat({"ld ", kR16[r], ",", kNN}), {0x01 + 16 * r, kNNLow, kNNHigh}});
  cases.push_back({Cat({"ld (", kNN, "),sp"}), {0x08, kNNLow, kNNHigh}});
  cases.push_back({"ld sp,hl", {0xF9}});
  cases.push_back({Cat({"ld hl,sp+", kN}), {0xF8, kNValue}});
  cases.push_back({Cat({"ldhl sp,", kN}), {0xF8, kNValue}});
  for (int p = 0; p < 4; ++p) {
    cases.push_back({Cat({"push ", kPushPop[p]}), {0xC5 + 16 * p}});
    cases.push_back({Cat({"pop ", kPushPop[p]}), {0xC1 + 16 * p}});
  }
  return cases;
}

std::vector<Case> ArithmeticAndLogic() {
  std::vector<Case> cases;
  for (int op = 0; op < 8; ++op) {
    for (int r = 0; r < 8; ++r) {
      cases.push_back({Cat({kAlu[op], " a,", kR8[r]}), {0x80 + 8 * op + r}});
      cases.push_back({Cat({kAlu[op], " ", kR8[r]}), {0x80 + 8 * op + r}});
    }
    cases.push_back({Cat({kAlu[op], " a,", kN}), {0xC6 + 8 * op, kNValue}});
    cases.push_back({Cat({kAlu[op], " ", kN}), {0xC6 + 8 * op, kNValue}});
  }
  for (int r = 0; r < 8; ++r) {
    cases.push_back({Cat({"inc ", kR8[r]}), {0x04 + 8 * r}});
    cases.push_back({Cat({"dec ", kR8[r]}), {0x05 + 8 * r}});
  }
  for (int r = 0; r < 4; ++r) {
    cases.push_back({Cat({"inc ", kR16[r]}), {0x03 + 16 * r}});
    cases.push_back({Cat({"dec ", kR16[r]}), {0x0B + 16 * r}});
    cases.push_back({Cat({"add hl,", kR16[r]}), {0x09 + 16 * r}});
  }
  cases.push_back({"add sp,-2", {0xE8, 0xFE}});
  for (int i = 0; i < 8; ++i) cases.push_back({kAccumulatorOps[i], {0x07 + 8 * i}});
  return cases;
}

std::vector<Case> ControlFlow() {
  std::vector<Case> cases = {
      {"nop", {0x00}},
      {"halt", {0x76}},
      {"stop", {0x10, 0x00}},
      {"di", {0xF3}},
      {"ei", {0xFB}},
      {Cat({"jp ", kNN}), {0xC3, kNNLow, kNNHigh}},
      {"jp hl", {0xE9}},
      {"jp (hl)", {0xE9}},
      {Cat({"jr ", kRel}), {0x18, kRelByte}},
      {Cat({"call ", kNN}), {0xCD, kNNLow, kNNHigh}},
      {"ret", {0xC9}},
      {"reti", {0xD9}},
  };
  for (int cc = 0; cc < 4; ++cc) {
    cases.push_back({Cat({"jp ", kCond[cc], ",", kNN}), {0xC2 + 8 * cc, kNNLow, kNNHigh}});
    cases.push_back({Cat({"jr ", kCond[cc], ",", kRel}), {0x20 + 8 * cc, kRelByte}});
    cases.push_back({Cat({"call ", kCond[cc], ",", kNN}), {0xC4 + 8 * cc, kNNLow, kNNHigh}});
    cases.push_back({Cat({"ret ", kCond[cc]}), {0xC0 + 8 * cc}});
  }
  for (int t = 0; t <= 0x38; t += 8) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "$%02x", t);
    cases.push_back({Cat({"rst ", hex}), {0xC7 + t}});
    cases.push_back({Cat({"rst ", std::to_string(t)}), {0xC7 + t}});
  }
  return cases;
}

std::vector<Case> PrefixedOperations() {
  std::vector<Case> cases;
  for (int op = 0; op < 8; ++op)
    for (int r = 0; r < 8; ++r) cases.push_back({Cat({kShift[op], " ", kR8[r]}), {kPrefix, 8 * op + r}});
  const std::pair<const char*, int> bitOps[] = {{"bit", 0x40}, {"res", 0x80}, {"set", 0xC0}};
  for (const auto& [name, base] : bitOps)
    for (int b = 0; b < 8; ++b)
      for (int r = 0; r < 8; ++r)
        cases.push_back({Cat({name, " ", std::to_string(b), ",", kR8[r]}), {kPrefix, base + 8 * b + r}});
  return cases;
}

std::vector<std::vector<Case>> AllFamilies() {
  return {Loads8Bit(), Loads16Bit(), ArithmeticAndLogic(), ControlFlow(), PrefixedOperations()};
}

std::string Hex(const std::vector<int>& bytes) {
  std::string text;
  char buffer[4];
  for (int b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", b & 0xFF);
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

struct Assembly {
  RunResult run;
  bool written = false;
  ObjectContents object;
};

// Assembles `source` with the built Veskasm in a fresh directory.
Assembly Assemble(const std::string& source) {
  TempDir dir;
  WriteFile(dir.path() + "/a.asm", source);
  Assembly result;
  result.run = RunProgram(BinDir() + "/Veskasm", {"a.asm", "a.ovesk"}, dir.path());
  std::string objectPath = dir.path() + "/a.ovesk";
  if (std::filesystem::exists(objectPath)) {
    result.written = true;
    EXPECT_TRUE(ParseObject(ReadFile(objectPath), result.object)) << "malformed object";
  }
  return result;
}

// Assembles the statements, one per line after `prelude`, and checks each
// statement's bytes. The object's line records tell where each statement's
// bytes begin, so a wrong entry shows up on its own statement only.
void ExpectEncodings(const std::vector<Case>& cases, const std::string& prelude = "") {
  std::string source = prelude;
  const int firstLine = static_cast<int>(std::count(prelude.begin(), prelude.end(), '\n')) + 1;
  size_t expectedSize = 0;
  for (const auto& c : cases) {
    source += "        " + c.statement + "\n";
    expectedSize += c.bytes.size();
  }
  Assembly a = Assemble(source);
  ASSERT_EQ(a.run.status, 0) << a.run.out;
  ASSERT_TRUE(a.written) << a.run.out;
  EXPECT_EQ(a.run.err, "");
  const auto& code = a.object.code;
  const auto& lines = a.object.lines;

  std::map<int, std::pair<size_t, size_t>> spanOfLine;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t end = i + 1 < lines.size() ? static_cast<size_t>(lines[i + 1].offset) : code.size();
    spanOfLine[lines[i].line] = {static_cast<size_t>(lines[i].offset), std::min(end, code.size())};
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    auto span = spanOfLine.find(firstLine + static_cast<int>(i));
    if (span == spanOfLine.end()) {
      ADD_FAILURE() << cases[i].statement << ": no code recorded";
      continue;
    }
    std::vector<int> actual(code.begin() + static_cast<std::ptrdiff_t>(span->second.first),
                            code.begin() + static_cast<std::ptrdiff_t>(span->second.second));
    EXPECT_EQ(Hex(actual), Hex(cases[i].bytes)) << cases[i].statement;
  }
  EXPECT_EQ(code.size(), expectedSize);
}

TEST(InstructionTable, EightBitLoads) { ExpectEncodings(Loads8Bit()); }
TEST(InstructionTable, SixteenBitLoadsAndStack) { ExpectEncodings(Loads16Bit()); }
TEST(InstructionTable, ArithmeticAndLogic) { ExpectEncodings(ArithmeticAndLogic()); }
TEST(InstructionTable, ControlFlow) { ExpectEncodings(ControlFlow()); }
TEST(InstructionTable, PrefixedOperations) { ExpectEncodings(PrefixedOperations()); }

// Mnemonics and register names are accepted in any case.
TEST(InstructionTable, UpperCaseSpellings) {
  std::vector<Case> all;
  for (auto& family : AllFamilies())
    for (auto& c : family) all.push_back({Upper(c.statement), c.bytes});
  ExpectEncodings(all);
}

// The cases above reach every opcode of the map: each defined base opcode as
// a first byte, and each of the 256 operations after the prefix.
TEST(InstructionTable, CasesReachEveryOpcode) {
  std::set<int> first;
  std::set<int> prefixed;
  for (const auto& family : AllFamilies())
    for (const auto& c : family) {
      first.insert(c.bytes[0]);
      if (c.bytes[0] == kPrefix) prefixed.insert(c.bytes[1]);
    }
  for (int op = 0; op < 256; ++op) {
    EXPECT_EQ(first.count(op), kUndefined.count(op) ? 0u : 1u) << "opcode " << Hex({op});
    EXPECT_EQ(prefixed.count(op), 1u) << "prefixed operation " << Hex({op});
  }
}

// Statements that more than one entry could take: the specific form must
// win. The constants' names begin with register letters.
TEST(InstructionTable, SpecificFormsMatchFirst) {
  const std::string prelude =
      "bits = 3\n"
      "cnt = $1234\n"
      "hlx = $c000\n";
  const std::vector<Case> cases = {
      {"ld a,(hl)", {0x7E}},
      {"ld a,($c000)", {0xFA, 0x00, 0xC0}},
      {"ld a,(bits)", {0xFA, 0x03, 0x00}},
      {"ld a,$c0", {0x3E, 0xC0}},
      {"ld a,bits", {0x3E, 0x03}},
      {"ld a,(bc)", {0x0A}},
      {"ld a,(c)", {0xF2}},
      {"ld a,c", {0x79}},
      {"ld a,($ff00+c)", {0xF2}},
      {"ld a,($ff00+bits)", {0xF0, 0x03}},
      {"ld a,(hl+)", {0x2A}},
      {"ld a,(hld)", {0x3A}},
      {"ld a, 5 + 3", {0x3E, 0x08}},
      {"jp (hl)", {0xE9}},
      {"jp hl", {0xE9}},
      {"jp hlx", {0xC3, 0x00, 0xC0}},
      {"jp nz,cnt", {0xC2, 0x34, 0x12}},
      {"jp c,cnt", {0xDA, 0x34, 0x12}},
      {"jp cnt", {0xC3, 0x34, 0x12}},
      {"call c,cnt", {0xDC, 0x34, 0x12}},
      {"call cnt", {0xCD, 0x34, 0x12}},
      {"ret c", {0xD8}},
      {"and b", {0xA0}},
      {"and $0f", {0xE6, 0x0F}},
      {"and bits", {0xE6, 0x03}},
      {"and a,bits", {0xE6, 0x03}},
      {"and (hl)", {0xA6}},
      {"and a", {0xA7}},
      {"ld (hl),5", {0x36, 0x05}},
      {"ld (hl),bits", {0x36, 0x03}},
      {"ld (hl),a", {0x77}},
      {"ld (hl),b", {0x70}},
      {"ld b,bits", {0x06, 0x03}},
      {"ld (bits),a", {0xEA, 0x03, 0x00}},
      {"ldh ($80),a", {0xE0, 0x80}},
      {"ld ($ff80),a", {0xEA, 0x80, 0xFF}},
      {"ld ($ff00+$80),a", {0xE0, 0x80}},
      {"ldh a,(bits)", {0xF0, 0x03}},
      {"ld a,($ff80)", {0xFA, 0x80, 0xFF}},
      {"ldh (c),a", {0xE2}},
      {"ld (c),a", {0xE2}},
      {"ld hl,sp+bits", {0xF8, 0x03}},
      {"ld hl,hlx", {0x21, 0x00, 0xC0}},
      {"ld hl,cnt", {0x21, 0x34, 0x12}},
      {"ld sp,hl", {0xF9}},
      {"ld sp,hlx", {0x31, 0x00, 0xC0}},
      {"add hl,bc", {0x09}},
      {"add hl,sp", {0x39}},
      {"add a,bits", {0xC6, 0x03}},
      {"add bits", {0xC6, 0x03}},
      {"add sp,bits", {0xE8, 0x03}},
      {"add a,c", {0x81}},
      {"add c", {0x81}},
      {"bit bits,b", {0xCB, 0x58}},
      {"set 7,(hl)", {0xCB, 0xFE}},
      {"rst 56", {0xFF}},
      {"rst $38", {0xFF}},
      {"inc bc", {0x03}},
      {"inc b", {0x04}},
  };
  ExpectEncodings(cases, prelude);
}

// Register operands take no blanks around their comma. Where a mnemonic also
// has a bare value form, that form takes the whole text as an expression and
// fails on the register names instead.
TEST(InstructionTable, BlanksAroundRegisterCommasAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"ld a ,b", "Error #405"},
      {"ld (hl) ,a", "Error #405"},
      {"add a ,c", "Error #216"},
  };
  for (const auto& [statement, error] : cases) {
    Assembly a = Assemble(Cat({"        ", statement, "\n"}));
    EXPECT_EQ(a.run.status, 1) << statement;
    EXPECT_FALSE(a.written) << statement;
    EXPECT_NE(a.run.out.find(error), std::string::npos) << statement << "\n" << a.run.out;
  }
}

// call nn, jp nn and ld hl,nn are the far-capable forms: their first byte is
// what the linker rewrites for a reference into another bank, and a zero
// bank byte follows their operand when it names an external symbol.
TEST(InstructionTable, FarCapableFormsTakeExternalSymbols) {
  Assembly a = Assemble(
      "        .ext far\n"
      "        call far\n"
      "        jp far\n"
      "        ld hl,far\n");
  ASSERT_EQ(a.run.status, 0) << a.run.out;
  ASSERT_TRUE(a.written);
  std::vector<int> code(a.object.code.begin(), a.object.code.end());
  EXPECT_EQ(Hex(code), "CD 00 00 00 C3 00 00 00 21 00 00 00");
  ASSERT_EQ(a.object.externals.size(), 1u);
  EXPECT_EQ(a.object.externals[0].name, "far");
  EXPECT_EQ(a.object.externals[0].references, (std::vector<int>{1, 5, 9}));
  EXPECT_TRUE(a.object.localRelocations.empty());
}

// Every other 16-bit form refuses an external symbol (error 407).
// Every other 16-bit operand takes an external symbol as a plain-only
// reference: its three bytes, no bank byte, and a reference section.
TEST(InstructionTable, OtherSixteenBitFormsTakeExternalSymbolsPlainly) {
  for (const char* statement : {"call nz,far", "jp c,far", "ld de,far", "ld sp,far", "ld (far),a", "ld a,(far)"}) {
    Assembly a = Assemble(Cat({"        .ext far\n        ", statement, "\n        nop\n"}));
    EXPECT_TRUE(a.written) << statement << "\n" << a.run.out;
    EXPECT_EQ(4u, a.object.code.size()) << statement << ": three bytes and the nop";
    EXPECT_TRUE(a.object.externals.size() == 1 && a.object.externals[0].references.empty()) << statement;
  }
}

}  // namespace
}  // namespace vesk::test
