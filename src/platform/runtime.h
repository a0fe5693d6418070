// The runtime library's string routines that the baselines, the harness and some
// contestants call. Positions are 1-based and 0 means "not found".
#pragma once

#include <cstdint>
#include <string>

#include "platform/byte_string.h"

namespace morvane {

inline constexpr int32_t MaxInt = 2147483647;

inline int32_t Length(const ByteString& s) noexcept { return s.Length(); }

// The one-character string of byte code.
ByteString Chr(unsigned char code);
// count copies of the byte character.
ByteString StringOfChar(char character, int32_t count);
// count characters from position index (clipped to the string); empty when
// nothing is left. Always a fresh copy.
ByteString Copy(const ByteString& s, int32_t index, int32_t count);

// Byte-exact search over the stored lengths; 0 if either string is empty or the
// pattern is longer than the text.
int32_t Pos(const ByteString& substr, const ByteString& s) noexcept;
// The same from position offset on; 0 if offset < 1 or fewer than
// Length(substr) characters remain from offset.
int32_t PosEx(const ByteString& substr, const ByteString& s, int32_t offset = 1) noexcept;
// The platform routine's search: both strings are read only up to their first
// zero byte. Single-byte code pages have no lead bytes and the locale comparison
// of byte-identical text is equality, so it is a plain zero-terminated search.
int32_t AnsiPos(const ByteString& substr, const ByteString& s) noexcept;

// A copy of all characters (zero bytes included) upper-cased through the active
// code page.
ByteString AnsiUpperCase(const ByteString& s);
// Copies that change the ASCII letters only.
ByteString UpperCase(const ByteString& s);
ByteString LowerCase(const ByteString& s);

// Copies count bytes; the ranges may overlap.
void Move(const void* source, void* dest, int32_t count) noexcept;

// For display and tests: the bytes as a std::string, zero bytes included.
std::string ToStdString(const ByteString& s);
ByteString FromStdString(const std::string& text);

}  // namespace morvane
