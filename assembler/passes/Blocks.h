// CSourceBlocks: the block structure of a source as the first pass walks
// it: conditional assembly (.if ... .endif), macro definitions (.macro ...
// .endm) and their invocations, repetitions (.rept ... .endr), and the
// expansions those produce.
//
// The first pass reads each line either from the intermediate text or, while
// an expansion runs, from here; every line it reads is a step, numbered from
// 1 in reading order. Lines in a branch not taken and the lines of a
// definition are steps with nothing to assemble. The position of each step
// (the line diagnostics name, the line its line records take, the expansion
// it belongs to) is kept for both passes, so that the second pass replays
// exactly the first pass's sequence without deciding anything again.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "BlockHost.h"
#include "Conditionals.h"
#include "Macros.h"
#include "Preprocessor.h"

class CSourceBlocks {
 public:
  static constexpr int kMaxDepth = 64;  // expansions within expansions
  static constexpr int32_t kMaxLines = CPreprocessor::kMaxLines;  // text and expanded lines together
  // Marks a step's text offset as one into the expansion text.
  static constexpr uint32_t kExpandedOffset = 1u << 31;

  struct StepPosition {
    uint16_t sourceLine;  // intermediate line: the file and line diagnostics name
    uint16_t recordLine;  // intermediate line whose number the line records take
    uint16_t frame;       // the expansion the line belongs to; 0 for none
    uint8_t expanded;     // the line comes from an expansion
  };
  // One expansion: a macro invocation, or one iteration of a .rept.
  struct FrameRecord {
    int32_t macro;         // -1 for a .rept
    int32_t iteration;     // of a .rept, from 0
    uint16_t callSourceLine;  // the invocation or the .rept line
    uint16_t parent;       // the expansion that line belongs to; 0 for none
  };

  void Clear();
  // The first pass begins over the preprocessor's text.
  void BeginPass(const CPreprocessor& preprocessor, bool keepOriginal);

  // Once engaged: the first pass read the next line of the text as `step`.
  void NoteTextLine(IBlockHost& host, int32_t step) {
    const int32_t textLine = ++textLine_;
    if (static_cast<uint32_t>(dueLine_) - 1u < static_cast<uint32_t>(textLine)) LeaveFiles(host, textLine - 1);
    if (!IsPlain(step)) pools_->positions[step] = {static_cast<uint16_t>(textLine), static_cast<uint16_t>(textLine), 0, 0};
  }
  // An expanded line has been read: steps and text lines differ from here on.
  bool HasExpansions() const { return storedFrom_ != 0; }
  bool Expanding() const { return depth_ > 0; }
  // A block directive or a macro invocation has been met. Until then every
  // step is the text line of its number and nothing is open, so the first
  // pass need not call NoteTextLine.
  bool Engaged() const { return engaged_; }
  // The next line of the running expansions, as `step`, prepared as the
  // intermediate text's lines are (see CIntermediateText::NextLine), its
  // offset marked with kExpandedOffset, `padded` the line for the scan
  // kernels until the next line is read; null once they are all done, or
  // when the pass must stop (`goesOn` false, error 336).
  char* NextExpandedLine(IBlockHost& host, int32_t step, bool& tooLong, bool& hasSeparator, uint32_t& offset,
                         scan::PaddedText& padded, bool& goesOn);
  // The line is not assembled: it lies in a branch not taken or in a body
  // being defined. TakeLine deals with it; false when the pass must stop.
  bool Intercepts() const { return intercepting_; }
  bool TakeLine(IBlockHost& host, const char* line, int32_t step);

  // A statement (at its '.') that is one of the block directives, which
  // stand alone on their line.
  static bool IsBlockDirective(const char* statement);
  // Such a directive that opens a block (.if, .ifdef, .ifndef, .rept): a
  // label may stand before it.
  static bool OpensBlock(const char* statement);
  // False for most statements that IsBlockDirective refuses: those whose
  // first letter begins no block keyword. (In line: for every directive.)
  static bool MayBeBlockDirective(const char* statement) {
    const char first = static_cast<char>(statement[1] | 0x20);
    return first == 'i' || first == 'e' || first == 'm' || first == 'r';
  }
  // The same for the `length` letters of a directive's name (after its '.').
  static bool IsBlockKeyword(const char* name, size_t length);
  // Such a directive as its line's only statement; false when the pass must stop.
  bool HandleDirective(IBlockHost& host, const char* statement, int32_t step);

  bool HasMacros() const { return pools_ != nullptr && pools_->macros.Count() != 0; }
  // The macro whose name begins the statement, or -1.
  int FindMacro(const char* statement) const;
  // Starts the expansion of the statement, which invokes `macro`; false
  // when the pass must stop (error 335).
  bool Invoke(IBlockHost& host, int macro, const char* statement, bool hasSeparator, int32_t step);
  // The text has ended at `step`: what is still open is an error.
  void EndOfText(IBlockHost& host, int32_t step);

