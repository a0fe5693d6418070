// The QOV family's eleven contestants: one replace algorithm (find every match,
// size the result exactly, fill it with block copies), each member plugging in
// its own case folding, searches and copy routine.
#pragma once

#include "contestants/contract.h"

namespace morvane {

void StringReplace_QOV_Pas_6(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                             TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_IA32_17(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_IA32_19(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_IA32_20(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_MMX_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_MMX_13(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_MMX_14(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_SSE_11(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_SSE_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_SSE2_21(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_SSE2_22(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);

}  // namespace morvane
