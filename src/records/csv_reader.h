// Reads CSV text as the CSV record writes it (and as spreadsheets save it):
// fields separated by commas, quoted with double quotes where they hold a
// comma, a quote or a line end, records ended by CR LF or LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The records of the text, each a list of fields; a quote left open raises
// RecordError naming file_name.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text, const std::string& file_name);

}  // namespace morvane
