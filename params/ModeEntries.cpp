/*
 * Fills the mode-argument registry from constant lists and answers lookups on it. The constructor
 * registers an array's enumerator family under the array key, then gives modes their argument
 * lists under a combined 32-bit key made by MakeModeKey. Lookups by name or value go through the
 * array key, while lookups of arguments need the combined key, so callers compute that first. The
 * order of ids inside a list is significant: an id's index is the slot its value takes in a
 * ParsedModeEntry. After construction the lookup methods only read the maps.
 */
#include "params/ModeEntries.h"

#include "params/Enumerations.h"
#include "params/ParameterNames.h"

namespace velorin {
namespace qtx {

// Works in unsigned arithmetic, so that large modes wrap instead of overflowing a signed integer.
// For array key 98 and mode 2 the result is 980 + 64 = 1044.
uint32_t MakeModeKey(int arrayKey, int32_t mode) {
    const uint32_t base = static_cast<uint32_t>(arrayKey) * 10u;
    const uint32_t m = static_cast<uint32_t>(mode);
    // Shifting 0x80000000 left by 5 would push its only set bit out and leave the bare base, the
    // same key as mode 0. The bit is therefore added unshifted.
    if (m == 0x80000000u) return base + 0x80000000u;
    return base + (m << 5);
}

namespace {
// As a signed value this is the lowest int32; MakeModeKey casts it back to 0x80000000 and takes
// its special branch.
constexpr int32_t kRev = static_cast<int32_t>(0x80000000u);
constexpr int LFN = MA_LibraryFileName;
constexpr int LP = MA_LibraryParameters;
}  // namespace

// Stores the family's pointers, not copies of its tables, so these must outlive the registry. The
// three maps are filled together, which lets the lookups test one of them and read the others with
// at().
void ModeArgumentRegistry::AddArray(int arrayKey, const EnumFamily& family) {
    ModeNameTables[arrayKey] = family.Names;
    ModeValueTables[arrayKey] = family.Values;
    ModeValueCounts[arrayKey] = family.Count;
}

// Copies the ids, so a temporary list is fine. A second call for the same array and mode replaces
// the first list. Lists have to stay within kModeArgumentSlots (20), because ParsedModeEntry
// refuses positions beyond that; the longest one here has 11 ids.
void ModeArgumentRegistry::AddMode(int arrayKey, int32_t mode, std::initializer_list<int> argumentIds) {
    const uint32_t key = MakeModeKey(arrayKey, mode);
    ModeArgumentTables[key] = std::vector<int>(argumentIds);
    ModeArgumentCounts[key] = static_cast<int>(argumentIds.size());
}

// ParameterNameTable has to be initialised before a registry is built, since its family pointers
// and counts are read here. Inserting or reordering ids in a list moves the slots of the arguments
// after them.
ModeArgumentRegistry::ModeArgumentRegistry() {
    const ParameterNameTableType& t = ParameterNameTable;

    // BarcodeColourModes
    AddArray(IPK_BarcodeColourModes, t.BarcodeColourMode);
    // The library texts sit at positions 1 and 2 here but at 0 and 1 for kRev, so a position is
    // valid for one mode only.
    for (int32_t m : {1, 2, 4, 8, 16, 32}) AddMode(IPK_BarcodeColourModes, m, {MA_LightReflection, LFN, LP});
    AddMode(IPK_BarcodeColourModes, kRev, {LFN, LP});

    // BarcodeComplementModes of both sections
    for (int k : {static_cast<int>(IPK_BarcodeComplementModes), static_cast<int>(FSK_BarcodeComplementModes)}) {
        AddArray(k, t.BarcodeComplementMode);
        AddMode(k, 2, {LFN, LP});
        AddMode(k, kRev, {LFN, LP});
    }

    // Names and values only: with no AddMode call, HasArgumentList is false for these modes and
    // ArgumentPosition gives -1.
    AddArray(kFormatPartitionModesArrayKey, t.PartitionMode);

    // BinarizationModes
    AddArray(IPK_BinarizationModes, t.BinarizationMode);
    // The library texts are not last in this list: they take positions 5 and 6, and
    // MA_ThresholdCompensation follows at 7.
    AddMode(IPK_BinarizationModes, 2,
            {MA_BlockSizeX, MA_BlockSizeY, MA_EnableFillBinaryVacancy, MA_ImagePreprocessingModesIndex,
             MA_ThreshValueCoefficient, LFN, LP, MA_ThresholdCompensation});
    AddMode(IPK_BinarizationModes, 4, {MA_ImagePreprocessingModesIndex, MA_BinarizationThreshold, LFN, LP});
    AddMode(IPK_BinarizationModes, kRev, {LFN, LP});

    AddArray(IPK_ColourClusteringModes, t.ColourClusteringMode);
    AddMode(IPK_ColourClusteringModes, 2, {MA_Sensitivity, LFN, LP});
    AddMode(IPK_ColourClusteringModes, kRev, {LFN, LP});

    AddArray(IPK_ColourConversionModes, t.ColourConversionMode);
    AddMode(IPK_ColourConversionModes, 1, {MA_BlueChannelWeight, MA_GreenChannelWeight, MA_RedChannelWeight, LFN, LP});
    AddMode(IPK_ColourConversionModes, kRev, {LFN, LP});

    AddArray(IPK_DeblurModes, t.DeblurMode);
    // Doubling m from 1 to 256 registers nine single-bit modes.
    for (int32_t m = 1; m <= 256; m <<= 1) AddMode(IPK_DeblurModes, m, {LFN, LP});
    AddMode(IPK_DeblurModes, kRev, {LFN, LP});

    // DeformationResistingModes: the nested modes are object-valued (positions 1 and 2).
    const std::initializer_list<int> drmArgs = {MA_Level, MA_BinarizationMode, MA_GrayscaleEnhancementMode, LFN, LP};
    AddArray(IPK_DeformationResistingModes, t.DeformationResistingMode);
    // The shared list can be passed repeatedly because its backing array lives as long as drmArgs
    // and AddMode copies from it.
    for (int32_t m : {2, 4, 8, 16}) AddMode(IPK_DeformationResistingModes, m, drmArgs);
    AddMode(IPK_DeformationResistingModes, kRev, {LFN, LP});
    AddArray(FSK_DeformationResistingModes, t.DeformationResistingMode);
    // The format-specification array gives the nested arguments to mode 2 alone, unlike the four
    // modes above.
    AddMode(FSK_DeformationResistingModes, 2, drmArgs);
    AddMode(FSK_DeformationResistingModes, kRev, {LFN, LP});

    // Nested entries have their own array key because their lists differ from
    // IPK_BinarizationModes: no library texts and no preprocessing index, but morph arguments.
    // MA_ThresholdCompensation is thus at position 8 here, not 7.
    AddArray(kNestedBinarizationModeArrayKey, t.BinarizationMode);
    AddMode(kNestedBinarizationModeArrayKey, 2,
            {MA_BlockSizeX, MA_BlockSizeY, MA_EnableFillBinaryVacancy, MA_ThreshValueCoefficient, MA_MorphOperation,
             MA_MorphShape, MA_MorphOperationKernelSizeX, MA_MorphOperationKernelSizeY, MA_ThresholdCompensation});
    AddMode(kNestedBinarizationModeArrayKey, 4,
            {MA_BinarizationThreshold, MA_MorphOperation, MA_MorphShape, MA_MorphOperationKernelSizeX,
             MA_MorphOperationKernelSizeY});

    AddArray(kNestedGrayscaleEnhancementModeArrayKey, t.GrayscaleEnhancementMode);
    AddMode(kNestedGrayscaleEnhancementModeArrayKey, 2, {MA_Sensitivity});
    AddMode(kNestedGrayscaleEnhancementModeArrayKey, 4, {MA_Sensitivity});
    AddMode(kNestedGrayscaleEnhancementModeArrayKey, 8, {MA_SmoothBlockSizeX, MA_SmoothBlockSizeY});
    // The sharpen sizes come first, so MA_SmoothBlockSizeX is at position 2 here but at 0 for mode
    // 8.
    AddMode(kNestedGrayscaleEnhancementModeArrayKey, 16,
            {MA_SharpenBlockSizeX, MA_SharpenBlockSizeY, MA_SmoothBlockSizeX, MA_SmoothBlockSizeY});

    AddArray(IPK_DPMCodeReadingModes, t.DPMCodeReadingMode);
    AddMode(IPK_DPMCodeReadingModes, 2, {LFN, LP});
    AddMode(IPK_DPMCodeReadingModes, kRev, {LFN, LP});

    AddArray(IPK_GrayscaleTransformationModes, t.GrayscaleTransformationMode);
    AddMode(IPK_GrayscaleTransformationModes, 1, {LFN, LP});
    AddMode(IPK_GrayscaleTransformationModes, 2, {LFN, LP});
    AddMode(IPK_GrayscaleTransformationModes, kRev, {LFN, LP});

    AddArray(IPK_ImagePreprocessingModes, t.ImagePreprocessingMode);
    AddMode(IPK_ImagePreprocessingModes, 2, {LFN, LP});
    AddMode(IPK_ImagePreprocessingModes, 4, {MA_Sensitivity, LFN, LP});
    AddMode(IPK_ImagePreprocessingModes, 8, {MA_SmoothBlockSizeX, MA_SmoothBlockSizeY, LFN, LP});
    // Sharpen precedes smooth in this list, whereas the ImagePreprocessingModeEntry constructor
    // takes the smooth sizes first. Values must be matched by id, not passed on in list order.
    AddMode(IPK_ImagePreprocessingModes, 16,
            {MA_SharpenBlockSizeX, MA_SharpenBlockSizeY, MA_SmoothBlockSizeX, MA_SmoothBlockSizeY, LFN, LP});
    AddMode(IPK_ImagePreprocessingModes, 32,
            {MA_MorphOperation, MA_MorphShape, MA_MorphOperationKernelSizeX, MA_MorphOperationKernelSizeY, LFN, LP});
    AddMode(IPK_ImagePreprocessingModes, kRev, {LFN, LP});

    AddArray(IPK_IntermediateResultSavingMode, t.IntermediateResultSavingMode);
    for (int32_t m : {2, 4, 8})
        AddMode(IPK_IntermediateResultSavingMode, m, {MA_FolderPath, MA_RecordsetSizeOfLatestImages});

    AddArray(IPK_LocalizationModes, t.LocalizationMode);
    for (int32_t m : {2, 4, 8, 32, 64, kRev}) AddMode(IPK_LocalizationModes, m, {LFN, LP});
    AddMode(IPK_LocalizationModes, 16, {MA_ScanStride, MA_ScanDirection, MA_IsOneDStacked, LFN, LP});
    AddMode(IPK_LocalizationModes, 128, {MA_ModuleSize, LFN, LP});
    // MA_ConfidenceThreshold at position 2 moves MA_IsOneDStacked to 3; in mode 16 it is at 2.
    AddMode(IPK_LocalizationModes, 256,
            {MA_ScanStride, MA_ScanDirection, MA_ConfidenceThreshold, MA_IsOneDStacked, LFN, LP});

    AddArray(IPK_PDFReadingMode, t.PDFReadingMode);
    for (int32_t m : {2, 4, kRev}) AddMode(IPK_PDFReadingMode, m, {LFN, LP});

    AddArray(IPK_RegionPredetectionModes, t.RegionPredetectionMode);
    AddMode(IPK_RegionPredetectionModes, 2, {LFN, LP});
    AddMode(IPK_RegionPredetectionModes, kRev, {LFN, LP});
    for (int32_t m : {4, 8})
        AddMode(IPK_RegionPredetectionModes, m,
                {MA_MinImageDimension, MA_Sensitivity, MA_RelativeBarcodeRegions, MA_ForeAndBackgroundColours,
                 MA_AspectRatioRange, MA_HeightRange, MA_WidthRange, LFN, LP, MA_SpatialIndexBlockSize});
    // The extra id is appended at position 10, so positions 0 to 9 agree with modes 4 and 8.
    AddMode(IPK_RegionPredetectionModes, 16,
            {MA_MinImageDimension, MA_Sensitivity, MA_RelativeBarcodeRegions, MA_ForeAndBackgroundColours,
             MA_AspectRatioRange, MA_HeightRange, MA_WidthRange, LFN, LP, MA_SpatialIndexBlockSize,
             MA_FindAccurateBoundary});

    AddArray(IPK_ScaleUpModes, t.ScaleUpMode);
    for (int32_t m : {2, 4})
        AddMode(IPK_ScaleUpModes, m, {MA_AcuteAngleWithXThreshold, MA_ModuleSizeThreshold, MA_TargetModuleSize, LFN, LP});
    AddMode(IPK_ScaleUpModes, kRev, {LFN, LP});

    AddArray(IPK_TextAssistedCorrectionMode, t.TextAssistedCorrectionMode);
    // List order is bottom, left, right, top, while the TextAssistedCorrectionModeEntry
    // constructor takes top first.
    for (int32_t m : {2, 4})
        AddMode(IPK_TextAssistedCorrectionMode, m,
                {MA_BottomTextPercentageSize, MA_LeftTextPercentageSize, MA_RightTextPercentageSize,
                 MA_TopTextPercentageSize, LFN, LP});
    AddMode(IPK_TextAssistedCorrectionMode, kRev, {LFN, LP});

    AddArray(IPK_TextFilterModes, t.TextFilterMode);
    AddMode(IPK_TextFilterModes, 2, {MA_MinImageDimension, MA_Sensitivity, LFN, LP});
    AddMode(IPK_TextFilterModes, kRev, {LFN, LP});

    // Like the partition modes, this array has names but no argument lists.
    AddArray(IPK_TextResultOrderModes, t.TextResultOrderMode);

    AddArray(IPK_TextureDetectionModes, t.TextureDetectionMode);
    AddMode(IPK_TextureDetectionModes, 2, {MA_Sensitivity, LFN, LP});
    AddMode(IPK_TextureDetectionModes, kRev, {LFN, LP});
}

// The function-local static is built on the first call, and C++ guarantees that concurrent first
// calls construct it once.
const ModeArgumentRegistry& ModeArgumentRegistry::Instance() {
    static const ModeArgumentRegistry registry;
    return registry;
}

// An unregistered array gives the same result as an unmatched name, so callers cannot tell the two
// apart.
int32_t ModeArgumentRegistry::ParseModeName(int arrayKey, const std::string& text) const {
    auto n = ModeNameTables.find(arrayKey);
    if (n == ModeNameTables.end()) return kEnumNameNoMatch;
    return ParseEnumName(n->second, ModeValueCounts.at(arrayKey), ModeValueTables.at(arrayKey), text);
}

const char* ModeArgumentRegistry::ModeValueName(int arrayKey, int32_t mode) const {
    auto n = ModeNameTables.find(arrayKey);
    if (n == ModeNameTables.end()) return "";
    return EnumValueName(mode, n->second, ModeValueCounts.at(arrayKey), ModeValueTables.at(arrayKey));
}

bool ModeArgumentRegistry::HasArgumentList(uint32_t modeKey) const {
    return ModeArgumentCounts.count(modeKey) != 0;
}

// Points into the registry's own map, so the caller must not free it and may use it only while the
// registry lives.
const std::vector<int>* ModeArgumentRegistry::ArgumentIds(uint32_t modeKey) const {
    auto it = ModeArgumentTables.find(modeKey);
    return it == ModeArgumentTables.end() ? nullptr : &it->second;
}

// Scans the list from the front; the stored count equals the vector's size because AddMode sets
// both. For IPK_BinarizationModes mode 2, MA_ImagePreprocessingModesIndex gives 3. A -1 passed on
// to SetIntArg or SetTextArg is refused with -10033, and nothing is written.
int ModeArgumentRegistry::ArgumentPosition(uint32_t modeKey, int argumentId) const {
    auto it = ModeArgumentTables.find(modeKey);
    if (it == ModeArgumentTables.end()) return -1;
    const int count = ModeArgumentCounts.at(modeKey);
    for (int j = 0; j < count; ++j)
        if (it->second[j] == argumentId) return j;
    return -1;
}

}  // namespace qtx
}  // namespace velorin
