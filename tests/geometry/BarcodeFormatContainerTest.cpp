/*
 * Table-driven checks of how format masks are turned into the bit set locatedFormatGroup, and of
 * the predicates that read that set. Two setters fill it, one from both mask words and one from
 * the first word alone, and each has a flag that removes group bits. The predicates are tested on
 * groups assigned directly, so a fault in the mask conversion cannot hide there.
 */
#include "geometry/BarcodeFormatContainer.h"

#include <gtest/gtest.h>

using namespace velorin::qtx;

TEST(BarcodeFormatContainerTest, GroupFromTheTwoMasks) {
    // The flag drops group bits 64 and 128: 0x1FF less 0xC0 leaves 0x13F. An expected 33 is 1 +
    // 32, two groups raised by a single mask bit.
    const struct {
        uint32_t word1, word2;
        bool statistics;
        int32_t expected;
    } cases[] = {
        {0xFE3FFFFFu, 0, false, 0x1FF}, {0xFE3FFFFFu, 0, true, 0x13F}, {0x80000000u, 0, false, 33},
        {0x80000001u, 0, false, 33},    {0x20000u, 0, false, 33},      {0x40000u, 0, false, 0},
        {0, 0x4, false, 1},             {0, 0x2, false, 0},            {0x4000000u, 0, false, 8},
        {0x40000000u, 0, false, 256},   {0x80000u, 0, true, 0},        {0x20000000u, 0, false, 64},
        {0x8000000u, 0, false, 4},      {0x10000000u, 0, false, 16},   {0x2000000u, 0, false, 2},
    };
    for (const auto& c : cases) {
        BarcodeFormatContainer container;
        container.formatConfidence[3] = 77;
        // The table keeps the masks unsigned so that values with the top bit set fit; the cast
        // hands the same bits to the signed parameter.
        BarcodeFormatContainer::SetFromFormatMask(static_cast<int32_t>(c.word1), static_cast<int32_t>(c.word2),
                                                  container, c.statistics);
        EXPECT_EQ(c.expected, container.locatedFormatGroup) << std::hex << c.word1 << " " << c.word2;
        EXPECT_EQ(77, container.formatConfidence[3]);  // only the group is written
    }
}

// The first mask alone: no Pharmacode word, and the composite bit is only 1D.
TEST(BarcodeFormatContainerTest, GroupFromTheFirstMaskAlone) {
    // 0x80000000 gives 1 here but 33 from the two-mask setter, so the two tables must not be
    // merged.
    const struct {
        uint32_t word1;
        bool skipExtra;
        int32_t expected;
    } cases[] = {
        {0xFE3FFFFFu, false, 0x1FF}, {0xFE3FFFFFu, true, 0x13F}, {0x80000000u, false, 1},
        {0x20000u, false, 33},       {0x40000u, false, 0},       {0x80000u, false, 128},
        {0x20000000u, true, 0},
    };
    for (const auto& c : cases) {
        BarcodeFormatContainer container;
        container.formatConfidence[0] = 9;
        BarcodeFormatContainer::SetFromFormatIds(static_cast<int32_t>(c.word1), container, c.skipExtra);
        EXPECT_EQ(c.expected, container.locatedFormatGroup) << std::hex << c.word1;
        EXPECT_EQ(9, container.formatConfidence[0]);
    }
}

TEST(BarcodeFormatContainerTest, GroupPredicates) {
    // Bit 0x400 is tolerated beside a linear bit but is not enough alone: 0x401 passes, 0x400
    // fails. One foreign bit spoils a match, as 4 does in 0x7 and 1 does in 0x109.
    const struct {
        int32_t group;
        bool linear, pdf417, qr;
    } cases[] = {
        {0x401, true, false, false}, {0x482, true, false, false},  {0x400, false, false, false},
        {0x7, false, false, false},  {0, false, false, false},    {0x2, true, true, false},
        {0x80, true, true, false},   {0x83, true, false, false},  {0x8, false, false, true},
        {0x100, false, false, true}, {0x108, false, false, true}, {0x109, false, false, false},
    };
    for (const auto& c : cases) {
        BarcodeFormatContainer container;
        container.locatedFormatGroup = c.group;
        EXPECT_EQ(c.linear, container.IsLinearGroup()) << std::hex << c.group;
        EXPECT_EQ(c.pdf417, container.IsPDF417Group()) << std::hex << c.group;
        EXPECT_EQ(c.qr, container.IsQRGroup()) << std::hex << c.group;
    }
}
