/*
 * Converts between a parameter template and the flat, packed settings record. ReadRuntimeSettings
 * writes a template out, and UpdateRuntimeSettingsIn checks a record and builds lists, regions and
 * format specifications aside before it changes the template, so a refused value leaves the
 * template as it was. Both directions walk the same table of mode rows, which ties each mode
 * setting to its place in the record. Checks report through a shared Failure, and the first one to
 * fail decides the error text.
 */
#include "reader/RuntimeSettings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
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

// The offset is in bytes from the start of the record, the count in 32-bit values.
std::vector<int32_t> ReadArray(const tagPublicRuntimeSettings* s, size_t offset, int count) {
    std::vector<int32_t> values(static_cast<size_t>(count));
    std::memcpy(values.data(), reinterpret_cast<const char*>(s) + offset, values.size() * sizeof(int32_t));
    return values;
}

// Writes as many values as the vector holds, so the vector must have the length of the target
// field. ModeValues sees to that by padding to the row's count.
void WriteArray(tagPublicRuntimeSettings* s, size_t offset, const std::vector<int32_t>& values) {
    std::memcpy(reinterpret_cast<char*>(s) + offset, values.data(), values.size() * sizeof(int32_t));
}

template <typename E>
int32_t ModeOf(const E& e) {
    return e.Mode;
}
// For lists whose elements are plain mode numbers, so the templates below can treat them like
// lists of entries.
int32_t ModeOf(int32_t v) { return v; }

// The mode of a single-mode record.
template <typename E>
std::vector<int32_t> ModeValues(const E& record, int) {
    // Gives one value whatever the count, which fits the rows with a count of 1.
    return {record.Mode};
}

// The first `count` mode values of a list, zero-filled.
template <typename E>
std::vector<int32_t> ModeValues(const std::vector<E>& list, int count) {
    // With a count of 8 the modes 2 and 4 give 2 4 0 0 0 0 0 0, and entries past the eighth are
    // left out. BuildModeList later drops the trailing zeros again.
    std::vector<int32_t> values(static_cast<size_t>(count), 0);
    for (size_t i = 0; i < list.size() && i < values.size(); ++i) values[i] = ModeOf(list[i]);
    return values;
}

// Says which mode values a setting accepts. A value in neither list is refused, and Key is the
// name the error text gives.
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

// Returns false so that a check can note the failure and leave in one statement.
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
    // Finds the length without trailing zeros. For 2 0 4 0 0 0 0 0 it is 3: the zero in the middle
    // counts as an entry of mode 0, the ones at the end as unused places.
    size_t n = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] != 0) n = i + 1;
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = values[i];
        // Runs before the rule is consulted, so a value that matches the template at its position
        // passes as it is. The record holds only mode numbers, so this is also what keeps an
        // entry's other arguments through a read and an update. Without keepZeroEntries a zero
        // goes on to the rule and gets a default entry.
        if (i < current.size() && ModeOf(current[i]) == v && (keepZeroEntries || v != 0)) {
            out.push_back(current[i]);
            continue;
        }
        const bool once = Holds(rule.Once, v);
        if (!once && !Holds(rule.Repeat, v)) return Refuse(fail, rule.Key);
        if (once) {
            // Compares with everything built so far, kept entries included. With 1 in Once, the
            // new values 1 2 1 fail at the third place, while 1 2 2 passes if 2 is in Repeat.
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
    // Reached when all values were zero. Rows that ask for it get a single entry of mode 0, and
    // the others, such as DeblurModes, end up with an empty list.
    if (out.empty() && emptyGetsSkip) out.push_back(MakeDefaultModeEntry<E>(0));
    return true;
}

// A single-mode record takes the record's one value.
template <typename E>
bool BuildModeList(const std::vector<int32_t>& values, const E& current, const ModeRule& rule, bool, bool, E& out,
                   Failure& fail) {
    const int32_t v = values[0];
    // An unchanged mode keeps the whole record with its arguments and skips the rule. Any other
    // value is looked up in Repeat alone, which is why the single-value rows leave Once empty.
    if (v == current.Mode) {
        out = current;
        return true;
    }
    if (!Holds(rule.Repeat, v)) return Refuse(fail, rule.Key);
    out = MakeDefaultModeEntry<E>(v);
    return true;
}

