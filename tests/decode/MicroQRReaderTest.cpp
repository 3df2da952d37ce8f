// Micro QR sampler and reader: box sizes to versions, the error-correction score, and zint
// symbols of every size rendered upright, mirrored and with line angles.
#include <gtest/gtest.h>

#include "decode/MicroQRCodeReader.h"
#include "modules/QTXModuleLoader.h"
#include "params/ImageParameters.h"
#include "tests/matrix/QRFixture.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The grid at `module` px a module on a light page with a quiet zone of `quiet` modules.
VLRef<VLMatrix> Render(const QRFixture& f, int module, int quiet, bool transposed = false) {
    // A quiet zone lies on both sides: 11 modules at 4 px with 3 quiet modules give (11 + 6) x 4 =
    // 68 px.
    const int d = static_cast<int>(f.rows.size()), size = (d + 2 * quiet) * module;
    VLRef<VLMatrix> m(new VLMatrix(size, size, CV_8UC1));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The quiet zone is subtracted after the division. At 4 px and 3 quiet modules, pixel
            // 11 gives 2 - 3 = -1 and pixel 12 gives 0. Subtracting pixels first would round -1 /
            // 4 to 0 and widen the first module into the quiet zone.
            const int r = y / module - quiet, c = x / module - quiet;
            // The range checks come first, so f.rows is indexed only inside the grid. Swapping row
            // and column mirrors the symbol about its main diagonal, which leaves the finder at
            // the top-left.
            const bool dark = r >= 0 && c >= 0 && r < d && c < d && (transposed ? f.rows[c][r] : f.rows[r][c]);
            m->Ptr<uint8_t>(y)[x] = dark ? 0 : 255;
        }
    return m;
}

// Builds the area a locator would pass on for an image from Render. Module and quiet must be the
// values used there, or the corners and the finder centre miss the symbol.
VLRef<QTX_CodeArea> AreaAround(const VLMatrix& image, int module, int quiet) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(image.Cols(), image.Rows()));
    // Both ends are inclusive pixels: in a 68 px image with a 12 px quiet zone, a is 12 and b is
    // 55.
    const int a = quiet * module, b = image.Cols() - quiet * module - 1;
    const VLPoint_<int> corners[4] = {{a, a}, {b, a}, {b, b}, {a, b}};
    area->SetCorners(corners);
    area->moduleSize = static_cast<float>(module);
    area->angle = 0;
    // The finder evidence a locator leaves at the top-left corner (the finder's centre).
    CodeAreaSideRecord& ev = area->cornerEvidence[0];
    // The finder is 7 modules wide, so its centre lies 3.5 modules inside the symbol: (3 + 3.5) x
    // 4 = 26 px.
    ev.centreX = ev.centreY = (static_cast<float>(quiet) + 3.5f) * static_cast<float>(module);
    ev.moduleSize = static_cast<float>(module);
    ev.score = 80;
    return area;
}

}  // namespace

