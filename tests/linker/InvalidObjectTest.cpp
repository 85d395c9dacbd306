// Object files that are cut, damaged or beyond the linker's capacities are
// refused whole, before anything of them is used.
#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

// Runs the linker on hand-built object files and compares its full console output, exit status and
// the files it leaves behind. A table pairs each damaged byte string with the refusal it must
// draw, and one parameterized test writes each string to disk and links it twice, without and with
// a side file. The remaining tests build their own inputs for what a table row can't express:
// where loading stops, the largest object accepted, and oddities that must still link. The fixture
// supplies a temporary directory per test, so files from one case can't satisfy the checks of
// another.
const std::string kNoSections = U16(0) + U16(0) + U16(0) + U16(0);
// One character above the 63 that a name may have, so it trips the length check by the smallest
// margin.
const std::string k64Name = std::string(64, 'n');
// Starts each section tag, followed by a kind and a version byte. A file that ends partway through
// these bytes counts as a cut section, not as ignorable trailing data.
const std::string kPrefix = std::string("\xF5\x56\x4B", 3);

struct BadObject {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  // The whole file. Object bytes contain zeros, so pieces with an embedded 0 must be joined as
  // std::string with a known length; a plain literal would end at its first 0.
  std::string bytes;
  const char* reason;  // shown after the path
};

