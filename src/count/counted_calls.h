// The counted calls: what runs inside the process that Callgrind watches.
// Collection is switched on just before each contestant call and off just
// after it; every section of calls is dumped under a name of its own, and is
// followed by the same calls of a routine that does nothing, so that the
// harness's part of a call (loading the arguments, the call and the switching
// itself) can be taken off.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/measure/benchmark.h"
#include "harness/core/registry.h"
#include "harness/core/test_set.h"
#include "platform/errors.h"

namespace morvane {

// Runs of each half counted by default: enough that one run's first-call
// effects weigh nothing, few enough that all built-ins count in minutes.
inline constexpr int kDefaultCountedRuns = 400;

struct CountPlan {
  int Runs = kDefaultCountedRuns;  // runs of each half, a multiple of 4 so that every flag combination has its share
  bool Rows = false;               // also every row under every flag combination, CallsPerRow() calls each
  int CallsPerRow() const noexcept { return Runs / 4; }
};

// One section of counted calls.
struct CountSection {
  enum class TKind { Sub1, Sub2, Row };
  TKind Kind = TKind::Sub1;
  int Row = -1, Flags = -1;  // of a row's section; -1 for the one baseline of all rows
  bool Baseline = false;     // the same calls of the routine that does nothing
  bool operator==(const CountSection&) const = default;
};

// The name a section's dump carries ("morvane sub1 baseline of NAME",
// "morvane row 12 flags 2 of NAME"): the contestant's name, which the
// counting process and the one that started it share, where registry
// indices differ. The contestant's name and the section read back from one;
// nullopt for any other name.
std::string DumpName(const std::string& contestant, const CountSection& section);
std::optional<std::pair<std::string, CountSection>> ParseDumpName(const std::string& name);

// The routine that does nothing: what a call costs the harness alone.
void NoReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
               ByteString& Result);

// The benchmark's rotation over the rows from first to end, runs times, with
// collection on around each call only. Not open to inter-procedural
// optimisation, so the contestant and the baseline run the same code.
template <typename Collector>
__attribute__((noipa)) void CountedRotation(Collector& collector, TMorvaneFunction routine, int32_t runs,
                                            const TTestSet* first, const TTestSet* end, ByteString& result) {
  for (int32_t I1 = 1; I1 <= runs; ++I1) {
    const TReplaceFlags flags = FlagsOfRun(I1);
    for (const TTestSet* test = first; test != end; ++test) {
      collector.On();
      routine(test->SourceString, test->SearchString, test->ReplaceString, flags, result);
      collector.Off();
    }
  }
}

// One row under one flag combination, calls times.
template <typename Collector>
__attribute__((noipa)) void CountedRepeats(Collector& collector, TMorvaneFunction routine, int32_t calls,
                                           const TTestSet& test, TReplaceFlags flags, ByteString& result) {
  for (int32_t call = 0; call < calls; ++call) {
    collector.On();
    routine(test.SourceString, test.SearchString, test.ReplaceString, flags, result);
    collector.Off();
  }
}

// Collects nothing: the warm-up before each counted section.
struct NoCollection {
  void On() noexcept {}
  void Off() noexcept {}
};

// Every section of one contestant, in order: each half warmed up by one
// uncounted re-run (a timed score is never a first re-run) and then counted,
// then its baseline; with plan.Rows each row and flag combination after one
// uncounted call, then one baseline for all rows. The collector is left off
// however this ends. Collector: On(), Off(), IsOn(), Zero(), Dump(name).
template <typename Collector>
void CountCalls(Collector& collector, TMorvaneFunction routine, const std::string& name, const std::vector<TTestSet>& rows,
                const CountPlan& plan) {
  ByteString result;
  NoCollection warm_up;
  const auto counted = [&](const CountSection& section, auto&& calls) {
    collector.Zero();
    calls();
    collector.Dump(DumpName(name, section));
  };
  try {
    if (rows.size() < static_cast<size_t>(BENCHMARKTESTNOMAX))
      throw Exception("The benchmark test set is not filled");
    for (const auto kind : {CountSection::TKind::Sub1, CountSection::TKind::Sub2}) {
      const TTestSet* const first = rows.data() + (kind == CountSection::TKind::Sub1 ? 0 : BENCHMARKTESTNOSPLIT);
      const TTestSet* const end = rows.data() + (kind == CountSection::TKind::Sub1 ? BENCHMARKTESTNOSPLIT : BENCHMARKTESTNOMAX);
      CountedRotation(warm_up, routine, plan.Runs, first, end, result);
      counted({kind}, [&] { CountedRotation(collector, routine, plan.Runs, first, end, result); });
      counted({kind, -1, -1, true}, [&] { CountedRotation(collector, NoReplace, plan.Runs, first, end, result); });
    }
    if (!plan.Rows) return;
    for (int row = 0; row < BENCHMARKTESTNOMAX; ++row)
      for (TReplaceFlags flags = 0; flags < 4; ++flags) {
        const TTestSet& test = rows[static_cast<size_t>(row)];
        CountedRepeats(warm_up, routine, 1, test, flags, result);
        counted({CountSection::TKind::Row, row, flags},
                [&] { CountedRepeats(collector, routine, plan.CallsPerRow(), test, flags, result); });
      }
    counted({CountSection::TKind::Row, -1, -1, true},
            [&] { CountedRepeats(collector, NoReplace, plan.CallsPerRow(), rows[0], 0, result); });
  } catch (...) {
    if (collector.IsOn()) collector.Off();
    throw;
  }
}

// Whether this process runs under Valgrind (then --count counts here).
bool RunningOnValgrind() noexcept;

// Counts each contestant of registry at indices in this process, which runs
// under Callgrind; a loaded one in a forked child of its own, bounded by
// loaded_time_limit_seconds. Says how each went on out, one line each:
// "counted<TAB>NAME" or "failed<TAB>NAME<TAB>REASON".
void RunCountChild(const ContestantRegistry& registry, const std::vector<int>& indices, const CountPlan& plan,
                   double loaded_time_limit_seconds, std::ostream& out);

}  // namespace morvane
