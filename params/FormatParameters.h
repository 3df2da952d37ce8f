// One FormatSpecification of a parameter template: per-format decoding options with a
// validating setter and a getter per key (reached through key tables) and plain accessors.
#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "params/KeyTable.h"
#include "params/ModeEntries.h"

// Search margins of the Patch Code locator.
struct PatchCodeMargins {
    // The initializers make a default-built object complete, so a CFormatParameters constructor
    // that does not mention PatchCodeSearchingMargins still gets 20 on all four sides.
    int32_t Left = 20;
    int32_t Right = 20;
    int32_t Top = 20;
    int32_t Bottom = 20;
    // An int32_t rather than a bool, so the type itself does not limit it to 0 and 1.
    int32_t MeasuredByPercentage = 1;
};

// Owns a compiled pattern; defined where the pattern is compiled so that the regular
// expression machinery is instantiated in one place only.
struct CompiledPatternDeleter {
    // unique_ptr calls this only for a pointer that is not null. Being declared without a body, it
    // lets this header be included widely while the delete is generated in one source file.
    void operator()(std::regex* p) const;
};

// A compiled pattern that a copy compiles again, so that no two specifications share one.
class CompiledPattern {
public:
    CompiledPattern() = default;
    // Written by hand because the unique_ptr member is move-only and would leave the class without
    // a copy. The defaulted copy operations of CFormatParameters depend on this constructor and on
    // the assignment below.
    CompiledPattern(const CompiledPattern& other);
    CompiledPattern& operator=(const CompiledPattern& other);
    // A move only hands the pointer over: nothing is compiled, it cannot throw, and the source is
    // left holding null.
    CompiledPattern(CompiledPattern&&) = default;
    CompiledPattern& operator=(CompiledPattern&&) = default;
    ~CompiledPattern() = default;

    // The holder keeps ownership, so the pointer is good only until the next reset, assignment,
    // move or destruction. A const holder still gives out a regex that can be modified.
    std::regex* get() const { return m_pattern.get(); }
    // Takes ownership of p and destroys the pattern held before. The pointer must not belong to
    // another holder, or it would be deleted twice; calling it without an argument empties the
    // holder.
    void reset(std::regex* p = nullptr) { m_pattern.reset(p); }
    explicit operator bool() const { return m_pattern != nullptr; }
    bool operator==(std::nullptr_t) const { return m_pattern == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_pattern != nullptr; }

private:
    std::unique_ptr<std::regex, CompiledPatternDeleter> m_pattern;
};

// Two routes write the same private fields. The key route goes from a Set...Key call through the
// key table to a setter that can refuse a value with a return code; the plain Set... methods
// return nothing, so a caller using them gets no sign of a bad value. Scalars, texts and mode
// lists have an Apply... method for the first route, while range lists have only their
// Set...RangeArray method.
class CFormatParameters : public velorin::VLObjectBase {
public:
    using ParsedModeEntry = velorin::qtx::ParsedModeEntry;
    using ValueRange = velorin::qtx::ValueRange;
    using RangeList = std::vector<ValueRange>;
    using TextList = std::vector<std::string>;
    using ModeList = std::vector<ParsedModeEntry>;

    using KeyRow = velorin::qtx::KeyDescriptor<CFormatParameters>;
    using Keys = velorin::qtx::KeyTableAccess<CFormatParameters>;

    // The int32_t and bool fields declared directly in this class have no initializers, so each
    // constructor must see that they get a value; otherwise reading them is undefined. The same
    // holds for a constructor added later.
    CFormatParameters();
    // Explicit, so that a bare number is not silently turned into a whole specification.
    explicit CFormatParameters(int32_t formatIds);
    CFormatParameters(int32_t formatIds, int32_t formatIds2);
    // Member by member: the lists and texts are duplicated, and CompiledTextPattern goes through
    // its own copy constructor. A copy therefore shares no state of this class with its source,
    // but costs a pattern compilation when one is held.
    CFormatParameters(const CFormatParameters& other) = default;
    CFormatParameters& operator=(const CFormatParameters& other) = default;
    // Moves keep vectors of settings objects from copying them as they grow.
    CFormatParameters(CFormatParameters&& other) noexcept = default;
    // After a move the source keeps its numbers and flags but has lost its compiled pattern, and
    // its texts and lists are unspecified. Assign to it before using it again.
    CFormatParameters& operator=(CFormatParameters&& other) noexcept = default;
    ~CFormatParameters() override;

