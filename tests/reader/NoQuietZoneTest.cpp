// Symbols whose border is the image border (no quiet zone at all) read, and their corners come
// back in the caller's image coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"
#include "imaging/VLMatrix.h"

using namespace velorin::qtx;

// Each fixture row gives a file name, a module size in pixels and the expected text. A failed
// ASSERT leaves the whole test, so later rows go unchecked, while a failed EXPECT lets the loop go
// on.
TEST(NoQuietZone, SymbolFillingTheImageReadsWithItsCorners) {
    const std::string dir = KORVATH_TEST_DATA "/quietzone/";
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(dir + "expected.tsv")) {
        ASSERT_EQ(3u, row.size());
        const std::string &file = row[0], &module = row[1], &text = row[2];
        SCOPED_TRACE(file);
        int error = 0;
        // Loaded only for its width and height, which the corner checks need; the reader opens the
        // file itself.
        velorin::VLRef<velorin::VLMatrix> image(velorin::VLMatrix::LoadFromFile((dir + file).c_str(), &error, 0));
        ASSERT_TRUE(image && !image->IsEmpty());
        const int w = image->Cols(), h = image->Rows();

        CBarcodeReader reader;
        ASSERT_EQ(0, reader.DecodeFile((dir + file).c_str(), ""));
        readertest::ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_NE(nullptr, results.array);
        ASSERT_EQ(1, results.Count());
        const TextResult* r = &results[0];
        EXPECT_EQ(text, r->barcodeText ? std::string(r->barcodeText) : std::string());
        const LocalizationResult* l = r->localizationResult;
        ASSERT_NE(nullptr, l);
        const int xs[4] = {l->x1, l->x2, l->x3, l->x4}, ys[4] = {l->y1, l->y2, l->y3, l->y4};
        // Every image corner has a result corner within one and a half modules.
        const double reach = 1.5 * std::atoi(module.c_str()) + 1;
        const int cx[4] = {0, w - 1, w - 1, 0}, cy[4] = {0, 0, h - 1, h - 1};
        for (int c = 0; c < 4; ++c) {
            double nearest = 1e9;
            // Any of the four result corners may match, so the order in which the result lists
            // them does not matter.
            for (int k = 0; k < 4; ++k) nearest = std::min(nearest, std::hypot(xs[k] - cx[c], ys[k] - cy[c]));
            // With a module of 4 pixels, reach is 1.5 * 4 + 1 = 7 pixels.
            EXPECT_LE(nearest, reach) << "image corner " << c;
        }
        // The distance check alone would accept a corner slightly outside the image, such as x =
        // -3, so each one must also be a valid pixel position.
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(xs[k] >= 0 && xs[k] < w && ys[k] >= 0 && ys[k] < h) << "corner " << k;
        }
    }
}
