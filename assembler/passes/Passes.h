// CPasses: the two passes over the intermediate text and the line syntax
// (label field, constant definitions, statement separators). The first pass
// parses every line, gives every label its address and notes what it found
// on each line; the second pass takes those lines up again, checks that no
// label moved, and encodes every statement into the object builder, with
// the listing beside it when one is asked for. Statements go on to the
// directives or to the encoder.
#pragma once

#include <cstdint>

#include "BlockHost.h"
#include "InstructionTable.h"
#include "Lexical.h"
#include "Preprocessor.h"
#include "ScanKernels.h"

class CDiagnostics;
class CDirectives;
class CEncoder;
class CInstructionTable;
class CIntermediateText;
class CListing;
class CObjectBuilder;
class COperandRules;
class CPosition;
class CSourceBlocks;
class CSymbolTable;

// The passes also walk the block structure of the source (CSourceBlocks):
// the first pass reads each line either from the text or from a running
// expansion, and each line read is a step, numbered from 1 (the position's
// line); the second pass replays the steps. The first pass answers what the
// block structure asks (IBlockHost) and takes the statements whose mnemonic
// the table does not know, which may invoke macros (IUnknownMnemonic).
class CPasses final : private IBlockHost, private IUnknownMnemonic {
 public:
  // The first-pass location counter at each constant definition line whose
  // value read `$`, indexed by intermediate line.
  struct ConstantOrigin {
    int32_t location;
    bool readsLocation;
  };
  // What the first pass found on one step, for the second: where the line
  // lies in the intermediate text (or, marked with kExpandedOffset, in the
  // expansion text), its label field, and its statements, which the first
  // pass separated in place. Indexed by step.
  enum class LabelField : uint8_t { kNone, kLabel, kConstant };
  struct ParsedLine {
    uint32_t textOffset;        // the line in the intermediate text
    uint16_t statementsColumn;  // where the first statement begins
    uint16_t segments;          // pieces between separators; 0: nothing to assemble
    uint16_t labelEntry;        // the label's symbol entry + 1; 0 for none
    LabelField field;
    uint8_t nameLength;         // of the label or constant at the line's start
  };
  // The passes' arrays, in zeroed storage. The first pass writes a line's
  // records before the second pass reads them, so they need no clearing.
  struct Tables {
    ConstantOrigin constantOrigins[CPreprocessor::kMaxLines + 1] = {};
    ParsedLine parsedLines[CPreprocessor::kMaxLines + 1] = {};
  };

  struct Parts {
    CPosition& position;
    CDiagnostics& diagnostics;
    CSymbolTable& symbols;
    COperandRules& rules;
    CInstructionTable& table;
    CEncoder& encoder;
    CDirectives& directives;
    CObjectBuilder& object;
    CListing& listing;
    const CPreprocessor& files;  // the line map and the include markers of the listing
    CSourceBlocks& blocks;
  };
  constexpr CPasses(Tables& tables, const Parts& parts)
      : origins_(tables.constantOrigins), parsed_(tables.parsedLines), position_(parts.position),
        diagnostics_(parts.diagnostics), symbols_(parts.symbols), rules_(parts.rules),
        table_(parts.table), encoder_(parts.encoder), directives_(parts.directives), object_(parts.object),
        listing_(parts.listing), files_(parts.files), blocks_(parts.blocks) {}

  // `skipsCommentary`: the lines that hold nothing to assemble are still in
  // the text (a listing shows them), so the first pass skips them itself.
  bool RunFirstPass(CIntermediateText& text, bool skipsCommentary);
  // Returns whether the pass ran to the end of the text (no .end, no error
  // that stops it).
  bool RunSecondPass(CIntermediateText& text);
  // Lists the include markers still due after the last line.
  void ListRemainingMarkers();

 private:
  static constexpr int32_t kLines = CPreprocessor::kMaxLines + 1;

  // The line the block structure hands the first pass.
  struct Turn {
    enum class Kind { kAssemble, kTaken, kEnd, kStop };
    char* line;
    bool tooLong;
    bool hasSeparator;
    const scan::PaddedText* padded;
    scan::PaddedText expanded;  // an expanded line's text
    ParsedLine* parsed;
  };
  [[gnu::noinline]] Turn::Kind BlockTurn();
  ParsedLine* BeginStep(uint32_t offset);
  ParsedLine& Parsing();
  [[gnu::noinline]] bool HandleBlockDirective(char* statement);
  char* TextOfStep(CIntermediateText& text, uint32_t offset);

  // IBlockHost and IUnknownMnemonic.
  void BlockError(int code, const char* text) override;
  void BlockErrorAt(int32_t step, int code, const char* text) override;
  void BlockWarning(int code, const char* text) override;
  bool KnownValue(const char* text, int32_t& value) override;
  bool IsDefined(const char* name) override { return LabelEntryOf(name) >= 0; }
  bool IsMnemonic(const char* name, size_t length) override;
  int LineNumberOfStep(int32_t step) override;
  bool TakeStatement(const char* statement) override;

  bool HandleLine(const scan::PaddedText& text, char* line, bool hasSeparator, ParsedLine& parsed);
  bool HandleLabelField(char*& statements, char* line, ParsedLine& parsed);
  int LabelEntryOf(const char* name) const;
  void DefineConstant(const char* name, const char* expression);
  void CheckLabelPlace(const char* name, int nameLength, bool hasColon);
  bool ReplayLine(char* line, const ParsedLine& parsed);
  void CheckLabelUnmoved(const char* name, int entry);
  void CheckConstantUnmoved(const char* name);
  void MarkListedConstant(const char* name);
  bool HandleStatements(char* text, bool hasSeparator, ParsedLine& parsed);
  bool ReplayStatements(char* text, int segments);
  bool HandleStatement(char* statement, const char* text, bool isFirstPass);
  bool HandleDirective(char* text, bool isFirstPass);
  void ListingBeginLine(const char* line);
  void ListingEndLine();
  void ListFileMarkers(int32_t upToPosition);
  void SetTopLabel(const char* name, int length);

  ConstantOrigin* origins_;  // Tables::constantOrigins
  ParsedLine* parsed_;       // Tables::parsedLines
  CPosition& position_;
  CDiagnostics& diagnostics_;
  CSymbolTable& symbols_;
  COperandRules& rules_;
  CInstructionTable& table_;
  CEncoder& encoder_;
  CDirectives& directives_;
  CObjectBuilder& object_;
  CListing& listing_;
  const CPreprocessor& files_;
  CSourceBlocks& blocks_;
  CIntermediateText* text_ = nullptr;  // during the first pass
  Turn turn_ = {};
  int32_t separatedStep_ = 0;  // the first pass's last step with a statement separator
  bool stopped_ = false;       // an invocation ended the first pass (error 335)
  int32_t parsedLineCount_ = 0;  // lines the first pass went through
  int32_t listedEvents_ = 0;     // include markers already in the listing
  bool skipsCommentary_ = false;
  bool labelMoveReported_ = false;
};
