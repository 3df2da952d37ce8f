// Typed mode entries (one element of a modes array after validation), the neutral
// parsed entry that section readers and getters exchange, and the mode-argument registry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velorin {
namespace qtx {

// Marks a mode argument that a template did not give.
constexpr int32_t kArgNotGiven = -1000000;
// Number of integer and text argument slots of a parsed entry.
constexpr int kModeArgumentSlots = 20;

// Inclusive range of int32 values; a list of them holds a value when it is empty
// or when any one range holds it.
struct ValueRange {
    int32_t MinValue = 0;
    int32_t MaxValue = 0;
    ValueRange() = default;
    ValueRange(int32_t minValue, int32_t maxValue) : MinValue(minValue), MaxValue(maxValue) {}
    bool Contains(int32_t v) const { return v >= MinValue && v <= MaxValue; }
    bool operator==(const ValueRange& o) const { return MinValue == o.MinValue && MaxValue == o.MaxValue; }
    bool operator!=(const ValueRange& o) const { return !(*this == o); }
};

inline bool RangeListHolds(const std::vector<ValueRange>& ranges, int32_t value) {
    if (ranges.empty()) return true;
    for (const ValueRange& r : ranges)
        if (r.Contains(value)) return true;
    return false;
}

// One element of a modes array as read from a template or produced for writing.
// Arguments are stored by their position in the mode's argument list.
struct ParsedModeEntry {
    int32_t Mode = 0;
    int32_t NestedKey = 0;
    std::vector<ParsedModeEntry> Children;
    int32_t IntArgs[kModeArgumentSlots];
    std::string TextArgs[kModeArgumentSlots];

    ParsedModeEntry() {
        for (int i = 0; i < kModeArgumentSlots; ++i) IntArgs[i] = kArgNotGiven;
    }
    explicit ParsedModeEntry(int32_t mode) : ParsedModeEntry() { Mode = mode; }

