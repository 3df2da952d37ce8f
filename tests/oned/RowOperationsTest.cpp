#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedLineFixtures.h"
#include "tests/oned/StubFragmentDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

std::vector<ProbeLineRun> RunsOf(const std::vector<int>& widths) {
    std::vector<ProbeLineRun> runs;
    int position = 0;
    RunsFromWidths(widths, runs, &position, false);
    for (size_t i = 0; i < runs.size(); ++i) runs[i].runIndex = static_cast<int>(i);
    return runs;
}

std::vector<int> Starts(const QTXOnedRowDecoder& row) {
    std::vector<int> v;
    for (const ProbeLineRun& r : row.runs) v.push_back(r.start);
    return v;
}

std::vector<int> Widths(const QTXOnedRowDecoder& row) {
    std::vector<int> v;
    for (const ProbeLineRun& r : row.runs) v.push_back(r.width);
    return v;
}

}  // namespace

TEST(RowAcrossCodeArea, BeginsAndEndsWithABarInEitherDirection) {
    VLMatrix image(30, 140, CV_8UC1);
    image.Mat().setTo(255);
    for (auto [from, to] : {std::pair<int, int>{20, 24}, {30, 32}, {40, 46}, {60, 62}})
        image.Mat().colRange(from, to).setTo(0);
    QTX_CodeArea area(140, 30);
    const VLPoint_<int> corners[4] = {{10, 5}, {110, 5}, {110, 25}, {10, 25}};
    area.SetCorners(corners);
    area.angle = VL_LineSegmentEnhanced(corners[0], corners[1]).GetDirectionAngle();
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);

    QTXOnedRowDecoder row(&decoder, &image, &area, false, 0.5f);
    EXPECT_EQ(-1, row.GetRowIndex());
    ASSERT_EQ(7, row.RunCount());
    EXPECT_EQ(0, row.runs.front().colour);
    EXPECT_EQ(0, row.runs.back().colour);
    // Lengths 4 6 2 8 6 14 2 over 42 samples.
    EXPECT_EQ((std::vector<int>{952, 1429, 476, 1905, 1429, 3333, 476}), Widths(row));
    EXPECT_EQ((std::vector<int>{0, 952, 2381, 2857, 4762, 6190, 9524}), Starts(row));
    EXPECT_EQ(0, row.runs.front().startSample);
    EXPECT_EQ(20, row.startPoint[0]);
    EXPECT_EQ(15, row.startPoint[1]);
    EXPECT_EQ(61, row.endPoint[0]);
    ASSERT_EQ(1u, row.units.size());
    EXPECT_EQ(6, decoder.Unit(row.units[0]).lastRun);

    QTXOnedRowDecoder back(&decoder, &image, &area, true, 0.5f);
    ASSERT_EQ(7, back.RunCount());
    EXPECT_EQ(476, back.runs.front().width);
    EXPECT_EQ(61, back.startPoint[0]);
    EXPECT_EQ(20, back.endPoint[0]);

    // Fraction 1 samples along the far edge, which lies outside the bars here.
    VLMatrix blank(30, 140, CV_8UC1);
    blank.Mat().setTo(255);
    QTXOnedRowDecoder none(&decoder, &blank, &area, false, 1.0f);
    EXPECT_EQ(0, none.RunCount());
}

