// Element-width lists decoded by the format table, in one or both directions.
#include <gtest/gtest.h>

#include "decode/WidthListDecoding.h"
#include "oned/WidthListRuns.h"
#include "params/ImageParameters.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The fixture's module counts without its quiet zones: bar first.
std::vector<int> Symbol(const onedtest::LineFixture& f) { return std::vector<int>(f.modules.begin() + 1, f.modules.end() - 1); }

// Has the bit of each format named in this file's tests set in its first word (0x401 and 0x80
// among them), so with this mask the table filters out none of them.
const int32_t kAll[2] = {0x3FFFFF, 0};

}  // namespace

// Lengths and the total stay in the caller's units, while width and start are on a scale ten times
// finer. The total for {3, 1, 2} is therefore 6, although the last run starts at 40 and is 20
// wide.
TEST(WidthListDecoding, RunsFromWidths) {
    std::vector<ProbeLineRun> runs;
    int total = 0;
    WidthsToRuns({3, 1, 2}, runs, &total);
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ(6, total);
    // Each start is the sum of the scaled widths before it: 0, then 30, then 30 + 10 = 40. Colours
    // alternate from 0 (bar), so a list has to begin with a bar.
    const int lengths[3] = {3, 1, 2}, widths[3] = {30, 10, 20}, starts[3] = {0, 30, 40}, colours[3] = {0, 255, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lengths[i], runs[i].length);
        EXPECT_EQ(widths[i], runs[i].width);
        EXPECT_EQ(starts[i], runs[i].start);
        EXPECT_EQ(colours[i], runs[i].colour);
    }
    // n = 5: s[1] = 4 and the smallest one, 2: f = 10 / 3.
    runs.clear();
    total = 0;
    // The mean of 4 and 2 is 3, so each width is multiplied by 10 / 3 and truncated: 6 gives 20, 2
    // gives 6 (from 6.67) and 4 gives 13 (from 13.33). The total of 30 is still the plain sum of
    // the input.
    NormalizedWidthsToRuns({6, 2, 10, 4, 8}, runs, &total, 10);
    ASSERT_EQ(5u, runs.size());
    EXPECT_EQ(20, runs[0].width);
    EXPECT_EQ(6, runs[1].width);
    EXPECT_EQ(13, runs[3].width);
    EXPECT_EQ(26, runs[2].start);  // trunc(8 x 10 / 3)
    EXPECT_EQ(30, total);
    // An empty list has no smallest widths to scale by. The call leaves the runs of the previous
    // call in place, so a caller cannot take a non-empty vector as a sign of success.
    NormalizedWidthsToRuns({}, runs, &total, 10);
    EXPECT_EQ(5u, runs.size());
}

TEST(WidthListDecoding, EveryClassicFormatDecodesFromModuleCounts) {
    const struct {
        const char* table;
        int32_t format;
    } tables[] = {{"code128", 0x2}, {"code39", 0x401}, {"code93", 0x4}, {"ean13", 0x20}, {"ean8", 0x40},
                  {"upce", 0x100},  {"itf", 0x10},   {"industrial25", 0x200}, {"codabar", 0x8}};
    CImageParameters params;
    for (const auto& t : tables) {
        for (const onedtest::LineFixture& f : onedtest::LoadFixtures(t.table)) {
            std::vector<ProbeLineRun> runs;
            int total = 0;
            WidthsToRuns(Symbol(f), runs, &total);
            std::vector<DirectionVote> votes;
            // The 0 before the mask also permits a reversed attempt, as the last test shows. The
            // IsReversed check below therefore proves that the forward pass was enough.
            VLRef<zxing::Result> r = DecodeRunsBothWays(&params, runs, total, nullptr, votes, 0, kAll, 10);
            ASSERT_TRUE(r) << t.table << " " << f.label;
            EXPECT_EQ(f.expected, r->GetText()) << t.table << " " << f.label;
            // Code 39 reads as Code 39 Extended when the template asks for both.
            EXPECT_NE(0, t.format & r->GetBarcodeFormat()) << t.table << " " << f.label;
            EXPECT_FALSE(r->IsReversed());
            ASSERT_EQ(1u, votes.size());  // the span record
            EXPECT_EQ(0, votes[0].format);
        }
    }
}

