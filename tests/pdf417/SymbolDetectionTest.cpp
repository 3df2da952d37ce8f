// PDF417 symbols drawn by zint (1 to 30 columns, levels 0 to 8, 2 to 4 px modules, turned, tilted,
// blurred) found by the detection driver with their size and level, and the codewords of their
// columns, and the rows the detection result then gives them, checked against zint's module grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/CodeArea.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/Pdf417DecodeParameters.h"
#include "scripts/ZintDump.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

struct Fixture {
    std::string file;
    int columns = 0, rows = 0, level = 0;
    bool turned = false;
    std::vector<std::vector<int>> bits;  // module rows
};

std::vector<Fixture> ReadManifest() {
    std::vector<Fixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/pdf417/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Fixture f;
        std::string turned, grid;
        std::getline(fields, f.file, '\t');
        fields >> f.columns >> f.rows >> f.level >> turned;
        fields.ignore(1);
        std::getline(fields, grid);
        f.turned = turned == "1";
        std::replace(grid.begin(), grid.end(), '/', '\n');  // the dump's rows, joined by '/'
        std::istringstream rows(grid);
        f.bits = ReadZintDump(rows, 0);
        out.push_back(f);
    }
    return out;
}

// (value, cluster) of the 17 modules of data column c (1-based) in module row r.
std::pair<int, int> GridCodeword(const Fixture& f, int r, int c) {
    int pattern = 0;
    for (int i = 0; i < 17; ++i) pattern = (pattern << 1) | f.bits[static_cast<size_t>(r)][static_cast<size_t>(17 * (c + 1) + i)];
    return {LookupCodewordBySymbol(pattern).first, SymbolCluster(pattern)};
}

TEST(PDF417SymbolDetection, ZintSymbolsAreFoundWithTheirSizeAndCodewords) {
    const std::vector<Fixture> fixtures = ReadManifest();
    ASSERT_GE(fixtures.size(), 10u);
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        int error = 0;
        const VLRef<VLMatrix> image =
            VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + "/pdf417/" + f.file).c_str(), &error, 0);
        ASSERT_EQ(error, 0);
        const VLRef<VLMatrix> original = VLMatrix::Clone(*image);
        PDF417CancelRecord cancel;
        Pdf417DecodeParameters parameters(&cancel);
        VLRef<PDF417DetectorResult> detector;
        VLRef<zxing::PDF417DecodeInfo> info;
        const std::vector<VLRef<DetectionResult>> results =
            parameters.DetectSymbols(detector, image, nullptr, nullptr, nullptr, false, info);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(detector);
        EXPECT_EQ(detector->IsRotated(), f.turned);
        // The caller's image is never turned; the detector keeps its own turned copy.
        EXPECT_EQ(cv::norm(image->Mat(), original->Mat(), cv::NORM_INF), 0.0);
        const DetectionResult& result = *results[0];
        EXPECT_EQ(result.GetBarcodeColumnCount(), f.columns);
        EXPECT_EQ(result.GetBarcodeRowCount(), f.rows);
        EXPECT_EQ(result.GetBarcodeECLevel(), f.level);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->columnCount, f.columns);
        EXPECT_EQ(info->rowCount, f.rows);
        EXPECT_EQ(info->ecLevel, f.level);
        EXPECT_EQ(info->rowIndicatorSides, 3);
        EXPECT_GT(result.GetRowHeight(), 1);
        EXPECT_FALSE(result.GetRowsReversed());

        // Every cell of the grid should be read on some image row of its column, and the
        // codewords read should be ones the column holds.
        int cells = 0, found = 0, decoded = 0, foreign = 0;
        for (int c = 1; c <= f.columns; ++c) {
            std::set<std::pair<int, int>> expected;
            for (int r = 0; r < f.rows; ++r) expected.insert(GridCodeword(f, r, c));
            std::set<std::pair<int, int>> read;
            const VLRef<DetectionResultColumn> column = result.GetDetectionResultColumn(c);
            ASSERT_TRUE(column);
            for (const VLRef<Codeword>& cw : column->GetCodewords()) {
                if (!IsDecoded(cw)) continue;
                ++decoded;
                read.insert({cw->GetValue(), cw->GetBucket()});
                if (!expected.count({cw->GetValue(), cw->GetBucket()})) ++foreign;
            }
            for (const auto& e : expected) {
                ++cells;
                found += read.count(e) ? 1 : 0;
            }
        }
        EXPECT_GE(found * 10, cells * 9) << found << " of " << cells << " cells";
        // Rows that cross two symbol rows on the tilted symbols read a few stray codewords.
        EXPECT_LE(foreign * 20, decoded) << foreign << " of " << decoded << " codewords not in their column";
        // The row numbers the detection result then gives its codewords name the grid's rows.
        results[0]->GetAdjustedColumns();
        int placed = 0, misplaced = 0;
        for (int c = 1; c <= f.columns; ++c) {
            for (const VLRef<Codeword>& cw : result.GetDetectionResultColumn(c)->GetCodewords()) {
                if (!IsDecoded(cw) || !cw->HasValidRowNumber() || cw->GetRowNumber() >= f.rows) continue;
                ++placed;
                if (GridCodeword(f, cw->GetRowNumber(), c) != std::make_pair(cw->GetValue(), cw->GetBucket()))
                    ++misplaced;
            }
        }
        EXPECT_GE(placed * 10, decoded * 9) << placed << " of " << decoded << " codewords placed";
        EXPECT_LE(misplaced * 20, placed) << misplaced << " of " << placed << " codewords in the wrong row";
    }
}

