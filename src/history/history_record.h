// What the history's columns hold of a JSON invocation record: the run's
// facts for the list, and one row per contestant of every Validate All and
// Benchmark All. Read leniently: a field the record lacks (an older or an
// imported record) is empty, never an error, since the whole record is kept
// beside the columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane {

struct RunColumns {
  std::string TimeUtc;  // ISO 8601, as the record's context says
  std::string Kind;     // "benchmark", "benchmark x5 + rows", "validation", ...
  std::string Host, CpuString, CpuName, OperatingSystem;
  std::string Program, Version, MemoryManager, BuildType, Compiler;
  int64_t Contestants = 0;  // distinct names over everything the record holds
  std::string Summary;      // one line
};

struct ResultColumns {
  int Block = 0;  // the record's run number, from 1
  int Entry = 0;  // the row's place in that run's "contestants", from 0
  std::string Kind;
  std::string Name;
  std::optional<int64_t> Position;  // registry index
  std::string Origin, LibrarySha256, InstructionSet;
  std::string Verdict;  // "Passed", "Failed" or "Measured"
  std::optional<int64_t> FailedCheck;
  std::string Error;
  std::optional<int64_t> Score1, Score2, Total;
  // The re-runs' totals in score units.
  std::optional<double> TotalMinimum, TotalMedian, TotalMaximum, TotalMad, RelativeSpread;
  bool Unstable = false;
  std::string UnstableCause;
};

RunColumns RunColumnsOf(const nlohmann::ordered_json& record);
std::vector<ResultColumns> ResultColumnsOf(const nlohmann::ordered_json& record);

// "host/cpu string", the CPU string alone when the host is unknown.
std::string MachineName(const std::string& host, const std::string& cpu_string);
// "2.0.2 libc", "2.0.2 mimalloc", with " sanitizers" for that build.
std::string BuildName(const std::string& version, const std::string& memory_manager, const std::string& build_type);

}  // namespace morvane
