// `history import`: the runs that older files hold, as JSON records the store
// takes. A JSON record is one run; a text result file gives one run per
// block, with what a block tells (program, version, the system line, each
// contestant's verdict and scores; no re-runs).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane {

struct ImportedRun {
  nlohmann::ordered_json Record;
  std::string From;  // "FILE", or "FILE, block N"
};

// Raises RecordError naming the file when it is neither a record nor a
// result file of this program; warnings get the lines it skipped.
std::vector<ImportedRun> ReadImportFile(const std::string& path, std::vector<std::string>& warnings);

}  // namespace morvane
