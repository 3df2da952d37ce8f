// Rendered QR and DataMatrix symbols (rotated, in perspective, lightly blurred) decode through
// the multi-format reader from the area a locator would hand over.
#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "decode/DMSampler.h"
#include "decode/MultiFormatReader.h"
#include "decode/QRCodeReader.h"
#include "matrix/DataMatrixDecoder.h"
#include "tests/decode/GridTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

// Checks the grid readers against rendered fixtures whose text, format and geometry come from the
// manifest. The first test cuts each symbol out upright and gives the binary and grey crops, with
// an area moved to match, to MultiFormatReader. The second works on the whole picture for a chosen
// set and drives the stages itself: QRCodeReader for QR, and DMSampler followed by the DataMatrix
// decoder for the rest. A failed ASSERT ends the whole test, so fixtures after it are not tried.
TEST(GridImages, EveryRenderedSymbolDecodesToItsText) {
    const std::vector<test::GridFixture> fixtures = test::LoadGridManifest();
    // LoadGridManifest returns an empty list when the file cannot be opened and skips lines
    // without 18 fields; without this check the loop could pass having tested nothing.
    ASSERT_GE(fixtures.size(), 12u);
    for (const test::GridFixture& fx : fixtures) {
        SCOPED_TRACE(fx.file);
        VLRef<VLMatrix> grey = test::LoadGrey(fx.file);
        ASSERT_TRUE(grey);
        test::UprightArea upright = test::CutUpright(fx, *grey);
        ReaderFormatMasks masks;
        // Both formats are allowed for each symbol, so the format check below shows that the
        // reader told them apart itself.
        masks.taskFormatMasks[0] = kReaderBitQR | kReaderBitDataMatrix;
        VLRef<MultiFormatReader> reader(new MultiFormatReader(nullptr, upright.area.Get(), nullptr, &masks));
        VLRef<VLMatrix> moduleGrey;
        VLRef<zxing::Result> result = reader->Decode(upright.binary, upright.grey, moduleGrey);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetText(), fx.text);
        EXPECT_EQ(result->GetBarcodeFormat(), fx.format == "QR_CODE" ? kReaderBitQR : kReaderBitDataMatrix);
        EXPECT_GT(result->GetConfidence(), 30);
        ASSERT_EQ(result->GetResultPoints().size(), 4u);
    }
}

// Without the upright cut: the QR reader takes small rotations through its perspective
// transform, and the general DataMatrix sampler finds the symbol at any angle by its corners.
TEST(GridImages, UncutSymbolsDecodeWithoutTheUprightCrop) {
    const char* qr[] = {"qr-v1-L.png", "qr-v2-M.png", "qr-v10-L.png", "qr-v25-M.png"};
    const char* dm[] = {"dm-10x10.png", "dm-18x18.png", "dm-32x32.png", "dm-8x18.png", "dm-16x36.png"};
    for (const test::GridFixture& fx : test::LoadGridManifest()) {
        // fx.file is a std::string, so the search compares the text of the names and not their
        // pointers. A fixture in neither list is skipped, so a new one has to be added above to
        // run uncut.
        const bool isQR = std::find(std::begin(qr), std::end(qr), fx.file) != std::end(qr);
        const bool isDM = std::find(std::begin(dm), std::end(dm), fx.file) != std::end(dm);
        if (!isQR && !isDM) continue;
        SCOPED_TRACE(fx.file);
        VLRef<VLMatrix> grey = test::LoadGrey(fx.file);
        ASSERT_TRUE(grey);
        VLRef<VLMatrix> bin = test::Binarise(*grey);
        // For QR the area carries the symbol's own corners and finder centres. For DataMatrix it
        // is only the upright bounding box, so the sampler must find a turned symbol's corners
        // inside it.
        VLRef<QTX_CodeArea> area = test::LocatedArea(fx, grey->Cols(), grey->Rows());
        VLRef<VLMatrix> moduleGrey;
        if (isQR) {
            VLRef<QRCodeReader> reader(new QRCodeReader(nullptr, nullptr, area.Get(), nullptr));
            VLRef<zxing::Result> result = reader->Decode(bin, grey, moduleGrey);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->GetText(), fx.text);
            continue;
        }
        DMSampler sampler(bin, grey, nullptr, nullptr, false);
        VLRef<QTXSamplerResult> grid = sampler.Detect(*area, nullptr, nullptr, 0, 0);
        ASSERT_TRUE(grid);
        // The order matters: Detect yields the grid, SampleGrid works on that grid, and the
        // decoder then takes its bit matrix.
        ASSERT_TRUE(sampler.SampleGrid(grid.Get(), moduleGrey));
        zxing::datamatrix::Decoder decoder;
        VLRef<zxing::DecoderResult> decoded = decoder.Decode(grid->GetBitMatrix());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->GetText(), fx.text);
    }
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
