// The two-track Pharmacode: the base-3 value of the bar states and the test of the two tracks.
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

TEST(TwoTrackPharmaCode, ValueReadBothWays) {
    struct Case {
        std::vector<int> states;
        float moduleSize;
        const char* text;     // null: no result
        const char* reverse;  // the partial result, read the other way round
    };
    const std::vector<int> thirtyFiveBoth(35, 3);
    const Case cases[] = {
        {{3, 3, 3}, 3.0f, "39", "39"},
        {{1, 1, 2}, 3.0f, "14", "17"},
        // 16 bars of both tracks hold the largest value; one more is no two-track Pharmacode.
        {std::vector<int>(16, 3), 3.0f, "64570080", "64570080"},
        {std::vector<int>(17, 1), 3.0f, nullptr, nullptr},
        {thirtyFiveBoth, 3.0f, nullptr, nullptr},
        {{3, 3}, 3.0f, nullptr, nullptr},
        {std::vector<int>(36, 3), 3.0f, nullptr, nullptr},
        {{1, 1, 2}, 1.5f, nullptr, nullptr},
        {{1, -1, 2}, 3.0f, nullptr, nullptr},  // a state of no track: no negative value
        {{1, 4, 2}, 3.0f, nullptr, nullptr},
    };
    VLRef<CImageParameters> params = Params();
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = Area(100, 30, 0, c.moduleSize);
        QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        BarStateList bars;
        for (int s : c.states) bars.push_back(BarStateRecord{s, 0, 0, 80});
        VLRef<zxing::Result> r = decoder.DecodeBarStates(bars, false, false, nullptr);
        if (!c.text) {
            EXPECT_FALSE(r) << c.states.size() << " " << c.moduleSize;
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(c.text, r->GetText());
        EXPECT_EQ(8, r->GetBarcodeFormat2());
        EXPECT_EQ(c.states, StatesOf(*r));
        ASSERT_EQ(1u, r->GetPartialResults().size());
        EXPECT_EQ(c.reverse, r->GetPartialResults()[0]->GetText());
    }
}

TEST(TwoTrackPharmaCode, TrackCheckMarksBothPasses) {
    // Upper track: a bar, a wide space holding one lower bar, a bar. Lower track: three bars.
    const PostalRunList upper = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 300, 255), Span(900, 100, 0),
                                 Span(1000, 500, 255)};
    const PostalRunList lower = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 150, 255), Span(750, 100, 0),
                                 Span(850, 50, 255), Span(900, 100, 0), Span(1000, 500, 255)};
    int verdict = -1;
    ASSERT_TRUE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(100, upper, lower, &verdict));
    EXPECT_EQ(3, verdict);
    ASSERT_TRUE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(100, lower, lower, &verdict));
    EXPECT_EQ(0, verdict);
    // A bar wider than two median widths is no Pharmacode bar; a median of 0 measures nothing.
    const PostalRunList wide = {Span(0, 500, 255), Span(500, 250, 0), Span(750, 500, 255)};
    EXPECT_FALSE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(100, wide, lower, &verdict));
    EXPECT_FALSE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(0, upper, lower, &verdict));
    // The wide space expects one bar of the other track, not two.
    const PostalRunList crowded = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 50, 255), Span(650, 100, 0),
                                   Span(750, 50, 255), Span(800, 100, 0), Span(900, 100, 0), Span(1000, 500, 255)};
    EXPECT_FALSE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(100, upper, crowded, &verdict));
}

TEST(TwoTrackPharmaCode, WideSpaceHoldsTheBarsItsWidthAllows) {
    // A space of one track holding j bars of the other is 2j + 1 bar widths wide; an even width
    // lies between two counts.
    const struct {
        int space;  // at a median bar width of 100
        int bars;   // of the other track inside it
        bool fits;
    } cases[] = {
        {300, 1, true}, {300, 2, false},                    // 3 widths: one bar only
        {500, 2, true}, {500, 1, false},                    // 5 widths: two bars only
        {430, 1, true}, {430, 2, true}, {430, 3, false},    // 4 widths: one or two
        {620, 2, true}, {620, 3, true}, {620, 1, false},    // 6 widths: two or three
        {700, 3, true}, {700, 4, true}, {700, 2, false},    // from three bars on, one more may fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.space) + " " + std::to_string(c.bars));
        const PostalRunList line = {Span(0, 500, 255), Span(500, 100, 0), Span(600, c.space, 255),
                                    Span(600 + c.space, 100, 0), Span(700 + c.space, 500, 255)};
        // The other track: its bars spread evenly over the space, then the two bars of both tracks.
        PostalRunList other = {Span(0, 500, 255), Span(500, 100, 0)};
        const int gap = (c.space - 100 * c.bars) / (c.bars + 1);
        int x = 600;
        for (int b = 0; b < c.bars; ++b) {
            other.push_back(Span(x, gap, 255));
            other.push_back(Span(x + gap, 100, 0));
            x += gap + 100;
        }
        other.push_back(Span(x, 600 + c.space - x, 255));
        other.push_back(Span(600 + c.space, 100, 0));
        other.push_back(Span(700 + c.space, 500, 255));
        int verdict = -1;
        EXPECT_EQ(c.fits, QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(100, line, other, &verdict));
    }
}

