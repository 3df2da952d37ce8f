#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "matrix/Result.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

// A row of n runs 100 samples long on the code scale (each 10000 / n wide).
VLRef<QTXOnedRowDecoder> EvenRow(QTXOnedDecoder& d, int n) {
    std::vector<ProbeLineRun> runs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ProbeLineRun& r = runs[static_cast<size_t>(i)];
        r.runIndex = i;
        r.length = 100;
        r.startSample = 100 * i;
        r.start = 10000 * i / n;
        r.width = 10000 / n;
        r.colour = i % 2 ? 255 : 0;
    }
    VLRef<QTXOnedRowDecoder> row = d.CreateRow(100 * n - 1, runs);
    row->units.clear();
    row->firstRun = 0;
    row->lastRun = n - 1;
    return row;
}

int RowUnit(QTXOnedDecoder& d, QTXOnedRowDecoder& row, int kind, int first, int last, int value = -1) {
    const int id = d.AddOnedUnit();
    OnedUnit& u = d.Unit(id);
    u.kind = kind;
    u.firstRun = first;
    u.lastRun = last;
    u.score = 90;
    u.candidates[0].value = value;
    u.candidates[0].score = 90;
    row.units.push_back(id);
    if (kind == kUnitStart) row.startUnit = id;
    if (kind == kUnitStop) row.stopUnit = id;
    return id;
}

int AcrossUnit(QTXOnedDecoder& d, int kind, int start, int end, int value = -1) {
    const int id = d.AddOnedUnit();
    d.Unit(id).kind = kind;
    d.Unit(id).firstRun = start;
    d.Unit(id).lastRun = end;
    d.Unit(id).candidates[0].value = value;
    d.Unit(id).candidates[0].score = 90;
    return id;
}

CandidateSlot Slot(int unit, int forward, int number) {
    CandidateSlot s;
    s.unit = unit;
    s.forward = forward;
    s.slotNumber = number;
    s.hint = 0;
    return s;
}

QTXOnedDecoder& Fresh(QTXOnedDecoder& d, int64_t format) {
    d.formatBits = format;
    d.ResetCodeState(false);
    return d;
}

// A fresh Code 128 decoder with one working row of n even runs; a code span
// other than -1 is set before the row is made.
VLRef<QTXOnedRowDecoder> OneWorkingRow(QTXOnedDecoder& d, int n, int codeSpan = -1) {
    Fresh(d, oned::kCode128);
    if (codeSpan >= 0) d.codeSpan = codeSpan;
    VLRef<QTXOnedRowDecoder> row = EvenRow(d, n);
    d.workingRows.push_back(row);
    return row;
}

// Confirms a start and a stop unit over the given code-scale spans, puts them in
// slots 0 and 3 and chains the characters between them.
void ChainBetween(QTXOnedDecoder& d, int startEnd, int stopStart) {
    const int start = AcrossUnit(d, kUnitStart, 0, startEnd);
    const int stop = AcrossUnit(d, kUnitStop, stopStart, 10000);
    d.Unit(start).score = d.Unit(stop).score = 116;
    ASSERT_TRUE(d.ConfirmUnitsIntoSequence({start}));
    ASSERT_TRUE(d.ConfirmUnitsIntoSequence({stop}));
    d.candidateSlots[0] = Slot(start, 1, 0);
    d.candidateSlots[3] = Slot(stop, 0, 3);
    d.ChainUnits(d.candidateSlots[0], d.candidateSlots[3]);
}

TEST(CandidateSlots, InnerElementAndStep) {
    QTXOnedDecoder d(nullptr, nullptr);
    Fresh(d, oned::kCode128);
    VLRef<QTXOnedRowDecoder> row = EvenRow(d, 20);
    row->firstRun = 2;
    row->lastRun = 17;
    const int start = RowUnit(d, *row, kUnitStart, 2, 7);
    const int stop = RowUnit(d, *row, kUnitStop, 12, 17);
    row->slotUnit[0] = start;
    row->slotUnit[3] = stop;
    EXPECT_EQ(8, d.GetInnerElementIndex(Slot(start, 1, 0), *row));
    EXPECT_EQ(11, d.GetInnerElementIndex(Slot(stop, 0, 3), *row));
    EXPECT_EQ(-1, d.GetInnerElementIndex(Slot(start, 1, 1), *row));
    int to = 0;
    EXPECT_FALSE(d.StepElementIndex(*row, 8, &to, 6, Slot(start, 1, 0)));
    EXPECT_EQ(13, to);
    EXPECT_TRUE(d.StepElementIndex(*row, 13, &to, 6, Slot(start, 1, 0)));  // past element 17
    EXPECT_FALSE(d.StepElementIndex(*row, 11, &to, 6, Slot(stop, 0, 3)));
    EXPECT_EQ(6, to);
    EXPECT_TRUE(d.StepElementIndex(*row, 6, &to, 6, Slot(stop, 0, 3)));  // before element 2
}

