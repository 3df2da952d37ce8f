/*
 * Binds the keys of a region to the fields that hold them. One static table pairs each key with a
 * field, or with a setter and in most rows a getter; the setters for numbers go back through that
 * table by key, so both routes share one check. Format names become bit masks, while specification
 * names are stored unchecked and looked up later, when the parser resolves a template.
 */
#include "params/RegionDefinition.h"

#include "params/Enumerations.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

using C = CRegionDefinition;

const CRegionDefinition::KeyRow CRegionDefinition::KeyTable[] = {
    KeyRow::Field(RDK_Top, &C::Top, 0, INT32_MAX, 0),
    KeyRow::Field(RDK_Left, &C::Left, 0, INT32_MAX, 0),
    KeyRow::Field(RDK_Right, &C::Right, 0, INT32_MAX, 0),
    KeyRow::Field(RDK_Bottom, &C::Bottom, 0, INT32_MAX, 0),
    KeyRow::Flag(RDK_MeasuredByPercentage, &C::MeasuredByPercentage, false),
    KeyRow::Field(RDK_ExpectedBarcodesCount, &C::ExpectedBarcodesCount, 0, INT32_MAX, 0),
    KeyRow::Of(RDK_Name, &C::ApplyName, &C::GetKeyName),
    KeyRow::Of(RDK_BarcodeFormatIds, &C::ApplyBarcodeFormatIds, &C::GetKeyBarcodeFormatIds),
    KeyRow::Of(RDK_FormatSpecificationNameArray, &C::ApplyFormatSpecificationNameArray,
               &C::GetKeyFormatSpecificationNameArray),
    // The older name is read, never written.
    KeyRow::Of(RDK_ExtendedBarcodeFormatIds, &C::ApplyBarcodeFormatIds_2, nullptr),
    KeyRow::Of(RDK_BarcodeFormatIds_2, &C::ApplyBarcodeFormatIds_2, &C::GetKeyBarcodeFormatIds_2),
};
// Taken from the array itself, so a new row is counted at once; the header cannot do this because
// it declares the array without a bound.
const size_t CRegionDefinition::KeyTableSize = sizeof(KeyTable) / sizeof(KeyTable[0]);

namespace {
constexpr int32_t kInvalid = KV_ERR_JSON_VALUE_INVALID;
}  // namespace

// The full first mask and the count of 0 differ from -1, so ResolveNameReferences does not replace
// them with the template's values.
CRegionDefinition::CRegionDefinition() : BarcodeFormatIds(static_cast<int32_t>(BF_ALL)) {}

CRegionDefinition::CRegionDefinition(int32_t formatIds, int32_t expectedBarcodesCount)
    : BarcodeFormatIds(formatIds), ExpectedBarcodesCount(expectedBarcodesCount) {}

int32_t CRegionDefinition::ApplyTop(int32_t v) { return SetIntKey(RDK_Top, v); }
int32_t CRegionDefinition::ApplyLeft(int32_t v) { return SetIntKey(RDK_Left, v); }
int32_t CRegionDefinition::ApplyRight(int32_t v) { return SetIntKey(RDK_Right, v); }
int32_t CRegionDefinition::ApplyBottom(int32_t v) { return SetIntKey(RDK_Bottom, v); }
int32_t CRegionDefinition::ApplyMeasuredByPercentage(int32_t v) { return SetIntKey(RDK_MeasuredByPercentage, v); }

int32_t CRegionDefinition::ApplyExpectedBarcodesCount(int32_t v) { return SetIntKey(RDK_ExpectedBarcodesCount, v); }

// The names fill a local mask first, so a refused name leaves the field as it was.
int32_t CRegionDefinition::ApplyBarcodeFormatIds(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormatNamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds = static_cast<int32_t>(mask);
    return 0;
}

// Two keys end here; if both are given, the later call replaces the mask rather than adding to it.
int32_t CRegionDefinition::ApplyBarcodeFormatIds_2(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormat2NamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds_2 = static_cast<int32_t>(mask);
    return 0;
}

// Both lists start equal; the parser looks names up in the first and later overwrites the second.
int32_t CRegionDefinition::ApplyFormatSpecificationNameArray(const TextList& names) {
    FormatSpecificationNameArray = names;
    ResolvedFormatSpecificationNames = names;
    return 0;
}

CRegionDefinition::TextList CRegionDefinition::GetKeyBarcodeFormatIds() const {
    return BarcodeFormatMaskToNames(static_cast<uint32_t>(BarcodeFormatIds));
}

CRegionDefinition::TextList CRegionDefinition::GetKeyBarcodeFormatIds_2() const {
    return BarcodeFormat2MaskToNames(static_cast<uint32_t>(BarcodeFormatIds_2));
}