TEST(RowSpan, WholeSpanMapsTheSpanRunsOntoTheRow) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    const int points[4] = {0, 1, 105, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf({8, 10, 20, 30, 20, 10, 8}));
    row.startUnit = 0;
    row.startSideFree = false;
    const int span[4] = {97, 1, 8, 1};  // ordered by x inside
    row.SetRowSpan(span, 0, 10000, false, false);
    EXPECT_TRUE(row.startSideFree);
    EXPECT_EQ(-1, row.startUnit);
    EXPECT_EQ(1, row.firstRun);
    EXPECT_EQ(5, row.lastRun);
    const std::vector<int> widths = Widths(row), starts = Starts(row);
    EXPECT_EQ((std::vector<int>{1111, 2222, 3333, 2222, 1111}), std::vector<int>(widths.begin() + 1, widths.begin() + 6));
    EXPECT_EQ((std::vector<int>{0, 1111, 3333, 6667, 8889}), std::vector<int>(starts.begin() + 1, starts.begin() + 6));
    EXPECT_EQ(8, row.startPoint[0]);
    EXPECT_EQ(97, row.endPoint[0]);
    ASSERT_EQ(1u, row.units.size());
    EXPECT_EQ(1, decoder.Unit(row.units[0]).firstRun);
    EXPECT_EQ(5, decoder.Unit(row.units[0]).lastRun);
}

TEST(RowSpan, PartSpanRescalesTheRunsOutsideIntoTheMargins) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    const int points[4] = {0, 1, 105, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf({8, 10, 20, 30, 20, 10, 8}));
    const int span[4] = {8, 1, 97, 1};
    row.SetRowSpan(span, 1000, 9000, false, false);
    // Span runs scaled by 8000 / 90; outside: P = 112, F = 11, width 1000 x 8 / 11.
    EXPECT_EQ((std::vector<int>{727, 889, 1778, 2667, 1778, 889, 727}), Widths(row));
    EXPECT_EQ((std::vector<int>{273, 1000, 1889, 3667, 6333, 8111, 9001}), Starts(row));
    EXPECT_EQ(0, row.firstRun);
    EXPECT_EQ(6, row.lastRun);
    EXPECT_EQ(-8, row.runs[0].startSample);
    EXPECT_EQ(90, row.runs[6].startSample);
}

TEST(RowSpan, ASpanFromTheRowStartBeginsAtTheFirstBar) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    const int points[4] = {0, 1, 105, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf({8, 10, 20, 30, 20, 10, 8}));
    const int span[4] = {0, 1, 97, 1};
    row.SetRowSpan(span, 1000, 9000, false, false);
    // Runs 0..5 (98 px) fill 1000..9000; run 6 gets 1000 x 8 / 12.
    EXPECT_EQ((std::vector<int>{1000, 1653, 2469, 4102, 6551, 8184, 9001}), Starts(row));
    EXPECT_EQ((std::vector<int>{653, 816, 1633, 2449, 1633, 816, 667}), Widths(row));
    EXPECT_EQ(0, row.runs[0].startSample);
    EXPECT_EQ(0, row.firstRun);
    EXPECT_EQ(6, row.lastRun);
}

TEST(RowSpan, KeptEndsAreAttachedAgain) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    const int points[4] = {0, 1, 105, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf({8, 10, 20, 30, 20, 10, 8}));
    const int start = decoder.AddOnedUnit();
    decoder.Unit(start).kind = kUnitStart;
    decoder.Unit(start).firstRun = 1;
    decoder.Unit(start).lastRun = 2;
    ASSERT_TRUE(row.AttachEndUnit(&decoder, start));
    row.startUnit = start;
    const int span[4] = {8, 1, 97, 1};
    row.SetRowSpan(span, 0, 10000, false, true);
    EXPECT_EQ(start, row.startUnit);
    ASSERT_EQ(2u, row.units.size());
    EXPECT_EQ(start, row.units[0]);
    EXPECT_EQ(3, decoder.Unit(row.units[1]).firstRun);
}

