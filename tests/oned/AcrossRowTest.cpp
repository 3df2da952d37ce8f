/*
 * Exercises the decoder's across-row stage on hand-built state: rows, units and the unit sequence
 * are filled in directly, then one step is called and its result compared. The steps covered are
 * voting on character values, grouping matching units of several rows into one, placing units in
 * the sequence, and refusing sequences whose widths or failed lines contradict them. Units in a
 * row hold run indices in firstRun and lastRun, while units in the sequence hold positions on a
 * code scale running to 10000 in the same fields. Tests that need decoder state set formatBits,
 * call ResetCodeState, and only then add rows and units.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Three runs splitting the code scale into thirds.
std::vector<ProbeLineRun> Thirds() {
    // The last run takes the rounding remainder, so 3333 + 3333 + 3334 covers the full 10000. The
    // start and width fields are on that code scale, while startSample and length count samples,
    // 300 in total.
    std::vector<ProbeLineRun> runs(3);
    for (int i = 0; i < 3; ++i) {
        runs[i].runIndex = i;
        runs[i].start = 3333 * i;
        runs[i].width = i == 2 ? 3334 : 3333;
        runs[i].startSample = 100 * i;
        runs[i].length = 100;
        runs[i].colour = i % 2 ? 0 : 255;
    }
    return runs;
}

// A working row whose one unit covers runs [first, last].
int AddRow(QTXOnedDecoder& d, int kind, int first, int last, int value, int score) {
    VLRef<QTXOnedRowDecoder> row = d.CreateRow(299, Thirds());
    // Drops whatever CreateRow put there, so the unit added below is the only one this row
    // carries.
    row->units.clear();
    const int id = d.AddOnedUnit();
    OnedUnit& u = d.Unit(id);
    u.kind = kind;
    u.firstRun = first;
    u.lastRun = last;
    u.score = score;
    u.candidates[0].value = value;
    u.candidates[0].score = score;
    u.candidates[0].rawScore = score;
    row->units.push_back(id);
    if (kind == kUnitStart) row->startUnit = id;
    // A row in both lists counts as a working row. The failed-line test at the end relies on the
    // difference: it puts its failed rows in the rows list alone.
    d.workingRows.push_back(row);
    d.rows.push_back(row);
    return id;
}

// The arguments are the summed score, the number of rows that agree and the number of rows that
// voted. The first two checks use the figures of the next test: 90 + 80 = 170 from two of three
// voters, and 85 from one of three.
TEST(CharacterVoting, TallyNormalisesByVotersAndAgreement) {
    EXPECT_EQ(46, QTXOnedDecoder::NormaliseVoteScore(170, 2, 3));
    EXPECT_EQ(18, QTXOnedDecoder::NormaliseVoteScore(85, 1, 3));
    // A lone voter keeps a third of its score.
    EXPECT_EQ(30, QTXOnedDecoder::NormaliseVoteScore(90, 1, 1));
}

TEST(CharacterVoting, RowsVoteAndABrokenRowIsLeftOut) {
    QTXOnedDecoder d(nullptr, nullptr);
    d.formatBits = oned::kCode128;
    d.ResetCodeState(false);
    AddRow(d, kUnitCharacter, 1, 1, 5, 90);
    AddRow(d, kUnitCharacter, 1, 1, 5, 80);
    AddRow(d, kUnitCharacter, 1, 1, 6, 85);
    // Its unit claims a run the row does not have: the row cannot vote.
    AddRow(d, kUnitCharacter, 1, 7, 7, 99);
    // This is the sequence unit to be voted on. Its span is on the code scale and lies over the
    // middle run (start 3333, width 3333), which is how it meets the row units that name the same
    // place as run 1.
    const int u = d.AddOnedUnit();
    d.Unit(u).kind = kUnitCharacter;
    d.Unit(u).firstRun = 3333;
    d.Unit(u).lastRun = 6666;
    d.unitSequence = {u};
    d.VoteCharactersAcrossRows();
    const OnedUnit& voted = d.Unit(u);
    EXPECT_EQ(5, voted.candidates[0].value);
    EXPECT_EQ(6, voted.candidates[1].value);
    // Only the values 5 and 6 were voted for, so the third candidate stays empty at -1. A vote
    // from the broken row would have added value 1 with a score of 99 and made four voters instead
    // of three.
    EXPECT_EQ(-1, voted.candidates[2].value);
    // 46 and 18 sharpened: the leader gains relative to the other.
    EXPECT_EQ(35, voted.candidates[0].score);
    // Both scores drop, from 46 to 35 and from 18 to 11, but the leader's advantage widens from
    // about 2.6 times to about 3.2 times.
    EXPECT_EQ(11, voted.candidates[1].score);
}

// With no rival score to compare against, sharpening must leave the score as it is instead of
// scaling it down.
TEST(CharacterVoting, SharpeningKeepsALoneCandidate) {
    OnedPattern c[3];
    c[0].score = 70;
    QTXOnedDecoder::SharpenCandidateScores(c);
    EXPECT_EQ(70, c[0].score);
}

// Three rows that agree on a start give a unit strong enough to skip the candidate stage: the call
// returns its id, marks it confirmed and puts it at the front of the sequence.
TEST(AcrossRowUnits, ThreeEanStartsAreConfirmedAtOnce) {
    QTXOnedDecoder d(nullptr, nullptr);
    d.formatBits = oned::kEan13;
    d.ResetCodeState(false);
    d.codeSpan = 300;
    std::vector<std::pair<int, int>> pairs;
    // The first of each pair is the row's index in workingRows, the second the id of the unit in
    // that row. AddRow appends one row per call, so r matches the index.
    for (int r = 0; r < 3; ++r) pairs.emplace_back(r, AddRow(d, kUnitStart, 0, 0, 0, 80));
    CandidateSlot slot;
    slot.slotNumber = 0;
    const int id = d.BuildAcrossRowUnit(slot, pairs);
    ASSERT_GE(id, 0);
    EXPECT_EQ(164, d.Unit(id).score);
    EXPECT_EQ(1, d.Unit(id).confirmState);
    EXPECT_EQ(id, d.unitSequence.front());
    EXPECT_EQ(0, d.Unit(id).firstRun);
    // The run index has been turned into an inclusive code-scale span: run 0 starts at 0 and is
    // 3333 wide, so it ends at 3332. The row units that went into the group are marked claimed.
    EXPECT_EQ(3332, d.Unit(id).lastRun);
    for (const auto& p : pairs) EXPECT_TRUE(d.Unit(p.second).claimed);
}

// Two rows reach 136 instead of 164, and the unit is not confirmed. The call returns -1, but the
// unit is kept as the best of its slot together with its two carriers, so -1 does not mean that
// nothing was built.
TEST(AcrossRowUnits, TwoCode128StartsStayACandidate) {
    QTXOnedDecoder d(nullptr, nullptr);
    d.formatBits = oned::kCode128;
    d.ResetCodeState(false);
    d.codeSpan = 300;
    std::vector<std::pair<int, int>> pairs;
    for (int r = 0; r < 2; ++r) pairs.emplace_back(r, AddRow(d, kUnitStart, 0, 0, 0, 80));
    CandidateSlot slot;
    slot.slotNumber = 0;
    EXPECT_EQ(-1, d.BuildAcrossRowUnit(slot, pairs));
    ASSERT_GE(d.slotBestUnit[0], 0);
    EXPECT_EQ(136, d.Unit(d.slotBestUnit[0]).score);
    EXPECT_EQ(2u, d.slotCarriers[0].size());
    // ResetCodeState leaves one entry in the sequence, standing for the still empty code. A size
    // of 1 therefore means nothing has been placed.
    EXPECT_EQ(1u, d.unitSequence.size());
}

// Both units cover the same run with the same score and differ only in value, 3 against 4, so the
// value alone keeps them apart. The sequence must stay at its single initial entry.
TEST(AcrossRowUnits, DifferentCharactersNeverGroup) {
    QTXOnedDecoder d(nullptr, nullptr);
    d.formatBits = oned::kCode39;
    d.ResetCodeState(false);
    std::vector<std::pair<int, int>> pairs;
    pairs.emplace_back(0, AddRow(d, kUnitCharacter, 1, 1, 3, 90));
    pairs.emplace_back(1, AddRow(d, kUnitCharacter, 1, 1, 4, 90));
    CandidateSlot none;
    EXPECT_EQ(-1, d.BuildAcrossRowUnit(none, pairs));
    EXPECT_EQ(1u, d.unitSequence.size());
}

// The merged flags pair up with the merges by index. The length counts the remaining gaps as well
// as the placed units: one character in the middle of an empty code gives 3, a gap on each side of
// it.
struct SequenceCase {
    const char* name;
    std::vector<std::array<int, 3>> merges;  // kind, start, end (score 116 each)
    std::vector<bool> merged;
    size_t length;
    bool complete;
};

TEST(UnitConfirmation, MergesIntoGapsAndRefusesDuplicates) {
    const SequenceCase cases[] = {
        {"start, characters, stop",
         {{kUnitStart, 0, 999}, {kUnitCharacter, 1000, 5999}, {kUnitCharacter, 6000, 8999}, {kUnitStop, 9000, 10000}},
         {true, true, true, true}, 4, true},
        // Ending within twice the tolerance of the gap's end overlaps it only in part.
        {"a character nearly filling the gap", {{kUnitStart, 0, 999}, {kUnitCharacter, 1000, 8999}}, {true, false}, 2,
         false},
        {"a second start", {{kUnitStart, 0, 999}, {kUnitStart, 0, 999}}, {true, false}, 2, false},
        {"the same place twice", {{kUnitCharacter, 3000, 3999}, {kUnitCharacter, 3005, 3995}}, {true, false}, 3, false},
        {"two units are not a code", {{kUnitStart, 0, 4999}, {kUnitStop, 5000, 10000}}, {true, true}, 2, false},
    };
    // The decoder is fresh for each case but shared by the merges within it, so every merge meets
    // the sequence its predecessors left. A refused merge must leave the length unchanged, as with
    // the second start, where one start and one gap remain.
    for (const SequenceCase& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        d.formatBits = oned::kCode128;
        d.ResetCodeState(false);
        for (size_t i = 0; i < c.merges.size(); ++i) {
            const int id = d.AddOnedUnit();
            d.Unit(id).kind = c.merges[i][0];
            d.Unit(id).firstRun = c.merges[i][1];
            d.Unit(id).lastRun = c.merges[i][2];
            d.Unit(id).score = 116;
            EXPECT_EQ(c.merged[i], d.ConfirmUnitsIntoSequence({id})) << c.name << " " << i;
        }
        EXPECT_EQ(c.length, d.unitSequence.size()) << c.name;
        EXPECT_EQ(c.complete, d.IsSequenceComplete()) << c.name;
    }
}

// Cases come in pairs on either side of a limit. For Code 128 the start shrinks from 1399 to 1300
// beside a stop of 999; for EAN-13 the second half shrinks from 1600 to 1400 beside a first half
// of 999.
TEST(UnitConfirmation, ProportionTest) {
    struct Case {
        int64_t format;
        std::vector<std::array<int, 3>> units;  // kind, start, end
        bool plausible;
    } cases[] = {
        {oned::kCode128, {{kUnitStart, 0, 1399}, {kUnitCharacter, 1400, 8999}, {kUnitStop, 9000, 9999}}, false},
        {oned::kCode128, {{kUnitStart, 0, 1300}, {kUnitCharacter, 1301, 8999}, {kUnitStop, 9000, 9999}}, true},
        {oned::kEan13, {{kUnitLeftHalf, 0, 999}, {kUnitLeftHalf, 1000, 2600}}, false},
        {oned::kEan13, {{kUnitLeftHalf, 0, 999}, {kUnitLeftHalf, 1000, 2400}}, true},
    };
    for (const Case& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        d.formatBits = c.format;
        d.ResetCodeState(false);
        // Removes the initial gap entry, so the check sees exactly the units listed in the case.
        d.unitSequence.clear();
        for (const auto& u : c.units) {
            const int id = d.AddOnedUnit();
            d.Unit(id).kind = u[0];
            d.Unit(id).firstRun = u[1];
            d.Unit(id).lastRun = u[2];
            d.unitSequence.push_back(id);
        }
        EXPECT_EQ(c.plausible, d.CheckSequenceProportions()) << c.format << " " << c.units[1][2];
    }
}

// An EAN/UPC decoder whose module is 2 px over a 1000 px span: 20 on the code scale.
void SetTwoPixelModule(QTXOnedDecoder& d, int64_t format) {
    d.formatBits = format;
    d.ResetCodeState(false);
    d.codeSpan = 1000;
    // Bars and spaces get the same width in every entry, so it makes no difference which of the
    // two a check reads. On the code scale, 2 px of 1000 is 2 * 10000 / 1000 = 20.
    for (QuarterWidths& q : d.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 2.0f;
}

// A working row whose runs have the given widths (code scale), carrying units
// {kind, first run, last run, claimed}.
void AddMeasuredRow(QTXOnedDecoder& d, const std::vector<int>& widths, const std::vector<std::array<int, 4>>& units) {
    // Starts are accumulated from the widths, which need not add up to 10000. Unlike AddRow, this
    // helper fills only workingRows.
    std::vector<ProbeLineRun> runs(widths.size());
    int at = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        runs[i].runIndex = static_cast<int>(i);
        runs[i].start = at;
        runs[i].width = widths[i];
        runs[i].colour = i % 2 ? 255 : 0;
        at += widths[i];
    }
    VLRef<QTXOnedRowDecoder> row = d.CreateRow(999, runs);
    row->units.clear();
    for (const auto& u : units) {
        const int id = d.AddOnedUnit();
        d.Unit(id).kind = u[0];
        d.Unit(id).firstRun = u[1];
        d.Unit(id).lastRun = u[2];
        d.Unit(id).claimed = static_cast<uint8_t>(u[3]);
        row->units.push_back(id);
    }
    d.workingRows.push_back(row);
}

// The module is measured on the claimed neighbours of the guard, not on the guard itself: their
// widths are summed and divided by their modules, 7 for a character, 3 for a start guard and 5 for
// a middle guard. Counting the unclaimed character of 280 would give (310 + 280) / 19, about 31,
// instead of 26.
TEST(UnitConfirmation, GuardModuleIsMeasuredOnTheRowsCarryingTheGuard) {
    QTXOnedDecoder d(nullptr, nullptr);
    SetTwoPixelModule(d, oned::kEan13);
    // Start guard (runs 0-2), a character of 7 modules in 210 (runs 3-6), a
    // middle guard of 5 modules in 100 (runs 7-11), an unclaimed character.
    AddMeasuredRow(d, {30, 30, 30, 60, 30, 90, 30, 20, 20, 20, 20, 20, 70, 70, 70, 70},
                   {{kUnitStart, 0, 2, 1}, {kUnitCharacter, 3, 6, 1}, {kUnitMiddleGuard, 7, 11, 1},
                    {kUnitCharacter, 12, 15, 0}});
    // No claimed start guard: this row's units do not count for the start side.
    AddMeasuredRow(d, {500, 500, 500, 500}, {{kUnitStart, 0, 2, 0}, {kUnitCharacter, 3, 3, 1}});
    EXPECT_EQ(26, d.AverageModuleWidthOfKind(kUnitStart));  // (210 + 100) / 12
    EXPECT_EQ(30, d.AverageModuleWidthOfKind(kUnitMiddleGuard));  // (90 + 210) / 10
    EXPECT_EQ(-1, d.AverageModuleWidthOfKind(kUnitStop));         // no row carries one
    // A character is not a guard, so there is no result even though rows carry claimed ones. The
    // same holds below once the format is no longer an EAN/UPC one.
    EXPECT_EQ(-1, d.AverageModuleWidthOfKind(kUnitCharacter));
    d.formatBits = oned::kCode128;
    EXPECT_EQ(-1, d.AverageModuleWidthOfKind(kUnitStart));
}

// Widths sit on a limit or one above it. A middle guard may take eight modules: 160 at the
// statistical module of 20, or 240 when a row carrying the guard measures 30.
TEST(UnitConfirmation, EanGuardsAreCheckedAgainstTheModuleSize) {
    struct Case {
        int64_t format;
        int guardKind;
        int guardWidth;  // code scale; one module is 20
        bool measuredRow;  // a row carrying the guard with a module of 30 beside it
        bool plausible;
        int codeSpan = 1000;
    } cases[] = {
        {oned::kEan13, kUnitStart, 100, false, true},   // five modules: nothing to measure
        {oned::kEan13, kUnitStart, 101, false, false},  // wider and no row to measure it on
        {oned::kEan13, kUnitStart, 150, true, true},    // five modules of the rows carrying it
        {oned::kEan13, kUnitStart, 151, true, false},
        {oned::kEan13, kUnitMiddleGuard, 160, false, true},
        {oned::kEan13, kUnitMiddleGuard, 240, true, true},
        {oned::kEan13, kUnitMiddleGuard, 241, true, false},
        {oned::kEan8, kUnitStop, 100, false, true},     // the last stop guard: five modules at most
        {oned::kEan8, kUnitStop, 101, true, false},     // whatever the rows measure
        {oned::kUpcE, kUnitStop, 180, false, true},     // nine modules
        {oned::kUpcE, kUnitStop, 181, true, false},
        {oned::kEan13, kUnitStop, 400, false, true},    // the EAN-13 stop guard ends the sequence unchecked
        {oned::kEan8, kUnitStop, 400, false, true, -1}, // no span known: no module to bound it by
        {oned::kEan13, kUnitStart, 151, true, false, -1},  // the rows still measure the guard
        {oned::kEan13, kUnitStart, 150, true, true, -1},
    };
    for (const Case& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        SetTwoPixelModule(d, c.format);
        d.codeSpan = c.codeSpan;
        // The character beside the guard is 60 + 30 + 90 + 30 = 210 wide, which over 7 modules
        // gives the measured module of 30.
        if (c.measuredRow)
            AddMeasuredRow(d, {10, 10, 10, 60, 30, 90, 30}, {{c.guardKind, 0, 2, 1}, {kUnitCharacter, 3, 6, 1}});
        d.unitSequence.clear();
        // The guard first (or last for a stop guard), beside a character of 7 modules.
        const bool last = c.guardKind == kUnitStop;
        std::vector<std::array<int, 2>> spans;
        // A span's width is its end minus its start, so the character is 139 wide and the guard
        // exactly guardWidth.
        if (last) spans = {{1000, 1139}, {1140, 1140 + c.guardWidth}};
        else spans = {{1000, 1000 + c.guardWidth}, {2000, 2139}};
        for (size_t i = 0; i < 2; ++i) {
            const int id = d.AddOnedUnit();
            // Picks the guard's position: index 1 when it is a stop guard, index 0 otherwise. The
            // other unit becomes the character.
            d.Unit(id).kind = (i == 1) == last ? c.guardKind : kUnitCharacter;
            d.Unit(id).firstRun = spans[i][0];
            d.Unit(id).lastRun = spans[i][1];
            d.unitSequence.push_back(id);
        }
        EXPECT_EQ(c.plausible, d.CheckSequenceProportions()) << c.format << " kind " << c.guardKind << " width "
                                                             << c.guardWidth;
    }
}

// Four of the five widths are 100, so the median is 100 whatever the fifth is. The limit is
// inclusive: 130 is rejected and 129 passes.
TEST(Code128Widths, ACharacterModuleOfOnePointThreeTimesTheMedianIsRejected) {
    const struct {
        int widest;
        bool rejected;
    } cases[] = {{130, true}, {129, false}, {100, false}};
    for (const auto& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        d.formatBits = oned::kCode128;
        d.ResetCodeState(false);
        d.unitSequence.clear();
        for (int w : {100, 100, 100, 100, c.widest}) {
            const int id = d.AddOnedUnit();
            d.Unit(id).candidates[0].moduleWidth = w;
            d.unitSequence.push_back(id);
        }
        EXPECT_EQ(c.rejected, d.CheckCode128CharacterWidths()) << c.widest;
    }
}

// Texts are compared position by position. In the first case three failed lines read 21 and 41
// where two working rows read 20 and 40, so two characters are outread and the text is refused. In
// the third, only 21 is outread, but a working row reads it too, which is enough. A tie of two
// against two refuses nothing.
TEST(Code128FailedLines, RefuseATextOnlyWhereTheyOutreadItsRows) {
    // Characters of the voted text, of the working rows and of rows whose line failed its text.
    using Line = std::vector<int>;
    const Line text = {10, 20, 30, 40};
    const struct {
        const char* what;
        std::vector<Line> working, failed;
        int64_t format;
        bool refused;
    } cases[] = {
        {"two misreads cancelling in the working rows", {text, text},
         {{10, 21, 30, 41}, {10, 21, 30, 41}, {10, 21, 30, 41}}, oned::kCode128, true},
        {"one character outread: a shared misread is why those lines failed", {text, text},
         {{10, 21, 30, 40}, {10, 21, 30, 40}, {10, 21, 30, 40}}, oned::kCode128, false},
        {"one character outread where a working row reads it too", {text, text, {10, 21, 30, 40}},
         {{10, 21, 30, 40}, {10, 21, 30, 40}}, oned::kCode128, true},
        {"as many failed lines as working rows", {text, text}, {{10, 21, 30, 41}, {10, 21, 30, 41}},
         oned::kCode128, false},
        {"failed lines scattered over other characters", {text},
         {{10, 21, 30, 41}, {10, 22, 30, 42}, {10, 23, 30, 43}}, oned::kCode128, false},
        {"failed lines of another length", {text},
         {{10, 21, 30, 41, 50}, {10, 21, 30, 41, 50}, {10, 21, 30, 41, 50}}, oned::kCode128, false},
        {"another symbology", {text}, {{10, 21, 30, 41}, {10, 21, 30, 41}, {10, 21, 30, 41}}, oned::kCode93,
         false},
    };
    for (const auto& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        d.formatBits = c.format;
        d.ResetCodeState(false);
        auto addUnit = [&](int kind, int value) {
            const int id = d.AddOnedUnit();
            d.Unit(id).kind = kind;
            d.Unit(id).candidates[0].value = value;
            d.Unit(id).candidates[0].score = 90;
            return id;
        };
        // Each call creates new units, so the voted text and the rows never share ids even when
        // their characters are equal.
        auto unitsOf = [&](const Line& line) {
            std::vector<int32_t> ids = {addUnit(kUnitStart, 104)};
            for (int v : line) ids.push_back(addUnit(kUnitCharacter, v));
            ids.push_back(addUnit(kUnitStop, 106));
            return ids;
        };
        d.unitSequence = unitsOf(text);
        for (const Line& line : c.working) {
            VLRef<QTXOnedRowDecoder> row = d.CreateRow(299, Thirds());
            row->units = unitsOf(line);
            d.workingRows.push_back(row);
            d.rows.push_back(row);
        }
        // A failed row carries no units and is missing from workingRows; its reading survives only
        // in failedLineValues, which holds the characters without the start and stop.
        for (const Line& line : c.failed) {
            VLRef<QTXOnedRowDecoder> row = d.CreateRow(299, Thirds());
            row->units.clear();
            row->failedLineValues.assign(line.begin(), line.end());
            d.rows.push_back(row);
        }
        EXPECT_EQ(c.refused, d.RefutedByFailedRows()) << c.what;
    }
}

}  // namespace