// Decoding needs at least 17 runs. Both lists are cut from the same symbol, so only the run count
// and one extra width differ between the silent case and the one that leaves evidence.
TEST(WidthListDecoding, SixteenRunsAreNeverDecodedSeventeenReachTheDecoders) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("code128")[0];
    std::vector<int> widths = Symbol(f);
    CImageParameters params;
    const int32_t code128[2] = {0x2, 0};
    // The Code 128 stop pattern has 7 elements, so the front part supplies 9 or 10 widths: 9 + 7 =
    // 16 and 10 + 7 = 17.
    for (size_t n : {16u, 17u}) {
        // The start character and the stop pattern, nothing between: no text, but start/stop evidence.
        std::vector<int> list(widths.begin(), widths.begin() + static_cast<long>(n - 7));
        list.insert(list.end(), widths.end() - 7, widths.end());
        std::vector<ProbeLineRun> runs;
        int total = 0;
        WidthsToRuns(list, runs, &total);
        ASSERT_EQ(n, runs.size());
        std::vector<DirectionVote> votes(1);
        // The entry is set up for Code 128 beforehand, so start and stop evidence has a record to
        // be counted in. The decoded result is ignored, and forwardVotes alone tells whether a
        // decoder ran.
        votes[0].format = 0x2;
        DecodeRunsByFormatTable(runs, total, &params, nullptr, false, votes, code128, 10);
        if (n == 16) EXPECT_EQ(0, votes[0].forwardVotes);
        else EXPECT_GT(votes[0].forwardVotes, 0);
    }
}

TEST(WidthListDecoding, MasksChooseTheEntriesAndUpcARequestsTheEan13One) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("ean13")[0];
    CImageParameters params;
    std::vector<ProbeLineRun> runs;
    int total = 0;
    WidthsToRuns(Symbol(f), runs, &total);
    std::vector<DirectionVote> votes;
    // A UPC-A symbol is an EAN-13 symbol with a leading zero, so bit 0x80 alone has to reach the
    // EAN-13 entry. The result then carries 0x20, the format that was read, not the one asked for.
    const int32_t upcA[2] = {0x80, 0}, ean8[2] = {0x40, 0}, none[2] = {0, 0};
    VLRef<zxing::Result> r = DecodeRunsByFormatTable(runs, total, &params, nullptr, false, votes, upcA, 10);
    ASSERT_TRUE(r);
    EXPECT_EQ(0x20, r->GetBarcodeFormat());
    EXPECT_FALSE(DecodeRunsByFormatTable(runs, total, &params, nullptr, false, votes, ean8, 10));
    EXPECT_FALSE(DecodeRunsByFormatTable(runs, total, &params, nullptr, false, votes, none, 10));
}

TEST(WidthListDecoding, ReversedListsReadOnlyWhenAskedAndStayReversed) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("code128")[0];
    std::vector<int> widths = Symbol(f);
    // A Code 128 symbol has an odd number of elements, so the reversed list still begins and ends
    // with a bar and the alternating colours stay right.
    std::reverse(widths.begin(), widths.end());
    CImageParameters params;
    std::vector<ProbeLineRun> runs;
    int total = 0;
    WidthsToRuns(widths, runs, &total);
    std::vector<DirectionVote> votes;
    // With 1 in place of 0 the second direction is not tried, so the same runs that read below
    // give nothing here.
    EXPECT_FALSE(DecodeRunsBothWays(&params, runs, total, nullptr, votes, 1, kAll, 10));
    const int firstLength = runs.front().length;
    VLRef<zxing::Result> r = DecodeRunsBothWays(&params, runs, total, nullptr, votes, 0, kAll, 10);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    EXPECT_TRUE(r->IsReversed());
    EXPECT_EQ(firstLength, runs.back().length);  // the list stays reversed for the caller
}
