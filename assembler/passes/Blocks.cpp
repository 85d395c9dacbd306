/*
 * Decides, as the first pass reads its lines, which are assembled, which are passed over or
 * collected as a body, and which come out of an expansion. The first block directive engages the
 * structure and takes its tables; until then a step is simply a text line. A body taken in through
 * TakeLine is stored in pools shared by macros and repetitions, then run from a stack of
 * expansions that NextExpandedLine reads line by line, innermost first. Expanded lines may open
 * conditions, repetitions and invocations in turn. Each open block has an owner, a file or an
 * expansion, and is closed with it. BeginPass must come first and EndOfText last.
 */
#include "Blocks.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "TextReader.h"

namespace {

// The order must match kKeywordNames, which is indexed by these values, and the lookups run from
// kIf to kEndr, so kNone has to stay in front and kEndr at the end.
enum Keyword { kNone, kIf, kIfdef, kIfndef, kElif, kElse, kEndif, kMacro, kEndm, kRept, kEndr };

constexpr const char* kKeywordNames[] = {"",     "if",    "ifdef", "ifndef", "elif", "else",
                                         "endif", "macro", "endm",  "rept",   "endr"};

// The block directive at `statement` (its '.'), and where its operand
// begins (the blanks after the keyword skipped).
Keyword ReadKeyword(const char* statement, const char*& operand) {
  if (statement[0] != '.') return kNone;
  size_t length = 0;
  while (IsLetter(statement[1 + length])) ++length;
  const char after = statement[1 + length];
  // The shortest keyword has 2 letters (`if`) and the longest 6 (`ifndef`). A blank or the end of
  // the line must follow, so `.if(x)` is not taken as a block directive.
  if (length < 2 || length > 6 || (after != ' ' && after != '\0')) return kNone;
  // Every block keyword begins with one of these: most directives are let go here.
  const unsigned char first = AsciiUpper(statement[1]);
  if (first != 'I' && first != 'E' && first != 'M' && first != 'R') return kNone;
  for (int k = kIf; k <= kEndr; ++k) {
    // The lengths are compared first because strncasecmp looks at `length` characters only: `.if`
    // would otherwise also match the beginning of `ifdef`.
    if (strlen(kKeywordNames[k]) == length && strncasecmp(statement + 1, kKeywordNames[k], length) == 0) {
      operand = statement + 1 + length;
      while (*operand == ' ') ++operand;
      return static_cast<Keyword>(k);
    }
  }
  return kNone;
}

// The openings that may follow a label. `.macro` is left out, so a line with a label before
// `.macro` does not count as a block directive.
bool OpensBlock(Keyword keyword) { return keyword == kIf || keyword == kIfdef || keyword == kIfndef || keyword == kRept; }

// The statement after a label field in column 1 (`name`, `name:`, `name::`,
// read as the passes read it), or null when the field is no address label
// (a constant definition, a malformed name).
const char* AfterLabelField(const char* line) {
  if (IsDigit(*line)) return nullptr;
  const char* p = line;
  while (IsNameChar(*p) && p - line < kNameMax) ++p;
  // The scan stops after kNameMax characters, so a longer name leaves `p` on another name
  // character and is refused here. An empty line is refused too, since `p` has not moved.
  if (p == line || (*p != ':' && *p != ' ')) return nullptr;
  if (*p == ':') ++p;
  if (*p == ':') ++p;
  if (strchr(p, '=') != nullptr) return nullptr;
  while (*p == ' ') ++p;
  return p;
}

// The block directive a whole line holds: standing alone, or an opening one
// after a label field, which the passes take on a line that is reached.
Keyword LineKeyword(const char* line, const char*& operand) {
  // Neither a blank nor a dot in column 1 means a label field. Behind one, `.endif`, `.else` or
  // `.endr` yields kNone, so such a line does not close or switch a block while lines are being
  // skipped or collected.
  if (line[0] != ' ' && line[0] != '.') {
    const char* statement = AfterLabelField(line);
    if (statement == nullptr) return kNone;
    const Keyword keyword = ReadKeyword(statement, operand);
    return OpensBlock(keyword) ? keyword : kNone;
  }
  while (*line == ' ') ++line;
  return ReadKeyword(line, operand);
}

// Names that a macro cannot take: the directives, which a reader might take
// for one written without its dot.
bool IsDirectiveName(const char* name, size_t length) {
  static const char* const kDirectives[] = {
      "ext",   "db",     "byte",  "dw",   "word",  "pad",   "incbin", "dbs",  "bytes", "dws",    "words",
      "end",   "if",     "ifdef", "ifndef", "elif", "else", "endif",  "macro", "endm", "rept",   "endr",
      "error", "warning", "bank"};
  for (const char* directive : kDirectives)
    if (strlen(directive) == length && strncasecmp(name, directive, length) == 0) return true;
  return false;
}

// Sixteen characters hold any 32-bit number with its sign and terminator. The array is taken by
// reference so that sizeof gives its real size.
void ShowNumber(char (&text)[16], int number) { snprintf(text, sizeof text, "%d", number); }

}  // namespace

