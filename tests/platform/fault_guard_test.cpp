/*
 * Checks that a processor fault under a FaultGuard becomes an EProcessorFault, while an unguarded
 * fault or a signal sent from outside keeps its usual effect. Faults are raised in this process by
 * reading the page behind a readable one. Sent signals go to a separate probe process, since most
 * of them must end their receiver, and the tests judge its wait status.
 */
#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/guarded_string.h"

namespace morvane {

namespace {

// One readable page followed by an inaccessible one.
class GuardPage : public ::testing::Test {
 protected:
  void SetUp() override { InstallFaultGuard(); }

  const volatile char* Readable() const { return region_.Begin(); }
  const volatile char* Forbidden() const { return region_.End(); }

  GuardedRegion region_{1};
};

struct SetOnDestruction {
  bool& flag;
  ~SetOnDestruction() { flag = true; }
};

// The marker is declared before the guard, so it is destroyed after it. Its flag becomes true on a
// fault only if the exception really unwinds this frame.
char ReadUnder(const volatile char* address, bool& destructor_ran) {
  SetOnDestruction marker{destructor_ran};
  FaultGuard guard;
  return *address;
}

TEST_F(GuardPage, AGuardedFaultBecomesAnExceptionEveryTime) {
  // The second round shows that the first left the guard usable: a SIGSEGV still blocked after the
  // throw would end the process at the next fault.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool destructor_ran = false;
    try {
      ReadUnder(Forbidden(), destructor_ran);
      FAIL() << "the read of an inaccessible page did not fault";
    } catch (const EProcessorFault& fault) {
      EXPECT_NE(std::string(fault.what()).find("Access violation at address"), std::string::npos);
    }
    EXPECT_TRUE(destructor_ran) << "attempt " << attempt;
  }
  bool destructor_ran = false;
  EXPECT_EQ(ReadUnder(Readable(), destructor_ran), 0);  // the readable page still reads
}

TEST_F(GuardPage, AnUnguardedFaultStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ [[maybe_unused]] char c = *Forbidden(); }, "");
}

// Starts the probe (fault_signal_probe.cpp) in mode, sends it the signal once
// it is ready and returns its wait status.
int StatusOfProbeSentSignal(const char* mode, int signal_number) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(FAULT_SIGNAL_PROBE, FAULT_SIGNAL_PROBE, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy of the write end closed, a probe that dies early gives end of file here
  // instead of a read that never returns.
  close(out[1]);
  char ready[6] = {};
  const bool is_ready = read(out[0], ready, sizeof(ready)) == 6 && std::memcmp(ready, "ready\n", 6) == 0;
  close(out[0]);
  // A probe that did not get ready is sent nothing but is still waited for, so its own exit
  // status, such as 127 after a failed execl, reaches the caller.
  if (is_ready) kill(pid, signal_number);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(SentFaultSignals, EndTheProcessByThatSignalInsideAGuardOrOutside) {
  for (const char* mode : {"armed", "unarmed"})
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
      const int status = StatusOfProbeSentSignal(mode, signal_number);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
          << mode << ", " << strsignal(signal_number) << ": status " << status;
    }
}

TEST(SentFaultSignals, GoToTheHandlerInstalledBeforeAndLeaveTheGuardArmed) {
  for (const int signal_number : {SIGSEGV, SIGFPE}) {
    const int status = StatusOfProbeSentSignal("chained", signal_number);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << strsignal(signal_number) << ": status " << status;
  }
}

}  // namespace

}  // namespace morvane
