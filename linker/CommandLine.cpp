// Vesklink's command line. The options come first, then the target and the
// objects; the bare form "Vesklink target objects..." is unchanged.
#include "CommandLine.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kUsageLine = "usage: Vesklink target.vesk object.ovesk [...]";

struct OptionHelp {
  const char* spelling;
  const char* text;
};

// PrintHelp prints these rows in this order, but parsing does not read them: a new option needs a
// row here and a branch in ParseCommandLine.
const OptionHelp kOptions[] = {
    {"--sym FILE", "also write the symbol file: one line \"bb:aaaa name\" per address label"},
    {"--map FILE", "also write the map: fill of every bank, objects, labels, constants, references"},
    {"--overwrite-header", "write the header fields even over code of the first object (an image without a header)"},
    {"-q, --quiet", "print only the failure lines, no progress lines"},
    {"--help", "print this help and exit"},
    {"--version", "print the version and exit"},
    {"--", "end of the options: what follows is the target and the objects"},
};

// A lone "-" or an empty argument is no option, so it ends the option loop and becomes the target.
bool IsOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// The file name after an option, which must be there and not be empty.
bool TakeFileName(int argc, const char* const* argv, int& at, const char*& path) {
  // The name may itself start with a dash: "--sym -q" takes "-q" as the file. Leaving `at` on the
  // name lets the caller's loop step past it.
  if (at + 1 >= argc || argv[at + 1][0] == '\0') return false;
  path = argv[++at];
  return true;
}

}  // namespace

// The command keeps pointers into argv, so argv must outlive it. On any result but kLink it may be
// partly filled. A repeated --sym or --map keeps the last name.
CommandLineResult ParseCommandLine(int argc, const char* const* argv, LinkCommand& command) {
  int at = 1;
  for (; at < argc && IsOption(argv[at]); ++at) {
    const char* option = argv[at];
    if (std::strcmp(option, "--") == 0) {
      // The break skips the loop's own increment; without this step "--" would become the target.
      ++at;
      break;
    }
    // Returns at once, so arguments after it go unchecked, while an unknown option before it gives
    // kUsage.
    if (std::strcmp(option, "--help") == 0) return CommandLineResult::kHelp;
    if (std::strcmp(option, "--version") == 0) return CommandLineResult::kVersion;
    if (std::strcmp(option, "--sym") == 0) {
      if (!TakeFileName(argc, argv, at, command.options.symbolPath)) return CommandLineResult::kUsage;
    } else if (std::strcmp(option, "--map") == 0) {
      if (!TakeFileName(argc, argv, at, command.options.mapPath)) return CommandLineResult::kUsage;
    } else if (std::strcmp(option, "--overwrite-header") == 0) {
      command.options.overwriteHeader = true;
    } else if (std::strcmp(option, "-q") == 0 || std::strcmp(option, "--quiet") == 0) {
      command.options.quiet = true;
    } else {
      return CommandLineResult::kUsage;
    }
  }
  // With "Vesklink -q a.vesk b.ovesk", argc is 4 and `at` is 2: two arguments remain, the target
  // and one object.
  if (argc - at < 2) return CommandLineResult::kUsage;
  command.targetPath = argv[at];
  command.objectPaths = argv + at + 1;
  command.objectPathCount = argc - at - 1;
  return CommandLineResult::kLink;
}

#ifndef VESK_VERSION
#define VESK_VERSION "unknown"
#endif

void PrintVersion() { std::printf("Vesklink %s\n", VESK_VERSION); }

void PrintUsage() { std::printf("%s\n", kUsageLine); }

void PrintHelp() {
  std::printf("%s\n", kUsageLine);
  std::printf("options, before the target:\n");
  for (const OptionHelp& option : kOptions) {
    // A spelling wider than its column stands on a line of its own.
    if (std::strlen(option.spelling) > 12)
      std::printf("  %s\n  %-12s %s\n", option.spelling, "", option.text);
    else
      std::printf("  %-12s %s\n", option.spelling, option.text);
  }
  std::printf("exit status: 0 when the image was written, 1 otherwise (after a failed link\n"
              "the image file may exist but is empty)\n");
}
