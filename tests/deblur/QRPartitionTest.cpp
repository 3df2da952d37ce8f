// The alignment-pattern search in a window and the alignment-partition pass of the QR deblur.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "contour/LineSpatialIndex.h"
#include "deblur/DeblurQRCode.h"
#include "deblur/PatternSearchInWindow.h"
#include "imaging/VLMatrix.h"
#include "matrix/QRVersion.h"
#include "matrix/Result.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const std::string kDir = std::string(KORVATH_TEST_DATA) + "/deblur/qr/";

// A light grey image with one alignment pattern (dark 5 x 5 ring, light ring, dark centre) of
// m-pixel modules centred on (cx, cy), slightly blurred.
VLRef<VLMatrix> PatternImage(int rows, int cols, int cx, int cy, int m) {
    VLRef<VLMatrix> image(new VLMatrix(rows, cols, CV_8UC1));
    image->Mat().setTo(cv::Scalar(220));
    const int h = 5 * m / 2;
    cv::rectangle(image->Mat(), cv::Rect(cx - h, cy - h, 5 * m, 5 * m), cv::Scalar(40), cv::FILLED);
    cv::rectangle(image->Mat(), cv::Rect(cx - h + m, cy - h + m, 3 * m, 3 * m), cv::Scalar(220), cv::FILLED);
    cv::rectangle(image->Mat(), cv::Rect(cx - h + 2 * m, cy - h + 2 * m, m, m), cv::Scalar(40), cv::FILLED);
    cv::GaussianBlur(image->Mat(), image->Mat(), cv::Size(0, 0), 0.3 * m);
    return image;
}

VLRef<VLMatrix> Load(const std::string& file) {
    int error = 0;
    return VLMatrix::LoadFromFile((kDir + file).c_str(), &error, 0);
}

// The upright version 7 fixture: 45 modules of 4 pixels from (69, 69).
const int kV7Origin = 69, kV7Module = 4;
const int kV7Box[4] = {69, 249, 69, 249};

// Paints the 5 x 5 modules around the alignment pattern at module (row, column) light.
void EraseAlignmentPattern(VLMatrix& image, int row, int column) {
    const int x = kV7Origin + (column - 2) * kV7Module, y = kV7Origin + (row - 2) * kV7Module;
    cv::rectangle(image.Mat(), cv::Rect(x, y, 5 * kV7Module, 5 * kV7Module), cv::Scalar(255), cv::FILLED);
}

CImageParameters PartitionOnlySettings() {
    CFormatParameters qr;
    qr.SetBarcodeFormatIds(0x4000000);
    qr.SetPartitionModes(2);
    CImageParameters settings;
    settings.SetFormatParametersList(std::vector<CFormatParameters>{qr});
    return settings;
}

}  // namespace

TEST(PatternSearch, LineIndexCellGrowsWithTheModule) {
    const struct {
        float m;
        int cell;
    } cases[] = {{4, 32}, {31.9f, 32}, {32, 64}, {63.9f, 64}, {64, 128}, {127, 128}, {128, 256}, {200, 256}};
    for (const auto& c : cases) EXPECT_EQ(1 << PatternLineIndexLog2(c.m), c.cell) << c.m;
}

TEST(PatternSearch, FindsThePatternInAWindowInImageCoordinates) {
    // Windows inside the image and reaching past its left and top borders: the crop starts at the
    // clipped corner, and so must the centre handed back.
    const struct {
        int cx, cy, left, top;
    } cases[] = {{100, 90, 50, 40}, {30, 28, -20, -25}, {160, 30, 110, -25}};
    for (const auto& c : cases) {
        for (int m : {6, 9}) {
            VLRef<VLMatrix> image = PatternImage(200, 200, c.cx, c.cy, m);
            const int expected[2] = {c.cx + 2, c.cy - 1};
            int out[2] = {-1, -1};
            ASSERT_TRUE(FindAlignmentPatternInWindow(image.Get(), expected, out, c.left, c.top, c.left + 13 * m, m,
                                                     c.top + 13 * m, nullptr, nullptr))
                << c.cx << "," << c.cy << " m " << m;
            EXPECT_NEAR(out[0], c.cx, 1) << c.cx << " m " << m;
            EXPECT_NEAR(out[1], c.cy, 1) << c.cy << " m " << m;
        }
    }
    // A window without a pattern, and one that misses the image.
    VLRef<VLMatrix> blank = PatternImage(200, 200, 100, 100, 6);
    blank->Mat().setTo(cv::Scalar(220));
    const int expected[2] = {100, 100};
    int out[2] = {-1, -1};
    EXPECT_FALSE(FindAlignmentPatternInWindow(blank.Get(), expected, out, 60, 60, 140, 6, 140, nullptr, nullptr));
    EXPECT_FALSE(FindAlignmentPatternInWindow(blank.Get(), expected, out, 300, 300, 380, 6, 380, nullptr, nullptr));
}

