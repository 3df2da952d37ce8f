/*
 * Tests how a row of runs is cut into characters and how the resulting units are kept in a row.
 * DecodeContinuousCharacters moves a window over the runs, asks a fragment decoder for each
 * character, adjusts the score and appends unit ids to a list. A scripted decoder supplies the
 * scores, so the results depend on the window and score handling and not on real bar patterns.
 * Further tests cover the widths measured from subpixel edges, the attaching of units to a row and
 * the run ranges searched for a code's ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Hands out characters with scripted scores (the second digit of a pair gets the next score too).
class ScriptedDecoder : public QTXIFragmentDecoder {
public:
    explicit ScriptedDecoder(std::vector<int> s, bool pairs = false) : scores(std::move(s)), pairs(pairs) {}
    // The window contents are ignored; each call simply uses up the next score. Once the scores
    // run out it returns false, which is how a test makes a position yield no character. The pair
    // unit gets a score but no kind, so any kind a test finds on it was set by the calling code.
    bool DecodeCharacter(FragmentDecodeContext*, const int*, int*, bool*, bool*, int*, OnedUnit& unit,
                         OnedUnit& pair) const override {
        if (next >= scores.size()) return false;
        unit.kind = kUnitCharacter;
        // The score goes into both the unit and its first candidate, so the two agree before the
        // calling code adjusts them.
        unit.score = unit.candidates[0].score = scores[next++];
        unit.candidates[0].value = 1;
        if (pairs && next < scores.size()) pair.score = pair.candidates[0].score = scores[next++];
        return true;
    }
    bool DecodeCharacterByPattern(FragmentDecodeContext*, std::vector<OnedPattern>&, std::vector<OnedPattern>&,
                                  OnedPattern&, int*, const int*, int, const int*, int, bool*) const override {
        return false;
    }
    void GetSymbologyDescriptor(OnedSymbologyDescriptor&, bool) const override {}
    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern&, bool) const override {}

    std::vector<int> scores;
    bool pairs;
    // Mutable because DecodeCharacter is const yet has to advance through the script. An instance
    // therefore remembers its place, and a second decoding call continues where the first stopped.
    mutable size_t next = 0;
};

// Runs lie end to end, each 10 wide, with dark runs at even indexes. Run 3, for instance, starts
// at 30 and is light.
std::vector<ProbeLineRun> EvenRuns(int count) {
    std::vector<ProbeLineRun> runs;
    for (int i = 0; i < count; ++i) {
        ProbeLineRun r{};
        r.runIndex = i;
        r.length = 10;
        r.width = 10;
        r.start = 10 * i;
        r.firstX = 10 * i;
        r.colour = i % 2 == 0 ? 0 : 255;
        runs.push_back(r);
    }
    return runs;
}

// Bundles everything a decoding call needs. ctx points at the other members, so a Fixture must
// stay where it was built: a copy's ctx would still point into the original. The same pointers let
// a test change state or descriptor after construction and have the next call see it.
struct Fixture {
    QTXOnedDecoderBase decoder{nullptr, nullptr, nullptr};
    std::vector<ProbeLineRun> runs;
    OnedSymbologyDescriptor descriptor;
    FragmentDecodeState state;
    FragmentDecodeContext ctx;
    Fixture(int64_t format, int runCount, int elements) : runs(EvenRuns(runCount)) {
        decoder.formatBits = format;
        descriptor.elementsPerCharacter = elements;
        state.narrowWidth = 10;
        state.wideWidth = 30;
        ctx.decoder = &decoder;
        ctx.runs = &runs;
        ctx.descriptor = &descriptor;
        ctx.state = &state;
    }
};

}  // namespace

// A character loses a tenth of what its predecessor's final score lacked to 100. The first keeps
// 100, so the second keeps 80; that lacks 20, so the third drops from 80 to 78. The fourth starts
// at -5 and loses another 2.2, and a score below zero turns the unit into a gap. It still covers
// its window, runs 18 to 23, the last of four windows of six runs.
TEST(ContinuousDecoding, ScoresCarryATenthOfThePreviousShortfall) {
    Fixture f(oned::kCode128, 24, 6);
    ScriptedDecoder scripted({100, 80, 80, -5});
    std::vector<int> ids;
    ASSERT_TRUE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 23, ids, 1, -1, true));
    ASSERT_EQ(4u, ids.size());
    EXPECT_EQ(100, f.decoder.Unit(ids[0]).score);
    EXPECT_EQ(80, f.decoder.Unit(ids[1]).score);
    EXPECT_EQ(78, f.decoder.Unit(ids[2]).score);
    EXPECT_EQ(kUnitCharacter, f.decoder.Unit(ids[2]).kind);
    EXPECT_EQ(kUnitGap, f.decoder.Unit(ids[3]).kind);  // -5 - 2.2: below 0
    EXPECT_EQ(18, f.decoder.Unit(ids[3]).firstRun);
    EXPECT_EQ(23, f.decoder.Unit(ids[3]).lastRun);
}

TEST(ContinuousDecoding, WindowsLimitsAndPairs) {
    {
        Fixture f(oned::kCode128, 24, 6);
        ScriptedDecoder scripted({90, 90, 90});
        std::vector<int> ids;
        EXPECT_TRUE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 23, ids, 1, -1, false));
        EXPECT_EQ(1u, ids.size());  // no continuing: one character
        ids.clear();
        // Runs 0 to 4 are five runs, one short of a six-element character. The next range starts
        // at 30, past the end of the 24 runs. Both must return false without reading outside the
        // list.
        EXPECT_FALSE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 4, ids, 1, -1, true));
        EXPECT_FALSE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 30, 40, ids, 1, -1, true));
    }
    {
        // Code 39 backwards: windows skip the space after each character and the unit takes it in.
        Fixture f(oned::kCode39, 21, 9);
        ScriptedDecoder scripted({90, 90});
        std::vector<int> ids;
        // Step -1 starts from the end of the range. The first character's nine elements are runs
        // 12 to 20, and the space at run 11 is added to its unit. The second takes runs 2 to 10
        // plus the space at run 1, which leaves run 0 over.
        ASSERT_TRUE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 20, ids, -1, -1, true));
        ASSERT_EQ(2u, ids.size());
        EXPECT_EQ(11, f.decoder.Unit(ids[0]).firstRun);
        EXPECT_EQ(20, f.decoder.Unit(ids[0]).lastRun);
        EXPECT_EQ(1, f.decoder.Unit(ids[1]).firstRun);
        EXPECT_EQ(10, f.decoder.Unit(ids[1]).lastRun);
        f.state.wideWidth = -1;  // two widths unknown: nothing is read
        EXPECT_FALSE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 20, ids, 1, -1, true));
    }
    {
        // An Interleaved 2 of 5 pair: both digits get the mean less the carried penalty.
        Fixture f(oned::kItf, 10, 5);
        ScriptedDecoder scripted({90, 70}, true);
        std::vector<int> ids;
        // The pair uses all ten runs, five bars interleaved with five spaces. Its scores average
        // (90 + 70) / 2 = 80, and no penalty is carried because nothing precedes it. The first id
        // is the bar digit and the second the space digit.
        ASSERT_TRUE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 9, ids, 1, -1, true));
        ASSERT_EQ(2u, ids.size());
        EXPECT_EQ(80, f.decoder.Unit(ids[0]).score);
        EXPECT_EQ(80, f.decoder.Unit(ids[1]).score);
        EXPECT_EQ(kUnitItfBar, f.decoder.Unit(ids[0]).kind);
        EXPECT_EQ(kUnitItfSpace, f.decoder.Unit(ids[1]).kind);
    }
}

// Characters are decoded into new units; a position that gives none (a
// single character or an Interleaved 2 of 5 pair) leaves no unit behind.
// Edge spans of 0 are skipped: the later widths move up and the window's tail
// reads 0, never what an earlier window left in the buffer.
TEST(ContinuousDecoding, WindowEdgeWidthsSkipEmptySpansAndZeroTheTail) {
    std::vector<SubpixelEdge> edges;
    float x = 0.0f;
    for (float length : {2.0f, 1.0f, 0.0f, 3.0f, 1.0f, 2.0f, 4.0f}) {
        SubpixelEdge e;
        e.start = x;
        // Each edge starts where the one before ended, so the spans are 2, 1, 0, 3, 1, 2 and 4
        // pixels without holes.
        e.end = x += length;
        edges.push_back(e);
    }
    int out[7];
    // The filler -7 is no possible width, so a slot that the call failed to write would show up in
    // the comparison.
    std::fill(out, out + 7, -7);
    int tenths = -1;
    // Widths come out in tenths of a pixel. Spans 2, 1, 0 and 3 give 20, 10 and 30, and the fourth
    // slot is cleared to 0. Without pair spans the tenths output is left untouched, hence the -1
    // below.
    WindowEdgeWidths(edges, 0, 3, 4, false, false, out, &tenths);
    EXPECT_EQ((std::vector<int>{20, 10, 30, 0}), std::vector<int>(out, out + 4));
    EXPECT_EQ(-1, tenths);
    std::fill(out, out + 7, -7);
    WindowEdgeWidths(edges, 0, 3, 4, false, true, out, &tenths);  // from the list's end: 4, 2, 1, 3
    EXPECT_EQ((std::vector<int>{40, 20, 10, 30}), std::vector<int>(out, out + 4));
    // Code 128 pair spans over runs 1..6: 1+0 = 1, 0+3, 3+1, 1+2, 2+4; character 11 px, one module.
    std::fill(out, out + 7, -7);
    // In pair mode an empty span is not skipped but added to its neighbours. Six runs give only
    // five sums, so the sixth slot is 0. The spans total 11 pixels over the 11 modules of a Code
    // 128 character, which makes one module 10 tenths.
    WindowEdgeWidths(edges, 1, 6, 6, true, false, out, &tenths);
    EXPECT_EQ((std::vector<int>{10, 30, 40, 30, 60, 0}), std::vector<int>(out, out + 6));
    EXPECT_EQ(10, tenths);
}

// The script holds two scores but the 24 runs have room for more characters, so the last attempt
// fails after decoding has begun. Units made for that attempt must be taken back, both for a
// single character and for a pair. Otherwise unitCount and the units list would hold entries that
// no id list mentions.
TEST(ContinuousDecoding, APositionWithoutACharacterLeavesNoUnit) {
    for (const int64_t format : {oned::kCode128, oned::kItf}) {
        Fixture f(format, 24, format == oned::kItf ? 5 : 6);
        ScriptedDecoder scripted({90, 90}, format == oned::kItf);
        std::vector<int> ids;
        ASSERT_TRUE(DecodeContinuousCharacters(&scripted, &f.ctx, false, 0, 23, ids, 1, -1, true)) << format;
        const size_t expected = 2;  // two characters, or one pair
        ASSERT_EQ(expected, ids.size()) << format;
        EXPECT_EQ(static_cast<int>(expected), f.decoder.unitCount) << format;
        EXPECT_EQ(expected, f.decoder.units.size()) << format;
        EXPECT_EQ(ids.back(), f.decoder.unitCount - 1) << format;
        // The next unit made takes the following id.
        const int nextId = f.decoder.unitCount;
        EXPECT_EQ(nextId, f.decoder.AddOnedUnit()) << format;
    }
}

// A new row has a single unit, and attaching cuts the new unit's runs out of the gap that covers
// them. Ids refer to units stored in the decoder, so the gaps left on either side are decoder
// units too. A second start or stop is refused. After both ends are attached nothing precedes the
// start or follows the stop, so runs 0 and 19 belong to no unit.
TEST(RowUnits, AttachKeepsAPartitionWithOneStartAndOneStop) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    const int points[4] = {0, 0, 199, 0};
    QTXOnedRowDecoder row(&decoder, points, EvenRuns(20));
    ASSERT_EQ(1u, row.units.size());
    auto make = [&](int kind, int first, int last) {
        const int id = decoder.AddOnedUnit();
        decoder.Unit(id).kind = kind;
        decoder.Unit(id).firstRun = first;
        decoder.Unit(id).lastRun = last;
        decoder.Unit(id).score = 50;
        return id;
    };
    const int start = make(kUnitStart, 1, 3);
    EXPECT_TRUE(row.AttachEndUnit(&decoder, start));
    EXPECT_FALSE(row.AttachEndUnit(&decoder, make(kUnitStart, 1, 3)));
    const int character = make(kUnitCharacter, 8, 11);
    EXPECT_TRUE(row.AttachEndUnit(&decoder, character));
    const int stop = make(kUnitStop, 16, 18);
    EXPECT_TRUE(row.AttachEndUnit(&decoder, stop));
    EXPECT_FALSE(row.AttachEndUnit(&decoder, make(kUnitStop, 16, 18)));
    // start, gap 4-7, character, gap 12-15, stop
    ASSERT_EQ(5u, row.units.size());
    EXPECT_EQ(start, row.units[0]);
    EXPECT_EQ(kUnitGap, decoder.Unit(row.units[1]).kind);
    EXPECT_EQ(4, decoder.Unit(row.units[1]).firstRun);
    EXPECT_EQ(7, decoder.Unit(row.units[1]).lastRun);
    EXPECT_EQ(character, row.units[2]);
    EXPECT_EQ(12, decoder.Unit(row.units[3]).firstRun);
    EXPECT_EQ(15, decoder.Unit(row.units[3]).lastRun);
    EXPECT_EQ(stop, row.units[4]);
    // A same-kind unit over a decoded one only passes its score on.
    const int again = make(kUnitCharacter, 8, 11);
    decoder.Unit(again).score = 66;
    // False means that the unit was not placed, yet the call still has an effect: the character
    // already there goes from score 50 to 66.
    EXPECT_FALSE(row.AttachEndUnit(&decoder, again));
    EXPECT_EQ(66, decoder.Unit(character).score);
    // An id that the decoder has never given out is refused.
    EXPECT_FALSE(row.AttachEndUnit(&decoder, 9999));
}

TEST(RowUnits, EndSearchRanges) {
    const QTXIFragmentDecoder& base = Code128FragmentDecoder();
    std::vector<ProbeLineRun> runs = EvenRuns(40);
    // Only the starts are spread out, to 250 apart; length and width stay at 10.
    for (size_t i = 0; i < runs.size(); ++i) runs[i].start = static_cast<int>(i) * 250;  // 0..9750
    // The result is a pair of first and last run index. Two runs are too few to hold an end, and
    // -1, -1 reports that there is no range. The boolean selects the front of the row (runs 0 to
    // 11) or its back (runs 29 to 39).
    EXPECT_EQ(std::make_pair(-1, -1), base.GetEndSearchRange(runs, 0, 1, true, oned::kCode128, 4));
    EXPECT_EQ(std::make_pair(0, 11), base.GetEndSearchRange(runs, 0, 39, true, oned::kCode128, 4));
    EXPECT_EQ(std::make_pair(29, 39), base.GetEndSearchRange(runs, 0, 39, false, oned::kCode128, 4));
    // Code 39 reaches at least ten runs in and eight from the end.
    EXPECT_EQ(std::make_pair(0, 11), Code39FragmentDecoder().GetEndSearchRange(runs, 0, 39, true, 1, 4));
    EXPECT_EQ(std::make_pair(-1, -1), Code39FragmentDecoder().GetEndSearchRange(runs, 0, 1, true, 1, 4));
}
