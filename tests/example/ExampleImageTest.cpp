// The example ROM image, as the default build makes it: its size and header,
// the far references from bank 0 rewritten into bank 1, and both banks
// holding their objects where the linker placed them. The objects beside the
// image tell what the assembler produced before linking.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "ObjectCodec.h"

namespace vesk::test {
namespace {

constexpr int kBank = 16384;

struct Example {
  std::vector<uint8_t> image;
  ObjectContents bank0;  // main.ovesk
  ObjectContents bank1;  // bank1.ovesk
  bool ok = false;
};

const Example& TheExample() {
  static const Example example = [] {
    Example e;
    const std::string dir = VESK_EXAMPLE_DIR;
    std::string image = ReadFile(dir + "/example.vesk");
    e.image.assign(image.begin(), image.end());
    e.ok = ParseObject(ReadFile(dir + "/main.ovesk"), e.bank0) &&
           ParseObject(ReadFile(dir + "/bank1.ovesk"), e.bank1);
    return e;
  }();
  return example;
}

class ExampleImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheExample().ok) << "the example's objects are missing or malformed";
    ASSERT_EQ(TheExample().image.size(), static_cast<size_t>(2 * kBank));
  }
  const std::vector<uint8_t>& image() const { return TheExample().image; }
  const ObjectContents& bank0() const { return TheExample().bank0; }
  const ObjectContents& bank1() const { return TheExample().bank1; }
  int Word(size_t at) const { return image()[at] | (image()[at + 1] << 8); }
};

// The far form that the linker gives each far-capable opcode.
const std::map<int, int> kFarForm = {{0xCD, 0xF7}, {0xC3, 0xEF}, {0x21, 0xFF}};

TEST_F(ExampleImage, HeaderFields) {
  EXPECT_EQ(image()[0x100], 0x00);  // nop
  EXPECT_EQ(image()[0x101], 0xC3);  // jp start
  EXPECT_EQ(image()[0x147], 1);     // the bank controller
  EXPECT_EQ(image()[0x148], 0);     // size code of a two-bank image
}

TEST_F(ExampleImage, Checksums) {
  int header = 0;
  for (int i = 0x134; i <= 0x14C; ++i) header += image()[i];
  EXPECT_EQ(image()[0x14D], (0xE7 - header) & 0xFF);

  uint32_t global = 0;
  for (size_t i = 0; i < image().size(); ++i)
    if (i != 0x14E && i != 0x14F) global += image()[i];
  EXPECT_EQ(image()[0x14E], (global >> 8) & 0xFF);
  EXPECT_EQ(image()[0x14F], global & 0xFF);
}

// Bank 0 fills its bank, so the second object starts bank 1.
TEST_F(ExampleImage, ObjectsFillBankZeroThenStartBankOne) {
  EXPECT_EQ(bank0().code.size(), static_cast<size_t>(kBank));
  ASSERT_LT(bank1().code.size(), static_cast<size_t>(kBank));
  for (size_t i = bank1().code.size(); i < static_cast<size_t>(kBank); ++i)
    ASSERT_EQ(image()[kBank + i], 0xFF) << "bank 1 fill at " << i;
}

// Each reference from bank 0 to a bank-1 symbol became an rst to one of the
// three handlers, followed by the symbol's offset in bank 1 and the bank.
TEST_F(ExampleImage, FarReferencesRewritten) {
  std::set<int> formsSeen;
  std::set<size_t> patched;
  ASSERT_FALSE(bank0().externals.empty());
  for (const auto& external : bank0().externals) {
    const int target = bank1().PublicValue(external.name);
    ASSERT_GE(target, 0) << external.name << " is not public in bank 1";
    for (int r : external.references) {
      const size_t at = static_cast<size_t>(r);
      const int assembled = bank0().code[at - 1];
      ASSERT_EQ(kFarForm.count(assembled), 1u) << external.name;
      EXPECT_EQ(image()[at - 1], kFarForm.at(assembled)) << external.name;
      EXPECT_EQ(Word(at), target) << external.name;
      EXPECT_EQ(image()[at + 2], 1) << external.name;
      formsSeen.insert(image()[at - 1]);
      for (size_t p = at - 1; p < at + 3; ++p) patched.insert(p);
    }
  }
  EXPECT_EQ(formsSeen, (std::set<int>{0xF7, 0xEF, 0xFF}));

  // Each handler vector holds a jump; everything else in bank 0 is the
  // assembled code, apart from the header fields the linker writes.
  for (int form : formsSeen) EXPECT_EQ(image()[form - 0xC7], 0xC3) << "vector " << form - 0xC7;
  const std::set<size_t> linkerFields = {0x148, 0x14D, 0x14E, 0x14F};
  for (size_t i = 0; i < static_cast<size_t>(kBank); ++i)
    if (!patched.count(i) && !linkerFields.count(i)) {
      ASSERT_EQ(image()[i], bank0().code[i]) << "bank 0 offset " << i;
    }
}

