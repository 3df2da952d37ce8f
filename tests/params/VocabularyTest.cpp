/*
 * Pins down the tables in ParameterNameTable and the functions that translate between texts and
 * numbers. The Vocabulary tests cover key names, whose position in a list is their id, and version
 * texts. The Enumerations tests cover names with explicit values, bit masks of formats, display
 * names, and the small parsers for integers, page lists and mode calls. The lookups differ in how
 * strict they are and in what they answer for an unknown text, and much of the file fixes those
 * differences. Many tests are tables of cases run by one loop, so a new case is normally a new
 * row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/Enumerations.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

using Names = std::vector<std::string>;

// Pairs a name list with its lookup function, so that one loop can test lists that have separate
// id enumerations. List refers to the table's own entry.
struct KeyList {
    const char* What;
    const NameList& List;
    int (*Find)(const std::string&);
    int NoMatch;  // the id a text outside the list gets
};

// A name's position is its key id: every name of a list maps back to its own position
// (so no two names are equal, even folded), the list is as long as its id enumeration and
// a text outside the list answers the enumeration's end.
TEST(Vocabulary, EveryKeyNameMapsBackToItsId) {
    const ParameterNameTableType& t = ParameterNameTable;
    const KeyList lists[] = {
        {"mode arguments", t.ModeArgumentNames, FindModeArgumentId, MA_COUNT},
        {"image parameter", t.ImageParameterKeys, FindImageParameterKeyId, IPK_COUNT},
        {"format specification", t.FormatSpecificationKeys, FindFormatSpecificationKeyId, FSK_COUNT},
        {"region definition", t.RegionDefinitionKeys, FindRegionDefinitionKeyId, RDK_COUNT},
        {"global parameter", t.GlobalParameterKeys, FindGlobalParameterKeyId, GPK_COUNT},
        {"template array layout", t.TemplateArrayLayoutKeys, FindTemplateArrayLayoutKeyId, TALK_UnKnown},
        {"layout 2.0", t.LayoutKeys20, FindLayout20KeyId, LK_UnKnown},
        {"layout 3.0", t.LayoutKeys30, FindLayout30KeyId, LK_UnKnown},
        {"legacy layout", t.LegacyLayoutKeys, FindLegacyLayoutKeyId, LLK_COUNT},
    };
    for (const KeyList& l : lists) {
        // The length may be NoMatch or one more, because a list can also carry a name for the
        // unknown id itself: LayoutKeys30 has "UnKnown" at position LK_UnKnown. Looking that name
        // up still gives its own position, which is the same number as no match.
        EXPECT_GE(l.List.Count, l.NoMatch) << l.What;
        EXPECT_LE(l.List.Count, l.NoMatch + 1) << l.What;
        for (int id = 0; id < l.List.Count; ++id) {
            EXPECT_EQ(l.Find(l.List[id]), id) << l.What << ": " << l.List[id];
            EXPECT_EQ(l.Find(FoldToLower(l.List[id])), id) << l.What << ": " << l.List[id];
        }
        EXPECT_EQ(l.Find("no such key"), l.NoMatch) << l.What;
    }
    // The lists whose enumeration ends in _COUNT must match it exactly; the loop above would let
    // one extra name through.
    EXPECT_EQ(t.ModeArgumentNames.Count, MA_COUNT);
    EXPECT_EQ(t.ImageParameterKeys.Count, IPK_COUNT);
    EXPECT_EQ(t.FormatSpecificationKeys.Count, FSK_COUNT);
    EXPECT_EQ(t.RegionDefinitionKeys.Count, RDK_COUNT);
    EXPECT_EQ(t.GlobalParameterKeys.Count, GPK_COUNT);
    EXPECT_EQ(t.LegacyLayoutKeys.Count, LLK_COUNT);
    // No end constant is used for the range keys, so the answer for an unknown text serves as the
    // expected length.
    EXPECT_EQ(t.RangeKeys.Count, FindRangeKeyId("no such key"));
    for (int id = 0; id < t.RangeKeys.Count; ++id) EXPECT_EQ(FindRangeKeyId(t.RangeKeys[id]), id);

    // Spellings stored templates carry, including the one with a dash.
    EXPECT_STREQ(t.ImageParameterKeys[IPK_DeblurModes], "DeblurModes");
    EXPECT_STREQ(t.ModeArgumentNames[MA_GrayscaleEnhancementMode], "GrayscaleEnhancementMode");
    EXPECT_STREQ(t.FormatSpecificationKeys[FSK_EnableDataMatrixECC000_140], "EnableDataMatrixECC000-140");
    EXPECT_STREQ(t.RegionDefinitionKeys[RDK_Top], "Top");
    EXPECT_STREQ(t.RegionDefinitionKeys[RDK_Left], "Left");
    EXPECT_STREQ(t.LayoutKeys30[LK_UnKnown], "UnKnown");
    EXPECT_STREQ(t.VersionKeyText, "version");
    EXPECT_STREQ(MorphShapeName(ParseMorphShapeName("Ellipse")), "Ellipse");
}

struct KeyCase {
    int (*Find)(const std::string&);
    const char* Text;
    int Expected;
};

TEST(Vocabulary, KeyParsersFoldCaseButDoNotTrim) {
    // Each lookup knows its own list only. "MaxBarcodesCount" has one id among the image parameter
    // keys and another among the region keys, while "Timeout" is an image parameter key and is
    // unknown to the format specification lookup. A leading space makes a key unknown, unlike an
    // enumerator name, which may have spaces around it.
    const KeyCase cases[] = {
        {FindImageParameterKeyId, "Timeout", IPK_Timeout},
        {FindImageParameterKeyId, "TIMEOUT", IPK_Timeout},
        {FindImageParameterKeyId, " Timeout", IPK_COUNT},
        {FindImageParameterKeyId, "", IPK_COUNT},
        {FindImageParameterKeyId, "MaxBarcodesCount", IPK_MaxBarcodesCount},
        {FindRegionDefinitionKeyId, "MaxBarcodesCount", RDK_MaxBarcodesCount},
        {FindFormatSpecificationKeyId, "enabledatamatrixecc000-140", FSK_EnableDataMatrixECC000_140},
        {FindFormatSpecificationKeyId, "Timeout", FSK_COUNT},
        {FindGlobalParameterKeyId, "Debug", GPK_COUNT},
        {FindModeArgumentId, "scandirection", MA_ScanDirection},
        {FindModeArgumentId, "Scan Direction", MA_COUNT},
        {FindNestedModeArgumentId, "binarizationmode", kNestedBinarizationModeKey},
        {FindNestedModeArgumentId, "GrayscaleEnhancementMode", kNestedGrayscaleEnhancementModeKey},
        {FindNestedModeArgumentId, "Mode", kNestedNoMatch},
        {FindTemplateArrayLayoutKeyId, "parametertemplatearray", TALK_ParameterTemplateArray},
        {FindLayout30KeyId, "imageparameter", LK_ImageParameter},
        // The legacy layout has the plural only.
        {FindLegacyLayoutKeyId, "ImageParameters", LLK_ImageParameters},
        {FindLegacyLayoutKeyId, "ImageParameter", LLK_COUNT},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(c.Find(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(Vocabulary, VersionLookupsAreExact) {
    // Every version text finds its own position; anything else, however close, finds none.
    const NameList& layouts = ParameterNameTable.LayoutVersions;
    // A failed lookup answers the list's Count, one past the last valid index, so a result has to
    // be compared with Count before it is used as an index.
    for (int i = 0; i < layouts.Count; ++i) EXPECT_EQ(FindLayoutVersion(layouts[i]), i) << layouts[i];
    const NameList& templates = ParameterNameTable.TemplateVersions;
    for (int i = 0; i < templates.Count; ++i) EXPECT_EQ(FindTemplateVersion(templates[i]), i) << templates[i];
    // "1.1" belongs here as an unknown text although it is a known template version: the two
    // version lists are separate.
    for (const char* text : {"1.1", " 2.0", "3.0 ", "", "3"})
        EXPECT_EQ(FindLayoutVersion(text), layouts.Count) << '"' << text << '"';
    for (const char* text : {"4.0", " 2.0", "3.0 ", "", "3"})
        EXPECT_EQ(FindTemplateVersion(text), templates.Count) << '"' << text << '"';
    EXPECT_STREQ(layouts[FindLayoutVersion("3.0")], "3.0");
    EXPECT_STREQ(templates[FindTemplateVersion("1.1")], "1.1");
}

TEST(Enumerations, EnumParsersTrimSpacesAndFoldCase) {
    const EnumFamily& lm = ParameterNameTable.LocalizationMode;
    EXPECT_EQ(ParseEnumName(lm, "LM_CONNECTED_BLOCKS"), 2);
    EXPECT_EQ(ParseEnumName(lm, "lm_connected_blocks"), 2);
    EXPECT_EQ(ParseEnumName(lm, "Lm_Connected_Blocks"), 2);
    EXPECT_EQ(ParseEnumName(lm, "  LM_CONNECTED_BLOCKS "), 2);
    // Only spaces are trimmed. A tab stays part of the text, so the name is unknown and the answer
    // is -999.
    EXPECT_EQ(ParseEnumName(lm, "LM_CONNECTED_BLOCKS\t"), -999);
    // The value uses the top bit and comes back as the negative number -2147483648, so a test for
    // "less than zero" would take a valid mode for an error.
    EXPECT_EQ(ParseEnumName(lm, "LM_REV"), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(ParseEnumName(lm, "LM_SKIP"), 0);
    EXPECT_EQ(ParseEnumName(lm, ""), -999);
    // With a count of 0 even a name that is in the array must not be found.
    EXPECT_EQ(ParseEnumName(lm.Names, 0, lm.Values, "LM_AUTO"), -999);

    // BF_ALL is negative as a signed number too, so failure in this group has to be recognised by
    // comparing with -1 exactly.
    EXPECT_EQ(ParseBarcodeFormatName("BF_ALL"), static_cast<int32_t>(0xFE3FFFFFu));
    EXPECT_EQ(ParseBarcodeFormatName(" bf_qr_code "), 0x4000000);
    EXPECT_EQ(ParseBarcodeFormatName("BF2_DOTCODE"), -1);
    EXPECT_EQ(ParseBarcodeFormatName(""), -1);
    // BF2_ALL has every bit set, which is -1 as a signed number. That value is therefore taken in
    // the second group, and an unknown name answers -2 instead.
    EXPECT_EQ(ParseBarcodeFormat2Name("BF2_ALL"), -1);
    EXPECT_EQ(ParseBarcodeFormat2Name("bf2_postalcode"), 0x1F00000);
    EXPECT_EQ(ParseBarcodeFormat2Name("BF_QR_CODE"), -2);
    EXPECT_EQ(ParseBarcodeFormat2Name("   "), -2);

    // Zero is a real value here, so an unknown name is told apart by -1.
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

// Every enumerator of every family parses from its name, in any case and with spaces
// around it, to its value, and the value names the first enumerator that has it.
TEST(Enumerations, EveryEnumeratorRoundTrips) {
    const ParameterNameTableType& t = ParameterNameTable;
    // A family added to the table has to be added here as well to be covered.
    // AccompanyingTextRecognitionMode is left out because its Values pointer is null and the loop
    // reads Values.
    const EnumFamily* families[] = {
        &t.MSICodeCheckDigitCalculation, &t.MirrorMode, &t.MorphOperation, &t.MorphShape, &t.BarcodeFormat,
        &t.BarcodeFormat_2, &t.BarcodeColourMode, &t.BarcodeComplementMode, &t.PartitionMode,
        &t.BinarizationMode, &t.ColourClusteringMode, &t.ColourConversionMode, &t.DeblurMode,
        &t.DeformationResistingMode, &t.DPMCodeReadingMode, &t.GrayscaleTransformationMode,
        &t.ImagePreprocessingMode, &t.IntermediateResultSavingMode, &t.IntermediateResultType,
        &t.LocalizationMode, &t.PDFReadingMode, &t.RegionPredetectionMode, &t.ResultCoordinateType,
        &t.ScaleUpMode, &t.TerminatePhase, &t.TextAssistedCorrectionMode, &t.TextFilterMode,
        &t.TextResultOrderMode, &t.TextureDetectionMode, &t.GrayscaleEnhancementMode,
    };
    for (const EnumFamily* f : families) {
        // ASSERT is used because the loop below would read through a null pointer, and an empty
        // family would pass without checking a single name.
        ASSERT_NE(f->Values, nullptr);
        ASSERT_GT(f->Count, 0);
        for (int i = 0; i < f->Count; ++i) {
            const std::string name = f->Names[i];
            // Several names may share one value, and the way back from the value can give only one
            // of them, the first. The search below needs no bound, since it stops at i at the
            // latest.
            int first = 0;
            while (f->Values[first] != f->Values[i]) ++first;
            EXPECT_EQ(ParseEnumName(*f, name), f->Values[first]) << name;
            EXPECT_EQ(ParseEnumName(*f, "  " + FoldToLower(name) + " "), f->Values[first]) << name;
            EXPECT_STREQ(EnumValueName(f->Values[i], *f), f->Names[first]) << name;
        }
    }
    // A family with names only takes none of them as a value.
    EXPECT_EQ(t.AccompanyingTextRecognitionMode.Values, nullptr);
}

TEST(Enumerations, ValuesFollowTheFamilyRules) {
    // Within a mode family the values are 1, 2, 4... in name order, _REV and _SKIP aside.
    const EnumFamily& dm = ParameterNameTable.DeblurMode;
    // Counts the names seen so far that carry a flag. The third of them, for example, is met with
    // flags at 2 and must have the value 1 << 2, which is 4.
    int flags = 0;
    for (int i = 0; i < dm.Count; ++i) {
        const std::string name = dm.Names[i];
        // These two lie outside the sequence and must not advance the counter, wherever they stand
        // in the list.
        if (name == "DM_SKIP" || name == "DM_REV") continue;
        EXPECT_EQ(dm.Values[i], 1 << flags) << name;
        ++flags;
    }
    // Guards against a loop that skipped nearly everything and so proved nothing.
    EXPECT_GT(flags, 1);
    // Some families have no _SKIP.
    EXPECT_EQ(ParseEnumName(ParameterNameTable.PDFReadingMode, "PDFRM_SKIP"), -999);
    EXPECT_EQ(ParseEnumName(ParameterNameTable.IntermediateResultSavingMode, "IRSM_SKIP"), -999);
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
    // Only a non-null answer is required here; which name comes back is left open.
    EXPECT_NE(MorphShapeName(-1), nullptr);
}

TEST(Enumerations, MasksToNames) {
    struct Case {
        uint32_t Mask;
        Names Expected;
    };
    // A complete group is written as one name and an incomplete one as its members. 0x3007FF has
    // 13 bits and gives BF_ONED; without the bit 0x4 the other 12 are listed singly. In the same
    // way 0x3F800 gives BF_GS1_DATABAR, but 0x800 alone gives the omnidirectional format. The
    // vectors are compared in order, and that order is not by bit value: BF_MSI_CODE, bit
    // 0x100000, stands before bit 0x800. A mask without any known format gives BF_NULL and not an
    // empty list.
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

    // The second group follows the same idea: 0xC is the whole pharmacode pair, 0x4 only its
    // one-track half. All five bits of 0x1F00000 give BF2_POSTALCODE, while two of them are listed
    // as BF2_POSTNET and BF2_RM4SCC.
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
    // Unlike the format masks, a mask with only an unknown bit gives an empty list here;
    // IRT_NO_RESULT is the answer for zero.
    EXPECT_TRUE(IntermediateResultTypeMaskToNames(0x10000).empty());
}

TEST(Enumerations, NamesToMaskAndBackRoundTrip) {
    // Every single-format name maps to its value and back to itself.
    const EnumFamily& bf = ParameterNameTable.BarcodeFormat;
    // The bounds leave out the first three entries and the last one, so they depend on the order
    // of the table and need another look when an entry is added at either end.
    for (int i = 3; i < bf.Count - 1; ++i) {
        const int32_t v = ParseBarcodeFormatName(bf.Names[i]);
        EXPECT_EQ(BarcodeFormatMaskToNames(static_cast<uint32_t>(v)), Names{bf.Names[i]});
    }
    const EnumFamily& bf2 = ParameterNameTable.BarcodeFormat_2;
    // This group is run in full. BF2_ALL parses to -1, and the cast turns it into 0xFFFFFFFF, the
    // mask that is written as BF2_ALL.
    for (int i = 0; i < bf2.Count; ++i) {
        const int32_t v = ParseBarcodeFormat2Name(bf2.Names[i]);
        EXPECT_EQ(BarcodeFormat2MaskToNames(static_cast<uint32_t>(v)), Names{bf2.Names[i]});
    }
}

TEST(Enumerations, DisplayNames) {
    EXPECT_STREQ(FormatDisplayName(0x3F800), "GS1 Databar");
    // Display names belong to whole values, not to sets of bits. 0x3 combines two formats and has
    // no name of its own, whereas the combination 0x3F800 does.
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
    // The second argument, 5, is the answer for an empty text only. A text of spaces is not empty
    // and counts as bad, giving -999, as does 2147483648, which is one more than an int32_t can
    // hold.
    const Case cases[] = {
        {"", 5},     {" 12 ", 12},   {"-7", -7},          {"-7 ", -7},     {"12a", -999},
        {"0x10", -999}, {"1.5", -999}, {"--5", 5},        {"   ", -999},    {"2147483647", 2147483647},
        {"2147483648", -999}, {"-2147483647", -2147483647}, {"12\t", -999}, {"+3", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIntText(c.Text, 5), c.Expected) << '"' << c.Text << '"';
    // This parser marks bad text with -1000000 and not -999, so a caller must compare with the
    // marker of the function it used.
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
    // A repeated page is dropped only when it directly follows its equal: "2,2,3" gives 2, 3 but
    // "2,3,2" keeps all three. A bad item leaves -1 in its place and the others are still read. An
    // empty item between commas is bad, yet a trailing comma adds nothing, and a descending range
    // such as "3-1" is simply empty.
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

    // The arguments are cleared before each call, so the expectations do not depend on whether
    // SplitModeCall appends to the vector or replaces it.
    args.clear();
    EXPECT_EQ(SplitModeCall("LM_LINES", name, args), 0);
    EXPECT_EQ(name, "LM_LINES");
    EXPECT_TRUE(args.empty());

    args.clear();
    EXPECT_EQ(SplitModeCall("BCM_GENERAL()", name, args), 0);
    // Empty parentheses give one empty argument, which is different from a call without
    // parentheses, where there is none.
    EXPECT_EQ(args, std::vector<std::string>{""});

    // A marker value, so that the checks below can show that a failed split leaves name untouched.
    // The three malformed texts have no closing parenthesis, the two in the wrong order, and no
    // opening one.
    name = "kept";
    args.clear();
    EXPECT_EQ(SplitModeCall("LM_LINES(1", name, args), -10033);
    EXPECT_EQ(SplitModeCall("LM_LINES)1(", name, args), -10033);
    EXPECT_EQ(SplitModeCall("LM_LINES1)", name, args), -10033);
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(args.empty());
}

}  // namespace
