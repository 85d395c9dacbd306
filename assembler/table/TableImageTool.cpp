// vesk_table_image TABLE OUT: loads the instruction table TABLE with the
// table loader and writes its image (TableLoader.h) as C++ source to OUT,
// for Veskasm to take the table as loaded when the file it reads at start
// is that table byte for byte. A table that reports an error, or one longer
// than an image holds, gets an image of no entries: it is always read.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TableLoader.h"

namespace {

// Turns one table file into C++ source by going through it twice: ReadFile keeps the raw bytes,
// which LoadTableImage later compares with the file read at start, and LoadTableText parses the
// same file into the entries, text pool and index that main owns. The error count kept here then
// decides which definition of kShippedTableImage main writes. Both outcomes define that symbol, so
// a refused table still yields source that compiles, and the exit code stays 0.
class CCountedDiagnostics final : public ITableDiagnostics {
 public:
  void TableError(int code, int line, const char*) override {
    fprintf(stderr, "vesk_table_image: error %d at line %d of the table: it gets no image\n", code, line);
    ++count;
  }
  int count = 0;
};

// Appends to `text` piece by piece; fread returns 0 both at the end and on failure, so ferror
// tells a complete copy from a truncated one.
bool ReadFile(const char* path, std::string& text) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  char piece[4096];
  for (size_t got; (got = fread(piece, 1, sizeof piece, file)) > 0;) text.append(piece, got);
  const bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

// `padding` zero bytes follow the data; callers write the size without them, so they are readable
// but not counted.
void WriteBytes(FILE* out, const char* name, const char* bytes, size_t size, size_t padding) {
  fprintf(out, "constexpr char %s[] = {", name);
  for (size_t i = 0; i < size + padding; ++i) {
    if (i % 16 == 0) fputs("\n   ", out);
    // Without the cast, a negative char such as 0xEF would be widened and printed as ffffffef.
    fprintf(out, " '\\x%02x',", i < size ? static_cast<unsigned char>(bytes[i]) : 0u);
  }
  fputs("\n};\n", out);
}

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: vesk_table_image TABLE OUT\n", stderr);
    return 2;
  }
  std::string text;
  if (!ReadFile(argv[1], text)) {
    fprintf(stderr, "vesk_table_image: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<InstructionEntry> entries(CInstructionTable::kCapacity);
  // An entry takes at most one line and its NUL from the pool, so this size holds a full table.
  std::vector<char> pool(static_cast<size_t>(CInstructionTable::kCapacity) * (kLineMax + 1));
  auto index = std::make_unique<CInstructionIndex>();
  index->Clear();
  TableStorage storage{entries.data(), CInstructionTable::kCapacity, 0, pool.data(), pool.size(), 0, index.get()};
  CCountedDiagnostics diagnostics;
  FILE* table = fopen(argv[1], "r");
  if (table == nullptr) return 1;
  LoadTableText(table, storage, diagnostics);
  fclose(table);
  // Loading goes on after a refused line, so a filled storage alone does not prove a clean table.
  const bool usable = diagnostics.count == 0 && text.size() <= kTableImageTextMax && storage.count > 0;

  FILE* out = fopen(argv[2], "w");
  if (out == nullptr) {
    fprintf(stderr, "vesk_table_image: cannot write %s\n", argv[2]);
    return 1;
  }
  fputs("// Written by vesk_table_image from the shipped instruction table: its\n"
        "// image (TableLoader.h), the entries as the table loader loaded them.\n"
        "#include \"TableLoader.h\"\n\nnamespace {\n\n", out);
  if (usable) {
    WriteBytes(out, "kText", text.data(), text.size(), 1);
    // The entries' filing reads up to 16 characters from a text's start.
    WriteBytes(out, "kPool", pool.data(), storage.poolUsed, 16);
    fputs("constexpr TableImage::Entry kEntries[] = {\n", out);
    for (int i = 0; i < storage.count; ++i) {
      const InstructionEntry& e = entries[static_cast<size_t>(i)];
      // Addresses in this process mean nothing to the generated program: the texts go out as pool
      // offsets, and LoadTableImage sets the two null pointers from them.
      fprintf(out, "    {%td, %td, {nullptr, nullptr, %" PRId32 ", %" PRId32 ", {", e.mnemonic - pool.data(),
              e.format - pool.data(), e.mnemonicLength, e.formatLength);
      for (int b = 0; b < 8; ++b) fprintf(out, "%s%d", b ? ", " : "", e.opcode[b]);
      // keyedLength must be the value the index returned during this load, as LoadTableImage
      // ignores what its own Add returns.
      fprintf(out, "}, %" PRId32 ", %" PRId32 ", %" PRId32 ", %" PRId32 ", %s, %s, %s, %s}},\n", e.size,
              e.opcodeCount, e.keyedLength, e.literalLength, Bool(e.bitNumber), Bool(e.relative), Bool(e.farForm),
              Bool(e.closingCapture));
    }
    fputs("};\nconstexpr CInstructionIndex::Filing kFilings[] = {\n", out);
    for (int i = 0; i < storage.count; ++i) {
      // The mnemonic's first character is the key's low byte: `LD` gives 0x000000000000444c.
      const CInstructionIndex::Filing filing = FilingOf(entries[static_cast<size_t>(i)]);
      fprintf(out, "    {0x%016" PRIx64 "u, %" PRId32 ", 0x%08" PRIx32 "u},\n", filing.mnemonicKey, filing.keyedLength,
              filing.prefix);
    }
    fputs("};\n\n}  // namespace\n\n", out);
    fprintf(out, "const TableImage kShippedTableImage = {kText, %zu, kPool, %zu, kEntries, kFilings, %d};\n",
            text.size(), storage.poolUsed, storage.count);
  } else {
    fputs("}  // namespace\n\nconst TableImage kShippedTableImage = {nullptr, 0, nullptr, 0, nullptr, nullptr, 0};\n", out);
  }
  // Buffered output may fail only when flushed, so fclose's result counts too.
  const bool written = ferror(out) == 0;
  return fclose(out) == 0 && written ? 0 : 1;
}
