// How the four-state decoder gives bars their states: the contour path's scale, tolerance and
// state walk, and the records of a given state list.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

TEST(FourStateClassification, ContourImageIsRescaledToFortyToSixtyRows) {
    struct Case {
        int rows;
        double factor;
    };
    const Case cases[] = {{30, 40.0 / 30}, {39, 40.0 / 39}, {40, 1.0}, {60, 1.0}, {61, 60.0 / 61}, {120, 0.5}, {0, 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.factor, QTXFourStateBarcodeDecoder::ContourScaleFactor(c.rows)) << c.rows;
    EXPECT_EQ(25, QTXFourStateBarcodeDecoder::ContourCentreTolerance(100, 64));
    EXPECT_EQ(35, QTXFourStateBarcodeDecoder::ContourCentreTolerance(100, 65));
}

TEST(FourStateClassification, NextStateFollowsTheShiftOfTopAndBottom) {
    struct Case {
        const char* name;
        int previous, top, height;
        int expected;
    };
    // The previous bar: top 20, height 20 (a tracker from 20 to 40); tolerance 3, full height 60.
    const Case cases[] = {
        {"tracker after tracker", 3, 21, 19, 3},
        {"taller both ways after a tracker", 3, 10, 40, 0},
        {"top lower after a tracker", 3, 25, 15, -1},
        {"ascender after a tracker", 3, 10, 30, 1},
        {"descender after a tracker", 3, 20, 30, 2},
        {"tracker after a full bar", 0, 25, 10, 3},
        {"as tall as the full height", 3, 40, 60, 0},
        {"unknown previous state", 4, 20, 20, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, QTXFourStateBarcodeDecoder::NextBarState(c.previous, 20, 20, c.top, c.height, 3, 60))
            << c.name;
}

TEST(FourStateClassification, GivenStatesBecomeRecordsWithTheirFlags) {
    VLRef<QTX_CodeArea> area = Area(100, 20);
    VLRef<CImageParameters> params = Params();
    CapturingFourStateDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
    EXPECT_FALSE(decoder.DecodeGivenStates({3, 1, 2, 0, 7}));
    ASSERT_EQ(5u, decoder.captured.size());
    const int expected[5][4] = {{3, 0, 0, 90}, {1, 1, 0, 90}, {2, 0, 1, 90}, {0, 1, 1, 90}, {7, 0, 0, 90}};
    for (size_t i = 0; i < 5; ++i) {
        const BarStateRecord& b = decoder.captured[i];
        EXPECT_EQ((std::vector<int>(expected[i], expected[i] + 4)),
                  (std::vector<int>{b.state, b.hasAscender, b.hasDescender, b.confidence}));
    }
}

TEST(FourStateClassification, PaddingAddsWhiteRowsAboveAndBelow) {
    VLMatrix image(2, 3, CV_8UC1);
    image.Mat().setTo(0);
    VLRef<VLMatrix> padded = QTXFourStateBarcodeDecoder::PadImageRows(image, 2, 2, 0, 0, 255);
    ASSERT_EQ(6, padded->Rows());
    ASSERT_EQ(3, padded->Cols());
    for (int y = 0; y < 6; ++y) EXPECT_EQ((y >= 2 && y < 4) ? 0 : 255, padded->Mat().at<uint8_t>(y, 1)) << y;
}

TEST(FourStateClassification, ContoursAloneClassifyDrawnSymbols) {
    // The contour path on its own, without probe rows, reads the turned symbols of 3 px bars.
    // It finds the tracker height only where trackers are a tenth of the bars at least, which
    // the Intelligent Mail and Royal Mail symbols here are and some Australia Post ones are not.
    VLRef<CImageParameters> params = Params(kAllPostal, {{0x800000, 1}});
    for (const CropFixture& c : LoadCropFixtures()) {
        if ((c.symbology != "USPS_IMAIL" && c.symbology != "RM4SCC") || c.file.find("-r180.") == std::string::npos)
            continue;
        SCOPED_TRACE(c.file);
        VLRef<VLMatrix> image = LoadBinary(c.file);
        VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), c.angle, static_cast<float>(c.bar), 2);
        QTXFourStateBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        decoder.image = image;
        VLRef<zxing::Result> r = decoder.ClassifyBarStates();
        ASSERT_TRUE(r);
        EXPECT_EQ(c.text, ComparableText(c.symbology, r->GetText()));
    }
}

TEST(FourStateClassification, ReferenceLinesNeedABarOnTheTrackerLine) {
    VLRef<QTX_CodeArea> area = Area(100, 20);
    VLRef<CImageParameters> params = Params();
    QTXFourStateBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
    decoder.image = WhiteImage(100, 20);
    EXPECT_FALSE(decoder.DecodeReferenceLines({P(0, 10), P(99, 10), P(0, 15), P(99, 15), P(0, 5), P(99, 5)}));
    EXPECT_FALSE(decoder.DecodeReferenceLines({P(0, 10), P(99, 10)}));
}

}  // namespace
}  // namespace postaltest
