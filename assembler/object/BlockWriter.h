// CBlockWriter: collects many small writes (a line, a byte, a word) in a
// block of its own and hands them to the file in large pieces, instead of
// one library call per line or byte.
//
// What it keeps equal: the bytes reach the file in the order they were put,
// all of them once `Finish` has returned; a failed write of the file is
// remembered and reported by `Finish`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

class CBlockWriter {
 public:
  // Starts writing to `file`, forgetting what an earlier file left.
  void Start(FILE* file);
  void Put(const void* data, size_t length) {
    if (length <= kBlockSize - used_) {
      memcpy(block_ + used_, data, length);
      used_ += length;
    } else {
      PutAcross(data, length);
    }
  }
  void PutByte(uint8_t byte) {
    if (used_ == kBlockSize) Drain();
    block_[used_++] = byte;
  }
  // Room for `length` bytes at the end of the block, for the caller to fill
  // and then keep with `Keep`; null when the block has less room left.
  uint8_t* Room(size_t length) { return length <= kBlockSize - used_ ? block_ + used_ : nullptr; }
  // Keeps the first `length` bytes of the room `Room` gave.
  void Keep(size_t length) { used_ += length; }
  // Writes what is left in the block; false when any write failed.
  bool Finish();

 private:
  // 32 KiB: each write to the file is as cheap as with larger blocks, and
  // the two writers' blocks are among the largest pages a run touches.
  static constexpr size_t kBlockSize = 32768;
  void Drain();
  void PutAcross(const void* data, size_t length);  // fills the block, drains it, goes on

  FILE* file_ = nullptr;
  size_t used_ = 0;
  bool failed_ = false;
  uint8_t block_[kBlockSize] = {};
};
