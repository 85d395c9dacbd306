// Fuzz target: one instruction table text through the loader, then a few
// statements matched, sized and encoded against whatever it loaded.
#include <cstdint>
#include <string>

#include "Assembler.h"
#include "FuzzSupport.h"
#include "ObjectBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::fuzz::EnterQuietScratchDirectoryOnce();
  vesk::fuzz::WriteScratchFile("veskinstr.tab", std::string(reinterpret_cast<const char*>(data), size));
  CAssembler& assembler = TheAssembler();
  assembler.ResetForNewRun();
  assembler.Instructions().LoadTable("veskinstr.tab");
  assembler.SetContext(0x100, "top");
  assembler.Symbols().AddLabel("lab", 0x20, false);
  assembler.Symbols().AddExternal("ext");
  static const char* const kStatements[] = {
      "ld a,5", "jp ext", "call lab", "bit 3,b", "jr $+2", "ld hl,ext+5", "nop", "movi a,(5)",
      "go lab", "bra $", "tst 9,r", "ldx 7,y", "x", "ld (hl),ext", "add a,'q'"};
  for (const char* statement : kStatements) {
    assembler.Instructions().Size(statement);
    if (TheObjectFile().Room() > 64) assembler.Instructions().Encode(statement);
  }
  return 0;
}
