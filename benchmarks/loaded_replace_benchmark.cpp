// Replace-all over a 16 MiB text with one match per KiB: the modern example
// contestant (called the way the harness calls a loaded contestant) and the
// built-ins, next to a memcpy of the same 16 MiB.
//
//   taskset -c 9 build/release/benchmarks/loaded_replace_benchmark
//       --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//       --benchmark_filter='memcpy|MOD|SSE2|WEP'   (the platform routine takes a minute)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harness/core/loaded_call.h"
#include "harness/core/registry.h"

namespace morvane {

namespace {

constexpr int32_t kTextLength = 16 << 20;
constexpr int32_t kMatchDistance = 1024;

// Lower-case letters from a fixed seed, so that the filters of the searches
// meet the pattern's first and last letters as often as in text, with
// "needle" at the start of every KiB.
const ByteString& Text() {
  static const ByteString text = [] {
    ByteString s = ByteString::WithLength(kTextLength);
    char* out = s.Pointer();
    uint32_t seed = 12345;
    for (int32_t i = 0; i < kTextLength; ++i) {
      seed = seed * 134775813u + 1u;
      out[i] = static_cast<char>('a' + (static_cast<uint64_t>(seed) * 26 >> 32));
    }
    for (int32_t at = 0; at + 6 <= kTextLength; at += kMatchDistance) std::memcpy(out + at, "needle", 6);
    return s;
  }();
  return text;
}

void Replace(benchmark::State& state, TMorvaneFunction routine) {
  const ByteString& text = Text();
  const ByteString pattern = ByteString::FromCString("needle");
  const ByteString replacement = ByteString::FromCString("NEEDLE!");
  ByteString result;
  for (auto _ : state) {
    routine(text, pattern, replacement, rfReplaceAll, result);
    benchmark::DoNotOptimize(result.Pointer());
  }
  if (result.Length() != kTextLength + kTextLength / kMatchDistance) state.SkipWithError("wrong result length");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextLength);
}

void Memcpy(benchmark::State& state) {
  const ByteString& text = Text();
  ByteString copy = ByteString::WithLength(kTextLength);
  for (auto _ : state) {
    std::memcpy(copy.Pointer(), text.Data(), kTextLength);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextLength);
}

LoadedCallState call_state;

// Binds the modern example the way the child process of a loaded contestant does.
bool BindModernExample() {
  void* library = dlopen(MORVANE_MODERN_CONTESTANT, RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  const auto entry = reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME));
  BindLoadedRoutine(nullptr, &call_state);
  const morvane_contestant_list* list = entry ? CallLibraryEntry(entry) : nullptr;
  if (!list || list->count < 1) return false;
  BindLoadedRoutine(list->contestants[0].routine, &call_state);
  return true;
}

const bool registered = [] {
  benchmark::RegisterBenchmark("memcpy", Memcpy)->Unit(benchmark::kMillisecond);
  if (BindModernExample())
    benchmark::RegisterBenchmark("StringReplace_MOD_SSE2_1 (loaded)", Replace, LoadedRoutine)
        ->Unit(benchmark::kMillisecond);
  else
    std::fprintf(stderr, "%s: %s\n", MORVANE_MODERN_CONTESTANT, dlerror());
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All())
    benchmark::RegisterBenchmark(contestant.Name.c_str(), Replace, contestant.Routine)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

}  // namespace morvane
