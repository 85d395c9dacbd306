// The assembly driver: the intermediate file, the two passes over it, and
// the line syntax (label field, constant definitions, comments, statement
// separators). Statements go on to the directives or the instruction table.
#include "Assembler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "ObjectBuilder.h"
#include "TextFile.h"

namespace {

// Constant-initialized: its tables lie in zeroed storage that no code runs
// over before main, and a run touches only the pages it fills.
constinit CAssembler g_assembler;

// The characters of a label, looked up: the label field loop tests every
// character of every name here.
class CLabelChars {
 public:
  constexpr CLabelChars() {
    for (int c = 0; c < 256; ++c) has_[c] = IsNameChar(static_cast<char>(c));
  }
  bool Has(char c) const { return has_[static_cast<unsigned char>(c)]; }

 private:
  bool has_[256] = {};
};
constexpr CLabelChars kLabelChars;

// Closes and removes the intermediate file when the assembly ends, however
// it ends. The shared holder does the closing; removing the file is what
// only this scratch file needs, so it stays here rather than in the holder.
class IntermediateFile {
 public:
  IntermediateFile(FILE* file, const char* name) : file_(file), name_(name) {}
  ~IntermediateFile() {
    file_.Close();
    unlink(name_);
  }
  FILE* get() const { return file_.get(); }

 private:
  CFile file_;
  const char* name_;
};

}  // namespace

class CAssembler::BlockHost final : public IBlockHost, public IUnknownMnemonic {
 public:
  explicit BlockHost(CAssembler& assembler) : assembler_(assembler) {}
  void BlockError(int code, const char* text) override { assembler_.Error(code, text); }
  void BlockErrorAt(int32_t step, int code, const char* text) override { assembler_.ErrorAtStep(step, code, text); }
  void BlockWarning(int code, const char* text) override { assembler_.Warning(code, text); }
  bool KnownValue(const char* text, int32_t& value) override { return assembler_.KnownValue(text, value); }
  bool IsDefined(const char* name) override { return assembler_.LabelEntryOf(name) >= 0; }
  bool IsMnemonic(const char* name, size_t length) override {
    return assembler_.instruction_.KnowsMnemonic(name, static_cast<int>(length));
  }
  int LineNumberOfStep(int32_t step) override { return assembler_.LineNumberOfStep(step); }
  bool TakeStatement(const char* statement) override { return assembler_.TakeStatement(statement); }

 private:
  CAssembler& assembler_;
};

CAssembler& TheAssembler() { return g_assembler; }

void CAssembler::ResetForNewRun() {
  instruction_.Clear();
  symbols_.Clear();
  preprocessor_.Clear();
  options_ = {};
  listing_.Close();
  blocks_.Clear();
  listedEvents_ = 0;
  dependencies_.Clear();
  listingIsIncbin_ = depsIsIncbin_ = false;
  TheObjectFile().Reset();
  tableBeingLoaded_[0] = '\0';
  topLabel_[0] = '\0';
  lineCounter_ = locationCounter_ = errorCount_ = warningCount_ = 0;
  lastErrorLine_[0] = lastWarningLine_[0] = '\0';
  lastErrorFrame_ = lastWarningFrame_ = 0;
  labelMoveReported_ = false;
}

void CAssembler::SetContext(int32_t address, const char* topLabel) {
  locationCounter_ = address;
  CopyText(topLabel_, sizeof topLabel_, topLabel);
}

// A fresh file per run, created exclusively (never an existing file or
// link), so that two assemblies in one directory never share one.
bool CAssembler::CreateIntermediate(FILE*& file) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    snprintf(intermediateName_, sizeof intermediateName_, "$asmtmp$.%ld-%d",
             static_cast<long>(getpid()), attempt);
    int fd = open(intermediateName_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file = fdopen(fd, "w+");
      if (file != nullptr) return true;
      close(fd);
      unlink(intermediateName_);
      break;
    }
    if (errno != EEXIST) break;
  }
  Error(100, intermediateName_);
  return false;
}