TEST(TwoTrackPharmaCode, DecodeNeedsTheFormatAndFifteenRows) {
    struct Case {
        int32_t mask2;
        int rows;
        bool decodes;
    };
    for (const Case& c : {Case{kAllPostal & ~0x8, 40, false}, Case{kAllPostal, 14, false}, Case{kAllPostal, 15, true}}) {
        VLRef<CImageParameters> params = Params(c.mask2);
        VLRef<QTX_CodeArea> area = Area(100, c.rows);
        QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        VLRef<VLMatrix> image(new VLMatrix(c.rows, 100, CV_8UC1));
        image->Mat().setTo(0);
        decoder.image = image;
        PostalProbeLines lines;
        lines[0] = lines[1] = lines[2] = lines[3] = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 100, 255),
                                          Span(700, 100, 0),  Span(800, 100, 255), Span(900, 100, 0),
                                          Span(1000, 500, 255)};
        decoder.probeLines = &lines;
        decoder.medianBarWidth = 100;
        decoder.forceTwoTrack = true;
        VLRef<zxing::Result> r = decoder.Decode();
        ASSERT_EQ(c.decodes, static_cast<bool>(r)) << c.rows;
        if (r) {
            EXPECT_EQ("39", r->GetText());
        }
    }
}

TEST(TwoTrackPharmaCode, ALostOrCutOffBarGivesNoText) {
    // The upright area of a 2 px code turned by 30 degrees (60997481: 3313132222133222). On
    // line 2 the first lower-only bar is a pixel wide, below the bar width kept, and line 3 runs
    // a pixel beside the second bar; read alone, the states spell 19545056.
    VLRef<VLMatrix> image = LoadBinary("pharma_two-turned-area.png");
    ASSERT_FALSE(image->IsEmpty());
    VLRef<CImageParameters> params = Params();
    VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), 330, 2.0f);
    VLRef<zxing::Result> r = DecodePostalCodeArea(nullptr, area.Get(), params.Get(), image.Get(), nullptr);
    if (r) {
        EXPECT_EQ("60997481", r->GetText());
    }

    // Every lower bar of line 2 must be in the states: one more there is one lost.
    area = Area(100, 30);
    QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
    decoder.image = VLRef<VLMatrix>(new VLMatrix(30, 100, CV_8UC1));
    PostalProbeLines lines;
    lines[1] = {Span(0, 500, 255),  Span(500, 100, 0),  Span(600, 300, 255), Span(900, 100, 0),
                Span(1000, 100, 255), Span(1100, 100, 0), Span(1200, 300, 255)};
    lines[0] = lines[1];
    lines[3] = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 900, 255)};
    for (int lowerWidth : {100, 50}) {
        lines[2] = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 150, 255), Span(750, lowerWidth, 0),
                    Span(750 + lowerWidth, 1500 - 750 - lowerWidth, 255)};
        decoder.probeLines = &lines;
        decoder.medianBarWidth = 100;
        r = decoder.Decode();
        if (lowerWidth == 100) {
            ASSERT_TRUE(r);
            EXPECT_EQ("98", r->GetText());  // states 3, 1, 2, 2; without the lower bar 35
        } else {
            EXPECT_FALSE(r) << r->GetText();
        }
    }
    // The last bar at the image border: the code may go on beyond the area.
    lines[1].pop_back();
    r = decoder.Decode();
    EXPECT_FALSE(r) << r->GetText();
}

