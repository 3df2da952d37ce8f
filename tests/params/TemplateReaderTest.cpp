/*
 * Runs JSON template documents through CParameterTemplateSet and checks the return code, the exact
 * error text and the state left in the set. Two tables cover the bulk of the refusals, one by
 * initialising a fresh set and one by appending to a set that already holds a template. The tests
 * after them follow single behaviours: merged settings, modes added by other settings, name
 * references and what survives a failed call. The fixture further down writes real files into a
 * scratch directory, so that includes, links and special files pass through the file system. Error
 * texts are mostly compared whole, message and key path together, so a change of wording or path
 * in the reader shows up here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "params/ParameterNames.h"
#include "params/PublicEnums.h"
#include "params/TemplateParser.h"
#include "params/TemplateSet.h"

using velorin::qtx::BinarizationModeEntry;
using velorin::qtx::LocalizationModeEntry;

namespace {

// One row of either table. Rows are filled by position, and Json and Text have the same type, so
// swapping those two fields would still compile and would feed the expected texts to the reader.
struct TextCase {
    // The document exactly as the reader receives it. It is also printed when a check fails, since
    // a row has no name of its own.
    const char* Json;
    // 0 for success, otherwise the negative code that belongs to the message in Text.
    int Code;
    // The whole expected text. On failure it is the message, a hyphen and the path of the
    // offending key. On success it is "Successful.".
    const char* Text;
};

// Each template text read to initialise a fresh set, with its code and error text.
const TextCase kInitCases[] = {
    {"{}", 0, "Successful."},
    {"null", 0, "Successful."},
    {"[1]", -10030, "Failed to parse json string-Template:"},
    {"{\"Version\": 2}", -10031, "The value type is invalid-Settings.version"},
    {"{\"version\": \"1.1\"}", -10033, "The value is invalid or out of range-Settings.version"},
    {"{\"Version\": \"3.0 \"}", -10033, "The value is invalid or out of range-Settings.version"},
    // The first version member in byte order decides: "VERSION" 2.0 refuses unknown keys.
    {"{\"VERSION\": \"2.0\", \"version\": \"3.0\", \"Extra\": 1}", -10032, "The key is invalid-Extra"},
    {"{\"Version\": \"2.0\", \"ImageParameterArray\": []}", -10032, "The key is invalid-ImageParameterArray"},
    {"{\"Version\": \"3.0\", \"ImageParameterArray\": []}", 0, "Successful."},
    {"{\"Version\": \"3.0\", \"FormatSpecificationArray\": {}}", -10031,
     "The value type is invalid-Template.FormatSpecificationArray"},
    {"{\"Version\": \"3.0\", \"FormatSpecificationArray\": null}", 0, "Successful."},
    {"{\"Version\": \"2.0\", \"RegionDefinitionArray\": \"x\"}", -10031,
     "The value type is invalid-Template.RegionDefinitionArray"},
    {"{\"Version\": \"3.0\", \"ImageParameterContentArray\": 1}", -10031,
     "The value type is invalid-Template.ImageParameterContentArray"},
    {"{\"Version\": \"2.0\", \"ImageParameterContentArray\": 1}", -10031,
     "The value type is invalid-ImageParameterContentArray"},
    // Integer keys take only integral numbers within int32.
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": \"5\"}}", -10031,
     "The value type is invalid-ImageParameter.Timeout"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": 10.0}}", -10031,
     "The value type is invalid-ImageParameter.Timeout"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": 3000000000}}", -10031,
     "The value type is invalid-ImageParameter.Timeout"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": true}}", -10031,
     "The value type is invalid-ImageParameter.Timeout"},
    {"{\"Version\": \"2.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": \"5\"}}", -10031,
     "The value type is invalid-ImageParameter.ImageParameters.Timeout"},
    {"{\"Version\": \"3.0\", \"ImageParameterContentArray\": [{\"Name\": \"a\"}, {\"Name\": \"b\", \"Timeout\": []}]}",
     -10031, "The value type is invalid-ImageParameterContentArray[1].Timeout"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Timeout\": 5}}", -10034,
     "The mandatory key \"Name\" is missing-ImageParameter.Name"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": null}}", -10034,
     "The mandatory key \"Name\" is missing-ImageParameter.Name"},
    // A deprecated key warns; a later failure keeps the warning behind its own path.
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"MaxBarcodesCount\": 3}}", 0, "Successful."},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"MaxBarcodesCount\": 3, \"Name\": \"a\", \"Zoom\": 1}}", -10032,
     "The key is invalid-ImageParameter.Zoom.Warning : The parameter - MaxBarcodesCounthas been deprecated from "
     "ImageParameters."},
    {"{\"Version\": \"2.0\", \"ImageParameter\": {\"Version\": \"3.0\", \"Name\": \"a\"}}", -10032,
     "The key is invalid-ImageParameter.ImageParameters.Version"},
    // Modes arrays.
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"LocalizationModes\": [{\"Mode\": \"LM_X\"}]}}",
     -10033, "The value is invalid or out of range-ImageParameter.LocalizationModes->Mode"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"LocalizationModes\": [{\"Mode\": 1}]}}",
     -10031, "The value type is invalid-ImageParameter.LocalizationModes"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"LocalizationModes\": [{\"Mode\": \"LM_AUTO\", "
     "\"ScanStride\": 1}]}}",
     -10033, "The value is invalid or out of range-ImageParameter.LocalizationModes does not have \"ScanStride\" argument"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"LocalizationModes\": [{\"Mode\": "
     "\"LM_SCAN_DIRECTLY\", \"ScanStride\": [1]}]}}",
     -10031, "The value type is invalid-ImageParameter.LocalizationModes->ScanStride"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"BinarizationModes\": [{\"Mode\": "
     "\"BM_LOCAL_BLOCK\", \"BlockSizeX\": -5}]}}",
     -10033, "The value is invalid or out of range-ImageParameter.BinarizationModes[0]->BlockSizeX"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"LocalizationModes\": [\"LM_SCAN_DIRECTLY(1\"]}}",
     -10033, "The value is invalid or out of range-ImageParameter.LocalizationModes"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"LocalizationModes\": {}}}", -10031,
     "The value type is invalid-ImageParameter.LocalizationModes"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": [\"x\"]}}", -10033,
     "The value is invalid or out of range-ImageParameter.Timeout->Mode"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"TextAssistedCorrectionMode\": \"TACM_X\"}}",
     -10033, "The value is invalid or out of range-ImageParameter.TextAssistedCorrectionMode->Mode"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"PDFReadingMode\": {\"Mode\": \"PDFRM_AUTO\", "
     "\"LibraryFileName\": \"x\"}}}",
     -10033, "The value is invalid or out of range-ImageParameter.PDFReadingModedoes not have LibraryFileNameargument"},
    // Missing and duplicate names, bad name references.
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\"}, \"ImageParameterContentArray\": [{\"Name\": \"a\"}]}",
     -10035, "The value of the key \"Name\" is duplicated-ImageParameter.Name"},
    {"{\"Version\": \"3.0\", \"FormatSpecificationArray\": [{\"Name\": \"f\"}, {\"Name\": \"f\"}]}", -10035,
     "The value of the key \"Name\" is duplicated-FormatsParameters.Name"},
    {"{\"Version\": \"3.0\", \"RegionDefinitionArray\": [{\"Name\": \"r\"}, {\"Name\": \"r\"}]}", -10035,
     "The value of the key \"Name\" is duplicated-RegionDefinition.Name"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"FormatSpecificationNameArray\": [\"\", \"F\"]}, "
     "\"FormatSpecification\": {\"Name\": \"f\"}}",
     -10037, "The name reference is invalid-ImageParameters.FormatSpecificationNameArray[1]"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"RegionDefinitionNameArray\": [\"q\"]}, "
     "\"RegionDefinition\": {\"Name\": \"r\"}}",
     -10037, "The name reference is invalid-ImageParameters.RegionDefinitionNameArray[0]"},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"RegionDefinitionNameArray\": [\"r\"]}, "
     "\"RegionDefinition\": {\"Name\": \"r\", \"FormatSpecificationNameArray\": [\"g\"]}}",
     -10037, "The name reference is invalid-RegionDefinitionArray.FormatSpecificationNameArray[0]"},
    // Section readers.
    {"{\"Version\": \"3.0\", \"RegionDefinition\": {\"Name\": \"r\", \"Left\": 50, \"Right\": 10}}", -10010,
     "The input region value parameter is invalid-RegionDefinition.Left>=Right"},
    {"{\"Version\": \"3.0\", \"RegionDefinition\": {\"Name\": \"r\", \"MeasuredByPercentage\": 1, \"Bottom\": 101}}",
     -10033, "The value is invalid or out of range-RegionDefinition.Bottom"},
    {"{\"Version\": \"3.0\", \"RegionDefinition\": {\"Top\": 1}}", -10034,
     "The mandatory key \"Name\" is missing-RegionDefinition.Name"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"BarcodeAngleRangeArray\": "
     "[{\"MinValue\": 10, \"MaxValue\": 400}]}}",
     -10033, "The value is invalid or out of range-FormatSpecification.BarcodeAngleRangeArray[0].MaxValue"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"ModuleSizeRangeArray\": "
     "[{\"MaxValue\": 5, \"MinValue\": 9}]}}",
     -10033, "The value is invalid or out of range-FormatSpecification.ModuleSizeRangeArray[0].MinValue"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"PatchCodeSearchingMargins\": {\"left\": 60}}}",
     -10032, "The key is invalid-FormatSpecification.PatchCodeSearchingMargins->Left"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"PartitionModes\": [\"PM_X\"]}}", -10031,
     "The value type is invalid-FormatSpecification.PartitionModes"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"MinQuietZoneWidth\": 2.5}}", -10031,
     "The value type is invalid-FormatSpecification.MinQuietZoneWidth"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"BarcodeComplementModes\": [{\"Mode\": "
     "\"BCM_AUTO\", \"LibraryFileName\": \"x\"}]}}",
     -10033, "The value is invalid or out of range-FormatSpecification.BarcodeComplementModesdoes not have "
             "\"LibraryFileName\" argument"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"DeformationResistingModes\": [\"LM_LINES\"]}}",
     -10033, "The value is invalid or out of range-FormatSpecification.DeformationResistingModes->Mode"},
    {"{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"f\", \"DeformationResistingModes\": [{\"Mode\": "
     "\"DRM_BROAD_WARP\", \"BinarizationMode\": {}}]}}",
     -10031, "The value type is invalid-FormatSpecification.DeformationResistingModes->BinarizationMode"},
    // Global limits.
    {"{\"Version\": \"3.0\", \"GlobalParameter\": {\"Name\": \"g\", \"MaxThreadCount\": 33}}", -10033,
     "The value is invalid or out of range-GlobalParameter.MaxThreadCount"},
    {"{\"Version\": \"3.0\", \"GlobalParameter\": {\"Name\": \"g\", \"DebugLevel\": 3}}", -10033,
     "The value is invalid or out of range-GlobalParameter.DebugLevel"},
    {"{\"Version\": \"3.0\", \"GlobalParameter\": {\"Name\": \"g\", \"DebugLevel\": 32, \"MaxThreadCount\": 32}}", 0,
     "Successful."},
    {"{\"Version\": \"2.0\", \"GlobalParameter\": {\"Name\": \"g\", \"MaxThreadCount\": \"4\"}}", -10031,
     "The value type is invalid-GlobalParameter.MaxThreadCount"},
    {"{\"Version\": \"3.0\", \"GlobalParameter\": {\"Name\": \"g\", \"Extra\": 1}}", -10032,
     "The key is invalid-GlobalParameter.Extra"},
    {"{\"Version\": \"3.0\", \"GlobalParameter\": {}}", -10034,
     "The mandatory key \"Name\" is missing-GlobalParameter.Name"},
    // Template-array layout.
    {"{\"Version\": \"1.0\", \"ParameterTemplateArray\": 5}", -10031,
     "The value type is invalid-ParameterTemplateArray"},
    {"{\"Version\": \"1.0\", \"ImageParameters\": {}}", -10032, "The key is invalid-ImageParameters"},
    {"{\"Version\": \"1.0\", \"ParameterTemplateArray\": [\"no-such-file.json\"]}", -10005,
     "The file is not found-ParameterTemplateArray[0]"},
};

// Documents appended to a set that already holds template "base".
const TextCase kAppendCases[] = {
    {"{}", 0, "Successful."},
    {"{      }", -10030, "Failed to parse json string-Template:"},
    {"{\"Version\": \"4.0\"}", -10032, "The key is invalid-Template"},
    {"{\"Version\": 4}", -10031, "The value type is invalid-Template"},
    {"{\"Version\": \"\", \"Extra\": 1}", -10032, "The key is invalid-Extra"},
    // The last version member in byte order decides: "version" 3.0 ignores unknown keys.
    {"{\"VERSION\": \"2.0\", \"version\": \"3.0\", \"Extra\": 1}", 0, "Successful."},
    {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"base\"}}", -10035,
     "The value of the key \"Name\" is duplicated-ImageParameter.Name"},
    {"{\"Version\": \"1.2\", \"ImageParameters\": {\"Name\": \"l\"}, \"FormatsParametersArray\": [{\"Name\": \"A\"}], "
     "\"FormatSpecificationArray\": [{\"Name\": \"A\"}]}",
     -10035, "The value of the key \"Name\" is duplicated-FormatsParametersArray[0].Name"},
    {"{\"Version\": \"1.1\", \"ImageParameters\": {\"Name\": \"l\"}, \"RegionDefinitionArray\": \"x\"}", -10031,
     "The value type is invalid-Template.RegionDefinitionArray"},
    {"{\"Version\": \"1.1\", \"ImageParameters\": {\"Name\": \"l\", \"Timeout\": -1}}", -10033,
     "The value is invalid or out of range-ImageParameters.Timeout"},
    {"{\"Version\": \"1.1\", \"Templates\": 1}", -10032, "The key is invalid-Templates"},
};

// Initialises the set from a string and hands back the text instead of the code, so that a test
// can require "Successful." in one line and still see the full message when that fails. The set
// stays with the caller, who goes on to inspect what was loaded. Existing content is handled with
// CM_KEEP_EXISTING.
std::string Init(CParameterTemplateSet& set, const std::string& json, int* code = nullptr) {
    std::string text;
    const int rc = set.InitFromString(json, CM_KEEP_EXISTING, text);
    // The code is optional: callers that compare only the text leave the pointer null.
    if (code) *code = rc;
    return text;
}

// Lists the template names by index, so that comparing the result checks the order of the
// templates as well as which ones are there.
std::vector<std::string> TemplateNames(const CParameterTemplateSet& set) {
    std::vector<std::string> names;
    for (int i = 0; i < set.GetTemplateCount(); ++i) {
        // Declared inside the loop, so a call that left it untouched would give an empty name, not
        // a repeat of the previous one.
        std::string n;
        set.GetTemplateName(i, n);
        names.push_back(n);
    }
    return names;
}

}  // namespace

// Walks kInitCases. Many rows come in pairs that differ only in the version: an
// "ImageParameterArray" member is refused with -10032 under 2.0 and ignored under 3.0, and a wrong
// Timeout is reported at ImageParameter.ImageParameters.Timeout under 2.0 but at
// ImageParameter.Timeout under 3.0. The version text must match exactly: "3.0 " with a trailing
// space gives -10033.
TEST(TemplateReader, InitCodesAndTexts) {
    for (const TextCase& c : kInitCases) {
        // A new set for each row, so that no result depends on what an earlier row loaded. Many
        // rows use the same template name "a".
        CParameterTemplateSet set;
        int code = 1;
        const std::string text = Init(set, c.Json, &code);
        // EXPECT lets the loop go on, so one run reports all the rows that differ.
        EXPECT_EQ(c.Code, code) << c.Json;
        EXPECT_EQ(c.Text, text) << c.Json;
    }
}

TEST(TemplateReader, AppendCodesAndTexts) {
    for (const TextCase& c : kAppendCases) {
        CParameterTemplateSet set;
        int code = 1;
        // The row that appends a second "base" gets -10035 only because this template is already
        // there. ASSERT ends the whole test if the starting state can't be built, as the rows
        // would then prove nothing.
        ASSERT_EQ("Successful.", Init(set, "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"base\"}}"));
        std::string text;
        // Calls the set directly because Init covers only initialising. The rows therefore start
        // from identical content and differ in the appended document alone.
        code = set.AppendFromString(c.Json, CM_KEEP_EXISTING, text);
        EXPECT_EQ(c.Code, code) << c.Json;
        EXPECT_EQ(c.Text, text) << c.Json;
    }
}

// Malformed text adds the JSON parser's own report, with line and column, after "Template:". A
// well-formed document of the wrong kind, such as "[1]" in the table, gets the same message with
// nothing behind it.
TEST(TemplateReader, SyntaxErrorsCarryTheParserReport) {
    CParameterTemplateSet set;
    int code = 0;
    // The input is a single character, so column 2 is the position just past its end, where the
    // parser still waited for a member name or a closing brace.
    EXPECT_EQ("Failed to parse json string-Template:* Line 1, Column 2\n"
              "  Missing '}' or object member name\n",
              Init(set, "{", &code));
    EXPECT_EQ(-10030, code);

    // Comments are allowed.
    EXPECT_EQ("Successful.", Init(set, "// settings\n{\"Version\": \"3.0\" /* layout */}"));

    // Nesting beyond the parser's limit is refused, not followed.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // A find result of 0 means that the text starts with the message. What the parser adds behind
    // it is left open here.
    EXPECT_EQ(0u, Init(set, deep, &code).find("Failed to parse json string-Template:"));
    EXPECT_EQ(-10030, code);
    std::string text;
    // The nested arrays now sit inside an object, so -10030 can't come from the top level being an
    // array, which is what refuses "[1]". It also covers the limit on the append path.
    EXPECT_EQ(-10030, set.AppendFromString("{\"a\":" + deep + "}", CM_KEEP_EXISTING, text));
}

