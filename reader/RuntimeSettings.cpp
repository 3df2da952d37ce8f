#include "reader/RuntimeSettings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "params/ErrorCodes.h"
#include "reader/DefaultModeEntries.h"

namespace velorin {
namespace qtx {

const char* const kDefaultFormatSpecificationName = "defaultFormatParameterForAllBarcodeFormat";

namespace {

constexpr int32_t kRev = INT32_MIN;  // every family's "_REV" value, 0x80000000
const char* const kDuplicateText = "There are duplicate elements in this array.";

// The record is packed: its arrays are copied through byte offsets, never through
// (possibly unaligned) int pointers.
#define KV_RS_OFFSET(member) offsetof(tagPublicRuntimeSettings, member)

std::vector<int32_t> ReadArray(const tagPublicRuntimeSettings* s, size_t offset, int count) {
    std::vector<int32_t> values(static_cast<size_t>(count));
    std::memcpy(values.data(), reinterpret_cast<const char*>(s) + offset, values.size() * sizeof(int32_t));
    return values;
}

void WriteArray(tagPublicRuntimeSettings* s, size_t offset, const std::vector<int32_t>& values) {
    std::memcpy(reinterpret_cast<char*>(s) + offset, values.data(), values.size() * sizeof(int32_t));
}

template <typename E>
int32_t ModeOf(const E& e) {
    return e.Mode;
}
int32_t ModeOf(int32_t v) { return v; }

// The first `count` mode values of a list, zero-filled.
template <typename E>
std::vector<int32_t> ModeValues(const std::vector<E>& list, int count) {
    std::vector<int32_t> values(static_cast<size_t>(count), 0);
    for (size_t i = 0; i < list.size() && i < values.size(); ++i) values[i] = ModeOf(list[i]);
    return values;
}

struct ModeRule {
    const char* Key;
    std::vector<int32_t> Once;    // accepted at most once in a list
    std::vector<int32_t> Repeat;  // accepted any number of times
};

bool Holds(const std::vector<int32_t>& values, int32_t v) {
    for (int32_t x : values)
        if (x == v) return true;
    return false;
}

struct Failure {
    std::string Key;
    std::string Message;
};

bool Refuse(Failure& f, const std::string& key) {
    f.Key = key;
    f.Message = LookupErrorMessage(KV_ERR_PARAMETER_VALUE_INVALID);
    return false;
}

// Builds a list from the record's values: an entry whose mode the record repeats at its
// position is kept with its arguments; any other value gets a default entry.
template <typename E>
bool BuildModeList(const std::vector<int32_t>& values, const std::vector<E>& current, const ModeRule& rule,
                   bool emptyGetsSkip, bool keepZeroEntries, std::vector<E>& out, Failure& fail) {
    size_t n = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] != 0) n = i + 1;
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = values[i];
        if (i < current.size() && ModeOf(current[i]) == v && (keepZeroEntries || v != 0)) {
            out.push_back(current[i]);
            continue;
        }
        const bool once = Holds(rule.Once, v);
        if (!once && !Holds(rule.Repeat, v)) return Refuse(fail, rule.Key);
        if (once) {
            for (const E& e : out) {
                if (ModeOf(e) == v) {
                    fail.Key = rule.Key;
                    fail.Message = kDuplicateText;
                    return false;
                }
            }
        }
        out.push_back(MakeDefaultModeEntry<E>(v));
    }
    if (out.empty() && emptyGetsSkip) out.push_back(MakeDefaultModeEntry<E>(0));
    return true;
}

template <typename E>
bool BuildSingleRecord(int32_t v, const E& current, const ModeRule& rule, E& out, Failure& fail) {
    if (v == current.Mode) {
        out = current;
        return true;
    }
    if (!Holds(rule.Repeat, v)) return Refuse(fail, rule.Key);
    out = MakeDefaultModeEntry<E>(v);
    return true;
}

