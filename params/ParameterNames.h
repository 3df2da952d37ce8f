// The fixed vocabulary of parameter templates. A name's position in its list is its key id.
#pragma once

#include <cstdint>

namespace velorin {
namespace qtx {

// A view of a static name array: it owns nothing, and copying it copies a pointer and a count.
struct NameList {
    const char* const* Names;
    int Count;
    // Checks the index at both ends, so an id such as -1 or the list's COUNT value yields a
    // fallback literal and not a read outside the array. ModeArgumentNames[51] is the last real
    // name and ModeArgumentNames[52] already falls back. A caller can therefore use the result as
    // a string without a null test.
    const char* operator[](int i) const { return (i >= 0 && i < Count) ? Names[i] : ""; }
};

// An enumerator family: names in parser order with their values (Values is null for
// a family whose names map to no value).
struct EnumFamily {
    // There is no checked access as in NameList, so a loop over a family has to stop at Count
    // itself.
    const char* const* Names;
    // Parallel to Names when present. The numbers are bit patterns in a signed type: a "_REV"
    // value is negative and the mask with all bits set reads as -1, so test bits and do not
    // compare sizes.
    const int32_t* Values;
    // Length of Names, and of Values too unless that is null.
    int Count;
};

// Each id is the index of the same text in ModeArgumentNames. The two are kept in step by hand, so
// a new argument goes into both at the same position, and one added at the end leaves existing ids
// unchanged.
enum ModeArgumentNameId {
    MA_Mode = 0,
    MA_Sensitivity = 1,
    MA_MinImageDimension = 2,
    MA_SmoothBlockSizeX = 3,
    MA_SmoothBlockSizeY = 4,
    MA_SharpenBlockSizeX = 5,
    MA_SharpenBlockSizeY = 6,
    MA_BlockSizeX = 7,
    MA_BlockSizeY = 8,
    MA_EnableFillBinaryVacancy = 9,
    MA_ScanStride = 10,
    MA_BottomTextPercentageSize = 11,
    MA_LeftTextPercentageSize = 12,
    MA_RightTextPercentageSize = 13,
    MA_TopTextPercentageSize = 14,
    MA_Level = 15,
    MA_LightReflection = 16,
    MA_ThreshValueCoefficient = 17,
    MA_ImagePreprocessingModesIndex = 18,
    MA_FolderPath = 19,
    MA_BlueChannelWeight = 20,
    MA_GreenChannelWeight = 21,
    MA_RedChannelWeight = 22,
    MA_RecordsetSizeOfLatestImages = 23,
    MA_AcuteAngleWithXThreshold = 24,
    MA_ModuleSizeThreshold = 25,
    MA_TargetModuleSize = 26,
    MA_RegionTop = 27,
    MA_RegionLeft = 28,
    // Bottom comes before right here, while RegionDefinitionKeyId has right before bottom.
    MA_RegionBottom = 29,
    MA_RegionRight = 30,
    MA_ScanDirection = 31,
    MA_RelativeBarcodeRegions = 32,
    MA_ForeAndBackgroundColours = 33,
    MA_AspectRatioRange = 34,
    MA_HeightRange = 35,
    MA_WidthRange = 36,
    MA_MorphOperation = 37,
    MA_MorphShape = 38,
    MA_MorphOperationKernelSizeX = 39,
    MA_MorphOperationKernelSizeY = 40,
    MA_ModuleSize = 41,
    MA_BinarizationThreshold = 42,
    MA_LibraryFileName = 43,
    MA_LibraryParameters = 44,
    MA_SpatialIndexBlockSize = 45,
    MA_FindAccurateBoundary = 46,
    MA_ThresholdCompensation = 47,
    MA_ConfidenceThreshold = 48,
    MA_IsOneDStacked = 49,
    // This and the next argument are also listed in NestedModeArgumentNames, where they have the
    // positions 0 and 1.
    MA_BinarizationMode = 50,
    MA_GrayscaleEnhancementMode = 51,
    // One past the last id, and equal to the Count of the matching list. It has to grow with each
    // added name, as do the other COUNT values.
    MA_COUNT = 52
};

// Indexes FormatSpecificationKeys. Several texts also occur in other key lists under other
// numbers: "BarcodeFormatIds" is 1 here, 8 for image parameters and 6 for region definitions, so
// ids must not be passed between these enums.
enum FormatSpecificationKeyId {
    FSK_Name = 0,
    FSK_BarcodeFormatIds = 1,
    FSK_BarcodeWidthRangeArray = 2,
    FSK_BarcodeHeightRangeArray = 3,
    FSK_BarcodeAngleRangeArray = 4,
    FSK_ModuleSizeRangeArray = 5,
    FSK_BarcodeBackgroundColour = 6,
    FSK_BarcodeForegroundColour = 7,
    FSK_RequireStartStopChars = 8,
    FSK_ReturnPartialBarcodeValue = 9,
    FSK_BarcodeBytesLengthRangeArray = 10,
    FSK_BarcodeTextRegExPattern = 11,
    FSK_MinQuietZoneWidth = 12,
    FSK_FindUnevenModuleBarcode = 13,
    FSK_VerifyByRegeneration = 14,
    FSK_BarcodeComplementModes = 15,
    FSK_BarcodeBytesRegExPattern = 16,
    FSK_BarcodeTextLengthRangeArray = 17,
    FSK_DeblurLevel = 18,
    FSK_MirrorMode = 19,
    FSK_MinResultConfidence = 20,
    FSK_DeformationResistingModes = 21,
    FSK_AllModuleDeviation = 22,
    FSK_HeadModuleRatio = 23,
    FSK_TailModuleRatio = 24,
    FSK_StandardFormat = 25,
    FSK_Code128Subset = 26,
    FSK_ExtendedBarcodeFormatIds = 27,
    FSK_BarcodeFormatIds_2 = 28,
    FSK_AccompanyingTextRecognitionModes = 29,
    FSK_AustralianPostEncodingTable = 30,
    // The underscore before 140 stands for the hyphen of the key text.
    FSK_EnableDataMatrixECC000_140 = 31,
    FSK_EnableQRCodeModel1 = 32,
    FSK_BarcodeZoneMinDistanceToImageBorders = 33,
    FSK_MinRatioOfBarcodeZoneWidthToHeight = 34,
    FSK_BarcodeZoneBarCountRangeArray = 35,
    FSK_MSICodeCheckDigitCalculation = 36,
    FSK_PartitionModes = 37,
    FSK_VerifyCheckDigit = 38,
    FSK_PatchCodeSearchingMargins = 39,
    FSK_COUNT = 40
};

enum GlobalParameterKeyId {
    GPK_Name = 0,
    GPK_MaxThreadCount = 1,
    GPK_DebugMode = 2,
    GPK_DebugLevel = 3,
    GPK_DebugPath = 4,
    GPK_COUNT = 5
};

// Indexes ImageParameterKeys, the longest of the key lists.
enum ImageParameterKeyId {
    IPK_Name = 0,
    IPK_Timeout = 1,
    IPK_MaxImageDimension = 2,
    IPK_PDFRasterDPI = 3,
    // The singular key; the plural one, with its own id, is IPK_TextFilterModes at 47.
    IPK_TextFilterMode = 4,
    IPK_MinImageDimensionToFilterText = 5,
    IPK_RegionPredetectionMode = 6,
    IPK_MinImageDimensionToPredetectRegion = 7,
    IPK_BarcodeFormatIds = 8,
    IPK_MaxBarcodesCount = 9,
    IPK_DPMCodeReadingModes = 10,
    IPK_BackwardImageRefCount = 11,
    IPK_ForwardImageRefCount = 12,
    IPK_RegionDefinitionNameArray = 13,
    IPK_Pages = 14,
    IPK_MatrixScanMode = 15,
    IPK_MatrixScanRows = 16,
    IPK_MatrixScanCols = 17,
    IPK_AntiDamageLevel = 18,
    // Also a format specification key, but with id 18 there.
    IPK_DeblurLevel = 19,
    IPK_BarcodeInvertMode = 20,
    IPK_Description = 21,
    IPK_ScaleDownThreshold = 22,
    IPK_GrayEqualizationSensitivity = 23,
    IPK_EnableFillBinaryVacancy = 24,
    IPK_ColourImageConvertMode = 25,
    IPK_TextureDetectionSensitivity = 26,
    IPK_MaxDimOfFullImageAsBarcodeZone = 27,
    IPK_LocalizationAlgorithmPriority = 28,
    IPK_FormatSpecificationNameArray = 29,
    IPK_MaxAlgorithmThreadCount = 30,
    IPK_ExpectedBarcodesCount = 31,
    IPK_BinarizationBlockSize = 32,
    IPK_TerminatePhase = 33,
    IPK_BarcodeComplementModes = 34,
    IPK_BarcodeColourModes = 35,
    IPK_BinarizationModes = 36,
    IPK_ColourClusteringModes = 37,
    IPK_ColourConversionModes = 38,
    IPK_ImagePreprocessingModes = 39,
    IPK_IntermediateResultTypes = 40,
    IPK_LocalizationModes = 41,
    IPK_DeformationResistingModes = 42,
    IPK_ResultCoordinateType = 43,
    IPK_TextAssistedCorrectionMode = 44,
    IPK_TextResultOrderModes = 45,
    IPK_TextureDetectionModes = 46,
    IPK_TextFilterModes = 47,
    // Separate from the singular IPK_RegionPredetectionMode at 6.
    IPK_RegionPredetectionModes = 48,
    IPK_GrayscaleTransformationModes = 49,
    IPK_IntermediateResultSavingMode = 50,
    IPK_ExtendedBarcodeFormatIds = 51,
    IPK_ReturnBarcodeZoneClarity = 52,
    IPK_BarcodeFormatIds_2 = 53,
    IPK_ScaleUpModes = 54,
    IPK_AccompanyingTextRecognitionModes = 55,
    IPK_PDFReadingMode = 56,
    IPK_DeblurModes = 57,
    IPK_COUNT = 58
};

// Indexes RegionDefinitionKeys. The four sides occupy 1 to 4 in the order top, left, right,
// bottom.
enum RegionDefinitionKeyId {
    RDK_Name = 0,
    RDK_Top = 1,
    RDK_Left = 2,
    RDK_Right = 3,
    RDK_Bottom = 4,
    RDK_MeasuredByPercentage = 5,
    RDK_BarcodeFormatIds = 6,
    RDK_MaxBarcodesCount = 7,
    RDK_FormatSpecificationNameArray = 8,
    RDK_ExpectedBarcodesCount = 9,
    RDK_ExtendedBarcodeFormatIds = 10,
    RDK_BarcodeFormatIds_2 = 11,
    RDK_COUNT = 12
};

// Indexes TemplateArrayLayoutKeys, the smallest of the three layout vocabularies.
enum TemplateArrayLayoutKeyId {
    TALK_GlobalParameter = 0,
    TALK_ParameterTemplateArray = 1,
    TALK_Version = 2,
    TALK_UnKnown = 3,
    TALK_COUNT = 4
};

// One set of ids serves both LayoutKeys20 and LayoutKeys30, because the two lists point to the
// same array. If the layouts came to differ, this enum would have to be split as well.
enum LayoutKeyId {
    LK_GlobalParameter = 0,
    LK_ImageParameterFileArray = 1,
    LK_ImageParameterContentArray = 2,
    LK_FormatSpecificationArray = 3,
    LK_RegionDefinitionArray = 4,
    LK_Version = 5,
    LK_ImageParameter = 6,
    LK_FormatSpecification = 7,
    LK_RegionDefinition = 8,
    LK_UnKnown = 9,
    LK_COUNT = 10
};

// Indexes LegacyLayoutKeys. LLK_RegionDefinitionArray is 2 although the same text is 4 in
// LayoutKeyId.
enum LegacyLayoutKeyId {
    LLK_FormatsParametersArray = 0,
    LLK_FormatSpecificationArray = 1,
    LLK_RegionDefinitionArray = 2,
    LLK_ImageParameters = 3,
    LLK_Version = 4,
    LLK_COUNT = 5
};
// Ids of the nested mode arguments and of a text that is neither.
constexpr int kNestedBinarizationModeKey = 98;
// This id and its neighbour 98 lie above the COUNT of every key enum here, the largest being 58,
// so they cannot be mistaken for a list position. They are no index into NestedModeArgumentNames
// either, which has two entries.
constexpr int kNestedGrayscaleEnhancementModeKey = 99;
// Differs from both nested ids, so one int can carry either a match or its absence.
constexpr int kNestedNoMatch = 100;
// The member order is part of the contract with the definition, which fills the struct by
// position; a member added or moved here needs the same change there.
struct ParameterNameTableType {
    NameList ModeArgumentNames;
    NameList FormatSpecificationKeys;
    NameList GlobalParameterKeys;
    NameList ImageParameterKeys;
    // Positions 0 and 1 correspond to the ids 98 and 99.
    NameList NestedModeArgumentNames;
    NameList RegionDefinitionKeys;
    NameList TemplateArrayLayoutKeys;
    NameList LayoutKeys20;
    NameList LayoutKeys30;
    // A subset of TemplateVersions with different positions.
    NameList LayoutVersions;
    NameList LegacyLayoutKeys;
    NameList TemplateVersions;
    NameList RangeKeys;
    NameList ColourChannelNames;
    NameList KeyPathRoots;
    // Lower-case "version", unlike the "Version" entries of the layout lists, so a case-sensitive
    // comparison tells them apart.
    const char* VersionKeyText;
    EnumFamily MSICodeCheckDigitCalculation;
    EnumFamily MirrorMode;
    EnumFamily MorphOperation;
    EnumFamily MorphShape;
    EnumFamily BarcodeFormat;
    // Its bits overlap those of BarcodeFormat, so a mask has to be read with the family it belongs
    // to.
    EnumFamily BarcodeFormat_2;
    // The one family whose Values is null; test the pointer before looking up a number.
    EnumFamily AccompanyingTextRecognitionMode;
    EnumFamily BarcodeColourMode;
    EnumFamily BarcodeComplementMode;
    EnumFamily PartitionMode;
    EnumFamily BinarizationMode;
    EnumFamily ColourClusteringMode;
    EnumFamily ColourConversionMode;
    EnumFamily DeblurMode;
    EnumFamily DeformationResistingMode;
    EnumFamily DPMCodeReadingMode;
    EnumFamily GrayscaleTransformationMode;
    EnumFamily ImagePreprocessingMode;
    EnumFamily IntermediateResultSavingMode;
    // Its first name maps to 0, and the others are single bits.
    EnumFamily IntermediateResultType;
    EnumFamily LocalizationMode;
    EnumFamily PDFReadingMode;
    EnumFamily RegionPredetectionMode;
    EnumFamily ResultCoordinateType;
    EnumFamily ScaleUpMode;
    EnumFamily TerminatePhase;
    EnumFamily TextAssistedCorrectionMode;
    EnumFamily TextFilterMode;
    EnumFamily TextResultOrderMode;
    EnumFamily TextureDetectionMode;
    EnumFamily GrayscaleEnhancementMode;
};

// Process-wide, constant-initialised, read without locks.
extern const ParameterNameTableType ParameterNameTable;

}  // namespace qtx
}  // namespace velorin