// Key names match in any letter case, so "name" satisfies the mandatory Name and "mode" is read as
// Mode. One modes array mixes three forms of entry: an object, a text with its argument in
// parentheses, and an empty object.
TEST(TemplateReader, MembersAreReadInByteOrderAndMatchedWithoutCase) {
    CParameterTemplateSet set;
    ASSERT_EQ("Successful.",
              Init(set, "{\"Version\": \"3.0\", \"ImageParameter\": {\"name\": \"a\", \"Timeout\": 100, "
                        "\"timeout\": 500, \"LocalizationModes\": [{\"mode\": \"LM_SCAN_DIRECTLY\", \"ScanStride\": 3, "
                        "\"ModuleSize\": 9}, \"LM_CENTRE(7)\", {}]}}"));
    // The set holds one template, so the merged settings show the values read for that template.
    const CImageParameters& s = set.MergedSettings();
    // Both spellings set the same value and the one read last wins. Uppercase 'T' sorts before
    // lowercase 't' in byte order, so 100 is stored first and 500 then replaces it.
    EXPECT_EQ(500, s.GetTimeout());
    // Ends the test before the indexed reads below if an entry was dropped.
    ASSERT_EQ(3u, s.GetLocalizationModes().size());
    EXPECT_EQ(LM_SCAN_DIRECTLY, s.GetLocalizationModes()[0].Mode);
    EXPECT_EQ(3, s.GetLocalizationModes()[0].ScanStride);
    EXPECT_EQ(0, s.GetLocalizationModes()[0].ModuleSize);  // an argument of another mode is ignored
    EXPECT_EQ(LM_CENTRE, s.GetLocalizationModes()[1].Mode);
    // In the text form the value in parentheses goes to an argument of the named mode. For
    // LM_CENTRE the 7 becomes ModuleSize.
    EXPECT_EQ(7, s.GetLocalizationModes()[1].ModuleSize);
    // An empty object is not an error and is not skipped: it keeps its place in the list with Mode
    // 0, which is why the size above is 3.
    EXPECT_EQ(0, s.GetLocalizationModes()[2].Mode);
}