// The inner record is embedded, so a member's place is the offset of furtherModes plus the
// member's offset inside it.
#define KV_RS_FURTHER(member) (KV_RS_OFFSET(furtherModes) + offsetof(tagFurtherModes, member))

// One row per modes key of the record, in the order the update checks them: where the
// record holds its values, how many, and which values it accepts.
struct ModeRow {
    // Selects the template member through VisitModeMember, so it must name the same setting as the
    // offset.
    int Key;
    size_t Offset;
    // ReadArray and WriteArray copy this many values unchecked, so it must not exceed the length
    // of the record's array.
    int Count;
    ModeRule Rule;
    bool EmptyGetsSkip;
    bool KeepZeroEntries;
};

// If several lists are bad, the earliest row is the one reported, so moving rows changes which
// error a caller sees. In each rule the first braces are Once and the second Repeat.
const ModeRow kModeRows[] = {
    {IPK_ColourClusteringModes, KV_RS_FURTHER(colourClusteringModes), 8,
     {"ColourClusteringModes", {0, 1}, {2, kRev}}, true, true},
    {IPK_ColourConversionModes, KV_RS_FURTHER(colourConversionModes), 8,
     {"ColourConversionModes", {0}, {1, kRev}}, true, true},
    {IPK_GrayscaleTransformationModes, KV_RS_FURTHER(grayscaleTransformationModes), 8,
     {"GrayscaleTransformationModes", {0}, {1, 2, kRev}}, true, true},
    {IPK_RegionPredetectionModes, KV_RS_FURTHER(regionPredetectionModes), 8,
     {"RegionPredetectionModes", {0, 1, 2}, {4, 8, 16, kRev}}, true, true},
    {IPK_ImagePreprocessingModes, KV_RS_FURTHER(imagePreprocessingModes), 8,
     {"ImagePreprocessingModes", {0, 1, 2}, {4, 8, 16, 32, kRev}}, true, true},
    {IPK_BinarizationModes, KV_RS_OFFSET(binarizationModes), 8,
     {"BinarizationModes", {0, 1}, {2, 4, kRev}}, true, true},
    {IPK_TextureDetectionModes, KV_RS_FURTHER(textureDetectionModes), 8,
     {"TextureDetectionModes", {0, 1}, {2, kRev}}, true, true},
    {IPK_LocalizationModes, KV_RS_OFFSET(localizationModes), 8,
     {"LocalizationModes", {0, 1}, {2, 4, 8, 16, 32, 64, 128, 256, kRev}}, true, true},
    {IPK_TextFilterModes, KV_RS_FURTHER(textFilterModes), 8, {"TextFilterModes", {0, 1}, {2, kRev}}, true, true},
    {IPK_TextAssistedCorrectionMode, KV_RS_FURTHER(textAssistedCorrectionMode), 1,
     {"TextAssistedCorrectionMode", {}, {0, 1, 2, 4, kRev}}, true, true},
    {IPK_DPMCodeReadingModes, KV_RS_FURTHER(dpmCodeReadingModes), 8,
     {"DPMCodeReadingModes", {0, 1}, {2, kRev}}, true, true},
    {IPK_DeformationResistingModes, KV_RS_FURTHER(deformationResistingModes), 8,
     {"DeformationResistingModes", {0}, {1, 2, 4, 8, 16, kRev}}, true, true},
    {IPK_BarcodeComplementModes, KV_RS_FURTHER(barcodeComplementModes), 8,
     {"BarcodeComplementModes", {0, 1}, {2, kRev}}, true, true},
    // A zero of the record never keeps a barcode-colour entry: it becomes a new one.
    {IPK_BarcodeColourModes, KV_RS_FURTHER(barcodeColourModes), 8,
     {"BarcodeColourModes", {0}, {1, 2, 4, 8, 16, 32, kRev}}, true, false},
    {IPK_TextResultOrderModes, KV_RS_OFFSET(textResultOrderModes), 8,
     {"TextResultOrderModes", {0, 1, 2, 4, kRev}, {}}, true, true},
    {IPK_IntermediateResultSavingMode, KV_RS_OFFSET(intermediateResultSavingMode), 1,
     {"IntermediateResultSavingMode", {}, {1, 2, 4, 8}}, true, true},
    {IPK_AccompanyingTextRecognitionModes, KV_RS_FURTHER(accompanyingTextRecognitionModes), 8,
     {"AccompanyingTextRecognitionModes", {0, kRev}, {1}}, true, true},
    {IPK_ScaleUpModes, KV_RS_OFFSET(scaleUpModes), 8, {"ScaleUpModes", {0, 1}, {2, 4, kRev}}, true, true},
    {IPK_PDFReadingMode, KV_RS_OFFSET(pdfReadingMode), 1, {"PDFReadingMode", {}, {1, 2, 4, kRev}}, true, true},
    {IPK_DeblurModes, KV_RS_OFFSET(deblurModes), 10,
     {"DeblurModes", {0}, {1, 2, 4, 8, 16, 32, 64, 128, 256, kRev}}, false, true},
};

