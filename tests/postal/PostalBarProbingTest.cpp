// Probing rows into runs normalised to the line, and matching a bar against another line.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

// A white image with dark columns [x0, x1) over all rows.
VLRef<VLMatrix> Columns(int width, int height, const std::vector<std::pair<int, int>>& bars) {
    // Rows go first here, as in at(y, x) below.
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(255);
    // Columns are not clipped to the image, so callers must keep x1 within the width.
    for (const auto& b : bars)
        for (int y = 0; y < height; ++y)
            for (int x = b.first; x < b.second; ++x) m->Mat().at<uint8_t>(y, x) = 0;
    return m;
}

TEST(PostalBarProbing, RowRunsAreInTenThousandthsOfTheRow) {
    VLRef<QTX_CodeArea> area = Area(100, 10, 90);
    QTXPostBarcodeDecoder decoder(nullptr, area.Get(), nullptr, nullptr);
    // ProbeRow reads the decoder's image field, so it has to be set first.
    decoder.image = Columns(100, 10, {{10, 20}});
    PostalRunList runs;
    decoder.ProbeRow(5, runs);
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ(0, runs[1].colour);
    // One pixel of 100 is 100 units: the bar from 10 to 20 starts at 1000 and is 1000 wide, and
    // the 80 pixels after it make 8000.
    EXPECT_EQ((std::vector<int>{0, 1000, 2000}), (std::vector<int>{runs[0].start, runs[1].start, runs[2].start}));
    EXPECT_EQ((std::vector<int>{1000, 1000, 8000}), (std::vector<int>{runs[0].width, runs[1].width, runs[2].width}));
    // Without an image nothing is probed.
    decoder.image.Reset();
    decoder.ProbeRow(5, runs);
    // The list still held the three runs of the first probe, so ProbeRow has to empty it even when
    // it cannot probe.
    EXPECT_TRUE(runs.empty());
}

TEST(PostalBarProbing, NearlyLevelAreasAreProbedAlongTheirSlope) {
    struct Case {
        int angle;
        int firstY;  // where the probe starts, at the image's left end
    };
    // Row 50 of a 201-column image: 179 turns the right-to-left row, 1 the left-to-right row.
    const Case cases[] = {{179, 52}, {180, 50}, {1, 48}, {90, 50}, {0, 50}};
    // From the middle column to the left end are 100 pixels, and 100 x tan 1° is about 1.7, which
    // rounds to the 2 rows between 50 and 52 or 48. An angle of 90 is not nearly level, so its row
    // is probed without a slope.
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = Area(201, 101, c.angle);
        QTXPostBarcodeDecoder decoder(nullptr, area.Get(), nullptr, nullptr);
        decoder.image = Columns(201, 101, {{40, 44}});
        PostalRunList runs;
        decoder.ProbeRow(50, runs);
        ASSERT_EQ(3u, runs.size()) << c.angle;
        // Runs are listed from the left end even for angles near 180, where the symbol reads from
        // right to left.
        EXPECT_EQ(0, runs[0].firstX) << c.angle;
        EXPECT_EQ(c.firstY, runs[0].firstY) << c.angle;
    }
}

