// The Micro PDF417 reader on a binarised symbol whose RAP columns read but whose data does not:
// what it keeps of the symbol for the deblur of the same area.
#include <gtest/gtest.h>

#include "../pdf417/MicroPdf417Fixture.h"
#include "StageTestSupport.h"
#include "decode/MicroPDF417Reader.h"
#include "decode/MultiFormatReader.h"

using namespace velorin;
using namespace velorin::qtx;

TEST(MicroPDF417Reader, UndecodedSymbolKeepsItsSizeLayoutAndCorners) {
    stagetest::ModuleTableScope scope;  // binds the built-in entries
    for (const micropdf417test::LayoutFixture& f : micropdf417test::ReadLayouts()) {
        if (f.name != "c2-r8") continue;
        VLRef<VLMatrix> image = micropdf417test::Draw(f.modules, 3, 6, 18);
        ReaderFormatMasks masks;
        MicroPDF417Reader reader(nullptr, &masks, nullptr, nullptr);
        const std::vector<VLRef<zxing::Result>> clean = reader.DecodeAll(image, false);
        ASSERT_EQ(1u, clean.size());
        EXPECT_EQ(f.text, clean[0]->GetText());

        // Rows 3 to 5 given the data codewords of rows 0 to 2 (same clusters): six wrong
        // codewords, more than EC 8 corrects.
        std::vector<std::vector<int>> modules = f.modules;
        for (int r = 3; r < 6; ++r)
            for (int x = 10; x < 44; ++x) modules[r][x] = f.modules[r - 3][x];
        image = micropdf417test::Draw(modules, 3, 6, 18);
        const std::vector<VLRef<zxing::Result>> results = reader.DecodeAll(image, false);
        ASSERT_EQ(1u, results.size());
        ASSERT_TRUE(IsDecodeInfoOnly(*results[0]));
        const VLRef<zxing::PDF417DecodeInfo> info = results[0]->GetPDF417DecodeInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(8, info->rowCount);
        EXPECT_EQ(2, info->columnCount);
        EXPECT_EQ(8, info->ecLevel);
        EXPECT_EQ(3, info->rowIndicatorSides);
        EXPECT_EQ(0, info->compositeLayout);
        EXPECT_NEAR(51.0f, info->codewordWidth, 3.0f);  // 17 modules of 3 px
        // Top-left, top-right, bottom-left, bottom-right: the deblur pairs 0 with 2 and 1 with 3.
        const int x0 = 18, x1 = 18 + 3 * 55 - 1, y0 = 18, y1 = 18 + 8 * 6 - 1;
        const int expected[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(expected[k][0], info->cornerPoints[k][0], 4) << k;
            EXPECT_NEAR(expected[k][1], info->cornerPoints[k][1], 4) << k;
        }
        ASSERT_TRUE(info->candidateRows);
        EXPECT_EQ(8, info->candidateRows->Length());
    }
}