// Returns to the state before a pass. The pools stay allocated for the next source and only the
// macro table in them is emptied; resetting the counts is enough to make the other entries free
// again.
void CSourceBlocks::Clear() {
  preprocessor_ = nullptr;
  eventCount_ = nextEvent_ = 0;
  textLine_ = frame_ = 0;
  textLines_ = expandedLines_ = 0;
  dueLine_ = storedFrom_ = 0;
  intercepting_ = engaged_ = false;
  conditions_.Clear();
  if (pools_) pools_->macros.Clear();
  collecting_ = Collecting::kNone;
  depth_ = 0;
  bodyCount_ = privateCount_ = recordCount_ = pieceCount_ = 0;
}

// Clear has to run before the fields are set, and NoteNextEvent after the preprocessor and the
// event count are, because it reads both.
void CSourceBlocks::BeginPass(const CPreprocessor& preprocessor, bool keepOriginal) {
  Clear();
  preprocessor_ = &preprocessor;
  eventCount_ = preprocessor.EventCount();
  NoteNextEvent();
  textLines_ = preprocessor.LineCount();
  expansion_.Reset(keepOriginal);
}

// Tells who owns a block opened now. Expansions are numbered from 0x10000 up, so record 3 gives
// 0x10003 and cannot be mistaken for a file index below that bound.
int32_t CSourceBlocks::Owner() const {
  return frame_ != 0 ? 0x10000 + frame_ : preprocessor_->GetFileIndex(textLine_);
}

// The included files whose lines end before the intermediate line with the
// 0-based index `upToPosition`: each closes what it opened.
void CSourceBlocks::LeaveFiles(IBlockHost& host, int32_t upToPosition) {
  while (nextEvent_ < eventCount_) {
    const IncludeEvent& event = preprocessor_->Event(nextEvent_);
    if (event.position > upToPosition) return;
    if (!event.entering) CloseOwner(host, event.fileIndex);
    ++nextEvent_;
    NoteNextEvent();
  }
}

// Update is needed at the end because closing a condition or dropping a body can end the skipping,
// and the next line must then be assembled again.
void CSourceBlocks::CloseOwner(IBlockHost& host, int32_t owner) {
  conditions_.CloseOwner(host, owner);
  if (collecting_ != Collecting::kNone && collectOwner_ == owner) StopCollecting(host);
  Update();
}

// The error is placed at the opening directive, not at the line where the owner ended. An
// unfinished macro is not committed, and the lines already collected stay in the pool without an
// expansion that uses them.
void CSourceBlocks::StopCollecting(IBlockHost& host) {
  host.BlockErrorAt(collectStep_, 325, collecting_ == Collecting::kMacro ? "macro" : "rept");
  collecting_ = Collecting::kNone;
}

