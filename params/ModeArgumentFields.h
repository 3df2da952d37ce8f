// Where each mode argument lives in its mode entry: one mapping that the mode-argument calls
// and the template writer share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/ModeEntries.h"
#include "params/ParameterNames.h"

namespace velorin {
namespace qtx {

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
