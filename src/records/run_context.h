// The circumstances of one invocation, as the machine-readable records carry
// them: program, build, processor, machine, time and command line.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace morvane {

struct RunContext {
  std::string Program;        // the program file's name
  std::string Version;        // "2.0.2"
  std::string MemoryManager;  // "C library allocator" or "mimalloc"
  std::string BuildType;      // "optimised" or "sanitizers"
  std::string Compiler;       // name and version
  std::string CpuString;      // the result files' CPU string
  std::string Target;         // the detected target's name
  std::string Vendor;
  int Family = 0, Model = 0, Stepping = 0;
  int LogicalProcessors = 0;
  int PhysicalCores = 0;  // 0 when the system does not tell
  int PinnedProcessor = -1;  // -1 when the run was not pinned
  std::string KernelRelease;
  // The machine as the result files' system line names it: host, operating
  // system, and the processor's name and signature (without the clock).
  std::string Host;
  std::string OperatingSystem;
  std::string CpuName;
  std::string StartTimeUtc;  // ISO 8601, "2026-12-22T10:06:42Z"
  std::vector<std::string> CommandLine;
  std::vector<std::string> NoiseWarnings;
};

// The context of this process now; the caller adds the pinned processor and
// the noise warnings it knows of.
RunContext CaptureRunContext(const std::vector<std::string>& command_line);

// ISO 8601 in UTC ("2026-12-22T10:06:42Z").
std::string IsoTimeUtc(std::time_t time);
std::string IsoTimeUtcNow();

}  // namespace morvane