// The routines reached from bank 0 sit at the offsets the far references
// name, and bank 1's own references are plain: its jump back names bank 0's
// main loop, and its absolute addresses of its own labels lie in the window.
TEST_F(ExampleImage, BankOneHoldsItsObject) {
  std::set<size_t> patched;
  for (const auto& external : bank1().externals) {
    const int target = bank0().PublicValue(external.name);
    ASSERT_GE(target, 0) << external.name << " is not public in bank 0";
    for (int r : external.references) {
      const size_t at = static_cast<size_t>(kBank + r);
      EXPECT_EQ(image()[at - 1], bank1().code[static_cast<size_t>(r) - 1]) << external.name;
      EXPECT_EQ(Word(at), target) << external.name;
      EXPECT_EQ(image()[at + 2], 0) << external.name;
      patched.insert(at);
      patched.insert(at + 1);
    }
  }
  for (size_t i = 0; i < bank1().code.size(); ++i) {
    if (!patched.count(kBank + i)) {
      ASSERT_EQ(image()[kBank + i], bank1().code[i]) << "bank 1 offset " << i;
    }
  }

  ASSERT_FALSE(bank1().localRelocations.empty());
  for (int r : bank1().localRelocations) {
    const int address = Word(static_cast<size_t>(kBank + r));
    EXPECT_GE(address, 0x4000);
    EXPECT_LT(address, 0x8000);
  }

  for (const char* routine : {"far_count", "far_blink", "far_greeting"}) {
    const int offset = bank1().PublicValue(routine);
    ASSERT_GT(offset, 0) << routine;
    bool named = false;
    for (const auto& external : bank0().externals)
      if (external.name == routine)
        for (int r : external.references) named = named || Word(static_cast<size_t>(r)) == offset;
    EXPECT_TRUE(named) << routine << " is not reached at offset " << offset;
  }
}

// The build writes the symbol file and the map beside the image: every label
// of both objects is in the symbol file at its bank and CPU address, and each
// of the symbol section's labels is the one the object's public records give.
TEST_F(ExampleImage, SymbolFileAndMapLieBesideTheImage) {
  const std::string dir = VESK_EXAMPLE_DIR;
  std::string symbols = ReadFile(dir + "/example.sym");
  EXPECT_EQ(symbols.rfind("; symbols of example.vesk\n", 0), 0u);
  const std::pair<const ObjectContents*, int> kObjects[] = {{&bank0(), 0}, {&bank1(), 1}};
  for (const auto& [object, bank] : kObjects) {
    ASSERT_TRUE(object->hasSymbolSection);
    for (const ObjectSymbol& symbol : object->symbols) {
      if (!(symbol.flags & 0x01)) continue;  // a constant
      if (symbol.flags & 0x02) {
        EXPECT_EQ(object->PublicValue(symbol.name), symbol.value) << symbol.name;
      }
      std::string name = symbol.flags & 0x04 ? symbol.parent + "." + symbol.name.substr(1) : symbol.name;
      char line[96];
      std::snprintf(line, sizeof line, "\n%02x:%04x %s\n", bank, (bank == 0 ? 0 : 0x4000) + symbol.value,
                    name.c_str());
      EXPECT_NE(symbols.find(line), std::string::npos) << line;
    }
  }
  std::string map = ReadFile(dir + "/example.map");
  EXPECT_EQ(map.rfind("; map of example.vesk\n\nbanks 2  used 16430  free 16338\n", 0), 0u) << map;
}

// The excerpts that the README and the map's description show of the
// example: every line of each one is a line of the file it comes from, in
// the same order, so that they cannot drift from what the tools write.
std::vector<std::string> CodeBlockAfter(const std::string& text, const std::string& marker, size_t count) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while (blocks.size() < count && (at = text.find(marker, at)) != std::string::npos) {
    size_t start = text.find("```\n", at);
    if (start == std::string::npos) break;
    start += 4;
    size_t end = text.find("\n```", start);
    if (end == std::string::npos) break;
    blocks.push_back(text.substr(start, end - start + 1));
    at = end;
  }
  return blocks;
}

void ExpectLinesInOrder(const std::string& excerpt, const std::string& file, const std::string& what) {
  std::string whole = "\n" + file;
  size_t from = 0;
  size_t lineStart = 0;
  while (lineStart < excerpt.size()) {
    size_t lineEnd = excerpt.find('\n', lineStart);
    std::string line = excerpt.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (line.empty()) continue;
    size_t found = whole.find("\n" + line + "\n", from);
    EXPECT_NE(found, std::string::npos) << what << ": \"" << line << "\"";
    if (found != std::string::npos) from = found + 1;
  }
}

TEST_F(ExampleImage, TheDocumentedExcerptsAreLinesOfTheExample) {
  const std::string dir = VESK_EXAMPLE_DIR;
  const std::string symbols = ReadFile(dir + "/example.sym");
  const std::string map = ReadFile(dir + "/example.map");
  std::vector<std::string> readme =
      CodeBlockAfter(ReadFile(VESK_README), "From the example (shortened):", 2);
  ASSERT_EQ(readme.size(), 2u);
  ExpectLinesInOrder(readme[0], symbols, "README, symbol file");
  ExpectLinesInOrder(readme[1], map, "README, map");
  std::vector<std::string> layout = CodeBlockAfter(ReadFile(VESK_MAP_FORMAT), "## Layout", 1);
  ASSERT_EQ(layout.size(), 1u);
  ExpectLinesInOrder(layout[0], map, "docs/map-format.md");
}

}  // namespace
}  // namespace vesk::test
