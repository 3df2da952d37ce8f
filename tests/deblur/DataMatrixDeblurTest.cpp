// DataMatrix deblur: size choice, module matrix ends, entry guards, blurred fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BlurredFixtures.h"
#include "Korvath.h"
#include "TickingClock.h"
#include "deblur/BlurModelModules.h"
#include "deblur/DeblurDataMatrix.h"
#include "deblur/GridBlocks.h"
#include "deblur/GridLines.h"
#include "deblur/ImageModuleInfo.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"
#include "imaging/VLMatrix.h"
#include "decode/DataMatrixReader.h"
#include "matrix/Result.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const std::string kDir = std::string(KORVATH_TEST_DATA) + "/deblur/datamatrix/";

VLRef<VLMatrix> Blank(int rows, int cols) {
    VLRef<VLMatrix> m(new VLMatrix(rows, cols, CV_8UC1, nullptr, false));
    m->Mat().setTo(255);
    return m;
}

// A deblur that ends at once on a blank image, for calling its steps directly.
struct Idle {
    VLRef<VLMatrix> image = Blank(120, 120);
    int box[4] = {10, 110, 10, 110};
    DeblurDataMatrix deblur{image.Get(), box, false, nullptr, nullptr, 4.0f, nullptr, nullptr};
};

// Module rows of a dump file (1 dark).
std::vector<std::string> Dump(const std::string& name) {
    std::ifstream in(kDir + name + ".dump");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) rows.push_back(line);
    return rows;
}

// The text the reader gives: a GS1 fixture's bracketed element string is read with FNC1 as GS.
std::string Expected(const blurred::Sidecar& s) {
    if (s.text.empty() || s.text[0] != '[') return s.text;
    std::string out = "\x1D";
    for (char c : s.text)
        if (c != '[' && c != ']') out += c;
    return out;
}

}  // namespace

TEST(DataMatrixDeblur, ChooseSymbolSize) {
    struct Case {
        const char* name;
        bool ecc000;
        float rows, columns;
        int expected[2];  // {columns, rows}
        bool alternative, exact;
        int symbolRows, symbolColumns, secondRows, secondColumns;
    };
    const Case cases[] = {
        {"22 exact", false, 22.4f, 22.9f, {-1, -1}, true, true, 22, 22, 0, 0},
        {"21 ties 20 and 22", false, 21, 21, {-1, -1}, true, false, 20, 20, 22, 22},
        {"expected 22 breaks the tie", false, 21, 21, {22, 22}, true, false, 22, 22, 0, 0},
        // Without an alternative the expected counts do not move the choice.
        {"no alternative keeps the tie", false, 21, 21, {22, 22}, false, false, 20, 20, 22, 22},
        {"tall symbol crosswise", false, 48, 16, {-1, -1}, true, true, 48, 16, 0, 0},
        {"wide 16 x 48", false, 16, 48, {-1, -1}, true, true, 16, 48, 0, 0},
        {"DMRE 8 x 48 beats 8 x 32 at 45", false, 8, 45, {-1, -1}, true, false, 8, 48, 0, 0},
        {"ECC 000-140 odd square", true, 21.4f, 20.6f, {-1, -1}, true, true, 21, 21, 0, 0},
        {"ECC 000-140 even", true, 20, 20, {-1, -1}, true, false, 20, 20, 0, 0},
    };
    for (const Case& c : cases) {
        Idle idle;
        DeblurDataMatrix& d = idle.deblur;
        d.area[0] = 0, d.area[1] = 110, d.area[2] = 0, d.area[3] = 220;
        d.ecc000Mode = c.ecc000;
        d.expectedCounts[0] = c.expected[0];
        d.expectedCounts[1] = c.expected[1];
        d.secondRows = d.secondColumns = 0;
        float sizes[2] = {0, 0}, alt[2] = {0, 0};
        EXPECT_EQ(c.exact, d.ChooseSymbolSize(sizes, c.alternative ? alt : nullptr, c.rows, c.columns)) << c.name;
        EXPECT_EQ(c.symbolRows, d.symbolRows) << c.name;
        EXPECT_EQ(c.symbolColumns, d.symbolColumns) << c.name;
        EXPECT_EQ(c.secondRows, d.secondRows) << c.name;
        EXPECT_EQ(c.secondColumns, d.secondColumns) << c.name;
        EXPECT_FLOAT_EQ(110.0f / c.symbolRows, sizes[0]) << c.name;
        EXPECT_FLOAT_EQ(220.0f / c.symbolColumns, sizes[1]) << c.name;
        if (c.alternative && c.secondRows) {
            EXPECT_FLOAT_EQ(110.0f / c.secondRows, alt[0]) << c.name;
            EXPECT_FLOAT_EQ(220.0f / c.secondColumns, alt[1]) << c.name;
        }
    }
}

TEST(DataMatrixDeblur, ChooseSymbolSizeRefusesCountsFrom150) {
    const float cases[][2] = {{150, 20}, {20, 150}, {std::numeric_limits<float>::quiet_NaN(), 20}};
    for (const auto& c : cases) {
        Idle idle;
        float sizes[2] = {0, 0};
        EXPECT_FALSE(idle.deblur.ChooseSymbolSize(sizes, nullptr, c[0], c[1]));
        EXPECT_EQ(-1.0f, sizes[0]);
    }
}

