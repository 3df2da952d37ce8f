/*
 * Checks the template object that holds the image settings, from its defaults through its key
 * table to its clones. Input reaches it as integers, texts, name lists or parsed mode entries, and
 * the key setters answer with 0, a negative code, or a small positive note for input that was
 * accepted. Mode setters also fill a detail text that names the argument at fault. The readers in
 * Keys turn the stored values back into the same kinds, which lets the tests compare both
 * directions. The last tests cover lookups in the nested lists and the independence of copies that
 * share data until one of them changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/VLObject.h"
#include "params/Enumerations.h"
#include "params/ImageParameters.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

using Names = std::vector<std::string>;
using Modes = std::vector<ParsedModeEntry>;
// This is the top bit, which does not fit a positive int32_t, so it is written unsigned and then
// cast.
constexpr int32_t kRev = static_cast<int32_t>(0x80000000u);

using Keys = CImageParameters::Keys;

int32_t SetInt(CImageParameters& p, int key, int32_t v) { return p.SetIntKey(key, v); }
int32_t SetText(CImageParameters& p, int key, const std::string& v) { return p.SetTextKey(key, v); }
int32_t SetList(CImageParameters& p, int key, const Names& v) { return p.SetTextListKey(key, v); }
// The detail is emptied first, so what a test reads afterwards belongs to this call and not to an
// earlier one.
int32_t SetModes(CImageParameters& p, int key, const Modes& v, std::string& detail) {
    detail.clear();
    return p.SetModeArrayKey(key, v, detail);
}
Modes GetModes(const CImageParameters& p, int key) { return Keys::GetModeArrayKey(p, key); }

// Each pair is a slot number and its value. Slots that are not listed keep what the
// ParsedModeEntry constructor gave them, which is how a test leaves an argument out.
ParsedModeEntry Entry(int32_t mode, std::initializer_list<std::pair<int, int32_t>> ints = {},
                      std::initializer_list<std::pair<int, const char*>> texts = {}) {
    ParsedModeEntry e(mode);
    for (const auto& i : ints) e.IntArgs[i.first] = i.second;
    for (const auto& t : texts) e.TextArgs[t.first] = t.second;
    return e;
}

TEST(ImageParameters, DefaultTemplate) {
    CImageParameters p;
    EXPECT_EQ(p.GetRefCount(), 0);
    EXPECT_EQ(p.GetTimeout(), 10000);
    EXPECT_EQ(p.GetPDFRasterDPI(), 300);
    EXPECT_EQ(p.GetMaxAlgorithmThreadCount(), 4);
    EXPECT_EQ(p.GetDeblurLevel(), 9);
    EXPECT_EQ(p.GetScaleDownThreshold(), 2300);
    EXPECT_EQ(p.GetExpectedBarcodesCount(), 0);
    EXPECT_EQ(p.GetReturnBarcodeZoneClarity(), 0);
    EXPECT_EQ(p.GetTerminatePhase(), 32);
    EXPECT_EQ(p.GetResultCoordinateType(), 1);
    EXPECT_EQ(p.GetBarcodeFormatIds(), 0xFE3FFFFFu);
    EXPECT_EQ(p.GetBarcodeFormatIds_2(), 0u);
    EXPECT_EQ(p.GetIntermediateResultTypes(), 0u);
    EXPECT_EQ(p.GetName(), "");
    EXPECT_EQ(p.GetVersion(), "3.0");
    EXPECT_EQ(p.GetScaleDivisorX(), 1);
    EXPECT_FALSE(p.GetUseLineAngles());
    EXPECT_FALSE(p.GetHasMergedTemplate());
    EXPECT_EQ(p.GetFrameDecodingValue(), 0);

    ASSERT_EQ(p.GetLocalizationModes().size(), 4u);
    // The order is part of the default and is not numeric: 16 comes before 4 and 8.
    const int32_t lm[] = {2, 16, 4, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.GetLocalizationModes()[i].Mode, lm[i]);
        EXPECT_EQ(p.GetLocalizationModes()[i].ConfidenceThreshold, 60);
        EXPECT_EQ(p.GetLocalizationModes()[i].IsOneDStacked, 0);
    }
    EXPECT_EQ(p.GetTextResultOrderModes(), (std::vector<int32_t>{1, 2, 4}));
    // An empty list is the default here, unlike the lists below, whose first element is read
    // without a size check.
    EXPECT_TRUE(p.GetDeblurModes().empty());
    ASSERT_EQ(p.GetBinarizationModes().size(), 1u);
    EXPECT_EQ(p.GetBinarizationModes()[0].EnableFillBinaryVacancy, 1);
    EXPECT_EQ(p.GetBinarizationModes()[0].ThresholdCompensation, 10);
    EXPECT_EQ(p.GetBarcodeComplementModes()[0].Mode, 0);
    EXPECT_EQ(p.GetBarcodeColourModes()[0].LightReflection, 1);
    EXPECT_EQ(p.GetColourConversionModes()[0].BlueChannelWeight, -1);
    EXPECT_EQ(p.GetDeformationResistingModes()[0].Mode, 0);
    EXPECT_EQ(p.GetDeformationResistingModes()[0].Level, 5);
    EXPECT_EQ(p.GetTextAssistedCorrectionMode().Mode, 2);
    EXPECT_EQ(p.GetIntermediateResultSavingMode().Mode, 1);
    EXPECT_EQ(p.GetTextureDetectionModes()[0].Sensitivity, 5);
    EXPECT_EQ(p.GetColourClusteringModes()[0].Mode, 0);
    EXPECT_EQ(p.GetImagePreprocessingModes()[0].Mode, 2);
    EXPECT_EQ(p.GetDPMCodeReadingModes()[0].Mode, 0);
    EXPECT_EQ(p.GetTextFilterModes()[0].MinImageDimension, 65536);
    EXPECT_EQ(p.GetRegionPredetectionModes()[0].Mode, 2);
    EXPECT_EQ(p.GetGrayscaleTransformationModes()[0].Mode, 2);
    EXPECT_EQ(p.GetAccompanyingTextRecognitionModes()[0].Mode, 0);
    EXPECT_EQ(p.GetScaleUpModes()[0].Mode, 1);
    EXPECT_EQ(p.GetPDFReadingMode().Mode, 1);
}

TEST(ImageParameters, KeyTableHoldsExactlyItsKeys) {
    // Every row is a key of the section, with a JSON name that maps back to it, and no
    // key has two rows of one kind (the second would never be found).
    const NameList& names = ParameterNameTable.ImageParameterKeys;
    for (size_t i = 0; i < CImageParameters::KeyTableSize; ++i) {
        const CImageParameters::KeyRow& r = CImageParameters::KeyTable[i];
        // These two must stop the test, since the key is used as an index into names right after
        // them.
        ASSERT_GE(r.Key, 0);
        ASSERT_LT(r.Key, IPK_COUNT);
        EXPECT_EQ(FindImageParameterKeyId(names[r.Key]), r.Key) << names[r.Key];
        // Comparing addresses proves that the search ends at this very row. A second row with the
        // same key and kind would get the address of the first and fail.
        EXPECT_EQ(Keys::Find(r.Key, r.Kind), &r) << names[r.Key];
    }
    // Each kind counts its own rows, and only the older name of a list is never written.
    size_t total = 0;
    for (KeyKind kind : {KeyKind::Int, KeyKind::Text, KeyKind::TextList, KeyKind::RangeList, KeyKind::ModeArray,
                         KeyKind::SingleMode}) {
        total += Keys::Count(kind);
        // With true as second argument only the keys that are written out are counted. Just one
        // row is missing then, and it is of the TextList kind.
        EXPECT_EQ(Keys::Count(kind, true) + (kind == KeyKind::TextList ? 1u : 0u), Keys::Count(kind));
    }
    // If a row had a kind missing from the loop above, the sum would fall short of the table size.
    EXPECT_EQ(total, CImageParameters::KeyTableSize);
    EXPECT_FALSE(Keys::Has(IPK_ExtendedBarcodeFormatIds, KeyKind::TextList, true));
    EXPECT_TRUE(Keys::Has(IPK_ExtendedBarcodeFormatIds, KeyKind::TextList));
    EXPECT_TRUE(Keys::Has(IPK_BarcodeFormatIds_2, KeyKind::TextList, true));
    EXPECT_FALSE(Keys::Has(IPK_AccompanyingTextRecognitionModes, KeyKind::ModeArray));
    EXPECT_FALSE(Keys::Has(IPK_MaxBarcodesCount, KeyKind::Int));
    // Every key that is set is also read back in the same kind, except the older name.
    for (size_t i = 0; i < CImageParameters::KeyTableSize; ++i) {
        const CImageParameters::KeyRow& r = CImageParameters::KeyTable[i];
        // A row is readable through a direct integer field or through one of the getters, so any
        // of them being set is enough.
        const bool readable = r.IntField || r.GetInt || r.GetText || r.GetTextList || r.GetModeArray || r.GetSingleMode;
        EXPECT_EQ(readable, r.Key != IPK_ExtendedBarcodeFormatIds) << names[r.Key];
    }
}

TEST(ImageParameters, IntegerLimitsLeaveTheValueOnFailure) {
    struct Case {
        int Key;
        int32_t Value;
        bool Accepted;
    };
    // Pairs on both sides of a limit fix it exactly: the raster DPI runs from 100 to 3000, the
    // scale-down threshold starts at 8 and the thread count at 1.
    const Case cases[] = {
        {IPK_Timeout, -1, false},          {IPK_Timeout, 0, true},
        {IPK_PDFRasterDPI, 99, false},     {IPK_PDFRasterDPI, 100, true},
        {IPK_PDFRasterDPI, 3000, true},    {IPK_PDFRasterDPI, 3001, false},
        {IPK_DeblurLevel, 10, false},      {IPK_DeblurLevel, -1, false},  {IPK_DeblurLevel, 0, true},
        {IPK_ScaleDownThreshold, 7, false}, {IPK_ScaleDownThreshold, 8, true},
        {IPK_MaxAlgorithmThreadCount, 0, false}, {IPK_MaxAlgorithmThreadCount, 1, true},
        {IPK_ExpectedBarcodesCount, -1, false},  {IPK_ExpectedBarcodesCount, 0, true},
        {IPK_ReturnBarcodeZoneClarity, 2, false}, {IPK_ReturnBarcodeZoneClarity, 1, true},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps an accepted value from becoming the "before" of the next
        // row.
        CImageParameters p;
        const int32_t before = Keys::GetIntKey(p, c.Key);
        EXPECT_EQ(SetInt(p, c.Key, c.Value), c.Accepted ? 0 : -10033) << c.Key << "=" << c.Value;
        EXPECT_EQ(Keys::GetIntKey(p, c.Key), c.Accepted ? c.Value : before) << c.Key << "=" << c.Value;
    }
}

TEST(ImageParameters, TextAndListKeys) {
    CImageParameters p;
    // The name may not be empty, but the description may.
    EXPECT_EQ(SetText(p, IPK_Name, ""), -10033);
    EXPECT_EQ(SetText(p, IPK_Name, "T1"), 0);
    EXPECT_EQ(p.GetName(), "T1");
    EXPECT_EQ(SetText(p, IPK_Description, ""), 0);
    EXPECT_EQ(SetText(p, IPK_Pages, "1,3,5"), 0);
    EXPECT_EQ(Keys::GetTextKey(p, IPK_Pages), "1,3,5");
    // The text is parsed in full before anything is stored, so the valid 1 at its start does not
    // replace the three pages.
    EXPECT_EQ(SetText(p, IPK_Pages, "1,x"), -10033);
    EXPECT_EQ(p.GetPages(), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(SetText(p, IPK_TerminatePhase, "tp_image_binarized"), 0);
    // The phase is stored as the number 4 and written back from it, which is why lower case input
    // comes back in capitals.
    EXPECT_EQ(Keys::GetTextKey(p, IPK_TerminatePhase), "TP_IMAGE_BINARIZED");
    EXPECT_EQ(SetText(p, IPK_TerminatePhase, "TP_NEVER"), -10033);
    EXPECT_EQ(p.GetTerminatePhase(), 4);
    EXPECT_EQ(SetText(p, IPK_ResultCoordinateType, "RCT_PERCENTAGE"), 0);
    EXPECT_EQ(SetText(p, IPK_ResultCoordinateType, "RCT_X"), -10033);
    EXPECT_EQ(p.GetResultCoordinateType(), 2);

    EXPECT_EQ(SetList(p, IPK_BarcodeFormatIds, {"BF_QR_CODE", "BF_UNKNOWN"}), -10033);
    EXPECT_EQ(p.GetBarcodeFormatIds(), 0xFE3FFFFFu);
    EXPECT_EQ(SetList(p, IPK_BarcodeFormatIds, {}), 0);
    EXPECT_EQ(p.GetBarcodeFormatIds(), 0u);

    struct Note {
        Names List;
        int32_t Expected;
    };
    // A positive result is a note and not a failure, so a caller must test for values below zero.
    // Here 1 goes with the dot code and 2 with postal codes, and both together give 3;
    // BF2_PHARMACODE and the empty list give 0.
    const Note notes[] = {{{"BF2_DOTCODE"}, 1},           {{"BF2_POSTALCODE"}, 2}, {{"BF2_DOTCODE", "BF2_POSTNET"}, 3},
                          {{"BF2_ALL"}, 3},               {{"BF2_PHARMACODE"}, 0}, {{}, 0}};
    for (const Note& n : notes) EXPECT_EQ(SetList(p, IPK_BarcodeFormatIds_2, n.List), n.Expected);
    // The older key gives the same notes and fills the same mask as the _2 key.
    EXPECT_EQ(SetList(p, IPK_ExtendedBarcodeFormatIds, {"BF2_RM4SCC"}), 2);
    EXPECT_EQ(p.GetBarcodeFormatIds_2(), 0x01000000u);
    EXPECT_EQ(SetList(p, IPK_BarcodeFormatIds_2, {"BF_QR_CODE"}), -10033);
    EXPECT_EQ(p.GetBarcodeFormatIds_2(), 0x01000000u);

    EXPECT_EQ(SetList(p, IPK_IntermediateResultTypes, {"IRT_ORIGINAL_IMAGE", "IRT_CONTOUR"}), 0);
    // The two names combine to 1 + 256 = 257, and the unknown name below leaves that mask as it
    // is.
    EXPECT_EQ(p.GetIntermediateResultTypes(), 257u);
    EXPECT_EQ(SetList(p, IPK_IntermediateResultTypes, {"IRT_BOGUS"}), -10033);
    EXPECT_EQ(p.GetIntermediateResultTypes(), 257u);

    EXPECT_EQ(SetList(p, IPK_FormatSpecificationNameArray, {"fs1"}), 0);
    EXPECT_EQ(p.GetFormatSpecificationNameArray(), Names{"fs1"});
    // Resolved names take precedence when the key is read, although "fs1" was the name that came
    // in.
    p.SetResolvedFormatSpecificationNames({"fs1_qr", "fs1_dm"});
    EXPECT_EQ(Keys::GetTextListKey(p, IPK_FormatSpecificationNameArray), (Names{"fs1_qr", "fs1_dm"}));
}

TEST(ImageParameters, ModeArrayFailuresNameTheElementAndKeepTheList) {
    struct Case {
        const char* What;
        int Key;
        Modes Input;
        const char* Detail;
    };
    // The detail is the zero-based index, an arrow and the argument name. A threshold given in
    // slot 4 is reported with a note on its renaming, while slot 7 yields the plain name. The
    // region texts tell two faults apart: "[0,0,100,100]" lacks its fifth number and a closing
    // semicolon leaves an empty piece, both format errors, whereas 20000 can be read but is out of
    // range.
    const Case cases[] = {
        {"repeated skip", IPK_LocalizationModes, {Entry(0), Entry(0)}, "There are duplicate elements in this array."},
        {"confidence", IPK_LocalizationModes, {Entry(2), Entry(4), Entry(256, {{2, 101}})}, "[2]->ConfidenceThreshold"},
        {"scan direction", IPK_LocalizationModes, {Entry(16, {{1, 3}})}, "[0]->ScanDirection"},
        {"former name", IPK_BinarizationModes, {Entry(2, {{4, 300}})},
         "[0]->ThresholdCompensation(Argument ThreshValueCoefficient has been renamed to ThresholdCompensation)"},
        {"current name", IPK_BinarizationModes, {Entry(2, {{7, 300}})}, "[0]->ThresholdCompensation"},
        {"threshold", IPK_BinarizationModes, {Entry(4, {{1, 256}})}, "[0]->BinarizationThreshold"},
        {"order repeat", IPK_TextResultOrderModes, {Entry(1), Entry(1)}, "There are duplicate elements in this array."},
        {"light", IPK_BarcodeColourModes, {Entry(1), Entry(2, {{0, 2}})}, "[1]->LightReflection"},
        {"weights", IPK_ColourConversionModes, {Entry(1, {{1, 1001}})}, "[0]->GreenChannelWeight"},
        {"morph op", IPK_ImagePreprocessingModes, {Entry(32, {}, {{0, "Twist"}})}, "[0]->MorphOperation"},
        {"smooth", IPK_ImagePreprocessingModes, {Entry(8, {{1, 2}})}, "[0]->SmoothBlockSizeY"},
        {"acute", IPK_ScaleUpModes, {Entry(2, {{0, 91}})}, "[0]->AcuteAngleWithXThreshold"},
        {"filter", IPK_TextFilterModes, {Entry(2, {{0, 65535}})}, "[0]->MinImageDimension"},
        {"texture", IPK_TextureDetectionModes, {Entry(2, {{0, 0}})}, "[0]->Sensitivity"},
        {"cluster", IPK_ColourClusteringModes, {Entry(2, {{0, 10}})}, "[0]->Sensitivity"},
        {"deblur skip", IPK_DeblurModes, {Entry(0), Entry(0)}, "There are duplicate elements in this array."},
        {"dpm auto", IPK_DPMCodeReadingModes, {Entry(1), Entry(1)}, "There are duplicate elements in this array."},
        {"drm level", IPK_DeformationResistingModes, {Entry(4, {{0, 10}})}, "[0]->Level"},
        {"region format", IPK_RegionPredetectionModes, {Entry(4, {}, {{2, "[0,0,100,100]"}})},
         "[0]->RelativeBarcodeRegions : Format Error;"},
        {"region empty piece", IPK_RegionPredetectionModes, {Entry(4, {}, {{2, "[0,0,100,100,1];"}})},
         "[0]->RelativeBarcodeRegions : Format Error;"},
        {"region range", IPK_RegionPredetectionModes, {Entry(2), Entry(4, {}, {{2, "[0,0,20000,100,1]"}})},
         "[1]->RelativeBarcodeRegions : Value out of range;"},
        {"rgb colour", IPK_RegionPredetectionModes, {Entry(4, {}, {{3, "[300,10,200]"}})},
         "[0]->ForeAndBackgroundColours : Value out of range;"},
        {"aspect", IPK_RegionPredetectionModes, {Entry(8, {}, {{4, "[0,5]"}})}, "[0]->AspectRatioRange : Value out of range;"},
        {"height text", IPK_RegionPredetectionModes, {Entry(8, {}, {{5, "[1,x]"}})}, "[0]->HeightRange : Format Error;"},
        {"block size", IPK_RegionPredetectionModes, {Entry(16, {{9, 33}})}, "[0]->SpatialIndexBlockSize"},
        {"min dimension", IPK_RegionPredetectionModes, {Entry(8, {{0, 100}})}, "[0]->MinImageDimension"},
    };
    for (const Case& c : cases) {
        CImageParameters p;
        // The defaults serve as the list that must survive, so they are read before the refused
        // call.
        const Modes before = GetModes(p, c.Key);
        std::string detail;
        EXPECT_EQ(SetModes(p, c.Key, c.Input, detail), -10033) << c.What;
        EXPECT_EQ(detail, c.Detail) << c.What;
        const Modes after = GetModes(p, c.Key);
        // The sizes must agree before the loop, because it uses one index for both lists.
        ASSERT_EQ(after.size(), before.size()) << c.What;
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].Mode, before[i].Mode) << c.What;
    }
}

TEST(ImageParameters, ModeArraysAcceptedWithDefaultsAndNotes) {
    CImageParameters p;
    std::string detail;
    // Repeating mode 2 is fine, although a repeated 0 is refused in the same list.
    EXPECT_EQ(SetModes(p, IPK_LocalizationModes, {Entry(2), Entry(2)}, detail), 0);
    EXPECT_EQ(p.GetLocalizationModes().size(), 2u);
    EXPECT_EQ(SetModes(p, IPK_LocalizationModes, {Entry(256, {}, {{4, "plug"}})}, detail), 0);
    EXPECT_EQ(p.GetLocalizationModes()[0].ConfidenceThreshold, 60);
    EXPECT_EQ(p.GetLocalizationModes()[0].LibraryFileName, "plug");
    // The notes 4, 5 and 6 are separate codes and not bits: 4 is for mode 32, 5 for mode 64, and
    // both modes together give 6.
    EXPECT_EQ(SetModes(p, IPK_LocalizationModes, {Entry(32)}, detail), 4);
    EXPECT_EQ(SetModes(p, IPK_LocalizationModes, {Entry(64)}, detail), 5);
    EXPECT_EQ(SetModes(p, IPK_LocalizationModes, {Entry(64), Entry(32)}, detail), 6);

    // The current slot 7 wins over the former slot 4. The 300 there would be refused if it stood
    // alone, but here it is not even checked.
    EXPECT_EQ(SetModes(p, IPK_BinarizationModes, {Entry(2, {{4, 300}, {7, 20}})}, detail), 0);
    EXPECT_EQ(p.GetBinarizationModes()[0].ThresholdCompensation, 20);
    // Note 8 comes when slot 2 is 0 and the threshold is given through the former slot 4. The same
    // value in slot 7 gives no note, as the next call shows.
    EXPECT_EQ(SetModes(p, IPK_BinarizationModes, {Entry(2, {{2, 0}, {4, 15}})}, detail), 8);
    EXPECT_EQ(p.GetBinarizationModes()[0].ThresholdCompensation, 15);
    EXPECT_EQ(SetModes(p, IPK_BinarizationModes, {Entry(2, {{2, 0}, {7, 15}})}, detail), 0);
    EXPECT_EQ(SetModes(p, IPK_BinarizationModes, {Entry(4, {}, {{2, "lib"}, {3, "args"}})}, detail), 0);
    EXPECT_EQ(p.GetBinarizationModes()[0].LibraryParameters, "args");
    // No threshold was given, and -1 is what the entry then holds.
    EXPECT_EQ(p.GetBinarizationModes()[0].BinarizationThreshold, -1);

    EXPECT_EQ(SetModes(p, IPK_DPMCodeReadingModes, {Entry(2)}, detail), 7);
    EXPECT_EQ(SetModes(p, IPK_ScaleUpModes, {Entry(2), Entry(2)}, detail), 0);
    EXPECT_EQ(p.GetScaleUpModes()[1].ModuleSizeThreshold, 2);
    EXPECT_EQ(SetModes(p, IPK_TextResultOrderModes, {Entry(kRev), Entry(4)}, detail), 0);
    EXPECT_EQ(p.GetTextResultOrderModes(), (std::vector<int32_t>{kRev, 4}));

    // The operation name is trimmed and matched without regard to case, so " dilate" becomes 2. An
    // empty shape text counts as not given and leaves shape 1.
    EXPECT_EQ(SetModes(p, IPK_ImagePreprocessingModes, {Entry(32, {{2, 5}}, {{0, " dilate"}, {1, ""}})}, detail), 0);
    EXPECT_EQ(p.GetImagePreprocessingModes()[0].MorphOperation, 2);
    EXPECT_EQ(p.GetImagePreprocessingModes()[0].MorphShape, 1);
    EXPECT_EQ(p.GetImagePreprocessingModes()[0].MorphOperationKernelSizeX, 5);
}

TEST(ImageParameters, RegionPredetectionLists) {
    CImageParameters p;
    std::string detail;
    ParsedModeEntry e = Entry(16, {{10, 1}}, {{2, "[0,0,100,100,1];[10,10,50,50,-1]"}, {3, "[300,10,200]"},
                                               {5, "[10,200];[300,400]"}});
    // Mode 2 may be repeated in this list, and the entries after the first do not disturb its
    // parsed texts.
    EXPECT_EQ(SetModes(p, IPK_RegionPredetectionModes, {e, Entry(2), Entry(2)}, detail), 0) << detail;
    const RegionPredetectionModeEntry& r = p.GetRegionPredetectionModes()[0];
    ASSERT_EQ(r.RelativeBarcodeRegions.size(), 2u);
    EXPECT_EQ(r.RelativeBarcodeRegions[1].Left, 10);
    EXPECT_EQ(r.RelativeBarcodeRegions[1].ColourIndex, -1);
    // The 300 is accepted under mode 16, whereas the table of failures refuses the same text under
    // mode 4. The limit for a colour value therefore depends on the mode.
    EXPECT_EQ(r.ForeAndBackgroundColours[0].Values[0], 300);
    EXPECT_EQ(r.HeightRange.size(), 2u);
    EXPECT_EQ(r.MinImageDimension, 262144);
    EXPECT_EQ(r.FindAccurateBoundary, 1);
    EXPECT_EQ(p.GetRegionPredetectionModes().size(), 3u);

    // The reader returns a list by value; binding it to a const reference keeps that list alive to
    // the end of the test.
    const Modes& back = GetModes(p, IPK_RegionPredetectionModes);
    EXPECT_EQ(back[0].TextArgs[2], "[0,0,100,100,1];[10,10,50,50,-1]");
    EXPECT_EQ(back[0].TextArgs[3], "[300,10,200]");
    EXPECT_EQ(back[0].TextArgs[4], "");
    // Both height ranges are stored, but just the first is written back, in contrast to the
    // regions, which are joined with a semicolon.
    EXPECT_EQ(back[0].TextArgs[5], "[10,200]");
    // The input did not set slot 9, so 5 is the stored default, while the 1 in slot 10 comes from
    // the input.
    EXPECT_EQ(back[0].IntArgs[9], 5);
    EXPECT_EQ(back[0].IntArgs[10], 1);
}

TEST(ImageParameters, DeformationResistingNestedModes) {
    CImageParameters p;
    std::string detail;
    ParsedModeEntry badShape(4);
    ParsedModeEntry child(4);
    // The nested key tells which of the two nested modes a child describes; the mode number alone
    // could not.
    child.NestedKey = kNestedBinarizationModeArrayKey;
    child.TextArgs[2] = "Hexagon";
    badShape.Children.push_back(child);
    EXPECT_EQ(SetModes(p, IPK_DeformationResistingModes, {badShape}, detail), -10033);
    // The index counts the outer list. Nothing in the text says that the argument sits in a nested
    // mode.
    EXPECT_EQ(detail, "[0]->MorphShape");
    // Under DRM_GENERAL the nested modes are not read.
    badShape.Mode = 2;
    EXPECT_EQ(SetModes(p, IPK_DeformationResistingModes, {badShape}, detail), 0);
    EXPECT_EQ(p.GetDeformationResistingModes()[0].BinarizationMode.EnableFillBinaryVacancy, 1);

    ParsedModeEntry warp(4);
    ParsedModeEntry gem(16);
    gem.NestedKey = kNestedGrayscaleEnhancementModeArrayKey;
    gem.IntArgs[2] = 5;
    gem.IntArgs[3] = 5;
    ParsedModeEntry bm(2);
    bm.NestedKey = kNestedBinarizationModeArrayKey;
    bm.IntArgs[3] = 12;  // the former name of ThresholdCompensation
    // Both children belong to one outer entry, and each has to reach its own nested record.
    warp.Children = {gem, bm};
    EXPECT_EQ(SetModes(p, IPK_DeformationResistingModes, {warp}, detail), 0) << detail;
    const DeformationResistingModeEntry& d = p.GetDeformationResistingModes()[0];
    EXPECT_EQ(d.GrayscaleEnhancementMode.Mode, 16);
    EXPECT_EQ(d.GrayscaleEnhancementMode.SmoothBlockSizeX, 5);
    EXPECT_EQ(d.BinarizationMode.ThresholdCompensation, 12);
    // Once a nested binarization mode is given, an argument left out of it is 0 here, not the 1
    // that stands when no nested mode is read.
    EXPECT_EQ(d.BinarizationMode.EnableFillBinaryVacancy, 0);
    EXPECT_EQ(d.BinarizationMode.ImagePreprocessingModesIndex, -1);

    const Modes& back = GetModes(p, IPK_DeformationResistingModes);
    ASSERT_EQ(back[0].Children.size(), 2u);
    EXPECT_EQ(back[0].Children[0].NestedKey, kNestedGrayscaleEnhancementModeArrayKey);
    // Slots are not the same in both directions: the 5s came in through slots 2 and 3, but on the
    // way out slot 0 holds 5 and slot 2 holds 3.
    EXPECT_EQ(back[0].Children[0].IntArgs[0], 5);  // smooth sizes first when written
    EXPECT_EQ(back[0].Children[0].IntArgs[2], 3);
    EXPECT_EQ(back[0].Children[1].NestedKey, kNestedBinarizationModeArrayKey);
    EXPECT_EQ(back[0].Children[1].IntArgs[3], 12);
    // The image preprocessing index of -1 and other unset values must not be mistaken for this
    // marker, which says that the slot is not written at all.
    EXPECT_EQ(back[0].Children[1].IntArgs[8], kArgNotGiven);
    EXPECT_EQ(back[0].Children[1].TextArgs[4], "Close");
}

TEST(ImageParameters, SingleModeKeys) {
    CImageParameters p;
    std::string detail;
    auto set = [&](int key, const ParsedModeEntry& e) {
        detail.clear();
        return p.SetSingleModeKey(key, e, detail);
    };
    EXPECT_EQ(set(IPK_TextAssistedCorrectionMode, Entry(4, {{0, 10}, {2, 256}})), -10033);
    // A single mode has no place in a list, so the detail begins with the arrow and has no index.
    EXPECT_EQ(detail, "->RightTextPercentageSize");
    EXPECT_EQ(p.GetTextAssistedCorrectionMode().Mode, 2);
    // The refused record also carried a 10 in slot 0; nothing of it may be kept.
    EXPECT_EQ(p.GetTextAssistedCorrectionMode().BottomTextPercentageSize, 0);
    EXPECT_EQ(set(IPK_TextAssistedCorrectionMode, Entry(4, {{3, 7}})), 0);
    EXPECT_EQ(p.GetTextAssistedCorrectionMode().TopTextPercentageSize, 7);

    ParsedModeEntry saving(2);
    saving.TextArgs[0] = "/tmp/out";
    saving.IntArgs[1] = 3;
    EXPECT_EQ(set(IPK_IntermediateResultSavingMode, saving), 0);
    ParsedModeEntry tooLong(2);
    // A folder path of 480 characters is already too long, and the detail names the path even
    // though the mode itself is valid.
    tooLong.TextArgs[0] = std::string(480, 'a');
    tooLong.Mode = 4;
    EXPECT_EQ(set(IPK_IntermediateResultSavingMode, tooLong), -10033);
    EXPECT_EQ(detail, "->FolderPath");
    // A refused record leaves the stored one whole.
    EXPECT_EQ(p.GetIntermediateResultSavingMode().Mode, 2);
    EXPECT_EQ(p.GetIntermediateResultSavingMode().FolderPath, "/tmp/out");
    EXPECT_EQ(set(IPK_IntermediateResultSavingMode, Entry(4, {{1, -1}})), -10033);
    EXPECT_EQ(detail, "->RecordsetSizeOfLatestImages");
    EXPECT_EQ(p.GetIntermediateResultSavingMode().Mode, 2);
    EXPECT_EQ(p.GetIntermediateResultSavingMode().FolderPath, "/tmp/out");
    EXPECT_EQ(p.GetIntermediateResultSavingMode().RecordsetSizeOfLatestImages, 3);
    // Accepted without any argument: the mode changes, but the folder from the earlier record
    // stays in the object.
    EXPECT_EQ(set(IPK_IntermediateResultSavingMode, Entry(8)), 0);
    const ParsedModeEntry back = Keys::GetSingleModeKey(p, IPK_IntermediateResultSavingMode);
    EXPECT_EQ(back.Mode, 8);
    // The reader leaves the folder out for mode 8, so an empty text here does not mean that
    // nothing is stored.
    EXPECT_EQ(back.TextArgs[0], "");
    EXPECT_EQ(p.GetIntermediateResultSavingMode().FolderPath, "/tmp/out");

    EXPECT_EQ(set(IPK_PDFReadingMode, Entry(2, {}, {{0, "pdflib"}})), 0);
    // Under mode 1 the library name is not taken over. The call succeeds, the mode changes and
    // "pdflib" remains.
    EXPECT_EQ(set(IPK_PDFReadingMode, Entry(1, {}, {{0, "other"}})), 0);
    EXPECT_EQ(p.GetPDFReadingMode().Mode, 1);
    EXPECT_EQ(p.GetPDFReadingMode().LibraryFileName, "pdflib");
}

TEST(ImageParameters, KeyGettersOfTheDefaultTemplate) {
    CImageParameters p;
    const Modes bin = GetModes(p, IPK_BinarizationModes);
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin[0].Mode, 2);
    // The threshold compensation is written in slot 7 with its default of 10, and the former slot
    // 4 stays unset, so reading the result back does not meet the old name.
    const int32_t ints[] = {0, 0, 1, -1, kArgNotGiven, kArgNotGiven, kArgNotGiven, 10};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bin[0].IntArgs[i], ints[i]) << i;

    const Modes lm = GetModes(p, IPK_LocalizationModes);
    ASSERT_EQ(lm.size(), 4u);
    // What is written depends on the mode: mode 2 leaves slot 0 unset, while mode 16, the second
    // entry, writes 0 there.
    EXPECT_EQ(lm[0].IntArgs[0], kArgNotGiven);
    EXPECT_EQ(lm[1].IntArgs[0], 0);
    EXPECT_EQ(lm[1].IntArgs[2], 0);
    // Getters are const and leave the object as it was: a second call gives the same list.
    const Modes again = GetModes(p, IPK_LocalizationModes);
    ASSERT_EQ(again.size(), lm.size());
    for (size_t i = 0; i < lm.size(); ++i) EXPECT_EQ(again[i].IntArgs[2], lm[i].IntArgs[2]);

    // A mask holding the full set is written as the one group name and not as a list of single
    // formats.
    EXPECT_EQ(Keys::GetTextListKey(p, IPK_BarcodeFormatIds), Names{"BF_ALL"});
    EXPECT_EQ(Keys::GetTextKey(p, IPK_Pages), "");
    // The stored level is 5, but mode 0 does not write it.
    EXPECT_EQ(GetModes(p, IPK_DeformationResistingModes)[0].IntArgs[0], kArgNotGiven);
    EXPECT_EQ(Keys::GetTextListKey(p, IPK_IntermediateResultTypes), Names{"IRT_NO_RESULT"});
}

TEST(ImageParameters, FormatFlags) {
    CImageParameters p;
    // The flags do not follow the masks by themselves. They stay false until they are expanded,
    // and must be expanded again after a mask changes.
    for (int i = 0; i < 65; ++i) EXPECT_FALSE(p.GetFormatFlags()[i]);
    const bool* f = p.ExpandBarcodeFormatFlags();
    for (int i = 0; i < CImageParameters::GetFormatFlagCount(); ++i) {
        // The default masks give these flags: the second mask is 0, so the flags that depend on it
        // stay false.
        const bool expected = i <= 2 || (i >= 4 && i <= 23) || (i >= 29 && i <= 35) || i == 43 || i == 44;
        EXPECT_EQ(f[i], expected) << i;
    }
    // Taking out bit 0x4 clears its own flag 6 and also the groups 0 and 1, because those need
    // their full set of bits. Flags 2 and 5 are not touched.
    p.SetBarcodeFormatIds(0xFE3FFFFFu & ~0x4u);
    f = p.ExpandBarcodeFormatFlags();
    EXPECT_FALSE(f[0]);
    EXPECT_FALSE(f[1]);
    EXPECT_TRUE(f[2]);
    EXPECT_FALSE(f[6]);
    EXPECT_TRUE(f[5]);
    p.SetBarcodeFormatIds_2(0x4);
    f = p.ExpandBarcodeFormatFlags();
    EXPECT_TRUE(f[45]);
    // Flag 47 has the mask 0xC and is already set by bit 0x4 alone, so for this group one of its
    // bits is enough, unlike flag 0.
    EXPECT_TRUE(f[47]);
    EXPECT_FALSE(f[46]);
    p.SetBarcodeFormatIds(0);
    p.SetBarcodeFormatIds_2(0xFFFFFFFFu);
    f = p.ExpandBarcodeFormatFlags();
    for (int i : {3, 24, 25, 26, 27, 28, 41, 42, 45, 46, 47, 48}) EXPECT_TRUE(f[i]) << i;
    EXPECT_FALSE(f[4]);
    EXPECT_EQ(CImageParameters::GetFormatFlagMask(47), 0xCu);
    // Flags 24 and 43 have the same mask value but look at different format masks. With the
    // defaults 43 is true and 24 is false, since the second mask is empty.
    EXPECT_EQ(CImageParameters::GetFormatFlagMask(24), 0x100000u);
    EXPECT_EQ(CImageParameters::GetFormatFlagMask(43), 0x100000u);
    // A mask of 0 means that no format is tied to this index, and its flag stays false.
    EXPECT_EQ(CImageParameters::GetFormatFlagMask(36), 0u);
    EXPECT_EQ(CImageParameters::GetFormatFlagMask(0), 0xFE3FFFFFu);
}

TEST(ImageParameters, LookupsAndRegionClones) {
    CImageParameters p;
    // This entry covers two formats. The lookup wants an exact mask, so asking for one of the two
    // bits finds nothing.
    CFormatParameters both(0x4000000 | 0x8000000);
    EXPECT_EQ(p.FindFormatParameters(0x4000000), nullptr);
    p.SetFormatParametersList({both});
    EXPECT_EQ(p.FindFormatParameters(0x4000000), nullptr);
    CFormatParameters qr1(0x4000000), qr2(0x4000000), dot(0, 2), def;
    qr1.SetName("first");
    qr2.SetName("second");
    def.SetName("DefaultFormatParameterForAllBarcodeFormat");
    p.SetFormatParametersList({def, qr1, qr2, dot});
    ASSERT_NE(p.FindFormatParameters(0x4000000), nullptr);
    // Two entries have this mask and the first in the list is returned, so the order matters.
    EXPECT_EQ(p.FindFormatParameters(0x4000000)->GetName(), "first");
    ASSERT_NE(p.FindFormatParameters_2(2), nullptr);
    // The default entry is found by its name, with letter case counted: a capital D hides it, and
    // the small d below makes it visible.
    EXPECT_EQ(p.GetDefaultFormatParameters(), nullptr);
    std::vector<CFormatParameters> renamed = p.GetFormatParametersList();
    renamed[0].SetName("defaultFormatParameterForAllBarcodeFormat");
    p.SetFormatParametersList(renamed);
    // The pointer leads into the stored list and is not a copy, so it should not be kept once the
    // list is set again.
    EXPECT_EQ(p.GetDefaultFormatParameters(), &p.GetFormatParametersList()[0]);

    CRegionDefinition r1, r2, r3;
    r1.SetName("A");
    r1.SetBarcodeFormatIds(0x1);
    r2.SetName("A");
    r2.SetBarcodeFormatIds(0x2);
    r2.SetBarcodeFormatIds_2(0x4);
    r2.SetFormatParametersList({qr2});
    r3.SetName("B");
    p.SetRegionDefinitions({r1, r2, r3});
    p.SetTimeout(1234);

    // Two regions are called "A", and the later one supplies both masks and the specifications,
    // whereas the format lookup above takes the first match.
    velorin::VLRef<CImageParameters> a(p.CloneForRegion("A"));
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->GetBarcodeFormatIds(), 0x2u);
    EXPECT_EQ(a->GetBarcodeFormatIds_2(), 0x4u);
    ASSERT_EQ(a->GetFormatParametersList().size(), 1u);
    EXPECT_EQ(a->GetFormatParametersList()[0].GetName(), "second");
    EXPECT_EQ(a->GetTimeout(), 1234);

    velorin::VLRef<CImageParameters> b(p.CloneForRegion("B"));
    // Region "B" has no specifications of its own, and its empty list replaces the four of the
    // template.
    EXPECT_TRUE(b->GetFormatParametersList().empty());
    // Region names are matched with letter case, so "a" finds nothing and the clone keeps the
    // template's own mask and list.
    velorin::VLRef<CImageParameters> none(p.CloneForRegion("a"));
    EXPECT_EQ(none->GetFormatParametersList().size(), 4u);
    EXPECT_EQ(none->GetBarcodeFormatIds(), 0xFE3FFFFFu);
}

TEST(ImageParameters, ClonesAreIndependentAndTheirMapsActOnThemselves) {
    velorin::VLRef<CImageParameters> src(new CImageParameters());
    velorin::VLRef<CImageParameters> extra1(src), extra2(src);
    // A new object starts at 0 and each VLRef adds one, so the three holders give 3.
    EXPECT_EQ(src->GetRefCount(), 3);
    EXPECT_EQ(SetText(*src, IPK_Name, "src"), 0);
    // The clone's count is its own: one reference, whatever holds the source.
    velorin::VLRef<CImageParameters> clone = src->Clone();
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(clone->GetName(), "src");
    EXPECT_EQ(SetInt(*clone, IPK_Timeout, 5), 0);
    EXPECT_EQ(clone->GetTimeout(), 5);
    EXPECT_EQ(src->GetTimeout(), 10000);

    CImageParameters copy(*src);
    std::string detail;
    // The setter must act on the copy it was called on and not on the object it was copied from;
    // the source's empty list proves it.
    EXPECT_EQ(SetModes(copy, IPK_DeblurModes, {Entry(32)}, detail), 0);
    EXPECT_EQ(copy.GetDeblurModes().size(), 1u);
    EXPECT_TRUE(src->GetDeblurModes().empty());

    // Direct list setters given the very list they would replace leave it untouched.
    copy.SetLocalizationModes(copy.GetLocalizationModes());
    EXPECT_EQ(copy.GetLocalizationModes().size(), 4u);

    // Copies share their modes until one changes them: a change on either side, by key or by
    // a direct setter, stays with that object, and new objects still start from the defaults.
    CImageParameters second(copy);
    // The list comes from another object, which still shares its modes with this one at that
    // moment.
    second.SetLocalizationModes(copy.GetLocalizationModes());
    src->SetBinarizationModes({});
    EXPECT_EQ(SetModes(*clone, IPK_LocalizationModes, {Entry(LM_LINES)}, detail), 0);
    EXPECT_TRUE(src->GetBinarizationModes().empty());
    EXPECT_EQ(clone->GetBinarizationModes().size(), 1u);
    EXPECT_EQ(copy.GetBinarizationModes().size(), 1u);
    EXPECT_EQ(clone->GetLocalizationModes().size(), 1u);
    EXPECT_EQ(src->GetLocalizationModes().size(), 4u);
    // second was made after the deblur mode was added to copy, so it has that entry too, while src
    // never got it.
    EXPECT_EQ(second.GetDeblurModes().size(), 1u);
    EXPECT_EQ(CImageParameters().GetLocalizationModes().size(), 4u);
    EXPECT_EQ(CImageParameters().GetBinarizationModes().size(), 1u);
}

}  // namespace