    // The key table (by FormatSpecification key id), one for every object. No key takes a
    // single mode.
    static const KeyRow KeyTable[];
    // KeyTable is declared without a bound, so sizeof cannot give its length to code that sees
    // only this header; the count has to be published separately.
    static const size_t KeyTableSize;
    // The key picks the row and the row leads to the setter for this object. The wrappers differ
    // by value type, so the caller has to choose the one that fits the key.
    int32_t SetIntKey(int key, int32_t v) { return Keys::SetInt(*this, key, v); }
    int32_t SetTextKey(int key, const std::string& v) { return Keys::SetText(*this, key, v); }
    int32_t SetTextListKey(int key, const TextList& v) { return Keys::SetTextList(*this, key, v); }
    int32_t SetRangeListKey(int key, const RangeList& v) { return Keys::SetRangeList(*this, key, v); }
    // The only wrapper with a second output: detail carries text about a mode list, as errorText
    // does in the two Apply methods that take a ModeList.
    int32_t SetModeArrayKey(int key, const ModeList& v, std::string& detail) {
        return Keys::SetModeArray(*this, key, v, detail);
    }

private:
    std::string Name;
    // Source text of CompiledTextPattern. The two must change together, or matching would go by an
    // older text than the getter reports.
    std::string BarcodeTextRegExPattern;
    // Kept as text only; unlike the text pattern it has no compiled companion among the fields.
    std::string BarcodeBytesRegExPattern;
    std::string HeadModuleRatio;
    std::string TailModuleRatio;
    std::string StandardFormat;
    std::string Code128Subset;
    std::string AustralianPostEncodingTable;
    RangeList BarcodeWidthRangeArray;
    RangeList BarcodeHeightRangeArray;
    RangeList BarcodeAngleRangeArray;
    RangeList ModuleSizeRangeArray;
    RangeList BarcodeTextLengthRangeArray;
    RangeList BarcodeBytesLengthRangeArray;
    // The first of two separate format words. Each has its own setter, and setting one through its
    // plain setter leaves the other untouched.
    int32_t BarcodeFormatIds;
    int32_t BarcodeFormatIds_2;
    int32_t MinQuietZoneWidth;
    int32_t MinResultConfidence;
    int32_t DeblurLevel;
    int32_t AllModuleDeviation;
    bool RequireStartStopChars;
    bool ReturnPartialBarcodeValue;
    bool FindUnevenModuleBarcode;
    bool EnableDataMatrixECC000_140;
    bool EnableQRCodeModel1;
    std::vector<velorin::qtx::BarcodeComplementModeEntry> BarcodeComplementModes;
    std::vector<velorin::qtx::DeformationResistingModeEntry> DeformationResistingModes;
    // Held as a number, while the key route exchanges it as text through ApplyMirrorMode and
    // GetKeyMirrorMode. MSICodeCheckDigitCalculation works the same way.
    int32_t MirrorMode;
    int32_t MSICodeCheckDigitCalculation;
    CompiledPattern CompiledTextPattern;
    int32_t BarcodeZoneMinDistanceToImageBorders;
    int32_t MinRatioOfBarcodeZoneWidthToHeight;
    RangeList BarcodeZoneBarCountRangeArray;
    int32_t PartitionModes;
    int32_t VerifyCheckDigit;
    PatchCodeMargins PatchCodeSearchingMargins;
    // Kept apart from MirrorMode because no value of the number itself is tied here to having been
    // set.
    bool MirrorModeSet;

public:
    // Validating setters (0, or -10033 with the field unchanged).
    int32_t ApplyRequireStartStopChars(int32_t v);
    // Takes an int32_t although the field is a bool: a bool parameter would already have turned 2
    // into true before a check could see it.
    int32_t ApplyReturnPartialBarcodeValue(int32_t v);
    int32_t ApplyMinQuietZoneWidth(int32_t v);
    int32_t ApplyFindUnevenModuleBarcode(int32_t v);
    int32_t ApplyDeblurLevel(int32_t v);
    int32_t ApplyMinResultConfidence(int32_t v);
    int32_t ApplyAllModuleDeviation(int32_t v);
    int32_t ApplyEnableDataMatrixECC000_140(int32_t v);
    int32_t ApplyEnableQRCodeModel1(int32_t v);
    int32_t ApplyBarcodeZoneMinDistanceToImageBorders(int32_t v);
    int32_t ApplyMinRatioOfBarcodeZoneWidthToHeight(int32_t v);
    int32_t ApplyPartitionModes(int32_t v);
    int32_t ApplyVerifyCheckDigit(int32_t v);
    int32_t ApplyName(const std::string& v);
    // Refuses a pattern that does not compile.
    int32_t ApplyBarcodeTextRegExPattern(const std::string& v);
    int32_t ApplyBarcodeBytesRegExPattern(const std::string& v);
    int32_t ApplyMirrorMode(const std::string& v);
    int32_t ApplyHeadModuleRatio(const std::string& v);
    int32_t ApplyTailModuleRatio(const std::string& v);
    int32_t ApplyStandardFormat(const std::string& v);
    int32_t ApplyCode128Subset(const std::string& v);
    int32_t ApplyAustralianPostEncodingTable(const std::string& v);
    int32_t ApplyMSICodeCheckDigitCalculation(const std::string& v);
    // Takes a list of names but the field is a single int32_t, so the whole list is reduced to one
    // number; GetKeyBarcodeFormatIds gives a list again.
    int32_t ApplyBarcodeFormatIds(const TextList& names);
    int32_t ApplyBarcodeFormatIds_2(const TextList& names);
    int32_t ApplyBarcodeComplementModes(const ModeList& entries, std::string& errorText);
    int32_t ApplyDeformationResistingModes(const ModeList& entries, std::string& errorText);

