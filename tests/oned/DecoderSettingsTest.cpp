/*
 * Checks how a QTXOnedDecoderBase takes its settings and how it stores its units, without decoding
 * an image. The settings tests build CImageParameters, in some cases with CFormatParameters
 * entries or an OnedDecodeControl, pass them to a decoder and compare its public fields after a
 * single configuring call. Several tests reuse one decoder, so a later expectation can depend on
 * the state an earlier call left behind. The last test covers the unit list, where a unit is
 * addressed by its id.
 */
#include <gtest/gtest.h>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

CFormatParameters NonStandard(const std::string& standard, const std::string& head, const std::string& tail,
                              const std::string& subset) {
    // The second argument matches the bit the test requests with SetBarcodeFormatIds_2(1) and
    // later reads back from formatBits2.
    CFormatParameters p(0, 1);
    p.SetStandardFormat(standard);
    p.SetHeadModuleRatio(head);
    p.SetTailModuleRatio(tail);
    p.SetCode128Subset(subset);
    return p;
}

}  // namespace

TEST(OnedDecoderSettings, NonStandardFormatByName) {
    struct Case {
        const char* name;
        const char* head;
        const char* subset;
        bool ok;
        int64_t format;
        int startRow;
    };
    // Names match in either case but must match whole, as the trailing blank shows. In rejected
    // rows the format and startRow values are only fillers, because the loop moves on before
    // comparing them.
    const Case cases[] = {
        {"bf_code_128", "211214", "B", true, 0x2, 4},
        {"BF_CODE_39_EXTENDED", "131131311", "", true, 0x400, -1},
        {"BF_CODE_39 ", "131131311", "", false, 0, -1},       // trailing blank
        {"BF_CODE_128", "211214", "", false, 0, -1},          // Code 128 needs its subset
        {"BF_GS1_DATABAR_LIMITED", "111", "", true, 0x20000, -1},
        {"BF_CODE_39", "1311313111", "", false, 0, -1},       // ten elements: more than a pattern holds
        {"BF_CODE_39", "13a", "", false, 0, -1},              // not a digit
    };
    for (const Case& c : cases) {
        CImageParameters parameters;
        parameters.SetBarcodeFormatIds_2(1);
        parameters.SetFormatParametersList({NonStandard(c.name, c.head, "2331112", c.subset)});
        QTXOnedDecoderBase decoder(nullptr, &parameters, nullptr);
        EXPECT_EQ(c.ok, decoder.ConfigureNonStandardFormat()) << c.name;
        EXPECT_EQ(c.ok, decoder.nonStandardConfigured) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(c.format, decoder.formatBits) << c.name;
        EXPECT_EQ(1, decoder.formatBits2);
        EXPECT_EQ(c.startRow, decoder.code128StartSubset) << c.name;
        // Has to be an ASSERT, since the next lines dereference headModuleRatio. The ratio string
        // becomes one element per digit: "211214" gives length 6 and a first element of 2.
        ASSERT_TRUE(decoder.headModuleRatio);
        EXPECT_EQ(static_cast<int>(std::string(c.head).size()), decoder.headModuleRatio->Length());
        EXPECT_EQ(std::string(c.head)[0] - '0', (*decoder.headModuleRatio)[0]);
    }
    // SetBarcodeFormatIds_2 is not called here, so a specification in the list does not by itself
    // turn the format on.
    CImageParameters without;
    without.SetFormatParametersList({NonStandard("BF_CODE_39", "1", "1", "")});
    QTXOnedDecoderBase decoder(nullptr, &without, nullptr);
    EXPECT_FALSE(decoder.ConfigureNonStandardFormat());  // not requested
}

TEST(OnedDecoderSettings, QuietZoneOfTheEanGroupIsTheSmallest) {
    CImageParameters parameters;
    CFormatParameters ean13(0x20), upca(0x80);
    ean13.SetMinQuietZoneWidth(6);
    upca.SetMinQuietZoneWidth(5);
    parameters.SetFormatParametersList({ean13, upca});
    QTXOnedDecoderBase decoder(nullptr, &parameters, nullptr);
    // 224 is 0x20 + 0x40 + 0x80, so three widths compete: 6, the default 4 and 5. The default
    // takes part in the minimum and wins.
    decoder.LoadMinQuietZoneWidth(224);
    EXPECT_EQ(4, decoder.minQuietZoneWidth);  // EAN-8 has no specification: 4
    decoder.LoadMinQuietZoneWidth(0x20);
    EXPECT_EQ(6, decoder.minQuietZoneWidth);
    decoder.LoadMinQuietZoneWidth(0x2);
    EXPECT_EQ(4, decoder.minQuietZoneWidth);
    // With no parameters at all the width stays 0; the default of 4 appears only when parameters
    // exist.
    QTXOnedDecoderBase bare(nullptr, nullptr, nullptr);
    bare.LoadMinQuietZoneWidth(0x20);
    EXPECT_EQ(0, bare.minQuietZoneWidth);
}

