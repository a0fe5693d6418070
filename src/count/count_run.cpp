/*
 * Starts Valgrind once per contestant and turns what the child leaves behind into one
 * ContestantCounts. Each round makes a scratch folder, builds the command line, runs the child
 * with its standard output captured, and consults the child's verdict and exit status before it
 * reads the dumps. A contestant that fails there becomes a failed entry and the next one is still
 * counted, whereas a child that cannot be started ends the whole count with an exception. Two
 * further functions look for the valgrind program and put into words why counting cannot run.
 */
#include "count/count_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/errors.h"
#include "platform/text_format.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child gets
// the same environment.
extern char** environ;

namespace morvane {

namespace {

namespace fs = std::filesystem;

// A fresh folder for one child's dumps and log, gone with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp overwrites the six X in place, hence a modifiable string whose content is the real
    // path afterwards.
    std::string pattern = (fs::temp_directory_path() / "morvane-count-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw EOSError(errno, "mkdtemp");
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The overload with an error code does not report a failed removal by throwing, which matters
    // because an exception leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

struct ChildOutcome {
  int Status = 0;  // as waitpid gives it
  std::string Output;
};

// Runs program with arguments (the first is its name), standard output into
// a pipe that is read to its end; the rest is inherited.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the duplicate made on its standard output
  // does not inherit that flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw EOSError(errno, "pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  // The pointers refer to the strings in arguments, which must stay unchanged until the spawn
  // returns; the cast merely suits the C signature.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so the returned value is what
  // gets reported.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before reading: while it is open, read would never see
  // the end of the output and the loop would hang.
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    throw EOSError(error, "posix_spawn " + program);
  }
  ChildOutcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    // A signal that interrupts the read is no end of output, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.Output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Waiting comes after the pipe is drained. A child with more output than the pipe holds blocks
  // until someone reads, and waiting first would leave both sides stuck.
  while (waitpid(pid, &outcome.Status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

// The signal case is asked first because an exit status has meaning just for a child that exited
// by itself.
std::string EndingOf(int status) {
  if (WIFSIGNALED(status)) return Format("was ended by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return Format("ended with exit status %d", WEXITSTATUS(status));
}

// The last thing Valgrind said in the folder's logs, without the notes it
// always makes: how it found the host's caches (the simulated ones are set
// anyway) and what Callgrind takes for a position.
std::string ValgrindsLastWords(const std::string& folder) {
  // Matched anywhere in a line, so each line containing one of these texts is passed over.
  static const char* const kNotes[] = {" cache", "Using source line as position"};
  std::string last;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The log's name ends in a process id, so the prefix is compared; last carries over from one
    // log to the next if there are several.
    if (entry.path().filename().string().rfind("valgrind.log", 0) != 0) continue;
    std::ifstream log(entry.path());
    for (std::string line; std::getline(log, line);) {
      const bool note = std::any_of(std::begin(kNotes), std::end(kNotes),
                                    [&line](const char* words) { return line.find(words) != std::string::npos; });
      if (!note && line.find_first_not_of(' ') != std::string::npos) last = line;
    }
  }
  return last;
}

// A name as a shell pattern that matches only itself.
std::string LiteralPattern(const std::string& name) {
  // For example, "f[1]*" becomes "f\[1]\*"; a closing bracket needs no backslash once its opening
  // one is literal.
  std::string pattern;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

ContestantCounts CountOne(const std::string& valgrind, const TContestant& contestant, int index,
                          const CountPlan& plan, const CountChildCommand& child, std::string& tool) {
  // Has to live until the dumps and logs are read; leaving the function by whichever return
  // removes them.
  ScratchFolder folder;
  std::vector<std::string> arguments{valgrind};
  for (std::string& option : CallgrindOptions(folder.Path())) arguments.push_back(std::move(option));
  // Ends Valgrind's own options, so that what follows is taken as the program to run and its
  // arguments.
  arguments.push_back("--");
  for (std::string& argument : child(contestant, index)) arguments.push_back(std::move(argument));
  const ChildOutcome outcome = RunChild(valgrind, arguments);
  // Prepared once for the failure returns below, which add nothing but the reason.
  ContestantCounts failed{index, contestant.Name, true, "", {}, {}, {}};
  std::string reason;
  const bool counted = ReadChildReport(outcome.Output, contestant.Name, reason);
  // The child's own reason comes first, since it says more than an exit status could.
  if (!reason.empty()) {
    failed.Error = reason;
    return failed;
  }
  // A "counted" line is not enough: a child that fails after printing it may have left incomplete
  // dumps. With no report and exit status 1 the text reads "the counting process ended with exit
  // status 1 without counting it".
  if (!counted || !WIFEXITED(outcome.Status) || WEXITSTATUS(outcome.Status) != 0) {
    const std::string words = ValgrindsLastWords(folder.Path());
    failed.Error = "the counting process " + EndingOf(outcome.Status) + (counted ? "" : " without counting it") +
                   (words.empty() ? "" : "; Valgrind: " + words);
    return failed;
  }
  try {
    const std::vector<CallgrindDump> dumps = ReadCallgrindDumps(folder.Path());
    // tool is shared by the contestants of a run, and the first creator found stays.
    for (const CallgrindDump& dump : dumps)
      if (tool.empty() && !dump.Creator.empty()) tool = dump.Creator;
    // A section missing from the dumps comes back as a failed entry, so the handler below deals
    // with unreadable dumps.
    return CountsFromDumps(index, contestant.Name, dumps, plan);
  } catch (const CallgrindOutputError& error) {
    failed.Error = error.what();
    return failed;
  }
}

}  // namespace

std::string FindValgrind() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  // An empty entry, as in "/usr/bin::/bin", stands for the current directory; the first match
  // wins, as in a shell.
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "valgrind";
    // A directory can pass the execute check too, so it is ruled out separately.
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate.string();
  }
  return "";
}

std::string WhyCountingCannotRun() {
  // Asked before the sanitizer, so a build with both obstacles names the missing package first.
  if (FindValgrind().empty())
    return std::string("counting runs the contestants under Valgrind, which is not installed; install the Debian "
                       "package ") +
           kValgrindPackage + " (apt-get install " + kValgrindPackage + ")";
#if defined(__SANITIZE_ADDRESS__)
  return "this build uses AddressSanitizer, which Valgrind cannot run; count with the release build";
#else
  return "";
#endif
}

std::vector<std::string> CallgrindOptions(const std::string& folder) {
  // Valgrind replaces %p with the process id, which keeps processes from overwriting each other's
  // files. The names before it are the prefixes that the log and dump readers look for, so they
  // must change together.
  std::vector<std::string> options{"--tool=callgrind",
                                   "-q",
                                   "--log-file=" + folder + "/valgrind.log.%p",
                                   "--callgrind-out-file=" + folder + "/callgrind.out.%p",
                                   "--collect-atstart=no",
                                   "--dump-instr=no",
                                   "--dump-line=no",
                                   "--cache-sim=yes"};
  // The first entry yields "--I1=32768,8,64".
  for (const SimulatedCache& cache : kSimulatedCaches)
    options.push_back(Format("--%s=%lld,%d,%d", cache.Name, static_cast<long long>(cache.Bytes), cache.Ways,
                             cache.LineBytes));
  return options;
}

CountChildCommand ProgramCountChild(const std::string& program, const CountPlan& plan, double time_limit_seconds) {
  // Captures by copy, because the returned function is called after the parameters are gone.
  return [=](const TContestant& contestant, int) {
    // --only is given a pattern, so wildcard characters in the name are escaped to select this one
    // contestant.
    std::vector<std::string> arguments{program, "--count", "--count-runs", std::to_string(plan.Runs), "--only",
                                       LiteralPattern(contestant.Name)};
    if (plan.Rows) arguments.push_back("--rows");
    // The time limit is passed in whole seconds, 12.6 as 13.
    if (!contestant.Origin.empty())
      for (const std::string& argument :
           {std::string("--load"), contestant.Origin, std::string("--time-limit"), Format("%.0f", time_limit_seconds)})
        arguments.push_back(argument);
    return arguments;
  };
}

bool ReadChildReport(const std::string& report, const std::string& name, std::string& reason) {
  // Cleared first because the caller tells "failed" from "not mentioned" by whether the reason is
  // empty.
  reason.clear();
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string verdict = line.substr(0, tab);
    const size_t name_end = line.find('\t', tab + 1);
    // Compares the whole second field: in "failed", tab, "Foo", tab, "too slow" the tabs are at 6
    // and 10, so 3 characters are compared and "Foo2" would not match. Without a second tab the
    // name runs to the end of the line.
    if (line.compare(tab + 1, name_end == std::string::npos ? std::string::npos : name_end - tab - 1, name) != 0)
      continue;
    if (verdict == "counted" && name_end == std::string::npos) return true;
    if (verdict == "failed") {
      reason = name_end == std::string::npos ? "" : line.substr(name_end + 1);
      // An empty reason would read as no report at all, so a text is put in its place.
      if (reason.empty()) reason = "failed without a reason";
      return false;
    }
  }
  return false;
}

CountTable CountContestants(const std::string& valgrind, const ContestantRegistry& registry,
                            const std::vector<int>& indices, const CountPlan& plan, const CountChildCommand& child,
                            const std::function<void(const std::string&)>& progress) {
  // A counting child that took itself for the parent would start Valgrind
  // again, and again.
  if (RunningOnValgrind()) throw Exception("counting cannot start Valgrind in a process that runs under it");
  using Clock = std::chrono::steady_clock;
  // A steady clock, so that setting the system time during a long count does not distort the
  // seconds.
  const Clock::time_point start = Clock::now();
  CountTable table;
  table.Plan = plan;
  for (size_t i = 0; i < indices.size(); ++i) {
    const TContestant& contestant = registry[static_cast<size_t>(indices[i])];
    progress(Format("counting %s (%zu of %zu)", contestant.Name.c_str(), i + 1, indices.size()));
    // One child is finished before the next starts. Failed contestants are added too, so entry i
    // belongs to indices[i].
    table.Contestants.push_back(CountOne(valgrind, contestant, indices[i], plan, child, table.Tool));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  progress(Format("counted %zu contestants in %.1f s", indices.size(), seconds));
  return table;
}

}  // namespace morvane