    // Key-table getters.
    int32_t GetKeyRequireStartStopChars() const { return RequireStartStopChars ? 1 : 0; }
    // Turns the flag into 1 or 0, so that the key route reads the same type that the matching
    // Apply method takes.
    int32_t GetKeyReturnPartialBarcodeValue() const { return ReturnPartialBarcodeValue ? 1 : 0; }
    int32_t GetKeyFindUnevenModuleBarcode() const { return FindUnevenModuleBarcode ? 1 : 0; }
    int32_t GetKeyEnableDataMatrixECC000_140() const { return EnableDataMatrixECC000_140 ? 1 : 0; }
    int32_t GetKeyEnableQRCodeModel1() const { return EnableQRCodeModel1 ? 1 : 0; }
    // Returns a copy, which outlives later changes; GetName returns a reference to the field
    // itself.
    std::string GetKeyName() const { return Name; }
    std::string GetKeyBarcodeTextRegExPattern() const { return BarcodeTextRegExPattern; }
    std::string GetKeyBarcodeBytesRegExPattern() const { return BarcodeBytesRegExPattern; }
    std::string GetKeyHeadModuleRatio() const { return HeadModuleRatio; }
    std::string GetKeyTailModuleRatio() const { return TailModuleRatio; }
    std::string GetKeyStandardFormat() const { return StandardFormat; }
    std::string GetKeyCode128Subset() const { return Code128Subset; }
    std::string GetKeyAustralianPostEncodingTable() const { return AustralianPostEncodingTable; }
    std::string GetKeyMirrorMode() const;
    std::string GetKeyMSICodeCheckDigitCalculation() const;
    TextList GetKeyBarcodeFormatIds() const;
    TextList GetKeyBarcodeFormatIds_2() const;
    ModeList GetKeyBarcodeComplementModes() const;
    ModeList GetKeyDeformationResistingModes() const;

