// Runs a piece of a test in a forked child process, for what only a process
// of its own can show: a kill, a user id, its peak memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace morvane {

// Runs body in a child and returns the child's wait status. The child exits
// with body's result, or 99 after printing an exception that escaped it.
// usage, if given, receives the child's resource usage (ru_maxrss: peak RSS).
template <class Body>
int RunInChild(Body body, rusage* usage = nullptr) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child: %s\n", error.what());
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  rusage ignored{};
  while (wait4(pid, &status, 0, usage ? usage : &ignored) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace morvane
