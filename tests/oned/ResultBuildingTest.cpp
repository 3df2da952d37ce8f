/*
 * Tests the steps that turn a decoded one-dimensional code into its final result: the reading
 * angle, the drawn module row, the added start and stop units, the result record and the corner
 * points. Most cases fill a decoder's fields directly and call one step, so no full decode runs.
 * Where units are involved, formatBits is set first, then ResetCodeState is called, and only then
 * are units or rows added. Units live in the decoder; unitSequence and the rows hold ids that are
 * looked up through Unit.
 */
#include <gtest/gtest.h>

#include "matrix/DecoderResult.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A reversed reading normally adds half a turn: 170 becomes 350 and 0 becomes 180. Close to 180
// the choice swaps, so 178 read forwards gives 358 and read backwards stays 178. The cases put the
// switch somewhere above 170 and no higher than 178.
TEST(ResultAngle, NearlyUpsideDownAreasTurnTheOtherWay) {
    const struct {
        int areaAngle;
        bool reversed;
        int angle;
    } cases[] = {{178, false, 358}, {178, true, 178}, {170, true, 350}, {170, false, 170}, {0, false, 0}, {0, true, 180}};
    for (const auto& c : cases) {
        QTX_CodeArea area(100, 100);
        area.angle = c.areaAngle;
        QTXOnedDecoder d(nullptr, &area, nullptr);
        EXPECT_EQ(c.angle, d.GetResultAngle(c.reversed)) << c.areaAngle << " " << c.reversed;
    }
    CImageParameters lineAngles;
    // With line angles on, the area's angle of 37 has no effect on the result; only the reading
    // direction counts, giving 0 or 180.
    lineAngles.SetUseLineAngles(true);
    QTX_CodeArea area(100, 100);
    area.angle = 37;
    QTXOnedDecoder d(nullptr, &area, &lineAngles);
    EXPECT_EQ(180, d.GetResultAngle(true));
    EXPECT_EQ(0, d.GetResultAngle(false));
}

// Each count becomes that many equal modules, with the colour changing from one count to the next.
// Code 39 and Industrial 25 begin with a bar, while DataBar Omni begins with a space, so {2, 1}
// draws "..#". For Interleaved 2 of 5 the counts are not in drawing order: after four start counts
// come five bars of one digit, then five spaces of the next, and three stop counts. Bars 2 1 1 1 2
// and spaces 1 2 1 1 1 are woven into "##.#..#.#.##.".
TEST(ModuleRow, DrawsBarsAndSpacesFromTheCounts) {
    const struct {
        int64_t format;
        std::vector<int> counts;
        std::string row;  // '#' bar, '.' space; empty: no row
    } cases[] = {
        {oned::kCode39, {1, 2, 3}, "#..###"},
        {oned::kIndustrial25, {3, 1, 3}, "###.#.###"},
        {oned::kDataBarOmni, {2, 1}, "..#"},
        {oned::kItf, {1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 2, 1, 1, 1, 2, 1, 1}, "#.#.##.#..#.#.##.##.#"},
        {oned::kItf, {1, 1, 1, 1, 2, 1, 1, 1, 2}, ""},         // nine counts: no whole pair
        {oned::kItf, {1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 2, 1, 1, 1, 2, 1, 1, 1}, ""},  // an even count
        {oned::kCode128, {}, ""},
    };
    for (const auto& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        d.formatBits = c.format;
        VLRef<zxing::BitMatrix> m = d.RenderModuleRow(c.counts);
        // An empty expected row means that the call must return a null reference, not a matrix of
        // width zero. This covers an empty count list and Interleaved 2 of 5 lists that do not
        // hold 4 + 10n + 3 counts.
        if (c.row.empty()) {
            EXPECT_FALSE(m) << c.format << " " << c.counts.size();
            continue;
        }
        ASSERT_TRUE(m) << c.format;
        std::string drawn;
        for (size_t x = 0; x < m->GetWidth(); ++x) drawn += m->Get(x, 0) ? '#' : '.';
        EXPECT_EQ(c.row, drawn) << c.format;
    }
}

