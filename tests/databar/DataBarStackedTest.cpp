// GS1 DataBar Stacked and Stacked Omnidirectional: zint's rows read half by half, whole symbols
// drawn into a binary image and read across their rows, the height rule and the two-row matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "DataBarTestSupport.h"
#include "databar/DataBarExpandedStacked.h"
#include "databar/DataBarFragmentDecoders.h"
#include "databar/DataBarStacked.h"
#include "matrix/BitMatrix.h"
#include "matrix/Result.h"
#include "oned/FragmentDecoder.h"
#include "oned/MultiFormatDecoder.h"
#include "oned/OnedRowDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/StackedRows.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

using databartest::LoadStacked;
using databartest::StackedFixture;

namespace {

// The symbol's module rows drawn at px per module, heights[i] modules for row i, cut as a located
// area would be: a quiet zone beside the rows, a module above and below.
VLRef<VLMatrix> Draw(const std::vector<std::string>& rows, const std::vector<int>& heights, int px) {
    const int quiet = 10, margin = 1;
    size_t width = 0;
    int height = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        width = std::max(width, databartest::BitsOfHex(rows[i]).size());
        height += heights[i];
    }
    VLRef<VLMatrix> m(new VLMatrix((height + 2 * margin) * px, (static_cast<int>(width) + 2 * quiet) * px, CV_8UC1));
    m->Mat().setTo(255);
    int y = margin * px;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string bits = databartest::BitsOfHex(rows[i]);
        for (size_t x = 0; x < bits.size(); ++x)
            if (bits[x] == '1')
                cv::rectangle(m->Mat(), cv::Rect((quiet + static_cast<int>(x)) * px, y, px, heights[i] * px),
                              cv::Scalar(0), cv::FILLED);
        y += heights[i] * px;
    }
    m->SetBinary(true);
    return m;
}

VLRef<zxing::Result> Finish(const VLRef<VLMatrix>& image) {
    CImageParameters params;
    OnedDecodeControl control;
    control.formatBits = static_cast<int32_t>(oned::kDataBarStackedOmni);
    // The located area is the whole image, so that the symbol's height is known.
    QTX_CodeArea area(image->Cols(), image->Rows());
    const VLPoint_<int> corners[4] = {
        {0, 0}, {image->Cols() - 1, 0}, {image->Cols() - 1, image->Rows() - 1}, {0, image->Rows() - 1}};
    area.SetCorners(corners);
    area.moduleSize = 2.0f;
    QTXDataBarStackedDecoder decoder(nullptr, &area, &params);
    decoder.fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
    decoder.decodeControl = &control;
    decoder.binaryImage = image;
    const int directions[2] = {0, 1};
    return decoder.DecodeInDirections(&params, directions, 1.0f);
}

}  // namespace

// Each half of zint's symbols reads on its own row: the top one from a space-first finder with
// characters 1 and 2, the bottom one from a bar-first finder with characters 4 and 3; together
// they are the GTIN.
TEST(DataBarStacked, HalvesReadAndJoinToTheGtin) {
    const std::vector<StackedFixture> symbols = LoadStacked(79), omni = LoadStacked(80);
    std::vector<StackedFixture> all(symbols);
    all.insert(all.end(), omni.begin(), omni.end());
    ASSERT_EQ(3u, all.size());
    for (const StackedFixture& f : all) {
        CImageParameters params;
        QTXDataBarStackedDecoder decoder(nullptr, &params);
        decoder.fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
        decoder.formatBits = oned::kDataBarStackedOmni;
        std::vector<int> joined;
        for (const std::string& hex : {f.rows.front(), f.rows.back()}) {
            const std::vector<ProbeLineRun> runs = databartest::RunsOf(databartest::ElementsOfHex(hex), 100, 2);
            int first = 0, last = 0;
            ASSERT_TRUE(decoder.DecodeRowSequence(runs, oned::kDataBarStackedOmni, &first, &last)) << f.text;
            ASSERT_EQ(3u, decoder.unitSequence.size());
            const bool barFirst = runs[static_cast<size_t>(decoder.Unit(decoder.unitSequence[1]).firstRun)].colour == 0;
            EXPECT_EQ(joined.empty() ? false : true, barFirst) << f.text;
            joined.insert(joined.end(), decoder.unitSequence.begin(), decoder.unitSequence.end());
        }
        decoder.unitSequence = joined;
        std::string text, bytes;
        std::vector<int> widths;
        int confidence = 100;
        bool composite = true;
        ASSERT_TRUE(
            decoder.DecodeTextFromCandidates(text, bytes, widths, {}, false, &confidence, &composite, false, {}));
        EXPECT_EQ(f.text, text);
        EXPECT_FALSE(composite);
        EXPECT_EQ(42u, widths.size());
    }
}