// Some settings add entries to the mode lists. The BF2_POSTNET row shows the lists without
// additions: 1 binarization and 4 localizations. DotCode raises the localizations to 5 by adding
// LM_STATISTICS_MARKS at the end, but adds nothing when the document already lists that mode.
// DPMCRM_GENERAL does the same and also adds a binarization entry, unless the document has one
// with the same settings, as in the fourth row.
TEST(TemplateReader, DotCodeAndDpmCompleteTheirModes) {
    struct Case {
        // JSON members placed inside the ImageParameter object, without surrounding braces or a
        // leading comma, because the text before them already ends in one.
        const char* Members;
        // Expected length of the list once any addition has been made, not the number of entries
        // written in the document. The same holds for Localizations.
        size_t Binarizations;
        size_t Localizations;
    };
    const Case cases[] = {
        {"\"BarcodeFormatIds_2\": [\"BF2_DOTCODE\"]", 1, 5},
        {"\"BarcodeFormatIds_2\": [\"BF2_DOTCODE\"], \"LocalizationModes\": [\"LM_STATISTICS_MARKS\"]", 1, 1},
        {"\"DPMCodeReadingModes\": [{\"Mode\": \"DPMCRM_GENERAL\"}]", 2, 5},
        {"\"DPMCodeReadingModes\": [\"DPMCRM_GENERAL\"], \"BinarizationModes\": [{\"Mode\": \"BM_LOCAL_BLOCK\", "
         "\"EnableFillBinaryVacancy\": 0, \"ThresholdCompensation\": 15}]",
         1, 5},
        {"\"BarcodeFormatIds_2\": [\"BF2_POSTNET\"]", 1, 4},
    };
    for (const Case& c : cases) {
        CParameterTemplateSet set;
        // Name comes first, then the members of the case, then two braces that close
        // ImageParameter and the document.
        const std::string json =
            std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", ") + c.Members + "}}";
        ASSERT_EQ("Successful.", Init(set, json)) << json;
        const CImageParameters& s = set.MergedSettings();
        EXPECT_EQ(c.Binarizations, s.GetBinarizationModes().size()) << json;
        // Must stop on a wrong length, because index 4 is read below when five entries are
        // expected.
        ASSERT_EQ(c.Localizations, s.GetLocalizationModes().size()) << json;
        // A second entry is expected only in the row where DPM reading adds one. It stands behind
        // the default entry, with vacancy filling off and a compensation of 15, the same values
        // that the fourth row writes by hand to show that no duplicate is added.
        if (c.Binarizations == 2) {
            const BinarizationModeEntry& dpm = s.GetBinarizationModes()[1];
            EXPECT_EQ(0, dpm.EnableFillBinaryVacancy);
            EXPECT_EQ(15, dpm.ThresholdCompensation);
        }
        // The added localization mode goes last, so the four default modes keep their places at 0
        // to 3.
        if (c.Localizations == 5) {
            EXPECT_EQ(LM_STATISTICS_MARKS, s.GetLocalizationModes()[4].Mode);
        }
    }
}

