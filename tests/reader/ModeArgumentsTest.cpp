// Single mode arguments: name lookups, value texts, every modes key, the refusals with
// their messages, and the buffers of both calls.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SettingsTestReader.h"

using settingstest::CurrentSettings;
using settingstest::ReadArgument;
using settingstest::SettingsReader;

namespace {

// The mode value with only the sign bit set, used by the cases named "on reverse" and by the
// complement library case.
constexpr int32_t kRev = INT32_MIN;
using Prep = std::function<void(tagPublicRuntimeSettings&)>;

// Overwrites eight 32-bit entries, 32 bytes, starting at a byte offset within the record. Unused
// entries become 0, so no default mode stays behind the given ones: {2, 4} is stored as 2, 4, 0,
// 0, 0, 0, 0, 0. Values after the eighth would be dropped by the resize. The offset must point at
// a list with room for eight entries.
void PutModes(tagPublicRuntimeSettings& s, size_t offset, std::vector<int32_t> values) {
    values.resize(8, 0);
    std::memcpy(reinterpret_cast<char*>(&s) + offset, values.data(), values.size() * sizeof(int32_t));
}

// Byte offset of a list that sits directly in the settings record.
#define RS_OFFSET(field) offsetof(tagPublicRuntimeSettings, field)
// Lists inside the nested furtherModes record need both offsets added, because PutModes counts
// from the start of the outer record.
#define FM_OFFSET(field) (offsetof(tagPublicRuntimeSettings, furtherModes) + offsetof(tagFurtherModes, field))
// A setup that puts these mode values into one list of the record.
#define MODES(offset, ...) [](tagPublicRuntimeSettings& s) { PutModes(s, offset, {__VA_ARGS__}); }

// A reader whose current template went through the setup.
void Prepare(SettingsReader& reader, const Prep& setup) {
    // An empty setup leaves the reader on its default template, which is what a nullptr in the
    // case tables means.
    if (!setup) return;
    // Starting from the current settings keeps every field the setup does not touch at its present
    // value.
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    setup(s);
    char text[128] = {0};
    // The update must be accepted before an argument is tried; otherwise the case would run
    // against the wrong modes. The reader's own message is printed when it is not.
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s, text, sizeof(text)), 0) << text;
}

// An empty text gives the default, here 5, and spaces around the number or after its sign are
// ignored, but a tab is not. A refused text gives false and -999. Since "-999" is also a valid
// number, only the returned flag tells the two apart. The lowest accepted range is not symmetric
// with the type: "2147483647" is taken, "-2147483648" is refused.
TEST(ModeArgumentValue, ReadsWholeIntegersOnly) {
    const struct {
        const char* Text;
        bool Ok;
        int32_t Value;
    } cases[] = {
        {"", true, 5},          {"  42  ", true, 42},    {"-7", true, -7},          {" -7 ", true, -7},
        {"- 7", true, -7},      {"--7", true, 7},        {"+7", true, 7},           {"007", true, 7},
        {"-999", true, -999},   {"2147483647", true, 2147483647},
        {"4 2", false, -999},   {"42abc", false, -999},  {"0x2A", false, -999},     {"99999999999", false, -999},
        {"-2147483648", false, -999},                    {"1e3", false, -999},      {"4.0", false, -999},
        {"abc", false, -999},   {"   ", false, -999},    {"7\t", false, -999},      {"-", false, -999},
    };
    for (const auto& c : cases) {
        // 123 is expected by no case, so a call that left the output unwritten would fail the
        // value check.
        int32_t v = 123;
        EXPECT_EQ(velorin::qtx::ParseArgumentValue(c.Text, 5, v), c.Ok) << "'" << c.Text << "'";
        // The output is checked for refused texts too: it must be -999, not the default and not
        // the part read before the bad character, as in "42abc".
        EXPECT_EQ(v, c.Value) << "'" << c.Text << "'";
    }
}

// One accepted SetModeArgument call, together with the modes it needs in place first.
struct SetCase {
    const char* Name;
    // Puts a mode that has the argument into the list; nullptr when the default template already
    // has one at that index.
    Prep Prepare;
    const char* Key;
    // Position in the modes list. Keys that hold a single mode rather than a list accept any
    // number here, which the cases with -5, 1000, 7 and -1 rely on.
    int Index;
    const char* Argument;
    const char* Value;
    const char* ReadBack;  // what GetModeArgument gives afterwards (same key, index, argument)
};

