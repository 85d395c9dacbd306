#include "Directives.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Dependencies.h"
#include "Diagnostics.h"
#include "FileHelpers.h"
#include "Lexical.h"
#include "ObjectBuilder.h"
#include "OperandRules.h"
#include "Options.h"
#include "Position.h"
#include "Preprocessor.h"
#include "QuotedText.h"
#include "SymbolTable.h"
#include "TextReader.h"

namespace {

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

}  // namespace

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
    char* end = PassQuoted(shown);
    ++shown;
    if (end[-1] == '"' && end - 1 >= shown)
      end[-1] = '\0';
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
      char* close = DataString(p + 1, emit, size);
      if (close == nullptr) {
        diagnostics_.Error(308, "");
        break;
      }
      char* comma = strchr(close + 1, ',');
      p = comma ? comma + 1 : nullptr;
      continue;
    }
    char* next = CutItem(p);
    const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(position_.Address()) + static_cast<uint32_t>(size));
    ++size;
    rules_.Apply<OperandKind::kDataByte>(p, offset, emit, [this](const Analysis& analysis) {
      object_.AddByte(static_cast<uint8_t>(analysis.value & 0xFF));
    });
    p = next;
  }
  return size;
}

// The characters of a string after its opening quote, up to its closing
// one, which is returned (null when there is none): each a byte, the
// escapes \" \' \0 \\ the byte they stand for; any other escape is error
// 307 and gives no byte.
char* CDirectives::DataString(char* text, bool emit, int32_t& size) {
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '"') return c;
    char byte = *c;
    if (byte == '\\') {
      const char escape = *++c;
      if (escape == '"' || escape == '\'' || escape == '\\') {
        byte = escape;
      } else if (escape == '0') {
        byte = '\0';
      } else {
        const char shown[2] = {escape, '\0'};
        diagnostics_.Error(307, shown);
        if (escape == '\0') return nullptr;
        continue;
      }
    }
    ++size;
    if (emit) object_.AddByte(static_cast<uint8_t>(byte));
  }
  return nullptr;
}

int32_t CDirectives::DirectiveWords(char* operand, bool emit) {
  int32_t size = 0;
  char* p = operand;
  while (p != nullptr && *p != '\0') {
    char* next = CutItem(p);
    if (emit) {
      const int32_t offset =
          static_cast<int32_t>(static_cast<uint32_t>(position_.Address()) + static_cast<uint32_t>(size));
      rules_.Apply<OperandKind::kDataWord>(p, offset, true,
                                           [this](const Analysis& analysis) { object_.AddWord(analysis.value); });
    }
    size += 2;
    p = next;
  }
  return size;
}

int32_t CDirectives::DirectivePad(char* operand, bool emit) {
  const OperandVerdict verdict = rules_.Apply<OperandKind::kPadTarget>(operand, 0, false);
  if (verdict.refused) return 0;
  const int32_t target = verdict.value;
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
  CFile file(files_.OpenOnSearchPath(name, "rb", vesk::IsRegularStream, path, sizeof path, searched));
  struct stat info {};
  if (!file || fstat(fileno(file.get()), &info) != 0) {
    diagnostics_.Error(219, name);
    return 0;
  }
  dependencies_.Add(path);
  NoteIncbinFile(info.st_dev, info.st_ino);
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
  const OperandVerdict verdict = rules_.Apply<OperandKind::kCount>(operand, 0, false);
  if (verdict.refused) return 0;
  const int32_t count = verdict.value;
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
  // `.bank1` leaves no operand once the character after the name is
  // dropped; it names no bank, and bank 0 is not taken for it.
  const char* value = operand;
  while (*value == ' ' || *value == '\t') ++value;
  if (*value == '\0') {
    diagnostics_.Error(306, "");
    return 0;
  }
  const OperandVerdict verdict = rules_.Apply<OperandKind::kBank>(operand, 0, false);
  if (verdict.refused) return 0;
  const int32_t bank = verdict.value;
  if (bank < 0 || bank > vesk::objfmt::kHighestBank) {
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
// a listing, rule or object of the same file would replace what the source
// is made of.
void CDirectives::NoteIncbinFile(dev_t device, ino_t inode) {
  auto isThisFile = [&](const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 && info.st_dev == device && info.st_ino == inode;
  };
  if (isThisFile(options_.listingPath)) listingIsIncbin_ = true;
  if (isThisFile(options_.depsPath)) depsIsIncbin_ = true;
  if (objectFile_.exists && objectFile_.device == device && objectFile_.inode == inode) objectIsIncbin_ = true;
}

void CDirectives::NoteObjectFile(const char* objectPath) {
  struct stat info {};
  objectFile_.exists = objectPath != nullptr && stat(objectPath, &info) == 0;
  objectFile_.device = info.st_dev;
  objectFile_.inode = info.st_ino;
}