void CSourceBlocks::EndOfText(IBlockHost& host, int32_t step) {
  // INT32_MAX makes all remaining events due, so included files close their own blocks first. What
  // is left after that is closed by the two steps below.
  LeaveFiles(host, INT32_MAX);
  if (collecting_ != Collecting::kNone) StopCollecting(host);
  conditions_.CloseAll(host);
  Update();
  // The end is given the line after the last one, held to 65535 because positions store 16 bits.
  // An entry is written only once expanded lines exist, which also means that the pools do.
  const int32_t after = textLines_ + 1 < 65535 ? textLines_ + 1 : 65535;
  if (!IsPlain(step)) pools_->positions[step] = {static_cast<uint16_t>(after), static_cast<uint16_t>(after), 0, 0};
}

bool CSourceBlocks::IsBlockKeyword(const char* name, size_t length) {
  for (int k = kIf; k <= kEndr; ++k)
    if (strlen(kKeywordNames[k]) == length && strncasecmp(name, kKeywordNames[k], length) == 0) return true;
  return false;
}

bool CSourceBlocks::OpensBlock(const char* statement) {
  const char* operand = nullptr;
  // The leading `::` selects the free function above; without it the name would find this member.
  return ::OpensBlock(ReadKeyword(statement, operand));
}

bool CSourceBlocks::IsBlockDirective(const char* statement) {
  const char* operand = nullptr;
  return ReadKeyword(statement, operand) != kNone;
}

// Turns the operand of a condition into an outcome. kUndecided is returned when the operand is
// unusable, after an error from here or from KnownValue, so the caller still opens or continues
// the block and its nesting stays intact.
CConditionStack::Outcome CSourceBlocks::Decide(IBlockHost& host, int keyword, const char* operand) {
  using Outcome = CConditionStack::Outcome;
  if (*operand == '\0') {
    host.BlockError(306, "");
    return Outcome::kUndecided;
  }
  if (keyword == kIfdef || keyword == kIfndef) {
    size_t length = 0;
    if (IsNameStart(operand[0]))
      while (IsNameChar(operand[length])) ++length;
    const char* rest = operand + length;
    while (*rest == ' ') ++rest;
    // The length is checked before the copy below, which has room for kNameMax characters and the
    // terminator. Anything but blanks after the name is refused as well.
    if (length == 0 || length > static_cast<size_t>(kNameMax) || *rest != '\0') {
      host.BlockError(328, operand);
      return Outcome::kUndecided;
    }
    char name[kNameCapacity];
    memcpy(name, operand, length);
    name[length] = '\0';
    // The comparison serves both directives: for `.ifndef` with an undefined name it is false ==
    // false, hence kTrue.
    return host.IsDefined(name) == (keyword == kIfdef) ? Outcome::kTrue : Outcome::kFalse;
  }
  int32_t value = 0;
  if (!host.KnownValue(operand, value)) return Outcome::kUndecided;
  return value != 0 ? Outcome::kTrue : Outcome::kFalse;
}

// Takes the pools on first use and brings the text position up to `step`, which NoteTextLine has
// not followed so far. The pools come uninitialised, so the macro table must be cleared before
// anything looks a name up in it.
bool CSourceBlocks::Engage(IBlockHost& host, int32_t step) {
  if (!pools_) {
    try {
      pools_ = std::make_unique_for_overwrite<Pools>();
      pools_->macros.Clear();
    } catch (const std::bad_alloc&) {
      char limit[16];
      ShowNumber(limit, kMaxLines + 1);
      host.BlockError(336, limit);
      return false;
    }
  }
  // Step 0 stands for the assembly as a whole (a diagnostic after the
  // passes): no line, no expansion.
  pools_->positions[0] = {0, 0, 0, 0};
  engaged_ = true;
  textLine_ = step;  // no expansion yet: the step is a text line
  while (nextEvent_ < eventCount_ && preprocessor_->Event(nextEvent_).position <= step - 1) ++nextEvent_;
  NoteNextEvent();
  // Events up to the current line have been passed over without closing anything, because no block
  // could be open before this point.
  return true;
}

