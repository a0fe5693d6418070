// Records of runs made without running anything, for the tests of the
// history: a Benchmark All or Validate All whose contestants have the given
// totals or verdicts, as the JSON writer would record them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_record.h"
#include "records/record.h"

namespace morvane {

struct FixtureResult {
  std::string Name;
  int64_t Total = 0;  // 0: failed
  std::string Origin = "";  // empty for a built-in, else the library's path
};

// A Benchmark All on host at time_utc, repeated repeats times (each with the
// same totals), with ten re-runs whose totals lie from Total + 1 to Total + 10.
inline InvocationRecord BenchmarkInvocation(const std::string& time_utc, const std::string& host,
                                            const std::vector<FixtureResult>& results, int repeats = 1) {
  InvocationRecord record;
  record.Context.Program = "MorvaneBV";
  record.Context.Version = "2.0.2";
  record.Context.MemoryManager = "C library allocator";
  record.Context.BuildType = "optimised";
  record.Context.CpuString = "Blended_SSE2_Intel_F6_M85";
  record.Context.Host = host;
  record.Context.StartTimeUtc = time_utc;
  record.TicksPerSecond = 1000000000;
  for (const FixtureResult& result : results) record.Contestants.push_back({result.Name, nullptr, "portable", result.Origin});
  for (int repeat = 0; repeat < repeats; ++repeat) {
    RunRecord run;
    run.Kind = TRunKind::Benchmark;
    int index = 0;
    for (const FixtureResult& result : results) {
      BenchmarkRecord benchmark;
      benchmark.ContestantIndex = index++;
      benchmark.Name = result.Name;
      benchmark.Failed = result.Total == 0;
      if (benchmark.Failed) benchmark.Error = "Access violation";
      benchmark.Sub1.Score = static_cast<int32_t>(result.Total / 2);
      benchmark.Sub2.Score = static_cast<int32_t>(result.Total - result.Total / 2);
      // Re-runs that grow with the total, so that compare's test tells them apart.
      for (int rerun = 0; rerun < 10; ++rerun) {
        benchmark.Sub1.Ticks.push_back(result.Total * 1000 + rerun);
        benchmark.Sub2.Ticks.push_back(result.Total * 1000 + rerun);
      }
      benchmark.Statistics.Total = {static_cast<double>(result.Total + 1), static_cast<double>(result.Total + 5),
                                    static_cast<double>(result.Total + 10), 2, 0.04};
      run.Benchmarks.push_back(benchmark);
    }
    record.Runs.push_back(run);
  }
  return record;
}

// A Validate All: a result with Total 0 failed its check 3, the others passed.
inline InvocationRecord ValidationInvocation(const std::string& time_utc, const std::string& host,
                                             const std::vector<FixtureResult>& results) {
  InvocationRecord record = BenchmarkInvocation(time_utc, host, {}, 0);
  RunRecord run;
  run.Kind = TRunKind::Validation;
  int index = 0;
  for (const FixtureResult& result : results) {
    record.Contestants.push_back({result.Name, nullptr, "portable", result.Origin});
    ValidationRecord validation;
    validation.ContestantIndex = index++;
    validation.Name = result.Name;
    validation.Passed = result.Total != 0;
    validation.FailedCheck = validation.Passed ? 0 : 3;
    run.Validations.push_back(validation);
  }
  record.Runs.push_back(run);
  return record;
}

inline nlohmann::ordered_json Json(const InvocationRecord& record) { return ToJson(record); }

}  // namespace morvane
