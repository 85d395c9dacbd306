/*
 * Turns macro bodies into expanded lines and stores both the definitions and the results. One
 * walker finds what to replace in a body line and feeds a sink: LineSink writes the finished line
 * at once, while PieceSink records pieces that JoinPieces can fill in again for each expansion.
 * Macros are registered in two steps, Begin then Commit, and found through a hash table behind two
 * cheap filters. Expanded lines likewise go through Reserve and then Commit into one buffer that
 * never moves, so offsets into it stay good until Reset.
 */
#include "Macros.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "QuotedText.h"

// Case counts here, unlike in macro names. The lengths are compared first, so neither text needs a
// terminator.
bool TextSpan::Is(const char* name, size_t nameLength) const {
  return length == nameLength && memcmp(text, name, nameLength) == 0;
}

size_t GlobalNameLength(const char* text) {
  if (!IsGlobalNameStart(*text)) return 0;
  size_t length = 1;
  while (IsGlobalNameChar(text[length])) ++length;
  return length;
}

namespace {

// Appends to a line being written, up to kLineMax characters.
class CLineOut {
 public:
  explicit CLineOut(char* out) : out_(out) {}
  void Put(const char* text, size_t length) {
    // used_ never exceeds kLineMax, so the unsigned subtraction cannot wrap.
    if (length > kLineMax - used_) {
      length = kLineMax - used_;
      cut_ = true;
    }
    memcpy(out_ + used_, text, length);
    used_ += length;
  }
  void Put(char c) { Put(&c, 1); }
  size_t Finish(bool& tooLong) {
    out_[used_] = '\0';
    tooLong = cut_ || used_ >= kLineMax;
    return used_;
  }

 private:
  char* out_;
  size_t used_ = 0;
  bool cut_ = false;
};

const TextSpan* FindSpan(const TextSpan* spans, int count, const char* name, size_t length) {
  for (int i = 0; i < count; ++i)
    if (spans[i].Is(name, length)) return &spans[i];
  return nullptr;
}

// The end of the quoted text that begins at the quote `p`, as the line
// reader takes it (PassQuoted in QuotedText.h, which the lines of a body
// have been through already): a string runs to its closing quote, which an
// escaped one is not; a quote that opens no character constant is an
// ordinary character.
const char* SkipQuoted(const char* p) {
  if (*p == '\'') {
    // The escaped form must be tried first: '\'' is four characters, and the plain test below
    // would match its first three and leave a stray quote behind.
    if (p[1] == '\\' && !EndsText(p[2]) && p[3] == '\'') return p + 4;
    if (!EndsText(p[1]) && p[2] == '\'') return p + 3;
    return p + 1;
  }
  const char* c = p + 1;
  for (; !EndsText(*c) && *c != '"'; ++c)
    if (*c == '\\' && !EndsText(c[1])) ++c;
  // An unclosed string stops on the character that ends the text, not past it, so the caller's
  // loop still sees the terminator.
  return *c == '"' ? c + 1 : c;
}

}  // namespace