bool CAssembler::Assemble(const char* tablePath, const char* sourcePath, const char* objectPath,
                          bool strictWarnings) {
  CopyText(tableBeingLoaded_, sizeof tableBeingLoaded_, tablePath);
  instruction_.LoadTable(tablePath);
  // Table problems are shown but never counted: the assembly goes on with
  // whatever entries loaded.
  errorCount_ = warningCount_ = 0;
  tableBeingLoaded_[0] = '\0';
  lineCounter_ = 0;

  Message("Assembling \"%s\"", sourcePath);
  dependencies_.Clear(options_.depsPath != nullptr);
  listingIsIncbin_ = depsIsIncbin_ = false;
  preprocessor_.SetSearchPath(options_.includeDirs, options_.includeDirCount);
  preprocessor_.SetDefinitions(options_.defines, options_.defineCount);
  // The listing shows every line; without one, lines that hold nothing to
  // assemble need not be read twice more.
  const bool listingRequested = options_.listingPath != nullptr;
  preprocessor_.SetDropCommentary(!listingRequested);
  FILE* raw = nullptr;
  if (!CreateIntermediate(raw)) return DropStaleListing();
  IntermediateFile intermediate(raw, intermediateName_);

  preprocessor_.Process(sourcePath, intermediate.get(), true);
  if (HasErrors()) return DropStaleListing();
  if (fflush(intermediate.get()) != 0 || ferror(intermediate.get())) {
    Error(100, intermediateName_);
    return DropStaleListing();
  }

  CIntermediateText text;
  if (!text.Load(intermediate.get(), listingRequested)) {
    Error(100, intermediateName_);
    return DropStaleListing();
  }
  Message("First pass...", "");
  locationCounter_ = 0;
  topLabel_[0] = '\0';
  RunFirstPass(text);

  if (!HasErrors()) {
    lineCounter_ = 0;
    Message("Second pass...", "");
    locationCounter_ = 0;
    topLabel_[0] = '\0';
    labelMoveReported_ = false;
    TheObjectFile().Reset();
    OpenListing();
    bool ranToEnd = RunSecondPass(text);
    CloseListing(ranToEnd);
  } else {
    DropStaleListing();
  }

  char summary[kTextCapacity];
  snprintf(summary, sizeof summary, "Assembly complete - %i error(s), %i warning(s)", errorCount_,
           warningCount_);
  Message(summary, "");
  if (errorCount_ != 0 || (warningCount_ != 0 && strictWarnings)) return false;
  return WriteOutputs(objectPath);
}

// The object, and the dependency rule when one is asked for: the rule is
// written first into a file of its own and takes its name only once the
// object is written, so that neither is left without the other.
bool CAssembler::WriteOutputs(const char* objectPath) {
  const char* depsPath = options_.depsPath;
  // Neither the rule nor the listing may replace a file the source is made of.
  if (depsPath != nullptr &&
      (depsIsIncbin_ || preprocessor_.HasRead(depsPath) || !dependencies_.Prepare(depsPath, objectPath, options_.phonyTargets))) {
    Error(100, depsPath);
    return false;
  }
  if (!TheObjectFile().Write(objectPath, symbols_)) {
    dependencies_.Discard();
    return false;
  }
  if (depsPath != nullptr && !dependencies_.Commit()) {
    Error(100, depsPath);
    // An object without its rule would not be rebuilt when an included
    // file changes.
    struct stat info {};
    if (stat(objectPath, &info) == 0 && S_ISREG(info.st_mode)) unlink(objectPath);
    return false;
  }
  return true;
}

// A listing is written only by a second pass; a run that stops before it
// removes an old listing of that name, which must not look like this run's
// (unless the name is that of a file the source is made of).
bool CAssembler::DropStaleListing() {
  const char* path = options_.listingPath;
  if (path != nullptr && !listingIsIncbin_ && !preprocessor_.HasRead(path)) CListing::RemoveStale(path);
  return false;
}

