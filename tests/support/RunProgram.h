// Runs one of the built programs as a child process and captures what it
// prints, for the end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace vesk::test {

struct RunResult {
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
  int status = -1;     // exit status, or 128 + signal number
  bool timedOut = false;
};

// Runs `program` with `args` in the directory `cwd`. A run that takes longer
// than `timeoutSeconds` is killed and reported as timed out. The environment
// variable VESK_RUN_WRAPPER, when set, names a command (with its options)
// that every program is run under, such as a memory checker.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, int timeoutSeconds = 60);

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

// Directory of the built programs (and of the instruction table beside them).
std::string BinDir();

}  // namespace vesk::test
