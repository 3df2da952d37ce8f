#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const int kNine[9] = {1, 3, 1, 1, 3, 1, 3, 1, 1};

void Scale(const int* counts, int n, int mw, int* out) {
    for (int i = 0; i < n; ++i) out[i] = counts[i] * mw;
}

}  // namespace

TEST(CalcPatternMatchScore, PerfectMatchStillPaysOnePerElement) {
    int w[9];
    Scale(kNine, 9, 10, w);
    EXPECT_EQ(95, CalcPatternMatchScore(10, w, 9, kNine, false, nullptr, nullptr, 0));
    Scale(kNine, 9, 100, w);
    EXPECT_EQ(99, CalcPatternMatchScore(100, w, 9, kNine, false, nullptr, nullptr, 0));
}

TEST(CalcPatternMatchScore, OneMissIsToleratedOnlyWhenAllowed) {
    int w[9];
    Scale(kNine, 9, 10, w);
    w[0] = 20;  // one module too wide
    EXPECT_EQ(0, CalcPatternMatchScore(10, w, 9, kNine, false, nullptr, nullptr, 0));
    const int one = CalcPatternMatchScore(10, w, 9, kNine, true, nullptr, nullptr, 0);
    EXPECT_GT(one, 0);
    EXPECT_LT(one, 95);
    w[3] = 22;
    EXPECT_EQ(0, CalcPatternMatchScore(10, w, 9, kNine, true, nullptr, nullptr, 0));
}

TEST(CalcPatternMatchScore, SmallModulesWeighTheMinimumMore) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    QTX_CodeArea area(100, 100);
    area.moduleSize = 2.0f;
    decoder.codeArea = &area;
    FragmentDecodeContext ctx;
    ctx.decoder = &decoder;
    int w[3] = {10, 13, 10};  // middle element scores 56 (minimum), mean 85
    const int p[3] = {1, 1, 1};
    const int smallModules = CalcPatternMatchScore(10, w, 3, p, false, nullptr, &ctx, 0);
    area.moduleSize = 5.0f;
    const int largeModules = CalcPatternMatchScore(10, w, 3, p, false, nullptr, &ctx, 0);
    // 0.7 x min + 0.3 x mean against (min >> 1) + (mean >> 1), less the same penalty.
    EXPECT_LT(smallModules, largeModules);
}

TEST(MatchElementsByEdgePairs, PerfectAndDisturbedSpans) {
    FragmentDecodeState st;
    st.moduleWidth = 10;
    FragmentDecodeContext ctx;
    ctx.state = &st;
    const int p[6] = {2, 1, 2, 2, 2, 2};
    int w[6];
    Scale(p, 6, 10, w);
    EXPECT_EQ(100, MatchElementsByEdgePairs(&ctx, w, 6, p));
    // Bar growth moves both edges of a bar: the spans stay.
    int grown[6] = {23, 7, 23, 17, 23, 17};
    EXPECT_GT(MatchElementsByEdgePairs(&ctx, grown, 6, p), 80);
    // A two-module span may be off by 0.8 modules (8 here): one element of 18 passes, of 19 not.
    const int ones[6] = {1, 1, 1, 1, 1, 1};
    const int within[6] = {10, 10, 10, 18, 10, 10}, beyond[6] = {10, 10, 10, 19, 10, 10};
    EXPECT_EQ(36, MatchElementsByEdgePairs(&ctx, within, 6, ones));
    EXPECT_EQ(0, MatchElementsByEdgePairs(&ctx, beyond, 6, ones));
    EXPECT_EQ(0, MatchElementsByEdgePairs(&ctx, w, 2, p));
    EXPECT_EQ(0, MatchElementsByEdgePairs(nullptr, w, 6, p));
}

TEST(MatchElementsToPattern, GroupsLongerThanAPatternAreRefused) {
    int w[16];
    int p[16];
    std::fill(p, p + 16, 1);
    std::fill(w, w + 16, 10);
    EXPECT_EQ(0, MatchElementsToPattern(nullptr, w, 15, p));
    EXPECT_GT(MatchElementsToPattern(nullptr, w, 14, p), 0);
    OnedPattern request;
    request.reference = p;
    request.elementCount = 15;
    std::vector<OnedPattern> out;
    EXPECT_FALSE(ScanElementGroups(nullptr, w, nullptr, 16, 0, request, out, 2, 1, false));
}

