// The symbol file: one line "bb:aaaa name" per address label, sorted by
// bank, then CPU address, then definition order, after a comment line that
// names the image. A local label is written Parent.local, its local part
// without the '@'.
#include <algorithm>
#include <cstring>

#include "Link.h"

// Where the CPU sees an offset of a bank while that bank is mapped: bank 0
// at $0000, every other bank at $4000.
int CLink::CpuAddress(int bank, int offset) {
  int address = bank == 0 ? offset : 0x4000 + offset;
  return address & 0xFFFF;
}

// Every address label of every object with its bank and CPU address, in
// the order of the symbol file; labels that share an address keep their
// definition order (objects in command-line order, then the object's own
// order).
std::vector<CLink::PlacedLabel> CLink::SortedLabels() const {
  std::size_t count = 0;
  for (const auto& object : objects)
    for (const SymbolRecord& symbol : object->symbols) count += (symbol.flags & vesk::objfmt::kSymbolLabel) ? 1 : 0;
  std::vector<PlacedLabel> labels;
  labels.reserve(count);
  for (const auto& object : objects) {
    for (std::size_t i = 0; i < object->symbols.size(); ++i) {
      const SymbolRecord& symbol = object->symbols[i];
      if (!(symbol.flags & vesk::objfmt::kSymbolLabel)) continue;
      PlacedLabel label;
      label.bank = object->bank;
      label.address = CpuAddress(object->bank, object->offset + symbol.value);
      label.object = object->index;
      label.symbol = static_cast<int>(i);
      labels.push_back(label);
    }
  }
  std::stable_sort(labels.begin(), labels.end(), [](const PlacedLabel& a, const PlacedLabel& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.address < b.address;
  });
  return labels;
}

// The name as debuggers show it: Parent.local for a local name.
std::string CLink::DisplayName(const ObjectRecord& object, const SymbolRecord& symbol) const {
  std::string_view name = object.Name(symbol.name);
  if (!(symbol.flags & vesk::objfmt::kSymbolLocal)) return std::string(name);
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  std::string shown(object.Name(symbol.parent));
  shown.append(".").append(name);
  return shown;
}

// The image's file name without its directory: the name of the program.
const char* CLink::ImageName() const {
  const char* slash = std::strrchr(imagePath, '/');
  return slash != nullptr ? slash + 1 : imagePath;
}

bool CLink::WriteSymbolFile(std::FILE* file) const {
  std::fprintf(file, "; symbols of %s\n", ImageName());
  for (const PlacedLabel& label : SortedLabels()) {
    const ObjectRecord& object = *objects[static_cast<std::size_t>(label.object)];
    const SymbolRecord& symbol = object.symbols[static_cast<std::size_t>(label.symbol)];
    std::fprintf(file, "%02x:%04x %s\n", static_cast<unsigned>(label.bank), static_cast<unsigned>(label.address),
                 DisplayName(object, symbol).c_str());
  }
  return std::ferror(file) == 0;
}
