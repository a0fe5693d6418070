/*
 * Plays recorded CPUID answers to the identification code and checks what it concludes. Table
 * entries pair a ProcessorRecord with the expected CPU record, target and details text; small
 * helpers turn a plain processor into a special case. A RecordedProcessor is set up first, then
 * GetCPUInfo and GetVeltroseTarget run and leave their results in the globals CPU and
 * VeltroseTarget. Because those globals are shared, the tests hold a SavedIdentification while
 * they overwrite them.
 */
#include "sysinfo/veltrose_cpuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>

#include "platform/runtime.h"
#include "support/recorded_processor.h"
#include "sysinfo/system_info.h"

namespace morvane {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// TCPU; inside the unnamed namespace below, a failed comparison would fall back to GoogleTest's
// generic output.
void PrintTo(const TCPU& cpu, std::ostream* out) {
  char text[200];
  std::snprintf(text, sizeof(text),
                "{Vendor %d, Signature 0x%X, EffFamily %d, EffModel %d, EffModelBasic %d, CodeL1 %d, DataL1 %d, "
                "L2 %d, L3 %d, InstructionSupport 0x%04X}",
                cpu.Vendor, cpu.Signature, cpu.EffFamily, cpu.EffModel, cpu.EffModelBasic, cpu.CodeL1CacheSize,
                cpu.DataL1CacheSize, cpu.L2CacheSize, cpu.L3CacheSize, cpu.InstructionSupport.Mask);
  *out << text;
}

namespace {

TInstructionSupport Members(std::initializer_list<TInstructions> members) {
  TInstructionSupport set;
  for (TInstructions member : members) set.Include(member);
  return set;
}

const TInstructionSupport kPentium4Members =
    Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2});

// Replaces all answers to function 2. The vector holds one register set per query, so two elements
// play a processor that wants function 2 asked twice, as TwoDescriptorQueries does with its low
// byte 02.
ProcessorRecord WithDescriptors(ProcessorRecord record, std::vector<TRegisters> answers) {
  record.Answers[2] = std::move(answers);
  return record;
}

// Leaves the feature bits alone and only switches the SSE state off. In SSEStateNotEnabled the
// processor still reports SSE, SSE2 and SSE3, yet they must be missing from the members; FXSR and
// MMX stay, and the target drops to vtgBlendedMMX.
ProcessorRecord WithoutSSEState(ProcessorRecord record) {
  record.SSEEnabled = false;
  return record;
}

ProcessorRecord FaultingAt(ProcessorRecord record, uint32_t function) {
  record.FaultingFunction = function;
  return record;
}

// Cases without SSE3 pass 0 for ecx. Family 15, the given model and stepping 1 make the signature,
// so model 4 gives 0xF41.
ProcessorRecord Pentium4(uint32_t model, uint32_t ecx = kSSE3) {
  return Processor("GenuineIntel", 1, {15, model, 1}, kPentium4Features, ecx);
}

// Record is the input, the fields after it are the expected results. Not every reported bit may be
// believed: SEP is dropped for Intel's signature 0x611 but kept for 0x633 and for AMD's 0x611, and
// MONITOR is dropped in both AMD cases that report it.
struct IdentificationCase {
  const char* Name;
  ProcessorRecord Record;
  // Filled by position, in the order PrintTo shows: vendor, signature, family, effective model,
  // basic model, code L1, data L1, L2, L3 (sizes in KB), instruction set members.
  TCPU Expected;
  TVeltroseTarget Target;
  const char* Details;
};

void PrintTo(const IdentificationCase& c, std::ostream* out) { *out << c.Name; }

