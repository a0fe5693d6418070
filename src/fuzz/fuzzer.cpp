#include "fuzz/fuzzer.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "fuzz/case_generator.h"
#include "fuzz/case_runner.h"
#include "fuzz/shrinker.h"
#include "fuzz/loaded_fuzzing.h"
#include "harness/isolated_run.h"

namespace morvane {

namespace {

using TClock = std::chrono::steady_clock;

// Cases a worker takes at a time: few enough that the workers finish together.
constexpr uint64_t kCasesPerGrab = 8;
constexpr TReplaceFlags kAllFlags[] = {0, rfReplaceAll, rfIgnoreCase, rfReplaceAll | rfIgnoreCase};

struct TSelected {
  const TContestant* Contestant;
  TOracle Oracle;
};

// One contestant's count in one worker, and its failing case of lowest index,
// which is the same whatever the number of workers.
struct TTally {
  uint64_t Cases = 0;
  uint64_t Failures = 0;
  uint64_t FirstIndex = std::numeric_limits<uint64_t>::max();
  TFuzzCase FirstCase;
  std::string FirstFailure;

  void Merge(const TTally& other) {
    Cases += other.Cases;
    Failures += other.Failures;
    if (other.FirstIndex < FirstIndex) {
      FirstIndex = other.FirstIndex;
      FirstCase = other.FirstCase;
      FirstFailure = other.FirstFailure;
    }
  }
};

// The expected results of one generated case under each oracle and flags,
// computed when first asked for.
class TExpectations {
 public:
  explicit TExpectations(const TFuzzCase& generated) : generated_(generated) {}
  const std::string& For(TOracle oracle, TReplaceFlags flags) {
    std::optional<std::string>& slot = results_[oracle == TOracle::kReference ? 0 : 1][flags];
    if (!slot) {
      TFuzzCase with_flags = generated_;
      with_flags.Flags = flags;
      slot = ExpectedResult(oracle, with_flags);
    }
    return *slot;
  }

 private:
  const TFuzzCase& generated_;
  std::optional<std::string> results_[2][4];
};

std::string ContestantNames(const ContestantRegistry& registry) {
  std::string names;
  for (const TContestant& contestant : registry.All()) names += (names.empty() ? "" : ", ") + contestant.Name;
  return names;
}

std::string FileNamePart(const std::string& name) {
  std::string part = name;
  for (char& character : part)
    if (!std::isalnum(static_cast<unsigned char>(character)) && character != '_' && character != '-' && character != '.')
      character = '_';
  return part;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char character : text) hash = (hash ^ static_cast<unsigned char>(character)) * 0x100000001B3ull;
  return hash;
}

// Writes the record to <directory>/<contestant>-<hash of the record>.txt and
// gives the path, or what stopped it.
std::string SaveRecord(const TFailureRecord& record, const std::string& directory) {
  const std::string text = FailureRecordText(record);
  char hash[17];
  std::snprintf(hash, sizeof(hash), "%016" PRIX64, Fnv1a(text));
  const std::string path = directory + "/" + FileNamePart(record.Contestant) + "-" + hash + ".txt";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  if (!file) return "(not saved: cannot write " + path + ")";
  return path;
}

// Runs the contestant on the case and describes the call as a record.
TFailureRecord Describe(TCaseRunner& runner, const TSelected& selected, const TFuzzCase& fuzz_case,
                        TCallOutcome* outcome_out = nullptr) {
  const std::string expected = ExpectedResult(selected.Oracle, fuzz_case);
  const TCallOutcome outcome = runner.Run(selected.Contestant->Routine, fuzz_case, expected);
  if (outcome_out) *outcome_out = outcome;
  return {selected.Contestant->Name, fuzz_case, outcome.Failed ? outcome.Failure : "none", expected,
          outcome.HasActual, outcome.Actual};
}

void PrintRecord(std::ostream& out, const TFailureRecord& record) {
  for (const std::string& line : FailureRecordLines(record)) out << "  " << line << "\n";
}

class TFuzzRun {
 public:
  TFuzzRun(const ContestantRegistry& contestants, const TFuzzOptions& options) : options_(options) {
    for (const TContestant& contestant : contestants.All())
      selected_.push_back({&contestant, OracleFor(contestant.Routine)});
  }

