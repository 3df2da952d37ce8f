// The module-table entries and the multi-state dispatch: which kinds decode, which rows are
// probed, and which sub-decoder's result is kept.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"
#include "modules/QTXModuleLoader.h"
#include "postal/MultiStateBarcodeDecoder.h"

namespace postaltest {
namespace {

// Row y of the image holds bars(y) bars of barWidth px, as far apart, from x = 2 x barWidth.
VLRef<VLMatrix> BarsPerRow(int width, int height, int (*bars)(int), int barWidth = 3) {
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(255);
    // Bar k starts at 2 x barWidth x (k + 1), so 3-pixel bars start at 6, 12, 18 and so on.
    // Whatever passes the right edge is cut off.
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < bars(y); ++k)
            for (int x = 2 * barWidth * (k + 1); x < 2 * barWidth * (k + 1) + barWidth && x < width; ++x)
                m->Mat().at<uint8_t>(y, x) = 0;
    return m;
}

// The dispatch run on an image whose area covers it all.
struct Dispatch {
    // The whole dispatch runs inside the constructor, so a test only has to read the fields
    // afterwards. The image and the probe lines must be set before DecodeMultiState is called.
    Dispatch(const VLRef<VLMatrix>& image, float moduleSize = 3.0f)
        : area(Area(image->Cols(), image->Rows(), 0, moduleSize)), params(Params()),
          decoder(nullptr, area.Get(), params.Get(), nullptr) {
        decoder.image = image;
        decoder.probeLines = &lines;
        decoder.DecodeMultiState(&result);
    }
    // The order of these members matters: they are initialised as declared, and the decoder takes
    // raw pointers to the area and the parameters.
    VLRef<QTX_CodeArea> area;
    VLRef<CImageParameters> params;
    QTXMultiStateBarcodeDecoder decoder;
    PostalProbeLines lines;
    ResultRef result;
};

const CropFixture& FirstCrop(const std::string& symbology) {
    // Loaded once and kept for the whole run, so the references handed out stay valid.
    static const std::vector<CropFixture> crops = LoadCropFixtures();
    for (const CropFixture& c : crops)
        if (c.symbology == symbology) return c;
    static const CropFixture none;
    // This failure does not stop the test, so an empty fixture is returned for the caller to go on
    // with; it is static because it is returned by reference.
    ADD_FAILURE() << symbology;
    return none;
}

TEST(PostalDispatch, OnlyKindsZeroTwoAndThreeDecode) {
    const CropFixture& c = FirstCrop("RM4SCC");
    VLRef<VLMatrix> image = LoadBinary(c.file);
    VLRef<CImageParameters> params = Params();
    for (int kind : {-1, 0, 1, 2, 3, 4, 7}) {
        VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), c.angle, static_cast<float>(c.bar), kind);
        ResultRef r = DecodePostalCodeArea(nullptr, area.Get(), params.Get(), image.Get(), nullptr);
        // Kind 0 is two-state: a Royal Mail symbol is none.
        EXPECT_EQ(kind == 2 || kind == 3, static_cast<bool>(r)) << kind;
    }
    VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), c.angle, static_cast<float>(c.bar), 2);
    // The kind is one that decodes, so the missing image alone is what gives no result.
    EXPECT_FALSE(DecodePostalCodeArea(nullptr, area.Get(), params.Get(), nullptr, nullptr));
}

TEST(PostalDispatch, ReferenceLinesNeedFourOrSixPoints) {
    const CropFixture& c = FirstCrop("RM4SCC");
    VLRef<VLMatrix> image = LoadBinary(c.file);
    VLRef<CImageParameters> params = Params();
    VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), c.angle, static_cast<float>(c.bar), 2);
    ASSERT_EQ(6u, c.referencePoints.size());
    for (size_t count : {size_t(0), size_t(2), size_t(5), size_t(6), size_t(8)}) {
        area->postalReferencePoints = c.referencePoints;
        // Shortens the list, or for 8 fills it up with points at (0, 0); only the complete set of
        // six may decode.
        area->postalReferencePoints.resize(count, P(0, 0));
        ResultRef r = DecodePostalCodeFromReferenceLines(image.Get(), nullptr, params.Get(), area.Get());
        EXPECT_EQ(count == 6, static_cast<bool>(r)) << count;
    }
    // The six good points are put back so that the null image is the only reason left to fail.
    area->postalReferencePoints = c.referencePoints;
    EXPECT_FALSE(DecodePostalCodeFromReferenceLines(nullptr, nullptr, params.Get(), area.Get()));
}