// Builds every modes list and record of the record into `next`, from those of `tpl`.
bool BuildAllLists(const tagPublicRuntimeSettings* s, const CImageParameters& tpl, CImageParameters& next,
                   Failure& f) {
    for (const ModeRow& row : kModeRows) {
        bool ok = true;
        // The callback gets a typed pair of getter and setter. The decayed getter type makes built
        // a list or a single record, and that picks the matching BuildModeList overload.
        CImageParameters::VisitModeMember(row.Key, [&](auto member) {
            std::decay_t<decltype((next.*member.Get)())> built;
            ok = BuildModeList(ReadArray(s, row.Offset, row.Count), (tpl.*member.Get)(), row.Rule, row.EmptyGetsSkip,
                               row.KeepZeroEntries, built, f);
            // A list that failed is not stored. The result travels out through ok, which the
            // lambda captures by reference.
            if (ok) (next.*member.Set)(built);
        });
        if (!ok) return false;
    }
    return true;
}

bool CheckScalars(const tagPublicRuntimeSettings* s, Failure& f) {
    // Exactly one of the six values is accepted; a combination such as 3 is refused.
    const int32_t tp = s->terminatePhase;
    if (tp != 1 && tp != 2 && tp != 4 && tp != 8 && tp != 16 && tp != 32) return Refuse(f, "TerminatePhase");
    // Zero is valid for the timeout and the expected count, while the thread count must be at
    // least 1.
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

bool IsUnnamed(const CRegionDefinition& r) { return r.GetName().empty(); }

// The flat view's region is the unnamed definition; named definitions are the
// template's own and stay, and the name array lists every definition that remains.
bool BuildRegions(const tagPublicRuntimeSettings* s, const CImageParameters& tpl,
                  std::vector<CRegionDefinition>& regions, std::vector<std::string>& names, Failure& f) {
    const tagRegionDefinition& r = s->region;
    const int32_t top = r.regionTop, left = r.regionLeft, right = r.regionRight, bottom = r.regionBottom;
    const int32_t percent = r.regionMeasuredByPercentage;
    regions.clear();
    // An all-zero region means none is set. The unnamed definition is dropped, and the named ones
    // stay in their order.
    if (top == 0 && left == 0 && right == 0 && bottom == 0 && percent == 0) {
        for (const CRegionDefinition& d : tpl.GetRegionDefinitions())
            if (!IsUnnamed(d)) regions.push_back(d);
    } else {
        if (percent != 0 && percent != 1) return Refuse(f, "MeasuredByPercentage");
        // Percentages end at 100. For pixels the bound is the largest int, so only negative edges
        // fail.
        const int32_t high = percent == 1 ? 100 : INT32_MAX;
        const struct {
            int32_t Value;
            const char* Key;
        } edges[] = {{top, "Top"}, {left, "Left"}, {bottom, "Bottom"}, {right, "Right"}};
        // The order of the edges decides which key is reported when several are out of range.
        for (const auto& e : edges)
            if (e.Value < 0 || e.Value > high) return Refuse(f, e.Key);
        // Equal edges are refused as well: left 10 with right 10 would be a region without width.
        // The key spells out the failed condition.
        if (left >= right) return Refuse(f, "Left>=Right");
        if (top >= bottom) return Refuse(f, "Top>=Bottom");

        // Works on a copy of the template's definitions, so a later failed check leaves the
        // originals alone.
        regions = tpl.GetRegionDefinitions();
        CRegionDefinition* target = nullptr;
        for (CRegionDefinition& d : regions) {
            if (IsUnnamed(d)) {
                // Only the first unnamed definition is changed, the same one ReadRuntimeSettings
                // reports.
                target = &d;
                break;
            }
        }
        if (target == nullptr) {
            // The pointer is taken after the insertion because growing the vector can move its
            // elements.
            regions.emplace_back();
            target = &regions.back();
        }
        target->SetTop(top);
        target->SetLeft(left);
        target->SetRight(right);
        target->SetBottom(bottom);
        target->SetMeasuredByPercentage(percent);
        // The region also carries the formats and the expected count, since ReadRuntimeSettings
        // prefers the unnamed region's values to the template's own.
        target->SetBarcodeFormatIds(s->barcodeFormatIds);
        target->SetBarcodeFormatIds_2(s->barcodeFormatIds_2);
        target->SetExpectedBarcodesCount(s->expectedBarcodesCount);
    }
    names.clear();
    // Names follow the order of the definitions, and the unnamed one adds an empty string, so both
    // lists keep the same length.
    for (const CRegionDefinition& d : regions) names.push_back(d.GetName());
    return true;
}

// Kept apart from CheckScalars because it runs after the lists and regions, so their errors are
// reported first.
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
    // The record has only a minimum length, so the upper end is left open.
    const ValueRange textLength(s->minBarcodeTextLength, INT32_MAX);
    formats.clear();
    names.clear();
    for (const CFormatParameters& spec : tpl.GetFormatParametersList()) {
        // The old specification for all formats is skipped here and added again below, so repeated
        // updates don't pile up copies.
        if (spec.GetName() == kDefaultFormatSpecificationName) continue;
        CFormatParameters copy(spec);
        // Keeps the number of ranges but gives each the same limits. A specification without
        // ranges stays without.
        std::vector<ValueRange> ranges(copy.GetBarcodeTextLengthRangeArray().size(), textLength);
        copy.SetBarcodeTextLengthRangeArray(ranges);
        copy.SetMinResultConfidence(s->minResultConfidence);
        copy.SetBarcodeZoneMinDistanceToImageBorders(s->barcodeZoneMinDistanceToImageBorders);
        formats.push_back(copy);
        names.push_back(copy.GetName());
    }
    // Made from scratch rather than copied, so settings other than the ones set below return to
    // what the constructor gives.
    CFormatParameters all(static_cast<int32_t>(BF_ALL), static_cast<int32_t>(0xFFFFFFFFu));
    all.SetName(kDefaultFormatSpecificationName);
    all.SetBarcodeTextLengthRangeArray(std::vector<ValueRange>(1, textLength));
    all.SetMinResultConfidence(s->minResultConfidence);
    all.SetBarcodeZoneMinDistanceToImageBorders(s->barcodeZoneMinDistanceToImageBorders);
    formats.push_back(all);
    names.push_back(all.GetName());
}