// Settings that take one mode instead of a list also accept the text form, with several arguments
// separated by commas and assigned by position.
TEST(TemplateReader, SingleModeTextForms) {
    CParameterTemplateSet set;
    ASSERT_EQ("Successful.",
              Init(set, "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", "
                        "\"IntermediateResultSavingMode\": \"IRSM_FILESYSTEM(folder,5)\", "
                        "\"TextAssistedCorrectionMode\": \"TACM_VERIFYING(1,2,3,4)\"}}"));
    const CImageParameters& s = set.MergedSettings();
    EXPECT_EQ(IRSM_FILESYSTEM, s.GetIntermediateResultSavingMode().Mode);
    // Text and number arguments may be mixed, and the folder is written without quotes: "folder,5"
    // splits into the path "folder" and the integer 5.
    EXPECT_EQ("folder", s.GetIntermediateResultSavingMode().FolderPath);
    EXPECT_EQ(5, s.GetIntermediateResultSavingMode().RecordsetSizeOfLatestImages);
    // The first and last arguments fix the order: 1 must land in the bottom size and 4 in the top
    // size, so a reversed or shifted assignment would fail.
    EXPECT_EQ(1, s.GetTextAssistedCorrectionMode().BottomTextPercentageSize);
    EXPECT_EQ(4, s.GetTextAssistedCorrectionMode().TopTextPercentageSize);
}