const ModeRule kColourClustering{"ColourClusteringModes", {0, 1}, {2, kRev}};
const ModeRule kColourConversion{"ColourConversionModes", {0}, {1, kRev}};
const ModeRule kGrayscaleTransformation{"GrayscaleTransformationModes", {0}, {1, 2, kRev}};
const ModeRule kRegionPredetection{"RegionPredetectionModes", {0, 1, 2}, {4, 8, 16, kRev}};
const ModeRule kImagePreprocessing{"ImagePreprocessingModes", {0, 1, 2}, {4, 8, 16, 32, kRev}};
const ModeRule kBinarization{"BinarizationModes", {0, 1}, {2, 4, kRev}};
const ModeRule kTextureDetection{"TextureDetectionModes", {0, 1}, {2, kRev}};
const ModeRule kLocalization{"LocalizationModes", {0, 1}, {2, 4, 8, 16, 32, 64, 128, 256, kRev}};
const ModeRule kTextFilter{"TextFilterModes", {0, 1}, {2, kRev}};
const ModeRule kTextAssistedCorrection{"TextAssistedCorrectionMode", {}, {0, 1, 2, 4, kRev}};
const ModeRule kDPMCodeReading{"DPMCodeReadingModes", {0, 1}, {2, kRev}};
const ModeRule kDeformationResisting{"DeformationResistingModes", {0}, {1, 2, 4, 8, 16, kRev}};
const ModeRule kBarcodeComplement{"BarcodeComplementModes", {0, 1}, {2, kRev}};
const ModeRule kBarcodeColour{"BarcodeColourModes", {0}, {1, 2, 4, 8, 16, 32, kRev}};
const ModeRule kTextResultOrder{"TextResultOrderModes", {0, 1, 2, 4, kRev}, {}};
const ModeRule kIntermediateResultSaving{"IntermediateResultSavingMode", {}, {1, 2, 4, 8}};
const ModeRule kAccompanyingText{"AccompanyingTextRecognitionModes", {0, kRev}, {1}};
const ModeRule kScaleUp{"ScaleUpModes", {0, 1}, {2, 4, kRev}};
const ModeRule kPDFReading{"PDFReadingMode", {}, {1, 2, 4, kRev}};
const ModeRule kDeblur{"DeblurModes", {0}, {1, 2, 4, 8, 16, 32, 64, 128, 256, kRev}};

// Every list and record the update rebuilds, installed together at the end.
struct NewLists {
    std::vector<ColourClusteringModeEntry> ColourClustering;
    std::vector<ColourConversionModeEntry> ColourConversion;
    std::vector<GrayscaleTransformationModeEntry> GrayscaleTransformation;
    std::vector<RegionPredetectionModeEntry> RegionPredetection;
    std::vector<ImagePreprocessingModeEntry> ImagePreprocessing;
    std::vector<BinarizationModeEntry> Binarization;
    std::vector<TextureDetectionModeEntry> TextureDetection;
    std::vector<LocalizationModeEntry> Localization;
    std::vector<TextFilterModeEntry> TextFilter;
    TextAssistedCorrectionModeEntry TextAssistedCorrection;
    std::vector<DPMCodeReadingModeEntry> DPMCodeReading;
    std::vector<DeformationResistingModeEntry> DeformationResisting;
    std::vector<BarcodeComplementModeEntry> BarcodeComplement;
    std::vector<BarcodeColourModeEntry> BarcodeColour;
    std::vector<int32_t> TextResultOrder;
    IntermediateResultSavingModeEntry IntermediateResultSaving;
    std::vector<AccompanyingTextRecognitionModeEntry> AccompanyingText;
    std::vector<ScaleUpModeEntry> ScaleUp;
    PDFReadingModeEntry PDFReading;
    std::vector<DeblurModeEntry> Deblur;
};

#define KV_RS_FURTHER(member) (KV_RS_OFFSET(furtherModes) + offsetof(tagFurtherModes, member))

