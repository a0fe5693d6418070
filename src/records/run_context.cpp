/*
 * Collects the facts about the process and machine that go into a RunContext. CaptureRunContext
 * fills it in one pass from the version record, the CPU detection globals, sysfs and system calls.
 * PinnedProcessor and NoiseWarnings keep their defaults, as they are not known here.
 */
#include "records/run_context.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "harness/workbench/result_files.h"
#include "platform/memory_manager.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

// Cores are the distinct (package, core) pairs of the online processors.
int CountPhysicalCores() {
  namespace fs = std::filesystem;
  // Threads of one core share both ids, so the set holds them once. Core ids can repeat in another
  // package, hence the pair.
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/devices/system/cpu", error)) {
    const std::string name = entry.path().filename().string();
    // Accepts "cpu" followed by digits alone: "cpu0" passes, while "cpufreq" and "cpuidle" do not.
    if (name.rfind("cpu", 0) != 0 || name.size() < 4 || name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    std::ifstream package(entry.path() / "topology/physical_package_id"), core(entry.path() / "topology/core_id");
    std::string package_id, core_id;
    // A processor whose topology files cannot be read is left out; if none can be read, the result
    // is 0.
    if (package >> package_id && core >> core_id) cores.emplace(package_id, core_id);
  }
  return static_cast<int>(cores.size());
}

}  // namespace

std::string IsoTimeUtc(std::time_t time) {
  std::tm utc{};
  // gmtime_r fills the caller's own structure, where gmtime would use a shared static one.
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string IsoTimeUtcNow() { return IsoTimeUtc(std::time(nullptr)); }

RunContext CaptureRunContext(const std::vector<std::string>& command_line) {
  RunContext context;
  context.Program = std::filesystem::path(ToStdString(GetModuleFileNameA())).filename().string();
  context.Version = ToStdString(GetFormattedVersion());
  context.MemoryManager = MemoryManagerName();
#ifdef MORVANE_SANITIZE
  context.BuildType = "sanitizers";
#else
  context.BuildType = "optimised";
#endif
  context.Compiler = std::string("g++ ") + __VERSION__;
  context.CpuString = CPUString();
  context.Target = VeltroseTargetStr[static_cast<int>(VeltroseTarget)];
  context.Vendor = VendorStr[static_cast<int>(CPU.Vendor)];
  context.Family = CPU.EffFamily;
  context.Model = CPU.EffModel;
  // The stepping is the lowest four bits of the signature: 0x306A9 gives 9.
  context.Stepping = static_cast<int>(CPU.Signature & 0xF);
  context.LogicalProcessors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  context.PhysicalCores = CountPhysicalCores();
  utsname system{};
  if (uname(&system) == 0) context.KernelRelease = system.release;
  // The zeroed buffer and the length of one less keep a terminating zero even if the name is cut.
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) == 0) context.Host = host;
  context.OperatingSystem = ToStdString(SystemInfoWindows());
  context.CpuName = ToStdString(CPUDescription());
  context.StartTimeUtc = IsoTimeUtcNow();
  context.CommandLine = command_line;
  return context;
}

}  // namespace morvane
