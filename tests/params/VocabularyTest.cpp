#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/Enumerations.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

using Names = std::vector<std::string>;

TEST(Vocabulary, ListsHaveTheirSizesAndSpellings) {
    const ParameterNameTableType& t = ParameterNameTable;
    EXPECT_EQ(t.ModeArgumentNames.Count, 52);
    EXPECT_EQ(t.ImageParameterKeys.Count, 58);
    EXPECT_EQ(t.FormatSpecificationKeys.Count, 40);
    EXPECT_EQ(t.RegionDefinitionKeys.Count, 12);
    EXPECT_EQ(t.GlobalParameterKeys.Count, 5);
    EXPECT_STREQ(t.ImageParameterKeys[IPK_DeblurModes], "DeblurModes");
    EXPECT_STREQ(t.ModeArgumentNames[MA_GrayscaleEnhancementMode], "GrayscaleEnhancementMode");
    EXPECT_STREQ(t.FormatSpecificationKeys[FSK_EnableDataMatrixECC000_140], "EnableDataMatrixECC000-140");
    EXPECT_STREQ(t.RegionDefinitionKeys[RDK_Top], "Top");
    EXPECT_STREQ(t.RegionDefinitionKeys[RDK_Left], "Left");
    EXPECT_STREQ(t.LayoutKeys30[LK_UnKnown], "UnKnown");
    EXPECT_STREQ(t.VersionKeyText, "version");
    EXPECT_STREQ(t.MorphShape.Names[2], "Ellipse");
}

struct KeyCase {
    int (*Find)(const std::string&);
    const char* Text;
    int Expected;
};

