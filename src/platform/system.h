// What the program learns about the machine and itself from the operating
// system: its own path, the processors it may run on and the system's version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_string.h"

namespace morvane {

// The full path of the running program (read from /proc/self/exe). Raises
// EOSError when the link cannot be read.
ByteString GetModuleFileNameA();

// The logical processors in the process's affinity mask, in ascending order.
// A container or taskset may hide some of the machine's processors; only these
// can be used. Raises EOSError when the mask cannot be read.
std::vector<int> ProcessAffinityProcessors();

// The number of processors the system has online, however many of them the
// process's affinity mask leaves it (a pinned run counts the same machine).
uint32_t GetNumberOfProcessors();

// The operating-system version record in its fixed 148-byte form.
inline constexpr uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
// This system: major, minor and build are the first three numbers of the kernel
// release, the service-pack field holds the kernel's version text.
inline constexpr uint32_t VER_PLATFORM_LINUX = 0x4C58;

struct TOSVersionInfoA {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(TOSVersionInfoA) == 148);

// Fills the record from uname; false (errno set) when uname fails or the
// record's size field is not 148.
bool GetVersionExA(TOSVersionInfoA& info);

// The first three numbers of a kernel release such as "6.1.0-18-amd64"; missing
// numbers are 0.
void ParseKernelRelease(const char* release, uint32_t& major, uint32_t& minor, uint32_t& build);

// PRETTY_NAME of an os-release file, unquoted; empty when the file or the key is
// missing.
std::string ReadOSReleasePrettyName(const std::string& path);
// The distribution's name from /etc/os-release (or /usr/lib/os-release), or
// "Linux" when neither names it.
std::string OSPrettyName();

}  // namespace morvane
