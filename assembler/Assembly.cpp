#include "Assembly.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileHelpers.h"
#include "IntermediateText.h"
#include "TextReader.h"

namespace {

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

// A fresh file per run, created exclusively (never an existing file or
// link), so that two assemblies in one directory never share one. The loop
// is vesk::CreateExclusiveFile's, written out here: the passes are inlined
// into Assemble, and a call in its place costs them 1.4 % of the full
// workload's instructions (registers they lose).
bool CAssembly::CreateIntermediate(FILE*& file) {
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
  diagnostics_.Error(100, intermediateName_);
  return false;
}

bool CAssembly::Assemble(const char* tablePath, const char* sourcePath, const char* objectPath) {
  diagnostics_.SetQuiet(options_.quiet);
  diagnostics_.BeginTable(tablePath);
  storage_.table.LoadTable(tablePath, diagnostics_);
  // Table problems are shown but never counted: the assembly goes on with
  // whatever entries loaded.
  diagnostics_.EndTable();

  diagnostics_.Message("Assembling \"%s\"", sourcePath);
  storage_.dependencies.Clear(options_.depsPath != nullptr);
  directives_.NoteObjectFile(objectPath);
  // The listing shows every line; without one, lines that hold nothing to
  // assemble need not be read twice more.
  const bool listingRequested = options_.listingPath != nullptr;
  preprocessor_.SetDropCommentary(!listingRequested);
  FILE* raw = nullptr;
  if (!CreateIntermediate(raw)) return DropStaleListing();
  IntermediateFile intermediate(raw, intermediateName_);

  preprocessor_.Process(sourcePath, intermediate.get());
  if (diagnostics_.HasErrors()) return DropStaleListing();
  if (fflush(intermediate.get()) != 0 || ferror(intermediate.get())) {
    diagnostics_.Error(100, intermediateName_);
    return DropStaleListing();
  }

  CIntermediateText text;
  if (!text.Load(intermediate.get(), listingRequested)) {
    diagnostics_.Error(100, intermediateName_);
    return DropStaleListing();
  }
  diagnostics_.Message("First pass...", "");
  position_.StartPass();
  passes_.RunFirstPass(text, listingRequested);
  if (!diagnostics_.HasErrors()) RefuseObjectOverInput(objectPath);

  if (!diagnostics_.HasErrors()) {
    diagnostics_.Message("Second pass...", "");
    position_.StartPass();
    OpenListing();
    bool ranToEnd = passes_.RunSecondPass(text);
    CloseListing(ranToEnd);
  } else {
    DropStaleListing();
  }

  char summary[kMessageCapacity];
  snprintf(summary, sizeof summary, "Assembly complete - %i error(s), %i warning(s)", diagnostics_.ErrorCount(),
           diagnostics_.WarningCount());
  diagnostics_.Message(summary, "");
  // A warning fails the assembly as an error does.
  if (diagnostics_.ErrorCount() != 0 || diagnostics_.WarningCount() != 0) return false;
  return WriteOutputs(objectPath);
}

// An object named like an included or .incbin file would replace what the
// source is made of: error 106 (at line 0: the run as a whole) before
// anything is written. The source itself the command line refuses.
void CAssembly::RefuseObjectOverInput(const char* objectPath) {
  if (!directives_.IncbinIsObject() && !preprocessor_.HasRead(objectPath)) return;
  position_.StartPass();
  diagnostics_.Error(106, objectPath);
}

// The object, and the dependency rule when one is asked for: the rule is
// written first into a file of its own and takes its name only once the
// object is written, so that neither is left without the other.
bool CAssembly::WriteOutputs(const char* objectPath) {
  const char* depsPath = options_.depsPath;
  CDependencies& dependencies = storage_.dependencies;
  // Neither the rule nor the listing may replace a file the source is made of.
  if (depsPath != nullptr &&
      (directives_.IncbinIsDependencyFile() || preprocessor_.HasRead(depsPath) ||
       !dependencies.Prepare(depsPath, objectPath, options_.phonyTargets))) {
    diagnostics_.Error(100, depsPath);
    return false;
  }
  if (!object_.Write(objectPath, symbols_)) {
    dependencies.Discard();
    return false;
  }
  if (depsPath != nullptr && !dependencies.Commit()) {
    diagnostics_.Error(100, depsPath);
    // An object without its rule would not be rebuilt when an included
    // file changes.
    vesk::RemoveIfRegular(objectPath);
    return false;
  }
  return true;
}

// A listing is written only by a second pass; a run that stops before it
// removes an old listing of that name, which must not look like this run's
// (unless the name is that of a file the source is made of).
bool CAssembly::DropStaleListing() {
  const char* path = options_.listingPath;
  if (path != nullptr && !directives_.IncbinIsListing() && !preprocessor_.HasRead(path)) CListing::RemoveStale(path);
  return false;
}

void CAssembly::OpenListing() {
  const char* path = options_.listingPath;
  if (path != nullptr && (directives_.IncbinIsListing() || preprocessor_.HasRead(path) || !storage_.listing.Open(path)))
    diagnostics_.Error(100, path);
}

void CAssembly::CloseListing(bool passRanToEnd) {
  CListing& listing = storage_.listing;
  if (!listing.IsOpen()) return;
  if (passRanToEnd) passes_.ListRemainingMarkers();
  if (!listing.Close()) diagnostics_.Error(100, options_.listingPath);
}

