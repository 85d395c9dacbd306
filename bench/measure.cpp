// Runs one program and reports its wall time and peak resident memory.
//
//   vesk_bench_measure OUTPUT PROGRAM [ARGUMENT ...]
//
// The program runs in the current directory with its standard output sent
// to the file OUTPUT ("-" for none). One line is printed:
//
//   <wall time in seconds> <peak resident memory in KiB> <exit status>
//
// The memory figure is the child's own high-water mark from wait4(). A child
// forked straight from a large process (an interpreter) inherits that
// process's high-water mark through exec, so the runner starts every program
// through this small launcher instead of forking it itself.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vesk_bench_measure OUTPUT PROGRAM [ARGUMENT ...]\n", stderr);
    return 2;
  }
  const char* output = std::strcmp(argv[1], "-") == 0 ? "/dev/null" : argv[1];
  int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::perror(output);
    return 2;
  }
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    dup2(out, STDOUT_FILENO);
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  close(out);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d\n", Seconds(start, end), usage.ru_maxrss, code);
  return 0;
}
