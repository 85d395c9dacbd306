// CAssembler: the state of one assembly and the driver that runs it, with
// the diagnostics, the expression evaluator and its relocation analysis, and
// the directives. One instance with static storage serves the whole run.
//
// The data flow of one assembly: the preprocessor copies the source (and
// what it includes) into an intermediate file, which is then read into
// memory once; the first pass parses its lines, gives every label its
// address and notes what it found on each line; the second pass takes those
// lines up again and encodes every statement into the object builder; the
// builder writes the object.
#pragma once

#include <cstdint>
#include <cstdio>

#include "BlockHost.h"
#include "Blocks.h"
#include "Dependencies.h"
#include "Instruction.h"
#include "IntermediateText.h"
#include "Lexical.h"
#include "Listing.h"
#include "Options.h"
#include "Preprocessor.h"
#include "SymbolTable.h"

class CAssembler {
 public:
  static constexpr int kLineCapacity = ::kLineCapacity;  // 1023 characters per line
  static constexpr int kTextCapacity = 256;   // diagnostics and names: 255 characters

  // What the command line asked for beyond the source and the object; kept
  // until ResetForNewRun.
  void SetOptions(const CAssemblyOptions& options) { options_ = options; }

  // Runs one whole assembly; true exactly when the object file was written.
  bool Assemble(const char* tablePath, const char* sourcePath, const char* objectPath,
                bool strictWarnings);

  int32_t Address() const { return locationCounter_; }
  const char* TopLabel() const { return topLabel_; }

  // Diagnostics.
  void Error(int code, const char* text);
  // Error 225 in its form for a constant (the catalogue's is a label's).
  void ErrorConstantChanged(const char* name);
  void ErrorInt(int code, int number);
  void Warning(int code, const char* text);
  void Message(const char* format, const char* text);
  void NextLine() { ++lineCounter_; }
  const char* CurrentFile() const;
  int CurrentLine() const;
  // The line the object's line records take for the statement being
  // assembled: its own, or that of the invocation an expansion came from.
  int RecordLine() const { return preprocessor_.GetLineNumber(recordLine_); }
  bool HasErrors() const { return errorCount_ != 0; }
  int ErrorCount() const { return errorCount_; }
  int WarningCount() const { return warningCount_; }

  // How an expression's value depends on where its object is placed.
  enum class Placement {
    kNone,      // a constant: no address, or a difference of addresses
    kAddress,   // one address plus a constant, relocated as a 16-bit word
    kHighByte,  // A>>8 of an address or external symbol plus a constant
    kLowByte,   // A&$FF of the same
    kInvalid,   // any other use of an address: error 214
  };
  // Everything one evaluation of an operand text tells. `external` is the
  // external symbol it names, directly or through a constant ("" for none);
  // for the byte forms `byteOf` is the full value of A. An operator that the
  // external symbol forbids (error 209) or a second external symbol (210)
  // ends the evaluation with the value 0.
  struct Analysis {
    int32_t value = 0;
    Placement placement = Placement::kNone;
    int32_t byteOf = 0;
    char external[kNameCapacity] = {};
    bool forbiddenOperator = false;
    bool twoExternals = false;
    bool diagnosed = false;  // the evaluation reported something
    bool externalSubtracted = false;  // the external symbol is taken away, not added
    bool Ended() const { return forbiddenOperator || twoExternals; }
    bool NamesExternal() const { return external[0] != '\0'; }
    bool IsByteForm() const { return placement == Placement::kHighByte || placement == Placement::kLowByte; }
  };
  // Where the byte forms are accepted: in 8-bit operands and .db items.
  enum class ByteForms { kRefused, kAccepted };
  // Evaluates the text once and classifies it. `quiet` evaluates without
  // diagnostics (the first pass sizing a statement).
  Analysis Analyze(const char* text, ByteForms byteForms, bool quiet = false);
  // Reports the analysed text's diagnostics again, twice over, at the point
  // where the relocation test has always evaluated the text twice more: an
  // error raised before another one shows again after it, as it always has.
  // A text that reported nothing is not evaluated again.
  void RepeatDiagnostics(const char* text, ByteForms byteForms, const Analysis& analysis);
  // Records the byte relocation of a byte form at the code offset.
  void RecordByteForm(const Analysis& analysis, int32_t offset);

