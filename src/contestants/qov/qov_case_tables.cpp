// The family's case tables and the three routines that fold a whole string
// through them.
#include <cstdint>

#include "contestants/qov/qov_helpers.h"
#include "platform/code_page.h"

namespace morvane {

std::array<unsigned char, 256> UpperCaseLookUpTable;
std::array<unsigned char, 256> LowerCaseLookUpTable;

namespace {

// Each entry is the code page's own conversion of a one-character string.
void FillTable(std::array<unsigned char, 256>& table, void (*convert)(char*, uint32_t) noexcept) {
  for (int code = 0; code < 256; ++code) {
    char character = static_cast<char>(code);
    convert(&character, 1);
    table[code] = static_cast<unsigned char>(character);
  }
}

// Last character first, eight per iteration; the loop ends as soon as the
// first character is done, so no separate remainder loop is needed.
ByteString FoldBackward(const ByteString& S, const std::array<unsigned char, 256>& lookUpTable) {
  const int32_t length = S.Length();
  ByteString result = ByteString::WithLength(length);
  if (length <= 0) return result;
  const unsigned char* table = lookUpTable.data();
  const unsigned char* source = S.Bytes();
  char* dest = result.Pointer();
  int32_t i = length - 1;
  for (;;) {
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
    dest[i] = static_cast<char>(table[source[i]]);
    if (--i < 0) break;
  }
  return result;
}

// The tables are in place before any contestant can run, upper case first.
[[maybe_unused]] const bool kCaseTablesBuilt = [] {
  InitializeUpperCaseLookUpTable();
  InitializeLowerCaseLookUpTable();
  return true;
}();

}  // namespace

void InitializeUpperCaseLookUpTable() { FillTable(UpperCaseLookUpTable, CharUpperBuffA); }
void InitializeLowerCaseLookUpTable() { FillTable(LowerCaseLookUpTable, CharLowerBuffA); }

// First character first, four per iteration, leaving as soon as the length is
// reached.
ByteString UpperCaseQOVPas32(const ByteString& S) {
  const int32_t length = S.Length();
  ByteString result = ByteString::WithLength(length);
  if (length <= 0) return result;
  const unsigned char* source = S.Bytes();
  char* dest = result.Pointer();
  int32_t i = 0;
  for (;;) {
    dest[i] = static_cast<char>(UpperCaseLookUpTable[source[i]]);
    if (++i == length) break;
    dest[i] = static_cast<char>(UpperCaseLookUpTable[source[i]]);
    if (++i == length) break;
    dest[i] = static_cast<char>(UpperCaseLookUpTable[source[i]]);
    if (++i == length) break;
    dest[i] = static_cast<char>(UpperCaseLookUpTable[source[i]]);
    if (++i == length) break;
  }
  return result;
}

ByteString UpperCaseQOV_IA32_18(const ByteString& S) { return FoldBackward(S, UpperCaseLookUpTable); }
ByteString LowerCaseQOV_IA32_1(const ByteString& S) { return FoldBackward(S, LowerCaseLookUpTable); }

}  // namespace morvane