// Covers how values are stored as well as which are taken. An empty value restores a number's
// default (LightReflection reads back as "1", ConfidenceThreshold as "60") but empties a list or a
// library name. Names are matched without regard to case and come back in their own spelling, so
// "eRoDe" reads as "Erode". Lists lose their spaces, and an empty number in them becomes 0.
TEST(ModeArguments, EveryModesKeyStoresAndReadsBack) {
    // The longest folder path accepted; the refusal test uses one character more. It is a named
    // variable because the table keeps only its c_str() pointer, which must stay valid until the
    // loop ends.
    const std::string folder479(479, 'f');
    const std::vector<SetCase> cases = {
        {"dpm library", MODES(FM_OFFSET(dpmCodeReadingModes), 2), "DPMCodeReadingModes", 0, "LibraryFileName",
         "dpm.so", "dpm.so"},
        {"complement library", MODES(FM_OFFSET(barcodeComplementModes), kRev), "BarcodeComplementModes", 0,
         "LibraryParameters", "a b;c", "a b;c"},
        {"light reflection", nullptr, "BarcodeColourModes", 0, "LightReflection", "0", "0"},
        {"light reflection default", nullptr, "BarcodeColourModes", 0, "LightReflection", "", "1"},
        {"case-insensitive names", nullptr, "binarizationmodes", 0, "blocksizex", "1000", "1000"},
        {"upper-case key", nullptr, "BINARIZATIONMODES", 0, "BlockSizeY", "12", "12"},
        {"block size default", nullptr, "BinarizationModes", 0, "BlockSizeX", "", "0"},
        {"fill vacancy", nullptr, "BinarizationModes", 0, "EnableFillBinaryVacancy", "0", "0"},
        {"threshold compensation", nullptr, "BinarizationModes", 0, "ThresholdCompensation", "-255", "-255"},
        {"preprocessing index", MODES(RS_OFFSET(binarizationModes), 4), "BinarizationModes", 0,
         "ImagePreprocessingModesIndex", "3", "3"},
        {"binarization threshold", MODES(RS_OFFSET(binarizationModes), 2, 4), "BinarizationModes", 1,
         "BinarizationThreshold", "128", "128"},
        {"binarization library on reverse", MODES(RS_OFFSET(binarizationModes), kRev), "BinarizationModes", 0,
         "LibraryFileName", "bin.so", "bin.so"},
        {"clustering sensitivity", MODES(FM_OFFSET(colourClusteringModes), 2), "ColourClusteringModes", 0,
         "Sensitivity", "9", "9"},
        {"conversion weight", nullptr, "ColourConversionModes", 0, "RedChannelWeight", "1000", "1000"},
        {"gray equalize", MODES(FM_OFFSET(imagePreprocessingModes), 4), "ImagePreprocessingModes", 0, "Sensitivity",
         "1", "1"},
        {"sharpen", MODES(FM_OFFSET(imagePreprocessingModes), 16), "ImagePreprocessingModes", 0, "SharpenBlockSizeY",
         "7", "7"},
        {"smooth", MODES(FM_OFFSET(imagePreprocessingModes), 8), "ImagePreprocessingModes", 0, "SmoothBlockSizeX",
         "1000", "1000"},
        {"morph operation by name", MODES(FM_OFFSET(imagePreprocessingModes), 32), "ImagePreprocessingModes", 0,
         "MorphOperation", "eRoDe", "Erode"},
        {"morph operation with spaces", MODES(FM_OFFSET(imagePreprocessingModes), 32), "ImagePreprocessingModes", 0,
         "MorphOperation", "  Open ", "Open"},
        {"morph shape", MODES(FM_OFFSET(imagePreprocessingModes), 32), "ImagePreprocessingModes", 0, "MorphShape",
         "ellipse", "Ellipse"},
        {"kernel size", MODES(FM_OFFSET(imagePreprocessingModes), 32), "ImagePreprocessingModes", 0,
         "MorphOperationKernelSizeY", "5", "5"},
        {"scan stride", nullptr, "LocalizationModes", 1, "ScanStride", "2147483647", "2147483647"},
        {"scan direction", MODES(RS_OFFSET(localizationModes), 256), "LocalizationModes", 0, "ScanDirection", "2",
         "2"},
        {"one-d stacked", nullptr, "LocalizationModes", 1, "IsOneDStacked", "1", "1"},
        {"centre module size", MODES(RS_OFFSET(localizationModes), 128), "LocalizationModes", 0, "ModuleSize", "9",
         "9"},
        {"confidence default", MODES(RS_OFFSET(localizationModes), 256), "LocalizationModes", 0,
         "ConfidenceThreshold", "", "60"},
        {"localisation library on reverse", MODES(RS_OFFSET(localizationModes), kRev), "LocalizationModes", 0,
         "LibraryFileName", "loc.so", "loc.so"},
        {"deformation level", MODES(FM_OFFSET(deformationResistingModes), 16), "DeformationResistingModes", 0, "Level",
         "9", "9"},
        {"text percentage, any index", nullptr, "TextAssistedCorrectionMode", -5, "TopTextPercentageSize", "255",
         "255"},
        {"text library", nullptr, "TextAssistedCorrectionMode", 1000, "LibraryParameters", "p", "p"},
        {"texture sensitivity", nullptr, "TextureDetectionModes", 0, "Sensitivity", "1", "1"},
        {"text filter dimension", nullptr, "TextFilterModes", 0, "MinImageDimension", "65536", "65536"},
        {"text filter sensitivity", nullptr, "TextFilterModes", 0, "Sensitivity", "9", "9"},
        {"two regions", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0,
         "RelativeBarcodeRegions", "[0,0,100,100,-1];[10,10,50,50,0]", "[0,0,100,100,-1];[10,10,50,50,0]"},
        {"regions with spaces", MODES(FM_OFFSET(regionPredetectionModes), 4), "RegionPredetectionModes", 0,
         "RelativeBarcodeRegions", "[ -10000 , 0,10000,5, 3 ]", "[-10000,0,10000,5,3]"},
        {"empty numbers are zero", MODES(FM_OFFSET(regionPredetectionModes), 4), "RegionPredetectionModes", 0,
         "RelativeBarcodeRegions", "[,,,,]", "[0,0,0,0,0]"},
        {"empty list", MODES(FM_OFFSET(regionPredetectionModes), 4), "RegionPredetectionModes", 0,
         "RelativeBarcodeRegions", "", ""},
        {"rgb colours", MODES(FM_OFFSET(regionPredetectionModes), 4), "RegionPredetectionModes", 0,
         "ForeAndBackgroundColours", "[0,255,10]", "[0,255,10]"},
        {"hsv colours", MODES(FM_OFFSET(regionPredetectionModes), 16), "RegionPredetectionModes", 0,
         "ForeAndBackgroundColours", "[300,0,10];[-1,0,0]", "[300,0,10];[-1,0,0]"},
        {"aspect ratio kept as given", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0,
         "AspectRatioRange", "[50,10]", "[50,10]"},
        {"height range", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0, "HeightRange",
         "[1,99999]", "[1,99999]"},
        {"width range emptied", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0,
         "WidthRange", "", ""},
        {"accurate boundary", MODES(FM_OFFSET(regionPredetectionModes), 16), "RegionPredetectionModes", 0,
         "FindAccurateBoundary", " 1 ", "1"},
        {"block size", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0,
         "SpatialIndexBlockSize", "32", "32"},
        {"predetection dimension", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0,
         "MinImageDimension", "16384", "16384"},
        {"predetection library", nullptr, "RegionPredetectionModes", 0, "LibraryFileName", "rpm.so", "rpm.so"},
        {"grayscale library", nullptr, "GrayscaleTransformationModes", 0, "LibraryParameters", "", ""},
        {"folder of 479 bytes", [](tagPublicRuntimeSettings& s) { s.intermediateResultSavingMode = 2; },
         "IntermediateResultSavingMode", 7, "FolderPath", folder479.c_str(), folder479.c_str()},
        {"recordset size", [](tagPublicRuntimeSettings& s) { s.intermediateResultSavingMode = 4; },
         "IntermediateResultSavingMode", -1, "RecordsetSizeOfLatestImages", "3", "3"},
        {"module size threshold default", MODES(RS_OFFSET(scaleUpModes), 2), "ScaleUpModes", 0, "ModuleSizeThreshold",
         "", "2"},
        {"acute angle", MODES(RS_OFFSET(scaleUpModes), 4), "ScaleUpModes", 0, "AcuteAngleWithXThreshold", "90", "90"},
        {"target module size", MODES(RS_OFFSET(scaleUpModes), 4), "ScaleUpModes", 0, "TargetModuleSize", "10", "10"},
        {"text region edge", MODES(FM_OFFSET(accompanyingTextRecognitionModes), 1),
         "AccompanyingTextRecognitionModes", 0, "RegionRight", "10000", "10000"},
        {"text region of -999 written as a number", MODES(FM_OFFSET(accompanyingTextRecognitionModes), 1),
         "AccompanyingTextRecognitionModes", 0, "RegionTop", "-999", "-999"},
        {"pdf library", [](tagPublicRuntimeSettings& s) { s.pdfReadingMode = 2; }, "PDFReadingMode", 3,
         "LibraryFileName", "pdf.so", "pdf.so"},
        {"deblur library", [](tagPublicRuntimeSettings& s) {
             // Clears 40 bytes, more than the 32 that PutModes writes, so that no default deblur
             // mode within them is left after the one set next.
             std::memset(reinterpret_cast<char*>(&s) + RS_OFFSET(deblurModes), 0, 40);
             s.deblurModes[0] = 64;
         },
         "DeblurModes", 0, "LibraryFileName", "deblur.so", "deblur.so"},
    };
    // A new reader for each case keeps the modes and arguments set by one case from reaching the
    // next.
    for (const SetCase& c : cases) {
        SettingsReader reader;
        Prepare(reader, c.Prepare);
        char message[128] = {0};
        EXPECT_EQ(reader.SetModeArgument(c.Key, c.Index, c.Argument, c.Value, message, sizeof(message)), 0)
            << c.Name << ": " << message;
        // A successful call writes a message too, so callers cannot take a non-empty text as a
        // sign of failure.
        EXPECT_STREQ(message, "Successful.") << c.Name;
        // The expected text is the stored form, which may differ from the one given: " 1 " reads
        // back as "1" and "[ -10000 , 0,10000,5, 3 ]" as "[-10000,0,10000,5,3]".
        EXPECT_EQ(ReadArgument(reader, c.Key, c.Index, c.Argument), c.ReadBack) << c.Name;
        // What was read can be set back unchanged.
        const std::string again = ReadArgument(reader, c.Key, c.Index, c.Argument);
        // Texts written by the getter must be valid input for the setter, including an empty list
        // and a default that was never typed in, such as "0" for BlockSizeX.
        EXPECT_EQ(reader.SetModeArgument(c.Key, c.Index, c.Argument, again.c_str()), 0) << c.Name;
        EXPECT_EQ(ReadArgument(reader, c.Key, c.Index, c.Argument), c.ReadBack) << c.Name;
    }
}

