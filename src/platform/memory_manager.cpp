/*
 * Finds out which allocator is in use by looking up a mimalloc function at run time, so the
 * program needs no link-time dependency on that library.
 */
#include "platform/memory_manager.h"

#include <dlfcn.h>

#include "platform/byte_string.h"

namespace morvane {

std::string MemoryManagerName() {
  using InHeapRegion = bool (*)(const void*);
  const auto in_mimalloc_heap = reinterpret_cast<InHeapRegion>(dlsym(RTLD_DEFAULT, "mi_is_in_heap_region"));
  if (!in_mimalloc_heap) return "C library allocator";
  const ByteString block = ByteString::WithLength(16);
  return in_mimalloc_heap(ByteString::Header(block.Pointer())) ? "mimalloc" : "C library allocator";
}

}  // namespace morvane
