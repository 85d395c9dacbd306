// Vesklink's command line: [--sym FILE] [--map FILE] TARGET OBJECT...
#pragma once

#include "Link.h"

struct LinkCommand {
  const char* targetPath = nullptr;
  const char* const* objectPaths = nullptr;
  int objectPathCount = 0;
  LinkOptions options;
};

enum class CommandLineResult {
  kLink,   // `command` is complete
  kHelp,   // --help: print the help, exit status 0
  kVersion,  // --version: print the version, exit status 0
  kUsage,  // unknown option, missing file name or too few arguments
};

// Options come before the target; "--" ends them.
CommandLineResult ParseCommandLine(int argc, const char* const* argv, LinkCommand& command);

void PrintUsage();
void PrintHelp();
void PrintVersion();