Fixture FixtureNamed(const std::string& file) {
    for (const Fixture& f : ReadManifest())
        if (f.file == file) return f;
    return Fixture();
}

// The module rows drawn at `scale` px a module, rows 3 modules high, with a 4-module quiet zone.
// Modules from `cut` on are left out; `gap` blank codewords go in before module `gapAt`; the
// first `blankStart` rows lose their start pattern.
VLRef<VLMatrix> Render(const Fixture& f, int scale, size_t cut = SIZE_MAX, size_t gapAt = 0, int gap = 0,
                       size_t blankStart = 0) {
    std::vector<std::vector<int>> rows;
    for (const std::vector<int>& bits : f.bits) {
        std::vector<int> row(bits.begin(), bits.begin() + static_cast<long>(std::min(cut, bits.size())));
        if (rows.size() < blankStart) std::fill(row.begin(), row.begin() + 17, 0);
        if (gap > 0) row.insert(row.begin() + static_cast<long>(gapAt), static_cast<size_t>(17 * gap), 0);
        rows.push_back(row);
    }
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size()) * 3;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix((height + 8) * scale, (width + 8) * scale, CV_8UC1, &white, true));
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            if (rows[static_cast<size_t>(y / scale / 3)][static_cast<size_t>(x / scale)])
                image->Ptr<uint8_t>(4 * scale + y)[4 * scale + x] = 0;
    return image;
}

VLRef<velorin::qtx::QTX_CodeArea> Area(const VLMatrix& image, int left, int top, int right, int bottom) {
    VLRef<velorin::qtx::QTX_CodeArea> area(new velorin::qtx::QTX_CodeArea(image.Cols(), image.Rows()));
    const VLPoint_<int> corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    area->SetCorners(corners);
    return area;
}

// A turned symbol in the top-left corner of a larger image, its code area around it: the search
// in the turned copy looks at the mirrored rectangle, where the symbol now lies.
TEST(PDF417SymbolDetection, TurnedSymbolIsSearchedInTheMirroredRectangle) {
    int error = 0;
    const VLRef<VLMatrix> symbol =
        VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + "/pdf417/c4-e3-s3-r180.png").c_str(), &error, 0);
    ASSERT_EQ(error, 0);
    const int w = symbol->Cols(), h = symbol->Rows();
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(3 * h, 3 * w, CV_8UC1, &white, true));
    symbol->Mat().copyTo(image->Mat()(cv::Rect(0, 0, w, h)));
    PDF417CancelRecord cancel;
    Pdf417DecodeParameters parameters(&cancel);
    VLRef<PDF417DetectorResult> detector;
    VLRef<zxing::PDF417DecodeInfo> info;
    const auto results =
        parameters.DetectSymbols(detector, image, nullptr, nullptr, Area(*image, 0, 0, w - 1, h - 1).Get(), false, info);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(detector->IsRotated());
    EXPECT_EQ(results[0]->GetBarcodeColumnCount(), 4);
    EXPECT_EQ(results[0]->GetBarcodeRowCount(), 9);
    // Every corner, mapped back out of the turned copy, lies on the symbol.
    const Pdf417Corners corners = detector->GetPoints()[0];
    for (const VLRef<zxing::ResultPoint>& p : corners) {
        ASSERT_TRUE(p);
        const float x = static_cast<float>(image->Cols() - 1) - p->GetX();
        const float y = static_cast<float>(image->Rows() - 1) - p->GetY();
        EXPECT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << x << "," << y;
    }
    // Without a cancel record there is no second search.
    Pdf417DecodeParameters noCancel(nullptr);
    EXPECT_TRUE(noCancel.DetectSymbols(detector, image, nullptr, nullptr, nullptr, false, info).empty());
    EXPECT_FALSE(detector);
}

