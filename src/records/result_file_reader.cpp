/*
 * Turns the text of a result file into blocks with a small state machine that goes from header to
 * system line to result lines. ReadHeader is tried on each line before the state is looked at, so
 * a header opens a new block even where the empty line before it is missing. Problems in single
 * lines become warnings; only a text without any header throws.
 */
#include "records/result_file_reader.h"

#include <optional>

#include "platform/text_file.h"
#include "records/record.h"

namespace morvane {

namespace {

// "[date time] Running "program" benchmark version ..." gives "benchmark".
bool ReadHeader(std::string_view line, std::string& kind) {
  if (line.empty() || line.front() != '[') return false;
  const size_t running = line.find("] Running \"");
  if (running == std::string_view::npos) return false;
  // The searched text "] Running \"" is 11 characters long, so this search starts at the program
  // name and stops at its closing quote.
  const size_t program_end = line.find('"', running + 11);
  if (program_end == std::string_view::npos) return false;
  const std::string_view rest = line.substr(program_end + 1);
  for (const char* candidate : {"validation", "benchmark"}) {
    const std::string prefix = std::string(" ") + candidate + " version ";
    if (rest.substr(0, prefix.size()) == prefix) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<ResultBlock> ParseResultFile(std::string_view text, const std::string& file_name,
                                         std::vector<std::string>& warnings) {
  std::vector<ResultBlock> blocks;
  const auto warn = [&](int line, const std::string& what) {
    warnings.push_back(file_name + ":" + std::to_string(line) + ": " + what);
  };
  enum class Expect { Header, System, Results } expect = Expect::Header;
  int number = 0;
  for (const std::string_view line : SplitLines(text)) {
    ++number;
    std::string kind;
    if (ReadHeader(line, kind)) {
      if (expect == Expect::Results) warn(number, "a block begins before the last one ended with an empty line");
      blocks.push_back({number, std::string(line), kind, {}});
      expect = Expect::System;
      continue;
    }
    if (line.empty()) {
      if (expect == Expect::System) warn(number, "a block without a system line");
      expect = Expect::Header;
      continue;
    }
    switch (expect) {
      case Expect::Header:
        warn(number, "a line outside any block, skipped");
        break;
      case Expect::System:
        expect = Expect::Results;
        // A proper system line is consumed here and not stored. Any other line gets a warning and
        // falls through, so a result line directly after the header is still read.
        if (line.substr(0, 5) == "OS: \"") break;
        warn(number, "no system line (OS: ...) after the header");
        [[fallthrough]];
      case Expect::Results: {
        if (std::optional<ReportLineCells> cells = ParseReportLine(line)) {
          ResultLine result;
          static_cast<ReportLineCells&>(result) = std::move(*cells);
          result.LineNumber = number;
          // blocks is not empty here, because the Results state is reached only after a header has
          // pushed a block.
          blocks.back().Lines.push_back(std::move(result));
        } else {
          warn(number, "not a result line, skipped");
        }
        break;
      }
    }
  }
  if (blocks.empty()) throw RecordError(file_name + ": no result block (a \"[date time] Running ...\" header line)");
  return blocks;
}

}  // namespace morvane
