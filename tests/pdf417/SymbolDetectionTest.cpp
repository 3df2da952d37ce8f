// PDF417 symbols drawn by zint (1 to 30 columns, levels 0 to 8, 2 to 4 px modules, turned, tilted,
// blurred) found by the detection driver with their size and level, and the codewords of their
// columns checked against zint's module grid.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/Pdf417DecodeParameters.h"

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
        std::istringstream rows(grid);
        std::string row;
        while (std::getline(rows, row, '/')) {
            std::istringstream tokens(row);
            std::string token;
            std::vector<int> bits;
            while (tokens >> token) {
                const int v = std::stoi(token, nullptr, 16);
                for (int b = static_cast<int>(token.size()) * 4 - 1; b >= 0; --b) bits.push_back((v >> b) & 1);
            }
            f.bits.push_back(bits);
        }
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
    }
}

}  // namespace
