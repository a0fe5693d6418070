// Why a validation or a benchmark failed, in words: what each check looks
// for, the failing call as readable text, and the one line batch mode writes
// for a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/core/run_record.h"

namespace morvane {

// What the check of that number looks for, phrased as the rule a failing
// routine broke; empty for a number no check has.
const char* CheckDescription(uint32_t number);

// The bytes as a C string literal ("a\x9A" "b", with the literal broken where a
// hex digit follows an escape).
std::string CStringLiteral(const std::string& bytes);

// A case string as text: null, or C string literals joined by " + ", where a
// run of eight or more equal bytes is written "c" * N ("hhab" + "h" * 251).
// After max_bytes bytes the text is cut and ends with "... (N bytes)".
std::string CaseText(const CaseString& text, size_t max_bytes = std::string::npos);

// "3 (replace all, ignore case)".
std::string FlagsValueInWords(uint8_t flags);
// "flags 3 (replace all, ignore case)".
std::string FlagsInWords(uint8_t flags);

// One line for a failed validation: the contestant, the first failing check
// and what it looks for, then the failing call with its expected and actual
// result, or the fault, the time limit it overran, the string it should not
// have returned.
std::string FailureExplanation(const ValidationRecord& record);

// "NAME failed during its benchmark: ERROR", for a benchmark that failed.
std::string FailureExplanation(const BenchmarkRecord& record);

}  // namespace morvane
