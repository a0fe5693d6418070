// The result files: their names, the header and system lines of a block, and
// the append of a block to a file.
#pragma once

#include <string>
#include <vector>

namespace morvane {

// "Morvane", the version and the CPU string make the result-file names.
inline constexpr const char* CHALLENGE_NAME = "Morvane";
// The detected target's name alone for a named target; target, vendor, family
// and model for a generic one ("Blended_SSE2_Intel_F15_M4").
std::string CPUString();
// The result-file header and system lines; run_kind is "validation" or
// "benchmark".
std::string ResultHeaderLine(const char* run_kind);
std::string ResultSystemLine();

class ResultFiles {
 public:
  // Names the three files from the program version and the CPU string; they
  // are in the current folder of this moment, whatever changes it later.
  void ComposeNames();
  // The file of that name in the folder of the result files.
  std::string PathOf(const std::string& file_name) const;

  // Appends a block to the file: the header, the system line, the given
  // Report lines and an empty line. The earlier blocks are copied as they
  // are, never loaded (see AppendLines).
  void AppendResultBlock(const std::string& file_name, const char* run_kind,
                         const std::vector<std::string>& report_lines);
  // Deletes this version's validation and benchmark files where they exist.
  void DeleteResultFiles() const;

  std::string FValidationFileName;
  std::string FBenchmarkFileName;
  std::string FResultsFileName;
  std::string Folder;                    // absolute, from ComposeNames
  std::vector<std::string> FResultList;  // the last block appended
  std::string LastResultFilePath;        // where the last block was appended
};

}  // namespace morvane
