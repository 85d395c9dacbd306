#include "Directives.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Dependencies.h"
#include "Diagnostics.h"
#include "Encoder.h"
#include "Lexical.h"
#include "ObjectBuilder.h"
#include "Options.h"
#include "Position.h"
#include "Preprocessor.h"
#include "SymbolTable.h"
#include "TextFile.h"

namespace {

bool IsRegularStream(FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool Is(const char* name, size_t length, const char* keyword) {
  return strlen(keyword) == length && strncasecmp(name, keyword, length) == 0;
}

// Cuts the item that starts at `p` at its comma; returns the text after the
// comma, or null when the item was the last.
char* CutItem(char* p) {
  char* comma = strchr(p, ',');
  if (comma == nullptr) return nullptr;
  *comma = '\0';
  return comma + 1;
}

using Analysis = CEvaluator::Analysis;
using ByteForms = CEvaluator::ByteForms;
using Placement = CEvaluator::Placement;

}  // namespace

// Constant: neither relocatable nor based on an external symbol. The value
// of the analysed text is left in `value`.
bool CDirectives::IsConstantExpr(const char* text, int32_t& value) {
  const Analysis analysis = evaluator_.Analyze(text, ByteForms::kRefused);
  value = analysis.value;
  evaluator_.RepeatDiagnostics(text, ByteForms::kRefused, analysis);
  if (analysis.placement == Placement::kInvalid) diagnostics_.Error(214, "");
  return analysis.placement == Placement::kNone && !analysis.NamesExternal();
}

int32_t CDirectives::Directive(char* text, bool isFirstPass, bool& endsPass) {
  endsPass = false;
  const bool emit = !isFirstPass;  // the second pass writes the bytes
  size_t nameLength = 0;
  while (IsLetter(text[nameLength])) ++nameLength;
  char* rest = text + nameLength;
  while (*rest == ' ') ++rest;

  static const char* const kKeywords[] = {"ext", "db", "byte", "dw", "word", "pad",
                                          "incbin", "dbs", "bytes", "dws", "words", "end"};
  bool known = false;
  for (const char* keyword : kKeywords) known = known || Is(text, nameLength, keyword);

  if (Is(text, nameLength, "end")) {
    endsPass = true;
    return 0;
  }
  char name[kLineCapacity];
  memcpy(name, text, nameLength);
  name[nameLength] = '\0';
  if (*rest == '\0') {
    // .bank, .error and .warning are looked for only here and after the
    // others, so that they cost the other directives nothing.
    if (known || Is(text, nameLength, "bank") || Is(text, nameLength, "error") || Is(text, nameLength, "warning"))
      diagnostics_.Error(306, "");
    else
      diagnostics_.Error(305, name);
    return 0;
  }
  // The one character after the name is dropped, whatever it is.
  char* operand = text + nameLength + 1;
  if (Is(name, nameLength, "ext")) return DirectiveExt(operand, isFirstPass);
  if (Is(name, nameLength, "db") || Is(name, nameLength, "byte")) return DirectiveBytes(operand, emit);
  if (Is(name, nameLength, "dw") || Is(name, nameLength, "word")) return DirectiveWords(operand, emit);
  if (Is(name, nameLength, "pad")) return DirectivePad(operand, emit);
  if (Is(name, nameLength, "incbin")) return DirectiveIncbin(operand, emit);
  if (Is(name, nameLength, "dbs") || Is(name, nameLength, "bytes")) return DirectiveBlock(operand, emit, 1);
  if (Is(name, nameLength, "dws") || Is(name, nameLength, "words")) return DirectiveBlock(operand, emit, 2);
  if (Is(name, nameLength, "bank")) return DirectiveBank(operand, isFirstPass);
  if (Is(name, nameLength, "error")) return DirectiveMessage(rest, isFirstPass, true);
  if (Is(name, nameLength, "warning")) return DirectiveMessage(rest, isFirstPass, false);
  diagnostics_.Error(305, name);
  return 0;
}

// .error and .warning: the text, a string or the operand as it stands,
// reported once, by the first pass.
int32_t CDirectives::DirectiveMessage(const char* operand, bool isFirstPass, bool isError) {
  if (!isFirstPass) return 0;
  char text[kLineCapacity];
  CopyText(text, sizeof text, operand);
  char* shown = text;
  if (*shown == '"') {
    ++shown;
    if (char* close = strchr(shown, '"'))
      *close = '\0';
    else
      diagnostics_.Error(308, "");
  } else {
    size_t length = strlen(shown);
    while (length > 0 && shown[length - 1] == ' ') --length;
    shown[length] = '\0';
  }
  if (isError)
    diagnostics_.Error(320, shown);
  else
    diagnostics_.Warning(320, shown);
  return 0;
}

int32_t CDirectives::DirectiveExt(char* operand, bool isFirstPass) {
  char* p = operand;
  while (*p == ' ') ++p;
  char name[kNameCapacity];
  int taken = 0;
  for (; *p && *p != ' '; ++p) {
    if (taken == kNameMax) {
      diagnostics_.ErrorInt(201, kNameMax);
      break;
    }
    if (taken == 0 && IsDigit(*p)) {
      diagnostics_.Error(204, "");
      break;
    }
    if (!IsGlobalNameChar(*p)) {
      diagnostics_.ErrorInt(208, static_cast<signed char>(*p));
      break;
    }
    name[taken++] = *p;
  }
  name[taken] = '\0';
  if (isFirstPass) symbols_.AddExternal(name, position_.TopLabel());
  return 0;
}

int32_t CDirectives::DirectiveBytes(char* operand, bool emit) {
  int32_t size = 0;
  char* p = operand;
  while (p != nullptr) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      if (close == nullptr) {
        diagnostics_.Error(308, "");
        break;
      }
      for (char* c = p + 1; c < close; ++c) {
        ++size;
        if (emit) object_.AddByte(static_cast<uint8_t>(*c));
      }
      char* comma = strchr(close + 1, ',');
      p = comma ? comma + 1 : nullptr;
      continue;
    }
    char* next = CutItem(p);
    const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(position_.Address()) + static_cast<uint32_t>(size));
    ++size;
    // Data takes an external symbol only in a byte form. A plain address
    // gives the low byte of its offset, unrelocated, as it always has.
    const Analysis analysis = evaluator_.Analyze(p, ByteForms::kAccepted);
    if (analysis.IsByteForm()) {
      if (emit) RecordByteForm(object_, analysis, offset);
    } else {
      if (analysis.NamesExternal()) diagnostics_.Error(211, "");
      if (analysis.placement == Placement::kInvalid) diagnostics_.Error(214, "");
    }
    if (analysis.value > 255) diagnostics_.Warning(301, "");
    if (emit) object_.AddByte(static_cast<uint8_t>(analysis.value & 0xFF));
    p = next;
  }
  return size;
}

