// How much of a score is the harness's own: times a contestant that does
// nothing through the two sub-benchmarks, the same through the host's call of
// a loaded contestant, the modern example loaded the way its child process
// loads it, then every registered contestant, and prints the scores with the
// time per call of the fastest re-run.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "harness/measure/benchmark.h"
#include "harness/workbench/console_view.h"
#include "harness/core/loaded_call.h"
#include "harness/core/registry.h"
#include "harness/workbench/workbench.h"
#include "platform/performance_counter.h"

using namespace morvane;

namespace {


void DoNothing(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {}

// A loaded routine that keeps the caller's value: what is left is the host's
// own work around every loaded call.
extern "C" void LoadedDoNothing(const char*, const char*, const char*, uint8_t, char**) {}

LoadedCallState call_state;

// Binds the modern example as the child process of a loaded contestant does;
// null when it cannot be loaded.
morvane_routine ModernExample() {
  void* library = dlopen(MORVANE_MODERN_CONTESTANT, RTLD_NOW | RTLD_LOCAL);
  const auto entry = library ? reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME)) : nullptr;
  BindLoadedRoutine(nullptr, &call_state);
  const morvane_contestant_list* list = entry ? CallLibraryEntry(entry) : nullptr;
  return list && list->count > 0 ? list->contestants[0].routine : nullptr;
}

double NanosecondsPerCall(const Workbench& workbench, int rows) {
  int64_t best = workbench.Benchmark.NoOfTicksArray[0];
  for (int64_t ticks : workbench.Benchmark.NoOfTicksArray) best = ticks < best ? ticks : best;
  return static_cast<double>(best) * 1e9 / static_cast<double>(workbench.Benchmark.Frequency) /
         (static_cast<double>(NOOFRUNS) * rows);
}

void Measure(Workbench& workbench, const char* name, TMorvaneFunction routine) {
  MorvaneFunction = routine;
  const int32_t score1 = workbench.Benchmark.SubBenchmark1();
  const double per_call1 = NanosecondsPerCall(workbench, BENCHMARKTESTNOSPLIT);
  const int32_t score2 = workbench.Benchmark.SubBenchmark2();
  const double per_call2 = NanosecondsPerCall(workbench, BENCHMARKTESTNOMAX - BENCHMARKTESTNOSPLIT);
  std::printf("%-28s %8d %8d %8d %12.2f %12.2f\n", name, score1, score2, score1 + score2, per_call1, per_call2);
  std::fflush(stdout);
}

}  // namespace

// Only contestants whose names hold the first argument are timed, when one is given.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const auto wanted = [&](const std::string& name) { return name.find(only) != std::string::npos; };
  ConsoleView view;
  Workbench workbench(view);
  workbench.Tests.FillBenchmarkTestSetArray();
  workbench.Benchmark.Frequency = QueryPerformanceFrequency();
  workbench.Benchmark.NoOfTicksArray.assign(NOOFRERUNS, 0);

  std::printf("%-28s %8s %8s %8s %12s %12s\n", "contestant", "score 1", "score 2", "total", "ns/call 1", "ns/call 2");
  Measure(workbench, "(do nothing)", DoNothing);
  BindLoadedRoutine(LoadedDoNothing, &call_state);
  Measure(workbench, "(do nothing, loaded)", LoadedRoutine);
  if (const morvane_routine modern = ModernExample()) {
    BindLoadedRoutine(modern, &call_state);
    if (wanted("StringReplace_MOD_SSE2_1")) Measure(workbench, "StringReplace_MOD_SSE2_1", LoadedRoutine);
  } else {
    std::printf("%s: %s\n", MORVANE_MODERN_CONTESTANT, dlerror());
  }
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All())
    if (wanted(contestant.Name)) Measure(workbench, contestant.Name.c_str(), contestant.Routine);

  // The line the "Benchmark" button writes for the reference.
  for (size_t index = 0; index < ContestantRegistry::BuiltIn().All().size(); ++index)
    if (std::string(ContestantRegistry::BuiltIn().All()[index].Name) == "StringReplace_REF_PAS_1") {
      workbench.Window.FunctionSelectionItemIndex = static_cast<int>(index);
      workbench.FunctionSelectionRadioGroupClick();
      workbench.BenchmarkButtonClick();
      std::printf("benchmark line: %s\n", workbench.Window.Report[workbench.Window.Report.Count() - 1].c_str());
    }
  return 0;
}
