// The entry a mode list gets where only a mode value is known (a changed position of the
// flat runtime-settings record, or the one "_SKIP" entry of a list left empty).
#pragma once

#include <cstdint>

#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

// Declared without a general body on purpose of the rules of linking: a type that has no
// specialization compiles but fails at link time and gets no made-up defaults. The type cannot be
// deduced from an int32_t, so callers name it, as in MakeDefaultModeEntry<DeblurModeEntry>(mode).
template <typename Entry>
Entry MakeDefaultModeEntry(int32_t mode);

// The language wants a specialization declared before the first use that would otherwise
// instantiate the general template, so these lines must be visible to callers. A new entry type
// needs a line here and a body in the .cpp file.
template <> ColourClusteringModeEntry MakeDefaultModeEntry<ColourClusteringModeEntry>(int32_t mode);
template <> ColourConversionModeEntry MakeDefaultModeEntry<ColourConversionModeEntry>(int32_t mode);
template <> GrayscaleTransformationModeEntry MakeDefaultModeEntry<GrayscaleTransformationModeEntry>(int32_t mode);
template <> RegionPredetectionModeEntry MakeDefaultModeEntry<RegionPredetectionModeEntry>(int32_t mode);
template <> ImagePreprocessingModeEntry MakeDefaultModeEntry<ImagePreprocessingModeEntry>(int32_t mode);
template <> BinarizationModeEntry MakeDefaultModeEntry<BinarizationModeEntry>(int32_t mode);
template <> TextureDetectionModeEntry MakeDefaultModeEntry<TextureDetectionModeEntry>(int32_t mode);
template <> LocalizationModeEntry MakeDefaultModeEntry<LocalizationModeEntry>(int32_t mode);
template <> TextFilterModeEntry MakeDefaultModeEntry<TextFilterModeEntry>(int32_t mode);
template <> TextAssistedCorrectionModeEntry MakeDefaultModeEntry<TextAssistedCorrectionModeEntry>(int32_t mode);
template <> DPMCodeReadingModeEntry MakeDefaultModeEntry<DPMCodeReadingModeEntry>(int32_t mode);
template <> DeformationResistingModeEntry MakeDefaultModeEntry<DeformationResistingModeEntry>(int32_t mode);
template <> BarcodeComplementModeEntry MakeDefaultModeEntry<BarcodeComplementModeEntry>(int32_t mode);
template <> BarcodeColourModeEntry MakeDefaultModeEntry<BarcodeColourModeEntry>(int32_t mode);
template <> IntermediateResultSavingModeEntry MakeDefaultModeEntry<IntermediateResultSavingModeEntry>(int32_t mode);
// Called like the others, although its body sets the mode after construction and not through a
// constructor argument.
template <> AccompanyingTextRecognitionModeEntry MakeDefaultModeEntry<AccompanyingTextRecognitionModeEntry>(int32_t mode);
template <> ScaleUpModeEntry MakeDefaultModeEntry<ScaleUpModeEntry>(int32_t mode);
template <> PDFReadingModeEntry MakeDefaultModeEntry<PDFReadingModeEntry>(int32_t mode);
template <> DeblurModeEntry MakeDefaultModeEntry<DeblurModeEntry>(int32_t mode);
// Text-result order keys are plain integers.
template <> int32_t MakeDefaultModeEntry<int32_t>(int32_t mode);

}  // namespace qtx
}  // namespace velorin