TEST(TwoTrackPharmaCode, BarsOffThePitchOrTheUpperRowGiveNoText) {
    struct Spacing {
        std::vector<int> centres;
        bool even;
    } spacings[] = {
        {{}, true},
        {{100}, true},
        {{100, 300, 500, 700}, true},
        {{100, 350, 500, 700}, true},  // gaps 250 and 150 of a pitch of 200
        // A lower bar read again beside the upper bar it stands under (a 2 px code at 5 degrees).
        {{2000, 2572, 3144, 3716, 3789}, false},
        {{0, 200, 600, 800}, false},  // a bar missed: a gap of 1.5 pitches
    };
    for (const Spacing& c : spacings)
        EXPECT_EQ(c.even, QTXTwoTrackPharmaCodeDecoder::IsEvenlySpaced(c.centres)) << c.centres.size();

    const PostalRunList upper = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 300, 255), Span(900, 100, 0),
                                 Span(1000, 500, 255)};
    struct Rows {
        const char* what;
        PostalRunList other;
        bool agree;
    } rows[] = {
        {"the same bars", upper, true},
        {"a bar 119 later", {Span(0, 500, 255), Span(500, 100, 0), Span(600, 419, 255), Span(1019, 100, 0),
                             Span(1119, 381, 255)}, true},
        {"a bar 121 later", {Span(0, 500, 255), Span(500, 100, 0), Span(600, 421, 255), Span(1021, 100, 0),
                             Span(1121, 379, 255)}, false},
        {"a bar more", {Span(0, 500, 255), Span(500, 100, 0), Span(600, 300, 255), Span(900, 100, 0),
                        Span(1000, 100, 255), Span(1100, 100, 0), Span(1200, 300, 255)}, false},
    };
    for (const Rows& c : rows)
        EXPECT_EQ(c.agree, QTXTwoTrackPharmaCodeDecoder::UpperBarsAgree(100, c.other, upper)) << c.what;

    // Upper bars at 500, 900 and 1100; the lower bar at 1150 stands mostly under the last upper
    // bar yet reaches into the space after it, where it would be read once more as a lower-only
    // bar: states 3, 1, 2, 2, 1 (295), the lower count still even.
    VLRef<CImageParameters> params = Params();
    VLRef<QTX_CodeArea> area = Area(100, 30);
    QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
    decoder.image = VLRef<VLMatrix>(new VLMatrix(30, 100, CV_8UC1));
    decoder.medianBarWidth = 100;
    PostalProbeLines lines;
    lines[1] = {Span(0, 500, 255),  Span(500, 100, 0),  Span(600, 300, 255), Span(900, 100, 0),
                Span(1000, 100, 255), Span(1100, 100, 0), Span(1200, 300, 255)};
    lines[0] = lines[1];
    lines[2] = {Span(0, 500, 255),  Span(500, 100, 0),  Span(600, 150, 255), Span(750, 100, 0),
                Span(850, 300, 255), Span(1150, 110, 0), Span(1260, 240, 255)};
    lines[3] = {Span(0, 500, 255), Span(500, 100, 0), Span(600, 900, 255)};
    decoder.probeLines = &lines;
    VLRef<zxing::Result> r = decoder.Decode();
    EXPECT_FALSE(r) << r->GetText();
    // The lower bar inside the space: 3, 1, 2, 2, 1 at one pitch reads.
    lines[2][5] = Span(1300, 100, 0);
    lines[2][6] = Span(1400, 100, 255);
    lines[2][4] = Span(850, 450, 255);
    r = decoder.Decode();
    ASSERT_TRUE(r);
    EXPECT_EQ("295", r->GetText());
    // The same with line 0 seeing the last upper bar elsewhere: a track edge crosses a row.
    lines[0] = {Span(0, 500, 255),  Span(500, 100, 0),  Span(600, 300, 255), Span(900, 100, 0),
                Span(1000, 250, 255), Span(1250, 100, 0), Span(1350, 150, 255)};
    r = decoder.Decode();
    EXPECT_FALSE(r) << r->GetText();
}

// An upright two-track code (3 px bars and spaces; state 2 the upper track, 1 the lower, 3
// both), the image ending `after` px past bar `last`, the area ending at bar `areaLast`.
VLRef<zxing::Result> DecodeDrawnCode(const std::vector<int>& states, int last, int after, int areaLast) {
    const int margin = 10, pitch = 6, top = 6, middle = 20, bottom = 34;
    const int width = margin + pitch * last + 3 + after;
    VLRef<VLMatrix> image = WhiteImage(width, 41);
    for (size_t i = 0; i < states.size(); ++i) {
        const int x = margin + pitch * static_cast<int>(i);
        if (x >= width) break;
        const int y0 = states[i] == 1 ? middle - 1 : top, y1 = states[i] == 2 ? middle + 1 : bottom;
        cv::rectangle(image->Mat(), cv::Rect(x, y0, std::min(3, width - x), y1 - y0), cv::Scalar(0), cv::FILLED);
    }
    image->SetBinary(true);
    VLRef<QTX_CodeArea> area = Area(width, 41, 0, 3.0f);
    const int x0 = margin - 1, x1 = margin + pitch * areaLast + 3;
    const P c[4] = {P(x0, top - 1), P(x1, top - 1), P(x1, bottom), P(x0, bottom)};
    area->SetCorners(c);
    VLRef<CImageParameters> params = Params();
    return DecodePostalCodeArea(nullptr, area.Get(), params.Get(), image.Get(), nullptr);
}

