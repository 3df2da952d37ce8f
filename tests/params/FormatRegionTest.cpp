/*
 * Checks the settings of one barcode format specification and of one region, both of which can be
 * changed in two ways. The key setters take a key id and a value, check it and return 0 or -10033;
 * the plain setters store what they are given. Values are read back either through the plain
 * getters or through the static readers of the nested Keys type, so a test can write by one path
 * and confirm by the other. A rule that runs through the file is that a refused value leaves the
 * former one in place. Copies must act on their own data, including the compiled text pattern and
 * the nested specification list.
 */
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>
#include <vector>

#include "params/FormatParameters.h"
#include "params/ParameterNames.h"
#include "params/RegionDefinition.h"

using namespace velorin::qtx;

namespace {

using Names = std::vector<std::string>;
using Ranges = std::vector<ValueRange>;

using FormatKeys = CFormatParameters::Keys;
using RegionKeys = CRegionDefinition::Keys;

// Writing goes through a member of the object, while reading goes through a static function of
// Keys that takes the object as its first argument.
int32_t SetInt(CFormatParameters& f, int key, int32_t v) { return f.SetIntKey(key, v); }
int32_t GetInt(const CFormatParameters& f, int key) { return FormatKeys::GetIntKey(f, key); }
int32_t SetText(CFormatParameters& f, int key, const std::string& v) { return f.SetTextKey(key, v); }
std::string GetText(const CFormatParameters& f, int key) { return FormatKeys::GetTextKey(f, key); }

TEST(FormatParameters, Defaults) {
    CFormatParameters def;
    // The literal is unsigned and too large for int32_t, so it needs the cast to compare with the
    // signed mask, which is negative.
    EXPECT_EQ(def.GetBarcodeFormatIds(), static_cast<int32_t>(0xFE3FFFFFu));
    EXPECT_TRUE(def.GetBarcodeBytesLengthRangeArray().empty());
    EXPECT_EQ(def.GetBarcodeTextLengthRangeArray(), (Ranges{{0, INT32_MAX}}));
    EXPECT_EQ(def.GetMinQuietZoneWidth(), 4);
    EXPECT_EQ(def.GetMinResultConfidence(), 30);
    EXPECT_EQ(def.GetDeblurLevel(), 9);
    EXPECT_EQ(def.GetMirrorMode(), 1);
    EXPECT_EQ(def.GetMSICodeCheckDigitCalculation(), 2);
    EXPECT_EQ(def.GetPartitionModes(), 3);
    EXPECT_EQ(def.GetAustralianPostEncodingTable(), "C");
    EXPECT_TRUE(def.GetRequireStartStopChars());
    EXPECT_FALSE(def.GetEnableQRCodeModel1());
    EXPECT_EQ(def.GetPatchCodeSearchingMargins().Left, 20);
    EXPECT_EQ(def.GetPatchCodeSearchingMargins().MeasuredByPercentage, 1);
    EXPECT_FALSE(def.GetMirrorModeSet());

    // Building from a mask changes more than the mask: the byte length ranges are empty in the
    // default object but hold one full range here.
    CFormatParameters byMask(0x4000000);
    EXPECT_EQ(byMask.GetBarcodeBytesLengthRangeArray(), (Ranges{{0, INT32_MAX}}));
    struct Case {
        int32_t Mask1, Mask2, Mirror;
        bool Set;
    };
    // The mirror default depends on the whole mask, not on one bit being present. 0x4000000 alone
    // gives mode 4 with the flag set, but 0x4000001 gives mode 1 with the flag clear. In the
    // second mask 2 and 8 give mode 4, while 4 does not.
    const Case cases[] = {{0x4000000, 0, 4, true}, {0x4000001, 0, 1, false}, {0x80000, 0, 4, true},
                          {static_cast<int32_t>(0xFE3FFFFFu), 0, 1, false}, {0, 2, 4, true}, {0, 8, 4, true},
                          {0, 4, 1, false}};
    for (const Case& c : cases) {
        CFormatParameters f(c.Mask1, c.Mask2);
        EXPECT_EQ(f.GetMirrorMode(), c.Mirror) << c.Mask1 << "/" << c.Mask2;
        EXPECT_EQ(f.GetMirrorModeSet(), c.Set) << c.Mask1 << "/" << c.Mask2;
    }
}

TEST(FormatParameters, IntegerKeyLimits) {
    struct Case {
        int Key;
        int32_t Value;
        bool Accepted;
    };
    // The rows sit on both sides of a limit where there is one to find, such as 100 and 101 for
    // the confidence or 0, 1 and 4 for the partition modes, so a limit moved by one is noticed.
    const Case cases[] = {
        {FSK_RequireStartStopChars, 2, false},  {FSK_RequireStartStopChars, 0, true},
        {FSK_MinResultConfidence, 100, true},   {FSK_MinResultConfidence, 101, false},
        {FSK_MinResultConfidence, -1, false},   {FSK_DeblurLevel, 10, false},
        {FSK_DeblurLevel, 0, true},             {FSK_PartitionModes, 0, false},
        {FSK_PartitionModes, 4, false},         {FSK_PartitionModes, 1, true},
        {FSK_MinRatioOfBarcodeZoneWidthToHeight, 10000, true},
        {FSK_MinRatioOfBarcodeZoneWidthToHeight, 10001, false},
        {FSK_MinQuietZoneWidth, -1, false},     {FSK_MinQuietZoneWidth, INT32_MAX, true},
        {FSK_VerifyCheckDigit, 2, false},       {FSK_EnableDataMatrixECC000_140, 1, true},
        {FSK_AllModuleDeviation, -5, false},    {FSK_BarcodeZoneMinDistanceToImageBorders, 7, true},
    };
    for (const Case& c : cases) {
        CFormatParameters f;
        // The value is read before the call because each key has its own default, and a refusal
        // must leave exactly that default.
        const int32_t before = GetInt(f, c.Key);
        const int32_t r = SetInt(f, c.Key, c.Value);
        EXPECT_EQ(r, c.Accepted ? 0 : -10033) << c.Key << "=" << c.Value;
        EXPECT_EQ(GetInt(f, c.Key), c.Accepted ? c.Value : before) << c.Key << "=" << c.Value;
    }
}

TEST(FormatParameters, TextKeys) {
    // With this mask the mirror flag starts out false, so the true seen below can come only from
    // the text setter.
    CFormatParameters f(static_cast<int32_t>(0xFE3FFFFFu));
    // Blanks around the name and its letter case do not matter; reading it back later gives the
    // name in capitals.
    EXPECT_EQ(SetText(f, FSK_MirrorMode, " mm_mirror "), 0);
    EXPECT_EQ(f.GetMirrorMode(), 2);
    EXPECT_TRUE(f.GetMirrorModeSet());
    EXPECT_EQ(SetText(f, FSK_MirrorMode, "MM_SIDEWAYS"), -10033);
    EXPECT_EQ(f.GetMirrorMode(), 2);
    f.SetMirrorMode(3);
    EXPECT_EQ(GetText(f, FSK_MirrorMode), "MM_NORMAL");

    CFormatParameters plain;
    // The plain setter changes the mode without raising the flag. Code that needs the mode to
    // count as set must use the text key or call SetMirrorModeSet.
    plain.SetMirrorMode(4);
    EXPECT_FALSE(plain.GetMirrorModeSet());

    // The table is a single letter stored as a capital. Two letters and an empty text are refused,
    // and the earlier "N" stays.
    EXPECT_EQ(SetText(f, FSK_AustralianPostEncodingTable, "n"), 0);
    EXPECT_EQ(f.GetAustralianPostEncodingTable(), "N");
    EXPECT_EQ(SetText(f, FSK_AustralianPostEncodingTable, "NN"), -10033);
    EXPECT_EQ(SetText(f, FSK_AustralianPostEncodingTable, ""), -10033);
    EXPECT_EQ(f.GetAustralianPostEncodingTable(), "N");

    EXPECT_EQ(SetText(f, FSK_MSICodeCheckDigitCalculation, "MSICCDC_MOD_1110"), 0);
    EXPECT_EQ(GetText(f, FSK_MSICodeCheckDigitCalculation), "MSICCDC_MOD_1110");
    // Names are matched whole: without its prefix "MOD_10" is unknown, and the stored 8 from the
    // call before remains.
    EXPECT_EQ(SetText(f, FSK_MSICodeCheckDigitCalculation, "MOD_10"), -10033);
    EXPECT_EQ(f.GetMSICodeCheckDigitCalculation(), 8);
}

TEST(FormatParameters, FormatNameLists) {
    CFormatParameters f;
    auto set = [&f](int key, const Names& names) { return f.SetTextListKey(key, names); };
    // The names are combined into one mask, and reading needs no list of its own.
    EXPECT_EQ(set(FSK_BarcodeFormatIds, {"BF_QR_CODE", "BF_PDF417"}), 0);
    EXPECT_EQ(f.GetBarcodeFormatIds(), 0x6000000);
    // One unknown name refuses the whole list; the valid BF_QR_CODE before it must not reach the
    // mask.
    EXPECT_EQ(set(FSK_BarcodeFormatIds, {"BF_QR_CODE", "BF_NOPE"}), -10033);
    EXPECT_EQ(f.GetBarcodeFormatIds(), 0x6000000);
    // An empty list is valid and clears the mask to 0. It does not bring back the default.
    EXPECT_EQ(set(FSK_BarcodeFormatIds, {}), 0);
    EXPECT_EQ(f.GetBarcodeFormatIds(), 0);
    EXPECT_EQ(set(FSK_ExtendedBarcodeFormatIds, {"BF2_DOTCODE"}), 0);
    EXPECT_EQ(f.GetBarcodeFormatIds_2(), 2);
    // The extended key and the _2 key fill the same second mask. With true as third argument Has
    // looks just at keys that are written out, and there the extended name is left out, so the
    // value is read under the other key.
    EXPECT_FALSE(FormatKeys::Has(FSK_ExtendedBarcodeFormatIds, KeyKind::TextList, true));
    EXPECT_EQ(FormatKeys::GetTextListKey(f, FSK_BarcodeFormatIds_2), Names{"BF2_DOTCODE"});
    // Deprecated keys and the margins are in no table.
    for (int key : {FSK_BarcodeBackgroundColour, FSK_BarcodeForegroundColour, FSK_VerifyByRegeneration,
                    FSK_AccompanyingTextRecognitionModes, FSK_PatchCodeSearchingMargins}) {
        // Has is summed over the kinds, so 0 means that the key is found under none of them.
        // SingleMode is missing from the sum because its count is checked to be 0 below.
        EXPECT_EQ(FormatKeys::Has(key, KeyKind::Int) + FormatKeys::Has(key, KeyKind::Text) +
                      FormatKeys::Has(key, KeyKind::TextList) + FormatKeys::Has(key, KeyKind::RangeList) +
                      FormatKeys::Has(key, KeyKind::ModeArray),
                  0)
            << key;
    }
    EXPECT_EQ(FormatKeys::Count(KeyKind::SingleMode), 0u);
}

TEST(FormatParameters, ModeArrays) {
    CFormatParameters f;
    std::string detail;
    auto set = [&](int key, const std::vector<ParsedModeEntry>& list) {
        // Clearing the text first makes sure that a detail seen after a call was written by that
        // call.
        detail.clear();
        return f.SetModeArrayKey(key, list, detail);
    };
    ParsedModeEntry general(2);
    general.TextArgs[0] = "libx";
    // Whether a repeated mode is allowed depends on the mode: 2 may come twice, 1 may not. The
    // refused list leaves the two stored entries alone.
    EXPECT_EQ(set(FSK_BarcodeComplementModes, {general, general}), 0);
    ASSERT_EQ(f.GetBarcodeComplementModes().size(), 2u);
    EXPECT_EQ(f.GetBarcodeComplementModes()[1].LibraryFileName, "libx");
    EXPECT_EQ(set(FSK_BarcodeComplementModes, {ParsedModeEntry(1), ParsedModeEntry(1)}), -10033);
    EXPECT_EQ(detail, "There are duplicate elements in this array.");
    EXPECT_EQ(f.GetBarcodeComplementModes().size(), 2u);

    // An entry without arguments still ends up complete, with level 5 and a default binarization
    // mode.
    EXPECT_EQ(set(FSK_DeformationResistingModes, {ParsedModeEntry(2)}), 0);
    ASSERT_EQ(f.GetDeformationResistingModes().size(), 1u);
    EXPECT_EQ(f.GetDeformationResistingModes()[0].Level, 5);
    EXPECT_EQ(f.GetDeformationResistingModes()[0].BinarizationMode.EnableFillBinaryVacancy, 1);

    ParsedModeEntry warp(4);
    warp.IntArgs[0] = 0;
    EXPECT_EQ(set(FSK_DeformationResistingModes, {ParsedModeEntry(0), warp}), -10033);
    // The detail gives the zero-based place in the list and the argument, so the fault in the
    // second entry is [1]. The first entry, though valid, is not stored either.
    EXPECT_EQ(detail, "[1]->Level");
    EXPECT_EQ(f.GetDeformationResistingModes()[0].Mode, 2);

    const std::vector<ParsedModeEntry> back = FormatKeys::GetModeArrayKey(f, FSK_DeformationResistingModes);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Mode, 2);
    EXPECT_EQ(back[0].IntArgs[0], 5);
}

