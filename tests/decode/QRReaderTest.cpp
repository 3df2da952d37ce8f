// QR sampling candidates and the QR reader: grid size guesses, confidence, mirrored symbols and
// the cancel byte.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "decode/QRCodeReader.h"
#include "decode/QRModuleSampler.h"
#include "matrix/QRVersion.h"
#include "tests/decode/GridTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

// The raw size is the finder distance in modules plus 7, since a finder centre lies 3.5 modules in
// from each side. It is then moved by its remainder mod 4: 0 goes up one, 2 goes down one, 1 and 3
// stay. So 11 + 7 = 18 falls to 17.
TEST(QRModuleSampler, DimensionGuessesFromFinderDistances) {
    struct Case {
        float modulesApart;  // finder centre distance in modules, both directions
        int raw;
        std::vector<int> tried;
    } cases[] = {
        {14, 21, {21}},        // version 1
        {16, 23, {21, 25}},    // mod 4 = 3: both neighbours, the smaller first
        {45, 53, {53}},        // 52 (mod 4 = 0) rises to 53
        {175, 181, {177}},     // 182 falls to 181, then to the largest size 177
        {178, 185, {185}},     // neither moved nor a QR size: no candidate follows
        {11, 17, {21}},        // 17..21 raised to version 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modulesApart);
        // Distances are passed in pixels at 3 pixels a module: 14 modules are 42 pixels, and 42 /
        // 3 + 7 = 21.
        const int dim = QTXQRModuleSampler::EstimateDimension(c.modulesApart * 3.0f, c.modulesApart * 3.0f, 3.0f, 3.0f);
        EXPECT_EQ(dim, c.raw);
        int choices[2] = {0, 0};
        const int n = QTXQRModuleSampler::DimensionChoices(dim, choices);
        // Only the first n slots are compared; a remainder of 3 fills both, as 23 does with 21 and
        // 25.
        EXPECT_EQ(std::vector<int>(choices, choices + n), c.tried);
    }
}

// With w = 0.6 x ecScore / 70, capped at 1, the two parts ecScore x w and sampling x (1 - w) are
// each rounded before they are added. In the first row 42 + 40 gives 82. In the M row w is about
// 0.651, so 49.5 and 34.9 become 50 and 35, which makes 85.
TEST(QRCodeReader, ConfidenceBlendsErrorCorrectionWithSampling) {
    struct Case {
        const char* level;
        int codewords;
        int errors;
        int sampling;
        int ecScore;
        int levelValue;
        int confidence;
    } cases[] = {
        {"L", 100, 0, 100, 70, 1, 82},  // w 0.6: 42.5 + 40.5
        {"M", 2600, 0, 100, 76, 2, 85},  // trunc(80 x 2501 / 2600)
        {"Q", 400, 0, 100, 90, 3, 92},
        {"H", 100, 0, 100, 100, 0, 100},  // w = min(1, 0.6 x 100 / 70)
        {"H", 3706, 0, 100, 94, 0, 95},   // version 40: trunc(100 x 3501 / 3706)
        {"L", 100, 50, 100, 70, 1, 62},   // half the codewords corrected halves the sampling score
        {"L", 0, 0, 100, 70, 1, 42},      // no codewords: no sampling score, and no division
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + std::to_string(c.codewords));
        // Starts at a value that is no level, so a level left unset fails the check below.
        int level = -1;
        const int ec = QRCodeReader::ErrorCorrectionScore(c.level, c.codewords, level);
        EXPECT_EQ(ec, c.ecScore);
        EXPECT_EQ(level, c.levelValue);
        EXPECT_EQ(QRCodeReader::Confidence(ec, c.sampling, c.codewords, c.errors), c.confidence);
    }
}

struct Prepared {
    test::UprightArea upright;
    std::string text;
};

