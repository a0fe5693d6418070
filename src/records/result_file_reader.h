// Reads the text result files this program writes, and files people edited:
// lines may end in CR LF, LF or CR; blocks are a header line, a system line,
// result lines and an empty line. Anything it does not understand is skipped
// with a warning naming the file and line; it never reads past its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane {

struct ResultLine {
  int LineNumber = 0;
  std::string Name;
  bool Failed = false;           // "Failed" in the verdict or score cell
  bool IsBenchmark = false;      // five cells: scores and total
  long long Score1 = 0, Score2 = 0, Total = 0;
};

struct ResultBlock {
  int HeaderLine = 0;
  std::string Header;
  std::string Kind;  // "validation" or "benchmark", as the header says
  std::vector<ResultLine> Lines;
};

// The blocks of the text, oldest first; warnings gets one "file:line: ..." per
// skipped line. A text without any block raises RecordError.
std::vector<ResultBlock> ParseResultFile(std::string_view text, const std::string& file_name,
                                         std::vector<std::string>& warnings);

}  // namespace morvane
