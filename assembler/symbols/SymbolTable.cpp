#include "SymbolTable.h"

#include <cstdio>
#include <cstring>

#include "Diagnostics.h"
#include "Hash.h"
#include "TextReader.h"

namespace {

enum class Expansion { kDone, kTooLong, kNoTopLabel };

// "@x" under the top-level label "main" is "@main@x": the `nameLength`
// characters at `name` after "@" and `top`. `out` holds kNameCapacity
// characters; `outLength` receives the length of the expanded name.
Expansion ExpandLocal(const char* name, size_t nameLength, const char* top, char* out, size_t& outLength) {
  size_t topLength = strlen(top);
  if (nameLength + topLength + 1 >= static_cast<size_t>(kNameCapacity)) return Expansion::kTooLong;
  if (topLength == 0) return Expansion::kNoTopLabel;
  out[0] = '@';
  memcpy(out + 1, top, topLength);
  memcpy(out + 1 + topLength, name, nameLength);
  outLength = 1 + topLength + nameLength;
  out[outLength] = '\0';
  return Expansion::kDone;
}

Expansion ExpandLocal(const char* name, const char* top, char* out) {
  size_t outLength = 0;
  return ExpandLocal(name, strlen(name), top, out, outLength);
}

}  // namespace

bool CSymbolTable::KeyOf(const char* name, const char* topLabel, char (&key)[kNameCapacity]) {
  if (name[0] != '@') {
    CopyText(key, sizeof key, name);
    return true;
  }
  return ExpandLocal(name, topLabel, key) == Expansion::kDone;
}

CSymbolTable::LocalLookup CSymbolTable::FindLocal(const char* name, size_t length, const char* topLabel,
                                                  char (&key)[kNameCapacity], int& index) const {
  index = -1;
  size_t keyLength = 0;
  switch (ExpandLocal(name, length, topLabel, key, keyLength)) {
    case Expansion::kTooLong: return LocalLookup::kTooLong;
    case Expansion::kNoTopLabel: return LocalLookup::kNoTopLabel;
    case Expansion::kDone: break;
  }
  index = FindHashed(key, keyLength, vesk::Fnv1a(key, keyLength));
  return index >= 0 ? LocalLookup::kFound : LocalLookup::kUnknown;
}

void CSymbolTable::AddConstant(const char* name, int32_t value, bool isRelocatable, const char* externalName,
                               bool linkSubtracted, const char* topLabel) {
  Add(name, value, {.isRelocatable = isRelocatable, .linkSubtracted = linkSubtracted}, externalName, topLabel);
}

bool CSymbolTable::Add(const char* name, int32_t value, Kind kind, const char* linkedName, const char* topLabel) {
  const bool local = name[0] == '@';
  char expanded[kNameCapacity];
  const char* key = name;
  if (local) {
    switch (ExpandLocal(name, topLabel, expanded)) {
      case Expansion::kTooLong: diagnostics_.Error(220, ""); return false;
      case Expansion::kNoTopLabel: diagnostics_.Error(221, ""); return false;
      case Expansion::kDone: break;
    }
    key = expanded;
    kind.isPublic = false;
  }

  if (value > 65535) diagnostics_.Warning(201, "");
  value %= 65536;  // the remainder keeps the sign of the value

  size_t keyLength = 0;
  const uint32_t hash = vesk::Fnv1aOfString(key, keyLength);
  const bool fits = keyLength <= static_cast<size_t>(kNameMax);
  uint32_t freeSlot = 0;
  int existing = fits ? Probe(key, keyLength, hash, freeSlot) : -1;
  if (existing >= 0) {
    if (DefineDeclaredExternal(existing, value, kind)) return true;
    if (entries_[existing].value == value)
      diagnostics_.Warning(200, name);
    else
      diagnostics_.Error(205, name);
    return false;
  }
  if (count_ == kCapacity) {
    diagnostics_.ErrorInt(206, kCapacity);
    return false;
  }
  SymbolEntry& e = entries_[count_];
  if (fits) {
    memcpy(e.name, key, keyLength + 1);
  } else {
    // Callers pass at most 63 characters; a longer key would be kept cut to fit.
    CopyText(e.name, sizeof e.name, key);
    keyLength = strlen(e.name);
  }
  e.nameLength = static_cast<uint8_t>(keyLength);
  e.value = value;
  e.isExternal = kind.isExternal;
  e.isRelocatable = kind.isRelocatable;
  e.isPublic = kind.isPublic;
  e.isLabel = kind.isLabel;
  e.linkSubtracted = kind.linkSubtracted;
  e.declaredExternal = 0;
  e.linkedExternal = linkedName ? Find(linkedName) : -1;
  // A local name was expanded under the top-level label, which is 1..61
  // characters long (ExpandLocal refuses anything else).
  e.parentLength = local ? static_cast<uint8_t>(strlen(topLabel)) : 0;
  if (e.isExternal || e.linkedExternal >= 0) ++externalNamers_;
  // The probe above ended at the free slot for this name; a cut name files
  // under the hash of what was kept.
  if (fits)
    index_[freeSlot] = {static_cast<uint16_t>(count_ + 1), HashTop(hash)};
  else
    IndexEntry(count_, vesk::Fnv1a(e.name, keyLength));
  ++count_;
  return true;
}

// `.ext NAME` in the file that defines `NAME::` (one shared include file of
// .ext lines can serve every object): the definition wins and the name is
// public, in either order. A definition after the .ext turns the external
// entry into the label, marked as declared external: a far-capable
// statement naming it keeps the bank byte that the first pass counted for
// the external symbol (a nop after the plain form). Constants defined from
// it before stay based on it and reach it through the linker. True when
// this is such a pair, and nothing is to be reported.
bool CSymbolTable::DefineDeclaredExternal(int index, int32_t value, Kind kind) {
  SymbolEntry& e = entries_[index];
  if (kind.isExternal) return e.isLabel && e.isPublic;  // .ext after the definition
  if (!e.isExternal || !kind.isLabel || !kind.isPublic) return false;
  e.value = value;
  e.isExternal = 0;
  e.isRelocatable = 1;
  e.isPublic = 1;
  e.isLabel = 1;
  e.declaredExternal = 1;
  ++declaredExternalLabels_;
  if (e.linkedExternal < 0) --externalNamers_;
  return true;
}

int CSymbolTable::Find(const char* name) const {
  size_t length = 0;
  const uint32_t hash = vesk::Fnv1aOfString(name, length);
  if (length > static_cast<size_t>(kNameMax)) return -1;
  return FindHashed(name, length, hash);
}

void CSymbolTable::IndexEntry(int index, uint32_t hash) {
  uint32_t slot = hash % kIndexSize;
  while (index_[slot].entry != 0) slot = (slot + 1) % kIndexSize;
  index_[slot] = {static_cast<uint16_t>(index + 1), HashTop(hash)};
}
