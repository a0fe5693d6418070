/*
 * Builds a 256-entry upper and lower table for a code page through iconv and the C.UTF-8 locale,
 * then changes case with one lookup per byte. Tables are built on first demand, cached under a
 * mutex and published through an atomic pointer, so later case calls take no lock. Selecting a
 * page replaces both the page number and that pointer. Conversion to UTF-8 reads only the page
 * number and opens its own iconv handle on every call.
 */
#include "platform/code_page.h"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/errors.h"
#include "platform/iconv_handle.h"

namespace morvane {

namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper;
  std::array<unsigned char, 256> lower;
};

// Decodes each byte of the code page to Unicode, applies the Unicode case
// mapping, and keeps the result only if it encodes back to a single byte of the
// same page. That is the rule the Windows tables follow (for 1252, 0xB5, 0xDF
// and 0x83 have no other case in the page).
CaseTables BuildCaseTables(int code_page) {
  const std::string name = "CP" + std::to_string(code_page);
  const IconvHandle decode("UTF-32LE", name);
  const IconvHandle encode(name, "UTF-32LE");
  if (!decode.IsOpen() || !encode.IsOpen())
    throw Exception("Code page " + std::to_string(code_page) + " is not supported");
  // May be null when the system has no C.UTF-8 locale; the loop below then leaves every byte
  // mapped to itself.
  const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> unicode(
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)), &freelocale);

  auto to_unicode = [&](unsigned char byte, uint32_t& code_point) {
    const char in[1] = {static_cast<char>(byte)};
    size_t written = sizeof(code_point);
    return decode.Convert(in, sizeof(in), reinterpret_cast<char*>(&code_point), written) &&
           written == sizeof(code_point);
  };
  auto to_byte = [&](uint32_t code_point, unsigned char& byte) {
    // Room for more than one byte, so a longer encoding shows up as written != 1 and is refused
    // instead of being cut.
    char out[4];
    size_t written = sizeof(out);
    if (!encode.Convert(reinterpret_cast<const char*>(&code_point), sizeof(code_point), out, written) || written != 1)
      return false;
    byte = static_cast<unsigned char>(out[0]);
    return true;
  };

  CaseTables tables;
  for (int i = 0; i < 256; ++i) {
    const auto byte = static_cast<unsigned char>(i);
    // Identity first, so a byte that is undefined or has no counterpart in the page keeps its own
    // value. In 1252, 0xFF decodes to U+00FF, whose upper case U+0178 encodes as 0x9F, so
    // upper[0xFF] becomes 0x9F.
    tables.upper[i] = tables.lower[i] = byte;
    uint32_t code_point = 0;
    if (!unicode || !to_unicode(byte, code_point)) continue;
    unsigned char mapped = 0;
    if (to_byte(static_cast<uint32_t>(towupper_l(static_cast<wint_t>(code_point), unicode.get())), mapped))
      tables.upper[i] = mapped;
    if (to_byte(static_cast<uint32_t>(towlower_l(static_cast<wint_t>(code_point), unicode.get())), mapped))
      tables.lower[i] = mapped;
  }
  return tables;
}

std::atomic<int> active_code_page{1252};
// Null until the first case call or page selection.
std::atomic<const CaseTables*> active_tables{nullptr};

const CaseTables& TablesFor(int code_page) {
  static std::mutex guard;
  // Entries are never erased or replaced, so the references handed out stay valid after the lock
  // is released.
  static std::map<int, std::unique_ptr<CaseTables>> cache;  // lives for the process
  std::lock_guard<std::mutex> lock(guard);
  auto& slot = cache[code_page];
  // If building throws, the slot stays empty and the next call for that page tries again.
  if (!slot) slot = std::make_unique<CaseTables>(BuildCaseTables(code_page));
  return *slot;
}

const CaseTables& ActiveTables() {
  const CaseTables* tables = active_tables.load(std::memory_order_acquire);
  if (!tables) {
    tables = &TablesFor(active_code_page.load());
    active_tables.store(tables, std::memory_order_release);
  }
  return *tables;
}

}  // namespace

int GetACP() noexcept { return active_code_page.load(std::memory_order_relaxed); }

void SetActiveCodePage(int code_page) {
  const CaseTables& tables = TablesFor(code_page);  // throws before anything changes
  active_code_page.store(code_page);
  active_tables.store(&tables, std::memory_order_release);
}

void CharUpperBuffA(char* text, uint32_t length) noexcept {
  const auto& upper = ActiveTables().upper;
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
}

void CharLowerBuffA(char* text, uint32_t length) noexcept {
  const auto& lower = ActiveTables().lower;
  for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(lower[static_cast<unsigned char>(text[i])]);
}

std::string AnsiToUtf8(const std::string& text) {
  const IconvHandle convert("UTF-8", "CP" + std::to_string(GetACP()));
  if (!convert.IsOpen()) return text;
  std::string result;
  // Converting byte by byte confines an undefined byte to one replacement character, and the rest
  // of the text still converts.
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      result += static_cast<char>(byte);
      continue;
    }
    const char in[1] = {static_cast<char>(byte)};
    char out[8];
    size_t written = sizeof(out);
    if (convert.Convert(in, sizeof(in), out, written))
      result.append(out, written);
    else
      result += "\xEF\xBF\xBD";  // a byte the page leaves undefined
  }
  return result;
}

}  // namespace morvane