bool BuildAllLists(const tagPublicRuntimeSettings* s, const CImageParameters& tpl, NewLists& n, Failure& f) {
    const auto arr8 = [s](size_t offset) { return ReadArray(s, offset, 8); };
    const tagFurtherModes& fm = s->furtherModes;
    return BuildModeList(arr8(KV_RS_FURTHER(colourClusteringModes)), tpl.ColourClusteringModes, kColourClustering,
                         true, true, n.ColourClustering, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(colourConversionModes)), tpl.ColourConversionModes, kColourConversion,
                         true, true, n.ColourConversion, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(grayscaleTransformationModes)), tpl.GrayscaleTransformationModes,
                         kGrayscaleTransformation, true, true, n.GrayscaleTransformation, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(regionPredetectionModes)), tpl.RegionPredetectionModes,
                         kRegionPredetection, true, true, n.RegionPredetection, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(imagePreprocessingModes)), tpl.ImagePreprocessingModes,
                         kImagePreprocessing, true, true, n.ImagePreprocessing, f) &&
           BuildModeList(arr8(KV_RS_OFFSET(binarizationModes)), tpl.BinarizationModes, kBinarization, true, true,
                         n.Binarization, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(textureDetectionModes)), tpl.TextureDetectionModes, kTextureDetection,
                         true, true, n.TextureDetection, f) &&
           BuildModeList(arr8(KV_RS_OFFSET(localizationModes)), tpl.LocalizationModes, kLocalization, true, true,
                         n.Localization, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(textFilterModes)), tpl.TextFilterModes, kTextFilter, true, true,
                         n.TextFilter, f) &&
           BuildSingleRecord(fm.textAssistedCorrectionMode, tpl.TextAssistedCorrectionMode, kTextAssistedCorrection,
                             n.TextAssistedCorrection, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(dpmCodeReadingModes)), tpl.DPMCodeReadingModes, kDPMCodeReading, true,
                         true, n.DPMCodeReading, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(deformationResistingModes)), tpl.DeformationResistingModes,
                         kDeformationResisting, true, true, n.DeformationResisting, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(barcodeComplementModes)), tpl.BarcodeComplementModes,
                         kBarcodeComplement, true, true, n.BarcodeComplement, f) &&
           // A zero of the record never keeps a barcode-colour entry: it becomes a new one.
           BuildModeList(arr8(KV_RS_FURTHER(barcodeColourModes)), tpl.BarcodeColourModes, kBarcodeColour, true,
                         false, n.BarcodeColour, f) &&
           BuildModeList(arr8(KV_RS_OFFSET(textResultOrderModes)), tpl.TextResultOrderModes, kTextResultOrder, true,
                         true, n.TextResultOrder, f) &&
           BuildSingleRecord(s->intermediateResultSavingMode, tpl.IntermediateResultSavingMode,
                             kIntermediateResultSaving, n.IntermediateResultSaving, f) &&
           BuildModeList(arr8(KV_RS_FURTHER(accompanyingTextRecognitionModes)), tpl.AccompanyingTextRecognitionModes,
                         kAccompanyingText, true, true, n.AccompanyingText, f) &&
           BuildModeList(arr8(KV_RS_OFFSET(scaleUpModes)), tpl.ScaleUpModes, kScaleUp, true, true, n.ScaleUp, f) &&
           BuildSingleRecord(s->pdfReadingMode, tpl.PDFReadingMode, kPDFReading, n.PDFReading, f) &&
           BuildModeList(ReadArray(s, KV_RS_OFFSET(deblurModes), 10), tpl.DeblurModes, kDeblur, false, true,
                         n.Deblur, f);
}

bool CheckScalars(const tagPublicRuntimeSettings* s, Failure& f) {
    const int32_t tp = s->terminatePhase;
    if (tp != 1 && tp != 2 && tp != 4 && tp != 8 && tp != 16 && tp != 32) return Refuse(f, "TerminatePhase");
    if (s->timeout < 0) return Refuse(f, "Timeout");
    if (s->maxAlgorithmThreadCount < 1) return Refuse(f, "MaxAlgorithmThreadCount");
    if (s->expectedBarcodesCount < 0) return Refuse(f, "ExpectedBarcodesCount");
    if (s->pdfRasterDPI < 100 || s->pdfRasterDPI > 3000) return Refuse(f, "PDFRasterDPI");
    if (s->scaleDownThreshold < 8) return Refuse(f, "ScaleDownThreshold");
    if (s->deblurLevel < 0 || s->deblurLevel > 9) return Refuse(f, "DeblurLevel");
    if (s->returnBarcodeZoneClarity != 0 && s->returnBarcodeZoneClarity != 1)
        return Refuse(f, "ReturnBarcodeZoneClarity");
    if (s->resultCoordinateType != 1 && s->resultCoordinateType != 2) return Refuse(f, "ResultCoordinateType");
    return true;
}

