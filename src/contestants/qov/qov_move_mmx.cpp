// The MMX forward copy: one 8-byte MMX move per block, then bytes.
#include <mmintrin.h>

#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_mmx_moves.h"
#include "contestants/qov/qov_move_parts.h"

namespace morvane {

void MoveForward_QOV_MMX_1(const void* Source, void* Dest, int32_t count) {
  const char* source = static_cast<const char*>(Source);
  char* dest = static_cast<char*>(Dest);
  int32_t i = 0;
  if (count >= 8) {
    for (; i < count - 7; i += 8) Move8MMX(source + i, dest + i);
    _mm_empty();
  }
  CopyBytes(source + i, dest + i, count - i);
}

}  // namespace morvane
