// Which memory manager serves the process's allocations: the two deliverables
// are the same program with a different one.
#pragma once

#include <string>

namespace morvane {

// "mimalloc" when mimalloc serves the blocks of byte strings, otherwise
// "C library allocator". Decided by asking mimalloc, if it is loaded, whether a
// freshly allocated string block lies in its heap.
std::string MemoryManagerName();

}  // namespace morvane
