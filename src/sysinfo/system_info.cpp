/*
 * Builds the texts that describe the processor, operating system, compiler and program version.
 * For the processor, SystemInfoCPU combines the clock measured by CalculateFrequencyCPU, the name
 * and signature from CPUDescription, and the counts from the Intel or AMD method; a count of
 * several threads per core is kept only if pinned probe threads confirm it. The description and
 * counting functions ask CPUID for its highest function number before they use a later one.
 * Program versions are decoded from a record in an ELF section.
 */
#include "sysinfo/system_info.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/performance_counter.h"
#include "platform/runtime.h"
#include "platform/text_format.h"
#include "platform/threads.h"
#include "sysinfo/veltrose_cpuid.h"
#include "sysinfo/version_file.h"
#include "sysinfo/version_record.h"

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>

namespace morvane {
#define MORVANE_X86 1
#endif

namespace {

// Holds the result of CalculateFrequencyCPU for later calls; the flag, not the value, tells
// whether it has been measured.
double FrequencyCPU = 0.0;
bool FrequencyCPUKnown = false;

constexpr uint32_t kHyperThreadingBit = 1u << 28;  // function 1 EDX: more than one logical processor per package
// One limit for the wait on all probe threads together, not for each thread.
constexpr uint32_t kProbeTimeoutMs = 1000;

// The 12 identification characters of function 0, cut at a zero byte.
std::string VendorString(const TCpuIdRecord& function0) {
  // The order is EBX, EDX, ECX, which is how CPUID spells the vendor: "Genu", "ineI", "ntel".
  char identification[12];
  std::memcpy(identification, &function0.EBX, 4);
  std::memcpy(identification + 4, &function0.EDX, 4);
  std::memcpy(identification + 8, &function0.ECX, 4);
  // The array has no terminating zero, so the length must be bounded by its size.
  return std::string(identification, strnlen(identification, sizeof(identification)));
}

// The brand text of functions 0x80000002 to 0x80000004 without its leading
// blanks and control characters.
std::string BrandText() {
  // Three parts of 16 bytes and one more byte, which stays zero and ends the text.
  char brand[49] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    TCpuIdRecord part;
    CpuId(0x80000002 + i, part);
    // Copies the four registers as one piece, so TCpuIdRecord must keep the order EAX, EBX, ECX,
    // EDX without other fields.
    std::memcpy(brand + 16 * i, &part, 16);
  }
  const char* start = brand;
  while (*start != '\0' && (static_cast<unsigned char>(*start) <= ' ' || *start == 0x7F)) ++start;
  return start;
}

// Stands for one run of models within a family; FirstModel and LastModel both belong to it.
struct CPUNameRow {
  const char* Vendor;
  uint32_t Family;
  uint32_t FirstModel;
  uint32_t LastModel;
  const char* Name;
};

// GetCPUName returns the first row that matches, so ranges of the same vendor and family should
// not overlap. AuthenticAMD family 5 model 2 lies in 1 to 3 and gives "AMD K5". For family 15
// CPUDescription passes the extended values, so those rows match only when both extended fields
// are zero.
constexpr CPUNameRow kCPUNames[] = {
    {"GenuineIntel", 4, 0, 1, "Intel 486 DX"},
    {"GenuineIntel", 4, 2, 2, "Intel 486 SX"},
    {"GenuineIntel", 4, 3, 3, "Intel 486 DX/2"},
    {"GenuineIntel", 4, 4, 4, "Intel 486 SL"},
    {"GenuineIntel", 4, 5, 5, "Intel 486 SX/2"},
    {"GenuineIntel", 4, 7, 7, "Intel 486 DX/2-WB"},
    {"GenuineIntel", 4, 8, 8, "Intel 486 DX/4"},
    {"GenuineIntel", 4, 9, 9, "Intel 486 DX/4-WB"},
    {"GenuineIntel", 5, 0, 2, "Intel Pentium"},
    {"GenuineIntel", 5, 4, 4, "Intel Pentium MMX"},
    {"GenuineIntel", 5, 7, 7, "Intel Mobile Pentium"},
    {"GenuineIntel", 5, 8, 8, "Intel Mobile Pentium MMX"},
    {"GenuineIntel", 6, 1, 1, "Intel Pentium Pro"},
    {"GenuineIntel", 6, 3, 3, "Intel Pentium II [Klamath]"},
    {"GenuineIntel", 6, 5, 5, "Intel Pentium II [Deschutes]"},
    {"GenuineIntel", 6, 6, 6, "Intel Celeron [Mendocino]"},
    {"GenuineIntel", 6, 7, 7, "Intel Pentium III [Katmai]"},
    {"GenuineIntel", 6, 8, 8, "Intel Pentium III [Coppermine]"},
    {"GenuineIntel", 6, 9, 9, "Intel Pentium M [Banias]"},
    {"GenuineIntel", 6, 10, 10, "Intel Pentium III Xeon"},
    {"GenuineIntel", 6, 11, 11, "Intel Pentium III"},
    {"GenuineIntel", 6, 13, 13, "Intel Pentium M [Dothan]"},
    {"GenuineIntel", 15, 0, 1, "Pentium 4 [Willamette]"},
    {"GenuineIntel", 15, 2, 2, "Pentium 4 [Northwood]"},
    {"GenuineIntel", 15, 3, 4, "Pentium 4 [Prescott]"},
    {"AuthenticAMD", 4, 3, 3, "AMD 486 DX/2"},
    {"AuthenticAMD", 4, 7, 7, "AMD 486 DX/2-WB"},
    {"AuthenticAMD", 4, 8, 8, "AMD 486 DX/4"},
    {"AuthenticAMD", 4, 9, 9, "AMD 486 DX/4-WB"},
    {"AuthenticAMD", 4, 14, 14, "AMD Am5x86-WT"},
    {"AuthenticAMD", 4, 15, 15, "AMD Am5x86-WB"},
    {"AuthenticAMD", 5, 0, 0, "AMD K5/SSA5"},
    {"AuthenticAMD", 5, 1, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},
    {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 9, "AMD K6-3"},
    {"AuthenticAMD", 5, 13, 13, "AMD K6-2+ / K6-III+"},
    {"AuthenticAMD", 6, 0, 2, "AMD Athlon"},
    {"AuthenticAMD", 6, 3, 3, "AMD Duron"},
    {"AuthenticAMD", 6, 4, 4, "AMD Athlon [Thunderbird]"},
    {"AuthenticAMD", 6, 6, 6, "AMD Athlon [Palamino]"},
    {"AuthenticAMD", 6, 7, 7, "AMD Duron [Morgan]"},
    {"AuthenticAMD", 6, 8, 8, "AMD Athlon [Thoroughbred]"},
    {"AuthenticAMD", 6, 10, 10, "AMD Athlon [Barton]"},
    {"AuthenticAMD", 15, 4, 4, "AMD Athlon 64"},
    {"AuthenticAMD", 15, 5, 5, "AMD Athlon 64 FX / Opteron"},
};

}  // namespace

