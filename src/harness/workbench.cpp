#include "harness/workbench.h"

#include "harness/registry.h"

namespace morvane {

void Workbench::FunctionSelectionRadioGroupClick() { SelectFunction(FunctionSelectionItemIndex); }

std::string Workbench::FunctionName() const {
  const auto contestants = Contestants();
  if (FunctionSelectionItemIndex < 0 || static_cast<size_t>(FunctionSelectionItemIndex) >= contestants.size())
    return std::string();
  return contestants[static_cast<size_t>(FunctionSelectionItemIndex)].Name;
}

void Workbench::ClearAllEditBoxes() {
  for (TEdit* edit : {&ValidationEdit, &RuntimeEdit, &DestinationEdit, &SpreadBench1Edit, &SpreadBench2Edit,
                      &MaxSpreadBenchPercentageEdit, &FunctionNameEdit, &AlignSpreadBench1Edit, &AlignSpreadBench2Edit,
                      &AlignMaxSpreadBenchPercentageEdit, &AlignFunctionName1Edit, &AlignFunctionName2Edit})
    edit->Text.clear();
}

}  // namespace morvane
