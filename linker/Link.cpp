// The run of Vesklink: console output, loading, the target file and the
// build, with the release of everything at the end.
#include "Link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Formats a message with its one string argument. The text is as long as it
// needs to be, so that long paths are printed whole.
std::string FormatMessage(const char* format, const char* argument) {
  int length = std::snprintf(nullptr, 0, format, argument);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, argument);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void EmptyIfRegularFile(const char* path) {
  struct stat info {};
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size != 0) {
    if (truncate(path, 0) != 0) std::printf("Linker: cannot write output file: %s\n", path);
  }
}

// The absolute path with every directory that exists resolved.
bool ResolvedPath(const char* path, std::filesystem::path& resolved) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) resolved = std::filesystem::weakly_canonical(absolute, error);
  return !error;
}

// Two paths that name one file, whether it exists or not yet: one file
// under two names, or two spellings of one path ("out.vesk", "./out.vesk")
// of a file that the link has still to create.
bool SameFile(const char* first, const char* second) {
  if (std::strcmp(first, second) == 0) return true;
  struct stat a {};
  struct stat b {};
  if (stat(first, &a) == 0 && stat(second, &b) == 0) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  std::filesystem::path firstPath;
  std::filesystem::path secondPath;
  return ResolvedPath(first, firstPath) && ResolvedPath(second, secondPath) && firstPath == secondPath;
}

}  // namespace

void CLink::Error(const char* format, const char* argument) {
  std::printf("Linker: %s\n", FormatMessage(format, argument).c_str());
  errorFlag = true;
}

void CLink::Info(const char* format, const char* argument) {
  if (quiet) return;
  std::printf("%s\n", FormatMessage(format, argument).c_str());
}

// An image named like an object, or like any object file, is the mistake
// of a forgotten image name (`Vesklink a.ovesk b.ovesk`): the first object
// would be replaced. Refused before anything is read or written.
bool CLink::CheckTarget(const char* targetPath, const char* const* objectPaths, int objectPathCount) {
  const char* problem = nullptr;
  for (int i = 0; i < objectPathCount && problem == nullptr; ++i)
    if (SameFile(targetPath, objectPaths[i])) problem = "the image is also an object file: %s";
  const std::size_t length = std::strlen(targetPath);
  if (problem == nullptr && length >= 6 && std::strcmp(targetPath + length - 6, ".ovesk") == 0)
    problem = "the image name ends in .ovesk: %s";
  if (problem == nullptr) return true;
  Error(FormatMessage("%s (the image comes first: Vesklink image.vesk object.ovesk ...)", problem).c_str(),
        targetPath);
  return false;
}

// A side file that is the image, an object or the other side file would
// destroy what the link reads or writes.
bool CLink::CheckSideFile(const char* path, const char* what, const char* targetPath,
                          const char* const* objectPaths, int objectPathCount, const char* otherSide) {
  if (path == nullptr) return true;
  bool clash = SameFile(path, targetPath) || (otherSide != nullptr && SameFile(path, otherSide));
  for (int i = 0; i < objectPathCount && !clash; ++i) clash = SameFile(path, objectPaths[i]);
  if (!clash) return true;
  Error(FormatMessage("%s is also the image or an object: %%s", what).c_str(), path);
  return false;
}

// Opens, writes and closes one side file; false after its error line. A
// side file adds no console line of its own: a link with options prints
// what the bare link prints.
bool CLink::WriteSideFile(const char* path, const char* what, bool (CLink::*writer)(std::FILE*) const) {
  if (path == nullptr) return true;
  CFile file(std::fopen(path, "wb"));
  if (!file) {
    Error(FormatMessage("cannot open %s: %%s", what).c_str(), path);
    return false;
  }
  bool written = (this->*writer)(file.get());
  if (!file.Close() || !written) {
    Error(FormatMessage("cannot write %s: %%s", what).c_str(), path);
    return false;
  }
  return true;
}

bool CLink::Run(const char* targetPath, const char* const* objectPaths, int objectPathCount,
                const LinkOptions& options) {
  errorFlag = false;
  imagePath = targetPath;
  overwriteHeader = options.overwriteHeader;
  quiet = options.quiet;
  if (objectPathCount > kMaxObjects) {
    Error("%s", "too many object files (max of 256)");
    return false;
  }
  // Labels and constants are kept only for the side files that show them;
  // without those, their records are checked and let go.
  keepSymbols = options.symbolPath != nullptr || options.mapPath != nullptr;
  if (!CheckTarget(targetPath, objectPaths, objectPathCount)) return false;
  if (!LoadObjects(objectPaths, objectPathCount)) return false;
  if (!CheckSideFile(options.symbolPath, "symbol file", targetPath, objectPaths, objectPathCount,
                     options.mapPath) ||
      !CheckSideFile(options.mapPath, "map file", targetPath, objectPaths, objectPathCount, nullptr))
    return false;

  CFile target(std::fopen(targetPath, "wb"));
  if (!target) {
    Error("cannot open output file: %s", targetPath);
    return false;
  }
  Info("Writing ROM image %s", targetPath);
  bool written = Build(target.get());
  bool closed = target.Close();
  if (written && !closed) {
    Error("cannot write output file: %s", targetPath);
    written = false;
  }
  // The side files describe the image just written, so they come only
  // after it.
  written = written && WriteSideFile(options.symbolPath, "symbol file", &CLink::WriteSymbolFile) &&
            WriteSideFile(options.mapPath, "map file", &CLink::WriteMap);
  // A failed link leaves the target and the side files empty; after a write
  // error (a full disk) the cut files go too, so that nothing looks like a
  // good image or a description of one.
  if (!written) {
    EmptyIfRegularFile(targetPath);
    if (options.symbolPath != nullptr) EmptyIfRegularFile(options.symbolPath);
    if (options.mapPath != nullptr) EmptyIfRegularFile(options.mapPath);
  }
  banks.clear();
  objects.clear();
  publicTable = {};
  publicIndex = {};
  linkedReferences = {};
  return written;
}