TEST(RescaleRunsBetweenSlots, ForwardFromTheRowStartAndBackwardFromASlotUnit) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    const int points[4] = {0, 1, 105, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf({8, 10, 20, 30, 20, 10, 8}));
    const std::vector<int> before = Widths(row);
    // t = 9999 positions / 104 samples; three runs forward from the start.
    row.RescaleRunsBetweenSlots(3, 0);
    const std::vector<int> starts = Starts(row), widths = Widths(row);
    EXPECT_EQ((std::vector<int>{0, 769, 1731}), std::vector<int>(starts.begin(), starts.begin() + 3));
    EXPECT_EQ((std::vector<int>{769, 961, 1923}), std::vector<int>(widths.begin(), widths.begin() + 3));
    EXPECT_EQ(before[3], row.runs[3].width);

    // Slots 0 and 3 hold units over runs 0..1 and 5..6: the runs between are
    // rescaled backwards from run 5.
    QTXOnedRowDecoder slots(&decoder, points, RunsOf({8, 10, 20, 30, 20, 10, 8}));
    const int left = decoder.AddOnedUnit(), right = decoder.AddOnedUnit();
    decoder.Unit(left).firstRun = 0;
    decoder.Unit(left).lastRun = 1;
    decoder.Unit(right).firstRun = 5;
    decoder.Unit(right).lastRun = 6;
    slots.slotMatch[0] = left;
    slots.slotMatch[3] = right;
    const int start5 = slots.runs[5].start;  // 88 x 10000 / 106
    slots.RescaleRunsBetweenSlots(3, 3);
    // Positions 1699..8301 over samples 19..87: t = 6603 / 69.
    EXPECT_EQ(start5 - 6699, slots.runs[2].start);
    EXPECT_EQ(1914, slots.runs[2].width);
    EXPECT_EQ(start5 - 1914, slots.runs[4].start);
    EXPECT_EQ(before[1], slots.runs[1].width);  // inside the left unit

    // Both ends already decoded: nothing moves; too few runs between: nothing moves.
    slots.slotState[0] = 5;
    slots.slotState[3] = 6;
    const std::vector<int> kept = Starts(slots);
    slots.RescaleRunsBetweenSlots(0, 0);
    EXPECT_EQ(kept, Starts(slots));
    slots.slotState[0] = -2;
    slots.RescaleRunsBetweenSlots(4, 0);
    EXPECT_EQ(kept, Starts(slots));
}

namespace {

// Decodes one character per call with a fixed score, recording the window.
class OneCharacterDecoder : public StubFragmentDecoder {
public:
    bool DecodeCharacter(FragmentDecodeContext*, const int*, int*, bool*, bool*, int*, OnedUnit& unit,
                         OnedUnit&) const override {
        unit.kind = kUnitCharacter;
        unit.score = unit.candidates[0].score = 90;
        unit.candidates[0].value = 3;
        return true;
    }
    void GetSymbologyDescriptor(OnedSymbologyDescriptor& d, bool) const override {
        static const int32_t patterns[4] = {3, 2, 1, 1};
        d.patterns = patterns;
        d.characterCount = 1;
        d.elementsPerCharacter = 4;
    }
};

}  // namespace

TEST(DecodeGapCharacter, OneCharacterAtTheGapStartOnceTheGapIsLongEnough) {
    OneCharacterDecoder characters;
    QTX_CodeArea area(200, 20);
    area.moduleSize = 2.0f;
    QTXOnedDecoderBase decoder(nullptr, &area, nullptr, nullptr);
    decoder.formatBits = oned::kEan13;
    decoder.fragmentDecoder = &characters;
    decoder.FetchDescriptors();
    const int points[4] = {0, 1, 59, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf(std::vector<int>(20, 3)));
    row.format = oned::kEan13;

    // 14 pixels needed (7 modules of 2): runs 0..3 span 12.
    EXPECT_FALSE(row.DecodeGapCharacter(0, 3, false));
    area.moduleSize = 0.5f;
    EXPECT_FALSE(row.DecodeGapCharacter(0, 19, false));
    area.moduleSize = 2.0f;
    row.format = oned::kCodabar;
    EXPECT_FALSE(row.DecodeGapCharacter(0, 19, false));
    row.format = oned::kEan13;

    // Every gap gets its first character, from the gap's first run.
    row.RedecodeSide(4);
    ASSERT_EQ(2u, row.units.size());
    const OnedUnit& first = decoder.Unit(row.units[0]);
    EXPECT_EQ(kUnitCharacter, first.kind);
    EXPECT_EQ(0, first.firstRun);
    EXPECT_EQ(3, first.lastRun);
    EXPECT_EQ(kUnitGap, decoder.Unit(row.units[1]).kind);
    EXPECT_EQ(4, decoder.Unit(row.units[1]).firstRun);

    EXPECT_TRUE(row.DecodeGapCharacter(5, 19, true));
    ASSERT_EQ(4u, row.units.size());
    EXPECT_EQ(5, decoder.Unit(row.units[2]).firstRun);
    EXPECT_EQ(8, decoder.Unit(row.units[2]).lastRun);
}