int32_t CDirectives::DirectiveWords(char* operand, bool emit) {
  int32_t size = 0;
  char* p = operand;
  while (p != nullptr && *p != '\0') {
    char* next = CutItem(p);
    if (emit) {
      const int32_t offset =
          static_cast<int32_t>(static_cast<uint32_t>(position_.Address()) + static_cast<uint32_t>(size));
      const Analysis analysis = evaluator_.Analyze(p, ByteForms::kRefused);
      evaluator_.RepeatDiagnostics(p, ByteForms::kRefused, analysis);
      if (analysis.placement == Placement::kInvalid) diagnostics_.Error(214, "");
      if (analysis.placement == Placement::kAddress || analysis.placement == Placement::kInvalid)
        object_.AddLocalRelocAt(offset);
      // An external symbol in a data word is a plain-only reference, which
      // adds the symbol's address; none takes it away.
      if (analysis.NamesExternal() && analysis.externalSubtracted)
        diagnostics_.Error(211, "");
      else if (analysis.NamesExternal())
        object_.AddReference(vesk::objfmt::kReferenceWord, offset, analysis.value, analysis.external);
      if (analysis.value > 65535) diagnostics_.Warning(300, "");
      object_.AddByte(static_cast<uint8_t>(analysis.value & 0xFF));
      object_.AddByte(static_cast<uint8_t>((analysis.value >> 8) & 0xFF));
    }
    size += 2;
    p = next;
  }
  return size;
}

