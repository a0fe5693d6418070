/*
 * Turns an older file into JSON records for the history. ReadImportFile tells JSON from text: JSON
 * gives one run, while a text result file is split into blocks, each becoming a record with a
 * context and a single run. Facts a block lacks stay empty or absent, and an unreadable date adds
 * a warning instead of failing the import.
 */
#include "history/history_import.h"

#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <regex>

#include "platform/text_file.h"
#include "records/compare.h"
#include "records/json_record.h"
#include "records/record.h"
#include "records/result_file_reader.h"
#include "records/run_context.h"

namespace morvane {

namespace {

using json = nlohmann::ordered_json;

// The header's "[date time]" in the user's date and time formats, which
// result files are written in, or else in the C locale's; as UTC.
std::string HeaderTimeUtc(const std::string& header) {
  const size_t end = header.find(']');
  if (header.empty() || header[0] != '[' || end == std::string::npos) return "";
  const std::string stamp = header.substr(1, end - 1);
  // The empty name selects the locale of the user's environment; the first locale that reads the
  // whole stamp wins.
  for (const char* name : {"", "C"}) {
    locale_t locale = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (!locale) continue;
    const locale_t previous = uselocale(locale);
    // uselocale affects the calling thread alone, and the previous locale must be back in place
    // before the new one is freed.
    std::tm local{};
    const char* rest = strptime(stamp.c_str(), "%x %X", &local);
    uselocale(previous);
    freelocale(locale);
    // A two-digit year read as four digits gives a year before this program.
    if (!rest || *rest != '\0' || local.tm_year < 90) continue;
    // Lets mktime work out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    if (time != static_cast<std::time_t>(-1)) return IsoTimeUtc(time);
  }
  return "";
}

// "Running "MorvaneBV" benchmark version 2.0.2 with ..." gives the program and version.
void ReadHeaderFacts(const std::string& header, json& context) {
  static const std::regex kFacts("\\] Running \"([^\"]*)\" [a-z]+ version ([^ ]*) with compiler settings");
  std::smatch facts;
  if (!std::regex_search(header, facts, kFacts)) return;
  context["program"] = facts[1].str();
  context["version"] = facts[2].str();
}

// "OS: "<os>". CPU :"<name> / <details>"." gives the operating system and CPU.
void ReadSystemLine(std::string_view line, json& context) {
  // The first CPU group is greedy, so the last " / " divides name from details: "A / B / C" gives
  // the name "A / B".
  static const std::regex kSystem("OS: \"(.*)\"\\. CPU :\"(.*) / (.*)\"\\.");
  std::match_results<std::string_view::const_iterator> system;
  if (!std::regex_match(line.begin(), line.end(), system, kSystem)) return;
  context["operating_system"] = system[1].str();
  context["cpu_name"] = system[2].str();
}

json ContestantOf(const ResultLine& line, const std::string& kind) {
  json row = {{"run", 1}, {"kind", kind}, {"name", line.Name}};
  if (kind == "validation") {
    row["verdict"] = line.Failed ? "Failed" : "Passed";
    return row;
  }
  row["verdict"] = line.Failed ? "Failed" : "Measured";
  if (!line.Failed) {
    row["score1"] = line.Score1;
    row["score2"] = line.Score2;
    row["total"] = line.Total;
  }
  // A result file keeps no re-runs; compare then judges by the totals alone.
  row["ticks1"] = json::array();
  row["ticks2"] = json::array();
  return row;
}

std::vector<ImportedRun> FromResultFile(const std::string& text, const std::string& path,
                                        std::vector<std::string>& warnings) {
  namespace fs = std::filesystem;
  const std::string file_name = fs::path(path).filename().string();
  // A name such as Morvane_X_Benchmark_Y.txt yields the CPU string Y; a renamed file leaves it
  // empty.
  static const std::regex kName("Morvane_[^_]+_(Validation|Benchmark)_(.+)\\.txt");
  std::smatch name;
  const std::string cpu_string = std::regex_match(file_name, name, kName) ? name[2].str() : "";
  struct stat info {};
  const std::string modified = stat(path.c_str(), &info) == 0 ? IsoTimeUtc(info.st_mtime) : "";
  const std::vector<std::string_view> lines = SplitLines(text);
  std::vector<ImportedRun> runs;
  int number = 0;
  for (const ResultBlock& block : ParseResultFile(text, path, warnings)) {
    ++number;
    json context = {{"program", ""}, {"version", ""}, {"cpu_string", cpu_string}};
    ReadHeaderFacts(block.Header, context);
    // HeaderLine counts from one, so used as an index from zero it reaches the line after the
    // header: 5 picks the sixth line. The test covers a header that ends the file.
    if (static_cast<size_t>(block.HeaderLine) < lines.size()) ReadSystemLine(lines[block.HeaderLine], context);
    std::string time = HeaderTimeUtc(block.Header);
    if (time.empty()) {
      warnings.push_back(path + ":" + std::to_string(block.HeaderLine) +
                         ": the date is in no format this program reads; the file's modification time stands for it");
      // This is empty too if stat failed.
      time = modified;
    }
    context["start_time_utc"] = time;
    context["ticks_per_second"] = 0;
    json contestants = json::array();
    // A validation block also holds the Benchmark All lines that were in the
    // Report; they belong to the benchmark file's block.
    const bool benchmark = block.Kind == "benchmark";
    for (const ResultLine& line : block.Lines)
      if (line.IsBenchmark == benchmark) contestants.push_back(ContestantOf(line, block.Kind));
    json record = {{"schema_version", kRecordSchemaVersion},
                   {"context", std::move(context)},
                   {"runs", json::array({{{"kind", block.Kind}, {"result_file", file_name},
                                          {"contestants", std::move(contestants)}}})}};
    runs.push_back({std::move(record), path + ", block " + std::to_string(number)});
  }
  return runs;
}

}  // namespace

std::vector<ImportedRun> ReadImportFile(const std::string& path, std::vector<std::string>& warnings) {
  const std::string text = ReadRecordFile(path);
  // JSON is handled outside the try, so an error from ReadJsonRecord keeps its own message and is
  // not replaced by the one below.
  if (IsJsonText(text)) return {{ReadJsonRecord(text, path), path}};
  try {
    return FromResultFile(text, path, warnings);
  } catch (const RecordError&) {
    throw RecordError(path + ": neither a JSON record nor a result file of this program");
  }
}

}  // namespace morvane
