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

// The code that the text, list and mode setters below return for a rejected value.
constexpr int32_t kInvalid = KV_ERR_JSON_VALUE_INVALID;
// A mode value with only the top bit set. It is written as unsigned and then cast because
// 0x80000000 does not fit a positive int32.
constexpr int32_t kRevMode = static_cast<int32_t>(0x80000000u);
const char kDuplicateText[] = "There are duplicate elements in this array.";

// Compares the whole mask, so it holds for exactly one of these formats. QR code and DataMatrix
// together give false.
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

// Builds the position part of an error text: index 2 with "->Level" gives "[2]->Level". Indexes
// start at 0.
std::string ElementText(size_t i, const char* suffix) { return "[" + std::to_string(i) + "]" + suffix; }

}  // namespace

CFormatParameters::CFormatParameters() { InitDefaults(); }

CFormatParameters::CFormatParameters(int32_t formatIds) {
    // Has to run first, because it resets the format ids, the byte length ranges and the mirror
    // fields that are assigned next.
    InitDefaults();
    BarcodeFormatIds = formatIds;
    // InitDefaults leaves this list empty, so only specifications created for given formats start
    // with an explicit full range.
    BarcodeBytesLengthRangeArray.assign(1, ValueRange(0, INT32_MAX));
    // A specification for a single one of these 2D formats accepts both orientations. The flag is
    // raised as well, so the mode no longer counts as the untouched default.
    if (IsSingle2DFormat(formatIds)) {
        MirrorMode = MM_BOTH;
        MirrorModeSet = true;
    }
}

// The delegated constructor has already handled the first group. The check here can only add
// MM_BOTH, never take it back, and it again needs an exact single format, not a combination.
CFormatParameters::CFormatParameters(int32_t formatIds, int32_t formatIds2) : CFormatParameters(formatIds) {
    BarcodeFormatIds_2 = formatIds2;
    if (formatIds2 == BF2_DOTCODE || formatIds2 == BF2_PHARMACODE_TWO_TRACK) {
        MirrorMode = MM_BOTH;
        MirrorModeSet = true;
    }
}

CFormatParameters::~CFormatParameters() = default;

void CompiledPatternDeleter::operator()(std::regex* p) const { delete p; }

// Makes a deep copy, so each object owns its own regex and can release it independently. An empty
// source leaves the copy empty.
CompiledPattern::CompiledPattern(const CompiledPattern& other) {
    if (other.m_pattern) m_pattern.reset(new std::regex(*other.m_pattern));
}

CompiledPattern& CompiledPattern::operator=(const CompiledPattern& other) {
    // The new regex is built before reset releases the old one, so a failed allocation leaves the
    // target intact. The self check saves a pointless copy.
    if (this != &other) m_pattern.reset(other.m_pattern ? new std::regex(*other.m_pattern) : nullptr);
    return *this;
}

// Returns the object to its starting state, not just fresh memory: lists and texts are cleared
// explicitly, so it also works on an object already in use.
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
    // One full range places no limit on the text length. The byte length list starts empty
    // instead, and SmallestMin gives 0 for both.
    BarcodeTextLengthRangeArray.assign(1, ValueRange(0, INT32_MAX));
    BarcodeBytesLengthRangeArray.clear();
    BarcodeFormatIds = static_cast<int32_t>(BF_ALL);
    BarcodeFormatIds_2 = 0;
    BarcodeComplementModes.clear();
    DeformationResistingModes.clear();
    MirrorMode = MM_NORMAL;
    MSICodeCheckDigitCalculation = MSICCDC_MOD_10;
    // The compiled regex has to go together with its text, or the old pattern would still be
    // handed out by GetCompiledTextPattern.
    CompiledTextPattern.reset();
    BarcodeZoneBarCountRangeArray.clear();
    PatchCodeSearchingMargins = PatchCodeMargins();
    // Marks MM_NORMAL as a mere default, which ApplyMirrorMode and the format constructors change
    // when they choose a mode.
    MirrorModeSet = false;
    // The members with Flag and Field rows in KeyTable are not assigned above, so this call is the
    // step in this method that can give them their starting values.
    Keys::InitFields(*this);
}