TEST(CandidateSlots, RowUnitsTakeTheAcrossRowPositions) {
    // Across-row unit 1000..1600 carried by a row unit over runs 2..4 (samples 200..499).
    const struct {
        int mode;
        std::array<int, 3> starts;
        std::array<int, 3> widths;
    } cases[] = {
        {-1, {1000, 1201, 1401}, {201, 201, 201}},  // every element, span / (samples - 1)
        {1, {2000, 3000, 1400}, {1000, 1000, 200}},  // only the last element, span / samples
        {0, {1000, 3000, 4000}, {200, 1000, 1000}},  // only the first element, at the unit's start
    };
    for (const auto& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, 10);
        const int u = RowUnit(d, *row, kUnitCharacter, 2, 4);
        const int c1 = AcrossUnit(d, kUnitCharacter, 1000, 1600);
        d.MapUnitToCodePositions(c1, {0, u}, c.mode);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(c.starts[k], row->runs[2 + k].start) << c.mode << " " << k;
            EXPECT_EQ(c.widths[k], row->runs[2 + k].width) << c.mode << " " << k;
        }
        EXPECT_TRUE(row->matched);
        EXPECT_FALSE(row->startMatched);
    }
}

TEST(CandidateSlots, AStartGuardIsVerifiedOnlyAtItsPlace) {
    // Start candidate 0..2999; a row start at 0..2999 agrees, one at 1000..3999 (off by 1000 > 600) does not.
    for (int offset : {0, 1}) {
        QTXOnedDecoder d(nullptr, nullptr);
        VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, 10);
        const int rowStart = RowUnit(d, *row, kUnitStart, offset, offset + 2);
        const int start = AcrossUnit(d, kUnitStart, 0, 2999);
        d.candidateSlots[0] = Slot(start, 1, 0);
        const bool ok = d.VerifyCandidateOnRow(d.candidateSlots[0], *row, 0);
        EXPECT_EQ(offset == 0, ok) << offset;
        EXPECT_EQ(offset == 0 ? rowStart : -1, row->slotUnit[0]);
        EXPECT_EQ(offset == 0, row->startMatched);
    }
}

TEST(CandidateSlots, TheNewestRowRechecksTheFilledSlots) {
    QTXOnedDecoder d(nullptr, nullptr);
    VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, 10);
    RowUnit(d, *row, kUnitStart, 0, 2);
    RowUnit(d, *row, kUnitStop, 7, 9);
    d.candidateSlots[0] = Slot(AcrossUnit(d, kUnitStart, 0, 2999), 1, 0);
    d.candidateSlots[3] = Slot(AcrossUnit(d, kUnitStop, 7000, 9999), 0, 3);
    row->slotState[0] = row->slotState[3] = 5;
    // Pair mode with the right pair done leaves the stop slot alone.
    EXPECT_TRUE(d.RecheckStartStopCandidates(true, false, true));
    EXPECT_EQ(-2, row->slotState[0]);
    EXPECT_EQ(5, row->slotState[3]);
    EXPECT_TRUE(row->startMatched);
    EXPECT_FALSE(row->stopMatched);
}

TEST(CandidateSlots, OnlyStrongSlotCandidatesAreConfirmed) {
    for (int score : {79, 80}) {
        QTXOnedDecoder d(nullptr, nullptr);
        VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, 10, 300);
        const int carried = RowUnit(d, *row, kUnitStop, 7, 9);
        const int x = AcrossUnit(d, kUnitStop, 7000, 10000);
        d.Unit(x).score = score;
        d.slotBestUnit[3] = x;
        d.slotCarriers[3] = {{0, carried}};
        EXPECT_EQ(score == 80, d.ConfirmStrongCandidates()) << score;
        EXPECT_EQ(score == 80 ? x : -1, d.candidateSlots[3].unit) << score;
        if (score == 80) {
            EXPECT_EQ(0, d.candidateSlots[3].forward);
            EXPECT_EQ(-1, d.slotBestUnit[3]);
            EXPECT_EQ(carried, row->slotUnit[3]);
            EXPECT_TRUE(d.Unit(carried).claimed);
            EXPECT_EQ(x, d.unitSequence.back());
        } else {
            EXPECT_EQ(x, d.slotBestUnit[3]);  // a weak candidate stays
        }
    }
}