TEST(PostalBarProbing, MatchBarInLineScoresTheOverlap) {
    struct Case {
        const char* name;
        std::vector<ProbeLineRun> line;
        // Start and end of the bar to be matched, in the same units as the runs.
        int a, b;
        bool matched;
        int score;
    };
    // When one bar lies inside the other, the score is the narrower width as a percentage of the
    // wider: 1000 of 2000 gives 50, 600 of 1000 gives 60. When they overlap in part, the scores
    // fit the mean of the overlap's share and the width ratio: an overlap of 500 in 1000 with
    // equal widths gives (50 + 100) / 2 = 75. An overlap of a quarter of the bar, 250 of 1000, is
    // not yet enough.
    const Case cases[] = {
        {"covered by a bar twice as wide", {Span(0, 1000, 255), Span(1000, 2000, 0), Span(3000, 7000, 255)}, 1500, 2500,
         true, 50},
        {"overlap of exactly a quarter", {Span(0, 750, 255), Span(750, 500, 0), Span(1250, 8750, 255)}, 1000, 2000, false,
         0},
        {"overlap just over a quarter", {Span(0, 751, 255), Span(751, 500, 0), Span(1251, 8749, 255)}, 1000, 2000, true,
         37},
        {"space, then a bar ending inside", {Span(0, 1100, 255), Span(1100, 600, 0), Span(1700, 8300, 255)}, 1000, 2000,
         true, 60},
        {"space, then a bar reaching past", {Span(0, 1500, 255), Span(1500, 1000, 0), Span(2500, 7500, 255)}, 1000, 2000,
         true, 75},
        {"space as the last run", {Span(0, 1500, 0), Span(1500, 500, 255)}, 1700, 2500, false, 0},
        {"run starting after the bar", {Span(0, 1200, 255), Span(1200, 500, 0)}, 1000, 1100, false, 0},
        {"empty line", {}, 1000, 2000, false, 0},
    };
    for (const Case& c : cases) {
        // Each case starts at the first run, because the cursor would otherwise carry over from
        // the line before.
        int cursor = 0, score = 0;
        EXPECT_EQ(c.matched, QTXMultiStateBarcodeDecoderBase::MatchBarInLine(c.a, c.b, c.line, cursor, score)) << c.name;
        // The score is compared only after a match; nothing is laid down for it after a failure.
        if (c.matched) {
            EXPECT_EQ(c.score, score) << c.name;
        }
    }
}

TEST(PostalBarProbing, MatchCursorCarriesOverToTheNextBar) {
    const std::vector<ProbeLineRun> line = {Span(0, 100, 255), Span(100, 100, 0), Span(200, 100, 255), Span(300, 100, 0),
                                            Span(400, 100, 255)};
    // The cursor ends on the index of the matched run and is where the next search starts, so bars
    // have to be passed from left to right.
    int cursor = 0, score = 0;
    EXPECT_TRUE(QTXMultiStateBarcodeDecoderBase::MatchBarInLine(110, 190, line, cursor, score));
    EXPECT_EQ(1, cursor);
    EXPECT_TRUE(QTXMultiStateBarcodeDecoderBase::MatchBarInLine(310, 390, line, cursor, score));
    EXPECT_EQ(3, cursor);
    // A bar behind the cursor is not looked for again.
    EXPECT_FALSE(QTXMultiStateBarcodeDecoderBase::MatchBarInLine(110, 190, line, cursor, score));
}

TEST(PostalBarProbing, StrayEndBarsAfterAWideGapAreDropped) {
    // b: bar of width 100, w: space of 100, W: space of 300 (wider than 2.5 x 100).
    auto runs = [](const std::string& pattern) {
        // The runs adjoin without gaps, each starting where the last one ended.
        PostalRunList out;
        int start = 0;
        for (char c : pattern) {
            const int width = c == 'W' ? 300 : 100;
            out.push_back(Span(start, width, c == 'b' ? 0 : 255));
            start += width;
        }
        return out;
    };
    struct Case {
        std::string pattern;
        std::vector<int> kept;  // confidences of the bars left, which number them
    };
    // A bar next to a wide space goes only near an end of the list. In the second pattern the
    // first two spaces are both wide, and it is bar 1 that goes while bar 0 stays.
    const Case cases[] = {
        {"bWbwbwbwb", {1, 2, 3, 4}},
        {"bWbWbwbwb", {0, 2, 3, 4}},
        {"bwbwbwbWb", {0, 1, 2, 3}},
        {"bwbwbwbwb", {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        BarStateList bars;
        // One record for each b of the pattern, in the same order; they differ only in the
        // confidence, which shows afterwards which ones were left.
        for (int i = 0; i < 5; ++i) bars.push_back(BarStateRecord{0, 1, 1, i});
        QTXMultiStateBarcodeDecoderBase::DropStrayEndBars(runs(c.pattern), bars, 100);
        std::vector<int> kept;
        for (const BarStateRecord& b : bars) kept.push_back(b.confidence);
        EXPECT_EQ(c.kept, kept) << c.pattern;
    }
}

}  // namespace
}  // namespace postaltest