TEST(PostalDispatch, ScanLinesAppendTheRunCountsOfEvenlySpacedRows) {
    // Row y has y / 10 bars, so a run count tells which band of ten rows was probed.
    VLRef<VLMatrix> image = BarsPerRow(200, 100, [](int y) { return y / 10; });
    VLRef<QTX_CodeArea> area = Area(200, 100, 0, -1.0f);
    // The value already in the list must stay in front, since counts are appended.
    std::vector<int> counts = {-7};
    // Four lines divide 100 rows into five parts, 100 / 5 = 20 rows apart. Two bars with the
    // spaces before, between and after them make 2 x 2 + 1 = 5 runs.
    DecodePostBarcodeByScanLines(&counts, 4, image.Get(), nullptr, nullptr, area.Get(), nullptr);
    // Rows 20, 40, 60 and 80: 2, 4, 6 and 8 bars, each after a space.
    EXPECT_EQ((std::vector<int>{-7, 5, 9, 13, 17}), counts);
    // The same through the engine's table.
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    std::vector<int> viaTable;
    QTXModuleLoader::GetInstance().DecodePostalScanLines(&viaTable, 4, image.Get(), nullptr, nullptr, area.Get(), nullptr);
    EXPECT_EQ((std::vector<int>{5, 9, 13, 17}), viaTable);
}

TEST(PostalDispatch, MiddleRowsMoveApartFromSixtyOneRows) {
    struct Case {
        int rows;
        int blankRow;   // line 1: one white run ends the dispatch before any decoder
        int line2Row;
    };
    // Both heights have their middle at row 30. With 61 rows the two lines lie 5 rows from it, at
    // 25 and 35; with 60 rows only 3, at 27 and 33.
    for (const Case& c : {Case{61, 25, 35}, Case{60, 27, 33}}) {
        // BarsPerRow takes a plain function pointer, to which a lambda with captures does not
        // convert, so the row is passed through a static. It is initialised only once, hence the
        // assignment in each round.
        static int blank = 0;
        blank = c.blankRow;
        // Row y has y bars and so 2y + 1 runs, which lets the size of a probe line name its row:
        // 71 runs mean row 35.
        Dispatch d(BarsPerRow(420, c.rows, [](int y) { return y == blank ? 0 : y; }), -1.0f);
        EXPECT_FALSE(d.result);
        EXPECT_FALSE(d.decoder.subDecoder);
        EXPECT_EQ(1u, d.lines[1].size()) << c.rows;
        EXPECT_EQ(static_cast<size_t>(2 * c.line2Row + 1), d.lines[2].size()) << c.rows;
        EXPECT_EQ(static_cast<size_t>(2 * (c.rows * 3 / 10) + 1), d.lines[0].size()) << c.rows;
    }
}

TEST(PostalDispatch, NoBarOnAnyProbeRowBuildsNoDecoder) {
    Dispatch d(WhiteImage(100, 40));
    EXPECT_FALSE(d.result);
    EXPECT_FALSE(d.decoder.subDecoder);
    // -1 means that no bar was measured, unlike the 0 of the next test, where bars were found but
    // their width rounds to nothing.
    EXPECT_EQ(-1, d.decoder.medianBarWidth);
}

TEST(PostalDispatch, BarsNarrowerThanAWidthUnitGiveNoResult) {
    // One-pixel bars on rows of 20001 pixels: every width rounds to 0 ten-thousandths.
    Dispatch d(BarsPerRow(20001, 20, [](int) { return 40; }, 1));
    // 10000 / 20001 is just below 0.5, so it rounds down; a row one pixel shorter would give
    // exactly 0.5.
    EXPECT_EQ(0, d.decoder.medianBarWidth);
    EXPECT_FALSE(d.result);
    EXPECT_FALSE(d.decoder.subDecoder);
}