bool IsUnnamed(const CRegionDefinition& r) { return r.Name.empty(); }

// The flat view's region is the unnamed definition; named definitions are the
// template's own and stay, and the name array lists every definition that remains.
bool BuildRegions(const tagPublicRuntimeSettings* s, const CImageParameters& tpl,
                  std::vector<CRegionDefinition>& regions, std::vector<std::string>& names, Failure& f) {
    const tagRegionDefinition& r = s->region;
    const int32_t top = r.regionTop, left = r.regionLeft, right = r.regionRight, bottom = r.regionBottom;
    const int32_t percent = r.regionMeasuredByPercentage;
    regions.clear();
    if (top == 0 && left == 0 && right == 0 && bottom == 0 && percent == 0) {
        for (const CRegionDefinition& d : tpl.RegionDefinitions)
            if (!IsUnnamed(d)) regions.push_back(d);
    } else {
        if (percent != 0 && percent != 1) return Refuse(f, "MeasuredByPercentage");
        const int32_t high = percent == 1 ? 100 : INT32_MAX;
        const struct {
            int32_t Value;
            const char* Key;
        } edges[] = {{top, "Top"}, {left, "Left"}, {bottom, "Bottom"}, {right, "Right"}};
        for (const auto& e : edges)
            if (e.Value < 0 || e.Value > high) return Refuse(f, e.Key);
        if (left >= right) return Refuse(f, "Left>=Right");
        if (top >= bottom) return Refuse(f, "Top>=Bottom");

        regions = tpl.RegionDefinitions;
        CRegionDefinition* target = nullptr;
        for (CRegionDefinition& d : regions) {
            if (IsUnnamed(d)) {
                target = &d;
                break;
            }
        }
        if (target == nullptr) {
            regions.emplace_back();
            target = &regions.back();
        }
        target->SetTop(top);
        target->SetLeft(left);
        target->SetRight(right);
        target->SetBottom(bottom);
        target->SetMeasuredByPercentage(percent);
        target->SetBarcodeFormatIds(s->barcodeFormatIds);
        target->SetBarcodeFormatIds_2(s->barcodeFormatIds_2);
        target->SetExpectedBarcodesCount(s->expectedBarcodesCount);
    }
    names.clear();
    for (const CRegionDefinition& d : regions) names.push_back(d.Name);
    return true;
}

bool CheckMinimums(const tagPublicRuntimeSettings* s, Failure& f) {
    if (s->minBarcodeTextLength < 0) return Refuse(f, "MinBarcodeTextLength");
    if (s->minResultConfidence < 0 || s->minResultConfidence > 100) return Refuse(f, "MinResultConfidence");
    if (s->barcodeZoneMinDistanceToImageBorders < 0) return Refuse(f, "BarcodeZoneMinDistanceToImageBorders");
    return true;
}

