// Result-file appends against what happens outside one call: other writers,
// kills at any step, leftovers of dead writers, files of a gigabyte.
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "platform/text_file.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public TemporaryFolderTest {};

// Both children wait on one pipe so that their appends overlap as much as possible. Each block
// carries its writer and round, which lets the parent tell a lost block from a doubled one.
TEST_F(FileReplacementTest, TwoProcessesAppendingAtOnceKeepEveryBlock) {
  constexpr int kRounds = 25;
  const std::string path = PathOf("result.txt");
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A write end left open in the child would keep its own read from ever seeing end of file.
      close(gate[1]);
      char start = 0;
      if (read(gate[0], &start, 1) != 0) _exit(2);  // the gate opens when the parent closes it
      std::ostringstream notices;
      try {
        for (int round = 0; round < kRounds; ++round)
          AppendLines(path, {"writer " + std::to_string(writer) + " round " + std::to_string(round), ""}, notices);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "writer %d: %s\n", writer, error.what());
        _exit(1);
      }
      // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
      // the test process.
      _exit(0);
    }
    writers.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // both writers start now
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  const std::vector<std::string> lines = LoadLines(path);
  // Each append adds a text line and an empty one: 2 lines, 2 writers and 25 rounds make 100.
  EXPECT_EQ(lines.size(), 2u * 2 * kRounds);
  for (int writer = 0; writer < 2; ++writer)
    for (int round = 0; round < kRounds; ++round) {
      const std::string block = "writer " + std::to_string(writer) + " round " + std::to_string(round);
      // A count of 0 means that one writer replaced the file from a copy older than the other's
      // append.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), block), 1) << block;
    }
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"result.txt"});
}

TEST_F(FileReplacementTest, AWriterKeptWaitingSaysSoAfterASecondAndThenAppends) {
  struct Case { std::chrono::milliseconds held; bool told; };
  // The two holding times lie on either side of the one-second mark, so the first append must stay
  // silent and the second must report the wait.
  const Case cases[] = {{std::chrono::milliseconds(200), false}, {std::chrono::milliseconds(1400), true}};
  for (const Case& c : cases) {
    const std::string path = PathOf("result.txt");
    Write(path, "old\r\n");
    OwnedDescriptor folder(open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
    // flock locks belong to an open file description, so this one also keeps out a lock taken
    // through another open of the folder in the same process.
    ASSERT_EQ(flock(folder.Get(), LOCK_EX), 0);  // another writer, as far as the append can tell
    std::ostringstream notices;
    std::string failure;
    // An exception leaving the thread's function would call std::terminate. The text is carried
    // out in failure instead, and it and notices are read only after the join.
    std::thread writer([&] {
      try {
        AppendLines(path, {"new"}, notices);
      } catch (const std::exception& error) {
        failure = error.what();
      }
    });
    std::this_thread::sleep_for(c.held);
    EXPECT_EQ(Read(path), "old\r\n") << "written while another writer held the lock";
    ASSERT_EQ(flock(folder.Get(), LOCK_UN), 0);
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Read(path), "old\r\nnew\r\n");
    const std::string told = notices.str();
    EXPECT_EQ(told.find("Waiting for another writer") != std::string::npos, c.told) << told;
    EXPECT_EQ(told.find("\"" + path + "\"") != std::string::npos, c.told) << told;
  }
}

// Where the kill_step observer kills the process.
TReplacementStep kill_step = TReplacementStep::FolderLocked;

// For each step a child is killed right after reaching it, then the parent checks the file and
// appends once more. Only the rename makes the block visible, so each earlier step must leave the
// old content.
TEST_F(FileReplacementTest, AWriterKilledAfterAnyStepLeavesTheOldFileOrTheWholeBlockAndNoLitter) {
  struct Case { TReplacementStep step; bool block_landed; };
  const Case cases[] = {
      {TReplacementStep::FolderLocked, false},     {TReplacementStep::TemporaryOpened, false},
      {TReplacementStep::OldContentCopied, false}, {TReplacementStep::NewContentWritten, false},
      {TReplacementStep::Flushed, false},          {TReplacementStep::Linked, false},
      {TReplacementStep::Renamed, true},
  };
  const std::string path = PathOf("result.txt");
  const std::string old = "old\r\n\r\n";
  for (const Case& c : cases) {
    const int step = static_cast<int>(c.step);
    Write(path, old);
    // Set before the child starts, so that the observer running there sees this round's step.
    kill_step = c.step;
    const int status = RunInChild([&] {
      SetReplacementStepObserver([](TReplacementStep reached) {
        // SIGKILL cannot be caught, so no destructor or handler of the writer gets to tidy up.
        if (reached == kill_step) raise(SIGKILL);
      });
      AppendLines(path, {"block", ""});
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step << ": status " << status;
    const std::string after_kill = c.block_landed ? old + "block\r\n\r\n" : old;
    EXPECT_EQ(Read(path), after_kill) << "step " << step;

    // This append shows that the dead writer's lock is gone, and it clears what that writer left.
    // The folder is therefore listed only afterwards. After a kill at Renamed the file reads old,
    // block, next; after the other steps old, next.
    AppendLines(path, {"next"});
    EXPECT_EQ(Read(path), after_kill + "next\r\n") << "step " << step;
    EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"result.txt"}) << "step " << step;
  }
}

