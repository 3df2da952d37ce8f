// Bytes -> grey image and area -> the DataMatrix module splitter (fields in ModuleSplitFuzz.h).
#include "ModuleSplitFuzz.h"
#include "deform/DMModuleSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvath_fuzz::RunSplitFuzz<velorin::qtx::DMModuleSplitter>(data, size, 4);
}
