// Damaged symbols through the public reader: the barcode complement mode repairs a QR code
// with a finder painted over and DataMatrix symbols with a leg of the L or the clock track
// erased; the second threshold pass restores a smeared bar group of a Code 128 symbol.
#include <gtest/gtest.h>

#include <string>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

const char* kComplementTemplate =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"complement\","
    "\"BarcodeComplementModes\":[{\"Mode\":\"BCM_GENERAL\"}]}}";

// Every deblur mode once, the threshold binarisation twice: its second pass restores bars.
const char* kRestorationTemplate =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"restore\",\"DeblurModes\":["
    "{\"Mode\":\"DM_BASED_ON_LOC_BIN\"},{\"Mode\":\"DM_THRESHOLD_BINARIZATION\"},"
    "{\"Mode\":\"DM_THRESHOLD_BINARIZATION\"},{\"Mode\":\"DM_DIRECT_BINARIZATION\"},"
    "{\"Mode\":\"DM_SMOOTHING\"},{\"Mode\":\"DM_GRAY_EQUALIZATION\"},{\"Mode\":\"DM_MORPHING\"},"
    "{\"Mode\":\"DM_DEEP_ANALYSIS\"},{\"Mode\":\"DM_SHARPENING\"},{\"Mode\":\"DM_SHARPENING_SMOOTHING\"}]}}";

// The same modes with a single threshold pass: no restoration.
const char* kNoRestorationTemplate =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"plain\",\"DeblurModes\":["
    "{\"Mode\":\"DM_BASED_ON_LOC_BIN\"},{\"Mode\":\"DM_THRESHOLD_BINARIZATION\"},"
    "{\"Mode\":\"DM_DIRECT_BINARIZATION\"},"
    "{\"Mode\":\"DM_SMOOTHING\"},{\"Mode\":\"DM_GRAY_EQUALIZATION\"},{\"Mode\":\"DM_MORPHING\"},"
    "{\"Mode\":\"DM_DEEP_ANALYSIS\"},{\"Mode\":\"DM_SHARPENING\"},{\"Mode\":\"DM_SHARPENING_SMOOTHING\"}]}}";

// Texts read from a fixture under a template (the default settings when none), joined by '|'.
std::string Read(const char* file, const char* settings) {
    CBarcodeReader reader;
    if (settings) {
        char error[256] = {0};
        EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(settings, CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
    }
    readertest::AllowAllTheTimeNeeded(reader);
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

// The default modes less the deep analysis, which decides a DataMatrix's clock modules as fixed
// and so also reads a symbol whose clock track is erased.
const char* kNoDeepTemplate =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"no-deep\",\"DeblurModes\":["
    "{\"Mode\":\"DM_BASED_ON_LOC_BIN\"},{\"Mode\":\"DM_THRESHOLD_BINARIZATION\"},"
    "{\"Mode\":\"DM_DIRECT_BINARIZATION\"},{\"Mode\":\"DM_SMOOTHING\"},"
    "{\"Mode\":\"DM_GRAY_EQUALIZATION\"},{\"Mode\":\"DM_MORPHING\"}]}}";

TEST(ComplementDecode, DamagedMatrixSymbolsReadOnlyWithTheComplementMode) {
    const struct {
        const char* file;
        const char* text;
        bool deepAnalysisReads;
    } cases[] = {{"qr_finder_painted.png", "Korvath complement", false},
                 {"datamatrix_clock_erased.png", "Korvath DM", true},
                 {"datamatrix_l_erased.png", "Korvath L", false}};
    for (const auto& c : cases) {
        EXPECT_EQ("", Read(c.file, kNoDeepTemplate)) << c.file;
        EXPECT_EQ(c.deepAnalysisReads ? c.text : "", Read(c.file, nullptr)) << c.file;
        EXPECT_EQ(c.text, Read(c.file, kComplementTemplate)) << c.file;
    }
}

TEST(ComplementDecode, ASmearedBarGroupReadsOnlyThroughBarRestoration) {
    EXPECT_EQ("", Read("code128_scratched.png", kNoRestorationTemplate));
    EXPECT_EQ("Korvath 128", Read("code128_scratched.png", kRestorationTemplate));
}
