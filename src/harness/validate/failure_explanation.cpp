/*
 * Turns failure records into one line of readable text. For a validation the line starts with the
 * contestant and the rule of the check, then gives the failing call, whose strings go through
 * CaseText and from there through CStringLiteral. A fault ends the line; otherwise the expected
 * and actual results follow side by side. A benchmark's line needs only its name and error.
 */
#include "harness/validate/failure_explanation.h"

#include <cstdio>
#include <algorithm>

#include "harness/validate/validation.h"

namespace morvane {

namespace {

constexpr size_t kRunLength = 8;      // equal bytes from which a run is written "c" * N
constexpr size_t kConsoleBytes = 48;  // bytes of one string the console line shows

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

const char* CheckDescription(uint32_t number) {
  const ValidationCheck* check = FindValidationCheck(number);
  return check ? check->Rule : "";
}

std::string CStringLiteral(const std::string& bytes) {
  std::string literal = "\"";
  bool after_hex_escape = false;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '"' || byte == '\\') {
      literal += '\\';
      literal += character;
      after_hex_escape = false;
    } else if (byte >= 0x20 && byte < 0x7F) {
      // A hex digit right after "\x9A" would extend the escape.
      if (after_hex_escape && IsHexDigit(character)) literal += "\" \"";
      literal += character;
      after_hex_escape = false;
    } else {
      // Four characters and the terminating zero: byte 10 becomes \x0A.
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\x%02X", byte);
      literal += escape;
      after_hex_escape = true;
    }
  }
  return literal + "\"";
}

std::string CaseText(const CaseString& text, size_t max_bytes) {
  if (!text) return "null";
  const std::string& bytes = *text;
  std::string out, literal;  // literal: the bytes waiting to be written as one
  // Writes the waiting bytes as one literal, and must run before a repeated run is added to out or
  // the order of the bytes would change.
  const auto flush = [&] {
    if (!literal.empty()) out += (out.empty() ? "" : " + ") + CStringLiteral(literal);
    literal.clear();
  };
  size_t shown = 0;  // a run counts as one byte
  for (size_t i = 0; i < bytes.size(); ++shown) {
    if (shown == max_bytes) {
      flush();
      return out + " ... (" + std::to_string(bytes.size()) + " bytes)";
    }
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    // A shorter run is taken one byte at a time, so each of its bytes counts towards max_bytes.
    // For "hhab" and 251 times h, four bytes go to the literal, the run adds one, and shown ends
    // at 5.
    if (run < kRunLength) {
      literal += bytes[i++];
      continue;
    }
    flush();
    out += (out.empty() ? "" : " + ") + CStringLiteral(bytes.substr(i, 1)) + " * " + std::to_string(run);
    i += run;
  }
  flush();
  // Nothing was written only if the string has no bytes; "" keeps it distinct from null.
  return out.empty() ? "\"\"" : out;
}

std::string FlagsValueInWords(uint8_t flags) {
  static const char* const kWords[] = {"first match only", "replace all", "first match only, ignore case",
                                       "replace all, ignore case"};
  // The test keeps the index within the four entries of the table.
  return std::to_string(flags) + " (" + (flags < 4 ? kWords[flags] : "undefined bits set") + ")";
}

std::string FlagsInWords(uint8_t flags) { return "flags " + FlagsValueInWords(flags); }

std::string FailureExplanation(const ValidationRecord& record) {
  std::string line = record.Name + " failed";
  if (record.FailedCheck > 0)
    line += " check " + std::to_string(record.FailedCheck) + " (" + CheckDescription(record.FailedCheck) + ")";
  if (!record.Case) return line + ": " + (record.Error.empty() ? "no reason was recorded" : record.Error);
  const FailingCase& c = *record.Case;
  line += ": source " + CaseText(c.Source, kConsoleBytes) + ", pattern " + CaseText(c.Pattern, kConsoleBytes) +
          ", replacement " + CaseText(c.Replacement, kConsoleBytes) + ", " + FlagsInWords(c.Flags) + ": ";
  // An exception that goes from Call up to Run leaves its message in both Fault and Error;
  // returning here writes it once.
  if (!c.Fault.empty()) return line + c.Fault;
  if (!c.ChangedInput.empty()) line += "the call changed its " + c.ChangedInput + ": ";
  line += "expected " + CaseText(c.Expected, kConsoleBytes) + ", actual " + CaseText(c.Actual, kConsoleBytes);
  // The error trap's second call of the same case raised.
  if (!record.Error.empty()) line += "; called again, it raised: " + record.Error;
  return line;
}

std::string FailureExplanation(const BenchmarkRecord& record) {
  const std::string cause = record.Error.empty() ? "no reason was recorded" : record.Error;
  return record.Name + " failed during its benchmark: " + cause;
}

}  // namespace morvane
