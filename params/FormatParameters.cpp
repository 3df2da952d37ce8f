// GCC 12 reports a false -Wmaybe-uninitialized inside the standard <regex> compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "params/FormatParameters.h"

#include <climits>

#include "params/Enumerations.h"
#include "params/ErrorCodes.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

constexpr int32_t kInvalid = KV_ERR_JSON_VALUE_INVALID;
constexpr int32_t kRevMode = static_cast<int32_t>(0x80000000u);
const char kDuplicateText[] = "There are duplicate elements in this array.";

bool IsSingle2DFormat(int32_t mask) {
    switch (static_cast<uint32_t>(mask)) {
        case BF_MICRO_PDF417:
        case BF_PDF417:
        case BF_QR_CODE:
        case BF_DATAMATRIX:
        case BF_AZTEC:
        case BF_MICRO_QR:
            return true;
        default:
            return false;
    }
}

std::string ElementText(size_t i, const char* suffix) { return "[" + std::to_string(i) + "]" + suffix; }

}  // namespace

CFormatParameters::CFormatParameters() {
    InitDefaults();
    BuildKeyTables();
}

CFormatParameters::CFormatParameters(int32_t formatIds) {
    InitDefaults();
    BarcodeFormatIds = formatIds;
    BarcodeBytesLengthRangeArray.assign(1, ValueRange(0, INT32_MAX));
    if (IsSingle2DFormat(formatIds)) {
        MirrorMode = MM_BOTH;
        MirrorModeSet = true;
    }
    BuildKeyTables();
}

CFormatParameters::CFormatParameters(int32_t formatIds, int32_t formatIds2) : CFormatParameters(formatIds) {
    BarcodeFormatIds_2 = formatIds2;
    if (formatIds2 == BF2_DOTCODE || formatIds2 == BF2_PHARMACODE_TWO_TRACK) {
        MirrorMode = MM_BOTH;
        MirrorModeSet = true;
    }
}

CFormatParameters::CFormatParameters(const CFormatParameters& other) : velorin::VLObjectBase() {
    InitDefaults();
    CopyValues(other);
    BuildKeyTables();
}

CFormatParameters& CFormatParameters::operator=(const CFormatParameters& other) {
    if (this != &other) CopyValues(other);
    return *this;
}

CFormatParameters::~CFormatParameters() = default;

void CompiledPatternDeleter::operator()(std::regex* p) const { delete p; }

void CFormatParameters::InitDefaults() {
    Name.clear();
    BarcodeTextRegExPattern.clear();
    BarcodeBytesRegExPattern.clear();
    HeadModuleRatio.clear();
    TailModuleRatio.clear();
    StandardFormat.clear();
    Code128Subset.clear();
    AustralianPostEncodingTable = "C";
    BarcodeWidthRangeArray.clear();
    BarcodeHeightRangeArray.clear();
    BarcodeAngleRangeArray.clear();
    ModuleSizeRangeArray.clear();
    BarcodeTextLengthRangeArray.assign(1, ValueRange(0, INT32_MAX));
    BarcodeBytesLengthRangeArray.clear();
    BarcodeFormatIds = static_cast<int32_t>(BF_ALL);
    BarcodeFormatIds_2 = 0;
    MinQuietZoneWidth = 4;
    MinResultConfidence = 30;
    DeblurLevel = 9;
    AllModuleDeviation = 0;
    RequireStartStopChars = true;
    ReturnPartialBarcodeValue = true;
    FindUnevenModuleBarcode = true;
    EnableDataMatrixECC000_140 = false;
    EnableQRCodeModel1 = false;
    BarcodeComplementModes.clear();
    DeformationResistingModes.clear();
    MirrorMode = MM_NORMAL;
    MSICodeCheckDigitCalculation = MSICCDC_MOD_10;
    CompiledTextPattern.reset();
    BarcodeZoneMinDistanceToImageBorders = 0;
    MinRatioOfBarcodeZoneWidthToHeight = 0;
    BarcodeZoneBarCountRangeArray.clear();
    PartitionModes = 3;
    VerifyCheckDigit = 0;
    PatchCodeSearchingMargins = PatchCodeMargins();
    MirrorModeSet = false;
}

