// Banks: where each object goes, and the checks of references that banked
// code makes.
//
// Placement. The first object holds the header and starts bank 0 at $0000.
// The objects that name a bank (`.bank N`) follow, each bank's from the
// start of that bank (bank 0's after the first object), in command-line
// order. The other objects come last, in command-line order: each right
// after the previous one, and one that does not fit in what is left of the
// current bank goes on to the next bank with room for it, after that bank's
// named objects. Without any request this is exactly the placement of
// objects one after the other.
//
// Reach. In an object that names bank N >= 1 the labels are CPU addresses
// ($4000 plus the offset); elsewhere a label is its offset in the bank. A
// plain call or jump from bank N >= 1 to a label of bank N that resolves
// below $4000 would run bank 0's code, and a word of a `.bank` object's
// label at $8000 or beyond lies outside the window; both are refused.
#include <algorithm>
#include <cstdarg>

#include "Link.h"

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message of any length.
std::string Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

int WordAt(const std::vector<std::uint8_t>& code, int at) {
  return code[static_cast<std::size_t>(at)] | (code[static_cast<std::size_t>(at) + 1] << 8);
}

// The one-byte opcodes whose 16-bit operand is the target of a call or a
// jump: jp nn, jp cc,nn, call nn and call cc,nn.
bool IsCallOpcode(unsigned opcode) { return opcode == 0xCD || (opcode & 0xE7) == 0xC4; }
bool IsJumpOpcode(unsigned opcode) { return opcode == 0xC3 || (opcode & 0xE7) == 0xC2; }

const char* CallOrJump(unsigned opcode) { return IsCallOpcode(opcode) ? "call" : "jp"; }

}  // namespace

void CLink::ErrorText(const std::string& text) { Error("%s", text.c_str()); }

// Whether a line record says that an instruction begins at `at`. The
// assembler writes one record per instruction, in address order, and none
// for data; an object without line records answers no, so that nothing it
// holds is taken for a call.
bool CLink::ObjectRecord::StartsInstruction(int at) const {
  const std::size_t count = lineRecords.size() / vesk::objfmt::kLineRecordSize;
  auto offsetOf = [this](std::size_t record) {
    const std::size_t byte = record * vesk::objfmt::kLineRecordSize + 2;
    return lineRecords[byte] | (lineRecords[byte + 1] << 8);
  };
  std::size_t low = 0;
  std::size_t high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (offsetOf(middle) < at)
      low = middle + 1;
    else
      high = middle;
  }
  return low < count && offsetOf(low) == at;
}

// The word at `operand` is the target of a call or jump instruction: the
// byte before it is such an opcode and an instruction begins there.
bool CLink::IsCallOrJump(const ObjectRecord& object, int operand) const {
  if (operand < 1) return false;
  const unsigned opcode = object.code[static_cast<std::size_t>(operand - 1)];
  return (IsCallOpcode(opcode) || IsJumpOpcode(opcode)) && object.StartsInstruction(operand - 1);
}

// The header object may not name a bank other than 0, and the objects that
// name one bank must fit in it together.
bool CLink::CheckBankRequests() {
  if (objects.empty()) return true;
  const ObjectRecord& header = *objects[0];
  if (header.requestedBank > 0) {
    ErrorText(Printf("%s holds the header and starts bank 0 at $0000; it cannot name bank %d", header.path,
                     header.requestedBank));
    return false;
  }
  std::array<int, kMaxBanks> needed{};
  for (std::size_t i = 1; i < objects.size(); ++i) {
    const ObjectRecord& object = *objects[i];
    if (object.requestedBank != kNoRequest)
      needed[static_cast<std::size_t>(object.requestedBank)] += static_cast<int>(object.code.size());
  }
  bool fits = true;
  for (int bank = 0; bank < kMaxBanks; ++bank) {
    const int free = kBankSize - (bank == 0 ? static_cast<int>(header.code.size()) : 0);
    if (needed[static_cast<std::size_t>(bank)] > free)
      fits = RefuseFullBank(bank, needed[static_cast<std::size_t>(bank)], free) && fits;
  }
  return fits;
}

