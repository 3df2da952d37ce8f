// The Micro PDF417 detector on zint symbols: the outline from the first RAP bar to the outer
// pixel of the termination bar, the three-edge vote, and the images it must refuse.
#include <gtest/gtest.h>

#include "MicroPdf417Fixture.h"
#include "pdf417/MicroPDF417Detector.h"

using namespace zxing::pdf417;
using velorin::VLMatrix;
using velorin::VLRef;

TEST(MicroPDF417Detector, ThreeEdgesGiveOne) {
    struct Case {
        int a, b, c, left, right;
    };
    const Case cases[] = {
        {100, 102, 130, 100, 100},  // left: 130 is not within 2 of 102; right: 100 is within 28 of 102
        {100, 104, 103, 104, 104},  // left: 104 is within |100 - 103| of 103; right: 100 is not within 1
        {130, 128, 100, 130, 130},
        {50, 50, 50, 50, 50},
        {10, 200, 12, 10, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left, MicroPDF417Detector::ChooseLeftEdge(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(c.right, MicroPDF417Detector::ChooseRightEdge(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(MicroPDF417Detector, OutlineOfZintSymbols) {
    const int module = 3, rowHeight = 6, quiet = 12;
    for (const auto& f : micropdf417test::ReadLayouts()) {
        if (f.name != "c1-r11" && f.name != "c2-r26" && f.name != "c3-r6" && f.name != "c4-r44") continue;
        SCOPED_TRACE(f.name);
        const VLRef<VLMatrix> image = micropdf417test::Draw(f.modules, module, rowHeight, quiet);
        const int right = quiet + static_cast<int>(f.modules[0].size()) * module - 1;
        const int bottom = quiet + f.rows * rowHeight - 1;
        struct Variant {
            bool composite;
            int expectedColumns, left;
        };
        // A 3-column composite component has no left RAP: the raw edge, the white pixel beside it.
        for (const Variant& v : {Variant{false, 2, quiet}, Variant{true, 3, quiet - 1}}) {
            VLRef<PDF417DetectorResult> r = MicroPDF417Detector::Detect(image, quiet, bottom, v.composite,
                                                                        v.expectedColumns);
            ASSERT_TRUE(r);
            const auto points = r->GetPoints();
            ASSERT_EQ(1u, points.size());
            ASSERT_EQ(4u, points[0].size());
            const int expected[4][2] = {{v.left, quiet}, {right, quiet}, {right, bottom}, {v.left, bottom}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(expected[k][0], points[0][k]->GetX()) << k;
                EXPECT_EQ(expected[k][1], points[0][k]->GetY()) << k;
            }
        }
        // Touching the bottom of the image.
        const VLRef<VLMatrix> cut(new VLMatrix(*image, 0, 0, image->Cols(), bottom + 1));
        VLRef<PDF417DetectorResult> r = MicroPDF417Detector::Detect(cut, quiet, bottom, false, 2);
        ASSERT_TRUE(r);
        EXPECT_EQ(bottom, r->GetPoints()[0][2]->GetY());
    }
}

TEST(MicroPDF417Detector, RefusedImages) {
    const double white = 255, black = 0;
    EXPECT_FALSE(MicroPDF417Detector::Detect(VLRef<VLMatrix>(), 0, 10, false, 2));
    for (int width : {1, 2, 3})
        EXPECT_FALSE(MicroPDF417Detector::Detect(VLRef<VLMatrix>(new VLMatrix(20, width, CV_8UC1, &black, true)), 0, 19,
                                                 false, 2));
    EXPECT_FALSE(MicroPDF417Detector::Detect(VLRef<VLMatrix>(new VLMatrix(20, 40, CV_8UC1, &white, true)), 0, 19, false,
                                             2));
    // Border rows outside the image are taken within it.
    EXPECT_FALSE(MicroPDF417Detector::Detect(VLRef<VLMatrix>(new VLMatrix(20, 40, CV_8UC1, &white, true)), -500, 900,
                                             false, 2));
}

TEST(MicroPDF417Detector, RapEdgeOnOneRow) {
    // A left RAP (RAP 1: 2 2 1 3 1 1 modules) at 3 px a module from x = 5, then a codeword's bar.
    const double white = 255;
    VLRef<VLMatrix> row(new VLMatrix(1, 60, CV_8UC1, &white, true));
    int x = 5;
    const int widths[] = {2, 2, 1, 3, 1, 1, 4};
    for (int i = 0; i < 7; ++i) {
        for (int k = 0; k < widths[i] * 3; ++k, ++x)
            if (i % 2 == 0) row->Ptr<uint8_t>(0)[x] = 0;
    }
    std::vector<int32_t> elements;
    int32_t start = -1, end = -1;
    ASSERT_TRUE(FindRapEdge(*row, start, end, 4, 0, 59, 0, elements));
    EXPECT_EQ(5, start);
    EXPECT_EQ(35, end);
    EXPECT_TRUE(IsSideRapPattern({6, 6, 3, 9, 3, 3}, 0));
    EXPECT_FALSE(IsSideRapPattern({0, 6, 3, 9, 3, 3}, 0));
    EXPECT_FALSE(IsSideRapPattern({3, 3, 6, 6, 9, 3}, 0));  // a centre RAP
    // From the right: the termination bar first, then the RAP read backwards.
    EXPECT_TRUE(IsSideRapPattern({3, 3, 3, 9, 3, 6, 6}, 1));
}

TEST(MicroPDF417Detector, RapNumbersOfRows) {
    EXPECT_EQ(1, SideRapNumber({6, 6, 3, 9, 3, 3}, 0));
    EXPECT_EQ(1, SideRapNumber({3, 3, 3, 9, 3, 6, 6}, 1));
    EXPECT_EQ(-1, SideRapNumber({3, 3, 6, 6, 9, 3}, 0));  // a centre RAP
    EXPECT_EQ(-1, SideRapNumber({6, 6, 3, 9, 3}, 0));

    struct Case {
        std::vector<int32_t> numbers;
        bool rows;
    };
    const Case cases[] = {
        {{1, 1, 2, 2, 3, 3}, true},
        {{-1, 51, 52, -1, 1, 2}, true},    // 52 is followed by 1
        {{40, 39, 39, 38}, true},          // upside down
        {{1, 7, 13}, true},                // a tall symbol's rows skipped by the scan rows
        {{1, 2, 3, 4, 30}, true},          // one misread among three steps
        {{7, 7, 7, 7, 7, 7}, false},       // a linear code's rows repeat
        {{-1, 3, -1, 3, 4}, false},        // one step
        {{1, 8, 15}, false},               // steps too far for neighbouring rows
        {{3, 4, 5, 30, 6}, false},         // as many stray changes as steps
        {{1, 2, 1, 2}, false},             // back and forth
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string text;
        for (int32_t n : c.numbers) text += std::to_string(n) + " ";
        EXPECT_EQ(c.rows, RapNumbersFollowRows(c.numbers)) << text;
    }
}

// The rows of an area's crop: a symbol upright or upside down steps down its RAP numbers and
// says which way up it lies; a symbol's single row repeated shows a pattern only; plain bars
// show nothing.
TEST(MicroPDF417Detector, RapRowsOfACrop) {
    const std::vector<std::vector<int>> modules = micropdf417test::ReadDump("layouts/c1-r14.txt", 0);
    ASSERT_EQ(14u, modules.size());
    const VLRef<VLMatrix> upright = micropdf417test::Draw(modules, 2, 4, 10);
    VLMatrix turned(upright->Rows(), upright->Cols(), upright->Type());
    for (int y = 0; y < upright->Rows(); ++y)
        for (int x = 0; x < upright->Cols(); ++x)
            turned.Ptr<uint8_t>(upright->Rows() - 1 - y)[upright->Cols() - 1 - x] = upright->Ptr<uint8_t>(y)[x];
    const VLRef<VLMatrix> oneRow = micropdf417test::Draw(std::vector<std::vector<int>>(14, modules[3]), 2, 4, 10);
    VLMatrix bars(upright->Rows(), upright->Cols(), upright->Type());
    for (int y = 0; y < bars.Rows(); ++y)
        for (int x = 0; x < bars.Cols(); ++x) bars.Ptr<uint8_t>(y)[x] = x >= 10 && x < 90 && x % 6 < 2 ? 0 : 255;

    struct Case {
        const char* name;
        const VLMatrix* crop;
        RapRowEvidence evidence;
        bool mirrored;
    };
    for (const Case& c : {Case{"upright", upright.Get(), RapRowEvidence::kSequence, false},
                          Case{"upside down", &turned, RapRowEvidence::kSequence, true},
                          Case{"one row", oneRow.Get(), RapRowEvidence::kPattern, false},
                          Case{"bars", &bars, RapRowEvidence::kNone, false}}) {
        bool mirrored = !c.mirrored;
        EXPECT_EQ(c.evidence, ReadRapRows(*c.crop, &mirrored)) << c.name;
        EXPECT_EQ(c.mirrored, mirrored) << c.name;
    }
}
