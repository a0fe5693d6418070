/*
 * Checks how an identified processor becomes a CPU string, how that string enters the result file
 * names, and what the first two lines of a result block look like. The fixture feeds a recorded
 * processor through identification, which leaves its findings in shared state that CPUString and
 * ComposeNames read afterwards. Identify therefore has to come before either of them. The header
 * and system lines are matched against patterns instead, since their date, operating system and
 * processor differ between machines.
 */
#include "harness/workbench/result_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/recorded_processor.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

// Identifies a recorded processor; the real one's description comes back
// afterwards.
class RecordedIdentification : public ::testing::Test {
 protected:
  // The recorded processor is needed only during the two calls; what they found outlives it and
  // stays until the next Identify.
  void Identify(const ProcessorRecord& record) {
    RecordedProcessor processor(record);
    GetCPUInfo();
    GetVeltroseTarget();
  }

 private:
  // Built with the fixture before the test body and destroyed after it, so several Identify calls
  // in one test are undone together.
  SavedIdentification saved_;
};

struct CPUStringCase {
  const char* what;
  ProcessorRecord record;
  const char* expected;
};

// Every generic target carries vendor, family and model; a named one stands alone.
TEST_F(RecordedIdentification, TheCPUStringIsTheNamedTargetAloneOrTheGenericTargetWithVendorFamilyAndModel) {
  const ProcessorRecord no_cpuid = [] {
    ProcessorRecord record;
    record.HasCPUID = false;
    return record;
  }();
  // The braces give family, model, stepping, extended model and extended family. Extended model 2
  // with model 11 reads 2 * 16 + 11 = 43, and extended family 1 with family 15 reads 15 + 1 = 16.
  // An unlisted vendor becomes Unknown but keeps its numbers, and SSE3 does not lift a generic
  // name above SSE2.
  const CPUStringCase cases[] = {
      {"no CPUID", no_cpuid, "RTLReplacement_Unknown_F0_M0"},
      {"plain IA-32", Processor("AuthenticAMD", 1, {6, 1, 1}, kFPU | kCMOV), "Blended_IA32_AMD_F6_M1"},
      {"unknown vendor", Processor("VIA VIA VIA ", 1, {6, 8, 0}, kFPU | kCMOV | kMMX), "Blended_MMX_Unknown_F6_M8"},
      {"SSE", Processor("CyrixInstead", 1, {6, 8, 3}, kFPU | kCMOV | kMMX | kSSE), "Blended_SSE_Cyrix_F6_M8"},
      {"extended model", Processor("GenuineIntel", 1, {15, 11, 0, 2}, kPentium4Features), "Blended_SSE2_Intel_F15_M43"},
      {"extended family", Processor("AuthenticAMD", 1, {15, 2, 0, 0, 1}, kPentium4Features, kSSE3),
       "Blended_SSE2_AMD_F16_M2"},
      {"first named target", Processor("GenuineIntel", 1, {6, 13, 8, 1}, kPentium4Features), "Dothan"},
      {"named Pentium 4", Processor("GenuineIntel", 1, {15, 2, 1}, kPentium4Features), "Northwood"},
      {"named AMD", WithExtended(Processor("AuthenticAMD", 1, {15, 11, 1, 2}, kPentium4Features, kSSE3 | kMON),
                                 {{0x80000001, {0, 0, 0, kLM | kExMMX | kEx3DNow | k3DNow}}}),
       "AMD_64X2"},
  };
  for (const CPUStringCase& c : cases) {
    Identify(c.record);
    EXPECT_EQ(CPUString(), c.expected) << c.what;
  }
}

TEST_F(RecordedIdentification, TheFileNamesCarryTheVersionAndTheCPUString) {
  Identify(Processor("GenuineIntel", 1, {15, 2, 1}, kPentium4Features));
  ResultFiles files;
  // Seeded so that the emptiness check below proves ComposeNames clears the list.
  files.FResultList = {"left from before"};
  files.ComposeNames();
  EXPECT_EQ(files.FBenchmarkFileName, "Morvane_2.0.2_Benchmark_Northwood.txt");
  EXPECT_EQ(files.FValidationFileName, "Morvane_2.0.2_Validation_Northwood.txt");
  EXPECT_EQ(files.FResultsFileName, "Morvane_2.0.2_Results_Northwood.txt");
  EXPECT_TRUE(files.FResultList.empty());

  // Model 4 has no named target here, so composing again must replace Northwood with the generic
  // form.
  Identify(Processor("GenuineIntel", 1, {15, 4, 1}, kPentium4Features, kSSE3));
  files.ComposeNames();
  EXPECT_EQ(files.FBenchmarkFileName, "Morvane_2.0.2_Benchmark_Blended_SSE2_Intel_F15_M4.txt");
}

TEST(ResultLines, HeaderAndSystemLinesFollowTheirFormats) {
  // regex_match must cover the whole line. The time may contain spaces, as with an AM or PM
  // suffix, while the quoted program name may not contain a slash, so a path would fail.
  const std::regex header(
      "\\[[^ \\]]+ [^\\]]+\\] Running \"[^/\"]+\" benchmark version 2\\.0\\.2 with compiler settings: \"[^\"]+\"\\.");
  EXPECT_TRUE(std::regex_match(ResultHeaderLine("benchmark"), header)) << ResultHeaderLine("benchmark");
  const std::regex system("OS: \"[^\"]+\"\\. CPU :\"[^\"]+ / [^\"]+\"\\.");
  EXPECT_TRUE(std::regex_match(ResultSystemLine(), system)) << ResultSystemLine();
}

}  // namespace

}  // namespace morvane
