// SHA-256 digests as 64 lower-case hex digits: of a text, and of a file read
// in pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

std::string Sha256Hex(std::string_view bytes);
// Empty when the file cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);

}  // namespace morvane
