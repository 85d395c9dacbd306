// Placement of the objects in ROM banks, the global table of public symbols
// and the resolution of external references.
//
// Loading has already checked that every code size fits a bank and that
// every relocation and reference word lies inside its object's code, and
// placement never lets an object run past the end of its bank; so every
// patch below stays inside a bank buffer.
#include <algorithm>

#include "Hash.h"
#include "Link.h"

namespace {

// The far form of the opcode before a far-capable reference (field 6). The
// assembler files such a reference only after one of the three one-byte
// opcodes that have a far form: 0x21 (ld hl), 0xC3 (jp) and 0xCD (call).
// Each becomes a restart whose handler in bank 0 reads the offset and the
// bank byte after it; any other byte stays as it is.
unsigned char FarOpcode(unsigned char opcode) {
  switch (opcode) {
    case 0x21: return 0xFF;
    case 0xC3: return 0xEF;
    case 0xCD: return 0xF7;
    default: return opcode;
  }
}

// The 16-bit word stored low byte first at `position`.
int WordAt(const std::array<std::uint8_t, vesk::objfmt::kCodeCapacity>& bank, int position) {
  const std::size_t low = static_cast<std::size_t>(position);
  return bank[low] | (bank[low + 1] << 8);
}

std::size_t SlotCountFor(std::size_t entries) {
  std::size_t slots = 64;
  while (slots < 2 * entries) slots *= 2;
  return slots;
}

}  // namespace

bool CLink::Build(std::FILE* target) {
  AllocatePublicTable();
  AllocateReferenceList();
  if (!PlaceAllObjects()) return false;
  // A public table that overflowed lacks symbols, so resolving against it
  // would only report symbols as missing that do exist.
  if (publicLimitReported) return false;
  if (!ResolveAllObjects()) return false;
  if (errorFlag) return false;
  return WriteImage(target);
}

// The table and its index are sized once, from the public symbols that the
// loaded objects declare, and never grow.
void CLink::AllocatePublicTable() {
  std::size_t declared = 0;
  for (const auto& object : objects) declared += object->publics.size();
  std::size_t capacity = std::min(declared, static_cast<std::size_t>(kMaxPublicSymbols));
  publicTable.clear();
  publicTable.reserve(capacity);
  publicIndex.assign(SlotCountFor(capacity), -1);
  publicLimitReported = false;
}

// Room for every reference the resolver may list: at most one entry per
// reference offset of the loaded objects.
void CLink::AllocateReferenceList() {
  std::size_t references = 0;
  for (const auto& object : objects) {
    references += object->references.size();
    for (const ExternalSymbol& external : object->externals) references += external.references.size();
  }
  linkedReferences.clear();
  linkedReferences.reserve(references);
}

// Every object's bank and offset first (Banks.cpp), then the banks, and
// the objects copied in and relocated in command-line order.
bool CLink::PlaceAllObjects() {
  if (!CheckBankRequests()) return false;
  BankFill fill;
  PlaceRequestedObjects(fill);
  if (!PlaceOtherObjects(fill) || !OpenBanks(fill)) return false;
  for (const auto& object : objects) PlaceObject(*object);
  return true;
}

// An object's labels are its offset in the bank plus its window, for its
// relocated words, its byte forms and its public symbols.
void CLink::PlaceObject(ObjectRecord& object) {
  Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
  const int offset = object.offset;
  const int base = offset + object.Window();
  std::copy(object.code.begin(), object.code.end(), buffer.begin() + offset);
  if (object.bank == 0)
    for (std::uint16_t relocation : object.localRelocations) AddWord(buffer, offset + relocation, base);
  else
    RelocateBankedWords(object, buffer, base);
  PatchLocalBytes(object);
  for (const PublicSymbol& symbol : object.publics)
    AddPublic(symbol.name, symbol.value + offset, object.bank, object.Window());
}

namespace {

// The chosen byte of the 16-bit address A + base.
std::uint8_t ByteOfAddress(int kind, int value, int base) {
  unsigned address = (static_cast<unsigned>(value) + static_cast<unsigned>(base)) & 0xFFFFu;
  return static_cast<std::uint8_t>(kind == vesk::objfmt::kReferenceHighByte ? address >> 8 : address & 0xFFu);
}

}  // namespace

