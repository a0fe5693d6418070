/*
 * Sets up the record files a command line asks for and feeds finished runs into them.
 * MakeRecordKeeper walks the list from RecordFormats, opens a target for each option given and
 * refuses files that would clash, so these errors come before the keeper exists. KeepRecordsOf
 * then connects that keeper to the workbench, and has to be called before the runs it should
 * record.
 */
#include "app/record_outputs.h"

#include "harness/workbench/result_files.h"
#include "platform/file_replacement.h"
#include "records/csv_record.h"
#include "records/json_record.h"

namespace morvane {

namespace {

// The result files of this version, where a batch run writes them.
std::vector<std::string> ResultFilePaths() {
  // The names must be composed before PathOf is asked for them.
  ResultFiles files;
  files.ComposeNames();
  return {files.PathOf(files.FValidationFileName), files.PathOf(files.FBenchmarkFileName)};
}

}  // namespace

const std::vector<RecordFormat>& RecordFormats() {
  // Built on the first call and kept until the program ends, so pointers to its elements, such as
  // those in asked, stay valid.
  static const std::vector<RecordFormat> formats = {
      {"json", std::make_shared<JsonRecordWriter>()},
      {"csv", std::make_shared<CsvRecordWriter>()},
  };
  return formats;
}

std::unique_ptr<RecordKeeper> MakeRecordKeeper(const CommandLine& command_line) {
  // An empty value has to be refused here, because the loop below takes an empty path to mean that
  // the option was not given.
  for (const RecordFormat& format : RecordFormats())
    if (command_line.Has(format.Option) && command_line.Value(format.Option).empty())
      throw UsageError(std::string("--") + format.Option + " takes a file name, not an empty one");
  std::vector<RecordOutput> outputs;
  // Runs parallel to outputs: both get one entry per accepted option, so the same index serves
  // both in the check for shared files.
  std::vector<const RecordFormat*> asked;  // the format of each output
  for (const RecordFormat& format : RecordFormats()) {
    const std::string path = command_line.Value(format.Option);
    if (path.empty()) continue;
    const std::string what = std::string("--") + format.Option;
    if (path == "-") throw UsageError(what + " -: standard output carries the Report; name a file");
    // A file error is raised again as a UsageError that starts with the option, so the message
    // tells which file argument failed.
    try {
      outputs.push_back({format.Writer, OutputTarget::Open(path)});
    } catch (const EFileError& error) {
      throw UsageError(what + ": " + error.what());
    }
    asked.push_back(&format);
    for (const std::string& result_file : ResultFilePaths())
      if (outputs.back().Target.IsFile(result_file))
        throw UsageError(what + " " + ShownPath(path) + " names the result file " + ShownPath(result_file) +
                         ", whose blocks the record would replace");
  }
  // Compares each pair of targets once. The targets are compared, not the texts given, so two
  // spellings can still be found to name one file.
  for (size_t first = 0; first < outputs.size(); ++first)
    for (size_t second = first + 1; second < outputs.size(); ++second)
      if (outputs[first].Target.SameAs(outputs[second].Target))
        throw UsageError(std::string("--") + asked[first]->Option + " and --" + asked[second]->Option +
                         " name the same file (" + ShownPath(command_line.Value(asked[first]->Option)) +
                         "); the second would replace the first");
  return std::make_unique<RecordKeeper>(std::move(outputs), CaptureRunContext(command_line.Parameters()));
}

void KeepRecordsOf(Workbench& workbench, RecordKeeper& keeper) {
  // The callback holds references only, and reads the frequency and the registry when a run
  // finishes, not when it is installed.
  workbench.Runs.OnRunFinished = [&workbench, &keeper](const RunRecord& run) {
    keeper.Add(run, workbench.Benchmark.Frequency, workbench.Registry().All());
  };
}

}  // namespace morvane