// The first pass opens every .incbin file before the listing is created;
// a listing or rule of the same file would replace what the source is made of.
void CAssembler::NoteIncbinFile(dev_t device, ino_t inode) {
  auto isThisFile = [&](const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 && info.st_dev == device && info.st_ino == inode;
  };
  if (isThisFile(options_.listingPath)) listingIsIncbin_ = true;
  if (isThisFile(options_.depsPath)) depsIsIncbin_ = true;
}

void CAssembler::OpenListing() {
  listedEvents_ = 0;
  const char* path = options_.listingPath;
  if (path != nullptr && (listingIsIncbin_ || preprocessor_.HasRead(path) || !listing_.Open(path)))
    Error(100, path);
}

void CAssembler::CloseListing(bool passRanToEnd) {
  if (!listing_.IsOpen()) return;
  if (passRanToEnd) ListFileMarkers(preprocessor_.LineCount());
  if (!listing_.Close()) Error(100, options_.listingPath);
}

// The markers of included files whose lines begin or end before the
// intermediate line with the 0-based index `upToPosition`.
void CAssembler::ListFileMarkers(int32_t upToPosition) {
  while (listedEvents_ < preprocessor_.EventCount()) {
    const IncludeEvent& event = preprocessor_.Event(listedEvents_);
    if (event.position > upToPosition) return;
    listing_.FileMarker(event.entering, preprocessor_.FileName(event.fileIndex));
    ++listedEvents_;
  }
}

// An expanded line is listed under the number of the line it was expanded
// for, marked as expanded.
void CAssembler::ListingBeginLine(const char* line) {
  const CSourceBlocks::StepPosition position = PositionOfLine();
  ListFileMarkers(position.recordLine - 1);
  listing_.BeginLine(line, locationCounter_, TheObjectFile().Size(), position.expanded != 0);
}

void CAssembler::ListingEndLine() {
  listing_.EndLine(RecordLine(), TheObjectFile().Code(), TheObjectFile().Size());
}

// Every line read is a step of the pass, numbered from 1: a line of the
// intermediate text, or one of an expansion (which the block structure hands
// out while one runs). Lines the block structure takes (a branch not taken,
// a body being defined) are steps with nothing to assemble.
bool CAssembler::RunFirstPass(CIntermediateText& text) {
  BlockHost host(*this);
  blockHost_ = &host;
  instruction_.SetUnknownMnemonic(&host);
  macroStop_ = false;
  separatedStep_ = 0;
  const bool ranToEnd = WalkFirstPass(text, host);
  instruction_.SetUnknownMnemonic(nullptr);
  blockHost_ = nullptr;
  return ranToEnd;
}

bool CAssembler::WalkFirstPass(CIntermediateText& text, IBlockHost& host) {
  instruction_.BeginPass(true);
  parsedLineCount_ = 0;
  blocks_.BeginPass(preprocessor_, options_.listingPath != nullptr);
  text.Release();
  firstPassText_ = &text;
  // Until the block structure is engaged (a block directive or a macro),
  // every step is the next line of the text, and nothing else is asked.
  // Once it is, the text is held: its reading ends at each line as at the
  // end of the text, and the block structure hands out the next line.
  for (;;) {
    ++lineCounter_;
    bool tooLong = false;
    bool hasSeparator = false;
    const scan::PaddedText* padded = &text.Padded();
    char* line = text.NextLine(tooLong, hasSeparator);
    if (line == nullptr) [[unlikely]] {
      const Turn turn = BlockTurn(host);
      if (turn == Turn::kTaken) continue;
      if (turn == Turn::kEnd) return true;
      if (turn == Turn::kStop) return false;
      line = turn_.line;
      tooLong = turn_.tooLong;
      hasSeparator = turn_.hasSeparator;
      padded = turn_.padded;
    } else if (!BeginStep(text.OffsetOf(line))) {
      return true;  // cannot happen: the text and its expansions stop at the limit
    }
    if (tooLong) {
      ErrorInt(200, kLineCapacity - 1);
      continue;
    }
    if (!HandleLine(*padded, line, hasSeparator)) return false;
  }
}

