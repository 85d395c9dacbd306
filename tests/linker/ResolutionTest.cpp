// Resolution of external references: plain and far forms, the refusal of a
// far ld hl between two banks other than 0, duplicate and missing symbols.
#include <algorithm>

#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

// The refusal of a far ld hl from bank `from` to "name" in bank `to`, in o1.ovesk.
std::string FarLoadRefused(const std::string& name, const std::string& object, int from, int to) {
  // Ends in a single newline, so the refusals of several symbols can be joined into one expected
  // text.
  return "Linker: ld hl," + name + " in " + object + " (bank " + std::to_string(from) + ") cannot reach \"" + name +
         "\" in bank " + std::to_string(to) + ": its far form would select bank " + std::to_string(to) +
         " under the running code; from a bank other than 0, only call and jp reach another bank\n";
}

class Resolution : public LinkerTest {};

// A plain reference leaves its opcode and the byte after its operand alone; a far one replaces a
// call opcode and puts the symbol's bank in that byte.
enum class Form { kPlain, kFar };

struct FormCase {
  const char* name;
  int from;  // bank of the referencing object
  int to;    // bank of the symbol
  Form form;
};

// GoogleTest finds this overload through the argument's namespace and shows the case by name in
// its messages, not as raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class ReferenceForm : public LinkerTest, public ::testing::WithParamInterface<FormCase> {};

// One full bank per bank number, each holding CD 05 00 00 at 0x40; the
// operand in bank `from` refers to "target", a label at 0x123 in bank `to`.
TEST_P(ReferenceForm, FollowsTheBanksOfBothSides) {
  const FormCase& c = GetParam();
  std::vector<ObjectBuilder> objects;
  // Every object fills a whole bank, so the index of an object is also its bank: the case 0 to 5
  // links six objects.
  for (int bank = 0; bank <= std::max(c.from, c.to); ++bank) {
    ObjectBuilder object;
    object.Fill(0x40).Code({0xCD, 0x05, 0x00, 0x00}).Fill(kBank - 0x44);
    if (bank == c.from) object.External("target", {0x41});
    // Not an else: with both sides in one bank, the same object exports the symbol and refers to
    // it as external.
    if (bank == c.to) object.Public("target", 0x123);
    objects.push_back(object);
  }
  std::string image = ExpectImage(objects);
  // The operand's own 5 is added to the label: 0x123 + 5 = 0x128, low byte first as 28 01. Bank 3
  // expects the same bytes, since the operand holds the offset in the bank, without 0x4000.
  std::vector<int> expected = c.form == Form::kPlain ? std::vector<int>{0xCD, 0x28, 0x01, 0x00}
                                                     : std::vector<int>{0xF7, 0x28, 0x01, c.to};
  EXPECT_EQ(BytesAt(image, static_cast<std::size_t>(c.from * kBank + 0x40), 4), expected);
}

// Plain is expected when the symbol lies in bank 0 or in the bank of the reference, far in the
// other pairs. The names become parts of test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, ReferenceForm,
                         ::testing::Values(FormCase{"Bank0ToBank0", 0, 0, Form::kPlain},
                                           FormCase{"Bank1ToBank0", 1, 0, Form::kPlain},
                                           FormCase{"Bank3ToBank3", 3, 3, Form::kPlain},
                                           FormCase{"Bank0ToBank1", 0, 1, Form::kFar},
                                           FormCase{"Bank0ToBank5", 0, 5, Form::kFar},
                                           FormCase{"Bank1ToBank2", 1, 2, Form::kFar},
                                           FormCase{"Bank2ToBank1", 2, 1, Form::kFar}),
                         [](const auto& info) { return std::string(info.param.name); });

// An opcode before the link and the byte expected in its place once the reference is far.
struct OpcodeCase {
  int plain;
  int far;
};

void PrintTo(const OpcodeCase& c, std::ostream* out) { *out << "opcode " << c.plain; }

class FarOpcode : public LinkerTest, public ::testing::WithParamInterface<OpcodeCase> {};

// The full bank does not fit behind the four bytes in bank 0 and goes to bank 1, which gives the
// last 0x01.
TEST_P(FarOpcode, IsRewrittenWhenTheReferenceGoesFar) {
  std::string image = ExpectImage({
      ObjectBuilder().Code({GetParam().plain, 0x05, 0x00, 0x00}).External("far", {1}),
      FullBank().Public("far", 0x123),
  });
  EXPECT_EQ(BytesAt(image, 0, 4), (std::vector<int>{GetParam().far, 0x28, 0x01, 0x01}));
}

// The opcodes 0x01 and 0xF7 have no other far form here: they stay, yet still get the bank byte.
// 0x21 may become 0xFF because the reference comes from bank 0.
INSTANTIATE_TEST_SUITE_P(Table, FarOpcode,
                         ::testing::Values(OpcodeCase{0x21, 0xFF}, OpcodeCase{0xC3, 0xEF},
                                           OpcodeCase{0xCD, 0xF7}, OpcodeCase{0x01, 0x01},
                                           OpcodeCase{0xF7, 0xF7}),
                         [](const auto& info) { return Numbered("Opcode", info.param.plain); });

