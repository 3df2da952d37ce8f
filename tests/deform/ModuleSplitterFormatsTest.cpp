// The DataMatrix and QR module splitters: their grid estimates, direct decodes, result records
// and the QR finder-edge correction, on fixtures and on made-up edge lists.
#include <gtest/gtest.h>

#include "DeformTestSupport.h"
#include "deform/DMModuleSplitter.h"
#include "deform/QRModuleSplitter.h"
#include "Korvath.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A fixture of tests/data/deform enlarged twice, as the decode stage hands it to a splitter.
struct Enlarged {
    VLRef<VLMatrix> image;
    QTX_CodeArea area;
    // QTX_CodeArea is given a size of 1 by 1 just to be constructed; the real area replaces it
    // once the corners are known.
    explicit Enlarged(const std::string& name, const std::string& table = "local.tsv") : area(1, 1) {
        deformtest::BentCase c;
        std::ifstream in(std::string(KORVATH_TEST_DATA "/deform/") + table);
        for (std::string line; std::getline(in, line);) {
            // Rows are matched by prefix and the loop does not stop at a hit, so a later row that
            // starts with the same name would win.
            if (line.compare(0, name.size(), name) != 0) continue;
            std::vector<std::string> f;
            std::stringstream s(line);
            for (std::string cell; std::getline(s, cell, '\t');) f.push_back(cell);
            // Column 3 holds the module size and columns 5 to 12 the corners as x, y pairs. Each
            // value is rounded first and doubled afterwards, so 12.6 becomes 13 and then 26, in
            // line with the image enlarged below.
            for (int i = 0; i < 4; ++i)
                c.corners[i] = VLPoint_<int>(2 * static_cast<int>(std::stod(f[5 + 2 * i]) + 0.5),
                                             2 * static_cast<int>(std::stod(f[6 + 2 * i]) + 0.5));
            c.module = std::stoi(f[3]);
        }
        image = deformtest::Load(std::string(KORVATH_TEST_DATA "/deform/") + name);
        cv::resize(image->Mat(), image->Mat(), cv::Size(), 2, 2, cv::INTER_LINEAR);
        // The first letter of the fixture's name selects the format value, 8 for the QR files and
        // 4 for the others, so new fixtures must keep that naming.
        area = deformtest::Area(c.corners, name[0] == 'q' ? 8 : 4);
        area.moduleSize = 2.0f * c.module;
    }
};

}  // namespace

// Eight pixels is the smallest side that is tried: at 7 by 8 the binary image stays empty. The
// plain grey image holds no symbol in either case, so the column count keeps its unset value of
// -1.
TEST(DataMatrixSplitter, WorkingImageOfEightPixelsIsTried) {
    for (int width : {8, 7}) {
        QTX_CodeArea area(width, 8);
        area.moduleSize = 1;
        DMModuleSplitter s(deformtest::Grey(width, 8, 200), area, nullptr, nullptr, 1, nullptr);
        s.Initialize();
        EXPECT_EQ(s.binaryImage->IsEmpty(), width == 7) << width;
        EXPECT_EQ(s.columns, -1);
    }
}
namespace {

// A DataMatrix splitter handed a made-up grid estimate instead of the sampler's.
struct EstimatedSplitter : DMModuleSplitter {
    EstimatedSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area, int cols, int rowCount)
        : DMModuleSplitter(image, area, nullptr, nullptr, 9, nullptr), cols(cols), rowCount(rowCount) {}
    void Initialize() override {
        // Calls the base class directly and skips DMModuleSplitter's own version, which would run
        // the sampler and overwrite the estimate.
        ModuleSplitter::Initialize();
        // The drawn dark modules (30) become 0 and the background (230) becomes 255. The base call
        // has to come first, as binaryImage is written through here.
        cv::threshold(image->Mat(), binaryImage->Mat(), 128, 255, cv::THRESH_BINARY);
        VLRef<VLMatrix> transform(new VLMatrix());
        // Scales by 9 and shifts by 18, so module corner (10, 8) goes to (108, 90), the lower
        // right corner that the test gives its area.
        transform->Mat() = (cv::Mat_<double>(3, 3) << 9, 0, 18, 0, 9, 18, 0, 0, 1);
        VLRef<QTXSamplerResult> estimate(
            new QTXSamplerResult(zxing::ResultPointList(), transform, cols * 9, rowCount * 9, false, 9));
        // The counts must be set before the estimate is handed over, since TakeGridEstimate
        // receives nothing else that states them as modules.
        estimate->SetModuleCounts(cols, rowCount);
        TakeGridEstimate(estimate);
    }
    int cols, rowCount;
};

}  // namespace

