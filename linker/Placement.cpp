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

// Objects go into the banks in command-line order, each one whole, after
// the previous one; an object that does not fit the rest of the current
// bank starts the next bank.
bool CLink::PlaceAllObjects() {
  banks.clear();
  banks.reserve(kMaxBanks);
  int bank = 0;
  int fill = 0;
  OpenBank(bank);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    ObjectRecord& object = *objects[i];
    int codeSize = static_cast<int>(object.code.size());
    if (i > 0 && fill + codeSize > kBankSize) {
      FillBankTail(bank, fill);
      fill = 0;
      ++bank;
      if (!OpenBank(bank)) return false;
    }
    PlaceObject(object, fill, bank);
    fill += codeSize;
  }
  FillBankTail(bank, fill);
  lastBank = bank;
  return true;
}

bool CLink::OpenBank(int bank) {
  if (bank >= kMaxBanks) {
    Error("output file exceeds %s banks!", std::to_string(kMaxBanks).c_str());
    return false;
  }
  // Left unset: placement writes every byte, the objects' code from the
  // start of the bank and the fill byte after it.
  banks.push_back(std::make_unique_for_overwrite<Bank>());
  return true;
}

void CLink::FillBankTail(int bank, int fill) {
  Bank& buffer = *banks[static_cast<std::size_t>(bank)];
  std::fill(buffer.begin() + fill, buffer.end(), kFillByte);
}

void CLink::PlaceObject(ObjectRecord& object, int offset, int bank) {
  Bank& buffer = *banks[static_cast<std::size_t>(bank)];
  std::copy(object.code.begin(), object.code.end(), buffer.begin() + offset);
  object.offset = offset;
  object.bank = bank;
  for (std::uint16_t relocation : object.localRelocations) AddWord(buffer, offset + relocation, offset);
  PatchLocalBytes(object);
  for (const PublicSymbol& symbol : object.publics) AddPublic(symbol.name, symbol.value + offset, bank);
}

namespace {

// The chosen byte of the 16-bit address A + base.
std::uint8_t ByteOfAddress(int kind, int value, int base) {
  unsigned address = (static_cast<unsigned>(value) + static_cast<unsigned>(base)) & 0xFFFFu;
  return static_cast<std::uint8_t>(kind == vesk::objfmt::kReferenceHighByte ? address >> 8 : address & 0xFFu);
}

}  // namespace

// The byte forms of local addresses: A is relocated as a 16-bit word would
// be, by the object's offset, and the chosen byte replaces the code byte.
void CLink::PatchLocalBytes(const ObjectRecord& object) {
  Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
  for (const Reference& reference : object.references) {
    if (reference.symbol != vesk::objfmt::kReferenceLocal) continue;
    buffer[static_cast<std::size_t>(object.offset + reference.offset)] =
        ByteOfAddress(reference.kind, reference.value, object.offset);
  }
}

void CLink::AddPublic(const SymbolName& name, int address, int bank) {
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
  publicTable.push_back(PublicEntry{name, address, bank});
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
  for (const auto& object : objects) {
    for (const ExternalSymbol& external : object->externals)
      if (!ResolveExternal(*object, external)) return false;
    ResolveReferences(*object);
  }
  return true;
}

bool CLink::ResolveExternal(const ObjectRecord& object, const ExternalSymbol& external) {
  int index = FindPublic(external.name);
  if (index < 0) {
    Error("external symbol \"%s\" not found!\n", external.name.text.data());
    return false;
  }
  // A symbol named only by reference-section records has nothing to patch
  // here; those records check their own reach.
  if (external.references.empty()) return true;
  const PublicEntry& symbol = publicTable[static_cast<std::size_t>(index)];
  int symbolBank = symbol.bank;
  int objectBank = object.bank;
  if (symbolBank != 0 && objectBank != 0 && symbolBank != objectBank) {
    Error("%s", "cannot relocate load across pages in same address space!");
    return true;
  }
  if (symbolBank == 0 || symbolBank == objectBank) {
    Bank& buffer = *banks[static_cast<std::size_t>(objectBank)];
    for (std::uint16_t reference : external.references)
      AddWord(buffer, object.offset + reference, symbol.address);
    return true;
  }
  if (!CheckFarReferences(object, external)) return true;
  for (std::uint16_t reference : external.references) PatchFarReference(object, reference, external, symbol);
  return true;
}

// The reference-section records of external symbols, after the object's
// field-6 symbols were all found. They resolve plainly only: a symbol in a
// bank other than bank 0 and the object's own cannot be reached.
void CLink::ResolveReferences(const ObjectRecord& object) {
  Bank& buffer = *banks[static_cast<std::size_t>(object.bank)];
  // Which symbols already drew their line, for words and for bytes: each
  // line is given once per symbol and object, as for the far-capable forms.
  std::vector<std::uint8_t> reported;
  for (const Reference& reference : object.references) {
    if (reference.symbol == vesk::objfmt::kReferenceLocal) continue;
    const ExternalSymbol& external = object.externals[static_cast<std::size_t>(reference.symbol)];
    const int index = FindPublic(external.name);
    if (index < 0) continue;  // not reached: every field-6 symbol was found before
    const PublicEntry& symbol = publicTable[static_cast<std::size_t>(index)];
    const bool word = reference.kind == vesk::objfmt::kReferenceWord;
    if (symbol.bank != 0 && symbol.bank != object.bank) {
      const std::uint8_t form = word ? 1 : 2;
      reported.resize(object.externals.size());
      std::uint8_t& seen = reported[static_cast<std::size_t>(reference.symbol)];
      if ((seen & form) != 0) continue;
      seen |= form;
      if (word)
        Error("reference to \"%s\" needs another bank; only call, jp and ld hl have far forms",
              external.name.text.data());
      else
        Error("%s", "cannot relocate load across pages in same address space!");
      continue;
    }
    const int position = object.offset + reference.offset;
    if (word) {
      AddWord(buffer, position, symbol.address);
      ListReference("word", object, position, external.name, symbol);
    } else {
      buffer[static_cast<std::size_t>(position)] = ByteOfAddress(reference.kind, reference.value, symbol.address);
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
