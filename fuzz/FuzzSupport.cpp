/*
 * Gives fuzz targets a scratch directory; relative file names land there only after it is entered.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesk::fuzz {

bool EnterQuietScratchDirectoryOnce() {
  static bool entered = false;
  if (entered) return false;
  entered = true;
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/vesk-fuzz-XXXXXX";
  // mkdtemp replaces the X's in dir's own buffer, so chdir gets the finished name.
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) abort();
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return true;
}

void WriteScratchFile(const std::string& name, const std::string& contents) {
  // Mode "wb" truncates, so a shorter input keeps no tail of a longer one.
  FILE* f = fopen(name.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);
}

}  // namespace vesk::fuzz