TEST(FormatParameters, ModuleRatiosAreShortDigitTexts) {
    struct Case {
        // Nine digits pass and ten are refused. The empty text passes and clears the value, while
        // a letter or a blank is refused.
        const char* text;
        int32_t code;
    } cases[] = {{"131131311", 0}, {"", 0}, {"1311313111", -10033}, {"13a", -10033}, {"1 3", -10033}};
    for (int key : {FSK_HeadModuleRatio, FSK_TailModuleRatio}) {
        CFormatParameters f;
        for (const Case& c : cases) {
            // The known value is put back before each case, so that a refusal can be told from a
            // text that was stored.
            ASSERT_EQ(SetText(f, key, "2331112"), 0);
            EXPECT_EQ(SetText(f, key, c.text), c.code) << key << " " << c.text;
            // A refused text keeps the value before it.
            EXPECT_EQ(GetText(f, key), c.code == 0 ? c.text : "2331112") << key << " " << c.text;
        }
    }
}

TEST(FormatParameters, TextPatternThatDoesNotCompileIsRefused) {
    CFormatParameters f;
    EXPECT_EQ(SetText(f, FSK_BarcodeTextRegExPattern, "[0-9]{4}"), 0);
    // The compiled pattern can be null, so it is asserted before it is dereferenced; a plain
    // expectation would go on and crash.
    ASSERT_NE(f.GetCompiledTextPattern(), nullptr);
    EXPECT_TRUE(std::regex_match("1234", *f.GetCompiledTextPattern()));
    EXPECT_FALSE(std::regex_match("12345", *f.GetCompiledTextPattern()));
    // A pattern that would not compile must not silently switch the check off.
    EXPECT_EQ(SetText(f, FSK_BarcodeTextRegExPattern, "[0-9"), -10033);
    EXPECT_EQ(f.GetBarcodeTextRegExPattern(), "[0-9]{4}");
    ASSERT_NE(f.GetCompiledTextPattern(), nullptr);
    EXPECT_TRUE(std::regex_match("9876", *f.GetCompiledTextPattern()));

    const std::regex* first = f.GetCompiledTextPattern();
    // The same address on a second call shows that the pattern is kept and not compiled anew each
    // time.
    EXPECT_EQ(f.GetCompiledTextPattern(), first);

    // The plain setter does not check; such a pattern then compiles to nothing.
    CFormatParameters plain;
    plain.SetBarcodeTextRegExPattern("(abc");
    EXPECT_EQ(plain.GetCompiledTextPattern(), nullptr);
    // Asked twice on purpose: the failed compilation must give null again and not a half-built
    // pattern.
    EXPECT_EQ(plain.GetCompiledTextPattern(), nullptr);
    plain.SetBarcodeTextRegExPattern("");
    EXPECT_EQ(plain.GetCompiledTextPattern(), nullptr);
}