void CFormatParameters::CopyValues(const CFormatParameters& o) {
    Name = o.Name;
    BarcodeTextRegExPattern = o.BarcodeTextRegExPattern;
    BarcodeBytesRegExPattern = o.BarcodeBytesRegExPattern;
    HeadModuleRatio = o.HeadModuleRatio;
    TailModuleRatio = o.TailModuleRatio;
    StandardFormat = o.StandardFormat;
    Code128Subset = o.Code128Subset;
    AustralianPostEncodingTable = o.AustralianPostEncodingTable;
    BarcodeWidthRangeArray = o.BarcodeWidthRangeArray;
    BarcodeHeightRangeArray = o.BarcodeHeightRangeArray;
    BarcodeAngleRangeArray = o.BarcodeAngleRangeArray;
    ModuleSizeRangeArray = o.ModuleSizeRangeArray;
    BarcodeTextLengthRangeArray = o.BarcodeTextLengthRangeArray;
    BarcodeBytesLengthRangeArray = o.BarcodeBytesLengthRangeArray;
    BarcodeFormatIds = o.BarcodeFormatIds;
    BarcodeFormatIds_2 = o.BarcodeFormatIds_2;
    MinQuietZoneWidth = o.MinQuietZoneWidth;
    MinResultConfidence = o.MinResultConfidence;
    DeblurLevel = o.DeblurLevel;
    AllModuleDeviation = o.AllModuleDeviation;
    RequireStartStopChars = o.RequireStartStopChars;
    ReturnPartialBarcodeValue = o.ReturnPartialBarcodeValue;
    FindUnevenModuleBarcode = o.FindUnevenModuleBarcode;
    EnableDataMatrixECC000_140 = o.EnableDataMatrixECC000_140;
    EnableQRCodeModel1 = o.EnableQRCodeModel1;
    BarcodeComplementModes = o.BarcodeComplementModes;
    DeformationResistingModes = o.DeformationResistingModes;
    MirrorMode = o.MirrorMode;
    MSICodeCheckDigitCalculation = o.MSICodeCheckDigitCalculation;
    if (o.CompiledTextPattern)
        CompiledTextPattern.reset(new std::regex(*o.CompiledTextPattern));
    else
        CompiledTextPattern.reset();
    BarcodeZoneMinDistanceToImageBorders = o.BarcodeZoneMinDistanceToImageBorders;
    MinRatioOfBarcodeZoneWidthToHeight = o.MinRatioOfBarcodeZoneWidthToHeight;
    BarcodeZoneBarCountRangeArray = o.BarcodeZoneBarCountRangeArray;
    PartitionModes = o.PartitionModes;
    VerifyCheckDigit = o.VerifyCheckDigit;
    PatchCodeSearchingMargins = o.PatchCodeSearchingMargins;
    MirrorModeSet = o.MirrorModeSet;
}

