// Fuzz target: one instruction table text through the loader, then a few
// statements matched, sized and encoded against whatever it loaded.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Assembly.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::fuzz::EnterQuietScratchDirectoryOnce();
  vesk::fuzz::WriteScratchFile("veskinstr.tab", std::string(reinterpret_cast<const char*>(data), size));
  auto storage = std::make_unique<CAssemblyStorage>();
  CAssembly assembly(*storage);
  assembly.Instructions().LoadTable("veskinstr.tab", assembly.Diagnostics());
  assembly.Position().Advance(0x100);
  assembly.Position().SetTopLabel("top", strlen("top"));
  assembly.Symbols().AddLabel("lab", 0x20, false, "top");
  assembly.Symbols().AddExternal("ext", "top");
  static const char* const kStatements[] = {
      "ld a,5", "jp ext", "call lab", "bit 3,b", "jr $+2", "ld hl,ext+5", "nop", "movi a,(5)",
      "go lab", "bra $", "tst 9,r", "ldx 7,y", "x", "ld (hl),ext", "add a,'q'"};
  // Each statement's place is its index: the encoding takes up the match its
  // sizing kept.
  uint32_t place = 0;
  for (const char* statement : kStatements) {
    assembly.Encoder().Size(statement, place);
    if (assembly.Object().Room() > 64) assembly.Encoder().Encode(statement, place);
    ++place;
  }
  return 0;
}
