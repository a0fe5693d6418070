#include "harness/validate/failure_explanation.h"

#include <cstdio>
#include <algorithm>
#include <iterator>

namespace morvane {

namespace {

const char* const kCheckDescriptions[] = {
    "a replacement equal to the pattern: replace each match once and search on after the inserted text",
    "two matches in a 5050-byte source with replace all: copy everything around the matches",
    "the 41 hand-written cases: case folding, first match only, empty strings, zero bytes, bytes above 127",
    "prefixes of the bytes 0..20 as source, pattern and replacement, against the reference: zero bytes are "
    "ordinary characters",
    "prefixes of the bytes 250..255 as source, pattern and replacement, against the platform routine",
    "a source that ends in front of an inaccessible page: read nothing past the source's terminator, and do not "
    "rely on its value",
    "single bytes 1..255 with ignore case: fold both sides with the host's upper-case table",
    "every character removed: an empty result must be the null pointer, not a block of length 0",
    "source, pattern and replacement the same string",
    "growing sources of the bytes 1..10 under every flag, against the platform routine",
    "the inputs must not change: never write into them, their headers or the caller's variables",
    "whole-string matches with ignore case on random bytes, zero included",
    "a source whose length field is 0 is empty: the result must be null (take lengths from the length field only)",
    "a pattern whose length field is 0 is empty and matches nothing: return the source",
    "a 65536-byte source that is also the replacement: a 131071-byte result",
    "two-byte sources growing by pairs under every flag, against the reference",
};

constexpr size_t kRunLength = 8;      // equal bytes from which a run is written "c" * N
constexpr size_t kConsoleBytes = 48;  // bytes of one string the console line shows

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

const char* CheckDescription(uint32_t check) {
  return check >= 1 && check <= std::size(kCheckDescriptions) ? kCheckDescriptions[check - 1] : "";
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
    if (run < kRunLength) {
      literal += bytes[i++];
      continue;
    }
    flush();
    out += (out.empty() ? "" : " + ") + CStringLiteral(bytes.substr(i, 1)) + " * " + std::to_string(run);
    i += run;
  }
  flush();
  return out.empty() ? "\"\"" : out;
}

std::string FlagsValueInWords(uint8_t flags) {
  static const char* const kWords[] = {"first match only", "replace all", "first match only, ignore case",
                                       "replace all, ignore case"};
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
  if (!c.Fault.empty()) return line + c.Fault;
  if (!c.ChangedInput.empty()) line += "the call changed its " + c.ChangedInput + ": ";
  line += "expected " + CaseText(c.Expected, kConsoleBytes) + ", actual " + CaseText(c.Actual, kConsoleBytes);
  // The error trap's second call of the same case raised.
  if (!record.Error.empty()) line += "; called again, it raised: " + record.Error;
  return line;
}

}  // namespace morvane
