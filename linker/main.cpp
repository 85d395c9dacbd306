// Vesklink: links object files into a ROM image.
#include "CommandLine.h"

// Help and version end with status 0 before a CLink exists. A usage error and a Run that returns
// false both end with status 1.
int main(int argc, char** argv) {
  LinkCommand command;
  switch (ParseCommandLine(argc, argv, command)) {
    case CommandLineResult::kHelp:
      PrintHelp();
      return 0;
    case CommandLineResult::kVersion:
      PrintVersion();
      return 0;
    case CommandLineResult::kUsage:
      PrintUsage();
      return 1;
    case CommandLineResult::kLink:
      break;
  }
  CLink link;
  return link.Run(command.targetPath, command.objectPaths, command.objectPathCount, command.options) ? 0 : 1;
}