TEST(DataMatrixDeblur, RegionSizeFromSymbolSize) {
    Idle idle;
    const int cases[][4] = {{32, 32, 16, 16}, {36, 88, 18, 22}, {144, 120, 24, 20}, {16, 48, 16, 24},
                            {26, 30, 26, 30}, {66, 34, 66, 17}, {8, 64, 8, 16}};
    for (const auto& c : cases) {
        int out[2];
        idle.deblur.RegionSizeFromSymbolSize(c, out);
        EXPECT_EQ(c[2], out[0]) << c[0] << " x " << c[1];
        EXPECT_EQ(c[3], out[1]) << c[0] << " x " << c[1];
    }
    idle.deblur.ecc000Mode = true;
    int out[2];
    const int odd[2] = {45, 45};
    idle.deblur.RegionSizeFromSymbolSize(odd, out);
    EXPECT_EQ(45, out[0]);
}

// A clean 10 x 10 symbol at 8 px a module with one light module row too many: the narrower end
// row is dropped (the first on equal widths) and the alternative matrix drops the other end.
TEST(DataMatrixDeblur, ModuleMatrixDropsTheNarrowerEndRow) {
    const std::vector<std::string> dump = Dump("dm-10");
    ASSERT_EQ(10u, dump.size());
    struct Case {
        const char* name;
        int extraTop, extraBottom;  // pixel heights of a light row added at either end
        bool firstDropped;
    };
    const Case cases[] = {{"narrow extra row on top", 4, 0, true},
                          {"narrow extra row below", 0, 4, false},
                          {"equal ends: the first goes", 8, 0, true}};
    for (const Case& c : cases) {
        const int m = 8, top = 16 + c.extraTop;
        VLRef<VLMatrix> image = Blank(16 + c.extraTop + 10 * m + c.extraBottom + 16, 16 + 10 * m + 16);
        for (int r = 0; r < 10; ++r)
            for (int k = 0; k < 10; ++k)
                if (dump[r][k] == '1') image->Mat()(cv::Rect(16 + k * m, top + r * m, m, m)).setTo(0);
        int box[4] = {0, image->Rows() - 1, 0, image->Cols() - 1};
        DeblurDataMatrix d(Blank(40, 40).Get(), box, false, nullptr, nullptr, 4.0f, nullptr, nullptr);
        d.workImage = image;
        d.rowLines.clear();
        d.columnLines.clear();
        if (c.extraTop) d.rowLines.push_back(16);
        for (int r = 0; r <= 10; ++r) d.rowLines.push_back(top + r * m);
        if (c.extraBottom) d.rowLines.push_back(top + 10 * m + c.extraBottom);
        for (int k = 0; k <= 10; ++k) d.columnLines.push_back(16 + k * m);
        ASSERT_TRUE(d.BuildModuleMatrix(false)) << c.name;
        ASSERT_TRUE(d.moduleMatrix && d.altModuleMatrix) << c.name;
        ASSERT_EQ(10u, d.moduleMatrix->GetHeight()) << c.name;
        ASSERT_EQ(10u, d.altModuleMatrix->GetHeight()) << c.name;
        // The symbol's own rows sit at 0..9 of the kept matrix when the extra row was dropped.
        const zxing::BitMatrix& symbol = c.firstDropped == (c.extraTop > 0) ? *d.moduleMatrix : *d.altModuleMatrix;
        const zxing::BitMatrix& other = c.firstDropped == (c.extraTop > 0) ? *d.altModuleMatrix : *d.moduleMatrix;
        // The fixed modules are marked on the grid before the drop and may sit one row off; the
        // data modules inside them are read as they are.
        for (int r = 1; r < 9; ++r)
            for (int k = 1; k < 9; ++k)
                ASSERT_EQ(dump[r][k] == '1', symbol.Get(k, r)) << c.name << " module " << r << "," << k;
        // The other matrix keeps the light row instead of the symbol's far edge.
        const int lightRow = c.extraTop ? 0 : 9;
        for (int k = 1; k < 9; ++k) EXPECT_FALSE(other.Get(k, lightRow)) << c.name;
    }
}

TEST(DataMatrixDeblur, EntryGuards) {
    VLRef<VLMatrix> image = Blank(200, 300);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int box[4];
        float moduleSize;
        float workModuleSize;  // -1: the deblur ends before the module size is set
        bool sharesSource;
    };
    const Case cases[] = {
        {"box below the image", {200, 260, 10, 50}, 4, -1, false},
        {"box left of the image", {10, 50, -60, -1}, 4, -1, false},
        {"NaN module size", {10, 150, 10, 150}, nan, 1, true},
        {"module size below 1", {10, 150, 10, 150}, 0.5f, 1, true},
        {"above a fifth of the box", {10, 150, 10, 150}, 29, 1, true},
        {"a fifth of the box, halved", {10, 150, 10, 150}, 28, 14, false},
        {"small modules enlarged", {10, 150, 10, 150}, 3, 6, false},
    };
    for (const Case& c : cases) {
        DeblurDataMatrix d(image.Get(), c.box, false, nullptr, nullptr, c.moduleSize, nullptr, nullptr);
        EXPECT_FALSE(d.result) << c.name;
        if (c.workModuleSize < 0) {
            EXPECT_TRUE(d.workImage->IsEmpty()) << c.name;
            continue;
        }
        EXPECT_FLOAT_EQ(c.workModuleSize, d.moduleSize) << c.name;
        if (c.sharesSource) { EXPECT_EQ(image->Ptr<uint8_t>(0), d.workImage->Ptr<uint8_t>(0)) << c.name; }
    }
    VLRef<zxing::Result> out(new zxing::Result(VLRef<zxing::DataMatrixDecodeInfo>(new zxing::DataMatrixDecodeInfo())));
    const int box[4] = {10, 150, 10, 150};
    RunDeblurDataMatrix(&out, image.Get(), box, false, nullptr, nullptr, 4, nullptr, nullptr);
    EXPECT_FALSE(out);
    RunDeblurDataMatrix(&out, nullptr, box, false, nullptr, nullptr, 4, nullptr, nullptr);
    EXPECT_FALSE(out);
}

