/*
 * Checks the text that a CParameterTemplateSet writes for a template, both as a string and as a
 * file. The string tests feed JSON documents from one shared array through InitFromString, write
 * them with OutputToString, and then either compare the result with what a second reading writes
 * or search it for fragments. A set that has read nothing is compared byte for byte with a stored
 * golden text. The file test prepares its own scratch directory and looks at return codes, file
 * content and what remains in the directory afterwards. Two macros supply the data and scratch
 * directories and have to be defined by the build.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "params/PublicEnums.h"
#include "params/TemplateSet.h"

namespace {

// Binary mode keeps line ends as stored, so comparisons are byte for byte. A path that cannot be
// opened yields an empty string and no error, so a caller that depends on the file has to check
// for that.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A non-zero return code is recorded as a failure of the running test, but execution goes on and
// the text is still returned, so one failed write may also show up in the caller's comparison.
std::string Output(const CParameterTemplateSet& set, const char* name) {
    std::string text;
    EXPECT_EQ(0, set.OutputToString(text, name));
    return text;
}

// Templates whose written form must read back and write again unchanged.
const char* const kRoundTripTemplates[] = {
    // Format specifications of the template and of a region, ranges, margins and partition modes.
    R"json({"Version": "3.0",
        "FormatSpecificationArray": [
          {"Name": "A", "BarcodeFormatIds": ["BF_QR_CODE", "BF_CODE_128"], "MirrorMode": "MM_NORMAL",
           "BarcodeAngleRangeArray": [{"MinValue": 10, "MaxValue": 350}], "ModuleSizeRangeArray": [{"MinValue": 2}],
           "BarcodeZoneBarCountRangeArray": [{"MinValue": 3, "MaxValue": 9}], "PartitionModes": ["PM_ALIGNMENT_PARTITION"],
           "PatchCodeSearchingMargins": {"Left": 60, "MeasuredByPercentage": 0},
           "BarcodeComplementModes": [{"Mode": "BCM_GENERAL", "LibraryFileName": "fslib", "LibraryParameters": "q"}],
           "DeformationResistingModes": ["DRM_GENERAL(7)"]},
          {"Name": "B", "BarcodeFormatIds": ["BF_DATAMATRIX"], "BarcodeFormatIds_2": ["BF2_DOTCODE"]}],
        "RegionDefinitionArray": [
          {"Name": "R1", "Right": 50, "Bottom": 50, "MeasuredByPercentage": 1, "FormatSpecificationNameArray": ["B"]},
          {"Name": "R2", "Left": 50, "Right": 100, "Bottom": 100, "MeasuredByPercentage": 1}],
        "ImageParameter": {"Name": "T", "FormatSpecificationNameArray": ["A"],
                           "RegionDefinitionNameArray": ["R1", "R2"]}})json",
    // DPM and DotCode completions must not grow on every reading.
    R"json({"Version": "3.0", "ImageParameter": {"Name": "T", "BarcodeFormatIds_2": ["BF2_DOTCODE"],
        "DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL", "LibraryFileName": "dpm"}]}})json",
    // Plug-in names, predetection lists, nested deformation modes and single modes.
    R"json({"Version": "3.0", "ImageParameter": {"Name": "T", "Pages": "1,3,5", "Description": "d",
        "IntermediateResultTypes": ["IRT_BINARIZED_IMAGE", "IRT_CONTOUR"],
        "LocalizationModes": [{"Mode": "LM_CONNECTED_BLOCKS", "LibraryFileName": "plug", "LibraryParameters": "p"},
                              {"Mode": "LM_CENTRE", "ModuleSize": 4}, "LM_STATISTICS_POSTAL_CODE"],
        "BarcodeColourModes": [{"Mode": "BICM_LIGHT_ON_DARK", "LibraryFileName": "colour"}],
        "ColourConversionModes": [{"Mode": "CICM_GENERAL", "RedChannelWeight": 500, "LibraryFileName": "conv"}],
        "RegionPredetectionModes": [{"Mode": "RPM_GENERAL_RGB_CONTRAST",
            "RelativeBarcodeRegions": "[0,0,50,50,1];[50,0,100,50,1]", "HeightRange": "[10,200]",
            "LibraryFileName": "pre"}],
        "ImagePreprocessingModes": [{"Mode": "IPM_MORPHOLOGY", "MorphOperation": "Open", "MorphShape": "Cross"}],
        "DeformationResistingModes": [{"Mode": "DRM_BROAD_WARP", "Level": 3,
            "BinarizationMode": {"Mode": "BM_THRESHOLD", "BinarizationThreshold": 90, "MorphOperation": "Erode"},
            "GrayscaleEnhancementMode": {"Mode": "GEM_SHARPEN_SMOOTH", "SharpenBlockSizeX": 3,
                                         "SmoothBlockSizeX": 5, "SmoothBlockSizeY": 5}}],
        "IntermediateResultSavingMode": {"Mode": "IRSM_FILESYSTEM", "FolderPath": "out", "RecordsetSizeOfLatestImages": 4},
        "TextAssistedCorrectionMode": {"Mode": "TACM_VERIFYING", "TopTextPercentageSize": 12},
        "PDFReadingMode": {"Mode": "PDFRM_RASTER", "LibraryFileName": "pdf"}}})json",
    // One region takes the template's name.
    R"json({"Version": "3.0", "RegionDefinition": {"Name": "R", "Top": 10, "Bottom": 20, "Right": 30},
        "ImageParameter": {"Name": "T", "RegionDefinitionNameArray": ["R"], "ExpectedBarcodesCount": 3}})json",
};

}  // namespace

TEST(TemplateWriter, DefaultSettingsMatchTheGoldenText) {
    const std::string golden = ReadFile(std::string(KORVATH_TEST_DATA) + "/templates/default-settings-v3.json");
    // Stopping on an empty golden text tells a wrong data path apart from a real difference in the
    // output.
    ASSERT_FALSE(golden.empty());
    CParameterTemplateSet set;
    // A null name and an empty name have to give the same text, so both are held against the one
    // golden file.
    EXPECT_EQ(golden, Output(set, nullptr));
    EXPECT_EQ(golden, Output(set, ""));
}

TEST(TemplateWriter, WrittenTemplatesReadBackUnchanged) {
    for (const char* doc : kRoundTripTemplates) {
        CParameterTemplateSet set;
        std::string text;
        ASSERT_EQ(0, set.InitFromString(doc, CM_KEEP_EXISTING, text)) << text << "\n" << doc;
        // The baseline is the first written form and not the document itself, because writing
        // changes names: specification A of the first document, for instance, comes out as
        // A_BF_QR_CODE.
        const std::string first = Output(set, "T");
        // Each pass reads the same baseline into a fresh set, so nothing carried over from an
        // earlier set can cause or hide a difference.
        for (int pass = 0; pass < 2; ++pass) {
            CParameterTemplateSet again;
            ASSERT_EQ(0, again.InitFromString(first, CM_KEEP_EXISTING, text)) << text << "\n" << first;
            EXPECT_EQ(first, Output(again, "T")) << doc;
        }
    }
}

TEST(TemplateWriter, WrittenFormsOfSectionsAndModes) {
    struct Case {
        // Index into kRoundTripTemplates; inserting or reordering documents there shifts what
        // these cases test.
        int Doc;
        std::vector<std::string> Contains;
        std::vector<std::string> Lacks;
    };
    // In document 0 region R1 refers to specification B, which has one format in each of the two
    // format groups. B is therefore written per format, and the region's list must name both
    // B_BF_DATAMATRIX and B_BF2_DOTCODE. The maximum 2147483647 stands nowhere in the input, whose
    // module size range gives a minimum only.
    const Case cases[] = {
        {0,
         {"\"FormatSpecificationArray\"", "\"Name\" : \"A_BF_QR_CODE\"", "\"Name\" : \"B_BF_DATAMATRIX\"",
          "\"FormatSpecificationNameArray\" : [ \"B_BF_DATAMATRIX\", \"B_BF2_DOTCODE\" ]",
          "\"RegionDefinitionNameArray\" : [ \"R1\", \"R2\" ]", "\"PartitionModes\" : [ \"PM_ALIGNMENT_PARTITION\" ]",
          "\"MaxValue\" : 350", "\"MaxValue\" : 2147483647", "\"LibraryFileName\" : \"fslib\"", "\"Left\" : 60"},
         {"\"GlobalParameter\"", "\"RegionDefinition\" :"}},
        {1, {"\"ThresholdCompensation\" : 15", "\"Mode\" : \"LM_STATISTICS_MARKS\"", "\"LibraryFileName\" : \"dpm\""}, {}},
        {2,
         {"\"Pages\" : \"1,3,5\"", "\"LibraryFileName\" : \"plug\"", "\"LibraryFileName\" : \"colour\"",
          "\"LibraryFileName\" : \"conv\"", "\"LibraryFileName\" : \"pre\"", "\"LibraryFileName\" : \"pdf\"",
          "\"RelativeBarcodeRegions\" : \"[0,0,50,50,1];[50,0,100,50,1]\"", "\"HeightRange\" : \"[10,200]\"",
          "\"MorphOperation\" : \"Open\"", "\"BinarizationThreshold\" : 90", "\"SharpenBlockSizeX\" : 3",
          "\"SmoothBlockSizeX\" : 5", "\"FolderPath\" : \"out\"", "\"TopTextPercentageSize\" : 12"},
         {"\"ThreshValueCoefficient\"", "-1000000"}},
        {3,
         {"\"RegionDefinition\" : {", "\"RegionDefinitionNameArray\" : [ \"T\" ]", "\"ExpectedBarcodesCount\" : 3"},
         {"\"Name\" : \"R\""}},
    };
    for (const Case& c : cases) {
        CParameterTemplateSet set;
        std::string text;
        ASSERT_EQ(0, set.InitFromString(kRoundTripTemplates[c.Doc], CM_KEEP_EXISTING, text)) << text;
        const std::string out = Output(set, "T");
        // These are plain substring searches, so the spaces around colons and brackets count. If
        // the writer's spacing changes, the Lacks texts have to change too, or they would pass
        // without testing anything.
        for (const std::string& s : c.Contains) EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
        for (const std::string& s : c.Lacks) EXPECT_EQ(std::string::npos, out.find(s)) << s << "\n" << out;
    }
}

TEST(TemplateWriter, FilesAreWrittenWholeOrNotAtAll) {
    const std::string dir = std::string(KORVATH_TEST_TMP) + "/writer/";
    // mkdir makes one level only, so the outer directory comes first; its result is ignored
    // because the directory may already exist. The inner one is removed and made again, since
    // leftovers of an earlier run would spoil the listing at the end.
    mkdir(KORVATH_TEST_TMP, 0777);
    std::system(("rm -rf '" + dir + "'").c_str());
    mkdir(dir.c_str(), 0777);
    CParameterTemplateSet set;
    const std::string expected = Output(set, "S");

    {
        // The temporary stream is closed at the end of this statement, so the old text is in the
        // file before OutputToFile has to replace it.
        std::ofstream(dir + "out.json") << "old content that is longer than nothing";
    }
    EXPECT_EQ(0, set.OutputToFile(dir + "out.json", "S"));
    EXPECT_EQ(expected, ReadFile(dir + "out.json"));

    // Three destinations that cannot be written, a missing parent directory, an existing directory
    // and an empty path, must all give the same error code.
    EXPECT_EQ(-10000, set.OutputToFile(dir + "missing/out.json", "S"));
    mkdir((dir + "adir").c_str(), 0777);
    EXPECT_EQ(-10000, set.OutputToFile(dir + "adir", "S"));
    EXPECT_EQ(-10000, set.OutputToFile("", "S"));

    // Nothing but the written file and the directory is left behind.
    std::vector<std::string> entries;
    // If the directory cannot be opened, entries stays empty and the final comparison fails.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') entries.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, so the names are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ((std::vector<std::string>{"adir", "out.json"}), entries);
}