  // The value alone (`probe` is added to every address), and the older
  // analyses, kept for the tests that call them; the passes use Analyze.
  // `recordOffset` is the code offset at which a relocation or external
  // reference is recorded when `record` is set.
  int32_t Evaluate(const char* text, int32_t probe);
  bool UsesExternal(const char* text, bool record, int32_t recordOffset = 0);
  bool UsesLinkedExternal(const char* text, bool record, int32_t recordOffset = 0);
  char* FirstExternal(const char* text, char* nameOut);  // nameOut: kNameCapacity characters
  bool IsRelocatableExpr(const char* text, bool record, int32_t recordOffset);

  // Directives: the size of the statement in bytes; `endsPass` is set by .end.
  int32_t Directive(char* text, bool isFirstPass, bool& endsPass);

  CInstruction& Instructions() { return instruction_; }
  CSymTable& Symbols() { return symbols_; }
  CPreprocessor& Preprocessor() { return preprocessor_; }
  CDependencies& Dependencies() { return dependencies_; }

  // Puts the whole state back to that of a fresh process, so that tests and
  // fuzz targets can run many assemblies in one process.
  void ResetForNewRun();
  // Test hook: the location counter and top-level label an expression sees.
  void SetContext(int32_t address, const char* topLabel);

 private:
  struct EvalState;
  struct Term;
  Term EvaluateLevel(EvalState& s, bool outermost, bool& externalMark);
  bool AnalyzeCommon(const char* text, bool quiet, Analysis& result);
  void AnalyzeFully(const char* text, ByteForms byteForms, bool quiet, Analysis& result);
  bool ReadCommonOperand(const char*& p, bool quiet, int32_t& value, int32_t& weight, bool& readsLocation);
  bool ReadOperand(EvalState& s, Term& operand);
  void ReadLocalName(EvalState& s, const char* name, size_t length, Term& operand);
  void FailNaming(EvalState& s, int code, const char* name, size_t length);
  void Fail(EvalState& s, int code, const char* text);
  void NoteNamed(EvalState& s, const char* externalName);
  void NoteNameInToken(EvalState& s, const char* token, int length);
  bool IsConstantExpr(const char* text, int32_t& value);

  int32_t DirectiveExt(char* operand, bool isFirstPass);
  int32_t DirectiveBytes(char* operand, bool emit);
  int32_t DirectiveWords(char* operand, bool emit);
  int32_t DirectivePad(char* operand, bool emit);
  int32_t DirectiveIncbin(char* operand, bool emit);
  int32_t DirectiveBlock(char* operand, bool emit, int unitSize);

  // The first pass reads and parses every line and notes what it found;
  // the second pass takes that up line by line (ParsedLine).
  bool RunFirstPass(CIntermediateText& text);
  bool WalkFirstPass(CIntermediateText& text, IBlockHost& host);
  enum class Turn { kAssemble, kTaken, kEnd, kStop };
  bool BeginStep(uint32_t offset);
  [[gnu::noinline]] Turn BlockTurn(IBlockHost& host);
  // The line BlockTurn hands the first pass.
  struct ExpandedTurn {
    char* line;
    bool tooLong;
    bool hasSeparator;
    const scan::PaddedText* padded;
    scan::PaddedText expanded;  // an expanded line's text
  };
  ExpandedTurn turn_ = {};
  int32_t separatedStep_ = 0;  // the first pass's last line with a statement separator
  bool macroStop_ = false;     // an invocation ended the first pass (error 335 or 336)
  bool RunSecondPass(CIntermediateText& text);
  bool HandleLine(const scan::PaddedText& text, char* line, bool hasSeparator);
  bool HandleLabelField(char*& statements, char* line);
  int LabelEntryOf(const char* name) const;
  void DefineConstant(const char* name, const char* expression);
  struct ParsedLine;
  bool ReplayLine(char* line, const ParsedLine& parsed);
  void CheckLabelUnmoved(const char* name, int entry);
  void CheckConstantUnmoved(const char* name);
  void MarkListedConstant(const char* name);
  bool HandleStatements(char* text, bool hasSeparator);
  bool ReplayStatements(char* text, int segments);
  bool HandleStatement(char* statement, const char* text, bool isFirstPass);
  bool HandleDirective(char* text, bool isFirstPass);
  void Advance(int64_t size);
  bool CreateIntermediate(FILE*& file);
  bool WriteOutputs(const char* objectPath);
  bool DropStaleListing();
  void NoteIncbinFile(dev_t device, ino_t inode);
  void OpenListing();
  void CloseListing(bool passRanToEnd);
  void ListingBeginLine(const char* line);
  void ListingEndLine();
  void ListFileMarkers(int32_t upToPosition);
  void Report(const char* kind, const char* catalogueText, int code, char* lastLine, int& lastFrame, int& count);
  void ReportExpansions(int frame);
  // Where the line being assembled comes from (see CSourceBlocks).
  CSourceBlocks::StepPosition PositionOfLine() const { return blocks_.PositionOf(lineCounter_); }
  char* TextOfLine(CIntermediateText& text, uint32_t offset) {
    return (offset & CSourceBlocks::kExpandedOffset) != 0 ? blocks_.LineAt(offset) : text.LineAt(offset);
  }

