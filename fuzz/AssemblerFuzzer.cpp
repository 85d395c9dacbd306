// Fuzz target: one source text through the whole assembly (preprocessor,
// both passes, object writer) with the shipped instruction table. The
// source can reach an included file and a binary file in its directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Assembly.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (vesk::fuzz::EnterQuietScratchDirectoryOnce()) {
    vesk::fuzz::WriteScratchFile("inc.asm", "k = 3\nlabel2: .db 1,2\n");
    vesk::fuzz::WriteScratchFile("data.bin", std::string("\x01\x02\x03\xFF", 4));
  }
  vesk::fuzz::WriteScratchFile("src.asm", std::string(reinterpret_cast<const char*>(data), size));
  // A fresh assembly per input, as a process starts with it.
  auto storage = std::make_unique<CAssemblyStorage>();
  CAssembly assembly(*storage);
  assembly.Assemble(VESK_TABLE_PATH, "src.asm", "out.ovesk");
  fflush(stdout);
  return 0;
}