using C = CFormatParameters;

// Connects each key id with the member or methods that serve it. Flag and Field rows name an
// integer member together with its numbers, so no separate getter is needed there. Of rows name a
// setter, which does the checking, and a getter. A new key needs a row here as well as its member.
const CFormatParameters::KeyRow CFormatParameters::KeyTable[] = {
    KeyRow::Flag(FSK_RequireStartStopChars, &C::RequireStartStopChars, true),
    KeyRow::Flag(FSK_ReturnPartialBarcodeValue, &C::ReturnPartialBarcodeValue, true),
    KeyRow::Field(FSK_MinQuietZoneWidth, &C::MinQuietZoneWidth, 0, INT32_MAX, 4),
    KeyRow::Flag(FSK_FindUnevenModuleBarcode, &C::FindUnevenModuleBarcode, true),
    KeyRow::Field(FSK_DeblurLevel, &C::DeblurLevel, 0, 9, 9),
    KeyRow::Field(FSK_MinResultConfidence, &C::MinResultConfidence, 0, 100, 30),
    KeyRow::Field(FSK_AllModuleDeviation, &C::AllModuleDeviation, 0, INT32_MAX, 0),
    KeyRow::Flag(FSK_EnableDataMatrixECC000_140, &C::EnableDataMatrixECC000_140, false),
    KeyRow::Flag(FSK_EnableQRCodeModel1, &C::EnableQRCodeModel1, false),
    KeyRow::Field(FSK_BarcodeZoneMinDistanceToImageBorders, &C::BarcodeZoneMinDistanceToImageBorders, 0, INT32_MAX, 0),
    KeyRow::Field(FSK_MinRatioOfBarcodeZoneWidthToHeight, &C::MinRatioOfBarcodeZoneWidthToHeight, 0, 10000, 0),
    KeyRow::Field(FSK_PartitionModes, &C::PartitionModes, 1, 3, 3),
    KeyRow::Field(FSK_VerifyCheckDigit, &C::VerifyCheckDigit, 0, 1, 0),
    KeyRow::Of(FSK_Name, &C::ApplyName, &C::GetKeyName),
    KeyRow::Of(FSK_BarcodeTextRegExPattern, &C::ApplyBarcodeTextRegExPattern, &C::GetKeyBarcodeTextRegExPattern),
    KeyRow::Of(FSK_BarcodeBytesRegExPattern, &C::ApplyBarcodeBytesRegExPattern, &C::GetKeyBarcodeBytesRegExPattern),
    KeyRow::Of(FSK_MirrorMode, &C::ApplyMirrorMode, &C::GetKeyMirrorMode),
    KeyRow::Of(FSK_HeadModuleRatio, &C::ApplyHeadModuleRatio, &C::GetKeyHeadModuleRatio),
    KeyRow::Of(FSK_TailModuleRatio, &C::ApplyTailModuleRatio, &C::GetKeyTailModuleRatio),
    KeyRow::Of(FSK_StandardFormat, &C::ApplyStandardFormat, &C::GetKeyStandardFormat),
    KeyRow::Of(FSK_Code128Subset, &C::ApplyCode128Subset, &C::GetKeyCode128Subset),
    KeyRow::Of(FSK_AustralianPostEncodingTable, &C::ApplyAustralianPostEncodingTable,
               &C::GetKeyAustralianPostEncodingTable),
    KeyRow::Of(FSK_MSICodeCheckDigitCalculation, &C::ApplyMSICodeCheckDigitCalculation,
               &C::GetKeyMSICodeCheckDigitCalculation),
    KeyRow::Of(FSK_BarcodeFormatIds, &C::ApplyBarcodeFormatIds, &C::GetKeyBarcodeFormatIds),
    // The older name is read, never written.
    KeyRow::Of(FSK_ExtendedBarcodeFormatIds, &C::ApplyBarcodeFormatIds_2, nullptr),
    KeyRow::Of(FSK_BarcodeFormatIds_2, &C::ApplyBarcodeFormatIds_2, &C::GetKeyBarcodeFormatIds_2),
    KeyRow::Of(FSK_BarcodeWidthRangeArray, &C::SetBarcodeWidthRangeArray, &C::GetBarcodeWidthRangeArray),
    KeyRow::Of(FSK_BarcodeHeightRangeArray, &C::SetBarcodeHeightRangeArray, &C::GetBarcodeHeightRangeArray),
    KeyRow::Of(FSK_BarcodeAngleRangeArray, &C::SetBarcodeAngleRangeArray, &C::GetBarcodeAngleRangeArray),
    KeyRow::Of(FSK_ModuleSizeRangeArray, &C::SetModuleSizeRangeArray, &C::GetModuleSizeRangeArray),
    KeyRow::Of(FSK_BarcodeBytesLengthRangeArray, &C::SetBarcodeBytesLengthRangeArray,
               &C::GetBarcodeBytesLengthRangeArray),
    KeyRow::Of(FSK_BarcodeTextLengthRangeArray, &C::SetBarcodeTextLengthRangeArray, &C::GetBarcodeTextLengthRangeArray),
    KeyRow::Of(FSK_BarcodeZoneBarCountRangeArray, &C::SetBarcodeZoneBarCountRangeArray,
               &C::GetBarcodeZoneBarCountRangeArray),
    KeyRow::Of(FSK_BarcodeComplementModes, &C::ApplyBarcodeComplementModes, &C::GetKeyBarcodeComplementModes),
    KeyRow::Of(FSK_DeformationResistingModes, &C::ApplyDeformationResistingModes, &C::GetKeyDeformationResistingModes),
};
const size_t CFormatParameters::KeyTableSize = sizeof(KeyTable) / sizeof(KeyTable[0]);

