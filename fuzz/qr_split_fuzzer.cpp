// Bytes -> grey image and area -> the QR module splitter (fields in ModuleSplitFuzz.h).
#include "ModuleSplitFuzz.h"
#include "deform/QRModuleSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvath_fuzz::RunSplitFuzz<velorin::qtx::QRModuleSplitter>(data, size, 8);
}
