// A reader for the decoding targets: default settings with a short time
// limit, so that one input stays far below the fuzzer's 10 s time-out.
#pragma once

#include "Korvath.h"

namespace korvath_fuzz {

constexpr int kDecodeTimeoutMs = 500;

inline velorin::qtx::CBarcodeReader& DecodingReader() {
    static velorin::qtx::CBarcodeReader* reader = [] {
        auto* r = new velorin::qtx::CBarcodeReader();
        tagPublicRuntimeSettings settings;
        if (r->GetRuntimeSettings(&settings) == 0) {
            settings.timeout = kDecodeTimeoutMs;
            r->UpdateRuntimeSettings(&settings);
        }
        return r;
    }();
    return *reader;
}

// Takes the results of the last decode the way a caller would, and frees them.
inline void DrainResults(velorin::qtx::CBarcodeReader& reader) {
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) == 0) velorin::qtx::CBarcodeReader::FreeTextResults(&results);
}

}  // namespace korvath_fuzz
