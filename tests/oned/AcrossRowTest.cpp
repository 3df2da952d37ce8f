#include <gtest/gtest.h>

#include <array>

#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Three runs splitting the code scale into thirds.
std::vector<ProbeLineRun> Thirds() {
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
    d.workingRows.push_back(row);
    d.rows.push_back(row);
    return id;
}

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
    const int u = d.AddOnedUnit();
    d.Unit(u).kind = kUnitCharacter;
    d.Unit(u).firstRun = 3333;
    d.Unit(u).lastRun = 6666;
    d.unitSequence = {u};
    d.VoteCharactersAcrossRows();
    const OnedUnit& voted = d.Unit(u);
    EXPECT_EQ(5, voted.candidates[0].value);
    EXPECT_EQ(6, voted.candidates[1].value);
    EXPECT_EQ(-1, voted.candidates[2].value);
    // 46 and 18 sharpened: the leader gains relative to the other.
    EXPECT_EQ(35, voted.candidates[0].score);
    EXPECT_EQ(11, voted.candidates[1].score);
}

TEST(CharacterVoting, SharpeningKeepsALoneCandidate) {
    OnedPattern c[3];
    c[0].score = 70;
    QTXOnedDecoder::SharpenCandidateScores(c);
    EXPECT_EQ(70, c[0].score);
}

TEST(AcrossRowUnits, ThreeEanStartsAreConfirmedAtOnce) {
    QTXOnedDecoder d(nullptr, nullptr);
    d.formatBits = oned::kEan13;
    d.ResetCodeState(false);
    d.codeSpan = 300;
    std::vector<std::pair<int, int>> pairs;
    for (int r = 0; r < 3; ++r) pairs.emplace_back(r, AddRow(d, kUnitStart, 0, 0, 0, 80));
    CandidateSlot slot;
    slot.slotNumber = 0;
    const int id = d.BuildAcrossRowUnit(slot, pairs);
    ASSERT_GE(id, 0);
    EXPECT_EQ(164, d.Unit(id).score);
    EXPECT_EQ(1, d.Unit(id).confirmState);
    EXPECT_EQ(id, d.unitSequence.front());
    EXPECT_EQ(0, d.Unit(id).firstRun);
    EXPECT_EQ(3332, d.Unit(id).lastRun);
    for (const auto& p : pairs) EXPECT_TRUE(d.Unit(p.second).claimed);
}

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
    EXPECT_EQ(1u, d.unitSequence.size());
}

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

}  // namespace
