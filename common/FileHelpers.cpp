/*
 * Judges file types with stat and fstat, a failed call counting as a no, and creates scratch files
 * by trying numbered names. The stream creator wraps the descriptor one and hands the descriptor
 * to the stream.
 */
#include "FileHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {

bool IsRegularFile(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool IsRegularStream(std::FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsReadableText(std::FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

void RemoveIfRegular(const char* path) {
  if (IsRegularFile(path)) unlink(path);
}

int CreateExclusiveFile(char* name, std::size_t capacity, const char* prefix, const char* suffix, int attempts,
                        int access, mode_t mode) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // With prefix "out", process id 812 and suffix ".tmp", the names run "out.812-0.tmp",
    // "out.812-1.tmp" and so on.
    std::snprintf(name, capacity, "%s.%ld-%d%s", prefix, static_cast<long>(getpid()), attempt, suffix);
    // O_EXCL makes the test for a taken name and the creation one step, so no other process can
    // slip in between.
    const int fd = open(name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::FILE* CreateExclusiveStream(char* name, std::size_t capacity, const char* prefix, const char* suffix,
                                 int attempts, int access, mode_t mode, const char* streamMode) {
  const int fd = CreateExclusiveFile(name, capacity, prefix, suffix, attempts, access, mode);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, streamMode);
  if (file == nullptr) {
    // A failed fdopen leaves the descriptor open, so it would leak without this close.
    close(fd);
    unlink(name);
  }
  return file;
}

}  // namespace vesk
