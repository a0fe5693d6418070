/*
 * Fuzzes the selected contestants, reports and saves the first failure of each, and replays a
 * saved one. RunFuzzer hands a FuzzRun the selection; built-in contestants share threads that take
 * case indices from one counter, while each loaded contestant has a LoadedFuzzing of its own.
 * Workers write separate tallies, which are read only after all threads have been joined. The
 * failing case of lowest index is then shrunk, described, printed and written to disk.
 * ReplayFuzzCase goes the other way, from a file to a record, a contestant and a single run.
 * Forking is held off wherever a child could inherit half-finished state.
 */
#include "fuzz/fuzzer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "fuzz/case_generator.h"
#include "fuzz/case_runner.h"
#include "fuzz/case_tally.h"
#include "fuzz/loaded_fuzzing.h"
#include "fuzz/loaded_process.h"
#include "fuzz/shrinker.h"
#include "harness/core/contestant_selection.h"
#include "harness/loaded/contestant_library.h"
#include "platform/file_replacement.h"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

// Cases a worker takes at a time: few enough that the workers finish together.
constexpr uint64_t kCasesPerGrab = 8;

// Points into the registry FuzzRun was given, so that registry must outlive the run. A non-empty
// Origin is what marks a contestant as loaded from a library.
struct SelectedContestant {
  const TContestant* Contestant;
  OracleKind Oracle;
  bool Loaded() const { return !Contestant->Origin.empty(); }
};

std::string ContestantNames(const ContestantRegistry& registry) {
  std::string names;
  for (const TContestant& contestant : registry.All()) names += (names.empty() ? "" : ", ") + contestant.Name;
  return names;
}

// Replaces whatever is not a letter, digit, underscore, hyphen or dot, so that a name cannot add a
// folder to the path: "a/b c" becomes "a_b_c". Two names may end up equal here; the hash in
// SaveRecord covers the unchanged name and keeps their files apart.
std::string FileNamePart(const std::string& name) {
  std::string part = name;
  for (char& character : part)
    if (!std::isalnum(static_cast<unsigned char>(character)) && character != '_' && character != '-' && character != '.')
      character = '_';
  return part;
}

// The multiplication is meant to wrap at 64 bits. The cast makes bytes above 0x7F hash alike
// whether char is signed or not, so file names do not depend on the platform.
uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char character : text) hash = (hash ^ static_cast<unsigned char>(character)) * 0x100000001B3ull;
  return hash;
}

// Writes the record to <directory>/<contestant>-<hash of the record>.txt and
// gives the path, or what stopped it.
std::string SaveRecord(const FailureRecord& record, const std::string& directory) {
  // The file name follows from the text, so saving the same record again overwrites the same file
  // instead of adding another.
  const std::string text = FailureRecordText(record);
  char hash[17];
  std::snprintf(hash, sizeof(hash), "%016" PRIX64, Fnv1a(text));
  const std::string path = directory + "/" + FileNamePart(record.Contestant) + "-" + hash + ".txt";
  // The error code is not looked at: it only keeps create_directories from throwing. If the folder
  // could not be made, opening the file fails and the check below reports it.
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  std::ofstream file(path, std::ios::binary);
  file << text;
  // Closing flushes the buffer, so a write that fails only then, for example on a full disk, is
  // still seen by the check that follows.
  file.close();
  if (!file) return "(not saved: cannot write " + path + ")";
  return path;
}

// Runs single cases the way the contestant must run: a built-in here under
// the fault guard, a loaded one in a process of its own for each case.
class SingleCaseRunner {
 public:
  // Keeps a reference to the contestant, which must live as long as the runner.
  SingleCaseRunner(const TContestant& contestant, double call_limit_seconds)
      : contestant_(contestant), call_limit_seconds_(call_limit_seconds) {}

  // Only a loaded contestant is held to the time limit here, so TimedOut stays false for a
  // built-in. The expected result is the caller's to supply and must belong to the same inputs and
  // flags.
  CallOutcome Run(const FuzzCase& fuzz_case, const std::string& expected) {
    if (contestant_.Origin.empty()) return runner_.Run(contestant_.Routine, fuzz_case, expected);
    LoadedOutcome loaded = RunLoadedCase(contestant_, fuzz_case, expected, call_limit_seconds_);
    timed_out_ = loaded.TimedOut;
    return std::move(loaded.Outcome);
  }
  // Whether the last case overran the time limit.
  bool TimedOut() const noexcept { return timed_out_; }