TEST(TwoTrackPharmaCode, BarsPastTheAreaEndGiveNoText) {
    // 30358681: 16 bars. An area found short of the code's end, its crop ending in the space
    // before a bar: the bars up to the crop's side spell another valid value (1124395 from the
    // first 13, as read from a 3 px code turned by 5 degrees).
    const std::vector<int> states = {1, 2, 3, 2, 2, 3, 2, 3, 2, 3, 3, 2, 1, 1, 2, 1};
    const struct {
        const char* what;
        int last, after, areaLast;
        const char* text;  // nullptr: nothing
    } cases[] = {
        {"whole code", 15, 12, 15, "30358681"},
        {"a bar past the area's end", 12, 3, 11, nullptr},
    };
    for (const auto& c : cases) {
        VLRef<zxing::Result> r = DecodeDrawnCode(states, c.last, c.after, c.areaLast);
        if (!c.text) {
            EXPECT_FALSE(r) << c.what << " read " << r->GetText();
        } else {
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(c.text, r->GetText()) << c.what;
        }
    }
}

// The probe lines of a two-track code drawn with bar i at 500 + i × pitch, widths[i mod size]
// wide: the upper line crosses the bars of states 2 and 3, the lower lines those of 1 and 3.
PostalProbeLines DrawTracks(const std::vector<int>& states, const std::vector<int>& widths, int pitch) {
    PostalProbeLines lines;
    for (int track = 0; track < 2; ++track) {
        PostalRunList& line = lines[static_cast<size_t>(track + 1)];
        int x = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            if (states[i] != 3 && states[i] != (track == 0 ? 2 : 1)) continue;
            const int start = 500 + static_cast<int>(i) * pitch, width = widths[i % widths.size()];
            line.push_back(Span(x, start - x, 255));
            line.push_back(Span(start, width, 0));
            x = start + width;
        }
        line.push_back(Span(x, 500, 255));
    }
    lines[0] = lines[1];
    lines[3] = lines[2];
    return lines;
}

int MedianBarWidth(const PostalProbeLines& lines) {
    std::vector<int> widths;
    for (const PostalRunList& line : lines)
        for (const ProbeLineRun& r : line)
            if (r.colour == 0) widths.push_back(r.width);
    std::sort(widths.begin(), widths.end());
    return widths[widths.size() / 2];
}

TEST(TwoTrackPharmaCode, SpreadBarsAreMeasuredByTheirPitch) {
    // Ink spread or a 1.5 px module widens the bars at the cost of the gaps: a wide space then
    // measures fewer bar widths than the modules it spans, and narrow bars stand among wide ones.
    const struct {
        const char* what;
        std::vector<int> widths;
        int pitch;
    } drawings[] = {
        {"bars and gaps alike", {100}, 200},
        {"bars of two thirds of the pitch", {200}, 300},
        {"a 1.5 px module: bars of 2 and 1 px", {200, 200, 100}, 300},
    };
    // Upper spaces holding one and two lower bars, lower spaces holding one upper bar.
    const std::vector<int> states = {3, 1, 2, 3, 1, 1, 2, 3};
    // Five lower bars in one upper space, and the same with the middle one lost.
    const std::vector<int> fiveBelow = {3, 1, 1, 1, 1, 1, 3, 2, 3};
    for (const auto& d : drawings) {
        SCOPED_TRACE(d.what);
        PostalProbeLines lines = DrawTracks(fiveBelow, d.widths, d.pitch);
        int verdict = -1;
        EXPECT_TRUE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(MedianBarWidth(lines), lines[1], lines[2],
                                                                     &verdict));
        EXPECT_EQ(3, verdict);
        PostalRunList& lower = lines[2];
        lower.erase(lower.begin() + 5, lower.begin() + 7);  // the third lower bar and its gap
        lower[4].width += d.pitch;
        EXPECT_FALSE(QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(MedianBarWidth(lines), lines[1], lower,
                                                                      &verdict));

        VLRef<CImageParameters> params = Params();
        VLRef<QTX_CodeArea> area = Area(100, 30, 0, 2.0f);
        QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        decoder.image = VLRef<VLMatrix>(new VLMatrix(30, 100, CV_8UC1));
        lines = DrawTracks(states, d.widths, d.pitch);
        decoder.probeLines = &lines;
        decoder.medianBarWidth = MedianBarWidth(lines);
        VLRef<zxing::Result> r = decoder.Decode();
        ASSERT_TRUE(r);
        EXPECT_EQ("8064", r->GetText());
        EXPECT_EQ(states, StatesOf(*r));
    }
}

}  // namespace
}  // namespace postaltest
