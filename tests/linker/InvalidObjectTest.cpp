// Object files that are cut, damaged or beyond the linker's capacities are
// refused whole, before anything of them is used.
#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

const std::string kNoSections = U16(0) + U16(0) + U16(0) + U16(0);
const std::string k64Name = std::string(64, 'n');

struct BadObject {
  const char* name;
  std::string bytes;
};

const BadObject kBadObjects[] = {
    {"EmptyFile", ""},
    {"HalfACodeSize", "\x04"},
    {"CodeCutShort", U16(4) + "ab"},
    {"EndsAfterTheCode", CodeOf(2)},
    {"EndsBeforeTheLineCount", CodeOf(0) + U16(0) + U16(0) + U16(0)},
    {"CodeLargerThanABank", CodeOf(16385) + kNoSections},
    {"WildCodeSize", CodeOf(65535) + kNoSections},
    {"TooManyRelocations", Object(CodeOf(16384), U16(8193) + Repeat(U16(0), 8193))},
    {"RelocationOnTheLastCodeByte", Object(CodeOf(4), U16(1) + U16(3))},
    {"RelocationBeyondTheCode", Object(CodeOf(4), U16(1) + U16(0x1234))},
    {"RelocationInAnEmptyObject", Object(CodeOf(0), U16(1) + U16(0))},
    {"RelocationsCutShort", CodeOf(4) + U16(2) + U16(0)},
    {"TooManyExternals", Object(CodeOf(4), U16(0), U16(513) + Repeat(NameField("x") + U16(0), 513))},
    {"WildExternalCount", Object(CodeOf(4), U16(0), U16(0xFFFF))},
    {"ExternalNameTooLong", Object(CodeOf(4), U16(0), U16(1) + NameField(k64Name) + U16(0))},
    {"ExternalNameWithoutTerminator", Object(CodeOf(4), U16(0), U16(1) + "\x03" "abcX" + U16(0))},
    {"ExternalNameCutShort", CodeOf(4) + U16(0) + U16(1) + "\x05" "ab"},
    {"TooManyReferences",
     Object(CodeOf(16384), U16(0), U16(1) + NameField("x") + U16(8193) + Repeat(U16(0), 8193))},
    {"ReferenceOnTheLastCodeByte", Object(CodeOf(4), U16(0), U16(1) + NameField("x") + U16(1) + U16(3))},
    {"ReferenceBeyondTheCode", Object(CodeOf(4), U16(0), U16(1) + NameField("x") + U16(1) + U16(0xFFFF))},
    {"TooManyPublics",
     Object(CodeOf(0), U16(0), U16(0), U16(16385) + Repeat(NameField("p") + U16(0), 16385))},
    {"PublicNameTooLong", Object(CodeOf(0), U16(0), U16(0), U16(1) + NameField(k64Name) + U16(0))},
    {"PublicNameWithoutTerminator", Object(CodeOf(0), U16(0), U16(0), U16(1) + "\x01" "pp" + U16(0))},
    {"PublicValueCutShort", CodeOf(0) + U16(0) + U16(0) + U16(1) + NameField("p") + "\x01"},
    {"TooManyLines", Object(CodeOf(0), U16(0), U16(0), U16(0), U16(16385) + Repeat(U16(1) + U16(0), 16385))},
    {"LineRecordCutShort", CodeOf(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(1)},
};

void PrintTo(const BadObject& object, std::ostream* out) { *out << object.name; }

class InvalidObject : public LinkerTest, public ::testing::WithParamInterface<BadObject> {};

TEST_P(InvalidObject, IsRefusedAndNoTargetIsCreated) {
  Write("bad.ovesk", GetParam().bytes);
  RunResult result = Run({"out.vesk", "bad.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"bad.ovesk\"\n"
            "Linker: invalid object file: bad.ovesk\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InvalidObject, ::testing::ValuesIn(kBadObjects),
                         [](const auto& info) { return std::string(info.param.name); });

class ObjectLoading : public LinkerTest {};

TEST_F(ObjectLoading, AnInvalidObjectStopsLoadingTheRest) {
  Write("good.ovesk", ObjectBuilder().Fill(2));
  Write("bad.ovesk", CodeOf(3));
  RunResult result = Run({"out.vesk", "good.ovesk", "bad.ovesk", "never.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"good.ovesk\"\n"
            "Loading object file \"bad.ovesk\"\n"
            "Linker: invalid object file: bad.ovesk\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

std::string LongName(char first, int number) {
  std::string digits = std::to_string(number);
  return std::string(1, first) + std::string(62 - digits.size(), '_') + digits;
}

// Every table at its capacity, 63-character names, words on the last two
// code bytes: the largest object the linker takes.
TEST_F(ObjectLoading, AnObjectAtEveryCapacityIsLinked) {
  ObjectBuilder object;
  object.Fill(16384);
  for (int offset = 0; offset < 16384; offset += 2) object.Reloc(offset);
  object.External(LongName('e', 0), std::vector<int>(8192, 16382));
  for (int i = 1; i < 512; ++i) object.External(LongName('p', i), {2 * i});
  for (int i = 0; i < 16383; ++i) object.Public(LongName('p', i), i);
  object.Public(LongName('e', 0), 1);
  for (int i = 0; i < 16384; ++i) object.Line(i, i);

  std::string image = ExpectImage({object});
  ASSERT_EQ(image.size(), 32768u);
  EXPECT_EQ(BytesAt(image, 16382, 2), (std::vector<int>{0x00, 0x20}));  // 8192 x 1
  EXPECT_EQ(BytesAt(image, 2 * 300, 2), (std::vector<int>{0x2C, 0x01}));  // p...300 = 300
}

// What follows the last line record is not part of the object.
TEST_F(ObjectLoading, BytesAfterTheLastLineRecordAreIgnored) {
  std::string code = U16(2) + std::string("\x12\x34", 2);
  Write("o0.ovesk", Object(code, U16(0), U16(0), U16(0), U16(1) + U16(1) + U16(0)) + "junk\0");
  RunResult result = Run({"out.vesk", "o0.ovesk"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(BytesAt(Image(), 0, 3), (std::vector<int>{0x12, 0x34, 0xFF}));
}

// A name ends at its first 0 byte, as a NUL-terminated text would.
TEST_F(ObjectLoading, ANameEndsAtItsFirstZeroByte) {
  std::string code = U16(3) + std::string("\xC3\x00\x00", 3);
  std::string externals = U16(1) + "\x04" + std::string("ab\0c\0", 5) + U16(1) + U16(1);
  std::string publics = U16(1) + NameField("ab") + U16(0x42);
  Write("o0.ovesk", Object(code, U16(0), externals, publics));
  RunResult result = Run({"out.vesk", "o0.ovesk"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(BytesAt(Image(), 0, 3), (std::vector<int>{0xC3, 0x42, 0x00}));
}

}  // namespace
}  // namespace vesk::test
