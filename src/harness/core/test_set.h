// One replace case of the validation or benchmark test set.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

namespace morvane {

struct TTestSet {
  ByteString DestinationString;  // the expected result (validation only)
  ByteString SourceString;
  ByteString SearchString;
  ByteString ReplaceString;
  TReplaceFlags ReplaceFlags = 0;
};

}  // namespace morvane