namespace {

// Walks a body line as an expansion substitutes it: runs of characters that
// stay as they are go to sink.Literal, a name to replace to sink.Value(i)
// (after the run before it), a private label to sink.Suffix (after the run
// that ends with it).
template <typename Sink>
void WalkBodyLine(const char* line, const Substitution& s, Sink& sink) {
  // `run` is the start of the text not yet handed to the sink. For "lda x,y" with only x replaced,
  // the sink gets Literal "lda ", Value(0), then Literal ",y".
  const char* run = line;
  const char* p = line;
  while (*p != '\0') {
    const char* start = p;
    if (*p == '"' || *p == '\'') {
      p = SkipQuoted(p);
    } else if (IsDigit(*p) || *p == '$') {
      // A number (also $FF and the letters of one): no name in it is replaced.
      ++p;
      while (IsNameChar(*p)) ++p;
    } else if (IsNameStart(*p)) {
      while (IsNameChar(*p)) ++p;
      const size_t length = static_cast<size_t>(p - start);
      // Whole names are compared, so a parameter x leaves xy alone. Replaced text is not walked
      // again, and a value that contains a parameter's name stays as it is.
      if (const TextSpan* name = FindSpan(s.names, s.count, start, length)) {
        sink.Literal(run, static_cast<size_t>(start - run));
        sink.Value(static_cast<int>(name - s.names));
        run = p;
      } else if (*start == '@' && FindSpan(s.privates, s.privateCount, start, length) != nullptr) {
        sink.Literal(run, static_cast<size_t>(p - run));
        sink.Suffix();
        run = p;
      }
    } else {
      ++p;
    }
  }
  // Sent even when empty, so each line yields at least one piece.
  sink.Literal(run, static_cast<size_t>(p - run));
}

struct LineSink {
  CLineOut& out;
  const Substitution& s;
  void Literal(const char* text, size_t length) { out.Put(text, length); }
  void Value(int index) { out.Put(s.values[index].text, s.values[index].length); }
  void Suffix() { out.Put(s.suffix.text, s.suffix.length); }
};

// Relies on the walker calling Literal, possibly with no characters, right before each Value or
// Suffix: the slot goes into the piece just added. Once full, slots are ignored, since the last
// stored piece belongs to earlier text.
struct PieceSink {
  BodyPiece* out;
  int capacity;
  int count = 0;
  bool full = false;
  void Literal(const char* text, size_t length) {
    if (count == capacity) {
      full = true;
      return;
    }
    out[count++] = {text, static_cast<uint32_t>(length), BodyPiece::kNothing};
  }
  void Value(int index) {
    if (!full) out[count - 1].slot = static_cast<int16_t>(index);
  }
  void Suffix() {
    if (!full) out[count - 1].slot = BodyPiece::kSuffix;
  }
};

}  // namespace

size_t SubstituteLine(const char* line, const Substitution& s, char* out, bool& tooLong) {
  CLineOut written(out);
  LineSink sink{written, s};
  WalkBodyLine(line, s, sink);
  return written.Finish(tooLong);
}

int SplitBodyLine(const char* line, const Substitution& s, BodyPiece* out, int capacity) {
  PieceSink sink{out, capacity};
  WalkBodyLine(line, s, sink);
  return sink.full ? -1 : sink.count;
}

// Slots are indexes into s.values, so the values must stand in the order of the names that the
// line was split with.
size_t JoinPieces(const BodyPiece* pieces, int count, const Substitution& s, char* out, bool& tooLong) {
  CLineOut written(out);
  for (int i = 0; i < count; ++i) {
    const BodyPiece& piece = pieces[i];
    written.Put(piece.text, piece.length);
    if (piece.slot >= 0)
      written.Put(s.values[piece.slot].text, s.values[piece.slot].length);
    else if (piece.slot == BodyPiece::kSuffix)
      written.Put(s.suffix.text, s.suffix.length);
  }
  return written.Finish(tooLong);
}

size_t FormatDecimal(uint32_t value, char* out) {
  char digits[12];
  size_t count = 0;
  // Digits come out lowest first and are reversed below. The loop runs at least once, so 0 gives
  // "0"; the largest value takes ten digits.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// The result can exceed `capacity`, so callers must compare the two before reading `out`.
// "a,(b,c)" gives two arguments, and "a," also gives two, the second empty.
int SplitArguments(const char* text, TextSpan* out, int capacity) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') return 0;
  int count = 0;
  for (;;) {
    while (*p == ' ') ++p;
    const char* start = p;
    int depth = 0;
    while (*p != '\0' && !(*p == ',' && depth == 0)) {
      if (*p == '"' || *p == '\'') {
        p = SkipQuoted(p);
        continue;
      }
      if (*p == '(') ++depth;
      // An unmatched ')' is ignored, since a negative depth would stop later commas from
      // separating.
      if (*p == ')' && depth > 0) --depth;
      ++p;
    }
    const char* end = p;
    while (end > start && end[-1] == ' ') --end;
    if (count < capacity) out[count] = {start, static_cast<uint32_t>(end - start)};
    ++count;
    if (*p == '\0') return count;
    ++p;  // the comma
  }
}