// A value stored under either name must be seen under both, or a template using one name and code
// using the other would disagree.
TEST(ModeArguments, BothNamesOfTheThresholdCompensationAreOneField) {
    SettingsReader reader;
    ASSERT_EQ(reader.SetModeArgument("BinarizationModes", 0, "ThreshValueCoefficient", "20"), 0);
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "ThresholdCompensation"), "20");
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "ThreshValueCoefficient"), "20");
    // Only the named field changes.
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BlockSizeX"), "0");
    // "1" is the default, so setting the compensation has not reset the other arguments of the
    // same mode.
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "EnableFillBinaryVacancy"), "1");
}

// One call that must be refused, with the full message expected for it.
struct Refusal {
    const char* Name;
    // As in SetCase, nullptr keeps the default modes; several refusals depend on which mode the
    // default template holds at that index.
    Prep Prepare;
    const char* Key;
    int Index;
    const char* Argument;
    // May be null, which the last case passes on purpose and expects to be refused as out of range
    // rather than read as an empty value.
    const char* Value;
    // Compared exactly, because the return code is the same for every refusal and only this text
    // tells the reasons apart.
    const char* Message;
};

// Used for single numbers and names, also when the text is no number at all: both "1001" and "abc"
// for BlockSizeX give it.
const char* const kValueRange = "The argument Value is out of range.";
// Differs from the message above only in the small v of "value". It belongs to the bracketed lists
// and the text percentages, so the two constants cannot be exchanged.
const char* const kListRange = "The argument value is out of range.";
// For lists whose shape is wrong: missing or reversed brackets, a wrong number of entries in a
// group, a stray space or semicolon outside the groups, or an entry that is no number.
const char* const kFormat = "The format of this argument Value is wrong.";
// The key does know the argument, but the mode now at that index does not take it, such as
// BlockSizeX on binarization mode 4.
const char* const kLacks = "This mode in the index of Modes array doesn't have this argument.";
// The key does not take the argument in any of its modes as a single value, such as Sensitivity
// under BinarizationModes. The mode's own value, "Mode", and nested modes are refused this way
// too.
const char* const kMismatch = "The modes does not match with the argument.";

