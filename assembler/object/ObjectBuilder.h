// CObjectFile: collects the code, relocations, external references and line
// table of the second pass and writes them as an object file (layout in
// format/ObjectFormat.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "Assembler.h"
#include "BlockWriter.h"
#include "ExternalIndex.h"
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

// A line record as the object holds it: the line, then the offset, 16 bits
// each, low byte first; kept so, the line table is written in one piece.
struct LineRecord {
  uint8_t bytes[vesk::objfmt::kLineRecordSize];
};
static_assert(sizeof(LineRecord) == vesk::objfmt::kLineRecordSize, "the records are written as they lie");

class CObjectFile {
 public:
  static constexpr int kCodeCapacity = vesk::objfmt::kCodeCapacity;
  static constexpr int kLists = vesk::objfmt::kMaxExternalSymbols + 1;

  void Reset();
  // (In line: every code byte comes through here.)
  void AddByte(uint8_t byte) {
    if (outputSize_ < kCodeCapacity)
      output_[outputSize_++] = byte;
    else
      ReportOverflow();
  }
  // Appends `count` copies of `byte`, as far as the buffer has room.
  void AddFill(uint8_t byte, int64_t count);
  void AddBytes(const uint8_t* bytes, int64_t count);
  // A line record for the statement being encoded: the location counter and
  // the source line of the assembler. (In line: one for every statement.)
  void AddLine() {
    if (lineCount_ >= vesk::objfmt::kLineCapacity) return;  // only after an overflow
    const CAssembler& assembler = TheAssembler();
    uint8_t* record = lines_[lineCount_++].bytes;
    PutWordAt(record, assembler.RecordLine());
    PutWordAt(record + 2, assembler.Address());
  }
  // (In line: one for every relocated word.)
  void AddLocalRelocAt(int32_t offset) { AppendToList(lists_[0], offset); }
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
  // Line record i, its fields as the object holds them (16 bits each).
  LineEntry Line(int i) const {
    const uint8_t* record = lines_[i].bytes;
    return {record[2] | (record[3] << 8), record[0] | (record[1] << 8)};
  }
  // Bytes still free in the output buffer.
  int32_t Room() const { return kCodeCapacity - outputSize_; }

 private:
  // A 16-bit word of the object, low byte first.
  static void PutWordAt(uint8_t* at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  void ReportOverflow();
  static void AppendToList(RelocList& list, int32_t offset) {
    if (list.count >= vesk::objfmt::kRelocCapacity) return;  // only after an overflow
    list.offsets[list.count++] = offset;
  }
  int ExternalList(const char* name);
  void WriteContents(CBlockWriter& w, const CSymTable& symbols) const;
  // `count`: the symbols that have a record in the section.
  void WriteSymbolSection(CBlockWriter& w, const CSymTable& symbols, int32_t count) const;
  void WriteReferenceSection(CBlockWriter& w) const;

  RelocList lists_[kLists] = {};
  LineRecord lines_[vesk::objfmt::kLineCapacity] = {};
  ReferenceEntry references_[vesk::objfmt::kReferenceCapacity] = {};
  int32_t referenceCount_ = 0;
  uint8_t output_[kCodeCapacity] = {};
  int32_t outputSize_ = 0;
  int32_t externalCount_ = 0;  // lists 1..externalCount_ are in use
  int32_t lineCount_ = 0;
  bool overflowReported_ = false;
  bool externalLimitReported_ = false;
  CExternalIndex externalIndex_;  // lists 1..externalCount_ by name
  CBlockWriter writer_;  // the object is written through it in large pieces
};

// The one object builder, in zeroed storage (defined in ObjectBuilder.cpp).
extern constinit CObjectFile g_objectFile;
inline CObjectFile& TheObjectFile() { return g_objectFile; }