TEST(DataMatrixDeblur, EntryReadsBlurredFixturesFromTheirBoxes) {
    const std::vector<blurred::Sidecar> fixtures = blurred::Fixtures(kDir);
    ASSERT_GE(fixtures.size(), 10u);
    int reads = 0, ecc000Reads = 0;
    for (const blurred::Sidecar& s : fixtures) {
        VLRef<VLMatrix> image = blurred::Load(kDir + s.file);
        ASSERT_TRUE(image) << s.name;
        const VLRef<VLMatrix> copy = VLMatrix::Clone(*image);
        int box[4];
        blurred::BoxOf(s, box);
        int none[2] = {-1, -1};
        VLRef<zxing::Result> r;
        RunDeblurDataMatrix(&r, image.Get(), box, s.name.find("ecc") != std::string::npos, none, nullptr, s.px,
                            nullptr, nullptr);
        // The caller's pixels stay as they were, whatever the deblur stretched.
        EXPECT_EQ(0, cv::norm(image->Mat(), copy->Mat(), cv::NORM_INF)) << s.name;
        if (!r) continue;
        EXPECT_EQ(Expected(s), r->GetText()) << s.name;
        EXPECT_EQ(0x8000000, r->GetBarcodeFormat()) << s.name;
        // Corners in the source image, each near one of the symbol's (the grid is read upright,
        // the symbol may lie turned).
        ASSERT_EQ(4u, r->GetResultPoints().size()) << s.name;
        for (int i = 0; i < 4; ++i) {
            float nearest = 1e9f;
            for (const auto& c : s.corners)
                nearest = std::min(nearest, std::hypot(r->GetResultPoints()[i]->GetX() - c[0],
                                                       r->GetResultPoints()[i]->GetY() - c[1]));
            EXPECT_LT(nearest, 3 * s.px) << s.name << " corner " << i;
        }
        reads += Expected(s) == r->GetText();
        ecc000Reads += s.name.find("ecc") != std::string::npos && s.text == r->GetText();
    }
    // ECC 000-140 first: the odd square grids decode with that decoder.
    EXPECT_GE(ecc000Reads, 1);
    std::printf("DataMatrix deblur entry read %d of %zu\n", reads, fixtures.size());
    EXPECT_GE(reads, 10);
}

// The budget may run out at any step, on an image enlarged to several times the caller's: the
// entry then answers nothing, whatever it had built by then, and once the budget outlasts the
// read it answers the symbol's text.
TEST(DataMatrixDeblur, BudgetRunningOutAtAnyStepGivesNothing) {
    const blurred::Sidecar s = blurred::ReadSidecar(kDir, "dm-14");
    VLRef<VLMatrix> image = blurred::Load(kDir + s.file);
    ASSERT_TRUE(image);
    const VLRef<VLMatrix> copy = VLMatrix::Clone(*image);
    int box[4];
    blurred::BoxOf(s, box);
    EXPECT_GT(ticking::FirstBudgetThatReads([&](VLContourImg& stop) {
                  int none[2] = {-1, -1};
                  VLRef<zxing::Result> r;
                  RunDeblurDataMatrix(&r, image.Get(), box, false, none, nullptr, s.px, nullptr, &stop);
                  EXPECT_EQ(0, cv::norm(image->Mat(), copy->Mat(), cv::NORM_INF));
                  if (r) { EXPECT_EQ(s.text, r->GetText()); }
                  return static_cast<bool>(r);
              }),
              0);
}

// Through the reader: the deep analysis reads blurred symbols the other deblur modes do not, and
// never a wrong text.
TEST(DataMatrixDeblur, ReaderReadsBlurredFixturesOnlyWithDeepAnalysis) {
    int onlyDeep = 0;
    std::string gained;
    for (const blurred::Sidecar& s : blurred::Fixtures(kDir)) {
        const std::vector<std::string> deep = blurred::ReadFile(kDir + s.file, true);
        const std::string text = Expected(s);
        for (const std::string& t : deep) EXPECT_EQ(text, t) << s.name;
        if (blurred::Has(deep, text) && !blurred::Has(blurred::ReadFile(kDir + s.file, false), text)) {
            ++onlyDeep;
            gained += " " + s.name;
        }
    }
    std::printf("read only with deep analysis:%s\n", gained.c_str());
    EXPECT_GE(onlyDeep, 15);
    // Symbols once lost before or inside the deblur: a rectangular one the statistics mode finds
    // and classifies as DataMatrix beside an unsearched DataBar family, and a 12-row DMRE whose
    // short axis the rectification stretches more than its long one.
    for (const char* name : {"dm-8x18", "dmre-12x64"})
        EXPECT_NE(std::string::npos, (gained + " ").find(std::string(" ") + name + " ")) << name;
}