bool CAssembler::BeginStep(uint32_t offset) {
  parsing_ = ParsedLineOfLine();
  if (parsing_ == nullptr) return false;
  *parsing_ = {offset, 0, 0, 0, LabelField::kNone, 0};
  parsedLineCount_ = lineCounter_;
  return true;
}

// The first pass's step where the text's reading ends: the next expanded
// line while an expansion runs, else the text's next line once the block
// structure is engaged (which may take it), else the end of the text. The
// line to assemble goes to turn_, its step begun.
CAssembler::Turn CAssembler::BlockTurn(IBlockHost& host) {
  CIntermediateText& text = *firstPassText_;
  if (macroStop_) return Turn::kStop;
  uint32_t offset = 0;
  turn_.tooLong = turn_.hasSeparator = false;
  turn_.line = nullptr;
  if (blocks_.Expanding()) {
    bool goesOn = true;
    turn_.line = blocks_.NextExpandedLine(host, lineCounter_, turn_.tooLong, turn_.hasSeparator, offset,
                                          turn_.expanded, goesOn);
    if (!goesOn) return Turn::kStop;
    turn_.padded = &turn_.expanded;
  }
  if (turn_.line == nullptr) {
    if (text.AtEnd() || !blocks_.Engaged()) {
      blocks_.EndOfText(host, lineCounter_);
      return Turn::kEnd;
    }
    turn_.line = text.NextHeldLine(turn_.tooLong, turn_.hasSeparator);
    offset = text.OffsetOf(turn_.line);
    turn_.padded = &text.Padded();
    blocks_.NoteTextLine(host, lineCounter_);
  }
  if (!BeginStep(offset)) return Turn::kEnd;
  if (!blocks_.Intercepts()) return Turn::kAssemble;
  if (!blocks_.TakeLine(host, turn_.line, lineCounter_)) return Turn::kStop;
  return Turn::kTaken;
}

// Goes through the lines the first pass parsed, in the same order, with
// what it found on each: the same statements meet the same code.
bool CAssembler::RunSecondPass(CIntermediateText& text) {
  instruction_.BeginPass(false);
  const bool listed = listing_.IsOpen();
  // Without expansions, steps and text lines are the same.
  const bool plain = !blocks_.HasExpansions();
  const bool special = listed || !plain;
  for (int32_t line = 1; line <= parsedLineCount_; ++line) {
    lineCounter_ = line;
    recordLine_ = line;
    const ParsedLine& parsed = parsedLines_[line];
    char* lineText = nullptr;
    if (special) [[unlikely]] {
      lineText = TextOfLine(text, parsed.textOffset);
      if (!plain) recordLine_ = blocks_.PositionOf(line).recordLine;
      const bool expanded = (parsed.textOffset & CSourceBlocks::kExpandedOffset) != 0;
      if (listed)
        ListingBeginLine(expanded ? blocks_.OriginalLineAt(parsed.textOffset) : text.OriginalLineAt(parsed.textOffset));
    } else {
      lineText = text.LineAt(parsed.textOffset);
    }
    bool goesOn = ReplayLine(lineText, parsed);
    if (listed) ListingEndLine();
    if (!goesOn) return false;
  }
  // Where the first pass stood when it found the end of the text.
  lineCounter_ = parsedLineCount_ + 1;
  return true;
}

CAssembler::ParsedLine* CAssembler::ParsedLineOfLine() {
  if (lineCounter_ < 0 || lineCounter_ >= static_cast<int32_t>(std::size(parsedLines_))) return nullptr;
  return &parsedLines_[lineCounter_];
}

