// The program's version record: a fixed-file-info block that the build places in
// an ELF section of the executable (target morvane_version_record), so that the
// version can be read back from the program file itself.
#pragma once

#include <cstdint>

namespace morvane {

#define MORVANE_VERSION_SECTION ".morvane_version"

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct TVSFixedFileInfo {
  uint32_t dwSignature;
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;  // major << 16 | minor
  uint32_t dwFileVersionLS;  // release << 16 | build
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
static_assert(sizeof(TVSFixedFileInfo) == 52);

}  // namespace morvane