void CpuId(uint32_t InfoIndex, TCpuIdRecord& Res) {
  TRegisters registers;
  GetCPUID(InfoIndex, registers);
  Res = {registers.EAX, registers.EBX, registers.ECX, registers.EDX};
}

uint64_t RdTsc() {
#if MORVANE_X86
  return __rdtsc();
#else
  return 0;
#endif
}

// Waits half a second to bring the processor up to speed, then counts time-stamp ticks over a
// quarter of a second. Later calls return the stored value at once.
double CalculateFrequencyCPU() {
  if (FrequencyCPUKnown) return FrequencyCPU;
  const int64_t frequency = QueryPerformanceFrequency();
  int64_t start = QueryPerformanceCounter();
  int64_t end;
  // Busy waits, not sleeps: the processor must be running at full clock.
  do end = QueryPerformanceCounter();
  while (end < start + frequency / 2);
  // Start is read again right before the first time stamp, so that the warm-up does not count and
  // both clocks cover nearly the same span.
  start = QueryPerformanceCounter();
  const uint64_t tsc_start = RdTsc();
  do end = QueryPerformanceCounter();
  while (end < start + frequency / 4);
  const uint64_t tsc_end = RdTsc();
  // Ticks times counter frequency, divided by the counts that really passed, so overshooting the
  // quarter second does no harm. With a counter of 1,000,000,000 per second, 750,000,000 ticks in
  // 250,000,000 counts give 3,000,000,000.
  FrequencyCPU = static_cast<double>(static_cast<int64_t>(tsc_end - tsc_start) * frequency) /
                 static_cast<double>(end - start);
  FrequencyCPUKnown = true;
  return FrequencyCPU;
}