  int Run(std::ostream& out, std::ostream& log) {
    out << "Fuzzing " << selected_.size() << " contestants with seed " << options_.Seed << "\n";
    for (const TSelected& selected : selected_)
      if (selected.Oracle == TOracle::kPlatformModel)
        out << selected.Contestant->Name << " is compared with " << OracleName(selected.Oracle)
            << ", cases with zero bytes included\n";
    log << "fuzz: " << options_.Jobs << " workers, budget " << BudgetText() << "\n";

    WarmUp();
    const std::vector<TTally> tallies = RunWorkers(log);

    int exit_code = 0;
    std::vector<std::string> saved(selected_.size(), "-");
    for (size_t k = 0; k < selected_.size(); ++k) {
      if (tallies[k].Failures == 0) continue;
      exit_code = 1;
      saved[k] = ReportFailure(out, selected_[k], tallies[k]);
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
  std::string BudgetText() const {
    std::string text;
    if (options_.Seconds) text = std::to_string(static_cast<long long>(*options_.Seconds)) + " s";
    if (options_.Cases) text += (text.empty() ? "" : " or ") + std::to_string(*options_.Cases) + " cases";
    return text;
  }

  // Some families build their case tables on their first case-insensitive
  // call; that must happen once, here, before the workers share them.
  void WarmUp() const {
    TCaseRunner runner;
    TFuzzCase warm_up{MakeInput("aBcd\x9A", TPlacement::kHeap), MakeInput("C", TPlacement::kHeap),
                      MakeInput("xy", TPlacement::kHeap), rfReplaceAll | rfIgnoreCase};
    for (const TSelected& selected : selected_) runner.Run(selected.Contestant->Routine, warm_up, "");
  }

  std::vector<TTally> RunWorkers(std::ostream& log) {
    const TClock::time_point start = TClock::now();
    deadline_ = options_.Seconds ? start + std::chrono::duration_cast<TClock::duration>(
                                               std::chrono::duration<double>(*options_.Seconds))
                                 : TClock::time_point::max();
    case_limit_ = options_.Cases.value_or(std::numeric_limits<uint64_t>::max());

    const unsigned jobs = std::max(1u, options_.Jobs);
    std::vector<std::vector<TTally>> per_worker(jobs, std::vector<TTally>(selected_.size()));
    std::atomic<unsigned> running{jobs};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w)
      workers.emplace_back([this, &per_worker, &running, w] {
        Work(per_worker[w]);
        running.fetch_sub(1);
      });

    TClock::time_point next_report = start + std::chrono::seconds(1);
    while (running.load() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const TClock::time_point now = TClock::now();
      if (options_.Progress && now >= next_report) {
        ReportProgress(log, now - start);
        next_report += std::chrono::seconds(1);
      }
    }
    for (std::thread& worker : workers) worker.join();
    if (options_.Progress) ReportProgress(log, TClock::now() - start);

    std::vector<TTally> tallies(selected_.size());
    for (const std::vector<TTally>& worker : per_worker)
      for (size_t k = 0; k < selected_.size(); ++k) tallies[k].Merge(worker[k]);
    return tallies;
  }

  void ReportProgress(std::ostream& log, TClock::duration elapsed) const {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const uint64_t cases = cases_done_.load();
    char line[160];
    std::snprintf(line, sizeof(line), "fuzz: %" PRIu64 " cases, %.0f cases/s, %" PRIu64 " failures\n", cases,
                  seconds > 0 ? static_cast<double>(cases) / seconds : 0.0, failures_.load());
    log << line << std::flush;
  }

  void Work(std::vector<TTally>& tallies) {
    TCaseRunner runner;
    for (;;) {
      const uint64_t first = next_case_.fetch_add(kCasesPerGrab);
      if (first >= case_limit_) return;
      const uint64_t end = std::min(case_limit_, first + kCasesPerGrab);
      for (uint64_t index = first; index < end; ++index) {
        if (stop_.load(std::memory_order_relaxed) || TClock::now() >= deadline_) {
          stop_.store(true);
          return;
        }
        RunCase(runner, index, tallies);
        cases_done_.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  void RunCase(TCaseRunner& runner, uint64_t index, std::vector<TTally>& tallies) {
    TFuzzCase fuzz_case = GenerateCase(options_.Seed, index);
    TExpectations expectations(fuzz_case);
    for (size_t k = 0; k < selected_.size(); ++k) {
      TTally& tally = tallies[k];
      ++tally.Cases;
      for (const TReplaceFlags flags : kAllFlags) {
        TFuzzCase with_flags = fuzz_case;
        with_flags.Flags = flags;
        const TCallOutcome outcome =
            runner.Run(selected_[k].Contestant->Routine, with_flags, expectations.For(selected_[k].Oracle, flags));
        if (!outcome.Failed) continue;
        ++tally.Failures;
        failures_.fetch_add(1, std::memory_order_relaxed);
        if (index < tally.FirstIndex) {
          tally.FirstIndex = index;
          tally.FirstCase = with_flags;
          tally.FirstFailure = outcome.Failure;
        }
        break;
      }
    }
  }

  // Shrinks the contestant's first failing case, prints it and saves it;
  // gives the saved file's path.
  std::string ReportFailure(std::ostream& out, const TSelected& selected, const TTally& tally) const {
    TCaseRunner runner;
    const TStillFails still_fails = [&](const TFuzzCase& candidate) {
      return runner.Run(selected.Contestant->Routine, candidate, ExpectedResult(selected.Oracle, candidate)).Failed;
    };
    const TShrinkResult shrunk = ShrinkCase(tally.FirstCase, still_fails);
    TCallOutcome outcome;
    TFailureRecord record = Describe(runner, selected, shrunk.Case, &outcome);
    if (!outcome.Failed) record.Failure = "failed once (" + tally.FirstFailure + ") but not when run again";
    const std::string path = SaveRecord(record, options_.FailureDirectory);
    out << "\n"
        << selected.Contestant->Name << " failed on " << tally.Failures << " of " << tally.Cases
        << " cases; its first, case " << tally.FirstIndex << ", shrunk from " << CaseSize(tally.FirstCase) << " to "
        << CaseSize(shrunk.Case) << " bytes in " << shrunk.Attempts << " runs:\n";
    PrintRecord(out, record);
    out << "  saved: " << path << "\n";
    return path;
  }

  const TFuzzOptions& options_;
  std::vector<TSelected> selected_;
  TClock::time_point deadline_;
  uint64_t case_limit_ = 0;
  std::atomic<uint64_t> next_case_{0};
  std::atomic<uint64_t> cases_done_{0};
  std::atomic<uint64_t> failures_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace

ContestantRegistry SelectContestants(const ContestantRegistry& registry, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return registry;
  for (const std::string& pattern : patterns) {
    const bool matches_one = std::any_of(registry.All().begin(), registry.All().end(), [&](const TContestant& c) {
      return fnmatch(pattern.c_str(), c.Name.c_str(), 0) == 0;
    });
    if (!matches_one)
      throw EFuzzUsage("--only " + pattern + " names no contestant; the contestants are: " + ContestantNames(registry));
  }
  ContestantRegistry selected;
  for (const TContestant& contestant : registry.All())
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const std::string& pattern) { return fnmatch(pattern.c_str(), contestant.Name.c_str(), 0) == 0; }))
      selected.Append(contestant);
  return selected;
}

int RunFuzzer(const ContestantRegistry& registry, const TFuzzOptions& options, std::ostream& out, std::ostream& log) {
  TFuzzOptions effective = options;
  if (!effective.Seconds && !effective.Cases) effective.Seconds = kDefaultFuzzSeconds;
  const ContestantRegistry selected = SelectContestants(registry, options.Only);
  return TFuzzRun(selected, effective).Run(out, log);
}

int ReplayFuzzCase(const ContestantRegistry& registry, const std::string& path, std::ostream& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EFuzzUsage("cannot read the saved case " + path);
  std::ostringstream text;
  text << file.rdbuf();
  TFailureRecord saved;
  try {
    saved = ReadFailureRecord(text.str());
  } catch (const Exception& error) {
    throw EFuzzUsage(path + ": " + error.what());
  }
  const int index = registry.IndexOf(saved.Contestant);
  if (index < 0)
    throw EFuzzUsage(path + " names the contestant " + saved.Contestant + ", which is not one of: " +
                     ContestantNames(registry));
  const TContestant& contestant = registry[static_cast<size_t>(index)];
  const auto replay = [&](std::ostream& to) {
    TCaseRunner runner;
    TCallOutcome outcome;
    PrintRecord(to, Describe(runner, {&contestant, OracleFor(contestant.Routine)}, saved.Case, &outcome));
    return outcome.Failed;
  };
  out << "Replaying " << path << ":\n";
  bool failed = false;
  if (contestant.Origin.empty()) {
    failed = replay(out);
  } else {
    // Loaded code replays in a process of its own, as it was fuzzed.
    const auto code = RunForLoadedContestant(
        contestant, kDefaultTimeLimitSeconds, [&](std::ostream& text) { return int64_t{replay(text)}; }, out);
    failed = code != 0;
  }
  out << (failed ? "It still fails.\n" : "It passes now.\n");
  return failed ? 1 : 0;
}

}  // namespace morvane