  // Runs the case and describes the call as a record.
  FailureRecord Describe(const FuzzCase& fuzz_case, CallOutcome* outcome_out = nullptr) {
    // The expected result is computed anew from the case, so a record read from a file is judged
    // by the current oracle and not by what was saved.
    const std::string expected = ExpectedResult(OracleFor(contestant_.Routine), fuzz_case);
    const CallOutcome outcome = Run(fuzz_case, expected);
    if (outcome_out) *outcome_out = outcome;
    return {contestant_.Name, contestant_.Origin, fuzz_case, outcome.Failed ? outcome.Failure : "none", expected,
            outcome.HasActual, outcome.Actual};
  }

 private:
  const TContestant& contestant_;
  double call_limit_seconds_;
  CaseRunner runner_;
  bool timed_out_ = false;
};

void PrintRecord(std::ostream& out, const FailureRecord& record) {
  for (const std::string& line : FailureRecordLines(record)) out << "  " << line << "\n";
}

// Workers for each group of contestants: the built-ins together, each loaded
// one alone. Every group gets at least one.
std::vector<unsigned> ShareJobs(unsigned jobs, size_t groups) {
  // Divides evenly and gives the remainder to the first groups: 8 jobs for 3 groups become 3, 3
  // and 2. With fewer jobs than groups the minimum of one applies, so 2 jobs for 4 groups become
  // four workers. With no groups the loop, and so the division, is never reached.
  std::vector<unsigned> shares(groups);
  for (size_t g = 0; g < groups; ++g)
    shares[g] = std::max(1u, jobs / static_cast<unsigned>(groups) + (g < jobs % groups ? 1u : 0u));
  return shares;
}

// Serves for one Run, since the counters, the stop flag and the tallies are not reset. It cannot
// be copied, because its threads hold its address. Contestants are known throughout by their index
// in selected_.
class FuzzRun {
 public:
  FuzzRun(const ContestantRegistry& contestants, const FuzzOptions& options) : options_(options) {
    for (const TContestant& contestant : contestants.All()) {
      selected_.push_back({&contestant, OracleFor(contestant.Routine)});
      if (!selected_.back().Loaded()) built_in_.push_back(selected_.size() - 1);
    }
  }

  FuzzRun(const FuzzRun&) = delete;
  FuzzRun& operator=(const FuzzRun&) = delete;

  int Run(std::ostream& out, std::ostream& log) {
    out << "Fuzzing " << selected_.size() << " contestants with seed " << options_.Seed << "\n";
    for (const SelectedContestant& selected : selected_)
      if (selected.Oracle == OracleKind::kPlatformModel)
        out << selected.Contestant->Name << " is compared with " << OracleName(selected.Oracle)
            << ", cases with zero bytes included\n";
    out.flush();  // a child must not hold a copy of what is still to be written

    const Clock::time_point start = Clock::now();
    // Without a time budget the deadline is the largest time point, which the clock does not
    // reach, so the workers need no separate case for it. The missing case budget is treated the
    // same way below.
    deadline_ = options_.Seconds ? start + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(*options_.Seconds))
                                 : Clock::time_point::max();
    case_limit_ = options_.Cases.value_or(std::numeric_limits<uint64_t>::max());
    {
      const ForkPause pause;  // no fork before every thread has started
      StartWorkers(log);
      workers_.WaitUntilStarted();
    }
    WaitForWorkers(log, start);

    // The threads have been joined by now, so the tallies can be read without a lock. Each
    // built-in worker has a slot for every selected contestant, those of loaded ones staying at
    // zero, and the next loop fills these from LoadedFuzzing.
    std::vector<ContestantTally> tallies(selected_.size());
    for (const std::vector<ContestantTally>& worker : built_in_tallies_)
      for (size_t k = 0; k < selected_.size(); ++k) tallies[k].Merge(worker[k]);
    for (const auto& [k, fuzzing] : loaded_) tallies[k] = fuzzing->Tally();

