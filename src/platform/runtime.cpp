/*
 * Byte-string routines that build new strings or search existing ones. Pos, PosEx and AnsiPos
 * share FindBytes and differ in the stretch of bytes they hand it; UpperCase and LowerCase share
 * MapAsciiRange.
 */
#include "platform/runtime.h"

#include <cstring>

#include "platform/code_page.h"

namespace morvane {

ByteString Chr(unsigned char code) { return ByteString::FromBytes(&code, 1); }

ByteString StringOfChar(char character, int32_t count) {
  ByteString result = ByteString::WithLength(count);
  // The test matters: a negative count cast to size_t would become a huge length.
  if (count > 0) std::memset(result.Pointer(), character, static_cast<size_t>(count));
  return result;
}

ByteString Copy(const ByteString& s, int32_t index, int32_t count) {
  const int32_t length = s.Length();
  // Moving the start does not shorten count: index -1 and count 2 on "abc" give "ab".
  if (index < 1) index = 1;
  if (index > length || count <= 0) return ByteString();
  const int32_t available = length - index + 1;
  // Comparing with what remains avoids adding index and count, which would overflow when callers
  // pass MaxInt for "the rest".
  if (count > available) count = available;
  return ByteString::FromBytes(s.Data() + index - 1, count);
}

static int32_t FindBytes(const char* text, int32_t text_length, const char* pattern, int32_t pattern_length) noexcept {
  if (pattern_length <= 0 || text_length < pattern_length) return 0;
  // The last place where the pattern still fits: offset 3 for 5 bytes of text and a pattern of 2.
  const char* last_start = text + (text_length - pattern_length);
  for (const char* p = text; p <= last_start; ++p) {
    // memchr skips to the next byte equal to the pattern's first; no later start means no match.
    p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<size_t>(last_start - p + 1)));
    if (!p) return 0;
    // The first byte already matches, so a one-byte pattern compares zero bytes here and succeeds.
    if (std::memcmp(p + 1, pattern + 1, static_cast<size_t>(pattern_length - 1)) == 0)
      return static_cast<int32_t>(p - text) + 1;
  }
  return 0;
}

int32_t Pos(const ByteString& substr, const ByteString& s) noexcept {
  return FindBytes(s.Data(), s.Length(), substr.Data(), substr.Length());
}

int32_t PosEx(const ByteString& substr, const ByteString& s, int32_t offset) noexcept {
  const int32_t length = s.Length();
  if (offset < 1 || substr.IsEmpty() || offset > length) return 0;
  const int32_t found = FindBytes(s.Data() + offset - 1, length - offset + 1, substr.Data(), substr.Length());
  // Turns a position within the tail into one in s: "b" in "abcb" from offset 3 is found at 2 of
  // "cb", giving 2 + 3 - 1 = 4.
  return found ? found + offset - 1 : 0;
}

int32_t AnsiPos(const ByteString& substr, const ByteString& s) noexcept {
  if (s.IsEmpty() || substr.IsEmpty()) return 0;
  // The zero-terminated views: each string up to its first zero byte.
  const auto cut = [](const ByteString& str) {
    const void* zero = std::memchr(str.Data(), 0, static_cast<size_t>(str.Length()));
    return zero ? static_cast<int32_t>(static_cast<const char*>(zero) - str.Data()) : str.Length();
  };
  // A pattern that begins with a zero byte is cut to length 0, which FindBytes reports as not
  // found.
  return FindBytes(s.Data(), cut(s), substr.Data(), cut(substr));
}

ByteString AnsiUpperCase(const ByteString& s) {
  const int32_t length = s.Length();
  if (length <= 0) return ByteString();
  ByteString result = ByteString::FromBytes(s.Data(), length);
  // Works in place, hence on the copy and not on s.
  CharUpperBuffA(result.Pointer(), static_cast<uint32_t>(length));
  return result;
}

static ByteString MapAsciiRange(const ByteString& s, char first, char last, int delta) {
  ByteString result = ByteString::FromBytes(s.Data(), s.Length());
  char* text = result.Pointer();
  for (int32_t i = 0; i < result.Length(); ++i)
    if (text[i] >= first && text[i] <= last) text[i] = static_cast<char>(text[i] + delta);
  return result;
}

// The delta is -32 here and +32 in LowerCase; bytes outside the given range stay as they are.
ByteString UpperCase(const ByteString& s) { return MapAsciiRange(s, 'a', 'z', 'A' - 'a'); }
ByteString LowerCase(const ByteString& s) { return MapAsciiRange(s, 'A', 'Z', 'a' - 'A'); }

void Move(const void* source, void* dest, int32_t count) noexcept {
  // A negative count copies nothing; cast to size_t it would be enormous.
  if (count > 0) std::memmove(dest, source, static_cast<size_t>(count));
}

std::string ToStdString(const ByteString& s) {
  return s.IsEmpty() ? std::string() : std::string(s.Data(), static_cast<size_t>(s.Length()));
}

ByteString FromStdString(const std::string& text) {
  return ByteString::FromBytes(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace morvane
