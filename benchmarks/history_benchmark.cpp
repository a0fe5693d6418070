// What the history costs, with 1,000 runs in the store: `history` (the list)
// and `history trend NAME` as the program runs them, the recorder's open and
// keep of one Benchmark All of the 21 built-ins (what the store adds to a
// run), and a real `-V` with and without the history. Every measure is taken
// in turn, N rounds; each prints its median and range. Run it pinned:
//   taskset -c 10 build/release/benchmarks/history_benchmark [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/history_recording.h"
#include "harness/registry.h"
#include "history/history_store.h"
#include "records/json_record.h"

// Fills a store in a fresh temporary folder with synthetic runs, then times child processes and
// in-process recorder calls against that one file. RealisticRun supplies both the filling and the
// recorder measure, Seconds is the clock under every timing, and TimeProgram wraps it around a
// spawned process. In main the filling must end before the measures start, since they read and
// extend the same store. The samples are sorted for the median once the rounds are over, and the
// folder is removed last.
extern char** environ;

using namespace morvane;

namespace {

// A Benchmark All of every built-in as the program records it: ten re-runs
// with their conditions per sub-benchmark.
InvocationRecord RealisticRun(int number) {
  InvocationRecord record;
  record.Context = CaptureRunContext({"-B"});
  // Two machines, one run an hour.
  record.Context.Host = number % 2 ? "alpha" : "beta";
  // The sum is plain int arithmetic: it stays in 32 bits up to a number of about 105,000, far
  // above what main passes.
  record.Context.StartTimeUtc = IsoTimeUtc(1767225600 + number * 3600);
  record.TicksPerSecond = 1000000000;
  const auto all = ContestantRegistry::BuiltIn().All();
  record.Contestants.assign(all.begin(), all.end());
  RunRecord run;
  run.Kind = TRunKind::Benchmark;
  for (size_t index = 0; index < all.size(); ++index) {
    BenchmarkRecord benchmark;
    benchmark.ContestantIndex = static_cast<int>(index);
    benchmark.Name = all[index].Name;
    for (SubBenchmarkRecord* sub : {&benchmark.Sub1, &benchmark.Sub2}) {
      // Both sub-benchmarks get the same score: index 2 in run 15 gives 300 + 34 + 2 = 336.
      sub->Score = static_cast<int32_t>(300 + index * 17 + number % 13);
      for (int rerun = 0; rerun < 10; ++rerun) {
        // Ticks shift with the re-run and the run, so stored runs are not copies of each other:
        // re-run 3 of run 2 gives 123459791.
        sub->Ticks.push_back(123456789 + rerun * 1000 + number);
        ReRunRecord taken;
        taken.Ticks = sub->Ticks.back();
        taken.Conditions = {10, 10, rerun % 3, 1500};
        taken.ProbeBeforeNanoseconds = taken.ProbeAfterNanoseconds = 100000;
        sub->ReRuns.push_back(taken);
      }
    }
    // Fixed figures, not worked out from the ticks above; the measures need a record of realistic
    // shape, not consistent statistics.
    benchmark.Statistics.Total = {601.5, 610.25, 655.0, 4.5, 0.0145};
    run.Benchmarks.push_back(benchmark);
  }
  record.Runs.push_back(run);
  return record;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program with arguments, its output thrown away; the wall time.
double TimeProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of all, which must not grow or change from here until the
  // child is spawned.
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child inherits the working directory, so this process moves to the folder and back around
  // the spawn. A relative program path would be looked up in the folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  int status = 0;
  const double seconds = Seconds([&] {
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  });
  std::filesystem::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  // The message names the first argument, so callers must pass at least one. The time is returned
  // whatever the exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed: %d\n", all[1].c_str(), status);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than five rounds are raised to five, and text that is no number counts as 0: "3" gives
  // 5, "12" gives 12.
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  const std::string program = MORVANE_PLAIN_DELIVERABLE;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/morvane-history-benchmark-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;
  const std::string store_path = (folder / "history.sqlite").string();
  const HistoryLocation location{store_path, "", false};
  {
    // The enclosing block destroys this store before any measure opens the file.
    HistoryStore store(location, HistoryStore::TAccess::Write);
    const double filling = Seconds([&] {
      for (int number = 0; number < 1000; ++number) store.Add(ToJson(RealisticRun(number)), "run");
    });
    std::printf("1,000 runs of 21 contestants added in %.1f s; store %.1f MiB\n", filling,
                static_cast<double>(std::filesystem::file_size(store_path)) / (1 << 20));
  }

  struct Measure {
    const char* name;
    std::function<double()> take;
    std::vector<double> seconds = {};
  };
  // The filling used numbers 0 to 999; the recorder measure increments first, so its runs start at
  // 1001.
  int kept = 1000;
  std::vector<Measure> measures = {
      {"history (list of 1,000 runs)", [&] { return TimeProgram(program, {"history", "--history", store_path}, folder); }},
      {"history trend StringReplace_QOV_SSE2_22",
       [&] {
         return TimeProgram(program, {"history", "trend", "StringReplace_QOV_SSE2_22", "--history", store_path}, folder);
       }},
      {"the store's cost to a run (open, then keep 21 contestants)",
       [&] {
         // Built before the clock starts, so that only the recorder's construction, work and
         // destruction are timed.
         const InvocationRecord record = RealisticRun(++kept);
         return Seconds([&] {
           HistoryRecorder recorder(location, [](const std::string&) {});
           recorder.Open();
           recorder.Keep(record);
         });
       }},
      {"-V --only '*REF_PAS*' kept in the history",
       [&] { return TimeProgram(program, {"-V", "--only", "*REF_PAS*", "--history", store_path}, folder); }},
      {"-V --only '*REF_PAS*' --no-history",
       [&] { return TimeProgram(program, {"-V", "--only", "*REF_PAS*", "--no-history"}, folder); }},
  };
  // Rounds are the outer loop, so a slow spell of the machine is spread over the measures instead
  // of falling on one.
  for (int round = 0; round < rounds; ++round)
    for (Measure& measure : measures) measure.seconds.push_back(measure.take());
  std::printf("%d rounds, each measure in turn; milliseconds: median (min - max)\n", rounds);
  for (Measure& measure : measures) {
    std::sort(measure.seconds.begin(), measure.seconds.end());
    // Seven samples give index 3; eight give the mean of indexes 3 and 4.
    const double median = measure.seconds.size() % 2
                              ? measure.seconds[measure.seconds.size() / 2]
                              : (measure.seconds[measure.seconds.size() / 2 - 1] + measure.seconds[measure.seconds.size() / 2]) / 2;
    std::printf("  %-60s %8.1f  (%.1f - %.1f)\n", measure.name, median * 1000, measure.seconds.front() * 1000,
                measure.seconds.back() * 1000);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
