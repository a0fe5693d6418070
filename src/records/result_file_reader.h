// Reads the text result files this program writes, and files people edited:
// lines may end in CR LF, LF or CR; blocks are a header line, a system line,
// result lines and an empty line. Anything it does not understand is skipped
// with a warning naming the file and line; it never reads past its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/core/report_line.h"

namespace morvane {

// A result line as the Report's line form reads it, and where it stands.
struct ResultLine : ReportLineCells {
  int LineNumber = 0;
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
