// The sampler result's accessors: the corner rule, reference handling of the held objects,
// and the size a result built from detector points gets.
#include <gtest/gtest.h>

#include "decode/ModuleSampler.h"
#include "matrix/BitMatrix.h"

using namespace velorin;
using namespace velorin::qtx;
using zxing::BitMatrix;
using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

// The points are fresh reference-counted objects, so the tests can tell by pointer whether a
// result holds the given points or others.
ResultPointList Points(std::initializer_list<std::pair<float, float>> xy) {
    ResultPointList list;
    for (const auto& p : xy) list.push_back(VLRef<ResultPoint>(new ResultPoint(p.first, p.second)));
    return list;
}

TEST(SamplerResult, CornerRuleKeepsFourPointsAndRefusesFewer) {
    // Starts with two corners and no bit matrix, so the checks below show the values before a
    // setter has run.
    VLRef<QTXSamplerResult> r(new QTXSamplerResult(Points({{0, 0}, {1, 1}}), VLRef<VLMatrix>(), 10, 10, false, 2.0f));
    EXPECT_EQ(r->GetModuleCountX(), -1);
    EXPECT_EQ(r->GetConfidence(), 100);
    EXPECT_FALSE(r->GetBitMatrix());

    const ResultPointList six = Points({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}});
    ASSERT_TRUE(r->SetCornerPoints(six));
    ResultPointList corners = r->GetCornerPoints();
    ASSERT_EQ(corners.size(), 4u);  // a list of two grows to exactly four
    // Compared by pointer: the result shares the first four point objects of the list, and the
    // fifth and sixth are dropped.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(corners[i].Get(), six[i].Get());

    // Three points are too few. The refusal must come before the stored corners are touched, which
    // the next check confirms.
    EXPECT_FALSE(r->SetCornerPoints(Points({{0, 0}, {1, 0}, {1, 1}})));
    EXPECT_EQ(r->GetCornerPoints()[3].Get(), six[3].Get());  // unchanged

    // The getter hands out a copy: changing it leaves the result's corners as they are.
    const int32_t before = six[0]->GetRefCount();
    // The copied list holds one reference to the point, so clearing it lowers the count by exactly
    // one while the result keeps its own.
    corners.clear();
    EXPECT_EQ(six[0]->GetRefCount(), before - 1);
    EXPECT_EQ(r->GetCornerPoints().size(), 4u);
}

TEST(SamplerResult, HeldMatrixSurvivesBeingStoredAgainAndGoesWithAnEmptyOne) {
    VLRef<QTXSamplerResult> r(new QTXSamplerResult(ResultPointList(), VLRef<VLMatrix>(), 0, 0, false, 1.0f));
    VLRef<BitMatrix> bits(new BitMatrix(21));
    r->SetBitMatrix(bits);
    const int32_t held = bits->GetRefCount();
    // The matrix is stored over itself. One reference is taken and one given up, so the count has
    // to end where it began.
    r->SetBitMatrix(r->GetBitMatrix());
    EXPECT_EQ(bits->GetRefCount(), held);
    r->SetBitMatrix(VLRef<BitMatrix>());
    EXPECT_FALSE(r->GetBitMatrix());
    // The local reference in bits keeps the matrix alive, so its count can still be read after the
    // result has let go.
    EXPECT_EQ(bits->GetRefCount(), held - 1);

    r->SetModuleCounts(-1, -1);
    r->SetConfidence(80);
    EXPECT_EQ(r->GetModuleCountX(), -1);
    EXPECT_EQ(r->GetModuleCountY(), -1);
    EXPECT_EQ(r->GetConfidence(), 80);
}

TEST(SamplerResult, PointListsAreReplacedByCopiesAndAnOwnListStays) {
    VLRef<QTXSamplerResult> r(new QTXSamplerResult(ResultPointList(), VLRef<VLMatrix>(), 0, 0, false, 1.0f));
    EXPECT_TRUE(r->GetPointLists()[0].empty());
    EXPECT_TRUE(r->GetPointLists()[1].empty());
    const ResultPointList columns = Points({{1, 1}, {2, 1}, {3, 1}});
    r->SetPointLists(columns, Points({{1, 1}}));
    // This pointer is used again after the second SetPointLists, so the two lists must keep their
    // place in the result while their contents change.
    const ResultPointList* lists = r->GetPointLists();
    ASSERT_EQ(lists[0].size(), 3u);
    EXPECT_EQ(lists[0][2].Get(), columns[2].Get());
    // The first list given as its own source stays; the second is replaced.
    const ResultPointList rows = Points({{5, 5}, {5, 6}});
    // Source and destination are the same list here: emptying the destination before copying would
    // lose the three columns.
    r->SetPointLists(r->GetPointLists()[0], rows);
    EXPECT_EQ(lists[0].size(), 3u);
    EXPECT_EQ(lists[0][0].Get(), columns[0].Get());
    ASSERT_EQ(lists[1].size(), 2u);
    EXPECT_EQ(lists[1][1].Get(), rows[1].Get());
}

TEST(SamplerResult, SizeFromDetectorPointsIsTheMeanOfOppositeSides) {
    struct Case {
        ResultPointList points;
        int width, height, confidence;
    };
    const Case cases[] = {
        {Points({{0, 0}, {100, 0}, {100, 50}, {0, 50}}), 100, 50, 100},
        // Opposite sides of 10 and 11: 10.5 truncated.
        {Points({{0, 0}, {10, 0}, {11, 20}, {0, 20}}), 10, 20, 100},
    };
    for (const Case& c : cases) {
        QTXSamplerResult r(VLRef<BitMatrix>(new BitMatrix(10)), c.points);
        // In the second case the left and right sides measure 20 and about 20.02, so their mean
        // truncates to 20.
        EXPECT_EQ(r.GetWidth(), c.width);
        EXPECT_EQ(r.GetHeight(), c.height);
        EXPECT_EQ(r.GetConfidence(), c.confidence);
        EXPECT_FLOAT_EQ(r.GetModuleSize(), -1.0f);
    }
    ResultPointList gap = Points({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    // The third point ends both the right and the bottom side. Without it neither width nor height
    // has its two sides to average, and both become 0.
    gap[2].Reset();
    QTXSamplerResult r(VLRef<BitMatrix>(new BitMatrix(10)), gap);
    EXPECT_EQ(r.GetWidth(), 0);
    EXPECT_EQ(r.GetHeight(), 0);
}

}  // namespace
