// Placement bank after bank, the public table and local relocations.
#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

// Checks where objects land by linking small sets of them and reading the image back. Objects go
// one after another into a bank until one does not fit, and symbols and relocated words move by
// the offset their object receives there. The last tests push the number of banks and of public
// symbols to their limits and compare the exact error lines.
class Placement : public LinkerTest {};

std::string Repeated(std::size_t count, char byte) { return std::string(count, byte); }

TEST_F(Placement, AnObjectThatDoesNotFitStartsTheNextBank) {
  overwriteHeader = true;  // bank 0 is one byte throughout
  std::string image = ExpectImage({ObjectBuilder().Fill(9000, 0x11), ObjectBuilder().Fill(8000, 0x22)});
  ASSERT_EQ(image.size(), 32768u);
  EXPECT_EQ(image.substr(0x150, 9000 - 0x150), Repeated(9000 - 0x150, 0x11));
  EXPECT_EQ(image.substr(9000, kBank - 9000), Repeated(kBank - 9000, '\xFF'));
  EXPECT_EQ(image.substr(kBank, 8000), Repeated(8000, 0x22));
  EXPECT_EQ(image.substr(kBank + 8000), Repeated(kBank - 8000, '\xFF'));
}

TEST_F(Placement, ObjectsThatExactlyFillABankShareIt) {
  overwriteHeader = true;  // bank 0 is one byte throughout
  std::string image = ExpectImage({ObjectBuilder().Fill(8192, 0x11), ObjectBuilder().Fill(8192, 0x22)});
  ASSERT_EQ(image.size(), 32768u);
  EXPECT_EQ(image.substr(0x150, 8192 - 0x150), Repeated(8192 - 0x150, 0x11));
  EXPECT_EQ(image.substr(8192, 8192), Repeated(8192, 0x22));
  EXPECT_EQ(image.substr(kBank), Repeated(kBank, '\xFF'));
}

// The empty object sits at 0x10, and so does the one after it. "here" therefore becomes 0x0010,
// stored as 10 00 behind the 0xC3.
TEST_F(Placement, AnEmptyObjectTakesNoSpaceAndGivesItsSymbolsTheFill) {
  std::string image = ExpectImage({
      ObjectBuilder().Fill(0x10, 0x11),
      ObjectBuilder().Public("here", 0),
      ObjectBuilder().Code({0xC3, 0x00, 0x00}).External("here", {1}),
  });
  EXPECT_EQ(BytesAt(image, 0x0F, 5), (std::vector<int>{0x11, 0xC3, 0x10, 0x00, 0xFF}));
}

TEST_F(Placement, AnEmptyObjectAfterAFullBankStaysInIt) {
  // The pieces add up to exactly one bank: 0x2FF + 4 + 0x3CFD = 0x4000. The 0xCD lies at 0x2FF,
  // which puts its operand at 0x300.
  ObjectBuilder first = ObjectBuilder().Fill(0x2FF).Code({0xCD, 0x00, 0x00, 0x00}).Fill(kBank - 0x303);
  first.External("end", {0x200}).External("next", {0x300});
  std::string image = ExpectImage({first, ObjectBuilder().Public("end", 0),
                                   ObjectBuilder().Fill(1).Public("next", 0)});
  EXPECT_EQ(image.size(), 32768u);
  // Had the empty object moved on to bank 1, its symbol would have offset 0 there instead of
  // 0x4000.
  EXPECT_EQ(BytesAt(image, 0x200, 2), (std::vector<int>{0x00, 0x40}));  // 0x4000 in bank 0
  // A call into another bank is rewritten: 0xCD becomes 0xF7, followed by the offset 0x0000 in the
  // target bank and the bank number 1.
  EXPECT_EQ(BytesAt(image, 0x2FF, 4), (std::vector<int>{0xF7, 0x00, 0x00, 0x01}));  // bank 1
}

TEST_F(Placement, SymbolsAndRelocationsMoveWithTheirObject) {
  // Bank 2: 0x300 bytes, then an object with a relocated word and a label at
  // 0x10, then a jump to that label.
  std::string image = ExpectImage({
      FullBank(),
      FullBank(),
      ObjectBuilder().Fill(0x300),
      ObjectBuilder().Code({0x10, 0x00}).Fill(0x1E).Reloc(0).Public("label", 0x10),
      ObjectBuilder().Code({0xC3, 0x00, 0x00}).External("label", {1}),
  });
  // 0x0010 + 0x300 gives 0x0310. Addresses count from the start of the bank, so the two full banks
  // before add nothing.
  EXPECT_EQ(BytesAt(image, 2 * kBank + 0x300, 2), (std::vector<int>{0x10, 0x03}));
  EXPECT_EQ(BytesAt(image, 2 * kBank + 0x320, 3), (std::vector<int>{0xC3, 0x10, 0x03}));
}

TEST_F(Placement, RelocationWrapsModulo65536) {
  std::string image = ExpectImage({
      ObjectBuilder().Fill(0x20),
      ObjectBuilder().Code({0xF0, 0xFF, 0xFF, 0xFF}).Reloc(0).Reloc(2),
  });
  // 0xFFF0 + 0x20 is 0x10010 and keeps 0x0010; 0xFFFF + 0x20 keeps 0x001F.
  EXPECT_EQ(BytesAt(image, 0x20, 4), (std::vector<int>{0x10, 0x00, 0x1F, 0x00}));
}

TEST_F(Placement, OneHundredTwentyNinthBankEndsTheLink) {
  // 129 objects that each need a bank of their own. The last one would
  // also raise a duplicate and a missing symbol, but it is never placed and
  // nothing is resolved.
  std::vector<ObjectBuilder> objects(128, ObjectBuilder().Fill(8193));
  objects[0].Public("first", 0);
  objects.push_back(ObjectBuilder().Fill(8193).Public("first", 0).External("nowhere", {0}));
  ExpectLinkError(objects, "Linker: output file exceeds 128 banks!\n");
}

std::vector<ObjectBuilder> ManyPublics(const std::vector<int>& counts) {
  std::vector<ObjectBuilder> objects;
  int number = 0;
  for (int count : counts) {
    ObjectBuilder object;
    // The number runs on across the objects, so no name occurs twice. Counts are split over
    // several objects because one may hold at most 16384 public symbols.
    for (int i = 0; i < count; ++i) object.Public(Numbered("s", number++), 0);
    objects.push_back(object);
  }
  return objects;
}

TEST_F(Placement, The65535thPublicSymbolIsTaken) {
  std::vector<ObjectBuilder> objects = ManyPublics({16384, 16384, 16384, 16383});
  // Names run from s0 to s65534, so this reference resolves only if the very last symbol was
  // entered.
  objects[0].Code({0xC3, 0x00, 0x00}).External("s65534", {1});
  EXPECT_EQ(ExpectImage(objects).size(), 32768u);
}

TEST_F(Placement, MorePublicSymbolsThanTheTableHoldsAreRefusedOnce) {
  std::vector<ObjectBuilder> objects = ManyPublics({16384, 16384, 16384, 16383, 1});
  // s65535 already exceeds the table and "beyond" does so again, yet the limit is reported once.
  // The duplicate s7 between them is still found in the full table.
  objects.back().Public("s7", 0).Public("beyond", 0);
  // A table that lacks symbols is not resolved against: no "not found".
  objects[0].Code({0xC3, 0x00, 0x00}).External("beyond", {1});
  ExpectLinkError(objects,
                  "Linker: too many public symbols (max of 65535)\n"
                  "Linker: duplicate public symbol \"s7\"\n");
}

}  // namespace
}  // namespace vesk::test
