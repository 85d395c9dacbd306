// The instruction table loader as it read tables before its block scan: a
// reference for the tests only, which compare its entries, diagnostics and
// index filing with the loader's on any table text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "TableLoader.h"

namespace vesk::test {

// One diagnostic of a table load.
struct TableDiagnostic {
  int code;
  int line;
  std::string text;
  bool operator==(const TableDiagnostic&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const TableDiagnostic& d) {
    return out << "error " << d.code << " at line " << d.line << " (" << d.text << ")";
  }
};

// Collects what a load reports.
class CollectedDiagnostics final : public ITableDiagnostics {
 public:
  void TableError(int code, int line, const char* text) override { all.push_back({code, line, text}); }
  std::vector<TableDiagnostic> all;
};

// Reads `file` as the loader before the block scan did, one line after the
// other through CTextReader::NextLine and scanf-like field scans, into
// `storage` (the index filed with what that loader compared).
void LoadTableTextAsBefore(FILE* file, TableStorage& storage, ITableDiagnostics& diagnostics);

}  // namespace vesk::test
