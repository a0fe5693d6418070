// The active ANSI code page and the case mapping of its bytes, as the Windows
// ANSI calls apply it. Single-byte code pages only: none of them has lead bytes.
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// 1252 unless changed. Tests switch it to check that case tables follow it.
int GetACP() noexcept;
// Selects the active code page; throws Exception for a page this layer cannot map.
void SetActiveCodePage(int code_page);

// Upper-/lower-case length bytes in place through the active code page; a byte
// whose other case is not representable in the code page stays as it is.
void CharUpperBuffA(char* text, uint32_t length) noexcept;
void CharLowerBuffA(char* text, uint32_t length) noexcept;

// Text of the active code page as UTF-8, for display.
std::string AnsiToUtf8(const std::string& text);

}  // namespace morvane