// Only vendor, family and model take part in the search; type, stepping and clock are ignored.
ByteString GetCPUName(const ByteString& VendorString, uint32_t /*CPUType*/, uint32_t CPUFamily, uint32_t CPUModel,
                      uint32_t /*CPUStepping*/, double /*CPUMHz*/) {
  const std::string vendor = ToStdString(VendorString);
  for (const CPUNameRow& row : kCPUNames)
    if (vendor == row.Vendor && CPUFamily == row.Family && CPUModel >= row.FirstModel && CPUModel <= row.LastModel)
      return ByteString::FromCString(row.Name);
  return ByteString();
}

ByteString CPUDescription() {
  TCpuIdRecord record;
  CpuId(0, record);
  // Function 0 returns the highest basic function in EAX. Without function 1 there is no signature
  // to describe.
  if (record.EAX < 1) return ByteString();
  const std::string vendor = VendorString(record);

  CpuId(1, record);
  const uint32_t signature = record.EAX;
  // Splits the signature into its basic fields: 0x306A9 gives type 0, family 6, model A and
  // stepping 9. The extended model, 3 here, is left out of the text because only family 15 adds
  // the extended fields.
  const uint32_t type = (signature >> 12) & 0x3;
  uint32_t family = (signature >> 8) & 0xF;
  uint32_t model = (signature >> 4) & 0xF;
  const uint32_t stepping = signature & 0xF;
  std::string description;
  if (family == 15) {
    // Shown as extended field followed by basic field: family 0AF, model 2B.
    family += 16 * ((signature >> 20) & 0xFF);
    model += 16 * ((signature >> 16) & 0xF);
    description = Format("%s, type %.1X, family %.3X, model %.2X, stepping %.1X", vendor.c_str(), type, family,
                         model, stepping);
  } else {
    description = Format("%s, type %.1X, family %.1X, model %.1X, stepping %.1X", vendor.c_str(), type, family,
                         model, stepping);
  }

  CpuId(0x80000000, record);
  // The brand text needs all three functions up to 0x80000004. The name table serves only
  // processors that lack them, and a processor missing from it gets the signature fields alone.
  if (record.EAX >= 0x80000004) {
    description = Format("%s (%s)", BrandText().c_str(), description.c_str());
  } else {
    const std::string name = ToStdString(GetCPUName(FromStdString(vendor), type, family, model, stepping, 0.0));
    if (!name.empty()) description = Format("%s (%s)", name.c_str(), description.c_str());
  }
  return FromStdString(description);
}

// CPUID answers for the processor that executes it, so the result is meaningful only on a thread
// pinned to one processor. The identifier is the top byte of EBX.
uint32_t CheckHTEnabledThread(uint32_t* Param) {
  TCpuIdRecord record;
  CpuId(1, record);
  *Param = record.EBX >> 24;
  return 0;
}