TEST(PDF417SymbolDetection, StopTestEndsTheWalk) {
    const VLRef<VLMatrix> image = Render(FixtureNamed("c3-e1-s4.png"), 3);
    enum Stop { kNone, kCancel, kFrameSignal, kOutsideTime };
    for (Stop stop : {kNone, kCancel, kFrameSignal, kOutsideTime}) {
        PDF417CancelRecord cancel;
        cancel.bDone = stop == kCancel ? 1 : 0;
        velorin::VLContourImgBase region;
        if (stop == kFrameSignal) {
            region.m_terminateSignalSet = true;
            region.SetTerminateThreshold(1);
            region.SetTerminateSignal(2);
        }
        if (stop == kOutsideTime) {
            region.m_timeOutVal = 5;
            region.SetExternalTimeValue(6);
        }
        Pdf417DecodeParameters parameters(&cancel);
        VLRef<PDF417DetectorResult> detector;
        VLRef<zxing::PDF417DecodeInfo> info;
        const auto results = parameters.DetectSymbols(detector, image, nullptr, &region, nullptr, false, info);
        EXPECT_EQ(results.size(), stop == kNone ? 1u : 0u) << stop;
        // A cancelled decode does not even detect; a stopped region keeps the detection.
        EXPECT_EQ(static_cast<bool>(detector), stop != kCancel) << stop;
        EXPECT_EQ(static_cast<bool>(info), stop == kNone) << stop;
    }
}

// Blank codewords between the last data column and the right indicator: the indicators still
// say one column, the symbol's width says more, and the width wins up to 30 columns.
TEST(PDF417SymbolDetection, ColumnCountFromTheWidthUpToThirty) {
    const Fixture f = FixtureNamed("c1-e0-s3.png");
    for (int gap : {10, 29, 30}) {
        const VLRef<VLMatrix> image = Render(f, 3, SIZE_MAX, 17 * 3, gap);
        Pdf417DecodeParameters parameters(nullptr);
        VLRef<PDF417DetectorResult> detector;
        VLRef<zxing::PDF417DecodeInfo> info;
        const auto results = parameters.DetectSymbols(detector, image, nullptr, nullptr, nullptr, false, info);
        ASSERT_TRUE(detector) << gap;
        if (gap + 1 > 30) {
            EXPECT_TRUE(results.empty()) << gap;
            continue;
        }
        ASSERT_EQ(results.size(), 1u) << gap;
        const Pdf417Corners corners = detector->GetPoints()[0];
        const double width = results[0]->GetBoundingBox()->GetMaxX() - results[0]->GetBoundingBox()->GetMinX();
        const double k = width / Pdf417DecodeParameters::EstimateMinCodewordWidth(corners);
        const double l = width / Pdf417DecodeParameters::EstimateMaxCodewordWidth(corners);
        EXPECT_EQ(results[0]->GetBarcodeColumnCount(), static_cast<int>((k + l) * 0.5 + 0.5) - 2) << gap;
        EXPECT_EQ(results[0]->GetBarcodeColumnCount(), gap + 1);
        EXPECT_EQ(info->columnCount, gap + 1);
    }
}

// Without the stop pattern the left indicator is read over the code area's rows, widened to
// the symbol's own rows.
TEST(PDF417SymbolDetection, OneSidedSymbolTakesItsRowsFromTheCodeArea) {
    const Fixture f = FixtureNamed("c3-e1-s4.png");
    const int symbolTop = 12, symbolBottom = 12 + 7 * 9 - 1;
    struct Case {
        int top, bottom, firstRow, lastRow;
        size_t blankStart;
    } cases[] = {
        {2, -3, 2, -3, 0},
        {symbolTop + 10, symbolBottom - 10, symbolTop, symbolBottom, 0},
        // The first row's start pattern is gone, so the guard walk ends a row low; the indicator
        // codewords read above it move the box back up for the data columns.
        {2, -3, 2, -3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top * 10 + static_cast<int>(c.blankStart));
        const VLRef<VLMatrix> image = Render(f, 3, 17 * (3 + 3), 0, 0, c.blankStart);
        auto row = [&](int r) { return r < 0 ? image->Rows() + r : r; };
        Pdf417DecodeParameters parameters(nullptr);
        VLRef<PDF417DetectorResult> detector;
        VLRef<zxing::PDF417DecodeInfo> info;
        const auto area = Area(*image, 0, row(c.top), image->Cols() - 1, row(c.bottom));
        const auto results = parameters.DetectSymbols(detector, image, nullptr, nullptr, area.Get(), false, info);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->GetBarcodeColumnCount(), 3);
        EXPECT_EQ(results[0]->GetBarcodeRowCount(), 7);
        EXPECT_EQ(results[0]->GetBarcodeECLevel(), 1);
        EXPECT_EQ(info->rowIndicatorSides, 2);
        EXPECT_TRUE(results[0]->GetHasLeftRowIndicator());
        EXPECT_EQ(detector->GetPoints()[0][4]->GetY(), symbolTop + 9 * static_cast<int>(c.blankStart));
        const auto left = results[0]->GetDetectionResultColumn(0);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->GetBoundingBox()->GetFirstRow(), row(c.firstRow));
        EXPECT_EQ(static_cast<int>(left->GetCodewords().size()), row(c.lastRow) - row(c.firstRow) + 1);
        EXPECT_EQ(static_cast<int>(results[0]->GetDetectionResultColumn(1)->GetCodewords().size()),
                  symbolBottom - symbolTop + 1);
    }
}

}  // namespace
