// The map: a summary of the fill of every bank of the image, then per bank
// its objects in placement order with their address labels and the free gap
// at its end, then the constants of every object and the references that the
// resolver rewrote. Every line begins with a keyword, so that scripts can
// read it; a path comes last on its line. The format is described in
// docs/map-format.md.
#include <algorithm>

#include "Link.h"

namespace {

constexpr int kBarLength = 16;

// One '#' per 1024 bytes used, rounded down, then '.' up to 16 characters.
std::string FillBar(int used, int bankSize) {
  int filled = used * kBarLength / bankSize;
  std::string bar(static_cast<std::size_t>(kBarLength), '.');
  for (int i = 0; i < filled; ++i) bar[static_cast<std::size_t>(i)] = '#';
  return bar;
}

unsigned Hex16(long value) { return static_cast<unsigned>(value) & 0xFFFFu; }

}  // namespace

// Bytes of a bank taken by its objects, which lie one after the other from
// offset 0; 0 for a filler bank.
int CLink::BankUse(int bank) const {
  int used = 0;
  for (const auto& object : objects)
    if (object->bank == bank) used = std::max(used, object->offset + static_cast<int>(object->code.size()));
  return used;
}

bool CLink::WriteMap(std::FILE* file) const {
  std::vector<PlacedLabel> labels = SortedLabels();
  std::fprintf(file, "; map of %s\n", ImageName());
  WriteMapSummary(file);
  WriteMapBanks(file, labels);
  WriteMapConstants(file);
  WriteMapReferences(file);
  return std::ferror(file) == 0;
}

void CLink::WriteMapSummary(std::FILE* file) const {
  int used = 0;
  for (int bank = 0; bank < imageBankCount; ++bank) used += BankUse(bank);
  std::fprintf(file, "\nbanks %d  used %d  free %d\n", imageBankCount, used, imageBankCount * kBankSize - used);
  for (int bank = 0; bank < imageBankCount; ++bank) {
    int bankUsed = BankUse(bank);
    std::fprintf(file, "bank %02x  %5d used  %5d free  [%s]\n", static_cast<unsigned>(bank), bankUsed,
                 kBankSize - bankUsed, FillBar(bankUsed, kBankSize).c_str());
  }
}

// A range is written as its first and last CPU address; one of 0 bytes
// shows its first address twice.
void CLink::WriteMapBanks(std::FILE* file, const std::vector<PlacedLabel>& sortedLabels) const {
  // The labels grouped by object, each group still in address order.
  std::vector<PlacedLabel> labels = sortedLabels;
  std::stable_sort(labels.begin(), labels.end(),
                   [](const PlacedLabel& a, const PlacedLabel& b) { return a.object < b.object; });
  // The objects in placement order: by bank, then offset.
  std::vector<const ObjectRecord*> placed;
  placed.reserve(objects.size());
  for (const auto& object : objects) placed.push_back(object.get());
  std::stable_sort(placed.begin(), placed.end(), [](const ObjectRecord* a, const ObjectRecord* b) {
    return a->bank != b->bank ? a->bank < b->bank : a->offset < b->offset;
  });
  auto nextPlaced = placed.begin();
  for (int bank = 0; bank < imageBankCount; ++bank) {
    std::fprintf(file, "\nbank %02x\n", static_cast<unsigned>(bank));
    for (; nextPlaced != placed.end() && (*nextPlaced)->bank == bank; ++nextPlaced) {
      const ObjectRecord* object = *nextPlaced;
      int size = static_cast<int>(object->code.size());
      int first = CpuAddress(bank, object->offset);
      int last = CpuAddress(bank, object->offset + (size > 0 ? size - 1 : 0));
      std::fprintf(file, "  object %04x-%04x  %5d  %s\n", static_cast<unsigned>(first),
                   static_cast<unsigned>(last), size, object->path);
      WriteMapPlacement(file, *object);
      // The labels of this object: a group found by its index.
      std::size_t next = static_cast<std::size_t>(
          std::lower_bound(labels.begin(), labels.end(), object->index,
                           [](const PlacedLabel& label, int index) { return label.object < index; }) -
          labels.begin());
      while (next < labels.size() && labels[next].object == object->index) {
        const SymbolRecord& symbol = object->symbols[static_cast<std::size_t>(labels[next].symbol)];
        std::fprintf(file, "    label %02x:%04x %s\n", static_cast<unsigned>(bank),
                     static_cast<unsigned>(labels[next].address), DisplayName(*object, symbol).c_str());
        ++next;
      }
    }
    int used = BankUse(bank);
    int free = kBankSize - used;
    int first = CpuAddress(bank, used);
    int last = CpuAddress(bank, free > 0 ? kBankSize - 1 : used);
    std::fprintf(file, "  free   %04x-%04x  %5d\n", static_cast<unsigned>(first), static_cast<unsigned>(last), free);
  }
}

// How the object came to its place: the bank it names (or none), and for
// one without a request that did not fit in the rest of a bank, that bank,
// the bytes it needed and the bytes that were free there.
void CLink::WriteMapPlacement(std::FILE* file, const ObjectRecord& object) const {
  if (object.requestedBank == kNoRequest)
    std::fprintf(file, "    request none\n");
  else
    std::fprintf(file, "    request %02x\n", static_cast<unsigned>(object.requestedBank));
  if (object.passedBank >= 0)
    std::fprintf(file, "    newbank %02x  %5d needed  %5d free\n", static_cast<unsigned>(object.passedBank),
                 static_cast<int>(object.code.size()), object.passedFree);
}

// A constant's value as the program sees it: a relocatable one moved by its
// object's offset in the bank (and the window of a .bank object), as the
// linker relocates it; one based on an external symbol shows its addend and
// that symbol's name.
void CLink::WriteMapConstants(std::FILE* file) const {
  std::fprintf(file, "\nconstants\n");
  for (const auto& object : objects) {
    std::fprintf(file, "  object %s\n", object->path);
    for (const SymbolRecord& symbol : object->symbols) {
      if (symbol.flags & vesk::objfmt::kSymbolLabel) continue;
      long value = symbol.value;
      if (symbol.flags & vesk::objfmt::kSymbolRelocatable)
        value = (value + object->offset + object->Window()) & 0xFFFF;
      std::fprintf(file, "    const %04x %ld %s", Hex16(value), value, DisplayName(*object, symbol).c_str());
      if (symbol.flags & vesk::objfmt::kSymbolExternalBased)
        std::fprintf(file, " + %s", std::string(object->Name(symbol.external)).c_str());
      std::fprintf(file, "\n");
    }
  }
}

void CLink::WriteMapReferences(std::FILE* file) const {
  std::fprintf(file, "\nreferences\n");
  for (const LinkedReference& reference : linkedReferences) {
    std::fprintf(file, "  %s %02x:%04x %s %02x:%04x %s\n", reference.kind, static_cast<unsigned>(reference.bank),
                 static_cast<unsigned>(reference.address), reference.symbol.text.data(),
                 static_cast<unsigned>(reference.symbolBank), static_cast<unsigned>(reference.symbolAddress),
                 objects[static_cast<std::size_t>(reference.object)]->path);
  }
}