int CollectPrivateLabels(const BodyLine* lines, int count, TextSpan* out, int capacity) {
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const char* text = lines[i].text;
    // Only an '@' in the very first column starts a label field; an indented one is a use of the
    // label.
    if (text[0] != '@') continue;
    size_t length = 1;
    while (IsNameChar(text[length])) ++length;
    // `out` doubles as the list of labels already seen; a lone '@' is no label.
    if (length == 1 || FindSpan(out, found, text, length) != nullptr) continue;
    if (found == capacity) break;
    out[found++] = {text, static_cast<uint32_t>(length)};
  }
  return found;
}

// macros_ is left alone because Begin resets each entry before use, but stale slots would make
// Find return old macros.
void CMacroTable::Clear() {
  memset(slots_, 0, sizeof slots_);
  memset(firsts_, 0, sizeof firsts_);
  lengths_ = 0;
  count_ = 0;
}

// FNV-1a over upper-cased characters: names that differ only in case must start at the same slot,
// as Find treats them as equal.
uint32_t CMacroTable::Hash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ AsciiUpper(name[i])) * 16777619u;
  return hash;
}

namespace {

bool SameNameIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

int CMacroTable::Find(const char* name, size_t length) const {
  if (count_ == 0 || length == 0 || length > static_cast<size_t>(kNameMax)) return -1;
  // A name of length 3 is dropped here unless bit 3 is set, meaning some macro has that length.
  // The filters may let a wrong name through but never reject a defined one.
  if ((lengths_ >> length & 1) == 0 || !firsts_[AsciiUpper(name[0])]) return -1;
  // Probing ends at a free slot, which exists because the table has twice as many slots as there
  // can be macros.
  for (uint32_t slot = Hash(name, length) % kSlots; slots_[slot] != 0; slot = (slot + 1) % kSlots) {
    const Macro& macro = macros_[slots_[slot] - 1];
    if (strlen(macro.name) == length && SameNameIgnoringCase(macro.name, name, length)) return slots_[slot] - 1;
  }
  return -1;
}

// count_ is not raised, so a definition that is given up needs no undoing: the next Begin reuses
// the entry. The name must fit kNameCapacity with its terminator.
CMacroTable::Macro& CMacroTable::Begin(const char* name, size_t length) {
  Macro& macro = macros_[count_];
  macro = {};
  memcpy(macro.name, name, length);
  macro.name[length] = '\0';
  return macro;
}

// Does not look for an equal name; with two of them, Find would return the one committed first.
void CMacroTable::Commit() {
  const Macro& macro = macros_[count_];
  uint32_t slot = Hash(macro.name, strlen(macro.name)) % kSlots;
  while (slots_[slot] != 0) slot = (slot + 1) % kSlots;
  // Index plus one, so that macro 0 is stored as 1 and differs from a free slot.
  slots_[slot] = static_cast<uint16_t>(count_ + 1);
  lengths_ |= uint64_t{1} << strlen(macro.name);
  firsts_[AsciiUpper(macro.name[0])] = true;
  ++count_;
}

// The buffers are kept for reuse, so lines of an earlier run get overwritten.
void CExpansionText::Reset(bool keepOriginal) {
  keepOriginal_ = keepOriginal;
  used_ = 0;
}

char* CExpansionText::Reserve() {
  try {
    if (!text_) text_ = std::make_unique_for_overwrite<char[]>(kCapacity);
    if (keepOriginal_ && !original_) original_ = std::make_unique_for_overwrite<char[]>(kCapacity);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Leaves room for the longest line and the scan padding after it. Nothing advances until Commit,
  // so a second Reserve returns the same place.
  if (used_ + kLineCapacity + kMargin > kCapacity) return nullptr;
  return text_.get() + used_;
}

uint32_t CExpansionText::Commit(size_t length, scan::PaddedText& padded) {
  char* line = text_.get() + used_;
  padded = scan::PaddedStorage::Mark(line, length + 1 + scan::kPadding, length + 1);
  // The copy uses the same offset as the working line and is taken before later changes through
  // LineAt can reach it.
  if (keepOriginal_) memcpy(original_.get() + used_, line, length + 1);
  const uint32_t offset = static_cast<uint32_t>(used_);
  // The terminator is counted: a 5-character line at offset 0 puts the next one at 6.
  used_ += length + 1;
  return offset;
}