// ---- validating setters ----


int32_t CFormatParameters::ApplyRequireStartStopChars(int32_t v) { return SetIntKey(FSK_RequireStartStopChars, v); }
// Like its neighbours, this holds no range of its own: it hands the key id and the value to
// SetIntKey and returns that result.
int32_t CFormatParameters::ApplyReturnPartialBarcodeValue(int32_t v) { return SetIntKey(FSK_ReturnPartialBarcodeValue, v); }
int32_t CFormatParameters::ApplyMinQuietZoneWidth(int32_t v) { return SetIntKey(FSK_MinQuietZoneWidth, v); }
int32_t CFormatParameters::ApplyFindUnevenModuleBarcode(int32_t v) { return SetIntKey(FSK_FindUnevenModuleBarcode, v); }
int32_t CFormatParameters::ApplyDeblurLevel(int32_t v) { return SetIntKey(FSK_DeblurLevel, v); }
int32_t CFormatParameters::ApplyMinResultConfidence(int32_t v) { return SetIntKey(FSK_MinResultConfidence, v); }
int32_t CFormatParameters::ApplyAllModuleDeviation(int32_t v) { return SetIntKey(FSK_AllModuleDeviation, v); }
int32_t CFormatParameters::ApplyEnableDataMatrixECC000_140(int32_t v) { return SetIntKey(FSK_EnableDataMatrixECC000_140, v); }
int32_t CFormatParameters::ApplyEnableQRCodeModel1(int32_t v) { return SetIntKey(FSK_EnableQRCodeModel1, v); }
int32_t CFormatParameters::ApplyBarcodeZoneMinDistanceToImageBorders(int32_t v) { return SetIntKey(FSK_BarcodeZoneMinDistanceToImageBorders, v); }
int32_t CFormatParameters::ApplyMinRatioOfBarcodeZoneWidthToHeight(int32_t v) { return SetIntKey(FSK_MinRatioOfBarcodeZoneWidthToHeight, v); }
int32_t CFormatParameters::ApplyPartitionModes(int32_t v) { return SetIntKey(FSK_PartitionModes, v); }
int32_t CFormatParameters::ApplyVerifyCheckDigit(int32_t v) { return SetIntKey(FSK_VerifyCheckDigit, v); }