// ECC 000-140 symbols read only with a format specification enabling them; both fixtures lost
// their module size on the way: one area came without any, the other with a clock track's
// merged pair of modules as one.
TEST(DataMatrixDeblur, ReaderReadsBlurredEcc000To140FixturesWhenEnabled) {
    const char* enable =
        "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"dm\", \"BarcodeFormatIds\": "
        "[\"BF_DATAMATRIX\"], \"EnableDataMatrixECC000-140\": 1}, "
        "\"ImageParameter\": {\"Name\": \"s\", \"FormatSpecificationNameArray\": [\"dm\"]}}";
    for (const char* name : {"dm-ecc000_13_digits", "dm-ecc080_21_bytes"}) {
        const blurred::Sidecar s = blurred::ReadSidecar(kDir, name);
        CBarcodeReader reader;
        char error[256] = {};
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(enable, CM_REPLACE_EXISTING, error, sizeof error)) << error;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile((kDir + s.file).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        std::vector<std::string> texts;
        for (int i = 0; i < results->resultsCount; ++i) texts.push_back(results->results[i]->barcodeText);
        CBarcodeReader::FreeTextResults(&results);
        EXPECT_EQ(std::vector<std::string>{s.text}, texts) << name;
    }
}

// The caller's module size may be missing, half the module or a merged pair of clock modules: the
// period of the clock tracks' grey profile decides the enlargement, and the blurred symbol reads.
TEST(DataMatrixDeblur, EntryTakesTheModuleFromTheClockTracksPeriod) {
    const std::vector<std::string> dump = Dump("dm-ecc080_21_bytes");
    const int n = static_cast<int>(dump.size()), m = 4, q = 10;
    VLRef<VLMatrix> image = Blank(n * m + 2 * q, n * m + 2 * q);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (dump[r][c] == '1') image->Mat()(cv::Rect(q + c * m, q + r * m, m, m)).setTo(0);
    cv::GaussianBlur(image->Mat(), image->Mat(), cv::Size(0, 0), 0.6 * m);
    for (float callerSize : {0.0f, 2.0f, 8.0f}) {
        const int box[4] = {q, q + n * m, q, q + n * m};
        int none[2] = {-1, -1};
        VLRef<zxing::Result> r;
        RunDeblurDataMatrix(&r, image.Get(), box, true, none, nullptr, callerSize, nullptr, nullptr);
        ASSERT_TRUE(r) << callerSize;
        EXPECT_EQ("ecc{080}~", r->GetText()) << callerSize;
    }
}

// Heavier blur merges the clock tracks' modules, so that the bound check finds no track at all:
// the reader still hands such an area, its L solid, to the deep analysis, which reads it.
TEST(DataMatrixDeblur, ReaderReadsSymbolsWhoseClockTracksBlurMerged) {
    const std::string dir = std::string(KORVATH_TEST_DATA) + "/deblur/datamatrix-heavy/";
    const std::vector<blurred::Sidecar> fixtures = blurred::Fixtures(dir);
    ASSERT_EQ(6u, fixtures.size());
    for (const blurred::Sidecar& s : fixtures) {
        EXPECT_EQ(std::vector<std::string>{s.text}, blurred::ReadFile(dir + s.file, true)) << s.name;
        EXPECT_TRUE(blurred::ReadFile(dir + s.file, false).empty()) << s.name;
    }
}

namespace {

// A deblur stopped on a blank image, then given a rendered symbol and its even grid.
struct Rendered {
    VLRef<VLMatrix> image;
    Idle idle;
    std::vector<std::string> dump;

    Rendered(const std::string& name, int m, double sigma) : dump(Dump(name)) {
        const int R = static_cast<int>(dump.size()), C = static_cast<int>(dump[0].size()), q = 3 * m;
        image = Blank(R * m + 2 * q, C * m + 2 * q);
        for (int r = 0; r < R; ++r)
            for (int k = 0; k < C; ++k)
                if (dump[r][k] == '1') image->Mat()(cv::Rect(q + k * m, q + r * m, m, m)).setTo(0);
        if (sigma > 0) cv::GaussianBlur(image->Mat(), image->Mat(), cv::Size(0, 0), sigma * m);
        DeblurDataMatrix& d = idle.deblur;
        d.workImage = image;
        d.area[0] = q, d.area[1] = q + R * m, d.area[2] = q, d.area[3] = q + C * m;
        d.moduleSize = static_cast<float>(m);
        d.validQuad[0] = VLPoint_<int>(0, 0);
        d.validQuad[1] = VLPoint_<int>(image->Cols() - 1, 0);
        d.validQuad[2] = VLPoint_<int>(image->Cols() - 1, image->Rows() - 1);
        d.validQuad[3] = VLPoint_<int>(0, image->Rows() - 1);
        float sizes[2];
        EXPECT_TRUE(d.ChooseSymbolSize(sizes, nullptr, static_cast<float>(R), static_cast<float>(C))) << name;
        d.rowLines.clear();
        d.columnLines.clear();
        for (int r = 0; r <= R; ++r) d.rowLines.push_back(q + r * m);
        for (int k = 0; k <= C; ++k) d.columnLines.push_back(q + k * m);
    }
};

}  // namespace

