/*
 * Tests how a forked worker hands one framed record to its parent, and how the parent watches it.
 * RecordReceiver is first fed bytes with no process involved; then RunWatchedChild forks workers
 * that write, hang, fork or exit, and both its result and the receiver are checked. The last tests
 * cover ForkPause, which holds back forks while a thread has one. The worker lambdas run in the
 * child, where a failed expectation would not reach the test, so they report by record, output or
 * exit status.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace morvane {

namespace {

constexpr uint64_t kNonce = 0x1234567890ABCDEFULL;

// A frame ends up complete, refused with a fault, or unfinished. At most one of the two texts is
// set, and both are empty for a whole frame and when nothing came.
struct FrameCase {
  const char* what;
  std::function<std::string()> bytes;
  bool complete;
  std::string fault;       // why the frame is refused, empty when it is not
  std::string incomplete;  // why an unfinished frame is none
};

std::string Damaged(std::string frame, size_t at) {
  frame[at] = static_cast<char>(frame[at] ^ 0x01);
  return frame;
}

TEST(RecordReceiver, TakesOneWholeFrameAndRefusesEverythingElse) {
  const std::string message = "the record";
  const std::string frame = RecordFrame(kNonce, message);
  // Wrong bytes are a fault only once there are enough to judge: 24 are refused, while 4 merely
  // leave the record incomplete. Fed one at a time the fault still speaks of 24 bytes, so the
  // verdict does not come earlier.
  const FrameCase cases[] = {
      {"a whole frame", [&] { return frame; }, true, "", ""},
      {"nothing at all", [] { return std::string(); }, false, "", ""},
      {"a frame cut short", [&] { return frame.substr(0, frame.size() - 1); }, false, "",
       "sent a record cut short (" + std::to_string(frame.size() - 1) + " bytes)"},
      {"bytes that are no frame", [] { return std::string(24, 'x'); }, false,
       "wrote to the record channel (24 bytes that are no record)", ""},
      {"a few bytes that are no frame", [] { return std::string("oops"); }, false, "",
       "wrote to the record channel (4 bytes that are no record)"},
      {"another nonce", [&] { return RecordFrame(kNonce + 1, message); }, false,
       "forged a record on the record channel", ""},
      {"a changed message", [&] { return Damaged(frame, 3 * sizeof(uint64_t)); }, false,
       "damaged its record (the checksum does not match)", ""},
      {"a byte after the frame", [&] { return frame + "!"; }, false, "wrote to the record channel after its record",
       ""},
      {"a length beyond the limit",
       [&] {
         // The length is the third 8-byte word, at bytes 16 to 23. One more than the limit is
         // refused on the announced length alone, as the message behind it is still ten bytes
         // long.
         std::string oversized = frame;
         const uint64_t length = kMaxRecordBytes + 1;
         std::memcpy(oversized.data() + 2 * sizeof(uint64_t), &length, sizeof(length));
         return oversized;
       },
       false, "sent a record of " + std::to_string(kMaxRecordBytes + 1) + " bytes (at most " +
                  std::to_string(kMaxRecordBytes) + ")",
       ""},
  };
  for (const FrameCase& c : cases)
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byte_by_byte ? ", byte by byte" : ", in one piece"));
      // A pipe may deliver a frame in pieces of any size, so both ways of feeding must end the
      // same.
      RecordReceiver receiver(kNonce);
      const std::string bytes = c.bytes();
      if (byte_by_byte)
        for (const char byte : bytes) receiver.Take(&byte, 1);
      else
        receiver.Take(bytes.data(), bytes.size());
      EXPECT_EQ(receiver.Complete(), c.complete);
      EXPECT_EQ(receiver.Refused(), !c.fault.empty());
      EXPECT_EQ(receiver.Fault(), c.fault);
      if (c.complete) {
        EXPECT_EQ(receiver.Message(), message);
      } else if (c.fault.empty()) {
        EXPECT_EQ(receiver.Incomplete(), c.incomplete);
      }
    }
}

// Runs in the worker. It leaves with _exit, which skips exit handlers and does not flush buffers
// copied from the parent; status 9 tells a failed print from the 8 of a failed record.
void Print(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) < 0) _exit(9);
}

// A time limit no worker here comes near.
constexpr double kPlentyOfSeconds = 30;

TEST(WatchedChild, DeliversItsRecordAndKeepsTheTwoCapturesApart) {
  RecordReceiver record(DrawRecordNonce());
  const WatchedChildEnd end = RunWatchedChild(
      [](const WorkerChannels& channels) {
        Print(1, "setting up\n");
        // Until here descriptor 1 leads to the set-up capture. From now on both standard streams
        // go to the work capture, which is why text written to 2 is expected there.
        dup2(channels.WorkOutput, 1);
        dup2(channels.WorkOutput, 2);
        Print(2, "working\n");
        _exit(WriteRecordFrame(channels, "done") ? 0 : 8);
      },
      record, kPlentyOfSeconds);
  EXPECT_TRUE(end.InTime);
  ASSERT_TRUE(end.WorkerEnded);
  EXPECT_TRUE(WIFEXITED(end.WorkerStatus) && WEXITSTATUS(end.WorkerStatus) == 0) << end.WorkerStatus;
  ASSERT_TRUE(record.Complete()) << record.Fault() << record.Incomplete();
  EXPECT_EQ(record.Message(), "done");
  EXPECT_EQ(end.SetUp.Text, "setting up\n");
  EXPECT_EQ(end.Work.Text, "working\n");
  EXPECT_EQ(end.LeftRunning, 0);
}

TEST(WatchedChild, InheritsNoDescriptorButItsOwn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // without close-on-exec: a fork alone keeps it
  RecordReceiver record(DrawRecordNonce());
  RunWatchedChild(
      [&](const WorkerChannels& channels) {
        // F_GETFD fails on a number that is not open. The worker has to ask, since the parent's
        // copies stay open.
        const bool closed = fcntl(fds[0], F_GETFD) < 0 && fcntl(fds[1], F_GETFD) < 0;
        _exit(WriteRecordFrame(channels, closed ? "closed" : "open") ? 0 : 8);
      },
      record, kPlentyOfSeconds);
  // Closed only after the worker has looked: closed before the fork, there would be nothing to
  // inherit and the test would show nothing.
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(record.Complete());
  EXPECT_EQ(record.Message(), "closed");
}

TEST(WatchedChild, AWorkerPastItsTimeIsKilled) {
  RecordReceiver record(DrawRecordNonce());
  const WatchedChildEnd end = RunWatchedChild(
      [](const WorkerChannels&) {
        // pause returns after a handled signal, hence the loop. This worker never ends by itself.
        for (;;) pause();
      },
      record, 0.2);
  EXPECT_FALSE(end.InTime);
  ASSERT_TRUE(end.WorkerEnded);
  EXPECT_TRUE(WIFSIGNALED(end.WorkerStatus) && WTERMSIG(end.WorkerStatus) == SIGKILL) << end.WorkerStatus;
  EXPECT_FALSE(record.Complete());
}

TEST(WatchedChild, ProcessesTheWorkerLeavesAreKilledAndCounted) {
  RecordReceiver record(DrawRecordNonce());
  const WatchedChildEnd end = RunWatchedChild(
      [](const WorkerChannels& channels) {
        // The second process never ends and holds copies of the worker's descriptors, so a runner
        // that waited for end of file on them would run into the time limit.
        if (fork() == 0)
          for (;;) pause();
        _exit(WriteRecordFrame(channels, "done") ? 0 : 8);
      },
      record, kPlentyOfSeconds);
  EXPECT_TRUE(end.InTime);
  EXPECT_TRUE(record.Complete());
  EXPECT_EQ(end.LeftRunning, 1);
}

TEST(WatchedChild, CapturesKeepTheirFirstBytesAndCountAll) {
  RecordReceiver record(DrawRecordNonce());
  const WatchedChildEnd end = RunWatchedChild(
      [](const WorkerChannels&) {
        // More than is kept: all 5000 bytes are counted, but the text stops at kShownOutputBytes,
        // which must not exceed 5000 for this test to hold.
        Print(1, std::string(5000, 'o'));
        _exit(3);
      },
      record, kPlentyOfSeconds);
  ASSERT_TRUE(end.WorkerEnded);
  EXPECT_TRUE(WIFEXITED(end.WorkerStatus) && WEXITSTATUS(end.WorkerStatus) == 3);
  EXPECT_EQ(end.SetUp.Bytes, 5000u);
  EXPECT_EQ(end.SetUp.Text, std::string(kShownOutputBytes, 'o'));
  EXPECT_EQ(end.Work.Bytes, 0u);
}

TEST(WatchedChild, ARecordChannelWrittenWithOtherBytesIsRefusedAndTheWorkerStopped) {
  RecordReceiver record(DrawRecordNonce());
  const WatchedChildEnd end = RunWatchedChild(
      [](const WorkerChannels& channels) {
        // Twenty-four bytes, because fewer could still pass for an unfinished frame. The worker
        // then hangs, so its end by a signal is the runner's doing.
        Print(channels.Record, std::string(24, 'x'));
        for (;;) pause();
      },
      record, kPlentyOfSeconds);
  EXPECT_TRUE(record.Refused());
  EXPECT_EQ(record.Fault(), "wrote to the record channel (24 bytes that are no record)");
  ASSERT_TRUE(end.WorkerEnded);
  EXPECT_TRUE(WIFSIGNALED(end.WorkerStatus));
}

// A fork made by hand, for the gate's tests: the child ends at once; true
// when it was started and reaped.
bool ForkAndReap() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // A failed fork gives -1, which waitpid would take as any child, so the sign is tested first.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
}

TEST(ForkPause, AForkWaitsUntilNoOtherThreadHoldsOne) {
  std::atomic<bool> held{false}, released{false};
  // held is set once the pause exists and released before it ends, so a fork that waited for the
  // end must find released true. ForkAndReap takes no pause of its own; the waiting has to happen
  // in the fork call.
  std::thread holder([&] {
    const ForkPause pause;
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
  });
  while (!held) std::this_thread::yield();
  ASSERT_TRUE(ForkAndReap());
  EXPECT_TRUE(released) << "the fork went ahead while another thread held a pause";
  holder.join();
}

TEST(ForkPause, AWatchedChildLetsOtherThreadsForkWhileItWaits) {
  // The worker waits for this thread's fork: were the fork held off while
  // the runner waits for the worker, the worker would run out of time.
  SharedObjects<std::atomic<bool>> forked(1);
  // Only threads of this process use this flag. The worker is another process and would see just
  // its own copy of such a variable, so forked has to lie in shared memory.
  std::atomic<bool> started{false};
  WatchedChildEnd end;
  RecordReceiver record(DrawRecordNonce());
  std::thread runner([&] {
    started = true;
    end = RunWatchedChild(
        [&](const WorkerChannels& channels) {
          while (!forked[0]) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          _exit(WriteRecordFrame(channels, "done") ? 0 : 8);
        },
        record, 5);
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into its wait
  // Succeeds while the worker is still waiting for the flag set next. Were the two lines swapped,
  // the worker could end first and the test would show nothing.
  EXPECT_TRUE(ForkAndReap());
  forked[0] = true;
  // The runner thread writes end and record, so they may be read only after the join.
  runner.join();
  EXPECT_TRUE(end.InTime);
  EXPECT_TRUE(record.Complete()) << record.Fault() << record.Incomplete();
}

}  // namespace

}  // namespace morvane