TEST(FormatParameters, CopiesOwnTheirCompiledPattern) {
    CFormatParameters a;
    a.SetBarcodeTextRegExPattern("A+");
    ASSERT_NE(a.GetCompiledTextPattern(), nullptr);
    a.SetName("spec");
    a.SetMirrorModeSet(true);

    CFormatParameters b(a);
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_EQ(b.GetName(), "spec");
    EXPECT_TRUE(b.GetMirrorModeSet());
    ASSERT_NE(b.GetCompiledTextPattern(), nullptr);
    // Different addresses mean that each object holds its own compiled pattern, so neither depends
    // on the lifetime of the other.
    EXPECT_NE(b.GetCompiledTextPattern(), a.GetCompiledTextPattern());
    EXPECT_TRUE(std::regex_match("AAA", *b.GetCompiledTextPattern()));
    // The copy's key tables act on the copy.
    EXPECT_EQ(SetInt(b, FSK_DeblurLevel, 3), 0);
    EXPECT_EQ(b.GetDeblurLevel(), 3);
    EXPECT_EQ(a.GetDeblurLevel(), 9);

    CFormatParameters none;
    // Assigning from an object without a pattern must also drop the compiled one, or the target
    // would go on filtering by "A+".
    a = none;
    EXPECT_EQ(a.GetCompiledTextPattern(), nullptr);
    CFormatParameters& same = a;
    a = same;
    EXPECT_EQ(a.GetName(), "");
}

