#include "Objectfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Assembler.h"
#include "BlockWriter.h"
#include "Lexical.h"
#include "Symtable.h"
#include "TextFile.h"

namespace {

constinit CObjectFile g_objectFile;  // zeroed storage, touched only as filled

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

bool IsInSymbolSection(const SymbolEntry& entry) { return !entry.isExternal; }

unsigned char SymbolFlags(const SymbolEntry& entry, bool isLabel) {
  namespace fmt = vesk::objfmt;
  unsigned char flags = 0;
  if (isLabel) flags |= fmt::kSymbolLabel;
  if (entry.isPublic) flags |= fmt::kSymbolPublic;
  if (CSymTable::IsLocal(entry)) flags |= fmt::kSymbolLocal;
  if (!isLabel && entry.isRelocatable) flags |= fmt::kSymbolRelocatable;
  if (!isLabel && entry.linkedExternal >= 0) flags |= fmt::kSymbolExternalBased;
  return flags;
}

// One symbol record (layout in format/ObjectFormat.h), written straight into
// the writer's block when it has room for the longest record (three names of
// at most kNameMax characters with their length bytes and NULs, the value and
// the flags), into a buffer of its own and put in one piece otherwise.
class CSymbolRecord {
 public:
  static constexpr size_t kMaxLength = 3 * (kNameMax + 2) + 5;

  explicit CSymbolRecord(uint8_t* out) : out_(out) {}
  void PutName(const char* name, size_t length) {
    out_[used_++] = static_cast<uint8_t>(length);
    memcpy(out_ + used_, name, length);
    used_ += length;
    out_[used_++] = 0;
  }
  void PutLong(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out_[used_++] = static_cast<uint8_t>((v >> shift) & 0xFF);
  }
  void PutByte(uint8_t byte) { out_[used_++] = byte; }
  size_t Length() const { return used_; }

