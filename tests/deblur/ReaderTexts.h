// The texts a default reader finds in a file, optionally with its own deblur modes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Korvath.h"
#include "KorvathSettings.h"
#include "../reader/ReaderTestSupport.h"

// modes: the ten deblur-mode values to use; null keeps the default ones.
inline std::vector<std::string> ReadTexts(const std::string& file, const int32_t* modes) {
    velorin::qtx::CBarcodeReader reader;
    tagPublicRuntimeSettings s;
    reader.GetRuntimeSettings(&s);
    if (modes) std::memcpy(s.deblurModes, modes, sizeof(s.deblurModes));
    s.timeout = readertest::kAllTheTimeNeeded;
    char error[256] = {0};
    EXPECT_EQ(0, reader.UpdateRuntimeSettings(&s, error, sizeof(error))) << error;
    std::vector<std::string> texts;
    if (reader.DecodeFile(file.c_str()) != 0) return texts;
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) == 0 && results) {
        for (int i = 0; i < results->resultsCount; ++i) texts.push_back(results->results[i]->barcodeText);
        velorin::qtx::CBarcodeReader::FreeTextResults(&results);
    }
    return texts;
}