// The first pass's reading of a line, its comment already cut and its tabs
// turned into blanks. Returns false when the line ends the pass (error 202,
// or .end).
bool CAssembler::HandleLine(const scan::PaddedText& text, char* line, bool hasSeparator) {
  // Without a listing the preprocessor has kept such lines out already.
  if (options_.listingPath != nullptr && CPreprocessor::IsCommentary(line)) return true;  // nothing to assemble

  char* statements = line;
  if (line[0] != ' ' && line[0] != '\0' && line[0] != '.') {
    if (!HandleLabelField(statements, line)) return false;
    if (statements == nullptr) return true;
  }
  // The second pass starts at the first statement itself, and has nothing
  // to do on a line without one. (The line's tabs are blanks by now.)
  statements = scan::SkipBlanks(text, statements);
  if (*statements == '\0') return true;
  parsing_->statementsColumn = static_cast<uint16_t>(statements - line);
  return HandleStatements(statements, hasSeparator);
}

// A statement whose mnemonic the table does not know: a macro invocation
// when it names a macro, as its line's only statement (error 339 else).
bool CAssembler::TakeStatement(const char* statement) {
  const int macro = blocks_.FindMacro(statement);
  if (macro < 0) return false;
  const bool alone = parsing_->segments == 1 && separatedStep_ != lineCounter_;
  parsing_->segments = 0;  // nothing for the second pass
  if (!blocks_.Invoke(*blockHost_, macro, statement, !alone, lineCounter_)) macroStop_ = true;
  firstPassText_->Hold();  // the next step asks the block structure, which is engaged
  return true;
}

// A directive of the first pass that belongs to the block structure: as a
// line's only statement, without a label, it goes there; anywhere else it
// is refused (error 338). False when the pass must stop.
bool CAssembler::HandleBlockDirective(char* statement) {
  if (parsing_->field != LabelField::kNone || parsing_->segments > 1 || separatedStep_ == lineCounter_) {
    char name[kNameCapacity];
    size_t length = 0;
    while (length < sizeof name - 1 && IsLetter(statement[1 + length])) ++length;
    memcpy(name, statement + 1, length);
    name[length] = '\0';
    Error(338, name);
    return true;
  }
  const bool goesOn = blocks_.HandleDirective(*blockHost_, statement, lineCounter_);
  firstPassText_->Hold();  // the next step asks the block structure, which is engaged
  return goesOn;
}

// The second pass's line: what the first pass found there, checked and
// encoded again with every label known.
bool CAssembler::ReplayLine(char* line, const ParsedLine& parsed) {
  if (parsed.field != LabelField::kNone) {
    char name[kNameCapacity];
    memcpy(name, line, parsed.nameLength);
    name[parsed.nameLength] = '\0';
    if (parsed.field == LabelField::kConstant) {
      CheckConstantUnmoved(name);
      if (listing_.IsOpen()) MarkListedConstant(name);
      return true;
    }
    CheckLabelUnmoved(name, parsed.labelEntry - 1);
    if (name[0] != '@') memcpy(topLabel_, name, static_cast<size_t>(parsed.nameLength) + 1);
  }
  return ReplayStatements(line + parsed.statementsColumn, parsed.segments);
}

void CAssembler::MarkListedConstant(const char* name) {
  char key[kNameCapacity];
  int index = -1;
  if (symbols_.KeyOf(name, key)) index = symbols_.Find(key);
  if (index >= 0) listing_.MarkConstant(symbols_.Entry(index)->value);
}

