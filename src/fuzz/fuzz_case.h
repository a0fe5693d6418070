// One case of the differential fuzzer: the three inputs of a replace, where
// each of them lives in memory, and the flags; and the text form in which a
// failing case is printed, saved and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/validate/failure_explanation.h"  // CStringLiteral, CaseText, FlagsValueInWords
#include "platform/replace_flags.h"

namespace morvane {

// Where an input string is placed. A non-empty text is on the heap or ends at
// an inaccessible page; an empty one is the null reference or a non-null block
// whose length field is 0 with other characters behind it.
enum class InputPlacement : uint8_t { kHeap, kGuarded, kNull, kEmptyBlock };

struct FuzzInput {
  std::string Text;
  InputPlacement Placement = InputPlacement::kNull;

  bool operator==(const FuzzInput&) const = default;
};

struct FuzzCase {
  FuzzInput Source, Pattern, Replacement;
  TReplaceFlags Flags = 0;

  bool operator==(const FuzzCase&) const = default;
};

// Gives an input the placement its text can have: an empty text becomes null
// unless it already is an empty block, a non-empty one keeps heap or guarded.
FuzzInput MakeInput(std::string text, InputPlacement placement);

const char* PlacementName(InputPlacement placement);

// The bytes as space-separated hex pairs, or "(empty)".
std::string HexBytes(const std::string& bytes);

// A failing call as it is printed and saved.
struct FailureRecord {
  std::string Contestant;
  std::string Library;          // the loaded contestant's library, empty for a built-in
  FuzzCase Case;
  std::string Failure;          // what went wrong, one line
  std::string Expected;         // the expected result
  bool HasActual = false;       // false when the call faulted or raised
  std::string Actual;
};

// "key: value" lines; the hex and placement lines are what ReadFailureRecord
// reads back, the texts are for people and written as validation writes its
// failing calls (null for the null reference, "" for a block of length 0; an
// empty result is null).
std::vector<std::string> FailureRecordLines(const FailureRecord& record);
std::string FailureRecordText(const FailureRecord& record);
// Reads a saved record, with LF or CR LF line ends; a malformed text raises
// Exception naming the line.
FailureRecord ReadFailureRecord(const std::string& text);

}  // namespace morvane
