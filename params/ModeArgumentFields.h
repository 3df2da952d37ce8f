// Where each mode argument lives in its mode entry and which values it takes: one mapping and
// one range table that the template setters, the mode-argument calls and the writer share.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "params/ModeEntries.h"
#include "params/ParameterNames.h"

namespace velorin {
namespace qtx {

// Inclusive range and default of a numeric mode argument under one modes key, or under a
// nested part of a deformation-resisting entry (kNestedBinarizationModeArrayKey,
// kNestedGrayscaleEnhancementModeArrayKey). For the range-list arguments the bounds hold for
// both ends of the range.
struct ModeArgumentRange {
    int Key;
    int Argument;
    int32_t Min;
    int32_t Max;
    int32_t Default;

    bool Holds(int32_t v) const { return v >= Min && v <= Max; }
};

// The argument's row under the key, or null when the key gives the argument no range.
const ModeArgumentRange* FindModeArgumentRange(int key, int argument);

// Longest folder path of the intermediate-result saving mode, in bytes.
constexpr size_t kMaxModeFolderPathLength = 479;

// Per-position limits of one group of a list-valued region-predetection argument.
struct ModeArgumentGroupLimits {
    int32_t Lo[5];
    int32_t Hi[5];
};
// RelativeBarcodeRegions: four edges and a colour index.
extern const ModeArgumentGroupLimits kRelativeRegionLimits;
// ForeAndBackgroundColours: RGB triples, or HSV triples in the HSV-contrast mode.
extern const ModeArgumentGroupLimits kRgbColourLimits;
extern const ModeArgumentGroupLimits kHsvColourLimits;

// Where an argument lives in an entry.
struct ModeArgumentField {
    int32_t* Int = nullptr;
    std::string* Text = nullptr;
    std::vector<RelativeBarcodeRegion>* Regions = nullptr;
    std::vector<ColourTriple>* Colours = nullptr;
    std::vector<ValueRange>* Range = nullptr;
};

inline ModeArgumentField IntArgumentField(int32_t& v) {
    ModeArgumentField f;
    f.Int = &v;
    return f;
}
inline ModeArgumentField TextArgumentField(std::string& v) {
    ModeArgumentField f;
    f.Text = &v;
    return f;
}

template <typename E>
ModeArgumentField LibraryArgumentField(E& e, int arg) {
    if (arg == MA_LibraryFileName) return TextArgumentField(e.LibraryFileName);
    if (arg == MA_LibraryParameters) return TextArgumentField(e.LibraryParameters);
    return ModeArgumentField();
}

// Entries without arguments of their own; the overloads below name the others. The fields are
// handed out writable: the template writer only reads them.
template <typename E>
ModeArgumentField BindModeArgument(E& e, int arg) {
    return LibraryArgumentField(e, arg);
}

ModeArgumentField BindModeArgument(BarcodeColourModeEntry& e, int arg);
ModeArgumentField BindModeArgument(BinarizationModeEntry& e, int arg);
ModeArgumentField BindModeArgument(ColourClusteringModeEntry& e, int arg);
ModeArgumentField BindModeArgument(TextureDetectionModeEntry& e, int arg);
ModeArgumentField BindModeArgument(ColourConversionModeEntry& e, int arg);
ModeArgumentField BindModeArgument(ImagePreprocessingModeEntry& e, int arg);
ModeArgumentField BindModeArgument(LocalizationModeEntry& e, int arg);
ModeArgumentField BindModeArgument(DeformationResistingModeEntry& e, int arg);
ModeArgumentField BindModeArgument(TextAssistedCorrectionModeEntry& e, int arg);
ModeArgumentField BindModeArgument(TextFilterModeEntry& e, int arg);
ModeArgumentField BindModeArgument(RegionPredetectionModeEntry& e, int arg);
ModeArgumentField BindModeArgument(IntermediateResultSavingModeEntry& e, int arg);
ModeArgumentField BindModeArgument(ScaleUpModeEntry& e, int arg);
ModeArgumentField BindModeArgument(AccompanyingTextRecognitionModeEntry& e, int arg);

}  // namespace qtx
}  // namespace velorin