bool CheckHTEnabled(const TCpuCount& CpuCount) {
  // Log counts the machine's processors, but a probe thread may only run where
  // the process may: the first Log processors of its affinity mask are probed,
  // so under a pinned run the answer is about the processors it was given.
  std::vector<int> processors = ProcessAffinityProcessors();
  if (processors.size() > CpuCount.Log) processors.resize(CpuCount.Log);
  // Shared with the threads, so a thread that outlives a failed wait still
  // writes into live memory.
  auto identifiers = std::make_shared<std::vector<uint32_t>>(processors.size(), 0);
  // One handle per probe exists before any thread starts, so close_all can run whichever creation
  // fails.
  std::vector<TThreadHandle> threads(processors.size());
  auto close_all = [&threads] {
    for (TThreadHandle& thread : threads) CloseThreadHandle(thread);
  };
  try {
    // Each thread writes only its own element, so no lock is needed as long as the elements are
    // read after the wait. The lambda copies the shared pointer and the index; a reference to i
    // would change under the running threads.
    for (size_t i = 0; i < processors.size(); ++i)
      threads[i] = CreatePinnedThread(processors[i], [identifiers, i] { CheckHTEnabledThread(&(*identifiers)[i]); });
    // A timeout is raised as an error instead of being taken for "no second threads", and goes
    // through the catch block that closes the handles.
    if (!WaitForAllThreads(threads, kProbeTimeoutMs)) throw EOSError(ETIMEDOUT, "WaitForMultipleObjects");
  } catch (...) {
    close_all();
    throw;
  }
  close_all();
  // Identifiers 0, 2, 4, 6 give false and 0, 1, 2, 3 give true. An empty processor list gives
  // false.
  return std::any_of(identifiers->begin(), identifiers->end(), [](uint32_t id) { return (id & 1) != 0; });
}

// Starts from one thread per core and one core per package, and refines each value only when CPUID
// offers the data for it.
TCpuCount CountCPUsIntel(uint32_t Log) {
  TCpuCount count{Log, 1, 1};
  TCpuIdRecord record;
  CpuId(0, record);
  const uint32_t info_count = record.EAX;
  if (info_count >= 4) {
    CpuId(4, record);
    // The top six bits of EAX hold the number of cores less one, so a field of 7 means 8 cores.
    count.CorePerPhys = (record.EAX >> 26) + 1;
  }
  if (info_count < 1) return count;
  CpuId(1, record);
  if ((record.EDX & kHyperThreadingBit) == 0) return count;
  // The package's logical processors are divided by its cores: 16 over 8 gives 2. A quotient of 0
  // is raised to 1 below, as callers divide by this value.
  count.LogPerCore = ((record.EBX >> 16) & 0xFF) / count.CorePerPhys;
  if (count.LogPerCore < 1)
    count.LogPerCore = 1;
  else if (count.LogPerCore > 1 && !CheckHTEnabled(count))
    count.LogPerCore = 1;
  return count;
}

// Returns one core and one thread per package unless both the logical processor count and function
// 0x80000008 are available.
TCpuCount CountCPUsAMD(uint32_t Log) {
  TCpuCount count{Log, 1, 1};
  TCpuIdRecord record;
  CpuId(0, record);
  if (record.EAX < 1) return count;
  CpuId(1, record);
  if ((record.EDX & kHyperThreadingBit) == 0) return count;
  const uint32_t log_per_phys = (record.EBX >> 16) & 0xFF;
  if (log_per_phys == 0) return count;
  CpuId(0x80000000, record);
  if (record.EAX < 0x80000008) return count;
  CpuId(0x80000008, record);
  // The low byte of ECX holds the number of cores less one. With 16 logical processors and a byte
  // of 15 the division below gives 16 / 16 = 1 thread per core, and no probe is started.
  count.CorePerPhys = (record.ECX & 0xFF) + 1;
  // A package reporting fewer logical processors than cores has one per core.
  count.LogPerCore = std::max(1u, log_per_phys / count.CorePerPhys);
  if (count.LogPerCore > 1 && !CheckHTEnabled(count)) count.LogPerCore = 1;
  return count;
}

