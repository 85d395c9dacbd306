// Fuzz target: one or several object files through the linker's loading
// (symbol section included), placement, resolution, image output and the
// symbol file and map. The input holds the objects one
// after the other, separated by the four bytes "VSKO".
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::fuzz::EnterQuietScratchDirectoryOnce();
  static const std::string kSeparator = "VSKO";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  size_t start = 0;
  while (names.size() < 8) {
    size_t end = input.find(kSeparator, start);
    std::string name = "obj" + std::to_string(names.size()) + ".ovesk";
    vesk::fuzz::WriteScratchFile(name, input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    names.push_back(name);
    if (end == std::string::npos) break;
    start = end + kSeparator.size();
  }
  std::vector<const char*> paths;
  for (const auto& n : names) paths.push_back(n.c_str());
  // The side files too, so that their writers see every object that links.
  LinkOptions options;
  options.symbolPath = "out.sym";
  options.mapPath = "out.map";
  CLink link;
  link.Run("out.vesk", paths.data(), static_cast<int>(paths.size()), options);
  fflush(stdout);
  return 0;
}
