#include "Objectfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Assembler.h"
#include "Lexical.h"
#include "Symtable.h"
#include "TextFile.h"

namespace {

constinit CObjectFile g_objectFile;  // zeroed storage, touched only as filled

bool PutByte(FILE* f, int value) { return fputc(value & 0xFF, f) != EOF; }

bool PutWord(FILE* f, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  return PutByte(f, static_cast<int>(v & 0xFF)) && PutByte(f, static_cast<int>((v >> 8) & 0xFF));
}

bool PutName(FILE* f, const char* name) {
  size_t length = strlen(name);
  return PutByte(f, static_cast<int>(length)) && fwrite(name, 1, length + 1, f) == length + 1;
}

// A name of `length` characters that need not be NUL-terminated.
bool PutNamePart(FILE* f, const char* name, size_t length) {
  return PutByte(f, static_cast<int>(length)) && fwrite(name, 1, length, f) == length && PutByte(f, 0);
}

bool PutLong(FILE* f, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  return PutWord(f, static_cast<int32_t>(v & 0xFFFFu)) && PutWord(f, static_cast<int32_t>(v >> 16));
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

// One symbol record (layout in format/ObjectFormat.h).
bool PutSymbolRecord(FILE* f, const CSymTable& symbols, const SymbolEntry& entry, bool isLabel) {
  unsigned char flags = SymbolFlags(entry, isLabel);
  size_t parentLength = entry.parentLength;
  const char* shownName = CSymTable::IsLocal(entry) ? entry.name + 1 + parentLength : entry.name;
  bool ok = PutName(f, shownName) && PutLong(f, entry.value) && PutByte(f, flags);
  if (ok && (flags & vesk::objfmt::kSymbolLocal)) ok = PutNamePart(f, entry.name + 1, parentLength);
  if (ok && (flags & vesk::objfmt::kSymbolExternalBased))
    ok = PutName(f, symbols.Entry(entry.linkedExternal)->name);
  return ok;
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
bool CObjectFile::WriteReferenceSection(FILE* f) const {
  if (referenceCount_ == 0) return true;
  namespace fmt = vesk::objfmt;
  bool ok = fwrite(fmt::kSectionPrefix, 1, sizeof fmt::kSectionPrefix, f) == sizeof fmt::kSectionPrefix &&
            PutByte(f, fmt::kReferenceSection) && PutByte(f, fmt::kSectionVersion) && PutWord(f, referenceCount_);
  for (int i = 0; i < referenceCount_ && ok; ++i) {
    const ReferenceEntry& r = references_[i];
    const int32_t symbol = r.list == 0 ? fmt::kReferenceLocal : r.list - 1;
    ok = PutByte(f, r.kind) && PutWord(f, r.offset) && PutWord(f, r.value) && PutWord(f, symbol);
  }
  return ok;
}

bool CObjectFile::WriteContents(FILE* f, CSymTable& symbols) const {
  auto putOffsets = [f](const RelocList& list) {
    for (int j = 0; j < list.count; ++j)
      if (!PutWord(f, list.offsets[j])) return false;
    return true;
  };
  bool ok = PutWord(f, outputSize_) &&
            fwrite(output_, 1, static_cast<size_t>(outputSize_), f) ==
                static_cast<size_t>(outputSize_);
  ok = ok && PutWord(f, lists_[0].count) && putOffsets(lists_[0]);
  ok = ok && PutWord(f, externalCount_);
  for (int i = 1; i <= externalCount_ && ok; ++i)
    ok = PutName(f, lists_[i].name) && PutWord(f, lists_[i].count) && putOffsets(lists_[i]);

  ok = ok && PutWord(f, symbols.CountPublic());
  char name[kNameCapacity];
  int32_t value = 0;
  while (ok && symbols.NextPublic(name, value)) ok = PutName(f, name) && PutWord(f, value);

  ok = ok && PutWord(f, lineCount_);
  for (int i = 0; i < lineCount_ && ok; ++i)
    ok = PutWord(f, lines_[i].line) && PutWord(f, lines_[i].offset);
  return ok && WriteSymbolSection(f, symbols) && WriteReferenceSection(f);
}

// Every label and constant, in definition order, after the line records.
bool CObjectFile::WriteSymbolSection(FILE* f, const CSymTable& symbols) const {
  namespace fmt = vesk::objfmt;
  int count = 0;
  for (int i = 0; i < symbols.Count(); ++i) count += IsInSymbolSection(*symbols.Entry(i)) ? 1 : 0;
  bool ok = fwrite(fmt::kSectionPrefix, 1, sizeof fmt::kSectionPrefix, f) == sizeof fmt::kSectionPrefix &&
            PutByte(f, fmt::kSymbolSection) && PutByte(f, fmt::kSectionVersion) && PutWord(f, count);
  for (int i = 0; i < symbols.Count() && ok; ++i) {
    const SymbolEntry& entry = *symbols.Entry(i);
    if (IsInSymbolSection(entry)) ok = PutSymbolRecord(f, symbols, entry, entry.isLabel != 0);
  }
  return ok;
}

bool CObjectFile::Write(const char* path, CSymTable& symbols) {
  CFile f(fopen(path, "wb"));
  if (!f) {
    TheAssembler().Error(100, path);
    return false;
  }
  bool ok = WriteContents(f.get(), symbols);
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