TEST(FormatParameters, RangesWithOneBoundTakeTheKeyLimit) {
    CFormatParameters f;
    auto set = [&f](int key, const Ranges& r) { f.SetRangeListKey(key, r); };
    auto get = [&f](int key) { return FormatKeys::GetRangeListKey(f, key); };
    // A bound left out arrives as -1; taken literally it would filter out every result.
    set(FSK_BarcodeWidthRangeArray, {{-1, 200}, {50, -1}});
    // The open bound is filled from the key: a width runs from 0 to INT32_MAX, an angle ends at
    // 360 and a bar count starts at 1.
    EXPECT_EQ(get(FSK_BarcodeWidthRangeArray), (Ranges{{0, 200}, {50, INT32_MAX}}));
    set(FSK_BarcodeAngleRangeArray, {{10, -1}});
    EXPECT_EQ(get(FSK_BarcodeAngleRangeArray), (Ranges{{10, 360}}));
    set(FSK_BarcodeZoneBarCountRangeArray, {{-1, -1}});
    EXPECT_EQ(get(FSK_BarcodeZoneBarCountRangeArray), (Ranges{{1, INT32_MAX}}));
    EXPECT_TRUE(RangeListHolds(get(FSK_BarcodeZoneBarCountRangeArray), 12));

    f.SetBarcodeTextLengthRangeArray({{5, 10}, {-3, 4}});
    // The minimum is taken over all ranges, so -3 wins over 5. It also shows that the plain setter
    // stores a negative bound as it is.
    EXPECT_EQ(f.GetMinBarcodeTextLength(), -3);
    f.SetBarcodeBytesLengthRangeArray({});
    // Without a range there is no bound to compare, and the minimum is 0.
    EXPECT_EQ(f.GetMinBarcodeBytesLength(), 0);
    f.SetModuleSizeRangeArray(f.GetModuleSizeRangeArray());  // self-assignment is harmless
    EXPECT_TRUE(f.GetModuleSizeRangeArray().empty());
}

