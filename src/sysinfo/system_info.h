// Texts about the machine and the build for the window caption, the result-file
// names and the result-file headers: the processor with its clock and counts,
// the vendor with its SIMD extensions, the operating system, the compiler and
// its switches, and the program's own version.
#pragma once

#include <cstdint>
#include <string>

#include "platform/byte_string.h"
#include "platform/system.h"

namespace morvane {

struct TCpuIdRecord {
  uint32_t EAX;
  uint32_t EBX;
  uint32_t ECX;
  uint32_t EDX;
};

struct TCpuCount {
  uint32_t Log;          // logical processors the operating system reports
  uint32_t LogPerCore;   // logical processors per core
  uint32_t CorePerPhys;  // cores per physical package
  friend bool operator==(const TCpuCount&, const TCpuCount&) = default;
};

struct TVersion {
  int32_t Major;
  int32_t Minor;
  int32_t Release;
  int32_t Build;
};

// "<name> (<signature fields>), <clock> MHz<count items>". Starts and joins one
// probe thread per logical processor when the package reports more than one
// logical processor per core; the first call measures the clock (3/4 s).
ByteString SystemInfoCPU();
// "<vendor> MMX SSE SSE2 SSE3", each extension only when usable.
ByteString SystemInfoCPUDetails();
// The operating system's name and version, e.g.
// "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) #1 SMP ...".
ByteString SystemInfoWindows();
// The compiler and its release year as one word.
ByteString SystemInfoCompiler();
// The build switches: range checking, overflow checking, optimisation.
ByteString SystemInfoCompilerSettings();
// "major.minor.release" of the running program's file version; 0.0.0 without
// a version record.
ByteString GetFormattedVersion();
// "major.minor.release.build" of the file's file version (or its product
// version), also stored in Ver; "No version info" for a file without a version
// record, an empty text for a damaged record. Ver is 0 unless a version is read.
ByteString GetModuleVersionDFL(const ByteString& ModuleFileName, TVersion& Ver, bool Product);

// The pieces of SystemInfoCPU.
// Time-stamp ticks per second, measured once per process against the
// performance counter.
double CalculateFrequencyCPU();
// The processor's name from the table of older processors, or empty.
ByteString GetCPUName(const ByteString& VendorString, uint32_t CPUType, uint32_t CPUFamily, uint32_t CPUModel,
                      uint32_t CPUStepping, double CPUMHz);
// The name (brand text or table name) and the signature fields, without clock
// and counts.
ByteString CPUDescription();
// Counting by the Intel method (every vendor but AMD) or the AMD method, for
// Log logical processors as the operating system reports them.
TCpuCount CountCPUsIntel(uint32_t Log);
TCpuCount CountCPUsAMD(uint32_t Log);
TCpuCount CountCPUsIntel();
TCpuCount CountCPUsAMD();
// ", n logical CPUs, n CPU cores, n physical CPUs" as far as they apply.
ByteString CPUCountText(const TCpuCount& CpuCount);
// True when one of the first CpuCount.Log processors the process may use is a
// second thread of its core (odd initial APIC identifier). CpuCount.Log counts
// the machine's processors; when the affinity mask allows fewer, only those
// are probed, so a run pinned to first threads alone finds one per core.
bool CheckHTEnabled(const TCpuCount& CpuCount);
// Probe thread routine: stores the initial APIC identifier of the processor it
// runs on at Param.
uint32_t CheckHTEnabledThread(uint32_t* Param);
void CpuId(uint32_t InfoIndex, TCpuIdRecord& Res);
uint64_t RdTsc();

// The operating-system text for a version record; LinuxName names the
// distribution on the Linux platform.
ByteString OSVersionText(const TOSVersionInfoA& Info, const std::string& LinuxName);

}  // namespace morvane
