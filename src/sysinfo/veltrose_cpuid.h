// Identifies the processor once at start-up: vendor, signature, effective family
// and model, cache sizes and the usable instruction-set extensions, and from
// them the code path (target) a library of tuned routines would pick for it.
#pragma once

#include <cstdint>

namespace morvane {

struct TRegisters {
  uint32_t EAX;
  uint32_t EBX;
  uint32_t ECX;
  uint32_t EDX;
};

enum TVendor : uint8_t {
  cvUnknown,
  cvAMD,
  cvCentaur,
  cvCyrix,
  cvIntel,
  cvTransmeta,
  cvNexGen,
  cvRise,
  cvUMC,
  cvNSC,
  cvSiS,
};
inline constexpr int kVendorCount = cvSiS + 1;

// What CPUID function 0 answers for each vendor (cvUnknown matches nothing).
extern const char* const VendorIDString[kVendorCount];
extern const char* const VendorStr[kVendorCount];

enum TInstructions : uint8_t {
  isFPU,
  isTSC,
  isCX8,
  isSEP,
  isCMOV,
  isMMX,
  isFXSR,
  isSSE,
  isSSE2,
  isSSE3,
  isMONITOR,
  isCX16,
  isX64,
  isExMMX,
  isEx3DNow,
  is3DNow,
};

// The set of TInstructions, member n at bit n.
struct TInstructionSupport {
  uint16_t Mask = 0;

  bool Contains(TInstructions member) const noexcept { return (Mask >> member) & 1u; }
  void Include(TInstructions member) noexcept { Mask = static_cast<uint16_t>(Mask | (1u << member)); }
  void Exclude(TInstructions member) noexcept { Mask = static_cast<uint16_t>(Mask & ~(1u << member)); }
  friend bool operator==(TInstructionSupport, TInstructionSupport) = default;
};

// Function 1: EDX in bits 0-31, ECX in bits 32-63.
enum TCpuFeatures : uint8_t {
  cfFPU, cfVME, cfDE, cfPSE, cfTSC, cfMSR, cfPAE, cfMCE,
  cfCX8, cfAPIC, cf_d10, cfSEP, cfMTRR, cfPGE, cfMCA, cfCMOV,
  cfPAT, cfPSE36, cfPSN, cfCLFSH, cf_d20, cfDS, cfACPI, cfMMX,
  cfFXSR, cfSSE, cfSSE2, cfSS, cfHTT, cfTM, cfIA_64, cfPBE,
  cfSSE3, cf_c1, cf_c2, cfMON, cfDS_CPL, cf_c5, cf_c6, cfEIST,
  cfTM2, cf_c9, cfCID, cf_c11, cf_c12, cfCX16, cfxTPR, cf_c15,
  cf_c16, cf_c17, cf_c18, cf_c19, cf_c20, cf_c21, cf_c22, cf_c23,
  cf_c24, cf_c25, cf_c26, cf_c27, cf_c28, cf_c29, cf_c30, cf_c31,
};
using TCpuFeatureSet = uint64_t;

// Function 0x80000001 EDX.
enum TCpuExtendedFeatures : uint8_t {
  cefFPU, cefVME, cefDE, cefPSE, cefTSC, cefMSR, cefPAE, cefMCE,
  cefCX8, cefAPIC, cef_10, cefSEP, cefMTRR, cefPGE, cefMCA, cefCMOV,
  cefPAT, cefPSE36, cef_18, ceMPC, ceNX, cef_21, cefExMMX, cefMMX,
  cefFXSR, cef_25, cef_26, cef_27, cef_28, cefLM, cefEx3DNow, cef3DNow,
};
using TCpuExtendedFeatureSet = uint32_t;

struct TCPU {
  TVendor Vendor;
  uint32_t Signature;
  uint8_t EffFamily;
  uint8_t EffModel;
  uint8_t EffModelBasic;
  uint16_t CodeL1CacheSize;
  uint16_t DataL1CacheSize;
  uint16_t L2CacheSize;
  uint16_t L3CacheSize;
  TInstructionSupport InstructionSupport;
  friend bool operator==(const TCPU&, const TCPU&) = default;
};

enum TVeltroseTarget : uint8_t {
  vtgRTLReplacement,
  vtgBlendedIA32,
  vtgBlendedMMX,
  vtgBlendedSSE,
  vtgBlendedSSE2,
  vtgPMD,
  vtgPMY,
  vtgP4N,
  vtgP4R,
  vtgAmd64,
  vtgAmd64_SSE3,
};
inline constexpr int kVeltroseTargetCount = vtgAmd64_SSE3 + 1;

extern const char* const VeltroseTargetStr[kVeltroseTargetCount];

// Written by GetCPUInfo and GetVeltroseTarget at start-up, read-only afterwards.
extern TCPU CPU;
extern TVeltroseTarget VeltroseTarget;

// Clears CPU and fills it from the processor. Never raises.
void GetCPUInfo();
// Sets VeltroseTarget from CPU; call after GetCPUInfo.
void GetVeltroseTarget();

// The steps of GetCPUInfo.
bool IsCPUID_Available();
bool IsFPU_Available();
void GetCPUID(uint32_t Param, TRegisters& Registers);
void GetCPUVendor();
void GetCPUFeatures();
void GetCPUExtendedFeatures();
void GetProcessorCacheInfo();
void GetExtendedProcessorCacheInfo();
void VerifyOSSupportForXMMRegisters();

// Where every answer about the processor comes from. The real processor by
// default; tests put recorded answers of other processors in its place.
struct TProcessorSource {
  bool (*CPUIDAvailable)();
  bool (*FPUAvailable)();
  // CPUID with EAX = leaf and ECX = 0.
  void (*CPUID)(uint32_t leaf, TRegisters& registers);
  // Executes one SSE instruction on an XMM register; faults when the operating
  // system has not enabled the SSE state.
  void (*ProbeXMM)();
};

TProcessorSource RealProcessor() noexcept;
// Replaces the source and returns the previous one.
TProcessorSource SetProcessorSource(TProcessorSource source) noexcept;

}  // namespace morvane