TEST(ScanElementGroups, EndModeFavoursMatchesNearTheEnd) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    FragmentDecodeState st;
    st.localModuleWidth = true;
    FragmentDecodeContext ctx;
    ctx.decoder = &decoder;
    ctx.state = &st;
    const int p[3] = {1, 1, 1};
    int w[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    OnedPattern request;
    request.reference = p;
    request.elementCount = 3;
    request.value = 0;
    std::vector<OnedPattern> out;
    ASSERT_TRUE(ScanElementGroups(&ctx, w, nullptr, 8, 0, request, out, 2, 1, true));
    ASSERT_EQ(3u, out.size());
    // Raw 98 everywhere; the trial at offset k keeps (98 - k x 98 / 8) x 0.6 + 98 x 0.4.
    EXPECT_EQ(98, out[0].rawScore);
    EXPECT_EQ(98, out[0].score);
    EXPECT_EQ(0, out[0].firstRun);
    EXPECT_EQ(static_cast<int>((98 - 2 * 98 / 8) * 0.6f + 98 * 0.4f), out[1].score);
    EXPECT_EQ(static_cast<int>((98 - 4 * 98 / 8) * 0.6f + 98 * 0.4f), out[2].score);
}

TEST(RankConstraints, OrderOfWidthsFollowsTheTableRule) {
    int order[6];
    const int w[6] = {30, 10, 20, 40, 20, 10};
    OrderElementsByWidth(w, 3, 3, order);
    EXPECT_EQ(0, order[0]);
    EXPECT_EQ(3, order[3]);
    int c[12];
    const int value0[6] = {2, 1, 2, 2, 2, 2};  // equal bars: no bar constraints
    BuildRankConstraints(value0, c);
    EXPECT_EQ(-1, c[0]);
    EXPECT_EQ(-1, c[3]);
    EXPECT_EQ(1, c[9]);  // the one narrow space must rank last
    EXPECT_EQ(1, c[10]);
    const int narrowFirst[6] = {20, 10, 20, 20, 20, 20};
    OrderElementsByWidth(narrowFirst, 3, 3, order);
    EXPECT_FALSE(ViolatesRankConstraints(c, order, value0, false));
    const int narrowLast[6] = {20, 20, 20, 20, 20, 10};
    OrderElementsByWidth(narrowLast, 3, 3, order);
    EXPECT_TRUE(ViolatesRankConstraints(c, order, value0, false));
}