  // What the block structure asks of the first pass (through a BlockHost,
  // made by the first pass: a virtual base would move this object out of
  // zeroed storage).
  class BlockHost;
  void ErrorAtStep(int32_t step, int code, const char* text);
  bool KnownValue(const char* text, int32_t& value);
  int LineNumberOfStep(int32_t step) const;
  int32_t DirectiveMessage(const char* operand, bool isFirstPass, bool isError);

  CInstruction instruction_;
  CSymTable symbols_;
  CPreprocessor preprocessor_;
  CAssemblyOptions options_;
  CListing listing_;
  CSourceBlocks blocks_;
  IBlockHost* blockHost_ = nullptr;  // during the first pass
  CIntermediateText* firstPassText_ = nullptr;  // during the first pass
  int32_t recordLine_ = 0;  // the intermediate line whose number the second pass's line records take
  [[gnu::noinline]] bool HandleBlockDirective(char* statement);
  bool TakeStatement(const char* statement);
  int32_t listedEvents_ = 0;  // include markers already in the listing
  CDependencies dependencies_;
  // Set when an .incbin file is the listing or the dependency file, which
  // must then be neither written over nor removed.
  bool listingIsIncbin_ = false;
  bool depsIsIncbin_ = false;
  char tableBeingLoaded_[kTextCapacity] = {};  // the file diagnostics name while the table loads
  char topLabel_[kNameCapacity] = {};
  int32_t lineCounter_ = 0;
  int32_t locationCounter_ = 0;
  int32_t errorCount_ = 0;
  int32_t warningCount_ = 0;

  char lastErrorLine_[kTextCapacity] = {};
  char lastWarningLine_[kTextCapacity] = {};
  int lastErrorFrame_ = 0;  // the expansion of the last error's line; 0 for none
  int lastWarningFrame_ = 0;
  char intermediateName_[kTextCapacity] = {};
  bool labelMoveReported_ = false;

  // The first-pass location counter at each constant definition line whose
  // value read `$`, indexed by intermediate line. Written by the first pass
  // before the second pass reads it, so it needs no clearing between runs.
  struct ConstantOrigin {
    int32_t location;
    bool readsLocation;
  };
  ConstantOrigin* ConstantOriginOfLine();  // null beyond the last line

  // What the first pass found on one intermediate line, for the second:
  // where the line lies in the intermediate text, its label field, and its
  // statements, which the first pass separated in place. Indexed by line
  // like the origins above, and like them written before it is read.
  enum class LabelField : uint8_t { kNone, kLabel, kConstant };
  struct ParsedLine {
    uint32_t textOffset;        // the line in the intermediate text
    uint16_t statementsColumn;  // where the first statement begins
    uint16_t segments;          // pieces between separators; 0: nothing to assemble
    uint16_t labelEntry;        // the label's symbol entry + 1; 0 for none
    LabelField field;
    uint8_t nameLength;         // of the label or constant at the line's start
  };
  ParsedLine* ParsedLineOfLine();  // null beyond the last line
  ParsedLine* parsing_ = nullptr;  // the first pass's line
  int32_t parsedLineCount_ = 0;    // lines the first pass went through
  bool readLocationCounter_ = false;
  ConstantOrigin constantOrigins_[CPreprocessor::kMaxLines + 1] = {};
  ParsedLine parsedLines_[CPreprocessor::kMaxLines + 1] = {};
};

CAssembler& TheAssembler();