// Real symbols: a gap left after a known unit starts at the first element of the next
// character (a space in an EAN left half, a bar after a Code 128 start or the EAN middle guard).
TEST(DecodeGapCharacter, RealSymbolsDecodeTheCharacterThatOpensTheGap) {
    struct Case {
        const char* label;
        int64_t format;
        const char* fixture;
        int knownFirst, knownLast;  // the unit before the gap
        int knownKind;
        bool rightHalf;
        int value;  // the character's value
    };
    const Case cases[] = {
        // 5901234123457: start guard runs 0..2, then '9' (L set) at 3..6.
        {"EAN-13 left half", oned::kEan13, "ean13", 0, 2, kUnitStart, false, 9},
        // Middle guard runs 27..31, then '1' (R set) at 32..35.
        {"EAN-13 right half", oned::kEan13, "ean13", 27, 31, kUnitMiddleGuard, true, 1},
        // "AB": start B at runs 0..5, then 'A' (value 33) at 6..11.
        {"Code 128", oned::kCode128, "code128", 0, 5, kUnitStart, false, 33},
    };
    for (const Case& c : cases) {
        const std::vector<onedtest::LineFixture> fixtures = onedtest::LoadFixtures(c.fixture);
        ASSERT_FALSE(fixtures.empty()) << c.label;
        // Three pixels a module, quiet zones dropped: the row starts and ends with a bar.
        std::vector<int> widths(fixtures[0].modules.begin() + 1, fixtures[0].modules.end() - 1);
        for (int& w : widths) w *= 3;
        QTX_CodeArea area(1000, 20);
        area.moduleSize = 3.0f;
        QTXOnedDecoderBase decoder(nullptr, &area, nullptr, nullptr);
        decoder.formatBits = c.format;
        decoder.fragmentDecoder = c.format == oned::kCode128 ? &Code128FragmentDecoder() : &EanUpcFragmentDecoder();
        decoder.FetchDescriptors();
        std::vector<ProbeLineRun> runs = RunsOf(widths);
        const int points[4] = {0, 1, runs.back().lastX, 1};
        const int last = static_cast<int>(runs.size()) - 1;
        QTXOnedRowDecoder row(&decoder, points, std::move(runs));
        row.format = static_cast<int>(c.format);
        const int known = decoder.AddOnedUnit();
        decoder.Unit(known).kind = c.knownKind;
        decoder.Unit(known).firstRun = c.knownFirst;
        decoder.Unit(known).lastRun = c.knownLast;
        decoder.Unit(known).score = 90;
        ASSERT_TRUE(row.AttachEndUnit(&decoder, known)) << c.label;

        const int gapFirst = c.knownLast + 1;
        ASSERT_TRUE(row.DecodeGapCharacter(gapFirst, last, c.rightHalf)) << c.label;
        const OnedUnit* character = nullptr;
        for (int id : row.units)
            if (decoder.Unit(id).kind != kUnitGap && id != known) character = &decoder.Unit(id);
        ASSERT_NE(nullptr, character) << c.label;
        EXPECT_EQ(gapFirst, character->firstRun) << c.label;
        EXPECT_EQ(gapFirst + (c.format == oned::kCode128 ? 5 : 3), character->lastRun) << c.label;
        const int value = character->candidates[0].value;
        EXPECT_EQ(c.value, c.format == oned::kCode128 ? value : value % 10) << c.label;
    }
}