// Takes one set through an initialisation and three appends, so each count below builds on the
// calls before it. Inserting a step changes the later numbers.
TEST(TemplateReader, LayoutsOrderAndDispatchTemplates) {
    // Single form before the content array; layout 2.0 objects may carry a legacy body.
    CParameterTemplateSet set;
    // The document gives no Version on its top level. Only the third template carries one, inside
    // its own legacy body.
    ASSERT_EQ("Successful.",
              Init(set, "{\"ImageParameter\": {\"Name\": \"one\"}, \"ImageParameterContentArray\": ["
                        "{\"Name\": \"two\"}, {\"Version\": \"1.1\", \"ImageParameters\": {\"Name\": \"three\"}, "
                        "\"FormatsParametersArray\": [{\"Name\": \"F\", "
                        "\"BarcodeFormatIds\": [\"BF_QR_CODE\"]}]}]}"));
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), TemplateNames(set));
    // A missing version is treated as layout 2.0, and the nested "1.1" has no influence on what
    // the set reports.
    EXPECT_EQ("2.0", set.GetTemplateVersion());
    // The legacy body's own specifications are not added to the set.
    EXPECT_TRUE(set.GetFormatSpecifications().empty());

    // Appending a legacy template adds it with its sections.
    std::string text;
    // Here the legacy document is itself what is being appended, not an element of a content
    // array. Template "four" refers to region "R", which the same document defines, so the
    // reference can be resolved.
    ASSERT_EQ(0, set.AppendFromString("{\"Version\": \"1.2\", \"ImageParameters\": {\"Name\": \"four\", "
                                      "\"RegionDefinitionNameArray\": [\"R\"]}, \"RegionDefinitionArray\": "
                                      "[{\"Name\": \"R\"}], \"FormatSpecificationArray\": [{\"Name\": \"G\"}]}",
                                      CM_KEEP_EXISTING, text))
        << text;
    // Three templates from the initialisation plus "four".
    EXPECT_EQ(4, set.GetTemplateCount());
    EXPECT_EQ(1u, set.GetRegionDefinitions().size());
    // This one is "G" from the appended document. "F" from the nested body is still absent,
    // otherwise the count would be 2.
    EXPECT_EQ(1u, set.GetFormatSpecifications().size());

    // Layout 2.0 reads GlobalParameter only while initialising; 3.0 always, even when the check fails.
    ASSERT_EQ(0, set.AppendFromString("{\"Version\": \"2.0\", \"GlobalParameter\": {\"Name\": \"g2\"}}",
                                      CM_KEEP_EXISTING, text));
    // The call before returned 0, so a caller gets no sign that its GlobalParameter section was
    // passed over.
    EXPECT_EQ("", set.GetGlobalParameter().GetName());
    ASSERT_EQ(0, set.AppendFromString("{\"Version\": \"3.0\", \"GlobalParameter\": {\"Name\": \"g3\"}}",
                                      CM_KEEP_EXISTING, text));
    EXPECT_EQ("g3", set.GetGlobalParameter().GetName());
}

