/*
 * Checks what the program learns from the running system: its own path, its processors, the kernel
 * version and the distribution's name. Parsers are fed fixed text, while the live queries are
 * checked by properties that hold on different machines. The affinity test changes the calling
 * thread's mask and must put it back, since later tests run on the same thread.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/runtime.h"

namespace morvane {

namespace {

TEST(GetModuleFileNameA, IsTheFullPathOfThisProgram) {
  const std::string path = ToStdString(GetModuleFileNameA());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
  EXPECT_EQ(access(path.c_str(), X_OK), 0);
}

// The thread's mask is what the process's mask reads back for this thread; a
// restricted mask shows that only allowed processors are listed.
TEST(ProcessAffinityProcessors, ListsOnlyTheProcessorsOfTheMask) {
  const std::vector<int> all = ProcessAffinityProcessors();
  ASSERT_FALSE(all.empty());
  const uint32_t machine = GetNumberOfProcessors();
  EXPECT_GE(machine, all.size());
  // With three or more processors, keeping the first and the last leaves at least one out, so the
  // restricted list must differ from the full one.
  if (all.size() < 3) GTEST_SKIP() << "needs three processors";
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  cpu_set_t restricted;
  CPU_ZERO(&restricted);
  CPU_SET(all.front(), &restricted);
  CPU_SET(all.back(), &restricted);
  ASSERT_EQ(sched_setaffinity(0, sizeof(restricted), &restricted), 0);
  const std::vector<int> listed = ProcessAffinityProcessors();
  const uint32_t count = GetNumberOfProcessors();
  // Restored before the expectations below, and both results are already stored, so a failed check
  // can't leave the mask narrowed.
  sched_setaffinity(0, sizeof(original), &original);
  EXPECT_EQ(listed, (std::vector<int>{all.front(), all.back()}));
  EXPECT_EQ(count, machine);  // the machine's processors, however few the mask leaves
}

TEST(ParseKernelRelease, TakesTheFirstThreeNumbers) {
  struct {
    const char* release;
    uint32_t major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0}, {"6.18.44-fc-v4990", 6, 18, 44}, {"5.15", 5, 15, 0},
      {"4.19.0.1", 4, 19, 0},      {"3-rc1", 3, 0, 0},              {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting at 9 shows that a number absent from the text is written as 0, as for "5.15",
    // rather than left alone.
    uint32_t major = 9, minor = 9, build = 9;
    ParseKernelRelease(c.release, major, minor, build);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(build, c.build) << c.release;
  }
}

TEST(GetVersionExA, FillsTheRecordFromTheKernel) {
  TOSVersionInfoA info{};
  // The caller states the record's size first; the call with a size of 20 below returns false.
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExA(info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_LINUX);
  EXPECT_GT(info.dwMajorVersion, 0u);
  EXPECT_NE(info.szCSDVersion[0], '\0');
  TOSVersionInfoA wrong_size{};
  wrong_size.dwOSVersionInfoSize = 20;
  EXPECT_FALSE(GetVersionExA(wrong_size));
}

class OSRelease : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }
  std::string Name(const std::string& contents) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path_) << contents;
    return ReadOSReleasePrettyName(path_);
  }
  // The process id keeps test processes running at the same time from sharing a file.
  std::string path_ = ::testing::TempDir() + "os_release_" + std::to_string(getpid());
};

TEST_F(OSRelease, PrettyNameIsUnquoted) {
  struct {
    const char* contents;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Alpine\n", "Alpine"},
      {"PRETTY_NAME='Single quoted \\ text'\n", "Single quoted \\ text"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" for \\$5\"\r\n", "Say \"hi\" for $5"},
      {"NAME=Linux\nXPRETTY_NAME=no\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Name(c.contents), c.name) << c.contents;
  EXPECT_EQ(ReadOSReleasePrettyName(path_ + ".missing"), "");
}

}  // namespace

}  // namespace morvane
