/*
 * Checks the PDF417 deblurring reader step by step and then as a whole. Most inputs are built in
 * memory: rows of codewords drawn from their module widths with a chosen blur and noise,
 * hand-written profiles and grids, and records standing for earlier decode attempts. The step
 * tests set the reader's fields themselves, such as module width and profile length, because they
 * enter the chain in the middle and nothing before it has filled them. The run tests set the
 * candidate list, vote on it, and then start the run on fixture images. The packed matching and
 * blur code is held to plain loops written out here, with exact float equality, so the order of
 * arithmetic in those loops is part of the check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <random>

#include <opencv2/imgproc.hpp>

#include "pdf417/PDF417CodewordTables.h"
#include "rectify/PDF417Deblur.h"

using namespace velorin;
using namespace velorin::qtx;
using zxing::pdf417::BarcodeValue;

namespace {

// Votes add up inside a reader and its fields keep what an earlier step wrote, so cases that must
// not influence each other take a new one from here.
VLRef<PDF417_Deblur> NewDeblur() { return VLRef<PDF417_Deblur>(new PDF417_Deblur(nullptr, nullptr, nullptr)); }

// A kept decode info of an earlier attempt; cells are filled with votes of (value, count).
VLRef<zxing::PDF417DecodeInfo> Candidate(int rows, int dataColumns, int ec, uint8_t sides, float width = -1.0f) {
    VLRef<zxing::PDF417DecodeInfo> c(new zxing::PDF417DecodeInfo());
    c->rowCount = rows;
    c->columnCount = dataColumns;
    c->ecLevel = ec;
    c->rowIndicatorSides = sides;
    c->codewordWidth = width;
    // A size of zero leaves both tables unset, which gives a record without cells. Otherwise a row
    // has two cells more than the data columns, one at each end for a row indicator, so data
    // column 1 sits at index 1. With 10 data columns a row is 12 cells wide and row 1 starts at
    // cell 12 of the table.
    if (rows > 0 && dataColumns > 0) {
        const int w = dataColumns + 2;
        c->candidateTable = new VLArray<zxing::PDF417CandidateCell>(rows * w);
        // The row entries are pointers into the candidate table, not cells of their own. A vote
        // pushed through a row therefore lands in the table, and the table must not be replaced
        // while the rows are in use.
        c->candidateRows = new VLArray<zxing::PDF417CandidateCell*>(rows);
        for (int r = 0; r < rows; ++r) (*c->candidateRows)[r] = c->candidateTable->Data() + r * w;
    }
    return c;
}

// A row band of codewords drawn from their module widths: m px a module, blurred by sigma
// modules, noise of the given deviation; `margin` white modules each side.
VLRef<VLMatrix> DrawRow(const std::vector<std::array<int32_t, 8>>& words, float m, float sigma, float noise, int height,
                        int margin, unsigned seed) {
    // One entry per module, 1 for dark. The elements of a word alternate and begin with a bar, so
    // the even ones are dark. An element of width zero adds nothing, which lets a single closing
    // bar be passed as a word of eight widths.
    std::vector<int> modules(static_cast<size_t>(margin), 0);
    for (const auto& w : words)
        for (int e = 0; e < 8; ++e)
            for (int k = 0; k < w[e]; ++k) modules.push_back(e % 2 == 0 ? 1 : 0);
    modules.insert(modules.end(), static_cast<size_t>(margin), 0);
    // The row is first drawn at 20 pixels a module, so that the blur acts on sharp edges and
    // module widths that are not whole pixels come from averaging. At 2.5 pixels a module the
    // reduction takes 8 drawn pixels into one.
    const int scale = 20;
    cv::Mat big(height, static_cast<int>(modules.size()) * scale, CV_32F, cv::Scalar(255));
    for (size_t i = 0; i < modules.size(); ++i)
        if (modules[i]) big.colRange(static_cast<int>(i) * scale, static_cast<int>(i + 1) * scale).setTo(0);
    // The blur is given in modules, so 0.5 becomes 10 drawn pixels. The tiny vertical deviation is
    // needed because OpenCV reads a zero there as "same as horizontal"; 0.01 gives a kernel of one
    // tap and leaves the rows alone. A sigma of zero must skip the call, since no kernel size can
    // be worked out from it.
    if (sigma > 0) cv::GaussianBlur(big, big, cv::Size(0, 0), sigma * scale, 0.01);
    cv::Mat out;
    // The width is rounded to whole pixels, so the real module width can differ a little from the
    // one asked for: 57 modules at 2.5 pixels are 142.5, drawn as 143.
    cv::resize(big, out, cv::Size(static_cast<int>(std::lround(modules.size() * m)), height), 0, 0, cv::INTER_AREA);
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, noise);
    // Noise is added for each pixel on its own, after the blur, and clamped to the grey range. The
    // fixed seed makes a failing case repeat itself.
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) out.at<float>(y, x) = std::min(255.0f, std::max(0.0f, out.at<float>(y, x) + n(rng)));
    VLRef<VLMatrix> image(new VLMatrix());
    out.convertTo(image->Mat(), CV_8U);
    return image;
}

// The eight widths add up to the 17 modules of a PDF417 codeword. The cluster is 0, 3 or 6 and
// follows from the row as (row % 3) * 3, so the same codeword looks different in neighbouring
// rows.
std::array<int32_t, 8> Widths(int codeword, int cluster) {
    return zxing::pdf417::SymbolToModuleWidths(zxing::pdf417::LookupSymbolForCodeword(codeword, cluster));
}

// Reads the middle of three codewords drawn in a row as the grid reading does.
struct CellRead {
    // These starting values mark a cell that was not read: no codeword is negative, so a
    // comparison with an expected value fails when the edges are not located or nothing is voted.
    int located = -1;
    int bestValue = -2;
    int votes = 0;
    int minWeight = 0;
    PDF417CellScratch cell;
};

// Draws codeword, target, codeword, so the target has real neighbours on both sides. The row sets
// the cluster it is drawn in; votedRow, when given, is the row it is then voted for, which lets a
// caller make the two disagree.
CellRead ReadMiddleCell(PDF417_Deblur& d, int codeword, int row, float m, float sigma, float noise, unsigned seed,
                        int votedRow = -1) {
    const int cluster = (row % 3) * 3;
    const auto image = DrawRow({Widths(17, cluster), Widths(codeword, cluster), Widths(900, cluster)}, m, sigma, noise,
                               12, 3, seed);
    // The reader's fields must be set before its edge search. The profile length has to hold the
    // codeword plus a module on either side: at 4 pixels a module it is 68 + 8 + 3 = 79, while the
    // range searched below runs from 76 to 152.
    d.moduleWidth = m;
    d.codewordWidth = 17 * m;
    d.profileLength = static_cast<int>(17 * m) + 2 * static_cast<int>(m) + 3;
    CellRead out;
    out.cell.Resize(d.profileLength);
    // The white margin of 3 modules and the first codeword of 17 put the target between modules 20
    // and 37, which is 80 to 148 at 4 pixels a module.
    const int b0 = static_cast<int>(std::lround(20 * m)), b1 = static_cast<int>(std::lround(37 * m));
    out.located = d.LocateCodewordEdges(*image, out.cell, 0, image->Rows(), b0 - static_cast<int>(m),
                                        b1 + static_cast<int>(m));
    if (out.located < 0) return out;
    // Entry k is the width in pixels of k modules, the form in which the edge refinement takes the
    // module width.
    float table[13];
    for (int k = 0; k < 13; ++k) table[k] = k * m;
    BarcodeValue value;
    std::vector<float> bars, spaces;
    float fit = -1.0f;
    d.RefineCodewordEdges(out.cell.gradient.data(), out.cell.cores, table, &value, 0.0f, votedRow < 0 ? row : votedRow,
                          out.cell.edges, bars, spaces, out.cell.candidates, out.cell.ambiguity, &fit, nullptr);
    // The value with the highest count wins, and on a tie the one met first stays. The smallest
    // count is kept as well, so a caller can check that no value was voted with less than a given
    // weight.
    int best = 0;
    out.minWeight = 1 << 30;
    for (const auto& v : value.GetVotes()) {
        ++out.votes;
        out.minWeight = std::min(out.minWeight, v.second.count);
        if (v.second.count > best) {
            best = v.second.count;
            out.bestValue = v.first;
        }
    }
    return out;
}

}  // namespace

// The reader's own column count includes the row indicators that were voted: 5 data columns become
// 7 with both sides and 6 with one. The count handed out by GetVotedParameters adds two to the
// data columns in either case, hence 7 twice, and 1 when nothing was voted.
TEST(PDF417DeblurVotes, ParametersOfEarlierAttempts) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> candidates;  // rows, data columns, sides
        int rows, columns, decoderColumns;
    };
    const Case cases[] = {
        {"tie goes to the smaller row count", {{10, 5, 3}, {12, 5, 3}, {12, 5, 3}, {10, 5, 3}}, 10, 7, 7},
        {"both sides", {{9, 5, 3}}, 9, 7, 7},
        {"one side", {{9, 5, 1}}, 9, 6, 7},
        {"nothing voted", {}, -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDF417DeblurCandidateList list;
        // The second confidence of a record plays no part here: the records have sizes, level and
        // sides but empty cells, and the score is expected to be set to 0 from its start of -1.
        for (const auto& k : c.candidates) list.push_back(VLRef<VLObjectBase>(Candidate(k[0], k[1], 2, static_cast<uint8_t>(k[2])).Get()));
        auto d = NewDeblur();
        float score = -1.0f;
        d->VoteCandidateParameters(&list, &score);
        EXPECT_EQ(d->rows, c.rows);
        EXPECT_EQ(d->columns, c.columns);
        int rows, columns, level, total;
        d->GetVotedParameters(&rows, &columns, &level, &total);
        EXPECT_EQ(columns, c.decoderColumns);
        EXPECT_EQ(score, 0.0f);
    }
}

TEST(PDF417DeblurVotes, CodewordTotalAndRepeatedVoting) {
    // The twenty data cells of a 2 by 10 symbol each get one vote for a different value. The first
    // record of the list has the same shape but empty cells, and that shape alone gives a total of
    // -1 further down, so the 20 has to come from the filled record.
    auto read = Candidate(2, 10, 1, 3);
    for (int i = 0; i < 20; ++i) (*read->candidateRows)[i / 10][1 + i % 10].push_back({i, 1, 0});
    PDF417DeblurCandidateList list{VLRef<VLObjectBase>(Candidate(2, 10, 1, 3).Get()), VLRef<VLObjectBase>(read.Get())};
    auto d = NewDeblur();
    d->VoteCandidateParameters(&list, nullptr);
    int rows, columns, level, total;
    d->GetVotedParameters(&rows, &columns, &level, &total);
    EXPECT_EQ(total, 20);
    // A second vote on the same list doubles the counts and keeps the winners.
    d->VoteCandidateParameters(&list, nullptr);
    // Two records agree on 2 rows and the list is voted twice, which makes 4.
    EXPECT_EQ(d->rowVotes.at(2), 4);
    EXPECT_EQ(d->rows, 2);

    PDF417DeblurCandidateList empty{VLRef<VLObjectBase>(Candidate(2, 10, 1, 3).Get())};
    auto e = NewDeblur();
    e->VoteCandidateParameters(&empty, nullptr);
    e->GetVotedParameters(&rows, &columns, &level, &total);
    EXPECT_EQ(total, -1);
}

TEST(PDF417DeblurVotes, PoursVotesFromLocalCounts) {
    // A 2-column record joins grids of 3 and 4 columns (two or one indicator); 5 columns join neither.
    auto a = Candidate(3, 2, 1, 3), b = Candidate(3, 2, 1, 3), other = Candidate(4, 2, 1, 3), wide = Candidate(3, 5, 1, 3);
    (*a->candidateRows)[1][2].push_back({77, 2, 0});
    (*b->candidateRows)[1][2].push_back({77, 3, 0});
    (*other->candidateRows)[1][2].push_back({77, 50, 0});
    (*wide->candidateRows)[1][2].push_back({77, 50, 0});
    // The last two records differ from the grid in their row count or their width. Their 50 votes
    // sit in the same cell as the matching ones, so a record let in by mistake would show at once
    // in the count of 5.
    PDF417DeblurCandidateList list{VLRef<VLObjectBase>(a.Get()), VLRef<VLObjectBase>(b.Get()),
                                   VLRef<VLObjectBase>(other.Get()), VLRef<VLObjectBase>(wide.Get())};
    auto d = NewDeblur();
    // Setting the list is enough here, because the grid's size is passed in and no vote on
    // parameters has to come first.
    d->SetCandidateList(&list);
    for (int columns : {4, 3}) {
        SCOPED_TRACE(columns);
        PDF417ValueGrid grid;
        ASSERT_TRUE(d->BuildBarcodeValueGrid(grid, 3, columns));
        ASSERT_EQ(grid.cells->Length(), 3 * columns);
        EXPECT_EQ((*grid.rows)[1][2].GetCount(77), 5);
    }
    // The records keep their own counts, so pouring again adds the same 2 + 3.
    EXPECT_EQ((*b->candidateRows)[1][2][0].voteCount, 3);
}

TEST(PDF417DeblurCell, ModuleMultiples) {
    float table[13];
    for (int k = 0; k < 13; ++k) table[k] = 4.0f * k;
    // Halfway widths go to the larger count: 2 lies between 0 and 4 and gives one module, 6 lies
    // between 4 and 8 and gives two. Zero modules is not an answer. Inside the table the deviation
    // is a plain distance, so 5 gives +1, but past the last entry it is signed: 52 gives 48 - 52 =
    // -4. Callers can thus tell a width that is too large for the table.
    const struct {
        float width;
        int count;
        float deviation;
    } cases[] = {{4.0f, 1, 0.0f}, {2.0f, 1, 2.0f}, {6.0f, 2, 2.0f}, {5.0f, 1, 1.0f}, {7.0f, 2, 1.0f},
                 {48.0f, 12, 0.0f}, {52.0f, 12, -4.0f}, {60.0f, 12, -12.0f}};
    for (const auto& c : cases) {
        const auto r = PDF417_Deblur::NearestModuleMultiple(table, c.width);
        EXPECT_EQ(r.first, c.count) << c.width;
        EXPECT_FLOAT_EQ(r.second, c.deviation) << c.width;
    }
}

TEST(PDF417DeblurCell, ExtremesOfAProfile) {
    // Bars are peaks of darkness; a flat top is recorded at its centre.
    const std::vector<float> clean{0, 200, 0, 200, 0, 200, 200, 200, 0, 200, 0};
    // The entries alternate bar, space, bar. The flat top at 5 to 7 is listed as 6. The last peak,
    // at 9, is not listed: the list ends at the space before it.
    std::vector<int> list;
    PDF417_Deblur::FindProfileExtremes(clean.data(), static_cast<int>(clean.size()), list, 30.0f);
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4, 6, 8}));
    // A profile that starts on a space gets a bar in front of it.
    const std::vector<float> valleyFirst{200, 100, 0, 200, 0, 200, 200};
    // The space at 2 is the first extreme found, so a bar at 1, just before it, is put in front.
    // This keeps the rule that even places of the list are bars.
    list.clear();
    PDF417_Deblur::FindProfileExtremes(valleyFirst.data(), static_cast<int>(valleyFirst.size()), list, 30.0f);
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4}));
    // A dip below a third of the threshold is no extreme.
    const std::vector<float> weak{0, 200, 195, 200, 0, 200, 0};
    // With a threshold of 30 a dip has to reach 10. The one at index 2 is 5 deep, so the whole
    // stretch from 1 to 3 counts as one bar, and the next entry is the space at 4.
    list.clear();
    PDF417_Deblur::FindProfileExtremes(weak.data(), static_cast<int>(weak.size()), list, 30.0f);
    EXPECT_EQ(list, (std::vector<int>{1, 4}));
}

TEST(PDF417DeblurCell, PruningRemovesPairsOfWeakExtremes) {
    // Eight strong extremes with one (then two) weak peak-valley pairs of noise inside a bar.
    const struct {
        const char* name;
        std::vector<float> profile;
        int count;
    } cases[] = {
        {"ten extremes", {0, 220, 220, 210, 220, 220, 0, 0, 230, 0, 230, 0, 0, 230, 0, 230, 0, 0}, 10},
        {"twelve extremes",
         {0, 220, 210, 220, 210, 220, 0, 0, 230, 0, 230, 0, 0, 230, 0, 230, 0, 0}, 12},
    };
    // The threshold of 15 lets dips of 5 and more through, so the noise dips of 10 are listed and
    // pruning has something to do. Each removed pair is a peak and a valley, which keeps bars and
    // spaces alternating: 10 goes to 8 by one pair, 12 by two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> g(c.profile.size(), 0.0f);
        // The gradient at i is the step from i to i + 1, and its last entry stays zero. Elsewhere
        // in these tests edges are numbered the same way.
        for (size_t i = 0; i + 1 < c.profile.size(); ++i) g[i] = c.profile[i + 1] - c.profile[i];
        std::vector<int> list;
        PDF417_Deblur::FindProfileExtremes(c.profile.data(), static_cast<int>(c.profile.size()), list, 15.0f);
        ASSERT_EQ(static_cast<int>(list.size()), c.count);
        PDF417_Deblur::PruneExtremes(list, c.profile.data(), g.data(), c.count, static_cast<int>(c.profile.size()));
        // Entries that are not positive do not count as extremes, so the survivors are counted by
        // value and not by the length of the list. Eight is the number of bars and spaces in a
        // codeword.
        int counted = 0;
        for (int e : list) counted += e > 0 ? 1 : 0;
        EXPECT_EQ(counted, 8);
        // The strong extremes of the last three elements keep their places.
        for (int strong : {8, 9, 10, 11, 13, 14}) EXPECT_NE(std::find(list.begin(), list.end(), strong), list.end()) << strong;
    }
}

TEST(PDF417DeblurCell, CleanAndBlurredCellsVoteTheirCodeword) {
    const struct {
        int codeword, row;
        float m, sigma, noise;
    } cases[] = {
        {0, 0, 4.0f, 0.3f, 0.0f},   {500, 1, 4.0f, 0.5f, 2.0f}, {123, 2, 5.0f, 0.7f, 3.0f},
        {812, 0, 3.0f, 0.5f, 2.0f}, {64, 4, 2.5f, 0.5f, 2.0f},  {399, 5, 5.0f, 0.5f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codeword << " m " << c.m << " sigma " << c.sigma);
        auto d = NewDeblur();
        CellRead r = ReadMiddleCell(*d, c.codeword, c.row, c.m, c.sigma, c.noise, 7);
        ASSERT_GT(r.located, 0);
        // At slight blur the nine edges and the eight elements between them must be found
        // directly. With more blur some may stay unknown, and there the vote alone is checked.
        if (c.sigma <= 0.3f) {
            for (int e = 0; e < 9; ++e) EXPECT_GE(r.cell.edges[e], 0) << e;
            for (int k = 0; k < 8; ++k) EXPECT_GE(r.cell.cores[k][0], 0) << k;
        }
        EXPECT_EQ(r.bestValue, c.codeword);
        EXPECT_GE(r.minWeight, 3);
    }
}

TEST(PDF417DeblurCell, WrongClusterIsNotVoted) {
    auto d = NewDeblur();
    // The cell is drawn in the cluster of row 0 and voted for row 1, whose cluster is 3. The edges
    // are still located, which shows that the missing votes come from the cluster and not from a
    // failed search.
    CellRead r = ReadMiddleCell(*d, 500, 0, 4.0f, 0.3f, 0.0f, 3, 1);
    ASSERT_GT(r.located, 0);
    EXPECT_EQ(r.votes, 0);
}

TEST(PDF417DeblurCell, HiddenElementRecovery) {
    // Three bars and three spaces found; a narrow space hides in the second bar as a dip.
    auto d = NewDeblur();
    d->moduleWidth = 4.0f;
    const int n = 60;
    for (float depth : {40.0f, 1.0f}) {
        SCOPED_TRACE(depth);
        // The profile is built in darkness at 4 pixels a module. Bar 2 spans 16 pixels, as wide as
        // four modules, and the two pixels at 27 and 28 drop by the depth: to about 150 in the
        // first case, and by a barely visible 1 in the second.
        std::vector<float> v(n, 0.0f);
        for (int x = 4; x < 12; ++x) v[x] = 200;  // bar 0
        // Bar 2 darkens slightly towards its middle, where the dip of a narrow space lies.
        for (int x = 20; x < 36; ++x) v[x] = 190.0f + 0.1f * (x <= 27 ? x - 20 : 34 - x) - (x == 27 || x == 28 ? depth : 0.0f);
        for (int x = 44; x < 52; ++x) v[x] = 200;  // bar 4
        std::vector<float> g(n, 0.0f);
        for (int i = 0; i + 1 < n; ++i) g[i] = v[i + 1] - v[i];
        // Seven known edges bound six elements, and -1 marks the free places. An edge lies on the
        // last pixel before the change, so the bar on pixels 4 to 11 has edges 3 and 11. The
        // elements are given as centre and width, which makes that bar {7, 8}.
        int edges[9] = {3, 11, 19, 35, 43, 51, 58, -1, -1};
        int cores[8][2] = {{7, 8}, {15, 8}, {27, 16}, {39, 8}, {47, 8}, {55, 6}, {-1, -1}, {-1, -1}};
        d->RecoverHiddenElements(g.data(), v.data(), edges, cores, n, 6);
        int known = 0;
        for (int e : edges) known += e >= 0 ? 1 : 0;
        // Finding the hidden space splits one bar into bar, space, bar. That adds two edges and
        // turns 7 into the full 9; the shallow dip must leave the 7 as they are.
        EXPECT_EQ(known, depth > 10 ? 9 : 7);
        for (int k = 1; k < known; ++k) EXPECT_LE(edges[k - 1], edges[k]);
    }
}

TEST(PDF417DeblurCell, ProfileTests) {
    const float rising[] = {0, 10, 40, 40, 70, 60};
    // The largest rise is 30 and occurs twice, from 1 to 2 and from 3 to 4. The first is kept and
    // reported by its upper end, 2. A profile that only falls gives -1.
    EXPECT_EQ(PDF417_Deblur::FindSteepestRise(rising, 0, 5), 2);
    const float falling[] = {50, 40, 30};
    EXPECT_EQ(PDF417_Deblur::FindSteepestRise(falling, 0, 2), -1);
    // Ramp threshold 21 for a step of 30: the ramp's first steep step is returned.
    const float ramp[] = {0, 0, 25, 55, 60};
    int result = -1;
    PDF417_Deblur::FindSteepestEdgeRamp(ramp, 5, 0, 4, &result, true);
    EXPECT_EQ(result, 2);
    const float small[] = {0, 0, 19, 38, 40};
    PDF417_Deblur::FindSteepestEdgeRamp(small, 5, 0, 4, &result, true);
    EXPECT_EQ(result, 2);
    VLMatrix row(1, 10, CV_8UC1);
    for (int x = 0; x < 10; ++x) row.Mat().at<uint8_t>(0, x) = static_cast<uint8_t>(x * 20);
    EXPECT_TRUE(PDF417_Deblur::HasRowContrast(row, 0, {0, 10}));   // 160 - 40
    EXPECT_FALSE(PDF417_Deblur::HasRowContrast(row, 0, {0, 3}));   // 40 - 0
    EXPECT_FALSE(PDF417_Deblur::HasRowContrast(row, 0, {5, 5}));
}

TEST(PDF417DeblurGrid, SecondConfidenceAndRetryWidths) {
    // Two numbers share one value: the first confidence, cut to 87, in the lower four digits, and
    // a second one times 10000 above it, here giving 900087. With 5 instead of 0 as the second
    // argument the upper part stays empty. Readers of the plain confidence must therefore take the
    // remainder by 10000.
    EXPECT_EQ(DeblurSecondConfidence(87.6f, 0.0f, 68.0f, 20, 2), 87 + 10000 * 90);
    EXPECT_EQ(DeblurSecondConfidence(87.6f, 5.0f, 68.0f, 20, 2), 87);
    // The sign tells which element kind is too narrow. Narrow bars of 2.5 against a module of 4
    // give +1.5, narrow spaces of 3 give -1. A difference of 0.1 gives no correction, and neither
    // does a single narrow bar, even though it is 2 short.
    EXPECT_FLOAT_EQ(NarrowWidthCorrection({2.5f, 2.5f, 4.0f, 4.0f}, {3.8f, 3.8f, 4.2f, 4.2f}, 4.0f), 1.5f);
    EXPECT_FLOAT_EQ(NarrowWidthCorrection({4.0f, 4.0f}, {3.0f, 3.0f}, 4.0f), -1.0f);
    EXPECT_EQ(NarrowWidthCorrection({3.9f, 3.9f}, {4.1f, 4.1f}, 4.0f), 0.0f);
    EXPECT_EQ(NarrowWidthCorrection({2.0f}, {4.0f, 4.0f}, 4.0f), 0.0f);
}

TEST(PDF417DeblurGrid, OversizedGridsAndNarrowModules) {
    for (auto size : {std::make_pair(63, 10), std::make_pair(10, 91)}) {
        auto d = NewDeblur();
        d->columns = size.first;
        d->rows = size.second;
        VLMatrix image(40, 40, CV_8UC1);
        std::vector<int> boundaries{0, 10, 20};
        PDF417RowGrid grid;
        PDF417DecodeSlots slots;
        // Sizes beyond what a symbol can have are refused before any work is done: the image keeps
        // its width of 40, so it was not enlarged first.
        EXPECT_FALSE(d->ReadCodewordGrid(image, boundaries, grid, PDF417PatternRecord(), slots));
        EXPECT_EQ(image.Cols(), 40);
    }
    // At 3.5 pixels a module the image is doubled, and everything measured in pixels has to
    // follow: the module width, the boundaries and the profile length. The page is blank, so the
    // result of the reading itself is not looked at. Three rows need four row lines, hence the
    // grid of 4 by 3.
    auto d = NewDeblur();
    d->columns = 3;
    d->dataColumns = 1;
    d->rows = d->rowsInUse = 3;
    d->moduleWidth = 3.5f;
    d->profileLength = 60;
    VLMatrix image(30, 100, CV_8UC1, nullptr, false);
    image.Mat().setTo(255);
    std::vector<int> boundaries{10, 40, 70, 99};
    PDF417RowGrid grid;
    grid.Reset(4, 3);
    PDF417DecodeSlots slots;
    d->ReadCodewordGrid(image, boundaries, grid, PDF417PatternRecord(), slots);
    EXPECT_EQ(image.Cols(), 200);
    EXPECT_FLOAT_EQ(d->moduleWidth, 7.0f);
    EXPECT_EQ(boundaries, (std::vector<int>{20, 80, 140, 198}));
    EXPECT_EQ(d->profileLength, 120 + 2 * 7 + 1);
}

TEST(PDF417DeblurIndicators, ReadsSizeAndLevelFromBothSides) {
    // Rows 8, data columns 3, level 2: left row 4 holds 30 + 3 x 2 + 1 = 37.
    const int R = 8, C = 3, level = 2;
    const float m = 4.0f;
    // The left indicators carry, by row modulo 3, the row count divided by 3, the level with the
    // rest of the row count, and the column count. For 8 rows these parts are 2, 2 x 3 + 1 = 7 and
    // 2, each added to 30 per group of three rows.
    auto leftValue = [&](int r) {
        const int k = r % 3, base = 30 * (r / 3);
        return k == 0 ? base + (R - 1) / 3 : k == 1 ? base + level * 3 + (R - 1) % 3 : base + C - 1;
    };
    // The right side carries the same three parts moved by one row: row 4 holds 30 + 2 = 32 and
    // row 5 holds 37. Either side alone is therefore enough to work out columns, rows and level,
    // as the cases below expect.
    auto rightValue = [&](int r) {
        const int k = r % 3, base = 30 * (r / 3);
        return k == 0 ? base + C - 1 : k == 1 ? base + (R - 1) / 3 : base + level * 3 + (R - 1) % 3;
    };
    ASSERT_EQ(leftValue(4), 37);
    const int rowHeight = 12;
    // Seven codewords of 17 modules and a margin of 3 on each side make 125 modules, 500 pixels.
    // The first and last codeword lie outside the five columns and only serve as neighbours of the
    // indicators.
    cv::Mat sheet(R * rowHeight, static_cast<int>(std::lround((17 * 7 + 6) * m)), CV_8U, cv::Scalar(255));
    for (int r = 0; r < R; ++r) {
        const int cluster = (r % 3) * 3;
        const auto band = DrawRow({Widths(10, cluster), Widths(leftValue(r), cluster), Widths(100, cluster),
                                   Widths(200, cluster), Widths(300, cluster), Widths(rightValue(r), cluster),
                                   Widths(20, cluster)},
                                  m, 0.4f, 1.0f, rowHeight, 3, static_cast<unsigned>(r));
        band->Mat().copyTo(sheet.rowRange(r * rowHeight, (r + 1) * rowHeight).colRange(0, band->Cols()));
    }
    VLMatrix image;
    image.Mat() = sheet;
    // Six boundaries enclose five columns, starting after the first codeword: 80, 148, up to 420.
    std::vector<int> boundaries;
    for (int c = 1; c <= 6; ++c) boundaries.push_back(static_cast<int>(std::lround((3 + 17 * c) * m)));
    PDF417RowGrid grid;
    // Eight rows need nine row lines. The last one would lie at 96, just below the sheet, and is
    // held at 95 so that it still names a row of the image.
    grid.Reset(R + 1, 5);
    for (int j = 0; j <= R; ++j)
        for (int c = 0; c < 5; ++c) grid.Line(j)[c] = RowCell(std::min(j * rowHeight, R * rowHeight - 1), 10);
    float table[13];
    for (int k = 0; k < 13; ++k) table[k] = k * m;
    const struct {
        bool left, right;
        int columns, rows, level;
    } cases[] = {{false, false, -1, -2, -1}, {true, false, C, R, level}, {false, true, C, R, level},
                 {true, true, C, R, level}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.right);
        auto d = NewDeblur();
        d->rowsInUse = R;
        d->columns = 5;
        d->moduleWidth = m;
        d->codewordWidth = 17 * m;
        d->profileLength = static_cast<int>(19 * m) + 3;
        PDF417CellScratch cell;
        cell.Resize(d->profileLength);
        std::vector<float> bars, spaces;
        int columns = 0, rows = 0, lvl = 0;
        // The call succeeds even when no side is to be read. The missing values then come out as
        // -1 for columns and level but -2 for rows, so a caller must not test the row count
        // against -1.
        ASSERT_TRUE(d->ReadRowIndicators(image, boundaries, grid, c.left, c.right, cell, 0.0f, bars, spaces, table,
                                         &columns, &rows, &lvl));
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(lvl, c.level);
        EXPECT_EQ(d->mirrorVote, 0);
    }
}

TEST(PDF417DeblurRows, BoxSumsAndRowCountChoice) {
    const float in[] = {1, 2, 3, 4, 5};
    float out[5];
    // At the ends the window is mirrored without repeating the end sample: the first sum is 2 + 1
    // + 2 = 5 and the last 4 + 5 + 4 = 13. Repeating the end would give 4 and 14. A radius of zero
    // copies the input.
    BoxSum1D(in, out, 5, 1);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{5, 6, 9, 12, 13}));
    BoxSum1D(in, out, 5, 0);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{1, 2, 3, 4, 5}));
    float score = -1.0f;
    // With equal scores the row count with more votes wins, and with equal votes the one with the
    // better score. The score handed back is the winner's.
    EXPECT_EQ(ChooseAmongRowCounts({{10, 30}, {12, 10}}, {{10, 4.0f}, {12, 4.0f}}, &score), 10);
    EXPECT_EQ(score, 4.0f);
    EXPECT_EQ(ChooseAmongRowCounts({{10, 10}, {12, 10}}, {{10, 1.0f}, {12, 7.0f}}, &score), 12);
}

TEST(PDF417DeblurRows, SnapOnAFlatProfileStaysPut) {
    VLMatrix image(40, 20, CV_8UC1);
    image.Mat().setTo(128);
    auto d = NewDeblur();
    std::vector<float> w0, w1;
    // The second member takes the strength of the edge. It starts at -1 and becomes 0 on a flat
    // image, while the position stays at 20; this tells a cell that was looked at from one that
    // was not.
    RowCell cell(20, -1);
    d->SnapToRowEdge(image, cell, w0, w1, 3, 0, 20);
    EXPECT_EQ(cell, RowCell(20, 0));
    // A step from white to black between rows 22 and 23 pulls the cell there.
    image.Mat().rowRange(23, 40).setTo(0);
    cell = RowCell(20, -1);
    d->SnapToRowEdge(image, cell, w0, w1, 3, 0, 20);
    // The position is the first row after the step, three rows below where the cell began.
    EXPECT_EQ(cell.first, 23);
    EXPECT_EQ(cell.second, 1280);
}

TEST(PDF417DeblurRows, PeakThresholdsAndPitch) {
    EXPECT_FLOAT_EQ(PeakThresholdFromSpread(15.0f), 12.0f);
    EXPECT_FLOAT_EQ(PeakThresholdFromSpread(25.0f), 18.5f);
    EXPECT_FLOAT_EQ(PeakThresholdFromSpread(5.0f), 6.0f);
    EXPECT_FLOAT_EQ(PeakThresholdFromSpread(0.05f), 3.0f);
    int P = 0;
    // 12 gaps whose first and last differ by 3: too few to trust.
    std::vector<std::vector<int>> lists{{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 123}};
    // Eleven gaps are 10 and the last is 13, so the pitch is refused. Once the last point moves to
    // 120 the twelve gaps agree and the pitch is 10.
    EXPECT_FALSE(PDF417_Deblur::EstimateRowPitch(lists, 1, &P));
    lists[0].back() = 120;
    ASSERT_TRUE(PDF417_Deblur::EstimateRowPitch(lists, 1, &P));
    EXPECT_EQ(P, 10);
    EXPECT_EQ(PDF417_Deblur::ChooseLaneCount({0, 126 * 10 + 1}, 45, 15, 10), 3);
    EXPECT_EQ(PDF417_Deblur::ChooseLaneCount({0, 126 * 10 + 1}, 45, 10, 10), 2);
    EXPECT_EQ(PDF417_Deblur::ChooseLaneCount({0, 126 * 10 + 1}, 14, 10, 10), 1);
}

TEST(PDF417DeblurRows, GridCompletion) {
    // Column 0 knows row lines 0 and 3, column 1 only line 2, column 2 nothing.
    std::vector<std::vector<int>> grid{{10, -1, -1, 41, -1}, {-1, -1, 30, -1, -1}, {-1, -1, -1, -1, -1}};
    // Between known lines the rows are spread evenly: from 10 to 41 the steps of 10.33 round to 20
    // and 31. Outside them the pitch of 10 is used, and a line past the image is held at its last
    // row, so 51 becomes 44. Column 1 grows from its single line in both directions. Column 2
    // knows nothing and takes over its neighbour.
    PDF417_Deblur::CompleteGridRows(45, 3, 5, 10, grid);
    EXPECT_EQ(grid[0], (std::vector<int>{10, 20, 31, 41, 44}));
    EXPECT_EQ(grid[1], (std::vector<int>{10, 20, 30, 40, 44}));
    EXPECT_EQ(grid[2], grid[1]);
    // Holes are filled from the grid as it was: two missing neighbours are not filled from each other.
    std::vector<std::vector<int>> holes{{0, -1, -1, 30}, {0, 10, 20, 30}};
    PDF417_Deblur::FillGridHolesFromNeighbours(2, 4, holes);
    EXPECT_EQ(holes[0], (std::vector<int>{0, 10, 20, 30}));
    std::vector<std::vector<int>> lonely{{0, -1, -1, 30}};
    PDF417_Deblur::FillGridHolesFromNeighbours(1, 4, lonely);
    // Without a neighbouring column the holes stay open; they are not interpolated from the known
    // ends of the same column.
    EXPECT_EQ(lonely[0], (std::vector<int>{0, -1, -1, 30}));
    // A gap is taken from a candidate only next to a known neighbour.
    std::vector<std::vector<int>> line{{50}, {-1}, {-1}, {-1}};
    // The tolerance is 3. Column 1 takes 52, close to the known 50. Column 2 is offered 90, which
    // is too far, and stays open. Column 3 is offered 53, which would fit, but the column beside
    // it is unknown, so it stays open too.
    PDF417_Deblur::FillColumnGapsFromCandidates({50, 52, 90, 53}, 4, 0, 3, line);
    EXPECT_EQ(line[1][0], 52);
    EXPECT_EQ(line[2][0], -1);
    EXPECT_EQ(line[3][0], -1);
}

TEST(PDF417DeblurColumns, WidthEstimateAndWindow) {
    // A dark step at column 12 of a white band; the walk starts at the left boundary 10.
    VLMatrix image(20, 80, CV_8UC1);
    image.Mat().setTo(255);
    image.Mat().colRange(12, 14).setTo(0);
    // A codeword width of 17 pixels means one pixel a module and is refused; the width has to be
    // above that. With 17.5 the first boundary moves from the given 10 to the dark step at 12.
    for (float width : {17.0f, 17.5f}) {
        SCOPED_TRACE(width);
        auto d = NewDeblur();
        d->leftBoundary = 10.0f;
        d->columns = 1;
        PDF417PatternRecord pattern;
        pattern.startWidth = pattern.stopWidth = width;
        const VLPoint_<float> corners[4] = {{10, 2}, {70, 2}, {70, 17}, {10, 17}};
        std::vector<int> boundaries;
        const bool ok = d->AnalyseGrayHistogram(image, corners, pattern, boundaries);
        EXPECT_EQ(ok, width > 17.0f);
        if (ok) {
            ASSERT_FALSE(boundaries.empty());
            EXPECT_EQ(boundaries.front(), 12);
        }
    }
}

TEST(PDF417DeblurRun, GivesUpEarlyAndUpscales) {
    auto d = NewDeblur();
    QTX_CodeArea area(100, 100);
    area.startPatternFound = area.stopPatternFound = false;
    VLMatrix empty;
    PDF417DecodeSlots slots;
    EXPECT_FALSE(d->Run(empty, area, 1, slots));
    // Small sizes are enlarged more: 50 and below by 3 in these cases, 90 by 2, 120 not at all. A
    // third argument of 1001 turns the enlargement off, and a size of zero gives 1 as well.
    EXPECT_EQ(RunUpscaleFactor(30, 30, 500), 3);
    EXPECT_EQ(RunUpscaleFactor(50, 50, 500), 3);
    EXPECT_EQ(RunUpscaleFactor(90, 90, 500), 2);
    EXPECT_EQ(RunUpscaleFactor(120, 120, 500), 1);
    EXPECT_EQ(RunUpscaleFactor(30, 30, 1001), 1);
    EXPECT_EQ(RunUpscaleFactor(30, 0, 500), 1);
}

// The column walk starts on the left row indicator: the sides taken from an earlier attempt are
// where its start and stop patterns end, not their outer ends a codeword further out.
TEST(PDF417DeblurRun, SidesFromAttemptsAreThePatternsInnerEnds) {
    VLMatrix grey(100, 300, CV_8UC1);
    grey.Mat().setTo(255);
    QTX_CodeArea area(300, 100);
    const VLPoint_<int> corners[4] = {{20, 10}, {280, 10}, {280, 90}, {20, 90}};
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = LFG_PDF417;
    area.angle = 0;
    area.startPatternFound = area.stopPatternFound = true;
    struct Case {
        const char* name;
        bool inner;
        float width;
    } cases[] = {{"inner ends seen", true, 226.0f}, {"outer ends only", false, 260.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLRef<zxing::PDF417DecodeInfo> attempt = Candidate(4, 3, 2, 3);
        // Points 0 to 3 are the outer ends of the two patterns and 4 to 7 the inner ones, 17
        // pixels further in. The inner ends give a width of 263 - 37 = 226. If they are missing,
        // marked by -1, the outer ends are taken instead and the width is 280 - 20 = 260.
        const int points[8][2] = {{20, 10}, {20, 90}, {280, 10}, {280, 90}, {37, 10}, {37, 90}, {263, 10}, {263, 90}};
        for (int k = 0; k < 8; ++k) {
            attempt->cornerPoints[k][0] = k < 4 || c.inner ? points[k][0] : -1;
            attempt->cornerPoints[k][1] = k < 4 || c.inner ? points[k][1] : -1;
        }
        PDF417DeblurCandidateList list{VLRef<VLObjectBase>(attempt.Get())};
        auto d = NewDeblur();
        d->SetCandidateList(&list);
        VLMatrix upright;
        VLPoint_<float> out[4];
        StandardPointList hints[2];
        float w0 = 0.0f, w1 = 0.0f;
        int s = 0;
        ASSERT_TRUE(d->PrepareWorkImage(grey, area, 1, false, upright, out, hints, &w0, &w1, &s));
        EXPECT_NEAR(d->rightBoundary - d->leftBoundary, c.width, 1.0f);
    }
}

TEST(PDF417DeblurRun, MedianSidesAndColumnReconciliation) {
    auto d = NewDeblur();
    // Points come in pairs of a top and a bottom. The fifth on the left has no partner and is left
    // out, so 10, 12, 20 and 22 give a median of 16; with 99 included it would be 20.
    d->MedianSideBoundaries({{10, 0}, {12, 50}, {20, 0}, {22, 50}, {99, 0}}, {{300, 0}, {302, 50}});
    EXPECT_FLOAT_EQ(d->leftBoundary, 16.0f);
    EXPECT_FLOAT_EQ(d->rightBoundary, 301.0f);
    // An empty side keeps its earlier value, here 301 on the right. The new left side of 400 would
    // then lie beyond it, so the two are put in order and change places.
    d->MedianSideBoundaries({{400, 0}, {400, 50}}, {});
    EXPECT_FLOAT_EQ(d->leftBoundary, 301.0f);
    EXPECT_FLOAT_EQ(d->rightBoundary, 400.0f);

    auto r = NewDeblur();
    r->indicatorSides = 3;
    r->columns = 9;
    r->codewordWidth = 50.0f;
    r->leftBoundary = 0.0f;
    r->rightBoundary = 350.0f;
    // The votes are kept by data columns, without the indicators. Nine data columns and two
    // indicators would need 11 x 50 = 550 pixels, but the sides are 350 apart, so the most voted
    // count loses to 5, which fits exactly.
    r->columnVotes = {{3, 1}, {5, 2}, {9, 4}};
    PDF417PatternRecord pattern;
    pattern.startWidth = pattern.stopWidth = 50.0f;
    r->ReconcileColumnCount(pattern);
    // 350 / 50 = 7 columns, data columns 5 within reach; 9 is too far and loses its votes.
    EXPECT_EQ(r->columns, 7);
    EXPECT_EQ(r->dataColumns, 5);
    EXPECT_EQ(r->columnVotes.at(9), 0);
}

namespace {

// Module width is in pixels, blur in modules. The warp is the part of the image's width and height
// by which the upper right corner is moved inwards.
struct Fixture {
    std::string file, text;
    int columns, ec;
    float module, sigma, warp;
};

std::vector<Fixture> ReadFixtures() {
    // A missing file gives an empty list, which the size check of the calling test turns into a
    // failure. Lines without a file name are skipped, while a line with a name must have all five
    // numbers, since converting an empty field throws.
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/deblur/pdf417-truth.tsv");
    std::vector<Fixture> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        Fixture x;
        std::string columns, ec, module, sigma, warp;
        std::getline(f, x.file, '\t');
        std::getline(f, x.text, '\t');
        std::getline(f, columns, '\t');
        std::getline(f, ec, '\t');
        std::getline(f, module, '\t');
        std::getline(f, sigma, '\t');
        std::getline(f, warp, '\t');
        if (x.file.empty()) continue;
        x.columns = std::stoi(columns);
        x.ec = std::stoi(ec);
        x.module = std::stof(module);
        x.sigma = std::stof(sigma);
        x.warp = std::stof(warp);
        out.push_back(x);
    }
    return out;
}

}  // namespace

// The fixtures' areas as a locator would give them (both patterns found), read by the run with
// rows from profiles and with rows voted by an earlier attempt.
TEST(PDF417DeblurRun, BlurredFixturesFromTheirArea) {
    const auto fixtures = ReadFixtures();
    ASSERT_GE(fixtures.size(), 10u);
    int read = 0;
    for (const Fixture& f : fixtures) {
        for (bool voted : {false, true}) {
            SCOPED_TRACE(f.file + (voted ? " voted" : " profiles"));
            int error = 0;
            VLRef<VLMatrix> image = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + "/deblur/" + f.file).c_str(), &error, 0);
            ASSERT_TRUE(image && !image->IsEmpty());
            const float m = f.module;
            const int W = image->Cols(), H = image->Rows();
            // The row count is worked back from the image: 6 modules of margin above and below,
            // and 3 modules a row. An image 42 modules high thus has (42 - 12) / 3 = 10 rows.
            const int rows = static_cast<int>(std::lround((H / m - 12) / 3));
            QTX_CodeArea area(W, H);
            const int q = static_cast<int>(6 * m);
            const VLPoint_<int> corners[4] = {{q, q}, {static_cast<int>(W - q - W * f.warp), static_cast<int>(q + H * f.warp)}, {W - q, H - q}, {q, H - q}};
            area.SetCorners(corners);
            area.formatContainer.locatedFormatGroup = LFG_PDF417;
            area.angle = 0;
            area.startPatternFound = area.stopPatternFound = true;
            area.startCodewordWidth = area.stopCodewordWidth = 17 * m;
            auto d = NewDeblur();
            PDF417DeblurCandidateList list;
            // The record carries sizes but no codeword votes, so it helps with the shape of the
            // grid and not with its contents. Without it the list is empty, and the run has to
            // find the rows from the image.
            if (voted) list.push_back(VLRef<VLObjectBase>(Candidate(rows, f.columns, f.ec, 3, 17 * m).Get()));
            d->SetCandidateList(&list);
            d->VoteCandidateParameters(&list, nullptr);
            PDF417DecodeSlots slots;
            VLRef<zxing::DecoderResult> r = d->Run(*image, area, 1, slots);
            // A run that gives no result is passed over, not failed; the total after the loop
            // decides. Ten fixtures read in two ways make 20 runs, of which 8 must give the exact
            // text. For a wrong text the remainder by 10000 is compared, because a second number
            // may sit above the plain confidence.
            if (!r) continue;
            // A wrong text may come out of error correction, but never with a confidence the
            // reader publishes.
            if (r->GetText() != f.text)
                EXPECT_LT(static_cast<int>(r->pdf417SecondConfidence) % 10000, 30) << r->GetText();
            else
                ++read;
        }
    }
    EXPECT_GE(read, 8);
}

TEST(PDF417DeblurRun, CropRotateCodeAreaScalesAndTurns) {
    // The image is already at the working scale of 2, while the area and its corners are in the
    // unscaled 100 by 100 frame.
    VLMatrix image(200, 200, CV_8UC1);
    image.Mat().setTo(255);
    QTX_CodeArea area(100, 100);
    const VLPoint_<int> corners[4] = {{20, 20}, {60, 20}, {60, 40}, {20, 40}};
    area.SetCorners(corners);
    auto d = NewDeblur();
    VLMatrix out;
    VLPoint_<float> c[4];
    // Upright: the box grown by 16 and scaled by 2 is cut, corners moved by its origin (8, 8).
    area.angle = 0;
    ASSERT_TRUE(d->CropRotateCodeArea(image, area, 2, out, c));
    // The box is 40 by 20. Grown by 16 on each side it is 72 by 52, and doubled 144 by 104. Its
    // origin is (20 - 16) x 2 = 8, so the first corner comes to 40 - 8 = 32 and the lower edge to
    // 80 - 8 = 72.
    EXPECT_EQ(out.Cols(), 144);
    EXPECT_EQ(out.Rows(), 104);
    EXPECT_FLOAT_EQ(c[0].x, 32.0f);
    EXPECT_FLOAT_EQ(c[2].y, 72.0f);
    // Turned by 90 degrees onto a canvas that holds the crop: the sides swap.
    area.angle = 90;
    ASSERT_TRUE(d->CropRotateCodeArea(image, area, 2, out, c));
    EXPECT_EQ(out.Cols(), 104);
    EXPECT_EQ(out.Rows(), 144);
    EXPECT_NEAR(std::fabs(c[0].x - c[1].x), 0.0f, 0.5f);
    EXPECT_NEAR(std::fabs(c[0].y - c[1].y), 80.0f, 0.5f);
}

// Cells blurred past what their edges show: the profile matched against the row cluster's
// patterns drawn through the same blur gives the codeword, also when the cell starts off its
// boundary by a third of a module.
TEST(PDF417DeblurCell, BlurredCellsMatchTheirPattern) {
    const struct {
        int codeword, row;
        float m, sigma, noise, shift;
    } cases[] = {
        {123, 2, 4.0f, 0.70f, 3.0f, 0.0f},  {500, 1, 4.0f, 0.85f, 3.0f, 0.0f},  {812, 0, 6.0f, 0.75f, 2.0f, 0.33f},
        {64, 4, 5.0f, 0.90f, 3.0f, -0.33f}, {928, 3, 3.0f, 0.70f, 2.0f, 0.0f},  {0, 5, 4.0f, 0.60f, 3.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codeword << " m " << c.m << " sigma " << c.sigma << " shift " << c.shift);
        const int cluster = (c.row % 3) * 3;
        const auto image = DrawRow({Widths(17, cluster), Widths(c.codeword, cluster), Widths(900, cluster)}, c.m,
                                   c.sigma, c.noise, 12, 3, 11);
        std::vector<float> profile;
        ColumnDarkness(*image, 0, image->Rows(), 0, image->Cols() - 1, profile);
        ASSERT_EQ(static_cast<int>(profile.size()), image->Cols());
        const PDF417PatternBank& bank = PDF417PatternBank::For(c.sigma);
        // The true start is at module 20, after the margin and the first codeword. A shift of 0.33
        // at 6 pixels a module gives an origin of 121.98 instead of 120, which the match has to
        // make up for by trying several positions.
        const float origin = (20.0f + c.shift) * c.m;
        const PDF417CellMatch match =
            MatchCellProfile(bank, cluster, profile.data(), static_cast<int>(profile.size()), origin, c.m);
        EXPECT_EQ(match.best, c.codeword);
        EXPECT_GT(match.fit, 0.95f);
        EXPECT_NE(match.second, c.codeword);
        EXPECT_LT(match.secondFit, match.fit);
    }
    // Nothing to match: no profile, no bank, no cluster.
    const float flat[8] = {0};
    // In these cases best stays at -1, which is no codeword. An empty bank and a cluster other
    // than 0, 3 or 6 are refused, not read out of range.
    EXPECT_EQ(MatchCellProfile(PDF417PatternBank(), 0, flat, 8, 0.0f, 4.0f).best, -1);
    EXPECT_EQ(MatchCellProfile(PDF417PatternBank::For(0.7f), 1, flat, 8, 0.0f, 4.0f).best, -1);
}

// Column darkness equals the plain sums of every row's clamped grey in float, bit for bit:
// inside the image, over either border, wholly outside it, one row, and a column tall enough
// that float sums lose their units.
TEST(PDF417DeblurCell, ColumnDarknessIsTheClampedRowSum) {
    // Rows are cut to the image, whereas columns outside it repeat the border pixel. The sum is
    // multiplied by the reciprocal and then taken from 255; dividing instead could round
    // differently and break the exact comparison.
    auto reference = [](const VLMatrix& image, int y0, int y1, int x0, int x1) {
        std::vector<float> out;
        y0 = std::max(0, y0);
        y1 = std::min(image.Rows(), y1);
        if (y1 <= y0 || x1 < x0) return out;
        out.assign(static_cast<size_t>(x1 - x0 + 1), 0.0f);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x <= x1; ++x)
                out[static_cast<size_t>(x - x0)] +=
                    static_cast<float>(image.Mat().at<uint8_t>(y, std::min(std::max(x, 0), image.Cols() - 1)));
        const float scale = 1.0f / static_cast<float>(y1 - y0);
        for (float& v : out) v = 255.0f - v * scale;
        return out;
    };
    std::mt19937 rng(7);
    VLMatrix noise(40, 60, CV_8UC1);
    cv::randu(noise.Mat(), 0, 256);
    struct Range {
        int y0, y1, x0, x1;
    };
    const Range ranges[] = {{0, 40, 0, 59},  {3, 17, 10, 30}, {-5, 50, -7, 66}, {5, 6, 0, 59},
                            {0, 40, -9, -2}, {0, 40, 61, 70}, {10, 30, 59, 59}, {0, 40, 0, 0}};
    // One vector serves all the calls, so a length or samples left over from an earlier range
    // would show up as a difference.
    std::vector<float> profile;
    for (const Range& r : ranges) {
        SCOPED_TRACE(::testing::Message() << r.y0 << " " << r.y1 << " " << r.x0 << " " << r.x1);
        ColumnDarkness(noise, r.y0, r.y1, r.x0, r.x1, profile);
        EXPECT_EQ(profile, reference(noise, r.y0, r.y1, r.x0, r.x1));
    }
    for (int k = 0; k < 300; ++k) {
        // The offsets allow ranges with no rows and with an end up to five columns before the
        // start. Both must give an empty profile.
        const int y0 = static_cast<int>(rng() % 50) - 5, y1 = y0 + static_cast<int>(rng() % 50);
        const int x0 = static_cast<int>(rng() % 80) - 10, x1 = x0 + static_cast<int>(rng() % 80) - 5;
        ColumnDarkness(noise, y0, y1, x0, x1, profile);
        ASSERT_EQ(profile, reference(noise, y0, y1, x0, x1)) << y0 << " " << y1 << " " << x0 << " " << x1;
    }
    // 70,000 white rows pass 2^24: float sums then round, and so must the profile.
    VLMatrix tall(70000, 2, CV_8UC1);
    tall.Mat().setTo(255);
    tall.Mat().at<uint8_t>(69999, 1) = 1;
    ColumnDarkness(tall, 0, 70000, -1, 2, profile);
    EXPECT_EQ(profile, reference(tall, 0, 70000, -1, 2));
}

// The bank and the cell match work several patterns (and phases) at a time; each must come out
// to the bit as the plain one-at-a-time arithmetic gives it, or a read could change: drawings
// against a direct rendering, matches against a direct search, over many profiles.
namespace {

// A profile read between its samples, clamped to its ends: the plain form the packed code must
// match.
float PlainSampleAt(const std::vector<float>& profile, float x) {
    const int count = static_cast<int>(profile.size());
    // The profile must not be empty. Both ends are handled first, so the sample after i exists
    // below. At x = 2.25 the result is three quarters of sample 2 and one quarter of sample 3.
    if (x <= 0.0f) return profile.front();
    if (x >= static_cast<float>(count - 1)) return profile.back();
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return profile[static_cast<size_t>(i)] * (1.0f - f) + profile[static_cast<size_t>(i) + 1] * f;
}

}  // namespace

TEST(PDF417DeblurCell, PackedArithmeticEqualsPlainOne) {
    constexpr int kSteps = PDF417PatternBank::kSteps, n = PDF417PatternBank::kSamples;
    constexpr int shift = PDF417PatternBank::kShift, offsets = 2 * shift + 1;
    std::mt19937 rng(54);
    for (const float sigma : {0.6f, 0.75f, 0.95f}) {
        SCOPED_TRACE(testing::Message() << "sigma " << sigma);
        const PDF417PatternBank& bank = PDF417PatternBank::For(sigma);
        // Drawings: every eleventh value of each cluster and the last one.
        for (int cluster = 0; cluster < 9; cluster += 3)
            for (int value = 0; value < 929; value += (value == 924 ? 4 : 11)) {
                const std::array<int32_t, 8> w = Widths(value, cluster);
                // Places are shifted by 5 so that the blur can reach five modules to the left of
                // the codeword without a negative index. The ninth element is the first module of
                // the next codeword's bar. To the left it stays light, as a codeword ends in a
                // space.
                int dark[17 + 12] = {0}, at = 5;
                for (int e = 0; e < 9; ++e)
                    for (int j = 0; j < (e < 8 ? w[static_cast<size_t>(e)] : 1); ++j, ++at)
                        if (e % 2 == 0 && at < 17 + 12) dark[at] = 1;
                float plain[n], mean = 0.0f, norm = 0.0f;
                // The blur is read from the bank itself, so the rendering follows what the bank
                // was drawn with. A dark module from d to d + 1 adds the weight of the Gaussian
                // over that stretch as seen from x, the middle of the sample inside its module.
                // Five modules to each side are more than five deviations at the widest blur of
                // 0.95.
                const float k = 1.0f / (bank.sigma * std::sqrt(2.0f));
                for (int s = 0; s < n; ++s) {
                    const float x = (static_cast<float>(s % kSteps) + 0.5f) / kSteps;
                    float v = 0.0f;
                    for (int d = -5; d <= 5; ++d)
                        if (dark[s / kSteps + d + 5])
                            v += 0.5f * (std::erf((static_cast<float>(d) - x + 1.0f) * k) -
                                         std::erf((static_cast<float>(d) - x) * k));
                    plain[s] = v;
                    mean += v;
                }
                // Taking off the mean and scaling to length one makes the dot product of two
                // drawings their correlation, so brightness and contrast of the page drop out and
                // a perfect match is 1.
                mean /= static_cast<float>(n);
                for (float& v : plain) {
                    v -= mean;
                    norm += v * v;
                }
                const float inv = 1.0f / std::sqrt(norm);
                for (int s = 0; s < n; ++s) ASSERT_EQ(bank.At(cluster / 3, value, s), plain[s] * inv) << value;
            }
        // Matches: random rows of three codewords, blurred and noisy, cut at random origins.
        for (int trial = 0; trial < 60; ++trial) {
            const int cluster = (trial % 3) * 3, value = static_cast<int>(rng() % 929);
            const float m = 3.0f + static_cast<float>(rng() % 30) / 10.0f;
            const auto image = DrawRow({Widths(17, cluster), Widths(value, cluster), Widths(900, cluster)}, m, sigma,
                                       2.0f + static_cast<float>(trial % 5), 12, 3, 11 + trial);
            std::vector<float> profile;
            ColumnDarkness(*image, 0, image->Rows(), 0, image->Cols() - 1, profile);
            // The origin is off by up to one module in sixths, from -6/6 to +6/6, so different
            // shifts win in different trials.
            const float origin = (20.0f + static_cast<float>(static_cast<int>(rng() % 13) - 6) / 6.0f) * m;
            const PDF417CellMatch got =
                MatchCellProfile(bank, cluster, profile.data(), static_cast<int>(profile.size()), origin, m);
            auto sampleAt = [&profile](float x) { return PlainSampleAt(profile, x); };
            float windows[offsets][n];
            bool usable[offsets];
            // The windows are the same profile read at positions moved by one sample step each,
            // from -shift to +shift; the one in the middle starts at the origin itself.
            for (int o = 0; o < offsets; ++o) {
                float mean = 0.0f, norm = 0.0f;
                for (int s = 0; s < n; ++s)
                    windows[o][s] = sampleAt(origin + (static_cast<float>(o + s - shift) + 0.5f) / kSteps * m);
                for (int s = 0; s < n; ++s) mean += windows[o][s];
                mean /= static_cast<float>(n);
                for (int s = 0; s < n; ++s) {
                    windows[o][s] -= mean;
                    norm += windows[o][s] * windows[o][s];
                }
                // A flat window has nothing to compare and a norm near zero. It is left out of the
                // search, which also avoids dividing by zero.
                usable[o] = norm > 1e-6f;
                const float inv = usable[o] ? 1.0f / std::sqrt(norm) : 0.0f;
                for (int s = 0; s < n; ++s) windows[o][s] *= inv;
            }
            PDF417CellMatch want;
            for (int v = 0; v < 929; ++v) {
                float r = -2.0f;
                for (int o = 0; o < offsets; ++o) {
                    if (!usable[o]) continue;
                    float dot = 0.0f;
                    for (int s = 0; s < n; ++s) dot += bank.At(cluster / 3, v, s) * windows[o][s];
                    r = std::max(r, dot);
                }
                // When a new best appears, the old one becomes the second; otherwise a value may
                // still replace the second alone. With fits of 0.90, 0.97 and 0.93 in turn the
                // second ends as 0.93, not 0.90. The strict comparison keeps the lower codeword on
                // a tie, and the packed search must do the same.
                if (r > want.fit) {
                    want.second = want.best;
                    want.secondFit = want.fit;
                    want.best = v;
                    want.fit = r;
                } else if (r > want.secondFit) {
                    want.second = v;
                    want.secondFit = r;
                }
            }
            SCOPED_TRACE(testing::Message() << "trial " << trial << " value " << value);
            EXPECT_EQ(got.best, want.best);
            EXPECT_EQ(got.second, want.second);
            EXPECT_EQ(got.fit, want.fit);
            EXPECT_EQ(got.secondFit, want.secondFit);
        }
    }
}

// The profile's windows, built four shifts at a time, fit a drawing exactly as windows built and
// dotted one shift at a time do; flat stretches give flat windows.
TEST(PDF417DeblurCell, ProfileWindowsEqualPlainOnes) {
    constexpr int kSteps = PDF417PatternBank::kSteps;
    std::mt19937 rng(417);
    struct Case {
        int modules, rangeSteps;
        bool flatStretch;
    };
    const Case cases[] = {{1, 0, false}, {12, 4, false}, {12, 6, true}, {10, 1, false},
                          {17, 2, true}, {12, 10, false}, {32, 64, false}, {3, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "modules " << c.modules << " range " << c.rangeSteps);
        std::vector<float> profile(400);
        for (float& v : profile) v = static_cast<float>(rng() % 2560) / 10.0f;
        // The constant part lies between samples 60 and 200, so windows from the origins 70.25 and
        // 100 can fall wholly inside it. The other two origins read past the left end and close to
        // the right end of the 400 samples.
        if (c.flatStretch) std::fill(profile.begin() + 60, profile.begin() + 200, 91.5f);
        const int count = static_cast<int>(profile.size());
        auto sampleAt = [&profile](float x) { return PlainSampleAt(profile, x); };
        const int n = c.modules * kSteps, offsets = 2 * c.rangeSteps + 1;
        for (const float origin : {-3.0f, 70.25f, 100.0f, 330.5f}) {
            const float m = 0.7f + static_cast<float>(rng() % 40) / 10.0f;
            PDF417ProfileWindows windows;
            const bool built = windows.Build(profile.data(), count, origin, m, c.modules, c.rangeSteps);
            std::vector<std::vector<float>> plain(static_cast<size_t>(offsets), std::vector<float>(n));
            bool any = false;
            for (int o = 0; o < offsets; ++o) {
                std::vector<float>& w = plain[static_cast<size_t>(o)];
                float mean = 0.0f, norm = 0.0f;
                for (int s = 0; s < n; ++s)
                    w[static_cast<size_t>(s)] =
                        sampleAt(origin + (static_cast<float>(o + s - c.rangeSteps) + 0.5f) / kSteps * m);
                for (float v : w) mean += v;
                mean /= static_cast<float>(n);
                for (float& v : w) {
                    v -= mean;
                    norm += v * v;
                }
                // Unlike in the cell match above, a flat window stays in the search as zeros. Its
                // fit is then 0, so it wins over windows with a negative fit.
                if (norm <= 1e-6f) {
                    std::fill(w.begin(), w.end(), 0.0f);
                    continue;
                }
                any = true;
                const float inv = 1.0f / std::sqrt(norm);
                for (float& v : w) v *= inv;
            }
            // Building succeeds if at least one position has some contrast. A build that fails
            // leaves nothing to compare, so the fits are skipped.
            ASSERT_EQ(any, built) << origin;
            if (!built) continue;
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<float> drawing(static_cast<size_t>(n));
                // The drawing is random and not scaled to length one. The check is on the sums
                // being identical, so the fits here need not stay within -1 and 1.
                for (float& v : drawing) v = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 1000.0f;
                float want = -2.0f;
                for (const std::vector<float>& w : plain) {
                    float dot = 0.0f;
                    for (int s = 0; s < n; ++s) dot += drawing[static_cast<size_t>(s)] * w[static_cast<size_t>(s)];
                    want = std::max(want, dot);
                }
                ASSERT_EQ(want, windows.BestFit(drawing.data())) << origin << " trial " << trial;
            }
        }
    }
    PDF417ProfileWindows none;
    const std::vector<float> flat(100, 40.0f);
    EXPECT_FALSE(none.Build(flat.data(), 100, 10.0f, 2.0f, 12, 4));
    // After a refused build the fit is -2, below what a correlation can reach, so it loses to
    // every real fit.
    EXPECT_EQ(-2.0f, none.BestFit(flat.data()));
}

// One windows object built again and again, as a column's rows build it, keeps where it read the
// last profile while the column stays the same: each build must equal a fresh object's to the
// bit, whichever of profile, length, origin, module width, modules or range changed.
TEST(PDF417DeblurCell, ProfileWindowsBuiltAgainEqualFreshOnes) {
    std::mt19937 rng(5417);
    std::vector<std::vector<float>> profiles(3, std::vector<float>(300));
    for (std::vector<float>& p : profiles)
        for (float& v : p) v = static_cast<float>(rng() % 2560) / 10.0f;
    std::fill(profiles[2].begin(), profiles[2].begin() + 120, 30.0f);  // the left part flat
    struct Call {
        int profile, count;
        float origin, m;
        int modules, rangeSteps;
    };
    const Call calls[] = {
        {0, 300, 40.5f, 3.2f, 12, 4},  {1, 300, 40.5f, 3.2f, 12, 4},   // another row, same places
        {2, 300, 40.5f, 3.2f, 12, 4},  {1, 300, 40.75f, 3.2f, 12, 4},  // flat row; origin moved
        {1, 300, 40.75f, 3.3f, 12, 4}, {1, 300, 40.75f, 3.3f, 12, 6},  // module width; range
        {0, 300, 40.75f, 3.3f, 10, 6}, {0, 60, 40.5f, 3.3f, 10, 6},    // fewer modules; shorter, moved
        {0, 300, 40.5f, 3.3f, 10, 6},  {0, 300, 41.0f, 3.3f, 10, 6},   // longer again; moved
        {0, 300, 41.0f, 3.3f, 12, 6},                                  // more modules
        {0, 300, -0.0f, 2.0f, 12, 4},  {1, 300, 0.0f, 2.0f, 12, 4},    // zeros of either sign
        {2, 300, 0.0f, 2.0f, 12, 4},   {0, 300, 280.0f, 2.5f, 12, 4},  // flat row read at the start
        {0, 0, 40.5f, 3.2f, 12, 4},    {1, 300, 40.5f, 3.2f, 12, 4},   // refused between two builds
    };
    // This object lives through the whole loop and carries its state from call to call, while a
    // new one is made for each comparison. The order of the calls is therefore part of the test.
    PDF417ProfileWindows again;
    for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) {
        const Call& c = calls[i];
        SCOPED_TRACE(testing::Message() << "call " << i);
        const float* p = profiles[static_cast<size_t>(c.profile)].data();
        PDF417ProfileWindows fresh;
        const bool want = fresh.Build(p, c.count, c.origin, c.m, c.modules, c.rangeSteps);
        ASSERT_EQ(want, again.Build(p, c.count, c.origin, c.m, c.modules, c.rangeSteps));
        // The sizes are compared even when both builds were refused, so a refusal must leave the
        // reused object with the same sizes as a new one.
        ASSERT_EQ(fresh.samples, again.samples);
        ASSERT_EQ(fresh.offsets, again.offsets);
        ASSERT_EQ(fresh.stride, again.stride);
        if (!want) continue;
        ASSERT_EQ(fresh.windows.size(), again.windows.size());
        // Comparing bytes is stricter than comparing floats: it also tells a zero from a negative
        // zero.
        EXPECT_EQ(0, std::memcmp(fresh.windows.data(), again.windows.data(), fresh.windows.size() * sizeof(float)));
    }
}

// One kernel draws many element lists through its blur (the RAP drawings, the start and stop
// patterns): each drawing equals the plain one worked out from the blur alone, tap by tap.
TEST(PDF417DeblurCell, BlurKernelDrawsAsThePlainRendering) {
    constexpr int kSteps = PDF417PatternBank::kSteps;
    // The widths alternate and begin with a bar. The first element starts at module `first`, which
    // may lie before the drawn part: {2, 3, 4} from -4 has bars on -4 to -3 and 1 to 4, and the
    // modules 0 to 5 are drawn.
    struct Elements {
        std::vector<int> widths;
        int first, modules;
    };
    const Elements lists[] = {
        {{1, 1, 1, 3, 2, 2, 1}, 1, 12},                 // a RAP, the module before it and the bar after
        {{8, 1, 1, 1, 1, 1, 1, 3, 1}, 1, 20},           // the start pattern
        {{7, 1, 1, 3, 1, 1, 1, 2, 1}, 1, 20},           // the stop pattern
        {{5, 1, 1, 3, 1, 1, 2, 3, 1}, 0, 17},           // a codeword and the next bar
        {{2, 3, 4}, -4, 6},                             // begun before module 0
        {{1, 40, 1}, 0, 32},                            // past the drawn modules
        {{0, 12}, 0, 12},                               // no bar: flat
    };
    for (const float sigma : {0.3f, 0.75f, 1.3f}) {
        const PDF417BlurKernel kernel(sigma);
        const float k = 1.0f / (sigma * std::sqrt(2.0f));
        for (const Elements& e : lists) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " first " << e.first << " modules " << e.modules);
            std::vector<int> dark;  // module index + 8 -> bar
            // Eight spare modules on each side hold bars outside the drawn part that still blur
            // into it, and keep the reach of five inside the array. Bars further out are dropped,
            // such as the last one of {1, 40, 1} at module 41.
            dark.assign(static_cast<size_t>(e.modules) + 16, 0);
            int at = e.first;
            for (size_t i = 0; i < e.widths.size(); ++i)
                for (int j = 0; j < e.widths[i]; ++j, ++at)
                    if (i % 2 == 0 && at + 8 >= 0 && at + 8 < static_cast<int>(dark.size())) dark[static_cast<size_t>(at + 8)] = 1;
            const int n = e.modules * kSteps;
            std::vector<float> plain(static_cast<size_t>(n));
            float mean = 0.0f, norm = 0.0f;
            for (int s = 0; s < n; ++s) {
                const float x = (static_cast<float>(s % kSteps) + 0.5f) / kSteps;
                float v = 0.0f;
                for (int d = -5; d <= 5; ++d)
                    if (dark[static_cast<size_t>(s / kSteps + d + 8)])
                        v += 0.5f * (std::erf((static_cast<float>(d) - x + 1.0f) * k) -
                                     std::erf((static_cast<float>(d) - x) * k));
                plain[static_cast<size_t>(s)] = v;
                mean += v;
            }
            mean /= static_cast<float>(n);
            for (float& v : plain) {
                v -= mean;
                norm += v * v;
            }
            // Both outputs start at 7, a value a drawing scaled to length one cannot hold, so a
            // sample left unwritten is noticed.
            std::vector<float> drawn(static_cast<size_t>(n), 7.0f), alone(static_cast<size_t>(n), 7.0f);
            const int count = static_cast<int>(e.widths.size());
            const bool ok = kernel.Draw(e.widths.data(), count, e.first, e.modules, drawn.data());
            // A list without a bar in reach gives a flat drawing, which is refused because it
            // cannot be scaled. The one-off function must agree with the shared kernel both in
            // this answer and in the samples.
            ASSERT_EQ(norm > 1e-8f, ok);
            ASSERT_EQ(ok, RenderBlurredElements(sigma, e.widths.data(), count, e.first, e.modules, alone.data()));
            if (!ok) continue;
            const float inv = 1.0f / std::sqrt(norm);
            for (int s = 0; s < n; ++s) {
                ASSERT_EQ(plain[static_cast<size_t>(s)] * inv, drawn[static_cast<size_t>(s)]) << s;
                ASSERT_EQ(drawn[static_cast<size_t>(s)], alone[static_cast<size_t>(s)]) << s;
            }
        }
    }
    const int rap[] = {1, 1, 1, 3, 2, 2, 1};
    float out[33 * kSteps];
    // Refused are a blur of zero, more than 32 modules and missing widths. The buffer has room for
    // 33 modules; 32 is still drawn in the list above.
    EXPECT_FALSE(PDF417BlurKernel(0.0f).Draw(rap, 7, 1, 12, out));
    EXPECT_FALSE(PDF417BlurKernel(0.5f).Draw(rap, 7, 1, 33, out));
    EXPECT_FALSE(PDF417BlurKernel(0.5f).Draw(nullptr, 7, 1, 12, out));
}

// The blur measured on a start or a stop pattern drawn with it, to the 0.05 module step of the
// search; a flat profile has none.
TEST(PDF417DeblurCell, BlurMeasuredOnStartAndStopPatterns) {
    // Both patterns are 17 modules wide here. The stop pattern has one more bar of a single
    // module, passed as a word of its own whose other widths are zero.
    const std::array<int32_t, 8> start = {8, 1, 1, 1, 1, 1, 1, 3};
    const std::array<int32_t, 8> stop = {7, 1, 1, 3, 1, 1, 1, 2}, lastBar = {1, 0, 0, 0, 0, 0, 0, 0};
    for (float sigma : {0.5f, 0.7f, 0.9f}) {
        SCOPED_TRACE(sigma);
        const float m = 4.0f;
        std::vector<float> profile;
        // With a margin of 4 the start pattern begins at module 4, and the call gives 5.5. On the
        // right a codeword comes first, so the stop pattern begins at 4 + 17 = 21, which is given
        // exactly.
        const auto left = DrawRow({start, Widths(120, 0), Widths(7, 0)}, m, sigma, 2.0f, 12, 4, 5);
        ColumnDarkness(*left, 0, left->Rows(), 0, left->Cols() - 1, profile);
        // The pattern placed a module and a half off where it is: the search finds it.
        EXPECT_NEAR(MeasurePatternBlur(profile.data(), static_cast<int>(profile.size()), 5.5f * m, m, false), sigma,
                    0.051f);
        const auto right = DrawRow({Widths(33, 3), stop, lastBar}, m, sigma, 2.0f, 12, 4, 6);
        ColumnDarkness(*right, 0, right->Rows(), 0, right->Cols() - 1, profile);
        EXPECT_NEAR(MeasurePatternBlur(profile.data(), static_cast<int>(profile.size()), 21.0f * m, m, true), sigma,
                    0.051f);
    }
    const std::vector<float> flat(200, 40.0f);
    EXPECT_EQ(MeasurePatternBlur(flat.data(), 200, 40.0f, 4.0f, false), -1.0f);
}