// A name missing from the manifest, or an image that does not load, gives an empty Prepared.
// Callers therefore assert that upright.binary is set before they use anything else.
Prepared Prepare(const std::string& file) {
    for (const test::GridFixture& fx : test::LoadGridManifest())
        if (fx.file == file) {
            VLRef<VLMatrix> grey = test::LoadGrey(fx.file);
            if (grey) return Prepared{test::CutUpright(fx, *grey), fx.text};
        }
    return Prepared{};
}

TEST(QRCodeReader, DecodesWithDetailsAndStopsOnTheCancelByte) {
    Prepared p = Prepare("qr-v7-H.png");
    ASSERT_TRUE(p.upright.binary);
    ReaderFormatMasks masks;
    masks.taskFormatMasks[0] = kReaderBitQR;
    VLRef<QRCodeReader> reader(new QRCodeReader(nullptr, &masks, p.upright.area.Get(), nullptr));
    EXPECT_EQ(reader->GetMirrorMode(), 4);
    EXPECT_EQ(reader->GetPartitionModes(), 3);
    VLRef<VLMatrix> moduleGrey;
    VLRef<zxing::Result> result = reader->Decode(p.upright.binary, p.upright.grey, moduleGrey);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetText(), p.text);
    const tagQRCodeDetails* details = static_cast<const tagQRCodeDetails*>(result->GetFormatDetails(kReaderBitQR));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->version, 7);
    // Version 7 has 17 + 4 x 7 = 45 modules a side; the module grey image checked below has one
    // row for each row of modules.
    EXPECT_EQ(details->rows, 45);
    EXPECT_EQ(details->errorCorrectionLevel, 0);  // H
    EXPECT_EQ(details->model, 2);
    EXPECT_EQ(details->page, -1);
    ASSERT_TRUE(moduleGrey);
    EXPECT_EQ(moduleGrey->Rows(), 45);

    // The same reader has just decoded the same image, so the cancel byte alone accounts for the
    // missing result. The reader was given the address of masks and sees the change without being
    // rebuilt.
    masks.bDone = 1;
    EXPECT_FALSE(reader->Decode(p.upright.binary, p.upright.grey, moduleGrey));
    EXPECT_FALSE(reader->Decode(VLRef<VLMatrix>(), p.upright.grey, moduleGrey));
}

// Paints both version blocks of the symbol in the cut-out image with the word of another version.
void PaintVersionBlocks(Prepared& p, int dimension, int version) {
    // The grid runs from 0 to dimension, the outer edges of the symbol, and its points are listed
    // in the order of the area's corners: top left, top right, bottom right, bottom left.
    const QTX_CodeArea& area = *p.upright.area;
    VLPoint_<float> grid[4] = {{0, 0}, {static_cast<float>(dimension), 0},
                               {static_cast<float>(dimension), static_cast<float>(dimension)},
                               {0, static_cast<float>(dimension)}};
    VLPoint_<float> pixels[4];
    for (int i = 0; i < 4; ++i)
        pixels[i] = VLPoint_<float>(static_cast<float>(area.corners[i].x), static_cast<float>(area.corners[i].y));
    VLRef<VLMatrix> t = QuadToQuadTransform(grid, pixels);
    // The table starts at version 7, the first to carry version blocks, so version 11 is entry 4.
    // A version below 7 must not be passed.
    const uint32_t word = zxing::qrcode::QRVersion::GetVersionInformationWords()[static_cast<size_t>(version - 7)];
    auto paint = [&](int column, int row, bool dark) {
        // Half a module is added to reach the module's centre, as whole grid numbers lie on the
        // lines between modules.
        std::vector<VLPoint_<float>> c = {{column + 0.5f, row + 0.5f}};
        MapGridPoints(*t, c);
        const int x = static_cast<int>(c[0].x), y = static_cast<int>(c[0].y);
        cv::rectangle(p.upright.binary->Mat(), cv::Rect(x - 1, y - 1, 3, 3), cv::Scalar(dark ? 0 : 255), cv::FILLED);
    };
    // The lowest bit comes first. At dimension 57, bit 0 goes to column 46, row 0 and bit 17 to
    // column 48, row 5. The second block is the first with column and row exchanged, so both carry
    // the same word.
    for (int i = 0; i < 18; ++i) {
        const bool dark = (word >> i) & 1;
        paint(dimension - 11 + i % 3, i / 3, dark);
        paint(i / 3, dimension - 11 + i % 3, dark);
    }
}

