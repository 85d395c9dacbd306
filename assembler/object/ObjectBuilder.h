// CObjectBuilder: collects the code, relocations, external references and
// line table of the second pass and writes them as an object file (layout
// in format/ObjectFormat.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "BlockWriter.h"
#include "ExternalIndex.h"
#include "ObjectFormat.h"

class CDiagnostics;
class CSymbolTable;

// The code offsets of one list: list 0 holds the local relocations, list k
// the references to the k-th external symbol. The offsets of every list lie
// in one shared pool, each list a chain through it in the order they came.
struct RelocList {
  int32_t first;  // pool entry of the first offset; -1 for none
  int32_t last;   // pool entry of the last offset
  int32_t count;
  char name[vesk::objfmt::kNameMaxLength + 1];  // the external symbol; empty for list 0
};

// One offset of the pool, and the pool entry of its list's next offset.
struct PooledOffset {
  int32_t offset;
  int32_t next;
};

// One record of the reference section; `list` is the external symbol's
// list (1..), 0 for a local address.
struct ReferenceEntry {
  uint8_t kind;
  int32_t offset;
  int32_t value;
  int32_t list;
};

// A line record as the object holds it: the line, then the offset, 16 bits
// each, low byte first; kept so, the line table is written in one piece.
struct LineRecord {
  uint8_t bytes[vesk::objfmt::kLineRecordSize];
};
static_assert(sizeof(LineRecord) == vesk::objfmt::kLineRecordSize, "the records are written as they lie");

class CObjectBuilder {
 public:
  static constexpr int kCodeCapacity = vesk::objfmt::kCodeCapacity;
  static constexpr int kLists = vesk::objfmt::kMaxExternalSymbols + 1;
  // An offset is the place of an operand word, and no two records of one
  // list share a word, so that all lists together hold at most one offset
  // per code byte: the pool is as large as the code.
  static constexpr int kPoolCapacity = kCodeCapacity;

  // The builder's arrays, in zeroed storage: a run touches only the pages
  // it fills.
  struct Tables {
    uint8_t code[kCodeCapacity] = {};
    PooledOffset pool[kPoolCapacity] = {};
    RelocList lists[kLists] = {};
    LineRecord lines[vesk::objfmt::kLineCapacity] = {};
    ReferenceEntry references[vesk::objfmt::kReferenceCapacity] = {};
    CExternalIndex externalIndex;  // lists 1..ExternalCount() by name
    CBlockWriter writer;           // the object is written through it in large pieces
  };

  constexpr CObjectBuilder(Tables& tables, CDiagnostics& diagnostics)
      : tables_(tables), diagnostics_(diagnostics) {}
  void AddByte(uint8_t byte) {
    if (outputSize_ < kCodeCapacity)
      tables_.code[outputSize_++] = byte;
    else
      ReportOverflow();
  }
  // A 16-bit word, low byte first.
  void AddWord(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    if (outputSize_ + 2 <= kCodeCapacity) {
      uint8_t* out = tables_.code + outputSize_;
      out[0] = static_cast<uint8_t>(v & 0xFF);
      out[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      outputSize_ += 2;
    } else {
      AddByte(static_cast<uint8_t>(v & 0xFF));
      AddByte(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  // Appends `count` copies of `byte`, as far as the buffer has room.
  void AddFill(uint8_t byte, int64_t count);
  void AddBytes(const uint8_t* bytes, int64_t count);
  // A line record for the statement being encoded: its source line, as
  // diagnostics show it, and the location counter at its first byte.
  void AddLine(int32_t line, int32_t address) {
    if (lineCount_ >= vesk::objfmt::kLineCapacity) return;  // only after an overflow
    uint8_t* record = tables_.lines[lineCount_++].bytes;
    PutWordAt(record, line);
    PutWordAt(record + 2, address);
  }
  void AddLocalRelocAt(int32_t offset) { AppendToList(0, offset); }
  void AddExternalRefAt(const char* name, int32_t offset);
  // A reference-section record (kind from ObjectFormat.h); `external` is
  // the symbol's name, or "" for a local address. The symbol is listed in
  // field 6 too, with no reference of its own there.
  void AddReference(uint8_t kind, int32_t offset, int32_t value, const char* external);
  // The bank that `.bank` names (0 to vesk::objfmt::kHighestBank), written
  // in the bank section.
  void SetBank(int bank) {
    bank_ = static_cast<uint8_t>(bank);
    hasBank_ = true;
  }
  bool Write(const char* path, const CSymbolTable& symbols);

  int32_t Size() const { return outputSize_; }
  const uint8_t* Code() const { return tables_.code; }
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
  void AppendToList(int i, int32_t offset) {
    if (poolUsed_ >= kPoolCapacity) return;  // only after an overflow
    RelocList& list = tables_.lists[i];
    const int32_t e = poolUsed_++;
    tables_.pool[e] = {offset, -1};
    if (list.count++ == 0)
      list.first = e;
    else
      tables_.pool[list.last].next = e;
    list.last = e;
  }
  int ExternalList(const char* name);
  void WriteOffsets(CBlockWriter& w, int list) const;
  void WriteContents(CBlockWriter& w, const CSymbolTable& symbols) const;
  // `count`: the symbols that have a record in the section.
  void WriteSymbolSection(CBlockWriter& w, const CSymbolTable& symbols, int32_t count) const;
  void WriteReferenceSection(CBlockWriter& w) const;
  void WriteBankSection(CBlockWriter& w) const;

  Tables& tables_;
  CDiagnostics& diagnostics_;
  int32_t referenceCount_ = 0;
  uint8_t bank_ = 0;
  bool hasBank_ = false;
  int32_t outputSize_ = 0;
  int32_t poolUsed_ = 0;
  int32_t externalCount_ = 0;  // lists 1..externalCount_ are in use
  int32_t lineCount_ = 0;
  bool overflowReported_ = false;
  bool externalLimitReported_ = false;
};
