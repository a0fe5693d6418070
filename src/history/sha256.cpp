/*
 * Computes SHA-256 with nettle and writes the digest as hex, feeding a text in one update and a
 * file in 64 KiB pieces, so a file's size does not decide the memory used.
 */
#include "history/sha256.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace morvane {

namespace {

class Sha256 {
 public:
  Sha256() { sha256_init(&context_); }
  void Update(const char* data, size_t size) {
    sha256_update(&context_, size, reinterpret_cast<const uint8_t*>(data));
  }
  std::string Hex() {
    std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context_, digest.size(), digest.data());
    std::string hex;
    for (const uint8_t byte : digest) {
      char pair[3];
      std::snprintf(pair, sizeof(pair), "%02x", byte);
      hex += pair;
    }
    return hex;
  }

 private:
  sha256_ctx context_{};
};

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.Hex();
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Sha256 digest;
  std::array<char, 1 << 16> buffer{};
  // The last, partial read fails but still has bytes counted by gcount; without that test the
  // file's tail would be missing from the digest.
  while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0)
    digest.Update(buffer.data(), static_cast<size_t>(file.gcount()));
  // Reaching the end also sets failbit, so only badbit tells a read error.
  if (file.bad()) return std::nullopt;
  return digest.Hex();
}

}  // namespace morvane
