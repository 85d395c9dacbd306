/*
 * Drains the block with one fwrite at a time, and after a failure writes nothing more until the
 * next Start.
 */
#include "BlockWriter.h"

#include <cstring>

void CBlockWriter::Start(FILE* file) {
  file_ = file;
  used_ = 0;
  failed_ = false;
}

void CBlockWriter::Drain() {
  if (used_ != 0 && !failed_ && fwrite(block_, 1, used_, file_) != used_) failed_ = true;
  // Emptied after a failure too, or PutAcross would find no room and loop forever.
  used_ = 0;
}

void CBlockWriter::PutAcross(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // 40000 bytes put into an empty block: 32768 are drained, 7232 stay.
    if (used_ == kBlockSize) Drain();
    size_t room = kBlockSize - used_;
    size_t n = length < room ? length : room;
    memcpy(block_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    length -= n;
  }
}

bool CBlockWriter::Finish() {
  Drain();
  return !failed_;
}