// Follows references by name from two templates to one specification and one region. Template "qr"
// names both, while "code128" names only the region, so the two show what comes from the reference
// and what is filled in without it.
TEST(TemplateReader, NameReferencesExpandAndStayPerTemplate) {
    CParameterTemplateSet set;
    ASSERT_EQ("Successful.",
              Init(set, "{\"Version\": \"3.0\", "
                        "\"FormatSpecification\": {\"Name\": \"A\", \"BarcodeFormatIds\": [\"BF_QR_CODE\", "
                        "\"BF_CODE_128\"]},"
                        "\"RegionDefinition\": {\"Name\": \"R\", \"Right\": 50, \"Bottom\": 50},"
                        "\"ImageParameterContentArray\": ["
                        "{\"Name\": \"qr\", \"BarcodeFormatIds\": [\"BF_QR_CODE\"], \"ExpectedBarcodesCount\": 2, "
                        "\"RegionDefinitionNameArray\": [\"R\"], \"FormatSpecificationNameArray\": [\"A\"]},"
                        "{\"Name\": \"code128\", \"BarcodeFormatIds\": [\"BF_CODE_128\"], "
                        "\"RegionDefinitionNameArray\": [\"R\"]}]}"));
    const std::vector<CParameterTemplateSet::TemplateRef> t = set.GetTemplates();
    // Both templates must be there before t[0] and t[1] are used.
    ASSERT_EQ(2u, t.size());
    const std::vector<CFormatParameters>& fs = t[0]->GetFormatParametersList();
    ASSERT_EQ(2u, fs.size());
    // A specification covering several formats is split into one entry per format, named after the
    // specification and the format. "A" lists QR first, yet the CODE_128 entry comes first, so the
    // order in the document is not kept.
    EXPECT_EQ("A_BF_CODE_128", fs[0].GetName());
    EXPECT_EQ("A_BF_QR_CODE", fs[1].GetName());
    // The document says nothing about mirroring. The QR entry gets MM_BOTH by itself.
    EXPECT_EQ(MM_BOTH, fs[1].GetMirrorMode());
    // The second template names no specification and still ends up with 35 entries, against 2 for
    // the one that names "A".
    EXPECT_EQ(35u, t[1]->GetFormatParametersList().size());

    // Each template fills the open region values with its own; the shared region stays open.
    EXPECT_EQ(BF_QR_CODE, t[0]->GetRegionDefinitions().at(0).GetBarcodeFormatIds());
    // The region sets neither a count nor formats, so the 2 comes from template "qr".
    EXPECT_EQ(2, t[0]->GetRegionDefinitions().at(0).GetExpectedBarcodesCount());
    // The region also takes over the specification list of its template, here the two entries
    // split from "A". In the other template the same region gets 35.
    EXPECT_EQ(2u, t[0]->GetRegionDefinitions().at(0).GetFormatParametersList().size());
    EXPECT_EQ(BF_CODE_128, t[1]->GetRegionDefinitions().at(0).GetBarcodeFormatIds());
    EXPECT_EQ(35u, t[1]->GetRegionDefinitions().at(0).GetFormatParametersList().size());
    // The value -1 marks formats that are still open. If filling wrote into the shared region, the
    // QR value of the first template would be found there and the second could no longer supply
    // its own.
    EXPECT_EQ(-1, set.GetRegionDefinitions().at(0).GetBarcodeFormatIds());

    // The merged settings are resolved against the set's lists.
    const CImageParameters& m = set.MergedSettings();
    // Merging keeps the two entries split from "A" and does not take in the 35 entries of the
    // second template.
    EXPECT_EQ(2u, m.GetFormatParametersList().size());
    // Both templates name "R", but it appears once in the merged settings. Its formats are the
    // union of what the two templates ask for.
    ASSERT_EQ(1u, m.GetRegionDefinitions().size());
    EXPECT_EQ(BF_QR_CODE | BF_CODE_128, m.GetRegionDefinitions()[0].GetBarcodeFormatIds());
}

// Three calls fail at different points: a missing name while initialising, a duplicate name after
// earlier sections were accepted, and text that can't be parsed. The checks at the end must find
// the set exactly as the first line left it.
TEST(TemplateReader, FailedCallsLeaveTheSetAsItWas) {
    CParameterTemplateSet set;
    ASSERT_EQ("Successful.", Init(set, "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"Timeout\": 7}}"));
    std::string text;
    // A failed initialisation must not empty the set on its way, which the final checks on "a" and
    // its timeout would reveal.
    EXPECT_EQ(-10034, set.InitFromString("{\"Version\": \"3.0\", \"ImageParameter\": {}}", CM_KEEP_EXISTING, text));
    // The first two sections are accepted before the third fails: none of them may stay.
    EXPECT_EQ(-10035, set.AppendFromString("{\"Version\": \"3.0\", \"RegionDefinition\": {\"Name\": \"r\"}, "
                                           "\"ImageParameterContentArray\": [{\"Name\": \"b\"}, {\"Name\": \"a\"}]}",
                                           CM_REPLACE_EXISTING, text));
    EXPECT_EQ(-10030, set.AppendFromString("not json", CM_KEEP_EXISTING, text));
    // "b" was valid and read before the duplicate "a" was met, yet it must not appear.
    // CM_REPLACE_EXISTING does not make the repeated name acceptable either.
    EXPECT_EQ((std::vector<std::string>{"a"}), TemplateNames(set));
    // Region "r" was read ahead of the failing section and has to be withdrawn with it.
    EXPECT_TRUE(set.GetRegionDefinitions().empty());
    // The merged settings have to survive as well, not only the list of templates.
    EXPECT_EQ(7, set.MergedSettings().GetTimeout());
}

// The path is cut behind its last separator, and the separator stays, so a relative file name can
// be joined on directly. A backslash counts as a separator too. In the mixed path the cut falls at
// the later '/', and a bare file name yields an empty directory.
TEST(TemplateReader, TemplateDirectoryOfPaths) {
    EXPECT_EQ("/data/tpl/", CParameterTemplateParser::TemplateDirectoryOf("/data/tpl/a.json"));
    EXPECT_EQ("C:\\tpl\\", CParameterTemplateParser::TemplateDirectoryOf("C:\\tpl\\a.json"));
    EXPECT_EQ("a\\b/", CParameterTemplateParser::TemplateDirectoryOf("a\\b/c.json"));
    EXPECT_EQ("", CParameterTemplateParser::TemplateDirectoryOf("a.json"));
}

// ---------------------------------------------------------------------------
// Included template files, written into a scratch directory per test.