// A DPM reading list needs its binarization entry and the marks localisation; DotCode
// needs the marks localisation too.
void ApplyCouplings(const tagPublicRuntimeSettings* s, CImageParameters& n) {
    bool dpm = false;
    // One entry of mode 2 anywhere in the list is enough.
    for (const DPMCodeReadingModeEntry& e : n.GetDPMCodeReadingModes()) dpm = dpm || e.Mode == 2;
    if (dpm) {
        bool found = false;
        // The entry must match in all six fields. A mode 2 entry with, say, a block size of 5 does
        // not count, and another mode 2 entry is then added.
        for (const BinarizationModeEntry& b : n.GetBinarizationModes())
            found = found || (b.Mode == 2 && b.BlockSizeX == 0 && b.BlockSizeY == 0 &&
                              b.EnableFillBinaryVacancy == 0 && b.ImagePreprocessingModesIndex == -1 &&
                              b.ThresholdCompensation == 15);
        if (!found) {
            std::vector<BinarizationModeEntry> list = n.GetBinarizationModes();
            // Goes to the end, so the entries already there keep their positions.
            list.emplace_back(2, 0, 0, 0, -1, 15, -1);
            n.SetBinarizationModes(list);
        }
    }
    bool marks = false;
    for (const LocalizationModeEntry& e : n.GetLocalizationModes()) marks = marks || e.Mode == 32;
    // A list that already holds mode 32 is left alone. The DotCode bit is read from the record
    // because n carries only the new mode lists, not the requested formats.
    if (!marks && (dpm || (static_cast<uint32_t>(s->barcodeFormatIds_2) & BF2_DOTCODE) != 0)) {
        std::vector<LocalizationModeEntry> list = n.GetLocalizationModes();
        list.push_back(MakeDefaultModeEntry<LocalizationModeEntry>(32));
        n.SetLocalizationModes(list);
    }
}