// Several cases fix the order of the checks. "NoSuchArgument" under Timeout reports the unknown
// argument, not that Timeout has none. A list is checked for shape throughout before its numbers
// are checked for range, so "[0,0,10001,100,-1];[1,2]" is a format error although its first group
// is out of range.
TEST(ModeArguments, RefusalsGiveTheirMessageAndChangeNothing) {
    // Three modes are set, so index 3 is the first one past the end even though the stored array
    // has further zero entries.
    const Prep threeBinarizations = MODES(RS_OFFSET(binarizationModes), 2, 4, 1);
    // Mode 4 takes BinarizationThreshold but not BlockSizeX, so the index is valid and the
    // argument is what fails.
    const Prep thresholdFirst = MODES(RS_OFFSET(binarizationModes), 4);
    // In this mode colours must lie in 0 to 255, so both 300 and -1 are refused, and
    // FindAccurateBoundary is not available.
    const Prep rgb = MODES(FM_OFFSET(regionPredetectionModes), 4);
    // The same colour argument has other limits here: the accepted table stores
    // "[300,0,10];[-1,0,0]" in this mode, while a third number of -1 is refused.
    const Prep hsv = MODES(FM_OFFSET(regionPredetectionModes), 16);
    const Prep morphology = MODES(FM_OFFSET(imagePreprocessingModes), 32);
    const Prep textRegion = MODES(FM_OFFSET(accompanyingTextRecognitionModes), 1);
    // In this mode the percentages are not available, yet the value is checked before the mode:
    // "300" is reported as out of range and only the valid "30" as an argument the mode lacks.
    const Prep autoCorrection = [](tagPublicRuntimeSettings& s) { s.furtherModes.textAssistedCorrectionMode = 1; };
    // This mode takes FolderPath, so the too-long path fails on its length; under the default mode
    // even "/tmp" is refused because the mode has no folder.
    const Prep saving = [](tagPublicRuntimeSettings& s) { s.intermediateResultSavingMode = 2; };
    // One character over the longest accepted path, and kept in a variable for the same reason as
    // folder479.
    const std::string folder480(480, 'f');
    const std::vector<Refusal> cases = {
        {"key with a leading space", nullptr, " BinarizationModes", 0, "BlockSizeX", "1", "This Modes key is invalid."},
        {"unknown key", nullptr, "Binarization", 0, "BlockSizeX", "1", "This Modes key is invalid."},
        {"unknown argument", nullptr, "Timeout", 0, "NoSuchArgument", "1", "The argument key is invalid."},
        {"key without arguments", nullptr, "Timeout", 0, "BlockSizeX", "1", "This mode doesn't have arguments."},
        {"order keys have no arguments", nullptr, "TextResultOrderModes", 0, "Sensitivity", "1",
         "This mode doesn't have arguments."},
        {"index past the end", threeBinarizations, "BinarizationModes", 3, "BlockSizeX", "1",
         "The index is out of range of this array."},
        {"negative index", threeBinarizations, "BinarizationModes", -1, "BlockSizeX", "1",
         "The index is out of range of this array."},
        {"argument of another mode", thresholdFirst, "BinarizationModes", 0, "BlockSizeX", "1", kLacks},
        {"argument of another list", thresholdFirst, "BinarizationModes", 0, "Sensitivity", "1", kMismatch},
        {"mode value itself", nullptr, "LocalizationModes", 0, "Mode", "2", kMismatch},
        {"nested binarization", nullptr, "DeformationResistingModes", 0, "BinarizationMode", "x", kMismatch},
        {"text-region library", textRegion, "AccompanyingTextRecognitionModes", 0, "LibraryFileName", "x", kMismatch},
        {"saving library", saving, "IntermediateResultSavingMode", 0, "LibraryFileName", "x", kMismatch},
        {"block size too large", nullptr, "BinarizationModes", 0, "BlockSizeX", "1001", kValueRange},
        {"block size negative", nullptr, "BinarizationModes", 0, "BlockSizeX", "-1", kValueRange},
        {"block size not a number", nullptr, "BinarizationModes", 0, "BlockSizeX", "abc", kValueRange},
        {"text region not a number", textRegion, "AccompanyingTextRecognitionModes", 0, "RegionTop", "abc",
         kValueRange},
        {"text region only spaces", textRegion, "AccompanyingTextRecognitionModes", 0, "RegionLeft", "  ",
         kValueRange},
        {"text region too far", textRegion, "AccompanyingTextRecognitionModes", 0, "RegionBottom", "10001",
         kValueRange},
        {"percentage range before mode", autoCorrection, "TextAssistedCorrectionMode", 0, "TopTextPercentageSize",
         "300", kListRange},
        {"percentage not a number", autoCorrection, "TextAssistedCorrectionMode", 0, "LeftTextPercentageSize", "x",
         kListRange},
        {"percentage then mode", autoCorrection, "TextAssistedCorrectionMode", 0, "TopTextPercentageSize", "30",
         kLacks},
        {"folder too long", saving, "IntermediateResultSavingMode", 0, "FolderPath", folder480.c_str(),
         "The path length is too long."},
        {"folder in memory mode", nullptr, "IntermediateResultSavingMode", 0, "FolderPath", "/tmp", kLacks},
        {"deblur skip library", MODES(RS_OFFSET(deblurModes), 0, 1), "DeblurModes", 0, "LibraryFileName", "x", kLacks},
        {"localisation auto library", MODES(RS_OFFSET(localizationModes), 1), "LocalizationModes", 0,
         "LibraryFileName", "x", kLacks},
        {"confidence outside its mode", nullptr, "LocalizationModes", 1, "ConfidenceThreshold", "50", kLacks},
        {"morph operation unknown", morphology, "ImagePreprocessingModes", 0, "MorphOperation", "closing",
         kValueRange},
        {"morph operation empty", morphology, "ImagePreprocessingModes", 0, "MorphOperation", "", kValueRange},
        {"morph shape unknown", morphology, "ImagePreprocessingModes", 0, "MorphShape", "square", kValueRange},
        {"region group of four", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", "[0,0,100,100]",
         kFormat},
        {"trailing semicolon", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", "[0,0,100,100,-1];",
         kFormat},
        {"leading space", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", " [0,0,100,100,-1]", kFormat},
        {"brackets reversed", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", "]0,0,100,100,-1[",
         kFormat},
        {"malformed number", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", "[0,0,1x,100,-1]", kFormat},
        {"selector below -1", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", "[0,0,100,100,-2]",
         kListRange},
        {"edge too far", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions", "[0,0,10001,100,-1]",
         kListRange},
        {"format found before range", rgb, "RegionPredetectionModes", 0, "RelativeBarcodeRegions",
         "[0,0,10001,100,-1];[1,2]", kFormat},
        {"rgb colour too large", rgb, "RegionPredetectionModes", 0, "ForeAndBackgroundColours", "[300,0,10]",
         kListRange},
        {"rgb colour negative", rgb, "RegionPredetectionModes", 0, "ForeAndBackgroundColours", "[-1,0,0]", kListRange},
        {"hsv third below zero", hsv, "RegionPredetectionModes", 0, "ForeAndBackgroundColours", "[0,0,-1]",
         kListRange},
        {"colour group of two", hsv, "RegionPredetectionModes", 0, "ForeAndBackgroundColours", "[0,0]", kFormat},
        {"aspect ratio zero", rgb, "RegionPredetectionModes", 0, "AspectRatioRange", "[0,5]", kListRange},
        {"aspect ratio too large", rgb, "RegionPredetectionModes", 0, "AspectRatioRange", "[1,10001]", kListRange},
        {"range of one", rgb, "RegionPredetectionModes", 0, "AspectRatioRange", "[5]", kFormat},
        {"range of three", rgb, "RegionPredetectionModes", 0, "HeightRange", "[1,2,3]", kFormat},
        {"range without brackets", rgb, "RegionPredetectionModes", 0, "WidthRange", "1,2", kFormat},
        {"width zero", rgb, "RegionPredetectionModes", 0, "WidthRange", "[0,2]", kListRange},
        {"lists outside the contrast modes", nullptr, "RegionPredetectionModes", 0, "HeightRange", "[1,2]", kLacks},
        {"boundary not a number", hsv, "RegionPredetectionModes", 0, "FindAccurateBoundary", "abc", kValueRange},
        {"boundary too large", hsv, "RegionPredetectionModes", 0, "FindAccurateBoundary", "2", kValueRange},
        {"boundary outside hsv", rgb, "RegionPredetectionModes", 0, "FindAccurateBoundary", "1", kLacks},
        {"minimum dimension", MODES(FM_OFFSET(regionPredetectionModes), 8), "RegionPredetectionModes", 0,
         "MinImageDimension", "16383", kValueRange},
        {"acute angle", MODES(RS_OFFSET(scaleUpModes), 2), "ScaleUpModes", 0, "AcuteAngleWithXThreshold", "91",
         kValueRange},
        {"scale-up auto", nullptr, "ScaleUpModes", 0, "TargetModuleSize", "1", kLacks},
        {"light reflection", nullptr, "BarcodeColourModes", 0, "LightReflection", "2", kValueRange},
        {"pdf auto library", nullptr, "PDFReadingMode", 0, "LibraryFileName", "x", kLacks},
        {"null value", nullptr, "BinarizationModes", 0, "BlockSizeX", nullptr, kValueRange},
    };
    for (const Refusal& c : cases) {
        SettingsReader reader;
        Prepare(reader, c.Prepare);
        // Snapshot of the whole template, taken after the setup, so that a change to any setting
        // it writes out would show up, not only one to the argument named. The ASSERT on the next
        // line makes sure the text was produced.
        std::vector<char> before(100000);
        ASSERT_EQ(reader.OutputSettingsToString(before.data(), static_cast<int>(before.size()), "t"), 0);
        char message[128] = {0};
        // Every refusal returns -10051, whether the key, the index, the mode or the value is at
        // fault.
        EXPECT_EQ(reader.SetModeArgument(c.Key, c.Index, c.Argument, c.Value, message, sizeof(message)), -10051)
            << c.Name;
        EXPECT_STREQ(message, c.Message) << c.Name;
        std::vector<char> after(100000);
        // Written under the same name "t" as the first snapshot, so the name cannot cause a
        // difference between the two.
        ASSERT_EQ(reader.OutputSettingsToString(after.data(), static_cast<int>(after.size()), "t"), 0);
        EXPECT_STREQ(before.data(), after.data()) << c.Name;
    }
}

// Reading has its own error code, -10055, and its own wording for a bad key: "The Modes key is
// invalid." where setting says "This Modes key". The remaining messages are shared with the
// setter.
TEST(ModeArguments, GetRefusalsLeaveTheValueBuffer) {
    SettingsReader reader;
    // Index 0 holds a mode with BlockSizeX, index 1 one without it and index 2 the automatic mode;
    // index 3 is past the end.
    Prepare(reader, MODES(RS_OFFSET(binarizationModes), 2, 4, 1));
    const struct {
        const char* Key;
        int Index;
        const char* Argument;
        const char* Message;
    } cases[] = {
        {" BinarizationModes", 0, "BlockSizeX", "The Modes key is invalid."},
        {"Timeout", 0, "Nonsense", "The argument key is invalid."},
        {"Timeout", 0, "BlockSizeX", "This mode doesn't have arguments."},
        {"ResultCoordinateType", 0, "Mode", "This mode doesn't have arguments."},
        {"BinarizationModes", 3, "BlockSizeX", "The index is out of range of this array."},
        {"BinarizationModes", -1, "BlockSizeX", "The index is out of range of this array."},
        {"BinarizationModes", 1, "BlockSizeX", kLacks},
        {"BinarizationModes", 1, "Sensitivity", kMismatch},
        {"BinarizationModes", 0, "Mode", kMismatch},
        {"DeformationResistingModes", 0, "GrayscaleEnhancementMode", kMismatch},
        {"IntermediateResultSavingMode", 0, "LibraryParameters", kMismatch},
        {"LocalizationModes", 3, "ModuleSize", kLacks},
    };
    // One reader serves all these cases, unlike in the setter tests, because a read is not meant
    // to change the settings.
    for (const auto& c : cases) {
        // A known text in the buffer shows whether a refused call wrote to it; a caller's earlier
        // value or default must survive.
        char value[16] = "prefilled";
        char message[128] = {0};
        EXPECT_EQ(reader.GetModeArgument(c.Key, c.Index, c.Argument, value, sizeof(value), message, sizeof(message)),
                  -10055)
            << c.Key << " " << c.Argument;
        EXPECT_STREQ(message, c.Message) << c.Key << " " << c.Argument;
        EXPECT_STREQ(value, "prefilled");
    }
    // Single records answer for any index.
    EXPECT_EQ(ReadArgument(reader, "TextAssistedCorrectionMode", 1000, "BottomTextPercentageSize"), "0");
    // Mode 1 stands at index 2 and has no library argument, so the valid index does not help;
    // ReadArgument reports the failed call as "<refused>".
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 2, "LibraryFileName"), "<refused>");  // BM_AUTO
}