TEST(DataMatrixPartition, RegionLayout) {
    struct Case {
        const char* name;
        int regionRows, regionColumns, regionHeight, regionWidth;
    };
    const Case cases[] = {{"dm-144", 6, 6, 24, 24}, {"dm-32", 2, 2, 16, 16}, {"dm-16x48", 1, 2, 16, 24},
                          {"dm-64", 4, 4, 16, 16}, {"dmre-24x64", 1, 4, 24, 16}};
    for (const Case& c : cases) {
        Rendered s(c.name, 2, 0);
        ASSERT_TRUE(s.idle.deblur.LayOutDataRegions()) << c.name;
        EXPECT_EQ(c.regionRows, s.idle.deblur.regionRows) << c.name;
        EXPECT_EQ(c.regionColumns, s.idle.deblur.regionColumns) << c.name;
        EXPECT_EQ(c.regionHeight, s.idle.deblur.regionHeight) << c.name;
        EXPECT_EQ(c.regionWidth, s.idle.deblur.regionWidth) << c.name;
    }
    // A single region, or ECC 000-140, never enters the partition.
    Rendered one("dm-22", 2, 0);
    EXPECT_FALSE(one.idle.deblur.LayOutDataRegions());
    Rendered odd("dm-32", 2, 0);
    odd.idle.deblur.ecc000Mode = true;
    EXPECT_FALSE(odd.idle.deblur.LayOutDataRegions());
}

TEST(DataMatrixPartition, NodeModulePositions) {
    for (bool edgeAligned : {false, true}) {
        Rendered s("dm-32", 4, 0);
        DeblurDataMatrix& d = s.idle.deblur;
        d.edgeAlignedGrid = edgeAligned;
        ASSERT_TRUE(d.LayOutDataRegions());
        d.InitAlignmentNodes();
        const int less = edgeAligned ? 0 : 1;
        // Node rows from the bottom: row 0 on the last row line.
        const int expectedRows[3] = {32 - less, 16 - less, 0}, expectedColumns[3] = {0, 16, 32 - less};
        for (int i = 0; i <= 2; ++i)
            for (int j = 0; j <= 2; ++j) {
                const auto& node = (*d.patterns)[static_cast<size_t>(i * 3 + j)];
                EXPECT_EQ(expectedRows[i], node.moduleRow) << edgeAligned << " " << i << "," << j;
                EXPECT_EQ(expectedColumns[j], node.moduleColumn) << edgeAligned << " " << i << "," << j;
                EXPECT_EQ(d.columnLines.front() + 64 * j, node.predicted.x);
                EXPECT_EQ(d.rowLines.back() - 64 * i, node.predicted.y);
            }
    }
}

TEST(DataMatrixPartition, EnclosingRectangles) {
    Rendered s("dm-64", 2, 0);
    DeblurDataMatrix& d = s.idle.deblur;
    ASSERT_TRUE(d.LayOutDataRegions());
    d.InitAlignmentNodes();
    auto find = [&](int i, int j) { (*d.patterns)[static_cast<size_t>(i * 5 + j)].found = VLPoint_<int>(1, 1); };
    // Inner nodes around region (1, 1) found: the smallest inner rectangle wins.
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) find(i, j);
    DeblurDataMatrix::AlignmentRect r;
    ASSERT_TRUE(d.FindEnclosingRect(1, 1, r));
    EXPECT_TRUE(r.inner);
    EXPECT_EQ(1, r.bottom);
    EXPECT_EQ(2, r.top);
    EXPECT_EQ(1, r.left);
    EXPECT_EQ(2, r.right);
    // Only the outer node rows and columns stand in for missing nodes: with node (1, 1) alone
    // missing, region (1, 1) takes a larger inner rectangle that avoids it.
    d.InitAlignmentNodes();
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            if (i != 1 || j != 1) find(i, j);
    ASSERT_TRUE(d.FindEnclosingRect(1, 1, r));
    EXPECT_TRUE(r.inner);
    EXPECT_EQ(2, (r.top - r.bottom) * (r.right - r.left));
    for (int i : {r.bottom, r.top})
        for (int j : {r.left, r.right}) EXPECT_FALSE(i == 1 && j == 1);
    // No node found: no rectangle may span a whole axis, so none encloses a region, and the
    // partition fails instead of rectifying a region without one.
    d.InitAlignmentNodes();
    EXPECT_FALSE(d.FindEnclosingRect(1, 1, r));
    EXPECT_FALSE(d.AssignSubBlocks());
    EXPECT_FALSE(d.RectifyDataRegions());
}

