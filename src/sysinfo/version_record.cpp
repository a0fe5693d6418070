// Linked into a program, this puts its version record into the program file.
// The numbers come from the project's version in the top-level CMakeLists.txt.
#include "sysinfo/version_record.h"

namespace morvane {

namespace {

constexpr uint32_t HighLow(uint32_t high, uint32_t low) { return (high << 16) | (low & 0xFFFF); }

constexpr uint32_t kFileTypeApplication = 1;

}  // namespace

// "used" keeps the compiler from dropping the unreferenced record, "retain" keeps
// the linker from collecting its section.
#if defined(__has_attribute) && __has_attribute(retain)
#define MORVANE_KEEP_SECTION used, retain
#else
#define MORVANE_KEEP_SECTION used
#endif

extern "C" {
__attribute__((section(MORVANE_VERSION_SECTION), MORVANE_KEEP_SECTION, aligned(4)))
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

}  // namespace morvane