TEST(Chaining, AdjacentSlotsWithinTwoModules) {
    QTXOnedDecoder d(nullptr, nullptr);
    Fresh(d, oned::kCode128);
    d.widthStats[0].values[kBarModule] = 2.0f;  // mean module width 2 px
    d.codeSpan = 200;                            // tolerance trunc(2 * 2 * 10000 / 200) = 200
    const int left = AcrossUnit(d, kUnitStart, 0, 1000);
    for (const auto& c : std::vector<std::pair<int, bool>>{{1199, true}, {1200, false}}) {
        const int right = AcrossUnit(d, kUnitCharacter, c.first, c.first + 500);
        EXPECT_EQ(c.second, d.AreSlotsAdjacent(Slot(left, 1, 0), Slot(right, 0, 3))) << c.first;
    }
    EXPECT_FALSE(d.AreSlotsAdjacent(Slot(left, 1, 0), Slot(-1, 0, 3)));
    d.codeSpan = -1;  // unknown span
    EXPECT_FALSE(d.AreSlotsAdjacent(Slot(left, 1, 0), Slot(left, 0, 3)));
}

TEST(Chaining, RowsWithoutRoomOrWithOneCharacterOfRoom) {
    // Code 128 (6 elements a character): start over runs 0..5, stop over s..s+6.
    const struct {
        int stopFirst;
        bool answers;
    } cases[] = {{12, true}, {11, false}, {8, false}};
    for (const auto& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, c.stopFirst + 7, 1000);
        const int start = RowUnit(d, *row, kUnitStart, 0, 5);
        const int character = c.stopFirst == 12 ? RowUnit(d, *row, kUnitCharacter, 6, 11, 33) : -1;
        const int stop = RowUnit(d, *row, kUnitStop, c.stopFirst, c.stopFirst + 6);
        row->slotUnit[0] = start;
        row->slotUnit[3] = stop;
        const CandidateSlot left = Slot(AcrossUnit(d, kUnitStart, 0, 3000), 1, 0);
        const CandidateSlot right = Slot(AcrossUnit(d, kUnitStop, 6000, 10000), 0, 3);
        int out[4];
        EXPECT_EQ(c.answers, d.ChainStepInRow(*row, left, right, out)) << c.stopFirst;
        if (c.answers) {
            // Exactly one character between the ends: the left answer closes the gap from the right too.
            EXPECT_EQ(character, out[0]);
            EXPECT_EQ(character, out[1]);
            EXPECT_EQ(character, row->slotState[0]);
            EXPECT_EQ(character, row->slotState[3]);
        } else {
            EXPECT_EQ(-1, row->slotState[0]);
            EXPECT_EQ(-1, row->slotState[3]);
        }
    }
}

TEST(Chaining, CharactersChainFromBothEndsUntilTheyMeet) {
    // Three Code 128 rows: start, four characters, stop, on the code scale.
    QTXOnedDecoder d(nullptr, nullptr);
    Fresh(d, oned::kCode128);
    d.codeSpan = 1000;
    const int values[4] = {33, 34, 35, 36};
    for (int r = 0; r < 3; ++r) {
        VLRef<QTXOnedRowDecoder> row = EvenRow(d, 37);
        d.workingRows.push_back(row);
        row->slotUnit[0] = RowUnit(d, *row, kUnitStart, 0, 5);
        for (int k = 0; k < 4; ++k) RowUnit(d, *row, kUnitCharacter, 6 + 6 * k, 11 + 6 * k, values[k]);
        row->slotUnit[3] = RowUnit(d, *row, kUnitStop, 30, 36);
        row->slotState[0] = row->slotState[3] = -2;
    }
    ChainBetween(d, 1620, 8108);
    EXPECT_EQ(2, d.chainCount[0]);
    EXPECT_EQ(2, d.chainCount[1]);
    ASSERT_TRUE(d.IsSequenceComplete());
    ASSERT_EQ(6u, d.unitSequence.size());
    for (int k = 0; k < 4; ++k) {
        const OnedUnit& u = d.Unit(d.unitSequence[static_cast<size_t>(k) + 1]);
        EXPECT_EQ(values[k], u.candidates[0].value) << k;
        EXPECT_EQ(90 + 3 * 28, u.score) << k;  // three agreeing rows
    }
    // The slots hold the two middle characters; the seed units were never taken as chained ones.
    EXPECT_EQ(35, d.Unit(d.candidateSlots[3].unit).candidates[0].value);
    EXPECT_EQ(34, d.Unit(d.candidateSlots[0].unit).candidates[0].value);
    EXPECT_EQ(2, d.candidateSlots[0].hint);  // 0 -> 1 -> 2
    EXPECT_EQ(1, d.candidateSlots[3].hint);  // 0 -> 2 -> 1
}