TEST(DataMatrixPartition, DecodesAMultiRegionSymbolRegionByRegion) {
    for (const char* name : {"dm-32", "dm-64", "dmre-24x64"}) {
        Rendered s(name, 6, 0.45);
        DeblurDataMatrix& d = s.idle.deblur;
        const float sizes[2] = {6, 6};
        EXPECT_TRUE(d.DecodeByDataRegions(sizes)) << name;
        ASSERT_TRUE(d.result) << name;
        EXPECT_EQ(static_cast<int>(d.cells->Length()), d.regionRows * d.regionColumns);
    }
}

// When the regions sampled through their transforms do not decode, each region's grid is traced
// as a block of its own in the rectified image; the joined blocks must give back the symbol.
TEST(DataMatrixPartition, RegionBlocksRebuildTheModuleGrid) {
    for (const char* name : {"dm-32", "dm-64", "dm-144", "dmre-24x64"}) {
        Rendered s(name, 6, 0);
        DeblurDataMatrix& d = s.idle.deblur;
        ASSERT_TRUE(d.LayOutDataRegions()) << name;
        ASSERT_TRUE(d.FindAlignmentNodes() && d.AssignSubBlocks() && d.RectifyDataRegions()) << name;
        d.ResetGridBlocks(VLRef<GridBlock>(new GridBlock(0, 0, GridLineLists(d.rowLines, d.columnLines))));
        const float sizes[2] = {6, 6};
        ASSERT_TRUE(d.BuildGridBlocks(sizes, true)) << name;
        // The whole-symbol block first, then one per region.
        EXPECT_EQ(static_cast<size_t>(1 + d.regionRows * d.regionColumns), d.gridBlocks.blocks.size()) << name;
        d.moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(d.rectifiedImage.Get(), d.gridBlocks));
        ASSERT_TRUE(d.BuildModuleMatrix(false)) << name;
        ASSERT_TRUE(d.moduleMatrix) << name;
        const zxing::BitMatrix& m = *d.moduleMatrix;
        ASSERT_EQ(s.dump.size(), m.GetHeight()) << name;
        ASSERT_EQ(s.dump[0].size(), m.GetWidth()) << name;
        int wrong = 0;
        for (size_t r = 0; r < m.GetHeight(); ++r)
            for (size_t c = 0; c < m.GetWidth(); ++c) wrong += m.Get(c, r) != (s.dump[r][c] == '1') ? 1 : 0;
        EXPECT_EQ(0, wrong) << name;
        d.SampleAndDecode();
        EXPECT_TRUE(d.result) << name;
    }
}

TEST(DataMatrixPartition, FailuresEndThePartition) {
    // Separator searches on a blank image fail until the budget of a quarter of the nodes is used.
    Rendered blank("dm-64", 4, 0);
    blank.idle.deblur.workImage = Blank(blank.image->Rows(), blank.image->Cols());
    ASSERT_TRUE(blank.idle.deblur.LayOutDataRegions());
    EXPECT_FALSE(blank.idle.deblur.FindAlignmentNodes());
}

// Partition modes of the DataMatrix format parameters: 1 keeps the symbol whole, 2 skips
// the whole-symbol decode and goes region by region at once.
TEST(DataMatrixPartition, PartitionModesChooseThePaths) {
    // Blurred enough that the whole-symbol pass fails and mode 3 goes on region by region.
    Rendered s("dm-32", 6, 0.65);
    for (int modes : {1, 2, 3}) {
        VLRef<CImageParameters> params(new CImageParameters());
        CFormatParameters format;
        format.SetBarcodeFormatIds(0x8000000);
        format.SetPartitionModes(modes);
        params->SetFormatParametersList({format});
        const int box[4] = {s.idle.deblur.area[0], s.idle.deblur.area[1], s.idle.deblur.area[2], s.idle.deblur.area[3]};
        DeblurDataMatrix d(s.image.Get(), box, false, nullptr, params.Get(), 6, nullptr, nullptr);
        ASSERT_FALSE(d.orthoResult) << "the plain sampling must not read the fixture";
        EXPECT_EQ(modes, d.partitionModes);
        EXPECT_EQ(modes != 1, static_cast<bool>(d.patterns)) << modes;
        // Region blocks may decide modules too, but only a whole-symbol pass builds them on grid lines.
        if (modes == 2)
            EXPECT_TRUE(!d.moduleInfo || d.moduleInfo->blockMap) << modes;
        else
            EXPECT_TRUE(d.moduleInfo) << modes;
        if (modes == 1) { EXPECT_FALSE(d.moduleInfo->blockMap) << modes; }
        if (d.result) { EXPECT_EQ("four data regions four data regions four data regions ", d.result->GetText()); }
    }
}

