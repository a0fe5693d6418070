/*
 * Empties the text of the window's edits through one list of pointers, leaving colours alone; a
 * new edit must be added there.
 */
#include "harness/workbench/window_state.h"

namespace morvane {

void WindowState::ClearAllEditBoxes() {
  for (TEdit* edit : {&ValidationEdit, &RuntimeEdit, &DestinationEdit, &SpreadBench1Edit, &SpreadBench2Edit,
                      &MaxSpreadBenchPercentageEdit, &FunctionNameEdit, &AlignSpreadBench1Edit, &AlignSpreadBench2Edit,
                      &AlignMaxSpreadBenchPercentageEdit, &AlignFunctionName1Edit, &AlignFunctionName2Edit})
    edit->Text.clear();
}

}  // namespace morvane
