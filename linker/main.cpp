// Vesklink: links object files into a ROM image.
#include <cstdio>

#include "Link.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: Vesklink target.vesk object.ovesk [...]\n");
    return 1;
  }
  CLink link;
  return link.Run(argv[1], argv + 2, argc - 2) ? 0 : 1;
}