class TemplateIncludes : public ::testing::Test {
protected:
    // Gives each test a directory of its own, named after the test, so files such as a.json
    // written by several tests never mix. Nothing is removed when a test ends, so the cleaning has
    // to happen here.
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The trailing slash matters: file names are appended to m_dir as they are, and one test
        // compares it with the directory reported by the set.
        m_dir = std::string(KORVATH_TEST_TMP) + "/includes-" + info->name() + "/";
        // mkdir creates one level only, so the parent comes first. The result is not checked,
        // because the call also fails when the directory is already there.
        mkdir(KORVATH_TEST_TMP, 0777);
        // Leftovers of an earlier run must go before the tests start, as symlink and mkfifo fail
        // when their target name already exists.
        std::system(("rm -rf '" + m_dir + "'").c_str());
        mkdir(m_dir.c_str(), 0777);
    }
    // Creates the file or replaces its content, which lets a loop reuse doc.json. The temporary
    // stream is closed at the end of the statement, so the text is on disk before a reader opens
    // the file. Binary mode keeps line ends unchanged.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir + name, std::ios::binary) << text;
    }
    // Builds a document that includes other files and also holds one template of its own. The
    // files argument is raw JSON, with quotes and commas supplied by the caller, for example
    // "\"b.json\", \"c.json\"". An empty string gives an empty array.
    static std::string Including(const std::string& version, const std::string& files, const std::string& name) {
        return "{\"Version\": \"" + version + "\", \"ImageParameterFileArray\": [" + files +
               "], \"ImageParameter\": {\"Name\": \"" + name + "\"}}";
    }
    // Unlike Init, this returns the code and passes the text out through its argument, so that a
    // test can print the text when the code is wrong.
    int InitFile(CParameterTemplateSet& set, const std::string& name, std::string& text) {
        return set.InitFromFile(m_dir + name, CM_KEEP_EXISTING, text);
    }
    std::string m_dir;
};

// The include is written as plain "b.json", which can be found only if it is looked up next to
// a.json and not in the working directory of the test.
TEST_F(TemplateIncludes, RelativeNamesAreReadFromTheTemplateDirectory) {
    Write("a.json", Including("3.0", "\"b.json\"", "a"));
    Write("b.json", "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"b\"}}");
    CParameterTemplateSet set;
    std::string text;
    ASSERT_EQ(0, InitFile(set, "a.json", text)) << text;
    // Included files are read before the template of the document that includes them, so "b"
    // precedes "a".
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), TemplateNames(set));
    EXPECT_EQ(m_dir, set.GetTemplateDirectory());

    // A later call of the same reader that includes b.json again skips it; the directory stays.
    EXPECT_EQ(-10037, set.AppendFromString(Including("3.0", "\"b.json\"", "c"), CM_KEEP_EXISTING, text));
    // The refusal of a repeated file carries no path, unlike the unresolved names in the tables,
    // which use the same code.
    EXPECT_EQ("The name reference is invalid.", text);
}

// Covers a file that includes itself, two that include each other, and one reached under other
// names. Following these without a check would never end. A repeat is recognised by the file and
// not by how its name is spelled, and it makes the call fail with -10037.
TEST_F(TemplateIncludes, CyclesAndAliasesAreReadOnce) {
    Write("self.json", Including("3.0", "\"self.json\"", "self"));
    Write("a.json", Including("2.0", "\"b.json\"", "a"));
    Write("b.json", Including("2.0", "\"a.json\"", "b"));
    // c.json meets itself twice, through a detour over a subdirectory and through a symbolic link.
    // d.json is an ordinary include beside them.
    Write("c.json", Including("3.0", "\"sub/../c.json\", \"link.json\", \"d.json\"", "c"));
    Write("d.json", "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"d\"}}");
    // The directory has to exist, even though it stays empty, or "sub/../c.json" could not be
    // resolved.
    mkdir((m_dir + "sub").c_str(), 0777);
    ASSERT_EQ(0, symlink((m_dir + "c.json").c_str(), (m_dir + "link.json").c_str()));
    struct Case {
        const char* File;
        std::vector<std::string> Read;
    };
    const Case cases[] = {{"self.json", {"self"}}, {"a.json", {"b", "a"}}, {"c.json", {"d", "c"}}};
    for (const Case& c : cases) {
        CParameterTemplateSet set;
        std::string text;
        EXPECT_EQ(-10037, InitFile(set, c.File, text)) << c.File;
        EXPECT_EQ("The name reference is invalid.", text) << c.File;
        // Initialising fails on the repeat, but the reading itself went through once.
        CParameterTemplateSet live;
        // Starts from an empty but initialised set, so that the append below is judged by itself.
        ASSERT_EQ(0, live.InitFromString("{}", CM_KEEP_EXISTING, text));
        EXPECT_EQ(-10037, live.AppendFromFile(m_dir + c.File, CM_KEEP_EXISTING, text)) << c.File;
        // The failed append leaves nothing behind, not even d.json's template, which is valid on
        // its own.
        EXPECT_EQ(0, live.GetTemplateCount());
    }
}

// A directory, a pipe, a missing file and an array element that isn't a string all end in the same
// -10005, with the path pointing at the array element.
TEST_F(TemplateIncludes, OnlyRegularFilesAreRead) {
    mkdir((m_dir + "dir.json").c_str(), 0777);
    // Opening a pipe for reading normally waits for a writer, and none exists here. A reader that
    // opened it without looking at the file type first would hang the test instead of failing it.
    ASSERT_EQ(0, mkfifo((m_dir + "fifo.json").c_str(), 0666));
    struct Case {
        const char* Doc;
        int Code;
        std::string Text;
    };
    const Case cases[] = {
        {"{\"Version\": \"3.0\", \"ImageParameterFileArray\": [\"dir.json\"]}", -10005,
         "The file is not found-ImageParameterFileArray[0]"},
        {"{\"Version\": \"3.0\", \"ImageParameterFileArray\": [\"fifo.json\"]}", -10005,
         "The file is not found-ImageParameterFileArray[0]"},
        {"{\"Version\": \"2.0\", \"ImageParameterFileArray\": [\"missing.json\"]}", -10005,
         "The file is not found-ImageParameterFileArray[0]"},
        {"{\"Version\": \"3.0\", \"ImageParameterFileArray\": [true]}", -10005,
         "The file is not found-ImageParameterFileArray[0]"},
    };
    for (const Case& c : cases) {
        Write("doc.json", c.Doc);
        CParameterTemplateSet set;
        std::string text;
        EXPECT_EQ(c.Code, InitFile(set, "doc.json", text)) << c.Doc;
        EXPECT_EQ(c.Text, text) << c.Doc;
    }
    CParameterTemplateSet set;
    std::string text;
    // Now the special file is the document itself. No array element named it, so the text carries
    // no path.
    EXPECT_EQ(-10005, InitFile(set, "fifo.json", text));
    EXPECT_EQ("The file is not found.", text);
    EXPECT_EQ(-10005, InitFile(set, "dir.json", text));
}

