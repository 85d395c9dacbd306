// The table loader against the reference (the loader as it read tables
// before its block scan): on the shipped table, on every table of the
// fuzzer's corpus and on damaged lines of every kind, the same entries
// field by field, the same diagnostics at the same lines and the same
// index. And the byte-order mark before the first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AssemblerRun.h"
#include "TableLoader.h"
#include "TableLoaderReference.h"

namespace vesk::test {
namespace {

// One load's storage and what it reported.
struct Loaded {
  std::vector<InstructionEntry> entries = std::vector<InstructionEntry>(CInstructionTable::kCapacity);
  std::vector<char> pool = std::vector<char>(CInstructionTable::kCapacity * (kLineMax + 1));
  std::unique_ptr<CInstructionIndex> index = std::make_unique<CInstructionIndex>();
  TableStorage storage{entries.data(), CInstructionTable::kCapacity, 0, pool.data(), pool.size(), 0, index.get()};
  CollectedDiagnostics diagnostics;
};

using Loader = void (*)(FILE*, TableStorage&, ITableDiagnostics&);

std::unique_ptr<Loaded> Load(const std::string& text, Loader loader) {
  auto loaded = std::make_unique<Loaded>();
  loaded->index->Clear();
  FILE* file = std::tmpfile();
  EXPECT_NE(nullptr, file);
  if (file == nullptr) return loaded;
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  loader(file, loaded->storage, loaded->diagnostics);
  std::fclose(file);
  return loaded;
}

std::string Text(const char* text, int length) { return std::string(text, static_cast<size_t>(length)); }

std::vector<int> CandidatesOf(const CInstructionIndex& index, const std::string& mnemonic, const std::string& operand) {
  std::vector<int> found;
  CInstructionIndex::Cursor cursor = index.Candidates(mnemonic.c_str(), static_cast<int>(mnemonic.size()), operand.c_str());
  for (int entry = cursor.Next(); entry >= 0; entry = cursor.Next()) found.push_back(entry);
  return found;
}

// Operand texts that probe an entry's filing: its format with each
// placeholder written as a value, the format's literal prefix alone, and
// nothing.
std::vector<std::string> Probes(const InstructionEntry& entry) {
  std::string written;
  for (int i = 0; i < entry.formatLength; ++i)
    written += IsPlaceholder(entry.format[i]) ? std::string("1") : std::string(1, entry.format[i]);
  return {written, Text(entry.format, entry.literalLength), ""};
}

// What a load gave: its entries, its index and its diagnostics.
struct View {
  const InstructionEntry* entries;
  int count;
  const CInstructionIndex* index;
  const std::vector<TableDiagnostic>* diagnostics;
};

View ViewOf(const Loaded& loaded) {
  return {loaded.entries.data(), loaded.storage.count, loaded.index.get(), &loaded.diagnostics.all};
}

// Both loads alike: every field of every entry, the diagnostics, and the
// candidates the indexes give.
void ExpectSame(const View& expected, const View& actual) {
  EXPECT_EQ(*expected.diagnostics, *actual.diagnostics);
  ASSERT_EQ(expected.count, actual.count);
  for (int i = 0; i < expected.count; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const InstructionEntry& a = expected.entries[i];
    const InstructionEntry& b = actual.entries[i];
    EXPECT_EQ(Text(a.mnemonic, a.mnemonicLength), Text(b.mnemonic, b.mnemonicLength));
    EXPECT_EQ(std::string(a.mnemonic), std::string(b.mnemonic));  // the pool holds each text with its NUL
    EXPECT_EQ(std::string(a.format), std::string(b.format));
    EXPECT_EQ(a.mnemonicLength, b.mnemonicLength);
    EXPECT_EQ(a.formatLength, b.formatLength);
    EXPECT_EQ(std::vector<uint8_t>(a.opcode, a.opcode + 8), std::vector<uint8_t>(b.opcode, b.opcode + 8));
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.opcodeCount, b.opcodeCount);
    EXPECT_EQ(a.keyedLength, b.keyedLength);
    EXPECT_EQ(a.literalLength, b.literalLength);
    EXPECT_EQ(a.bitNumber, b.bitNumber);
    EXPECT_EQ(a.relative, b.relative);
    EXPECT_EQ(a.farForm, b.farForm);
    EXPECT_EQ(a.closingCapture, b.closingCapture);
    const std::string mnemonic = Text(a.mnemonic, a.mnemonicLength);
    EXPECT_EQ(expected.index->Knows(mnemonic.c_str(), a.mnemonicLength),
              actual.index->Knows(mnemonic.c_str(), a.mnemonicLength));
    for (const std::string& operand : Probes(a))
      EXPECT_EQ(CandidatesOf(*expected.index, mnemonic, operand), CandidatesOf(*actual.index, mnemonic, operand))
          << "operand " << operand;
  }
}

void ExpectSameLoad(const std::string& text, const std::string& name) {
  SCOPED_TRACE(name);
  ExpectSame(ViewOf(*Load(text, LoadTableTextAsBefore)), ViewOf(*Load(text, LoadTableText)));
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TableLoader, ShippedTableLoadsAsTheReferenceLoadsIt) {
  const std::string table = ReadAll(VESK_SHIPPED_TABLE);
  ASSERT_GT(table.size(), 10000u);
  ExpectSameLoad(table, "veskinstr.tab");
  EXPECT_GT(Load(table, LoadTableText)->storage.count, 400);
}

// Loads the shipped table's image, which must take the text.
void LoadShippedImage(FILE* file, TableStorage& storage, ITableDiagnostics&) {
  EXPECT_TRUE(LoadTableImage(file, kShippedTableImage, storage));
}

// The image the build made of the shipped table holds what the reference
// loads from it; LoadTableImage takes it for exactly that text.
TEST(TableLoader, TheShippedTablesImageHoldsWhatTheReferenceLoads) {
  const std::string table = ReadAll(VESK_SHIPPED_TABLE);
  ASSERT_EQ(table, std::string(kShippedTableImage.text, kShippedTableImage.size));
  ExpectSame(ViewOf(*Load(table, LoadTableTextAsBefore)), ViewOf(*Load(table, LoadShippedImage)));
}

// Any other text, even of the same size, is not the image's: the file is
// left at its start for the loader to read.
TEST(TableLoader, AnotherTextOfTheSameSizeIsNotTheImages) {
  const std::string table = ReadAll(VESK_SHIPPED_TABLE);
  std::vector<std::string> others = {table + "\n", table.substr(0, table.size() - 1)};
  for (const size_t at : {size_t{0}, table.size() / 2, table.size() - 1}) {
    others.push_back(table);
    others.back()[at] = table[at] == ' ' ? '\t' : ' ';
  }
  for (const std::string& text : others) {
    Loaded loaded;
    loaded.index->Clear();
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    EXPECT_FALSE(LoadTableImage(file, kShippedTableImage, loaded.storage));
    EXPECT_EQ(0L, std::ftell(file));
    EXPECT_EQ(0, loaded.storage.count);
    std::fclose(file);
  }
}

TEST(TableLoader, EveryTableOfTheFuzzCorpusLoadsAsTheReferenceLoadsIt) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(VESK_TABLE_CORPUS)) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);
  for (const auto& path : files) ExpectSameLoad(ReadAll(path), path.filename().string());
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(TableLoader, DamagedAndUnusualLinesLoadAsTheReferenceLoadsThem) {
  const std::string good = "ld     A,(*)         FA     3   16\n";
  const std::string cases[] = {
      good,
      "nop \"\" 00 1 4",  // no line end at the file's end
      "  nop \"\" 00 1 4\n\t  halt\t\"\"\t76\t1\t4\n",
      "nop \"\" 00 1 4\r\nhalt \"\" 76 1 4\r\n",
      "nop \"\" 00 1 4\rhalt \"\" 76 1 4\n",
      "nop\v\"\"\f00 1 4 ; comment\n; whole comment\n\n   ; indented comment\n   \n",
      "nop \"\" 00 1;4\nnop \"\" 00;1 4\nnop \"\";00 1 4\nnop;\"\" 00 1 4\nnop \"\" 00 1\nnop \"\" 00\n",
      std::string("nop \"\" 00 1 4\0x\nnop \"\"\0 00 1 4\n\0nop \"\" 00 1 4\n", 44),
      "a * 0G12 3 4\nb * ABC 3 4\nc * xyz 1 4\nd * 00 1 +4\ne * 00 1 -x\nf * 00 1 4x\n",
      "s1 \"\" 00 08 4\ns2 \"\" 00 0x1 4\ns3 \"\" 00 +1 4\ns4 \"\" 00 -1 4\ns5 \"\" 00 9 4\ns6 \"\" 00 0 4\n",
      "s7 \"\" 00 99999999999 4\ns8 \"\" 00 01 4\ns9 \"\" 00 0x 4\nsa \"\" 00 1x 4\nsb \"\" 00 12 4\n",
      "long \"\" 010203040506070809 8 4\neight \"\" 0102030405060708 8 4\nwide * 00 4 4\n",
      "bit !,A 47CB 2 8\nbad !,A 47 2 8\nrel @ 18 2 12\nrelw @ 18 3 12\nfar * C3 3 16\njp * CD 3 24\n",
      "\"x\" \"abc\" 00 1 4\nq \"abc 00 1 4\nLD A,B 78 1 4\nld A,C 79 1 4\nLd A,D 7A 1 4\n",
      "averyverylongmnemonic A,*,(*) 3E 2 8\nx (HL+*),@!longformatwithmanychars 40CB 2 8\n",
      Repeated("x", kLineMax) + "\n" + good,
      Repeated("x", kLineMax + 1) + "\n" + good,
      Repeated("x", kLineMax) + "\r\n" + good,
      Repeated("x", kLineMax) + "\r" + good,
      "nop \"\" 00 1 4 " + Repeated(" ", 80) + "; far away\n" + "ld " + Repeated(" ", 70) + "A,* 3E 2 8\n",
      Repeated(good, 599) + "ld A,B 78 1 4\n" + "ld A,C 79 1 4\n" + "bad\n",
      Repeated(good, 600) + "bad\n" + "ld A,C 79 1 4\n",
  };
  int n = 0;
  for (const std::string& text : cases) ExpectSameLoad(text, "case " + std::to_string(n++));
}

