// The real program's window on a real X server (Xvfb), driven by real mouse
// clicks (xdotool): Stop during Benchmark All ends the run after the
// contestant that runs when the click comes, and the result file stays as it
// was. The time Stop took is printed; benchmarks/stop_latency.sh repeats the
// run, clicking at other moments, to measure it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temporary_folder.h"

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool OnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A process started with these arguments and environment; standard error
// (and output) go to a file.
class Process {
 public:
  // Descriptors without close-on-exec are inherited as they are.
  Process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& output_file = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The given variables replace those of the same name (QT_QPA_PLATFORM=offscreen
    // of the test run, above all).
    const auto given = [&environment](const char* variable) {
      const std::string_view name(variable, std::strcspn(variable, "="));
      return std::any_of(environment.begin(), environment.end(), [name](const std::string& replacement) {
        return replacement.starts_with(name) && replacement.size() > name.size() && replacement[name.size()] == '=';
      });
    };
    for (char** variable = environ; *variable; ++variable)
      if (!given(*variable)) envp.push_back(*variable);
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Asked to end first, so that a server takes its socket and lock file along.
  ~Process() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGTERM);
    if (WaitForExit(std::chrono::seconds(3)) == -1 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const noexcept { return pid_ > 0; }
  // The exit status once it exited by itself within the time, -1 otherwise.
  int WaitForExit(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Xvfb on a display it picks itself; the display's name.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // only the end Xvfb writes to goes along
    server_ = std::make_unique<Process>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                                 "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                        std::vector<std::string>{});
    close(fds[1]);
    // The number, then a line end in a write of its own: the server gives up
    // if nobody reads that.
    std::string number;
    for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& Display() const noexcept { return display_; }

 private:
  std::unique_ptr<Process> server_;
  std::string display_;
};

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// Waits until the file holds text matching pattern; the match, or empty
// when the time ran out.
std::smatch WaitForText(const fs::path& file, const std::regex& pattern, std::chrono::seconds limit,
                        std::string& text) {
  const auto end = Clock::now() + limit;
  std::smatch match;
  do {
    text = ReadBytes(file.string());
    if (std::regex_search(text, match, pattern)) return match;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
  return match;
}

TEST(StopUnderXvfb, AClickOnStopDuringBenchmarkAllEndsItAfterTheContestantThatRunsAndLeavesTheFileAsItWas) {
  if (!OnPath("Xvfb") || !OnPath("xdotool"))
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
  const TemporaryFolder folder("morvane-stop");
  // The name of this machine's benchmark file, from a quick validation's file.
  const ProgramOutcome quick = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --only '*WEP_IA32_18'", folder.Path());
  ASSERT_EQ(quick.exit_code, 0) << quick.err;
  std::string result_file = fs::path(quick.out.substr(quick.out.rfind('/') + 1)).string();
  result_file = std::regex_replace(result_file, std::regex("_Validation_(.*)\n$"), "_Benchmark_$1");
  const fs::path benchmark_file = folder.Path() / result_file;
  const std::string earlier = "[an earlier block]\r\n\r\n";
  WriteBytes(benchmark_file.string(), earlier);

  const VirtualScreen screen;
  ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
  const std::string display = "DISPLAY=" + screen.Display();
  const std::string xdotool = "env " + display + " xdotool ";
  const fs::path log = folder.Path() / "stderr.txt";
  // In the sanitizer build: the X platform's D-Bus library keeps a block to
  // the end, which the leak checker would count against the program.
  const fs::path suppressions = folder.Path() / "leaks.supp";
  WriteBytes(suppressions.string(), "leak:libdbus-1.so\n");
  const fs::path previous = fs::current_path();
  fs::current_path(folder.Path());
  Process program({MORVANE_PLAIN_DELIVERABLE},
                  {display, "QT_QPA_PLATFORM=xcb", "LSAN_OPTIONS=suppressions=" + suppressions.string()}, log.string());
  fs::current_path(previous);
  ASSERT_TRUE(program.Started());
  // Bounded: a window that never opens must fail the test, not hang it.
  const std::string window =
      CommandOutput("timeout 60 " + xdotool + "search --sync --onlyvisible --name 'Morvane B&V' 2>/dev/null | head -1");
  ASSERT_FALSE(window.empty()) << ReadBytes(log.string());
  const std::string at_window =
      "timeout 10 " + xdotool + "mousemove --sync --window " + window.substr(0, window.size() - 1) + " ";

  // The window's places: Benchmark All at 640, 512 (97 x 41), Stop at 208, 8
  // (23 x 22), Close at 808, 528 (75 x 25).
  CommandOutput(at_window + "688 532 click 1");
  // 3 s in, as a user tried it; benchmarks/stop_latency.sh clicks at other times.
  const char* click_at = std::getenv("MORVANE_STOP_CLICK_SECONDS");
  std::this_thread::sleep_for(std::chrono::duration<double>(click_at ? std::atof(click_at) : 3.0));
  CommandOutput(at_window + "219 19 click 1");
  const auto clicked = Clock::now();
  std::string text;
  const std::smatch stopped = WaitForText(log,
                                          std::regex("Benchmark All stopped after (\\d+) of 21 benchmarks; its block "
                                                     "was not appended to [^\n]*\n"),
                                          std::chrono::seconds(180), text);
  const double seconds = std::chrono::duration<double>(Clock::now() - clicked).count();
  ASSERT_FALSE(stopped.empty()) << text;
  std::printf("[ stop     ] clicked at %.1f s, took effect %.2f s later, after %s of 21 benchmarks\n",
              click_at ? std::atof(click_at) : 3.0, seconds, stopped[1].str().c_str());
  RecordProperty("stop_seconds", std::to_string(seconds));
  EXPECT_LT(std::stoi(stopped[1].str()), 21);
  EXPECT_EQ(ReadBytes(benchmark_file.string()), earlier);

  // Once stopped the window is itself again: Close ends the program normally.
  CommandOutput(at_window + "845 540 click 1");
  EXPECT_EQ(program.WaitForExit(std::chrono::seconds(30)), 0) << ReadBytes(log.string());
}

}  // namespace
}  // namespace morvane
