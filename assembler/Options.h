// CAssemblyOptions: what the command line adds to an assembly beyond the
// source and the object: a listing, a dependency rule, directories to look
// for included files in, and constants defined before the first line.
// Every text points into storage that outlives the assembly (argv).
#pragma once

struct CAssemblyOptions {
  static constexpr int kMaxIncludeDirs = 64;
  static constexpr int kMaxDefines = 64;

  const char* listingPath = nullptr;  // --listing: null when no listing is asked for
  const char* depsPath = nullptr;     // --deps: null when no rule is asked for
  bool phonyTargets = false;          // --phony: an empty rule per dependency
  bool quiet = false;                 // -q, --quiet: diagnostics only, no progress lines
  const char* includeDirs[kMaxIncludeDirs] = {};
  int includeDirCount = 0;
  const char* defines[kMaxDefines] = {};  // "NAME" or "NAME=VALUE", as given to -D
  int defineCount = 0;
};
