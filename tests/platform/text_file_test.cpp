#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/file_size_limit.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

class TextFile : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

  TemporaryFolder folder_{"morvane-text"};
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

TEST_F(TextFile, ASymbolicLinkIsReplacedNotWrittenThrough) {
  WriteBytes(PathOf("elsewhere.txt"), "keep\r\n");
  ASSERT_EQ(symlink(PathOf("elsewhere.txt").c_str(), PathOf("result.txt").c_str()), 0);
  SaveLines(PathOf("result.txt"), {"new"});
  EXPECT_EQ(ReadBytes(PathOf("elsewhere.txt")), "keep\r\n");
  EXPECT_FALSE(fs::is_symlink(PathOf("result.txt")));
  EXPECT_EQ(ReadBytes(PathOf("result.txt")), "new\r\n");
}

TEST_F(TextFile, UnreadableOrMissingFilesRaiseAFileError) {
  EXPECT_THROW(LoadLines(PathOf("missing.txt")), EFileError);
  EXPECT_FALSE(FileExists(PathOf("missing.txt")));
  DeleteFileQuietly(PathOf("missing.txt"));  // no error
}

}  // namespace

}  // namespace morvane
