/*
 * Gathers what one source line produced and prints it as a single listing entry. BeginLine notes
 * the text, the offset and the object size; MarkConstant and AddDiagnostic add to that; EndLine
 * compares the sizes to find the new bytes, then writes the entry. Write errors are only
 * remembered in failed_ on the way, and Close reports them.
 */
#include "Listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "FileHelpers.h"

namespace {

constexpr int32_t kBytesPerLine = 8;
constexpr int kByteFieldWidth = 3 * kBytesPerLine - 1;  // "XX XX ... XX"
// The columns before the text: offset, bytes and line number, 38 characters
// for a line number of up to 5 digits.
constexpr int kHeadCapacity = 64;

}  // namespace

bool CListing::Open(const char* path) {
  CopyText(path_, sizeof path_, path);
  failed_ = false;
  diagnosticsUsed_ = 0;
  diagnostics_[0] = '\0';
  diagnosticsDropped_ = 0;
  text_[0] = '\0';
  file_.Reset(fopen(path, "w"));
  return IsOpen();
}

void CListing::RemoveStale(const char* path) {
  vesk::RemoveIfRegular(path);
}

bool CListing::Close() {
  if (!IsOpen()) return true;
  bool ok = !failed_ && fflush(file_.get()) == 0 && !ferror(file_.get());
  // The close stands left of && so that it runs even after an earlier failure.
  ok = file_.Close() && ok;
  if (!ok) RemoveStale(path_);
  return ok;
}

void CListing::Put(const char* text) {
  if (fputs(text, file_.get()) == EOF) failed_ = true;
}

void CListing::BeginLine(const char* text, int32_t offset, int32_t objectSize, bool expanded) {
  CopyText(text_, sizeof text_, text);
  expanded_ = expanded;
  offset_ = offset;
  startSize_ = objectSize;
  // Pending diagnostics stay untouched here, since EndLine clears them after printing.
  isConstant_ = false;
}

void CListing::MarkConstant(int32_t value) {
  isConstant_ = true;
  constantValue_ = value;
}

// Kept until the line's own listing line is written above it.
void CListing::AddDiagnostic(const char* text) {
  size_t length = strlen(text) + 1;
  // length already counts the newline; the extra 1 is the NUL. A 10-character text needs 12 bytes,
  // so it fits up to diagnosticsUsed_ 32756.
  if (diagnosticsUsed_ + length + 1 > sizeof diagnostics_) {
    ++diagnosticsDropped_;
    return;
  }
  memcpy(diagnostics_ + diagnosticsUsed_, text, length - 1);
  diagnostics_[diagnosticsUsed_ + length - 1] = '\n';
  diagnosticsUsed_ += length;
  diagnostics_[diagnosticsUsed_] = '\0';
}

size_t CListing::FormatBytes(char* out, size_t capacity, const uint8_t* bytes, int32_t count) {
  size_t used = 0;
  out[0] = '\0';
  // Four bytes hold a blank, two digits and the NUL, so snprintf never cuts a byte. Eight bytes
  // give 2 + 7 * 3 = 23 characters, the field width.
  for (int32_t i = 0; i < count && used + 4 <= capacity; ++i)
    used += static_cast<size_t>(snprintf(out + used, capacity - used, i == 0 ? "%02X" : " %02X", bytes[i]));
  return used;
}

void CListing::EndLine(int lineNumber, const uint8_t* code, int32_t objectSize) {
  if (!IsOpen()) return;
  // An object that did not grow counts as no bytes, which leaves the field blank.
  int32_t emitted = objectSize > startSize_ ? objectSize - startSize_ : 0;
  const uint8_t* bytes = code + startSize_;
  char field[3 * kBytesPerLine + 16];
  if (isConstant_)
    snprintf(field, sizeof field, "=%04X", static_cast<unsigned>(static_cast<uint32_t>(constantValue_)));
  else
    FormatBytes(field, sizeof field, bytes, emitted < kBytesPerLine ? emitted : kBytesPerLine);

  char head[kHeadCapacity];
  snprintf(head, sizeof head, "%04X  %-*s  %5d%c ", static_cast<unsigned>(offset_) & 0xFFFFu,
           kByteFieldWidth, field, lineNumber, expanded_ ? '+' : ' ');
  Put(head);
  Put(text_);
  Put("\n");

  Put(diagnostics_);
  if (diagnosticsDropped_ != 0) {
    char note[96];
    snprintf(note, sizeof note, "(%d more diagnostic(s) of this line are on the console only)\n",
             diagnosticsDropped_);
    Put(note);
  }
  diagnosticsUsed_ = 0;
  diagnostics_[0] = '\0';
  diagnosticsDropped_ = 0;

  // With 20 bytes emitted, the head shows 8 and this loop adds lines of 8 and 4. The printed
  // offset wraps at 16 bits: FFFC is followed by 0004.
  for (int32_t done = kBytesPerLine; done < emitted; done += kBytesPerLine) {
    int32_t count = emitted - done < kBytesPerLine ? emitted - done : kBytesPerLine;
    FormatBytes(field, sizeof field, bytes + done, count);
    snprintf(head, sizeof head, "%04X  %s\n",
             static_cast<unsigned>(static_cast<uint32_t>(offset_) + static_cast<uint32_t>(done)) & 0xFFFFu,
             field);
    Put(head);
  }
}

void CListing::FileMarker(bool entering, const char* fileName) {
  if (!IsOpen()) return;
  Put(entering ? "---- enter " : "---- leave ");
  Put(fileName);
  Put("\n");
}