// Lengths count the terminating zero. A text that does not fit is cut and still terminated, and
// the call succeeds all the same, so the return value does not tell that the text is incomplete.
TEST(ModeArguments, BuffersAreCutAndMayBeAbsent) {
    SettingsReader reader;
    Prepare(reader, MODES(FM_OFFSET(imagePreprocessingModes), 32));
    char value[8];
    char message[8];
    // Filling both buffers with 'x' makes untouched bytes recognisable and leaves no zero that
    // could pass for a terminator written by the call.
    std::memset(value, 'x', sizeof(value));
    std::memset(message, 'x', sizeof(message));
    // Given 3 and 5 bytes, the call has room for two characters of the value and four of the
    // message, each followed by its zero.
    EXPECT_EQ(reader.GetModeArgument("ImagePreprocessingModes", 0, "MorphOperation", value, 3, message, 5), 0);
    EXPECT_STREQ(value, "Cl");
    EXPECT_STREQ(message, "Succ");
    // Bytes 0 to 2 hold "Cl" and the zero; byte 3 lies beyond the stated length, though still
    // inside the array, and must be unchanged.
    EXPECT_EQ(value[3], 'x');

    std::memset(value, 'x', sizeof(value));
    // With a length of 0 there is no room even for the terminator, so nothing is written; the call
    // still returns 0.
    EXPECT_EQ(reader.GetModeArgument("ImagePreprocessingModes", 0, "MorphOperation", value, 0, nullptr, 0), 0);
    EXPECT_EQ(value[0], 'x');
    // A null buffer is accepted whatever length comes with it, and so is a negative length with a
    // real buffer.
    EXPECT_EQ(reader.GetModeArgument("ImagePreprocessingModes", 0, "MorphOperation", nullptr, 10, message, -1), 0);

    char longer[16];
    // Ten bytes hold nine characters and the zero, which cuts "This Modes key is invalid." to
    // "This Mode".
    EXPECT_EQ(reader.SetModeArgument("NoSuchModes", 0, "BlockSizeX", "1", longer, 10), -10051);
    EXPECT_STREQ(longer, "This Mode");
    // Without a message buffer the refusal is still reported through the return value.
    EXPECT_EQ(reader.SetModeArgument("NoSuchModes", 0, "BlockSizeX", "1", nullptr, 10), -10051);
    std::memset(longer, 'x', sizeof(longer));
    // The message length must not affect the setting itself: nothing is written to the buffer, yet
    // the shape is stored and reads back as "Cross" below.
    EXPECT_EQ(reader.SetModeArgument("ImagePreprocessingModes", 0, "MorphShape", "cross", longer, 0), 0);
    EXPECT_EQ(longer[0], 'x');
    EXPECT_EQ(ReadArgument(reader, "ImagePreprocessingModes", 0, "MorphShape"), "Cross");
}

}  // namespace
