// The symbol file and the map of a program of four objects in three banks,
// assembled by the real Veskasm: every listed address is proven against the
// bytes of the image, not against the linker's own tables.
#include <filesystem>
#include <map>
#include <sstream>

#include "LinkerTestSupport.h"
#include "ObjectCodec.h"

namespace vesk::test {
namespace {

// Every label is followed by three bytes of its own, so that the image shows
// where it lies. shared1 and shared2 share an address; @loop, @inner and @x
// are local; start, far_a, tail and far_b are public.
const char* const kMain =
    "         .ext far_a\n"
    "         .ext far_b\n"
    "start::  .db $10,$11,$12\n"
    "@loop:   .db $13,$14,$15\n"
    "         call far_a\n"
    "         jp @loop\n"
    "shared1:\n"
    "shared2: .db $16,$17,$18\n"
    "private: .db $19,$1A,$1B\n"
    "         call far_b\n"
    "         jp far_a\n"
    "K = 5\n"
    "M = -1\n"
    "         .pad 9000\n";
// Does not fit behind main: bank 1 from offset 0.
const char* const kBank1 =
    "         .pad 100\n"
    "far_a::  .db $20,$21,$22\n"
    "@inner:  .db $23,$24,$25\n"
    "         .pad 9000\n";
// Behind bank1 in bank 1, at offset 9000.
const char* const kTail =
    "tail::   .db $30,$31,$32\n"
    "hidden:  .db $33,$34,$35\n"
    "@x:      .db $36,$37,$38\n"
    "T = hidden\n";
// Does not fit behind tail: bank 2.
const char* const kBank2 =
    "filler:  .db $40,$41,$42\n"
    "         .pad 9000\n"
    "far_b::  .db $43,$44,$45\n";

const std::map<std::string, int> kMarkers = {
    {"start", 0x10},     {"start.loop", 0x13}, {"shared1", 0x16}, {"shared2", 0x16},
    {"private", 0x19},   {"far_a", 0x20},      {"far_a.inner", 0x23}, {"tail", 0x30},
    {"hidden", 0x33},    {"hidden.x", 0x36},   {"filler", 0x40},  {"far_b", 0x43},
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file offset of a CPU address of a bank.
std::size_t FileOffset(int bank, int address) {
  return static_cast<std::size_t>(bank) * kBank + static_cast<std::size_t>(bank == 0 ? address : address - 0x4000);
}

class SideFiles : public LinkerTest {
 protected:
  void SetUp() override {
    for (const auto& [name, source] : std::vector<std::pair<std::string, const char*>>{
             {"main", kMain}, {"bank1", kBank1}, {"tail", kTail}, {"bank2", kBank2}}) {
      Write(name + ".asm", std::string(source));
      RunResult result = RunProgram(BinDir() + "/Veskasm", {name + ".asm", name + ".ovesk"}, Path(""));
      ASSERT_EQ(result.status, 0) << result.out;
    }
  }

  RunResult LinkAll(const std::string& image, const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    for (const char* arg : {"main.ovesk", "bank1.ovesk", "tail.ovesk", "bank2.ovesk"}) args.push_back(arg);
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(options.size()), image);
    return Run(args);
  }

  // The lines of the map that begin with `keyword` after their indent.
  std::vector<std::vector<std::string>> MapLines(const std::string& map, const std::string& keyword) {
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : LinesOf(map)) {
      std::istringstream in(line);
      std::vector<std::string> words;
      for (std::string word; in >> word;) words.push_back(word);
      if (!words.empty() && words[0] == keyword) found.push_back(words);
    }
    return found;
  }
};

TEST_F(SideFiles, EveryLabelIsWhereTheSymbolFileSays) {
  RunResult result = LinkAll("prog.vesk", {"--sym", "prog.sym"});
  ASSERT_EQ(result.status, 0) << result.out;
  std::string image = ReadFile(Path("prog.vesk"));
  std::vector<std::string> lines = LinesOf(ReadFile(Path("prog.sym")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "; symbols of prog.vesk");
  std::map<std::string, std::pair<int, int>> seen;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    ASSERT_EQ(line.substr(2, 1) + line.substr(7, 1), ": ") << line;
    int bank = std::stoi(line.substr(0, 2), nullptr, 16);
    int address = std::stoi(line.substr(3, 4), nullptr, 16);
    std::string name = line.substr(8);
    ASSERT_TRUE(kMarkers.count(name)) << "unexpected label " << line;
    int marker = kMarkers.at(name);
    EXPECT_EQ(BytesAt(image, FileOffset(bank, address), 3), (std::vector<int>{marker, marker + 1, marker + 2}))
        << line;
    EXPECT_TRUE(seen.emplace(name, std::make_pair(bank, address)).second) << "twice: " << name;
    if (i > 1) {
      int previousBank = std::stoi(lines[i - 1].substr(0, 2), nullptr, 16);
      int previousAddress = std::stoi(lines[i - 1].substr(3, 4), nullptr, 16);
      EXPECT_LE(std::make_pair(previousBank, previousAddress), std::make_pair(bank, address)) << line;
    }
  }
  EXPECT_EQ(seen.size(), kMarkers.size());
  // Three banks, objects not at the start of their bank among them.
  EXPECT_EQ(seen["start"], std::make_pair(0, 0x0000));
  EXPECT_EQ(seen["far_a"], std::make_pair(1, 0x4064));
  EXPECT_EQ(seen["hidden.x"], std::make_pair(1, 0x4000 + 9006));
  EXPECT_EQ(seen["far_b"], std::make_pair(2, 0x4000 + 9000));
  // Labels at one address keep their definition order; constants are not listed.
  std::string text = ReadFile(Path("prog.sym"));
  EXPECT_LT(text.find(" shared1\n"), text.find(" shared2\n"));
  EXPECT_EQ(text.find(" K\n"), std::string::npos);
}

TEST_F(SideFiles, TheMapAgreesWithTheImage) {
  RunResult result = LinkAll("prog.vesk", {"--map", "prog.map"});
  ASSERT_EQ(result.status, 0) << result.out;
  std::string image = ReadFile(Path("prog.vesk"));
  std::string map = ReadFile(Path("prog.map"));

  auto summary = MapLines(map, "banks");
  ASSERT_EQ(summary.size(), 1u) << map;
  EXPECT_EQ(summary[0][1], "4");  // banks 0 to 2 and one filler bank
  // Each bank's line: used + free = 16384, and the bar shows the fill.
  const char* const kBankLines[] = {
      "bank 00   9000 used   7384 free  [########........]",
      "bank 01   9009 used   7375 free  [########........]",
      "bank 02   9003 used   7381 free  [########........]",
      "bank 03      0 used  16384 free  [................]",
  };
  for (const char* line : kBankLines) EXPECT_NE(map.find(std::string(line) + "\n"), std::string::npos) << line;
  long used = 0;
  for (const auto& words : MapLines(map, "bank")) {
    if (words.size() < 6) continue;  // the heading of a bank's listing
    EXPECT_EQ(std::stoi(words[2]) + std::stoi(words[4]), kBank);
    used += std::stoi(words[2]);
  }
  EXPECT_EQ(summary[0][3], std::to_string(used));
  EXPECT_EQ(summary[0][5], std::to_string(4 * kBank - used));

  // Each object's range holds its code where the object has no patch, and
  // its size is the object's code size.
  auto objectLines = MapLines(map, "object");
  std::map<std::string, std::vector<std::string>> ranges;
  for (const auto& words : objectLines)
    if (words.size() == 4) ranges[words[3]] = words;
  ASSERT_EQ(ranges.size(), 4u) << map;
  const std::pair<const char*, int> kBanks[] = {{"main.ovesk", 0}, {"bank1.ovesk", 1}, {"tail.ovesk", 1}, {"bank2.ovesk", 2}};
  for (const auto& [name, bank] : kBanks) {
    ObjectContents object;
    ASSERT_TRUE(ParseObject(ReadFile(Path(name)), object)) << name;
    const std::vector<std::string>& words = ranges[name];
    int first = std::stoi(words[1].substr(0, 4), nullptr, 16);
    int last = std::stoi(words[1].substr(5, 4), nullptr, 16);
    EXPECT_EQ(std::stoi(words[2]), static_cast<int>(object.code.size())) << name;
    EXPECT_EQ(last - first + 1, static_cast<int>(object.code.size())) << name;
    std::size_t at = FileOffset(bank, first);
    EXPECT_EQ(BytesAt(image, at, 3), BytesAt(std::string(object.code.begin(), object.code.end()), 0, 3)) << name;
    EXPECT_EQ(BytesAt(image, at + object.code.size() - 3, 3),
              BytesAt(std::string(object.code.begin(), object.code.end()), object.code.size() - 3, 3))
        << name;
  }
  // The free gap at the end of bank 1 is the 0xFF fill.
  EXPECT_NE(map.find("  free   6331-7fff   7375\n"), std::string::npos) << map;
  EXPECT_EQ(ByteAt(image, FileOffset(1, 0x6331)), 0xFF);
  EXPECT_EQ(ByteAt(image, FileOffset(1, 0x6330)), 0x38);

  // The constants with their values; T is relocated by tail's offset 9000.
  for (const char* line : {"    const 0005 5 K\n", "    const ffff -1 M\n", "    const 232b 9003 T\n"})
    EXPECT_NE(map.find(line), std::string::npos) << line << map;

  // The far references: the image holds the far form at the listed address,
  // with the symbol's offset in its bank and the bank after it.
  auto far = MapLines(map, "far");
  ASSERT_EQ(far.size(), 3u) << map;
  for (const auto& words : far) {
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[4], "main.ovesk");
    int address = std::stoi(words[1].substr(3), nullptr, 16);
    int symbolBank = std::stoi(words[3].substr(0, 2), nullptr, 16);
    int symbolAddress = std::stoi(words[3].substr(3), nullptr, 16);
    EXPECT_EQ(symbolAddress, words[2] == "far_a" ? 0x4064 : 0x4000 + 9000) << words[2];
    int offset = symbolAddress - 0x4000;
    std::vector<int> bytes = BytesAt(image, FileOffset(0, address), 4);
    EXPECT_TRUE(bytes[0] == 0xF7 || bytes[0] == 0xEF) << words[1];
    EXPECT_EQ((std::vector<int>{bytes[1], bytes[2], bytes[3]}),
              (std::vector<int>{offset & 0xFF, offset >> 8, symbolBank}))
        << words[1];
  }
}