// A clean bottom row (guard, character 4, the bar-first finder, character 3, guard) of the
// symbol of GTIN 29534083249315. Read backward, character 3's last five elements (1 3 5 1 1,
// ending in a space) match a finder well enough before the real finder is reached: taken, that
// window ended the search and the row read nothing.
TEST(DataBarStacked, BottomRowFinderFoundPastAWindowOfTheOtherColour) {
    const std::vector<int> modules = {1, 1, 1, 2, 1, 1, 2, 3, 1, 4, 1, 1, 4, 7, 2, 1, 2, 1, 1, 5, 3, 1, 2, 1, 1};
    CImageParameters params;
    QTXDataBarStackedDecoder decoder(nullptr, &params);
    decoder.fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
    decoder.formatBits = oned::kDataBarStackedOmni;
    const std::vector<ProbeLineRun> runs = databartest::RunsOf(modules, 100, 2);
    int first = 0, last = 0;
    std::vector<int> parts;
    ASSERT_TRUE(decoder.DecodeRowSequence(runs, oned::kDataBarStackedOmni, &first, &last, &parts));
    ASSERT_EQ(3u, parts.size());
    std::vector<int> values;
    for (int id : parts) values.push_back(id < 0 ? -1 : decoder.Unit(id).candidates[0].value);
    EXPECT_EQ((std::vector<int>{121, 4, 1621}), values);
    EXPECT_EQ(10, decoder.Unit(parts[1]).firstRun);
}

// Whole symbols across their rows, upright and upside down; the halves of zint 79 are 5 and 7
// modules tall, those of zint 80 33 each.
TEST(DataBarStacked, WholeSymbolsReadAcrossTheirRows) {
    for (const StackedFixture& f : LoadStacked(0)) {
        if (f.kind == 81) continue;
        std::vector<int> heights(f.rows.size(), 1);
        heights.front() = f.kind == 79 ? 5 : 33;
        heights.back() = f.kind == 79 ? 7 : 33;
        VLRef<VLMatrix> image = Draw(f.rows, heights, 2);
        VLRef<zxing::Result> r = Finish(image);
        ASSERT_TRUE(r) << f.kind << " " << f.text;
        EXPECT_EQ(f.text, r->GetText()) << f.text;
        EXPECT_EQ(f.kind == 79 ? 0x2000 : 0x4000, r->GetBarcodeFormat()) << f.text;
        VLRef<VLMatrix> turned(new VLMatrix(image->Rows(), image->Cols(), CV_8UC1));
        cv::flip(image->Mat(), turned->Mat(), -1);
        turned->SetBinary(true);
        r = Finish(turned);
        ASSERT_TRUE(r) << f.kind << " " << f.text;
        EXPECT_EQ(f.text, r->GetText()) << f.text;
    }
}

// A symbol whose bottom half is missing (or covered) gives nothing, even with a readable top.
TEST(DataBarStacked, MissingHalfGivesNoResult) {
    const StackedFixture f = LoadStacked(80).front();
    EXPECT_FALSE(Finish(Draw({f.rows.front()}, {33}, 2)));
    EXPECT_FALSE(Finish(Draw({f.rows.back()}, {33}, 2)));
}

