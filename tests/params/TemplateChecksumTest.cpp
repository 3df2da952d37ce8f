// Written templates stay byte for byte what they were: every template of the fuzz corpus
// and 1,000 seeded random templates are read and written, and the code, error text and
// written text of each are checked against checksums recorded from an earlier build.
// KORVATH_RECORD_CHECKSUMS=<file> writes the checksums instead of checking them
// (scripts/record-template-checksums.sh).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "params/PublicEnums.h"
#include "params/TemplateSet.h"

namespace {

// KORVATH_TEST_DATA has to be a string literal, because it is joined to the path at compile time.
const char kChecksumFile[] = KORVATH_TEST_DATA "/templates/written-checksums.txt";
const char kCorpusDir[] = KORVATH_TEST_DATA "/../../fuzz/corpus/template";
// This counts accepted templates, not generated ones. Another number changes the set of seeds that
// is run, and with it the labels the recorded file must hold.
constexpr int kRandomTemplates = 1000;

uint64_t Fnv1a(const std::string& s, uint64_t h = 0xcbf29ce484222325ull) {
    // The bytes are taken as unsigned so that values above 127 hash alike whether plain char is
    // signed or not. An empty string returns h itself.
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        // The state moves by a fixed step and the mixing works on a copy, so a seed fixes the
        // whole sequence. Unsigned overflow wraps by the language's rules, which the arithmetic
        // relies on.
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1 and takes one draw; n must not be 0, since the modulo would divide by zero.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    // Uses up one draw whatever the percentage; 0 never succeeds and 100 always does.
    bool Chance(int percent) { return static_cast<int>(Next() % 100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) { return items[Below(N)]; }
    // The list must not be empty, as Below would then be called with 0.
    template <typename T>
    const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }

private:
    uint64_t m_state;
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// One argument: its name and the JSON values it may take (mostly valid ones).
struct Arg {
    const char* Name;
    // Each text is pasted into the document unchanged, so string values carry their own quotes
    // while 5 and -1 come out as numbers.
    std::vector<const char*> Values;
};
// One mode of a family with the arguments it may be given.
struct Mode {
    const char* Name;
    // With no arguments ModeEntryText writes the mode as a bare name.
    std::vector<Arg> Args;
};

const Arg kLib{"LibraryFileName", {"\"lib\"", "\"\"", "\"plug.so\""}};
const Arg kLibParams{"LibraryParameters", {"\"p\"", "\"a b\""}};
const Arg kSensitivity{"Sensitivity", {"1", "5", "9"}};
const Arg kSmoothX{"SmoothBlockSizeX", {"3", "5"}};
const Arg kSmoothY{"SmoothBlockSizeY", {"3", "7"}};
const Arg kSharpenX{"SharpenBlockSizeX", {"3", "5"}};
const Arg kSharpenY{"SharpenBlockSizeY", {"3", "9"}};
const Arg kMorphOp{"MorphOperation", {"\"Open\"", "\"Erode\"", "\"close\"", "\"Dilate\""}};
const Arg kMorphShape{"MorphShape", {"\"Cross\"", "\"Rectangle\"", "\" ellipse \""}};
const Arg kKernelX{"MorphOperationKernelSizeX", {"-1", "3"}};
const Arg kKernelY{"MorphOperationKernelSizeY", {"-1", "5"}};

// Gives every name the same arguments: the two library ones or none.
std::vector<Mode> PlainModes(std::initializer_list<const char*> names, bool withLibrary) {
    std::vector<Mode> modes;
    for (const char* n : names) modes.push_back({n, withLibrary ? std::vector<Arg>{kLib, kLibParams} : std::vector<Arg>{}});
    return modes;
}

struct ModesKey {
    const char* Key;
    std::vector<Mode> Modes;
    // A single key holds one entry; the others hold an array of one to four entries.
    bool Single;
};

// Builds the table that ImageParameterText draws from. Draws pick by index and each row costs at
// least one, so adding, removing or moving a row, mode, argument or value can change what the
// seeds produce, and the recorded checksums then no longer match.
std::vector<ModesKey> ImageModesKeys() {
    const Arg regionPre[] = {{"MinImageDimension", {"16384", "262144"}},
                             kSensitivity,
                             {"RelativeBarcodeRegions", {"\"[0,0,50,50,1]\"", "\"[0,0,100,100,2];[10,10,20,20,1]\""}},
                             {"ForeAndBackgroundColours", {"\"[10,20,30]\"", "\"\""}},
                             {"AspectRatioRange", {"\"[1,10]\""}},
                             {"HeightRange", {"\"[10,200]\""}},
                             {"WidthRange", {"\"[5,500]\""}},
                             kLib,
                             kLibParams,
                             {"SpatialIndexBlockSize", {"1", "5", "32"}}};
    std::vector<Arg> rpm(std::begin(regionPre), std::end(regionPre));
    // The HSV mode takes the contrast arguments plus FindAccurateBoundary, so it gets a copy and
    // rpm stays as it is for the RGB and gray modes.
    std::vector<Arg> rpmHsv = rpm;
    rpmHsv.push_back({"FindAccurateBoundary", {"0", "1"}});
    const Arg percentages[] = {{"BottomTextPercentageSize", {"0", "12", "255"}},
                               {"LeftTextPercentageSize", {"0", "30"}},
                               {"RightTextPercentageSize", {"7"}},
                               {"TopTextPercentageSize", {"12", "100"}},
                               kLib,
                               kLibParams};
    std::vector<Arg> tacm(std::begin(percentages), std::end(percentages));
    const std::vector<Arg> scaleUp = {{"AcuteAngleWithXThreshold", {"-1", "0", "90"}},
                                      {"ModuleSizeThreshold", {"0", "2"}},
                                      {"TargetModuleSize", {"0", "6", "10"}},
                                      kLib,
                                      kLibParams};
    const std::vector<Arg> lib = {kLib, kLibParams};
    // In the last field, true marks the three keys that take one entry instead of an array.
    return {
        {"BarcodeColourModes",
         {{"BICM_DARK_ON_LIGHT", {{"LightReflection", {"0", "1"}}, kLib, kLibParams}},
          {"BICM_LIGHT_ON_DARK", {{"LightReflection", {"1"}}, kLib}},
          {"BICM_DARK_LIGHT_MIXED", {}},
          {"BICM_REV", lib},
          {"BICM_SKIP", {}}},
         false},
        {"BarcodeComplementModes", {{"BCM_AUTO", {}}, {"BCM_GENERAL", lib}, {"BCM_REV", lib}, {"BCM_SKIP", {}}}, false},
        {"BinarizationModes",
         {{"BM_LOCAL_BLOCK",
           {{"BlockSizeX", {"0", "3", "15"}},
            {"BlockSizeY", {"0", "9"}},
            {"EnableFillBinaryVacancy", {"0", "1"}},
            {"ImagePreprocessingModesIndex", {"-1", "0"}},
            {"ThresholdCompensation", {"-255", "10", "255"}},
            {"ThreshValueCoefficient", {"5", "-20"}},
            kLib,
            kLibParams}},
          {"BM_THRESHOLD", {{"BinarizationThreshold", {"-1", "128", "255"}}, {"ImagePreprocessingModesIndex", {"-1"}}, kLib}},
          {"BM_AUTO", {}},
          {"BM_REV", lib},
          {"BM_SKIP", {}}},
         false},
        {"ColourClusteringModes", {{"CCM_GENERAL_HSV", {kSensitivity, kLib}}, {"CCM_AUTO", {}}, {"CCM_REV", lib}, {"CCM_SKIP", {}}}, false},
        {"ColourConversionModes",
         {{"CICM_GENERAL",
           {{"BlueChannelWeight", {"-1", "0", "500", "1000"}},
            {"GreenChannelWeight", {"-1", "300"}},
            {"RedChannelWeight", {"-1", "1000"}},
            kLib,
            kLibParams}},
          {"CICM_REV", lib},
          {"CICM_SKIP", {}}},
         false},
        {"DeblurModes",
         PlainModes({"DM_DIRECT_BINARIZATION", "DM_THRESHOLD_BINARIZATION", "DM_GRAY_EQUALIZATION", "DM_SMOOTHING",
                     "DM_MORPHING", "DM_DEEP_ANALYSIS", "DM_SHARPENING", "DM_BASED_ON_LOC_BIN",
                     "DM_SHARPENING_SMOOTHING", "DM_REV"},
                    true),
         false},
        {"DPMCodeReadingModes", {{"DPMCRM_GENERAL", lib}, {"DPMCRM_AUTO", {}}, {"DPMCRM_REV", lib}, {"DPMCRM_SKIP", {}}}, false},
        {"GrayscaleTransformationModes",
         {{"GTM_ORIGINAL", lib}, {"GTM_INVERTED", lib}, {"GTM_REV", lib}, {"GTM_SKIP", {}}},
         false},
        {"ImagePreprocessingModes",
         {{"IPM_GENERAL", lib},
          {"IPM_GRAY_EQUALIZE", {kSensitivity, kLib}},
          {"IPM_GRAY_SMOOTH", {kSmoothX, kSmoothY, kLibParams}},
          {"IPM_SHARPEN_SMOOTH", {kSharpenX, kSharpenY, kSmoothX, kSmoothY, kLib}},
          {"IPM_MORPHOLOGY", {kMorphOp, kMorphShape, kKernelX, kKernelY, kLib}},
          {"IPM_AUTO", {}},
          {"IPM_REV", lib},
          {"IPM_SKIP", {}}},
         false},
        {"LocalizationModes",
         {{"LM_CONNECTED_BLOCKS", lib},
          {"LM_STATISTICS", lib},
          {"LM_LINES", {kLib}},
          {"LM_SCAN_DIRECTLY",
           {{"ScanStride", {"0", "5"}}, {"ScanDirection", {"0", "1", "2"}}, {"IsOneDStacked", {"0", "1"}}, kLib}},
          {"LM_STATISTICS_MARKS", lib},
          {"LM_STATISTICS_POSTAL_CODE", lib},
          {"LM_CENTRE", {{"ModuleSize", {"0", "4"}}, kLib}},
          {"LM_ONED_FAST_SCAN",
           {{"ScanStride", {"0", "3"}},
            {"ScanDirection", {"0", "2"}},
            {"ConfidenceThreshold", {"0", "60", "100"}},
            {"IsOneDStacked", {"1"}},
            kLibParams}},
          {"LM_AUTO", {}},
          {"LM_REV", lib},
          {"LM_SKIP", {}}},
         false},
        {"RegionPredetectionModes",
         {{"RPM_GENERAL", lib},
          {"RPM_GENERAL_RGB_CONTRAST", rpm},
          {"RPM_GENERAL_GRAY_CONTRAST", rpm},
          {"RPM_GENERAL_HSV_CONTRAST", rpmHsv},
          {"RPM_AUTO", {}},
          {"RPM_REV", lib},
          {"RPM_SKIP", {}}},
         false},
        {"ScaleUpModes",
         {{"SUM_AUTO", scaleUp},
          {"SUM_LINEAR_INTERPOLATION", scaleUp},
          {"SUM_NEAREST_NEIGHBOUR_INTERPOLATION", scaleUp},
          {"SUM_REV", lib},
          {"SUM_SKIP", {}}},
         false},
        {"TextFilterModes",
         {{"TFM_GENERAL_CONTOUR", {{"MinImageDimension", {"65536", "131072"}}, {"Sensitivity", {"0", "4", "9"}}, kLib}},
          {"TFM_AUTO", {}},
          {"TFM_REV", lib},
          {"TFM_SKIP", {}}},
         false},
        {"TextResultOrderModes", PlainModes({"TROM_CONFIDENCE", "TROM_POSITION", "TROM_FORMAT", "TROM_SKIP"}, false), false},
        {"TextureDetectionModes",
         {{"TDM_GENERAL_WIDTH_CONCENTRATION", {kSensitivity, kLib}}, {"TDM_AUTO", {}}, {"TDM_REV", lib}, {"TDM_SKIP", {}}},
         false},
        {"AccompanyingTextRecognitionModes", PlainModes({"ATRM_GENERAL", "ATRM_SKIP"}, false), false},
        {"TextAssistedCorrectionMode",
         {{"TACM_VERIFYING", tacm}, {"TACM_VERIFYING_PATCHING", tacm}, {"TACM_AUTO", {}}, {"TACM_REV", lib}, {"TACM_SKIP", {}}},
         true},
        {"IntermediateResultSavingMode",
         {{"IRSM_MEMORY", {}},
          {"IRSM_FILESYSTEM", {{"FolderPath", {"\"out\"", "\"/tmp/x\""}}, {"RecordsetSizeOfLatestImages", {"0", "4"}}}},
          {"IRSM_BOTH", {{"FolderPath", {"\"both\""}}, {"RecordsetSizeOfLatestImages", {"2"}}}},
          {"IRSM_REFERENCE_MEMORY", {}}},
         true},
        {"PDFReadingMode", {{"PDFRM_AUTO", {}}, {"PDFRM_VECTOR", lib}, {"PDFRM_RASTER", lib}, {"PDFRM_REV", lib}}, true},
    };
}

std::string ModeEntryText(Rng& rng, const Mode& mode) {
    // Modes without arguments take this path without the first draw, since || stops early; the
    // others take it 30 times in 100. One in ten of these names gets a blank on both sides.
    if (mode.Args.empty() || rng.Chance(30)) return Quote(rng.Chance(10) ? std::string(" ") + mode.Name + " " : mode.Name);
    std::string s = "{\"Mode\": " + Quote(mode.Name);
    // Each argument is drawn on its own, so the object may hold Mode alone or the full list, and a
    // value is drawn only for an argument that is taken.
    for (const Arg& a : mode.Args)
        if (rng.Chance(50)) s += ", " + Quote(a.Name) + ": " + rng.Pick(a.Values);
    return s + "}";
}

// A DRM entry, with the nested binarization and grayscale-enhancement modes sometimes.
std::string DeformationEntryText(Rng& rng, bool formatSection) {
    static const char* const kImageModes[] = {"DRM_AUTO", "DRM_GENERAL", "DRM_BROAD_WARP", "DRM_LOCAL_REFERENCE",
                                              "DRM_DEWRINKLE", "DRM_SKIP"};
    static const char* const kFormatModes[] = {"DRM_AUTO", "DRM_GENERAL", "DRM_SKIP"};
    const std::string mode = formatSection ? rng.Pick(kFormatModes) : rng.Pick(kImageModes);
    if (rng.Chance(30)) return Quote(mode);
    std::string s = "{\"Mode\": " + Quote(mode);
    // Below(9) gives 0 to 8, so Level runs from 1 to 9.
    if (rng.Chance(60)) s += ", \"Level\": " + std::to_string(1 + rng.Below(9));
    // Two nested objects of different shape are equally likely here. The draw for
    // ThresholdCompensation is cast to int before 20 is taken off, as an unsigned result would
    // wrap; the range is -20 to 19.
    if (rng.Chance(40)) {
        if (rng.Chance(50))
            s += ", \"BinarizationMode\": {\"Mode\": \"BM_LOCAL_BLOCK\", \"BlockSizeX\": 5, \"ThresholdCompensation\": " +
                 std::to_string(static_cast<int>(rng.Below(40)) - 20) + ", \"MorphShape\": \"Cross\"}";
        else
            s += ", \"BinarizationMode\": {\"Mode\": \"BM_THRESHOLD\", \"BinarizationThreshold\": " +
                 std::to_string(rng.Below(256)) + ", \"MorphOperation\": \"Erode\"}";
    }
    if (rng.Chance(40)) {
        static const char* const kGem[] = {
            "{\"Mode\": \"GEM_GENERAL\", \"Sensitivity\": 3}", "{\"Mode\": \"GEM_GRAY_EQUALIZE\", \"Sensitivity\": 7}",
            "{\"Mode\": \"GEM_GRAY_SMOOTH\", \"SmoothBlockSizeX\": 5, \"SmoothBlockSizeY\": 7}",
            "{\"Mode\": \"GEM_SHARPEN_SMOOTH\", \"SharpenBlockSizeX\": 3, \"SmoothBlockSizeY\": 5}"};
        s += std::string(", \"GrayscaleEnhancementMode\": ") + rng.Pick(kGem);
    }
    if (rng.Chance(20)) s += ", \"LibraryFileName\": \"drm\"";
    return s + "}";
}

template <typename Gen>
std::string ArrayText(Rng& rng, size_t most, Gen gen) {
    // The length is drawn before the elements and is 1 to most, so the array is never empty and
    // most must be at least 1. gen has to return std::string, because a plain char pointer could
    // not be joined to the separator.
    const size_t n = 1 + rng.Below(most);
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + gen();
    return s + "]";
}

const char* const kFormats[] = {"BF_ALL", "BF_ONED", "BF_GS1_DATABAR", "BF_CODE_39", "BF_CODE_128", "BF_CODE_93",
                                "BF_CODABAR", "BF_ITF", "BF_EAN_13", "BF_EAN_8", "BF_UPC_A", "BF_UPC_E",
                                "BF_INDUSTRIAL_25", "BF_CODE_39_EXTENDED", "BF_GS1_DATABAR_LIMITED", "BF_PATCHCODE",
                                "BF_PDF417", "BF_QR_CODE", "BF_DATAMATRIX", "BF_AZTEC", "BF_MAXICODE", "BF_MICRO_QR",
                                "BF_MICRO_PDF417", "BF_GS1_COMPOSITE", "BF_MSI_CODE", "BF_CODE_11", "BF_NULL",
                                "bf_qr_code", " BF_EAN_13 "};
const char* const kFormats2[] = {"BF2_NULL", "BF2_POSTALCODE", "BF2_NONSTANDARD_BARCODE", "BF2_USPSINTELLIGENTMAIL",
                                 "BF2_POSTNET", "BF2_PLANET", "BF2_AUSTRALIANPOST", "BF2_RM4SCC", "BF2_DOTCODE",
                                 "BF2_PHARMACODE_ONE_TRACK", "BF2_PHARMACODE_TWO_TRACK", "BF2_PHARMACODE", "BF2_ALL"};
const char* const kResultTypes[] = {"IRT_NO_RESULT", "IRT_ORIGINAL_IMAGE", "IRT_COLOUR_CLUSTERED_IMAGE",
                                    "IRT_PREDETECTED_REGION", "IRT_BINARIZED_IMAGE", "IRT_TEXT_ZONE", "IRT_CONTOUR",
                                    "IRT_LINE_SEGMENT", "IRT_TYPED_BARCODE_ZONE", "IRT_PREDETECTED_QUADRILATERAL"};

// names arrives as a bare pointer without a length, so count must not exceed the array's size. The
// picks are independent and a list can hold the same name twice.
std::string NameList(Rng& rng, const char* const* names, size_t count, size_t most) {
    return ArrayText(rng, most, [&] { return Quote(names[rng.Below(count)]); });
}

std::string IntChoice(Rng& rng, std::initializer_list<int64_t> values) {
    std::vector<int64_t> v(values);
    return std::to_string(rng.Pick(v));
}

std::string RangeArray(Rng& rng) {
    return ArrayText(rng, 2, [&] {
        std::string s = "{";
        // MinValue is 0 to 49 and MaxValue 50 to 449, so a range with both never runs backwards.
        // Either may be missing, and in about 6 of 100 ranges (20% of 30%) both are, which leaves
        // {}.
        const bool min = rng.Chance(80), max = rng.Chance(70);
        if (min) s += "\"MinValue\": " + std::to_string(rng.Below(50));
        if (max) s += std::string(min ? ", " : "") + "\"MaxValue\": " + std::to_string(50 + rng.Below(400));
        return s + "}";
    });
}

std::string FormatSpecificationText(Rng& rng, const std::string& name) {
    // Name and BarcodeFormatIds are in every format specification. The elements of a braced list
    // are evaluated in order, so the draws in it have a set place.
    std::vector<std::string> members = {"\"Name\": " + Quote(name),
                                        "\"BarcodeFormatIds\": " + NameList(rng, kFormats, 27, 3)};
    // A member takes one of its texts, or what its function makes.
    struct Member {
        const char* Key;
        std::vector<const char*> Texts;
        // Null means a text from Texts is used. A plain function pointer is enough, as the lambdas
        // given for it capture nothing.
        std::string (*Value)(Rng&) = nullptr;
    };
    // Built once and walked in this order, so the position of a row decides which draws it gets. A
    // row needs a function or at least one text, or Pick would run on an empty list.
    static const Member kMembers[] = {
        {"BarcodeFormatIds_2", {}, [](Rng& r) { return NameList(r, kFormats2, 13, 2); }},
        {"BarcodeWidthRangeArray", {}, RangeArray},
        {"BarcodeHeightRangeArray", {}, RangeArray},
        {"BarcodeAngleRangeArray", {}, RangeArray},
        {"ModuleSizeRangeArray", {}, RangeArray},
        {"BarcodeBytesLengthRangeArray", {}, RangeArray},
        {"BarcodeTextLengthRangeArray", {}, RangeArray},
        {"BarcodeZoneBarCountRangeArray", {}, RangeArray},
        {"RequireStartStopChars", {"0", "1"}},
        {"ReturnPartialBarcodeValue", {"0", "1"}},
        {"FindUnevenModuleBarcode", {"0", "1"}},
        {"MinQuietZoneWidth", {"0", "4", "10"}},
        {"DeblurLevel", {"0", "5", "9"}},
        {"MinResultConfidence", {"0", "30", "100"}},
        {"AllModuleDeviation", {"0", "3"}},
        {"EnableDataMatrixECC000-140", {"0", "1"}},
        {"EnableQRCodeModel1", {"0", "1"}},
        {"BarcodeZoneMinDistanceToImageBorders", {"0", "12"}},
        {"MinRatioOfBarcodeZoneWidthToHeight", {"0", "200", "10000"}},
        {"VerifyCheckDigit", {"0", "1"}},
        {"MirrorMode", {"\"MM_NORMAL\"", "\"MM_MIRROR\"", "\"MM_BOTH\""}},
        {"MSICodeCheckDigitCalculation", {"\"MSICCDC_NO_CHECK_DIGIT\"", "\"MSICCDC_MOD_10\"", "\"MSICCDC_MOD_1110\""}},
        {"BarcodeTextRegExPattern", {"\"[0-9]+\"", "\"\"", "\"A.*\""}},
        {"BarcodeBytesRegExPattern", {"\"\"", "\"x?\""}},
        {"HeadModuleRatio", {"\"\"", "\"1111\"", "\"3232\""}},
        {"TailModuleRatio", {"\"\"", "\"222\""}},
        {"Code128Subset", {"\"\"", "\"A\"", "\"BC\""}},
        {"StandardFormat", {"\"\"", "\"ISBN\""}},
        {"AustralianPostEncodingTable", {"\"C\"", "\"N\""}},
        {"PartitionModes", {"[\"PM_WHOLE_BARCODE\"]", "[\"PM_ALIGNMENT_PARTITION\"]", "[\"PM_WHOLE_BARCODE\", \"PM_ALIGNMENT_PARTITION\"]"}},
        {"PatchCodeSearchingMargins", {}, [](Rng& r) {
             const size_t left = r.Below(100), top = r.Below(100), percent = r.Below(2);
             return "{\"Left\": " + std::to_string(left) + ", \"Top\": " + std::to_string(top) +
                    ", \"MeasuredByPercentage\": " + std::to_string(percent) + "}";
         }},
        {"BarcodeComplementModes", {"[\"BCM_SKIP\"]", "[\"BCM_GENERAL\"]", "[{\"Mode\": \"BCM_GENERAL\", \"LibraryFileName\": \"c\"}]"}, {}},
        {"DeformationResistingModes", {}, [](Rng& r) { return ArrayText(r, 1, [&] { return DeformationEntryText(r, true); }); }},
    };
    // Each member is in with a chance of 20 in 100, and further draws are spent only on those that
    // are.
    for (const Member& m : kMembers)
        if (rng.Chance(20)) members.push_back(Quote(m.Key) + ": " + (m.Value ? m.Value(rng) : std::string(rng.Pick(m.Texts))));
    std::string s = "{";
    for (size_t i = 0; i < members.size(); ++i) s += (i ? ", " : "") + members[i];
    return s + "}";
}

std::string RegionDefinitionText(Rng& rng, const std::string& name, const std::vector<std::string>& formatNames) {
    std::string s = "{\"Name\": " + Quote(name);
    // Drawn ahead of the coordinates though used after them; moving it would shift the draws they
    // get.
    const bool percent = rng.Chance(50);
    // Each draw in a statement of its own: the operands of one expression have no set order.
    const size_t top = rng.Below(50), left = rng.Below(50);
    // Bottom and Right lie at least 1 past Top and Left and reach 49 + 1 + 49 = 99 at most, so the
    // box is well formed in pixels and in percent alike.
    const size_t bottom = top + 1 + rng.Below(50), right = left + 1 + rng.Below(50);
    s += ", \"Top\": " + std::to_string(top) + ", \"Left\": " + std::to_string(left) +
         ", \"Bottom\": " + std::to_string(bottom) + ", \"Right\": " + std::to_string(right);
    if (percent) s += ", \"MeasuredByPercentage\": 1";
    if (rng.Chance(40)) s += ", \"BarcodeFormatIds\": " + NameList(rng, kFormats, 27, 2);
    if (rng.Chance(20)) s += ", \"BarcodeFormatIds_2\": " + NameList(rng, kFormats2, 13, 2);
    if (rng.Chance(20)) s += ", \"ExpectedBarcodesCount\": " + std::to_string(rng.Below(5));
    // The empty test comes first: Pick cannot run on an empty list, and no draw is spent when
    // there are no formats.
    if (!formatNames.empty() && rng.Chance(40)) s += ", \"FormatSpecificationNameArray\": [" + Quote(rng.Pick(formatNames)) + "]";
    return s + "}";
}

std::string ImageParameterText(Rng& rng, const std::string& name, const std::vector<std::string>& formatNames,
                               const std::vector<std::string>& regionNames) {
    // Made at the first call, when a test is already running, so kLib and the other shared
    // arguments it copies have been constructed.
    static const std::vector<ModesKey> kModesKeys = ImageModesKeys();
    std::vector<std::string> members = {"\"Name\": " + Quote(name)};
    // The value is an argument and is therefore made before the chance is drawn, so a left-out
    // member still uses up its draws. Building values only when needed would shift the draws after
    // that point.
    auto add = [&](int percent, const char* key, const std::string& value) {
        if (rng.Chance(percent)) members.push_back(Quote(key) + ": " + value);
    };
    add(30, "Timeout", IntChoice(rng, {0, 1, 500, 10000, 2147483647}));
    add(15, "PDFRasterDPI", IntChoice(rng, {100, 300, 3000}));
    add(15, "MaxAlgorithmThreadCount", IntChoice(rng, {1, 4, 8}));
    add(20, "ExpectedBarcodesCount", IntChoice(rng, {0, 1, 7}));
    add(15, "ScaleDownThreshold", IntChoice(rng, {8, 2300, 100000}));
    add(15, "DeblurLevel", IntChoice(rng, {0, 5, 9}));
    add(10, "ReturnBarcodeZoneClarity", IntChoice(rng, {0, 1}));
    add(15, "Description", rng.Chance(50) ? "\"\"" : "\"a template\"");
    add(15, "Pages", rng.Chance(50) ? "\"0,2,4\"" : "\"1-3,7\"");
    static const char* const kPhases[] = {"\"TP_REGION_PREDETECTED\"", "\"TP_IMAGE_BINARIZED\"", "\"TP_BARCODE_LOCALIZED\"",
                                          "\"TP_BARCODE_RECOGNIZED\"", "\" tp_image_preprocessed \""};
    add(15, "TerminatePhase", rng.Pick(kPhases));
    add(10, "ResultCoordinateType", rng.Chance(50) ? "\"RCT_PIXEL\"" : "\"RCT_PERCENTAGE\"");
    add(40, "BarcodeFormatIds", NameList(rng, kFormats, 27, 4));
    add(25, "BarcodeFormatIds_2", NameList(rng, kFormats2, 13, 3));
    add(15, "IntermediateResultTypes", NameList(rng, kResultTypes, 10, 3));
    for (const ModesKey& k : kModesKeys) {
        if (!rng.Chance(k.Single ? 15 : 12)) continue;
        if (k.Single) {
            members.push_back(Quote(k.Key) + ": " + ModeEntryText(rng, rng.Pick(k.Modes)));
            continue;
        }
        // Distinct modes, so that a mode given without arguments stands once.
        std::vector<size_t> order(k.Modes.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // A shuffle from the end: each step swaps the last open place with one drawn from 0 to i -
        // 1. It is written out because std::shuffle may use a generator differently from one
        // library to the next. The first n indices are then distinct modes in random order.
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.Below(i)]);
        // At most four modes, or as many as the key has: AccompanyingTextRecognitionModes with 2
        // gives one or two.
        const size_t n = 1 + rng.Below(std::min<size_t>(4, order.size()));
        std::string s = "[";
        for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + ModeEntryText(rng, k.Modes[order[i]]);
        members.push_back(Quote(k.Key) + ": " + s + "]");
    }
    add(12, "DeformationResistingModes", ArrayText(rng, 2, [&] { return DeformationEntryText(rng, false); }));
    if (!formatNames.empty() && rng.Chance(70)) {
        std::string s = "[";
        // The first format is always listed, which also makes the size test on s right: past i = 0
        // the text is longer than its bracket and needs a comma.
        for (size_t i = 0; i < formatNames.size(); ++i)
            if (i == 0 || rng.Chance(50)) s += (s.size() > 1 ? ", " : "") + Quote(formatNames[i]);
        members.push_back("\"FormatSpecificationNameArray\": " + s + "]");
    }
    // One region is named at most, and it is one that RandomTemplate has defined earlier in the
    // document.
    if (!regionNames.empty() && rng.Chance(70))
        members.push_back("\"RegionDefinitionNameArray\": [" + Quote(rng.Pick(regionNames)) + "]");
    // Members in shuffled order: the reader visits them sorted, whatever the document order.
    for (size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[rng.Below(i)]);
    std::string s = "{";
    for (size_t i = 0; i < members.size(); ++i) s += (i ? ", " : "") + members[i];
    return s + "}";
}

std::string RandomTemplate(uint64_t seed) {
    // The seed is the sole source of chance, so a label such as seed-17 stands for the same
    // document in each run.
    Rng rng(seed);
    std::vector<std::string> formatNames, regionNames;
    std::string doc = "{\"Version\": " + std::string(rng.Chance(80) ? "\"3.0\"" : "\"2.0\"");
    // Gives 0 to 2 specifications, named F0 and F1. They come before the regions and image
    // parameters, which refer to them by name.
    const size_t formats = rng.Below(3);
    if (formats) {
        std::string s;
        for (size_t i = 0; i < formats; ++i) {
            formatNames.push_back("F" + std::to_string(i));
            s += (i ? ", " : "") + FormatSpecificationText(rng, formatNames.back());
        }
        // A lone specification is written under the singular key half the time. With two, && stops
        // before the draw, so none is spent.
        doc += formats == 1 && rng.Chance(50) ? ", \"FormatSpecification\": " + s
                                              : ", \"FormatSpecificationArray\": [" + s + "]";
    }
    const size_t regions = rng.Below(3);
    if (regions) {
        std::string s;
        for (size_t i = 0; i < regions; ++i) {
            regionNames.push_back("R" + std::to_string(i));
            s += (i ? ", " : "") + RegionDefinitionText(rng, regionNames.back(), formatNames);
        }
        doc += regions == 1 && rng.Chance(50) ? ", \"RegionDefinition\": " + s
                                              : ", \"RegionDefinitionArray\": [" + s + "]";
    }
    doc += ", \"ImageParameter\": " + ImageParameterText(rng, "T", formatNames, regionNames);
    if (rng.Chance(25)) {
        // U may refer to formats and regions; V gets an empty region list and so never has a
        // RegionDefinitionNameArray.
        doc += ", \"ImageParameterContentArray\": [" + ImageParameterText(rng, "U", formatNames, regionNames);
        if (rng.Chance(50)) doc += ", " + ImageParameterText(rng, "V", formatNames, {});
        doc += "]";
    }
    return doc + "}";
}

// What a template comes to: the code and text of its reading, then the written settings.
struct Outcome {
    int Code = 0;
    std::string Text;
};

Outcome ReadAndWrite(const std::string& doc, int conflictMode) {
    CParameterTemplateSet set;
    std::string error;
    Outcome o;
    o.Code = set.InitFromString(doc, conflictMode, error);
    std::string written;
    // A refused document is not written. Its text then ends in a 0 and an empty last part, but the
    // code and error still go into the checksum.
    const int out = o.Code == 0 ? set.OutputToString(written, "Out") : 0;
    o.Text = std::to_string(o.Code) + "\n" + error + "\n" + std::to_string(out) + "\n" + written;
    return o;
}

std::string Hex(uint64_t v) {
    // Sixteen digits and the closing zero. The cast below matches %llx, as uint64_t can be
    // unsigned long.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list here, not an error.
    if (DIR* d = opendir(kCorpusDir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    // readdir has no set order, so sorting keeps the order of a recorded file the same from one
    // run or machine to the next.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    // Binary mode, so that no line ending is translated on the way in. A file that cannot be
    // opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fuzzer input: a control byte (bit 1: replace on conflict), a length byte, then the
// document up to its first zero byte.
Outcome ReadCorpusFile(const std::string& path) {
    const std::string input = ReadFile(path);
    // Without both leading bytes there is no document, and the empty string is read instead.
    if (input.size() < 2) return ReadAndWrite(std::string(), CM_KEEP_EXISTING);
    std::string doc = input.substr(2);
    // find gives npos, the largest size_t, when there is no zero byte, and min then keeps the full
    // length.
    doc.resize(std::min(doc.size(), doc.find('\0')));
    return ReadAndWrite(doc, (input[0] & 2) ? CM_REPLACE_EXISTING : CM_KEEP_EXISTING);
}

}  // namespace

TEST(TemplateChecksums, WrittenTemplatesMatchTheRecordedOnes) {
    // label -> checksum of code, error text and written text
    std::vector<std::pair<std::string, std::string>> sums;
    int accepted = 0;
    // The loop runs until enough templates are accepted, so the last seed depends on how many are
    // refused on the way.
    for (uint64_t seed = 1; accepted < kRandomTemplates; ++seed) {
        // Ends the loop at seed 4000 if the reader refuses too much; without it a reader that
        // accepts nothing would keep the loop running.
        ASSERT_LT(seed, 4u * kRandomTemplates) << "too few random templates are accepted";
        const std::string doc = RandomTemplate(seed);
        const Outcome o = ReadAndWrite(doc, seed % 2 ? CM_REPLACE_EXISTING : CM_KEEP_EXISTING);
        if (o.Code == 0) ++accepted;
        // Refused templates are recorded too, so a changed error text shows up as well.
        sums.emplace_back("seed-" + std::to_string(seed), Hex(Fnv1a(o.Text)));
    }
    for (const std::string& name : CorpusFiles())
        sums.emplace_back("corpus-" + name, Hex(Fnv1a(ReadCorpusFile(std::string(kCorpusDir) + "/" + name).Text)));
    ASSERT_GT(sums.size(), static_cast<size_t>(kRandomTemplates + 50)) << "the fuzz corpus is missing";

    // With the variable set the test records and returns before any comparison, so such a run says
    // nothing about differences.
    if (const char* record = std::getenv("KORVATH_RECORD_CHECKSUMS")) {
        std::ofstream out(record, std::ios::binary);
        for (const auto& s : sums) out << s.first << ' ' << s.second << '\n';
        ASSERT_TRUE(out.good()) << record;
        return;
    }
    std::map<std::string, std::string> recorded;
    std::ifstream in(kChecksumFile);
    // Reading with >> splits at blanks, so a label must not contain any; that holds for corpus
    // file names too.
    std::string label, sum;
    while (in >> label >> sum) recorded[label] = sum;
    // A missing file reads as an empty map; stopping here names the file instead of reporting each
    // seed as different.
    ASSERT_FALSE(recorded.empty()) << kChecksumFile;
    int differing = 0, checked = 0;
    for (const auto& s : sums) {
        auto it = recorded.find(s.first);
        // Corpus files added after the recording are not checked.
        if (it == recorded.end() && s.first.rfind("corpus-", 0) == 0) continue;
        // A seed without a record gets this far and counts as different, unlike a new corpus file.
        ++checked;
        if (it == recorded.end() || it->second != s.second) {
            // The increment comes before the test, so all differences are counted while only the
            // first five are named.
            if (++differing <= 5) ADD_FAILURE() << s.first << " is written differently";
        }
    }
    EXPECT_EQ(differing, 0);
    // Fewer checked than recorded means a label is gone: a corpus file was removed, or more
    // templates were accepted early and the loop stopped at a lower seed.
    EXPECT_EQ(static_cast<size_t>(checked), recorded.size()) << "a recorded template is no longer generated";
}
