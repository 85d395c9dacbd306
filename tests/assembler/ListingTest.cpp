// The listing (--listing): read back and held against the object file, byte
// for byte and offset for offset, so that a wrong column, a missing
// continuation line or a byte out of place fails; the second pass's
// diagnostics under their lines; no listing, and no old one, when the first
// pass fails.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

// The code of an object file (fields 1 and 2), after checking that fields 3
// to 10 are whole. Whatever follows field 10 is not looked at.
bool ObjectCode(const std::string& bytes, std::vector<uint8_t>& code) {
  size_t at = 0;
  auto u16 = [&](size_t& value) {
    if (at + 2 > bytes.size()) return false;
    value = static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
    at += 2;
    return true;
  };
  auto skip = [&](size_t n) {
    if (at + n > bytes.size()) return false;
    at += n;
    return true;
  };
  auto name = [&]() {
    if (at >= bytes.size()) return false;
    size_t length = static_cast<uint8_t>(bytes[at++]);
    return skip(length + 1);
  };
  size_t count = 0;
  if (!u16(count) || !skip(count)) return false;
  code.assign(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(count));
  size_t refs = 0;
  if (!u16(refs) || !skip(2 * refs)) return false;      // local relocations
  if (!u16(count)) return false;                        // external symbols
  for (size_t i = 0; i < count; ++i)
    if (!name() || !u16(refs) || !skip(2 * refs)) return false;
  if (!u16(count)) return false;                        // public symbols
  for (size_t i = 0; i < count; ++i)
    if (!name() || !skip(2)) return false;
  return u16(count) && skip(4 * count);                 // line records
}

bool IsHex(char c) { return isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }

