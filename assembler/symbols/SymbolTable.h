// CSymbolTable: every name of one assembly (labels, '=' constants, external
// symbols), in definition order, with local-label expansion. A local name
// ("@x") expands under the top-level label its caller names; what a
// definition cannot enter goes to the diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Lexical.h"

class CDiagnostics;

struct SymbolEntry {
  char name[kNameCapacity];  // expanded name for local labels
  int32_t value;            // reduced to the range -65535..65535
  uint8_t isExternal;       // declared with .ext; the linker supplies it
  uint8_t isRelocatable;    // moves with the object's place in its bank
  uint8_t isPublic;         // exported in the object file
  uint8_t declaredExternal; // a public label that an earlier .ext declared (DefineDeclaredExternal)
  int32_t linkedExternal;   // for a constant based on an external symbol: its index; else -1
  uint8_t parentLength;     // for a local name: length of its top-level label; else 0
  uint8_t isLabel;          // an address label (not a '=' constant or an external)
  uint8_t linkSubtracted;   // the constant takes its external symbol away (k = 2-ext)
  uint8_t nameLength;       // strlen(name), so that a lookup compares lengths first
};

class CSymbolTable {
 public:
  static constexpr int kCapacity = 16384;

  // Open-addressing hash index over the names. A slot holds entry index + 1
  // (0 for a free slot) and the top 16 bits of the name's hash, so that a
  // lookup compares names only where those agree; 4 bytes a slot.
  struct IndexSlot {
    uint16_t entry;
    uint16_t hashTop;
  };
  static_assert(kCapacity < 65535, "an entry number + 1 fits a slot");
  static constexpr int kIndexSize = 2 * kCapacity;
  // The table's arrays, in zeroed storage: a run touches only the pages it
  // fills, and only the first Count() entries are read.
  struct Tables {
    SymbolEntry entries[kCapacity] = {};
    IndexSlot index[kIndexSize] = {};
  };

  constexpr CSymbolTable(Tables& tables, CDiagnostics& diagnostics)
      : entries_(tables.entries), index_(tables.index), diagnostics_(diagnostics) {}

  // The three kinds of symbol; each call enters one, or reports why not
  // (duplicate, failed local expansion, full table). A local name expands
  // under `topLabel`.
  //
  // An address label; "::" makes it public (never a local one).
  void AddLabel(const char* name, int32_t address, bool isPublic, const char* topLabel) {
    Add(name, address, {.isRelocatable = true, .isPublic = isPublic, .isLabel = true}, nullptr, topLabel);
  }
  // A '=' constant: relocatable when its value is a code offset, and based
  // on the external symbol `externalName` unless that is null; the
  // external symbol is taken away (k = 2-ext) when `linkSubtracted`.
  void AddConstant(const char* name, int32_t value, bool isRelocatable, const char* externalName,
                   bool linkSubtracted, const char* topLabel);
  // An external symbol of `.ext`.
  void AddExternal(const char* name, const char* topLabel) {
    Add(name, 0, {.isExternal = true}, nullptr, topLabel);
  }

  // The external symbol an entry stands for: itself when external, the
  // symbol a constant was defined from when linked to one; else null.
  const SymbolEntry* ExternalNamedBy(int index) const {
    const SymbolEntry& entry = entries_[index];
    if (entry.isExternal) return &entry;
    if (entry.linkedExternal >= 0) return &entries_[entry.linkedExternal];
    return nullptr;
  }
  // Some entry stands for an external symbol (ExternalNamedBy gives one):
  // without one, no text can name an external symbol.
  bool NamesExternals() const { return externalNamers_ != 0; }
  // Some public label was declared with .ext before its definition.
  bool HasDeclaredExternalLabels() const { return declaredExternalLabels_ != 0; }
  // The name under which the table holds `name`: a local name expanded
  // under `topLabel`. False, quietly, when it cannot be.
  static bool KeyOf(const char* name, const char* topLabel, char (&key)[kNameCapacity]);
  int Find(const char* name) const;
  // Find, for a caller that hashed the name as it read it: the `length`
  // characters at `name` (no NUL needed), at most kNameMax, and `hash`,
  // vesk::Fnv1a of them.
  int FindHashed(const char* name, size_t length, uint32_t hash) const {
    uint32_t freeSlot = 0;
    return Probe(name, length, hash, freeSlot);
  }
  // The same for a whole name, at most kNameMax characters.
  int FindHashed(const char* name, uint32_t hash) const { return FindHashed(name, strlen(name), hash); }
  // What FindLocal found, or why a local name has no key.
  enum class LocalLookup { kFound, kUnknown, kTooLong, kNoTopLabel };
  // Looks up the local name of `length` characters at `name` (no NUL
  // needed) under `topLabel`, quietly. `key` receives the expanded name
  // when it can be made; `index` the entry when found.
  LocalLookup FindLocal(const char* name, size_t length, const char* topLabel, char (&key)[kNameCapacity],
                        int& index) const;
  const SymbolEntry* Entry(int index) const { return &entries_[index]; }
  int Count() const { return count_; }

  // A local entry's name is "@", its parent (parentLength characters), then
  // the local part with its own '@'.
  static bool IsLocal(const SymbolEntry& entry) { return entry.parentLength > 0; }

 private:
  struct Kind {
    bool isExternal = false;
    bool isRelocatable = false;
    bool isPublic = false;
    bool isLabel = false;
    bool linkSubtracted = false;
  };
  // Enters the symbol; false when it was not entered.
  bool Add(const char* name, int32_t value, Kind kind, const char* linkedName, const char* topLabel);
  // Files entry `index` under `hash`, the hash of its name.
  void IndexEntry(int index, uint32_t hash);
  // The entry of the name (`length` characters, at most kNameMax, hashed to
  // `hash`), or -1; `freeSlot` is then the slot where it would be filed.
  int Probe(const char* name, size_t length, uint32_t hash, uint32_t& freeSlot) const {
    const uint16_t top = HashTop(hash);
    uint32_t slot = hash % kIndexSize;
    for (; index_[slot].entry != 0; slot = (slot + 1) % kIndexSize) {
      const int index = index_[slot].entry - 1;
      if (index_[slot].hashTop == top && SameName(entries_[index], name, length)) return index;
    }
    freeSlot = slot;
    return -1;
  }
  // The entry's name is the `length` characters at `name`: the lengths
  // first, then eight characters at a time while eight are left.
  static bool SameName(const SymbolEntry& entry, const char* name, size_t length) {
    if (entry.nameLength != length) return false;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t kept = 0;
      uint64_t asked = 0;
      memcpy(&kept, entry.name + i, sizeof kept);
      memcpy(&asked, name + i, sizeof asked);
      if (kept != asked) return false;
    }
    for (; i < length; ++i)
      if (entry.name[i] != name[i]) return false;
    return true;
  }
  // The bits of the hash that a slot keeps: the ones the slot number (its
  // low bits) does not already say.
  static uint16_t HashTop(uint32_t hash) { return static_cast<uint16_t>(hash >> 16); }

  SymbolEntry* entries_;  // Tables::entries
  IndexSlot* index_;      // Tables::index
  CDiagnostics& diagnostics_;
  int count_ = 0;
  int externalNamers_ = 0;  // entries for which ExternalNamedBy is not null
  int declaredExternalLabels_ = 0;  // entries with declaredExternal set
  [[gnu::cold]] bool DefineDeclaredExternal(int index, int32_t value, Kind kind);
};