// Every specification takes the record's minimums; the one for all formats is renewed
// at the end of the list, every other specification stays.
void BuildFormatSpecifications(const tagPublicRuntimeSettings* s, const CImageParameters& tpl,
                               std::vector<CFormatParameters>& formats, std::vector<std::string>& names) {
    const ValueRange textLength(s->minBarcodeTextLength, INT32_MAX);
    formats.clear();
    names.clear();
    for (const CFormatParameters& spec : tpl.GetFormatParametersList()) {
        if (spec.Name == kDefaultFormatSpecificationName) continue;
        CFormatParameters copy(spec);
        std::vector<ValueRange> ranges(copy.BarcodeTextLengthRangeArray.size(), textLength);
        copy.SetBarcodeTextLengthRangeArray(ranges);
        copy.SetMinResultConfidence(s->minResultConfidence);
        copy.SetBarcodeZoneMinDistanceToImageBorders(s->barcodeZoneMinDistanceToImageBorders);
        formats.push_back(copy);
        names.push_back(copy.Name);
    }
    CFormatParameters all(static_cast<int32_t>(BF_ALL), static_cast<int32_t>(0xFFFFFFFFu));
    all.SetName(kDefaultFormatSpecificationName);
    all.SetBarcodeTextLengthRangeArray(std::vector<ValueRange>(1, textLength));
    all.SetMinResultConfidence(s->minResultConfidence);
    all.SetBarcodeZoneMinDistanceToImageBorders(s->barcodeZoneMinDistanceToImageBorders);
    formats.push_back(all);
    names.push_back(all.Name);
}

// A DPM reading list needs its binarization entry and the marks localisation; DotCode
// needs the marks localisation too.
void ApplyCouplings(const tagPublicRuntimeSettings* s, NewLists& n) {
    bool dpm = false;
    for (const DPMCodeReadingModeEntry& e : n.DPMCodeReading) dpm = dpm || e.Mode == 2;
    if (dpm) {
        bool found = false;
        for (const BinarizationModeEntry& b : n.Binarization)
            found = found || (b.Mode == 2 && b.BlockSizeX == 0 && b.BlockSizeY == 0 &&
                              b.EnableFillBinaryVacancy == 0 && b.ImagePreprocessingModesIndex == -1 &&
                              b.ThresholdCompensation == 15);
        if (!found) n.Binarization.emplace_back(2, 0, 0, 0, -1, 15, -1);
    }
    bool marks = false;
    for (const LocalizationModeEntry& e : n.Localization) marks = marks || e.Mode == 32;
    if (!marks && (dpm || (static_cast<uint32_t>(s->barcodeFormatIds_2) & BF2_DOTCODE) != 0))
        n.Localization.push_back(MakeDefaultModeEntry<LocalizationModeEntry>(32));
}

int Fail(const Failure& f, char* errorBuffer, int length) {
    FormatErrorText(f.Message, f.Key, errorBuffer, length);
    return KV_ERR_PARAMETER_VALUE_INVALID;
}

}  // namespace