// The image is the same in both rounds and just the estimated row count changes, so the outcome
// depends on the estimate: 8 rows are split, 7 are refused.
TEST(DataMatrixSplitter, EightModulesEachWayAreNeeded) {
    // A 10 x 8 module pattern at 9 px behind a two-module quiet zone; dark border modules.
    VLRef<VLMatrix> image = deformtest::Grey(10 * 9 + 36, 8 * 9 + 36, 230);
    // Inside the border a module is dark when row plus column divides by 3: (1, 2) is dark and (1,
    // 1) is light.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            if (r == 0 || c == 0 || r == 7 || c == 9 || (r + c) % 3 == 0)
                image->Mat()(cv::Rect(18 + c * 9, 18 + r * 9, 9, 9)).setTo(30);
    for (int rowCount : {8, 7}) {
        SCOPED_TRACE(rowCount);
        const VLPoint_<int> corners[4] = {{18, 18}, {108, 18}, {108, 90}, {18, 90}};
        QTX_CodeArea area = deformtest::Area(corners, 4);
        area.moduleSize = 9;
        EstimatedSplitter s(image, area, 10, rowCount);
        VLRef<VLMatrix> out;
        EXPECT_EQ(s.Split(area, out, 1), rowCount == 8);
        if (rowCount == 8) {
            ASSERT_TRUE(out);
            // The redrawn image has one module of margin on each side, hence 10 + 2 columns and 8
            // + 2 rows at 9 px.
            EXPECT_EQ(out->Cols(), 12 * 9);
            EXPECT_EQ(out->Rows(), 10 * 9);
        } else {
            // A refused split must leave no trace: no grid size, no output image, and the caller's
            // corners as they were, so that the area can still be passed on to another attempt.
            EXPECT_EQ(s.columns, -1);
            EXPECT_FALSE(out);
            EXPECT_EQ(area.corners[2], corners[2]);
        }
    }
}

