// MMX register moves for the copies of the MMX and SSE units. They are written
// in assembly because the compiler carries __m64 values that nothing computes
// with through general registers, and these copies are meant to go through
// MM registers. The caller clears the MMX state (_mm_empty) afterwards.
#pragma once

namespace morvane {

namespace {

template <int Size>
using TBlock = char[Size];

template <int Size>
inline TBlock<Size>& BlockAt(char* address) {
  return *reinterpret_cast<TBlock<Size>*>(address);
}
template <int Size>
inline const TBlock<Size>& BlockAt(const char* address) {
  return *reinterpret_cast<const TBlock<Size>*>(address);
}

inline void Move8MMX(const char* source, char* dest) {
  asm volatile("movq %1, %%mm0\n\t"
               "movq %%mm0, %0"
               : "=m"(BlockAt<8>(dest))
               : "m"(BlockAt<8>(source))
               : "mm0");
}

// Two loads, then two stores.
inline void Move16MMX(const char* source, char* dest) {
  asm volatile("movq (%2), %%mm0\n\t"
               "movq 8(%2), %%mm1\n\t"
               "movq %%mm0, (%3)\n\t"
               "movq %%mm1, 8(%3)"
               : "=m"(BlockAt<16>(dest))
               : "m"(BlockAt<16>(source)), "r"(source), "r"(dest)
               : "mm0", "mm1");
}

// Four loads, then four stores.
inline void Move32MMX(const char* source, char* dest) {
  asm volatile("movq (%2), %%mm0\n\t"
               "movq 8(%2), %%mm1\n\t"
               "movq 16(%2), %%mm2\n\t"
               "movq 24(%2), %%mm3\n\t"
               "movq %%mm0, (%3)\n\t"
               "movq %%mm1, 8(%3)\n\t"
               "movq %%mm2, 16(%3)\n\t"
               "movq %%mm3, 24(%3)"
               : "=m"(BlockAt<32>(dest))
               : "m"(BlockAt<32>(source)), "r"(source), "r"(dest)
               : "mm0", "mm1", "mm2", "mm3");
}

}  // namespace

}  // namespace morvane