void CFormatParameters::BuildKeyTables() {
    using C = CFormatParameters;
    IntKeySetters = {{FSK_RequireStartStopChars, &C::ApplyRequireStartStopChars},
                     {FSK_ReturnPartialBarcodeValue, &C::ApplyReturnPartialBarcodeValue},
                     {FSK_MinQuietZoneWidth, &C::ApplyMinQuietZoneWidth},
                     {FSK_FindUnevenModuleBarcode, &C::ApplyFindUnevenModuleBarcode},
                     {FSK_DeblurLevel, &C::ApplyDeblurLevel},
                     {FSK_MinResultConfidence, &C::ApplyMinResultConfidence},
                     {FSK_AllModuleDeviation, &C::ApplyAllModuleDeviation},
                     {FSK_EnableDataMatrixECC000_140, &C::ApplyEnableDataMatrixECC000_140},
                     {FSK_EnableQRCodeModel1, &C::ApplyEnableQRCodeModel1},
                     {FSK_BarcodeZoneMinDistanceToImageBorders, &C::ApplyBarcodeZoneMinDistanceToImageBorders},
                     {FSK_MinRatioOfBarcodeZoneWidthToHeight, &C::ApplyMinRatioOfBarcodeZoneWidthToHeight},
                     {FSK_PartitionModes, &C::ApplyPartitionModes},
                     {FSK_VerifyCheckDigit, &C::ApplyVerifyCheckDigit}};
    TextKeySetters = {{FSK_Name, &C::ApplyName},
                      {FSK_BarcodeTextRegExPattern, &C::ApplyBarcodeTextRegExPattern},
                      {FSK_BarcodeBytesRegExPattern, &C::ApplyBarcodeBytesRegExPattern},
                      {FSK_MirrorMode, &C::ApplyMirrorMode},
                      {FSK_HeadModuleRatio, &C::ApplyHeadModuleRatio},
                      {FSK_TailModuleRatio, &C::ApplyTailModuleRatio},
                      {FSK_StandardFormat, &C::ApplyStandardFormat},
                      {FSK_Code128Subset, &C::ApplyCode128Subset},
                      {FSK_AustralianPostEncodingTable, &C::ApplyAustralianPostEncodingTable},
                      {FSK_MSICodeCheckDigitCalculation, &C::ApplyMSICodeCheckDigitCalculation}};
    TextListKeySetters = {{FSK_BarcodeFormatIds, &C::ApplyBarcodeFormatIds},
                          {FSK_ExtendedBarcodeFormatIds, &C::ApplyBarcodeFormatIds_2},
                          {FSK_BarcodeFormatIds_2, &C::ApplyBarcodeFormatIds_2}};
    RangeListKeySetters = {{FSK_BarcodeWidthRangeArray, &C::SetBarcodeWidthRangeArray},
                           {FSK_BarcodeHeightRangeArray, &C::SetBarcodeHeightRangeArray},
                           {FSK_BarcodeAngleRangeArray, &C::SetBarcodeAngleRangeArray},
                           {FSK_ModuleSizeRangeArray, &C::SetModuleSizeRangeArray},
                           {FSK_BarcodeBytesLengthRangeArray, &C::SetBarcodeBytesLengthRangeArray},
                           {FSK_BarcodeTextLengthRangeArray, &C::SetBarcodeTextLengthRangeArray},
                           {FSK_BarcodeZoneBarCountRangeArray, &C::SetBarcodeZoneBarCountRangeArray}};
    ModeArrayKeySetters = {{FSK_BarcodeComplementModes, &C::ApplyBarcodeComplementModes},
                           {FSK_DeformationResistingModes, &C::ApplyDeformationResistingModes}};
    SingleModeKeySetters.clear();
    IntKeyGetters = {{FSK_RequireStartStopChars, &C::GetKeyRequireStartStopChars},
                     {FSK_ReturnPartialBarcodeValue, &C::GetKeyReturnPartialBarcodeValue},
                     {FSK_MinQuietZoneWidth, &C::GetMinQuietZoneWidth},
                     {FSK_FindUnevenModuleBarcode, &C::GetKeyFindUnevenModuleBarcode},
                     {FSK_DeblurLevel, &C::GetDeblurLevel},
                     {FSK_MinResultConfidence, &C::GetMinResultConfidence},
                     {FSK_AllModuleDeviation, &C::GetAllModuleDeviation},
                     {FSK_EnableDataMatrixECC000_140, &C::GetKeyEnableDataMatrixECC000_140},
                     {FSK_EnableQRCodeModel1, &C::GetKeyEnableQRCodeModel1},
                     {FSK_BarcodeZoneMinDistanceToImageBorders, &C::GetBarcodeZoneMinDistanceToImageBorders},
                     {FSK_MinRatioOfBarcodeZoneWidthToHeight, &C::GetMinRatioOfBarcodeZoneWidthToHeight},
                     {FSK_PartitionModes, &C::GetPartitionModes},
                     {FSK_VerifyCheckDigit, &C::GetVerifyCheckDigit}};
    TextKeyGetters = {{FSK_Name, &C::GetKeyName},
                      {FSK_BarcodeTextRegExPattern, &C::GetKeyBarcodeTextRegExPattern},
                      {FSK_BarcodeBytesRegExPattern, &C::GetKeyBarcodeBytesRegExPattern},
                      {FSK_MirrorMode, &C::GetKeyMirrorMode},
                      {FSK_HeadModuleRatio, &C::GetKeyHeadModuleRatio},
                      {FSK_TailModuleRatio, &C::GetKeyTailModuleRatio},
                      {FSK_StandardFormat, &C::GetKeyStandardFormat},
                      {FSK_Code128Subset, &C::GetKeyCode128Subset},
                      {FSK_AustralianPostEncodingTable, &C::GetKeyAustralianPostEncodingTable},
                      {FSK_MSICodeCheckDigitCalculation, &C::GetKeyMSICodeCheckDigitCalculation}};
    TextListKeyGetters = {{FSK_BarcodeFormatIds, &C::GetKeyBarcodeFormatIds},
                          {FSK_BarcodeFormatIds_2, &C::GetKeyBarcodeFormatIds_2}};
    ModeArrayKeyGetters = {{FSK_BarcodeComplementModes, &C::GetKeyBarcodeComplementModes},
                           {FSK_DeformationResistingModes, &C::GetKeyDeformationResistingModes}};
    RangeListKeyGetters = {{FSK_BarcodeWidthRangeArray, &C::GetBarcodeWidthRangeArray},
                           {FSK_BarcodeHeightRangeArray, &C::GetBarcodeHeightRangeArray},
                           {FSK_BarcodeAngleRangeArray, &C::GetBarcodeAngleRangeArray},
                           {FSK_ModuleSizeRangeArray, &C::GetModuleSizeRangeArray},
                           {FSK_BarcodeBytesLengthRangeArray, &C::GetBarcodeBytesLengthRangeArray},
                           {FSK_BarcodeTextLengthRangeArray, &C::GetBarcodeTextLengthRangeArray},
                           {FSK_BarcodeZoneBarCountRangeArray, &C::GetBarcodeZoneBarCountRangeArray}};
    SingleModeKeyGetters.clear();
}