// The byte forms of local addresses: A is relocated as a 16-bit word would
// be, by the object's offset and window, and the chosen byte replaces the
// code byte.
void CLink::PatchLocalBytes(const ObjectRecord& object) {
  Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
  const int base = object.offset + object.Window();
  for (const Reference& reference : object.references) {
    if (reference.symbol != vesk::objfmt::kReferenceLocal) continue;
    buffer[static_cast<std::size_t>(object.offset + reference.offset)] =
        ByteOfAddress(reference.kind, reference.value, base);
  }
}

void CLink::AddPublic(const SymbolName& name, int address, int bank, int window) {
  std::size_t slot = FindSlot(name);
  if (publicIndex[slot] >= 0) {
    Error("duplicate public symbol \"%s\"", name.text.data());
    return;
  }
  if (publicTable.size() >= static_cast<std::size_t>(kMaxPublicSymbols)) {
    if (!publicLimitReported) Error("%s", "too many public symbols (max of 65535)");
    publicLimitReported = true;
    return;
  }
  publicIndex[slot] = static_cast<std::int32_t>(publicTable.size());
  publicTable.push_back(PublicEntry{name, address, bank, window});
}

int CLink::FindPublic(const SymbolName& name) const { return publicIndex[FindSlot(name)]; }

// Open addressing with linear probing: the slot that holds the entry of this
// name, or the empty slot where it belongs. A name is entered at most once,
// so the entry found is the first one of that name. The index has at least
// twice as many slots as the table has entries, so an empty slot exists.
std::size_t CLink::FindSlot(const SymbolName& name) const {
  const std::uint32_t hash = vesk::Fnv1a(name.text.data(), static_cast<std::size_t>(name.length));
  std::size_t mask = publicIndex.size() - 1;
  std::size_t slot = hash & mask;
  while (publicIndex[slot] >= 0 &&
         !publicTable[static_cast<std::size_t>(publicIndex[slot])].name.Equals(name))
    slot = (slot + 1) & mask;
  return slot;
}

// Every object's external symbols, in object order and file order; the first
// symbol that no object makes public ends the resolution.
bool CLink::ResolveAllObjects() {
  // Per external symbol of the object: whether a plain word of it was
  // refused, so that its words in both kinds of record draw one line.
  std::vector<std::uint8_t> refused;
  for (const auto& object : objects) {
    refused.assign(object->externals.size(), 0);
    for (std::size_t i = 0; i < object->externals.size(); ++i)
      if (!ResolveExternal(*object, object->externals[i], refused[i])) return false;
    ResolveReferences(*object, refused);
  }
  return true;
}

bool CLink::ResolveExternal(const ObjectRecord& object, const ExternalSymbol& external, std::uint8_t& refused) {
  int index = FindPublic(external.name);
  if (index < 0) {
    Error("external symbol \"%s\" not found!\n", external.name.text.data());
    return false;
  }
  // A symbol named only by reference-section records has nothing to patch
  // here; those records check their own reach.
  if (external.references.empty()) return true;
  const PublicEntry& symbol = publicTable[static_cast<std::size_t>(index)];
  if (symbol.bank == 0 || symbol.bank == object.bank) {
    // Plain. Within one bank N >= 1 each word is checked; one refused word
    // refuses the symbol's references in this object.
    Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
    if (object.bank == 0 || symbol.bank != object.bank) {
      for (std::uint16_t reference : external.references)
        AddWord(buffer, object.offset + reference, symbol.Plain());
      return true;
    }
    for (std::uint16_t reference : external.references) {
      const int position = object.offset + reference;
      const int resolved = (WordAt(buffer, position) + symbol.Plain()) & 0xFFFF;
      if (!CheckPlainWord(object, reference, resolved, external.name, symbol, refused)) break;
      AddWord(buffer, position, symbol.Plain());
    }
    return true;
  }
  // Far: from bank 0 any form, between two other banks call and jp.
  if (!CheckFarReferences(object, external) || !CheckFarReach(object, external, symbol)) return true;
  for (std::uint16_t reference : external.references) PatchFarReference(object, reference, external, symbol);
  return true;
}

