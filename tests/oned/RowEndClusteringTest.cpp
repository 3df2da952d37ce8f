#include <gtest/gtest.h>

#include "matrix/Result.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

// White 40 x 200 image with dark bars over [x0, x1] on every row.
VLRef<VLMatrix> Bars(std::initializer_list<std::pair<int, int>> bars) {
    VLRef<VLMatrix> image(new VLMatrix(40, 200, CV_8UC1));
    for (int y = 0; y < 40; ++y) {
        unsigned char* p = image->Ptr<unsigned char>(y);
        for (int x = 0; x < 200; ++x) p[x] = 255;
        for (const auto& b : bars)
            for (int x = b.first; x <= b.second; ++x) p[x] = 0;
    }
    return image;
}

struct ClusterDecoder : QTXOnedDecoderBase {
    ClusterDecoder() : QTXOnedDecoderBase(nullptr, nullptr, nullptr) {
        formatBits = oned::kCode128;
        binaryImage = Bars({{50, 53}, {80, 83}});
        for (QuarterWidths& q : widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 2.0f;
    }
    // A row at y whose start end (no units) lies at x.
    QTXOnedRowDecoder& AddRow(int y, int startX) {
        VLRef<QTXOnedRowDecoder> row = CreateRowAt(y, false);
        row->startPoint[0] = startX;
        row->startKnown = true;
        rows.push_back(row);
        auto at = rowsByPosition.begin();
        while (at != rowsByPosition.end() && (*at)->GetRowIndex() < y) ++at;
        rowsByPosition.insert(at, row);
        return *row;
    }
    void Paint(int x, int y, unsigned char v) { binaryImage->Ptr<unsigned char>(y)[x] = v; }
};

}  // namespace

TEST(RowEndClustering, DarkPathAllowsATenthWhite) {
    ClusterDecoder d;
    const int top[2] = {51, 0}, bottom[2] = {51, 20}, across[2] = {81, 0};
    EXPECT_TRUE(d.DarkPathConnects(top, bottom, false));
    EXPECT_FALSE(d.DarkPathConnects(top, across, false));
    // 21 positions: 2 white pass, 3 white do not.
    d.Paint(51, 5, 255);
    d.Paint(51, 6, 255);
    EXPECT_TRUE(d.DarkPathConnects(top, bottom, false));
    d.Paint(51, 7, 255);
    EXPECT_FALSE(d.DarkPathConnects(top, bottom, false));
    // Outside the image is white.
    const int outside[2] = {51, 60};
    EXPECT_FALSE(d.DarkPathConnects(top, outside, false));
}

TEST(RowEndClustering, LenientPathFollowsABarShiftedByOnePixel) {
    ClusterDecoder d;
    // On rows 5..14 the bar begins one pixel later: 10 of 21 positions at x 50 are white.
    for (int y = 5; y <= 14; ++y) d.Paint(50, y, 255);
    const int top[2] = {50, 0}, bottom[2] = {50, 20};
    EXPECT_FALSE(d.DarkPathConnects(top, bottom, false));
    EXPECT_TRUE(d.DarkPathConnects(top, bottom, true));
}

TEST(RowEndClustering, RowsSplitWhereNoDarkPathJoinsThem) {
    ClusterDecoder d;
    d.AddRow(10, 51);
    QTXOnedDecoderBase::RowGroup one = {{d.rows[0].Get(), 0, -1}};
    std::vector<QTXOnedDecoderBase::RowGroup> out;
    // A single row forms a group without a connection test.
    EXPECT_TRUE(d.SplitRowsByConnection(one, 0, false, out));
    EXPECT_TRUE(out.empty());
    // Rows 10 and 14 start in the first bar, row 12 (first bar erased) in the
    // second: sorted by row, 10-12 and 12-14 are both unconnected.
    d.AddRow(14, 51);
    for (int x = 50; x <= 53; ++x) d.Paint(x, 12, 255);
    d.AddRow(12, 81);
    QTXOnedDecoderBase::RowGroup all;
    for (auto& r : d.rows) all.push_back({r.Get(), 0, -1});
    EXPECT_FALSE(d.SplitRowsByConnection(all, 0, false, out));
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(10, out[0][0].row->GetRowIndex());
    EXPECT_EQ(12, out[1][0].row->GetRowIndex());
    EXPECT_EQ(14, out[2][0].row->GetRowIndex());
}

TEST(RowEndClustering, GroupsByEndXAndCollectsNearTheCentre) {
    ClusterDecoder d;
    // Four rows (min 0: every peak is kept) in the first bar, none known elsewhere.
    for (int y : {10, 12, 14, 16}) d.AddRow(y, 51);
    std::vector<QTXOnedDecoderBase::RowGroup> groups;
    ASSERT_TRUE(d.GroupRowsByEndX(0, false, groups));
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ(4u, groups[0].size());
    // Within max(1, nearest(0.5 x 2)) = 1 pixel of x 52.
    EXPECT_EQ(4u, d.CollectRowsNearX(52, 0, false).size());
    EXPECT_EQ(0u, d.CollectRowsNearX(53, 0, false).size());
    // Rows whose side is not known are not counted.
    for (auto& r : d.rows) r->startKnown = false;
    groups.clear();
    EXPECT_FALSE(d.GroupRowsByEndX(0, false, groups));
}

