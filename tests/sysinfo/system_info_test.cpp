/*
 * Checks the texts and numbers that describe the processor, the clock, the operating system, the
 * build and the program's version. The table-driven processor tests put a RecordedProcessor in
 * place and then call the routines, so the expected strings don't depend on the machine's model;
 * the count tests still need enough real processors for their probe threads. The clock test swaps
 * the counter source in a separate process, because a measured clock is kept. The version tests
 * read this executable's own file and copies of it that are cut short or altered.
 */
#include "sysinfo/system_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/performance_counter.h"
#include "pinned_thread.h"
#include "platform/runtime.h"
#include "support/recorded_processor.h"
#include "sysinfo/version_record.h"

namespace morvane {

// The record linked into this test program; its bytes serve as the search key for finding the same
// record in the program's file.
extern "C" const TVSFixedFileInfo morvane_version_record;

// Lets a failed EXPECT_EQ on two counts show the three fields by name.
void PrintTo(const TCpuCount& count, std::ostream* out) {
  *out << "{Log " << count.Log << ", LogPerCore " << count.LogPerCore << ", CorePerPhys " << count.CorePerPhys << "}";
}


namespace {

// The HTT bit of EDX in the answer to CPUID function 1.
constexpr uint32_t kHTT = 1u << 28;

std::string Text(const ByteString& s) { return ToStdString(s); }

// The array reference accepts only a literal of twelve characters plus the terminator, the length
// of a CPUID vendor string, so a mistyped vendor of another length doesn't compile.
ProcessorRecord Basic(const char (&identification)[13], uint32_t max_function, SignatureFields signature,
                      uint32_t highest_extended) {
  ProcessorRecord record;
  record.Answers[0] = {VendorAnswer(max_function, identification)};
  record.Answers[1] = {{Signature(signature), 0, 0, 0}};
  record.Answers[0x80000000] = {{highest_extended, 0, 0, 0}};
  return record;
}

// Takes the record by value and returns the changed copy, so that it can wrap Basic() inside a
// table initializer.
ProcessorRecord Branded(ProcessorRecord record, const std::string& brand) {
  AddBrand(record, brand);
  return record;
}

// --- The name and signature part of the processor description ---

struct DescriptionCase {
  // Also the suffix of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* Name;
  ProcessorRecord Record;
  const char* Expected;
};

void PrintTo(const DescriptionCase& c, std::ostream* out) { *out << c.Name; }

// Signature fields run family, model, stepping, extended model, extended family, type. {15, 11, 2,
// 2, 10} gives family 0AF (extended 0A, then F), model 2B and stepping 2; outside family 15 the
// rows expect single digits. Leading blanks and control characters of a brand go, but a trailing
// blank stays, hence the two blanks after "X2". The literal "\t\x01" is split from "AMD" because
// the hex escape would otherwise take in the A.
const DescriptionCase kDescriptionCases[] = {
    {"BrandWithoutLeadingBlanks",
     Branded(Basic("GenuineIntel", 2, {15, 4, 1}, 0x80000004), "      Intel(R) Pentium(R) 4 CPU 3.00GHz"),
     "Intel(R) Pentium(R) 4 CPU 3.00GHz (GenuineIntel, type 0, family 00F, model 04, stepping 1)"},
    {"ExtendedFieldsBeforeBasicFields",
     Branded(Basic("AuthenticAMD", 1, {15, 11, 2, 2, 10}, 0x80000008), "\t\x01" "AMD Athlon(tm) 64 X2 "),
     "AMD Athlon(tm) 64 X2  (AuthenticAMD, type 0, family 0AF, model 2B, stepping 2)"},
    {"BrandOfAll48Characters",
     Branded(Basic("GenuineIntel", 1, {6, 15, 2}, 0x80000004), "0123456789abcdef0123456789ABCDEF0123456789abcdef"),
     "0123456789abcdef0123456789ABCDEF0123456789abcdef (GenuineIntel, type 0, family 6, model F, stepping 2)"},
    {"IntelNameTable", Basic("GenuineIntel", 2, {6, 8, 3}, 0x80000000),
     "Intel Pentium III [Coppermine] (GenuineIntel, type 0, family 6, model 8, stepping 3)"},
    {"AMDNameTable", Basic("AuthenticAMD", 1, {5, 13, 0}, 0x80000003),
     "AMD K6-2+ / K6-III+ (AuthenticAMD, type 0, family 5, model D, stepping 0)"},
    {"Family15NameTable", Basic("GenuineIntel", 2, {15, 2, 9}, 0x80000000),
     "Pentium 4 [Northwood] (GenuineIntel, type 0, family 00F, model 02, stepping 9)"},
    {"NoNameGivesTheSignatureAlone", Basic("GenuineIntel", 1, {6, 15, 2, 0, 0, 2}, 0x80000000),
     "GenuineIntel, type 2, family 6, model F, stepping 2"},
    {"ExtendedModelMatchesNoRow", Basic("GenuineIntel", 1, {15, 2, 7, 1}, 0),
     "GenuineIntel, type 0, family 00F, model 12, stepping 7"},
    {"OtherVendorsHaveNoNames", Basic("CyrixInstead", 1, {5, 2, 0}, 0), "CyrixInstead, type 0, family 5, model 2, stepping 0"},
    {"NoFunction1", Basic("GenuineIntel", 0, {6, 8, 3}, 0x80000004), ""},
};

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, NamesTheProcessorAndItsSignature) {
  // Must come before the call below: CPUDescription takes no argument and finds the recorded
  // answers only while this object is in place.
  RecordedProcessor processor(GetParam().Record);
  EXPECT_EQ(Text(CPUDescription()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(RecordedProcessors, Description, ::testing::ValuesIn(kDescriptionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Processor counts ---

struct CountCase {
  const char* Name;
  // Chooses the routine under test: CountCPUsAMD when true, CountCPUsIntel when false.
  bool AMDMethod;
  ProcessorRecord Record;
  // The number of logical processors handed to the counting routine; the test is skipped when the
  // process may use fewer.
  uint32_t Log;
  TCpuCount Expected;
  const char* Text;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.Name; }

// Function 1 with the package's logical-processor count, and an APIC
// identifier per processor position.
ProcessorRecord Package(const char (&identification)[13], uint32_t max_function, bool htt, uint32_t logical,
                        std::function<uint32_t(int)> apic_identifier = {}) {
  ProcessorRecord record;
  record.Answers[0] = {VendorAnswer(max_function, identification)};
  // The logical-processor count belongs in bits 16 to 23 of EBX, so 2 is stored as 0x20000; the
  // HTT flag in EDX is set independently of it.
  record.Answers[1] = {{0x6F6, logical << 16, 0, htt ? kHTT : 0}};
  record.APICIdentifier = std::move(apic_identifier);
  return record;
}

ProcessorRecord IntelCores(ProcessorRecord record, uint32_t cores) {
  // Function 4 holds the core count less one in the top six bits of EAX, so two cores are stored
  // as 1 << 26. The count must be 1 to 64; 0 would wrap and read as 64.
  record.Answers[4] = {{(cores - 1) << 26, 0, 0, 0}};
  return record;
}

// The core count is stored under 0x80000008 even when highest_extended is lower. The row with
// 0x80000007 relies on this: its record says two cores, yet one core per package is expected,
// because the function isn't announced.
ProcessorRecord AMDCores(ProcessorRecord record, uint32_t highest_extended, uint32_t cores) {
  record.Answers[0x80000000] = {{highest_extended, 0, 0, 0}};
  record.Answers[0x80000008] = {{0, 0, cores - 1, 0}};
  return record;
}

// Positions 0, 1, 2, 3 get identifiers 0, 1, 2, 3. An odd identifier stands for the second thread
// of a core.
uint32_t SecondThreadsOdd(int position) { return static_cast<uint32_t>(position); }
// Positions 0, 1, 2 get 0, 2, 4, so no probe ever meets a second thread, whatever the HTT flag and
// logical count claim.
uint32_t OnlyEven(int position) { return 2 * static_cast<uint32_t>(position); }

// Expected lists Log, LogPerCore and CorePerPhys, and the text follows by division. {4, 2, 2}
// means 4 / 2 = 2 cores and 2 / 2 = 1 package, while {4, 1, 2} means 4 cores in 2 packages. The
// logical item appears only where LogPerCore exceeds 1 and the core item only where CorePerPhys
// does; a single processor gives no text at all.
const CountCase kCountCases[] = {
    {"OneProcessor", false, IntelCores(Package("GenuineIntel", 4, true, 2, SecondThreadsOdd), 1), 1, {1, 1, 1}, ""},
    {"TwoLogicalOnOneCore", false, IntelCores(Package("GenuineIntel", 4, true, 2, SecondThreadsOdd), 1), 2,
     {2, 2, 1}, ", 2 logical CPUs, 1 physical CPUs"},
    {"DualCore", false, IntelCores(Package("GenuineIntel", 4, true, 2), 2), 2, {2, 1, 2},
     ", 2 CPU cores, 1 physical CPUs"},
    {"TwoPackages", false, IntelCores(Package("GenuineIntel", 4, false, 1), 1), 2, {2, 1, 1}, ", 2 physical CPUs"},
    {"OnlyEvenAPICIdentifiers", false, IntelCores(Package("GenuineIntel", 4, true, 2, OnlyEven), 1), 2, {2, 1, 1},
     ", 2 physical CPUs"},
    {"NoFunction4CountsOneCore", false, Package("GenuineIntel", 2, true, 2, SecondThreadsOdd), 2, {2, 2, 1},
     ", 2 logical CPUs, 1 physical CPUs"},
    {"AMDDualCoreWithTwoThreadsEach", true,
     AMDCores(Package("AuthenticAMD", 1, true, 4, SecondThreadsOdd), 0x80000008, 2), 4, {4, 2, 2},
     ", 4 logical CPUs, 2 CPU cores, 1 physical CPUs"},
    {"AMDDualCore", true, AMDCores(Package("AuthenticAMD", 1, true, 2), 0x80000008, 2), 4, {4, 1, 2},
     ", 4 CPU cores, 2 physical CPUs"},
    {"AMDFewerLogicalThanCores", true, AMDCores(Package("AuthenticAMD", 1, true, 2), 0x80000008, 4), 4, {4, 1, 4},
     ", 4 CPU cores, 1 physical CPUs"},
    {"AMDWithoutFunction80000008", true, AMDCores(Package("AuthenticAMD", 1, true, 2), 0x80000007, 2), 2,
     {2, 1, 1}, ", 2 physical CPUs"},
    {"AMDWithoutLogicalCount", true, AMDCores(Package("AuthenticAMD", 1, true, 0), 0x80000008, 2), 2, {2, 1, 1},
     ", 2 physical CPUs"},
};

class Counts : public ::testing::TestWithParam<CountCase> {};

// The probe threads run on the first processors of the affinity mask; the
// recorded APIC identifier depends on where each really runs.
TEST_P(Counts, GiveTheCountItems) {
  const CountCase& c = GetParam();
  // Probe threads run on real processors even though the answers are recorded, so a row with Log 4
  // can't be checked on a machine that offers two.
  if (ProcessAffinityProcessors().size() < c.Log) GTEST_SKIP() << "needs " << c.Log << " processors";
  RecordedProcessor processor(c.Record);
  const TCpuCount count = c.AMDMethod ? CountCPUsAMD(c.Log) : CountCPUsIntel(c.Log);
  EXPECT_EQ(count, c.Expected);
  EXPECT_EQ(Text(CPUCountText(count)), c.Text);
}

INSTANTIATE_TEST_SUITE_P(RecordedProcessors, Counts, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Zeros in both divisors must read like ones: {2, 0, 0} gives the same text as {2, 1, 1}. The
// parameterised tests register under the RecordedProcessors/ prefix, so this plain TEST can share
// the name Counts.
TEST(Counts, ZeroPerCoreNeverDivides) {
  EXPECT_EQ(Text(CPUCountText({2, 0, 0})), ", 2 physical CPUs");
}

// Log counts the machine; under a pinned run only the processors the process
// may use are probed, and the answer is about them.
TEST(CheckHTEnabled, ProbesOnlyTheProcessorsTheProcessMayUse) {
  // Read before any pinning, because afterwards the mask would hold a single processor.
  const std::vector<int> processors = ProcessAffinityProcessors();
  if (processors.size() < 2) GTEST_SKIP() << "needs two processors";
  RecordedProcessor processor(IntelCores(Package("GenuineIntel", 4, true, 2, SecondThreadsOdd), 1));
  // Log is one more than the processors in the mask, so a probe that trusted it would try a
  // processor the process can't use.
  const TCpuCount machine{static_cast<uint32_t>(processors.size()) + 1, 2, 1};
  const struct {
    size_t position;  // in the unpinned mask; its identifier is the position
    bool second_thread;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // Lives for one pass of the loop; its destructor restores the full mask before the next case
    // pins elsewhere.
    const PinnedThread pinned(processors[c.position]);
    ASSERT_TRUE(pinned.Ok());
    // Starts as the opposite of the expected answer, so that a throw in the next line can't leave
    // a value that passes the comparison.
    bool found = !c.second_thread;
    EXPECT_NO_THROW(found = CheckHTEnabled(machine));
    EXPECT_EQ(found, c.second_thread);
  }
}

// --- Clock ---

int64_t fake_ticks = 0;
// With the frequency below, each read advances time by 125000000 / 1000000000 = 0.125 s, whatever
// the real clock does. The resulting clock is therefore not the machine's, and the test asks only
// that it is positive and stays the same.
bool FastCounter(int64_t& ticks) {
  fake_ticks += 125000000;  // an eighth of a second per read
  ticks = fake_ticks;
  return true;
}
bool FailingCounter(int64_t&) { return false; }
bool NanosecondFrequency(int64_t& frequency) {
  frequency = 1000000000;
  return true;
}

// What goes wrong with the measure-once rule, or "" when nothing does.
std::string MeasureOnceProblems() {
  std::string problems;
  // The source returned here is put back at the end. Starting with a failing counter shows that a
  // failure is reported by an Exception and not kept as the measured value.
  const PerformanceCounterSource real = SetPerformanceCounterSource({FailingCounter, NanosecondFrequency});
  try {
    CalculateFrequencyCPU();
    problems += "a failing counter gave a clock; ";
  } catch (const Exception&) {
  }
  SetPerformanceCounterSource({FastCounter, NanosecondFrequency});
  const double measured = CalculateFrequencyCPU();  // after the failure it measures afresh
  // Written as a negated comparison so that a NaN counts as a problem too.
  if (!(measured > 0.0)) problems += "no clock measured after the failure; ";
  // The counter fails again, so the next call can succeed only by returning the kept value; an
  // Exception means it went back to the counter.
  SetPerformanceCounterSource({FailingCounter, NanosecondFrequency});
  try {
    if (CalculateFrequencyCPU() != measured) problems += "the kept clock changed; ";
  } catch (const Exception&) {
    problems += "the counter was read again; ";
  }
  SetPerformanceCounterSource(real);
  return problems;
}

// The clock is measured once per process, and any test may have measured it
// already; so the rule is checked in a fresh process of this program, in
// which nothing has.
TEST(CalculateFrequencyCPU, MeasuresOnceAndKeepsTheValue) {
  // Saved and restored around the check, because the flag is global and would otherwise affect
  // later death tests in this process.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs the program instead of forking this state
  // The exit code carries the verdict of the fresh process, and the problems written to stderr
  // appear in the failure message. A plain return value couldn't reach the parent.
  EXPECT_EXIT(
      {
        const std::string problems = MeasureOnceProblems();
        std::fprintf(stderr, "%s", problems.c_str());
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// --- Operating system ---

TOSVersionInfoA Record(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build, const char* csd) {
  TOSVersionInfoA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwPlatformId = platform;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.dwBuildNumber = build;
  // Pads a short text with zeros, but adds no terminator when the text fills the field.
  std::strncpy(info.szCSDVersion, csd, sizeof(info.szCSDVersion));
  return info;
}

struct OSCase {
  const char* Name;
  TOSVersionInfoA Info;
  const char* Expected;
};

void PrintTo(const OSCase& c, std::ostream* out) { *out << c.Name; }

// The build number is printed as a signed decimal of all 32 bits. 0x040A08AE becomes 67766446
// although its low word alone is 2222, and 0xC0000BB8 becomes 3221228472 - 4294967296 =
// -1073738824. A version without a name still leaves the blank before the parenthesis, and an
// empty service pack leaves the blank after it.
const OSCase kOSCases[] = {
    {"XPServicePack2", Record(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2"),
     "Windows XP (NT.5.1.2600) Service Pack 2"},
    {"NT61HasNoName", Record(VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1"), " (NT.6.1.7601) Service Pack 1"},
    {"NT351WithoutServicePack", Record(VER_PLATFORM_WIN32_NT, 3, 51, 1057, ""), "Windows NT 3.51 (NT.3.51.1057) "},
    {"Windows98BuildWithVersionInHighWord", Record(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A08AE, " A "),
     "Windows 98 (9x.4.10.67766446)  A "},
    {"WindowsMeBuildPrintedSigned", Record(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0xC0000BB8, ""),
     "Windows Me (9x.4.90.-1073738824) "},
    {"Unknown9xVersion", Record(VER_PLATFORM_WIN32_WINDOWS, 5, 0, 1, ""), " (9x.5.0.1) "},
    {"OtherPlatformHasNoDecoration", Record(VER_PLATFORM_WIN32s, 3, 10, 0, "Win32s"), "3.10.0) Win32s"},
    {"Linux", Record(VER_PLATFORM_LINUX, 6, 1, 0, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"),
     "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"},
};

class OSText : public ::testing::TestWithParam<OSCase> {};

TEST_P(OSText, NamesTheSystemAndItsVersion) {
  // The system name is passed in as a fixed text, so the rows don't depend on the machine; only
  // the Linux row expects to see it.
  EXPECT_EQ(Text(OSVersionText(GetParam().Info, "Debian GNU/Linux 12 (bookworm)")), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(VersionRecords, OSText, ::testing::ValuesIn(kOSCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(OSText, ServicePackFieldWithoutTerminatorEndsAtTheField) {
  TOSVersionInfoA info = Record(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "");
  // Overwrites the padding as well, leaving no zero in the field's 128 characters, so the reader
  // must stop by length.
  std::memset(info.szCSDVersion, 'x', sizeof(info.szCSDVersion));
  EXPECT_EQ(Text(OSVersionText(info, "")), "Windows XP (NT.5.1.2600) " + std::string(128, 'x'));
}

TEST(SystemInfoWindows, DescribesThisSystem) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  unsigned major = 0, minor = 0, build = 0;
  // Reads the leading numbers only: a release such as "6.1.0-18-amd64" gives 6, 1 and 0. Numbers
  // that can't be read stay 0.
  std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
  char expected_version[64];
  std::snprintf(expected_version, sizeof(expected_version), " (Linux.%u.%u.%u) ", major, minor, build);
  const std::string text = Text(SystemInfoWindows());
  EXPECT_EQ(text, OSPrettyName() + expected_version + names.version);
}

// --- Compiler and build ---

TEST(SystemInfoCompiler, IsOneWordWithAReleaseYear) {
  const std::string text = Text(SystemInfoCompiler());
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  // Has to be an ASSERT: with a shorter text, size() - 4 would wrap and substr would throw.
  ASSERT_GE(text.size(), 4u);
  const std::string year = text.substr(text.size() - 4);
  EXPECT_TRUE(year.compare(0, 2, "20") == 0 && std::isdigit(year[2]) && std::isdigit(year[3])) << text;
}

// R and Q follow the MORVANE_SANITIZE macro, while O+ is expected in either build.
TEST(SystemInfoCompilerSettings, NamesTheChecksOfThisBuild) {
#if defined(MORVANE_SANITIZE)
  EXPECT_EQ(Text(SystemInfoCompilerSettings()), "R+ Q+ O+");  // ASan bounds checks, UBSan overflow checks
#else
  EXPECT_EQ(Text(SystemInfoCompilerSettings()), "R- Q- O+");
#endif
}

// --- Version record ---

TEST(Version, ThisProgramCarriesTheBuildVersion) {
  EXPECT_EQ(Text(GetFormattedVersion()), "2.0.2");
  TVersion version{};
  EXPECT_EQ(Text(GetModuleVersionDFL(GetModuleFileNameA(), version, false)), "2.0.2.1");
  EXPECT_EQ(version.Build, 1);
  EXPECT_EQ(Text(GetModuleVersionDFL(GetModuleFileNameA(), version, true)), "2.0.2.0");
  EXPECT_EQ(version.Major, 2);
  EXPECT_EQ(version.Minor, 0);
  EXPECT_EQ(version.Release, 2);
  EXPECT_EQ(version.Build, 0);
}

class VersionFiles : public ::testing::Test {
 protected:
  // Some tests may end before writing the file, so the result of remove is ignored.
  void TearDown() override { std::remove(path_.c_str()); }

  std::string ReadSelf() {
    std::ifstream file(ToStdString(GetModuleFileNameA()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Each call replaces the one file at path_ and returns that same path, so only the latest
  // contents can be queried.
  const std::string& Write(const std::string& contents) {
    std::ofstream(path_, std::ios::binary) << contents;
    return path_;
  }
  std::string Query(const std::string& path, TVersion& version) {
    // Filled with sevens beforehand, so the zeros the tests expect prove that the call cleared the
    // fields: untouched ones would add up to 28.
    version = {7, 7, 7, 7};
    return Text(GetModuleVersionDFL(FromStdString(path), version, false));
  }

  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path_ = ::testing::TempDir() + "version_file_" + std::to_string(getpid());
};

TEST_F(VersionFiles, FilesWithoutTheRecordHaveNoVersionInfo) {
  const std::string self = ReadSelf();
  // Makes sure that the 4096-byte copy further down really is shorter than the program.
  ASSERT_GT(self.size(), 4096u);
  struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", path_ + ".missing"},
      {"text file", Write("not a program\n")},
      {"program without the record", "/bin/sh"},
  };
  for (const auto& c : cases) {
    TVersion version;
    EXPECT_EQ(Query(c.path, version), "No version info") << c.what;
    EXPECT_EQ(version.Major + version.Minor + version.Release + version.Build, 0) << c.what;
  }
  // Cut off before its section table: the record cannot be found.
  TVersion version;
  EXPECT_EQ(Query(Write(self.substr(0, 4096)), version), "No version info");
  EXPECT_EQ(version.Major, 0);
}

TEST_F(VersionFiles, DamagedRecordGivesAnEmptyTextAndVersionZero) {
  std::string self = ReadSelf();
  const std::string record(reinterpret_cast<const char*>(&morvane_version_record), sizeof(morvane_version_record));
  // Finds the record by its contents instead of parsing the executable, which works because its
  // bytes in the file equal those in memory.
  const size_t at = self.find(record);
  ASSERT_NE(at, std::string::npos);
  // Flips one bit of the record's first byte in the copy held in memory. The record can still be
  // located but no longer passes as valid, hence an empty text here and not "No version info".
  self[at] ^= 0x01;  // the signature
  TVersion version;
  EXPECT_EQ(Query(Write(self), version), "");
  EXPECT_EQ(version.Major + version.Minor + version.Release + version.Build, 0);
}

}  // namespace

}  // namespace morvane
