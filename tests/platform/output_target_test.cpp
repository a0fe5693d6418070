// The files a user names for records and charts: what is taken as a file,
// what as a stream, and what is refused before anything runs.
#include "platform/output_target.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

class OutputTargets : public TemporaryFolderTest {};

TEST_F(OutputTargets, WhatIsNoFileToReplaceIsRefusedSayingWhatItIs) {
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  // The link itself lies in an ordinary folder, so only following it shows that its target is in
  // /proc.
  ASSERT_EQ(symlink("/proc/version", PathOf("version-link").c_str()), 0);
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {dir_.string(), "It is a folder."},
      {PathOf("missing/run.json"), "No such file or directory"},
      {PathOf("fifo"), "It is a FIFO that nobody reads."},
      {"/dev/full", "It is a device."},
      {"/dev/null", "It is a device."},
      {"/proc/version", "It lies in /proc, /sys or /dev"},
      {PathOf("version-link"), "It lies in /proc, /sys or /dev"},
      {PathOf(std::string(130000, 'n')), "File name too long"},
      {"", "The name is empty."},
  };
  for (const Case& c : cases) {
    try {
      OutputTarget::Open(c.path);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.path.substr(0, 100) << ": no error";
    } catch (const EFileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_LT(message.size(), 600u) << "a long name is shown cut";
    }
  }
  // Only what the test made is left: a refused name must not create a file or the missing folder.
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"fifo", "version-link"}));
}

// /dev/stdout leads to whatever standard output is: a file there is not
// replaced behind the program's back, and standard output itself carries the
// Report.
TEST_F(OutputTargets, StandardOutputIsNeverATarget) {
  const std::string out = PathOf("out.txt");
  // Remembered to show at the end that the refusals did not put a plain file in place of the
  // system's link.
  const bool was_link = fs::is_symlink("/dev/stdout");
  struct Case {
    // Called inside the child, so the descriptors are opened there and the test's own standard
    // output stays as it is.
    std::function<int()> standard_output;  // a descriptor to make standard output
    const char* says;
  };
  const Case cases[] = {
      {[&] { return open(out.c_str(), O_WRONLY | O_CREAT, 0600); }, "It lies in /proc, /sys or /dev"},
      {[] {
         int fds[2];
         return pipe(fds) == 0 ? fds[1] : -1;
       },
       "It is standard output, which carries the Report."},
  };
  for (const Case& c : cases) {
    const int status = RunInChild([&] {
      dup2(c.standard_output(), STDOUT_FILENO);
      try {
        OutputTarget::Open("/dev/stdout");
        return 1;
      } catch (const EFileError& error) {
        // The child reports through its exit code: 0 for the expected message, 1 if the target was
        // accepted, 2 for a refusal with another message.
        return std::string(error.what()).find(c.says) != std::string::npos ? 0 : 2;
      }
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.says << ": " << status;
  }
  EXPECT_EQ(fs::is_symlink("/dev/stdout"), was_link);
}

TEST_F(OutputTargets, APipeIsAStreamAndAFileIsReplacedThroughItsLinks) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The path lies in /proc, where a regular file is refused, but it leads to a pipe and is
  // therefore taken as a stream.
  const OutputTarget stream = OutputTarget::Open("/proc/self/fd/" + std::to_string(fds[1]));
  EXPECT_TRUE(stream.IsStream());
  stream.Write("streamed");
  char buffer[16] = {};
  // The 8 bytes fit into the pipe's buffer, so one thread can write and then read them. The zeroed
  // rest of the 16-byte buffer ends the string for the comparison below.
  EXPECT_EQ(read(fds[0], buffer, sizeof(buffer)), 8);
  EXPECT_STREQ(buffer, "streamed");
  EXPECT_TRUE(stream.SameAs(OutputTarget::Open("/proc/self/fd/" + std::to_string(fds[1]))));
  close(fds[0]);
  close(fds[1]);

  fs::create_directory(dir_ / "kept");
  // The relative target counts from the folder that holds the link, so run.json leads to
  // kept/run.json there, whatever the working directory is.
  ASSERT_EQ(symlink("kept/run.json", PathOf("run.json").c_str()), 0);
  const OutputTarget file = OutputTarget::Open(PathOf("run.json"));
  EXPECT_FALSE(file.IsStream());
  EXPECT_EQ(file.Path(), PathOf("kept/run.json"));
  // This spelling goes through kept and back to the link, so comparing path texts would not
  // recognise the file.
  EXPECT_TRUE(file.IsFile(PathOf("kept/../run.json")));
  EXPECT_TRUE(file.SameAs(OutputTarget::Open(PathOf("kept/run.json"))));
  EXPECT_FALSE(file.SameAs(OutputTarget::Open(PathOf("other.json"))));
  file.Write("{}\n");
  // Renaming new content over the link's own name would turn it into a plain file and leave
  // kept/run.json without the content.
  EXPECT_TRUE(fs::is_symlink(PathOf("run.json")));
  EXPECT_EQ(ReadBytes(PathOf("kept/run.json")), "{}\n");
}

TEST_F(OutputTargets, AFolderOfChartsIsCheckedWithTheFilesInIt) {
  // Neither new nor new/charts exists yet, and the check still accepts the path and returns it.
  EXPECT_EQ(CheckOutputFolder(PathOf("new/charts"), {"totals.png"}), PathOf("new/charts"));
  EXPECT_FALSE(fs::exists(PathOf("new")));  // made when the charts are written
  fs::create_directory(dir_ / "charts");
  // The folder itself is fine here; the FIFO under the name of a chart is what makes the check
  // fail.
  ASSERT_EQ(mkfifo(PathOf("charts/totals.png").c_str(), 0600), 0);
  EXPECT_THROW(CheckOutputFolder(PathOf("charts"), {"totals.png"}), EFileError);
  WriteBytes(PathOf("file"), "");
  EXPECT_THROW(CheckOutputFolder(PathOf("file"), {"totals.png"}), EFileError);
  // A plain file higher up in the path is refused as well, since no folder can be made below it.
  EXPECT_THROW(CheckOutputFolder(PathOf("file/charts"), {"totals.png"}), EFileError);
  EXPECT_THROW(CheckOutputFolder("/proc/self", {"totals.png"}), EFileError);
  // The name new is missing from the list, so none of the checks created anything.
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"charts", "file"}));
}

}  // namespace

}  // namespace morvane