// Under 40 modules along the side from corner 0 to corner 3 the symbol is Stacked, measured
// along that side so that a turned symbol keeps its format.
TEST(DataBarStacked, HeightRuleUsesTheCornerSide) {
    const int upright39[4][2] = {{0, 0}, {100, 0}, {100, 78}, {0, 78}};
    const int upright40[4][2] = {{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    // 80.6 px turned by 60 degrees: only 40 px down.
    const int turned40[4][2] = {{0, 0}, {35, -61}, {105, -21}, {70, 40}};
    EXPECT_TRUE(databar::IsStackedHeight(2.0f, upright39));
    EXPECT_FALSE(databar::IsStackedHeight(2.0f, upright40));
    EXPECT_FALSE(databar::IsStackedHeight(2.0f, turned40));
}

TEST(DataBarStacked, TwoRowSamplingMatrix) {
    CImageParameters params;
    QTXDataBarStackedDecoder decoder(nullptr, &params);
    std::vector<int> widths(42, 2);
    widths[0] = 1, widths[1] = 3;  // top row: 1 space, 3 bar
    widths[21] = 2;                // bottom row: 2 bar
    VLRef<zxing::BitMatrix> m = decoder.RenderModuleRow(widths);
    ASSERT_TRUE(m);
    EXPECT_EQ(46, m->GetWidth());
    EXPECT_EQ(2, m->GetHeight());
    EXPECT_FALSE(m->Get(0, 0));
    EXPECT_TRUE(m->Get(1, 0));
    EXPECT_TRUE(m->Get(3, 0));
    EXPECT_FALSE(m->Get(4, 0));
    EXPECT_TRUE(m->Get(0, 1));
    EXPECT_TRUE(m->Get(1, 1));
    EXPECT_FALSE(m->Get(2, 1));
    // Widths summing past 46 modules are clipped to the matrix.
    EXPECT_TRUE(decoder.RenderModuleRow(std::vector<int>(42, 5)));
    EXPECT_FALSE(decoder.RenderModuleRow(std::vector<int>(41, 2)));
    EXPECT_FALSE(decoder.RenderModuleRow(std::vector<int>(43, 2)));
}

namespace {

VLRef<zxing::Result> FinishExpanded(const VLRef<VLMatrix>& image) {
    static CImageParameters params;
    static OnedDecodeControl control;
    control.formatBits = static_cast<int32_t>(oned::kDataBarExpandedStacked);
    static QTX_CodeArea area(1, 1);
    area = QTX_CodeArea(image->Cols(), image->Rows());
    const VLPoint_<int> corners[4] = {
        {0, 0}, {image->Cols() - 1, 0}, {image->Cols() - 1, image->Rows() - 1}, {0, image->Rows() - 1}};
    area.SetCorners(corners);
    area.moduleSize = 2.0f;
    VLRef<QTXDataBarExpandedStackedDecoder> decoder(new QTXDataBarExpandedStackedDecoder(nullptr, &area, &params));
    decoder->fragmentDecoder = &DataBarExpandedFragmentDecoder();
    decoder->decodeControl = &control;
    decoder->binaryImage = image;
    const int directions[2] = {0, 1};
    VLRef<zxing::Result> r = decoder->DecodeInDirections(&params, directions, 1.0f);
    return r;
}

}  // namespace

// zint's Expanded Stacked symbols of 1 to 4 finders a row (rows of 2 and 4 finders printed every
// second row backwards) read across their rows, upright and upside down.
TEST(DataBarExpandedStacked, WholeSymbolsReadAcrossTheirRows) {
    const std::vector<StackedFixture> symbols = LoadStacked(81);
    ASSERT_EQ(4u, symbols.size());
    for (const StackedFixture& f : symbols) {
        std::vector<int> heights;
        for (size_t i = 0; i < f.rows.size(); ++i) heights.push_back(i % 4 == 0 ? 12 : 1);
        VLRef<VLMatrix> image = Draw(f.rows, heights, 2);
        VLRef<zxing::Result> r = FinishExpanded(image);
        ASSERT_TRUE(r) << f.text;
        EXPECT_EQ(f.text, r->GetText());
        EXPECT_EQ(0x10000, r->GetBarcodeFormat());
        VLRef<VLMatrix> turned(new VLMatrix(image->Rows(), image->Cols(), CV_8UC1));
        cv::flip(image->Mat(), turned->Mat(), -1);
        turned->SetBinary(true);
        r = FinishExpanded(turned);
        ASSERT_TRUE(r) << "turned " << f.text;
        EXPECT_EQ(f.text, r->GetText());
    }
}

namespace {

// A zint module row as a stacked row of element widths (first element a bar).
StackedRow WidthRow(const std::string& hex, bool backwards = false) {
    std::vector<int> e = databartest::ElementsOfHex(hex);
    if (e.size() % 2 == 0) e.pop_back();  // the light end past the last bar
    if (backwards) std::reverse(e.begin(), e.end());
    StackedRow row;
    for (int w : e) row.push_back({w * 10, -1});
    return row;
}

}  // namespace

// The stacked rows of the deblur path: the rows of Stacked Omnidirectional and Expanded Stacked
// symbols as width lists; an Expanded row captured from its other end joins read backwards.
TEST(DataBarStackedRows, RowsOfWidthsDecode) {
    CImageParameters params;
    const StackedFixture omni = LoadStacked(80).front();
    std::vector<int32_t> units;
    VLRef<zxing::Result> r = DecodeDataBarStacked(
        &units, nullptr, &params, {WidthRow(omni.rows.front()), WidthRow(omni.rows.back())}, {}, 0x4000);
    ASSERT_TRUE(r);
    EXPECT_EQ(omni.text, r->GetText());
    EXPECT_EQ(0x4000, r->GetBarcodeFormat());
    EXPECT_EQ(6u, units.size());
    // A row that reads in neither direction leaves nothing.
    EXPECT_FALSE(DecodeDataBarStacked(nullptr, nullptr, &params, {WidthRow(omni.rows.front()), WidthRow("FF 00 FF")},
                                      {}, 0x4000));
    for (const StackedFixture& f : LoadStacked(81)) {
        std::vector<StackedRow> rows;
        for (size_t i = 0; i < f.rows.size(); i += 4) rows.push_back(WidthRow(f.rows[i], (i / 4) % 2 == 1));
        r = DecodeDataBarStacked(nullptr, nullptr, &params, rows, {}, 0x10000);
        ASSERT_TRUE(r) << f.text;
        EXPECT_EQ(f.text, r->GetText());
        EXPECT_EQ(0x10000, r->GetBarcodeFormat());
        // One row alone is no symbol; another format word reads nothing.
        EXPECT_FALSE(DecodeDataBarStacked(nullptr, nullptr, &params, {rows.front()}, {}, 0x10000));
        EXPECT_FALSE(DecodeDataBarStacked(nullptr, nullptr, &params, rows, {}, 0x8000));
    }
}

// zint -b 80 -d 9493143155959: with its top row taken for both rows the modulo-79 check happens to
// pass, so only the places the characters were read for tell the joined rows are no symbol.
TEST(DataBarStackedRows, RowsJoinOnlyTopThenBottom) {
    const std::string top = "50 E9 C7 01 6C DE 8", bottom = "AF CA 5F E3 02 D9 4";
    CImageParameters params;
    VLRef<zxing::Result> r =
        DecodeDataBarStacked(nullptr, nullptr, &params, {WidthRow(top), WidthRow(bottom)}, {}, 0x4000);
    ASSERT_TRUE(r);
    EXPECT_EQ("94931431559593", r->GetText());
    const struct {
        const char* what;
        std::string first, second;
    } cases[] = {{"top twice", top, top}, {"bottom twice", bottom, bottom}, {"bottom first", bottom, top}};
    for (const auto& c : cases) {
        r = DecodeDataBarStacked(nullptr, nullptr, &params, {WidthRow(c.first), WidthRow(c.second)}, {}, 0x4000);
        EXPECT_FALSE(r) << c.what << ": " << r->GetText();
    }
}

// Rows of zint -b 80 -d 2953408324931 and 9493143155959 as exact widths. In the first, a search
// from the top row's start meets finder-like windows inside the first character (the row's module
// taken from them); the finder is searched between the row's quarter windows both ways, and the
// better-scoring match is the row's. A row whose finder search finds nothing reads nothing.
TEST(DataBarStackedRows, RowFinderSearchedBetweenItsQuarters) {
    CImageParameters params;
    const struct {
        std::string top, bottom, text;
    } cases[] = {{"58 12 CF 81 69 3C 8", "A5 88 5E 03 68 3B 4", "29534083249315"},
                 {"50 E9 C7 01 6C DE 8", "AF CA 5F E3 02 D9 4", "94931431559593"}};
    for (const auto& c : cases) {
        VLRef<zxing::Result> r =
            DecodeDataBarStacked(nullptr, nullptr, &params, {WidthRow(c.top), WidthRow(c.bottom)}, {}, 0x4000);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(c.text, r->GetText());
    }
    // The elements where the row's finder is searched: from the end of the left quarter window to
    // the start of the right one, by position along the row.
    std::vector<ProbeLineRun> runs(23);
    for (size_t i = 0; i < runs.size(); ++i) runs[i].width = 100;
    EXPECT_EQ(std::make_pair(6, 16), databar::StackedRowFinderRange(DataBarOmnidirectionalFragmentDecoder(), runs));
    runs[22].width = 1000;  // a wide last element: a quarter of the row takes nine elements
    EXPECT_EQ(std::make_pair(9, 16), databar::StackedRowFinderRange(DataBarOmnidirectionalFragmentDecoder(), runs));
    EXPECT_EQ(std::make_pair(-1, -1), databar::StackedRowFinderRange(DataBarOmnidirectionalFragmentDecoder(), std::vector<ProbeLineRun>(2)));
    // The same windows as the fragment decoder's end search over the row's runs placed by their
    // widths, whatever starts the runs carry.
    const std::vector<std::vector<int>> rows = {{10, 10, 30, 20, 10, 20, 20, 10, 10, 30, 30, 60, 10, 10, 10, 20, 10, 30},
                                                {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                {90, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 90},
                                                {7, 0, 3, 5},
                                                {1, 100, 1}};
    for (const std::vector<int>& widths : rows) {
        std::vector<ProbeLineRun> row(widths.size()), placed(widths.size());
        int sum = 0, total = 0;
        for (int w : widths) total += w;
        for (size_t i = 0; i < widths.size(); ++i) {
            row[i].width = placed[i].width = widths[i];
            row[i].start = 7777;
            placed[i].start = sum * 10000 / total;
            sum += widths[i];
        }
        const int last = static_cast<int>(row.size()) - 1;
        EXPECT_EQ(DataBarOmnidirectionalFragmentDecoder().GetEndSearchRange(placed, 0, last, true, oned::kDataBarStackedOmni, 4),
                  databar::StackedRowFinderRange(DataBarOmnidirectionalFragmentDecoder(), row))
            << widths.size() << " widths";
    }
}

// The layout steps of Expanded Stacked on signed rows.
TEST(DataBarExpandedStacked, LayoutRules) {
    using Sig = QTXDataBarExpandedStackedDecoder::RowSignature;
    // Distance ratio against the group's reference: 0.8 and 1.25 pass, 0.79 fails; a left side
    // that matches with a failing distance rejects the row even when its right side matches.
    Sig group;
    group.left = 0, group.right = 1, group.leftColour = 255, group.rightColour = 0;
    const struct {
        int distance;
        bool joins;
    } ratios[] = {{80, true}, {125, true}, {79, false}, {126, false}, {-1, true}};
    for (const auto& c : ratios) {
        Sig row = group;
        row.leftModule = row.rightModule = 10;
        row.distance = c.distance;
        EXPECT_EQ(c.joins, QTXDataBarExpandedStackedDecoder::JoinsGroup(row, group, 10, 10, 100)) << c.distance;
    }
    // Finders of a symbol by its last finder; D2 by the span of its rows.
    const struct {
        int last, span, finders;
    } counts[] = {{1, 0, 2}, {2, 0, 3}, {4, 0, 5}, {7, 99, 4}, {7, 100, 8}, {8, 0, 9},
                  {10, 152, 7}, {10, 153, 11}, {11, 129, 6}, {11, 130, 10}, {0, 0, 0}, {3, 0, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(c.finders, QTXDataBarExpandedStackedDecoder::FinderCountOfLastFinder(c.last, c.span)) << c.last;

    CImageParameters params;
    // 51 sampled rows lose the first five and the four before the last; 50 keep every row.
    for (size_t n : {51u, 50u}) {
        QTXDataBarExpandedStackedDecoder d(nullptr, &params);
        d.sampledRows.assign(n, std::vector<ProbeLineRun>(30));
        d.rowSignatures.assign(n, Sig());
        for (size_t i = 0; i < n; ++i) {
            Sig& s = d.rowSignatures[i];
            s.left = s.right = i < n / 2 ? 0 : 1;
            s.leftColour = s.rightColour = i < n / 2 ? 255 : 0;
            s.leftModule = s.rightModule = 10;
        }
        d.GroupRowsIntoSegments(false);
        ASSERT_EQ(2u, d.segments.size()) << n;
        std::vector<bool> in(n, false);
        for (const auto& seg : d.segments)
            for (size_t r : seg) in[r] = true;
        for (size_t r = 1; r < 5; ++r) EXPECT_EQ(n == 50, static_cast<bool>(in[r])) << n << " row " << r;
        for (size_t r = n - 5; r + 1 < n; ++r) EXPECT_EQ(n == 50, static_cast<bool>(in[r])) << n << " row " << r;
    }
    // Two finders a row over three rows: the second row is printed backwards, the last is not
    // (its row count is odd); over two rows of two the last one is.
    for (int rows : {3, 2}) {
        QTXDataBarExpandedStackedDecoder d(nullptr, &params);
        d.sampledRows.assign(static_cast<size_t>(rows), std::vector<ProbeLineRun>(30));
        d.rowSignatures.assign(static_cast<size_t>(rows), Sig());
        d.segments.clear();
        for (int r = 0; r < rows; ++r) {
            d.segments.push_back({static_cast<size_t>(r)});
            d.rowSignatures[static_cast<size_t>(r)].left = 0;
            d.rowSignatures[static_cast<size_t>(r)].first = 0;
            d.rowSignatures[static_cast<size_t>(r)].last = 40;
        }
        // Six finders (A1 E2 | B1 D2 | D1 F2, last F2 over 120 elements) or four (A1 C2 | B1 D2).
        d.firstRowFinders[0] = 0;
        d.firstRowFinders[1] = rows == 3 ? 9 : 5;
        d.lastFinder = rows == 3 ? 11 : 7;
        ASSERT_TRUE(d.ResolveSegmentLayout(false)) << rows;
        EXPECT_EQ(2, d.findersPerRow);
        const std::vector<bool> expected = rows == 3 ? std::vector<bool>{false, true, false}
                                                     : std::vector<bool>{false, true};
        EXPECT_EQ(expected, d.backwardSegments) << rows;
    }
}

// The module image: 49 modules a finder, one row per printed row, a backward row written from its
// last element; widths past the matrix are clipped.
TEST(DataBarExpandedStacked, ModuleImage) {
    CImageParameters params;
    QTXDataBarExpandedStackedDecoder d(nullptr, &params);
    d.renderFinderCount = 1;
    d.segments = {{0}, {1}};
    d.backwardSegments = {false, true};
    std::vector<int> widths(42, 5);
    widths[40] = 1;  // a space: the backward row starts with the bar of element 41, then it
    VLRef<zxing::BitMatrix> m = d.RenderModuleRow(widths);
    ASSERT_TRUE(m);
    EXPECT_EQ(49u, m->GetWidth());
    EXPECT_EQ(2u, m->GetHeight());
    EXPECT_FALSE(m->Get(0, 0));  // element 0, a space
    EXPECT_TRUE(m->Get(5, 0));   // element 1, a bar
    EXPECT_TRUE(m->Get(4, 1));   // element 41
    EXPECT_FALSE(m->Get(5, 1));  // element 40
    EXPECT_TRUE(m->Get(6, 1));   // element 39
    EXPECT_FALSE(d.RenderModuleRow({}));
}

// The 1D pre-decoder scores DataBar Expanded by how the rows agree on their end finders: the
// mean of the stop finders' and the start finders' agreement (two rows on one of two values:
// 25 + 25); rows starting with the first finder earn the Expanded Stacked bonus. The top row of
// zint's two column Expanded Stacked symbol and a whole Expanded symbol both start with A1 and
// end with different finders.
TEST(DataBarExpandedStacked, PreDecoderScoresExpandedByTheRowsEndFinders) {
    const std::vector<int> top = databartest::ElementsOfHex(LoadStacked(81)[1].rows.front());
    const std::vector<int> whole = databartest::LoadRows(31)[1].modules;
    CImageParameters params;
    const struct {
        std::vector<const std::vector<int>*> rows;
        int score, bonus;
    } cases[] = {
        {{&top, &top}, 100, 20},
        {{&top, &whole}, 75, 20},
        {{&top, &whole, &top, &whole}, 75, 20},
    };
    for (const auto& c : cases) {
        QTXOnedMultiFormatDecoder decoder(nullptr, &params, static_cast<int>(c.rows.size()));
        decoder.useAlternativeImage = true;
        for (const std::vector<int>* widths : c.rows) {
            decoder.rows.push_back(decoder.CreateRowFromWidths(*widths, false));
            decoder.workingRows.push_back(decoder.rows.back());
        }
        decoder.SetFormatOnRows(oned::kDataBarExpanded);
        decoder.fragmentDecoder = FragmentDecoderForFormat(oned::kDataBarExpanded);
        OnedFormatScore record;
        SCOPED_TRACE(testing::Message() << c.rows.size() << " rows, score " << c.score);
        EXPECT_EQ(c.score, decoder.ScoreFormat(false, record, oned::kDataBarExpanded, false, 1.0f));
        EXPECT_EQ(c.bonus, record.bonus[0]);
    }
}
