#include "ObjectBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "BlockWriter.h"
#include "Diagnostics.h"
#include "FileHelpers.h"
#include "Lexical.h"
#include "SymbolTable.h"
#include "TextReader.h"

#include <bit>

namespace {

void PutByte(CBlockWriter& w, int value) { w.PutByte(static_cast<uint8_t>(value & 0xFF)); }

void PutWord(CBlockWriter& w, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  PutByte(w, static_cast<int>(v & 0xFF));
  PutByte(w, static_cast<int>((v >> 8) & 0xFF));
}

void PutName(CBlockWriter& w, const char* name) {
  size_t length = strlen(name);
  PutByte(w, static_cast<int>(length));
  w.Put(name, length + 1);
}

// The `count` offsets of the chain that starts at pool entry `first`, as
// 16-bit words, written into the block's room a run at a time.
void PutChain(CBlockWriter& w, const PooledOffset* pool, int32_t first, int32_t count) {
  constexpr int32_t kRun = 1024;
  int32_t e = first;  // -1 once the last offset is taken; never read then
  while (count > 0) {
    const int32_t run = std::min(count, kRun);
    if (uint8_t* room = w.Room(2 * static_cast<size_t>(run))) {
      for (int32_t i = 0; i < run; ++i) {
        const uint32_t v = static_cast<uint32_t>(pool[e].offset);
        room[2 * i] = static_cast<uint8_t>(v & 0xFF);
        room[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        e = pool[e].next;
      }
      w.Keep(2 * static_cast<size_t>(run));
    } else {
      for (int32_t i = 0; i < run; ++i) {
        PutWord(w, pool[e].offset);
        e = pool[e].next;
      }
    }
    count -= run;
  }
}

// The length of a name held in an array of kNameCapacity characters with a
// NUL within it (at most kNameMax when there is none). Read a word of eight
// characters at a time: most names end within the first or second word,
// and a library call per name cost more than the whole rest of its record.
size_t NameLength(const char* name) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  static_assert(kNameCapacity % 8 == 0, "the array is read in whole words");
  for (size_t at = 0; at < static_cast<size_t>(kNameCapacity); at += 8) {
    uint64_t word = 0;
    memcpy(&word, name + at, sizeof word);
    // The high bit of every byte that is zero, and of no other byte.
    const uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
    if (zeros == 0) continue;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(zeros) : std::countl_zero(zeros);
    return at + static_cast<size_t>(bit / 8);
  }
  return static_cast<size_t>(kNameMax);
}

struct SymbolCounts {
  int32_t publics = 0;   // records of the public symbols
  int32_t inSection = 0;  // records of the symbol section
};

bool IsInSymbolSection(const SymbolEntry& entry) { return !entry.isExternal; }

SymbolCounts CountSymbols(const CSymbolTable& symbols) {
  SymbolCounts counts;
  for (int i = 0; i < symbols.Count(); ++i) {
    const SymbolEntry& entry = *symbols.Entry(i);
    counts.publics += entry.isPublic ? 1 : 0;
    counts.inSection += IsInSymbolSection(entry) ? 1 : 0;
  }
  return counts;
}

unsigned char SymbolFlags(const SymbolEntry& entry, bool isLabel) {
  namespace fmt = vesk::objfmt;
  const bool isConstant = !isLabel;
  return static_cast<unsigned char>((isLabel ? fmt::kSymbolLabel : 0) | (entry.isPublic ? fmt::kSymbolPublic : 0) |
                                    (CSymbolTable::IsLocal(entry) ? fmt::kSymbolLocal : 0) |
                                    (isConstant && entry.isRelocatable ? fmt::kSymbolRelocatable : 0) |
                                    (isConstant && entry.linkedExternal >= 0 ? fmt::kSymbolExternalBased : 0));
}

// A record of names, values and flags (layout in format/ObjectFormat.h),
// written into a room of the block or a buffer of its own. A name whose
// whole array is at hand is copied as that array, in one piece of fixed
// size: the characters past its NUL land where the next field or record
// goes and are overwritten there, so the room holds them too (kNameCapacity
// bytes for every name field, whatever the name's length).
class CRecord {
 public:
  explicit CRecord(uint8_t* out) : out_(out) {}
  // A name with `length` characters and a NUL at `array`, which holds
  // `Readable` characters (at least length + 1).
  template <size_t Readable>
  void PutWholeName(const char* array, size_t length) {
    out_[used_] = static_cast<uint8_t>(length);
    memcpy(out_ + used_ + 1, array, Readable);
    out_[used_ + 1 + length] = 0;
    used_ += length + 2;
  }
  // `length` characters at `name`, then a NUL.
  void PutName(const char* name, size_t length) {
    out_[used_++] = static_cast<uint8_t>(length);
    memcpy(out_ + used_, name, length);
    used_ += length;
    out_[used_++] = 0;
  }
  void PutWord(int32_t value) { PutBytes(value, 2); }
  void PutLong(int32_t value) { PutBytes(value, 4); }
  void PutByte(uint8_t byte) { out_[used_++] = byte; }
  size_t Length() const { return used_; }