TEST(PatternSearch, ContourSquaresGiveCentreAndEdgeLines) {
    VLRef<VLMatrix> binary(new VLMatrix(100, 100, CV_8UC1));
    binary->Mat().setTo(cv::Scalar(255));
    // Outer ring 40..59, light ring, centre module 48..51 (m = 4).
    cv::rectangle(binary->Mat(), cv::Rect(40, 40, 20, 20), cv::Scalar(0), cv::FILLED);
    cv::rectangle(binary->Mat(), cv::Rect(44, 44, 12, 12), cv::Scalar(255), cv::FILLED);
    cv::rectangle(binary->Mat(), cv::Rect(48, 48, 4, 4), cv::Scalar(0), cv::FILLED);
    // The contour lines of the outer ring's outline and of its hole, as the contour stage cuts them.
    std::vector<VL_ContourLine> lines = {
        VL_ContourLine({40, 40}, {59, 40}, 0, 0, 0), VL_ContourLine({59, 40}, {59, 59}, 0, 0, 0),
        VL_ContourLine({59, 59}, {40, 59}, 0, 0, 0), VL_ContourLine({40, 59}, {40, 40}, 0, 0, 0),
        VL_ContourLine({44, 44}, {55, 44}, 0, 0, 0), VL_ContourLine({55, 44}, {55, 55}, 0, 0, 0),
        VL_ContourLine({55, 55}, {44, 55}, 0, 0, 0), VL_ContourLine({44, 55}, {44, 44}, 0, 0, 0)};
    NormaliseLineDirections(lines);
    const std::vector<LineSquare> squares = BuildClosedLineSquares(lines, {0, 1, 2, 3, 4, 5, 6, 7}, 1);
    ASSERT_EQ(squares.size(), 2u);
    const VLPoint_<int> outer[4] = {{40, 40}, {59, 40}, {59, 59}, {40, 59}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(squares[0].corners[i], outer[i]) << i;

    VLSpatialIndexOfLines index(100, 100, PatternLineIndexLog2(4));
    index.InsertLines(lines, false);
    AlignmentPatternSearch record;
    record.expected = VLPoint_<int>(52, 48);
    FindPatternFromContourLines(record, *binary, index, lines, 4);
    EXPECT_EQ(record.found, VLPoint_<int>(49, 49));
    EXPECT_EQ(record.state, 1);
    // Top outer, top inner, bottom inner, bottom outer, left outer, left inner, right inner, right outer.
    const int edges[8] = {0, 4, 6, 2, 3, 7, 5, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(record.edgeLines[i], edges[i]) << i;

    // A chain that closes after three turns is no square.
    std::vector<VL_ContourLine> triangle = {VL_ContourLine({10, 10}, {30, 10}, 0, 0, 0),
                                            VL_ContourLine({30, 10}, {30, 30}, 0, 0, 0),
                                            VL_ContourLine({30, 30}, {10, 10}, 0, 0, 0)};
    NormaliseLineDirections(triangle);
    EXPECT_TRUE(BuildClosedLineSquares(triangle, {0, 1, 2}, 1).empty());

    // A square whose left side stops 4 pixels short of the top: beyond the tolerance of 2, but
    // within three of them of the top's line, so the finder search closes it there.
    std::vector<VL_ContourLine> open = {VL_ContourLine({10, 10}, {30, 10}, 0, 0, 0),
                                        VL_ContourLine({30, 10}, {30, 30}, 0, 0, 0),
                                        VL_ContourLine({30, 30}, {10, 30}, 0, 0, 0),
                                        VL_ContourLine({10, 30}, {10, 14}, 0, 0, 0)};
    NormaliseLineDirections(open);
    EXPECT_TRUE(BuildClosedLineSquares(open, {0, 1, 2, 3}, 2).empty());
    const std::vector<LineSquare> closed = BuildClosedLineSquares(open, {0, 1, 2, 3}, 2, true);
    ASSERT_EQ(closed.size(), 1u);
    const VLPoint_<int> corners[4] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(closed[0].corners[i], corners[i]) << i;
    const std::vector<std::pair<int, int>> sides = {{0, 0}, {1, 3}, {2, 1}, {3, 2}};
    EXPECT_EQ(closed[0].edges, sides);
    // Two tolerances short of the line is too far.
    open[3].SetEndPoints({10, 17}, {10, 30});
    EXPECT_TRUE(BuildClosedLineSquares(open, {0, 1, 2, 3}, 2, true).empty());
}

TEST(PatternSearch, CentreDarkNeedsMoreThanHalf) {
    VLMatrix binary(20, 20, CV_8UC1);
    binary.Mat().setTo(cv::Scalar(255));
    const VLPoint_<int> square[4] = {{5, 5}, {14, 5}, {14, 14}, {5, 14}};  // centre (9, 9)
    // A 3 x 4 block around the centre, 9 x 9 when a = 4; half-size 1 sees 3 x 3.
    cv::rectangle(binary.Mat(), cv::Rect(8, 8, 3, 1), cv::Scalar(0), cv::FILLED);
    EXPECT_FALSE(IsCentreDark(binary, square, 1));  // 3 of 9
    cv::rectangle(binary.Mat(), cv::Rect(8, 9, 2, 1), cv::Scalar(0), cv::FILLED);
    EXPECT_TRUE(IsCentreDark(binary, square, 1));  // 5 of 9
    EXPECT_FALSE(IsCentreDark(binary, square, -1));
}

TEST(PatternSearch, DarkSquareByProbes) {
    VLMatrix binary(120, 120, CV_8UC1);
    binary.Mat().setTo(cv::Scalar(255));
    int box[4];
    EXPECT_FALSE(FindDarkSquareByProbes(binary, 6, box));
    // A dark square of 5 modules (m = 6) at rows 40..69, columns 50..79.
    cv::rectangle(binary.Mat(), cv::Rect(50, 40, 30, 30), cv::Scalar(0), cv::FILLED);
    ASSERT_TRUE(FindDarkSquareByProbes(binary, 6, box));
    EXPECT_EQ(box[0], 40);
    EXPECT_EQ(box[1], 69);
    EXPECT_EQ(box[2], 50);
    EXPECT_EQ(box[3], 79);
    // A thin bar is no square.
    binary.Mat().setTo(cv::Scalar(255));
    cv::rectangle(binary.Mat(), cv::Rect(10, 40, 100, 6), cv::Scalar(0), cv::FILLED);
    EXPECT_FALSE(FindDarkSquareByProbes(binary, 6, box));
}

TEST(PatternSearch, NodeByShapeInItsWindow) {
    VLRef<VLMatrix> image = PatternImage(200, 200, 90, 110, 8);
    VLRef<VLMatrix> holder(new VLMatrix(60, 60, CV_8UC1));
    const int box[4] = {0, 59, 0, 59};
    DeblurQRCode deblur(holder.Get(), box, false, nullptr, nullptr, 0.5f, nullptr, false);
    Deblur2DBase::AlignmentPatternInfo node;
    const int windows[][4] = {{38, 142, 58, 162}, {-10, 130, 60, 170}};  // left, right, top, bottom
    for (const auto& w : windows) {
        std::copy(w, w + 4, node.window);
        node.found = VLPoint_<int>(-1, -1);
        ASSERT_TRUE(deblur.LocateAlignmentNodeByShape(node, *image, 8)) << w[0];
        EXPECT_NEAR(node.found.x, 90, 1) << w[0];
        EXPECT_NEAR(node.found.y, 110, 1) << w[0];
    }
    image->Mat().setTo(cv::Scalar(220));
    EXPECT_FALSE(deblur.LocateAlignmentNodeByShape(node, *image, 8));
}

TEST(QRPartition, AlignmentTableMatchesTheVersionTable) {
    for (int v = 2; v <= 40; ++v) {
        const int* row = DeblurQRCode::AlignmentPositions(v - 2);
        ASSERT_NE(row, nullptr);
        const std::vector<int>& centres =
            zxing::qrcode::QRVersion::GetVersionForNumber(v, false, false)->GetAlignmentPatternCenters();
        EXPECT_EQ(std::vector<int>(row + 1, row + 1 + row[0]), centres) << v;
    }
    EXPECT_EQ(DeblurQRCode::AlignmentPositions(-1), nullptr);
    EXPECT_EQ(DeblurQRCode::AlignmentPositions(39), nullptr);
}

TEST(QRPartition, VersionSevenNeedsThreeOfSixAlignmentPatterns) {
    const CImageParameters settings = PartitionOnlySettings();
    // Patterns of version 7 sit at modules 6, 22 and 38; the three at the finders are not searched
    // and join the found nodes only once enough patterns were found. The pattern at (22, 6) merges
    // with the timing pattern and its neighbours and is missed in this image: it is erased first.
    const int erase[6][2] = {{22, 6}, {6, 22}, {22, 22}, {22, 38}, {38, 22}, {38, 38}};
    const struct {
        int erased;
        int found;  // nodes found, the finders included
        bool partitioned;
        int read;  // -1: either
    } cases[] = {{0, 8, true, 1}, {3, 6, true, -1}, {4, 2, false, 0}};
    for (const auto& c : cases) {
        VLRef<VLMatrix> image = Load("qr-v7-upright-version.png");
        ASSERT_TRUE(image);
        for (int i = 0; i < c.erased; ++i) EraseAlignmentPattern(*image, erase[i][0], erase[i][1]);
        DeblurQRCode deblur(image.Get(), kV7Box, false, const_cast<CImageParameters*>(&settings), nullptr, 4.0f,
                            nullptr, false);
        EXPECT_EQ(deblur.versionIndex, 5) << c.erased;
        ASSERT_EQ(deblur.nodeCount, 3) << c.erased;
        ASSERT_TRUE(deblur.patterns);
        int found = 0;
        for (int i = 0; i < 9; ++i) found += (*deblur.patterns)[static_cast<size_t>(i)].IsFound() ? 1 : 0;
        EXPECT_EQ(found, c.found) << c.erased;
        EXPECT_EQ(static_cast<bool>(deblur.cells), c.partitioned) << c.erased;
        if (c.read >= 0) {
            EXPECT_EQ(static_cast<bool>(deblur.result), c.read == 1) << c.erased;
        }
        if (deblur.result) {
            EXPECT_EQ(deblur.result->text, "version seven");
        }
    }
}

TEST(QRPartition, AlignmentPatternsFoundWhereTheGridPredicts) {
    VLRef<VLMatrix> image = Load("qr-v7-upright-version.png");
    ASSERT_TRUE(image);
    const CImageParameters settings = PartitionOnlySettings();
    DeblurQRCode deblur(image.Get(), kV7Box, false, const_cast<CImageParameters*>(&settings), nullptr, 4.0f, nullptr,
                        false);
    ASSERT_TRUE(deblur.patterns);
    const double scale = deblur.rowLines.size() > 1
                             ? (deblur.rowLines.back() - deblur.rowLines.front()) / 45.0 / kV7Module
                             : 1.0;
    int found = 0;
    for (int i = 0; i < 9; ++i) {
        const Deblur2DBase::AlignmentPatternInfo& node = (*deblur.patterns)[static_cast<size_t>(i)];
        if (!node.IsFound()) continue;
        ++found;
        EXPECT_LE(std::abs(node.found.x - node.predicted.x), 2 * scale) << i;
        EXPECT_LE(std::abs(node.found.y - node.predicted.y), 2 * scale) << i;
    }
    EXPECT_GE(found, 8);
    // Every cell of the partition has a rectangle of found nodes; the top-right cell, whose four
    // nodes were all found, its own.
    ASSERT_TRUE(deblur.cells);
    ASSERT_EQ(deblur.cells->Length(), 4);
    for (int i = 0; i < 4; ++i) {
        const int index = (*deblur.cells)[static_cast<size_t>(i)].rectIndex;
        ASSERT_GE(index, 0) << i;
        ASSERT_LT(index, static_cast<int>(deblur.rects.size())) << i;
    }
    const Deblur2DBase::AlignmentRect& topRight = deblur.rects[static_cast<size_t>((*deblur.cells)[1].rectIndex)];
    EXPECT_TRUE(topRight.inner);
    EXPECT_EQ(topRight.top, 0);
    EXPECT_EQ(topRight.bottom, 1);
    EXPECT_EQ(topRight.left, 1);
    EXPECT_EQ(topRight.right, 2);
}

TEST(QRPartition, EnclosingRectanglesAndCellsWithoutOne) {
    // A deblur object that stops at once, used as the holder of hand-made nodes.
    VLRef<VLMatrix> image(new VLMatrix(60, 60, CV_8UC1));
    image->Mat().setTo(cv::Scalar(200));
    const int box[4] = {0, 59, 0, 59};
    DeblurQRCode deblur(image.Get(), box, false, nullptr, nullptr, 0.5f, nullptr, false);
    deblur.nodeCount = 3;
    deblur.patterns = VLRef<VLArray<Deblur2DBase::AlignmentPatternInfo>>(new VLArray<Deblur2DBase::AlignmentPatternInfo>(9));
    auto node = [&](int r, int c) -> Deblur2DBase::AlignmentPatternInfo& {
        return (*deblur.patterns)[static_cast<size_t>(r * 3 + c)];
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) node(r, c).predicted = VLPoint_<int>(10 + 20 * c, 10 + 20 * r);
    for (const auto& f : {std::make_pair(0, 0), std::make_pair(0, 2), std::make_pair(2, 0)})
        node(f.first, f.second).found = node(f.first, f.second).predicted;
    node(1, 1).found = VLPoint_<int>(31, 29);

    const struct {
        int row, column;
        int rect[4];  // top, bottom, left, right in nodes; -1 and 3 the code edges
    } cases[] = {
        {0, 0, {-1, 1, -1, 1}}, {1, 1, {1, 3, 1, 3}}, {0, 1, {-1, 1, 1, 3}}, {1, 0, {1, 3, -1, 1}}};
    for (const auto& c : cases) {
        Deblur2DBase::AlignmentRect rect;
        ASSERT_TRUE(deblur.FindEnclosingRect(c.row, c.column, rect)) << c.row << "," << c.column;
        EXPECT_EQ(rect.top, c.rect[0]) << c.row << "," << c.column;
        EXPECT_EQ(rect.bottom, c.rect[1]) << c.row << "," << c.column;
        EXPECT_EQ(rect.left, c.rect[2]) << c.row << "," << c.column;
        EXPECT_EQ(rect.right, c.rect[3]) << c.row << "," << c.column;
    }
    // Without the middle node the bottom-right cell still has the rectangle from the top-left finder.
    node(1, 1).found = VLPoint_<int>(INT_MIN, INT_MIN);
    Deblur2DBase::AlignmentRect rect;
    ASSERT_TRUE(deblur.FindEnclosingRect(1, 1, rect));
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_FALSE(rect.inner);
    // With no node found no rectangle holds a cell, and the pass fails instead of reading a
    // rectangle that does not exist.
    for (int i = 0; i < 9; ++i) (*deblur.patterns)[static_cast<size_t>(i)].found = VLPoint_<int>(INT_MIN, INT_MIN);
    EXPECT_FALSE(deblur.FindEnclosingRect(1, 1, rect));
    deblur.workImage = image;
    deblur.rowLines = {0, 20, 40, 59};
    deblur.columnLines = {0, 20, 40, 59};
    ASSERT_TRUE(deblur.AssignAlignmentRects());
    EXPECT_TRUE(deblur.rects.empty());
    EXPECT_EQ((*deblur.cells)[3].rectIndex, -1);
    EXPECT_FALSE(deblur.RectifyCells());
}

TEST(QRPartition, EvenLinesForModuleCounts) {
    std::pair<std::vector<int>, std::vector<int>> lines({3, 9, 14}, {0, 6, 11, 15, 21});
    const int rows[2] = {0, 19}, columns[2] = {0, 20}, counts[2] = {4, 4};
    ASSERT_TRUE(DeblurQRCode::FillEvenLinesForCounts(lines, rows, columns, counts));
    EXPECT_EQ(lines.first, (std::vector<int>{0, 5, 10, 15, 20}));
    EXPECT_EQ(lines.second, (std::vector<int>{0, 6, 11, 15, 21}));  // already count + 1 lines
    // More modules than pixels.
    const int tight[2] = {0, 2}, many[2] = {4, 4};
    lines.first.clear();
    EXPECT_FALSE(DeblurQRCode::FillEvenLinesForCounts(lines, tight, columns, many));
}
TEST(QRPartition, BentSymbolIsRectifiedAndTracedCellByCell) {
    // A wave of 3 pixels across the symbol: the alignment patterns leave their predicted places,
    // so after the node sampling the cells are traced again as grid blocks.
    VLRef<VLMatrix> image = Load("qr-v7-upright-version.png");
    ASSERT_TRUE(image);
    cv::Mat mapx(image->Rows(), image->Cols(), CV_32F), mapy(image->Rows(), image->Cols(), CV_32F);
    for (int y = 0; y < image->Rows(); ++y)
        for (int x = 0; x < image->Cols(); ++x) {
            mapx.at<float>(y, x) = static_cast<float>(x + 3 * std::sin((y - kV7Origin) / 180.0 * 2 * M_PI));
            mapy.at<float>(y, x) = static_cast<float>(y + 3 * std::sin((x - kV7Origin) / 180.0 * 2 * M_PI));
        }
    VLRef<VLMatrix> bent(new VLMatrix(image->Rows(), image->Cols(), CV_8UC1));
    cv::remap(image->Mat(), bent->Mat(), mapx, mapy, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    const CImageParameters settings = PartitionOnlySettings();
    DeblurQRCode deblur(bent.Get(), kV7Box, false, const_cast<CImageParameters*>(&settings), nullptr, 4.0f, nullptr,
                        false);
    ASSERT_TRUE(deblur.rectifiedImage);
    ASSERT_EQ(deblur.rectifiedImage->Rows(), deblur.workImage->Rows());
    // The cells' patches land in the rectified image: its symbol area is mostly light, not the
    // black it starts as.
    const cv::Rect symbol(deblur.columnLines.front(), deblur.rowLines.front(),
                          deblur.columnLines.back() - deblur.columnLines.front(),
                          deblur.rowLines.back() - deblur.rowLines.front());
    EXPECT_GT(cv::mean(deblur.rectifiedImage->Mat()(symbol))[0], 100.0);
    // One block for the whole grid, then one per cell covering exactly the cell's modules.
    ASSERT_EQ(deblur.gridBlocks.blocks.size(), 5u);
    const int modules[2] = {23, 22};  // up to and including the middle node, then the rest of 45
    for (int i = 1; i < 5; ++i) {
        const GridBlock& b = *deblur.gridBlocks.blocks[static_cast<size_t>(i)];
        const int r = (i - 1) / 2, c = (i - 1) % 2;
        EXPECT_EQ(b.rowLines.size(), static_cast<size_t>(modules[r]) + 1) << i;
        EXPECT_EQ(b.columnLines.size(), static_cast<size_t>(modules[c]) + 1) << i;
        EXPECT_NEAR(b.rowOffset, r * 23, 1) << i;
        EXPECT_NEAR(b.columnOffset, c * 23, 1) << i;
    }
    ASSERT_TRUE(deblur.moduleInfo);
    ASSERT_TRUE(deblur.sampledMatrix);
    EXPECT_EQ(deblur.sampledMatrix->GetWidth(), 45u);
}
