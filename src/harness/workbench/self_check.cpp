/*
 * Checks AnsiPosExIC against PosEx on 100000 random pairs of a four-byte text and a two-byte
 * pattern, and beeps where they disagree.
 */
#include <chrono>
#include <thread>

#include "contestants/wep/wep.h"
#include "harness/workbench/workbench.h"
#include "platform/random.h"
#include "platform/runtime.h"

namespace morvane {

void Workbench::Button1Click() {
  ByteString S = StringOfChar('\0', 4);
  ByteString SubStr = StringOfChar('\0', 2);
  for (int i = 0; i < 100000; ++i) {
    char* s = S.MutableData();
    // Drawing from so small a range makes matches, repeated bytes and near misses frequent in
    // short strings.
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(Random(2));
    char* sub = SubStr.MutableData();
    for (int k = 0; k < 2; ++k) sub[k] = static_cast<char>(Random(2));
    if (AnsiPosExIC(SubStr, S, 1) != PosEx(SubStr, S, 1)) {
      View().Beep();
      // A place to stop in a debugger.
      std::this_thread::sleep_for(std::chrono::milliseconds(AnsiPosExIC(SubStr, S, 1)));
    }
  }
}

}  // namespace morvane