// Shows how a failure inside an included file is passed outwards. Layout 2.0 names only the array
// element, while 3.0 adds the inner path and the parser report. With ImageParameterFileArray the
// code becomes -10030 even when the inner cause is a missing name, whereas ParameterTemplateArray
// passes on the original -10034.
TEST_F(TemplateIncludes, BadIncludedFilesFailTheIncludingDocument) {
    // The text is 12 characters long and stops where a value is due, so the parser reports column
    // 13.
    Write("bad.json", "{\"Version\": ");
    Write("badname.json", "{\"Version\": \"3.0\", \"ImageParameter\": {}}");
    struct Case {
        std::string Doc;
        int Code;
        std::string Text;
    };
    const Case cases[] = {
        {Including("2.0", "\"bad.json\"", "x"), -10030, "Failed to parse json string-ImageParameterFileArray[0]"},
        {Including("3.0", "\"bad.json\"", "x"), -10030,
         "Failed to parse json string-ImageParameterFileArray[0].Template:* Line 1, Column 13\n"
         "  Syntax error: value, object or array expected.\n"},
        {Including("3.0", "\"badname.json\"", "x"), -10030,
         "Failed to parse json string-ImageParameterFileArray[0].ImageParameter.Name"},
        {"{\"Version\": \"1.0\", \"ParameterTemplateArray\": [\"badname.json\"]}", -10034,
         "The mandatory key \"Name\" is missing-ParameterTemplateArray[0]"},
        // Templates resolve their names against their own document only.
        {"{\"Version\": \"3.0\", \"ImageParameterFileArray\": [\"f.json\"], \"ImageParameter\": {\"Name\": \"x\", "
         "\"FormatSpecificationNameArray\": [\"F\"]}}",
         -10037, "The name reference is invalid-ImageParameters.FormatSpecificationNameArray[0]"},
    };
    // Has to exist before the loop reaches the last case. It is valid on its own, so that case can
    // fail only on looking up "F".
    Write("f.json", "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"F\"}}");
    for (const Case& c : cases) {
        Write("doc.json", c.Doc);
        CParameterTemplateSet set;
        std::string text;
        EXPECT_EQ(c.Code, InitFile(set, "doc.json", text)) << c.Doc;
        EXPECT_EQ(c.Text, text) << c.Doc;
    }
}

// A 1.0 document lists whole template files instead of holding templates. The listed files may use
// different layouts, here 1.1 and 3.0, although a 1.1 document can't initialise a set directly.
TEST_F(TemplateIncludes, TemplateArrayListsFilesOnce) {
    Write("x.json", "{\"Version\": \"1.1\", \"ImageParameters\": {\"Name\": \"x\"}}");
    Write("y.json", "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"y\"}}");
    Write("list.json", "{\"Version\": \"1.0\", \"ParameterTemplateArray\": [\"x.json\", \"y.json\"], "
                       "\"GlobalParameter\": {\"Name\": \"g\"}}");
    // "./x.json" is another spelling of x.json, so the list names one file twice.
    Write("twice.json", "{\"Version\": \"1.0\", \"ParameterTemplateArray\": [\"x.json\", \"./x.json\"]}");
    CParameterTemplateSet set;
    std::string text;
    ASSERT_EQ(0, InitFile(set, "list.json", text)) << text;
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), TemplateNames(set));
    EXPECT_EQ("g", set.GetGlobalParameter().GetName());
    // The set records the listed files with the template directory put in front, not as they are
    // written in the document.
    EXPECT_EQ((std::vector<std::string>{m_dir + "x.json", m_dir + "y.json"}), set.GetParameterTemplateArray());
    EXPECT_EQ(-10037, InitFile(set, "twice.json", text));
    // The failed second call leaves "x" and "y" from the first one in place.
    EXPECT_EQ(2, set.GetTemplateCount());
}

// Builds a chain in which each file includes the next. All the files are different, so the rule
// against repeats never applies and only the depth limit can stop the reading.
TEST_F(TemplateIncludes, NestingDepthIsBounded) {
    // A few files more than the limit, so that the chain surely passes it. With a limit of 3 there
    // would be seven files, n0.json to n6.json.
    const int files = CParameterTemplateParser::kMaxIncludeDepth + 4;
    for (int i = 0; i < files; ++i) {
        // The last file gets an empty list, so the chain ends properly and no missing file can be
        // the cause of the failure.
        const std::string next = i + 1 < files ? "\"n" + std::to_string(i + 1) + ".json\"" : "";
        Write("n" + std::to_string(i) + ".json", Including("3.0", next, "t" + std::to_string(i)));
    }
    CParameterTemplateSet set;
    std::string text;
    EXPECT_EQ(-10030, InitFile(set, "n0.json", text));
    // Each level puts its own array element into the path, so the full text grows with the limit.
    // Checking only the first two levels keeps the test valid when the limit changes.
    EXPECT_EQ(0u, text.find("Failed to parse json string-ImageParameterFileArray[0].ImageParameterFileArray[0]"));
}
