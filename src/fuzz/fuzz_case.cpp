/*
 * Turns a failing call into lines of text and turns such text back into a case that can be run
 * again. Writing goes from the record through one line per key; reading collects the lines into a
 * map first, so their order after the heading does not matter. Both directions share the tables of
 * placement names and input fields, so a changed name or key makes records saved earlier
 * unreadable. Only the hex, placement and flags lines restore the inputs; the readable texts
 * beside them are ignored on reading.
 */
#include "fuzz/fuzz_case.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/errors.h"
#include "platform/text_file.h"

namespace morvane {

namespace {

constexpr const char* kRecordHeading = "Morvane fuzz case";

struct PlacementNameEntry {
  InputPlacement Placement;
  const char* Name;
};
constexpr PlacementNameEntry kPlacementNames[] = {{InputPlacement::kHeap, "heap"},
                                              {InputPlacement::kGuarded, "ends at a protected page"},
                                              {InputPlacement::kNull, "null"},
                                              {InputPlacement::kEmptyBlock, "non-null block with length 0"}};

InputPlacement PlacementFromName(const std::string& name, int line_number) {
  for (const PlacementNameEntry& entry : kPlacementNames)
    if (name == entry.Name) return entry.Placement;
  throw Exception("line " + std::to_string(line_number) + ": unknown placement \"" + name + "\"");
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// Takes hex pairs separated by white space, in either letter case: "41 0a" gives two bytes, while
// "4" or "410A" is refused with the line number. The word "(empty)" is what HexBytes writes for no
// bytes, so the two functions undo each other.
std::string BytesFromHex(const std::string& hex, int line_number) {
  if (hex == "(empty)") return "";
  std::string bytes;
  std::istringstream words(hex);
  std::string word;
  while (words >> word) {
    if (word.size() != 2 || HexValue(word[0]) < 0 || HexValue(word[1]) < 0)
      throw Exception("line " + std::to_string(line_number) + ": \"" + word + "\" is not a hex byte");
    // For "9A" this is 9 * 16 + 10 = 154, stored as one char whatever its sign.
    bytes += static_cast<char>(HexValue(word[0]) * 16 + HexValue(word[1]));
  }
  return bytes;
}

struct InputField {
  const char* Name;
  FuzzInput FuzzCase::*Member;
};
constexpr InputField kInputFields[] = {{"source", &FuzzCase::Source},
                                        {"pattern", &FuzzCase::Pattern},
                                        {"replacement", &FuzzCase::Replacement}};

// A result the checks accepted as sound: an empty one is the null reference.
std::string ResultText(const std::string& result) { return CaseText(result.empty() ? CaseString() : result); }

}  // namespace

// Corrects a placement that does not suit the text instead of refusing it: an empty text with
// kGuarded becomes kNull, and "ab" with kNull becomes kHeap. Callers that must report such a
// mismatch have to check before calling, as ReadFailureRecord does.
FuzzInput MakeInput(std::string text, InputPlacement placement) {
  if (text.empty()) {
    if (placement != InputPlacement::kEmptyBlock) placement = InputPlacement::kNull;
  } else if (placement != InputPlacement::kGuarded) {
    placement = InputPlacement::kHeap;
  }
  return {std::move(text), placement};
}

const char* PlacementName(InputPlacement placement) {
  for (const PlacementNameEntry& entry : kPlacementNames)
    if (entry.Placement == placement) return entry.Name;
  return "?";
}

std::string HexBytes(const std::string& bytes) {
  if (bytes.empty()) return "(empty)";
  std::string hex;
  for (const char character : bytes) {
    // Room for a space, two digits and the terminator. The cast to unsigned char below keeps a
    // byte such as 0x9A from being sign-extended to more than two digits.
    char pair[4];
    std::snprintf(pair, sizeof(pair), "%s%02X", hex.empty() ? "" : " ", static_cast<unsigned char>(character));
    hex += pair;
  }
  return hex;
}

std::vector<std::string> FailureRecordLines(const FailureRecord& record) {
  std::vector<std::string> lines = {"contestant: " + record.Contestant};
  if (!record.Library.empty()) lines.push_back("library: " + record.Library);
  lines.push_back("failure: " + record.Failure);
  lines.push_back("flags: " + FlagsValueInWords(record.Case.Flags));
  for (const InputField& field : kInputFields) {
    const FuzzInput& input = record.Case.*field.Member;
    const std::string name = field.Name;
    lines.push_back(name + ": " + CaseText(input.Placement == InputPlacement::kNull ? CaseString() : input.Text));
    lines.push_back(name + " hex: " + HexBytes(input.Text));
    lines.push_back(name + " placement: " + PlacementName(input.Placement));
  }
  lines.push_back("expected: " + ResultText(record.Expected));
  lines.push_back("expected hex: " + HexBytes(record.Expected));
  // Without a result no "actual hex" line is written, and its absence is what makes the reader
  // leave HasActual false. An empty result still gets the line, as "(empty)".
  if (record.HasActual) {
    lines.push_back("actual: " + ResultText(record.Actual));
    lines.push_back("actual hex: " + HexBytes(record.Actual));
  } else {
    lines.push_back("actual: (no result)");
  }
  return lines;
}

std::string FailureRecordText(const FailureRecord& record) {
  std::string text = std::string(kRecordHeading) + "\n";
  for (const std::string& line : FailureRecordLines(record)) text += line + "\n";
  return text;
}

FailureRecord ReadFailureRecord(const std::string& text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || lines[0] != kRecordHeading)
    throw Exception("line 1: not a saved fuzz case (it must start with \"" + std::string(kRecordHeading) + "\")");
  std::map<std::string, std::pair<std::string, int>> fields;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const int line_number = static_cast<int>(i + 1);
    if (line.empty()) continue;
    // The first ": " ends the key, so a value may contain the same characters: "failure: a: b" has
    // the key "failure" and the value "a: b". When a key is repeated, the last line wins.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) throw Exception("line " + std::to_string(line_number) + ": no \"key: value\"");
    fields[std::string(line.substr(0, colon))] = {std::string(line.substr(colon + 2)), line_number};
  }
  // Looks up a key that must be present. The reference it gives stays valid while other keys are
  // read, since nothing is erased and map entries do not move.
  auto field = [&](const std::string& key) -> const std::pair<std::string, int>& {
    const auto found = fields.find(key);
    if (found == fields.end()) throw Exception("the line \"" + key + ": ...\" is missing");
    return found->second;
  };