// Writes the failure into the caller's buffer and gives the one code that every refused value
// returns.
int Fail(const Failure& f, char* errorBuffer, int length) {
    FormatErrorText(f.Message, f.Key, errorBuffer, length);
    return KV_ERR_PARAMETER_VALUE_INVALID;
}

}  // namespace

int ReadRuntimeSettings(const CImageParameters& tpl, tagPublicRuntimeSettings* s) {
    if (s == nullptr) return KV_ERR_NULL_POINTER;
    s->terminatePhase = tpl.GetTerminatePhase();
    s->timeout = tpl.GetTimeout();
    s->maxAlgorithmThreadCount = tpl.GetMaxAlgorithmThreadCount();
    s->expectedBarcodesCount = tpl.GetExpectedBarcodesCount();
    s->barcodeFormatIds = static_cast<int32_t>(tpl.GetBarcodeFormatIds());
    s->barcodeFormatIds_2 = static_cast<int32_t>(tpl.GetBarcodeFormatIds_2());
    s->pdfRasterDPI = tpl.GetPDFRasterDPI();
    s->scaleDownThreshold = tpl.GetScaleDownThreshold();
    s->deblurLevel = tpl.GetDeblurLevel();
    s->intermediateResultTypes = static_cast<int32_t>(tpl.GetIntermediateResultTypes());
    s->resultCoordinateType = tpl.GetResultCoordinateType();
    s->returnBarcodeZoneClarity = tpl.GetReturnBarcodeZoneClarity();

    // Stays all zero when there is no unnamed definition, which BuildRegions reads as no region.
    // Reading and then updating therefore adds none.
    tagRegionDefinition region = {0, 0, 0, 0, 0};
    for (const CRegionDefinition& d : tpl.GetRegionDefinitions()) {
        if (!IsUnnamed(d)) continue;
        region.regionTop = d.GetTop();
        region.regionLeft = d.GetLeft();
        region.regionRight = d.GetRight();
        region.regionBottom = d.GetBottom();
        region.regionMeasuredByPercentage = d.GetMeasuredByPercentage() ? 1 : 0;
        // Replaces the template-wide values written above, so the record shows what the region
        // uses.
        s->expectedBarcodesCount = d.GetExpectedBarcodesCount();
        s->barcodeFormatIds = d.GetBarcodeFormatIds();
        s->barcodeFormatIds_2 = d.GetBarcodeFormatIds_2();
        break;
    }
    s->region = region;

    const std::vector<CFormatParameters>& formats = tpl.GetFormatParametersList();
    // Without specifications the record gets fixed values. The confidence of 30 is also what
    // QtxImgROI::IsResultCounted falls back to when it finds no specification.
    if (formats.empty()) {
        s->minResultConfidence = 30;
        s->minBarcodeTextLength = 0;
        s->barcodeZoneMinDistanceToImageBorders = 0;
    } else {
        // The record has one value for all specifications, so the lowest is reported: 30 and 50
        // give 30. An update writes that value into every specification, so after a read and an
        // unchanged update both hold 30.
        int32_t confidence = formats[0].GetMinResultConfidence();
        int32_t distance = formats[0].GetBarcodeZoneMinDistanceToImageBorders();
        // Only a starting value for the minimum: the first range of the first specification, or 0
        // if that one has no ranges.
        int32_t textLength = formats[0].GetBarcodeTextLengthRangeArray().empty()
                                 ? 0
                                 : formats[0].GetBarcodeTextLengthRangeArray()[0].MinValue;
        for (const CFormatParameters& spec : formats) {
            confidence = std::min(confidence, spec.GetMinResultConfidence());
            distance = std::min(distance, spec.GetBarcodeZoneMinDistanceToImageBorders());
            for (const ValueRange& r : spec.GetBarcodeTextLengthRangeArray())
                textLength = std::min(textLength, r.MinValue);
        }
        s->minResultConfidence = confidence;
        s->minBarcodeTextLength = textLength;
        s->barcodeZoneMinDistanceToImageBorders = distance;
    }

    // Only mode numbers reach the record; the entries' other arguments stay in the template.
    for (const ModeRow& row : kModeRows)
        CImageParameters::VisitModeMember(
            row.Key, [&](auto member) { WriteArray(s, row.Offset, ModeValues((tpl.*member.Get)(), row.Count)); });
    return 0;
}