// ---- validating setters ----

namespace {
int32_t StoreIfIn(int32_t v, int32_t lo, int32_t hi, int32_t& field) {
    if (v < lo || v > hi) return kInvalid;
    field = v;
    return 0;
}
int32_t StoreBool(int32_t v, bool& field) {
    if (v != 0 && v != 1) return kInvalid;
    field = v == 1;
    return 0;
}
}  // namespace

int32_t CFormatParameters::ApplyRequireStartStopChars(int32_t v) { return StoreBool(v, RequireStartStopChars); }
int32_t CFormatParameters::ApplyReturnPartialBarcodeValue(int32_t v) { return StoreBool(v, ReturnPartialBarcodeValue); }
int32_t CFormatParameters::ApplyMinQuietZoneWidth(int32_t v) { return StoreIfIn(v, 0, INT32_MAX, MinQuietZoneWidth); }
int32_t CFormatParameters::ApplyFindUnevenModuleBarcode(int32_t v) { return StoreBool(v, FindUnevenModuleBarcode); }
int32_t CFormatParameters::ApplyDeblurLevel(int32_t v) { return StoreIfIn(v, 0, 9, DeblurLevel); }
int32_t CFormatParameters::ApplyMinResultConfidence(int32_t v) { return StoreIfIn(v, 0, 100, MinResultConfidence); }
int32_t CFormatParameters::ApplyAllModuleDeviation(int32_t v) { return StoreIfIn(v, 0, INT32_MAX, AllModuleDeviation); }
int32_t CFormatParameters::ApplyEnableDataMatrixECC000_140(int32_t v) { return StoreBool(v, EnableDataMatrixECC000_140); }
int32_t CFormatParameters::ApplyEnableQRCodeModel1(int32_t v) { return StoreBool(v, EnableQRCodeModel1); }
int32_t CFormatParameters::ApplyBarcodeZoneMinDistanceToImageBorders(int32_t v) {
    return StoreIfIn(v, 0, INT32_MAX, BarcodeZoneMinDistanceToImageBorders);
}
int32_t CFormatParameters::ApplyMinRatioOfBarcodeZoneWidthToHeight(int32_t v) {
    return StoreIfIn(v, 0, 10000, MinRatioOfBarcodeZoneWidthToHeight);
}
int32_t CFormatParameters::ApplyPartitionModes(int32_t v) { return StoreIfIn(v, 1, 3, PartitionModes); }
int32_t CFormatParameters::ApplyVerifyCheckDigit(int32_t v) { return StoreIfIn(v, 0, 1, VerifyCheckDigit); }

