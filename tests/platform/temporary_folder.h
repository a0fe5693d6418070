// A fresh folder for each test that writes files, removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvane {

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvane-text-XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array, and it holds
    // the real name only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may have left a folder read-only.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_))
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes as given, and the temporary stream closes the file before Write
    // returns.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that can't be opened gives an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The names in a folder, sorted.
  static std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no specified order, so tests could not compare against a fixed list
    // without this.
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // The mask keeps the permission, set-id and sticky bits and drops the file type; a failed stat
    // gives 0.
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  std::filesystem::path dir_;
};

}  // namespace morvane
