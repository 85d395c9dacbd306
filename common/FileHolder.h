// CFile: the one owner of an open stdio stream in both programs. Veskasm
// and Vesklink open, write and close files the same way, so one holder
// serves both: it closes the stream however the scope ends, and its Close
// says whether every byte written reached the file.
#pragma once

#include <cstdio>

class CFile {
 public:
  CFile() = default;
  explicit CFile(std::FILE* file) : file_(file) {}
  ~CFile() { Close(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Closes the stream; false when a write to it failed or the close (which
  // writes what is still buffered) did. Closing no stream succeeds.
  bool Close() {
    if (file_ == nullptr) return true;
    const bool clean = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return clean && closed;
  }
  // Closes the stream held so far and takes `file` instead.
  void Reset(std::FILE* file) {
    Close();
    file_ = file;
  }

 private:
  std::FILE* file_ = nullptr;
};
