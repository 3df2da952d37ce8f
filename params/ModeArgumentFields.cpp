/*
 * Supplies the two halves of handling one mode argument: the limits its number must respect and
 * the place in a mode entry where its value lives. FindModeArgumentRange answers the first from a
 * constant table searched by settings key and argument; the BindModeArgument overloads answer the
 * second, chosen at compile time by the entry's type and then by the argument. Neither half calls
 * the other or checks a value, so a caller has to combine them. Arguments made of several numbers
 * take their limits from the group constants instead of the table. Nothing here changes after
 * start-up except the entries a caller passes in.
 */
#include "params/ModeArgumentFields.h"

namespace velorin {
namespace qtx {

namespace {

// Stands for "no upper limit": no int32 value is greater than INT32_MAX, so a plain comparison
// with the maximum needs no special case.
constexpr int32_t kNoMax = INT32_MAX;
// The nested lists have keys of their own because their limits can differ from the top-level
// list's. MA_EnableFillBinaryVacancy, for instance, defaults to 1 under IPK_BinarizationModes but
// to 0 under kNestedBin.
constexpr int kNestedGem = kNestedGrayscaleEnhancementModeArrayKey;
constexpr int kNestedBin = kNestedBinarizationModeArrayKey;

// Each row holds key, argument, minimum, maximum and default. The default need not lie inside the
// bounds: MA_AspectRatioRange has 1 to 10000 with default 0, so checking a default against its own
// row would fail there. An argument with a field of its own needs a row here as well as a case in
// the matching BindModeArgument overload; adding one does not bring the other.
const ModeArgumentRange kRanges[] = {
    {IPK_BarcodeColourModes, MA_LightReflection, 0, 1, 1},
    {IPK_BinarizationModes, MA_BlockSizeX, 0, 1000, 0},
    {IPK_BinarizationModes, MA_BlockSizeY, 0, 1000, 0},
    {IPK_BinarizationModes, MA_EnableFillBinaryVacancy, 0, 1, 1},
    {IPK_BinarizationModes, MA_ThresholdCompensation, -255, 255, 10},
    {IPK_BinarizationModes, MA_ThreshValueCoefficient, -255, 255, 10},
    {IPK_BinarizationModes, MA_ImagePreprocessingModesIndex, -1, kNoMax, -1},
    {IPK_BinarizationModes, MA_BinarizationThreshold, -1, 255, -1},
    {IPK_ColourClusteringModes, MA_Sensitivity, 1, 9, 5},
    {IPK_ColourConversionModes, MA_BlueChannelWeight, -1, 1000, -1},
    {IPK_ColourConversionModes, MA_GreenChannelWeight, -1, 1000, -1},
    {IPK_ColourConversionModes, MA_RedChannelWeight, -1, 1000, -1},
    {IPK_ImagePreprocessingModes, MA_Sensitivity, 1, 9, 5},
    {IPK_ImagePreprocessingModes, MA_SmoothBlockSizeX, 3, 1000, 3},
    {IPK_ImagePreprocessingModes, MA_SmoothBlockSizeY, 3, 1000, 3},
    {IPK_ImagePreprocessingModes, MA_SharpenBlockSizeX, 3, 1000, 3},
    {IPK_ImagePreprocessingModes, MA_SharpenBlockSizeY, 3, 1000, 3},
    {IPK_ImagePreprocessingModes, MA_MorphOperationKernelSizeX, 0, 1000, 0},
    {IPK_ImagePreprocessingModes, MA_MorphOperationKernelSizeY, 0, 1000, 0},
    {IPK_LocalizationModes, MA_ScanStride, 0, kNoMax, 0},
    {IPK_LocalizationModes, MA_ScanDirection, 0, 2, 0},
    {IPK_LocalizationModes, MA_IsOneDStacked, 0, 1, 0},
    {IPK_LocalizationModes, MA_ModuleSize, 0, kNoMax, 0},
    {IPK_LocalizationModes, MA_ConfidenceThreshold, 0, 100, 60},
    {IPK_DeformationResistingModes, MA_Level, 1, 9, 5},
    {IPK_TextAssistedCorrectionMode, MA_BottomTextPercentageSize, 0, 255, 0},
    {IPK_TextAssistedCorrectionMode, MA_LeftTextPercentageSize, 0, 255, 0},
    {IPK_TextAssistedCorrectionMode, MA_RightTextPercentageSize, 0, 255, 0},
    {IPK_TextAssistedCorrectionMode, MA_TopTextPercentageSize, 0, 255, 0},
    {IPK_TextureDetectionModes, MA_Sensitivity, 1, 9, 5},
    {IPK_TextFilterModes, MA_MinImageDimension, 65536, kNoMax, 65536},
    {IPK_TextFilterModes, MA_Sensitivity, 0, 9, 0},
    {IPK_RegionPredetectionModes, MA_Sensitivity, 1, 9, 1},
    {IPK_RegionPredetectionModes, MA_MinImageDimension, 16384, kNoMax, 262144},
    {IPK_RegionPredetectionModes, MA_SpatialIndexBlockSize, 1, 32, 5},
    {IPK_RegionPredetectionModes, MA_FindAccurateBoundary, 0, 1, 0},
    {IPK_RegionPredetectionModes, MA_AspectRatioRange, 1, 10000, 0},
    {IPK_RegionPredetectionModes, MA_HeightRange, 1, kNoMax, 0},
    {IPK_RegionPredetectionModes, MA_WidthRange, 1, kNoMax, 0},
    {IPK_IntermediateResultSavingMode, MA_RecordsetSizeOfLatestImages, 0, kNoMax, 0},
    {IPK_ScaleUpModes, MA_AcuteAngleWithXThreshold, -1, 90, -1},
    {IPK_ScaleUpModes, MA_ModuleSizeThreshold, 0, kNoMax, 2},
    {IPK_ScaleUpModes, MA_TargetModuleSize, 0, 10, 0},
    {IPK_AccompanyingTextRecognitionModes, MA_RegionTop, -10000, 10000, 0},
    {IPK_AccompanyingTextRecognitionModes, MA_RegionLeft, -10000, 10000, 0},
    {IPK_AccompanyingTextRecognitionModes, MA_RegionBottom, -10000, 10000, 0},
    {IPK_AccompanyingTextRecognitionModes, MA_RegionRight, -10000, 10000, 0},
    {kNestedGem, MA_Sensitivity, 1, 9, 5},
    {kNestedGem, MA_SmoothBlockSizeX, 3, 1000, 3},
    {kNestedGem, MA_SmoothBlockSizeY, 3, 1000, 3},
    {kNestedGem, MA_SharpenBlockSizeX, 3, 1000, 3},
    {kNestedGem, MA_SharpenBlockSizeY, 3, 1000, 3},
    {kNestedBin, MA_BlockSizeX, 0, 1000, 0},
    {kNestedBin, MA_BlockSizeY, 0, 1000, 0},
    {kNestedBin, MA_EnableFillBinaryVacancy, 0, 1, 0},
    {kNestedBin, MA_ThresholdCompensation, -255, 255, 10},
    {kNestedBin, MA_BinarizationThreshold, -1, 255, -1},
    {kNestedBin, MA_MorphOperationKernelSizeX, -1, 1000, -1},
    {kNestedBin, MA_MorphOperationKernelSizeY, -1, 1000, -1},
};

}  // namespace

// Both key and argument must match, since one argument has different limits under different keys.
// MA_Sensitivity gives 0 to 9 with default 0 for IPK_TextFilterModes, but 1 to 9 with default 5
// for IPK_TextureDetectionModes. The returned pointer refers to the static table, so it stays
// valid and must not be freed.
const ModeArgumentRange* FindModeArgumentRange(int key, int argument) {
    // The scan stops at the first match, so a second row for the same pair would never be reached.
    // Row order has no other effect.
    for (const ModeArgumentRange& r : kRanges)
        if (r.Key == key && r.Argument == argument) return &r;
    // Null is an ordinary answer that callers must test for. MA_MorphOperation, MA_FolderPath and
    // MA_RelativeBarcodeRegions, for example, have a field below but no row.
    return nullptr;
}

// The first list holds the minimums and the second the maximums, paired by position. The first
// four numbers run from -10000 to 10000, while the fifth starts at -1 and has no upper limit.
const ModeArgumentGroupLimits kRelativeRegionLimits = {{-10000, -10000, -10000, -10000, -1},
                                                       {10000, 10000, 10000, 10000, kNoMax}};
const ModeArgumentGroupLimits kRgbColourLimits = {{0, 0, 0}, {255, 255, 255}};
// The minimum differs by position: -1 is within bounds for the first two numbers but not for the
// third, which starts at 0. The RGB limits above have no negative values at all.
const ModeArgumentGroupLimits kHsvColourLimits = {{-1, -1, 0}, {360, 360, 360}};

// Only one argument has a named field in this entry; the others are passed on to
// LibraryArgumentField together with the whole entry.
ModeArgumentField BindModeArgument(BarcodeColourModeEntry& e, int arg) {
    return arg == MA_LightReflection ? IntArgumentField(e.LightReflection) : LibraryArgumentField(e, arg);
}

// Arguments without a case, such as the kernel sizes that kNestedBin has rows for, go to
// LibraryArgumentField.
ModeArgumentField BindModeArgument(BinarizationModeEntry& e, int arg) {
    switch (arg) {
        case MA_BlockSizeX: return IntArgumentField(e.BlockSizeX);
        case MA_BlockSizeY: return IntArgumentField(e.BlockSizeY);
        case MA_EnableFillBinaryVacancy: return IntArgumentField(e.EnableFillBinaryVacancy);
        // Two argument names share one field, so if an entry is given both, the value written last
        // remains. Their table rows are identical (-255 to 255, default 10) and need to stay so,
        // or the accepted values would depend on the name used.
        case MA_ThresholdCompensation:
        case MA_ThreshValueCoefficient: return IntArgumentField(e.ThresholdCompensation);
        case MA_ImagePreprocessingModesIndex: return IntArgumentField(e.ImagePreprocessingModesIndex);
        case MA_BinarizationThreshold: return IntArgumentField(e.BinarizationThreshold);
        default: return LibraryArgumentField(e, arg);
    }
}

ModeArgumentField BindModeArgument(ColourClusteringModeEntry& e, int arg) {
    return arg == MA_Sensitivity ? IntArgumentField(e.Sensitivity) : LibraryArgumentField(e, arg);
}

ModeArgumentField BindModeArgument(TextureDetectionModeEntry& e, int arg) {
    return arg == MA_Sensitivity ? IntArgumentField(e.Sensitivity) : LibraryArgumentField(e, arg);
}

// In the table the three weights have -1 as both minimum and default, which keeps the default
// distinct from an explicit weight of 0.
ModeArgumentField BindModeArgument(ColourConversionModeEntry& e, int arg) {
    switch (arg) {
        case MA_BlueChannelWeight: return IntArgumentField(e.BlueChannelWeight);
        case MA_GreenChannelWeight: return IntArgumentField(e.GreenChannelWeight);
        case MA_RedChannelWeight: return IntArgumentField(e.RedChannelWeight);
        default: return LibraryArgumentField(e, arg);
    }
}

ModeArgumentField BindModeArgument(ImagePreprocessingModeEntry& e, int arg) {
    switch (arg) {
        case MA_Sensitivity: return IntArgumentField(e.Sensitivity);
        case MA_SmoothBlockSizeX: return IntArgumentField(e.SmoothBlockSizeX);
        case MA_SmoothBlockSizeY: return IntArgumentField(e.SmoothBlockSizeY);
        case MA_SharpenBlockSizeX: return IntArgumentField(e.SharpenBlockSizeX);
        case MA_SharpenBlockSizeY: return IntArgumentField(e.SharpenBlockSizeY);
        // This argument and MA_MorphShape bind to integer fields but have no table row, so
        // FindModeArgumentRange returns null for them, unlike the kernel sizes below.
        case MA_MorphOperation: return IntArgumentField(e.MorphOperation);
        case MA_MorphShape: return IntArgumentField(e.MorphShape);
        case MA_MorphOperationKernelSizeX: return IntArgumentField(e.MorphOperationKernelSizeX);
        case MA_MorphOperationKernelSizeY: return IntArgumentField(e.MorphOperationKernelSizeY);
        default: return LibraryArgumentField(e, arg);
    }
}

ModeArgumentField BindModeArgument(LocalizationModeEntry& e, int arg) {
    switch (arg) {
        case MA_ScanStride: return IntArgumentField(e.ScanStride);
        case MA_ScanDirection: return IntArgumentField(e.ScanDirection);
        case MA_ModuleSize: return IntArgumentField(e.ModuleSize);
        case MA_ConfidenceThreshold: return IntArgumentField(e.ConfidenceThreshold);
        case MA_IsOneDStacked: return IntArgumentField(e.IsOneDStacked);
        default: return LibraryArgumentField(e, arg);
    }
}

ModeArgumentField BindModeArgument(DeformationResistingModeEntry& e, int arg) {
    return arg == MA_Level ? IntArgumentField(e.Level) : LibraryArgumentField(e, arg);
}

// The table allows 0 to 255 for all four sides, so despite the field names a value such as 150 is
// within bounds.
ModeArgumentField BindModeArgument(TextAssistedCorrectionModeEntry& e, int arg) {
    switch (arg) {
        case MA_BottomTextPercentageSize: return IntArgumentField(e.BottomTextPercentageSize);
        case MA_LeftTextPercentageSize: return IntArgumentField(e.LeftTextPercentageSize);
        case MA_RightTextPercentageSize: return IntArgumentField(e.RightTextPercentageSize);
        case MA_TopTextPercentageSize: return IntArgumentField(e.TopTextPercentageSize);
        default: return LibraryArgumentField(e, arg);
    }
}

ModeArgumentField BindModeArgument(TextFilterModeEntry& e, int arg) {
    switch (arg) {
        case MA_MinImageDimension: return IntArgumentField(e.MinImageDimension);
        case MA_Sensitivity: return IntArgumentField(e.Sensitivity);
        default: return LibraryArgumentField(e, arg);
    }
}

// The only overload that yields three further kinds of target besides integers: regions, colours
// and ranges. In those cases exactly one member of f is set, and it points into e, so the entry
// must outlive the result and must not be moved meanwhile, for example by growth of a vector
// holding it.
ModeArgumentField BindModeArgument(RegionPredetectionModeEntry& e, int arg) {
    ModeArgumentField f;
    switch (arg) {
        case MA_Sensitivity: return IntArgumentField(e.Sensitivity);
        case MA_MinImageDimension: return IntArgumentField(e.MinImageDimension);
        case MA_SpatialIndexBlockSize: return IntArgumentField(e.SpatialIndexBlockSize);
        case MA_FindAccurateBoundary: return IntArgumentField(e.FindAccurateBoundary);
        case MA_RelativeBarcodeRegions: f.Regions = &e.RelativeBarcodeRegions; return f;
        case MA_ForeAndBackgroundColours: f.Colours = &e.ForeAndBackgroundColours; return f;
        // The three range arguments do have table rows, whereas the regions and colours above have
        // none.
        case MA_AspectRatioRange: f.Range = &e.AspectRatioRange; return f;
        case MA_HeightRange: f.Range = &e.HeightRange; return f;
        case MA_WidthRange: f.Range = &e.WidthRange; return f;
        default: return LibraryArgumentField(e, arg);
    }
}

// An argument not named here gets a default-constructed field; LibraryArgumentField is not
// consulted, unlike in most overloads. MA_FolderPath is the one argument in these overloads bound
// explicitly as text.
ModeArgumentField BindModeArgument(IntermediateResultSavingModeEntry& e, int arg) {
    if (arg == MA_FolderPath) return TextArgumentField(e.FolderPath);
    if (arg == MA_RecordsetSizeOfLatestImages) return IntArgumentField(e.RecordsetSizeOfLatestImages);
    return ModeArgumentField();
}

ModeArgumentField BindModeArgument(ScaleUpModeEntry& e, int arg) {
    switch (arg) {
        case MA_AcuteAngleWithXThreshold: return IntArgumentField(e.AcuteAngleWithXThreshold);
        case MA_ModuleSizeThreshold: return IntArgumentField(e.ModuleSizeThreshold);
        case MA_TargetModuleSize: return IntArgumentField(e.TargetModuleSize);
        default: return LibraryArgumentField(e, arg);
    }
}

// As with the intermediate result entry, other arguments get a default-constructed field. The four
// region values may be negative, since their rows run from -10000 to 10000.
ModeArgumentField BindModeArgument(AccompanyingTextRecognitionModeEntry& e, int arg) {
    switch (arg) {
        case MA_RegionTop: return IntArgumentField(e.RegionTop);
        case MA_RegionLeft: return IntArgumentField(e.RegionLeft);
        case MA_RegionBottom: return IntArgumentField(e.RegionBottom);
        case MA_RegionRight: return IntArgumentField(e.RegionRight);
        default: return ModeArgumentField();
    }
}

}  // namespace qtx
}  // namespace velorin