int ReadRuntimeSettings(const CImageParameters& tpl, tagPublicRuntimeSettings* s) {
    if (s == nullptr) return KV_ERR_NULL_POINTER;
    s->terminatePhase = tpl.TerminatePhase;
    s->timeout = tpl.Timeout;
    s->maxAlgorithmThreadCount = tpl.MaxAlgorithmThreadCount;
    s->expectedBarcodesCount = tpl.ExpectedBarcodesCount;
    s->barcodeFormatIds = static_cast<int32_t>(tpl.BarcodeFormatIds);
    s->barcodeFormatIds_2 = static_cast<int32_t>(tpl.BarcodeFormatIds_2);
    s->pdfRasterDPI = tpl.PDFRasterDPI;
    s->scaleDownThreshold = tpl.ScaleDownThreshold;
    s->deblurLevel = tpl.DeblurLevel;
    s->intermediateResultTypes = static_cast<int32_t>(tpl.IntermediateResultTypes);
    s->resultCoordinateType = tpl.ResultCoordinateType;
    s->returnBarcodeZoneClarity = tpl.ReturnBarcodeZoneClarity;

    tagRegionDefinition region = {0, 0, 0, 0, 0};
    for (const CRegionDefinition& d : tpl.RegionDefinitions) {
        if (!IsUnnamed(d)) continue;
        region.regionTop = d.Top;
        region.regionLeft = d.Left;
        region.regionRight = d.Right;
        region.regionBottom = d.Bottom;
        region.regionMeasuredByPercentage = d.MeasuredByPercentage ? 1 : 0;
        s->expectedBarcodesCount = d.ExpectedBarcodesCount;
        s->barcodeFormatIds = d.BarcodeFormatIds;
        s->barcodeFormatIds_2 = d.BarcodeFormatIds_2;
        break;
    }
    s->region = region;

    const std::vector<CFormatParameters>& formats = tpl.GetFormatParametersList();
    if (formats.empty()) {
        s->minResultConfidence = 30;
        s->minBarcodeTextLength = 0;
        s->barcodeZoneMinDistanceToImageBorders = 0;
    } else {
        int32_t confidence = formats[0].MinResultConfidence;
        int32_t distance = formats[0].BarcodeZoneMinDistanceToImageBorders;
        int32_t textLength =
            formats[0].BarcodeTextLengthRangeArray.empty() ? 0 : formats[0].BarcodeTextLengthRangeArray[0].MinValue;
        for (const CFormatParameters& spec : formats) {
            confidence = std::min(confidence, spec.MinResultConfidence);
            distance = std::min(distance, spec.BarcodeZoneMinDistanceToImageBorders);
            for (const ValueRange& r : spec.BarcodeTextLengthRangeArray) textLength = std::min(textLength, r.MinValue);
        }
        s->minResultConfidence = confidence;
        s->minBarcodeTextLength = textLength;
        s->barcodeZoneMinDistanceToImageBorders = distance;
    }

    WriteArray(s, KV_RS_OFFSET(binarizationModes), ModeValues(tpl.BinarizationModes, 8));
    WriteArray(s, KV_RS_OFFSET(localizationModes), ModeValues(tpl.LocalizationModes, 8));
    WriteArray(s, KV_RS_FURTHER(colourClusteringModes), ModeValues(tpl.ColourClusteringModes, 8));
    WriteArray(s, KV_RS_FURTHER(colourConversionModes), ModeValues(tpl.ColourConversionModes, 8));
    WriteArray(s, KV_RS_FURTHER(grayscaleTransformationModes), ModeValues(tpl.GrayscaleTransformationModes, 8));
    WriteArray(s, KV_RS_FURTHER(regionPredetectionModes), ModeValues(tpl.RegionPredetectionModes, 8));
    WriteArray(s, KV_RS_FURTHER(imagePreprocessingModes), ModeValues(tpl.ImagePreprocessingModes, 8));
    WriteArray(s, KV_RS_FURTHER(textureDetectionModes), ModeValues(tpl.TextureDetectionModes, 8));
    WriteArray(s, KV_RS_FURTHER(textFilterModes), ModeValues(tpl.TextFilterModes, 8));
    s->furtherModes.textAssistedCorrectionMode = tpl.TextAssistedCorrectionMode.Mode;
    WriteArray(s, KV_RS_FURTHER(dpmCodeReadingModes), ModeValues(tpl.DPMCodeReadingModes, 8));
    WriteArray(s, KV_RS_FURTHER(deformationResistingModes), ModeValues(tpl.DeformationResistingModes, 8));
    WriteArray(s, KV_RS_FURTHER(barcodeComplementModes), ModeValues(tpl.BarcodeComplementModes, 8));
    WriteArray(s, KV_RS_FURTHER(barcodeColourModes), ModeValues(tpl.BarcodeColourModes, 8));
    WriteArray(s, KV_RS_FURTHER(accompanyingTextRecognitionModes), ModeValues(tpl.AccompanyingTextRecognitionModes, 8));
    WriteArray(s, KV_RS_OFFSET(textResultOrderModes), ModeValues(tpl.TextResultOrderModes, 8));
    WriteArray(s, KV_RS_OFFSET(scaleUpModes), ModeValues(tpl.ScaleUpModes, 8));
    WriteArray(s, KV_RS_OFFSET(deblurModes), ModeValues(tpl.DeblurModes, 10));
    s->intermediateResultSavingMode = tpl.IntermediateResultSavingMode.Mode;
    s->pdfReadingMode = tpl.PDFReadingMode.Mode;
    return 0;
}

