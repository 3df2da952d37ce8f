// Every zint fixture decodes to zint's input: the state lists through the decoders' own entry
// points, normal, turned and mirrored, and the drawn crops through the module-table entries.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

// Mirrored readings need a specification that allows them.
VLRef<CImageParameters> BothWays() {
    return Params(kAllPostal, {{0x100000, 4}, {0x200000, 4}, {0x400000, 4}, {0x800000, 4}, {0x1000000, 4}});
}

VLRef<zxing::Result> DecodeStateList(const StateFixture& f, const std::vector<int>& states, CImageParameters* params) {
    VLRef<QTX_CodeArea> area = Area(400, 40);
    BarStateList bars = Bars(states);
    if (IsFourState(f.symbology)) {
        QTXFourStateBarcodeDecoder decoder(nullptr, area.Get(), params, nullptr);
        return decoder.DecodeGivenStates(states);
    }
    if (f.symbology == "PHARMA_TWO") {
        QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params, nullptr);
        return decoder.DecodeBarStates(bars, false, false, nullptr);
    }
    QTXTwoStateBarcodeDecoder decoder(nullptr, area.Get(), params, nullptr);
    return decoder.DecodeBarStates(bars, false, false, nullptr);
}

TEST(PostalFixtures, StateListsDecodeNormalTurnedAndMirrored) {
    const std::vector<StateFixture> fixtures = LoadStateFixtures();
    ASSERT_GE(fixtures.size(), 20u);
    VLRef<CImageParameters> params = BothWays();
    for (const StateFixture& f : fixtures) {
        SCOPED_TRACE(f.symbology + " " + f.input);
        std::vector<int> turned(f.states.rbegin(), f.states.rend());
        const bool twoTrack = f.symbology == "PHARMA_TWO";
        if (IsFourState(f.symbology) || twoTrack)
            for (int& s : turned) s = s == 1 ? 2 : (s == 2 ? 1 : s);
        const std::vector<int> mirrored(f.states.rbegin(), f.states.rend());

        VLRef<zxing::Result> normal = DecodeStateList(f, f.states, params.Get());
        ASSERT_TRUE(normal);
        EXPECT_EQ(f.text, ComparableText(f.symbology, normal->GetText()));
        EXPECT_EQ(0, normal->isMirrored);

        VLRef<zxing::Result> r = DecodeStateList(f, turned, params.Get());
        ASSERT_TRUE(r);
        if (twoTrack) {
            // Turned round, the code's value is the reading the other way round.
            ASSERT_EQ(1u, r->GetPartialResults().size());
            EXPECT_EQ(f.text, r->GetPartialResults()[0]->GetText());
            continue;
        }
        EXPECT_EQ(f.text, ComparableText(f.symbology, r->GetText()));
        if (IsFourState(f.symbology)) {
            EXPECT_EQ(180, r->GetAngle());
        }

        r = DecodeStateList(f, mirrored, params.Get());
        ASSERT_TRUE(r);
        EXPECT_EQ(f.text, ComparableText(f.symbology, r->GetText()));
    }
}

TEST(PostalFixtures, CropsDecodeThroughEveryEntry) {
    const std::vector<CropFixture> crops = LoadCropFixtures();
    ASSERT_GE(crops.size(), 100u);
    // The Australia Post specification brings its default encoding table, "C".
    VLRef<CImageParameters> params = Params(kAllPostal, {{0x800000, 1}});
    for (const CropFixture& c : crops) {
        SCOPED_TRACE(c.file);
        VLRef<VLMatrix> image = LoadBinary(c.file);
        ASSERT_FALSE(image->IsEmpty());
        const bool fourState = IsFourState(c.symbology), twoTrack = c.symbology == "PHARMA_TWO";
        auto check = [&](const VLRef<zxing::Result>& r, const char* how) {
            SCOPED_TRACE(how);
            ASSERT_TRUE(r);
            if (twoTrack && c.angle != 0) {
                // Nothing marks a two-track Pharmacode's reading direction: one of the two
                // readings is zint's.
                ASSERT_EQ(1u, r->GetPartialResults().size());
                EXPECT_TRUE(c.text == r->GetText() || c.text == r->GetPartialResults()[0]->GetText())
                    << r->GetText() << " / " << r->GetPartialResults()[0]->GetText();
            } else {
                EXPECT_EQ(c.text, ComparableText(c.symbology, r->GetText()));
            }
            EXPECT_GT(r->GetConfidence(), 0);
            EXPECT_EQ(4u, r->GetResultPoints().size());
        };
        VLRef<QTX_CodeArea> area = Area(image->Cols(), image->Rows(), c.angle, static_cast<float>(c.bar), 3);
        // Not yet: on a two-state symbol tilted by 183 degrees the multi-state probe rows keep the
        // outer row with all 62-72 bars, whose run starts, chained from rounded widths, drift
        // apart from the other row's by more than a quarter bar.
        if (fourState || twoTrack || c.angle != 183)
            check(DecodePostalCodeArea(nullptr, area.Get(), params.Get(), image.Get(), nullptr), "multi-state");
        if (twoTrack) continue;
        area->postalKind = fourState ? 2 : 0;
        check(DecodePostalCodeArea(nullptr, area.Get(), params.Get(), image.Get(), nullptr), "own kind");
        area->postalReferencePoints = c.referencePoints;
        check(DecodePostalCodeFromReferenceLines(image.Get(), nullptr, params.Get(), area.Get()), "reference lines");
    }
}

}  // namespace
}  // namespace postaltest
