// CObjectFile: collects the code, relocations, external references and line
// table of the second pass and writes them as an object file (layout in
// format/ObjectFormat.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "BlockWriter.h"
#include "ObjectFormat.h"

class CSymTable;

struct RelocList {
  int32_t offsets[vesk::objfmt::kRelocCapacity];
  int32_t count;
  char name[vesk::objfmt::kNameMaxLength + 1];  // the external symbol; empty for list 0
};

// One record of the reference section; `list` is the external symbol's
// list (1..), 0 for a local address.
struct ReferenceEntry {
  uint8_t kind;
  int32_t offset;
  int32_t value;
  int32_t list;
};

struct LineEntry {
  int32_t offset;  // location counter at the instruction's first byte
  int32_t line;    // source line, as diagnostics show it
};

class CObjectFile {
 public:
  static constexpr int kCodeCapacity = vesk::objfmt::kCodeCapacity;
  static constexpr int kLists = vesk::objfmt::kMaxExternalSymbols + 1;

  void Reset();
  void AddByte(uint8_t byte);
  // Appends `count` copies of `byte`, as far as the buffer has room.
  void AddFill(uint8_t byte, int64_t count);
  void AddBytes(const uint8_t* bytes, int64_t count);
  void AddLine();
  void AddLocalRelocAt(int32_t offset);
  void AddExternalRefAt(const char* name, int32_t offset);
  // A reference-section record (kind from ObjectFormat.h); `external` is
  // the symbol's name, or "" for a local address. The symbol is listed in
  // field 6 too, with no reference of its own there.
  void AddReference(uint8_t kind, int32_t offset, int32_t value, const char* external);
  int32_t ReferenceCount() const { return referenceCount_; }
  const ReferenceEntry& Reference(int i) const { return references_[i]; }
  bool Write(const char* path, CSymTable& symbols);

  int32_t Size() const { return outputSize_; }
  const uint8_t* Code() const { return output_; }
  int32_t LocalRelocCount() const { return lists_[0].count; }
  const RelocList& List(int i) const { return lists_[i]; }
  int32_t ExternalCount() const { return externalCount_; }
  int32_t LineCount() const { return lineCount_; }
  const LineEntry& Line(int i) const { return lines_[i]; }
  // Bytes still free in the output buffer.
  int32_t Room() const { return kCodeCapacity - outputSize_; }

 private:
  void ReportOverflow();
  static void AppendToList(RelocList& list, int32_t offset);
  int ExternalList(const char* name);
  void WriteContents(CBlockWriter& w, CSymTable& symbols) const;
  void WriteSymbolSection(CBlockWriter& w, const CSymTable& symbols) const;
  void WriteReferenceSection(CBlockWriter& w) const;

  RelocList lists_[kLists] = {};
  LineEntry lines_[vesk::objfmt::kLineCapacity] = {};
  ReferenceEntry references_[vesk::objfmt::kReferenceCapacity] = {};
  int32_t referenceCount_ = 0;
  uint8_t output_[kCodeCapacity] = {};
  int32_t outputSize_ = 0;
  int32_t externalCount_ = 0;  // lists 1..externalCount_ are in use
  int32_t lineCount_ = 0;
  bool overflowReported_ = false;
  bool externalLimitReported_ = false;
  CBlockWriter writer_;  // the object is written through it in large pieces
};

CObjectFile& TheObjectFile();
