#include "Passes.h"

#include <cstring>

#include "Blocks.h"
#include "Diagnostics.h"
#include "Directives.h"
#include "Encoder.h"
#include "Evaluator.h"
#include "InstructionTable.h"
#include "IntermediateText.h"
#include "Listing.h"
#include "MatchMemo.h"
#include "ObjectBuilder.h"
#include "OperandRules.h"
#include "Position.h"
#include "QuotedText.h"
#include "SymbolTable.h"
#include "TextReader.h"

namespace {

using Analysis = CEvaluator::Analysis;
using Placement = CEvaluator::Placement;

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

}  // namespace

// The markers of included files whose lines begin or end before the
// intermediate line with the 0-based index `upToPosition`.
void CPasses::ListFileMarkers(int32_t upToPosition) {
  while (listedEvents_ < files_.EventCount()) {
    const IncludeEvent& event = files_.Event(listedEvents_);
    if (event.position > upToPosition) return;
    listing_.FileMarker(event.entering, files_.FileName(event.fileIndex));
    ++listedEvents_;
  }
}

void CPasses::ListRemainingMarkers() { ListFileMarkers(files_.LineCount()); }

// An expanded line is listed under the number of the line it was expanded
// for, marked as expanded.
void CPasses::ListingBeginLine(const char* line) {
  const CSourceBlocks::StepPosition position = blocks_.PositionOf(position_.Line());
  ListFileMarkers(position.recordLine - 1);
  listing_.BeginLine(line, position_.Address(), object_.Size(), position.expanded != 0);
}

void CPasses::ListingEndLine() {
  listing_.EndLine(files_.GetLineNumber(position_.RecordLine()), object_.Code(), object_.Size());
}

bool CPasses::RunFirstPass(CIntermediateText& text, bool skipsCommentary) {
  skipsCommentary_ = skipsCommentary;
  table_.BeginPass(true);
  parsedLineCount_ = 0;
  blocks_.BeginPass(files_, skipsCommentary);
  text.Release();
  text_ = &text;
  stopped_ = false;
  separatedStep_ = 0;
  table_.SetUnknownMnemonic(this);
  // Until the block structure is engaged (a block directive or a macro),
  // every step is the next line of the text, and nothing else is asked.
  // Once it is, the text is held: its reading ends at each line as at the
  // end of the text, and the block structure hands out the next line.
  bool ranToEnd = true;
  for (;;) {
    position_.NextLine();
    bool tooLong = false;
    bool hasSeparator = false;
    const scan::PaddedText* padded = &text.Padded();
    char* line = text.NextLine(tooLong, hasSeparator);
    ParsedLine* parsed = nullptr;
    if (line == nullptr) [[unlikely]] {
      const Turn::Kind turn = BlockTurn();
      if (turn == Turn::Kind::kTaken) continue;
      if (turn != Turn::Kind::kAssemble) {
        ranToEnd = turn == Turn::Kind::kEnd;
        break;
      }
      line = turn_.line;
      tooLong = turn_.tooLong;
      hasSeparator = turn_.hasSeparator;
      padded = turn_.padded;
      parsed = turn_.parsed;
    } else {
      parsed = BeginStep(text.OffsetOf(line));
      if (parsed == nullptr) break;  // cannot happen: the text and its expansions stop at the limit
    }
    if (tooLong) {
      diagnostics_.ErrorInt(200, kLineMax);
      continue;
    }
    if (!HandleLine(*padded, line, hasSeparator, *parsed)) {
      ranToEnd = false;
      break;
    }
  }
  table_.SetUnknownMnemonic(nullptr);
  text_ = nullptr;
  return ranToEnd;
}

CPasses::ParsedLine* CPasses::BeginStep(uint32_t offset) {
  const int32_t step = position_.Line();
  if (step < 0 || step >= kLines) return nullptr;
  ParsedLine& parsed = parsed_[step];
  parsed = {offset, 0, 0, 0, LabelField::kNone, 0};
  parsedLineCount_ = step;
  return &parsed;
}

// The first pass's step being read (BeginStep has begun it).
CPasses::ParsedLine& CPasses::Parsing() { return parsed_[position_.Line()]; }