  FailureRecord record;
  record.Contestant = field("contestant").first;
  if (fields.count("library")) record.Library = fields["library"].first;
  if (fields.count("failure")) record.Failure = fields["failure"].first;
  const auto& [flags_text, flags_line] = field("flags");
  // Only the leading digit counts; words may follow it after a space. So "3" and "3 (both)" are
  // read as 3, while "12" and "4" are refused.
  if (flags_text.empty() || flags_text[0] < '0' || flags_text[0] > '3' ||
      (flags_text.size() > 1 && flags_text[1] != ' '))
    throw Exception("line " + std::to_string(flags_line) + ": the flags must be 0 to 3");
  record.Case.Flags = static_cast<TReplaceFlags>(flags_text[0] - '0');
  for (const InputField& field_name : kInputFields) {
    const std::string name = field_name.Name;
    const auto& [hex, hex_line] = field(name + " hex");
    const auto& [placement, placement_line] = field(name + " placement");
    const InputPlacement where = PlacementFromName(placement, placement_line);
    std::string bytes = BytesFromHex(hex, hex_line);
    // The mismatch is raised here because MakeInput would silently repair it: no bytes marked
    // "heap" would become null, and the replay would run another case than the one the file
    // describes.
    const bool empty_placement = where == InputPlacement::kNull || where == InputPlacement::kEmptyBlock;
    if (bytes.empty() != empty_placement)
      throw Exception("line " + std::to_string(placement_line) + ": \"" + placement + "\" does not fit the " +
                      (bytes.empty() ? "empty " : "non-empty ") + name);
    record.Case.*field_name.Member = MakeInput(std::move(bytes), where);
  }
  if (fields.count("expected hex")) record.Expected = BytesFromHex(fields["expected hex"].first, fields["expected hex"].second);
  if (fields.count("actual hex")) {
    record.HasActual = true;
    record.Actual = BytesFromHex(fields["actual hex"].first, fields["actual hex"].second);
  }
  return record;
}

}  // namespace morvane
