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
#include <climits>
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

// The 16-bit word stored low byte first at `position` of a bank.
int WordAt(const std::array<std::uint8_t, vesk::objfmt::kCodeCapacity>& bank, int position) {
  const std::size_t low = static_cast<std::size_t>(position);
  return bank[low] | (bank[low + 1] << 8);
}

// The one-byte opcodes whose 16-bit operand is the target of a call or a
// jump: jp nn, jp cc,nn, call nn and call cc,nn.
bool IsCallOpcode(unsigned opcode) { return opcode == 0xCD || (opcode & 0xE7) == 0xC4; }
bool IsJumpOpcode(unsigned opcode) { return opcode == 0xC3 || (opcode & 0xE7) == 0xC2; }

const char* CallOrJump(unsigned opcode) { return IsCallOpcode(opcode) ? "call" : "jp"; }

}  // namespace

void CLink::ErrorText(const std::string& text) { Error("%s", text.c_str()); }

// The object's line records, read from its file at the place loading found
// them. A file that cannot be read again, or that got shorter, gives no
// records: nothing in it is then taken for a call.
void CLink::ObjectRecord::ReadLineRecords() const {
  lineRecordsRead = true;
  CFile file(std::fopen(path, "rb"));
  if (!file || lineCount == 0 || lineRecordsAt > static_cast<std::size_t>(LONG_MAX) ||
      std::fseek(file.get(), static_cast<long>(lineRecordsAt), SEEK_SET) != 0)
    return;
  lineRecords.resize(static_cast<std::size_t>(lineCount) * vesk::objfmt::kLineRecordSize);
  if (std::fread(lineRecords.data(), 1, lineRecords.size(), file.get()) != lineRecords.size()) lineRecords.clear();
}

// Whether a line record says that an instruction begins at `at`. The
// assembler writes one record per instruction, in address order, and none
// for data; an object without line records answers no.
bool CLink::ObjectRecord::StartsInstruction(int at) const {
  if (!lineRecordsRead) ReadLineRecords();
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

// The words of an object that lie outside the window its labels belong in:
// how many there are of each kind, and the first of each.
struct CLink::WindowTally {
  int intoBankZero = 0;
  int beyondWindow = 0;
  int firstInto = 0;
  int firstBeyond = 0;
};

// A relocated word outside [first, first + span) of RelocateBankedWords.
void CLink::TallyOutsideWindow(const ObjectRecord& object, int relocation, WindowTally& tally) const {
  if (object.Window() != 0) {
    if (tally.beyondWindow++ == 0) tally.firstBeyond = relocation;
  } else if (IsCallOrJump(object, relocation)) {
    if (tally.intoBankZero++ == 0) tally.firstInto = relocation;
  }
}

// The object's own relocated words in a bank N >= 1, relocated by `base`:
// a call or jump of an object without a request that lands below $4000, and
// a word of a `.bank` object at $8000 or beyond, are refused. One line per
// object for each, with the first such word and how many there are. A word
// inside the window costs one comparison more than in bank 0.
void CLink::RelocateBankedWords(const ObjectRecord& object, Bank& buffer, int base) {
  const bool windowed = object.Window() != 0;
  const unsigned first = windowed ? 0u : static_cast<unsigned>(kWindowBase);
  const unsigned span = windowed ? static_cast<unsigned>(kWindowEnd) : 0x10000u - kWindowBase;
  WindowTally tally;
  // Locals, since the stores into the bank may alias anything the object holds.
  std::uint8_t* const bytes = buffer.data() + object.offset;
  const unsigned add = static_cast<unsigned>(base);
  const std::uint16_t* const end = object.localRelocations.data() + object.localRelocations.size();
  for (const std::uint16_t* next = object.localRelocations.data(); next != end; ++next) {
    // AddWord, written out so that the word is at hand for the comparison.
    std::uint8_t* const word = bytes + *next;
    const unsigned resolved = ((word[0] | (static_cast<unsigned>(word[1]) << 8)) + add) & 0xFFFFu;
    word[0] = static_cast<std::uint8_t>(resolved & 0xFFu);
    word[1] = static_cast<std::uint8_t>(resolved >> 8);
    if (resolved - first >= span) TallyOutsideWindow(object, *next, tally);
  }
  ReportOutsideWindow(object, buffer, tally);
}

void CLink::ReportOutsideWindow(const ObjectRecord& object, const Bank& buffer, const WindowTally& tally) {
  auto more = [](int count) { return count > 1 ? Printf(" (and %d more in the object)", count - 1) : std::string(); };
  auto resolvedAt = [&](int relocation) {
    return static_cast<unsigned>(WordAt(buffer, object.offset + relocation));
  };
  if (tally.intoBankZero > 0)
    ErrorText(Printf("%s at offset $%04X of %s (bank %d) goes to $%04X, inside bank 0's window; put .bank %d in "
                     "its source, or add +$4000 to the target%s",
                     CallOrJump(object.code[static_cast<std::size_t>(tally.firstInto) - 1]),
                     static_cast<unsigned>(tally.firstInto - 1), object.path, object.bank,
                     resolvedAt(tally.firstInto), object.bank, more(tally.intoBankZero).c_str()));
  if (tally.beyondWindow > 0)
    ErrorText(Printf("word at offset $%04X of %s (.bank %d) resolves to $%04X, beyond the bank's window "
                     "$4000-$7FFF; drop the +$4000: the labels of a .bank object are CPU addresses%s",
                     static_cast<unsigned>(tally.firstBeyond), object.path, object.bank,
                     resolvedAt(tally.firstBeyond), more(tally.beyondWindow).c_str()));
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
// resolves to `resolved` (16 bits). `refused` is set by a refusal; the line
// is given only for the first of the symbol's words.
bool CLink::CheckPlainWord(const ObjectRecord& object, int reference, int resolved, const SymbolName& name,
                           const PublicEntry& symbol, std::uint8_t& refused) {
  if (object.bank == 0 || symbol.bank != object.bank) return true;
  const bool beyondWindow = symbol.window != 0 && resolved >= kWindowEnd;
  const bool intoBankZero = !beyondWindow && resolved < kWindowBase && IsCallOrJump(object, reference);
  if (!beyondWindow && !intoBankZero) return true;
  if (refused != 0) return false;
  refused = 1;
  if (beyondWindow) {
    ErrorText(Printf("reference to \"%s\" in %s (bank %d) resolves to $%04X, beyond the bank's window "
                     "$4000-$7FFF; drop the +$4000: the labels of a .bank object are CPU addresses",
                     name.text.data(), object.path, object.bank, static_cast<unsigned>(resolved)));
    return false;
  }
  ErrorText(Printf("%s to \"%s\" in %s (bank %d) goes to $%04X, inside bank 0's window, but \"%s\" lies in "
                   "bank %d; put .bank %d in the sources of bank %d, or write %s+$4000",
                   CallOrJump(object.code[static_cast<std::size_t>(reference) - 1]), name.text.data(), object.path,
                   object.bank, static_cast<unsigned>(resolved), name.text.data(), symbol.bank, symbol.bank,
                   symbol.bank, name.text.data()));
  return false;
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