TEST(ModuleSplitters, LocallyDistortedFixturesDecodeFromTheDrawnSplit) {
    struct Case {
        const char* file;
        const char* text;
        int modules;
    } cases[] = {{"dm-local-a.png", "Locally wrinkled DataMatrix", 24},
                 {"dm-local-b.png", "Locally wrinkled DataMatrix", 24},
                 {"qr-local-a.png", "Locally wrinkled QR code", 29},
                 {"qr-local-b.png", "Locally wrinkled QR code", 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each fixture gets its own enlarged image and area, because Split writes the new corners
        // and module size back into the area.
        Enlarged e(c.file);
        const bool qr = c.file[0] == 'q';
        ReaderFormatMasks record;
        VLRef<ModuleSplitter> s;
        if (qr)
            s = VLRef<ModuleSplitter>(new QRModuleSplitter(e.image, e.area, &record, nullptr, e.area.moduleSize, nullptr));
        else
            s = VLRef<ModuleSplitter>(new DMModuleSplitter(e.image, e.area, &record, nullptr, e.area.moduleSize, nullptr));
        VLRef<VLMatrix> out;
        ASSERT_TRUE(s->Split(e.area, out, 2));
        // Not the direct attempt: the modules were redrawn at 12 / 2 = 6 px.
        ASSERT_TRUE(out);
        EXPECT_EQ(s->pixelsPerModule, 6);
        // One module of margin is added on each side: (24 + 2) * 6 = 156 px for DataMatrix and (29
        // + 2) * 6 = 186 px for QR.
        EXPECT_EQ(out->Cols(), (c.modules + 2) * 6);
        // After the split the area describes the redrawn image and no longer the photo: its first
        // corner sits one 6 px module in from the edge.
        EXPECT_EQ(e.area.corners[0], VLPoint_<int>(6, 6));
        EXPECT_EQ(e.area.moduleSize, 6.0f);
        ASSERT_TRUE(s->result);
        EXPECT_EQ(s->result->GetText(), c.text);
        EXPECT_EQ(s->result->GetModuleSize(), 6);
        ASSERT_EQ(s->result->GetResultPoints().size(), 4u);
        // The far corner lies after the margin and all modules: (24 + 1) * 6 = 150, or 180 for QR.
        EXPECT_EQ(s->result->GetResultPoints()[2]->GetX(), static_cast<float>((c.modules + 1) * 6));
        EXPECT_GT(s->result->GetConfidence(), 0);
        // The source corners frame the split grid in the working image within half a module of
        // the true corners, also where a border line is one solid run with a single edge.
        for (int i = 0; i < 4; ++i) {
            // The area in e was overwritten by Split, so the true corners are read again from a
            // newly loaded fixture. A module is at least the 12 px halved above, which makes 6 px
            // the half module.
            EXPECT_NEAR(s->sourceCorners[i].x, Enlarged(c.file).area.corners[i].x, 6) << i;
            EXPECT_NEAR(s->sourceCorners[i].y, Enlarged(c.file).area.corners[i].y, 6) << i;
        }
        if (qr) {
            // The cast is valid because the details are requested with the bit of the same format;
            // asking with another bit would need another type.
            const tagQRCodeDetails* found = static_cast<const tagQRCodeDetails*>(s->result->GetFormatDetails(kReaderBitQR));
            ASSERT_TRUE(found);
            const tagQRCodeDetails details = *found;
            const tagQRCodeDetails* d = &details;
            // Version 3 fits the 29 modules, since a QR side is 17 + 4 * version. The unary plus
            // passes a promoted copy to the macro, so it neither binds a reference to the field
            // nor prints a narrow type as a character.
            EXPECT_EQ(+d->version, 3);
            // A page of -1 means the symbol is not part of a structured append sequence.
            EXPECT_EQ(+d->page, -1);
        } else {
            EXPECT_EQ(s->result->GetErrorCorrectionLevel(), 5);
            const tagDataMatrixDetails* found = static_cast<const tagDataMatrixDetails*>(s->result->GetFormatDetails(kReaderBitDataMatrix));
            ASSERT_TRUE(found);
            const tagDataMatrixDetails details = *found;
            const tagDataMatrixDetails* d = &details;
            EXPECT_EQ(+d->rows, 24);
            EXPECT_EQ(+d->dataRegionNumber, 1);
        }
    }
}

TEST(DataMatrixSplitter, DirectDecodeReportsCornersDividedByTheScale) {
    deformtest::BentCase c = deformtest::BentCaseNamed("dm-slight.png");
    VLRef<VLMatrix> image = deformtest::Load(c.file);
    cv::resize(image->Mat(), image->Mat(), cv::Size(), 2, 2, cv::INTER_LINEAR);
    // The corners have to grow with the image, which was doubled just above.
    for (VLPoint_<int>& p : c.corners) p = VLPoint_<int>(2 * p.x, 2 * p.y);
    QTX_CodeArea area = deformtest::Area(c.corners, 4);
    area.moduleSize = 10;
    area.angle = 7;
    DMModuleSplitter s(image, area, nullptr, nullptr, 10, nullptr);
    VLRef<VLMatrix> out;
    ASSERT_TRUE(s.Split(area, out, 2));
    // The output image stays empty because the symbol was decoded without redrawing its modules,
    // so success has to be read from the return value and the result and not from this image.
    EXPECT_FALSE(out);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->GetText(), c.text);
    EXPECT_EQ(s.result->GetErrorCorrectionLevel(), 5);
    EXPECT_EQ(area.moduleSize, 10.0f);
    // Three places must agree on the corners: the splitter's resultCorners, the caller's area and
    // the points in the result. They are the source corners divided by the scale of 2 in integers,
    // so they refer to the image before enlargement.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.resultCorners[i], VLPoint_<int>(s.sourceCorners[i].x / 2, s.sourceCorners[i].y / 2));
        EXPECT_EQ(area.corners[i], s.resultCorners[i]);
        EXPECT_EQ(s.result->GetResultPoints()[static_cast<size_t>(i)]->GetX(), static_cast<float>(s.resultCorners[i].x));
    }
}

namespace {

// The using declaration makes the inherited TakeEstimateCorners callable from the tests, and the 8
// by 8 image is just large enough to construct a splitter whose pixels play no part.
struct CornerProbe : DMModuleSplitter {
    CornerProbe() : DMModuleSplitter(deformtest::Grey(8, 8, 200), QTX_CodeArea(8, 8), nullptr, nullptr, 1, nullptr) {}
    using ModuleSplitter::TakeEstimateCorners;
};

// Builds a decoder result with only the values FinishResult is tested on. The constructor takes
// parity before the mode word, the reverse of this helper's parameters, so take care when editing
// either list; -1 stands for a value the symbol did not carry.
VLRef<zxing::DecoderResult> Decoded(const std::string& level, int codewords, int corrected, int modeWord = -1,
                                    int parity = -1) {
    VLRef<zxing::DecoderResult> d(new zxing::DecoderResult(zxing::ByteArrayRef(), "x", zxing::ByteSegmentList(), level,
                                                           parity, modeWord));
    d->SetCodewordCount(codewords);
    d->SetErrorsCorrected(corrected);
    return d;
}

zxing::Result BlankResult() { return zxing::Result("x", zxing::ByteArrayRef(), zxing::ByteArrayRef(), {}, 0, 4, 1, 1, 0); }

}  // namespace