// The first pass's step where the text's reading ends: the next expanded
// line while an expansion runs, else the text's next line once the block
// structure is engaged (which may take it), else the end of the text. The
// line to assemble goes to turn_, its step begun.
CPasses::Turn::Kind CPasses::BlockTurn() {
  using Kind = Turn::Kind;
  CIntermediateText& text = *text_;
  if (stopped_) return Kind::kStop;
  const int32_t step = position_.Line();
  uint32_t offset = 0;
  turn_.tooLong = turn_.hasSeparator = false;
  turn_.line = nullptr;
  if (blocks_.Expanding()) {
    bool goesOn = true;
    turn_.line =
        blocks_.NextExpandedLine(*this, step, turn_.tooLong, turn_.hasSeparator, offset, turn_.expanded, goesOn);
    if (!goesOn) return Kind::kStop;
    turn_.padded = &turn_.expanded;
  }
  if (turn_.line == nullptr) {
    if (text.AtEnd() || !blocks_.Engaged()) {
      blocks_.EndOfText(*this, step);
      return Kind::kEnd;
    }
    turn_.line = text.NextHeldLine(turn_.tooLong, turn_.hasSeparator);
    offset = text.OffsetOf(turn_.line);
    turn_.padded = &text.Padded();
    blocks_.NoteTextLine(*this, step);
  }
  turn_.parsed = BeginStep(offset);
  if (turn_.parsed == nullptr) return Kind::kEnd;
  if (!blocks_.Intercepts()) return Kind::kAssemble;
  if (!blocks_.TakeLine(*this, turn_.line, step)) return Kind::kStop;
  return Kind::kTaken;
}

char* CPasses::TextOfStep(CIntermediateText& text, uint32_t offset) {
  return (offset & CSourceBlocks::kExpandedOffset) != 0 ? blocks_.LineAt(offset) : text.LineAt(offset);
}