TCpuCount CountCPUsIntel() { return CountCPUsIntel(GetNumberOfProcessors()); }
TCpuCount CountCPUsAMD() { return CountCPUsAMD(GetNumberOfProcessors()); }

// A single logical processor gives an empty text. Log 16 with 2 threads per core and 8 cores per
// package gives ", 16 logical CPUs, 8 CPU cores, 1 physical CPUs"; with 1 thread per core the
// first item is dropped.
ByteString CPUCountText(const TCpuCount& CpuCount) {
  std::string text;
  if (CpuCount.Log > 1) {
    // Counts of 0 from the caller are raised to 1, because both values are used as divisors.
    const uint32_t log_per_core = std::max(1u, CpuCount.LogPerCore);
    const uint32_t core_per_phys = std::max(1u, CpuCount.CorePerPhys);
    if (log_per_core > 1) text += Format(", %u logical CPUs", CpuCount.Log);
    if (core_per_phys > 1) text += Format(", %u CPU cores", CpuCount.Log / log_per_core);
    text += Format(", %u physical CPUs", CpuCount.Log / (log_per_core * core_per_phys));
  }
  return FromStdString(text);
}

ByteString SystemInfoCPU() {
  TCpuIdRecord record;
  CpuId(0, record);
  const bool amd = VendorString(record) == "AuthenticAMD";
  const double mhz = CalculateFrequencyCPU() / 1000000.0;
  const ByteString description = CPUDescription();
  const TCpuCount count = amd ? CountCPUsAMD() : CountCPUsIntel();
  return FromStdString(
      Format("%s, %.1f MHz%s", ToStdString(description).c_str(), mhz, ToStdString(CPUCountText(count)).c_str()));
}

ByteString SystemInfoCPUDetails() {
  ByteString text = ByteString::FromCString(VendorStr[CPU.Vendor]);
  // The two arrays run in parallel, so a new extension needs an entry at the same position in
  // each. The names carry their own leading blank.
  const TInstructions extensions[] = {isMMX, isSSE, isSSE2, isSSE3};
  const char* const names[] = {" MMX", " SSE", " SSE2", " SSE3"};
  for (size_t i = 0; i < std::size(extensions); ++i)
    if (CPU.InstructionSupport.Contains(extensions[i])) text += ByteString::FromCString(names[i]);
  return text;
}

// Puts together a name, the platform with its version numbers, and the service text. On the NT
// platform 5.1 with build 2600 gives "Windows XP (NT.5.1.2600) " followed by the service text.
ByteString OSVersionText(const TOSVersionInfoA& Info, const std::string& LinuxName) {
  std::string text;
  const uint32_t major = Info.dwMajorVersion, minor = Info.dwMinorVersion;
  if (Info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (major == 3 && minor == 51) text = "Windows NT 3.51";
    else if (major == 4 && minor == 0) text = "Windows NT 4.0";
    else if (major == 5 && minor == 0) text = "Windows 2000";
    else if (major == 5 && minor == 1) text = "Windows XP";
    else if (major == 5 && minor == 2) text = "Windows Server 2003";
    else if (major == 6 && minor == 0) text = "Windows Vista";
    // Added even when no name matched, so a version that is not listed still shows its numbers.
    text += " (NT.";
  } else if (Info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (major == 4 && minor == 0) text = "Windows 95";
    else if (major == 4 && minor == 10) text = "Windows 98";
    else if (major == 4 && minor == 90) text = "Windows Me";
    text += " (9x.";
  } else if (Info.dwPlatformId == VER_PLATFORM_LINUX) {
    text = LinuxName + " (Linux.";
  }
  // The whole build number, signed: on the 9x platform its high word repeats the version.
  text += Format("%d.%d.%d) ", static_cast<int>(major), static_cast<int>(minor),
                 static_cast<int32_t>(Info.dwBuildNumber));
  // The length is bounded by the field's size, so a text that fills it without a terminating zero
  // is not overrun.
  text.append(Info.szCSDVersion, strnlen(Info.szCSDVersion, sizeof(Info.szCSDVersion)));
  return FromStdString(text);
}