int UpdateRuntimeSettingsIn(CImageParameters& tpl, const tagPublicRuntimeSettings* s, char* errorBuffer,
                            int length) {
    if (s == nullptr) return KV_ERR_NULL_POINTER;
    Failure fail;
    if (!CheckScalars(s, fail)) return Fail(fail, errorBuffer, length);
    NewLists lists;
    if (!BuildAllLists(s, tpl, lists, fail)) return Fail(fail, errorBuffer, length);
    std::vector<CRegionDefinition> regions;
    std::vector<std::string> regionNames;
    if (!BuildRegions(s, tpl, regions, regionNames, fail)) return Fail(fail, errorBuffer, length);
    if (!CheckMinimums(s, fail)) return Fail(fail, errorBuffer, length);
    std::vector<CFormatParameters> formats;
    std::vector<std::string> formatNames;
    BuildFormatSpecifications(s, tpl, formats, formatNames);
    ApplyCouplings(s, lists);

    // Every check passed: install.
    tpl.SetTerminatePhase(s->terminatePhase);
    tpl.SetTimeout(s->timeout);
    tpl.SetMaxAlgorithmThreadCount(s->maxAlgorithmThreadCount);
    tpl.SetExpectedBarcodesCount(s->expectedBarcodesCount);
    tpl.SetBarcodeFormatIds(static_cast<uint32_t>(s->barcodeFormatIds));
    tpl.SetBarcodeFormatIds_2(static_cast<uint32_t>(s->barcodeFormatIds_2));
    tpl.SetPDFRasterDPI(s->pdfRasterDPI);
    tpl.SetScaleDownThreshold(s->scaleDownThreshold);
    tpl.SetDeblurLevel(s->deblurLevel);
    tpl.SetIntermediateResultTypes(static_cast<uint32_t>(s->intermediateResultTypes));
    tpl.SetResultCoordinateType(s->resultCoordinateType);
    tpl.SetReturnBarcodeZoneClarity(s->returnBarcodeZoneClarity);
    tpl.SetRegionDefinitions(regions);
    tpl.SetRegionDefinitionNameArray(regionNames);
    tpl.SetFormatParametersList(formats);
    tpl.SetResolvedFormatSpecificationNames(formatNames);
    tpl.SetFormatSpecificationNameArray(formatNames);
    tpl.SetColourClusteringModes(lists.ColourClustering);
    tpl.SetColourConversionModes(lists.ColourConversion);
    tpl.SetGrayscaleTransformationModes(lists.GrayscaleTransformation);
    tpl.SetRegionPredetectionModes(lists.RegionPredetection);
    tpl.SetImagePreprocessingModes(lists.ImagePreprocessing);
    tpl.SetBinarizationModes(lists.Binarization);
    tpl.SetTextureDetectionModes(lists.TextureDetection);
    tpl.SetLocalizationModes(lists.Localization);
    tpl.SetTextFilterModes(lists.TextFilter);
    tpl.SetTextAssistedCorrectionMode(lists.TextAssistedCorrection);
    tpl.SetDPMCodeReadingModes(lists.DPMCodeReading);
    tpl.SetDeformationResistingModes(lists.DeformationResisting);
    tpl.SetBarcodeComplementModes(lists.BarcodeComplement);
    tpl.SetBarcodeColourModes(lists.BarcodeColour);
    tpl.SetTextResultOrderModes(lists.TextResultOrder);
    tpl.SetIntermediateResultSavingMode(lists.IntermediateResultSaving);
    tpl.SetAccompanyingTextRecognitionModes(lists.AccompanyingText);
    tpl.SetScaleUpModes(lists.ScaleUp);
    tpl.SetPDFReadingMode(lists.PDFReading);
    tpl.SetDeblurModes(lists.Deblur);

    FormatErrorText(LookupErrorMessage(KV_OK), "", errorBuffer, length);
    return KV_OK;
}

void ResetReaderSettings(ReaderTemplates& t) {
    t.Current = VLRef<CImageParameters>(new CImageParameters());
    t.Set.Reset();
}

}  // namespace qtx
}  // namespace velorin