// Sub-decoders that answer as told, and a dispatcher that counts what it builds.
class FixedDecoder : public QTXMultiStateBarcodeDecoderBase {
public:
    FixedDecoder(int confidence) : QTXMultiStateBarcodeDecoderBase(nullptr, nullptr, nullptr), confidence(confidence) {}
    VLRef<zxing::Result> Decode() override {
        // A negative value stands for a decoder that finds nothing, while 0 still gives a result,
        // one without confidence. The dispatch has to tell the two apart.
        if (confidence < 0) return VLRef<zxing::Result>();
        const int corners[8] = {0};
        VLRef<zxing::Result> r = AssembleResult("x", "x", corners, 0, {});
        r->SetConfidence(confidence);
        return r;
    }
    int confidence;
};

class CountingDispatcher : public QTXMultiStateBarcodeDecoder {
public:
    using QTXMultiStateBarcodeDecoder::QTXMultiStateBarcodeDecoder;
    VLRef<QTXMultiStateBarcodeDecoderBase> CreateSubDecoder(SubDecoderKind kind) override {
        // The order of the entries is the order in which the dispatch tried its decoders.
        built.push_back(kind);
        return VLRef<QTXMultiStateBarcodeDecoderBase>(new FixedDecoder(kind == kTwoState ? twoState : fourState));
    }
    std::vector<int> built;
    int twoState = 0, fourState = 50;
};

TEST(PostalDispatch, ZeroConfidenceTwoStateResultIsDroppedWithoutFourStateRetry) {
    // A POSTNET crop: the rows choose the two-state decoder.
    const CropFixture& c = FirstCrop("POSTNET");
    VLRef<VLMatrix> image = LoadBinary(c.file);
    VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), c.angle, static_cast<float>(c.bar), 3);
    VLRef<CImageParameters> params = Params();
    struct Case {
        int twoState;
        std::vector<int> built;
        int confidence;  // of the kept result, -1 none
    };
    // A two-state result of confidence 0 is dropped and ends the search. No result at all (-1)
    // leads on to the four-state decoder, whose fixed 50 is kept. A result of 70 is kept at once.
    const Case cases[] = {
        {0, {QTXMultiStateBarcodeDecoder::kTwoState}, -1},
        {-1, {QTXMultiStateBarcodeDecoder::kTwoState, QTXMultiStateBarcodeDecoder::kFourState}, 50},
        {70, {QTXMultiStateBarcodeDecoder::kTwoState}, 70},
    };
    for (const Case& k : cases) {
        // A new dispatcher for each case, so that its list of built decoders starts empty.
        CountingDispatcher decoder(nullptr, area.Get(), params.Get(), nullptr);
        decoder.twoState = k.twoState;
        PostalProbeLines lines;
        decoder.image = image;
        decoder.probeLines = &lines;
        ResultRef r;
        decoder.DecodeMultiState(&r);
        EXPECT_EQ(k.built, decoder.built) << k.twoState;
        EXPECT_EQ(k.confidence, r ? r->GetConfidence() : -1) << k.twoState;
    }
}

TEST(PostalDispatch, FourStateAreaWithStoredStatesDecodesWithoutAnImage) {
    const std::vector<StateFixture> fixtures = LoadStateFixtures();
    VLRef<QTX_CodeArea> area = Area(400, 40, 0, 3.0f, 2);
    // The stored states take the place of an image. The first fixture must be a four-state one
    // whose decoded text equals its expected text as it stands, because ComparableText is not
    // applied here.
    area->postalBarStates = fixtures.front().states;
    VLRef<CImageParameters> params = Params();
    ResultRef r = DecodeFourStatePostal(nullptr, *area, params.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ(fixtures.front().text, r->GetText());
    // 200 bars of state 7, which is none of the four states 0 to 3, must give an empty result.
    area->postalBarStates.assign(200, 7);
    EXPECT_FALSE(DecodeFourStatePostal(nullptr, *area, params.Get()));
}

}  // namespace
}  // namespace postaltest