// Signature arguments are family, model, stepping, extended model, extended family. {15, 11, 0, 2}
// encodes as 0x20FB0 and gives model 2 x 16 + 11 = 43 beside the basic 11; family 6 ignores the
// extended model, so {6, 13, 8, 1} stays 13; {15, 2, 0, 0, 1} gives family 15 + 1 = 16. Cache
// sizes sit in the upper bits: 512u << 16 means 512 KB of L2, 64u << 24 means 64 KB of L1. The
// Duron reports 1 KB of L2 but must come out as 64.
const IdentificationCase kIdentificationCases[] = {
    {"NoCPUIDButX87", [] {
       ProcessorRecord record;
       record.HasCPUID = false;
       return record;
     }(),
     {cvUnknown, 0, 0, 0, 0, 0, 0, 0, 0, Members({isFPU})}, vtgRTLReplacement, "Unknown"},
    {"UnknownIdentification", Processor("VIA VIA VIA ", 1, {6, 8, 0}, kFPU | kCMOV | kMMX),
     {cvUnknown, 0x680, 6, 8, 8, 0, 0, 0, 0, Members({isFPU, isCMOV, isMMX})}, vtgBlendedMMX, "Unknown MMX"},
    {"IntelFamily15Model4",
     WithExtended(Processor("GenuineIntel", 1, {15, 4, 1}, kPentium4Features, kSSE3 | kMON | kCX16),
                  {{0x80000001, {0, 0, 0, kLM}}, {0x80000006, {0, 0, 1024u << 16, 0}}}),
     {cvIntel, 0xF41, 15, 4, 4, 0, 0, 1024, 0,
      Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2, isSSE3, isMONITOR, isCX16, isX64})},
     vtgBlendedSSE2, "Intel MMX SSE SSE2 SSE3"},
    {"IntelFamily15Model11ExtendedModel2", Processor("GenuineIntel", 1, {15, 11, 0, 2}, kPentium4Features),
     {cvIntel, 0x20FB0, 15, 43, 11, 0, 0, 0, 0, kPentium4Members}, vtgBlendedSSE2, "Intel MMX SSE SSE2"},
    {"Family6Model13IgnoresExtendedModel", Processor("GenuineIntel", 1, {6, 13, 8, 1}, kPentium4Features),
     {cvIntel, 0x106D8, 6, 13, 13, 0, 0, 0, 0, kPentium4Members}, vtgPMD, "Intel MMX SSE SSE2"},
    {"IntelFamily15Model0", Pentium4(0),
     {cvIntel, 0xF01, 15, 0, 0, 0, 0, 0, 0, Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2, isSSE3})},
     vtgP4N, "Intel MMX SSE SSE2 SSE3"},
    {"IntelFamily15Model2", Pentium4(2, 0), {cvIntel, 0xF21, 15, 2, 2, 0, 0, 0, 0, kPentium4Members}, vtgP4N,
     "Intel MMX SSE SSE2"},
    {"IntelFamily15Model3", Pentium4(3, 0), {cvIntel, 0xF31, 15, 3, 3, 0, 0, 0, 0, kPentium4Members}, vtgBlendedSSE2,
     "Intel MMX SSE SSE2"},
    {"IntelFamily15Model6", Pentium4(6, 0), {cvIntel, 0xF61, 15, 6, 6, 0, 0, 0, 0, kPentium4Members}, vtgP4R,
     "Intel MMX SSE SSE2"},
    {"AMDFamily15BasicModel11WithSSE3",
     WithExtended(Processor("AuthenticAMD", 1, {15, 11, 1, 2}, kPentium4Features, kSSE3 | kMON),
                  {{0x80000001, {0, 0, 0, kLM | kExMMX | kEx3DNow | k3DNow}},
                   {0x80000005, {0, 0, 64u << 24, 64u << 24}},
                   {0x80000006, {0, 0, 512u << 16, 0}}}),
     {cvAMD, 0x20FB1, 15, 43, 11, 64, 64, 512, 0,
      Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2, isSSE3, isX64, isExMMX, isEx3DNow,
               is3DNow})},
     vtgAmd64_SSE3, "AMD MMX SSE SSE2 SSE3"},
    {"AMDFamily15BasicModel11WithoutSSE3", Processor("AuthenticAMD", 1, {15, 11, 1, 2}, kPentium4Features),
     {cvAMD, 0x20FB1, 15, 43, 11, 0, 0, 0, 0, kPentium4Members}, vtgAmd64, "AMD MMX SSE SSE2"},
    {"AMDExtendedFamily1", Processor("AuthenticAMD", 1, {15, 2, 0, 0, 1}, kPentium4Features, kSSE3),
     {cvAMD, 0x100F20, 16, 2, 2, 0, 0, 0, 0,
      Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2, isSSE3})},
     vtgBlendedSSE2, "AMD MMX SSE SSE2 SSE3"},
    {"AMDDuronA0ReportsItsL2Wrongly",
     WithExtended(Processor("AuthenticAMD", 1, {6, 3, 0}, kFPU | kCMOV | kMMX),
                  {{0x80000005, {0, 0, 64u << 24, 64u << 24}}, {0x80000006, {0, 0, 1u << 16, 0}}}),
     {cvAMD, 0x630, 6, 3, 3, 64, 64, 64, 0, Members({isFPU, isCMOV, isMMX})}, vtgBlendedMMX, "AMD MMX"},
    {"SSEStateNotEnabled", WithoutSSEState(Pentium4(3)),
     {cvIntel, 0xF31, 15, 3, 3, 0, 0, 0, 0, Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR})},
     vtgBlendedMMX, "Intel MMX"},
    {"SEPReportedByTooEarlySignature", Processor("GenuineIntel", 1, {6, 1, 1}, kFPU | kSEP | kCMOV),
     {cvIntel, 0x611, 6, 1, 1, 0, 0, 0, 0, Members({isFPU, isCMOV})}, vtgBlendedIA32, "Intel"},
    {"SEPFromSignature633", Processor("GenuineIntel", 1, {6, 3, 3}, kFPU | kSEP | kCMOV | kMMX),
     {cvIntel, 0x633, 6, 3, 3, 0, 0, 0, 0, Members({isFPU, isSEP, isCMOV, isMMX})}, vtgBlendedMMX, "Intel MMX"},
    {"SEPAndMONITORKeptOnlyByTheirRules", Processor("AuthenticAMD", 1, {6, 1, 1}, kFPU | kSEP | kCMOV, kMON),
     {cvAMD, 0x611, 6, 1, 1, 0, 0, 0, 0, Members({isFPU, isSEP, isCMOV})}, vtgBlendedIA32, "AMD"},
    // Bytes 01 22 43 40: L3 512, L2 512, then "no L3" clears the L3.
    {"Descriptor40AfterLevel2",
     WithDescriptors(Processor("GenuineIntel", 2, {6, 8, 3}, kFPU | kCMOV | kMMX | kSSE), {{0x40432201, 0, 0, 0}}),
     {cvIntel, 0x683, 6, 8, 8, 0, 0, 512, 0, Members({isFPU, isCMOV, isMMX, isSSE})}, vtgBlendedSSE, "Intel MMX SSE"},
    // Bytes 01 22 40 43, then 70 80 in EBX: the early 40 changes nothing, 70 is
    // Intel's 12 K trace cache, 80 counts only for Cyrix and NSC.
    {"Descriptor40BeforeLevel2",
     WithDescriptors(Processor("GenuineIntel", 2, {6, 8, 3}, kFPU | kCMOV | kMMX | kSSE),
                     {{0x43402201, 0x00008070, 0, 0}}),
     {cvIntel, 0x683, 6, 8, 8, 12, 0, 512, 512, Members({isFPU, isCMOV, isMMX, isSSE})}, vtgBlendedSSE,
     "Intel MMX SSE"},
    {"CyrixDescriptors70And80",
     WithDescriptors(Processor("CyrixInstead", 2, {6, 0, 0}, kFPU | kCMOV | kMMX), {{0x00807001, 0, 0, 0}}),
     {cvCyrix, 0x600, 6, 0, 0, 8, 8, 0, 0, Members({isFPU, isCMOV, isMMX})}, vtgBlendedMMX, "Cyrix MMX"},
    // Two queries: bytes 02 43 0C, then 02 45 08; the second answer wins for L2.
    {"TwoDescriptorQueries",
     WithDescriptors(Processor("GenuineIntel", 2, {6, 8, 3}, kFPU | kCMOV | kMMX),
                     {{0x000C4302, 0, 0, 0}, {0x00084502, 0, 0, 0}}),
     {cvIntel, 0x683, 6, 8, 8, 16, 16, 2048, 0, Members({isFPU, isCMOV, isMMX})}, vtgBlendedMMX, "Intel MMX"},
    // Descriptors 2C 30 43 give L1 32/32 and L2 512; function 0x80000006 then
    // sets L2, while Intel's function 0x80000005 is ignored.
    {"IntelL2FromExtendedFunction",
     WithExtended(WithDescriptors(Processor("GenuineIntel", 2, {6, 14, 8}, kPentium4Features, kSSE3),
                                  {{0x43302C01, 0, 0, 0}}),
                  {{0x80000005, {0, 0, 64u << 24, 64u << 24}}, {0x80000006, {0, 0, 2048u << 16, 0}}}),
     {cvIntel, 0x6E8, 6, 14, 14, 32, 32, 2048, 0,
      Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2, isSSE3})},
     vtgPMY, "Intel MMX SSE SSE2 SSE3"},
    // A fault ends the identification quietly; what was found before stays.
    {"FaultEndsIdentification", FaultingAt(Pentium4(4), 0x80000000),
     {cvIntel, 0xF41, 15, 4, 4, 0, 0, 0, 0,
      Members({isFPU, isTSC, isCX8, isSEP, isCMOV, isMMX, isFXSR, isSSE, isSSE2, isSSE3})},
     vtgBlendedSSE2, "Intel MMX SSE SSE2 SSE3"},
};

