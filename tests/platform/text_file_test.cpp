#include "platform/file_replacement.h"
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "support/child_process.h"
#include "support/file_size_limit.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

class TextFile : public TemporaryFolderTest {};

// Sets the umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

TEST_F(TextFile, LinesEndInCrLfCrOrLf) {
  struct Case { std::string bytes; std::vector<std::string> lines; };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb\r\n\r\n", {"a", "", "b", ""}},  // empty lines before the end are kept
      {"", {}},
      {"\n", {""}},
  };
  for (const Case& c : cases) {
    WriteBytes(PathOf("in.txt"), c.bytes);
    EXPECT_EQ(LoadLines(PathOf("in.txt")), c.lines) << c.bytes;
  }
}

TEST_F(TextFile, SavedLinesEndInCrLfAndReadBackTheSame) {
  const std::vector<std::string> lines = {"header", "a\tb", "", "\xE9t\xE9"};
  SaveLines(PathOf("out.txt"), lines);
  EXPECT_EQ(ReadBytes(PathOf("out.txt")), "header\r\na\tb\r\n\r\n\xE9t\xE9\r\n");
  EXPECT_EQ(LoadLines(PathOf("out.txt")), lines);
}

TEST_F(TextFile, AnUnwritableDirectoryRaisesAFileError) {
  EXPECT_THROW(SaveLines(PathOf("no-such-dir/out.txt"), {"x"}), EFileError);
}

// A full disk, simulated with the file-size limit (which binds root as well):
// the write of the new text fails half-way.
TEST_F(TextFile, AWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
  WriteBytes(PathOf("old.txt"), "old block\r\n");
  {
    const FileSizeLimit full_disk(64);
    EXPECT_THROW(SaveLines(PathOf("old.txt"), std::vector<std::string>(100, "a line that will not fit")), EFileError);
  }
  EXPECT_EQ(ReadBytes(PathOf("old.txt")), "old block\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

TEST_F(TextFile, AppendedLinesFollowTheOldBytesUnchanged) {
  struct Case { const char* name; bool exists; std::string old_bytes; std::string expected; };
  const std::string block = "h\r\n\r\n";
  const Case cases[] = {
      {"no file yet", false, "", block},
      {"empty file", true, "", block},
      {"written by this program", true, "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n" + block},
      {"LF line ends stay", true, "a\nb\n", "a\nb\n" + block},
      {"CR line ends stay", true, "a\rb\r", "a\rb\r" + block},
      {"a last line without a line end gets CR LF", true, "a\r\nb", "a\r\nb\r\n" + block},
      {"a zero byte is an ordinary character", true, std::string("a\0b", 3), std::string("a\0b", 3) + "\r\n" + block},
  };
  for (const Case& c : cases) {
    const std::string path = PathOf("result.txt");
    fs::remove(path);
    if (c.exists) Write(path, c.old_bytes);
    std::ostringstream notices;
    AppendLines(path, {"h", ""}, notices);
    EXPECT_EQ(Read(path), c.expected) << c.name;
    EXPECT_EQ(notices.str(), "") << c.name;
    EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"result.txt"}) << c.name;
  }
}

// Both ways of writing a file refuse the same things.
const std::pair<const char*, std::function<void(const std::string&)>> kWriters[] = {
    {"append", [](const std::string& path) { AppendLines(path, {"new"}); }},
    {"save", [](const std::string& path) { SaveLines(path, {"new"}); }},
};

// Tests run as root, whom the kernel lets write anything: the mode bits
// still have to keep the file as it is.
TEST_F(TextFile, AFileOrFolderWithoutWriteBitsIsLeftAsItWas) {
  struct Case { const char* name; mode_t file_mode; mode_t folder_mode; const char* named_in_message; };
  const Case cases[] = {
      {"read-only file", 0444, 0755, "mode 0444"},
      {"read-only folder", 0644, 0555, "mode 0555"},
  };
  for (const Case& c : cases) {
    for (const auto& [how, write] : kWriters) {
      const fs::path folder = dir_ / (std::string(how) + "-" + std::to_string(c.file_mode));
      fs::create_directory(folder);
      const std::string path = (folder / "result.txt").string();
      Write(path, "old\r\n");
      ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
      ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
      try {
        write(path);
        ADD_FAILURE() << c.name << ", " << how << ": no error";
      } catch (const EFileError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.named_in_message), std::string::npos) << message;
      }
      EXPECT_EQ(Read(path), "old\r\n") << c.name << ", " << how;
      EXPECT_EQ(ModeOf(path), c.file_mode) << c.name << ", " << how;
      EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"result.txt"}) << c.name << ", " << how;
    }
  }
}

// What the kernel refuses another user is refused too: a file of root's with
// mode 0644, in a folder everyone may write, for the user nobody.
TEST_F(TextFile, AFileAnotherUserOwnsIsLeftAsItWas) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const std::string path = PathOf("result.txt");
  Write(path, "old\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  for (const auto& [how, write] : kWriters) {
    const int status = RunInChild([&, write = write] {
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 2;
      try {
        write(path);
      } catch (const EFileError& error) {
        return std::string(error.what()).find(path) != std::string::npos ? 0 : 3;
      }
      return 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << how << ": status " << status;
    EXPECT_EQ(Read(path), "old\r\n") << how;
    EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"result.txt"}) << how;
  }
}