namespace {

// Hands out a unit with a given module width for one requested window.
class WindowDecoder : public StubFragmentDecoder {
public:
    bool DecodeFragment(FragmentDecodeContext* ctx, int firstRun, int lastRun, std::vector<int>& out,
                        std::vector<int>&, bool forward, bool) const override {
        windows.emplace_back(firstRun, lastRun);
        directions.push_back(forward);
        auto hit = widths.find(firstRun);
        if (hit == widths.end()) return false;
        const int id = ctx->decoder->AddOnedUnit();
        OnedUnit& u = ctx->decoder->Unit(id);
        u.kind = forward ? kUnitStart : kUnitStop;
        u.firstRun = firstRun;
        u.lastRun = firstRun + 3;
        u.candidates[0].moduleWidth = hit->second;
        out.push_back(id);
        return true;
    }
    std::map<int, int> widths;  // window first run -> module width of its unit
    mutable std::vector<std::pair<int, int>> windows;
    mutable std::vector<bool> directions;
};

}  // namespace

TEST(FindExpandedOtherEnd, SearchesPairByPairAndKeepsALikeModuleWidth) {
    WindowDecoder windows;
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = oned::kDataBarExpanded;
    decoder.fragmentDecoder = &windows;
    const int points[4] = {0, 1, 299, 1};
    QTXOnedRowDecoder row(&decoder, points, RunsOf(std::vector<int>(100, 3)));
    decoder.AddOnedUnit();  // ids above 0 only count
    const int start = decoder.AddOnedUnit();
    decoder.Unit(start).kind = kUnitStart;
    decoder.Unit(start).firstRun = 0;
    decoder.Unit(start).lastRun = 4;
    decoder.Unit(start).candidates[0].moduleWidth = 100;
    ASSERT_TRUE(row.AttachEndUnit(&decoder, start));
    row.startUnit = start;
    // Windows 17..29, 38..50, 59..71, 80..92; 80 + 12 + 13 reaches the run count.
    windows.widths = {{38, 130}, {59, 140}, {80, 74}};
    int chosen[2] = {start, -1};
    FragmentDecodeState state;
    row.FindExpandedOtherEnd(chosen, state);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{17, 29}, {38, 50}, {59, 71}, {80, 92}}), windows.windows);
    EXPECT_FALSE(windows.directions[0]);
    ASSERT_GE(chosen[1], 0);
    EXPECT_EQ(38, decoder.Unit(chosen[1]).firstRun);  // 1.40 and 0.74 lie outside
    EXPECT_EQ(chosen[1], row.stopUnit);
    EXPECT_EQ(chosen[1], row.units.back());

    // From a known stop the windows go backwards.
    WindowDecoder back;
    decoder.fragmentDecoder = &back;
    QTXOnedRowDecoder stopRow(&decoder, points, RunsOf(std::vector<int>(60, 3)));
    const int stop = decoder.AddOnedUnit();
    decoder.Unit(stop).kind = kUnitStop;
    decoder.Unit(stop).firstRun = 55;
    decoder.Unit(stop).lastRun = 59;
    decoder.Unit(stop).candidates[0].moduleWidth = 100;
    stopRow.stopUnit = stop;
    int ends[2] = {-1, stop};
    stopRow.FindExpandedOtherEnd(ends, state);
    // 21 - 29 is negative: no window after the second.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{30, 42}, {9, 21}}), back.windows);
    EXPECT_TRUE(back.directions[0]);
    EXPECT_EQ(-1, ends[0]);

    // Other formats and rows with both or neither end known are left alone.
    decoder.formatBits = oned::kCode128;
    back.windows.clear();
    stopRow.FindExpandedOtherEnd(ends, state);
    EXPECT_TRUE(back.windows.empty());
}