// The reference-section records of external symbols, after the object's
// field-6 symbols were all found. They resolve plainly only: a symbol in a
// bank other than bank 0 and the object's own cannot be reached, and a
// word is checked as a plain field-6 word is.
void CLink::ResolveReferences(const ObjectRecord& object, std::vector<std::uint8_t>& refused) {
  Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
  // Which symbols already drew their line, for words and for bytes: each
  // line is given once per symbol and object, as for the far-capable forms.
  std::vector<std::uint8_t> reported;
  auto refusedBefore = [&reported, &object](const Reference& reference) {
    const std::uint8_t form = reference.kind == vesk::objfmt::kReferenceWord ? 1 : 2;
    reported.resize(object.externals.size());
    std::uint8_t& seen = reported[static_cast<std::size_t>(reference.symbol)];
    const bool before = (seen & form) != 0;
    seen |= form;
    return before;
  };
  for (const Reference& reference : object.references) {
    if (reference.symbol == vesk::objfmt::kReferenceLocal) continue;
    const ExternalSymbol& external = object.externals[static_cast<std::size_t>(reference.symbol)];
    const int index = FindPublic(external.name);
    if (index < 0) continue;  // not reached: every field-6 symbol was found before
    const PublicEntry& symbol = publicTable[static_cast<std::size_t>(index)];
    const bool word = reference.kind == vesk::objfmt::kReferenceWord;
    const int position = object.offset + reference.offset;
    if (symbol.bank != 0 && symbol.bank != object.bank) {
      if (!refusedBefore(reference)) RefuseOtherBank(word, object, external.name, symbol);
      continue;
    }
    if (word) {
      const int resolved = (WordAt(buffer, position) + symbol.Plain()) & 0xFFFF;
      if (!CheckPlainWord(object, reference.offset, resolved, external.name, symbol,
                          refused[static_cast<std::size_t>(reference.symbol)]))
        continue;
    }
    if (word) {
      AddWord(buffer, position, symbol.Plain());
      ListReference("word", object, position, external.name, symbol);
    } else {
      buffer[static_cast<std::size_t>(position)] = ByteOfAddress(reference.kind, reference.value, symbol.Plain());
      ListReference(reference.kind == vesk::objfmt::kReferenceHighByte ? "high" : "low", object, position,
                    external.name, symbol);
    }
  }
}

// A far reference rewrites the opcode byte before the operand and the bank
// byte after it; both must belong to the referencing object's code.
bool CLink::CheckFarReferences(const ObjectRecord& object, const ExternalSymbol& external) {
  int codeSize = static_cast<int>(object.code.size());
  for (std::uint16_t reference : external.references) {
    if (reference + 2 >= codeSize) {
      Error("far reference to \"%s\" has no bank byte", external.name.text.data());
      return false;
    }
    if (reference < 1) {
      Error("far reference to \"%s\" has no opcode byte", external.name.text.data());
      return false;
    }
  }
  return true;
}

void CLink::PatchFarReference(const ObjectRecord& object, int reference, const ExternalSymbol& external,
                              const PublicEntry& symbol) {
  Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
  std::size_t position = static_cast<std::size_t>(object.offset + reference);
  buffer[position - 1] = FarOpcode(buffer[position - 1]);
  AddWord(buffer, static_cast<int>(position), symbol.address);
  buffer[position + 2] = static_cast<std::uint8_t>(symbol.bank & 0xFF);
  ListReference("far", object, static_cast<int>(position) - 1, external.name, symbol);
}

// Notes a reference to an external symbol for the map; `position` is where
// it lies in the referencing object's bank (the opcode of a far form).
void CLink::ListReference(const char* kind, const ObjectRecord& object, int position, const SymbolName& name,
                          const PublicEntry& symbol) {
  LinkedReference listed;
  listed.kind = kind;
  listed.object = object.index;
  listed.bank = object.bank;
  listed.address = CpuAddress(object.bank, position);
  listed.symbol = name;
  listed.symbolBank = symbol.bank;
  listed.symbolAddress = CpuAddress(symbol.bank, symbol.address);
  linkedReferences.push_back(listed);
}

// Adds a value to the 16-bit word stored low byte first at position,
// modulo 65536.
void CLink::AddWord(Bank& bank, int position, int value) {
  std::size_t low = static_cast<std::size_t>(position);
  unsigned word = bank[low] | (static_cast<unsigned>(bank[low + 1]) << 8);
  word = (word + static_cast<unsigned>(value)) & 0xFFFFu;
  bank[low] = static_cast<std::uint8_t>(word & 0xFFu);
  bank[low + 1] = static_cast<std::uint8_t>(word >> 8);
}
