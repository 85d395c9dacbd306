// CAssembly: one assembly and the driver that runs its phases. It owns the
// parts and hands each what it uses:
//
//   table loader   veskinstr.tab -> instruction table      (table/)
//   preprocessor   source + #include + -D -> intermediate file, line map (source/)
//   first pass     lines -> labels and constants, statement sizes (passes/)
//   second pass    lines -> code, relocations, references, listing (passes/)
//   object writer  object builder + symbols -> object file (object/)
//
// The passes hand statements to the directives (passes/) or to the encoder
// (table/), both of which evaluate their operands with the evaluator
// (expr/) over the symbol table (symbols/); every part reports through the
// diagnostics, which name the position the passes move.
//
// The large arrays of the parts lie in a CAssemblyStorage of their own,
// zero-initialised: Veskasm keeps one with static storage (a run touches
// only the pages it fills); tests and fuzz targets make one per assembly.
#pragma once

#include <cstdint>

#include "Blocks.h"
#include "Dependencies.h"
#include "Diagnostics.h"
#include "Directives.h"
#include "Encoder.h"
#include "Evaluator.h"
#include "InstructionTable.h"
#include "Listing.h"
#include "ObjectBuilder.h"
#include "OperandRules.h"
#include "Options.h"
#include "Passes.h"
#include "Position.h"
#include "Preprocessor.h"
#include "SymbolTable.h"

struct CAssemblyStorage {
  CInstructionTable table;
  CSymbolTable::Tables symbols;
  CObjectBuilder::Tables object;
  CPreprocessor::Tables preprocessor;
  CPasses::Tables passes;
  CListing listing;
  CDependencies dependencies;
  CSourceBlocks blocks;
};

class CAssembly {
 public:
  constexpr explicit CAssembly(CAssemblyStorage& storage)
      : storage_(storage),
        diagnostics_(position_, preprocessor_, storage.blocks, storage.listing),
        symbols_(storage.symbols, diagnostics_),
        object_(storage.object, diagnostics_),
        preprocessor_(storage.preprocessor, diagnostics_, storage.dependencies, options_),
        evaluator_(symbols_, diagnostics_, position_),
        rules_(evaluator_, object_, diagnostics_),
        encoder_(storage.table, rules_, evaluator_, object_, position_, preprocessor_, diagnostics_),
        directives_(rules_, symbols_, object_, position_, diagnostics_, preprocessor_, storage.dependencies, options_),
        passes_(storage.passes, {position_, diagnostics_, symbols_, rules_, storage.table, encoder_, directives_,
                                 object_, storage.listing, preprocessor_, storage.blocks}) {}
  CAssembly(const CAssembly&) = delete;
  CAssembly& operator=(const CAssembly&) = delete;

  // What the command line asked for beyond the source and the object.
  void SetOptions(const CAssemblyOptions& options) { options_ = options; }

  // Runs the whole assembly; true exactly when the object file was written.
  bool Assemble(const char* tablePath, const char* sourcePath, const char* objectPath);

  // The parts, for tests that drive one of them.
  CPosition& Position() { return position_; }
  CDiagnostics& Diagnostics() { return diagnostics_; }
  CInstructionTable& Instructions() { return storage_.table; }
  CSymbolTable& Symbols() { return symbols_; }
  CObjectBuilder& Object() { return object_; }
  CPreprocessor& Preprocessor() { return preprocessor_; }
  CEvaluator& Evaluator() { return evaluator_; }
  COperandRules& Rules() { return rules_; }
  CEncoder& Encoder() { return encoder_; }
  CDependencies& Dependencies() { return storage_.dependencies; }

 private:
  bool CreateIntermediate(FILE*& file);
  bool WriteOutputs(const char* objectPath);
  void RefuseObjectOverInput(const char* objectPath);
  bool DropStaleListing();
  void OpenListing();
  void CloseListing(bool passRanToEnd);

  CAssemblyStorage& storage_;
  CAssemblyOptions options_;
  CPosition position_;
  CDiagnostics diagnostics_;
  CSymbolTable symbols_;
  CObjectBuilder object_;
  CPreprocessor preprocessor_;
  CEvaluator evaluator_;
  COperandRules rules_;
  CEncoder encoder_;
  CDirectives directives_;
  CPasses passes_;
  char intermediateName_[kMessageCapacity] = {};
};
