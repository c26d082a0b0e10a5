// SPDX-License-Identifier: Apache-2.0
// Runs one program as /usr/bin/time does and prints what it cost:
//   time_process PROGRAM ARGS...
// prints "wall_us user_us system_us peak_kib minor_faults status" on
// standard output, the program's own output going to /dev/null. A child's
// peak RSS starts from its parent's resident size at the fork, so the
// parent has to be a process as small as this one, not the benchmark that
// holds the documents.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

long long microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: time_process PROGRAM ARGS...\n", stderr);
    return 2;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == -1) return 1;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null == -1 || dup2(null, 1) == -1 || dup2(null, 2) == -1) _exit(126);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long wall =
      (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000 +
      (end.tv_nsec - start.tv_nsec) / 1000;
  std::printf("%lld %lld %lld %ld %ld %d\n", wall,
              microseconds(usage.ru_utime), microseconds(usage.ru_stime),
              usage.ru_maxrss, usage.ru_minflt,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}