// Update runs after the directive whatever its result, so that Intercepts already holds for the
// line that follows an `.if` not taken, a `.macro` or a `.rept`.
bool CSourceBlocks::HandleDirective(IBlockHost& host, const char* statement, int32_t step) {
  if (!engaged_ && !Engage(host, step)) return false;
  const bool goesOn = Directive(host, statement, step);
  Update();
  return goesOn;
}

bool CSourceBlocks::Directive(IBlockHost& host, const char* statement, int32_t step) {
  const char* operand = nullptr;
  const Keyword keyword = ReadKeyword(statement, operand);
  switch (keyword) {
    case kIf:
    case kIfdef:
    case kIfndef:
      return conditions_.Open(host, Owner(), step, Decide(host, keyword, operand), kKeywordNames[keyword]);
    case kElif: {
      const int32_t owner = Owner();
      auto outcome = CConditionStack::Outcome::kUndecided;
      // The operand is evaluated only when the condition stack wants it. Otherwise an expression
      // that does not matter could still report an error.
      if (conditions_.ElifWantsCondition(owner)) outcome = Decide(host, kElif, operand);
      conditions_.Elif(host, owner, outcome);
      return true;
    }
    case kElse: conditions_.Else(host, Owner()); return true;
    case kEndif: conditions_.End(host, Owner()); return true;
    case kMacro: BeginMacro(host, operand, step); return true;
    case kRept: BeginRept(host, operand, step); return true;
    // While a body is collected its closing directive goes to Collect, so one that arrives here
    // has no opening.
    case kEndm:
    case kEndr: host.BlockError(330, kKeywordNames[keyword]); return true;
    case kNone: break;
  }
  return true;
}

bool CSourceBlocks::TakeLine(IBlockHost& host, const char* line, int32_t step) {
  const bool goesOn = Take(host, line, step);
  Update();
  return goesOn;
}

bool CSourceBlocks::Take(IBlockHost& host, const char* line, int32_t step) {
  if (collecting_ != Collecting::kNone) {
    // The kind is saved first because Collect sets collecting_ back to kNone on the closing line.
    // A body whose opening line was invalid ends here without a macro or an expansion.
    const Collecting kind = collecting_;
    if (!Collect(host, line, step) || !collectValid_) return true;
    return kind == Collecting::kMacro ? FinishMacro() : FinishRept(host);
  }
  // A branch not taken: only the directives of conditions are looked at.
  const char* operand = nullptr;
  // Conditions inside a skipped branch are still opened, with an undecided outcome and without
  // looking at their operand, so that their `.endif` is not taken for that of the outer one.
  // `.macro` and `.rept` fall to the default and collect nothing.
  const Keyword keyword = LineKeyword(line, operand);
  switch (keyword) {
    case kIf:
    case kIfdef:
    case kIfndef:
      return conditions_.Open(host, Owner(), step, CConditionStack::Outcome::kUndecided, kKeywordNames[keyword]);
    case kElif:
    case kElse:
    case kEndif: {
      // No label can stand here, as LineKeyword reports these three only without one; skipping
      // blanks is enough to reach the dot that Directive expects.
      const char* statement = line;
      while (*statement == ' ') ++statement;
      return Directive(host, statement, step);
    }
    default: return true;
  }
}

// A body begins at `step`: its lines are collected until its closing
// directive; it is kept only when its opening line was valid.
void CSourceBlocks::StartCollecting(Collecting kind, int32_t step) {
  // Collecting starts before the opening line is checked. A faulty `.macro` or `.rept` thus still
  // swallows its body, instead of having it assembled and its closing directive reported as
  // unmatched.
  collecting_ = kind;
  collectOwner_ = Owner();
  collectStep_ = step;
  collectNesting_ = 0;
  collectStart_ = bodyCount_;
  collectValid_ = false;
}

