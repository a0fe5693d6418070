// The machine-readable records this program writes: the formats it offers,
// each named by the long option that takes its file (a new format is its
// writer and one line in RecordFormats()), and the keeper made from the
// command line.
#pragma once

#include <memory>
#include <vector>

#include "app/command_line.h"
#include "harness/workbench/workbench.h"
#include "records/record_keeper.h"
#include "records/record_writer.h"

namespace morvane {

struct RecordFormat {
  const char* Option;  // "json": --json FILE writes this format
  std::shared_ptr<const RecordWriter> Writer;
};

// The registered formats, in the order their files are written.
const std::vector<RecordFormat>& RecordFormats();

// The record of this invocation, kept for the history and written in each
// format asked for on the command line; every file is checked and resolved
// before anything runs. Raises UsageError.
std::unique_ptr<RecordKeeper> MakeRecordKeeper(const CommandLine& command_line);

// Adds every run the workbench finishes to keeper; both must outlive the
// workbench's runs.
void KeepRecordsOf(Workbench& workbench, RecordKeeper& keeper);

}  // namespace morvane