ByteString SystemInfoWindows() {
  TOSVersionInfoA info{};
  // The structure carries its own size, which the Win32 convention requires to be set before the
  // call.
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(info)) throw EOSError(errno, "GetVersionExA");
  return OSVersionText(info, OSPrettyName());
}

// Clang is tested first because it defines __GNUC__ as well. Clang 16 gives 2015 + 16 / 2, so
// "Clang16_2023"; GCC 12 gives "GCC12_2022".
ByteString SystemInfoCompiler() {
#if defined(__clang__)
  // Clang has had two major releases a year since 2016's Clang 4.
  return FromStdString(Format("Clang%d_%d", __clang_major__, 2015 + __clang_major__ / 2));
#elif defined(__GNUC__)
  // One GCC major release a year since 2015's GCC 5.
  return FromStdString(Format("GCC%d_%d", __GNUC__, 2010 + __GNUC__));
#else
  return "C++Compiler"_bs;
#endif
}

// The three parts are fixed when this source is compiled, so they tell how it was built and not
// how other objects were. An optimised build without checks gives "R- Q- O+".
ByteString SystemInfoCompilerSettings() {
#if defined(_GLIBCXX_ASSERTIONS) || defined(_GLIBCXX_DEBUG) || defined(__SANITIZE_ADDRESS__)
  const char* range = "R+";
#else
  const char* range = "R-";
#endif
#if defined(MORVANE_SANITIZE)
  const char* overflow = "Q+";  // UBSan checks signed overflow
#else
  const char* overflow = "Q-";
#endif
#if defined(__OPTIMIZE__)
  const char* optimisation = "O+";
#else
  const char* optimisation = "O-";
#endif
  return FromStdString(Format("%s %s %s", range, overflow, optimisation));
}

ByteString GetModuleVersionDFL(const ByteString& ModuleFileName, TVersion& Ver, bool Product) {
  // Cleared first, so that each early return below leaves a version of zeros.
  Ver = {};
  const std::vector<unsigned char> record = ReadELFSection(ToStdString(ModuleFileName), MORVANE_VERSION_SECTION);
  if (record.empty()) return "No version info"_bs;
  TVSFixedFileInfo info;
  // The length is checked before the copy, and the copy avoids reading the structure through a
  // byte pointer that may not be aligned for it.
  if (record.size() < sizeof(info)) return ByteString();
  std::memcpy(&info, record.data(), sizeof(info));
  if (info.dwSignature != kFixedFileInfoSignature) return ByteString();
  const uint32_t most = Product ? info.dwProductVersionMS : info.dwFileVersionMS;
  const uint32_t least = Product ? info.dwProductVersionLS : info.dwFileVersionLS;
  // Each 32-bit word holds two numbers, the high half first: 0x00020000 and 0x00020005 give
  // 2.0.2.5.
  Ver = {static_cast<int32_t>(most >> 16), static_cast<int32_t>(most & 0xFFFF), static_cast<int32_t>(least >> 16),
         static_cast<int32_t>(least & 0xFFFF)};
  return FromStdString(Format("%d.%d.%d.%d", Ver.Major, Ver.Minor, Ver.Release, Ver.Build));
}

ByteString GetFormattedVersion() {
  TVersion version;
  // The returned text is ignored: Ver alone decides, and it is all zeros when no record could be
  // read.
  GetModuleVersionDFL(GetModuleFileNameA(), version, false);
  return FromStdString(Format("%d.%d.%d", version.Major, version.Minor, version.Release));
}

}  // namespace morvane