namespace {

// The modules of a dump (1 dark) drawn at px pixels a module inside a light border of `border`
// modules, seen through a Gaussian blur of sigma modules: each pixel integrates every module exactly.
VLRef<VLMatrix> ExactlyBlurred(const std::vector<std::string>& dump, int px, int border, double sigma) {
    const int R = static_cast<int>(dump.size()), C = static_cast<int>(dump[0].size());
    const double s = std::max(sigma * px, 1e-3) * std::sqrt(2.0);
    auto shares = [&](int modules) {
        const int side = (modules + 2 * border) * px;
        std::vector<double> w(static_cast<size_t>(side) * modules);
        for (int p = 0; p < side; ++p)
            for (int k = 0; k < modules; ++k) {
                const double lo = (border + k) * px, c = p + 0.5;
                w[static_cast<size_t>(p) * modules + k] = 0.5 * (std::erf((c - lo) / s) - std::erf((c - lo - px) / s));
            }
        return w;
    };
    const std::vector<double> wy = shares(R), wx = shares(C);
    const int H = (R + 2 * border) * px, W = (C + 2 * border) * px;
    VLRef<VLMatrix> image(new VLMatrix(H, W, CV_8UC1, nullptr, false));
    std::vector<double> rowDark(static_cast<size_t>(R) * W, 0.0);
    for (int r = 0; r < R; ++r)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < C; ++c)
                if (dump[r][c] == '1') rowDark[static_cast<size_t>(r) * W + x] += wx[static_cast<size_t>(x) * C + c];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double dark = 0;
            for (int r = 0; r < R; ++r) dark += wy[static_cast<size_t>(y) * R + r] * rowDark[static_cast<size_t>(r) * W + x];
            image->Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(std::lround(225 - 175 * dark));
        }
    return image;
}

// The dump turned clockwise by quarter turns.
std::vector<std::string> TurnedDump(std::vector<std::string> dump, int quarters) {
    for (int q = 0; q < quarters; ++q) {
        const int R = static_cast<int>(dump.size()), C = static_cast<int>(dump[0].size());
        std::vector<std::string> out(static_cast<size_t>(C), std::string(static_cast<size_t>(R), '0'));
        for (int i = 0; i < C; ++i)
            for (int j = 0; j < R; ++j) out[i][j] = dump[R - 1 - j][i];
        dump = out;
    }
    return dump;
}

}  // namespace

// The finder and clock modules of every region, checked against real symbols: one region, four
// regions, two regions side by side, a rectangle; and turned with the symbol.
TEST(BlurModelModules, DataMatrixFixedModulesMatchRealSymbols) {
    const struct {
        const char* dump;
        int regionRows, regionColumns;
    } symbols[] = {{"dm-20", 18, 18}, {"dm-32", 14, 14}, {"dm-16x48", 14, 22}, {"dm-12x26", 10, 24}};
    for (const auto& s : symbols) {
        const std::vector<std::string> dump = Dump(s.dump);
        ASSERT_FALSE(dump.empty()) << s.dump;
        const int R = static_cast<int>(dump.size()), C = static_cast<int>(dump[0].size());
        const std::vector<int8_t> upright = DataMatrixFixedModules(R, C, s.regionRows, s.regionColumns);
        for (int q = 0; q < 4; ++q) {
            const std::vector<std::string> seen = TurnedDump(dump, q);
            const std::vector<int8_t> fixed = TurnedModules(upright, R, C, q);
            const int rows = static_cast<int>(seen.size()), columns = static_cast<int>(seen[0].size());
            ASSERT_EQ(fixed.size(), static_cast<size_t>(rows) * columns);
            int known = 0, wrong = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const int8_t v = fixed[static_cast<size_t>(r) * columns + c];
                    if (v < 0) continue;
                    ++known;
                    wrong += (seen[r][c] == '1') != (v == 0);
                }
            EXPECT_EQ(0, wrong) << s.dump << " turned " << q;
            // Each region's two solid and two alternating sides, nothing else.
            const int regions = (R / (s.regionRows + 2)) * (C / (s.regionColumns + 2));
            EXPECT_EQ(regions * 2 * (s.regionRows + s.regionColumns + 2), known) << s.dump;
        }
    }
    // Regions that do not tile the symbol leave every module unknown.
    const std::vector<int8_t> none = DataMatrixFixedModules(20, 20, 16, 16);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](int8_t v) { return v < 0; }));
}

// Rectangular grids through the shared fit: a 16 x 36 symbol blurred by 0.7 module at 3 px a
// module, upright and turned, from a start a third of a module off on both axes.
TEST(BlurModelModules, DecidesEveryModuleOfARectangularSymbol) {
    const std::vector<std::string> dump = Dump("dm-16x36");
    ASSERT_EQ(16u, dump.size());
    const std::vector<int8_t> upright = DataMatrixFixedModules(16, 36, 14, 16);
    for (const int q : {0, 1}) {
        const std::vector<std::string> seen = TurnedDump(dump, q);
        const int rows = static_cast<int>(seen.size()), columns = static_cast<int>(seen[0].size());
        const VLRef<VLMatrix> image = ExactlyBlurred(seen, 3, 8, 0.7);
        BlurGrid grid;
        grid.origin[0] = 25.0f;
        grid.origin[1] = 23.0f;
        grid.pitch[0] = grid.pitch[1] = 3.0f;
        std::vector<uint8_t> dark;
        ASSERT_TRUE(DecideModulesByBlurModel(*image, rows, columns, TurnedModules(upright, 16, 36, q), grid, dark)) << q;
        ASSERT_EQ(dark.size(), static_cast<size_t>(rows) * columns);
        int wrong = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) wrong += dark[static_cast<size_t>(r) * columns + c] != (seen[r][c] == '1');
        EXPECT_EQ(0, wrong) << q;
        for (int a = 0; a < 2; ++a) {
            EXPECT_NEAR(24.0f, grid.origin[a], 0.5f) << q;
            EXPECT_NEAR(3.0f, grid.pitch[a], 0.03f) << q;
        }
    }
}

