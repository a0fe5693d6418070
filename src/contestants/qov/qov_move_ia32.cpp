// The plain IA-32 forward copy: 8-byte blocks as two 4-byte moves, then bytes.
#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_move_parts.h"

namespace morvane {

void MoveForward_QOV_IA32_2(const void* Source, void* Dest, int32_t count) {
  const char* source = static_cast<const char*>(Source);
  char* dest = static_cast<char*>(Dest);
  int32_t i = 0;
  if (count >= 8) {
    for (; i < count - 7; i += 8) {
      Move4(source + i, dest + i);
      Move4(source + i + 4, dest + i + 4);
    }
  }
  CopyBytes(source + i, dest + i, count - i);
}

}  // namespace morvane