    // Store an argument by its position; a position outside the slots is refused with
    // -10033 and nothing is written (a mode given with too many arguments).
    int SetIntArg(int position, int32_t value) {
        if (position < 0 || position >= kModeArgumentSlots) return -10033;
        IntArgs[position] = value;
        return 0;
    }
    int SetTextArg(int position, const std::string& value) {
        if (position < 0 || position >= kModeArgumentSlots) return -10033;
        TextArgs[position] = value;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Typed entries. Members not stored by a constructor keep the initialiser shown.

struct BarcodeColourModeEntry {
    int32_t Mode = 0;
    int32_t LightReflection = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    BarcodeColourModeEntry() = default;
    BarcodeColourModeEntry(int32_t mode, int32_t lightReflection) : Mode(mode) {
        if (mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 16 || mode == 32)
            LightReflection = lightReflection;
    }
};

struct BarcodeComplementModeEntry {
    int32_t Mode = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    BarcodeComplementModeEntry() = default;
    explicit BarcodeComplementModeEntry(int32_t mode) : Mode(mode) {}
};

struct ColourClusteringModeEntry {
    int32_t Mode = 0;
    int32_t Sensitivity = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    ColourClusteringModeEntry() = default;
    ColourClusteringModeEntry(int32_t mode, int32_t sensitivity) : Mode(mode) {
        if (mode == 2) Sensitivity = sensitivity;
    }
};

struct ColourConversionModeEntry {
    int32_t Mode = 1;
    int32_t BlueChannelWeight = -1;
    int32_t GreenChannelWeight = -1;
    int32_t RedChannelWeight = -1;
    std::string LibraryFileName;
    std::string LibraryParameters;

    // Mode 1 ("CICM_GENERAL") with the weights -1, -1, -1.
    ColourConversionModeEntry() = default;
    ColourConversionModeEntry(int32_t mode, int32_t blue, int32_t green, int32_t red) : Mode(mode) {
        if (mode == 1) {
            BlueChannelWeight = blue;
            GreenChannelWeight = green;
            RedChannelWeight = red;
        }
    }
};

struct BinarizationModeEntry {
    int32_t Mode;
    int32_t BlockSizeX;
    int32_t BlockSizeY;
    int32_t EnableFillBinaryVacancy;
    int32_t ImagePreprocessingModesIndex;
    int32_t ThresholdCompensation;
    int32_t BinarizationThreshold;
    int32_t MorphOperation;
    int32_t MorphShape;
    int32_t MorphOperationKernelSizeX;
    int32_t MorphOperationKernelSizeY;
    std::string LibraryFileName;
    std::string LibraryParameters;

    // Default "BM_LOCAL_BLOCK" entry (see InitModeEntryDefaults).
    BinarizationModeEntry();
    // Mode with six values: mode 2 takes the first five into BlockSizeX, BlockSizeY,
    // EnableFillBinaryVacancy, ImagePreprocessingModesIndex and ThresholdCompensation;
    // mode 4 takes the fourth into ImagePreprocessingModesIndex and the sixth into
    // BinarizationThreshold. Everything else keeps the default entry's values.
    BinarizationModeEntry(int32_t mode, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                          int32_t v6);
};

// Fills a binarization entry with the default "BM_LOCAL_BLOCK" values.
inline void InitModeEntryDefaults(BinarizationModeEntry& e) {
    e.Mode = 2;
    e.BlockSizeX = 0;
    e.BlockSizeY = 0;
    e.EnableFillBinaryVacancy = 1;
    e.ImagePreprocessingModesIndex = -1;
    e.ThresholdCompensation = 10;
    e.BinarizationThreshold = -1;
    e.MorphOperation = 8;  // Close
    e.MorphShape = 1;      // Rectangle
    e.MorphOperationKernelSizeX = -1;
    e.MorphOperationKernelSizeY = -1;
    e.LibraryFileName.clear();
    e.LibraryParameters.clear();
}

inline BinarizationModeEntry::BinarizationModeEntry() { InitModeEntryDefaults(*this); }

inline BinarizationModeEntry::BinarizationModeEntry(int32_t mode, int32_t v1, int32_t v2, int32_t v3,
                                                    int32_t v4, int32_t v5, int32_t v6) {
    InitModeEntryDefaults(*this);
    Mode = mode;
    if (mode == 2) {
        BlockSizeX = v1;
        BlockSizeY = v2;
        EnableFillBinaryVacancy = v3;
        ImagePreprocessingModesIndex = v4;
        ThresholdCompensation = v5;
    } else if (mode == 4) {
        ImagePreprocessingModesIndex = v4;
        BinarizationThreshold = v6;
    }
}

struct DeblurModeEntry {
    int32_t Mode = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    DeblurModeEntry() = default;
    explicit DeblurModeEntry(int32_t mode) : Mode(mode) {}
};

// Embedded in a deformation-resisting entry only; has no library texts.
struct GrayscaleEnhancementModeEntry {
    int32_t Mode = 2;  // GEM_GENERAL
    int32_t Sensitivity = 5;
    int32_t SharpenBlockSizeX = 3;
    int32_t SharpenBlockSizeY = 3;
    int32_t SmoothBlockSizeX = 3;
    int32_t SmoothBlockSizeY = 3;
};

struct DeformationResistingModeEntry {
    int32_t Mode = 0;
    int32_t Level = 0;
    GrayscaleEnhancementModeEntry GrayscaleEnhancementMode;
    BinarizationModeEntry BinarizationMode;
    std::string LibraryFileName;
    std::string LibraryParameters;

    DeformationResistingModeEntry() = default;
    DeformationResistingModeEntry(int32_t mode, int32_t level) : Mode(mode), Level(level) {}
};

struct DPMCodeReadingModeEntry {
    int32_t Mode = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    DPMCodeReadingModeEntry() = default;
    explicit DPMCodeReadingModeEntry(int32_t mode) : Mode(mode) {}
};

struct GrayscaleTransformationModeEntry {
    int32_t Mode = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    GrayscaleTransformationModeEntry() = default;
    explicit GrayscaleTransformationModeEntry(int32_t mode) : Mode(mode) {}
};

struct ImagePreprocessingModeEntry {
    int32_t Mode = 0;
    int32_t Sensitivity = 5;
    int32_t SharpenBlockSizeX = 3;
    int32_t SharpenBlockSizeY = 3;
    int32_t SmoothBlockSizeX = 3;
    int32_t SmoothBlockSizeY = 3;
    int32_t MorphOperation = 8;  // Close
    int32_t MorphShape = 1;      // Rectangle
    int32_t MorphOperationKernelSizeX = 0;
    int32_t MorphOperationKernelSizeY = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    ImagePreprocessingModeEntry() = default;
    ImagePreprocessingModeEntry(int32_t mode, int32_t sensitivity, int32_t smoothX, int32_t smoothY,
                                int32_t sharpenX, int32_t sharpenY)
        : Mode(mode) {
        if (mode == 4) Sensitivity = sensitivity;
        if (mode == 8 || mode == 16) {
            SmoothBlockSizeX = smoothX;
            SmoothBlockSizeY = smoothY;
        }
        if (mode == 16) {
            SharpenBlockSizeX = sharpenX;
            SharpenBlockSizeY = sharpenY;
        }
    }
    ImagePreprocessingModeEntry(int32_t mode, int32_t operation, int32_t shape, int32_t kernelX,
                                int32_t kernelY)
        : Mode(mode) {
        if (mode == 32) {
            MorphOperation = operation;
            MorphShape = shape;
            MorphOperationKernelSizeX = kernelX;
            MorphOperationKernelSizeY = kernelY;
        }
    }
};

// No library texts.
struct IntermediateResultSavingModeEntry {
    int32_t Mode = 1;  // IRSM_MEMORY
    std::string FolderPath;
    int32_t RecordsetSizeOfLatestImages = 0;

    IntermediateResultSavingModeEntry() = default;
    IntermediateResultSavingModeEntry(int32_t mode, const std::string& folder, int32_t count)
        : Mode(mode) {
        if (mode == 2 || mode == 4) {
            FolderPath = folder;
            RecordsetSizeOfLatestImages = count;
        }
    }
};

struct LocalizationModeEntry {
    int32_t Mode = 0;
    int32_t ScanStride = 0;
    int32_t ScanDirection = 0;
    int32_t ModuleSize = 0;
    int32_t ConfidenceThreshold = 60;
    int32_t IsOneDStacked = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    LocalizationModeEntry() = default;
    LocalizationModeEntry(int32_t mode, int32_t a, int32_t b, int32_t c) : Mode(mode) {
        if (mode == 16 || mode == 256) {
            ScanStride = a;
            ScanDirection = b;
        }
        if (mode == 128) ModuleSize = c;
    }
};

struct PDFReadingModeEntry {
    int32_t Mode = 1;  // PDFRM_AUTO
    std::string LibraryFileName;
    std::string LibraryParameters;

    PDFReadingModeEntry() = default;
    explicit PDFReadingModeEntry(int32_t mode) : Mode(mode) {}
};

// Item of RelativeBarcodeRegions: a rectangle in percent of a predetected region and the
// index of the colour argument it applies to (-1 for all).
struct RelativeBarcodeRegion {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t ColourIndex = -1;
};

// Item of ForeAndBackgroundColours.
struct ColourTriple {
    int32_t Values[3] = {0, 0, 0};
};

struct RegionPredetectionModeEntry {
    int32_t Mode = 0;
    int32_t Sensitivity = 1;
    int32_t MinImageDimension = 262144;
    int32_t SpatialIndexBlockSize = 5;
    std::vector<RelativeBarcodeRegion> RelativeBarcodeRegions;
    std::vector<ColourTriple> ForeAndBackgroundColours;
    std::vector<ValueRange> AspectRatioRange;
    std::vector<ValueRange> HeightRange;
    std::vector<ValueRange> WidthRange;
    int32_t FindAccurateBoundary = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    RegionPredetectionModeEntry() = default;
    RegionPredetectionModeEntry(int32_t mode, int32_t sensitivity, int32_t minDimension,
                                int32_t blockSize, int32_t accurate)
        : Mode(mode) {
        if (mode == 4 || mode == 8 || mode == 16) {
            Sensitivity = sensitivity;
            MinImageDimension = minDimension;
            SpatialIndexBlockSize = blockSize;
        }
        if (mode == 16) FindAccurateBoundary = accurate;
    }
};

struct ScaleUpModeEntry {
    int32_t Mode = 1;  // SUM_AUTO
    int32_t AcuteAngleWithXThreshold = -1;
    int32_t ModuleSizeThreshold = 0;
    int32_t TargetModuleSize = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    ScaleUpModeEntry() = default;
    ScaleUpModeEntry(int32_t mode, int32_t a, int32_t b, int32_t c) : Mode(mode) {
        if (mode == 2 || mode == 4) {
            AcuteAngleWithXThreshold = a;
            ModuleSizeThreshold = b;
            TargetModuleSize = c;
        }
    }
};

struct TextAssistedCorrectionModeEntry {
    int32_t Mode = 0;
    int32_t BottomTextPercentageSize = 0;
    int32_t LeftTextPercentageSize = 0;
    int32_t RightTextPercentageSize = 0;
    int32_t TopTextPercentageSize = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    TextAssistedCorrectionModeEntry() = default;
    // The first value goes to the last member, TopTextPercentageSize.
    TextAssistedCorrectionModeEntry(int32_t mode, int32_t top, int32_t bottom, int32_t left,
                                    int32_t right)
        : Mode(mode) {
        if (mode == 2 || mode == 4) {
            TopTextPercentageSize = top;
            BottomTextPercentageSize = bottom;
            LeftTextPercentageSize = left;
            RightTextPercentageSize = right;
        }
    }
};

struct TextFilterModeEntry {
    int32_t Mode = 0;
    int32_t MinImageDimension = 65536;
    int32_t Sensitivity = 0;
    std::string LibraryFileName;
    std::string LibraryParameters;

    TextFilterModeEntry() = default;
    TextFilterModeEntry(int32_t mode, int32_t minDimension, int32_t sensitivity) : Mode(mode) {
        if (mode == 2) {
            MinImageDimension = minDimension;
            Sensitivity = sensitivity;
        }
    }
};

struct TextureDetectionModeEntry {
    int32_t Mode = 0;
    int32_t Sensitivity = 5;
    std::string LibraryFileName;
    std::string LibraryParameters;

    TextureDetectionModeEntry() = default;
    TextureDetectionModeEntry(int32_t mode, int32_t sensitivity) : Mode(mode) {
        if (mode == 2) Sensitivity = sensitivity;
    }
};

// No library texts.
struct AccompanyingTextRecognitionModeEntry {
    int32_t Mode = 0;
    int32_t RegionTop = 0;
    int32_t RegionBottom = 0;
    int32_t RegionLeft = 0;
    int32_t RegionRight = 0;
};

}  // namespace qtx
}  // namespace velorin

namespace velorin {
namespace qtx {

struct EnumFamily;

// Modes-array keys that are not the array's own section key id.
constexpr int kFormatPartitionModesArrayKey = 370;  // FormatSpecification PartitionModes
constexpr int kNestedBinarizationModeArrayKey = 98;
constexpr int kNestedGrayscaleEnhancementModeArrayKey = 99;

// k * 10 + (mode << 5) in 32-bit unsigned arithmetic; "_REV" (0x80000000) gives
// k * 10 + 0x80000000.
uint32_t MakeModeKey(int arrayKey, int32_t mode);

// For each modes array the enumerator names and values it accepts, and for each mode
// the argument ids it accepts in position order. Built from constant data, read-only.
class ModeArgumentRegistry {
public:
    ModeArgumentRegistry();