class Identification : public ::testing::TestWithParam<IdentificationCase> {
  // A fixture member, so it is built before the test body and destroyed after it, when the body's
  // RecordedProcessor is already gone.
  SavedIdentification saved_;
};

TEST_P(Identification, GivesTheProcessorDescriptionTargetAndTexts) {
  const IdentificationCase& c = GetParam();
  RecordedProcessor processor(c.Record);
  // Has to run before GetVeltroseTarget: neither call takes arguments, and the target is chosen
  // from what the identification left behind.
  GetCPUInfo();
  GetVeltroseTarget();
  EXPECT_EQ(CPU, c.Expected);
  EXPECT_EQ(VeltroseTargetStr[VeltroseTarget], std::string(VeltroseTargetStr[c.Target]));
  EXPECT_EQ(ToStdString(SystemInfoCPUDetails()), c.Details);
}

// The case name becomes the end of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(RecordedProcessors, Identification, ::testing::ValuesIn(kIdentificationCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Identification, StartsFromZeroOnEveryCall) {
  // TEST derives from plain ::testing::Test, not from the fixture class of the same name, so this
  // test needs its own SavedIdentification.
  const SavedIdentification saved;
  {
    // The inner scope ends this recording before the next one starts. It leaves family 15, model
    // 11 and 512 KB of L2 in CPU, values the second call has to clear.
    RecordedProcessor amd(WithExtended(Processor("AuthenticAMD", 1, {15, 11, 1}, kPentium4Features),
                                       {{0x80000006, {0, 0, 512u << 16, 0}}}));
    GetCPUInfo();
  }
  // With 0 as the highest standard function only the vendor can be read, so the other fields must
  // be zero and the member set empty, FPU included.
  RecordedProcessor bare(Processor("GenuineIntel", 0, {0, 0, 0}, 0));
  GetCPUInfo();
  EXPECT_EQ(CPU, (TCPU{cvIntel, 0, 0, 0, 0, 0, 0, 0, 0, {}}));
}

TEST(VendorTables, EveryIdentificationFindsItsVendor) {
  const SavedIdentification saved;
  for (int vendor = cvAMD; vendor < kVendorCount; ++vendor) {
    // Twelve characters of the CPUID vendor text plus the terminator; memcpy takes all 13 bytes,
    // so each table entry needs at least that many.
    char identification[13];
    std::memcpy(identification, VendorIDString[vendor], sizeof(identification));
    RecordedProcessor processor(Processor(identification, 0, {0, 0, 0}, 0));
    GetCPUInfo();
    EXPECT_EQ(CPU.Vendor, vendor) << VendorIDString[vendor];
  }
  EXPECT_STREQ(VendorStr[cvNSC], "National Semiconductor");
  EXPECT_STREQ(VendorStr[cvCentaur], "Centaur (VIA)");
  EXPECT_STREQ(VeltroseTargetStr[vtgAmd64_SSE3], "AMD_64X2");
}

}  // namespace

}  // namespace morvane
