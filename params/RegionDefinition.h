// One RegionDefinition of a parameter template: a rectangle of the image (pixels or
// percent) with its own format masks, expected count and format specifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "params/FormatParameters.h"
#include "params/KeyTable.h"

// A region holds what was read until the parser completes a copy of it: a first mask or count of
// -1 and a second mask of 0 then take the template's values, and the per-format list is filled.
// The plain setters store whatever they get, so code that needs a check must use the Apply
// methods.
class CRegionDefinition : public velorin::VLObjectBase {
public:
    using TextList = std::vector<std::string>;
    using KeyRow = velorin::qtx::KeyDescriptor<CRegionDefinition>;
    using Keys = velorin::qtx::KeyTableAccess<CRegionDefinition>;

    CRegionDefinition();
    // -1, -1 makes a region whose mask and count count as not given.
    CRegionDefinition(int32_t formatIds, int32_t expectedBarcodesCount);
    CRegionDefinition(const CRegionDefinition& other) = default;
    CRegionDefinition& operator=(const CRegionDefinition& other) = default;
    // Moves keep vectors of settings objects from copying them as they grow.
    CRegionDefinition(CRegionDefinition&& other) noexcept = default;
    CRegionDefinition& operator=(CRegionDefinition&& other) noexcept = default;
    ~CRegionDefinition() override = default;

    // The key table (by RegionDefinition key id), one for every object.
    static const KeyRow KeyTable[];
    static const size_t KeyTableSize;
    // The key id picks the table row, and the row decides how the value is checked and stored in
    // this object.
    int32_t SetIntKey(int key, int32_t v) { return Keys::SetInt(*this, key, v); }
    int32_t SetTextKey(int key, const std::string& v) { return Keys::SetText(*this, key, v); }
    int32_t SetTextListKey(int key, const TextList& v) { return Keys::SetTextList(*this, key, v); }

private:
    std::string Name;
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool MeasuredByPercentage = false;
    // Filled by ResolveNameReferences, with the template's list or with entries expanded from the
    // region's own specifications.
    std::vector<CFormatParameters> FormatParametersList;
    // Has no initializer here, so every constructor must set it.
    int32_t BarcodeFormatIds;
    // 0 also stands for not given, and the template's second mask then takes its place.
    int32_t BarcodeFormatIds_2 = 0;
    // Starts as a copy of the given names and is replaced by the expanded names on resolution;
    // while it is empty, the region takes the template's list.
    TextList ResolvedFormatSpecificationNames;
    int32_t ExpectedBarcodesCount = 0;
    // The names as given; lookups use these because expanded names need not match a specification
    // that was read.
    TextList FormatSpecificationNameArray;

public:
    // Validating setters (0, or -10033 with the field unchanged).
    int32_t ApplyTop(int32_t v);
    int32_t ApplyLeft(int32_t v);
    int32_t ApplyRight(int32_t v);
    int32_t ApplyBottom(int32_t v);
    int32_t ApplyMeasuredByPercentage(int32_t v);
    int32_t ApplyExpectedBarcodesCount(int32_t v);
    int32_t ApplyBarcodeFormatIds(const TextList& names);
    int32_t ApplyBarcodeFormatIds_2(const TextList& names);
    int32_t ApplyFormatSpecificationNameArray(const TextList& names);
    // Accepts any text, even an empty one; ReadLegacyLayout refuses empty and duplicate names once
    // the whole list is known.
    int32_t ApplyName(const std::string& v) {
        Name = v;
        return 0;
    }

    // Key-table getters.
    int32_t GetKeyMeasuredByPercentage() const { return MeasuredByPercentage ? 1 : 0; }
    std::string GetKeyName() const { return Name; }
    TextList GetKeyBarcodeFormatIds() const;
    TextList GetKeyBarcodeFormatIds_2() const;
    // Once a region with its own specifications is resolved, this yields the expanded names, not
    // those of the template text.
    TextList GetKeyFormatSpecificationNameArray() const { return ResolvedFormatSpecificationNames; }

    // Plain accessors (no check).
    void SetName(const std::string& v) { Name = v; }
    std::string GetName() const { return Name; }
    void SetTop(int32_t v) { Top = v; }
    void SetLeft(int32_t v) { Left = v; }
    void SetRight(int32_t v) { Right = v; }
    void SetBottom(int32_t v) { Bottom = v; }
    int32_t GetTop() const { return Top; }
    int32_t GetLeft() const { return Left; }
    int32_t GetRight() const { return Right; }
    int32_t GetBottom() const { return Bottom; }
    // Any nonzero value counts as true, so 5 reads back as 1 through GetKeyMeasuredByPercentage.
    void SetMeasuredByPercentage(int32_t v) { MeasuredByPercentage = v != 0; }
    bool GetMeasuredByPercentage() const { return MeasuredByPercentage; }
    void SetExpectedBarcodesCount(int32_t v) { ExpectedBarcodesCount = v; }
    int32_t GetExpectedBarcodesCount() const { return ExpectedBarcodesCount; }
    void SetBarcodeFormatIds(int32_t v) { BarcodeFormatIds = v; }
    void SetBarcodeFormatIds_2(int32_t v) { BarcodeFormatIds_2 = v; }
    int32_t GetBarcodeFormatIds() const { return BarcodeFormatIds; }
    int32_t GetBarcodeFormatIds_2() const { return BarcodeFormatIds_2; }
    void SetFormatParametersList(const std::vector<CFormatParameters>& v) {
        // The getters return a reference to this very list, so a caller may hand it back; there is
        // then nothing to copy.
        if (&v != &FormatParametersList) FormatParametersList = v;
    }
    const std::vector<CFormatParameters>& GetFormatParametersList() const { return FormatParametersList; }
    std::vector<CFormatParameters>& GetFormatParametersList() { return FormatParametersList; }
    void SetResolvedFormatSpecificationNames(const TextList& v) {
        if (&v != &ResolvedFormatSpecificationNames) ResolvedFormatSpecificationNames = v;
    }
    TextList GetResolvedFormatSpecificationNames() const { return ResolvedFormatSpecificationNames; }
    const TextList& GetFormatSpecificationNameArray() const { return FormatSpecificationNameArray; }
};
