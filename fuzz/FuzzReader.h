// A reader for the decoding targets: default settings with a short time
// limit and only the first three pages of a file, so that one input stays
// far below the fuzzer's 10 s time-out.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "Korvath.h"

namespace korvath_fuzz {

inline velorin::qtx::CBarcodeReader& DecodingReader() {
    static velorin::qtx::CBarcodeReader* reader = [] {
        auto* r = new velorin::qtx::CBarcodeReader();
        const char* settings =
            "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"fuzz\",\"Timeout\":500,\"Pages\":\"0,1,2\"}}";
        char error[256] = "";
        if (r->InitRuntimeSettingsWithString(settings, CM_REPLACE_EXISTING, error, sizeof(error)) != 0) {
            std::fprintf(stderr, "fuzz reader settings refused: %s\n", error);
            std::abort();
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