// ---------------------------------------------------------------------------

TEST(RegionDefinition, KeysAndAccessors) {
    CRegionDefinition r;
    auto setInt = [&r](int key, int32_t v) { return r.SetIntKey(key, v); };
    EXPECT_EQ(setInt(RDK_Top, -1), -10033);
    EXPECT_EQ(r.GetTop(), 0);
    // The plain setter takes the -1 that the key setter has just refused; checking is the task of
    // the key path alone.
    r.SetTop(-1);
    EXPECT_EQ(r.GetTop(), -1);
    EXPECT_EQ(setInt(RDK_MeasuredByPercentage, 2), -10033);
    EXPECT_FALSE(r.GetMeasuredByPercentage());
    // Stored as a truth value: the key accepts just 0 and 1, whereas the plain setter turns 2 into
    // true.
    r.SetMeasuredByPercentage(2);
    EXPECT_TRUE(r.GetMeasuredByPercentage());
    EXPECT_EQ(setInt(RDK_ExpectedBarcodesCount, 0), 0);
    EXPECT_EQ(setInt(RDK_ExpectedBarcodesCount, -1), -10033);
    EXPECT_EQ(setInt(RDK_Right, 100), 0);
    EXPECT_EQ(RegionKeys::GetIntKey(r, RDK_Right), 100);
    r.SetTextKey(RDK_Name, "area");
    EXPECT_EQ(r.GetName(), "area");
    EXPECT_FALSE(RegionKeys::Has(RDK_MaxBarcodesCount, KeyKind::Int));
    EXPECT_FALSE(RegionKeys::Has(RDK_ExtendedBarcodeFormatIds, KeyKind::TextList, true));

    // This constructor gives a region whose -1 values stand apart from the defaults: the first
    // mask and the expected count report -1, but the second mask is 0.
    CRegionDefinition unset(-1, -1);
    EXPECT_EQ(unset.GetBarcodeFormatIds(), -1);
    EXPECT_EQ(unset.GetBarcodeFormatIds_2(), 0);
    EXPECT_EQ(unset.GetExpectedBarcodesCount(), -1);
    EXPECT_EQ(unset.GetBottom(), 0);
    EXPECT_FALSE(unset.GetMeasuredByPercentage());
    EXPECT_EQ(CRegionDefinition().GetBarcodeFormatIds(), static_cast<int32_t>(0xFE3FFFFFu));
}

