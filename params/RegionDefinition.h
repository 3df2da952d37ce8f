// One RegionDefinition of a parameter template: a rectangle of the image (pixels or
// percent) with its own format masks, expected count and format specifications.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "params/FormatParameters.h"

class CRegionDefinition : public velorin::VLObjectBase {
public:
    using TextList = std::vector<std::string>;
    using IntSetter = int32_t (CRegionDefinition::*)(int32_t);
    using TextSetter = void (CRegionDefinition::*)(const std::string&);
    using TextListSetter = int32_t (CRegionDefinition::*)(const TextList&);
    using IntGetter = int32_t (CRegionDefinition::*)() const;
    using TextGetter = const std::string& (CRegionDefinition::*)() const;
    using TextListGetter = const TextList& (CRegionDefinition::*)();

    CRegionDefinition();
    // -1, -1 makes a region whose mask and count count as not given.
    CRegionDefinition(int32_t formatIds, int32_t expectedBarcodesCount);
    CRegionDefinition(const CRegionDefinition& other);
    CRegionDefinition& operator=(const CRegionDefinition& other);
    ~CRegionDefinition() override = default;

    std::map<int, IntSetter> IntKeySetters;
    std::map<int, TextSetter> TextKeySetters;
    std::map<int, TextListSetter> TextListKeySetters;
    std::map<int, IntGetter> IntKeyGetters;
    std::map<int, TextGetter> TextKeyGetters;
    std::map<int, TextListGetter> TextListKeyGetters;
    TextList TextListGetterBuffer;

    std::string Name;
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool MeasuredByPercentage = false;
    std::vector<CFormatParameters> FormatParametersList;
    int32_t BarcodeFormatIds;
    int32_t BarcodeFormatIds_2 = 0;
    TextList ResolvedFormatSpecificationNames;
    int32_t ExpectedBarcodesCount = 0;
    TextList FormatSpecificationNameArray;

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

    // Key-table getters.
    int32_t GetKeyMeasuredByPercentage() const { return MeasuredByPercentage ? 1 : 0; }
    const std::string& GetKeyName() const { return Name; }
    const TextList& GetKeyBarcodeFormatIds();
    const TextList& GetKeyBarcodeFormatIds_2();
    const TextList& GetKeyFormatSpecificationNameArray() { return ResolvedFormatSpecificationNames; }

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
    void SetMeasuredByPercentage(int32_t v) { MeasuredByPercentage = v != 0; }
    bool GetMeasuredByPercentage() const { return MeasuredByPercentage; }
    void SetExpectedBarcodesCount(int32_t v) { ExpectedBarcodesCount = v; }
    int32_t GetExpectedBarcodesCount() const { return ExpectedBarcodesCount; }
    void SetBarcodeFormatIds(int32_t v) { BarcodeFormatIds = v; }
    void SetBarcodeFormatIds_2(int32_t v) { BarcodeFormatIds_2 = v; }
    int32_t GetBarcodeFormatIds() const { return BarcodeFormatIds; }
    int32_t GetBarcodeFormatIds_2() const { return BarcodeFormatIds_2; }
    void SetFormatParametersList(const std::vector<CFormatParameters>& v) {
        if (&v != &FormatParametersList) FormatParametersList = v;
    }
    const std::vector<CFormatParameters>& GetFormatParametersList() const { return FormatParametersList; }
    std::vector<CFormatParameters>& GetFormatParametersList() { return FormatParametersList; }
    void SetResolvedFormatSpecificationNames(const TextList& v) {
        if (&v != &ResolvedFormatSpecificationNames) ResolvedFormatSpecificationNames = v;
    }
    TextList GetResolvedFormatSpecificationNames() const { return ResolvedFormatSpecificationNames; }
    const TextList& GetFormatSpecificationNameArray() const { return FormatSpecificationNameArray; }

private:
    void BuildKeyTables();
    void CopyValues(const CRegionDefinition& other);
};
