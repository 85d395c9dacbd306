// Macros and the text of their expansions: the definitions (name,
// parameters, body lines), the splitting of an invocation's arguments, the
// substitution that turns a body line into an expanded line, and the
// expansion text that keeps every expanded line for the second pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Lexical.h"
#include "Preprocessor.h"
#include "ScanKernels.h"

// Characters in the intermediate text or the expansion text, which both
// stay in place until the assembly ends.
struct TextSpan {
  const char* text;
  uint32_t length;
  bool Is(const char* name, size_t nameLength) const;
};

// A line of a macro or .rept body: its text (comment cut, tabs blank), the
// intermediate line that diagnostics of its expansions name, and its pieces
// (below) in the piece pool; pieceCount -1 when the pool had no room.
struct BodyLine {
  const char* text;
  uint16_t sourceLine;
  bool separated;  // holds a '\\': no substitution brings one (an invocation holds none)
  int32_t pieceStart;
  int32_t pieceCount;
};

// What an expansion replaces in a body line, outside strings and character
// constants: each whole name `names[i]` by `values[i]`, and each private
// local label (`@name`, defined in the body) by itself and `suffix`
// ("@SERIAL", the expansion's number).
struct Substitution {
  const TextSpan* names = nullptr;
  const TextSpan* values = nullptr;
  int count = 0;
  const TextSpan* privates = nullptr;
  int privateCount = 0;
  TextSpan suffix = {};  // set whenever privates are
};

// Writes `line` with the substitutions into `out` (kLineCapacity
// characters) and terminates it; returns its length. `tooLong` is set when
// the result reaches kLineMax characters (error 200), and it is cut there.
size_t SubstituteLine(const char* line, const Substitution& substitution, char* out, bool& tooLong);

// A body line cut where an expansion substitutes: characters of the line,
// then what follows them.
struct BodyPiece {
  static constexpr int16_t kNothing = -1;
  static constexpr int16_t kSuffix = -2;  // the expansion's suffix of a private label
  const char* text;
  uint32_t length;
  int16_t slot;  // kNothing, kSuffix, or the index of the value that replaces a name
};
// Cuts `line` into the pieces that SubstituteLine would write with the same
// names and private labels (the values and suffix are not looked at): each
// expansion then only joins them. Returns their number, or -1 when more than
// `capacity` would be needed.
int SplitBodyLine(const char* line, const Substitution& substitution, BodyPiece* out, int capacity);
// SubstituteLine's result from the line's pieces.
size_t JoinPieces(const BodyPiece* pieces, int count, const Substitution& substitution, char* out, bool& tooLong);

// Writes the decimal digits of `value` into `out` (12 characters at least),
// without a terminator; returns their number.
size_t FormatDecimal(uint32_t value, char* out);

// Splits an invocation's arguments at the commas outside parentheses,
// strings and character constants, and drops the blanks around each.
// Returns how many there are (0 for a text of blanks); the first
// `capacity` go to `out`.
int SplitArguments(const char* text, TextSpan* out, int capacity);

// The local labels defined in the label field of `count` body lines,
// each once, appended to `out` (room for `capacity`); returns how many.
int CollectPrivateLabels(const BodyLine* lines, int count, TextSpan* out, int capacity);

// A name of the source that can never be local: a macro's name, its
// parameters, a .rept counter, an .ifdef name (without '@'). Its length.
size_t GlobalNameLength(const char* text);

class CMacroTable {
 public:
  static constexpr int kMaxMacros = 1024;
  static constexpr int kMaxParams = 32;

  struct Macro {
    char name[kNameCapacity];
    int32_t paramCount;
    TextSpan params[kMaxParams];
    int32_t bodyStart;  // in the body pool of the blocks
    int32_t bodyCount;
    int32_t privateStart;  // in the private-label pool of the blocks
    int32_t privateCount;
  };

  void Clear();
  int Count() const { return count_; }
  bool Full() const { return count_ == kMaxMacros; }
  // The macro of that name (case-insensitive, like a mnemonic), or -1.
  int Find(const char* name, size_t length) const;
  // A new definition, findable once Commit is called; Full() must be false.
  Macro& Begin(const char* name, size_t length);
  Macro& Pending() { return macros_[count_]; }
  void Commit();
  const Macro& Get(int index) const { return macros_[index]; }

 private:
  static constexpr int kSlots = 2 * kMaxMacros;
  static uint32_t Hash(const char* name, size_t length);
  Macro macros_[kMaxMacros];  // each written by Begin before it is read
  uint16_t slots_[kSlots] = {};  // macro index + 1, 0 for a free slot
  // The lengths and first letters (upper case) of the names: most names
  // looked up are mnemonics, let go here without a hash.
  uint64_t lengths_ = 0;
  bool firsts_[256] = {};
  int count_ = 0;
};

// The expanded lines of one assembly, in the order the first pass read
// them. Storage for every line the bound allows is taken once, at the
// first expansion; pages are touched only as lines are written.
class CExpansionText {
 public:
  // The first pass begins; with `keepOriginal` a second copy keeps each
  // line as expanded, for the listing.
  void Reset(bool keepOriginal);
  // Where the next line is to be written, kLineCapacity characters; null
  // when the storage cannot be had.
  char* Reserve();
  // The line written at the reserved place, `length` characters and its
  // NUL: kept; returns its offset. `padded` receives the line with its NUL
  // as a text for the scan kernels, valid until the next Reserve.
  uint32_t Commit(size_t length, scan::PaddedText& padded);
  char* LineAt(uint32_t offset) { return text_.get() + offset; }
  const char* OriginalLineAt(uint32_t offset) const { return original_.get() + offset; }

 private:
  static constexpr size_t kMargin = scan::kPadding + 1;
  static constexpr size_t kCapacity =
      static_cast<size_t>(CPreprocessor::kMaxLines + 1) * (kLineCapacity + 1) + 2 * kMargin;
  std::unique_ptr<char[]> text_;
  std::unique_ptr<char[]> original_;
  bool keepOriginal_ = false;
  size_t used_ = 0;
};