// Goes through the steps the first pass took, in the same order, with what
// it found on each: the same statements meet the same code.
bool CPasses::RunSecondPass(CIntermediateText& text) {
  table_.BeginPass(false);
  labelMoveReported_ = false;
  const bool listed = listing_.IsOpen();
  // Without expansions, steps and text lines are the same.
  const bool plain = !blocks_.HasExpansions();
  const bool special = listed || !plain;
  for (int32_t line = 1; line <= parsedLineCount_; ++line) {
    position_.SetLine(line);
    const ParsedLine& parsed = parsed_[line];
    char* lineText = nullptr;
    if (special) [[unlikely]] {
      lineText = TextOfStep(text, parsed.textOffset);
      if (!plain) position_.SetRecordLine(blocks_.PositionOf(line).recordLine);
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
  position_.SetLine(parsedLineCount_ + 1);
  return true;
}

// The first pass's reading of a line, its comment already cut and its tabs
// turned into blanks. Returns false when the line ends the pass (error 202,
// or .end).
bool CPasses::HandleLine(const scan::PaddedText& text, char* line, bool hasSeparator, ParsedLine& parsed) {
  // Without a listing the preprocessor has kept such lines out already.
  if (skipsCommentary_ && CPreprocessor::IsCommentary(line)) return true;  // nothing to assemble

  char* statements = line;
  if (line[0] != ' ' && line[0] != '\0' && line[0] != '.') {
    if (!HandleLabelField(statements, line, parsed)) return false;
    if (statements == nullptr) return true;
  }
  // The second pass starts at the first statement itself, and has nothing
  // to do on a line without one. (The line's tabs are blanks by now.)
  statements = scan::SkipBlanks(text, statements);
  if (*statements == '\0') return true;
  parsed.statementsColumn = static_cast<uint16_t>(statements - line);
  return HandleStatements(statements, hasSeparator, parsed);
}

// The second pass's line: what the first pass found there, checked and
// encoded again with every label known.
bool CPasses::ReplayLine(char* line, const ParsedLine& parsed) {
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
    if (name[0] != '@') position_.SetTopLabel(name, parsed.nameLength);
  }
  return ReplayStatements(line + parsed.statementsColumn, parsed.segments);
}

void CPasses::MarkListedConstant(const char* name) {
  char key[kNameCapacity];
  int index = -1;
  if (CSymbolTable::KeyOf(name, position_.TopLabel(), key)) index = symbols_.Find(key);
  if (index >= 0) listing_.MarkConstant(symbols_.Entry(index)->value);
}

// The label field: an address label (':' optional, "::" public) or a
// constant definition. Sets `statements` to the text after the field, or
// to null when the line is a constant definition.
bool CPasses::HandleLabelField(char*& statements, char* line, ParsedLine& parsed) {
  // The name runs up to the first character that cannot stand in a label;
  // it is well formed when that character ends the field.
  char* p = line;
  if (!IsDigit(*p)) {
    while (kLabelChars.Has(*p)) ++p;
    // A longer name is taken up to the limit; the character there is refused.
    if (p - line > kNameMax) p = line + kNameMax;
  }
  const int taken = static_cast<int>(p - line);
  if (*p != '\0' && *p != ':' && *p != '=' && *p != ' ') {
    if (taken == kNameMax)
      diagnostics_.ErrorInt(201, kNameMax);
    else if (taken == 0 && IsDigit(*p))
      diagnostics_.Error(204, "");
    else
      diagnostics_.ErrorInt(203, static_cast<signed char>(*p));
  }
  char name[kNameCapacity];
  memcpy(name, line, static_cast<size_t>(taken));
  name[taken] = '\0';
  if (taken == 0) {
    diagnostics_.Error(202, "");
    return false;
  }

  bool isPublic = false;
  const bool hasColon = *p == ':';
  if (*p == ':') {
    ++p;
    if (*p == ':') {
      ++p;
      isPublic = true;
    }
  }
  parsed.nameLength = static_cast<uint8_t>(taken);
  if (char* equals = strchr(p, '=')) {
    DefineConstant(name, equals + 1);
    parsed.field = LabelField::kConstant;
    statements = nullptr;
    return true;
  }
  CheckLabelPlace(name, taken, hasColon);
  const int count = symbols_.Count();
  symbols_.AddLabel(name, position_.Address(), isPublic, position_.TopLabel());
  // The entry the second pass checks: the one just made, or the one of that
  // name made before (a repeated definition of the same address).
  const int entry = symbols_.Count() > count ? count : LabelEntryOf(name);
  parsed.field = LabelField::kLabel;
  parsed.labelEntry = static_cast<uint16_t>(entry + 1);
  if (name[0] != '@') position_.SetTopLabel(name, static_cast<size_t>(taken));
  statements = p;
  return true;
}

// What a label in column 1 may mean by mistake: an instruction written
// unindented (`ret` without a colon is a label, and the code is missing:
// warning 202), or a place before the object's start, which no link can
// give an address (error 229, after a negative .dbs or .dws). A location
// counter further below 0 than the address space reaches has wrapped
// around after a size beyond the output, which error 207 reports.
void CPasses::CheckLabelPlace(const char* name, int nameLength, bool hasColon) {
  if (!hasColon && table_.KnowsMnemonic(name, nameLength)) diagnostics_.Warning(202, name);
  const int32_t address = position_.Address();
  if (address < 0 && address > -65536) diagnostics_.Error(229, name);
}

void CPasses::DefineConstant(const char* name, const char* expression) {
  const OperandVerdict verdict = rules_.Apply<OperandKind::kConstant>(expression, 0, false);
  const Analysis& analysis = verdict;
  const int32_t line = position_.Line();
  if (line >= 0 && line < kLines) origins_[line] = {position_.Address(), analysis.readsLocation};
  const bool relocatable = analysis.placement != Placement::kNone;
  symbols_.AddConstant(name, analysis.value, relocatable, analysis.NamesExternal() ? analysis.external : nullptr,
                       analysis.externalSubtracted, position_.TopLabel());
}

// The symbol entry of a label name, local names under the current
// top-level label; -1 when there is none.
int CPasses::LabelEntryOf(const char* name) const {
  char key[kNameCapacity];
  // A name that is not local is its own key: looked up as it stands.
  if (name[0] == '@' && !CSymbolTable::KeyOf(name, position_.TopLabel(), key)) return -1;
  return symbols_.Find(name[0] == '@' ? key : name);
}

// A label must get the same address in both passes, or every reference to
// it is wrong. The one way it can move is a statement that names an
// external symbol declared only further down: the first pass could not
// count its bank byte. `entry` is the label's symbol entry, -1 for none.
void CPasses::CheckLabelUnmoved(const char* name, int entry) {
  if (labelMoveReported_ || entry < 0) return;
  if (symbols_.Entry(entry)->value != position_.Address() % 65536) {
    diagnostics_.Error(225, name);
    labelMoveReported_ = true;
  }
}

// A constant is not evaluated again in the second pass, so one that read `$`
// keeps the first pass's address: wrong if a statement before it moved.
void CPasses::CheckConstantUnmoved(const char* name) {
  if (labelMoveReported_) return;
  const int32_t line = position_.Line();
  const ConstantOrigin* origin = line >= 0 && line < kLines ? &origins_[line] : nullptr;
  if (origin != nullptr && origin->readsLocation && origin->location != position_.Address()) {
    diagnostics_.ErrorConstantChanged(name);
    labelMoveReported_ = true;
  }
}

// `hasSeparator` is false when the text holds no '\\': it is one statement.
// Each separator becomes the end of the statement before it, in place, so
// that the second pass finds the same statements one after the other.
bool CPasses::HandleStatements(char* text, bool hasSeparator, ParsedLine& parsed) {
  uint16_t& segments = parsed.segments;
  for (char* statement = text; statement != nullptr;) {
    char* next = hasSeparator ? FindSeparator(statement) : nullptr;
    if (next) {
      *next++ = '\0';
      separatedStep_ = position_.Line();  // for the statements that must stand alone
    }
    ++segments;
    while (*statement == ' ') ++statement;
    if (!HandleStatement(statement, text, true)) return false;
    statement = next;
  }
  return true;
}

bool CPasses::ReplayStatements(char* text, int segments) {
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
bool CPasses::HandleStatement(char* statement, const char* text, bool isFirstPass) {
  if (*statement == '.') return HandleDirective(statement + 1, isFirstPass);
  if (*statement != '\0') {
    const uint32_t place = CMatchMemo::Place(position_.Line(), static_cast<int32_t>(statement - text));
    position_.Advance(isFirstPass ? encoder_.Size(statement, place) : encoder_.Encode(statement, place));
  }
  return true;
}

bool CPasses::HandleDirective(char* text, bool isFirstPass) {
  bool endsPass = false;
  int32_t size = 0;
  if (isFirstPass) {
    if (CSourceBlocks::MayBeBlockDirective(text - 1) && CSourceBlocks::IsBlockDirective(text - 1)) [[unlikely]]
      return HandleBlockDirective(text - 1);
    // The directives cut their operands in place; the second pass must
    // find the statement as written, so the first works on a copy.
    char copy[kLineCapacity];
    CopyText(copy, sizeof copy, text);
    size = directives_.Directive(copy, true, endsPass);
  } else {
    size = directives_.Directive(text, false, endsPass);
  }
  if (endsPass) return false;
  position_.Advance(size);
  return true;
}

// A directive of the first pass that belongs to the block structure: as a
// line's only statement it goes there, after a label only when it opens a
// block (the label, defined already, names the block's first byte; before
// the others it is ambiguous which branch or body it belongs to); anywhere
// else it is refused (error 338). False when the pass must stop.
bool CPasses::HandleBlockDirective(char* statement) {
  ParsedLine& parsing = Parsing();
  const bool labelRefused = parsing.field != LabelField::kNone && !CSourceBlocks::OpensBlock(statement);
  if (labelRefused || parsing.segments > 1 || separatedStep_ == position_.Line()) {
    char name[kNameCapacity];
    size_t length = 0;
    while (length < sizeof name - 1 && IsLetter(statement[1 + length])) ++length;
    memcpy(name, statement + 1, length);
    name[length] = '\0';
    diagnostics_.Error(338, name);
    return true;
  }
  parsing.segments = 0;  // nothing for the second pass
  const bool goesOn = blocks_.HandleDirective(*this, statement, position_.Line());
  text_->Hold();  // the next step asks the block structure, which is engaged
  return goesOn;
}

// A statement whose mnemonic the table does not know: a macro invocation
// when it names a macro, as its line's only statement (error 339 else).
bool CPasses::TakeStatement(const char* statement) {
  const int macro = blocks_.FindMacro(statement);
  if (macro < 0) return false;
  ParsedLine& parsing = Parsing();
  const bool alone = parsing.segments == 1 && separatedStep_ != position_.Line();
  parsing.segments = 0;  // nothing for the second pass
  if (!blocks_.Invoke(*this, macro, statement, !alone, position_.Line())) stopped_ = true;
  text_->Hold();  // the next step asks the block structure, which is engaged
  return true;
}

void CPasses::BlockError(int code, const char* text) { diagnostics_.Error(code, text); }

void CPasses::BlockWarning(int code, const char* text) { diagnostics_.Warning(code, text); }

void CPasses::BlockErrorAt(int32_t step, int code, const char* text) {
  const int32_t current = position_.Line();
  position_.SetLine(step);
  diagnostics_.Error(code, text);
  position_.SetLine(current);
}

int CPasses::LineNumberOfStep(int32_t step) { return files_.GetLineNumber(blocks_.PositionOf(step).sourceLine); }

bool CPasses::IsMnemonic(const char* name, size_t length) {
  return table_.KnowsMnemonic(name, static_cast<int>(length));
}

// A condition or a count: a constant known where it stands. An address
// moves with the object (error 214); an external symbol is known only to the
// linker (error 321); an unknown name is error 216 from the evaluation.
bool CPasses::KnownValue(const char* text, int32_t& value) {
  const OperandVerdict verdict = rules_.Apply<OperandKind::kCondition>(text, 0, false);
  value = verdict.value;
  return !verdict.diagnosed && !verdict.forbiddenOperator && !verdict.twoExternals && !verdict.NamesExternal() &&
         verdict.placement == Placement::kNone;
}