TEST(OnedDecoderSettings, FormatPicksDecoderAndDescriptors) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = 0x40;
    decoder.SelectFragmentDecoder(0x40, -1);
    ASSERT_EQ(&EanUpcFragmentDecoder(), decoder.fragmentDecoder);
    // Must follow SelectFragmentDecoder, whose choice supplies the tables. The first descriptor
    // holds 20 characters, sets A and B for the left half, and the second the 10 of the right
    // half. UPC-E below has no right half, so its second descriptor stays at 0.
    decoder.FetchDescriptors();
    EXPECT_EQ(20, decoder.descriptors[0].characterCount);
    EXPECT_EQ(10, decoder.descriptors[1].characterCount);

    QTXOnedDecoderBase upce(nullptr, nullptr, nullptr);
    upce.formatBits = 0x100;
    upce.SelectFragmentDecoder(0x100, -1);
    upce.FetchDescriptors();
    EXPECT_EQ(20, upce.descriptors[0].characterCount);
    EXPECT_EQ(0, upce.descriptors[1].characterCount);

    decoder.SelectFragmentDecoder(0x1000, -1);  // no 1D decoder for DataBar Truncated: unchanged
    EXPECT_EQ(&EanUpcFragmentDecoder(), decoder.fragmentDecoder);
    // 1025 is 0x400 + 0x1, extended and plain Code 39 together; one decoder serves both.
    decoder.SelectFragmentDecoder(1025, -1);
    EXPECT_EQ(&Code39FragmentDecoder(), decoder.fragmentDecoder);

    // Only formatBits changes from here on, and the guard specification follows it, although
    // fragmentDecoder still points to Code 39.
    decoder.formatBits = 0x8000;
    EXPECT_EQ(5, decoder.GetGuardPatternSpec(false, 1, 0).elementsPerCharacter);
    EXPECT_EQ(8, decoder.GetGuardPatternSpec(false, 1, 1).elementsPerCharacter);
    EXPECT_EQ(8, decoder.GetGuardPatternSpec(false, -1, 0).elementsPerCharacter);
    decoder.formatBits = 0x20000;
    EXPECT_EQ(14, decoder.GetGuardPatternSpec(false, 0, 0).elementsPerCharacter);
}

TEST(OnedDecoderSettings, OverrideRecordAndCode39Reporting) {
    CImageParameters parameters;
    parameters.SetBarcodeFormatIds(0x3FF);
    OnedDecodeControl control;
    control.formatBits = 0x1;
    QTXOnedDecoderBase overridden(nullptr, &parameters, &control);
    EXPECT_EQ(0x1, overridden.formatBits);
    // The same 1025 is reported differently by the two decoders: as 0x1 where the control record
    // asked for plain Code 39, and as 0x400 where no record narrows it.
    overridden.formatBits = 1025;
    EXPECT_EQ(0x1, overridden.ReportedCode39Format());
    QTXOnedDecoderBase plain(nullptr, &parameters, nullptr);
    EXPECT_EQ(0x3FF, plain.formatBits);
    plain.formatBits = 1025;
    EXPECT_EQ(0x400, plain.ReportedCode39Format());
    plain.formatBits = 1;
    plain.code39Extended = true;
    EXPECT_EQ(0x400, plain.ReportedCode39Format());
    EXPECT_FALSE(plain.IsStopRequested());
    // Set after construction and still seen, so the decoder reads the caller's record at call
    // time; the record must outlive the decoder.
    control.stop = true;
    EXPECT_TRUE(overridden.IsStopRequested());
}

TEST(OnedUnits, IdsAreListPositionsAndStayValid) {
    QTXOnedDecoderBase plain(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, plain.unitCount);
    EXPECT_TRUE(plain.unitSequence.empty());
    QTX_CodeArea area(100, 100);
    QTXOnedDecoderBase withArea(nullptr, &area, nullptr, nullptr);
    EXPECT_EQ(1, withArea.unitCount);
    ASSERT_EQ(1u, withArea.unitSequence.size());
    EXPECT_EQ(10000, withArea.Unit(0).lastRun);

    const int first = plain.AddOnedUnit();
    plain.Unit(first).score = 77;
    plain.Unit(first).candidates[2].value = 5;
    // The first unit took id 0, so these return 1 to 500. Growth can move the elements, so keep an
    // id and call Unit() again rather than holding a reference across AddOnedUnit.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(i + 1, plain.AddOnedUnit());  // the list moves meanwhile
    EXPECT_EQ(77, plain.Unit(first).score);
    EXPECT_EQ(5, plain.Unit(first).candidates[2].value);
    for (int i = 0; i < plain.unitCount; ++i) EXPECT_EQ(i, plain.Unit(i).id);

    OnedUnit copy = plain.Unit(first);
    EXPECT_EQ(first, copy.id);
    EXPECT_EQ(5, copy.candidates[2].value);
    // Reset clears the id but not the candidates, so code that reuses a unit must overwrite old
    // candidate values itself.
    copy.Reset();
    EXPECT_EQ(-1, copy.id);
    EXPECT_EQ(5, copy.candidates[2].value);  // patterns are kept
}
