#include "params/RegionDefinition.h"

#include "params/Enumerations.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {
constexpr int32_t kInvalid = KV_ERR_JSON_VALUE_INVALID;

int32_t StoreNonNegative(int32_t v, int32_t& field) {
    if (v < 0) return kInvalid;
    field = v;
    return 0;
}
}  // namespace

CRegionDefinition::CRegionDefinition() : BarcodeFormatIds(static_cast<int32_t>(BF_ALL)) { BuildKeyTables(); }

CRegionDefinition::CRegionDefinition(int32_t formatIds, int32_t expectedBarcodesCount)
    : BarcodeFormatIds(formatIds), ExpectedBarcodesCount(expectedBarcodesCount) {
    BuildKeyTables();
}

CRegionDefinition::CRegionDefinition(const CRegionDefinition& other) : velorin::VLObjectBase() {
    BuildKeyTables();
    CopyValues(other);
}

CRegionDefinition& CRegionDefinition::operator=(const CRegionDefinition& other) {
    if (this != &other) CopyValues(other);
    return *this;
}

void CRegionDefinition::CopyValues(const CRegionDefinition& o) {
    TextListGetterBuffer = o.TextListGetterBuffer;
    Name = o.Name;
    Top = o.Top;
    Left = o.Left;
    Right = o.Right;
    Bottom = o.Bottom;
    MeasuredByPercentage = o.MeasuredByPercentage;
    FormatParametersList = o.FormatParametersList;
    BarcodeFormatIds = o.BarcodeFormatIds;
    BarcodeFormatIds_2 = o.BarcodeFormatIds_2;
    ResolvedFormatSpecificationNames = o.ResolvedFormatSpecificationNames;
    ExpectedBarcodesCount = o.ExpectedBarcodesCount;
    FormatSpecificationNameArray = o.FormatSpecificationNameArray;
}

void CRegionDefinition::BuildKeyTables() {
    using C = CRegionDefinition;
    IntKeySetters = {{RDK_Top, &C::ApplyTop},
                     {RDK_Left, &C::ApplyLeft},
                     {RDK_Right, &C::ApplyRight},
                     {RDK_Bottom, &C::ApplyBottom},
                     {RDK_MeasuredByPercentage, &C::ApplyMeasuredByPercentage},
                     {RDK_ExpectedBarcodesCount, &C::ApplyExpectedBarcodesCount}};
    TextKeySetters = {{RDK_Name, &C::SetName}};
    TextListKeySetters = {{RDK_BarcodeFormatIds, &C::ApplyBarcodeFormatIds},
                          {RDK_FormatSpecificationNameArray, &C::ApplyFormatSpecificationNameArray},
                          {RDK_ExtendedBarcodeFormatIds, &C::ApplyBarcodeFormatIds_2},
                          {RDK_BarcodeFormatIds_2, &C::ApplyBarcodeFormatIds_2}};
    IntKeyGetters = {{RDK_Top, &C::GetTop},
                     {RDK_Left, &C::GetLeft},
                     {RDK_Right, &C::GetRight},
                     {RDK_Bottom, &C::GetBottom},
                     {RDK_MeasuredByPercentage, &C::GetKeyMeasuredByPercentage},
                     {RDK_ExpectedBarcodesCount, &C::GetExpectedBarcodesCount}};
    TextKeyGetters = {{RDK_Name, &C::GetKeyName}};
    TextListKeyGetters = {{RDK_BarcodeFormatIds, &C::GetKeyBarcodeFormatIds},
                          {RDK_FormatSpecificationNameArray, &C::GetKeyFormatSpecificationNameArray},
                          {RDK_BarcodeFormatIds_2, &C::GetKeyBarcodeFormatIds_2}};
}

int32_t CRegionDefinition::ApplyTop(int32_t v) { return StoreNonNegative(v, Top); }
int32_t CRegionDefinition::ApplyLeft(int32_t v) { return StoreNonNegative(v, Left); }
int32_t CRegionDefinition::ApplyRight(int32_t v) { return StoreNonNegative(v, Right); }
int32_t CRegionDefinition::ApplyBottom(int32_t v) { return StoreNonNegative(v, Bottom); }
int32_t CRegionDefinition::ApplyExpectedBarcodesCount(int32_t v) { return StoreNonNegative(v, ExpectedBarcodesCount); }

int32_t CRegionDefinition::ApplyMeasuredByPercentage(int32_t v) {
    if (v != 0 && v != 1) return kInvalid;
    MeasuredByPercentage = v == 1;
    return 0;
}

int32_t CRegionDefinition::ApplyBarcodeFormatIds(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormatNamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds = static_cast<int32_t>(mask);
    return 0;
}

int32_t CRegionDefinition::ApplyBarcodeFormatIds_2(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormat2NamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds_2 = static_cast<int32_t>(mask);
    return 0;
}

int32_t CRegionDefinition::ApplyFormatSpecificationNameArray(const TextList& names) {
    FormatSpecificationNameArray = names;
    ResolvedFormatSpecificationNames = names;
    return 0;
}

const CRegionDefinition::TextList& CRegionDefinition::GetKeyBarcodeFormatIds() {
    TextListGetterBuffer = BarcodeFormatMaskToNames(static_cast<uint32_t>(BarcodeFormatIds));
    return TextListGetterBuffer;
}

const CRegionDefinition::TextList& CRegionDefinition::GetKeyBarcodeFormatIds_2() {
    TextListGetterBuffer = BarcodeFormat2MaskToNames(static_cast<uint32_t>(BarcodeFormatIds_2));
    return TextListGetterBuffer;
}
