// Compiled into every test program: before any test runs, the history store
// is pointed at a fresh temporary folder for the whole process and every
// program it starts, so the suite never adds a run to the user's real
// history (or to the one MORVANE_HISTORY names). The folder goes when the
// process that made it ends; a forked child that exits, and a test program
// started by another, leave it alone.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kOwnerVariable = "MORVANE_TEST_HISTORY_SANDBOX";

class HistorySandbox {
 public:
  HistorySandbox() {
    // A helper program a test starts keeps to the test's sandbox.
    if (getenv(kOwnerVariable)) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-history-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    setenv("MORVANE_HISTORY", (folder_ / "history.sqlite").c_str(), 1);
    setenv(kOwnerVariable, folder_.c_str(), 1);
  }
  ~HistorySandbox() {
    if (folder_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
  pid_t owner_ = getpid();
};

const HistorySandbox sandbox;

}  // namespace