    int exit_code = 0;
    std::vector<std::string> saved(selected_.size(), "-");
    for (size_t k = 0; k < selected_.size(); ++k) {
      // An error of the process and failing cases are reported independently: a contestant whose
      // process broke down may have counted failures before that, and these are still shrunk and
      // saved. Either one makes the exit code 1.
      const std::string error = LoadedError(k);
      if (!error.empty()) {
        exit_code = 1;
        out << "\n" << selected_[k].Contestant->Name << ": failed in its own process: " << error << "\n";
      }
      if (tallies[k].Failures == 0) continue;
      exit_code = 1;
      saved[k] = ReportFailure(out, log, selected_[k], tallies[k]);
    }
    out << "\n";
    for (size_t k = 0; k < selected_.size(); ++k) {
      char line[512];
      std::snprintf(line, sizeof(line), "%-28s %10" PRIu64 " cases %8" PRIu64 " failures  %s",
                    selected_[k].Contestant->Name.c_str(), tallies[k].Cases, tallies[k].Failures, saved[k].c_str());
      out << line << "\n";
    }
    return exit_code;
  }

 private:
  // Fractions of a second are dropped, so 2.5 shows as "2 s". With both limits set the text reads
  // like "60 s or 1000 cases", and whichever is reached first ends the run.
  std::string BudgetText() const {
    std::string text;
    if (options_.Seconds) text = std::to_string(static_cast<long long>(*options_.Seconds)) + " s";
    if (options_.Cases) text += (text.empty() ? "" : " or ") + std::to_string(*options_.Cases) + " cases";
    return text;
  }

  void StartWorkers(std::ostream& log) {
    // All built-ins count as one group and each loaded contestant as another: 5 selected with 3
    // built in give 1 + 5 - 3 = 3 groups. The shares are handed out in that order, the built-ins'
    // first.
    std::vector<unsigned> shares =
        ShareJobs(std::max(1u, options_.Jobs), (built_in_.empty() ? 0 : 1) + selected_.size() - built_in_.size());
    auto share = shares.begin();
    log << "fuzz: budget " << BudgetText() << "\n";
    if (!built_in_.empty()) {
      const unsigned threads = *share++;
      log << "fuzz: " << built_in_.size()
          << (built_in_.size() == 1 ? " built-in contestant in " : " built-in contestants in ") << threads
          << (threads == 1 ? " thread\n" : " threads\n");
      WarmUp();
      // Sized in full before the first thread starts, because each thread keeps a reference to its
      // element and a later resize would leave it dangling.
      built_in_tallies_.assign(threads, std::vector<ContestantTally>(selected_.size()));
      for (unsigned w = 0; w < threads; ++w) workers_.Start([this, w] { Work(built_in_tallies_[w]); });
    }
    for (size_t k = 0; k < selected_.size(); ++k) {
      if (!selected_[k].Loaded()) continue;
      const TContestant& contestant = *selected_[k].Contestant;
      const unsigned lanes = *share++;
      log << "fuzz: " << contestant.Name << " from " << contestant.Origin << " in " << lanes
          << (lanes == 1 ? " process" : " processes") << " of its own at a time\n";
      // Held by pointer so that the object keeps its address when loaded_ grows; its workers are
      // started before it is stored there.
      auto fuzzing = std::make_unique<LoadedFuzzing>(
          contestant, LoadedBudget{options_.Seed, case_limit_, deadline_, options_.CallLimitSeconds, lanes});
      fuzzing->Start(workers_);
      loaded_.emplace_back(k, std::move(fuzzing));
    }
  }

  // Reports progress once a second until every worker is done.
  void WaitForWorkers(std::ostream& log, Clock::time_point start) {
    // The next report is set from the last due time and not from the current one, so delays do not
    // add up. Waiting in steps of 20 ms lets the run end soon after the last worker does.
    Clock::time_point next_report = start + std::chrono::seconds(1);
    while (workers_.Running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const Clock::time_point now = Clock::now();
      if (options_.Progress && now >= next_report) {
        ReportProgress(log, now - start);
        next_report += std::chrono::seconds(1);
      }
    }
    workers_.JoinAll();
    if (options_.Progress) ReportProgress(log, Clock::now() - start);
  }

  void ReportProgress(std::ostream& log, Clock::duration elapsed) const {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Read while workers are still counting, so a line during the run is approximate; the one
    // after JoinAll is exact. The built-ins together add one case per index but one failure per
    // failing contestant, so failures can exceed cases.
    uint64_t cases = cases_done_, failures = failures_;
    for (const auto& entry : loaded_) {
      cases += entry.second->CasesDone();
      failures += entry.second->Failures();
    }
    char line[160];
    std::snprintf(line, sizeof(line), "fuzz: %" PRIu64 " cases, %.0f cases/s, %" PRIu64 " failures\n", cases,
                  seconds > 0 ? static_cast<double>(cases) / seconds : 0.0, failures);
    // Keeps a fork from happening between writing and flushing, when a child would inherit the
    // unwritten line and could print it again.
    const ForkPause pause;
    log << line << std::flush;
  }

  // Why selected_[k] could not be fuzzed on, empty for a built-in.
  std::string LoadedError(size_t k) const {
    for (const auto& [index, fuzzing] : loaded_)
      if (index == k) return fuzzing->Error();
    return "";
  }

  // Some families build their case tables on their first case-insensitive
  // call; that must happen once, here, before the workers share them.
  void WarmUp() const {
    // The result is thrown away, so the empty expected text does not matter. The flags and the
    // pattern "C", which matches "c" only when case is ignored, make the call take the
    // case-insensitive path. It has to run before the first thread is started.
    CaseRunner runner;
    FuzzCase warm_up{MakeInput("aBcd\x9A", InputPlacement::kHeap), MakeInput("C", InputPlacement::kHeap),
                      MakeInput("xy", InputPlacement::kHeap), rfReplaceAll | rfIgnoreCase};
    for (const size_t k : built_in_) runner.Run(selected_[k].Contestant->Routine, warm_up, "");
  }

  void Work(std::vector<ContestantTally>& tallies) {
    CaseRunner runner;
    for (;;) {
      // Claims a block of indices no other thread will get. With a limit of 20 the blocks are 0 to
      // 7, 8 to 15 and 16 to 19; the next one starts at 24 and ends the thread.
      const uint64_t first = next_case_.fetch_add(kCasesPerGrab);
      if (first >= case_limit_) return;
      const uint64_t end = std::min(case_limit_, first + kCasesPerGrab);
      for (uint64_t index = first; index < end; ++index) {
        // Checked before each case, so one that has begun is finished and counted. The flag
        // spreads the end to the other threads; it carries no data, and the tallies are handed
        // over by the join, so a relaxed load is enough.
        if (stop_.load(std::memory_order_relaxed) || Clock::now() >= deadline_) {
          stop_.store(true);
          return;
        }
        {
          // Held for a single case and released in between, so that processes for loaded
          // contestants can still be forked while the built-ins are running.
          const ForkPause pause;
          RunCase(runner, index, tallies);
        }
        cases_done_.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  void RunCase(CaseRunner& runner, uint64_t index, std::vector<ContestantTally>& tallies) {
    // Must be declared before expectations, which keeps a reference to it. Seed and index alone
    // are passed to the generator, so it does not matter which thread takes the index.
    const FuzzCase generated = GenerateCase(options_.Seed, index);
    Expectations expectations(generated);
    for (const size_t k : built_in_) {
      ++tallies[k].Cases;
      // Stops at the first flags that fail, so a contestant has at most one failure per case, and
      // CountFailure receives the case with exactly those flags.
      const auto failure = RunUnderEveryFlags(runner, selected_[k].Contestant->Routine, selected_[k].Oracle, generated,
                                              expectations);
      if (!failure) continue;
      failures_.fetch_add(1, std::memory_order_relaxed);
      tallies[k].CountFailure(index, failure->Case, failure->Failure);
    }
  }

  // Shrinks the contestant's first failing case, prints it and saves it;
  // gives the saved file's path.
  std::string ReportFailure(std::ostream& out, std::ostream& log, const SelectedContestant& selected,
                            const ContestantTally& tally) const {
    SingleCaseRunner runner(*selected.Contestant, options_.CallLimitSeconds);
    // A call that overran the time limit is not shrunk: every attempt could
    // wait as long. Nor is shrinking allowed to wander into such a case.
    const bool hung = tally.FirstFailure == CallTimeLimitText(options_.CallLimitSeconds);
    bool gave_up = hung;
    // Tells the shrinker whether a smaller candidate still fails. The first one that overruns the
    // limit is refused and sets gave_up, after which all further candidates are refused without a
    // run, so shrinking costs at most one such wait. After a hang gave_up is set from the start
    // and nothing is run.
    const FailurePredicate still_fails = [&](const FuzzCase& candidate) {
      if (gave_up) return false;
      const bool failed = runner.Run(candidate, ExpectedResult(selected.Oracle, candidate)).Failed;
      gave_up = runner.TimedOut();
      return failed && !gave_up;
    };
    if (selected.Loaded() && !hung)
      log << "fuzz: shrinking case " << tally.FirstIndex << " of " << selected.Contestant->Name
          << ", each attempt in a process of its own\n";
    const ShrinkResult shrunk = ShrinkCase(tally.FirstCase, still_fails);
    CallOutcome outcome;
    // A hung case is recorded from the tally without calling the routine again. Any other is run
    // once more in its shrunk form, so the record shows the failure and result of that smaller
    // case.
    FailureRecord record = hung ? FailureRecord{selected.Contestant->Name, selected.Contestant->Origin, tally.FirstCase,
                                                  tally.FirstFailure, ExpectedResult(selected.Oracle, tally.FirstCase),
                                                  false, ""}
                                 : runner.Describe(shrunk.Case, &outcome);
    // Describe writes "none" when the call passes, which would hide that it failed during fuzzing.
    // The failure seen then is put in its place, marked as not repeated.
    if (!hung && !outcome.Failed) record.Failure = "failed once (" + tally.FirstFailure + ") but not when run again";
    const std::string path = SaveRecord(record, options_.FailureDirectory);
    out << "\n"
        << selected.Contestant->Name << " failed on " << tally.Failures << " of " << tally.Cases
        << " cases; its first, case " << tally.FirstIndex;
    if (hung)
      out << " (" << CaseSize(tally.FirstCase) << " bytes), is not shrunk, as every attempt could wait as long:\n";
    else
      out << ", shrunk from " << CaseSize(tally.FirstCase) << " to " << CaseSize(shrunk.Case) << " bytes in "
          << shrunk.Attempts << " runs:\n";
    PrintRecord(out, record);
    out << "  saved: " << path << "\n";
    return path;
  }

  // Refers to the caller's options, which must outlive the run; RunFuzzer keeps its adjusted copy
  // for that long.
  const FuzzOptions& options_;
  std::vector<SelectedContestant> selected_;
  std::vector<size_t> built_in_;  // indices into selected_
  Clock::time_point deadline_;
  uint64_t case_limit_ = 0;

  std::vector<std::vector<ContestantTally>> built_in_tallies_;  // per thread
  // The lowest index not yet claimed; it can pass case_limit_, as each thread claims once more
  // before it ends.
  std::atomic<uint64_t> next_case_{0};
  std::atomic<uint64_t> cases_done_{0};
  std::atomic<uint64_t> failures_{0};
  std::atomic<bool> stop_{false};

  // Each entry pairs an index into selected_ with its fuzzing. Filled only by StartWorkers, on the
  // thread that later reads it.
  std::vector<std::pair<size_t, std::unique_ptr<LoadedFuzzing>>> loaded_;
  WorkerThreads workers_;  // last: its threads use everything above
};

// Reads a saved case, refusing what is not a regular file of a plausible
// size before reading a byte: a FIFO would block, a device never end.
std::string ReadSavedCaseFile(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO return at once even if nobody writes to it. The kind and
  // size are then taken from the descriptor and not from the path, so what is checked is the file
  // that is read.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) throw FuzzUsageError("cannot read the saved case " + path + ": " + std::strerror(errno));
  const OwnedDescriptor closing(descriptor);
  struct stat info {};
  if (fstat(descriptor, &info) != 0) throw FuzzUsageError("cannot read the saved case " + path + ": " + std::strerror(errno));
  const char* kind = S_ISDIR(info.st_mode)                           ? "a folder"
                     : S_ISFIFO(info.st_mode)                        ? "a FIFO"
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                     : S_ISSOCK(info.st_mode)                        ? "a socket"
                                                                     : nullptr;
  if (kind) throw FuzzUsageError(path + " is " + kind + ", not a saved case");
  // Compared before the buffer is allocated, so a huge file costs no memory. Shifting by 20 turns
  // bytes into MiB for the message.
  if (static_cast<uint64_t>(info.st_size) > kLargestSavedCase)
    throw FuzzUsageError(path + " holds " + std::to_string(info.st_size) + " bytes, more than a saved case can (" +
                     std::to_string(kLargestSavedCase >> 20) + " MiB)");
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  // A read may give fewer bytes than asked for or be interrupted by a signal, so it is repeated
  // until the size from fstat is reached. If the file has become shorter meanwhile, the loop ends
  // at its end and the resize removes the unused zero bytes.
  while (done < text.size()) {
    const ssize_t n = read(descriptor, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FuzzUsageError("cannot read the saved case " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

// The contestant a saved case names: from the registry, else from the
// library the case names, loaded again when it is still there; log says so,
// since that is not the library a --load may have asked for.
TContestant FindSavedContestant(const ContestantRegistry& registry, const FailureRecord& saved,
                                const std::string& path, double call_limit_seconds, std::ostream& log) {
  const int index = registry.IndexOf(saved.Contestant);
  if (index >= 0) return registry[static_cast<size_t>(index)];
  if (saved.Library.empty())
    throw FuzzUsageError(path + " names the contestant " + saved.Contestant + ", which is not one of: " +
                     ContestantNames(registry));
  std::error_code error;
  // Passing an error code makes a path that cannot be examined count as not there, instead of
  // raising an exception of another type.
  if (!std::filesystem::is_regular_file(saved.Library, error))
    throw FuzzUsageError(path + " is a case of " + saved.Contestant + " from " + saved.Library +
                     ", which is not there any more: give the library that holds it with --load");
  try {
    for (const TContestant& contestant : ReadContestantLibrary(saved.Library, registry, call_limit_seconds).Contestants)
      if (contestant.Name == saved.Contestant) {
        const bool any_loaded = std::any_of(registry.All().begin(), registry.All().end(),
                                            [](const TContestant& given) { return !given.Origin.empty(); });
        log << "replay: " << (any_loaded ? "no library given with --load offers " : "") << saved.Contestant
            << (any_loaded ? "; using " : " is not built in; using ") << saved.Library
            << ", the library the case names\n";
        // Returned by value, since the list it comes from ends with the loop.
        return contestant;
      }
  } catch (const Exception& refused) {
    throw FuzzUsageError(path + " is a case of " + saved.Contestant + ", but its library cannot be loaded: " +
                     refused.what());
  }
  // Reached when the library loads but has no contestant of that name. It stands outside the try
  // block, so its message is not wrapped in the one about loading.
  throw FuzzUsageError(path + " is a case of " + saved.Contestant + ", which " + saved.Library +
                   " no longer offers: give the library that holds it with --load");
}

}  // namespace

// Without patterns everything is selected. A pattern that matches nothing is an error and not an
// empty selection, so a misspelt name cannot pass as a run without failures.
ContestantRegistry SelectContestants(const ContestantRegistry& registry, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return registry;
  const ContestantMatch match = MatchContestants(registry, patterns);
  if (match.Unmatched)
    throw FuzzUsageError("--only " + *match.Unmatched + " names no contestant; the contestants are: " +
                         ContestantNames(registry));
  ContestantRegistry selected;
  for (const int index : match.Indices) selected.Append(registry[static_cast<size_t>(index)]);
  return selected;
}

int RunFuzzer(const ContestantRegistry& registry, const FuzzOptions& options, std::ostream& out, std::ostream& log) {
  FuzzOptions effective = options;
  // The default time applies only when neither limit is given; a case limit alone runs until its
  // cases are done, however long they take.
  if (!effective.Seconds && !effective.Cases) effective.Seconds = kDefaultFuzzSeconds;
  const ContestantRegistry selected = SelectContestants(registry, options.Only);
  return FuzzRun(selected, effective).Run(out, log);
}

// Takes just the contestant, its library and the case from the file; the saved failure and results
// are not compared with the new ones. Gives 1 if the call still fails and 0 if it passes, while a
// file or contestant that cannot be used raises FuzzUsageError.
int ReplayFuzzCase(const ContestantRegistry& registry, const std::string& path, std::ostream& out,
                   std::ostream& log, double call_limit_seconds) {
  FailureRecord saved;
  try {
    saved = ReadFailureRecord(ReadSavedCaseFile(path));
  } catch (const FuzzUsageError&) {
    // Errors from reading the file already name the path and pass unchanged. The parser knows only
    // lines and keys, so the handler below puts the path in front of its messages.
    throw;
  } catch (const Exception& error) {
    throw FuzzUsageError(path + ": " + error.what());
  }
  const TContestant contestant = FindSavedContestant(registry, saved, path, call_limit_seconds, log);
  // Flushed before the run because a loaded contestant is called in a process of its own, which
  // must not inherit unwritten output.
  out << "Replaying " << path << ":\n" << std::flush;
  CallOutcome outcome;
  PrintRecord(out, SingleCaseRunner(contestant, call_limit_seconds).Describe(saved.Case, &outcome));
  out << (outcome.Failed ? "It still fails.\n" : "It passes now.\n");
  return outcome.Failed ? 1 : 0;
}

}  // namespace morvane