TEST(Chaining, InterleavedPairsKeepBothDigits) {
    // Three Interleaved 2 of 5 rows: start (4 runs), three digit pairs of ten runs, each
    // read as a bar digit and a space digit over the same runs, stop (3 runs). The rows
    // already hold their answer for the start slot, as a search before the chain leaves it.
    QTXOnedDecoder d(nullptr, nullptr);
    Fresh(d, oned::kItf);
    d.codeSpan = 1000;
    const int digits[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (int r = 0; r < 3; ++r) {
        VLRef<QTXOnedRowDecoder> row = EvenRow(d, 37);
        d.workingRows.push_back(row);
        row->slotUnit[0] = RowUnit(d, *row, kUnitStart, 0, 3);
        int firstBar = -1;
        for (int k = 0; k < 3; ++k) {
            const int bar = RowUnit(d, *row, kUnitItfBar, 4 + 10 * k, 13 + 10 * k, digits[k][0]);
            RowUnit(d, *row, kUnitItfSpace, 4 + 10 * k, 13 + 10 * k, digits[k][1]);
            if (k == 0) firstBar = bar;
        }
        row->slotUnit[3] = RowUnit(d, *row, kUnitStop, 34, 36);
        row->slotState[0] = firstBar;
        row->slotState[3] = -2;
    }
    ChainBetween(d, 1081, 9189);
    ASSERT_TRUE(d.IsSequenceComplete());
    // Start, the six digits pair by pair (bar digit, then space digit), stop.
    ASSERT_EQ(8u, d.unitSequence.size());
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j) {
            const OnedUnit& u = d.Unit(d.unitSequence[static_cast<size_t>(1 + 2 * k + j)]);
            EXPECT_EQ(j == 0 ? kUnitItfBar : kUnitItfSpace, u.kind) << k << j;
            EXPECT_EQ(digits[k][j], u.candidates[0].value) << k << j;
        }
}

// A row search takes the middle guard only where exactly one five-run group of its window
// matches the guard's five equal elements.
TEST(Chaining, MiddleGuardNeedsExactlyOneMatchingGroup) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int first;  // first run of the guard taken, -1 none
    };
    const Case cases[] = {
        {"one group", {90, 90, 10, 10, 10, 10, 10, 90, 90}, 2},
        {"two groups", {10, 10, 10, 10, 10, 10, 10, 90, 90}, -1},
    };
    for (const Case& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        Fresh(d, oned::kEan13);
        std::vector<ProbeLineRun> runs(c.widths.size());
        int x = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            ProbeLineRun& r = runs[i];
            r.runIndex = static_cast<int>(i);
            r.startSample = r.start = x;
            r.length = r.width = c.widths[i];
            r.colour = i % 2 ? 255 : 0;
            x += c.widths[i];
        }
        VLRef<QTXOnedRowDecoder> row = d.CreateRow(x - 1, runs);
        EXPECT_EQ(c.first >= 0, row->SearchMiddleGuard(0, static_cast<int>(runs.size()) - 1)) << c.name;
        if (c.first < 0) {
            EXPECT_EQ(-1, row->middleGuardUnit) << c.name;
            continue;
        }
        ASSERT_GE(row->middleGuardUnit, 0) << c.name;
        EXPECT_EQ(kUnitMiddleGuard, d.Unit(row->middleGuardUnit).kind) << c.name;
        EXPECT_EQ(c.first, d.Unit(row->middleGuardUnit).firstRun) << c.name;
        EXPECT_EQ(c.first + 4, d.Unit(row->middleGuardUnit).lastRun) << c.name;
    }
}