// Objects cut after their line records, as written before the symbol
// section existed: the same image, and their public labels in the symbol file.
TEST_F(SideFiles, ObjectsWithoutTheSectionLinkToTheSameImage) {
  ASSERT_EQ(LinkAll("new.vesk", {}).status, 0);
  for (const char* name : {"main.ovesk", "bank1.ovesk", "tail.ovesk", "bank2.ovesk"}) {
    std::string bytes = ReadFile(Path(name));
    std::string old = ThroughLineRecords(bytes);
    ASSERT_LT(old.size(), bytes.size()) << name;
    Write(name, old);
  }
  RunResult result = LinkAll("old.vesk", {"--sym", "old.sym"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(ReadFile(Path("old.vesk")) == ReadFile(Path("new.vesk")));
  EXPECT_EQ(ReadFile(Path("old.sym")),
            "; symbols of old.vesk\n00:0000 start\n01:4064 far_a\n01:6328 tail\n02:6328 far_b\n");
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

class SideFileText : public LinkerTest {};

// The whole text of both files for a small program, as scripts read it: an
// empty object, a local constant, a relocatable constant, one based on an
// external symbol, a label at the end of its object and a full bank.
TEST_F(SideFileText, IsExactlyAsDocumented) {
  ObjectBuilder main;
  main.Code({0xCD, 0x00, 0x00, 0x00, 0xC9})
      .External("far", {1})
      .Label("start", 0, true)
      .LocalLabel("start", "@done", 4)
      .Label("end", 5)
      .Symbol("@n", -2, kLocal, "start")
      .Symbol("here", 4, kRelocatable)
      .Symbol("beyond", 3, kExternalBased, "", "far");
  ObjectBuilder empty;
  ObjectBuilder rest = ObjectBuilder().Fill(kBank - 5);
  ObjectBuilder bank1 = ObjectBuilder().Fill(3).Label("far", 2, true);
  Write("main.ovesk", main);
  Write("empty.ovesk", empty.Trailer(SectionBytes('S', 0, "")));
  Write("rest.ovesk", rest);
  Write("bank1.ovesk", bank1);
  // The files name the image without its directory.
  std::filesystem::create_directory(Path("dir"));
  RunResult result = Run(
      {"--sym", "p.sym", "--map", "p.map", "dir/p.vesk", "main.ovesk", "empty.ovesk", "rest.ovesk", "bank1.ovesk"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("p.sym")),
            "; symbols of p.vesk\n"
            "00:0000 start\n"
            "00:0004 start.done\n"
            "00:0005 end\n"
            "01:4002 far\n");
  EXPECT_EQ(ReadFile(Path("p.map")),
            "; map of p.vesk\n"
            "\n"
            "banks 2  used 16387  free 16381\n"
            "bank 00  16384 used      0 free  [################]\n"
            "bank 01      3 used  16381 free  [................]\n"
            "\n"
            "bank 00\n"
            "  object 0000-0004      5  main.ovesk\n"
            "    request none\n"
            "    label 00:0000 start\n"
            "    label 00:0004 start.done\n"
            "    label 00:0005 end\n"
            "  object 0005-0005      0  empty.ovesk\n"
            "    request none\n"
            "  object 0005-3fff  16379  rest.ovesk\n"
            "    request none\n"
            "  free   4000-4000      0\n"
            "\n"
            "bank 01\n"
            "  object 4000-4002      3  bank1.ovesk\n"
            "    request none\n"
            "    newbank 00      3 needed      0 free\n"
            "    label 01:4002 far\n"
            "  free   4003-7fff  16381\n"
            "\n"
            "constants\n"
            "  object main.ovesk\n"
            "    const fffe -2 start.n\n"
            "    const 0004 4 here\n"
            "    const 0003 3 beyond + far\n"
            "  object empty.ovesk\n"
            "  object rest.ovesk\n"
            "  object bank1.ovesk\n"
            "\n"
            "references\n"
            "  far 00:0000 far 01:4002 main.ovesk\n");
}

}  // namespace
}  // namespace vesk::test
