/*
 * Changes page protection through mprotect, which works on whole pages, so a byte range is first
 * widened to page boundaries.
 */
#include "platform/memory_protection.h"

#include <sys/mman.h>
#include <unistd.h>

namespace morvane {

size_t GetPageSize() noexcept {
  static const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page_size;
}

static int ToPosixProtection(uint32_t protection) noexcept {
  switch (protection) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    default: return PROT_READ | PROT_WRITE;
  }
}

bool VirtualProtect(void* address, size_t size, uint32_t new_protection, uint32_t* old_protection) noexcept {
  const size_t page_size = GetPageSize();
  const auto first = reinterpret_cast<uintptr_t>(address) & ~(page_size - 1);
  // A size of 0 counts as 1, so the page holding address is still changed.
  const auto end = reinterpret_cast<uintptr_t>(address) + (size ? size : 1);
  // With 4096-byte pages, address 4100 and size 4096 give first 4096 and end 8196; the 4100 bytes
  // between round up to 8192, two pages.
  const size_t length = (end - first + page_size - 1) & ~(page_size - 1);
  if (old_protection) *old_protection = PAGE_READWRITE;
  return mprotect(reinterpret_cast<void*>(first), length, ToPosixProtection(new_protection)) == 0;
}

}  // namespace morvane
