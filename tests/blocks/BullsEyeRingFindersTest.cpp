/*
 * Checks that FindersOffBullsEyes drops finder blocks whose contour is one of the rings of a large
 * enough bull's eye and keeps the others. Two tests feed it hand-made blocks over a small made-up
 * hierarchy. The last runs the whole classifier on a blurred picture and passes its finder and
 * bull's eye lists to the filter, with the hierarchy their contour indices refer to.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BlocksTestSupport.h"
#include "blocks/BullsEyeRingFinders.h"
#include "blocks/ContourClassifier.h"

using velorin::CodeConnBlock;
using velorin::ContourHierarchy;
using velorin::qtx::FindersOffBullsEyes;
using velorin::qtx::QTXContourClassifier;

namespace {

using blockstest::VLContourImg;
using blockstest::VLMatrix;
using blockstest::VLRef;

// The filter reads a bull's eye's ring count from sideIndex; finders leave it at -1.
CodeConnBlock Block(int contour, int rings = -1) {
    CodeConnBlock b;
    b.contourIndex = contour;
    b.sideIndex = rings;
    return b;
}

// Contours 0..6 nested one in the next (0 outermost), 7 beside them, 8 inside 7.
ContourHierarchy Chain() {
    // Only the parent links are filled in; -1 means no parent, so contours 0 and 7 are both
    // outermost.
    ContourHierarchy h(9, {-1, -1, -1, -1});
    for (int c = 1; c <= 6; ++c) h[static_cast<size_t>(c)][velorin::kHierarchyParent] = c - 1;
    h[8][velorin::kHierarchyParent] = 7;
    return h;
}

}  // namespace

// A bull's eye at contour 0 with four rings covers contours 0 to 3, so a finder on 3 would leave
// while one on 4 stays.
TEST(BullsEyeRingFinders, FindersInsideBullsEyesOfFourRingsOrMoreLeave) {
    struct Case {
        const char* name;
        int finder;
        std::vector<CodeConnBlock> bullsEyes;
        bool kept;
    } cases[] = {
        {"a ring of a four-ring bull's eye", 1, {Block(0, 4)}, false},
        {"the bull's eye's outermost ring itself", 0, {Block(0, 4)}, false},
        {"the innermost ring of six", 5, {Block(0, 6)}, false},
        {"three rings: a finder's own nesting", 1, {Block(0, 3)}, true},
        {"inside the innermost of four rings", 4, {Block(0, 4)}, true},
        {"beside the bull's eye", 8, {Block(0, 6)}, true},
        {"the second of two bull's eyes", 8, {Block(0, 6), Block(7, 4)}, false},
        {"no bull's eye", 1, {}, true},
        {"no contour", -1, {Block(0, 6)}, true},
    };
    const ContourHierarchy h = Chain();
    for (const Case& c : cases) {
        const std::vector<CodeConnBlock> kept = FindersOffBullsEyes({Block(c.finder)}, c.bullsEyes, h);
        EXPECT_EQ(c.kept ? 1u : 0u, kept.size()) << c.name;
    }
}

TEST(BullsEyeRingFinders, OtherFindersKeepTheirOrder) {
    // Contours 2 and 1 are rings of the bull's eye; 8 and 7 stay in the order given, not sorted by
    // index.
    const std::vector<CodeConnBlock> kept =
        FindersOffBullsEyes({Block(8), Block(2), Block(7), Block(1)}, {Block(0, 4)}, Chain());
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(8, kept[0].contourIndex);
    EXPECT_EQ(7, kept[1].contourIndex);
}

// Blur rounds a MaxiCode bull's eye: one of its rings passes the finder test, and would grow a
// QR area over the whole symbol. It is the only finder, and it leaves.
TEST(BullsEyeRingFinders, BlurredMaxiCodeRingLeavesTheFinders) {
    int error = 0;
    VLRef<VLMatrix> binary(
        VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/blocks/maxicode-blur.png", &error, 0));
    ASSERT_TRUE(error == 0 && !binary->IsEmpty());
    // Each pixel is compared with the mean of its 31 x 31 surroundings less 5, where Fixture would
    // apply one fixed level of 128 to the whole picture.
    cv::adaptiveThreshold(binary->Mat(), binary->Mat(), 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 31, 5);
    binary->SetBinary(true);
    VLContourImg image;
    blockstest::Install(image, binary);
    QTXContourClassifier classifier(&image);
    classifier.ClassifyContours();
    ASSERT_EQ(1u, image.m_maxiCodeBlocks.size());
    EXPECT_LE(4, image.m_maxiCodeBlocks[0].sideIndex);
    // The finder must be there before filtering, or the empty result below would prove nothing.
    ASSERT_EQ(1u, image.m_qrBlocks.size());
    EXPECT_TRUE(FindersOffBullsEyes(image.m_qrBlocks, image.m_maxiCodeBlocks, image.GetHierarchy()).empty());
}
