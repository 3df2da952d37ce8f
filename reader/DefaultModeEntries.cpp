/*
 * Builds a mode entry from a bare mode value by passing that value and a fixed set of arguments to
 * the entry type's constructor. There is one full specialization for each entry type the header
 * declares, so the caller's template argument alone decides which defaults apply. The functions
 * keep no state and do not check the mode. Full specializations are ordinary functions to the
 * linker, so their bodies stand here once and the header holds declarations.
 */
#include "reader/DefaultModeEntries.h"

namespace velorin {
namespace qtx {

template <> ColourClusteringModeEntry MakeDefaultModeEntry<ColourClusteringModeEntry>(int32_t mode) {
    return ColourClusteringModeEntry(mode, 5);
}
template <> ColourConversionModeEntry MakeDefaultModeEntry<ColourConversionModeEntry>(int32_t mode) {
    return ColourConversionModeEntry(mode, -1, -1, -1);
}
template <> GrayscaleTransformationModeEntry MakeDefaultModeEntry<GrayscaleTransformationModeEntry>(int32_t mode) {
    return GrayscaleTransformationModeEntry(mode);
}
template <> RegionPredetectionModeEntry MakeDefaultModeEntry<RegionPredetectionModeEntry>(int32_t mode) {
    return RegionPredetectionModeEntry(mode, 1, 262144, 5, 0);
}
template <> ImagePreprocessingModeEntry MakeDefaultModeEntry<ImagePreprocessingModeEntry>(int32_t mode) {
    // The one place where the mode value changes the defaults: mode 32 gets four values after the
    // mode, the other modes get five. Both sets must keep to the order of the constructor's
    // parameters.
    if (mode == 32) return ImagePreprocessingModeEntry(mode, 8, 1, 0, 0);  // Close, Rectangle
    return ImagePreprocessingModeEntry(mode, 5, 3, 3, 3, 3);
}
template <> BinarizationModeEntry MakeDefaultModeEntry<BinarizationModeEntry>(int32_t mode) {
    return BinarizationModeEntry(mode, 0, 0, 1, -1, 10, -1);
}
template <> TextureDetectionModeEntry MakeDefaultModeEntry<TextureDetectionModeEntry>(int32_t mode) {
    return TextureDetectionModeEntry(mode, 5);
}
template <> LocalizationModeEntry MakeDefaultModeEntry<LocalizationModeEntry>(int32_t mode) {
    return LocalizationModeEntry(mode, 0, 0, 0);
}
template <> TextFilterModeEntry MakeDefaultModeEntry<TextFilterModeEntry>(int32_t mode) {
    return TextFilterModeEntry(mode, 65536, 0);
}
template <> TextAssistedCorrectionModeEntry MakeDefaultModeEntry<TextAssistedCorrectionModeEntry>(int32_t mode) {
    return TextAssistedCorrectionModeEntry(mode, 0, 0, 0, 0);
}
template <> DPMCodeReadingModeEntry MakeDefaultModeEntry<DPMCodeReadingModeEntry>(int32_t mode) {
    // No further arguments: the constructor decides what the rest of the entry holds.
    return DPMCodeReadingModeEntry(mode);
}
template <> DeformationResistingModeEntry MakeDefaultModeEntry<DeformationResistingModeEntry>(int32_t mode) {
    return DeformationResistingModeEntry(mode, 5);
}
template <> BarcodeComplementModeEntry MakeDefaultModeEntry<BarcodeComplementModeEntry>(int32_t mode) {
    return BarcodeComplementModeEntry(mode);
}
template <> BarcodeColourModeEntry MakeDefaultModeEntry<BarcodeColourModeEntry>(int32_t mode) {
    return BarcodeColourModeEntry(mode, 1);
}
template <> IntermediateResultSavingModeEntry MakeDefaultModeEntry<IntermediateResultSavingModeEntry>(int32_t mode) {
    return IntermediateResultSavingModeEntry(mode, std::string(), 0);
}
template <>
AccompanyingTextRecognitionModeEntry MakeDefaultModeEntry<AccompanyingTextRecognitionModeEntry>(int32_t mode) {
    // Built with the default constructor and given its mode afterwards, so the remaining fields
    // keep what that constructor sets.
    AccompanyingTextRecognitionModeEntry e;
    e.Mode = mode;
    return e;
}
template <> ScaleUpModeEntry MakeDefaultModeEntry<ScaleUpModeEntry>(int32_t mode) {
    return ScaleUpModeEntry(mode, -1, 0, 0);
}
template <> PDFReadingModeEntry MakeDefaultModeEntry<PDFReadingModeEntry>(int32_t mode) {
    return PDFReadingModeEntry(mode);
}
template <> DeblurModeEntry MakeDefaultModeEntry<DeblurModeEntry>(int32_t mode) { return DeblurModeEntry(mode); }
// For lists of plain integers the mode is the whole entry, so it is returned as it is.
template <> int32_t MakeDefaultModeEntry<int32_t>(int32_t mode) { return mode; }

}  // namespace qtx
}  // namespace velorin
