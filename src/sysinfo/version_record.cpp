// Linked into a program, this puts its version record into the program file.
// The numbers come from the project's version in the top-level CMakeLists.txt.
#include "sysinfo/version_record.h"

namespace {

constexpr uint32_t HighLow(uint32_t high, uint32_t low) { return (high << 16) | (low & 0xFFFF); }

constexpr uint32_t kFileTypeApplication = 1;

}  // namespace

extern "C" {
__attribute__((section(MORVANE_VERSION_SECTION), used, aligned(4)))
extern const TVSFixedFileInfo morvane_version_record = {
    kFixedFileInfoSignature,
    0x00010000,
    HighLow(MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR),
    HighLow(MORVANE_VERSION_RELEASE, MORVANE_VERSION_BUILD),
    HighLow(MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR),
    HighLow(MORVANE_VERSION_RELEASE, 0),
    0,
    0,
    0,
    kFileTypeApplication,
    0,
    0,
    0,
};
}