TEST_F(TextFile, ANewFileGets0666LessTheUmaskAndAReplacedOneKeepsItsMode) {
  struct Case { mode_t mask; mode_t new_mode; };
  const Case cases[] = {{077, 0600}, {022, 0644}, {002, 0664}};
  for (const Case& c : cases) {
    for (const auto& [how, write] : kWriters) {
      const ScopedUmask mask(c.mask);
      const std::string path = PathOf(std::string(how) + std::to_string(c.mask));
      write(path);
      EXPECT_EQ(ModeOf(path), c.new_mode) << how << ", umask 0" << std::oct << c.mask;
      ASSERT_EQ(chmod(path.c_str(), 0604), 0);  // no umask gives this
      write(path);
      EXPECT_EQ(ModeOf(path), 0604u) << how << ", umask 0" << std::oct << c.mask;
    }
  }
}

// A full disk while the old content is copied.
TEST_F(TextFile, AnAppendThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
  const std::string old(4096, 'x');
  Write(PathOf("old.txt"), old);
  try {
    const FileSizeLimit full_disk(1024);
    AppendLines(PathOf("old.txt"), {"new"});
    ADD_FAILURE() << "no error";
  } catch (const EFileError& error) {
    EXPECT_NE(std::string(error.what()).find(PathOf("old.txt")), std::string::npos) << error.what();
  }
  EXPECT_EQ(Read(PathOf("old.txt")), old);
  EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"old.txt"});
}

// A result file the user made a link is updated through the link: the link
// stays, its target (at the end of a chain of links, relative ones read from
// their own folder) is replaced, and a target that is missing is created.
TEST_F(TextFile, ASymbolicLinkIsWrittenThroughItsTargetReplaced) {
  fs::create_directory(dir_ / "kept");
  WriteBytes(PathOf("kept/results.txt"), "old block\r\n\r\n");
  ASSERT_EQ(symlink("kept/results.txt", PathOf("middle.txt").c_str()), 0);
  ASSERT_EQ(symlink(PathOf("middle.txt").c_str(), PathOf("result.txt").c_str()), 0);
  AppendLines(PathOf("result.txt"), {"new block", ""});
  EXPECT_TRUE(fs::is_symlink(PathOf("result.txt")));
  EXPECT_TRUE(fs::is_symlink(PathOf("middle.txt")));
  EXPECT_EQ(ReadBytes(PathOf("kept/results.txt")), "old block\r\n\r\nnew block\r\n\r\n");
  EXPECT_EQ(ReplacedPath(PathOf("result.txt")), PathOf("kept/results.txt"));

  ASSERT_EQ(symlink("kept/new.txt", PathOf("dangling.txt").c_str()), 0);
  SaveLines(PathOf("dangling.txt"), {"made"});
  EXPECT_EQ(ReadBytes(PathOf("kept/new.txt")), "made\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("dangling.txt")));

  // A link to what is no regular file is refused like that file itself.
  ASSERT_EQ(symlink(PathOf("kept").c_str(), PathOf("folder.txt").c_str()), 0);
  EXPECT_THROW(SaveLines(PathOf("folder.txt"), {"x"}), EFileError);
  EXPECT_THROW(CheckReplaceable(PathOf("folder.txt")), EFileError);
  EXPECT_TRUE(fs::is_directory(PathOf("kept")));
}

// What a replacement would refuse is refused before any work is done, and
// the check leaves nothing behind.
TEST_F(TextFile, CheckReplaceableRefusesWhatAReplacementWould) {
  ASSERT_EQ(mkfifo(PathOf("fifo.txt").c_str(), 0600), 0);
  fs::create_directory(dir_ / "locked");
  chmod(PathOf("locked").c_str(), 0500);
  struct Case {
    std::string path;
    const char* says;
  };
  const Case refused[] = {
      {PathOf("fifo.txt"), "It is not a regular file."},
      {PathOf("missing/x.txt"), "No such file or directory"},
      {PathOf(std::string(300, 'n')), "File name too long"},
      {PathOf(std::string(250, 'n')), "File name too long"},  // the file may be, its temporary name may not
  };
  for (const Case& c : refused) {
    try {
      CheckReplaceable(c.path);
      ADD_FAILURE() << c.path << ": no error";
    } catch (const EFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(CheckReplaceable(PathOf("locked/x.txt")), EFileError);  // for root too: no write bit
  CheckReplaceable(PathOf("new.txt"));
  WriteBytes(PathOf("old.txt"), "old");
  CheckReplaceable(PathOf("old.txt"));
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"fifo.txt", "locked", "old.txt"}));
}

TEST_F(TextFile, UnreadableOrMissingFilesRaiseAFileError) {
  EXPECT_THROW(LoadLines(PathOf("missing.txt")), EFileError);
  EXPECT_FALSE(FileExists(PathOf("missing.txt")));
  DeleteFileQuietly(PathOf("missing.txt"));  // no error
}

}  // namespace

}  // namespace morvane
