// CSymTable: every name of one assembly (labels, '=' constants, external
// symbols), in definition order, with local-label expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Lexical.h"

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

class CSymTable {
 public:
  static constexpr int kCapacity = 16384;
  static constexpr int kNameMax = ::kNameMax;

  // The three kinds of symbol; each call enters one, or reports why not
  // (duplicate, failed local expansion, full table).
  //
  // An address label; "::" makes it public (never a local one).
  void AddLabel(const char* name, int32_t address, bool isPublic) {
    Add(name, address, {.isRelocatable = true, .isPublic = isPublic, .isLabel = true}, nullptr);
  }
  // A '=' constant: relocatable when its value is a code offset, and based
  // on the external symbol `externalName` unless that is null.
  void AddConstant(const char* name, int32_t value, bool isRelocatable, const char* externalName) {
    Add(name, value, {.isRelocatable = isRelocatable}, externalName);
  }
  // An external symbol of `.ext`.
  void AddExternal(const char* name) { Add(name, 0, {.isExternal = true}, nullptr); }

  int32_t GetValue(const char* name);     // error 216 when unknown
  bool IsRelocatable(const char* name);   // expands local names
  bool IsExternal(const char* name) const;  // exact name, no expansion
  const SymbolEntry* GetLinkedExternal(const char* name) const;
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
  bool Contains(const char* name) const { return Find(name) >= 0; }
  // The name under which the table holds `name`: a local name expanded
  // under the current top-level label. False, quietly, when it cannot be.
  bool KeyOf(const char* name, char (&key)[kNameCapacity]) const;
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
  // needed) under the current top-level label, quietly: the one expansion
  // and lookup that KeyOf, IsRelocatable and GetValue each make. `key`
  // receives the expanded name when it can be made; `index` the entry when
  // found.
  LocalLookup FindLocal(const char* name, size_t length, char (&key)[kNameCapacity], int& index) const;
  const SymbolEntry* Entry(int index) const { return &entries_[index]; }
  int Count() const { return count_; }
  // Marks the entry added last as a constant that takes its linked external
  // symbol away.
  void MarkLastLinkSubtracted() {
    if (count_ > 0) entries_[count_ - 1].linkSubtracted = 1;
  }

  // A local entry's name is "@", its parent (parentLength characters), then
  // the local part with its own '@'.
  static bool IsLocal(const SymbolEntry& entry) { return entry.parentLength > 0; }

  int CountPublic();
  bool NextPublic(char* nameOut, int32_t& valueOut);

  // Empties the table (a fresh assembly in the same process).
  void Clear();

 private:
  struct Kind {
    bool isExternal = false;
    bool isRelocatable = false;
    bool isPublic = false;
    bool isLabel = false;
  };
  void Add(const char* name, int32_t value, Kind kind, const char* linkedName);
  // Expands a local name ("@x" under top-level label "main" is "@main@x")
  // into `out`; reports 220/221 and returns false when that is impossible.
  bool Expand(const char* name, char* out) const;
  const char* Resolve(const char* name, char* buffer, bool& ok) const;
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

  // Open-addressing hash index over the names. A slot holds entry index + 1
  // (0 for a free slot) and the top 16 bits of the name's hash, so that a
  // lookup compares names only where those agree; 4 bytes a slot. Both
  // arrays live in the zeroed storage of the one assembler: a run touches
  // only the pages it fills.
  struct IndexSlot {
    uint16_t entry;
    uint16_t hashTop;
  };
  static_assert(kCapacity < 65535, "an entry number + 1 fits a slot");
  static constexpr int kIndexSize = 2 * kCapacity;
  SymbolEntry entries_[kCapacity] = {};  // only the first count_ are read
  IndexSlot index_[kIndexSize] = {};
  int count_ = 0;
  int cursor_ = 0;
  int externalNamers_ = 0;  // entries for which ExternalNamedBy is not null
  int declaredExternalLabels_ = 0;  // entries with declaredExternal set
  [[gnu::cold]] bool DefineDeclaredExternal(int index, int32_t value, Kind kind);
};
