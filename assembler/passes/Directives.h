// CDirectives: the dot-directives: external symbols, data, reserved blocks,
// padding, binary inclusion, the bank and the end of the source. Each yields the
// number of bytes the statement occupies, the same in both passes; the
// second pass also writes them into the object.
#pragma once

#include <sys/types.h>

#include <cstdint>

class CDependencies;
class CDiagnostics;
class CObjectBuilder;
class COperandRules;
class CPosition;
class CPreprocessor;
class CSymbolTable;
struct CAssemblyOptions;

class CDirectives {
 public:
  constexpr CDirectives(COperandRules& rules, CSymbolTable& symbols, CObjectBuilder& object,
                        const CPosition& position, CDiagnostics& diagnostics, const CPreprocessor& files,
                        CDependencies& dependencies, const CAssemblyOptions& options)
      : rules_(rules), symbols_(symbols), object_(object), position_(position), diagnostics_(diagnostics),
        files_(files), dependencies_(dependencies), options_(options) {}

  // The directive `text` (after its '.'): the size of the statement in
  // bytes; `endsPass` is set by .end. The directives cut their operands in
  // place.
  int32_t Directive(char* text, bool isFirstPass, bool& endsPass);

  // Whether an .incbin file is the listing or the dependency file, which
  // must then be neither written over nor removed.
  bool IncbinIsListing() const { return listingIsIncbin_; }
  bool IncbinIsDependencyFile() const { return depsIsIncbin_; }
  // The object file as it is before the run (if it exists), and whether an
  // .incbin file is that file.
  void NoteObjectFile(const char* objectPath);
  bool IncbinIsObject() const { return objectIsIncbin_; }

 private:
  int32_t DirectiveExt(char* operand, bool isFirstPass);
  int32_t DirectiveBytes(char* operand, bool emit);
  int32_t DirectiveWords(char* operand, bool emit);
  int32_t DirectivePad(char* operand, bool emit);
  int32_t DirectiveIncbin(char* operand, bool emit);
  int32_t DirectiveBlock(char* operand, bool emit, int unitSize);
  int32_t DirectiveBank(char* operand, bool isFirstPass);
  int32_t DirectiveMessage(const char* operand, bool isFirstPass, bool isError);
  void NoteIncbinFile(dev_t device, ino_t inode);

  COperandRules& rules_;  // every operand is evaluated and checked by its rule
  CSymbolTable& symbols_;
  CObjectBuilder& object_;
  const CPosition& position_;
  CDiagnostics& diagnostics_;
  const CPreprocessor& files_;  // the search path of .incbin
  CDependencies& dependencies_;
  const CAssemblyOptions& options_;
  bool bankNamed_[2] = {};  // per pass: .bank was met
  bool listingIsIncbin_ = false;
  bool depsIsIncbin_ = false;
  bool objectIsIncbin_ = false;
  struct {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
  } objectFile_;
  // The characters of a string of .db, its escapes read.
  char* DataString(char* text, bool emit, int32_t& size);
};
