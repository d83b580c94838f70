// A stand-in engine library that has only a few of the engine's entry
// points, for the tests of the binding by name.
#include "c4dstand.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT TableHandle d4open(EngineContext, const char *) { return nullptr; }
PARTIAL_EXPORT int32_t d4close(TableHandle) { return 0; }
PARTIAL_EXPORT int32_t d4top(TableHandle) { return r4eof; }
PARTIAL_EXPORT const char *f4str(FieldHandle) { return ""; }