TEST(Vocabulary, KeyParsersFoldCaseButDoNotTrim) {
    const KeyCase cases[] = {
        {FindImageParameterKeyId, "Timeout", 1},
        {FindImageParameterKeyId, "TIMEOUT", 1},
        {FindImageParameterKeyId, " Timeout", 58},
        {FindImageParameterKeyId, "", 58},
        {FindImageParameterKeyId, "MaxBarcodesCount", 9},
        {FindRegionDefinitionKeyId, "MaxBarcodesCount", 7},
        {FindRegionDefinitionKeyId, "nosuchkey", 12},
        {FindFormatSpecificationKeyId, "enabledatamatrixecc000-140", 31},
        {FindFormatSpecificationKeyId, "PartitionModes", 37},
        {FindFormatSpecificationKeyId, "Timeout", 40},
        {FindGlobalParameterKeyId, "debugpath", 4},
        {FindGlobalParameterKeyId, "Debug", 5},
        {FindModeArgumentId, "scandirection", 31},
        {FindModeArgumentId, "Scan Direction", 52},
        {FindNestedModeArgumentId, "binarizationmode", 98},
        {FindNestedModeArgumentId, "GrayscaleEnhancementMode", 99},
        {FindNestedModeArgumentId, "Mode", 100},
        {FindRangeKeyId, "maxvalue", 1},
        {FindRangeKeyId, "Value", 2},
        {FindTemplateArrayLayoutKeyId, "parametertemplatearray", 1},
        {FindTemplateArrayLayoutKeyId, "Other", 3},
        {FindLayout20KeyId, "RegionDefinition", 8},
        {FindLayout20KeyId, "UnKnown", 9},
        {FindLayout30KeyId, "imageparameter", 6},
        {FindLegacyLayoutKeyId, "ImageParameters", 3},
        {FindLegacyLayoutKeyId, "ImageParameter", 5},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(c.Find(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(Vocabulary, VersionLookupsAreExact) {
    EXPECT_EQ(FindLayoutVersion("1.0"), 0);
    EXPECT_EQ(FindLayoutVersion("3.0"), 2);
    EXPECT_EQ(FindLayoutVersion("1.1"), 3);
    EXPECT_EQ(FindLayoutVersion(" 2.0"), 3);
    EXPECT_EQ(FindTemplateVersion("1.2"), 2);
    EXPECT_EQ(FindTemplateVersion("3.0"), 4);
    EXPECT_EQ(FindTemplateVersion("4.0"), 5);
}

TEST(Enumerations, EnumParsersTrimSpacesAndFoldCase) {
    const EnumFamily& lm = ParameterNameTable.LocalizationMode;
    EXPECT_EQ(ParseEnumName(lm, "LM_CONNECTED_BLOCKS"), 2);
    EXPECT_EQ(ParseEnumName(lm, "lm_connected_blocks"), 2);
    EXPECT_EQ(ParseEnumName(lm, "Lm_Connected_Blocks"), 2);
    EXPECT_EQ(ParseEnumName(lm, "  LM_CONNECTED_BLOCKS "), 2);
    EXPECT_EQ(ParseEnumName(lm, "LM_CONNECTED_BLOCKS\t"), -999);
    EXPECT_EQ(ParseEnumName(lm, "LM_REV"), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(ParseEnumName(lm, "LM_SKIP"), 0);
    EXPECT_EQ(ParseEnumName(lm, ""), -999);
    EXPECT_EQ(ParseEnumName(lm.Names, 0, lm.Values, "LM_AUTO"), -999);

    EXPECT_EQ(ParseBarcodeFormatName("BF_ALL"), static_cast<int32_t>(0xFE3FFFFFu));
    EXPECT_EQ(ParseBarcodeFormatName(" bf_qr_code "), 0x4000000);
    EXPECT_EQ(ParseBarcodeFormatName("BF2_DOTCODE"), -1);
    EXPECT_EQ(ParseBarcodeFormatName(""), -1);
    EXPECT_EQ(ParseBarcodeFormat2Name("BF2_ALL"), -1);
    EXPECT_EQ(ParseBarcodeFormat2Name("bf2_postalcode"), 0x1F00000);
    EXPECT_EQ(ParseBarcodeFormat2Name("BF_QR_CODE"), -2);
    EXPECT_EQ(ParseBarcodeFormat2Name("   "), -2);

    EXPECT_EQ(ParseIntermediateResultTypeName("IRT_NO_RESULT"), 0);
    EXPECT_EQ(ParseIntermediateResultTypeName("irt_original_image"), 1);
    EXPECT_EQ(ParseIntermediateResultTypeName("IRT_PREDETECTED_QUADRILATERAL"), 8192);
    EXPECT_EQ(ParseIntermediateResultTypeName("IRT_X"), -1);
    EXPECT_EQ(ParseTerminatePhaseName("TP_BARCODE_RECOGNIZED"), 32);
    EXPECT_EQ(ParseResultCoordinateTypeName("rct_percentage"), 2);
    EXPECT_EQ(ParseMorphOperationName("close"), 8);
    EXPECT_EQ(ParseMorphShapeName("Cross"), 2);
    EXPECT_EQ(ParseMorphShapeName("Circle"), -1);
}

TEST(Enumerations, ValuesFollowTheFamilyRules) {
    // Within a mode family the values are 1, 2, 4... in name order, _REV and _SKIP aside.
    const EnumFamily& dm = ParameterNameTable.DeblurMode;
    ASSERT_EQ(dm.Count, 11);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dm.Values[i], 1 << i) << dm.Names[i];
    EXPECT_EQ(ParameterNameTable.PDFReadingMode.Count, 4);  // no _SKIP
    EXPECT_EQ(ParameterNameTable.IntermediateResultSavingMode.Count, 4);
    EXPECT_EQ(ParameterNameTable.AccompanyingTextRecognitionMode.Values, nullptr);
}

TEST(Enumerations, ValueToName) {
    const EnumFamily& mm = ParameterNameTable.MirrorMode;
    EXPECT_STREQ(EnumValueName(2, mm), "MM_MIRROR");
    EXPECT_STREQ(EnumValueName(3, mm), "MM_NORMAL");
    EXPECT_STREQ(TerminatePhaseName(8), "TP_BARCODE_LOCALIZED");
    EXPECT_STREQ(ResultCoordinateTypeName(1), "RCT_PIXEL");
    EXPECT_STREQ(MorphOperationName(4), "Open");
    EXPECT_STREQ(MorphShapeName(4), "Ellipse");
    // Undefined inputs must still answer without looping.
    EXPECT_NE(MorphShapeName(0), nullptr);
    EXPECT_NE(MorphShapeName(-1), nullptr);
}

TEST(Enumerations, MasksToNames) {
    struct Case {
        uint32_t Mask;
        Names Expected;
    };
    const Case group1[] = {
        {0xFE3FFFFFu, {"BF_ALL"}},
        {0x003007FFu | 0x1u, {"BF_ONED"}},
        {3, {"BF_CODE_39", "BF_CODE_128"}},
        {0, {"BF_NULL"}},
        {0x00400000u, {"BF_NULL"}},  // a bit no format uses
        {0x3F800u | 0x4000000u, {"BF_GS1_DATABAR", "BF_QR_CODE"}},
        {0x100000u | 0x800u | 0x80000000u, {"BF_MSI_CODE", "BF_GS1_DATABAR_OMNIDIRECTIONAL", "BF_GS1_COMPOSITE"}},
        {0x3007FFu & ~0x4u, {"BF_CODE_39", "BF_CODE_128", "BF_CODABAR", "BF_ITF", "BF_EAN_13", "BF_EAN_8",
                              "BF_UPC_A", "BF_UPC_E", "BF_INDUSTRIAL_25", "BF_CODE_39_EXTENDED", "BF_MSI_CODE",
                              "BF_CODE_11"}},
    };
    for (const Case& c : group1) EXPECT_EQ(BarcodeFormatMaskToNames(c.Mask), c.Expected) << std::hex << c.Mask;

    const Case group2[] = {
        {0xFFFFFFFFu, {"BF2_ALL"}},
        {0xC, {"BF2_PHARMACODE"}},
        {0x4, {"BF2_PHARMACODE_ONE_TRACK"}},
        {0, {"BF2_NULL"}},
        {0x1F00000u | 0x1u | 0x2u, {"BF2_NONSTANDARD_BARCODE", "BF2_POSTALCODE", "BF2_DOTCODE"}},
        {0x00200000u | 0x01000000u, {"BF2_POSTNET", "BF2_RM4SCC"}},
    };
    for (const Case& c : group2) EXPECT_EQ(BarcodeFormat2MaskToNames(c.Mask), c.Expected) << std::hex << c.Mask;

    EXPECT_EQ(IntermediateResultTypeMaskToNames(0), Names{"IRT_NO_RESULT"});
    EXPECT_EQ(IntermediateResultTypeMaskToNames(1 | 64), (Names{"IRT_ORIGINAL_IMAGE", "IRT_BINARIZED_IMAGE"}));
    EXPECT_TRUE(IntermediateResultTypeMaskToNames(0x10000).empty());
}

TEST(Enumerations, NamesToMaskAndBackRoundTrip) {
    // Every single-format name maps to its value and back to itself.
    const EnumFamily& bf = ParameterNameTable.BarcodeFormat;
    for (int i = 3; i < bf.Count - 1; ++i) {
        const int32_t v = ParseBarcodeFormatName(bf.Names[i]);
        EXPECT_EQ(BarcodeFormatMaskToNames(static_cast<uint32_t>(v)), Names{bf.Names[i]});
    }
    const EnumFamily& bf2 = ParameterNameTable.BarcodeFormat_2;
    for (int i = 0; i < bf2.Count; ++i) {
        const int32_t v = ParseBarcodeFormat2Name(bf2.Names[i]);
        EXPECT_EQ(BarcodeFormat2MaskToNames(static_cast<uint32_t>(v)), Names{bf2.Names[i]});
    }
}

TEST(Enumerations, DisplayNames) {
    EXPECT_STREQ(FormatDisplayName(0x3F800), "GS1 Databar");
    EXPECT_STREQ(FormatDisplayName(0x3), "Unknown");
    EXPECT_STREQ(FormatDisplayName(0), "No Barcode Format in group 1");
    EXPECT_STREQ(FormatDisplayName(0x3007FF), "OneD");
    EXPECT_STREQ(FormatDisplayName(0x80000000u), "GS1 Composite Code");
    EXPECT_STREQ(FormatDisplayName(0xFE3FFFFFu), "All Supported Code");
    EXPECT_STREQ(FormatDisplayName2(0xFFFFFFFFu), "Unknown");
    EXPECT_STREQ(FormatDisplayName2(0x1000000), "Royal Mail 4-State Customer Barcode");
    EXPECT_STREQ(FormatDisplayName2(0), "No Barcode Format in group 2");
}

TEST(Enumerations, IntegerTexts) {
    struct Case {
        const char* Text;
        int32_t Expected;
    };
    const Case cases[] = {
        {"", 5},     {" 12 ", 12},   {"-7", -7},          {"-7 ", -7},     {"12a", -999},
        {"0x10", -999}, {"1.5", -999}, {"--5", 5},        {"   ", -999},    {"2147483647", 2147483647},
        {"2147483648", -999}, {"-2147483647", -2147483647}, {"12\t", -999}, {"+3", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIntText(c.Text, 5), c.Expected) << '"' << c.Text << '"';
    EXPECT_EQ(ParseIntArgumentText("abc", 0), -1000000);
    EXPECT_EQ(ParseIntArgumentText("", 0), 0);
    EXPECT_EQ(ParseIntArgumentText(" 42 ", 0), 42);
    EXPECT_EQ(IntToText(-12), "-12");
    EXPECT_EQ(IntListToText({1, 3, 5}), "1,3,5");
    EXPECT_EQ(IntListToText({}), "");
}

TEST(Enumerations, PageLists) {
    using V = std::vector<int32_t>;
    struct Case {
        const char* Text;
        V Expected;
    };
    const Case cases[] = {
        {"1,3,5-7", {1, 3, 5, 6, 7}},
        {"2,2,3", {2, 3}},
        {"2,3,2", {2, 3, 2}},
        {"3-1", {}},
        {"a,4", {-1, 4}},
        {"1,,2", {1, -1, 2}},
        {"1,", {1}},
        {"", {}},
        {" 4 , 5-5 ", {4, 5}},
        {"1-", {-1}},
        {"-3", {-1}},
        {"99999999999", {-1}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePageList(c.Text), c.Expected) << '"' << c.Text << '"';
    // A huge range must not exhaust memory; it is refused as an invalid item.
    EXPECT_EQ(ParsePageList("0-2000000000"), V{-1});
}

TEST(Enumerations, ModeCalls) {
    std::string name;
    std::vector<std::string> args;
    EXPECT_EQ(SplitModeCall("LM_SCAN_DIRECTLY(1,3)", name, args), 0);
    EXPECT_EQ(name, "LM_SCAN_DIRECTLY");
    EXPECT_EQ(args, (std::vector<std::string>{"1", "3"}));

    args.clear();
    EXPECT_EQ(SplitModeCall("LM_LINES", name, args), 0);
    EXPECT_EQ(name, "LM_LINES");
    EXPECT_TRUE(args.empty());

    args.clear();
    EXPECT_EQ(SplitModeCall("BCM_GENERAL()", name, args), 0);
    EXPECT_EQ(args, std::vector<std::string>{""});

    name = "kept";
    args.clear();
    EXPECT_EQ(SplitModeCall("LM_LINES(1", name, args), -10033);
    EXPECT_EQ(SplitModeCall("LM_LINES)1(", name, args), -10033);
    EXPECT_EQ(SplitModeCall("LM_LINES1)", name, args), -10033);
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(args.empty());
}

}  // namespace