// The start unit's value follows the subset named in the format specification: A, B and C give 3,
// 4 and 5. An unknown or empty subset does not make the call fail; the start is still added with
// value -1, so callers must expect that value. The sequence then holds three units, with the start
// in front and the stop at the back.
TEST(PseudoEnds, Code128TakesItsStartFromTheSubset) {
    const struct {
        const char* subset;
        int value;
    } cases[] = {{"A", 3}, {"B", 4}, {"C", 5}, {"D", -1}, {"", -1}};
    for (const auto& c : cases) {
        CFormatParameters spec;
        spec.SetBarcodeFormatIds(static_cast<int32_t>(oned::kCode128));
        spec.SetCode128Subset(c.subset);
        CImageParameters parameters;
        parameters.SetFormatParametersList(std::vector<CFormatParameters>{spec});
        QTXOnedDecoder d(nullptr, &parameters);
        d.formatBits = oned::kCode128;
        d.ResetCodeState(false);
        ASSERT_TRUE(d.AddPseudoEnds()) << c.subset;
        ASSERT_EQ(3u, d.unitSequence.size());
        const OnedUnit& start = d.Unit(d.unitSequence.front());
        EXPECT_EQ(kUnitStart, start.kind);
        EXPECT_EQ(100, start.candidates[0].score);
        EXPECT_EQ(c.value, start.candidates[0].value) << c.subset;
        EXPECT_EQ(kUnitStop, d.Unit(d.unitSequence.back()).kind);
    }
}

// The list of specifications is present but empty. Code 128 then has no subset to take its start
// from and the call returns false, while Code 39 and Code 93 still get their ends.
TEST(PseudoEnds, OnlyCode128NeedsAFormatSpecification) {
    CImageParameters parameters;
    parameters.SetFormatParametersList(std::vector<CFormatParameters>{});
    for (int64_t format : {oned::kCode128, oned::kCode39, oned::kCode93}) {
        QTXOnedDecoder d(nullptr, &parameters);
        d.formatBits = format;
        d.ResetCodeState(false);
        EXPECT_EQ(format != oned::kCode128, d.AddPseudoEnds()) << format;
    }
}

// Two conditions must hold together: the text begins with 0 and UPC-A is among the requested
// formats. The result is then changed in place, losing one digit (13 become 12) and switching
// format. The raw bytes must be shortened along with the text, or the two would disagree.
TEST(ResultRecord, Ean13WithLeadingZeroIsUpcAWhenRequested) {
    const struct {
        const char* text;
        int64_t requested;
        const char* reported;
        int64_t format;
    } cases[] = {
        {"0012345678905", oned::kUpcA | oned::kEan13, "012345678905", oned::kUpcA},
        {"0012345678905", oned::kEan13, "0012345678905", oned::kEan13},
        {"5901234123457", oned::kUpcA | oned::kEan13, "5901234123457", oned::kEan13},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        zxing::Result r(text, zxing::NewByteArrayOf(text.size(), text.data()), zxing::NewByteArrayOf(0),
                        zxing::ResultPointList(), static_cast<int32_t>(oned::kEan13), 2);
        ReportEan13AsUpcA(r, c.requested);
        EXPECT_EQ(c.reported, r.GetText());
        EXPECT_EQ(c.format, r.GetBarcodeFormat());
        ASSERT_TRUE(r.GetRawBytes());
        EXPECT_EQ(std::string(c.reported),
                  std::string(reinterpret_cast<const char*>(r.GetRawBytes()->Data()), r.GetRawBytes()->Length()));
    }
}

// The confidence of 130 is kept as it is, while samplingConfidence is 100. The second argument of
// MakeResultFromLine becomes the reversed flag, and the module counts arrive as elementWidths.
TEST(ResultRecord, SingleLineResultConverts) {
    OnedLineResult line;
    line.text = "CODE39";
    line.rawBytes = {'C', 'O', 'D', 'E', '3', '9'};
    line.format = oned::kCode39;
    line.confidence = 130;
    line.moduleSize = 3;
    line.width = 200;
    line.height = 200;
    line.moduleCounts = {1, 2, 1};
    line.startCharacter = '*';
    line.stopCharacter = '*';
    line.candidatePair[0] = 1;
    line.candidatePair[1] = 40;
    VLRef<zxing::Result> r = MakeResultFromLine(line, true);
    EXPECT_EQ("CODE39", r->GetText());
    EXPECT_EQ(6, r->GetRawBytes()->Length());
    EXPECT_EQ(oned::kCode39, r->GetBarcodeFormat());
    EXPECT_EQ(130, r->GetConfidence());
    EXPECT_EQ(100, r->samplingConfidence);
    EXPECT_TRUE(r->IsReversed());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 1}), r->elementWidths);
    EXPECT_EQ('*', r->onedDetails.startChar);
    EXPECT_EQ(40, r->candidatePair[1]);
}