// The gate of the fit: the clock tracks swing the whole contrast while thresholds still separate the
// modules and lose it once the blur nears half a module; the darkest corner finds the L however the
// symbol lies; no light beyond the L, or a box off the image, gives no measure.
TEST(BlurModelModules, ClockTrackContrastMeasuresTheBlur) {
    const std::vector<std::string> dump = Dump("dm-20");
    ASSERT_EQ(20u, dump.size());
    const float box[4] = {40, 200, 40, 200};  // 8 px modules inside a border of 5
    struct Case {
        double sigma;
        float low, high;
    };
    const Case cases[] = {{0.0, 0.9f, 1.0f}, {0.25, kBlurredClockContrast, 1.0f}, {0.45, 0.3f, kBlurredClockContrast},
                          {0.6, 0.1f, 0.4f}, {0.9, 0.0f, 0.15f}};
    for (const Case& k : cases)
        for (int q = 0; q < 4; ++q) {
            const VLRef<VLMatrix> image = ExactlyBlurred(TurnedDump(dump, q), 8, 5, k.sigma);
            EXPECT_EQ(q, DarkestCorner(*image, box, 20, 20)) << k.sigma;
            const float contrast = ClockTrackContrast(*image, box, 20, 20, q);
            EXPECT_GE(contrast, k.low) << k.sigma << " turned " << q;
            EXPECT_LE(contrast, k.high) << k.sigma << " turned " << q;
        }
    // A rectangle has its L at the bottom-left or top-right only; the mask keeps to those.
    const VLRef<VLMatrix> rect = ExactlyBlurred(TurnedDump(Dump("dm-12x26"), 2), 8, 5, 0.7);
    const float rectBox[4] = {40, 136, 40, 248};
    EXPECT_EQ(2, DarkestCorner(*rect, rectBox, 12, 26, 5u));
    const VLRef<VLMatrix> sharp = ExactlyBlurred(dump, 8, 5, 0.0);
    const VLRef<VLMatrix> flat = Blank(240, 240);
    EXPECT_LT(ClockTrackContrast(*flat, box, 20, 20, 0), 0.0f);
    const float outside[4] = {40, 260, 40, 200};
    EXPECT_LT(ClockTrackContrast(*sharp, outside, 20, 20, 0), 0.0f);
    EXPECT_EQ(-1, DarkestCorner(*sharp, outside, 20, 20));
    // Flush with the image's left and bottom edges: nothing light beyond the L to measure against.
    const VLMatrix flush(*sharp, 40, 0, 200, 200);
    const float flushBox[4] = {40, 200, 0, 160};
    EXPECT_LT(ClockTrackContrast(flush, flushBox, 20, 20, 0), 0.0f);
}

// Clutter that is darker along two sides of a box is no blurred symbol: a solid side broken by light
// gaps, or dark marks in the light beyond it, refuse the measure that would let the dear fit run.
TEST(BlurModelModules, ClockTrackContrastRefusesBrokenFrames) {
    const float box[4] = {40, 200, 40, 200};
    const VLRef<VLMatrix> blurred = ExactlyBlurred(Dump("dm-20"), 8, 5, 0.7);
    const float intact = ClockTrackContrast(*blurred, box, 20, 20, 0);
    EXPECT_GE(intact, 0.0f);
    EXPECT_LT(intact, kBlurredClockContrast);
    struct Case {
        const char* name;
        cv::Rect mark;  // at k = 1..6, shifted k * 3 modules along the side
        cv::Point shift;
        int grey;
    };
    const Case cases[] = {{"gaps in the left side", {40, 40, 8, 8}, {0, 24}, 255},
                          {"marks below the bottom side", {40, 204, 8, 16}, {24, 0}, 0}};
    for (const Case& c : cases) {
        const VLRef<VLMatrix> image = ExactlyBlurred(Dump("dm-20"), 8, 5, 0.7);
        for (int k = 1; k <= 6; ++k) image->Mat()(c.mark + k * c.shift).setTo(c.grey);
        EXPECT_LT(ClockTrackContrast(*image, box, 20, 20, 0), 0.0f) << c.name;
    }
}

// Blurred by 0.65-0.9 module at 3 px a module: the reader gives the symbol's text or nothing, and
// those marked read it only through the fitted blur model.
TEST(DataMatrixDeblur, ReaderReadsHeavilyBlurredSymbolsThroughTheBlurModel) {
    const std::string dir = std::string(KORVATH_TEST_DATA) + "/deblur/datamatrix-blur/";
    std::ifstream table(dir + "symbols.tsv");
    int rows = 0, must = 0;
    for (std::string line; std::getline(table, line);) {
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        ASSERT_EQ(3u, f.size()) << line;
        const std::vector<std::string> deep = blurred::ReadFile(dir + f[0], true);
        for (const std::string& t : deep) EXPECT_EQ(f[1], t) << f[0];
        if (f[2] == "1") {
            ++must;
            EXPECT_TRUE(blurred::Has(deep, f[1])) << f[0];
            EXPECT_FALSE(blurred::Has(blurred::ReadFile(dir + f[0], false), f[1])) << f[0];
        }
        ++rows;
    }
    EXPECT_GE(rows, 4);
    EXPECT_GE(must, 3);
}