    // Plain accessors (no check).
    const std::string& GetName() const { return Name; }
    void SetName(const std::string& v) { Name = v; }
    const std::string& GetBarcodeTextRegExPattern() const { return BarcodeTextRegExPattern; }
    // Not a plain assignment like its neighbours, because CompiledTextPattern depends on this text
    // and must not be left behind.
    void SetBarcodeTextRegExPattern(const std::string& v);
    const std::string& GetBarcodeBytesRegExPattern() const { return BarcodeBytesRegExPattern; }
    void SetBarcodeBytesRegExPattern(const std::string& v) { BarcodeBytesRegExPattern = v; }
    const std::string& GetHeadModuleRatio() const { return HeadModuleRatio; }
    void SetHeadModuleRatio(const std::string& v) { HeadModuleRatio = v; }
    const std::string& GetTailModuleRatio() const { return TailModuleRatio; }
    void SetTailModuleRatio(const std::string& v) { TailModuleRatio = v; }
    const std::string& GetStandardFormat() const { return StandardFormat; }
    void SetStandardFormat(const std::string& v) { StandardFormat = v; }
    const std::string& GetCode128Subset() const { return Code128Subset; }
    void SetCode128Subset(const std::string& v) { Code128Subset = v; }
    const std::string& GetAustralianPostEncodingTable() const { return AustralianPostEncodingTable; }
    // Folds the input to one of two values instead of storing it as given: "c" becomes "C", while
    // "n", "CC" and an empty text all become "N". The getter can therefore return something other
    // than what was passed in.
    void SetAustralianPostEncodingTable(const std::string& v) { AustralianPostEncodingTable = (v == "C" || v == "c") ? "C" : "N"; }

    // Range lists: a bound given as -1 (left out by the template) is taken as the key's limit.
    const RangeList& GetBarcodeWidthRangeArray() const { return BarcodeWidthRangeArray; }
    // For example, if the key's limits were 10 and 90, a range given as -1 to 50 would stand for
    // 10 to 50. The limits come per key, see GetRangeKeyLimits.
    void SetBarcodeWidthRangeArray(const RangeList& v);
    const RangeList& GetBarcodeHeightRangeArray() const { return BarcodeHeightRangeArray; }
    void SetBarcodeHeightRangeArray(const RangeList& v);
    const RangeList& GetBarcodeAngleRangeArray() const { return BarcodeAngleRangeArray; }
    // Since -1 marks a bound left out, it cannot be used here to ask for an angle of exactly -1.
    void SetBarcodeAngleRangeArray(const RangeList& v);
    const RangeList& GetModuleSizeRangeArray() const { return ModuleSizeRangeArray; }
    void SetModuleSizeRangeArray(const RangeList& v);
    const RangeList& GetBarcodeTextLengthRangeArray() const { return BarcodeTextLengthRangeArray; }
    void SetBarcodeTextLengthRangeArray(const RangeList& v);
    const RangeList& GetBarcodeBytesLengthRangeArray() const { return BarcodeBytesLengthRangeArray; }
    void SetBarcodeBytesLengthRangeArray(const RangeList& v);
    const RangeList& GetBarcodeZoneBarCountRangeArray() const { return BarcodeZoneBarCountRangeArray; }
    void SetBarcodeZoneBarCountRangeArray(const RangeList& v);
    // Lowest and highest value a range of the key may hold; false for a key without ranges.
    static bool GetRangeKeyLimits(int keyId, ValueRange& limits);