    // The shared, immutable registry.
    static const ModeArgumentRegistry& Instance();

    std::map<int, const char* const*> ModeNameTables;
    std::map<int, const int32_t*> ModeValueTables;
    std::map<int, int> ModeValueCounts;
    std::map<uint32_t, std::vector<int>> ModeArgumentTables;
    std::map<uint32_t, int> ModeArgumentCounts;

    // Value of the enumerator that the trimmed, case-folded text names in the array's
    // family; -999 when none does or the array has no entry.
    int32_t ParseModeName(int arrayKey, const std::string& text) const;
    // Name of a mode value in the array's family (the first name when no value matches);
    // "" when the array has no entry.
    const char* ModeValueName(int arrayKey, int32_t mode) const;
    // Whether the mode has an argument list at all.
    bool HasArgumentList(uint32_t modeKey) const;
    // Argument ids in position order; null when the mode has no list.
    const std::vector<int>* ArgumentIds(uint32_t modeKey) const;
    // Position of an argument id in the mode's list; -1 when absent or no list.
    int ArgumentPosition(uint32_t modeKey, int argumentId) const;

private:
    void AddArray(int arrayKey, const EnumFamily& family);
    void AddMode(int arrayKey, int32_t mode, std::initializer_list<int> argumentIds);
};

}  // namespace qtx
}  // namespace velorin