TEST(ScaleConfidenceByModuleSize, SmallModulesLowerTheConfidenceCumulatively) {
    QTX_CodeArea area(200, 20);
    area.moduleSize = 1.5f;
    QTXOnedDecoderBase decoder(nullptr, &area, nullptr, nullptr);
    decoder.formatBits = oned::kEan13;
    const int points[4] = {0, 1, 29, 1};
    VLRef<QTXOnedRowDecoder> row(new QTXOnedRowDecoder(&decoder, points, RunsOf({6, 6, 6, 6, 6})));
    row->startMatched = row->stopMatched = true;
    decoder.rows.push_back(row);
    const std::vector<int> modules{2, 2, 2, 2, 2};  // 30 samples over 10 modules: 3 px

    int c = 80;
    std::pair<float, float> r = decoder.ScaleConfidenceByModuleSize(&c, modules);
    EXPECT_EQ(64, c);  // d = 72, then 72 x 0.9
    EXPECT_FLOAT_EQ(0.9f, r.second);
    EXPECT_NEAR(64.8f, r.first, 1e-4f);
    c = 50;  // d = 40 (under 60 and under 4 px per module: scaled once more)
    r = decoder.ScaleConfidenceByModuleSize(&c, modules);
    EXPECT_NEAR(0.81f, r.second, 1e-6f);
    EXPECT_EQ(29, c);  // d = int(0.9 x int(50 x 0.81)) = 36, then int(36 x 0.81)

    QTXOnedDecoderBase code128(nullptr, &area, nullptr, nullptr);
    code128.formatBits = oned::kCode128;
    code128.confidenceFactor = 0.5f;
    c = 80;
    r = code128.ScaleConfidenceByModuleSize(&c, modules);
    EXPECT_EQ(40, c);
    EXPECT_FLOAT_EQ(100.0f, r.second);
    EXPECT_FLOAT_EQ(20.0f, r.first);
}

// An end unit whose outside space is narrower than the quiet zone (4 modules of 2 px)
// while more row lies beyond it is inside a longer code, unless that space lies
// outside the code area.
TEST(RowEnds, QuietZoneIsRequiredWithinTheArea) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = 0x100;
    decoder.minQuietZoneWidth = 4;
    for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 2.0f;
    const int points[4] = {0, 1, 59, 1};
    // Runs 0..9: bar 4, space 6, bar 2, space 4 | unit on runs 4..6 | space 8, bar 2, space 20.
    QTXOnedRowDecoder row(&decoder, points, RunsOf({4, 6, 2, 4, 2, 2, 2, 8, 2, 20}));
    OnedUnit start;
    start.firstRun = 4;
    start.lastRun = 6;
    EXPECT_TRUE(row.LacksQuietZone(start, true));  // R = 4 < Q = 8 < S = 16
    // From the stop side: R = 8 is not below Q.
    EXPECT_FALSE(row.LacksQuietZone(start, false));
    start.firstRun = 1;  // one run outside: nothing to judge
    EXPECT_FALSE(row.LacksQuietZone(start, true));

    // The narrow space lies outside the area: the area's cut, not the code's.
    QTX_CodeArea area(100, 10);
    const VLPoint_<int> corners[4] = {{20, 0}, {59, 0}, {59, 5}, {20, 5}};
    area.SetCorners(corners);
    decoder.codeArea = &area;
    start.firstRun = 4;
    EXPECT_FALSE(row.LacksQuietZone(start, true));
    const VLPoint_<int> wide[4] = {{0, 0}, {59, 0}, {59, 5}, {0, 5}};
    area.SetCorners(wide);
    EXPECT_TRUE(row.LacksQuietZone(start, true));
}