    int32_t GetBarcodeFormatIds() const { return BarcodeFormatIds; }
    void SetBarcodeFormatIds(int32_t v) { BarcodeFormatIds = v; }
    int32_t GetBarcodeFormatIds_2() const { return BarcodeFormatIds_2; }
    void SetBarcodeFormatIds_2(int32_t v) { BarcodeFormatIds_2 = v; }
    int32_t GetMinQuietZoneWidth() const { return MinQuietZoneWidth; }
    void SetMinQuietZoneWidth(int32_t v) { MinQuietZoneWidth = v; }
    int32_t GetMinResultConfidence() const { return MinResultConfidence; }
    void SetMinResultConfidence(int32_t v) { MinResultConfidence = v; }
    int32_t GetDeblurLevel() const { return DeblurLevel; }
    void SetDeblurLevel(int32_t v) { DeblurLevel = v; }
    int32_t GetAllModuleDeviation() const { return AllModuleDeviation; }
    void SetAllModuleDeviation(int32_t v) { AllModuleDeviation = v; }
    bool GetRequireStartStopChars() const { return RequireStartStopChars; }
    void SetRequireStartStopChars(bool v) { RequireStartStopChars = v; }
    bool GetReturnPartialBarcodeValue() const { return ReturnPartialBarcodeValue; }
    void SetReturnPartialBarcodeValue(bool v) { ReturnPartialBarcodeValue = v; }
    bool GetFindUnevenModuleBarcode() const { return FindUnevenModuleBarcode; }
    void SetFindUnevenModuleBarcode(bool v) { FindUnevenModuleBarcode = v; }
    bool GetEnableDataMatrixECC000_140() const { return EnableDataMatrixECC000_140; }
    void SetEnableDataMatrixECC000_140(bool v) { EnableDataMatrixECC000_140 = v; }
    bool GetEnableQRCodeModel1() const { return EnableQRCodeModel1; }
    void SetEnableQRCodeModel1(bool v) { EnableQRCodeModel1 = v; }
    // The reference shows the live list: a later set changes what it refers to and invalidates
    // iterators and element references taken from it.
    const std::vector<velorin::qtx::BarcodeComplementModeEntry>& GetBarcodeComplementModes() const {
        return BarcodeComplementModes;
    }
    // Takes finished entries, not the parsed ones of the key route, and has no way to report an
    // error.
    void SetBarcodeComplementModes(const std::vector<velorin::qtx::BarcodeComplementModeEntry>& v);
    const std::vector<velorin::qtx::DeformationResistingModeEntry>& GetDeformationResistingModes() const {
        return DeformationResistingModes;
    }
    void SetDeformationResistingModes(const std::vector<velorin::qtx::DeformationResistingModeEntry>& v);
    int32_t GetMirrorMode() const { return MirrorMode; }
    // Leaves MirrorModeSet as it is.
    void SetMirrorMode(int32_t v) { MirrorMode = v; }
    int32_t GetMSICodeCheckDigitCalculation() const { return MSICodeCheckDigitCalculation; }
    void SetMSICodeCheckDigitCalculation(int32_t v) { MSICodeCheckDigitCalculation = v; }
    int32_t GetBarcodeZoneMinDistanceToImageBorders() const { return BarcodeZoneMinDistanceToImageBorders; }
    void SetBarcodeZoneMinDistanceToImageBorders(int32_t v) { BarcodeZoneMinDistanceToImageBorders = v; }
    int32_t GetMinRatioOfBarcodeZoneWidthToHeight() const { return MinRatioOfBarcodeZoneWidthToHeight; }
    void SetMinRatioOfBarcodeZoneWidthToHeight(int32_t v) { MinRatioOfBarcodeZoneWidthToHeight = v; }
    int32_t GetPartitionModes() const { return PartitionModes; }
    void SetPartitionModes(int32_t v) { PartitionModes = v; }
    int32_t GetVerifyCheckDigit() const { return VerifyCheckDigit; }
    void SetVerifyCheckDigit(int32_t v) { VerifyCheckDigit = v; }
    const PatchCodeMargins& GetPatchCodeSearchingMargins() const { return PatchCodeSearchingMargins; }
    // Replaces all five values at once. To change one side, copy the current margins, alter the
    // copy and pass it back.
    void SetPatchCodeSearchingMargins(const PatchCodeMargins& v) { PatchCodeSearchingMargins = v; }
    bool GetMirrorModeSet() const { return MirrorModeSet; }
    // Has to be called in addition to SetMirrorMode when the flag should follow the mode.
    void SetMirrorModeSet(bool v) { MirrorModeSet = v; }

    // Derived values.
    // The compiled text pattern (ECMAScript, matched against a whole text), or null when
    // the pattern is empty or does not compile.
    const std::regex* GetCompiledTextPattern() const;
    // No field holds this minimum or the text one below, so there is no stored result for a setter
    // to refresh.
    int32_t GetMinBarcodeBytesLength() const;
    int32_t GetMinBarcodeTextLength() const;

private:
    void InitDefaults();
    // Taking the member by reference lets one body serve all seven range lists. Nothing ties keyId
    // to member, so a caller must pass a matching pair, or the list would be read against another
    // key's limits. ranges may be the member itself, as when a getter's result is passed straight
    // back to its setter, so it must not be cleared before it is read.
    void StoreRanges(int keyId, RangeList& member, const RangeList& ranges);
};