void CSourceBlocks::BeginMacro(IBlockHost& host, const char* operand, int32_t step) {
  StartCollecting(Collecting::kMacro, step);
  repeatCount_ = -1;  // marks a macro
  // A definition is refused inside any expansion, whether of a macro or of a repetition, but its
  // lines are collected all the same.
  if (frame_ != 0) {
    host.BlockError(329, "");
    return;
  }
  const size_t length = GlobalNameLength(operand);
  const char after = operand[length];
  if (length == 0 || length > static_cast<size_t>(kNameMax) || (after != ' ' && after != '\0')) {
    host.BlockError(328, operand);
    return;
  }
  char name[kNameCapacity];
  memcpy(name, operand, length);
  name[length] = '\0';
  // A name that is already a mnemonic, a directive or a macro would make a statement ambiguous, so
  // the first meaning is kept and the definition is refused.
  if (host.IsMnemonic(operand, length) || IsDirectiveName(operand, length) || pools_->macros.Find(operand, length) >= 0) {
    host.BlockError(327, name);
    return;
  }
  if (pools_->macros.Full()) {
    char limit[16];
    ShowNumber(limit, CMacroTable::kMaxMacros);
    host.BlockError(331, limit);
    return;
  }
  TextSpan params[CMacroTable::kMaxParams + 1];
  const int count = SplitArguments(operand + length, params, CMacroTable::kMaxParams + 1);
  if (count > CMacroTable::kMaxParams) {
    char limit[16];
    ShowNumber(limit, CMacroTable::kMaxParams);
    host.BlockError(333, limit);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const TextSpan& param = params[i];
    char shown[kLineCapacity];
    snprintf(shown, sizeof shown, "%.*s", static_cast<int>(param.length), param.text);
    // A parameter has to be a name from end to end: for `x y` the name covers 1 character of 3, so
    // it is refused.
    if (param.length == 0 || GlobalNameLength(param.text) != param.length || param.length > static_cast<uint32_t>(kNameMax)) {
      host.BlockError(328, shown);
      return;
    }
    for (int j = 0; j < i; ++j) {
      if (params[j].Is(param.text, param.length)) {
        host.BlockError(334, shown);
        return;
      }
    }
  }
  // The entry is only begun here. FinishMacro fetches it again through Pending, adds the body and
  // commits it. The parameters remain spans into the opening line, whose text must therefore
  // outlive the macro.
  CMacroTable::Macro& macro = pools_->macros.Begin(operand, length);
  macro.paramCount = count;
  for (int i = 0; i < count; ++i) macro.params[i] = params[i];
  collectValid_ = true;
}

void CSourceBlocks::BeginRept(IBlockHost& host, const char* operand, int32_t step) {
  StartCollecting(Collecting::kRept, step);
  repeatCount_ = 0;
  counter_ = {};
  char count[kLineCapacity];
  CopyText(count, sizeof count, operand);
  // The counter's name follows the first comma outside parentheses, strings
  // and character constants (`.rept ',', n` counts 44 times), which comes
  // after the count's blanks.
  TextSpan parts[2];
  // With `4 , i` the first part is `4`, the search from its end finds the comma at index 2, and
  // the name is read from index 3 on. Going through `count` gives a writable pointer, which the
  // span's own text is not.
  char* comma = SplitArguments(count, parts, 2) > 1 ? strchr(count + (parts[0].text - count) + parts[0].length, ',') : nullptr;
  if (comma != nullptr) {
    *comma = '\0';
    // The name is taken from the operand and not from the local copy, because counter_ keeps the
    // pointer after this method returns.
    const char* name = operand + (comma - count) + 1;
    while (*name == ' ') ++name;
    const size_t length = GlobalNameLength(name);
    const char* rest = name + length;
    while (*rest == ' ') ++rest;
    if (length == 0 || length > static_cast<size_t>(kNameMax) || *rest != '\0') {
      host.BlockError(328, name);
      return;
    }
    counter_ = {name, static_cast<uint32_t>(length)};
  }
  int32_t value = 0;
  if (count[0] == '\0') {
    host.BlockError(306, "");
    return;
  }
  if (!host.KnownValue(count, value)) return;
  if (value < 0) {
    host.BlockError(337, "");
    return;
  }
  // Zero is a valid count: the body is collected and FinishRept then expands nothing.
  repeatCount_ = value;
  collectValid_ = true;
}