TEST(RowEndClustering, PredictedEndFollowsTheLineAndWalksOffADarkPixel) {
    ClusterDecoder d;
    QTXOnedRowDecoder& r1 = d.AddRow(10, 50);
    QTXOnedRowDecoder& r2 = d.AddRow(20, 60);
    QTXOnedRowDecoder& row = d.AddRow(30, 100);
    row.startKnown = false;
    int out[2] = {0, 0}, deviation = 0;
    // Both references above: extrapolated to 50 + 20 x 10 / 10 = 70, which is white.
    ASSERT_TRUE(d.PredictRowEnd(&r1, &r2, row, 0, false, out, &deviation, 1, 2));
    EXPECT_EQ(70, out[0]);
    EXPECT_EQ(30, out[1]);
    EXPECT_EQ(30, deviation);
    EXPECT_TRUE(row.startKnown);
    // Landing in a bar (80..83), the point walks away from the code to its first pixel.
    r2.startPoint[0] = 65;  // 50 + 20 x 15 / 10 = 80
    ASSERT_TRUE(d.PredictRowEnd(&r1, &r2, row, 0, false, out, &deviation, 1, 2));
    EXPECT_EQ(80, out[0]);
    r2.startPoint[0] = 66;  // 82: two pixels to walk
    ASSERT_TRUE(d.PredictRowEnd(&r1, &r2, row, 0, false, out, &deviation, 1, 2));
    EXPECT_EQ(80, out[0]);
    // A deviation within the minimum is no prediction; a missing reference neither.
    EXPECT_FALSE(d.PredictRowEnd(&r1, &r2, row, 0, false, out, &deviation, 30, 2));
    EXPECT_FALSE(d.PredictRowEnd(&r1, nullptr, row, 0, false, out, &deviation, 1, 2));
}

TEST(RowEndClustering, NearestKnownRowSkipsUnknownRows) {
    ClusterDecoder d;
    d.AddRow(10, 51);
    d.AddRow(12, 51).startKnown = false;
    d.AddRow(14, 51);
    d.AddRow(16, 51);
    ASSERT_TRUE(d.NearestKnownRow(14, true, 0));
    EXPECT_EQ(10, d.NearestKnownRow(14, true, 0)->GetRowIndex());
    EXPECT_EQ(16, d.NearestKnownRow(14, false, 0)->GetRowIndex());
    EXPECT_EQ(nullptr, d.NearestKnownRow(16, false, 0));
    EXPECT_EQ(nullptr, d.NearestKnownRow(13, true, 0));  // no such row
}

TEST(RowEndClustering, ClutterBesideTheQuietZoneIsCutOffByTheAlignedEnd) {
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    const AreaFixture* f = nullptr;
    for (const AreaFixture& a : all)
        if (a.name == "code128_m20") f = &a;
    ASSERT_TRUE(f);
    VLRef<VLMatrix> grey = LoadGrey(f->name);
    ASSERT_TRUE(grey);
    static CImageParameters parameters;
    VLRef<QTX_CodeArea> area = AreaOf(*f, grey->Cols(), grey->Rows());
    QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
    OnedDecodeControl control;
    control.formatBits = static_cast<int32_t>(f->format);
    decoder.decodeControl = &control;
    decoder.binaryImage = Binarize(*grey);
    decoder.SelectFragmentDecoder(f->format, -1);
    // Bars 2..8 px left of the 20 px quiet zone's end on every other planned row.
    VLMatrix& image = *decoder.binaryImage;
    decoder.PlanScanRowOrder();
    std::vector<int32_t> spoiled(decoder.rowPlan.begin() + 1, decoder.rowPlan.begin() + 3);
    for (int y : spoiled)
        for (int x = 4; x < 12; ++x) image.Ptr<unsigned char>(y)[x] = (x == 7 || x == 8) ? 255 : 0;
    const int directions[2] = {0, -1};
    VLRef<zxing::Result> result = decoder.DecodeInDirections(&parameters, directions, 1.0f);
    ASSERT_TRUE(result);
    EXPECT_EQ(f->expected, result->GetText());
    for (int y : spoiled) {
        const int p = decoder.FindRowPosition(y);
        bool decoded = false;
        for (const auto& r : decoder.rows)
            if (r->GetRowIndex() == y) decoded = !r->units.empty();
        EXPECT_TRUE(decoded) << "row " << y << " position " << p;
    }
}

TEST(RowEndClustering, GroupsAlignVerticallyOnlyWithWholeElementCounts) {
    ClusterDecoder d;
    d.formatBits = oned::kEan13;
    QTXOnedRowDecoder& a = d.AddRow(10, 51);
    QTXOnedRowDecoder& b = d.AddRow(30, 51);
    for (QTXOnedRowDecoder* r : {&a, &b}) {
        r->startUnit = d.AddOnedUnit();
        d.Unit(r->startUnit).firstRun = 0;
        r->stopUnit = d.AddOnedUnit();
        d.Unit(r->stopUnit).lastRun = 58;  // 1 + 58 - 0 = 59 elements
    }
    const QTXOnedDecoderBase::RowGroup ga = {{&a, 0, -1}}, gb = {{&b, 0, -1}};
    EXPECT_TRUE(d.GroupsAlignedVertically(ga, gb, 0));
    d.Unit(b.stopUnit).lastRun = 57;
    EXPECT_FALSE(d.GroupsAlignedVertically(ga, gb, 0));
    d.Unit(b.stopUnit).lastRun = 58;
    d.formatBits = oned::kCodabar;  // no element structure
    EXPECT_FALSE(d.GroupsAlignedVertically(ga, gb, 0));
}
