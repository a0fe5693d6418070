/*
 * Asks the processor who it is and what it can do, and turns the answers into the global CPU
 * record and the VeltroseTarget chosen from it. Every question goes through current_source, a
 * table of four function pointers, so recorded answers can take the real processor's place.
 * GetCPUInfo runs the steps in an order that matters: the vendor comes first because the feature
 * and cache steps read it, and signature, family and model must be there before the extended cache
 * step. The steps share their results through CPU, without locking. GetVeltroseTarget then only
 * reads CPU.
 */
#include "sysinfo/veltrose_cpuid.h"

#include <cstring>

#include "platform/fault_guard.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

namespace morvane {
#define MORVANE_X86 1
#endif

// Indexed by TVendor, so the order must follow that enum. GetCPUVendor compares twelve characters,
// which is why a name such as "UMC UMC UMC " keeps its trailing space.
const char* const VendorIDString[kVendorCount] = {
    "",             "AuthenticAMD", "CentaurHauls", "CyrixInstead", "GenuineIntel", "GenuineTMx86",
    "NexGenDriven", "RiseRiseRise", "UMC UMC UMC ", "Geode by NSC", "SiS SiS SiS ",
};

const char* const VendorStr[kVendorCount] = {
    "Unknown", "AMD",    "Centaur (VIA)", "Cyrix", "Intel", "Transmeta",
    "NexGen",  "Rise",   "UMC",           "National Semiconductor", "SiS",
};

const char* const VeltroseTargetStr[kVeltroseTargetCount] = {
    "RTLReplacement", "Blended_IA32", "Blended_MMX", "Blended_SSE", "Blended_SSE2", "Dothan",
    "Yonah",          "Northwood",    "Presler",     "AMD_64",      "AMD_64X2",
};

TCPU CPU{};
TVeltroseTarget VeltroseTarget = vtgRTLReplacement;

namespace {

// Lowest Intel signature that keeps isSEP: family 6, model 3, stepping 3. GetCPUFeatures compares
// the signature without its bits 14, 15 and 28 to 31, so 0x619 loses isSEP and 0x633 keeps it.
constexpr uint32_t IntelLowestSEPSupportSignature = 0x633;
constexpr uint32_t K7DuronA0Signature = 0x630;
constexpr uint8_t C3Samuel2EffModel = 7;
constexpr uint8_t C3EzraEffModel = 8;
constexpr uint8_t PMDothanEffModel = 13;
constexpr uint8_t PMYonahEffModel = 14;

// --- The real processor ---

bool ProcessorHasCPUID() {
#if defined(__x86_64__)
  // Flip the identification bit (21) of RFLAGS and see whether it sticks. The
  // pushes would land in the red zone, so step over it first.
  uint64_t original, changed;
  // Bit 21 is 0x200000. The flags are read into original, written back with that bit inverted and
  // read again into changed; popping original at the end restores the bit.
  asm volatile(
      "sub $128, %%rsp\n\t"
      "pushfq\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor $0x200000, %1\n\t"
      "push %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "pop %1\n\t"
      "push %0\n\t"
      "popfq\n\t"
      "add $128, %%rsp"
      : "=&r"(original), "=&r"(changed)
      :
      : "cc", "memory");
  return ((original ^ changed) & 0x200000) != 0;
#elif defined(__i386__)
  uint32_t original, changed;
  asm volatile(
      "pushfl\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor $0x200000, %1\n\t"
      "push %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "pop %1\n\t"
      "push %0\n\t"
      "popfl"
      : "=&r"(original), "=&r"(changed)
      :
      : "cc", "memory");
  return ((original ^ changed) & 0x200000) != 0;
#else
  return false;
#endif
}

bool ProcessorHasFPU() {
#if MORVANE_X86
  // A present x87 unit clears its status word on FNINIT and comes up with all
  // exceptions masked.
  volatile uint16_t status = 0x5A5A;
  volatile uint16_t control = 0;
  // The status word is preset to a non-zero pattern, so without an x87 unit to store into it the
  // test below still sees non-zero and answers false.
  asm volatile("fninit\n\tfnstsw %0" : "=m"(status) : : "memory");
  if (status != 0) return false;
  asm volatile("fnstcw %0" : "=m"(control) : : "memory");
  // Bits 0 to 5 are the exception masks and must all be set; bit 12 must be clear. The value after
  // FNINIT, 0x037F, gives 0x003F under this mask and passes.
  return (control & 0x103F) == 0x003F;
#else
  return false;
#endif
}

void ProcessorCPUID(uint32_t leaf, TRegisters& registers) {
#if MORVANE_X86
  __cpuid_count(leaf, 0, registers.EAX, registers.EBX, registers.ECX, registers.EDX);
#else
  (void)leaf;
  registers = {};
#endif
}

void ProcessorProbeXMM() {
#if MORVANE_X86
  // ANDing the register with itself leaves its value alone; the instruction matters only for the
  // fault it may raise.
  asm volatile("andps %%xmm0, %%xmm0" : : : "xmm0");
#endif
}

TProcessorSource current_source{ProcessorHasCPUID, ProcessorHasFPU, ProcessorCPUID, ProcessorProbeXMM};

bool Bit(uint64_t word, unsigned bit) { return (word >> bit) & 1u; }

bool IsCyrixOrNSC() { return CPU.Vendor == cvCyrix || CPU.Vendor == cvNSC; }

// One descriptor byte of CPUID function 2.
void DecodeCacheDescriptor(uint8_t descriptor) {
  // Sizes are in KB and go straight into CPU, so of two descriptors for the same cache the later
  // one wins. Bytes without a case, 0 among them, change nothing. CPU.Vendor must be set by now,
  // because 0x70 and 0x80 depend on it.
  switch (descriptor) {
    case 0x06: CPU.CodeL1CacheSize = 8; break;
    case 0x08: CPU.CodeL1CacheSize = 16; break;
    case 0x0A: CPU.DataL1CacheSize = 8; break;
    case 0x0C: CPU.DataL1CacheSize = 16; break;
    case 0x22: CPU.L3CacheSize = 512; break;
    case 0x23: CPU.L3CacheSize = 1024; break;
    case 0x25: CPU.L3CacheSize = 2048; break;
    case 0x29: CPU.L3CacheSize = 4096; break;
    case 0x2C: CPU.DataL1CacheSize = 32; break;
    case 0x30: CPU.CodeL1CacheSize = 32; break;
    case 0x39: CPU.L2CacheSize = 128; break;
    case 0x3B: CPU.L2CacheSize = 128; break;
    case 0x3C: CPU.L2CacheSize = 256; break;
    // "No level-3 cache" only counts once a level-2 cache has been seen.
    case 0x40: if (CPU.L2CacheSize != 0) CPU.L3CacheSize = 0; break;
    case 0x41: CPU.L2CacheSize = 128; break;
    case 0x42: CPU.L2CacheSize = 256; break;
    case 0x43: CPU.L2CacheSize = 512; break;
    case 0x44: CPU.L2CacheSize = 1024; break;
    case 0x45: CPU.L2CacheSize = 2048; break;
    case 0x60: CPU.DataL1CacheSize = 16; break;
    case 0x66: CPU.DataL1CacheSize = 8; break;
    case 0x67: CPU.DataL1CacheSize = 16; break;
    case 0x68: CPU.DataL1CacheSize = 32; break;
    case 0x70: if (!IsCyrixOrNSC()) CPU.CodeL1CacheSize = 12; break;
    case 0x71: CPU.CodeL1CacheSize = 16; break;
    case 0x72: CPU.CodeL1CacheSize = 32; break;
    case 0x78: CPU.L2CacheSize = 1024; break;
    case 0x79: CPU.L2CacheSize = 128; break;
    case 0x7A: CPU.L2CacheSize = 256; break;
    case 0x7B: CPU.L2CacheSize = 512; break;
    case 0x7C: CPU.L2CacheSize = 1024; break;
    case 0x7D: CPU.L2CacheSize = 2048; break;
    case 0x7F: CPU.L2CacheSize = 512; break;
    case 0x80:
      if (IsCyrixOrNSC()) {
        CPU.CodeL1CacheSize = 8;
        CPU.DataL1CacheSize = 8;
      }
      break;
    case 0x82: CPU.L2CacheSize = 256; break;
    case 0x83: CPU.L2CacheSize = 512; break;
    case 0x84: CPU.L2CacheSize = 1024; break;
    case 0x85: CPU.L2CacheSize = 2048; break;
    case 0x86: CPU.L2CacheSize = 512; break;
    case 0x87: CPU.L2CacheSize = 1024; break;
    default: break;
  }
}

}  // namespace

TProcessorSource RealProcessor() noexcept {
  return {ProcessorHasCPUID, ProcessorHasFPU, ProcessorCPUID, ProcessorProbeXMM};
}

TProcessorSource SetProcessorSource(TProcessorSource source) noexcept {
  const TProcessorSource previous = current_source;
  current_source = source;
  return previous;
}

bool IsCPUID_Available() { return current_source.CPUIDAvailable(); }

bool IsFPU_Available() { return current_source.FPUAvailable(); }

void GetCPUID(uint32_t Param, TRegisters& Registers) { current_source.CPUID(Param, Registers); }

void GetCPUVendor() {
  TRegisters registers;
  GetCPUID(0, registers);
  char identification[12];
  // The text is spread over EBX, EDX and ECX in that order, not in register order: "Genu", "ineI"
  // and "ntel" make "GenuineIntel".
  std::memcpy(identification, &registers.EBX, 4);
  std::memcpy(identification + 4, &registers.EDX, 4);
  std::memcpy(identification + 8, &registers.ECX, 4);
  CPU.Vendor = cvUnknown;
  // Stops before cvUnknown, so an identification that matches no entry keeps the value set above.
  // The length test keeps memcmp from reading past a shorter table entry.
  for (int vendor = cvSiS; vendor > cvUnknown; --vendor) {
    const char* id = VendorIDString[vendor];
    if (std::strlen(id) == sizeof(identification) && std::memcmp(id, identification, sizeof(identification)) == 0) {
      CPU.Vendor = static_cast<TVendor>(vendor);
      return;
    }
  }
}

void GetCPUFeatures() {
  TRegisters registers;
  GetCPUID(1, registers);
  CPU.Signature = registers.EAX;
  const uint8_t family = (registers.EAX >> 8) & 0xF;
  const uint8_t model = (registers.EAX >> 4) & 0xF;
  const uint8_t extended_model = (registers.EAX >> 16) & 0xF;
  const uint8_t extended_family = (registers.EAX >> 20) & 0xFF;
  CPU.EffFamily = family;
  CPU.EffModel = model;
  CPU.EffModelBasic = model;
  // Only family 15 takes the extended fields in. Signature 0x20FB1 has family 15, model 11,
  // extended model 2 and extended family 0, so EffFamily is 15 and EffModel 11 + 16 * 2 = 43,
  // while EffModelBasic stays 11.
  if (family == 15) {
    CPU.EffFamily = static_cast<uint8_t>(15 + extended_family);
    CPU.EffModel = static_cast<uint8_t>(model + 16 * extended_model);
  }

  // With ECX in the upper half, the TCpuFeatures values serve directly as bit numbers: cfCX16 is
  // 45, which is bit 13 of ECX.
  const TCpuFeatureSet features = (static_cast<uint64_t>(registers.ECX) << 32) | registers.EDX;
  struct FeatureBit {
    TInstructions member;
    TCpuFeatures feature;
  };
  static constexpr FeatureBit kFeatureBits[] = {
      {isFPU, cfFPU},   {isTSC, cfTSC},   {isCX8, cfCX8},   {isSEP, cfSEP},   {isCMOV, cfCMOV},
      {isMMX, cfMMX},   {isFXSR, cfFXSR}, {isSSE, cfSSE},   {isSSE2, cfSSE2}, {isSSE3, cfSSE3},
      {isMONITOR, cfMON}, {isCX16, cfCX16},
  };
  for (const FeatureBit& entry : kFeatureBits)
    if (Bit(features, entry.feature)) CPU.InstructionSupport.Include(entry.member);
  // Early Pentium Pro steppings report SEP without supporting it.
  if (CPU.Vendor == cvIntel && (CPU.Signature & 0x0FFF3FFF) < IntelLowestSEPSupportSignature)
    CPU.InstructionSupport.Exclude(isSEP);
  if (CPU.Vendor != cvIntel) CPU.InstructionSupport.Exclude(isMONITOR);
}

void GetCPUExtendedFeatures() {
  TRegisters registers;
  GetCPUID(0x80000001, registers);
  const TCpuExtendedFeatureSet features = registers.EDX;
  if (Bit(features, cefLM)) CPU.InstructionSupport.Include(isX64);
  if (Bit(features, cefExMMX)) CPU.InstructionSupport.Include(isExMMX);
  if (Bit(features, cefEx3DNow)) CPU.InstructionSupport.Include(isEx3DNow);
  if (Bit(features, cef3DNow)) CPU.InstructionSupport.Include(is3DNow);
}

void GetProcessorCacheInfo() {
  TRegisters registers;
  GetCPUID(2, registers);
  const uint8_t query_count = registers.EAX & 0xFF;
  for (uint8_t query = 1; query <= query_count; ++query) {
    uint8_t descriptors[16];
    // Copies EAX, EBX, ECX and EDX as 16 bytes, lowest byte first. EAX = 0x665B5001 gives 01, 50,
    // 5B, 66: one query, two bytes the decoder ignores, and 0x66 for 8 KB of level-1 data cache.
    std::memcpy(descriptors, &registers, sizeof(descriptors));
    // Byte 0 is the query count, not a descriptor.
    for (int i = 1; i < 16; ++i) DecodeCacheDescriptor(descriptors[i]);
    if (query < query_count) GetCPUID(2, registers);
  }
}

void GetExtendedProcessorCacheInfo() {
  TRegisters registers;
  GetCPUID(0x80000005, registers);
  // Intel and Cyrix keep the level-1 sizes that the function 2 descriptors gave. For the others
  // the size in KB is the top byte: ECX = 0x40020140 gives 64.
  if (CPU.Vendor != cvCyrix && CPU.Vendor != cvIntel) {
    CPU.CodeL1CacheSize = registers.EDX >> 24;
    CPU.DataL1CacheSize = registers.ECX >> 24;
  }
  GetCPUID(0x80000006, registers);
  // The level-2 size is normally the upper half of ECX, so 0x02008140 gives 512; on the two C3
  // models it is the top byte alone. Whichever branch runs replaces a size found through function
  // 2.
  if (CPU.Vendor == cvAMD && (CPU.Signature & 0xFFF) == K7DuronA0Signature)
    CPU.L2CacheSize = 64;  // the first Duron stepping reports its L2 size wrongly
  else if (CPU.Vendor == cvCentaur && CPU.EffFamily == 6 &&
           (CPU.EffModel == C3Samuel2EffModel || CPU.EffModel == C3EzraEffModel))
    CPU.L2CacheSize = registers.ECX >> 24;
  else
    CPU.L2CacheSize = registers.ECX >> 16;
}

void VerifyOSSupportForXMMRegisters() {
  InstallFaultGuard();
  // Has its own guard and catch so that a fault here costs only the SSE members; caught in
  // GetCPUInfo it would end the identification and skip the extended cache step.
  try {
    FaultGuard guard;
    current_source.ProbeXMM();
  } catch (const EProcessorFault&) {
    // The operating system has not enabled the SSE state.
    CPU.InstructionSupport.Exclude(isSSE);
    CPU.InstructionSupport.Exclude(isSSE2);
    CPU.InstructionSupport.Exclude(isSSE3);
  }
}

void GetCPUInfo() {
  CPU = TCPU{};
  try {
    InstallFaultGuard();
    FaultGuard guard;
    if (!IsCPUID_Available()) {
      if (IsFPU_Available()) CPU.InstructionSupport.Include(isFPU);
      return;
    }
    TRegisters registers;
    GetCPUID(0, registers);
    // The highest basic function; each basic step below runs only if its function exists. The
    // extended range has a limit of its own.
    const uint32_t max_cpuid = registers.EAX;
    GetCPUVendor();
    if (max_cpuid >= 1) GetCPUFeatures();
    if (max_cpuid >= 2) GetProcessorCacheInfo();
    GetCPUID(0x80000000, registers);
    const uint32_t max_extended_cpuid = registers.EAX;
    if (max_extended_cpuid >= 0x80000001) GetCPUExtendedFeatures();
    if (CPU.InstructionSupport.Contains(isSSE)) VerifyOSSupportForXMMRegisters();
    if (max_extended_cpuid >= 0x80000006) GetExtendedProcessorCacheInfo();
  } catch (...) {
    // A fault ends the identification; what was found so far stays.
  }
}

void GetVeltroseTarget() {
  // First picks by instruction set, from the strongest down, then lets a processor match override
  // that. A model without a match keeps the first choice: Intel family 6, model 15 with SSE2 stays
  // at vtgBlendedSSE2.
  const TInstructionSupport& support = CPU.InstructionSupport;
  TVeltroseTarget target = vtgRTLReplacement;
  if (support.Contains(isSSE2))
    target = vtgBlendedSSE2;
  else if (support.Contains(isSSE))
    target = vtgBlendedSSE;
  else if (support.Contains(isFPU) && support.Contains(isCMOV) && support.Contains(isMMX))
    target = vtgBlendedMMX;
  else if (support.Contains(isFPU) && support.Contains(isCMOV))
    target = vtgBlendedIA32;

  if (CPU.Vendor == cvIntel && CPU.EffFamily == 6) {
    if (CPU.EffModel == PMDothanEffModel) target = vtgPMD;
    else if (CPU.EffModel == PMYonahEffModel) target = vtgPMY;
  } else if (CPU.Vendor == cvIntel && CPU.EffFamily == 15) {
    if (CPU.EffModel <= 2) target = vtgP4N;
    else if (CPU.EffModel == 6) target = vtgP4R;
  } else if (CPU.Vendor == cvAMD && CPU.EffFamily == 15) {
    // Tests the model without its extended part, so effective model 43 counts through its basic
    // 11. isSSE3 must also have survived VerifyOSSupportForXMMRegisters, or the result is
    // vtgAmd64.
    const bool dual_core_model = CPU.EffModelBasic == 3 || CPU.EffModelBasic == 11;
    target = dual_core_model && support.Contains(isSSE3) ? vtgAmd64_SSE3 : vtgAmd64;
  }
  VeltroseTarget = target;
}

}  // namespace morvane