struct ChainFixtureCase {
    const char* name;
    int left;   // characters chained from the start side
    int right;  // and from the stop side
    bool middle;
};

TEST(Chaining, FixturesChainToTheirTextInBothDirections) {
    // EAN-13 chains six digits from each side and then finds the middle guard between the halves.
    const ChainFixtureCase cases[] = {
        {"ean13_m20", 6, 6, true},
        {"ean8_m20", 4, 4, true},
        {"code128_m20", 4, 4, false},
        {"code39_m30", 3, 3, false},
    };
    static CImageParameters parameters;
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    for (const ChainFixtureCase& c : cases) {
        const AreaFixture* f = nullptr;
        for (const AreaFixture& a : all)
            if (a.name == c.name) f = &a;
        ASSERT_TRUE(f) << c.name;
        VLRef<VLMatrix> grey = LoadGrey(f->name);
        ASSERT_TRUE(grey) << c.name;
        for (bool reversed : {false, true}) {
            VLRef<QTX_CodeArea> area = AreaOf(*f, grey->Cols(), grey->Rows());
            QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
            decoder.binaryImage = Binarize(*grey);
            decoder.formatBits = f->format;
            decoder.SelectFragmentDecoder(f->format, -1);
            decoder.ResetCodeState(false);
            VLRef<zxing::Result> result = decoder.FinishCode(reversed, false);
            if (reversed) {
                // An upright code read backwards finds no code.
                EXPECT_FALSE(result) << c.name;
                continue;
            }
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(f->expected, result->GetText()) << c.name;
            EXPECT_EQ(c.left, decoder.chainCount[0]) << c.name;
            EXPECT_EQ(c.right, decoder.chainCount[1]) << c.name;
            EXPECT_EQ(c.middle, decoder.middleGuardUnit >= 0) << c.name;
        }
    }
}

}  // namespace

namespace {

TEST(CandidateSlots, GuardRowsArePutOnTheCodeScale) {
    QTXOnedDecoder d(nullptr, nullptr);
    Fresh(d, oned::kCode128);
    VLRef<QTXOnedRowDecoder> row = EvenRow(d, 10);
    VLRef<QTXOnedRowDecoder> other = EvenRow(d, 10);
    d.workingRows = {row, other};
    const int start = RowUnit(d, *row, kUnitStart, 1, 3);
    d.Unit(start).candidates[0].firstRun = 1;
    d.Unit(start).candidates[0].lastRun = 3;
    const int stop = RowUnit(d, *row, kUnitStop, 6, 9);
    d.Unit(stop).candidates[0].firstRun = 6;
    d.Unit(stop).candidates[0].lastRun = 9;
    row->runs[6].start = 6400;
    RowUnit(d, *other, kUnitCharacter, 0, 2, 7);  // neither a start nor a stop first or last
    row->slotState[0] = row->slotState[3] = other->slotState[0] = other->slotState[3] = -1;
    std::vector<int> startRows, stopRows;
    d.RefineUnitEnds(startRows, stopRows, -1);
    EXPECT_EQ(std::vector<int>{0}, startRows);
    EXPECT_EQ(std::vector<int>{0}, stopRows);
    EXPECT_EQ(1, row->firstRun);
    // Start side: factor (4000 - 1) / (399 - 100); stop side: (10000 - 6400) / (1000 - 600).
    const int starts[] = {0, 1337, 2675, 6400, 9100};
    const int widths[] = {1337, 1337, 1337, 900, 900};
    const int runs[] = {1, 2, 3, 6, 9};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(starts[k], row->runs[static_cast<size_t>(runs[k])].start) << runs[k];
        EXPECT_EQ(widths[k], row->runs[static_cast<size_t>(runs[k])].width) << runs[k];
    }
    EXPECT_EQ(4012 / 11, d.Unit(start).candidates[0].moduleWidth);
    EXPECT_EQ(3600 / 13, d.Unit(stop).candidates[0].moduleWidth);
}