// Lines of every length at every position of the reader's blocks: the
// loader takes most in place and the one a block ends in through the
// reader, with or without a CR to fold.
TEST(TableLoader, LinesAcrossTheReadersBlocksLoadAsTheReferenceLoadsThem) {
  for (const char* end : {"\n", "\r\n"}) {
    std::ostringstream text;
    for (int i = 0; text.tellp() < 40000; ++i) {
      text << "m" << i % 37 << Repeated(" ", static_cast<size_t>(i % 11)) << " A,("
           << Repeated("B", static_cast<size_t>(i % 23)) << "*) " << (i % 3 ? "3E" : "CB3E") << " " << 2 + i % 2
           << " 8" << Repeated(" ", static_cast<size_t>(i % 29)) << end;
      if (i % 13 == 0) text << "; comment " << Repeated("c", static_cast<size_t>(i % 97)) << end;
    }
    ExpectSameLoad(text.str(), end[0] == '\r' ? "CR LF" : "LF");
  }
}

TEST(TableLoader, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  const std::string table = "nop \"\" 00 1 4\nhalt \"\" 76 1 4\n";
  const std::unique_ptr<Loaded> plain = Load(table, LoadTableText);
  const std::unique_ptr<Loaded> marked = Load("\xEF\xBB\xBF" + table, LoadTableText);
  EXPECT_TRUE(marked->diagnostics.all.empty());
  ASSERT_EQ(2, marked->storage.count);
  EXPECT_EQ("nop", std::string(marked->entries[0].mnemonic));
  EXPECT_EQ(plain->storage.poolUsed, marked->storage.poolUsed);

  // Only before the first line, and only whole: anywhere else it is text.
  const std::unique_ptr<Loaded> later = Load(table + "\xEF\xBB\xBF" + table, LoadTableText);
  EXPECT_EQ(4, later->storage.count);
  EXPECT_EQ("\xEF\xBB\xBFnop", std::string(later->entries[2].mnemonic));
  const std::unique_ptr<Loaded> broken = Load("\xEF\xBB nop 00 1 4\n", LoadTableText);
  EXPECT_EQ("\xEF\xBB", std::string(broken->entries[0].mnemonic));
  // A marked comment line, and a first line that is the mark alone.
  EXPECT_TRUE(Load("\xEF\xBB\xBF; comment\n" + table, LoadTableText)->diagnostics.all.empty());
  EXPECT_TRUE(Load("\xEF\xBB\xBF\n" + table, LoadTableText)->diagnostics.all.empty());
  // The line after the mark may still be kLineMax characters long.
  const std::unique_ptr<Loaded> longest =
      Load("\xEF\xBB\xBF" "nop \"\" 00 1 4 ;" + Repeated("c", kLineMax - 15) + "\n", LoadTableText);
  EXPECT_TRUE(longest->diagnostics.all.empty());
  EXPECT_EQ(1, longest->storage.count);
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

class TableThroughTheAssembler : public AssemblerUnitTest {};

// The assembler takes the shipped table from its image and any other from
// its lines.
TEST_F(TableThroughTheAssembler, TheShippedTableComesFromItsImageAndAChangedOneFromItsLines) {
  const std::string table = ReadAll(VESK_SHIPPED_TABLE);
  LoadTableText(table.c_str());
  CInstructionTable& instructions = Asm().Instructions();
  const auto inImage = [](const char* text) {
    return text >= kShippedTableImage.pool && text < kShippedTableImage.pool + kShippedTableImage.poolSize;
  };
  ASSERT_EQ(kShippedTableImage.count, instructions.Count());
  EXPECT_TRUE(inImage(instructions.Entry(0).mnemonic));
  EXPECT_EQ(0, instructions.Match("nop").entry);

  // The same size, line 20 broken: read line by line.
  Fresh();
  std::string changed = table;
  const size_t line20 = [&] {
    size_t at = 0;
    for (int line = 1; line < 20; ++line) at = changed.find('\n', at) + 1;
    return at;
  }();
  ASSERT_NE(';', changed[line20]);
  changed[line20] = ' ';
  changed[changed.find(' ', line20 + 1)] = ';';
  TempDir dir;
  const std::string path = dir.path() + "/veskinstr.tab";
  WriteFile(path, changed);
  CInstructionTable& again = Asm().Instructions();
  again.LoadTable(path.c_str(), Diag());
  // (Its line number is the loader's, compared with the reference's above.)
  const std::string printed = Printed();
  EXPECT_NE(std::string::npos, printed.find("Error #401")) << printed;
  EXPECT_EQ(kShippedTableImage.count - 1, again.Count());
  EXPECT_FALSE(inImage(again.Entry(0).mnemonic));
}

}  // namespace
}  // namespace vesk::test