int UpdateRuntimeSettingsIn(CImageParameters& tpl, const tagPublicRuntimeSettings* s, char* errorBuffer,
                            int length) {
    // The error buffer is not written in this case.
    if (s == nullptr) return KV_ERR_NULL_POINTER;
    Failure fail;
    if (!CheckScalars(s, fail)) return Fail(fail, errorBuffer, length);
    // A scratch object that only serves to carry the mode lists. The last install step copies each
    // mode member from it, so a member that step visits needs a row in kModeRows, or the template
    // would get the scratch object's initial value.
    CImageParameters lists;
    if (!BuildAllLists(s, tpl, lists, fail)) return Fail(fail, errorBuffer, length);
    std::vector<CRegionDefinition> regions;
    std::vector<std::string> regionNames;
    // Must come before the install, as it reads the template's present definitions.
    if (!BuildRegions(s, tpl, regions, regionNames, fail)) return Fail(fail, errorBuffer, length);
    if (!CheckMinimums(s, fail)) return Fail(fail, errorBuffer, length);
    std::vector<CFormatParameters> formats;
    std::vector<std::string> formatNames;
    BuildFormatSpecifications(s, tpl, formats, formatNames);
    // Needs the finished lists, because it looks for entries in them and may add some. It has to
    // run before they are copied into the template.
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
    // Definitions and names were built together in one order and are installed together, so they
    // keep matching.
    tpl.SetRegionDefinitions(regions);
    tpl.SetRegionDefinitionNameArray(regionNames);
    tpl.SetFormatParametersList(formats);
    // The resolved names and the name array get the same list, which ends with the specification
    // for all formats.
    tpl.SetResolvedFormatSpecificationNames(formatNames);
    tpl.SetFormatSpecificationNameArray(formatNames);
    CImageParameters::ForEachModeMember([&](auto member) { (tpl.*member.Set)((lists.*member.Get)()); });

    // Success also writes to the buffer, with an empty key, so text from an earlier failure does
    // not linger.
    FormatErrorText(LookupErrorMessage(KV_OK), "", errorBuffer, length);
    return KV_OK;
}

void ResetReaderSettings(ReaderTemplates& t) {
    // Puts a new default template in place instead of clearing the old object, whose contents are
    // not changed here.
    t.Current = VLRef<CImageParameters>(new CImageParameters());
    t.Set.Reset();
}

}  // namespace qtx
}  // namespace velorin
