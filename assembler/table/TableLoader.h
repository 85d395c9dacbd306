// The instruction table loader: reads a table text into the entries, the
// text pool and the index of an instruction table, and reports each damaged
// line with its number.
//
// A line holds a mnemonic, a format, an opcode, a size and a cycle count,
// separated by white space; ';' begins a comment. A line that begins with
// ';' or is empty is skipped. The loader refuses a line without the five
// fields (error 401), with a size outside 1..8 (402) or that no encoding
// could honour (401), and goes on with the next; a line longer than
// kLineMax characters (403) and one entry more than the storage holds (406)
// end the load. A UTF-8 byte-order mark before the first line is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "InstructionTable.h"

// Where the loader reports a damaged table.
class ITableDiagnostics {
 public:
  // Error `code` at line `line` of the table, with the message's `text`.
  virtual void TableError(int code, int line, const char* text) = 0;

 protected:
  ~ITableDiagnostics() = default;
};

// The storage a table loads into: entries and pool are filled from `count`
// and `poolUsed` on, which the load advances.
struct TableStorage {
  InstructionEntry* entries;
  int32_t capacity;
  int32_t count;
  char* pool;  // the entries' texts, each kept from its mnemonic to its format's NUL
  size_t poolCapacity;
  size_t poolUsed;
  CInstructionIndex* index;  // files every entry loaded
};

// Reads the table text of `file` to its end, or to the error that ends the load.
void LoadTableText(FILE* file, TableStorage& storage, ITableDiagnostics& diagnostics);

// The filing of a loaded entry, as the loader hands it to the index.
CInstructionIndex::Filing FilingOf(const InstructionEntry& entry);

// The table the program was built with, as the build loaded it with
// LoadTableText (vesk_table_image writes it): its text, and its entries
// with their texts, which lie in the image's pool (named by their offsets
// there: the image holds no pointer for a start to relocate). An image of
// no entries stands for none (a table that reported an error, or one
// longer than kTableImageTextMax).
struct TableImage {
  struct Entry {
    uint32_t mnemonicAt;
    uint32_t formatAt;
    InstructionEntry fields;  // its texts null
  };
  const char* text;
  size_t size;
  const char* pool;
  size_t poolSize;
  const Entry* entries;
  const CInstructionIndex::Filing* filings;  // each entry's, as the loader filed it
  int32_t count;
};
inline constexpr size_t kTableImageTextMax = 64 * 1024;
extern const TableImage kShippedTableImage;

// When `file` (a regular file, read from its start) holds the image's text
// byte for byte and `storage` is empty: the image's entries into `storage`
// (their texts stay in the image), filed in its index as LoadTableText files
// them, and true. Otherwise false, with `file` at its start again.
bool LoadTableImage(FILE* file, const TableImage& image, TableStorage& storage);