// Names the bank, its objects and the bytes; false.
bool CLink::RefuseFullBank(int bank, int needed, int free) {
  std::string paths;
  for (std::size_t i = 1; i < objects.size(); ++i) {
    if (objects[i]->requestedBank != bank) continue;
    if (!paths.empty()) paths += ", ";
    paths += objects[i]->path;
  }
  ErrorText(Printf("bank %d cannot hold the objects that name it: %d bytes needed, %d free (%s)", bank, needed, free,
                   paths.c_str()));
  return false;
}

void CLink::PlaceRequestedObjects(BankFill& fill) {
  fill.fill(0);
  ObjectRecord& header = *objects[0];
  header.bank = 0;
  header.offset = 0;
  fill[0] = static_cast<int>(header.code.size());
  for (std::size_t i = 1; i < objects.size(); ++i) {
    ObjectRecord& object = *objects[i];
    if (object.requestedBank == kNoRequest) continue;
    int& taken = fill[static_cast<std::size_t>(object.requestedBank)];
    object.bank = object.requestedBank;
    object.offset = taken;
    taken += static_cast<int>(object.code.size());
  }
}

// The objects without a request, after the named ones; `lastBank` becomes
// the highest bank that holds an object.
bool CLink::PlaceOtherObjects(BankFill& fill) {
  int bank = 0;
  for (std::size_t i = 1; i < objects.size(); ++i) {
    ObjectRecord& object = *objects[i];
    if (object.requestedBank != kNoRequest) continue;
    const int size = static_cast<int>(object.code.size());
    if (fill[static_cast<std::size_t>(bank)] + size > kBankSize) {
      object.passedBank = bank;
      object.passedFree = kBankSize - fill[static_cast<std::size_t>(bank)];
      do {
        if (++bank >= kMaxBanks) {
          Error("output file exceeds %s banks!", std::to_string(kMaxBanks).c_str());
          return false;
        }
      } while (fill[static_cast<std::size_t>(bank)] + size > kBankSize);
    }
    object.bank = bank;
    object.offset = fill[static_cast<std::size_t>(bank)];
    fill[static_cast<std::size_t>(bank)] += size;
  }
  lastBank = 0;
  for (const auto& object : objects) lastBank = std::max(lastBank, object->bank);
  return true;
}

// Banks 0 to lastBank, each with the fill byte after what its objects take;
// the objects' code is copied in afterwards.
bool CLink::OpenBanks(const BankFill& fill) {
  banks.clear();
  banks.reserve(kMaxBanks);
  for (int bank = 0; bank <= lastBank; ++bank) {
    banks.push_back(std::make_unique_for_overwrite<Bank>());
    Bank& buffer = *banks.back();
    std::fill(buffer.begin() + fill[static_cast<std::size_t>(bank)], buffer.end(), kFillByte);
  }
  return true;
}