// Each row breaks one rule and keeps what precedes it valid, because the first fault found decides
// the message. Offsets name a two-byte word: in 4 code bytes the last good one is 2, so 3 is
// refused. Counts are judged before their records, which is why WildExternalCount needs no records
// behind its 65535. Kinds are reported in hexadecimal, 'S' as 0x53. Literals such as "\x03" "abcX"
// stay split, since a hex escape would otherwise swallow the a, b and c as further digits.
const BadObject kBadObjects[] = {
    {"EmptyFile", "", "file ends before the code size"},
    {"HalfACodeSize", "\x04", "file ends inside the code size"},
    {"CodeCutShort", U16(4) + "ab", "file ends inside the code"},
    {"EndsAfterTheCode", CodeOf(2), "file ends before the local relocation count"},
    {"EndsBeforeTheLineCount", CodeOf(0) + U16(0) + U16(0) + U16(0), "file ends before the line count"},
    {"CodeLargerThanABank", CodeOf(16385) + kNoSections, "code size 16385 above 16384"},
    {"WildCodeSize", CodeOf(65535) + kNoSections, "code size 65535 above 16384"},
    {"TooManyRelocations", Object(CodeOf(16384), U16(8193) + Repeat(U16(0), 8193)), "local relocation count 8193 above 8192"},
    {"RelocationOnTheLastCodeByte", Object(CodeOf(4), U16(1) + U16(3)), "local relocation at 3 outside the code"},
    {"RelocationBeyondTheCode", Object(CodeOf(4), U16(1) + U16(0x1234)), "local relocation at 4660 outside the code"},
    {"RelocationInAnEmptyObject", Object(CodeOf(0), U16(1) + U16(0)), "local relocation at 0 outside the code"},
    {"RelocationsCutShort", CodeOf(4) + U16(2) + U16(0), "file ends inside the local relocations"},
    {"TooManyExternals", Object(CodeOf(4), U16(0), U16(513) + Repeat(NameField("x") + U16(0), 513)), "external symbol count 513 above 512"},
    {"WildExternalCount", Object(CodeOf(4), U16(0), U16(0xFFFF)), "external symbol count 65535 above 512"},
    {"ExternalNameTooLong", Object(CodeOf(4), U16(0), U16(1) + NameField(k64Name) + U16(0)), "name of 64 characters above 63"},
    {"ExternalNameWithoutTerminator", Object(CodeOf(4), U16(0), U16(1) + "\x03" "abcX" + U16(0)), "name without its terminator"},
    {"ExternalNameCutShort", CodeOf(4) + U16(0) + U16(1) + "\x05" "ab", "file ends inside the external symbol records"},
    {"TooManyReferences",
     Object(CodeOf(16384), U16(0), U16(1) + NameField("x") + U16(8193) + Repeat(U16(0), 8193)), "reference count 8193 above 8192"},
    {"ReferenceOnTheLastCodeByte", Object(CodeOf(4), U16(0), U16(1) + NameField("x") + U16(1) + U16(3)), "reference at 3 outside the code"},
    {"ReferenceBeyondTheCode", Object(CodeOf(4), U16(0), U16(1) + NameField("x") + U16(1) + U16(0xFFFF)), "reference at 65535 outside the code"},
    {"TooManyPublics",
     Object(CodeOf(0), U16(0), U16(0), U16(16385) + Repeat(NameField("p") + U16(0), 16385)), "public symbol count 16385 above 16384"},
    {"PublicNameTooLong", Object(CodeOf(0), U16(0), U16(0), U16(1) + NameField(k64Name) + U16(0)), "name of 64 characters above 63"},
    {"PublicNameWithoutTerminator", Object(CodeOf(0), U16(0), U16(0), U16(1) + "\x01" "pp" + U16(0)), "name without its terminator"},
    {"PublicValueCutShort", CodeOf(0) + U16(0) + U16(0) + U16(1) + NameField("p") + "\x01", "file ends inside the public symbol records"},
    {"TooManyLines", Object(CodeOf(0), U16(0), U16(0), U16(0), U16(16385) + Repeat(U16(1) + U16(0), 16385)), "line count 16385 above 16384"},
    {"LineRecordCutShort", CodeOf(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(1), "file ends inside the line records"},

    // The sections after the line records.
    {"SectionTagCutShort", Object(CodeOf(4)) + kPrefix, "file ends inside a section tag"},
    {"SectionWithoutVersion", Object(CodeOf(4)) + kPrefix + "S", "file ends inside a section tag"},
    {"UnknownSectionVersion", Object(CodeOf(4)) + SectionBytes('S', 0, "", 2),
     "section of kind 0x53 in unknown version 2"},
    {"UnknownSectionKind", Object(CodeOf(4)) + SectionBytes('Q', 0, ""), "section of unknown kind 0x51"},
    {"SymbolSectionTwice", Object(CodeOf(4)) + SectionBytes('S', 0, "") + SectionBytes('S', 0, ""),
     "section of kind 0x53 twice"},
    {"BytesAfterTheSection", Object(CodeOf(4)) + SectionBytes('S', 0, "") + "junk",
     "bytes after the sections that are no section"},
    {"CutPrefixAfterTheSection", Object(CodeOf(4)) + SectionBytes('S', 0, "") + kPrefix.substr(0, 2),
     "file ends inside a section tag"},
    {"SymbolCountCutShort", Object(CodeOf(4)) + kPrefix + "S\x01\x01", "file ends inside the symbol section"},
    {"SymbolCountAboveTheCapacity", Object(CodeOf(4)) + SectionBytes('S', 16385, ""),
     "symbol count 16385 above 16384"},
    {"SymbolCountBeyondTheData", Object(CodeOf(4)) + SectionBytes('S', 2, SymbolRecordBytes("a", 0, kLabel)),
     "file ends inside symbol record 2 of the 2 announced"},
    {"SymbolValueCutShort", Object(CodeOf(4)) + SectionBytes('S', 1, NameField("a") + U16(0)),
     "file ends inside symbol record 1 of the 1 announced"},
    {"SymbolNameWithoutTerminator", Object(CodeOf(4)) + SectionBytes('S', 1, "\x03" "abcX" + S32(0) + "\x01"),
     "name without its terminator"},
    {"SymbolNameTooLong", Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes(k64Name, 0, kLabel)),
     "name of 64 characters above 63"},
    {"SymbolWithoutAName", Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("", 0, kLabel)),
     "symbol record without a name"},
    {"UnknownSymbolFlags", Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("a", 0, 0x20)),
     "symbol \"a\" with unknown flags 0x20"},
    {"LocalSymbolMarkedPublic",
     Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("@a", 0, kLabel | kPublic | kLocal, "p")),
     "local symbol \"@a\" marked public"},
    {"LabelWithTheFlagsOfAConstant",
     Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("a", 0, kLabel | kRelocatable)),
     "label \"a\" with the flags of a constant"},
    {"LabelBeyondTheCode", Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("a", 5, kLabel)),
     "label \"a\" at 5 outside the code"},
    {"LabelBeforeTheCode", Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("a", -1, kLabel)),
     "label \"a\" at -1 outside the code"},
    {"LocalSymbolWithoutItsParent",
     Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("@a", 0, kLabel | kLocal, "")),
     "local symbol \"@a\" without its parent"},
    {"LocalSymbolParentCutShort",
     Object(CodeOf(4)) + SectionBytes('S', 1, NameField("@a") + S32(0) + static_cast<char>(kLabel | kLocal)),
     "file ends inside symbol record 1 of the 1 announced"},
    {"ConstantWithoutItsExternal",
     Object(CodeOf(4)) + SectionBytes('S', 1, SymbolRecordBytes("k", 5, kExternalBased, "", "")),
     "constant \"k\" without its external symbol"},
    // The bank section: exactly one record, a bank from 0 to 127.
    {"BankSectionWithoutARecord", Object(CodeOf(4)) + SectionBytes('B', 0, ""),
     "bank section with 0 records instead of 1"},
    {"BankSectionWithTwoRecords", Object(CodeOf(4)) + SectionBytes('B', 2, std::string("\x01\x01", 2)),
     "bank section with 2 records instead of 1"},
    {"BankSectionCutShort", Object(CodeOf(4)) + SectionBytes('B', 1, ""), "file ends inside the bank section"},
    {"BankCountCutShort", Object(CodeOf(4)) + kPrefix + "B\x01\x01", "file ends inside the bank section"},
    {"BankBeyondTheLast", Object(CodeOf(4)) + SectionBytes('B', 1, "\x80"), "bank 128 above 127"},
    {"BankSectionTwice", Object(CodeOf(4)) + SectionBytes('B', 1, "\x01") + SectionBytes('B', 1, "\x01"),
     "section of kind 0x42 twice"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadObject. Without it a failure would dump the raw bytes of the struct instead of the row's
// name.
void PrintTo(const BadObject& object, std::ostream* out) { *out << object.name; }

class InvalidObject : public LinkerTest, public ::testing::WithParamInterface<BadObject> {};

// The linker keeps the symbol records only for a side file: a link with
// one reads them by another path, which must refuse the same objects with
// the same reasons.
TEST_P(InvalidObject, IsRefusedAndNoTargetIsCreated) {
  // Written once and read by both runs, so a difference between them can only come from the
  // arguments.
  Write("bad.ovesk", GetParam().bytes);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"out.vesk", "bad.ovesk"},
        std::vector<std::string>{"--sym", "out.sym", "out.vesk", "bad.ovesk"}}) {
    // Run also expects an empty error stream and no timeout, so the refusal has to appear on
    // standard output.
    RunResult result = Run(args);
    // The whole output is compared, so a "Writing ROM image" line would fail the test: the refusal
    // must come before writing starts. The first argument printed on failure tells the runs apart,
    // "out.vesk" for the plain one and "--sym" for the other.
    EXPECT_EQ(result.out, std::string("Loading object file \"bad.ovesk\"\n"
                                      "Linker: invalid object file: bad.ovesk: ") +
                              GetParam().reason + "\n")
        << args[0];
    EXPECT_EQ(result.status, 1);
    // Stricter than for errors found while linking, where ExpectLinkError expects the image to
    // exist with size 0. Here the target must not even have been created.
    EXPECT_FALSE(Exists("out.vesk"));
    // Only the second run names this file, so the check carries weight there.
    EXPECT_FALSE(Exists("out.sym"));
  }
}