int32_t CDirectives::DirectivePad(char* operand, bool emit) {
  int32_t target = 0;
  if (!IsConstantExpr(operand, target)) {
    diagnostics_.Error(223, "");
    return 0;
  }
  if (target < position_.Address()) {
    diagnostics_.Error(218, "");
    return 0;
  }
  int64_t size = static_cast<int64_t>(target) - position_.Address();
  if (emit) object_.AddFill(0xFF, size);
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

int32_t CDirectives::DirectiveIncbin(char* operand, bool emit) {
  char* name = operand;
  if (*name == '"') {
    ++name;
    char* close = strchr(name, '"');
    if (close)
      *close = '\0';
    else
      diagnostics_.Error(308, "");
  }
  // Only a regular file has a length to count in the first pass.
  char path[kLineCapacity + CPreprocessor::kFileNameCapacity];
  bool searched = false;
  CFile file(files_.OpenOnSearchPath(name, "rb", IsRegularStream, path, sizeof path, searched));
  struct stat info {};
  if (!file || fstat(fileno(file.get()), &info) != 0) {
    diagnostics_.Error(219, name);
    return 0;
  }
  dependencies_.Add(path);
  if (options_.listingPath != nullptr || options_.depsPath != nullptr) NoteIncbinFile(info.st_dev, info.st_ino);
  int64_t length = info.st_size < INT32_MAX ? info.st_size : INT32_MAX;
  if (emit) {
    // Never load more than the output buffer can still take.
    int64_t wanted = std::min<int64_t>(length, object_.Room());
    std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
    // A file that shrank since its length was taken reads as zeros.
    if (fread(bytes.data(), 1, bytes.size(), file.get()) < bytes.size()) clearerr(file.get());
    object_.AddBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (length > wanted) object_.AddFill(0, length - wanted);
  }
  return static_cast<int32_t>(length);
}

int32_t CDirectives::DirectiveBlock(char* operand, bool emit, int unitSize) {
  int32_t count = 0;
  if (!IsConstantExpr(operand, count)) {
    diagnostics_.Error(222, "");
    return 0;
  }
  // The bytes asked for are counted in full, so that a count beyond the
  // output raises the overflow even where the 32-bit size wraps.
  int64_t size = static_cast<int64_t>(count) * unitSize;
  if (emit) object_.AddFill(0xFF, size);
  return static_cast<int32_t>(static_cast<uint32_t>(size));
}

// `.bank N`: the object asks to be placed in bank N. Each pass checks it
// and records it in the object builder; the checks raise their errors in
// the first pass, which then ends the assembly.
int32_t CDirectives::DirectiveBank(char* operand, bool isFirstPass) {
  int32_t bank = 0;
  if (!IsConstantExpr(operand, bank) || bank < 0 || bank > vesk::objfmt::kHighestBank) {
    diagnostics_.ErrorInt(226, vesk::objfmt::kHighestBank);
    return 0;
  }
  bool& named = bankNamed_[isFirstPass ? 0 : 1];
  if (named) {
    diagnostics_.Error(227, "");
    return 0;
  }
  // The bank decides what the object's labels are, so it comes first.
  if (position_.Address() != 0) {
    diagnostics_.Error(228, "");
    return 0;
  }
  named = true;
  object_.SetBank(bank);
  return 0;
}

// The first pass opens every .incbin file before the listing is created;
// a listing or rule of the same file would replace what the source is made of.
void CDirectives::NoteIncbinFile(dev_t device, ino_t inode) {
  auto isThisFile = [&](const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 && info.st_dev == device && info.st_ino == inode;
  };
  if (isThisFile(options_.listingPath)) listingIsIncbin_ = true;
  if (isThisFile(options_.depsPath)) depsIsIncbin_ = true;
}
