// The identification of the processor this runs on, against what the kernel
// found out about it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "pinned_thread.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

// The fields of the first processor in /proc/cpuinfo.
std::map<std::string, std::string> FirstProcessorInfo() {
  std::ifstream file("/proc/cpuinfo");
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(file, line) && !line.empty();) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    fields[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
  }
  return fields;
}

#if defined(__i386__) || defined(__x86_64__)

TEST(ThisMachine, IdentificationAgreesWithTheKernel) {
  const auto info = FirstProcessorInfo();
  if (info.count("vendor_id") == 0) GTEST_SKIP() << "no /proc/cpuinfo";
  // The probes of the real processor: the flags bit, the x87 unit.
  EXPECT_TRUE(IsCPUID_Available());
  EXPECT_TRUE(IsFPU_Available());
  GetCPUInfo();
  GetVeltroseTarget();
  if (CPU.Vendor != cvUnknown) {
    EXPECT_EQ(VendorIDString[CPU.Vendor], info.at("vendor_id"));
  }
  EXPECT_EQ(CPU.EffFamily, std::stoi(info.at("cpu family")));
  // The kernel adds the extended model from family 6 on; the identification
  // only for family field 15.
  const int model = std::stoi(info.at("model"));
  EXPECT_EQ(CPU.EffModel, ((CPU.Signature >> 8) & 0xF) == 15 ? model : (model & 0xF));

  std::set<std::string> flags;
  std::istringstream words(info.at("flags"));
  for (std::string flag; words >> flag;) flags.insert(flag);
  const std::pair<TInstructions, const char*> members[] = {
      {isFPU, "fpu"}, {isTSC, "tsc"}, {isCX8, "cx8"}, {isCMOV, "cmov"}, {isMMX, "mmx"}, {isFXSR, "fxsr"},
      {isSSE, "sse"}, {isSSE2, "sse2"}, {isSSE3, "pni"}, {isCX16, "cx16"}, {isX64, "lm"},
  };
  for (const auto& [member, flag] : members)
    EXPECT_EQ(CPU.InstructionSupport.Contains(member), flags.count(flag) == 1) << flag;
  // Every x86-64 processor has SSE2, so only a processor-specific target can beat it.
  EXPECT_TRUE(VeltroseTarget == vtgBlendedSSE2 || VeltroseTarget >= vtgPMD) << VeltroseTargetStr[VeltroseTarget];
}

// The processors the system has online, as the kernel lists them ("0-14" or
// "0-3,6,8-9").
uint32_t OnlineProcessors() {
  std::ifstream file("/sys/devices/system/cpu/online");
  uint32_t count = 0;
  for (std::string range; std::getline(file, range, ',');) {
    unsigned first = 0, last = 0;
    const int read = std::sscanf(range.c_str(), "%u-%u", &first, &last);
    count += read == 2 ? last - first + 1 : read == 1 ? 1 : 0;
  }
  return count;
}

// A run pinned with taskset counts the same machine. It is pinned to a second
// thread of a core where the machine has one, so that the probe, which only
// runs where the process may, sees what it sees unpinned.
TEST(ThisMachine, CountsAreTheSamePinnedOrNot) {
  GetCPUInfo();
  const auto count = [] { return CPU.Vendor == cvAMD ? CountCPUsAMD() : CountCPUsIntel(); };
  const TCpuCount unpinned = count();
  EXPECT_EQ(unpinned.Log, OnlineProcessors());
  const std::vector<int> processors = ProcessAffinityProcessors();
  int chosen = processors.back();
  for (const int processor : processors) {
    const PinnedThread pinned(processor);
    uint32_t identifier = 0;
    CheckHTEnabledThread(&identifier);
    if (identifier & 1) chosen = processor;
  }
  const PinnedThread pinned(chosen);
  ASSERT_TRUE(pinned.Ok());
  const TCpuCount on_one = count();
  EXPECT_EQ(on_one.Log, unpinned.Log);
  EXPECT_EQ(on_one.LogPerCore, unpinned.LogPerCore);
  EXPECT_EQ(on_one.CorePerPhys, unpinned.CorePerPhys);
  EXPECT_EQ(ToStdString(CPUCountText(on_one)), ToStdString(CPUCountText(unpinned)));
}

TEST(ThisMachine, TextsHaveTheirForms) {
  GetCPUInfo();
  GetVeltroseTarget();
  const std::string cpu = ToStdString(SystemInfoCPU());
  const std::string description = ToStdString(CPUDescription());
  const bool amd = CPU.Vendor == cvAMD;
  const std::string counts = ToStdString(CPUCountText(amd ? CountCPUsAMD() : CountCPUsIntel()));
  ASSERT_EQ(cpu.compare(0, description.size() + 2, description + ", "), 0) << cpu;
  // The clock with one decimal in the locale's form, then the count items.
  const std::string rest = cpu.substr(description.size() + 2);
  const size_t mhz = rest.find(" MHz");
  ASSERT_NE(mhz, std::string::npos) << cpu;
  EXPECT_EQ(rest.substr(mhz + 4), counts) << cpu;
  ASSERT_GE(mhz, 3u) << cpu;
  EXPECT_TRUE(std::isdigit(rest[mhz - 1]) && !std::isdigit(rest[mhz - 2]) && std::isdigit(rest[mhz - 3])) << cpu;

  std::printf("compiler: %s\nsettings: %s\ntarget: %s\ndetails: %s\nSystemInfoCPU: %s\nOS: %s\n"
              "version: %s\n",
              ToStdString(SystemInfoCompiler()).c_str(), ToStdString(SystemInfoCompilerSettings()).c_str(),
              VeltroseTargetStr[VeltroseTarget], ToStdString(SystemInfoCPUDetails()).c_str(), cpu.c_str(),
              ToStdString(SystemInfoWindows()).c_str(), ToStdString(GetFormattedVersion()).c_str());
}

#endif

}  // namespace

}  // namespace morvane
