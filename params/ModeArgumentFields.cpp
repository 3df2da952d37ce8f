#include "params/ModeArgumentFields.h"

namespace velorin {
namespace qtx {

ModeArgumentField BindModeArgument(BarcodeColourModeEntry& e, int arg) {
    return arg == MA_LightReflection ? IntArgumentField(e.LightReflection) : LibraryArgumentField(e, arg);
}

ModeArgumentField BindModeArgument(BinarizationModeEntry& e, int arg) {
    switch (arg) {
        case MA_BlockSizeX: return IntArgumentField(e.BlockSizeX);
        case MA_BlockSizeY: return IntArgumentField(e.BlockSizeY);
        case MA_EnableFillBinaryVacancy: return IntArgumentField(e.EnableFillBinaryVacancy);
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

ModeArgumentField BindModeArgument(RegionPredetectionModeEntry& e, int arg) {
    ModeArgumentField f;
    switch (arg) {
        case MA_Sensitivity: return IntArgumentField(e.Sensitivity);
        case MA_MinImageDimension: return IntArgumentField(e.MinImageDimension);
        case MA_SpatialIndexBlockSize: return IntArgumentField(e.SpatialIndexBlockSize);
        case MA_FindAccurateBoundary: return IntArgumentField(e.FindAccurateBoundary);
        case MA_RelativeBarcodeRegions: f.Regions = &e.RelativeBarcodeRegions; return f;
        case MA_ForeAndBackgroundColours: f.Colours = &e.ForeAndBackgroundColours; return f;
        case MA_AspectRatioRange: f.Range = &e.AspectRatioRange; return f;
        case MA_HeightRange: f.Range = &e.HeightRange; return f;
        case MA_WidthRange: f.Range = &e.WidthRange; return f;
        default: return LibraryArgumentField(e, arg);
    }
}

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