 private:
  uint8_t* out_;
  size_t used_ = 0;
};

// An entry's name ends with a NUL within its kNameMax + 1 characters.
void PutSymbolRecord(CBlockWriter& w, const CSymTable& symbols, const SymbolEntry& entry, bool isLabel) {
  unsigned char flags = SymbolFlags(entry, isLabel);
  // A parent is 1..61 characters (the symbol table refuses longer ones); the
  // bound keeps the record within its buffer whatever the entry says.
  size_t parentLength = std::min(entry.parentLength, static_cast<uint8_t>(kNameMax - 1));
  const char* shownName = CSymTable::IsLocal(entry) ? entry.name + 1 + parentLength : entry.name;
  uint8_t spare[CSymbolRecord::kMaxLength];
  uint8_t* room = w.Room(CSymbolRecord::kMaxLength);
  CSymbolRecord record(room != nullptr ? room : spare);
  record.PutName(shownName, strnlen(shownName, static_cast<size_t>(kNameMax)));
  record.PutLong(entry.value);
  record.PutByte(flags);
  if (flags & vesk::objfmt::kSymbolLocal) record.PutName(entry.name + 1, parentLength);
  if (flags & vesk::objfmt::kSymbolExternalBased) {
    const char* linked = symbols.Entry(entry.linkedExternal)->name;
    record.PutName(linked, strnlen(linked, static_cast<size_t>(kNameMax)));
  }
  if (room != nullptr)
    w.Keep(record.Length());
  else
    w.Put(spare, record.Length());
}

bool IsRegularFile(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

CObjectFile& TheObjectFile() { return g_objectFile; }

void CObjectFile::Reset() {
  outputSize_ = 0;
  lists_[0].count = 0;
  externalCount_ = 0;
  lineCount_ = 0;
  referenceCount_ = 0;
  overflowReported_ = false;
  externalLimitReported_ = false;
}

void CObjectFile::ReportOverflow() {
  // Reported once: everything past the buffer is dropped, so one message
  // says all there is to say.
  if (overflowReported_) return;
  overflowReported_ = true;
  TheAssembler().ErrorInt(207, kCodeCapacity);
}

void CObjectFile::AddByte(uint8_t byte) {
  if (outputSize_ >= kCodeCapacity) {
    ReportOverflow();
    return;
  }
  output_[outputSize_++] = byte;
}

void CObjectFile::AddFill(uint8_t byte, int64_t count) {
  if (count <= 0) return;
  int64_t fits = std::min<int64_t>(count, Room());
  memset(output_ + outputSize_, byte, static_cast<size_t>(fits));
  outputSize_ += static_cast<int32_t>(fits);
  if (fits < count) ReportOverflow();
}

void CObjectFile::AddBytes(const uint8_t* bytes, int64_t count) {
  if (count <= 0) return;
  int64_t fits = std::min<int64_t>(count, Room());
  memcpy(output_ + outputSize_, bytes, static_cast<size_t>(fits));
  outputSize_ += static_cast<int32_t>(fits);
  if (fits < count) ReportOverflow();
}

void CObjectFile::AddLine() {
  if (lineCount_ >= vesk::objfmt::kLineCapacity) return;  // only after an overflow
  CAssembler& assembler = TheAssembler();
  lines_[lineCount_++] = {assembler.Address(), assembler.CurrentLine()};
}

void CObjectFile::AppendToList(RelocList& list, int32_t offset) {
  if (list.count >= vesk::objfmt::kRelocCapacity) return;  // only after an overflow
  list.offsets[list.count++] = offset;
}

void CObjectFile::AddLocalRelocAt(int32_t offset) { AppendToList(lists_[0], offset); }

// The list of the external symbol's references, created at its first
// reference; 0 when the object already lists as many symbols as it may.
int CObjectFile::ExternalList(const char* name) {
  for (int i = 1; i <= externalCount_; ++i)
    if (strcmp(lists_[i].name, name) == 0) return i;
  if (externalCount_ == vesk::objfmt::kMaxExternalSymbols) {
    if (!externalLimitReported_) {
      externalLimitReported_ = true;
      TheAssembler().ErrorInt(224, vesk::objfmt::kMaxExternalSymbols);
    }
    return 0;
  }
  RelocList& list = lists_[++externalCount_];
  CopyText(list.name, sizeof list.name, name);
  list.count = 0;
  return externalCount_;
}

void CObjectFile::AddExternalRefAt(const char* name, int32_t offset) {
  if (int list = ExternalList(name)) AppendToList(lists_[list], offset);
}

void CObjectFile::AddReference(uint8_t kind, int32_t offset, int32_t value, const char* external) {
  int list = 0;
  if (external[0] != '\0') {
    list = ExternalList(external);
    if (list == 0) return;  // error 224: no object is written
  }
  if (referenceCount_ >= vesk::objfmt::kReferenceCapacity) return;  // only after an overflow
  references_[referenceCount_++] = {kind, offset, value, list};
}

// After the line records, and only when there is a record: an object that
// uses none of these references is what it was before they existed.
void CObjectFile::WriteReferenceSection(CBlockWriter& w) const {
  if (referenceCount_ == 0) return;
  namespace fmt = vesk::objfmt;
  w.Put(fmt::kSectionPrefix, sizeof fmt::kSectionPrefix);
  PutByte(w, fmt::kReferenceSection);
  PutByte(w, fmt::kSectionVersion);
  PutWord(w, referenceCount_);
  for (int i = 0; i < referenceCount_; ++i) {
    const ReferenceEntry& r = references_[i];
    const int32_t symbol = r.list == 0 ? fmt::kReferenceLocal : r.list - 1;
    PutByte(w, r.kind);
    PutWord(w, r.offset);
    PutWord(w, r.value);
    PutWord(w, symbol);
  }
}

void CObjectFile::WriteContents(CBlockWriter& w, CSymTable& symbols) const {
  auto putOffsets = [&w](const RelocList& list) {
    for (int j = 0; j < list.count; ++j) PutWord(w, list.offsets[j]);
  };
  PutWord(w, outputSize_);
  w.Put(output_, static_cast<size_t>(outputSize_));
  PutWord(w, lists_[0].count);
  putOffsets(lists_[0]);
  PutWord(w, externalCount_);
  for (int i = 1; i <= externalCount_; ++i) {
    PutName(w, lists_[i].name);
    PutWord(w, lists_[i].count);
    putOffsets(lists_[i]);
  }

  PutWord(w, symbols.CountPublic());
  char name[kNameCapacity];
  int32_t value = 0;
  while (symbols.NextPublic(name, value)) {
    PutName(w, name);
    PutWord(w, value);
  }

  PutWord(w, lineCount_);
  for (int i = 0; i < lineCount_; ++i) {
    PutWord(w, lines_[i].line);
    PutWord(w, lines_[i].offset);
  }
  WriteSymbolSection(w, symbols);
  WriteReferenceSection(w);
}

// Every label and constant, in definition order, after the line records.
void CObjectFile::WriteSymbolSection(CBlockWriter& w, const CSymTable& symbols) const {
  namespace fmt = vesk::objfmt;
  int count = 0;
  for (int i = 0; i < symbols.Count(); ++i) count += IsInSymbolSection(*symbols.Entry(i)) ? 1 : 0;
  w.Put(fmt::kSectionPrefix, sizeof fmt::kSectionPrefix);
  PutByte(w, fmt::kSymbolSection);
  PutByte(w, fmt::kSectionVersion);
  PutWord(w, count);
  for (int i = 0; i < symbols.Count(); ++i) {
    const SymbolEntry& entry = *symbols.Entry(i);
    if (IsInSymbolSection(entry)) PutSymbolRecord(w, symbols, entry, entry.isLabel != 0);
  }
}

bool CObjectFile::Write(const char* path, CSymTable& symbols) {
  CFile f(fopen(path, "wb"));
  if (!f) {
    TheAssembler().Error(100, path);
    return false;
  }
  writer_.Start(f.get());
  WriteContents(writer_, symbols);
  bool ok = writer_.Finish();
  ok = (fflush(f.get()) == 0) && ok;
  ok = f.Close() && ok;
  if (!ok) {
    // A cut object would be read by the linker as if it were whole.
    if (IsRegularFile(path)) unlink(path);
    TheAssembler().Error(100, path);
    return false;
  }
  return true;
}