int HexValue(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

// A listing line that carries bytes: four hex digits and two blanks.
bool IsOffsetLine(const std::string& line) {
  return line.size() >= 6 && IsHex(line[0]) && IsHex(line[1]) && IsHex(line[2]) && IsHex(line[3]) &&
         line[4] == ' ' && line[5] == ' ';
}

struct ListedLine {
  int offset = 0;
  std::string field;   // columns 7-29
  int number = 0;      // columns 32-36
  std::string text;    // from column 39
  bool continuation = false;
};

// Splits the listing's offset lines into their columns; fails the test on a
// line whose columns are out of place.
std::vector<ListedLine> ParseListing(const std::string& listing) {
  std::vector<ListedLine> result;
  for (const std::string& line : Lines(listing)) {
    if (!IsOffsetLine(line)) continue;
    ListedLine l;
    l.offset = HexValue(line.substr(0, 4));
    if (line.size() <= 29) {
      l.continuation = true;
      l.field = line.substr(6);
      EXPECT_FALSE(l.field.empty()) << "continuation line without bytes: " << line;
    } else {
      EXPECT_GE(line.size(), 38u) << line;
      if (line.size() < 38) continue;
      l.field = line.substr(6, 23);
      EXPECT_EQ("  ", line.substr(29, 2)) << line;
      std::string number = line.substr(31, 5);
      EXPECT_NE(' ', number.back()) << "line number not right-aligned: " << line;
      l.number = std::stoi(number);
      EXPECT_EQ("  ", line.substr(36, 2)) << line;
      l.text = line.substr(38);
    }
    result.push_back(l);
  }
  return result;
}

// The bytes of a byte field: pairs of upper-case hex digits, one blank
// apart, the rest of the field blank.
std::vector<int> FieldBytes(const std::string& field) {
  std::vector<int> bytes;
  size_t i = 0;
  while (i + 1 < field.size() && IsHex(field[i]) && IsHex(field[i + 1])) {
    bytes.push_back(HexValue(field.substr(i, 2)));
    i += 2;
    if (i < field.size() && field[i] == ' ') ++i;
  }
  for (size_t j = i; j < field.size(); ++j) EXPECT_EQ(' ', field[j]) << "byte field \"" << field << "\"";
  EXPECT_LE(bytes.size(), 8u) << field;
  return bytes;
}

const char kInclude[] =
    "; shared definitions\n"
    "SIZE = $10\n"
    "shared: .db SIZE, SIZE+1\n";

const char kProgram[] =
    "#include \"defs.inc\"\n"
    "        .ext far_routine\n"
    "start::\n"
    "        ld a,SIZE \\ ld b,2 \\ nop\n"
    "@loop:  dec b\n"
    "        jr nz,@loop\n"
    "        call far_routine\n"
    "        ld hl,table\n"
    "        jp start\n"
    "table:  .db 1, 2, 3, \"HELLO, WORLD\", 0\n"
    "        .dw start, table, $1234\n"
    "        .dbs 5\n"
    "        .dws 2\n"
    "        .incbin \"blob.bin\"\n"
    "        .pad $80\n"
    "next:   ret\n"
    "MINUS = -1\n";

class Listing : public ::testing::Test {
 protected:
  Listing() : box_(ReadFile(BinDir() + "/veskinstr.tab")) {}

  void SetUp() override {
    box_.Write("defs.inc", kInclude);
    box_.Write("prog.asm", kProgram);
    std::string blob;
    for (int i = 0; i < 21; ++i) blob += static_cast<char>(0xA0 + i);
    box_.Write("blob.bin", blob);
  }

  AsmSandbox box_;
};

TEST_F(Listing, EveryObjectByteIsListedAtItsOffsetAndNothingElse) {
  RunResult r = box_.Run({"--listing", "prog.lst", "prog.asm", "prog.ovesk"});
  ASSERT_EQ(0, r.status) << r.out;
  std::vector<uint8_t> code;
  ASSERT_TRUE(ObjectCode(box_.Read("prog.ovesk"), code));
  ASSERT_EQ(0x81u, code.size());

  std::map<int, int> listed;  // offset -> byte
  int continuations = 0;
  for (const ListedLine& line : ParseListing(box_.Read("prog.lst"))) {
    if (!line.continuation && line.field[0] == '=') continue;
    if (line.continuation) ++continuations;
    std::vector<int> bytes = FieldBytes(line.field);
    for (size_t i = 0; i < bytes.size(); ++i) {
      int at = line.offset + static_cast<int>(i);
      ASSERT_EQ(0u, listed.count(at)) << "offset " << at << " listed twice";
      listed[at] = bytes[i];
    }
  }
  ASSERT_EQ(code.size(), listed.size());
  for (size_t at = 0; at < code.size(); ++at) {
    ASSERT_EQ(1u, listed.count(static_cast<int>(at))) << "offset " << at << " not listed";
    EXPECT_EQ(code[at], listed[static_cast<int>(at)]) << "offset " << at;
  }
  // .db with the string (17 bytes), .dbs, .incbin (21 bytes) and .pad need them.
  EXPECT_GE(continuations, 8);
}

TEST_F(Listing, LinesCarryTheirSourceNumberTextAndConstants) {
  ASSERT_EQ(0, box_.Run({"-l", "prog.lst", "prog.asm", "prog.ovesk"}).status);
  std::vector<std::string> lines = Lines(box_.Read("prog.lst"));
  std::vector<std::string> expectedStart = {
      "---- enter defs.inc",
      "0000                               1  ; shared definitions",
      "0000  =0010                        2  SIZE = $10",
      "0000  10 11                        3  shared: .db SIZE, SIZE+1",
      "---- leave defs.inc",
      "0002                               2          .ext far_routine",
      "0002                               3  start::",
      "0002  3E 10 06 02 00               4          ld a,SIZE \\ ld b,2 \\ nop",
      "0007  05                           5  @loop:  dec b",
      "0008  20 FD                        6          jr nz,@loop",
      "000A  CD 00 00 00                  7          call far_routine",
      "000E  21 14 00                     8          ld hl,table",
      "0011  C3 02 00                     9          jp start",
      "0014  01 02 03 48 45 4C 4C 4F     10  table:  .db 1, 2, 3, \"HELLO, WORLD\", 0",
      "001C  2C 20 57 4F 52 4C 44 00",
  };
  ASSERT_GE(lines.size(), expectedStart.size());
  for (size_t i = 0; i < expectedStart.size(); ++i) EXPECT_EQ(expectedStart[i], lines[i]) << "line " << i;
  EXPECT_EQ("0081  =FFFFFFFF                   17  MINUS = -1", lines.back());
  EXPECT_EQ("0080  C9                          16  next:   ret", lines[lines.size() - 2]);
}

TEST_F(Listing, SecondPassDiagnosticsStandUnderTheirLine) {
  box_.Write("err.asm",
             "        .ext far\n"
             "        jr far\n"
             "        ld a,300\n"
             "        nop\n");
  RunResult r = box_.Run({"-l", "err.lst", "err.asm", "err.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box_.Exists("err.ovesk"));
  std::vector<std::string> lines = Lines(box_.Read("err.lst"));
  ASSERT_EQ(6u, lines.size()) << box_.Read("err.lst");
  EXPECT_EQ("0000                               1          .ext far", lines[0]);
  EXPECT_EQ("0000", lines[1].substr(0, 4));
  EXPECT_EQ("      2          jr far", lines[1].substr(29));
  EXPECT_EQ("Error #215 in err.asm, line 2: External symbol cannot be the target of a relative jump",
            lines[2]);
  EXPECT_EQ("      3          ld a,300", lines[3].substr(29));
  EXPECT_EQ("Warning #401 in err.asm, line 3: Argument value truncated to 8 bits", lines[4]);
  EXPECT_EQ("      4          nop", lines[5].substr(29));
  // Each diagnostic is on the console as in the listing.
  EXPECT_NE(std::string::npos, r.out.find(lines[2] + "\n"));
  EXPECT_NE(std::string::npos, r.out.find(lines[4] + "\n"));
}

TEST_F(Listing, FirstPassFailureWritesNoneAndRemovesAnOldOne) {
  box_.Write("bad.asm", "X = UNDEFINED\n        nop\n");
  box_.Write("bad.lst", "an old listing\n");
  RunResult r = box_.Run({"-l", "bad.lst", "bad.asm", "bad.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box_.Exists("bad.lst"));
  // A preprocessing failure never gets to the first pass: the same.
  box_.Write("bad.lst", "an old listing\n");
  box_.Write("noinc.asm", "#include \"missing.inc\"\n");
  r = box_.Run({"-l", "bad.lst", "noinc.asm", "noinc.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box_.Exists("bad.lst"));
}

// A listing that cannot be created is an error of its own, counted, so the
// object is not written either.
TEST_F(Listing, UnwritableListingIsAnErrorAndStopsTheObject) {
  RunResult r = box_.Run({"-l", "nodir/prog.lst", "prog.asm", "prog.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Cannot open file: \"nodir/prog.lst\"")) << r.out;
  EXPECT_FALSE(box_.Exists("prog.ovesk"));
  r = box_.Run({"-l", "/dev/full", "prog.asm", "prog.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Cannot open file: \"/dev/full\"")) << r.out;
  EXPECT_FALSE(box_.Exists("prog.ovesk"));
}

// A listing or rule named like an included file would overwrite it.
TEST_F(Listing, NeverOverwritesAFileTheSourceIsMadeOf) {
  RunResult r = box_.Run({"-l", "defs.inc", "prog.asm", "prog.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Cannot open file: \"defs.inc\"")) << r.out;
  r = box_.Run({"-M", "./defs.inc", "prog.asm", "prog.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Cannot open file: \"./defs.inc\"")) << r.out;
  EXPECT_EQ(kInclude, box_.Read("defs.inc"));
  EXPECT_FALSE(box_.Exists("prog.ovesk"));
}

TEST_F(Listing, ListedAndUnlistedObjectsAreTheSame) {
  ASSERT_EQ(0, box_.Run({"prog.asm", "plain.ovesk"}).status);
  ASSERT_EQ(0, box_.Run({"-l", "prog.lst", "prog.asm", "listed.ovesk"}).status);
  EXPECT_EQ(box_.Read("plain.ovesk"), box_.Read("listed.ovesk"));
}

}  // namespace
}  // namespace vesk::test
