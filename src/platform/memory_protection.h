// Page protection, with the Windows protection values the callers pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

inline constexpr uint32_t PAGE_NOACCESS = 0x01;
inline constexpr uint32_t PAGE_READONLY = 0x02;
inline constexpr uint32_t PAGE_READWRITE = 0x04;

size_t GetPageSize() noexcept;

// Changes the protection of every page that [address, address + size) touches.
// The previous protection is reported as PAGE_READWRITE: the callers only ever
// protect pages of ordinary read-write heap memory. Returns false on failure.
bool VirtualProtect(void* address, size_t size, uint32_t new_protection, uint32_t* old_protection) noexcept;

}  // namespace morvane
