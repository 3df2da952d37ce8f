/*
 * Checks how CParameterTemplateSet stores named templates and folds them into one merged
 * CImageParameters. Templates go in either as objects through AddTemplate or as JSON text through
 * InitFromString and AppendFromString, and the results are read back through MergedSettings, the
 * template names and counts, and GetTemplates. A return of 0 means the input was accepted; a
 * repeated name gives -10035 and a key path. The tests build their own sets and share no state, so
 * they can run in any order. The last two check cost instead of values: lists shared by address,
 * and limits on load time and heap growth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/PublicEnums.h"
#include "params/TemplateSet.h"

using velorin::qtx::LocalizationModeEntry;

namespace {

// Leaves everything but the name at its default, so a test sees the effect of just the fields it
// then sets.
CImageParameters Named(const std::string& name) {
    CImageParameters t;
    t.SetName(name);
    return t;
}

// Entries differ only in mode, with the other three constructor arguments zero; the order given is
// the order kept.
std::vector<LocalizationModeEntry> Localizations(std::initializer_list<int32_t> modes) {
    std::vector<LocalizationModeEntry> list;
    for (int32_t m : modes) list.emplace_back(m, 0, 0, 0);
    return list;
}

// Reduces a list to its mode numbers, so one EXPECT_EQ checks length, order and content together.
std::vector<int32_t> Modes(const std::vector<LocalizationModeEntry>& list) {
    std::vector<int32_t> modes;
    for (const LocalizationModeEntry& e : list) modes.push_back(e.Mode);
    return modes;
}

}  // namespace

// Template A is added first and B second, under each conflict mode in turn. The timeout ignores
// the mode, as the larger of 5000 and 8000 wins in every case, while the localization list and the
// terminate phase follow it.
TEST(TemplateSet, ConflictModeDecidesModesAndSingleValues) {
    struct Case {
        int ConflictMode;
        std::vector<int32_t> Localizations;
        int32_t TerminatePhase;
        std::string Description;
    };
    // Mode 0 expects the same results as CM_KEEP_EXISTING. A never sets a terminate phase, so the
    // two keep rows also show that a value the first template left at its default still holds
    // against B's explicit one.
    const Case cases[] = {
        {CM_REPLACE_EXISTING, {LM_LINES}, TP_BARCODE_LOCALIZED, "A"},  // empty Description never replaces
        {CM_KEEP_EXISTING, {LM_CONNECTED_BLOCKS, LM_STATISTICS, LM_SCAN_DIRECTLY}, TP_BARCODE_RECOGNIZED, "A"},
        {0, {LM_CONNECTED_BLOCKS, LM_STATISTICS, LM_SCAN_DIRECTLY}, TP_BARCODE_RECOGNIZED, "A"},
    };
    for (const Case& c : cases) {
        CParameterTemplateSet set;
        CImageParameters a = Named("A"), b = Named("B");
        a.SetTimeout(5000);
        a.SetDescription("A");
        a.SetLocalizationModes(Localizations({LM_CONNECTED_BLOCKS, LM_STATISTICS, LM_SCAN_DIRECTLY}));
        b.SetTimeout(8000);
        b.SetLocalizationModes(Localizations({LM_LINES}));
        b.SetTerminatePhase(TP_BARCODE_LOCALIZED);
        int error = 0;
        std::string keyPath;
        ASSERT_EQ(0, set.AddTemplate(a, c.ConflictMode, error, keyPath));
        ASSERT_EQ(0, set.AddTemplate(b, c.ConflictMode, error, keyPath));
        const CImageParameters& m = set.MergedSettings();
        EXPECT_EQ(8000, m.GetTimeout());
        // The merged settings belong to no single template, so they carry neither "A" nor "B" as a
        // name.
        EXPECT_EQ("", m.GetName());
        EXPECT_TRUE(m.GetHasMergedTemplate());
        EXPECT_EQ(c.Localizations, Modes(m.GetLocalizationModes())) << c.ConflictMode;
        EXPECT_EQ(c.TerminatePhase, m.GetTerminatePhase()) << c.ConflictMode;
        EXPECT_EQ(c.Description, m.GetDescription());
        std::string n0, n1;
        // Names are indexed in the order of adding, and the first index past the end returns
        // false.
        ASSERT_TRUE(set.GetTemplateName(0, n0) && set.GetTemplateName(1, n1));
        EXPECT_EQ("A", n0);
        EXPECT_EQ("B", n1);
        EXPECT_FALSE(set.GetTemplateName(2, n0));
    }
}

// Covers the fields that are combined instead of chosen. Both templates are added with
// CM_REPLACE_EXISTING, so a result that is not simply the second template's value comes from the
// field's own rule.
TEST(TemplateSet, MergeRules) {
    CParameterTemplateSet set;
    CImageParameters first = Named("first");
    first.SetBarcodeFormatIds(BF_PDF417);
    first.SetIntermediateResultTypes(1);
    first.SetRegionDefinitionNameArray({"R1", "R2"});
    first.SetFormatSpecificationNameArray({"F"});
    first.SetPages({3, 1});
    first.SetExpectedBarcodesCount(0);
    // Ten entries are deliberately more than the eight that survive a merge, which separates the
    // whole copy of the first template from the merge of the second.
    first.SetDeblurModes(std::vector<velorin::qtx::DeblurModeEntry>(10, velorin::qtx::DeblurModeEntry(DM_SHARPENING)));
    int error = 0;
    std::string keyPath;
    ASSERT_EQ(0, set.AddTemplate(first, CM_REPLACE_EXISTING, error, keyPath));
    // The first template of an initialising set is copied whole.
    EXPECT_EQ(10u, set.MergedSettings().GetDeblurModes().size());

    CImageParameters second = Named("second");
    second.SetBarcodeFormatIds(BF_QR_CODE);
    second.SetIntermediateResultTypes(2);
    second.SetRegionDefinitionNameArray({"R2", "R3"});
    second.SetFormatSpecificationNameArray({"F", "G"});
    second.SetPages({2, 3});
    second.SetScaleDownThreshold(100);
    second.SetExpectedBarcodesCount(5);
    second.SetTimeout(-1);  // compared unsigned: the larger value
    second.SetDeblurModes(
        std::vector<velorin::qtx::DeblurModeEntry>(10, velorin::qtx::DeblurModeEntry(DM_BASED_ON_LOC_BIN)));
    second.SetColourConversionModes({});
    ASSERT_EQ(0, set.AddTemplate(second, CM_REPLACE_EXISTING, error, keyPath));

    const CImageParameters& m = set.MergedSettings();
    // Flag fields are joined with OR: the format bits of both templates are present, and result
    // types 1 and 2 give 3.
    EXPECT_EQ(static_cast<uint32_t>(BF_PDF417 | BF_QR_CODE), m.GetBarcodeFormatIds());
    EXPECT_EQ(3u, m.GetIntermediateResultTypes());
    // Name lists become a union in order of first appearance: R1, R2 joined with R2, R3 gives R1,
    // R2, R3, with the repeated R2 entered once.
    EXPECT_EQ((std::vector<std::string>{"R1", "R2", "R3"}), m.GetRegionDefinitionNameArray());
    EXPECT_EQ((std::vector<std::string>{"F", "G"}), m.GetFormatSpecificationNameArray());
    // Pages are a union too, but come out sorted: {3, 1} with {2, 3} gives {1, 2, 3}.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), m.GetPages());
    // The second template's 100 does not take effect even in replace mode; the first never sets
    // this field.
    EXPECT_EQ(2300, m.GetScaleDownThreshold());
    EXPECT_EQ(5, m.GetExpectedBarcodesCount());
    // As an unsigned 32-bit number -1 is 4294967295, so it beats the first template's timeout. A
    // signed comparison would drop it.
    EXPECT_EQ(-1, m.GetTimeout());
    // The second list replaces the first and is cut from ten entries to eight; checking the last
    // one shows that no entry of the first list remains at the end.
    ASSERT_EQ(8u, m.GetDeblurModes().size());
    EXPECT_EQ(DM_BASED_ON_LOC_BIN, m.GetDeblurModes()[7].Mode);
    EXPECT_TRUE(m.GetColourConversionModes().empty());  // an empty array replaces too
}

TEST(TemplateSet, RepeatedNamesAreRefused) {
    // Runs once initialising (1) and once appending (0). Templates and regions refuse a repeated
    // name in both, whereas format specifications behave differently in each.
    for (int init = 1; init >= 0; --init) {
        CParameterTemplateSet set;
        set.SetInitMode(init);
        int error = 0;
        std::string keyPath;
        CImageParameters a = Named("A");
        a.SetTimeout(1);
        ASSERT_EQ(0, set.AddTemplate(a, CM_REPLACE_EXISTING, error, keyPath));
        CImageParameters again = Named("A");
        again.SetTimeout(99999);
        EXPECT_EQ(-10035, set.AddTemplate(again, CM_REPLACE_EXISTING, error, keyPath));
        EXPECT_EQ(-10035, error);
        EXPECT_EQ("ImageParameter.Name", keyPath);
        EXPECT_EQ(1, set.GetTemplateCount());
        // Tests only that the refused template's timeout did not leak into the merge. As the
        // larger timeout wins, merging before the name check would show up here as 99999.
        EXPECT_NE(99999, set.MergedSettings().GetTimeout());

        CRegionDefinition r;
        r.SetName("R");
        error = 0;
        ASSERT_EQ(0, set.AddRegionDefinition(r, error, keyPath));
        EXPECT_EQ(-10035, set.AddRegionDefinition(r, error, keyPath));
        EXPECT_EQ("RegionDefinition.Name", keyPath);
        EXPECT_EQ(1u, set.GetRegionDefinitions().size());

        // Format specifications: refused while initialising, replaced or kept while appending.
        for (int mode : {CM_KEEP_EXISTING, CM_REPLACE_EXISTING}) {
            CParameterTemplateSet fs;
            fs.SetInitMode(init);
            CFormatParameters f1, f2;
            f1.SetName("F");
            f2.SetName("F");
            f2.SetMinQuietZoneWidth(9);
            error = 0;
            ASSERT_EQ(0, fs.AddFormatParameters(f1, error, mode, keyPath));
            const int rc = fs.AddFormatParameters(f2, error, mode, keyPath);
            ASSERT_EQ(1u, fs.GetFormatSpecifications().size());
            // The first specification never sets its quiet zone, so 4 is the default and means the
            // first was kept; 9 means the second replaced it.
            const int32_t quiet = fs.GetFormatSpecifications()[0].GetMinQuietZoneWidth();
            if (init) {
                EXPECT_EQ(-10035, rc);
                EXPECT_EQ("FormatsParameters.Name", keyPath);
                EXPECT_EQ(4, quiet);
            } else {
                EXPECT_EQ(0, rc);
                EXPECT_EQ(mode == CM_REPLACE_EXISTING ? 9 : 4, quiet);
            }
        }
    }
}

TEST(TemplateSet, AppendMergesIntoTheCurrentSettingsAndSharesNoTemplates) {
    CParameterTemplateSet set;
    std::string text;
    ASSERT_EQ(0, set.InitFromString("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": 100}}",
                                    CM_KEEP_EXISTING, text));
    CImageParameters current = set.GetMergedSettings();
    current.SetTimeout(700);
    // The caller's settings are the base of this merge: 700 against the new 300 leaves 700.
    // Merging into the stored 100 would have given 300.
    ASSERT_EQ(0, set.AppendFromString("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"b\", \"Timeout\": 300}}",
                                      CM_KEEP_EXISTING, text, &current));
    EXPECT_EQ(700, set.MergedSettings().GetTimeout());
    EXPECT_EQ(2, set.GetTemplateCount());

    // Copies and resets keep each template alive while any set refers to it.
    CParameterTemplateSet copy(set);
    set.Reset();
    EXPECT_EQ(0, set.GetTemplateCount());
    EXPECT_FALSE(set.MergedSettings().GetHasMergedTemplate());
    std::string name;
    // The copy was taken before the reset, so it must still reach "b" at index 1 after the
    // original has dropped its references.
    ASSERT_TRUE(copy.GetTemplateName(1, name));
    EXPECT_EQ("b", name);
}

TEST(TemplateSet, InitFromTextMergesByConflictMode) {
    const std::string doc =
        "{\"Version\": \"3.0\", \"ImageParameterContentArray\": ["
        "{\"Name\": \"A\", \"Timeout\": 5000, \"LocalizationModes\": [\"LM_CONNECTED_BLOCKS\", \"LM_STATISTICS\", "
        "\"LM_LINES\"]},"
        "{\"Name\": \"B\", \"Timeout\": 8000, \"LocalizationModes\": [\"LM_SCAN_DIRECTLY\"]}]}";
    struct Case {
        int ConflictMode;
        size_t Localizations;
    };
    // The two lists differ in length, so the size alone tells which won: 1 is B's list, 3 is A's.
    for (const Case& c : {Case{CM_REPLACE_EXISTING, 1}, Case{CM_KEEP_EXISTING, 3}}) {
        CParameterTemplateSet set;
        std::string text;
        ASSERT_EQ(0, set.InitFromString(doc, c.ConflictMode, text)) << text;
        EXPECT_EQ(8000, set.MergedSettings().GetTimeout());
        EXPECT_EQ(c.Localizations, set.MergedSettings().GetLocalizationModes().size());
        EXPECT_EQ(2, set.GetTemplateCount());
    }
}

namespace {

// A template's load must stay proportional to its size: templates that name no format
// specification share one per-format list, and clones share their template's list.
TEST(TemplateSet, ManyTemplatesShareTheirPerFormatLists) {
    std::string doc = "{\"Version\":\"3.0\",\"ImageParameterContentArray\":[";
    const int count = 2000;
    for (int i = 0; i < count; ++i)
        doc += std::string(i ? "," : "") + "{\"Name\":\"t" + std::to_string(i) + "\",\"Timeout\":" + std::to_string(i) + "}";
    doc += "],\"FormatSpecification\":{\"Name\":\"qr\",\"BarcodeFormatIds\":[\"BF_QR_CODE\"]},"
           "\"ImageParameter\":{\"Name\":\"own\",\"FormatSpecificationNameArray\":[\"qr\"]}}";
    CParameterTemplateSet set;
    std::string error;
    ASSERT_EQ(set.InitFromString(doc, CM_REPLACE_EXISTING, error), 0) << error;
    // The references in this vector keep the templates alive while the raw pointers below are
    // used.
    const std::vector<CParameterTemplateSet::TemplateRef> t = set.GetTemplates();
    ASSERT_EQ(t.size(), static_cast<size_t>(count + 1));
    const CImageParameters* first = nullptr;
    const CImageParameters* own = nullptr;
    for (const CParameterTemplateSet::TemplateRef& r : t) {
        if (r->GetName() == "own") own = r.Get();
        else if (first == nullptr) first = r.Get();
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_GT(first->GetFormatParametersList().size(), 30u);
    for (const CParameterTemplateSet::TemplateRef& r : t) {
        if (r.Get() != own) {
            // Compares addresses, not contents: equal but separate lists would pass a value check
            // and still cost memory for every template.
            EXPECT_EQ(&r->GetFormatParametersList(), &first->GetFormatParametersList());
        }
    }
    ASSERT_EQ(own->GetFormatParametersList().size(), 1u);
    // The resolved name joins the specification's name and the format's with an underscore, one
    // entry per format listed.
    EXPECT_EQ(own->GetFormatParametersList()[0].GetName(), "qr_BF_QR_CODE");
    EXPECT_EQ(own->GetResolvedFormatSpecificationNames(), std::vector<std::string>{"qr_BF_QR_CODE"});

    velorin::VLRef<CImageParameters> clone(own->Clone());
    EXPECT_EQ(&clone->GetFormatParametersList(), &own->GetFormatParametersList());
    // A region's own list replaces the shared one in the region's copy only.
    CImageParameters withRegion(*first);
    CRegionDefinition region;
    region.SetName("R");
    region.SetFormatParametersList({CFormatParameters(0x4000000)});
    withRegion.SetRegionDefinitions({region});
    velorin::VLRef<CImageParameters> regionClone(withRegion.CloneForRegion("R"));
    EXPECT_EQ(regionClone->GetFormatParametersList().size(), 1u);
    // Cloning for the region must leave the source untouched, so it still points at the list it
    // shares with the first template.
    EXPECT_EQ(&withRegion.GetFormatParametersList(), &first->GetFormatParametersList());
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define KV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested in its own #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() test on the same line.
#define KV_TEST_ASAN 1
#endif
#endif
#ifdef KV_TEST_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include <chrono>

namespace {

// Bytes the heap holds now.
size_t HeapInUse() {
#ifdef KV_TEST_ASAN
    // The sanitizer replaces malloc, so the C library's own statistics would not see these
    // allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A template with 8,000 ImageParameter entries loads in time and memory proportional to
// its size (it once took gigabytes: every entry built its own lookup maps and per-format list).
TEST(TemplateSet, ManyEntryTemplateLoadsProportionally) {
    const int count = 8000;
    std::string doc = "{\"Version\":\"3.0\",\"ImageParameterContentArray\":[";
    for (int i = 0; i < count; ++i)
        doc += std::string(i ? "," : "") + "{\"Name\":\"entry" + std::to_string(i) + "\",\"Timeout\":" +
               std::to_string(1000 + i % 500) + ",\"BarcodeFormatIds\":[\"BF_QR_CODE\"],\"ExpectedBarcodesCount\":" +
               std::to_string(i % 5) + "}";
    doc += "]}";
    ASSERT_GT(doc.size(), 750000u);

    // Taken after the document is built, so its text is not counted as memory held by the set.
    const size_t before = HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    CParameterTemplateSet set;
    std::string error;
    ASSERT_EQ(set.InitFromString(doc, CM_REPLACE_EXISTING, error), 0) << error;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Measured while the set is alive and before GetTemplates is called, so it covers what the
    // load keeps, not temporaries of the checks.
    const size_t held = HeapInUse() - before;
    ASSERT_EQ(set.GetTemplates().size(), static_cast<size_t>(count));
    // The last index is 7999, and 7999 % 500 is 499, so the expected timeout is 1499.
    EXPECT_EQ(set.GetTemplates()[count - 1]->GetTimeout(), 1000 + (count - 1) % 500);

    // Under 1 s and 200 MB in a release build; the sanitizer build is given room for its slowdown.
    EXPECT_LT(seconds, 20.0);
    EXPECT_LT(held, static_cast<size_t>(200) << 20);
    // What one entry holds, its object included, stays a few kilobytes.
    EXPECT_LT(held / count, static_cast<size_t>(16) << 10) << "bytes per entry";
    EXPECT_LT(sizeof(CImageParameters), 4096u);
}

}  // namespace
