#include "params/ParameterNames.h"

namespace velorin {
namespace qtx {

namespace {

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
const char* const kGlobalParameterKeys[] = {
    "Name",
    "MaxThreadCount",
    "DebugMode",
    "DebugLevel",
    "DebugPath",
};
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
const char* const kNestedModeArgumentNames[] = {
    "BinarizationMode",
    "GrayscaleEnhancementMode",
};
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
const char* const kTemplateArrayLayoutKeys[] = {
    "GlobalParameter",
    "ParameterTemplateArray",
    "Version",
    "UnKnown",
};
const char* const kLayoutKeys20[] = {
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
const char* const kLayoutKeys30[] = {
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
const char* const kLayoutVersions[] = {
    "1.0",
    "2.0",
    "3.0",
};
const char* const kLegacyLayoutKeys[] = {
    "FormatsParametersArray",
    "FormatSpecificationArray",
    "RegionDefinitionArray",
    "ImageParameters",
    "Version",
};
const char* const kTemplateVersions[] = {
    "1.0",
    "1.1",
    "1.2",
    "2.0",
    "3.0",
};
const char* const kRangeKeys[] = {
    "MinValue",
    "MaxValue",
};
const char* const kColourChannelNames[] = {
    "R",
    "G",
    "B",
    "A",
};
const char* const kKeyPathRoots[] = {
    "Settings",
    "Template",
};
const char* const kMSICodeCheckDigitCalculationNames[] = {
    "MSICCDC_NO_CHECK_DIGIT",
    "MSICCDC_MOD_10",
    "MSICCDC_MOD_11",
    "MSICCDC_MOD_1110",
    "MSICCDC_MOD_1010",
};
const int32_t kMSICodeCheckDigitCalculationValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
};
const char* const kMirrorModeNames[] = {
    "MM_NORMAL",
    "MM_MIRROR",
    "MM_BOTH",
};
const int32_t kMirrorModeValues[] = {
    0x1,
    0x2,
    0x4,
};
const char* const kMorphOperationNames[] = {
    "Erode",
    "Dilate",
    "Open",
    "Close",
};
const int32_t kMorphOperationValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
};
const char* const kMorphShapeNames[] = {
    "Rectangle",
    "Cross",
    "Ellipse",
};
const int32_t kMorphShapeValues[] = {
    0x1,
    0x2,
    0x4,
};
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
const char* const kAccompanyingTextRecognitionModeNames[] = {
    "ATRM_GENERAL",
    "ATRM_REV",
    "ATRM_SKIP",
};
const char* const kBarcodeColourModeNames[] = {
    "BICM_DARK_ON_LIGHT",
    "BICM_LIGHT_ON_DARK",
    "BICM_DARK_ON_DARK",
    "BICM_LIGHT_ON_LIGHT",
    "BICM_DARK_LIGHT_MIXED",
    "BICM_DARK_ON_LIGHT_DARK_SURROUNDING",
    "BICM_REV",
    "BICM_SKIP",
};
const int32_t kBarcodeColourModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    0x20,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kBarcodeComplementModeNames[] = {
    "BCM_AUTO",
    "BCM_GENERAL",
    "BCM_REV",
    "BCM_SKIP",
};
const int32_t kBarcodeComplementModeValues[] = {
    0x1,
    0x2,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kPartitionModeNames[] = {
    "PM_WHOLE_BARCODE",
    "PM_ALIGNMENT_PARTITION",
};
const int32_t kPartitionModeValues[] = {
    0x1,
    0x2,
};
const char* const kBinarizationModeNames[] = {
    "BM_AUTO",
    "BM_LOCAL_BLOCK",
    "BM_THRESHOLD",
    "BM_REV",
    "BM_SKIP",
};
const int32_t kBinarizationModeValues[] = {
    0x1,
    0x2,
    0x4,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kColourClusteringModeNames[] = {
    "CCM_AUTO",
    "CCM_GENERAL_HSV",
    "CCM_REV",
    "CCM_SKIP",
};
const int32_t kColourClusteringModeValues[] = {
    0x1,
    0x2,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kColourConversionModeNames[] = {
    "CICM_GENERAL",
    "CICM_REV",
    "CICM_SKIP",
};
const int32_t kColourConversionModeValues[] = {
    0x1,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kDeblurModeNames[] = {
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
const int32_t kDeblurModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    0x20,
    0x40,
    0x80,
    0x100,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kDeformationResistingModeNames[] = {
    "DRM_AUTO",
    "DRM_GENERAL",
    "DRM_BROAD_WARP",
    "DRM_LOCAL_REFERENCE",
    "DRM_DEWRINKLE",
    "DRM_REV",
    "DRM_SKIP",
};
const int32_t kDeformationResistingModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kDPMCodeReadingModeNames[] = {
    "DPMCRM_AUTO",
    "DPMCRM_GENERAL",
    "DPMCRM_REV",
    "DPMCRM_SKIP",
};
const int32_t kDPMCodeReadingModeValues[] = {
    0x1,
    0x2,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kGrayscaleTransformationModeNames[] = {
    "GTM_INVERTED",
    "GTM_ORIGINAL",
    "GTM_REV",
    "GTM_SKIP",
};
const int32_t kGrayscaleTransformationModeValues[] = {
    0x1,
    0x2,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kImagePreprocessingModeNames[] = {
    "IPM_AUTO",
    "IPM_GENERAL",
    "IPM_GRAY_EQUALIZE",
    "IPM_GRAY_SMOOTH",
    "IPM_SHARPEN_SMOOTH",
    "IPM_MORPHOLOGY",
    "IPM_REV",
    "IPM_SKIP",
};
const int32_t kImagePreprocessingModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    0x20,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kIntermediateResultSavingModeNames[] = {
    "IRSM_MEMORY",
    "IRSM_FILESYSTEM",
    "IRSM_BOTH",
    "IRSM_REFERENCE_MEMORY",
};
const int32_t kIntermediateResultSavingModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
};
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
const int32_t kIntermediateResultTypeValues[] = {
    0x0,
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
};
const char* const kLocalizationModeNames[] = {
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
const int32_t kLocalizationModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    0x20,
    0x40,
    0x80,
    0x100,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kPDFReadingModeNames[] = {
    "PDFRM_AUTO",
    "PDFRM_VECTOR",
    "PDFRM_RASTER",
    "PDFRM_REV",
};
const int32_t kPDFReadingModeValues[] = {
    0x1,
    0x2,
    0x4,
    static_cast<int32_t>(0x80000000U),
};
const char* const kRegionPredetectionModeNames[] = {
    "RPM_AUTO",
    "RPM_GENERAL",
    "RPM_GENERAL_RGB_CONTRAST",
    "RPM_GENERAL_GRAY_CONTRAST",
    "RPM_GENERAL_HSV_CONTRAST",
    "RPM_REV",
    "RPM_SKIP",
};
const int32_t kRegionPredetectionModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kResultCoordinateTypeNames[] = {
    "RCT_PIXEL",
    "RCT_PERCENTAGE",
};
const int32_t kResultCoordinateTypeValues[] = {
    0x1,
    0x2,
};
const char* const kScaleUpModeNames[] = {
    "SUM_AUTO",
    "SUM_LINEAR_INTERPOLATION",
    "SUM_NEAREST_NEIGHBOUR_INTERPOLATION",
    "SUM_REV",
    "SUM_SKIP",
};
const int32_t kScaleUpModeValues[] = {
    0x1,
    0x2,
    0x4,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kTerminatePhaseNames[] = {
    "TP_REGION_PREDETECTED",
    "TP_IMAGE_PREPROCESSED",
    "TP_IMAGE_BINARIZED",
    "TP_BARCODE_LOCALIZED",
    "TP_BARCODE_TYPE_DETERMINED",
    "TP_BARCODE_RECOGNIZED",
};
const int32_t kTerminatePhaseValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    0x20,
};
const char* const kTextAssistedCorrectionModeNames[] = {
    "TACM_AUTO",
    "TACM_VERIFYING",
    "TACM_VERIFYING_PATCHING",
    "TACM_REV",
    "TACM_SKIP",
};
const int32_t kTextAssistedCorrectionModeValues[] = {
    0x1,
    0x2,
    0x4,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kTextFilterModeNames[] = {
    "TFM_AUTO",
    "TFM_GENERAL_CONTOUR",
    "TFM_REV",
    "TFM_SKIP",
};
const int32_t kTextFilterModeValues[] = {
    0x1,
    0x2,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kTextResultOrderModeNames[] = {
    "TROM_CONFIDENCE",
    "TROM_POSITION",
    "TROM_FORMAT",
    "TROM_REV",
    "TROM_SKIP",
};
const int32_t kTextResultOrderModeValues[] = {
    0x1,
    0x2,
    0x4,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kTextureDetectionModeNames[] = {
    "TDM_AUTO",
    "TDM_GENERAL_WIDTH_CONCENTRATION",
    "TDM_REV",
    "TDM_SKIP",
};
const int32_t kTextureDetectionModeValues[] = {
    0x1,
    0x2,
    static_cast<int32_t>(0x80000000U),
    0x0,
};
const char* const kGrayscaleEnhancementModeNames[] = {
    "GEM_AUTO",
    "GEM_GENERAL",
    "GEM_GRAY_EQUALIZE",
    "GEM_GRAY_SMOOTH",
    "GEM_SHARPEN_SMOOTH",
    "GEM_REV",
    "GEM_SKIP",
};
const int32_t kGrayscaleEnhancementModeValues[] = {
    0x1,
    0x2,
    0x4,
    0x8,
    0x10,
    static_cast<int32_t>(0x80000000U),
    0x0,
};

}  // namespace

#define NAME_LIST(a) {a, static_cast<int>(sizeof(a) / sizeof(a[0]))}

const ParameterNameTableType ParameterNameTable = {
    NAME_LIST(kModeArgumentNames),
    NAME_LIST(kFormatSpecificationKeys),
    NAME_LIST(kGlobalParameterKeys),
    NAME_LIST(kImageParameterKeys),
    NAME_LIST(kNestedModeArgumentNames),
    NAME_LIST(kRegionDefinitionKeys),
    NAME_LIST(kTemplateArrayLayoutKeys),
    NAME_LIST(kLayoutKeys20),
    NAME_LIST(kLayoutKeys30),
    NAME_LIST(kLayoutVersions),
    NAME_LIST(kLegacyLayoutKeys),
    NAME_LIST(kTemplateVersions),
    NAME_LIST(kRangeKeys),
    NAME_LIST(kColourChannelNames),
    NAME_LIST(kKeyPathRoots),
    "version",
    {kMSICodeCheckDigitCalculationNames, kMSICodeCheckDigitCalculationValues, 5},
    {kMirrorModeNames, kMirrorModeValues, 3},
    {kMorphOperationNames, kMorphOperationValues, 4},
    {kMorphShapeNames, kMorphShapeValues, 3},
    {kBarcodeFormatNames, kBarcodeFormatValues, 33},
    {kBarcodeFormat_2Names, kBarcodeFormat_2Values, 13},
    {kAccompanyingTextRecognitionModeNames, nullptr, 3},
    {kBarcodeColourModeNames, kBarcodeColourModeValues, 8},
    {kBarcodeComplementModeNames, kBarcodeComplementModeValues, 4},
    {kPartitionModeNames, kPartitionModeValues, 2},
    {kBinarizationModeNames, kBinarizationModeValues, 5},
    {kColourClusteringModeNames, kColourClusteringModeValues, 4},
    {kColourConversionModeNames, kColourConversionModeValues, 3},
    {kDeblurModeNames, kDeblurModeValues, 11},
    {kDeformationResistingModeNames, kDeformationResistingModeValues, 7},
    {kDPMCodeReadingModeNames, kDPMCodeReadingModeValues, 4},
    {kGrayscaleTransformationModeNames, kGrayscaleTransformationModeValues, 4},
    {kImagePreprocessingModeNames, kImagePreprocessingModeValues, 8},
    {kIntermediateResultSavingModeNames, kIntermediateResultSavingModeValues, 4},
    {kIntermediateResultTypeNames, kIntermediateResultTypeValues, 15},
    {kLocalizationModeNames, kLocalizationModeValues, 11},
    {kPDFReadingModeNames, kPDFReadingModeValues, 4},
    {kRegionPredetectionModeNames, kRegionPredetectionModeValues, 7},
    {kResultCoordinateTypeNames, kResultCoordinateTypeValues, 2},
    {kScaleUpModeNames, kScaleUpModeValues, 5},
    {kTerminatePhaseNames, kTerminatePhaseValues, 6},
    {kTextAssistedCorrectionModeNames, kTextAssistedCorrectionModeValues, 5},
    {kTextFilterModeNames, kTextFilterModeValues, 4},
    {kTextResultOrderModeNames, kTextResultOrderModeValues, 5},
    {kTextureDetectionModeNames, kTextureDetectionModeValues, 4},
    {kGrayscaleEnhancementModeNames, kGrayscaleEnhancementModeValues, 7},
};

#undef NAME_LIST

}  // namespace qtx
}  // namespace velorin