// The label field: an address label (':' optional, "::" public) or a
// constant definition. Sets `statements` to the text after the field, or
// to null when the line is a constant definition.
bool CAssembler::HandleLabelField(char*& statements, char* line) {
  // The name runs up to the first character that cannot stand in a label;
  // it is well formed when that character ends the field.
  char* p = line;
  if (!IsDigit(*p)) {
    while (kLabelChars.Has(*p)) ++p;
    // A longer name is taken up to the limit; the character there is refused.
    if (p - line > CSymTable::kNameMax) p = line + CSymTable::kNameMax;
  }
  const int taken = static_cast<int>(p - line);
  if (*p != '\0' && *p != ':' && *p != '=' && *p != ' ') {
    if (taken == CSymTable::kNameMax)
      ErrorInt(201, CSymTable::kNameMax);
    else if (taken == 0 && IsDigit(*p))
      Error(204, "");
    else
      ErrorInt(203, static_cast<signed char>(*p));
  }
  char name[kNameCapacity];
  memcpy(name, line, static_cast<size_t>(taken));
  name[taken] = '\0';
  if (taken == 0) {
    Error(202, "");
    return false;
  }

  bool isPublic = false;
  if (*p == ':') {
    ++p;
    if (*p == ':') {
      ++p;
      isPublic = true;
    }
  }
  ParsedLine& parsed = *parsing_;
  parsed.nameLength = static_cast<uint8_t>(taken);
  if (char* equals = strchr(p, '=')) {
    DefineConstant(name, equals + 1);
    parsed.field = LabelField::kConstant;
    statements = nullptr;
    return true;
  }
  const int count = symbols_.Count();
  symbols_.AddLabel(name, locationCounter_, isPublic);
  // The entry the second pass checks: the one just made, or the one of that
  // name made before (a repeated definition of the same address).
  const int entry = symbols_.Count() > count ? count : LabelEntryOf(name);
  parsed.field = LabelField::kLabel;
  parsed.labelEntry = static_cast<uint16_t>(entry + 1);
  if (name[0] != '@') memcpy(topLabel_, name, static_cast<size_t>(taken) + 1);
  statements = p;
  return true;
}

void CAssembler::DefineConstant(const char* name, const char* expression) {
  readLocationCounter_ = false;
  const Analysis analysis = Analyze(expression, ByteForms::kRefused);
  if (ConstantOrigin* origin = ConstantOriginOfLine()) *origin = {locationCounter_, readLocationCounter_};
  // A constant holds a number, an address plus a constant, or an external
  // symbol plus a constant; it cannot carry a byte form.
  RepeatDiagnostics(expression, ByteForms::kRefused, analysis);
  if (analysis.placement == Placement::kInvalid) Error(214, "");
  const bool relocatable = analysis.placement != Placement::kNone;
  const int count = symbols_.Count();
  symbols_.AddConstant(name, analysis.value, relocatable, analysis.NamesExternal() ? analysis.external : nullptr);
  if (analysis.externalSubtracted && symbols_.Count() > count) symbols_.MarkLastLinkSubtracted();
}

// The symbol entry of a label name, local names under the current
// top-level label; -1 when there is none.
int CAssembler::LabelEntryOf(const char* name) const {
  char key[kNameCapacity];
  // A name that is not local is its own key: looked up as it stands.
  if (name[0] == '@' && !symbols_.KeyOf(name, key)) return -1;
  return symbols_.Find(name[0] == '@' ? key : name);
}

// A label must get the same address in both passes, or every reference to
// it is wrong. The one way it can move is a statement that names an
// external symbol declared only further down: the first pass could not
// count its bank byte. `entry` is the label's symbol entry, -1 for none.
void CAssembler::CheckLabelUnmoved(const char* name, int entry) {
  if (labelMoveReported_ || entry < 0) return;
  if (symbols_.Entry(entry)->value != locationCounter_ % 65536) {
    Error(225, name);
    labelMoveReported_ = true;
  }
}

CAssembler::ConstantOrigin* CAssembler::ConstantOriginOfLine() {
  if (lineCounter_ < 0 || lineCounter_ >= static_cast<int32_t>(std::size(constantOrigins_))) return nullptr;
  return &constantOrigins_[lineCounter_];
}