TEST(RegionDefinition, NameListsAndFormatMasks) {
    CRegionDefinition r;
    auto setList = [&r](int key, const Names& v) { return r.SetTextListKey(key, v); };
    EXPECT_EQ(setList(RDK_FormatSpecificationNameArray, {"a", "b"}), 0);
    r.SetResolvedFormatSpecificationNames({"c"});
    // Once resolved names are set, the key reader returns those, while the plain getter still
    // gives the names as they were entered.
    EXPECT_EQ(RegionKeys::GetTextListKey(r, RDK_FormatSpecificationNameArray), Names{"c"});
    EXPECT_EQ(r.GetFormatSpecificationNameArray(), (Names{"a", "b"}));

    EXPECT_EQ(setList(RDK_ExtendedBarcodeFormatIds, {"BF2_POSTALCODE"}), 0);
    // One name can stand for a group: this one sets five bits, 0x1F00000.
    EXPECT_EQ(r.GetBarcodeFormatIds_2(), 0x1F00000);
    // A name of the first mask is not known to the second one, so it is refused and the five bits
    // stay.
    EXPECT_EQ(setList(RDK_BarcodeFormatIds_2, {"BF_QR_CODE"}), -10033);
    EXPECT_EQ(r.GetBarcodeFormatIds_2(), 0x1F00000);
    EXPECT_EQ(setList(RDK_BarcodeFormatIds, {"BF_ONED", "BF_QR_CODE"}), 0);
    EXPECT_EQ(RegionKeys::GetTextListKey(r, RDK_BarcodeFormatIds), (Names{"BF_ONED", "BF_QR_CODE"}));
}

TEST(RegionDefinition, CopiesHoldTheirOwnSpecifications) {
    CRegionDefinition r;
    CFormatParameters f(0x4000000);
    f.SetName("qr");
    r.SetFormatParametersList({f});
    CRegionDefinition copy(r);
    // The name is changed inside the copy's list; if the two regions shared their specifications,
    // the source would show "changed".
    copy.GetFormatParametersList()[0].SetName("changed");
    EXPECT_EQ(r.GetFormatParametersList()[0].GetName(), "qr");
    EXPECT_EQ(copy.SetIntKey(RDK_Left, 5), 0);
    EXPECT_EQ(copy.GetLeft(), 5);
    EXPECT_EQ(r.GetLeft(), 0);
}

}  // namespace
