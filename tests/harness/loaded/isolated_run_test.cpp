// The runner of work in a process of its own, on work that misbehaves the
// way loaded code can: whatever the child does, the runner returns a result
// that says what happened, never raises, and leaves no process behind.
#include "harness/loaded/isolated_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/case_name.h"
#include "platform/errors.h"

namespace morvane {

namespace {

// Runs small pieces of work through RunInOwnProcess and compares the returned ChildResult with
// what each piece did. A table of cases feeds one parameterised test, and separate tests cover the
// check number, the captured output, inherited descriptors and malformed messages. Work that calls
// EndLoadingInChild marks the point where loading ends. What happens before it is reported as
// loading or as the harness's own doing, and what happens after it counts against the loaded code.
ChildMessage Message(const std::string& text) {
  ChildMessage message;
  message.PutText(text);
  return message;
}

struct Misbehaviour {
  const char* what;
  std::function<ChildMessage()> work;
  const char* reason;  // null: delivered
  // Compared with Failure.Blame only when a reason is expected. It is false where the harness
  // itself raised and true for faults laid on the loaded code.
  bool blame;
};

class RunInOwnProcessCase : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(RunInOwnProcessCase, SaysWhatTheChildDid) {
  const Misbehaviour& c = GetParam();
  // The limit of 2 seconds is also the figure in the reason expected of the case that hangs, so
  // the two must change together.
  const ChildResult result = RunInOwnProcess(c.work, 2);
  if (!c.reason) {
    ASSERT_TRUE(result.Delivered) << result.Failure.Reason;
    EXPECT_EQ(ChildMessageReader(result.Message).Text(), "done");
    return;
  }
  EXPECT_FALSE(result.Delivered);
  // rfind from position 0 finds only a match at the very start, so a case may give just the
  // beginning of the reason, as the unaligned tcache one does.
  EXPECT_EQ(result.Failure.Reason.rfind(c.reason, 0), 0u) << result.Failure.Reason;
  EXPECT_EQ(result.Failure.Blame, c.blame) << result.Failure.Reason;
}

// A record frame of the right kind whose nonce no child of this run had.
void WriteForgedFrame() {
  const uint64_t frame[4] = {0x3143455256524F4DULL, 42, 0, 0};
  // Starts at 3 to leave the standard streams alone, since bytes written there would be reported
  // as output. Writes to descriptors that are not open fail, and that is ignored.
  for (int fd = 3; fd < 1024; ++fd) (void)!write(fd, frame, sizeof(frame));
}

// A child whose loaded code aborts as the C library does: its message on
// standard error, then abort().
std::function<ChildMessage()> AbortsSaying(const char* message) {
  // The return type is spelled out because the body never returns a value and would otherwise be
  // deduced as void.
  return [message]() -> ChildMessage {
    EndLoadingInChild();
    std::fputs(message, stderr);
    std::abort();
  };
}

const Misbehaviour kCases[] = {
    {"delivers", [] { return Message("done"); }, nullptr, false},
    {"prints before loading anything", [] {
       std::printf("a line of the harness\n");
       return Message("done");
     },
     nullptr, false},
    {"prints after loading", [] {
       EndLoadingInChild();
       // 21 characters and the newline make the 22 bytes in the expected reason.
       std::printf("a line of the routine\n");
       return Message("done");
     },
     "wrote 22 bytes to standard output or standard error", true},
    {"raises in the harness", []() -> ChildMessage { throw std::runtime_error("boom"); },
     "raised in the harness of its process before its library was loaded: boom", false},
    {"sends a record too large", [] { return Message(std::string((64 << 20) + 1, 'x')); },
     "sent a record of 67108873 bytes (at most 67108864)", true},
    {"forges a record", [] {
       EndLoadingInChild();
       WriteForgedFrame();
       // Leaves at once, so no genuine record follows the forged one. The return below only gives
       // the lambda its type.
       _exit(0);
       return Message("done");
     },
     "forged a record on the record channel", true},
    {"exits with a record cut short", [] {
       EndLoadingInChild();
       const uint64_t magic = 0x3143455256524F4DULL;
       // Sends 4 of the 8 bytes of the magic, hence "4 bytes" in the reason.
       for (int fd = 3; fd < 1024; ++fd) (void)!write(fd, &magic, 4);
       _exit(0);
       return Message("done");
     },
     "sent a record cut short (4 bytes)", true},
    {"unmasks SSE exceptions", [] {
       EndLoadingInChild();
       // Bits 7 to 12 of MXCSR mask the SSE exceptions, and clearing them lets a floating-point
       // fault raise a signal.
       _mm_setcsr(_mm_getcsr() & ~0x1F80u);
       return Message("done");
     },
     "left SSE exceptions unmasked", true},
    {"rounds towards zero", [] {
       EndLoadingInChild();
       // Both rounding-control bits set (0x6000) select truncation.
       _mm_setcsr(_mm_getcsr() | 0x6000u);
       return Message("done");
     },
     "changed the SSE rounding or denormal mode", true},
    {"leaves the direction flag set", [] {
       EndLoadingInChild();
       asm volatile("std");
       return Message("done");
     },
     "left the direction flag set", true},
    {"leaves a child running", [] {
       EndLoadingInChild();
       // Only the forked process enters the loop. The child itself returns a message normally, yet
       // the result must still be a failure.
       if (fork() == 0)
         for (;;) pause();
       return Message("done");
     },
     "left 1 child process running", true},
    {"hangs", [] {
       EndLoadingInChild();
       for (;;) pause();
       return Message("done");
     },
     "did not finish within the time limit of 2 s (--time-limit)", true},
    {"replaces the record's descriptor", [] {
       EndLoadingInChild();
       // Makes each of these descriptors a copy of standard error, the one that carries the record
       // included.
       for (int fd = 3; fd < 1024; ++fd) dup2(2, fd);
       return Message("done");
     },
     "replaced the descriptor of its record", true},
    // What the C library prints as it aborts tells heap damage from other aborts.
    {"aborts as realloc does on a damaged heap", AbortsSaying("realloc(): invalid next size\n"),
     "damaged the heap: the process aborted after its call (\"realloc(): invalid next size\")", true},
    {"aborts as malloc does on a damaged cached block", AbortsSaying("malloc(): unaligned tcache chunk detected\n"),
     "damaged the heap: the process aborted after its call", true},
    {"aborts on a failed assertion", AbortsSaying("routine.c:12: replace: Assertion `n > 0' failed.\n"),
     "the process aborted after its call (\"routine.c:12: replace: Assertion `n > 0' failed.\")", true},
    {"kills its process group", [] {
       EndLoadingInChild();
       // Pid 0 addresses the caller's whole process group, so this test survives only if the child
       // is in a different group from it.
       kill(0, SIGKILL);
       return Message("done");
     },
     "was ended by signal SIGKILL (Killed) after its call", true},
    {"kills the process that watches it", [] {
       EndLoadingInChild();
       // The parent here is the watching process, not the test, as the expected reason shows. The
       // child then waits forever, so it never reports a result itself.
       kill(getppid(), SIGKILL);
       for (;;) pause();
       return Message("done");
     },
     "the process that watched its process was ended by signal SIGKILL (Killed)", true},
};
INSTANTIATE_TEST_SUITE_P(Children, RunInOwnProcessCase, ::testing::ValuesIn(kCases), NameOf<Misbehaviour>);

TEST(RunInOwnProcess, TellsTheCheckTheChildWasInAndWhatItPrinted) {
  const ChildResult result = RunInOwnProcess(
      [] {
        std::printf("loading\n");
        EndLoadingInChild();
        *CheckInProgressInChild() = 7;
        std::fprintf(stderr, "checking\n");
        // _exit does not flush stdio buffers, so anything still held there would be lost.
        std::fflush(nullptr);
        _exit(9);
        return Message("done");
      },
      20);
  // The check number arrives although the child ended without returning a message.
  EXPECT_EQ(result.Check, 7u);
  EXPECT_EQ(result.Failure.Reason, "ended its process with _exit(9) after its call");
  EXPECT_EQ(result.WhileLoading.Text, "loading\n");
  EXPECT_EQ(result.DuringWork.Text, "checking\n");
  EXPECT_EQ(OutputNotice("NAME", "during its validation", result.DuringWork),
            "NAME wrote 9 bytes to standard output or standard error during its validation:\nchecking");
}

// The child gets none of the parent's open files: loaded code that writes to
// every descriptor reaches only its own.
TEST(RunInOwnProcess, TheChildHasNoneOfTheParentsDescriptors) {
  // An array rather than a pointer to a literal, because mkstemp writes the chosen name into it.
  char path[] = "/tmp/morvane-descriptor-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const ChildResult result = RunInOwnProcess(
      [&] {
        EndLoadingInChild();
        ChildMessage message;
        // The descriptor's number is known in the child but should not be open there, so write
        // gives -1, which travels back as the message.
        message.PutNumber(write(file, "x", 1));
        return message;
      },
      20);
  ASSERT_TRUE(result.Delivered) << result.Failure.Reason;
  EXPECT_EQ(ChildMessageReader(result.Message).Number(), -1);
  // An end offset of 0 confirms from the parent's side that the byte never reached the file.
  EXPECT_EQ(lseek(file, 0, SEEK_END), 0);
  close(file);
  unlink(path);
}

TEST(ChildMessageReader, RefusesWhatTheMessageCannotHold) {
  ChildMessage message;
  message.PutNumber(3);
  message.PutNumber(1);
  ChildMessageReader reader(message.Bytes());
  EXPECT_THROW(reader.Count(), Exception);  // three numbers announced, one there
  ChildMessage text;
  // Read as a text, this number is a length of 1000 with no bytes behind it.
  text.PutNumber(1000);
  EXPECT_THROW(ChildMessageReader(text.Bytes()).Text(), Exception);
}

}  // namespace

}  // namespace morvane
