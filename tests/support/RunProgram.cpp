/*
 * Starts a child with its two output streams on pipes, collects both until they close or time runs
 * out, then reaps it and turns its wait status into one number. The remaining helpers give a test
 * a scratch directory and whole-file reads and writes in binary, so object bytes pass through
 * unchanged.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vesk::test {

namespace {

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, int timeoutSeconds) {
  RunResult result;
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  // The child must not keep the read ends across exec; the write ends reach it as descriptors 1
  // and 2.
  SetCloseOnExec(outPipe[0]);
  SetCloseOnExec(errPipe[0]);

  std::vector<std::string> argvStore;
  // VESK_RUN_WRAPPER (for example "valgrind --error-exitcode=99 -q") runs
  // every program under a checking tool.
  if (const char* wrapper = getenv("VESK_RUN_WRAPPER")) {
    // Split at blanks only, quotes have no effect: "valgrind -q" gives argv valgrind, -q, program,
    // args.
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) argvStore.push_back(word);
  }
  std::string executable = argvStore.empty() ? program : argvStore.front();
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  // Built once argvStore is complete, because the pointers refer to its strings and growth could
  // move them.
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[1]);
    close(errPipe[1]);
    // Happens before exec, so a relative program path is resolved from cwd.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (executable.find('/') == std::string::npos)
      execvp(executable.c_str(), argv.data());
    else
      execv(executable.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end, the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Polling both pipes together keeps the child from blocking on a full one while the other is
  // being read.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream drops out.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // After a timeout kill this yields status 128 + 9 = 137.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/vesk-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so base then holds the real name.
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = base;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  // A file that cannot be opened reads as an empty string.
  contents << in.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string BinDir() { return VESK_BIN_DIR; }

}  // namespace vesk::test
