// `MorvaneBV history`: the runs kept in the history store, one run in full, a
// contestant's trend, and the import of older records; and the history's
// runs as sides of `compare` ("@ID", "@0", "@-1", --since DATE NAME).
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "history/history_location.h"
#include "history/history_store.h"
#include "history/trend.h"
#include "records/compare.h"

namespace morvane {

// --no-history, --history FILE, MORVANE_HISTORY or the user's data folder.
HistoryLocation HistoryLocationOf(const CommandLine& command_line);

// Draws a contestant's trends to folder; the files written. Raises an
// exception naming what it could not write.
using TrendChartWriter =
    std::function<std::vector<std::string>(const std::string& folder, const std::string& name,
                                           const std::vector<ContestantTrend>& trends)>;

// The command line's first positional parameter is "history".
bool IsHistoryCommand(const CommandLine& command_line);
// The exit status: 0, or 2 with a message on err (bad command line, a store
// that cannot be read, an unknown run or contestant, a file that could not
// be imported).
int RunHistoryCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err,
                      const TrendChartWriter& charts);

// A run of the history named on the command line: "12" or "@12" by id, "@0"
// the last run that holds a Benchmark All, "@-1" the one before, and so on.
// Raises UsageError for anything else or a run the store does not have.
int64_t ResolveRunReference(HistoryStore& store, const std::string& reference);

// One side of compare: a file, or a run of the history with its record.
struct CompareSource {
  std::string Name;  // the file, or "@-1" as given
  std::optional<std::string> Record;
};
struct CompareSources {
  CompareSource Old, New;
  std::string Only;  // with --since: the one contestant compared
};
// compare OLD NEW, where either may name a run of the history ("@..."), or
// compare --since DATE NAME: NAME's first Benchmark All on or after DATE
// against its last. Says on err which runs were taken. Raises UsageError or
// HistoryError.
CompareSources ReadCompareSources(const CommandLine& command_line, std::ostream& err);
ComparedSide LoadCompareSource(const CompareSource& source, const RunSelection& selection,
                               std::vector<std::string>& warnings);

}  // namespace morvane