// A Code 128 row: six-element start, the character's elements at 6..11, a stop; 100 per module.
VLRef<QTXOnedRowDecoder> Code128Row(QTXOnedDecoder& d, const int* character) {
    std::vector<int> modules = {2, 1, 1, 2, 1, 4};
    modules.insert(modules.end(), character, character + 6);
    for (int m : {2, 3, 3, 1, 1, 1, 2}) modules.push_back(m);
    std::vector<ProbeLineRun> runs(modules.size());
    int position = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        ProbeLineRun& r = runs[i];
        r.runIndex = static_cast<int>(i);
        r.length = 10 * modules[i];
        r.startSample = position / 10;
        r.start = position;
        r.width = 100 * modules[i];
        r.colour = i % 2 ? 255 : 0;
        position += r.width;
    }
    VLRef<QTXOnedRowDecoder> row = d.CreateRow(position / 10 - 1, runs);
    row->units.clear();
    row->firstRun = 0;
    row->lastRun = static_cast<int>(runs.size()) - 1;
    return row;
}

int VotedLeaderScore(bool thirdRowShowsTheLeader) {
    QTXOnedDecoder d(nullptr, nullptr);
    Fresh(d, oned::kCode128);
    d.SelectFragmentDecoder(oned::kCode128, -1);
    d.FetchDescriptors();
    const OnedSymbologyDescriptor& desc = d.GetGuardPatternSpec(false, -1, 0);
    EXPECT_TRUE(desc.patterns);
    if (!desc.patterns) return 0;
    const int* leader = desc.Row(33);
    const int* other = desc.Row(34);
    const int ballots[3] = {33, 33, 34};
    for (int r = 0; r < 3; ++r) {
        const bool matches = r < 2 || thirdRowShowsTheLeader;
        VLRef<QTXOnedRowDecoder> row = Code128Row(d, matches ? leader : other);
        d.workingRows.push_back(row);
        const int id = RowUnit(d, *row, kUnitCharacter, 6, 11, ballots[r]);
        d.Unit(id).candidates[0].firstRun = 6;
        d.Unit(id).candidates[0].lastRun = 11;
        d.Unit(id).candidates[0].score = 80;
    }
    const ProbeLineRun& a = d.workingRows[0]->runs[6];
    const ProbeLineRun& b = d.workingRows[0]->runs[11];
    const int u = AcrossUnit(d, kUnitCharacter, a.start, b.start + b.width);
    d.unitSequence = {u};
    d.VoteCharactersAcrossRows();
    EXPECT_EQ(33, d.Unit(u).candidates[0].value);
    return d.Unit(u).candidates[0].score;
}

TEST(CharacterVoting, ARowThatVotedOtherwiseIsMatchedAgainstTheLeader) {
    // The third row voted 34: when its elements show 33 it adds to 33's tally, else nothing.
    const int rematched = VotedLeaderScore(true);
    const int alone = VotedLeaderScore(false);
    EXPECT_GT(rematched, alone);
}

}  // namespace

namespace {

TEST(SelectBest, TheBestUnitBesideASlotIsCopiedAndConfirmedFromScore30) {
    const struct {
        int score;
        int copiedScore;
        bool confirmed;
    } cases[] = {{29, 29, false}, {114, 116, true}, {115, 115, true}};
    for (const auto& c : cases) {
        QTXOnedDecoder d(nullptr, nullptr);
        VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, 10, 300);
        // A weaker unit in a first row loses to the stronger one of the second.
        VLRef<QTXOnedRowDecoder> other = EvenRow(d, 10);
        other->SetRowIndex(5);
        d.workingRows.push_back(other);
        const int weak = RowUnit(d, *row, kUnitCharacter, 2, 7, 4);
        d.Unit(weak).score = c.score - 1;
        d.Unit(weak).rowIndex = row->GetRowIndex();
        row->slotState[0] = weak;
        const int x = RowUnit(d, *other, kUnitCharacter, 2, 7, 5);
        d.Unit(x).score = c.score;
        d.Unit(x).rowIndex = 5;
        other->slotState[0] = x;
        const int copy = d.unitCount;
        EXPECT_EQ(c.confirmed ? 1 : 0, d.SelectBestCandidatesAcrossRows()) << c.score;
        ASSERT_TRUE(d.IsUnitId(copy)) << c.score;
        EXPECT_EQ(5, d.Unit(copy).candidates[0].value);
        EXPECT_EQ(2000, d.Unit(copy).firstRun) << c.score;
        EXPECT_EQ(7999, d.Unit(copy).lastRun) << c.score;
        EXPECT_EQ(c.copiedScore, d.Unit(copy).score) << c.score;
        EXPECT_TRUE(d.Unit(x).claimed);
        EXPECT_FALSE(d.Unit(weak).claimed);
        const bool inSequence = std::find(d.unitSequence.begin(), d.unitSequence.end(), copy) != d.unitSequence.end();
        EXPECT_EQ(c.confirmed, inSequence) << c.score;
        EXPECT_EQ(c.confirmed ? copy : -1, d.candidateSlots[0].unit) << c.score;
        EXPECT_EQ(c.confirmed ? x : -1, other->slotMatch[0]) << c.score;
    }
}

