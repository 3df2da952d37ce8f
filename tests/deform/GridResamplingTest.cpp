// Resampling a fitted grid into an upright image, and the broad-warp road on bent labels.
#include <gtest/gtest.h>

#include "DeformTestSupport.h"
#include "Korvath.h"

using namespace velorin::qtx;
using namespace deformtest;

namespace {

const VLPoint_<int> kSquare[4] = {{0, 0}, {99, 0}, {99, 99}, {0, 99}};

// A dewrinkle frame whose grid is set by hand: rows x columns lines spanning the square from
// (origin, origin) with the given pitch.
struct GridFrame {
    GridFrame(const VLMatrix& image, int rows, int columns, int origin, int pitchX, int pitchY)
        : frame(image, Area(kSquare), 1, kDrmDewrinkle, 5.0f) {
        frame.useBroadWarp = false;
        frame.grid = VLRef<GridPointPositionInfo>(new GridPointPositionInfo(rows, columns));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) frame.grid->At(r, c) = VLPoint_<int>(origin + Step(c, pitchX), origin + Step(r, pitchY));
    }
    // The last line one pixel short, so that the lines span exactly 5 pitches' worth of pixels.
    static int Step(int i, int pitch) { return i == 5 ? 5 * pitch - (pitch > 0 ? 1 : -1) : i * pitch; }
    Frame frame;
};

}  // namespace

TEST(GridResampling, OutputSizeCornersAndModule) {
    // A 6 x 6 grid over 100 x 100 pixels: 20 px cells.
    VLRef<VLMatrix> image = Grey(120, 120, 255);
    image->Mat()(cv::Rect(20, 20, 20, 20)).setTo(0);  // the cell (row 1, column 1)
    struct Case {
        int s, size, p, far;
        float module;
    };
    for (const Case& c : {Case{1, 50, 10, 40, 10.0f}, Case{4, 25, 5, 20, 5.0f}}) {
        SCOPED_TRACE(c.s);
        GridFrame g(*image, 6, 6, 0, 20, 20);
        QTX_CodeArea area = Area(kSquare);
        VLRef<VLMatrix> out;
        ASSERT_TRUE(g.frame.ResampleGrid(area, out, c.s, 10));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Cols(), c.size);
        EXPECT_EQ(out->Rows(), c.size);
        EXPECT_FLOAT_EQ(area.moduleSize, c.module);
        const VLPoint_<int> want[4] = {{c.p, c.p}, {c.far, c.p}, {c.far, c.far}, {c.p, c.far}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(area.corners[i].x, want[i].x);
            EXPECT_EQ(area.corners[i].y, want[i].y);
        }
        // Each grid cell becomes one module of the output, sampled by truncation.
        const cv::Mat& o = out->Mat();
        EXPECT_EQ(o.at<uint8_t>(c.p + c.p / 2, c.p + c.p / 2), 0);
        EXPECT_EQ(o.at<uint8_t>(c.p / 2, c.p / 2), 255);
        EXPECT_EQ(o.at<uint8_t>(2 * c.p + c.p / 2, c.p + c.p / 2), 255);
    }
}

TEST(GridResampling, RefusedGrids) {
    const VLRef<VLMatrix> image = Grey(120, 120, 255);
    {
        GridFrame g(*image, 5, 6, 0, 20, 20);  // too few row lines
        QTX_CodeArea area = Area(kSquare);
        VLRef<VLMatrix> out;
        EXPECT_FALSE(g.frame.ResampleGrid(area, out, 1, 10));
        EXPECT_FALSE(out);
    }
    {
        GridFrame g(*image, 6, 6, 100, 20, -20);  // the first row lies below the last
        QTX_CodeArea area = Area(kSquare);
        VLRef<VLMatrix> out;
        EXPECT_FALSE(g.frame.ResampleGrid(area, out, 1, 10));
        EXPECT_EQ(area.corners[2].x, 99);
    }
    {
        // Points off the image leave white output.
        GridFrame g(*image, 6, 6, 200, 20, 20);
        QTX_CodeArea area = Area(kSquare);
        VLRef<VLMatrix> out;
        ASSERT_TRUE(g.frame.ResampleGrid(area, out, 1, 10));
        EXPECT_EQ(cv::countNonZero(out->Mat() != 255), 0);
    }
    {
        // A broad-warp frame without a result fails whatever its grid.
        GridFrame g(*image, 6, 6, 0, 20, 20);
        g.frame.useBroadWarp = true;
        QTX_CodeArea area = Area(kSquare);
        VLRef<VLMatrix> out;
        EXPECT_FALSE(g.frame.ResampleGrid(area, out, 1, 10));
    }
}

namespace {

std::vector<std::string> DecodeTexts(const VLMatrix& image) {
    CBarcodeReader reader;
    std::vector<std::string> texts;
    const cv::Mat m = image.Mat().clone();
    if (reader.DecodeBuffer(m.data, m.cols, m.rows, static_cast<int>(m.step), IPF_GRAYSCALE) != 0) return texts;
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) != 0 || !results) return texts;
    for (int i = 0; i < results->resultsCount; ++i) {
        const char* text = results->results[i]->barcodeText;
        texts.push_back(text ? text : "");
    }
    CBarcodeReader::FreeTextResults(&results);
    return texts;
}

}  // namespace

TEST(DataMatrixDeformation, BentLabelsUnrollIntoReadableImages) {
    int read = 0;
    for (const BentCase& c : BentCases()) {
        if (c.symbology != "DataMatrix") continue;
        SCOPED_TRACE(c.file);
        // Enlarged twice, as the decode stage brings these 5-pixel modules to 10 pixels.
        const VLRef<VLMatrix> loaded = Load(c.file);
        ASSERT_FALSE(loaded->IsEmpty());
        VLRef<VLMatrix> image(new VLMatrix());
        cv::resize(loaded->Mat(), image->Mat(), cv::Size(), 2, 2, cv::INTER_LINEAR);
        QTX_CodeArea area = Area(c.corners);
        // The decode stage runs a broad-warp entry only for an area with an unconfirmed edge: the
        // top here, so that the top and bottom borders start as arcs.
        area.edgeFoundFlags[0] = false;
        ResistDeformationDataMatrix fit(*image, area, 2, DeformationResistingModeEntry(kDrmBroadWarp, 0), nullptr,
                                        2.0f * c.module, nullptr);
        VLRef<VLMatrix> out;
        if (!fit.ResampleGrid(area, out, 2, 10)) {
            ADD_FAILURE() << "not fitted";
            continue;
        }
        // A DataMatrix keeps the intermediate image's shape; the corners are the unrolled symbol's.
        EXPECT_EQ(out.Get(), fit.warpedImage.Get());
        EXPECT_EQ(out->Rows(), fit.intermediateImage->Rows());
        EXPECT_EQ(area.moduleSize, 2.0f * c.module);
        EXPECT_NEAR(area.corners[2].x - area.corners[3].x, area.corners[1].x - area.corners[0].x, 2 * c.module);
        const std::vector<std::string> texts = DecodeTexts(*out);
        EXPECT_EQ(texts, std::vector<std::string>{c.text});
        read += texts.size() == 1 && texts[0] == c.text;
    }
    EXPECT_GE(read, 4);
}