// Takes a line into the body being collected; true when the line ends it.
bool CSourceBlocks::Collect(IBlockHost& host, const char* line, int32_t step) {
  // Conditions, invocations and inner repetitions are stored as plain text and take effect when
  // the body is expanded. Each stored line keeps the source line it was read from, so diagnostics
  // in an expansion name the body line.
  const char* operand = nullptr;
  const Keyword keyword = LineKeyword(line, operand);
  if (keyword == kMacro) {
    host.BlockError(329, "");
    return false;
  }
  // Macro bodies do not nest, so the first `.endm` ends the definition.
  if (collecting_ == Collecting::kMacro && keyword == kEndm) {
    collecting_ = Collecting::kNone;
    return true;
  }
  if (collecting_ == Collecting::kRept && keyword == kRept) ++collectNesting_;
  // The depth is tested before it is lowered. With one inner `.rept` it is 1: the first `.endr`
  // finds 1, lowers it to 0 and becomes a body line, and the second finds 0 and ends the body.
  if (collecting_ == Collecting::kRept && keyword == kEndr && collectNesting_-- == 0) {
    collecting_ = Collecting::kNone;
    return true;
  }
  // A line with nothing to assemble is no body line: without a listing the
  // text does not hold it, and an expansion must count the same lines
  // either way (the bound on expanded lines).
  if (CPreprocessor::IsCommentary(line)) return false;
  // Every line is a step, and a step belongs to at most one body: the pool
  // has room for it.
  pools_->bodies[bodyCount_++] = {line, PositionOf(step).sourceLine, strchr(line, '\\') != nullptr, 0, -1};
  return false;
}

// Completes the pending macro: its body is the run of lines since collectStart_, its private
// labels are gathered from them, and the lines are cut into pieces once for all invocations. The
// substitution has names but no values yet; those come from Invoke.
bool CSourceBlocks::FinishMacro() {
  CMacroTable::Macro& macro = pools_->macros.Pending();
  macro.bodyStart = collectStart_;
  macro.bodyCount = bodyCount_ - collectStart_;
  macro.privateStart = privateCount_;
  macro.privateCount = CollectPrivateLabels(pools_->bodies + collectStart_, macro.bodyCount, pools_->privates + privateCount_,
                                            kMaxLines + 1 - privateCount_);
  privateCount_ += macro.privateCount;
  Substitution substitution;
  substitution.names = macro.params;
  substitution.count = macro.paramCount;
  substitution.privates = pools_->privates + macro.privateStart;
  substitution.privateCount = macro.privateCount;
  SplitBody(substitution);
  pools_->macros.Commit();
  return true;
}

void CSourceBlocks::SplitBody(const Substitution& substitution) {
  for (int32_t i = collectStart_; i < bodyCount_; ++i) {
    BodyLine& line = pools_->bodies[i];
    line.pieceStart = pieceCount_;
    line.pieceCount = SplitBodyLine(line.text, substitution, pools_->pieces + pieceCount_, kPieceCapacity - pieceCount_);
    // A negative count means that the line was not cut. It takes no room in the pool, and
    // NextExpandedLine substitutes it from its text instead.
    if (line.pieceCount > 0) pieceCount_ += line.pieceCount;
  }
}

// Numbers the expansion and derives its label suffix: record 12 gives `@12`, of length 3. Since a
// number is used once in a pass, the private labels of two expansions or iterations differ.
bool CSourceBlocks::NewRecord(IBlockHost& host, Expansion& expansion, int32_t macro, uint16_t callSourceLine,
                              uint16_t parent) {
  // Record 0 stands for no expansion, so numbering starts at 1 and the last usable index of the
  // table is kMaxLines + 1.
  if (recordCount_ + 1 >= kMaxLines + 2) {
    char limit[16];
    ShowNumber(limit, kMaxLines + 1);
    host.BlockError(336, limit);
    return false;
  }
  pools_->records[++recordCount_] = {macro, expansion.iteration, callSourceLine, parent};
  expansion.record = recordCount_;
  expansion.suffix[0] = '@';
  expansion.substitution.suffix = {
      expansion.suffix, 1 + static_cast<uint32_t>(FormatDecimal(static_cast<uint32_t>(recordCount_), expansion.suffix + 1))};
  return true;
}