TEST(SelectBest, ACopyReachingIntoItsNeighbourIsDropped) {
    // The stop slot's unit begins at 7600 or at 6000; the copy ends at 7999 and
    // may reach into it by at most a fifth of its width (480 and 800).
    for (int stopStart : {7600, 6000}) {
        QTXOnedDecoder d(nullptr, nullptr);
        VLRef<QTXOnedRowDecoder> row = OneWorkingRow(d, 10, 300);
        const int x = RowUnit(d, *row, kUnitCharacter, 2, 7, 5);
        d.Unit(x).rowIndex = row->GetRowIndex();
        row->slotState[0] = x;
        d.candidateSlots[3] = Slot(AcrossUnit(d, kUnitStop, stopStart, 10000), 0, 3);
        d.SelectBestCandidatesAcrossRows();
        EXPECT_EQ(stopStart == 7600, d.Unit(x).claimed != 0) << stopStart;
    }
}

}  // namespace

namespace {

// Code 128 value 73 (1 4 2 1 1 2 modules) at 2 px modules with every bar a pixel
// wider and every space a pixel narrower, as a binarisation that gives the edge
// pixels to the bars draws it; a start B before it and the stop after it.
VLRef<QTXOnedRowDecoder> GrownBarsRow(QTXOnedDecoder& d, int* startUnit) {
    const std::vector<int> px = {5, 1, 3, 3, 3, 7,     // start B: 2 1 1 2 1 4
                                 3, 7, 5, 1, 3, 3,     // value 73
                                 5, 5, 7, 1, 3, 1, 5}; // stop: 2 3 3 1 1 1 2
    std::vector<ProbeLineRun> runs;
    int pos = 0;
    RunsFromWidths(px, runs, &pos, false);
    VLRef<QTXOnedRowDecoder> row = d.CreateRow(pos - 1, runs);
    d.codeSpan = pos;
    row->units.clear();
    *startUnit = RowUnit(d, *row, kUnitStart, 0, 5, 4);
    RowUnit(d, *row, kUnitGap, 6, static_cast<int>(px.size()) - 1);
    d.workingRows.push_back(row);
    return row;
}

}  // namespace

// Chaining reads the characters with the decoder's growth correction, estimated on first use
// from the bar and space statistics (bars 3 px and spaces 1 px per module) when the two were
// measured apart, and none otherwise.
TEST(Chaining, ACharacterBesideASlotIsReadWithTheGrowthCorrection) {
    for (bool measuredApart : {true, false}) {
        QTXOnedDecoder d(nullptr, nullptr);
        Fresh(d, oned::kCode128);
        d.SelectFragmentDecoder(oned::kCode128, -1);
        d.FetchDescriptors();
        int start = -1;
        VLRef<QTXOnedRowDecoder> row = GrownBarsRow(d, &start);
        for (int q = 0; q < 4; ++q) {
            d.widthStats[q].values[0] = 1.0f;  // space module
            d.widthStats[q].values[1] = 3.0f;  // bar module
        }
        d.widthFlags = measuredApart ? 1 : 0;
        row->slotUnit[0] = start;
        int out[2] = {-1, -1};
        d.DecodeBesideCandidate(Slot(start, 1, 0), *row, 6, out);
        ASSERT_TRUE(d.IsUnitId(out[0])) << measuredApart;
        EXPECT_EQ(73, d.Unit(out[0]).candidates[0].value) << measuredApart;
        // Half the bar/space difference, in pixels and in ten-thousandths of the 71 px span.
        EXPECT_FLOAT_EQ(measuredApart ? -1.0f : 0.0f, d.barCorrectionPx);
        EXPECT_EQ(measuredApart ? -140 : 0, d.barCorrection);
        EXPECT_EQ(measuredApart ? -140 : 0, d.barCorrectionStop);
    }
}
