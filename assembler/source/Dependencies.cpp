#include "Dependencies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "FileHelpers.h"
#include "TextReader.h"

namespace {

// Make reads a blank as a separator, '$' as a variable and '#' as a
// comment; each is escaped the way make undoes it.
void PutEscaped(FILE* f, const char* path) {
  for (const char* p = path; *p; ++p) {
    if (*p == '$')
      fputc('$', f);
    else if (*p == ' ' || *p == '\t' || *p == '#')
      fputc('\\', f);
    fputc(*p, f);
  }
}

}  // namespace

const char* CDependencies::Path(int i) const { return pathPool_ + pathOffsets_[i]; }

void CDependencies::Clear(bool recording) {
  Discard();
  recording_ = recording;
  poolUsed_ = 0;
  count_ = 0;
  overflowed_ = false;
}

void CDependencies::Add(const char* path) {
  if (!recording_) return;
  for (int i = 0; i < count_; ++i)
    if (strcmp(Path(i), path) == 0) return;
  size_t length = strlen(path) + 1;
  if (count_ == kMaxPaths || poolUsed_ + length > sizeof pathPool_) {
    overflowed_ = true;
    return;
  }
  memcpy(pathPool_ + poolUsed_, path, length);
  pathOffsets_[count_++] = static_cast<int32_t>(poolUsed_);
  poolUsed_ += length;
}

bool CDependencies::WriteRule(FILE* f, const char* objectPath, bool phonyTargets) const {
  PutEscaped(f, objectPath);
  fputc(':', f);
  for (int i = 0; i < count_; ++i) {
    fputs(i == 0 ? " " : " \\\n  ", f);
    PutEscaped(f, Path(i));
  }
  fputc('\n', f);
  for (int i = 1; phonyTargets && i < count_; ++i) {
    fputc('\n', f);
    PutEscaped(f, Path(i));
    fputs(":\n", f);
  }
  return fflush(f) == 0 && !ferror(f);
}

bool CDependencies::Prepare(const char* path, const char* objectPath, bool phonyTargets) {
  Discard();
  // A list that could not hold every file would make a rule that misses one.
  if (overflowed_) return false;
  CopyText(target_, sizeof target_, path);
  if (strlen(path) >= sizeof target_) return false;
  // The rename would put a plain file in place of a device or a pipe.
  struct stat info {};
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return false;
  const int fd = vesk::CreateExclusiveFile(temporary_, sizeof temporary_, target_, ".tmp", 100, O_WRONLY, 0666);
  if (fd < 0) return false;
  CFile file(fdopen(fd, "w"));
  if (!file) close(fd);
  bool ok = file && WriteRule(file.get(), objectPath, phonyTargets);
  ok = file.Close() && ok;
  if (!ok) {
    unlink(temporary_);
    return false;
  }
  prepared_ = true;
  return true;
}

bool CDependencies::Commit() {
  if (!prepared_) return false;
  prepared_ = false;
  if (rename(temporary_, target_) == 0) return true;
  unlink(temporary_);
  return false;
}

void CDependencies::Discard() {
  if (prepared_) unlink(temporary_);
  prepared_ = false;
}
