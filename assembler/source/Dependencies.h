// CDependencies: every file one assembly read (the source, its included
// files, the .incbin files), each once, as the path it was opened by; and
// the make rule that --deps writes from them:
//
//   OBJECT: SOURCE FILE...
//   FILE:                      (with --phony, one per file but the source)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "FileHelpers.h"

class CDependencies {
 public:
  static constexpr int kMaxPaths = 4096;  // paths recorded: the source, what it includes, .incbin files
  static constexpr size_t kPathPool = 262144;

  // Empties the list; paths are recorded only while `recording` is set
  // (when a rule was asked for).
  void Clear(bool recording = false);
  // Records a path that was opened and read; a path already recorded is
  // not recorded again.
  void Add(const char* path);

  // Writes the rule into a fresh file beside `path`, to be moved into place
  // by Commit once the object is written (so that no run leaves a cut rule,
  // or a rule without its object). False when it cannot be written.
  bool Prepare(const char* path, const char* objectPath, bool phonyTargets);
  bool Commit();
  void Discard();

  int Count() const { return count_; }
  const char* Path(int i) const;

 private:
  bool WriteRule(FILE* f, const char* objectPath, bool phonyTargets) const;

  // The paths lie in one pool, in the zeroed storage of the assembly: a run
  // that records none never touches its pages.
  char pathPool_[kPathPool] = {};
  int32_t pathOffsets_[kMaxPaths] = {};
  size_t poolUsed_ = 0;
  int count_ = 0;
  bool overflowed_ = false;
  bool recording_ = false;
  char target_[vesk::kPathCapacity] = {};
  char temporary_[vesk::kPathCapacity + 32] = {};
  bool prepared_ = false;
};
