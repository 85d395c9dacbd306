// The file checks and the scratch files of both programs: what kind of file
// a path or a stream is, removing a file only when it is a plain one, and
// creating a file under a fresh name that nothing else can have taken.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace vesk {

// A path the programs keep: at most 4095 characters, and the NUL.
inline constexpr std::size_t kPathCapacity = 4096;

// The path names a regular file (links followed).
bool IsRegularFile(const char* path);
// The open stream is a regular file: it has a length.
bool IsRegularStream(std::FILE* file);
// The open stream can be read as text: a regular file or a pipe.
// Directories (which fopen accepts) and devices (which never end, or wait
// for a terminal) are refused.
bool IsReadableText(std::FILE* file);
// Removes the file at `path` when it is a regular one: a device, a pipe or
// a directory of that name is never removed.
void RemoveIfRegular(const char* path);
// Creates a file under a name no file or link has: `prefix`, '.', the
// process id, '-', an attempt number and `suffix`, trying `attempts` numbers
// while the name is taken. `access` is O_RDWR or O_WRONLY. Returns the file's
// descriptor, or -1 (for any other failure at once); `name` (`capacity`
// bytes) holds the last name tried.
int CreateExclusiveFile(char* name, std::size_t capacity, const char* prefix, const char* suffix, int attempts,
                        int access, mode_t mode);
// The same, opened as a stream in `streamMode` ("w", "w+"); null when it
// could not be (the file is then removed again).
std::FILE* CreateExclusiveStream(char* name, std::size_t capacity, const char* prefix, const char* suffix,
                                 int attempts, int access, mode_t mode, const char* streamMode);

}  // namespace vesk