// An interrupt or termination asked for while the new content has a temporary
// name ends the process only once it is renamed: the whole block and no litter,
// without waiting for the next writer.
int termination_signal = SIGTERM;

TEST_F(FileReplacementTest, ATerminationAskedForWhileTheNewContentIsNamedWaitsForTheRename) {
  const std::string path = PathOf("result.txt");
  const std::string old = "old\r\n\r\n";
  for (const int signal : {SIGINT, SIGTERM}) {
    Write(path, old);
    kill_step = TReplacementStep::Linked;
    termination_signal = signal;
    const int status = RunInChild([&] {
      // The default action is set so that the signal ends the child even if the test process
      // ignores it or has a handler for it.
      std::signal(signal, SIG_DFL);
      SetReplacementStepObserver([](TReplacementStep reached) {
        // The signal is raised at Linked, before the rename. The checks below need both halves:
        // the child ends by this very signal, so it was not lost, and the block is in the file, so
        // it was held back until the rename.
        if (reached == kill_step) raise(termination_signal);
      });
      AppendLines(path, {"block", ""});
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(Read(path), old + "block\r\n\r\n") << signal;
    EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"result.txt"}) << signal;
  }
}

// Under the folder's lock every temporary file of ours is a dead writer's,
// whatever its pid; files that only look alike are someone else's.
TEST_F(FileReplacementTest, OnlyTemporaryFilesOfOurOwnKindAreRemoved) {
  // The parent's pid belongs to a running process, so a cleanup that spared files of live pids
  // would leave this one behind.
  const std::string live_pid = std::to_string(getppid());
  // Each name misses the pattern in one place: no pid, no leading dot, a letter in the pid,
  // another ending.
  const std::vector<std::string> kept = {".result.txt.morvane-tmp", "result.txt.12.morvane-tmp",
                                         ".result.txt.12a.morvane-tmp", ".result.txt.12.tmp"};
  for (const std::string& name : kept) Write(PathOf(name), "x");
  Write(PathOf(".result.txt." + live_pid + ".morvane-tmp"), "x");
  // A leftover for another result file in the same folder goes too, as the lock covers the whole
  // folder.
  Write(PathOf(".other.txt.7.morvane-tmp"), "x");
  AppendLines(PathOf("result.txt"), {"new"});
  std::vector<std::string> expected = kept;
  expected.push_back("result.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(dir_), expected);
}

// The old content is streamed: a 1 GiB file needs no more memory than a tiny
// one (peak RSS of two children forked from the same state).
TEST_F(FileReplacementTest, AppendingToAGigabyteFileNeedsNoMoreMemoryThanASmallOne) {
  constexpr off_t kSize = off_t{1} << 30;
  struct statvfs disk {};
  ASSERT_EQ(statvfs(dir_.c_str(), &disk), 0);
  // The old file and its replacement exist side by side until the rename, so two full sizes are
  // needed; the third is a margin.
  if (static_cast<double>(disk.f_bavail) * disk.f_frsize < 3.0 * kSize) GTEST_SKIP() << "no room for two 1 GiB files";
  const std::string big = PathOf("big.txt");
  const std::string small = PathOf("small.txt");
  const std::string tail = "old\r\n";
  {
    OwnedDescriptor file(open(big.c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(file);
    // Writing only the last 5 bytes, at offset 1073741819, gives the file its full size with a
    // hole before them that reads as zeros, so setting it up is quick.
    ASSERT_EQ(pwrite(file.Get(), tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
  }
  Write(small, tail);
  rusage small_usage{}, big_usage{};
  const auto append_to = [](const std::string& path) {
    return [path] {
      AppendLines(path, {"new"});
      return 0;
    };
  };
  ASSERT_EQ(RunInChild(append_to(small), &small_usage), 0);
  ASSERT_EQ(RunInChild(append_to(big), &big_usage), 0);
  // Linux reports ru_maxrss in KiB, so the allowed difference is 64 MiB, far below the 1 GiB that
  // holding the old content in memory would take.
  EXPECT_LT(big_usage.ru_maxrss - small_usage.ru_maxrss, 64 * 1024)
      << "KiB: " << big_usage.ru_maxrss << " against " << small_usage.ru_maxrss;
  // The 5 bytes added are "new" and its CR LF.
  EXPECT_EQ(fs::file_size(big), static_cast<uintmax_t>(kSize) + 5);
  std::ifstream file(big, std::ios::binary);
  // Starting 5 bytes before the old end and reading 10 shows the old last line and the new one
  // joined without a gap.
  file.seekg(kSize - static_cast<off_t>(tail.size()));
  std::string end(tail.size() + 5, '\0');
  file.read(end.data(), static_cast<std::streamsize>(end.size()));
  EXPECT_EQ(end, tail + "new\r\n");
}

}  // namespace

}  // namespace morvane
