/*
 * Reads frequency settings, load and time counters from /sys, /proc, sysconf and CPUID. Two small
 * readers fetch the first word or the whole text of a file and give nothing on failure, which
 * their callers pass on or answer by trying another source. The busy share is the difference of
 * two /proc/stat snapshots, so asking for it blocks the calling thread for the interval.
 */
#include "platform/machine_load.h"

#include <cpuid.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace morvane {

namespace {

std::optional<std::string> FirstWord(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  if (!(file >> word)) return std::nullopt;
  return word;
}

std::optional<std::string> WholeFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<TProcessorTimes> ReadProcessorTimes(int processor) {
  const std::optional<std::string> text = WholeFile("/proc/stat");
  if (!text) return std::nullopt;
  return ParseProcessorTimes(*text, processor);
}

}  // namespace

std::optional<std::string> ScalingGovernor(int processor) {
  return FirstWord("/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/cpufreq/scaling_governor");
}

std::optional<bool> FrequencyBoostEnabled() {
  // Without a readable boost file no_turbo is tried, whose sense is reversed: "0" there means
  // boost is allowed.
  if (const auto boost = FirstWord("/sys/devices/system/cpu/cpufreq/boost")) return *boost != "0";
  if (const auto no_turbo = FirstWord("/sys/devices/system/cpu/intel_pstate/no_turbo")) return *no_turbo == "0";
  return std::nullopt;
}

bool HypervisorPresent() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx >> 31) & 1;
}

int OnlineProcessors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; the count returned is still at least 1.
  return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<double> LoadAverage1() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  if (!(file >> load)) return std::nullopt;
  return load;
}

std::optional<TProcessorTimes> ParseProcessorTimes(std::string_view proc_stat, int processor) {
  const std::string label = "cpu" + std::to_string(processor);
  std::istringstream lines{std::string(proc_stat)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    // The whole name must match, so processor 1 takes neither the summary line "cpu" nor "cpu10".
    if (!(fields >> name) || name != label) continue;
    // user nice system idle iowait irq softirq steal ...; idle and iowait are not work.
    TProcessorTimes times;
    uint64_t value = 0;
    // Counters "10 0 5 80 5" give Total 100 and Busy 15; a line with fewer columns just ends the
    // loop sooner.
    for (int column = 0; fields >> value; ++column) {
      times.Total += value;
      if (column != 3 && column != 4) times.Busy += value;
      if (column == 7) break;  // guest times are already counted in user
    }
    return times;
  }
  return std::nullopt;
}

std::optional<double> ProcessorBusyShare(int processor, int interval_ms) {
  const auto before = ReadProcessorTimes(processor);
  std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  const auto after = ReadProcessorTimes(processor);
  // The counters advance in ticks, so a short interval may show no change, which would divide by
  // zero; a smaller Total would wrap, being unsigned.
  if (!before || !after || after->Total <= before->Total) return std::nullopt;
  return static_cast<double>(after->Busy - before->Busy) / static_cast<double>(after->Total - before->Total);
}

}  // namespace morvane