// Coordinates are truncated first and divided afterwards: 31.7 becomes 31 and then 31 / 3 = 10,
// and 10.2 becomes 10 and then 3. The third point starts at 33.7 and gives 33 / 3 = 11. The list
// passed in is rewritten too, so its old values are gone after the call.
TEST(DataMatrixSplitter, EstimateCornersAtScaleThree) {
    CornerProbe probe;
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) points.emplace_back(new zxing::ResultPoint(31.7f + i, 10.2f, true));
    probe.TakeEstimateCorners(points, 3);
    EXPECT_EQ(probe.sourceCorners[0], VLPoint_<int>(31, 10));
    EXPECT_EQ(probe.resultCorners[0], VLPoint_<int>(10, 3));
    EXPECT_EQ(points[0]->GetX(), 10.0f);
    EXPECT_EQ(points[0]->GetY(), 3.0f);
    EXPECT_EQ(probe.resultCorners[2], VLPoint_<int>(11, 3));
}

TEST(DataMatrixSplitter, LevelAndConfidence) {
    CornerProbe s;
    // With 5 of 50 codewords corrected, the sampling score drops from 80 to 80 * 45 / 50 = 72, but
    // in the legacy rows it stays at 80. The base is truncated: 100 - 2 / 134 * 30 is about 99.55
    // and gives 99, and 80 - 5 / 45 * 20 is about 77.8 and gives 77.
    struct Case {
        bool legacy;
        std::string level;
        int level_written;
        int base;  // of a 12 x 12 symbol
        int sampling;  // after the error-correction share
    } cases[] = {
        {false, "", 5, 99, 80 * (50 - 5) / 50},  // (12 - 10) / -134 x 30 + 100
        {true, "2", 2, 77, 80},                  // 80 + (12 - 7) / -45 x 20
        {true, "0", 0, 17, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // All cases share one splitter, so the flag has to be set for each of them, and again
        // after the loop, which ends on a legacy case.
        s.eccLegacy = c.legacy;
        zxing::Result r = BlankResult();
        s.FinishResult(r, *Decoded(c.level, 50, 5), 12, 12, 80);
        EXPECT_EQ(r.GetErrorCorrectionLevel(), c.level_written);
        EXPECT_EQ(r.GetConfidence(), zxing::BlendConfidence(static_cast<float>(c.base),
                                                            static_cast<float>(c.sampling), 0.6f, 0.0f, 70.0f));
        const tagDataMatrixDetails* found = static_cast<const tagDataMatrixDetails*>(r.GetFormatDetails(kReaderBitDataMatrix));
        ASSERT_TRUE(found);
        const tagDataMatrixDetails details = *found;
        const tagDataMatrixDetails* d = &details;
        EXPECT_EQ(+d->rows, 12);
        // For a legacy symbol the data region of 12 rows is reported as 11.
        if (c.legacy) {
            EXPECT_EQ(+d->dataRegionRows, 11);
        }
    }
    // No codewords: the sampling score stays as it is.
    s.eccLegacy = false;
    zxing::Result r = BlankResult();
    // A codeword count of 0 must not be used as a divisor; the base is 99 as in the first case
    // above, blended with the untouched 80.
    s.FinishResult(r, *Decoded("", 0, 0), 12, 12, 80);
    EXPECT_EQ(r.GetConfidence(), zxing::BlendConfidence(99.0f, 80.0f, 0.6f, 0.0f, 70.0f));
}

TEST(QRSplitter, LevelBases) {
    // Long symbols lose 3 points for L and Q and 13 for H, once the codeword count passes a limit
    // that depends on the level: for L it lies between 2500 and 2600, for Q between 3500 and 3600.
    // An unknown level has base 0 and writes 0, the same number as H, so the written level alone
    // cannot tell them apart.
    struct Case {
        const char* level;
        int codewords;
        int written;
        int base;
    } cases[] = {{"L", 2500, 1, 70}, {"L", 2600, 1, 67}, {"M", 100, 2, 80},  {"Q", 3500, 3, 90},
                 {"Q", 3600, 3, 87}, {"H", 4000, 0, 87}, {"H", 10, 0, 100}, {"X", 10, 0, 0}};
    for (const Case& c : cases) {
        // Starts at -1, which no level writes, so that an expected 0 proves the function set it.
        int written = -1;
        EXPECT_EQ(QRModuleSplitter::LevelBase(c.level, c.codewords, written), c.base) << c.level << c.codewords;
        EXPECT_EQ(written, c.written) << c.level;
    }
}

TEST(QRSplitter, EstimateOrder) {
    // Makes an estimate with a given module count and the same pitch in all four cells and both
    // directions, so its average pitch is the number passed in.
    auto estimate = [](int count, float pitch) {
        VLRef<QTXSamplerResult> r(new QTXSamplerResult(zxing::ResultPointList(), VLRef<VLMatrix>(), 1, 1, false, 5.0f));
        r->SetModuleCounts(count, 0);
        r->cellModulePitches.assign(4, {pitch, pitch});
        return r;
    };
    // Same count: the first two always trade places.
    SamplerResultList same = {estimate(25, 5.0f), estimate(25, 9.0f)};
    // The raw pointer identifies the estimate after the list has been reordered; the list still
    // owns it, so the pointer stays valid.
    const QTXSamplerResult* second = same[1].Get();
    QRModuleSplitter::OrderEstimates(same, 5.0f);
    EXPECT_EQ(same[0].Get(), second);
    // Another count nearer the area's module size comes first; a farther one does not.
    SamplerResultList other = {estimate(25, 6.0f), estimate(25, 5.0f), estimate(29, 5.5f)};
    // The third estimate is 0.5 px from the area's 5.0 while the first is 1.0 px away, so it moves
    // to the front, ahead of the second with its exact pitch but the same count as the first.
    const QTXSamplerResult* nearer = other[2].Get();
    QRModuleSplitter::OrderEstimates(other, 5.0f);
    EXPECT_EQ(other[0].Get(), nearer);
    // Here the other count is 2.0 px off and the first just 0.2, so the order stays; the trade of
    // places applies to equal counts and not to these two.
    SamplerResultList farther = {estimate(25, 5.2f), estimate(29, 7.0f)};
    const QTXSamplerResult* first = farther[0].Get();
    QRModuleSplitter::OrderEstimates(farther, 5.0f);
    EXPECT_EQ(farther[0].Get(), first);
}

TEST(QRSplitter, StructuredAppendPages) {
    QTX_CodeArea area(8, 8);
    QRModuleSplitter s(deformtest::Grey(8, 8, 200), area, nullptr, nullptr, 4, nullptr);
    // The mode word 3 in the high byte marks structured append: the next four bits hold the page,
    // 2, and the low four bits the total less one, 4, so 5 pages. A high byte of 4 is another
    // mode, and then even a given parity of 0x5A is dropped and reported as 0.
    struct Case {
        int modeWord, parity, page, total, parityOut;
    } cases[] = {{(3 << 8) | (2 << 4) | 4, 0x5A, 2, 5, 0x5A}, {(4 << 8), 0x5A, -1, -1, 0}, {-1, -1, -1, -1, 0}};
    for (const Case& c : cases) {
        zxing::Result r = BlankResult();
        s.FinishResult(r, *Decoded("M", 44, 2, c.modeWord, c.parity), 25, 90);
        const tagQRCodeDetails* found = static_cast<const tagQRCodeDetails*>(r.GetFormatDetails(kReaderBitQR));
        ASSERT_TRUE(found);
        const tagQRCodeDetails details = *found;
        const tagQRCodeDetails* d = &details;
        EXPECT_EQ(+d->page, c.page);
        EXPECT_EQ(+d->totalPage, c.total);
        EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(d->parityData)), c.parityOut);
        // A side of 25 modules gives version (25 - 17) / 4 = 2.
        EXPECT_EQ(+d->version, 2);
        EXPECT_EQ(+d->errorCorrectionLevel, 2);
        // Two of 44 codewords were corrected, so the sampling score is 42 * 90 / 44 = 85 in
        // integers, blended with the base 80 of level M.
        EXPECT_EQ(r.GetConfidence(), zxing::BlendConfidence(80.0f, static_cast<float>(42 * 90 / 44), 0.6f, 0.0f, 70.0f));
    }
}