// The lambda replaces GoogleTest's numeric suffixes with the row names, so a single row can be
// picked by a filter ending in, say, /EmptyFile.
INSTANTIATE_TEST_SUITE_P(Kinds, InvalidObject, ::testing::ValuesIn(kBadObjects),
                         [](const auto& info) { return std::string(info.param.name); });

class ObjectLoading : public LinkerTest {};

TEST_F(ObjectLoading, AnInvalidObjectStopsLoadingTheRest) {
  Write("good.ovesk", ObjectBuilder().Fill(2));
  Write("bad.ovesk", CodeOf(3));
  // never.ovesk is deliberately not written. Had loading gone on after the bad object, an
  // additional line about it would show up in the output.
  RunResult result = Run({"out.vesk", "good.ovesk", "bad.ovesk", "never.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"good.ovesk\"\n"
            "Loading object file \"bad.ovesk\"\n"
            "Linker: invalid object file: bad.ovesk: file ends before the local relocation count\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

// Gives exactly 63 characters: the first letter, underscores as padding, then the number.
// LongName('p', 300) is 'p', 59 underscores and "300". Names with the same letter differ only near
// their end, so a lookup that compared just the beginning would mix them up.
std::string LongName(char first, int number) {
  std::string digits = std::to_string(number);
  return std::string(1, first) + std::string(62 - digits.size(), '_') + digits;
}

// Every table at its capacity, 63-character names, words on the last two
// code bytes: the largest object the linker takes.
TEST_F(ObjectLoading, AnObjectAtEveryCapacityIsLinked) {
  overwriteHeader = true;  // relocated words throughout bank 0
  ObjectBuilder object;
  object.Fill(16384);
  // Gives 8192 relocations, the maximum, the last one covering bytes 16382 and 16383. The object
  // lies at address 0, so they leave the words' values unchanged.
  for (int offset = 0; offset < 16384; offset += 2) object.Reloc(offset);
  // All 8192 references hit the same last word. Each adds the symbol's address, 1, so the word
  // ends as 0x2000; a reference that overwrote instead of adding would leave 1.
  object.External(LongName('e', 0), std::vector<int>(8192, 16382));
  // Brings the externals to 512. The references lie at 2 to 1022, clear of the word at 16382, and
  // each target's value equals its number: the word at 600 receives 300, which is 0x012C, stored
  // low byte first.
  for (int i = 1; i < 512; ++i) object.External(LongName('p', i), {2 * i});
  // One short of 16384, because the symbol defined after this loop takes the last place.
  for (int i = 0; i < 16383; ++i) object.Public(LongName('p', i), i);
  object.Public(LongName('e', 0), 1);
  for (int i = 0; i < 16384; ++i) object.Line(i, i);

  std::string image = ExpectImage({object});
  // The code fills only one bank, yet the image has two.
  ASSERT_EQ(image.size(), 32768u);
  EXPECT_EQ(BytesAt(image, 16382, 2), (std::vector<int>{0x00, 0x20}));  // 8192 x 1
  EXPECT_EQ(BytesAt(image, 2 * 300, 2), (std::vector<int>{0x2C, 0x01}));  // p...300 = 300
}

// What follows the last line record is not part of the object.
TEST_F(ObjectLoading, BytesAfterTheLastLineRecordAreIgnored) {
  std::string code = U16(2) + std::string("\x12\x34", 2);
  // The tail does not begin with the section prefix, so it is left alone. After a section has been
  // read, the same bytes are an error, as the BytesAfterTheSection row shows.
  Write("o0.ovesk", Object(code, U16(0), U16(0), U16(0), U16(1) + U16(1) + U16(0)) + "junk\0");
  RunResult result = Run({"out.vesk", "o0.ovesk"});
  EXPECT_EQ(result.status, 0);
  // The 0xFF behind the two code bytes is fill, which shows that the tail did not end up in the
  // image.
  EXPECT_EQ(BytesAt(Image(), 0, 3), (std::vector<int>{0x12, 0x34, 0xFF}));
}

// A name ends at its first 0 byte, as a NUL-terminated text would.
TEST_F(ObjectLoading, ANameEndsAtItsFirstZeroByte) {
  std::string code = U16(3) + std::string("\xC3\x00\x00", 3);
  // The length byte says 4 and covers 'a', 'b', 0 and 'c', with the terminator as fifth byte. The
  // reader must still step over all five to find the reference count, although only "ab" counts as
  // the name. The one reference is at offset 1, behind the opcode.
  std::string externals = U16(1) + "\x04" + std::string("ab\0c\0", 5) + U16(1) + U16(1);
  std::string publics = U16(1) + NameField("ab") + U16(0x42);
  Write("o0.ovesk", Object(code, U16(0), externals, publics));
  RunResult result = Run({"out.vesk", "o0.ovesk"});
  EXPECT_EQ(result.status, 0);
  // The object lies at 0, so "ab" resolves to 0x0042. A name kept at its full four characters
  // would not have matched the public symbol.
  EXPECT_EQ(BytesAt(Image(), 0, 3), (std::vector<int>{0xC3, 0x42, 0x00}));
}

}  // namespace
}  // namespace vesk::test