// Takes any text, including an empty one, so it always succeeds.
int32_t CFormatParameters::ApplyName(const std::string& v) {
    Name = v;
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeTextRegExPattern(const std::string& v) {
    // An empty pattern means no text check, so the compiled form is dropped along with the text.
    if (v.empty()) {
        BarcodeTextRegExPattern.clear();
        CompiledTextPattern.reset();
        return 0;
    }
    // A pattern that cannot be compiled would silently switch the text check off.
    CompiledPattern compiled;
    // The regex constructor throws on a malformed pattern. Compiling into a local first means a
    // rejected pattern leaves the previous text and its compiled form in force.
    try {
        compiled.reset(new std::regex(v, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        return kInvalid;
    }
    // Text and compiled form change together, only after compilation succeeded, so they describe
    // the same pattern.
    BarcodeTextRegExPattern = v;
    CompiledTextPattern = std::move(compiled);
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeBytesRegExPattern(const std::string& v) {
    // Kept as text only; no compiled form goes with this pattern.
    BarcodeBytesRegExPattern = v;
    return 0;
}

int32_t CFormatParameters::ApplyMirrorMode(const std::string& v) {
    // The lookup ignores case and outer spaces, so " mm_both " is accepted.
    const int32_t value = ParseEnumName(ParameterNameTable.MirrorMode, v);
    if (value == kEnumNameNoMatch) return kInvalid;
    MirrorMode = value;
    // Raised even when the chosen mode equals the default, so an explicit MM_NORMAL can be told
    // from an untouched one.
    MirrorModeSet = true;
    return 0;
}

namespace {
// A module ratio names one module count per element, and no end pattern has more than nine.
bool IsModuleRatioText(const std::string& v) {
    // One digit stands for one element, so the text length is the element count: "211412" names
    // six elements, and ten digits are refused. An empty text passes both tests and clears the
    // ratio.
    if (v.size() > 9) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

int32_t CFormatParameters::ApplyHeadModuleRatio(const std::string& v) {
    // Checked before the assignment, so a refused text keeps the earlier ratio.
    if (!IsModuleRatioText(v)) return kInvalid;
    HeadModuleRatio = v;
    return 0;
}
int32_t CFormatParameters::ApplyTailModuleRatio(const std::string& v) {
    if (!IsModuleRatioText(v)) return kInvalid;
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
    // Exactly one letter is accepted, in either case. There is no trimming, so " C" is refused.
    if (v != "C" && v != "c" && v != "N" && v != "n") return kInvalid;
    SetAustralianPostEncodingTable(v);
    return 0;
}

int32_t CFormatParameters::ApplyMSICodeCheckDigitCalculation(const std::string& v) {
    const int32_t value = ParseEnumName(ParameterNameTable.MSICodeCheckDigitCalculation, v);
    // The numeric marker must be caught here, or it would be stored as if it were a calculation
    // method.
    if (value == kEnumNameNoMatch) return kInvalid;
    MSICodeCheckDigitCalculation = value;
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeFormatIds(const TextList& names) {
    uint32_t mask = 0;
    // One unknown name rejects the whole list and keeps the old ids. An empty list is valid and
    // sets the ids to 0.
    if (!BarcodeFormatNamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds = static_cast<int32_t>(mask);
    return 0;
}

// Serves two keys, FSK_ExtendedBarcodeFormatIds and FSK_BarcodeFormatIds_2. Each call replaces the
// mask instead of adding to it, so when both keys are applied the later one wins.
int32_t CFormatParameters::ApplyBarcodeFormatIds_2(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormat2NamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds_2 = static_cast<int32_t>(mask);
    return 0;
}

int32_t CFormatParameters::ApplyBarcodeComplementModes(const ModeList& entries, std::string& errorText) {
    // Entries are collected in a local list and swapped in at the end, so an error in a later
    // entry leaves the stored modes unchanged.
    std::vector<BarcodeComplementModeEntry> list;
    for (const ParsedModeEntry& e : entries) {
        BarcodeComplementModeEntry entry(e.Mode);
        // These two modes carry a library name and its parameters, so they may appear several
        // times with different libraries. Any other mode has nothing to set two entries apart and
        // must be unique.
        if (e.Mode == BCM_GENERAL || e.Mode == kRevMode) {
            entry.LibraryFileName = e.TextArgs[0];
            entry.LibraryParameters = e.TextArgs[1];
        } else {
            // Compares with the entries accepted so far, so the second occurrence is the one that
            // fails.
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
        // Every entry starts at level 5, and modes without a level argument keep it.
        DeformationResistingModeEntry entry(e.Mode, 5);
        // The modes of this branch take a level and skip the duplicate check, so the same mode may
        // be listed more than once.
        if (e.Mode == DRM_GENERAL || e.Mode == DRM_BROAD_WARP || e.Mode == DRM_LOCAL_REFERENCE ||
            e.Mode == DRM_DEWRINKLE) {
            // Only a missing argument becomes 5. An explicit 0 is kept and then fails the range
            // test for 1 to 9.
            const int32_t level = e.IntArgs[0] == kArgNotGiven ? 5 : e.IntArgs[0];
            if (level < 1 || level > 9) {
                // Names the offending entry by its position in the list: a bad level in the second
                // entry gives "[1]->Level".
                errorText = ElementText(i, "->Level");
                return kInvalid;
            }
            entry.Level = level;
            // Only DRM_GENERAL has library texts in a format specification.
            if (e.Mode == DRM_GENERAL) {
                // The argument slots depend on the mode: here the library texts are in slots 3 and
                // 4, with the level in slot 0 of the integers, while kRevMode uses text slots 0
                // and 1. GetKeyDeformationResistingModes must use the same slots.
                entry.LibraryFileName = e.TextArgs[3];
                entry.LibraryParameters = e.TextArgs[4];
            }
        } else if (e.Mode == kRevMode) {
            entry.LibraryFileName = e.TextArgs[0];
            entry.LibraryParameters = e.TextArgs[1];
        } else {
            // Only modes without level or library texts get here, and for them a repeat is an
            // error.
            for (const DeformationResistingModeEntry& prev : list) {
                if (prev.Mode == e.Mode) {
                    errorText = kDuplicateText;
                    return kInvalid;
                }
            }
        }
        list.push_back(entry);
    }
    // Reached only when every entry passed, so the stored list is replaced as a whole or not at
    // all.
    DeformationResistingModes.swap(list);
    return 0;
}

// ---- key-table getters ----

std::string CFormatParameters::GetKeyMirrorMode() const {
    // A stored value missing from the table is written as the first name of the family, so the
    // result is a usable name even then.
    return EnumValueName(MirrorMode, ParameterNameTable.MirrorMode);
}

std::string CFormatParameters::GetKeyMSICodeCheckDigitCalculation() const {
    return EnumValueName(MSICodeCheckDigitCalculation, ParameterNameTable.MSICodeCheckDigitCalculation);
}

CFormatParameters::TextList CFormatParameters::GetKeyBarcodeFormatIds() const {
    // The names are rebuilt from the mask, so the list can differ from the one applied: naming
    // each one-dimensional format separately comes back as BF_ONED, and the order is fixed.
    return BarcodeFormatMaskToNames(static_cast<uint32_t>(BarcodeFormatIds));
}

CFormatParameters::TextList CFormatParameters::GetKeyBarcodeFormatIds_2() const {
    return BarcodeFormat2MaskToNames(static_cast<uint32_t>(BarcodeFormatIds_2));
}

// Reverses ApplyBarcodeComplementModes. The library texts return to slots 0 and 1 for the same two
// modes, so applying the result again gives the same list.
CFormatParameters::ModeList CFormatParameters::GetKeyBarcodeComplementModes() const {
    ModeList out;
    for (const BarcodeComplementModeEntry& entry : BarcodeComplementModes) {
        ParsedModeEntry p(entry.Mode);
        if (entry.Mode == BCM_GENERAL || entry.Mode == kRevMode) {
            p.TextArgs[0] = entry.LibraryFileName;
            p.TextArgs[1] = entry.LibraryParameters;
        }
        out.push_back(p);
    }
    return out;
}

CFormatParameters::ModeList CFormatParameters::GetKeyDeformationResistingModes() const {
    ModeList out;
    for (const DeformationResistingModeEntry& entry : DeformationResistingModes) {
        ParsedModeEntry p(entry.Mode);
        if (entry.Mode == DRM_GENERAL || entry.Mode == DRM_BROAD_WARP || entry.Mode == DRM_LOCAL_REFERENCE ||
            entry.Mode == DRM_DEWRINKLE) {
            // The level is written even if the template left it out, so an omitted level reads
            // back as 5. Other modes keep their argument untouched, because their stored 5 is only
            // a filler.
            p.IntArgs[0] = entry.Level;
            if (entry.Mode == DRM_GENERAL) {
                p.TextArgs[3] = entry.LibraryFileName;
                p.TextArgs[4] = entry.LibraryParameters;
            }
        } else if (entry.Mode == kRevMode) {
            p.TextArgs[0] = entry.LibraryFileName;
            p.TextArgs[1] = entry.LibraryParameters;
        }
        out.push_back(p);
    }
    return out;
}

// ---- plain setters ----

// Compiled here rather than on first use: specifications are shared read-only between clones.
void CFormatParameters::SetBarcodeTextRegExPattern(const std::string& v) {
    // The same text again would give the same regex, so the costly compilation is skipped.
    if (v == BarcodeTextRegExPattern) return;
    BarcodeTextRegExPattern = v;
    // The old regex is dropped before compiling. If the new pattern does not compile, its text
    // stays stored and GetCompiledTextPattern returns null, whereas ApplyBarcodeTextRegExPattern
    // rejects such a pattern and keeps the old one.
    CompiledTextPattern.reset();
    if (v.empty()) return;
    try {
        CompiledTextPattern.reset(new std::regex(v, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
    }
}

// Gives the widest range of each range key. For any other key it returns false and leaves limits
// untouched.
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
    // Storing a list into itself needs no work.
    if (&member == &ranges) return;
    ValueRange limits;
    // The result can be ignored because the setters below pass only the seven keys that
    // GetRangeKeyLimits knows. A new range key has to be added there first.
    GetRangeKeyLimits(keyId, limits);
    // The input is const, so the open bounds are filled in on a copy.
    RangeList list(ranges);
    // None of these keys holds negative values: -1 marks a bound the template left out,
    // and a range ending at -1 would hold no value at all.
    for (ValueRange& r : list) {
        // For angles, (-1, 90) becomes (0, 90) and (30, -1) becomes (30, 360). The limits only
        // fill open bounds; bounds that were given are stored as they are.
        if (r.MinValue == -1) r.MinValue = limits.MinValue;
        if (r.MaxValue == -1) r.MaxValue = limits.MaxValue;
    }
    member.swap(list);
}

void CFormatParameters::SetBarcodeWidthRangeArray(const RangeList& v) {
    // The key id and the member must name the same range, since the id alone selects the limits
    // used for open bounds.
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
    // Takes the entries as they are, without the duplicate check of ApplyBarcodeComplementModes.
    if (&v != &BarcodeComplementModes) BarcodeComplementModes = v;
}

void CFormatParameters::SetDeformationResistingModes(const std::vector<DeformationResistingModeEntry>& v) {
    // Stores the list without the level and duplicate checks of ApplyDeformationResistingModes, so
    // callers must pass entries that already meet them.
    if (&v != &DeformationResistingModes) DeformationResistingModes = v;
}

// ---- derived values ----

const std::regex* CFormatParameters::GetCompiledTextPattern() const { return CompiledTextPattern.get(); }

namespace {
int32_t SmallestMin(const std::vector<ValueRange>& ranges) {
    // No ranges means no lower bound, so the minimum is 0, and the return also protects the access
    // to ranges[0].
    if (ranges.empty()) return 0;
    int32_t m = ranges[0].MinValue;
    // The ranges need not be sorted: 5 to 10 followed by 2 to 3 gives 2. A length above the result
    // may still fall in a gap between ranges.
    for (const ValueRange& r : ranges)
        if (r.MinValue < m) m = r.MinValue;
    return m;
}
}  // namespace

// Open lower bounds were replaced by 0 in StoreRanges, so for lists set that way the marker -1
// does not appear as the minimum.
int32_t CFormatParameters::GetMinBarcodeBytesLength() const { return SmallestMin(BarcodeBytesLengthRangeArray); }
int32_t CFormatParameters::GetMinBarcodeTextLength() const { return SmallestMin(BarcodeTextLengthRangeArray); }