int32_t CFormatParameters::ApplyName(const std::string& v) {
    Name = v;
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeTextRegExPattern(const std::string& v) {
    if (v.empty()) {
        BarcodeTextRegExPattern.clear();
        CompiledTextPattern.reset();
        return 0;
    }
    // A pattern that cannot be compiled would silently switch the text check off.
    std::unique_ptr<std::regex, CompiledPatternDeleter> compiled;
    try {
        compiled.reset(new std::regex(v, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        return kInvalid;
    }
    BarcodeTextRegExPattern = v;
    CompiledTextPattern = std::move(compiled);
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeBytesRegExPattern(const std::string& v) {
    BarcodeBytesRegExPattern = v;
    return 0;
}

int32_t CFormatParameters::ApplyMirrorMode(const std::string& v) {
    const int32_t value = ParseEnumName(ParameterNameTable.MirrorMode, v);
    if (value == kEnumNameNoMatch) return kInvalid;
    MirrorMode = value;
    MirrorModeSet = true;
    return 0;
}

int32_t CFormatParameters::ApplyHeadModuleRatio(const std::string& v) {
    HeadModuleRatio = v;
    return 0;
}
int32_t CFormatParameters::ApplyTailModuleRatio(const std::string& v) {
    TailModuleRatio = v;
    return 0;
}
int32_t CFormatParameters::ApplyStandardFormat(const std::string& v) {
    StandardFormat = v;
    return 0;
}
int32_t CFormatParameters::ApplyCode128Subset(const std::string& v) {
    Code128Subset = v;
    return 0;
}

int32_t CFormatParameters::ApplyAustralianPostEncodingTable(const std::string& v) {
    if (v != "C" && v != "c" && v != "N" && v != "n") return kInvalid;
    SetAustralianPostEncodingTable(v);
    return 0;
}

int32_t CFormatParameters::ApplyMSICodeCheckDigitCalculation(const std::string& v) {
    const int32_t value = ParseEnumName(ParameterNameTable.MSICodeCheckDigitCalculation, v);
    if (value == kEnumNameNoMatch) return kInvalid;
    MSICodeCheckDigitCalculation = value;
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeFormatIds(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormatNamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds = static_cast<int32_t>(mask);
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeFormatIds_2(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormat2NamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds_2 = static_cast<int32_t>(mask);
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeComplementModes(const ModeList& entries, std::string& errorText) {
    std::vector<BarcodeComplementModeEntry> list;
    for (const ParsedModeEntry& e : entries) {
        BarcodeComplementModeEntry entry(e.Mode);
        if (e.Mode == BCM_GENERAL || e.Mode == kRevMode) {
            entry.LibraryFileName = e.TextArgs[0];
            entry.LibraryParameters = e.TextArgs[1];
        } else {
            for (const BarcodeComplementModeEntry& prev : list) {
                if (prev.Mode == e.Mode) {
                    errorText = kDuplicateText;
                    return kInvalid;
                }
            }
        }
        list.push_back(entry);
    }
    BarcodeComplementModes.swap(list);
    return 0;
}

int32_t CFormatParameters::ApplyDeformationResistingModes(const ModeList& entries, std::string& errorText) {
    std::vector<DeformationResistingModeEntry> list;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ParsedModeEntry& e = entries[i];
        DeformationResistingModeEntry entry(e.Mode, 5);
        if (e.Mode == DRM_GENERAL || e.Mode == DRM_BROAD_WARP || e.Mode == DRM_LOCAL_REFERENCE ||
            e.Mode == DRM_DEWRINKLE) {
            const int32_t level = e.IntArgs[0] == kArgNotGiven ? 5 : e.IntArgs[0];
            if (level < 1 || level > 9) {
                errorText = ElementText(i, "->Level");
                return kInvalid;
            }
            entry.Level = level;
            // Only DRM_GENERAL has library texts in a format specification.
            if (e.Mode == DRM_GENERAL) {
                entry.LibraryFileName = e.TextArgs[3];
                entry.LibraryParameters = e.TextArgs[4];
            }
        } else if (e.Mode == kRevMode) {
            entry.LibraryFileName = e.TextArgs[0];
            entry.LibraryParameters = e.TextArgs[1];
        } else {
            for (const DeformationResistingModeEntry& prev : list) {
                if (prev.Mode == e.Mode) {
                    errorText = kDuplicateText;
                    return kInvalid;
                }
            }
        }
        list.push_back(entry);
    }
    DeformationResistingModes.swap(list);
    return 0;
}

// ---- key-table getters ----

const std::string& CFormatParameters::GetKeyMirrorMode() {
    TextGetterBuffer = EnumValueName(MirrorMode, ParameterNameTable.MirrorMode);
    return TextGetterBuffer;
}

const std::string& CFormatParameters::GetKeyMSICodeCheckDigitCalculation() {
    TextGetterBuffer = EnumValueName(MSICodeCheckDigitCalculation, ParameterNameTable.MSICodeCheckDigitCalculation);
    return TextGetterBuffer;
}

const CFormatParameters::TextList& CFormatParameters::GetKeyBarcodeFormatIds() {
    TextListGetterBuffer = BarcodeFormatMaskToNames(static_cast<uint32_t>(BarcodeFormatIds));
    return TextListGetterBuffer;
}

const CFormatParameters::TextList& CFormatParameters::GetKeyBarcodeFormatIds_2() {
    TextListGetterBuffer = BarcodeFormat2MaskToNames(static_cast<uint32_t>(BarcodeFormatIds_2));
    return TextListGetterBuffer;
}

const CFormatParameters::ModeList& CFormatParameters::GetKeyBarcodeComplementModes() {
    ModeArrayGetterBuffer.clear();
    for (const BarcodeComplementModeEntry& entry : BarcodeComplementModes) {
        ParsedModeEntry p(entry.Mode);
        if (entry.Mode == BCM_GENERAL || entry.Mode == kRevMode) {
            p.TextArgs[0] = entry.LibraryFileName;
            p.TextArgs[1] = entry.LibraryParameters;
        }
        ModeArrayGetterBuffer.push_back(p);
    }
    return ModeArrayGetterBuffer;
}

const CFormatParameters::ModeList& CFormatParameters::GetKeyDeformationResistingModes() {
    ModeArrayGetterBuffer.clear();
    for (const DeformationResistingModeEntry& entry : DeformationResistingModes) {
        ParsedModeEntry p(entry.Mode);
        if (entry.Mode == DRM_GENERAL || entry.Mode == DRM_BROAD_WARP || entry.Mode == DRM_LOCAL_REFERENCE ||
            entry.Mode == DRM_DEWRINKLE) {
            p.IntArgs[0] = entry.Level;
            if (entry.Mode == DRM_GENERAL) {
                p.TextArgs[3] = entry.LibraryFileName;
                p.TextArgs[4] = entry.LibraryParameters;
            }
        } else if (entry.Mode == kRevMode) {
            p.TextArgs[0] = entry.LibraryFileName;
            p.TextArgs[1] = entry.LibraryParameters;
        }
        ModeArrayGetterBuffer.push_back(p);
    }
    return ModeArrayGetterBuffer;
}

// ---- plain setters ----

void CFormatParameters::SetBarcodeTextRegExPattern(const std::string& v) {
    if (v != BarcodeTextRegExPattern) CompiledTextPattern.reset();
    BarcodeTextRegExPattern = v;
}

bool CFormatParameters::GetRangeKeyLimits(int keyId, ValueRange& limits) {
    switch (keyId) {
        case FSK_BarcodeAngleRangeArray:
            limits = ValueRange(0, 360);
            return true;
        case FSK_BarcodeZoneBarCountRangeArray:
            limits = ValueRange(1, INT32_MAX);
            return true;
        case FSK_BarcodeWidthRangeArray:
        case FSK_BarcodeHeightRangeArray:
        case FSK_ModuleSizeRangeArray:
        case FSK_BarcodeBytesLengthRangeArray:
        case FSK_BarcodeTextLengthRangeArray:
            limits = ValueRange(0, INT32_MAX);
            return true;
        default:
            return false;
    }
}

void CFormatParameters::StoreRanges(int keyId, RangeList& member, const RangeList& ranges) {
    if (&member == &ranges) return;
    ValueRange limits;
    GetRangeKeyLimits(keyId, limits);
    RangeList list(ranges);
    // None of these keys holds negative values: -1 marks a bound the template left out,
    // and a range ending at -1 would hold no value at all.
    for (ValueRange& r : list) {
        if (r.MinValue == -1) r.MinValue = limits.MinValue;
        if (r.MaxValue == -1) r.MaxValue = limits.MaxValue;
    }
    member.swap(list);
}

void CFormatParameters::SetBarcodeWidthRangeArray(const RangeList& v) {
    StoreRanges(FSK_BarcodeWidthRangeArray, BarcodeWidthRangeArray, v);
}
void CFormatParameters::SetBarcodeHeightRangeArray(const RangeList& v) {
    StoreRanges(FSK_BarcodeHeightRangeArray, BarcodeHeightRangeArray, v);
}
void CFormatParameters::SetBarcodeAngleRangeArray(const RangeList& v) {
    StoreRanges(FSK_BarcodeAngleRangeArray, BarcodeAngleRangeArray, v);
}
void CFormatParameters::SetModuleSizeRangeArray(const RangeList& v) {
    StoreRanges(FSK_ModuleSizeRangeArray, ModuleSizeRangeArray, v);
}
void CFormatParameters::SetBarcodeTextLengthRangeArray(const RangeList& v) {
    StoreRanges(FSK_BarcodeTextLengthRangeArray, BarcodeTextLengthRangeArray, v);
}
void CFormatParameters::SetBarcodeBytesLengthRangeArray(const RangeList& v) {
    StoreRanges(FSK_BarcodeBytesLengthRangeArray, BarcodeBytesLengthRangeArray, v);
}
void CFormatParameters::SetBarcodeZoneBarCountRangeArray(const RangeList& v) {
    StoreRanges(FSK_BarcodeZoneBarCountRangeArray, BarcodeZoneBarCountRangeArray, v);
}

void CFormatParameters::SetBarcodeComplementModes(const std::vector<BarcodeComplementModeEntry>& v) {
    if (&v != &BarcodeComplementModes) BarcodeComplementModes = v;
}

void CFormatParameters::SetDeformationResistingModes(const std::vector<DeformationResistingModeEntry>& v) {
    if (&v != &DeformationResistingModes) DeformationResistingModes = v;
}

// ---- derived values ----

std::regex* CFormatParameters::GetCompiledTextPattern() {
    if (BarcodeTextRegExPattern.empty() || CompiledTextPattern) return CompiledTextPattern.get();
    try {
        CompiledTextPattern.reset(new std::regex(BarcodeTextRegExPattern, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        CompiledTextPattern.reset();
    }
    return CompiledTextPattern.get();
}

namespace {
int32_t SmallestMin(const std::vector<ValueRange>& ranges) {
    if (ranges.empty()) return 0;
    int32_t m = ranges[0].MinValue;
    for (const ValueRange& r : ranges)
        if (r.MinValue < m) m = r.MinValue;
    return m;
}
}  // namespace

int32_t CFormatParameters::GetMinBarcodeBytesLength() const { return SmallestMin(BarcodeBytesLengthRangeArray); }
int32_t CFormatParameters::GetMinBarcodeTextLength() const { return SmallestMin(BarcodeTextLengthRangeArray); }