// The substitution points into the expansion itself, so an Expansion must not be copied or moved
// while it runs. The suffix is not set here; NewRecord has done that before.
void CSourceBlocks::Prepare(Expansion& expansion) {
  Substitution& s = expansion.substitution;
  s.names = expansion.names;
  s.values = expansion.values;
  s.count = expansion.nameCount;
  s.privates = pools_->privates + expansion.privateStart;
  s.privateCount = expansion.privateCount;
}

// A new expansion for the line read as `callStep`; null when the pass
// must stop.
CSourceBlocks::Expansion* CSourceBlocks::Push(IBlockHost& host, int32_t callStep, int32_t macro) {
  // This also stops a macro that keeps invoking itself, as each level stays on the stack until its
  // body is done.
  if (depth_ == kMaxDepth) {
    char limit[16];
    ShowNumber(limit, kMaxDepth);
    host.BlockError(335, limit);
    return nullptr;
  }
  Expansion& expansion = expansions_[depth_];
  expansion.next = expansion.iteration = expansion.repeatCount = expansion.nameCount = 0;
  // A call on a text line gives its own line as recordLine. A call inside an expansion passes on
  // the one it inherited, so nested expansions all take the outermost line.
  const StepPosition call = PositionOf(callStep);
  expansion.recordLine = call.recordLine;
  if (!NewRecord(host, expansion, macro, call.sourceLine, call.frame)) return nullptr;
  ++depth_;
  return &expansion;
}

bool CSourceBlocks::FinishRept(IBlockHost& host) {
  const int32_t bodyCount = bodyCount_ - collectStart_;
  // An empty body is left out whatever the count, which spares a record for each iteration that
  // would produce nothing.
  if (repeatCount_ == 0 || bodyCount == 0) return true;
  Expansion* expansion = Push(host, collectStep_, -1);
  if (expansion == nullptr) return false;
  expansion->bodyStart = collectStart_;
  expansion->bodyCount = bodyCount;
  expansion->repeatCount = repeatCount_;
  expansion->privateStart = privateCount_;
  expansion->privateCount = CollectPrivateLabels(pools_->bodies + collectStart_, bodyCount, pools_->privates + privateCount_,
                                                 kMaxLines + 1 - privateCount_);
  privateCount_ += expansion->privateCount;
  // The counter is handled as one parameter whose value is text in `number`. It starts as `0`,
  // with the length 1 standing in for a terminator.
  if (counter_.length != 0) {
    expansion->nameCount = 1;
    expansion->names[0] = counter_;
    expansion->values[0] = {expansion->number, 1};
    expansion->number[0] = '0';
  }
  Prepare(*expansion);
  // Cutting needs the names and private labels, hence Prepare first. The pieces serve all
  // iterations, as only the values and the suffix change.
  SplitBody(expansion->substitution);
  return true;
}

// Works before any block directive has been met, when there are no pools. The name must be
// followed by a blank or the end of the statement.
int CSourceBlocks::FindMacro(const char* statement) const {
  if (!pools_) return -1;
  const size_t length = GlobalNameLength(statement);
  if (length == 0 || (statement[length] != ' ' && statement[length] != '\0')) return -1;
  return pools_->macros.Find(statement, length);
}