// The first full bank pushes o1 into bank 1 and the last object into bank 2. The two refused
// references to "a" give one message, and "gone" is still looked up after both refusals.
TEST_F(Resolution, CrossBankErrorComesOncePerSymbolAndResolutionGoesOn) {
  ExpectLinkError(
      {
          FullBank(),
          ObjectBuilder()
              .Code({0x21, 0, 0, 0, 0x21, 0, 0, 0, 0x21, 0, 0, 0, 0x21, 0, 0, 0})
              .External("a", {1, 5})
              .External("b", {9})
              .External("gone", {13}),
          FullBank().Public("a", 0).Public("b", 2),
      },
      FarLoadRefused("a", "o1.ovesk", 1, 2) + FarLoadRefused("b", "o1.ovesk", 1, 2) +
          "Linker: external symbol \"gone\" not found!\n\n");
}

// Neither "two" in the same object nor "three" in the next one may add a line.
TEST_F(Resolution, OnlyTheFirstMissingSymbolIsReported) {
  ExpectLinkError({ObjectBuilder().Fill(8).External("one", {0}).External("two", {2}),
                   ObjectBuilder().Fill(4).External("three", {0})},
                  "Linker: external symbol \"one\" not found!\n\n");
}

// The second "dup" is dropped: the ld hl from bank 2 meets the first one,
// in bank 1, and is refused; with the second it would be plain.
TEST_F(Resolution, TheFirstDefinitionOfADuplicateStays) {
  ExpectLinkError({FullBank(), FullBank().Public("dup", 0),
                   FullBank(0x21).Public("dup", 0).External("dup", {0x10})},
                  std::string("Linker: duplicate public symbol \"dup\"\n") + FarLoadRefused("dup", "o2.ovesk", 2, 1));
}

// Both names have 63 characters and share the first 31, so a table that cut them there would mix
// them up. The second object starts at offset 4, hence 0x18 + 4 = 0x1C and 0x10 + 4 = 0x14.
TEST_F(Resolution, LongNamesAreKeptWhole) {
  std::string common(31, 'x');
  std::string first = common + std::string(32, 'a');
  std::string second = common + std::string(32, 'b');
  std::string image = ExpectImage({
      ObjectBuilder().Fill(4).External(second, {0}).External(first, {2}),
      ObjectBuilder().Fill(0x20).Public(first, 0x10).Public(second, 0x18),
  });
  EXPECT_EQ(BytesAt(image, 0, 4), (std::vector<int>{0x1C, 0x00, 0x14, 0x00}));

  std::string missing = common + std::string(32, 'c');
  ExpectLinkError({ObjectBuilder().Fill(2).External(missing, {0})},
                  "Linker: external symbol \"" + missing + "\" not found!\n\n");
}

// Code and operand offsets that leave no room for a far form, with the words that end the expected
// message.
struct FarSpaceCase {
  const char* name;
  std::vector<int> code;
  std::vector<int> references;
  const char* message;
};

void PrintTo(const FarSpaceCase& c, std::ostream* out) { *out << c.name; }

class FarSpace : public LinkerTest, public ::testing::WithParamInterface<FarSpaceCase> {};

TEST_P(FarSpace, AFarReferenceNeedsAnOpcodeAndABankByte) {
  ExpectLinkError({ObjectBuilder().Code(GetParam().code).External("far", GetParam().references),
                   FullBank().Public("far", 0)},
                  std::string("Linker: far reference to \"far\" has ") + GetParam().message + "\n");
}

// In the second case the operand at 1 has its bank byte at 3, but the one at 5 would need byte 7
// of seven, so each reference must be checked. In the third, byte 2 could take the bank, but
// nothing precedes offset 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FarSpace,
    ::testing::Values(FarSpaceCase{"OperandEndsTheCode", {0xCD, 0x00, 0x00}, {1}, "no bank byte"},
                      FarSpaceCase{"LastOfTwoEndsTheCode", {0xCD, 0, 0, 0, 0xCD, 0, 0}, {1, 5},
                                   "no bank byte"},
                      FarSpaceCase{"OperandStartsTheCode", {0x00, 0x00, 0x00}, {0}, "no opcode byte"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same lack of room does no harm within one bank: "near" lands at offset 2, and the stored 1
// makes it 3.
TEST_F(Resolution, PlainReferencesNeedNeitherOpcodeNorBankByte) {
  std::string image = ExpectImage({ObjectBuilder().Code({0x01, 0x00}).External("near", {0}),
                                   ObjectBuilder().Fill(2).Public("near", 0)});
  EXPECT_EQ(BytesAt(image, 0, 2), (std::vector<int>{0x03, 0x00}));
}

}  // namespace
}  // namespace vesk::test
