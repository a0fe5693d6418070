// The KEF copy routine. Compiled without SSE2 and written in inline assembly so
// that the 16-byte blocks really travel through MM registers.
#include <cstring>

#include "contestants/kef/kef.h"
#include "contestants/kef/kef_routines.h"

namespace morvane {

namespace {

// One 64-bit integer load and store through the x87 unit: FILD/FISTP of a
// qword is exact for every bit pattern, and the pair leaves the stack as found.
inline void MoveQwordThroughFpu(const char* source, char* dest) {
  asm volatile("fildq %1\n\t"
               "fistpq %0"
               : "=m"(*reinterpret_cast<char(*)[8]>(dest))
               : "m"(*reinterpret_cast<const char(*)[8]>(source)));
}

template <size_t N>
inline void MoveBytes(const char* source, char* dest) {
  std::memcpy(dest, source, N);  // one move of N bytes
}

}  // namespace

void MyMove(const void* Source, void* Dest, int32_t Count) {
  auto* source = static_cast<const char*>(Source);
  auto* dest = static_cast<char*>(Dest);
  if (Count >= 16) {
    do {
      asm volatile("movq (%1), %%mm0\n\t"
                   "movq 8(%1), %%mm1\n\t"
                   "movq %%mm0, (%0)\n\t"
                   "movq %%mm1, 8(%0)"
                   :
                   : "r"(dest), "r"(source)
                   : "mm0", "mm1", "memory");
      source += 16;
      dest += 16;
      Count -= 16;
    } while (Count >= 16);
    asm volatile("emms" ::: "memory");
  }
  if (Count > 8) {
    MoveQwordThroughFpu(source, dest);
    source += 8;
    dest += 8;
    Count -= 8;
  }
  switch (Count) {
    case 1:
      MoveBytes<1>(source, dest);
      break;
    case 2:
      MoveBytes<2>(source, dest);
      break;
    case 3:
      MoveBytes<2>(source + 1, dest + 1);
      MoveBytes<1>(source, dest);
      break;
    case 4:
      MoveBytes<4>(source, dest);
      break;
    case 5:
      MoveBytes<4>(source, dest);
      MoveBytes<1>(source + 4, dest + 4);
      break;
    case 6:
      MoveBytes<4>(source, dest);
      MoveBytes<2>(source + 4, dest + 4);
      break;
    case 7:
      MoveBytes<4>(source, dest);
      MoveBytes<1>(source + 6, dest + 6);
      MoveBytes<2>(source + 4, dest + 4);
      break;
    case 8:
      MoveQwordThroughFpu(source, dest);
      break;
    default:  // 0
      break;
  }
}

void MyMove2(const ByteString& Source, void* Dest, int32_t Count) { MyMove(Source.Data(), Dest, Count); }

// The contestant's copies run here, through MM registers.
MORVANE_BUILT_WITH(StringReplace_KEF_MMX_1);

}  // namespace morvane
