// Veskasm: assembles one source file into one relocatable object file.
//
//   Veskasm [OPTIONS] SOURCE OBJECT
//
// Options come before the source; "--" ends them. A wrong command line
// prints the usage line and fails without touching any file.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "Assembly.h"
#include "Lexical.h"
#include "Options.h"

#ifndef VESK_VERSION
#define VESK_VERSION "unknown"
#endif

namespace {

// The one assembly of the process, constant-initialised: its storage lies
// in zeroed memory that no code runs over before main, and a run touches
// only the pages it fills.
constinit CAssemblyStorage g_storage;
constinit CAssembly g_assembly(g_storage);

const char kUsage[] = "usage: Veskasm source.asm object.ovesk\n";

const char kOptionHelp[] =
    "       Veskasm [options] source.asm object.ovesk\n"
    "Options (before the source; -- ends them):\n"
    "  -l, --listing FILE  write a listing of the assembled lines to FILE\n"
    "  -M, --deps FILE     write a make rule naming every file read to FILE\n"
    "      --phony         with --deps: add an empty rule for each file but the source\n"
    "  -I DIR              look for #include and .incbin files in DIR as well (repeatable)\n"
    "  -D NAME[=VALUE]     define the constant NAME (VALUE defaults to 1) (repeatable)\n"
    "  -q, --quiet         print only the diagnostics, no progress lines\n"
    "      --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "Exit status: 0 when the object was written, 1 otherwise. The object is written\n"
    "only when the source has no errors and no warnings: a warning stops it too.\n";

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

enum class Outcome { kAssemble, kHelp, kVersion, kUsage, kRefused };

struct CommandLine {
  CAssemblyOptions options;
  const char* files[2] = {};
  int fileCount = 0;
};

// A -D name is an ordinary constant name; its value goes on one source line,
// so it may hold neither a line break nor a ';' (which would cut it short).
const char* DefineProblem(const char* definition) {
  const char* equals = strchr(definition, '=');
  size_t nameLength = equals ? static_cast<size_t>(equals - definition) : strlen(definition);
  if (nameLength == 0 || !IsGlobalNameStart(definition[0]))
    return "the name must start with a letter or '_'";
  for (size_t i = 0; i < nameLength; ++i)
    if (!IsGlobalNameChar(definition[i])) return "the name may hold only letters, digits and '_'";
  if (nameLength > static_cast<size_t>(kNameMax)) return "the name is longer than 63 characters";
  if (equals == nullptr) return nullptr;
  const char* value = equals + 1;
  if (*value == '\0') return "the value is empty";
  if (strlen(value) > 900) return "the value is longer than 900 characters";
  for (const char* p = value; *p; ++p)
    if (*p == ';' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
      return "the value may hold no ';' and no control character";
  return nullptr;
}

bool AddDefine(CAssemblyOptions& options, const char* definition) {
  if (const char* problem = DefineProblem(definition)) {
    printf("Veskasm: invalid option -D %s: %s\n", definition, problem);
    return false;
  }
  if (options.defineCount == CAssemblyOptions::kMaxDefines) {
    printf("Veskasm: too many -D options (max of %d)\n", CAssemblyOptions::kMaxDefines);
    return false;
  }
  options.defines[options.defineCount++] = definition;
  return true;
}

bool AddIncludeDir(CAssemblyOptions& options, const char* dir) {
  if (options.includeDirCount == CAssemblyOptions::kMaxIncludeDirs) {
    printf("Veskasm: too many -I options (max of %d)\n", CAssemblyOptions::kMaxIncludeDirs);
    return false;
  }
  options.includeDirs[options.includeDirCount++] = dir;
  return true;
}

// Matches `arg` against an option that takes a value, written as
// "-x VALUE", "-xVALUE", "--long VALUE" or "--long=VALUE". Sets `value` (null
// when the value is missing) and returns true when `arg` is that option.
bool TakesValue(const char* arg, char shortName, const char* longName, int& index, int argc,
                char** argv, const char*& value) {
  const char* attached = nullptr;
  if (shortName != '\0' && arg[0] == '-' && arg[1] == shortName) {
    attached = arg + 2;
  } else if (longName != nullptr && strncmp(arg, longName, strlen(longName)) == 0) {
    attached = arg + strlen(longName);
    if (*attached == '=')
      ++attached;
    else if (*attached != '\0')
      return false;
  } else {
    return false;
  }
  if (*attached != '\0') {
    value = attached;
  } else {
    value = index + 1 < argc ? argv[++index] : nullptr;
  }
  return true;
}

// One option at argv[index]; advances `index` past its value.
Outcome ParseOption(CommandLine& line, int& index, int argc, char** argv) {
  const char* arg = argv[index];
  const char* value = nullptr;
  if (strcmp(arg, "--help") == 0) return Outcome::kHelp;
  if (strcmp(arg, "--version") == 0) return Outcome::kVersion;
  if (strcmp(arg, "--phony") == 0) {
    line.options.phonyTargets = true;
    return Outcome::kAssemble;
  }
  if (strcmp(arg, "-q") == 0 || strcmp(arg, "--quiet") == 0) {
    line.options.quiet = true;
    return Outcome::kAssemble;
  }
  if (TakesValue(arg, 'l', "--listing", index, argc, argv, value)) {
    line.options.listingPath = value;
  } else if (TakesValue(arg, 'M', "--deps", index, argc, argv, value)) {
    line.options.depsPath = value;
  } else if (TakesValue(arg, 'I', nullptr, index, argc, argv, value)) {
    if (value != nullptr && !AddIncludeDir(line.options, value)) return Outcome::kRefused;
  } else if (TakesValue(arg, 'D', nullptr, index, argc, argv, value)) {
    if (value != nullptr && !AddDefine(line.options, value)) return Outcome::kRefused;
  } else {
    return Outcome::kUsage;
  }
  if (value == nullptr || *value == '\0') return Outcome::kUsage;
  return Outcome::kAssemble;
}

Outcome Parse(CommandLine& line, int argc, char** argv) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && line.fileCount == 0 && arg[0] == '-' && arg[1] != '\0') {
      if (strcmp(arg, "--") == 0) {
        optionsEnded = true;
        continue;
      }
      Outcome outcome = ParseOption(line, i, argc, argv);
      if (outcome != Outcome::kAssemble) return outcome;
      continue;
    }
    if (line.fileCount == 2) return Outcome::kUsage;
    line.files[line.fileCount++] = arg;
  }
  return line.fileCount == 2 ? Outcome::kAssemble : Outcome::kUsage;
}

