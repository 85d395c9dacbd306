// Veskasm: assembles one source file into one relocatable object file.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "Assembler.h"

namespace {

// The instruction table lies beside the running executable (the real
// binary, so that a symbolic link to Veskasm still finds it).
void BuildTablePath(char* path, size_t capacity) {
  static const char kTable[] = "veskinstr.tab";
  ssize_t length = readlink("/proc/self/exe", path, capacity - 1);
  if (length <= 0 || static_cast<size_t>(length) >= capacity - sizeof kTable) {
    memcpy(path, kTable, sizeof kTable);
    return;
  }
  path[length] = '\0';
  char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    memcpy(path, kTable, sizeof kTable);
    return;
  }
  memcpy(slash + 1, kTable, sizeof kTable);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: Veskasm source.asm object.ovesk\n", stdout);
    return 1;
  }
  static char tablePath[PATH_MAX + 32];
  BuildTablePath(tablePath, sizeof tablePath);
  bool written = TheAssembler().Assemble(tablePath, argv[1], argv[2], true);
  return written ? 0 : 1;
}
