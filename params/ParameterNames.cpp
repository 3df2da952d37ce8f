/*
 * Supplies the key names, version strings and enumerator names of parameter templates, with
 * integer values for the enumerators that have them, as one constant table. The name arrays come
 * first. For most enumerator families a value array is then computed at compile time from the
 * names themselves, while the two barcode format families carry written-out masks. The table at
 * the end ties names, values and counts together by pointer, so it copies no strings. Order is the
 * contract throughout: the ids in the header count on a name's index, and in a computed family the
 * index also decides the value.
 */
#include "params/ParameterNames.h"

#include <climits>
#include <cstddef>

namespace velorin {
namespace qtx {

namespace {

// Measures both strings by hand and then compares the tail of text with suffix, since strlen is
// not constexpr in the standard library and this has to run inside a constant expression. Both
// arguments must be non-null and zero-terminated. An empty suffix matches any text.
constexpr bool EndsWith(const char* text, const char* suffix) {
    size_t n = 0, m = 0;
    while (text[n] != '\0') ++n;
    while (suffix[m] != '\0') ++m;
    // n - m is unsigned, so without this test a suffix longer than the text would wrap to a huge
    // offset. "BM" against "_SKIP" would give 2 - 5.
    if (m > n) return false;
    // For "BM_SKIP" and "_SKIP", n is 7 and m is 5, so the comparison starts at index 2, the
    // underscore.
    for (size_t i = 0; i < m; ++i)
        if (text[n - m + i] != suffix[i]) return false;
    return true;
}

// The values of a mode family, from its names: 1, 2, 4 and so on in name order, with
// "_SKIP" 0 and "_REV" 0x80000000.
template <size_t N>
struct FamilyValues {
    // Runs parallel to the names the object was built from: Values[i] belongs to names[i].
    int32_t Values[N];
    // Taking the array by reference makes its length part of the type, so an N that differs from
    // the number of names does not compile. Values() zero-fills the array first, because before
    // C++20 a constexpr constructor may not leave elements uninitialised.
    constexpr explicit FamilyValues(const char* const (&names)[N]) : Values() {
        // Unsigned, so that shifting up to the top bit is well defined. The top bit is also the
        // "_REV" value, which leaves room for 31 ordinary names in a family; the longest ones here
        // have nine.
        uint32_t bit = 1;
        for (size_t i = 0; i < N; ++i) {
            // The two special suffixes are tested before the ordinary case and do not advance bit,
            // so their place in the list has no effect on the values of the other names.
            if (EndsWith(names[i], "_SKIP")) {
                Values[i] = 0;
            } else if (EndsWith(names[i], "_REV")) {
                // The same bit pattern as 0x80000000, but already a signed constant, so no
                // out-of-range conversion is involved.
                Values[i] = INT32_MIN;
            } else {
                // The value depends on how many ordinary names came before. In the binarization
                // family "BM_AUTO" gets 1, "BM_LOCAL_BLOCK" 2 and "BM_THRESHOLD" 4. Inserting a
                // name ahead of these would double the values behind it, so a new name that must
                // leave existing values alone goes after the last ordinary one.
                Values[i] = static_cast<int32_t>(bit);
                bit <<= 1;
            }
        }
    }
};

// Indexed by ModeArgumentNameId: "Mode" is 0 and "GrayscaleEnhancementMode" is 51, which makes 52
// entries to match MA_COUNT. An insertion or reordering here has to be repeated in the enum, or
// later ids name the wrong argument.
const char* const kModeArgumentNames[] = {
    "Mode",
    "Sensitivity",
    "MinImageDimension",
    "SmoothBlockSizeX",
    "SmoothBlockSizeY",
    "SharpenBlockSizeX",
    "SharpenBlockSizeY",
    "BlockSizeX",
    "BlockSizeY",
    "EnableFillBinaryVacancy",
    "ScanStride",
    "BottomTextPercentageSize",
    "LeftTextPercentageSize",
    "RightTextPercentageSize",
    "TopTextPercentageSize",
    "Level",
    "LightReflection",
    "ThreshValueCoefficient",
    "ImagePreprocessingModesIndex",
    "FolderPath",
    "BlueChannelWeight",
    "GreenChannelWeight",
    "RedChannelWeight",
    "RecordsetSizeOfLatestImages",
    "AcuteAngleWithXThreshold",
    "ModuleSizeThreshold",
    "TargetModuleSize",
    "RegionTop",
    "RegionLeft",
    "RegionBottom",
    "RegionRight",
    "ScanDirection",
    "RelativeBarcodeRegions",
    "ForeAndBackgroundColours",
    "AspectRatioRange",
    "HeightRange",
    "WidthRange",
    "MorphOperation",
    "MorphShape",
    "MorphOperationKernelSizeX",
    "MorphOperationKernelSizeY",
    "ModuleSize",
    "BinarizationThreshold",
    "LibraryFileName",
    "LibraryParameters",
    "SpatialIndexBlockSize",
    "FindAccurateBoundary",
    "ThresholdCompensation",
    "ConfidenceThreshold",
    "IsOneDStacked",
    "BinarizationMode",
    "GrayscaleEnhancementMode",
};
// Indexed by FormatSpecificationKeyId, 40 entries. "EnableDataMatrixECC000-140" contains a hyphen,
// which an identifier cannot hold, so its id is spelled with an underscore; the text here is the
// one with the hyphen.
const char* const kFormatSpecificationKeys[] = {
    "Name",
    "BarcodeFormatIds",
    "BarcodeWidthRangeArray",
    "BarcodeHeightRangeArray",
    "BarcodeAngleRangeArray",
    "ModuleSizeRangeArray",
    "BarcodeBackgroundColour",
    "BarcodeForegroundColour",
    "RequireStartStopChars",
    "ReturnPartialBarcodeValue",
    "BarcodeBytesLengthRangeArray",
    "BarcodeTextRegExPattern",
    "MinQuietZoneWidth",
    "FindUnevenModuleBarcode",
    "VerifyByRegeneration",
    "BarcodeComplementModes",
    "BarcodeBytesRegExPattern",
    "BarcodeTextLengthRangeArray",
    "DeblurLevel",
    "MirrorMode",
    "MinResultConfidence",
    "DeformationResistingModes",
    "AllModuleDeviation",
    "HeadModuleRatio",
    "TailModuleRatio",
    "StandardFormat",
    "Code128Subset",
    "ExtendedBarcodeFormatIds",
    "BarcodeFormatIds_2",
    "AccompanyingTextRecognitionModes",
    "AustralianPostEncodingTable",
    "EnableDataMatrixECC000-140",
    "EnableQRCodeModel1",
    "BarcodeZoneMinDistanceToImageBorders",
    "MinRatioOfBarcodeZoneWidthToHeight",
    "BarcodeZoneBarCountRangeArray",
    "MSICodeCheckDigitCalculation",
    "PartitionModes",
    "VerifyCheckDigit",
    "PatchCodeSearchingMargins",
};
// Indexed by GlobalParameterKeyId, 5 entries.
const char* const kGlobalParameterKeys[] = {
    "Name",
    "MaxThreadCount",
    "DebugMode",
    "DebugLevel",
    "DebugPath",
};
// Indexed by ImageParameterKeyId, 58 entries. Some keys differ by one letter and are still
// separate entries, such as "TextFilterMode" at 4 and "TextFilterModes" at 47, or
// "RegionPredetectionMode" at 6 and "RegionPredetectionModes" at 48, so a lookup has to compare
// whole names.
const char* const kImageParameterKeys[] = {
    "Name",
    "Timeout",
    "MaxImageDimension",
    "PDFRasterDPI",
    "TextFilterMode",
    "MinImageDimensionToFilterText",
    "RegionPredetectionMode",
    "MinImageDimensionToPredetectRegion",
    "BarcodeFormatIds",
    "MaxBarcodesCount",
    "DPMCodeReadingModes",
    "BackwardImageRefCount",
    "ForwardImageRefCount",
    "RegionDefinitionNameArray",
    "Pages",
    "MatrixScanMode",
    "MatrixScanRows",
    "MatrixScanCols",
    "AntiDamageLevel",
    "DeblurLevel",
    "BarcodeInvertMode",
    "Description",
    "ScaleDownThreshold",
    "GrayEqualizationSensitivity",
    "EnableFillBinaryVacancy",
    "ColourImageConvertMode",
    "TextureDetectionSensitivity",
    "MaxDimOfFullImageAsBarcodeZone",
    "LocalizationAlgorithmPriority",
    "FormatSpecificationNameArray",
    "MaxAlgorithmThreadCount",
    "ExpectedBarcodesCount",
    "BinarizationBlockSize",
    "TerminatePhase",
    "BarcodeComplementModes",
    "BarcodeColourModes",
    "BinarizationModes",
    "ColourClusteringModes",
    "ColourConversionModes",
    "ImagePreprocessingModes",
    "IntermediateResultTypes",
    "LocalizationModes",
    "DeformationResistingModes",
    "ResultCoordinateType",
    "TextAssistedCorrectionMode",
    "TextResultOrderModes",
    "TextureDetectionModes",
    "TextFilterModes",
    "RegionPredetectionModes",
    "GrayscaleTransformationModes",
    "IntermediateResultSavingMode",
    "ExtendedBarcodeFormatIds",
    "ReturnBarcodeZoneClarity",
    "BarcodeFormatIds_2",
    "ScaleUpModes",
    "AccompanyingTextRecognitionModes",
    "PDFReadingMode",
    "DeblurModes",
};
// These two names also close kModeArgumentNames, at 50 and 51. Here they sit at 0 and 1, while the
// header gives them the separate ids 98 and 99, so for this list the position is not the id.
const char* const kNestedModeArgumentNames[] = {
    "BinarizationMode",
    "GrayscaleEnhancementMode",
};
// Indexed by RegionDefinitionKeyId, 12 entries. The sides run top, left, right, bottom, whereas
// the Region arguments of a mode run top, left, bottom, right, so the two sets of ids cannot be
// mapped onto each other by a fixed offset.
const char* const kRegionDefinitionKeys[] = {
    "Name",
    "Top",
    "Left",
    "Right",
    "Bottom",
    "MeasuredByPercentage",
    "BarcodeFormatIds",
    "MaxBarcodesCount",
    "FormatSpecificationNameArray",
    "ExpectedBarcodesCount",
    "ExtendedBarcodeFormatIds",
    "BarcodeFormatIds_2",
};
// Indexed by TemplateArrayLayoutKeyId. "Version" is at 2 here, at 5 in kLayoutKeys and at 4 in
// kLegacyLayoutKeys, so a key id has meaning only together with the list it came from.
const char* const kTemplateArrayLayoutKeys[] = {
    "GlobalParameter",
    "ParameterTemplateArray",
    "Version",
    "UnKnown",
};
// Layouts "2.0" and "3.0" know the same keys.
const char* const kLayoutKeys[] = {
    "GlobalParameter",
    "ImageParameterFileArray",
    "ImageParameterContentArray",
    "FormatSpecificationArray",
    "RegionDefinitionArray",
    "Version",
    "ImageParameter",
    "FormatSpecification",
    "RegionDefinition",
    "UnKnown",
};
// No enum in the header names these positions, so code that uses an index relies directly on this
// order: "1.0" is 0, "2.0" is 1 and "3.0" is 2.
const char* const kLayoutVersions[] = {
    "1.0",
    "2.0",
    "3.0",
};
// Indexed by LegacyLayoutKeyId, 5 entries. "ImageParameters" is plural here, while kLayoutKeys has
// the singular "ImageParameter".
const char* const kLegacyLayoutKeys[] = {
    "FormatsParametersArray",
    "FormatSpecificationArray",
    "RegionDefinitionArray",
    "ImageParameters",
    "Version",
};
// Holds the strings of kLayoutVersions and two more, which shifts the positions: "2.0" is 3 here
// but 1 there, and "3.0" is 4 here but 2 there. An index from one list must not be used in the
// other.
const char* const kTemplateVersions[] = {
    "1.0",
    "1.1",
    "1.2",
    "2.0",
    "3.0",
};
// The lower bound is at 0 and the upper bound at 1.
const char* const kRangeKeys[] = {
    "MinValue",
    "MaxValue",
};
// Positions 0 to 3 follow the order R, G, B, A.
const char* const kColourChannelNames[] = {
    "R",
    "G",
    "B",
    "A",
};
// "Settings" is 0 and "Template" is 1; the header has no named ids for them.
const char* const kKeyPathRoots[] = {
    "Settings",
    "Template",
};
// Has to be constexpr and not merely const, because the constructor of FamilyValues reads these
// pointers and characters at compile time. The same holds for the other name arrays that feed a
// FamilyValues.
constexpr const char* const kMSICodeCheckDigitCalculationNames[] = {
    "MSICCDC_NO_CHECK_DIGIT",
    "MSICCDC_MOD_10",
    "MSICCDC_MOD_11",
    "MSICCDC_MOD_1110",
    "MSICCDC_MOD_1010",
};
// Gives 1, 2, 4, 8 and 0x10. "MSICCDC_NO_CHECK_DIGIT" is therefore 1 and not 0, since zero comes
// from the "_SKIP" suffix alone.
constexpr FamilyValues<sizeof(kMSICodeCheckDigitCalculationNames) / sizeof(kMSICodeCheckDigitCalculationNames[0])> kMSICodeCheckDigitCalculationValues(kMSICodeCheckDigitCalculationNames);
constexpr const char* const kMirrorModeNames[] = {
    "MM_NORMAL",
    "MM_MIRROR",
    "MM_BOTH",
};
// Gives 1, 2 and 4. "MM_BOTH" is a bit of its own and not the union 1 | 2 = 3, so testing it for
// the "MM_MIRROR" bit fails.
constexpr FamilyValues<sizeof(kMirrorModeNames) / sizeof(kMirrorModeNames[0])> kMirrorModeValues(kMirrorModeNames);
constexpr const char* const kMorphOperationNames[] = {
    "Erode",
    "Dilate",
    "Open",
    "Close",
};
// These names have no family prefix, but the same rule applies: "Erode" 1, "Dilate" 2, "Open" 4,
// "Close" 8.
constexpr FamilyValues<sizeof(kMorphOperationNames) / sizeof(kMorphOperationNames[0])> kMorphOperationValues(kMorphOperationNames);
constexpr const char* const kMorphShapeNames[] = {
    "Rectangle",
    "Cross",
    "Ellipse",
};
// "Rectangle" is 1, "Cross" 2 and "Ellipse" 4.
constexpr FamilyValues<sizeof(kMorphShapeNames) / sizeof(kMorphShapeNames[0])> kMorphShapeValues(kMorphShapeNames);
// Plain const is enough here, as the values are written out below instead of being computed from
// the names. Groups come first, then single formats, and "BF_NULL" comes last.
const char* const kBarcodeFormatNames[] = {
    "BF_ALL",
    "BF_ONED",
    "BF_GS1_DATABAR",
    "BF_CODE_39",
    "BF_CODE_128",
    "BF_CODE_93",
    "BF_CODABAR",
    "BF_ITF",
    "BF_EAN_13",
    "BF_EAN_8",
    "BF_UPC_A",
    "BF_UPC_E",
    "BF_INDUSTRIAL_25",
    "BF_CODE_39_EXTENDED",
    "BF_GS1_DATABAR_OMNIDIRECTIONAL",
    "BF_GS1_DATABAR_TRUNCATED",
    "BF_GS1_DATABAR_STACKED",
    "BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL",
    "BF_GS1_DATABAR_EXPANDED",
    "BF_GS1_DATABAR_EXPANDED_STACKED",
    "BF_GS1_DATABAR_LIMITED",
    "BF_PATCHCODE",
    "BF_PDF417",
    "BF_QR_CODE",
    "BF_DATAMATRIX",
    "BF_AZTEC",
    "BF_MAXICODE",
    "BF_MICRO_QR",
    "BF_MICRO_PDF417",
    "BF_GS1_COMPOSITE",
    "BF_MSI_CODE",
    "BF_CODE_11",
    "BF_NULL",
};
// Must stay parallel to kBarcodeFormatNames, 33 entries in both. The first three are unions of
// later ones: 0x3007FF is 0x7FF, the eleven formats from "BF_CODE_39" to "BF_CODE_39_EXTENDED",
// plus 0x100000 and 0x200000 for "BF_MSI_CODE" and "BF_CODE_11"; 0x3F800 covers the seven
// "BF_GS1_DATABAR_" formats. "BF_ALL" is exactly the union of the 29 single formats and leaves
// bits 22 to 24 clear, so a new format has to be added to the masks that should include it.
const int32_t kBarcodeFormatValues[] = {
    static_cast<int32_t>(0xFE3FFFFFU),
    0x3007FF,
    0x3F800,
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    0x20,
    0x40,
    0x80,
    0x100,
    0x200,
    0x400,
    0x800,
    0x1000,
    0x2000,
    0x4000,
    0x8000,
    0x10000,
    0x20000,
    0x40000,
    0x2000000,
    0x4000000,
    0x8000000,
    0x10000000,
    0x20000000,
    0x40000000,
    0x80000,
    static_cast<int32_t>(0x80000000U),
    0x100000,
    0x200000,
    0x0,
};
// "BF2_NULL" is first and "BF2_ALL" last, the reverse of kBarcodeFormatNames, so index 0 means
// nothing selected here and everything selected there.
const char* const kBarcodeFormat_2Names[] = {
    "BF2_NULL",
    "BF2_POSTALCODE",
    "BF2_NONSTANDARD_BARCODE",
    "BF2_USPSINTELLIGENTMAIL",
    "BF2_POSTNET",
    "BF2_PLANET",
    "BF2_AUSTRALIANPOST",
    "BF2_RM4SCC",
    "BF2_DOTCODE",
    "BF2_PHARMACODE_ONE_TRACK",
    "BF2_PHARMACODE_TWO_TRACK",
    "BF2_PHARMACODE",
    "BF2_ALL",
};
// Parallel to kBarcodeFormat_2Names. 0x1F00000 is the union of the five postal formats from
// 0x100000 to 0x1000000, and 0xC joins the two pharmacode tracks 0x4 and 0x8. "BF2_ALL" sets all
// 32 bits, including ones no name here uses. These bits overlap the first set, for instance
// 0x100000 is also "BF_MSI_CODE", so masks of the two families must be kept in separate variables.
const int32_t kBarcodeFormat_2Values[] = {
    0x0,
    0x1F00000,
    0x1,
    0x100000,
    0x200000,
    0x400000,
    0x800000,
    0x1000000,
    0x2,
    0x4,
    0x8,
    0xC,
    static_cast<int32_t>(0xFFFFFFFFU),
};
// Has no value array and is entered in the table with a null Values pointer, so a match in this
// family yields a position and no number.
const char* const kAccompanyingTextRecognitionModeNames[] = {
    "ATRM_GENERAL",
    "ATRM_REV",
    "ATRM_SKIP",
};
constexpr const char* const kBarcodeColourModeNames[] = {
    "BICM_DARK_ON_LIGHT",
    "BICM_LIGHT_ON_DARK",
    "BICM_DARK_ON_DARK",
    "BICM_LIGHT_ON_LIGHT",
    "BICM_DARK_LIGHT_MIXED",
    "BICM_DARK_ON_LIGHT_DARK_SURROUNDING",
    "BICM_REV",
    "BICM_SKIP",
};
// The six ordinary names get 1 to 0x20, with "BICM_DARK_LIGHT_MIXED" as its own bit 0x10 and not a
// union of the first two.
constexpr FamilyValues<sizeof(kBarcodeColourModeNames) / sizeof(kBarcodeColourModeNames[0])> kBarcodeColourModeValues(kBarcodeColourModeNames);
constexpr const char* const kBarcodeComplementModeNames[] = {
    "BCM_AUTO",
    "BCM_GENERAL",
    "BCM_REV",
    "BCM_SKIP",
};
// "BCM_AUTO" is 1 and "BCM_GENERAL" is 2.
constexpr FamilyValues<sizeof(kBarcodeComplementModeNames) / sizeof(kBarcodeComplementModeNames[0])> kBarcodeComplementModeValues(kBarcodeComplementModeNames);
constexpr const char* const kPartitionModeNames[] = {
    "PM_WHOLE_BARCODE",
    "PM_ALIGNMENT_PARTITION",
};
// Gives 1 and 2; with neither special suffix present, the family has no zero value.
constexpr FamilyValues<sizeof(kPartitionModeNames) / sizeof(kPartitionModeNames[0])> kPartitionModeValues(kPartitionModeNames);
constexpr const char* const kBinarizationModeNames[] = {
    "BM_AUTO",
    "BM_LOCAL_BLOCK",
    "BM_THRESHOLD",
    "BM_REV",
    "BM_SKIP",
};
// Gives 1, 2, 4, then 0x80000000 for "BM_REV" and 0 for "BM_SKIP".
constexpr FamilyValues<sizeof(kBinarizationModeNames) / sizeof(kBinarizationModeNames[0])> kBinarizationModeValues(kBinarizationModeNames);
constexpr const char* const kColourClusteringModeNames[] = {
    "CCM_AUTO",
    "CCM_GENERAL_HSV",
    "CCM_REV",
    "CCM_SKIP",
};
constexpr FamilyValues<sizeof(kColourClusteringModeNames) / sizeof(kColourClusteringModeNames[0])> kColourClusteringModeValues(kColourClusteringModeNames);
constexpr const char* const kColourConversionModeNames[] = {
    "CICM_GENERAL",
    "CICM_REV",
    "CICM_SKIP",
};
// There is no automatic mode in this family, so "CICM_GENERAL" is 1, whereas "CCM_GENERAL_HSV" and
// "BCM_GENERAL" are 2. Values do not carry over between families.
constexpr FamilyValues<sizeof(kColourConversionModeNames) / sizeof(kColourConversionModeNames[0])> kColourConversionModeValues(kColourConversionModeNames);
constexpr const char* const kDeblurModeNames[] = {
    "DM_DIRECT_BINARIZATION",
    "DM_THRESHOLD_BINARIZATION",
    "DM_GRAY_EQUALIZATION",
    "DM_SMOOTHING",
    "DM_MORPHING",
    "DM_DEEP_ANALYSIS",
    "DM_SHARPENING",
    "DM_BASED_ON_LOC_BIN",
    "DM_SHARPENING_SMOOTHING",
    "DM_REV",
    "DM_SKIP",
};
// Nine ordinary names take the bits 1 to 0x100. "DM_SHARPENING_SMOOTHING" is 0x100 and not the
// union of "DM_SHARPENING" 0x40 and "DM_SMOOTHING" 8.
constexpr FamilyValues<sizeof(kDeblurModeNames) / sizeof(kDeblurModeNames[0])> kDeblurModeValues(kDeblurModeNames);
constexpr const char* const kDeformationResistingModeNames[] = {
    "DRM_AUTO",
    "DRM_GENERAL",
    "DRM_BROAD_WARP",
    "DRM_LOCAL_REFERENCE",
    "DRM_DEWRINKLE",
    "DRM_REV",
    "DRM_SKIP",
};
// The five ordinary names run from 1 to 0x10, with "DRM_DEWRINKLE" at the top.
constexpr FamilyValues<sizeof(kDeformationResistingModeNames) / sizeof(kDeformationResistingModeNames[0])> kDeformationResistingModeValues(kDeformationResistingModeNames);
constexpr const char* const kDPMCodeReadingModeNames[] = {
    "DPMCRM_AUTO",
    "DPMCRM_GENERAL",
    "DPMCRM_REV",
    "DPMCRM_SKIP",
};
constexpr FamilyValues<sizeof(kDPMCodeReadingModeNames) / sizeof(kDPMCodeReadingModeNames[0])> kDPMCodeReadingModeValues(kDPMCodeReadingModeNames);
constexpr const char* const kGrayscaleTransformationModeNames[] = {
    "GTM_INVERTED",
    "GTM_ORIGINAL",
    "GTM_REV",
    "GTM_SKIP",
};
// "GTM_INVERTED" is listed first and so gets 1, which leaves 2 for "GTM_ORIGINAL".
constexpr FamilyValues<sizeof(kGrayscaleTransformationModeNames) / sizeof(kGrayscaleTransformationModeNames[0])> kGrayscaleTransformationModeValues(kGrayscaleTransformationModeNames);
constexpr const char* const kImagePreprocessingModeNames[] = {
    "IPM_AUTO",
    "IPM_GENERAL",
    "IPM_GRAY_EQUALIZE",
    "IPM_GRAY_SMOOTH",
    "IPM_SHARPEN_SMOOTH",
    "IPM_MORPHOLOGY",
    "IPM_REV",
    "IPM_SKIP",
};
// The ordinary names run from 1 to 0x20, the last being "IPM_MORPHOLOGY".
constexpr FamilyValues<sizeof(kImagePreprocessingModeNames) / sizeof(kImagePreprocessingModeNames[0])> kImagePreprocessingModeValues(kImagePreprocessingModeNames);
constexpr const char* const kIntermediateResultSavingModeNames[] = {
    "IRSM_MEMORY",
    "IRSM_FILESYSTEM",
    "IRSM_BOTH",
    "IRSM_REFERENCE_MEMORY",
};
// "IRSM_BOTH" is 4, a separate choice and not 1 | 2 of memory and file system;
// "IRSM_REFERENCE_MEMORY" is 8.
constexpr FamilyValues<sizeof(kIntermediateResultSavingModeNames) / sizeof(kIntermediateResultSavingModeNames[0])> kIntermediateResultSavingModeValues(kIntermediateResultSavingModeNames);
const char* const kIntermediateResultTypeNames[] = {
    "IRT_NO_RESULT",
    "IRT_ORIGINAL_IMAGE",
    "IRT_COLOUR_CLUSTERED_IMAGE",
    "IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE",
    "IRT_TRANSFORMED_GRAYSCALE_IMAGE",
    "IRT_PREDETECTED_REGION",
    "IRT_PREPROCESSED_IMAGE",
    "IRT_BINARIZED_IMAGE",
    "IRT_TEXT_ZONE",
    "IRT_CONTOUR",
    "IRT_LINE_SEGMENT",
    "IRT_FORM",
    "IRT_SEGMENTATION_BLOCK",
    "IRT_TYPED_BARCODE_ZONE",
    "IRT_PREDETECTED_QUADRILATERAL",
};
// "IRT_NO_RESULT" is 0 and the names after it are 1, 2, 4 and so on.
struct ResultTypeValues {
    // Sized from the name array, so a name appended there gets its value without a change here.
    int32_t Values[sizeof(kIntermediateResultTypeNames) / sizeof(kIntermediateResultTypeNames[0])];
    // FamilyValues would give the first name 1, hence a separate type. It looks at positions and
    // not at the text, which is why the name array need not be constexpr.
    constexpr ResultTypeValues() : Values() {
        // Starts at 1 so that element 0 keeps the zero from Values(). Index 7,
        // "IRT_BINARIZED_IMAGE", gets 1 << 6 = 0x40, and the last, index 14, gets 0x2000.
        for (size_t i = 1; i < sizeof(Values) / sizeof(Values[0]); ++i) Values[i] = static_cast<int32_t>(1u << (i - 1));
    }
};
constexpr ResultTypeValues kIntermediateResultTypeValues;
constexpr const char* const kLocalizationModeNames[] = {
    "LM_AUTO",
    "LM_CONNECTED_BLOCKS",
    "LM_STATISTICS",
    "LM_LINES",
    "LM_SCAN_DIRECTLY",
    "LM_STATISTICS_MARKS",
    "LM_STATISTICS_POSTAL_CODE",
    "LM_CENTRE",
    "LM_ONED_FAST_SCAN",
    "LM_REV",
    "LM_SKIP",
};
// Nine ordinary names take 1 to 0x100. "LM_STATISTICS" is 4 and also the beginning of two longer
// names, 0x20 and 0x40, so a prefix comparison would confuse them.
constexpr FamilyValues<sizeof(kLocalizationModeNames) / sizeof(kLocalizationModeNames[0])> kLocalizationModeValues(kLocalizationModeNames);
constexpr const char* const kPDFReadingModeNames[] = {
    "PDFRM_AUTO",
    "PDFRM_VECTOR",
    "PDFRM_RASTER",
    "PDFRM_REV",
};
// Has "PDFRM_REV" but no skip entry, so no name here maps to 0.
constexpr FamilyValues<sizeof(kPDFReadingModeNames) / sizeof(kPDFReadingModeNames[0])> kPDFReadingModeValues(kPDFReadingModeNames);
constexpr const char* const kRegionPredetectionModeNames[] = {
    "RPM_AUTO",
    "RPM_GENERAL",
    "RPM_GENERAL_RGB_CONTRAST",
    "RPM_GENERAL_GRAY_CONTRAST",
    "RPM_GENERAL_HSV_CONTRAST",
    "RPM_REV",
    "RPM_SKIP",
};
// The ordinary names run from 1 to 0x10.
constexpr FamilyValues<sizeof(kRegionPredetectionModeNames) / sizeof(kRegionPredetectionModeNames[0])> kRegionPredetectionModeValues(kRegionPredetectionModeNames);
constexpr const char* const kResultCoordinateTypeNames[] = {
    "RCT_PIXEL",
    "RCT_PERCENTAGE",
};
// "RCT_PIXEL" is 1 and "RCT_PERCENTAGE" 2, so a zero matches neither.
constexpr FamilyValues<sizeof(kResultCoordinateTypeNames) / sizeof(kResultCoordinateTypeNames[0])> kResultCoordinateTypeValues(kResultCoordinateTypeNames);
constexpr const char* const kScaleUpModeNames[] = {
    "SUM_AUTO",
    "SUM_LINEAR_INTERPOLATION",
    "SUM_NEAREST_NEIGHBOUR_INTERPOLATION",
    "SUM_REV",
    "SUM_SKIP",
};
constexpr FamilyValues<sizeof(kScaleUpModeNames) / sizeof(kScaleUpModeNames[0])> kScaleUpModeValues(kScaleUpModeNames);
constexpr const char* const kTerminatePhaseNames[] = {
    "TP_REGION_PREDETECTED",
    "TP_IMAGE_PREPROCESSED",
    "TP_IMAGE_BINARIZED",
    "TP_BARCODE_LOCALIZED",
    "TP_BARCODE_TYPE_DETERMINED",
    "TP_BARCODE_RECOGNIZED",
};
// The phases are single bits from 1 to 0x20 that grow in list order, so moving a name changes its
// value as well as its index.
constexpr FamilyValues<sizeof(kTerminatePhaseNames) / sizeof(kTerminatePhaseNames[0])> kTerminatePhaseValues(kTerminatePhaseNames);
constexpr const char* const kTextAssistedCorrectionModeNames[] = {
    "TACM_AUTO",
    "TACM_VERIFYING",
    "TACM_VERIFYING_PATCHING",
    "TACM_REV",
    "TACM_SKIP",
};
// "TACM_VERIFYING_PATCHING" is its own bit 4 and does not contain the bit 2 of "TACM_VERIFYING".
constexpr FamilyValues<sizeof(kTextAssistedCorrectionModeNames) / sizeof(kTextAssistedCorrectionModeNames[0])> kTextAssistedCorrectionModeValues(kTextAssistedCorrectionModeNames);
constexpr const char* const kTextFilterModeNames[] = {
    "TFM_AUTO",
    "TFM_GENERAL_CONTOUR",
    "TFM_REV",
    "TFM_SKIP",
};
constexpr FamilyValues<sizeof(kTextFilterModeNames) / sizeof(kTextFilterModeNames[0])> kTextFilterModeValues(kTextFilterModeNames);
constexpr const char* const kTextResultOrderModeNames[] = {
    "TROM_CONFIDENCE",
    "TROM_POSITION",
    "TROM_FORMAT",
    "TROM_REV",
    "TROM_SKIP",
};
// "TROM_CONFIDENCE" is 1, "TROM_POSITION" 2 and "TROM_FORMAT" 4.
constexpr FamilyValues<sizeof(kTextResultOrderModeNames) / sizeof(kTextResultOrderModeNames[0])> kTextResultOrderModeValues(kTextResultOrderModeNames);
constexpr const char* const kTextureDetectionModeNames[] = {
    "TDM_AUTO",
    "TDM_GENERAL_WIDTH_CONCENTRATION",
    "TDM_REV",
    "TDM_SKIP",
};
constexpr FamilyValues<sizeof(kTextureDetectionModeNames) / sizeof(kTextureDetectionModeNames[0])> kTextureDetectionModeValues(kTextureDetectionModeNames);
constexpr const char* const kGrayscaleEnhancementModeNames[] = {
    "GEM_AUTO",
    "GEM_GENERAL",
    "GEM_GRAY_EQUALIZE",
    "GEM_GRAY_SMOOTH",
    "GEM_SHARPEN_SMOOTH",
    "GEM_REV",
    "GEM_SKIP",
};
// The first five names line up with those of the image preprocessing family and get the same bits,
// 1 to 0x10; 0x20 has no counterpart here.
constexpr FamilyValues<sizeof(kGrayscaleEnhancementModeNames) / sizeof(kGrayscaleEnhancementModeNames[0])> kGrayscaleEnhancementModeValues(kGrayscaleEnhancementModeNames);

}  // namespace

// Expands to the braced initialiser of a NameList and takes the count from the array. The argument
// must be a real array: for a pointer, sizeof would quietly produce a wrong count.
#define NAME_LIST(a) {a, static_cast<int>(sizeof(a) / sizeof(a[0]))}

// The entries are matched to the members of ParameterNameTableType by position. Neighbouring
// members have the same type, so two swapped rows would still compile and mix up the vocabularies.
// The key lists take their counts from NAME_LIST, but the family counts are typed by hand and must
// be changed with their arrays: too small hides the last names, too large reads past the end.
// kLayoutKeys is entered twice, for layouts 2.0 and 3.0.
const ParameterNameTableType ParameterNameTable = {
    NAME_LIST(kModeArgumentNames),
    NAME_LIST(kFormatSpecificationKeys),
    NAME_LIST(kGlobalParameterKeys),
    NAME_LIST(kImageParameterKeys),
    NAME_LIST(kNestedModeArgumentNames),
    NAME_LIST(kRegionDefinitionKeys),
    NAME_LIST(kTemplateArrayLayoutKeys),
    NAME_LIST(kLayoutKeys),
    NAME_LIST(kLayoutKeys),
    NAME_LIST(kLayoutVersions),
    NAME_LIST(kLegacyLayoutKeys),
    NAME_LIST(kTemplateVersions),
    NAME_LIST(kRangeKeys),
    NAME_LIST(kColourChannelNames),
    NAME_LIST(kKeyPathRoots),
    "version",
    {kMSICodeCheckDigitCalculationNames, kMSICodeCheckDigitCalculationValues.Values, 5},
    {kMirrorModeNames, kMirrorModeValues.Values, 3},
    {kMorphOperationNames, kMorphOperationValues.Values, 4},
    {kMorphShapeNames, kMorphShapeValues.Values, 3},
    {kBarcodeFormatNames, kBarcodeFormatValues, 33},
    {kBarcodeFormat_2Names, kBarcodeFormat_2Values, 13},
    {kAccompanyingTextRecognitionModeNames, nullptr, 3},
    {kBarcodeColourModeNames, kBarcodeColourModeValues.Values, 8},
    {kBarcodeComplementModeNames, kBarcodeComplementModeValues.Values, 4},
    {kPartitionModeNames, kPartitionModeValues.Values, 2},
    {kBinarizationModeNames, kBinarizationModeValues.Values, 5},
    {kColourClusteringModeNames, kColourClusteringModeValues.Values, 4},
    {kColourConversionModeNames, kColourConversionModeValues.Values, 3},
    {kDeblurModeNames, kDeblurModeValues.Values, 11},
    {kDeformationResistingModeNames, kDeformationResistingModeValues.Values, 7},
    {kDPMCodeReadingModeNames, kDPMCodeReadingModeValues.Values, 4},
    {kGrayscaleTransformationModeNames, kGrayscaleTransformationModeValues.Values, 4},
    {kImagePreprocessingModeNames, kImagePreprocessingModeValues.Values, 8},
    {kIntermediateResultSavingModeNames, kIntermediateResultSavingModeValues.Values, 4},
    {kIntermediateResultTypeNames, kIntermediateResultTypeValues.Values, 15},
    {kLocalizationModeNames, kLocalizationModeValues.Values, 11},
    {kPDFReadingModeNames, kPDFReadingModeValues.Values, 4},
    {kRegionPredetectionModeNames, kRegionPredetectionModeValues.Values, 7},
    {kResultCoordinateTypeNames, kResultCoordinateTypeValues.Values, 2},
    {kScaleUpModeNames, kScaleUpModeValues.Values, 5},
    {kTerminatePhaseNames, kTerminatePhaseValues.Values, 6},
    {kTextAssistedCorrectionModeNames, kTextAssistedCorrectionModeValues.Values, 5},
    {kTextFilterModeNames, kTextFilterModeValues.Values, 4},
    {kTextResultOrderModeNames, kTextResultOrderModeValues.Values, 5},
    {kTextureDetectionModeNames, kTextureDetectionModeValues.Values, 4},
    {kGrayscaleEnhancementModeNames, kGrayscaleEnhancementModeValues.Values, 7},
};

#undef NAME_LIST

}  // namespace qtx
}  // namespace velorin