// The lookup takes a bit mask, and one stacked format in it is enough to give null: Omni together
// with Truncated has no decoder either. Callers must therefore check the pointer before use. A
// group mask such as kEanGroup does find a decoder.
TEST(FragmentDecoderTable, StackedDataBarFormatsHaveNone) {
    for (int64_t format : {oned::kDataBarTruncated, oned::kDataBarStacked, oned::kDataBarOmni | oned::kDataBarTruncated})
        EXPECT_EQ(nullptr, SelectFragmentDecoderByFormat(format)) << format;
    EXPECT_NE(nullptr, SelectFragmentDecoderByFormat(oned::kCode128));
    EXPECT_NE(nullptr, SelectFragmentDecoderByFormat(oned::kEanGroup));
}

}  // namespace

namespace {

// White 100 x 40 image with bars from x 20 to 79 on rows 10 to 29.
VLRef<VLMatrix> BarsImage() {
    // The matrix takes rows before columns, so 40 is the height here, whereas QTX_CodeArea in the
    // test below takes the width first.
    VLRef<VLMatrix> image(new VLMatrix(40, 100, CV_8UC1));
    image->Mat().setTo(255);
    const int widths[] = {4, 2, 2, 4, 2, 2, 6, 2, 2, 4, 2, 4, 4, 2, 6, 2, 4, 2, 2, 4};
    for (int y = 10; y < 30; ++y) {
        unsigned char* p = image->Ptr<unsigned char>(y);
        int x = 20;
        for (int k = 0; k < 20 && x < 80; ++k) {
            for (int i = 0; i < widths[k] && x < 80; ++i, ++x) p[x] = (k % 2 == 0) ? 0 : 255;
        }
    }
    image->SetBinary(true);
    return image;
}

// Rows are sampled at y 12 and 27, inside the bars on rows 10 to 29. When their end units carry
// the same values as the first and last unit of the sequence, the corners follow the bars
// outwards, from 12 up to 10 and from 27 down to 29. Otherwise the area's own corners come back
// unchanged.
TEST(EdgeRowCorners, RowsWithTheFinderValuesMoveOutToTheBarsEdges) {
    QTX_CodeArea area(100, 40);
    const VLPoint_<int> corners[4] = {{0, 0}, {99, 0}, {99, 39}, {0, 39}};
    area.SetCorners(corners);
    area.angle = 0;
    for (bool withRows : {true, false}) {
        QTXOnedDecoder d(nullptr, &area, nullptr);
        d.formatBits = oned::kDataBarLimited;
        d.ResetCodeState(false);
        d.binaryImage = BarsImage();
        // The code's first and last finder values are 1 and 3.
        d.unitSequence.clear();
        for (int value : {1, 2, 3}) {
            const int id = d.AddOnedUnit();
            d.Unit(id).kind = kUnitCharacter;
            d.Unit(id).candidates[0].value = value;
            d.unitSequence.push_back(id);
        }
        for (int y : {12, 27}) {
            VLRef<QTXOnedRowDecoder> row = d.CreateRowAt(y, false);
            ASSERT_GE(row->RunCount(), 20);
            auto end = [&](int value, int first, int last) {
                const int id = d.AddOnedUnit();
                // Adding 10 gives ends of 11 and 13, which match neither 1 nor 3, so these rows
                // cannot be used to place the corners.
                d.Unit(id).candidates[0].value = withRows ? value : value + 10;
                d.Unit(id).firstRun = first;
                d.Unit(id).lastRun = last;
                return id;
            };
            // Runs: a white margin, then the bars from run 1 on.
            row->startUnit = end(1, 1, 3);
            // The row's last run is the white margin on the right, so the stop unit ends one run
            // before it.
            row->stopUnit = end(3, row->RunCount() - 4, row->RunCount() - 2);
            d.rowsByPosition.push_back(row);
        }
        int out[4][2];
        d.LocateCodeCornersByEdgeRows(false, out);
        // Top row moved up to y 10 and bottom row down to y 29, cut by the area's sides.
        const int expected[2][4][2] = {{{0, 10}, {99, 10}, {99, 29}, {0, 29}},
                                       {{0, 0}, {99, 0}, {99, 39}, {0, 39}}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(expected[withRows ? 0 : 1][k][0], out[k][0]) << withRows << " corner " << k;
            EXPECT_EQ(expected[withRows ? 0 : 1][k][1], out[k][1]) << withRows << " corner " << k;
        }
        if (!withRows) continue;
        // Read backwards the bottom row's ends come first.
        int back[4][2];
        // Only the x values are checked. They go from 0, 99, 99, 0 to 99, 0, 0, 99, so corner 0
        // now lies on the right.
        d.LocateCodeCornersByEdgeRows(true, back);
        EXPECT_EQ(99, back[0][0]);
        EXPECT_EQ(0, back[1][0]);
        EXPECT_EQ(0, back[2][0]);
        EXPECT_EQ(99, back[3][0]);
    }
}

}  // namespace
