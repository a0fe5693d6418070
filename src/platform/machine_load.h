// What the system exposes about other work and frequency scaling: each read
// returns nothing where the system does not expose it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The cpufreq governor of one processor ("performance", "powersave", ...).
std::optional<std::string> ScalingGovernor(int processor);
// Whether the processor may clock above its base frequency (cpufreq/boost,
// or intel_pstate/no_turbo read the other way round).
std::optional<bool> FrequencyBoostEnabled();
// CPUID leaf 1, ECX bit 31: the processor says it runs under a hypervisor.
bool HypervisorPresent();
// The processors the system has online, whatever this process may use: the
// load average counts work on all of them.
int OnlineProcessors();
// The load average over the last minute.
std::optional<double> LoadAverage1();

// The cumulative time counters of one processor's line in /proc/stat.
struct TProcessorTimes {
  uint64_t Busy = 0;
  uint64_t Total = 0;
};
// Reads the line "cpuN ..." of a /proc/stat text; nothing when it is missing.
std::optional<TProcessorTimes> ParseProcessorTimes(std::string_view proc_stat, int processor);
// The share (0 to 1) of the last interval_ms that the processor spent on
// work of any process, measured by sleeping that long.
std::optional<double> ProcessorBusyShare(int processor, int interval_ms);

}  // namespace morvane