 private:
  // The low `count` bytes of `value`, low byte first: on a little-endian
  // machine one store.
  void PutBytes(int32_t value, int count) {
    const uint32_t v = static_cast<uint32_t>(value);
    if constexpr (std::endian::native == std::endian::little) {
      memcpy(out_ + used_, &v, static_cast<size_t>(count));
    } else {
      for (int i = 0; i < count; ++i) out_[used_ + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    }
    used_ += static_cast<size_t>(count);
  }

  uint8_t* out_;
  size_t used_ = 0;
};

// Writes one record of at most `kRoom` bytes (the extra bytes of its whole
// names included) with `fill(record)`: straight into the block when it has
// that much room, else into a buffer put in one piece.
template <size_t kRoom, typename Fill>
void PutRecord(CBlockWriter& w, Fill fill) {
  uint8_t* room = w.Room(kRoom);
  if (room != nullptr) {
    CRecord record(room);
    fill(record);
    w.Keep(record.Length());
  } else {
    uint8_t spare[kRoom];
    CRecord record(spare);
    fill(record);
    w.Put(spare, record.Length());
  }
}

// A public symbol's record: its name, then its value as a word.
constexpr size_t kPublicRoom = 1 + kNameCapacity + 2;

void PutPublicRecord(CBlockWriter& w, const SymbolEntry& entry) {
  PutRecord<kPublicRoom>(w, [&entry](CRecord& record) {
    record.PutWholeName<kNameCapacity>(entry.name, NameLength(entry.name));
    record.PutWord(entry.value);
  });
}

// A symbol-section record: three name fields of at most 1 + kNameCapacity
// bytes, the value and the flags.
constexpr size_t kSymbolRoom = 3 * (1 + kNameCapacity) + 5;

// `entries`: the symbol table's entries, where a linked external symbol lies.
void PutSymbolRecord(CBlockWriter& w, const SymbolEntry* entries, const SymbolEntry& entry, bool isLabel) {
  const unsigned char flags = SymbolFlags(entry, isLabel);
  PutRecord<kSymbolRoom>(w, [&](CRecord& record) {
    const size_t length = NameLength(entry.name);
    if (flags & vesk::objfmt::kSymbolLocal) {
      // "@", the parent (1..61 characters: the symbol table refuses longer
      // ones), then the local part with its own '@', which the record
      // shows; the bound keeps the fields within the room whatever the
      // entry says.
      const size_t parentLength = std::min(entry.parentLength, static_cast<uint8_t>(kNameMax - 1));
      const size_t shownFrom = std::min(1 + parentLength, length);
      record.PutName(entry.name + shownFrom, length - shownFrom);
      record.PutLong(entry.value);
      record.PutByte(flags);
      record.PutWholeName<kNameMax>(entry.name + 1, parentLength);
    } else {
      record.PutWholeName<kNameCapacity>(entry.name, length);
      record.PutLong(entry.value);
      record.PutByte(flags);
    }
    if (flags & vesk::objfmt::kSymbolExternalBased) {
      const char* linked = entries[entry.linkedExternal].name;
      record.PutWholeName<kNameCapacity>(linked, NameLength(linked));
    }
  });
}

}  // namespace

void CObjectBuilder::ReportOverflow() {
  // Reported once: everything past the buffer is dropped, so one message
  // says all there is to say.
  if (overflowReported_) return;
  overflowReported_ = true;
  diagnostics_.ErrorInt(207, kCodeCapacity);
}

void CObjectBuilder::AddFill(uint8_t byte, int64_t count) {
  if (count <= 0) return;
  int64_t fits = std::min<int64_t>(count, Room());
  memset(tables_.code + outputSize_, byte, static_cast<size_t>(fits));
  outputSize_ += static_cast<int32_t>(fits);
  if (fits < count) ReportOverflow();
}

void CObjectBuilder::AddBytes(const uint8_t* bytes, int64_t count) {
  if (count <= 0) return;
  int64_t fits = std::min<int64_t>(count, Room());
  memcpy(tables_.code + outputSize_, bytes, static_cast<size_t>(fits));
  outputSize_ += static_cast<int32_t>(fits);
  if (fits < count) ReportOverflow();
}

// The list of the external symbol's references, created at its first
// reference; 0 when the object already lists as many symbols as it may.
int CObjectBuilder::ExternalList(const char* name) {
  const uint32_t hash = CExternalIndex::HashOf(name);
  if (int list = tables_.externalIndex.Find(name, hash, [this](int i) { return tables_.lists[i].name; }))
    return list;
  if (externalCount_ == vesk::objfmt::kMaxExternalSymbols) {
    if (!externalLimitReported_) {
      externalLimitReported_ = true;
      diagnostics_.ErrorInt(224, vesk::objfmt::kMaxExternalSymbols);
    }
    return 0;
  }
  RelocList& list = tables_.lists[++externalCount_];
  CopyText(list.name, sizeof list.name, name);
  list.count = 0;
  tables_.externalIndex.Add(hash, externalCount_);
  return externalCount_;
}

void CObjectBuilder::AddExternalRefAt(const char* name, int32_t offset) {
  if (int list = ExternalList(name)) AppendToList(list, offset);
}

void CObjectBuilder::AddReference(uint8_t kind, int32_t offset, int32_t value, const char* external) {
  int list = 0;
  if (external[0] != '\0') {
    list = ExternalList(external);
    if (list == 0) return;  // error 224: no object is written
  }
  if (referenceCount_ >= vesk::objfmt::kReferenceCapacity) return;  // only after an overflow
  tables_.references[referenceCount_++] = {kind, offset, value, list};
}

// After the line records, and only when there is a record: an object that
// uses none of these references holds no section for them, so that every
// reader of objects without sections reads it.
void CObjectBuilder::WriteReferenceSection(CBlockWriter& w) const {
  if (referenceCount_ == 0) return;
  namespace fmt = vesk::objfmt;
  w.Put(fmt::kSectionPrefix, sizeof fmt::kSectionPrefix);
  PutByte(w, fmt::kReferenceSection);
  PutByte(w, fmt::kSectionVersion);
  PutWord(w, referenceCount_);
  for (int i = 0; i < referenceCount_; ++i) {
    const ReferenceEntry& r = tables_.references[i];
    const int32_t symbol = r.list == 0 ? fmt::kReferenceLocal : r.list - 1;
    PutByte(w, r.kind);
    PutWord(w, r.offset);
    PutWord(w, r.value);
    PutWord(w, symbol);
  }
}

void CObjectBuilder::WriteOffsets(CBlockWriter& w, int list) const {
  const RelocList& l = tables_.lists[list];
  PutChain(w, tables_.pool, l.first, l.count);
}

void CObjectBuilder::WriteContents(CBlockWriter& w, const CSymbolTable& symbols) const {
  const RelocList* lists = tables_.lists;
  const SymbolCounts counts = CountSymbols(symbols);
  PutWord(w, outputSize_);
  w.Put(tables_.code, static_cast<size_t>(outputSize_));
  PutWord(w, lists[0].count);
  WriteOffsets(w, 0);
  PutWord(w, externalCount_);
  for (int i = 1; i <= externalCount_; ++i) {
    PutName(w, lists[i].name);
    PutWord(w, lists[i].count);
    WriteOffsets(w, i);
  }

  // The public symbols in definition order.
  PutWord(w, counts.publics);
  const SymbolEntry* const entries = symbols.Entry(0);  // held: the records' stores cannot move it
  const SymbolEntry* const end = entries + symbols.Count();
  for (const SymbolEntry* entry = entries; entry != end; ++entry)
    if (entry->isPublic) PutPublicRecord(w, *entry);

  PutWord(w, lineCount_);
  w.Put(tables_.lines, sizeof tables_.lines[0] * static_cast<size_t>(lineCount_));
  WriteSymbolSection(w, symbols, counts.inSection);
  WriteReferenceSection(w);
  WriteBankSection(w);
}

// After the other sections, and only for a source with `.bank`: an object
// without a bank holds no bank section.
void CObjectBuilder::WriteBankSection(CBlockWriter& w) const {
  if (!hasBank_) return;
  namespace fmt = vesk::objfmt;
  w.Put(fmt::kSectionPrefix, sizeof fmt::kSectionPrefix);
  PutByte(w, fmt::kBankSection);
  PutByte(w, fmt::kSectionVersion);
  PutWord(w, fmt::kBankRecordCount);
  PutByte(w, bank_);
}

// Every label and constant, in definition order, after the line records.
void CObjectBuilder::WriteSymbolSection(CBlockWriter& w, const CSymbolTable& symbols, int32_t count) const {
  namespace fmt = vesk::objfmt;
  w.Put(fmt::kSectionPrefix, sizeof fmt::kSectionPrefix);
  PutByte(w, fmt::kSymbolSection);
  PutByte(w, fmt::kSectionVersion);
  PutWord(w, count);
  const SymbolEntry* const entries = symbols.Entry(0);  // held: the records' stores cannot move it
  const SymbolEntry* const end = entries + symbols.Count();
  for (const SymbolEntry* entry = entries; entry != end; ++entry)
    if (IsInSymbolSection(*entry)) PutSymbolRecord(w, entries, *entry, entry->isLabel != 0);
}

bool CObjectBuilder::Write(const char* path, const CSymbolTable& symbols) {
  CFile f(fopen(path, "wb"));
  if (!f) {
    diagnostics_.Error(100, path);
    return false;
  }
  CBlockWriter& writer = tables_.writer;
  writer.Start(f.get());
  WriteContents(writer, symbols);
  bool ok = writer.Finish();
  ok = (fflush(f.get()) == 0) && ok;
  ok = f.Close() && ok;
  if (!ok) {
    // A cut object would be read by the linker as if it were whole.
    vesk::RemoveIfRegular(path);
    diagnostics_.Error(100, path);
    return false;
  }
  return true;
}
