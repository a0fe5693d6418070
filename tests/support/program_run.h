// Runs a real program the way a user starts it from a terminal, for the
// tests of the deliverables.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temporary_folder.h"

namespace morvane {

struct ProgramOutcome {
  int exit_code = -1;  // -1 when the program did not exit by itself
  std::string out, err;
};

// env(1) arguments: no screen at all, or a display that does not answer.
inline constexpr const char* kNoScreen = "-u DISPLAY -u WAYLAND_DISPLAY";
inline constexpr const char* kDeadDisplay = "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:55";

// Runs program with the arguments (as a shell reads them) in directory, in the
// environment changed by env_arguments; standard output and standard error
// come back apart. A window that opens by mistake ends with the time-out
// instead of waiting.
inline ProgramOutcome RunProgram(const std::string& program, const std::string& arguments,
                                 const std::filesystem::path& directory, const char* env_arguments = kNoScreen) {
  char err_path[] = "/tmp/morvane-stderr-XXXXXX";
  const int err_file = mkstemp(err_path);
  if (err_file < 0) return {};
  close(err_file);
  const std::string command = "cd '" + directory.string() + "' && timeout 600 env " + env_arguments + " '" + program +
                              "' " + arguments + " 2>'" + err_path + "'";
  ProgramOutcome outcome;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  outcome.err = ReadBytes(err_path);
  std::filesystem::remove(err_path);
  return outcome;
}

}  // namespace morvane