// Wrong use of a macro is reported and the pass goes on without an expansion. Only a failure to
// engage or to push stops it.
bool CSourceBlocks::Invoke(IBlockHost& host, int index, const char* statement, bool hasSeparator, int32_t step) {
  if (!engaged_ && !Engage(host, step)) return false;
  const CMacroTable::Macro& macro = pools_->macros.Get(index);
  if (hasSeparator) {
    host.BlockError(339, macro.name);
    return true;
  }
  TextSpan arguments[CMacroTable::kMaxParams];
  const int count = SplitArguments(statement + strlen(macro.name), arguments, CMacroTable::kMaxParams);
  // The number of arguments must match exactly; there are no defaults for those left out.
  if (count != macro.paramCount) {
    char text[kNameCapacity + 64];
    snprintf(text, sizeof text, "\"%s\" (takes %d, given %d)", macro.name, macro.paramCount, count);
    host.BlockError(332, text);
    return true;
  }
  if (macro.bodyCount == 0) return true;
  Expansion* expansion = Push(host, step, index);
  if (expansion == nullptr) return false;
  expansion->bodyStart = macro.bodyStart;
  expansion->bodyCount = macro.bodyCount;
  expansion->privateStart = macro.privateStart;
  expansion->privateCount = macro.privateCount;
  expansion->nameCount = count;
  // Arguments are kept as spans into the invoking line, so its text has to stay in place until the
  // expansion is done.
  for (int i = 0; i < count; ++i) {
    expansion->names[i] = macro.params[i];
    expansion->values[i] = arguments[i];
  }
  Prepare(*expansion);
  return true;
}

char* CSourceBlocks::NextExpandedLine(IBlockHost& host, int32_t step, bool& tooLong, bool& hasSeparator,
                                      uint32_t& offset, scan::PaddedText& padded, bool& goesOn) {
  goesOn = true;
  while (depth_ > 0) {
    Expansion& expansion = expansions_[depth_ - 1];
    if (expansion.next < expansion.bodyCount) {
      const BodyLine& body = pools_->bodies[expansion.bodyStart + expansion.next++];
      // This must precede the store below it: from this step on PositionOf reads the table instead
      // of returning the step itself.
      if (storedFrom_ == 0) storedFrom_ = step;
      pools_->positions[step] = {body.sourceLine, expansion.recordLine, static_cast<uint16_t>(expansion.record), 1};
      frame_ = expansion.record;
      // The whole text counts towards the limit, not just the part read so far. The position and
      // frame_ are set before this test so that the error is reported at the line that exceeds it.
      char* out = ++expandedLines_ + textLines_ <= kMaxLines ? expansion_.Reserve() : nullptr;
      if (out == nullptr) {
        char limit[16];
        ShowNumber(limit, kMaxLines + 1);
        host.BlockError(336, limit);
        goesOn = false;
        return nullptr;
      }
      const Substitution& substitution = expansion.substitution;
      const size_t length = body.pieceCount >= 0
                                ? JoinPieces(pools_->pieces + body.pieceStart, body.pieceCount, substitution, out, tooLong)
                                : SubstituteLine(body.text, substitution, out, tooLong);
      hasSeparator = body.separated;
      offset = expansion_.Commit(length, padded) | kExpandedOffset;
      return out;
    }
    // The body is done: the expansion closes what it opened.
    CloseOwner(host, 0x10000 + expansion.record);
    // For `.rept 3` the iteration becomes 1 and 2 and the body runs again; at 3 the expansion
    // ends. A macro has a repeat count of 0 and ends after its first run.
    if (++expansion.iteration < expansion.repeatCount) {
      // Each iteration gets its own record, and with it a new suffix and a new owner, but keeps
      // the call line and parent of the one before.
      const FrameRecord done = pools_->records[expansion.record];
      if (!NewRecord(host, expansion, -1, done.callSourceLine, done.parent)) {
        goesOn = false;
        return nullptr;
      }
      expansion.next = 0;
      // The value already points at `number`, so writing the digits there and setting the length
      // is enough: iteration 10 gives length 2. Without a counter nameCount is 0 and this value is
      // not used.
      expansion.values[0].length =
          static_cast<uint32_t>(FormatDecimal(static_cast<uint32_t>(expansion.iteration), expansion.number));
      continue;
    }
    // The loop goes on with the expansion below, at the line after the one that started the
    // finished one.
    --depth_;
  }
  // With the stack empty, blocks opened next belong to the file of the text line again.
  frame_ = 0;
  return nullptr;
}