// Exact widths of every character decode to that character through the bucket lookup.
TEST(CharacterTables, ExactWidthsDecodeEveryCharacter) {
    struct Set {
        const QTXIFragmentDecoder* decoder;
        int64_t format;
        bool right;
        int (*find)(const int*);
    };
    const Set sets[] = {
        {&Code128FragmentDecoder(), oned::kCode128, false, FindCode128PatternIndex},
        {&Code93FragmentDecoder(), oned::kCode93, false, FindCode93PatternIndex},
        {&Code39FragmentDecoder(), oned::kCode39, false, nullptr},
        {&EanUpcFragmentDecoder(), oned::kEan13, false, FindEanPatternIndex},
        {&EanUpcFragmentDecoder(), oned::kEan13, true, nullptr},
    };
    for (const Set& s : sets) {
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        decoder.formatBits = s.format;
        decoder.fragmentDecoder = s.decoder;
        OnedSymbologyDescriptor d;
        s.decoder->GetSymbologyDescriptor(d, s.right);
        FragmentDecodeState st;
        st.format = s.format;
        st.narrowWidth = 0;
        st.wideWidth = 30;
        st.twoWidthMode = s.format == oned::kCode39 ? 1 : 0;
        FragmentDecodeContext ctx;
        ctx.decoder = &decoder;
        ctx.descriptor = &d;
        ctx.state = &st;
        for (int v = 0; v < d.characterCount; ++v) {
            int w[9];
            Scale(d.Row(v), d.elementsPerCharacter, 10, w);
            OnedUnit unit, pair;
            bool flagged = false, computed = false;
            int counter = 0;
            st.moduleWidth = 0;
            ASSERT_TRUE(s.decoder->DecodeCharacter(&ctx, nullptr, w, &flagged, &computed, &counter, unit, pair))
                << s.format << " value " << v;
            EXPECT_EQ(v, unit.candidates[0].value) << s.format;
            if (s.find) {
                EXPECT_EQ(v, s.find(d.Row(v)));
            }
        }
    }
    const int none[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(-1, FindCode128PatternIndex(none));
}

// EAN/UPC characters read by their similar-edge distances: a bar spread that keeps each bar
// and space pair's width keeps the character, 1/7 and 2/8 go by the bars' share, and a
// distance beyond five modules or halfway between two reads as nothing.
TEST(EanUpcCharacters, SimilarEdgeReadingOfWidthLists) {
    const struct {
        int widths[4];
        bool firstIsBar;
        int value;
    } cases[] = {
        {{30, 20, 10, 10}, false, 0},   // set A 0
        {{26, 24, 6, 14}, false, 0},    // set A 0, bars grown by 0.4 module
        {{10, 10, 20, 30}, false, 10},  // set B 0
        {{6, 2, 2, 4}, false, 9},       // set A 9 at 2 px a module
        {{6, 3, 1, 4}, false, -1},      // the same with one edge a pixel off: T1 halfway
        {{40, 10, 10, 10}, false, 16},  // set B 6
        {{20, 20, 20, 10}, false, 1},   // set A 1
        {{16, 24, 16, 14}, false, 1},   // set A 1, bars grown: not yet 7
        {{10, 30, 10, 20}, false, 7},   // set A 7
        {{6, 34, 6, 24}, false, 7},     // set A 7, bars grown
        {{14, 26, 14, 16}, false, 7},   // set A 7, bars thinned
        {{20, 10, 20, 20}, false, 2},   // set A 2
        {{13, 17, 13, 27}, true, 8},    // set C 8 (bar first), bars grown
        {{17, 13, 17, 23}, true, 2},    // set C 2, bars thinned
        {{10, 20, 20, 20}, false, 11},  // set B 1
        {{20, 10, 30, 10}, false, 17},  // set B 7
        {{40, 20, 5, 5}, false, -1},    // T1 of six modules
        {{10, 25, 10, 25}, true, -1},   // T1 and T2 halfway between 3 and 4 modules
        {{0, 0, 0, 0}, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, SimilarEdgeEanCharacter(c.widths, c.firstIsBar))
            << c.widths[0] << ' ' << c.widths[1] << ' ' << c.widths[2] << ' ' << c.widths[3];
}

// Values read by similar edges form a text only with the parity pattern and check digit kept.
TEST(EanUpcCharacters, ValuesPassingChecks) {
    const struct {
        std::vector<int> values;
        bool passes;
    } cases[] = {
        {{7, 10, 11, 15, 8, 3, 7, 4, 6, 4, 9, 4}, true},   // 6701583746494
        {{7, 10, 11, 15, 8, 3, 7, 4, 6, 4, 9, 5}, false},  // check digit off
        {{7, 10, 11, 15, 8, 3, 17, 4, 6, 4, 9, 4}, false}, // even parity past the middle guard
        {{7, 10, 11, 15, 8, -1, 7, 4, 6, 4, 9, 4}, false}, // a character unread
        {{5, 2, 3, 0, 0, 5, 4, 7}, true},                  // EAN-8 52300547
        {{5, 12, 3, 0, 0, 5, 4, 7}, false},                // EAN-8 holds no even parity
        {{13, 9, 19, 5, 10, 1}, true},                     // UPC-E 03995017
        {{3, 9, 19, 5, 10, 1}, false},                     // parity pattern of no check digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.passes, EanUpcValuesPassChecks(c.values.data(), static_cast<int>(c.values.size())))
            << c.values.size() << " values from " << c.values[0];
}

// A whole-table search scores each row exactly as the one-pattern match does,
// for every state the pair match reads and for windows that match nothing.
TEST(EdgePairMatcher, TableSearchScoresEveryRowAsTheSingleMatch) {
    OnedSymbologyDescriptor d;
    Code128FragmentDecoder().GetSymbologyDescriptor(d, false);
    ASSERT_EQ(103, d.characterCount);
    struct Case {
        const char* name;
        int w[6];
        bool localModule;
        bool smallMiss;
        bool normalised;
        int positives;  // rows scoring above 0, -1: not checked
    };
    const Case cases[] = {
        {"exact value 11", {30, 20, 10, 20, 10, 20}, false, false, false, -1},
        {"grown bars", {33, 17, 13, 17, 13, 17}, false, false, false, -1},
        {"window off by one run", {20, 10, 20, 10, 20, 30}, false, false, false, -1},
        {"noisy", {26, 24, 9, 21, 14, 16}, false, true, false, -1},
        {"module from the window", {45, 30, 15, 30, 15, 30}, true, false, false, -1},
        {"edge spans", {50, 30, 30, 30, 0, 0}, false, false, true, -1},
        {"nothing alike", {90, 5, 90, 5, 90, 5}, false, false, false, 0},
    };
    int positives = 0;
    for (const Case& c : cases) {
        FragmentDecodeState st;
        st.format = 2;
        st.moduleWidth = 10;
        st.charWidthTenths = 10;
        st.localModuleWidth = c.localModule;
        st.allowOneSmallMiss = c.smallMiss;
        st.normalisedWidths = c.normalised;
        FragmentDecodeContext ctx;
        ctx.state = &st;
        EdgePairMatcher matcher(&ctx, c.w, 6, true);
        int scores[103];
        matcher.ScoreRows(d.patterns, 103, 6, scores);
        int found = 0;
        for (int v = 0; v < 103; ++v) {
            EXPECT_EQ(MatchElementsByEdgePairs(&ctx, c.w, 6, d.Row(v)), scores[v]) << c.name << ", row " << v;
            found += scores[v] > 0;
        }
        if (c.positives >= 0) {
            EXPECT_EQ(c.positives, found) << c.name;
        }
        positives += found;
    }
    EXPECT_GT(positives, 0);

    // Counts outside the tables (a five-module element) are scored directly.
    const int rows[2][6] = {{5, 1, 1, 1, 2, 1}, {3, 2, 1, 2, 1, 2}};
    const int w[6] = {50, 10, 10, 10, 20, 10};
    FragmentDecodeState st;
    st.moduleWidth = 10;
    FragmentDecodeContext ctx;
    ctx.state = &st;
    EdgePairMatcher matcher(&ctx, w, 6, true);
    int scores[2];
    matcher.ScoreRows(rows[0], 2, 6, scores);
    EXPECT_EQ(MatchElementsByEdgePairs(&ctx, w, 6, rows[0]), scores[0]);
    EXPECT_GT(scores[0], 0);
    EXPECT_EQ(MatchElementsByEdgePairs(&ctx, w, 6, rows[1]), scores[1]);
}

// A Code 128 scan keeps each window's width sum as it slides: every window
// must still score as the match of its own widths, whatever the stride (one
// run, two, or past the window) and direction.
TEST(ScanElementGroups, Code128WindowsScoreAsTheMatchOfTheirOwnWidths) {
    const int w[21] = {21, 10, 11, 20, 10, 40, 20, 11, 10, 21, 30, 19, 19, 10, 10, 41, 11, 20, 12, 18, 10};
    struct Case {
        int stride;
        int direction;
        bool localModule;
    };
    const Case cases[] = {{1, 1, true}, {2, 1, true}, {7, 1, true}, {1, -1, true},
                          {2, -1, true}, {7, -1, true}, {2, 1, false}, {2, -1, false}};
    for (const Case& c : cases) {
        for (int row = 3; row <= 5; ++row) {
            FragmentDecodeState st;
            st.format = 2;
            st.moduleWidth = 10;
            st.localModuleWidth = c.localModule;
            FragmentDecodeContext ctx;
            ctx.state = &st;
            OnedPattern request;
            request.reference = GuardPatternTable::kStart[row];
            request.elementCount = 6;
            const int start = c.direction > 0 ? 0 : 20;
            int widths[21];
            std::copy(w, w + 21, widths);
            std::vector<OnedPattern> out;
            ScanElementGroups(&ctx, widths, nullptr, 21, start, request, out, c.stride, c.direction, false);
            size_t expected = 0;
            const int first = c.direction > 0 ? start : start - 5;
            for (int k = 0; k <= 21 - 6; k += c.stride) {
                const int pos = first + k * c.direction;
                const int score = std::min(100, MatchElementsByEdgePairs(&ctx, w + pos, 6, request.reference));
                const auto at = std::find_if(out.begin(), out.end(), [pos](const OnedPattern& m) { return m.firstRun == pos; });
                const std::string where = "stride " + std::to_string(c.stride) + ", direction " +
                                          std::to_string(c.direction) + ", row " + std::to_string(row) + ", run " +
                                          std::to_string(pos);
                if (score <= 0) {
                    EXPECT_TRUE(at == out.end()) << where;
                    continue;
                }
                ++expected;
                ASSERT_TRUE(at != out.end()) << where;
                EXPECT_EQ(score, at->rawScore) << where;
            }
            EXPECT_EQ(expected, out.size()) << "stride " << c.stride << ", direction " << c.direction;
        }
    }
}

TEST(ScanElementGroupsOfRequests, ListsWhatScanningEachRequestInTurnLists) {
    // Start B, Start C and Start A in a row, slightly disturbed, then two
    // runs: every start row matches, against its own widths at least.
    const int w[21] = {21, 10, 11, 20, 10, 40, 20, 11, 10, 21, 30, 19, 19, 10, 10, 41, 11, 20, 12, 18, 10};
    struct Case {
        const char* name;
        int64_t format;
        bool smallMiss;
        int direction;
    };
    const Case cases[] = {
        {"Code 128 forward", 2, false, 1},
        {"Code 128, one small miss", 2, true, 1},
        {"Code 128 backward", 2, false, -1},
        {"another format (scanned request by request)", 4, false, 1},
    };
    OnedPattern requests[3];
    for (int row = 3; row <= 5; ++row) {
        requests[row - 3].reference = GuardPatternTable::kStart[row];
        requests[row - 3].elementCount = 6;
        requests[row - 3].value = row;
    }
    for (const Case& c : cases) {
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        FragmentDecodeState st;
        st.format = c.format;
        st.localModuleWidth = true;
        st.allowOneSmallMiss = c.smallMiss;
        FragmentDecodeContext ctx;
        ctx.decoder = &decoder;
        ctx.state = &st;
        const int start = c.direction > 0 ? 0 : 17;  // backward: windows end at run 17, 11 and 5
        std::vector<OnedPattern> each, together;
        int widths[21];
        std::copy(w, w + 21, widths);
        for (const OnedPattern& r : requests)
            ScanElementGroups(&ctx, widths, nullptr, 21, start, r, each, 2, c.direction, true);
        SortPatternsByScore(each);
        const bool found =
            ScanElementGroupsOfRequests(&ctx, widths, nullptr, 21, start, requests, 3, together, 2, c.direction, true);
        EXPECT_EQ(!each.empty(), found) << c.name;
        EXPECT_GE(each.size(), 3u) << c.name;
        ASSERT_EQ(each.size(), together.size()) << c.name;
        for (size_t i = 0; i < each.size(); ++i) {
            EXPECT_EQ(each[i].value, together[i].value) << c.name << ", match " << i;
            EXPECT_EQ(each[i].firstRun, together[i].firstRun) << c.name << ", match " << i;
            EXPECT_EQ(each[i].lastRun, together[i].lastRun) << c.name << ", match " << i;
            EXPECT_EQ(each[i].score, together[i].score) << c.name << ", match " << i;
            EXPECT_EQ(each[i].rawScore, together[i].rawScore) << c.name << ", match " << i;
            EXPECT_TRUE(std::equal(each[i].moduleWidths, each[i].moduleWidths + 6, together[i].moduleWidths))
                << c.name << ", match " << i;
        }
    }
}
