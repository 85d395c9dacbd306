// The run of Vesklink: console output, loading, the target file and the
// build, with the release of everything at the end.
#include "Link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

CFileHolder::~CFileHolder() {
  if (file != nullptr) std::fclose(file);
}

bool CFileHolder::Close() {
  if (file == nullptr) return false;
  bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  bool closed = std::fclose(file) == 0;
  file = nullptr;
  return flushed && closed;
}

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

}  // namespace

void CLink::Error(const char* format, const char* argument) {
  std::printf("Linker: %s\n", FormatMessage(format, argument).c_str());
  errorFlag = true;
}

void CLink::Info(const char* format, const char* argument) {
  std::printf("%s\n", FormatMessage(format, argument).c_str());
}

bool CLink::Run(const char* targetPath, const char* const* objectPaths, int objectPathCount) {
  errorFlag = false;
  imagePath = targetPath;
  if (objectPathCount > kMaxObjects) {
    Error("%s", "too many object files (max of 256)");
    return false;
  }
  if (!LoadObjects(objectPaths, objectPathCount)) return false;

  CFileHolder target(std::fopen(targetPath, "wb"));
  if (!target.IsOpen()) {
    Error("cannot open output file: %s", targetPath);
    return false;
  }
  Info("Writing ROM image %s", targetPath);
  bool written = Build(target.Get());
  bool closed = target.Close();
  if (written && !closed) {
    Error("cannot write output file: %s", targetPath);
    written = false;
  }
  // A failed link leaves the target empty; after a write error (a full
  // disk) the cut image goes too, so that nothing looks like a good image.
  if (!written) EmptyIfRegularFile(targetPath);
  banks.clear();
  objects.clear();
  publicTable = {};
  publicIndex = {};
  return written;
}