// The longer side decides, and the size is the largest of 11, 13, 15 and 17 that fits in it: 14 x
// 11 gives 13 and 11 x 30 gives 17. Below 11 the answer is 0, for no version, and above 17 it
// stays 17.
TEST(MicroQRSampler, BoxSizeGivesTheVersion) {
    struct Case {
        float across, down;
        int size;
    } cases[] = {{9, 9, 0},    {10, 10, 0},  {10.9f, 10.9f, 0}, {11, 11, 11}, {12.4f, 12, 11}, {13, 13, 13},
                 {14, 11, 13}, {15.2f, 15, 15}, {17, 17, 17},   {21, 19, 17}, {11, 30, 17},   {5, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.size, QTXMicroQRModuleSampler::SizeForBox(c.across, c.down)) << c.across << " x " << c.down;
}

// The whole string has to match: "LL" falls back to 70 like an unknown or empty level and does not
// count as "L".
TEST(MicroQRReader, ErrorCorrectionScores) {
    EXPECT_EQ(80, MicroQRCodeReader::ErrorCorrectionScore("L"));  // QR's "L" scores 70
    EXPECT_EQ(90, MicroQRCodeReader::ErrorCorrectionScore("M"));
    EXPECT_EQ(100, MicroQRCodeReader::ErrorCorrectionScore("Q"));
    EXPECT_EQ(70, MicroQRCodeReader::ErrorCorrectionScore("N"));
    EXPECT_EQ(70, MicroQRCodeReader::ErrorCorrectionScore("LL"));
    EXPECT_EQ(70, MicroQRCodeReader::ErrorCorrectionScore(""));
}

TEST(MicroQRReader, EverySizeDecodesFromAnUprightRendering) {
    // Binding has to come before Decode, since the reader gets its sampler through the bound
    // module functions.
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    CImageParameters params;
    params.SetUseLineAngles(true);
    for (const std::string& name : QRFixtureNames("microqr")) {
        SCOPED_TRACE(name);
        QRFixture f;
        ASSERT_TRUE(LoadQRFixture(name, f, "microqr"));
        const int module = 4, quiet = 3;
        VLRef<VLMatrix> image = Render(f, module, quiet);
        VLRef<QTX_CodeArea> area = AreaAround(*image, module, quiet);
        ReaderFormatMasks masks;
        masks.taskFormatMasks[0] = kReaderBitMicroQR;
        VLRef<MicroQRCodeReader> reader(new MicroQRCodeReader(&params, &masks, area.Get(), nullptr));
        VLRef<VLMatrix> moduleGrey;
        // The rendering holds only 0 and 255, so the same image can serve as both inputs.
        VLRef<zxing::Result> r = reader->Decode(image, image, moduleGrey);
        ASSERT_TRUE(r);
        EXPECT_EQ(f.expected, r->GetText());
        EXPECT_EQ(kReaderBitMicroQR, r->GetBarcodeFormat());
        EXPECT_EQ(module, r->GetModuleSize());
        // Corners clockwise from the top-left; with line angles the right side gives 90.
        const zxing::ResultPointList& c = r->GetResultPoints();
        ASSERT_EQ(4u, c.size());
        // hi is the symbol's outer edge, one past its last pixel: for 11 modules (3 + 11) x 4 =
        // 56, against 55 in the area. The tolerance of 1.5 px accepts either.
        const float lo = static_cast<float>(quiet * module), hi = static_cast<float>((quiet + f.rows.size()) * module);
        EXPECT_NEAR(lo, c[0]->GetX(), 1.5f);
        EXPECT_NEAR(lo, c[0]->GetY(), 1.5f);
        EXPECT_NEAR(hi, c[1]->GetX(), 1.5f);
        EXPECT_NEAR(hi, c[2]->GetY(), 1.5f);
        EXPECT_NEAR(lo, c[3]->GetX(), 1.5f);
        EXPECT_EQ(90, r->GetAngle());
        EXPECT_GT(r->GetConfidence(), 70);
        EXPECT_FALSE(r->isMirrored);
    }
}

TEST(MicroQRReader, MirroredSymbolSwapsCornersAndStopsWhenCancelled) {
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    QRFixture f;
    ASSERT_TRUE(LoadQRFixture("m3_M_alnum", f, "microqr"));
    VLRef<VLMatrix> image = Render(f, 4, 3, true);
    VLRef<QTX_CodeArea> area = AreaAround(*image, 4, 3);
    ReaderFormatMasks masks;
    masks.taskFormatMasks[0] = kReaderBitMicroQR;
    // The reader gets a pointer to masks, not a copy, which is what lets the change to bDone
    // further down reach it.
    VLRef<MicroQRCodeReader> reader(new MicroQRCodeReader(nullptr, &masks, area.Get(), nullptr));
    VLRef<VLMatrix> moduleGrey;
    VLRef<zxing::Result> r = reader->Decode(image, image, moduleGrey);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    EXPECT_TRUE(r->isMirrored);
    const zxing::ResultPointList& c = r->GetResultPoints();
    ASSERT_EQ(4u, c.size());
    // In the upright test the first corner is at the top and the third at the bottom, so this
    // order is reversed here.
    EXPECT_GT(c[0]->GetY(), c[2]->GetY());  // the bottom-right corner comes first
    // The same image has just decoded, so the empty result that follows comes from the flag alone.
    masks.bDone = 1;
    EXPECT_FALSE(reader->Decode(image, image, moduleGrey));
    // No image, no area: nothing.
    EXPECT_FALSE(reader->Decode(VLRef<VLMatrix>(), image, moduleGrey));
}

TEST(MicroQRReader, BlankOrTinyAreasGiveNoCandidate) {
    VLRef<VLMatrix> blank(new VLMatrix(60, 60, CV_8UC1));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) blank->Ptr<uint8_t>(y)[x] = 255;
    QTX_CodeArea area(60, 60);
    const VLPoint_<int> corners[4] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    area.SetCorners(corners);
    // Sides of 40 px at 3 px a module are about 13 modules, a size SizeForBox accepts, so the box
    // is not too small in itself.
    area.moduleSize = 3;
    QTXMicroQRModuleSampler sampler(blank, blank, nullptr);
    EXPECT_TRUE(sampler.BuildCandidates(area).empty());
    std::vector<ModuleObjectRef> out;
    SampleMicroQRModulesEntry(&out, blank, blank, nullptr, &area, nullptr);
    EXPECT_TRUE(out.empty());
    // A null area must leave the output list empty as well.
    SampleMicroQRModulesEntry(&out, blank, blank, nullptr, nullptr, nullptr);
    EXPECT_TRUE(out.empty());
}