// The object's own relocated words in a bank N >= 1: a call or jump of an
// object without a request that lands below $4000, and a word of a `.bank`
// object at $8000 or beyond. One line per object for each, with the first
// such word and how many there are.
void CLink::CheckLocalWords(const ObjectRecord& object) {
  if (object.bank == 0) return;
  const int base = object.offset + object.Window();
  int intoBankZero = 0;
  int beyondWindow = 0;
  int firstInto = 0;
  int firstBeyond = 0;
  for (std::uint16_t relocation : object.localRelocations) {
    const int resolved = (WordAt(object.code, relocation) + base) & 0xFFFF;
    if (object.Window() != 0 && resolved >= kWindowEnd) {
      if (beyondWindow++ == 0) firstBeyond = relocation;
    } else if (object.Window() == 0 && resolved < kWindowBase && IsCallOrJump(object, relocation)) {
      if (intoBankZero++ == 0) firstInto = relocation;
    }
  }
  auto more = [](int count) { return count > 1 ? Printf(" (and %d more in the object)", count - 1) : std::string(); };
  if (intoBankZero > 0)
    ErrorText(Printf("%s at offset $%04X of %s (bank %d) goes to $%04X, inside bank 0's window; put .bank %d in "
                     "its source, or add +$4000 to the target%s",
                     CallOrJump(object.code[static_cast<std::size_t>(firstInto) - 1]), static_cast<unsigned>(firstInto - 1),
                     object.path, object.bank,
                     static_cast<unsigned>((WordAt(object.code, firstInto) + base) & 0xFFFF), object.bank,
                     more(intoBankZero).c_str()));
  if (beyondWindow > 0)
    ErrorText(Printf("word at offset $%04X of %s (.bank %d) resolves to $%04X, beyond the bank's window "
                     "$4000-$7FFF; drop the +$4000: the labels of a .bank object are CPU addresses%s",
                     static_cast<unsigned>(firstBeyond), object.path, object.bank,
                     static_cast<unsigned>((WordAt(object.code, firstBeyond) + base) & 0xFFFF),
                     more(beyondWindow).c_str()));
}

// A far form between two banks that are both not 0: call and jp go through
// handlers that select the target's bank and, for a call, give the caller
// its bank back. A far ld hl would select the other bank under the code
// that is running, so it is refused.
bool CLink::CheckFarReach(const ObjectRecord& object, const ExternalSymbol& external, const PublicEntry& symbol) {
  if (object.bank == 0) return true;
  for (std::uint16_t reference : external.references) {
    if (object.code[static_cast<std::size_t>(reference) - 1] != 0x21) continue;
    ErrorText(Printf("ld hl,%s in %s (bank %d) cannot reach \"%s\" in bank %d: its far form would select bank %d "
                     "under the running code; from a bank other than 0, only call and jp reach another bank",
                     external.name.text.data(), object.path, object.bank, external.name.text.data(), symbol.bank,
                     symbol.bank));
    return false;
  }
  return true;
}

// A plain word of an external symbol at `reference` in the object, which
// resolves to `resolved` (16 bits).
bool CLink::CheckPlainWord(const ObjectRecord& object, int reference, int resolved, const SymbolName& name,
                           const PublicEntry& symbol) {
  if (object.bank == 0 || symbol.bank != object.bank) return true;
  if (symbol.window != 0 && resolved >= kWindowEnd) {
    ErrorText(Printf("reference to \"%s\" in %s (bank %d) resolves to $%04X, beyond the bank's window "
                     "$4000-$7FFF; drop the +$4000: the labels of a .bank object are CPU addresses",
                     name.text.data(), object.path, object.bank, static_cast<unsigned>(resolved)));
    return false;
  }
  if (resolved < kWindowBase && IsCallOrJump(object, reference)) {
    ErrorText(Printf("%s to \"%s\" in %s (bank %d) goes to $%04X, inside bank 0's window, but \"%s\" lies in "
                     "bank %d; put .bank %d in the sources of bank %d, or write %s+$4000",
                     CallOrJump(object.code[static_cast<std::size_t>(reference) - 1]), name.text.data(), object.path,
                     object.bank, static_cast<unsigned>(resolved), name.text.data(), symbol.bank, symbol.bank,
                     symbol.bank, name.text.data()));
    return false;
  }
  return true;
}

// A plain-only reference (a word, or else a byte form) to a symbol outside
// bank 0 and the referencing object's bank.
void CLink::RefuseOtherBank(bool word, const ObjectRecord& object, const SymbolName& name,
                            const PublicEntry& symbol) {
  ErrorText(Printf("%s \"%s\" in %s (bank %d) needs bank %d; %s", word ? "reference to" : "byte form of",
                   name.text.data(), object.path, object.bank, symbol.bank,
                   word ? "only call, jp and ld hl have far forms"
                        : "a byte form reaches bank 0 and its own bank only"));
}