  // Valid for the steps of the last first pass, and for 0. Until the first
  // expanded line, step and intermediate line are the same, and nothing is
  // stored for them. (In line: asked for every line record.)
  StepPosition PositionOf(int32_t step) const {
    if (IsPlain(step)) return {static_cast<uint16_t>(step), static_cast<uint16_t>(step), 0, 0};
    if (step > kMaxLines + 1 || pools_ == nullptr) return {0, 0, 0, 0};
    return pools_->positions[step];
  }
  // For a frame and a macro of the last first pass.
  const FrameRecord& Frame(int frame) const { return pools_->records[frame]; }
  const char* MacroName(int macro) const { return pools_->macros.Get(macro).name; }
  char* LineAt(uint32_t offset) { return expansion_.LineAt(offset & ~kExpandedOffset); }
  const char* OriginalLineAt(uint32_t offset) const { return expansion_.OriginalLineAt(offset & ~kExpandedOffset); }

 private:
  enum class Collecting : uint8_t { kNone, kMacro, kRept };
  struct Expansion {
    int32_t record;
    int32_t bodyStart;
    int32_t bodyCount;
    int32_t next;  // the body line to expand next
    int32_t privateStart;
    int32_t privateCount;
    int32_t iteration;
    int32_t repeatCount;  // 0 for a macro
    int32_t nameCount;
    uint16_t recordLine;  // of the step that began the outermost expansion
    TextSpan names[CMacroTable::kMaxParams];
    TextSpan values[CMacroTable::kMaxParams];
    char number[16];  // the .rept counter's value
    char suffix[16];  // "@RECORD", of the private labels
    Substitution substitution;  // of names, values, privates and suffix above
  };

  int32_t Owner() const;
  bool Directive(IBlockHost& host, const char* statement, int32_t step);
  bool Take(IBlockHost& host, const char* line, int32_t step);
  void LeaveFiles(IBlockHost& host, int32_t upToPosition);
  void CloseOwner(IBlockHost& host, int32_t owner);
  CConditionStack::Outcome Decide(IBlockHost& host, int keyword, const char* operand);
  void StartCollecting(Collecting kind, int32_t step);
  void BeginMacro(IBlockHost& host, const char* operand, int32_t step);
  void BeginRept(IBlockHost& host, const char* operand, int32_t step);
  bool Collect(IBlockHost& host, const char* line, int32_t step);
  bool FinishMacro();
  bool FinishRept(IBlockHost& host);
  Expansion* Push(IBlockHost& host, int32_t callStep, int32_t macro);
  bool NewRecord(IBlockHost& host, Expansion& expansion, int32_t macro, uint16_t callSourceLine, uint16_t parent);
  void StopCollecting(IBlockHost& host);
  // The substitution of an expansion whose names, values and privates are set.
  void Prepare(Expansion& expansion);
  // Cuts the body lines from collectStart_ on into pieces for `substitution`.
  void SplitBody(const Substitution& substitution);

  void Update() { intercepting_ = collecting_ != Collecting::kNone || conditions_.Skipping(); }
  void NoteNextEvent() { dueLine_ = nextEvent_ < eventCount_ ? preprocessor_->Event(nextEvent_).position + 1 : 0; }
  // The step is a text line of its own number: before the first expanded
  // line (storedFrom_, 0 before there is one).
  bool IsPlain(int32_t step) const {
    return static_cast<uint32_t>(step) - 1u < static_cast<uint32_t>(storedFrom_) - 1u;
  }

  const CPreprocessor* preprocessor_ = nullptr;
  int32_t eventCount_ = 0;
  int32_t nextEvent_ = 0;
  int32_t dueLine_ = 0;     // the next include event is due at this text line; 0 for none
  int32_t storedFrom_ = 0;  // positions are stored from this step on; 0 for none
  bool intercepting_ = false;
  bool engaged_ = false;
  // Engages the block structure at `step`, a text line: the include events
  // before it concern nothing open. False (error 336) when its storage
  // cannot be had.
  bool Engage(IBlockHost& host, int32_t step);
  int32_t textLine_ = 0;  // the intermediate line read last (once engaged)
  int32_t frame_ = 0;     // the expansion of the line read last; 0 for a text line
  int32_t textLines_ = 0;
  int32_t expandedLines_ = 0;

  CConditionStack conditions_;
  CExpansionText expansion_;

  Collecting collecting_ = Collecting::kNone;
  int32_t collectOwner_ = 0;
  int32_t collectStep_ = 0;  // the .macro or .rept line
  int32_t collectNesting_ = 0;  // .rept lines inside a .rept body being collected
  int32_t collectStart_ = 0;
  bool collectValid_ = false;  // the definition or repetition is to be kept
  int32_t repeatCount_ = 0;
  TextSpan counter_ = {};

  Expansion expansions_[kMaxDepth] = {};
  int depth_ = 0;

  // Most body lines are cut into a few pieces; a line beyond the pool's room
  // is substituted by scanning it at each expansion instead.
  static constexpr int kPieceCapacity = 2 * (kMaxLines + 1);
  // The tables of the block structure, taken once, when a source first
  // engages it: a source without it costs neither their memory nor their
  // clearing. Every step and body line belongs to at most one entry of each,
  // and each entry is written before it is read, so they are not cleared.
  struct Pools {
    CMacroTable macros;
    BodyLine bodies[kMaxLines + 1];
    BodyPiece pieces[kPieceCapacity];
    TextSpan privates[kMaxLines + 1];
    FrameRecord records[kMaxLines + 2];
    StepPosition positions[kMaxLines + 2];
  };
  std::unique_ptr<Pools> pools_;
  int32_t bodyCount_ = 0;
  int32_t pieceCount_ = 0;
  int32_t privateCount_ = 0;
  int32_t recordCount_ = 0;
};