bool SameFile(const char* a, const char* b) {
  if (strcmp(a, b) == 0) return true;
  struct stat infoA {};
  struct stat infoB {};
  return stat(a, &infoA) == 0 && stat(b, &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

// The object, the listing and the dependency rule are written over
// whatever file they name: refuse a name that is also the instruction
// table, the source, or another of them.
bool OutputsApart(const CommandLine& line, const char* tablePath) {
  struct Role {
    const char* what;
    const char* path;
  };
  const Role roles[] = {{"instruction table", tablePath},
                        {"source file", line.files[0]},
                        {"object file", line.files[1]},
                        {"listing file", line.options.listingPath},
                        {"dependency file", line.options.depsPath}};
  for (int added = 2; added < 5; ++added) {
    if (roles[added].path == nullptr) continue;
    for (int other = 0; other < added; ++other) {
      if (roles[other].path == nullptr || !SameFile(roles[added].path, roles[other].path)) continue;
      printf("Veskasm: the %s \"%s\" is also the %s\n", roles[added].what, roles[added].path,
             roles[other].what);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static CommandLine line;
  switch (Parse(line, argc, argv)) {
    case Outcome::kHelp:
      fputs(kUsage, stdout);
      fputs(kOptionHelp, stdout);
      return 0;
    case Outcome::kVersion:
      fputs("Veskasm " VESK_VERSION "\n", stdout);
      return 0;
    case Outcome::kRefused:
    case Outcome::kUsage:
      fputs(kUsage, stdout);
      return 1;
    case Outcome::kAssemble:
      break;
  }
  static char tablePath[PATH_MAX + 32];
  BuildTablePath(tablePath, sizeof tablePath);
  if (!OutputsApart(line, tablePath)) return 1;
  g_assembly.SetOptions(line.options);
  bool written = g_assembly.Assemble(tablePath, line.files[0], line.files[1]);
  return written ? 0 : 1;
}