// A constant is not evaluated again in the second pass, so one that read `$`
// keeps the first pass's address: wrong if a statement before it moved.
void CAssembler::CheckConstantUnmoved(const char* name) {
  if (labelMoveReported_) return;
  const ConstantOrigin* origin = ConstantOriginOfLine();
  if (origin != nullptr && origin->readsLocation && origin->location != locationCounter_) {
    ErrorConstantChanged(name);
    labelMoveReported_ = true;
  }
}

// `hasSeparator` is false when the text holds no '\\': it is one statement.
// Each separator becomes the end of the statement before it, in place, so
// that the second pass finds the same statements one after the other.
bool CAssembler::HandleStatements(char* text, bool hasSeparator) {
  uint16_t& segments = parsing_->segments;
  for (char* statement = text; statement != nullptr;) {
    char* next = hasSeparator ? strchr(statement, '\\') : nullptr;
    if (next) {
      *next++ = '\0';
      separatedStep_ = lineCounter_;  // for the statements that must stand alone
    }
    ++segments;
    while (*statement == ' ') ++statement;
    if (!HandleStatement(statement, text, true)) return false;
    statement = next;
  }
  return true;
}

bool CAssembler::ReplayStatements(char* text, int segments) {
  if (segments == 1) return HandleStatement(text, text, false);
  char* statement = text;
  for (int i = 0; i < segments; ++i) {
    // Found before the statement is handled: a directive cuts its text.
    char* next = i + 1 < segments ? statement + strlen(statement) + 1 : nullptr;
    while (*statement == ' ') ++statement;
    if (!HandleStatement(statement, text, false)) return false;
    statement = next;
  }
  return true;
}

// One statement, its leading blanks skipped, of the line whose first
// statement is `text`; false when it ends the pass (.end).
bool CAssembler::HandleStatement(char* statement, const char* text, bool isFirstPass) {
  if (*statement == '.') return HandleDirective(statement + 1, isFirstPass);
  if (*statement != '\0') {
    const uint32_t place = CMatchMemo::Place(lineCounter_, static_cast<int32_t>(statement - text));
    Advance(isFirstPass ? instruction_.Size(statement, place) : instruction_.Encode(statement, place));
  }
  return true;
}

bool CAssembler::HandleDirective(char* text, bool isFirstPass) {
  bool endsPass = false;
  int32_t size = 0;
  if (isFirstPass) {
    if (CSourceBlocks::MayBeBlockDirective(text - 1) && CSourceBlocks::IsBlockDirective(text - 1)) [[unlikely]]
      return HandleBlockDirective(text - 1);
    // The directives cut their operands in place; the second pass must
    // find the statement as written, so the first works on a copy.
    char copy[kLineCapacity];
    CopyText(copy, sizeof copy, text);
    size = Directive(copy, true, endsPass);
  } else {
    size = Directive(text, false, endsPass);
  }
  if (endsPass) return false;
  Advance(size);
  return true;
}

void CAssembler::ErrorAtStep(int32_t step, int code, const char* text) {
  const int32_t current = lineCounter_;
  lineCounter_ = step;
  Error(code, text);
  lineCounter_ = current;
}

int CAssembler::LineNumberOfStep(int32_t step) const {
  return preprocessor_.GetLineNumber(blocks_.PositionOf(step).sourceLine);
}

// A condition or a count: a constant known where it stands. An address
// moves with the object (error 214); an external symbol is known only to the
// linker (error 321); an unknown name is error 216 from the evaluation.
bool CAssembler::KnownValue(const char* text, int32_t& value) {
  const Analysis analysis = Analyze(text, ByteForms::kRefused);
  value = analysis.value;
  if (analysis.diagnosed || analysis.Ended()) return false;
  if (analysis.NamesExternal()) {
    Error(321, analysis.external);
    return false;
  }
  if (analysis.placement != Placement::kNone) {
    Error(214, "");
    return false;
  }
  return true;
}

void CAssembler::Advance(int64_t size) {
  locationCounter_ = static_cast<int32_t>(static_cast<uint32_t>(locationCounter_) +
                                          static_cast<uint32_t>(size));
}
