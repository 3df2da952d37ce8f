// Damaged symbols through the public reader: the barcode complement mode repairs a QR code
// with a finder painted over and a DataMatrix with its clock track erased; a scratched 1D
// code reads as it is.
#include <gtest/gtest.h>

#include <string>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

const char* kComplementTemplate =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"complement\","
    "\"BarcodeComplementModes\":[{\"Mode\":\"BCM_GENERAL\"}]}}";

// Texts read from a fixture, joined by '|'.
std::string Read(const char* file, bool complement) {
    CBarcodeReader reader;
    if (complement) {
        char error[256] = {0};
        EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(kComplementTemplate, CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
    }
    EXPECT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/complement/") + file).c_str(), ""));
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    std::string texts;
    for (int i = 0; results && i < results->resultsCount; ++i) {
        const char* text = results->results[i]->barcodeText;
        texts += (texts.empty() ? "" : "|") + std::string(text ? text : "");
    }
    CBarcodeReader::FreeTextResults(&results);
    return texts;
}

}  // namespace

TEST(ComplementDecode, DamagedMatrixSymbolsReadOnlyWithTheComplementMode) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {{"qr_finder_painted.png", "Korvath complement"}, {"datamatrix_clock_erased.png", "Korvath DM"}};
    for (const auto& c : cases) {
        EXPECT_EQ("", Read(c.file, false)) << c.file;
        EXPECT_EQ(c.text, Read(c.file, true)) << c.file;
    }
}

TEST(ComplementDecode, AScratchedLinearCodeReads) {
    EXPECT_EQ("K128", Read("code128_scratched.png", false));
    EXPECT_EQ("K128", Read("code128_scratched.png", true));
}