// The painted version disagrees with the true size, so the size of the candidates shows which
// source was used. Version 11 means 17 + 44 = 61 modules against the real 57; in the second row,
// reading the painted version 10 would give 57 instead of 45.
TEST(QRModuleSampler, VersionBlocksDecideTheSizeFromDimension51On) {
    struct Case {
        const char* file;
        int dimension;
        int paintedVersion;
        int expected;
    } cases[] = {
        {"qr-v10-L.png", 57, 11, 61},  // read: the blocks override the finder distances
        {"qr-v7-H.png", 45, 10, 45},   // below 51 the blocks are never read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Prepared p = Prepare(c.file);
        ASSERT_TRUE(p.upright.binary);
        PaintVersionBlocks(p, c.dimension, c.paintedVersion);
        QTXQRModuleSampler sampler(p.upright.binary, p.upright.grey, nullptr, false);
        SamplerResultList candidates = sampler.BuildCandidates(*p.upright.area, false, 3);
        // Without this an empty list would pass, because the loop below would check nothing.
        ASSERT_FALSE(candidates.empty());
        for (const VLRef<QTXSamplerResult>& candidate : candidates) EXPECT_EQ(candidate->GetModuleCountX(), c.expected);
    }
}

TEST(QRCodeReader, MirroredSymbolSwapsCornersZeroAndTwo) {
    Prepared p = Prepare("qr-v2-M.png");
    ASSERT_TRUE(p.upright.binary);
    // Mirror the image about its main diagonal; the finders stay at top-left, top-right and
    // bottom-left, so the located area is unchanged.
    cv::transpose(p.upright.binary->Mat(), p.upright.binary->Mat());
    // The grey image is turned the same way, since the sampler and the reader take both images as
    // views of one symbol.
    cv::transpose(p.upright.grey->Mat(), p.upright.grey->Mat());
    QTX_CodeArea& area = *p.upright.area;
    // Transposing makes the top right and bottom left finders trade places, so their evidence
    // trades slots, and x and y are then exchanged in each centre. Corner 0 keeps its slot but
    // still needs the exchange; corner 2 has no finder and is left alone.
    std::swap(area.cornerEvidence[1], area.cornerEvidence[3]);
    for (int i : {0, 1, 3}) std::swap(area.cornerEvidence[i].centreX, area.cornerEvidence[i].centreY);

    QTXQRModuleSampler sampler(p.upright.binary, p.upright.grey, nullptr, false);
    SamplerResultList candidates = sampler.BuildCandidates(area, false, 3);
    ASSERT_FALSE(candidates.empty());
    // These corners, in the order the sampler gives them, are the reference for the reader's
    // result below.
    const zxing::ResultPointList sampled = candidates[0]->GetCornerPoints();

    VLRef<QRCodeReader> reader(new QRCodeReader(nullptr, nullptr, &area, nullptr));
    VLRef<VLMatrix> moduleGrey;
    VLRef<zxing::Result> result = reader->Decode(p.upright.binary, p.upright.grey, moduleGrey);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetText(), p.text);
    EXPECT_EQ(result->isMirrored, 1);
    const zxing::ResultPointList& corners = result->GetResultPoints();
    ASSERT_EQ(corners.size(), 4u);
    // Result corner i is compared with sampled corner order[i]: 0 and 2 trade places while 1 and 3
    // stay.
    const int order[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(corners[static_cast<size_t>(i)]->GetX(), sampled[static_cast<size_t>(order[i])]->GetX());
        EXPECT_FLOAT_EQ(corners[static_cast<size_t>(i)]->GetY(), sampled[static_cast<size_t>(order[i])]->GetY());
    }
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