namespace {

// Makes one line's crossing of a finder pattern from up to six x values, in order from the outer
// start to the outer end. A value of -1 stands for an edge that was not seen, and y is fixed at
// 40, the same as the edges in the test.
VLRef<zxing::FinderPatternRingPoints> Crossing(int line, std::initializer_list<int> xs) {
    VLRef<zxing::FinderPatternRingPoints> rec(new zxing::FinderPatternRingPoints());
    rec->lineIndex = line;
    VLPoint_<int>* slots[6] = {&rec->outerStart, &rec->innerStart, &rec->centreStart,
                               &rec->centreEnd,  &rec->innerEnd,   &rec->outerEnd};
    int i = 0;
    for (int x : xs) *slots[i++] = VLPoint_<int>(x, 40);
    return rec;
}

}  // namespace

TEST(QRSplitter, FinderEdgesCorrectTheLineInside) {
    struct Case {
        float m;
        std::vector<int> edges;
        std::initializer_list<int> crossing;
        std::vector<int> after;
        int matchedIndex;  // edge index that must carry module index 0, -1 for none matched
    } cases[] = {
        // 3 px from the crossing: outside the tolerance 3 at m = 10, inside 4 at m = 20.
        {10, {103, 200}, {100, -1, -1, -1, -1, -1}, {103, 200}, -1},
        {20, {103, 200}, {100, -1, -1, -1, -1, -1}, {103, 200}, 0},
        // Slots 2 and 3 lie three modules apart with one edge between: two at the thirds.
        {10, {100, 110, 120, 135, 150, 160, 170}, {100, 110, 120, 150, 160, 170},
         {100, 110, 120, 130, 140, 150, 160, 170}, 0},
    };
    for (const Case& c : cases) {
        QTX_CodeArea area(300, 300);
        QRModuleSplitter s(deformtest::Grey(300, 300, 200), area, nullptr, nullptr, c.m, nullptr);
        // No estimate is run here, so the grid size and one edge list per row are set by hand
        // before the adjustment reads them.
        s.columns = s.rows = 21;
        s.rowEdges.assign(21, ModuleEdgeList());
        // Each edge starts with origin 2 and module index -1, so any change to these shows that
        // the edge was matched.
        for (int p : c.edges) s.rowEdges[3].push_back({p, 40.0f, 0, 0.0f, 2, -1});
        s.finderLines[0][0].push_back(Crossing(3, c.crossing));
        s.AdjustGridAlongAxis(true);
        std::vector<int> after;
        for (const ModuleEdge& e : s.rowEdges[3]) after.push_back(e.position);
        EXPECT_EQ(after, c.after) << c.m;
        // A matched edge takes the crossing's module index and origin 0 but keeps its own
        // position: it stays at 103 and is not pulled to 100.
        if (c.matchedIndex >= 0) {
            EXPECT_EQ(s.rowEdges[3][static_cast<size_t>(c.matchedIndex)].moduleIndex, 0);
            EXPECT_EQ(s.rowEdges[3][static_cast<size_t>(c.matchedIndex)].origin, 0);
        } else {
            EXPECT_EQ(s.rowEdges[3][0].moduleIndex, -1);
            EXPECT_EQ(s.rowEdges[3][0].origin, 2);
        }
        if (c.after.size() == 8) {
            // Position 135 was replaced by 130 and 140, so index 3 is an inserted edge with its
            // own origin. The edge at 150 lies five modules of 10 px from 100 and therefore
            // carries module index 5.
            EXPECT_EQ(s.rowEdges[3][3].origin, kEdgeBetweenFinderEdges);
            EXPECT_EQ(s.rowEdges[3][5].moduleIndex, 5);
        }
    }
}

// The QR splitter needs at least 40 px a side, against 8 for DataMatrix: at 39 the binary image
// stays empty. At 40 it is made, but a plain grey image yields no grid, so the columns are -1 both
// times.
TEST(QRSplitter, SmallWorkingImagesAreRefused) {
    for (int side : {40, 39}) {
        QTX_CodeArea area(side, side);
        QRModuleSplitter s(deformtest::Grey(side, side, 200), area, nullptr, nullptr, 4, nullptr);
        s.Initialize();
        EXPECT_EQ(s.binaryImage->IsEmpty(), side == 39) << side;
        EXPECT_EQ(s.columns, -1);
    }
}
