/*
 * Asks Linux about the program and its machine through readlink, the scheduler calls, sysconf,
 * uname and the os-release files. Results whose size is not known beforehand are read into buffers
 * that grow until they fit. Failures surface in different ways: the path and the affinity mask
 * raise exceptions, the version record returns false, and the distribution's name falls back to a
 * fixed word.
 */
#include "platform/system.h"

#include <errno.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/errors.h"

namespace morvane {

ByteString GetModuleFileNameA() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) throw EOSError(errno, "GetModuleFileNameA");
    // readlink cuts a long path without an error, so a completely filled buffer is ambiguous: 256
    // bytes in a buffer of 256 are read again with 512.
    if (static_cast<size_t>(length) < path.size()) return ByteString::FromBytes(path.data(), static_cast<int32_t>(length));
    path.resize(path.size() * 2);  // the link may have been cut: try a larger buffer
  }
}

std::vector<int> ProcessAffinityProcessors() {
  // The kernel's mask may be wider than cpu_set_t; grow until it fits.
  for (int capacity = CPU_SETSIZE;; capacity *= 2) {
    cpu_set_t* mask = CPU_ALLOC(capacity);
    if (!mask) throw EOSError(ENOMEM, "GetProcessAffinityMask");
    // The size in bytes, not in processors, is what the _S macros and the system call take.
    const size_t size = CPU_ALLOC_SIZE(capacity);
    if (sched_getaffinity(0, size, mask) != 0) {
      // Saved before CPU_FREE, which may change errno.
      const int error = errno;
      CPU_FREE(mask);
      // EINVAL is how the kernel reports a mask that is too small. The limit ends the doubling
      // should the error persist, and the exception follows.
      if (error == EINVAL && capacity < (1 << 20)) continue;
      throw EOSError(error, "GetProcessAffinityMask");
    }
    std::vector<int> processors;
    for (int cpu = 0; cpu < capacity; ++cpu)
      if (CPU_ISSET_S(cpu, size, mask)) processors.push_back(cpu);
    CPU_FREE(mask);
    return processors;
  }
}

uint32_t GetNumberOfProcessors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // Should the system not say, the processors this process may use are all it knows of.
  if (online < 1) return static_cast<uint32_t>(ProcessAffinityProcessors().size());
  return static_cast<uint32_t>(online);
}

void ParseKernelRelease(const char* release, uint32_t& major, uint32_t& minor, uint32_t& build) {
  uint32_t* parts[] = {&major, &minor, &build};
  // Cleared first, so that leaving the loop below early keeps the missing numbers at 0.
  for (uint32_t* part : parts) *part = 0;
  const char* p = release;
  for (uint32_t* part : parts) {
    if (*p < '0' || *p > '9') break;
    while (*p >= '0' && *p <= '9') *part = *part * 10 + static_cast<uint32_t>(*p++ - '0');
    // "6.1.0-18-amd64" gives 6, 1 and 0; "6.8" ends here after the 8, and build stays 0.
    if (*p != '.') break;
    ++p;
  }
}

bool GetVersionExA(TOSVersionInfoA& info) {
  // The caller must set the size field before the call.
  if (info.dwOSVersionInfoSize != sizeof(TOSVersionInfoA)) {
    errno = EINVAL;
    return false;
  }
  utsname names{};
  if (uname(&names) != 0) return false;
  ParseKernelRelease(names.release, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  info.dwPlatformId = VER_PLATFORM_LINUX;
  std::memset(info.szCSDVersion, 0, sizeof(info.szCSDVersion));
  // Copying at most one byte less than the field holds keeps its last byte zero, so a long text is
  // cut but still terminated.
  std::strncpy(info.szCSDVersion, names.version, sizeof(info.szCSDVersion) - 1);
  return true;
}

namespace {

// A shell-style value: double quotes allow the escapes \" \\ \$ \`, single
// quotes take the text literally, an unquoted value ends at the line end.
std::string UnquoteOSReleaseValue(const std::string& value) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return value.substr(1, value.size() - 2);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the closing quote from being taken as an escaped character. A backslash
    // before other characters stays in the text.
    if (value[i] == '\\' && i + 2 < value.size() && std::strchr("\"\\$`", value[i + 1])) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

std::string ReadOSReleasePrettyName(const std::string& path) {
  std::ifstream file(path);
  const std::string key = "PRETTY_NAME=";
  for (std::string line; std::getline(file, line);) {
    // A carriage return left at the end would hide the closing quote from the unquoting.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size(), key) == 0) return UnquoteOSReleaseValue(line.substr(key.size()));
  }
  return {};
}

std::string OSPrettyName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string name = ReadOSReleasePrettyName(path);
    // An unreadable file and a missing or empty name look alike here; each leads to the next path.
    if (!name.empty()) return name;
  }
  return "Linux";
}

}  // namespace morvane
