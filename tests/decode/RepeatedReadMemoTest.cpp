// The memo of repeated reads answers only a read of the same pixels under the same words.
#include <gtest/gtest.h>

#include "decode/RepeatedReadMemo.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Black columns one pixel wide at x = 2, 6, 10 and so on, on white. A call allocates its own
// pixels, so two calls of one size give equal content in separate buffers.
VLRef<VLMatrix> Bars(int cols, int rows) {
    VLRef<VLMatrix> m(new VLMatrix());
    m->Mat() = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255));
    for (int x = 2; x < cols; x += 4) m->Mat().col(x).setTo(0);
    return m;
}

TEST(RepeatedReadMemo, AnswersOnlyTheSamePixelsUnderTheSameWords) {
    RepeatedReadMemo<int> memo;
    const VLRef<VLMatrix> kept = Bars(40, 10);
    memo.Keep(kept, {1, 2, 3}, 7);

    // Equal pixels in another buffer: a hit here shows that the comparison goes by content and not
    // by the pointer.
    const VLRef<VLMatrix> same = Bars(40, 10);
    const VLRef<VLMatrix> onePixel = Bars(40, 10);
    // Column 39 is white in the pattern (the last bar is at 38), so this write really changes the
    // final pixel, which a comparison that stops early would miss.
    onePixel->Mat().at<uint8_t>(9, 39) = 0;
    const VLRef<VLMatrix> wider = Bars(41, 10);
    VLRef<VLMatrix> otherType(new VLMatrix());
    // Without a scale factor convertTo keeps the values 0 and 255, so the element type alone sets
    // this image apart.
    Bars(40, 10)->Mat().convertTo(otherType->Mat(), CV_16UC1);
    struct Case {
        const char* name;
        VLRef<VLMatrix> image;
        std::vector<int64_t> words;
        bool found;
    } cases[] = {
        {"the kept image itself", kept, {1, 2, 3}, true},
        {"an equal image", same, {1, 2, 3}, true},
        {"one pixel differs", onePixel, {1, 2, 3}, false},
        {"one column more", wider, {1, 2, 3}, false},
        {"other pixel type", otherType, {1, 2, 3}, false},
        {"other word", same, {1, 2, 4}, false},
        {"fewer words", same, {1, 2}, false},
        {"no image", VLRef<VLMatrix>(), {1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        const int* outcome = memo.Find(c.image, c.words);
        EXPECT_EQ(outcome != nullptr, c.found) << c.name;
        // Find answers a miss with null, so the outcome is read after a hit only.
        if (outcome) EXPECT_EQ(*outcome, 7) << c.name;
    }
}

TEST(RepeatedReadMemo, GeometryWordsFollowWhatTheReadersTakeFromTheArea) {
    QTX_CodeArea area(300, 100);
    const VLPoint_<int> corners[4] = {{10, 20}, {110, 20}, {110, 40}, {10, 40}};
    area.SetCorners(corners);
    area.moduleSize = 2.0f;
    area.angle = 0;
    const std::vector<int64_t> base = AreaGeometryWords(area);

    QTX_CodeArea records(area);
    records.onedInfo.score = 55;  // read by the decode stage, not by the readers
    EXPECT_EQ(AreaGeometryWords(records), base);

    QTX_CodeArea module(area), side(area), turned(area);
    // One input is changed per copy, so a word list that leaves it out equals base and fails its
    // own check.
    module.moduleSize = 2.5f;
    side.edges[1].end.y += 1;  // the inside test of a point runs along the sides
    turned.angle = 180;
    EXPECT_NE(AreaGeometryWords(module), base);
    EXPECT_NE(AreaGeometryWords(side), base);
    EXPECT_NE(AreaGeometryWords(turned), base);
}

}  // namespace
