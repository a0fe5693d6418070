#include "platform/code_page.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/errors.h"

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
  iconv_t decode = iconv_open("UTF-32LE", name.c_str());
  iconv_t encode = iconv_open(name.c_str(), "UTF-32LE");
  if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1)) {
    if (decode != reinterpret_cast<iconv_t>(-1)) iconv_close(decode);
    if (encode != reinterpret_cast<iconv_t>(-1)) iconv_close(encode);
    throw Exception("Code page " + std::to_string(code_page) + " is not supported");
  }
  locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));

  auto to_unicode = [&](unsigned char byte, uint32_t& code_point) {
    char in[1] = {static_cast<char>(byte)};
    char* in_ptr = in;
    size_t in_left = 1;
    char* out_ptr = reinterpret_cast<char*>(&code_point);
    size_t out_left = sizeof(code_point);
    iconv(decode, nullptr, nullptr, nullptr, nullptr);
    return iconv(decode, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1) && out_left == 0;
  };
  auto to_byte = [&](uint32_t code_point, unsigned char& byte) {
    char* in_ptr = reinterpret_cast<char*>(&code_point);
    size_t in_left = sizeof(code_point);
    char out[4];
    char* out_ptr = out;
    size_t out_left = sizeof(out);
    iconv(encode, nullptr, nullptr, nullptr, nullptr);
    if (iconv(encode, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || out_ptr - out != 1)
      return false;
    byte = static_cast<unsigned char>(out[0]);
    return true;
  };

  CaseTables tables;
  for (int i = 0; i < 256; ++i) {
    const auto byte = static_cast<unsigned char>(i);
    tables.upper[i] = tables.lower[i] = byte;
    uint32_t code_point = 0;
    if (!to_unicode(byte, code_point)) continue;
    unsigned char mapped = 0;
    if (unicode && to_byte(static_cast<uint32_t>(towupper_l(static_cast<wint_t>(code_point), unicode)), mapped))
      tables.upper[i] = mapped;
    if (unicode && to_byte(static_cast<uint32_t>(towlower_l(static_cast<wint_t>(code_point), unicode)), mapped))
      tables.lower[i] = mapped;
  }
  if (unicode) freelocale(unicode);
  iconv_close(decode);
  iconv_close(encode);
  return tables;
}

std::atomic<int> active_code_page{1252};
std::atomic<const CaseTables*> active_tables{nullptr};

const CaseTables& TablesFor(int code_page) {
  static std::mutex guard;
  static std::map<int, std::unique_ptr<CaseTables>> cache;  // lives for the process
  std::lock_guard<std::mutex> lock(guard);
  auto& slot = cache[code_page];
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
  for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
}

void CharLowerBuffA(char* text, uint32_t length) noexcept {
  const auto& lower = ActiveTables().lower;
  for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(lower[static_cast<unsigned char>(text[i])]);
}

std::string AnsiToUtf8(const std::string& text) {
  const std::string name = "CP" + std::to_string(GetACP());
  iconv_t convert = iconv_open("UTF-8", name.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) return text;
  std::string result;
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      result += static_cast<char>(byte);
      continue;
    }
    char in[1] = {static_cast<char>(byte)};
    char* in_ptr = in;
    size_t in_left = 1;
    char out[8];
    char* out_ptr = out;
    size_t out_left = sizeof(out);
    iconv(convert, nullptr, nullptr, nullptr, nullptr);
    if (iconv(convert, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1))
      result += "\xEF\xBF\xBD";  // a byte the page leaves undefined
    else
      result.append(out, static_cast<size_t>(out_ptr - out));
  }
  iconv_close(convert);
  return result;
}

}  // namespace morvane
