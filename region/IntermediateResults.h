// Intermediate-result records as the pipeline makes and frees them.
#pragma once

#include <cstdint>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"
#include "contour/QuadWarp.h"
#include "geometry/CodeArea.h"
#include "imaging/Contours.h"
#include "imaging/VLMatrix.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class CRunTimeParameter;

// Payload of data type 64: a counted reference to an engine object kept as it is.
struct IntermediateResultReference {
    VLRef<VLObjectBase> object;
};

// The records one image keeps, with the first failure of writing them to files (0: none).
struct KeptIntermediateResults {
    std::vector<tagIntermediateResult*> records;
    int32_t saveError = 0;
};

// Reference payloads handed to callers are registered under the reader that made them, so a
// record given back is taken only when it is still live and came from that reader. Freeing a
// record unregisters its references.
void RegisterIntermediateReferences(const tagIntermediateResult* record, int64_t ownerId);
// The object of a registered reference of that owner; empty for anything else. The caller's
// pointer is only compared, never read.
VLRef<VLObjectBase> LookupIntermediateReference(const void* holder, int64_t ownerId);

// A new zero-filled record (free with FreeIntermediateResult).
tagIntermediateResult* NewIntermediateResult();

// Frees one record with its payloads; null does nothing. Localization payloads own their region
// and document names; their format names are constant texts.
void FreeIntermediateResult(tagIntermediateResult* record);

// Location defaults: counts -1, modes 0, indexes -1, data type 1, zero matrix.
void ResetLocationInfo(tagIntermediateResult* record);

void SetIdentityRotation(tagIntermediateResult* record);

// The record carries the run's colour-conversion, grayscale-transformation and predetection
// stages (mode and index each).
void CopyImageStages(tagIntermediateResult* record, const CRunTimeParameter& run);
// The image stages and the region's text-filter, localisation, binarization and preprocessing
// modes with their indexes.
void CopyRegionStages(tagIntermediateResult* record, const CRunTimeParameter& run);

// The record holds one counted reference to the image (one payload, data type 64).
void AttachImageToIntermediateResult(const VLRef<VLMatrix>& image, tagIntermediateResult* record);

// The hand-over of every stage that produces an intermediate result: stamps the run's
// region-predetection mode and hands the record, with the template's saving mode, to the
// intermediate-result store (module-table slot 0), which takes it over. The record may be null.
void SaveIntermediateResult(tagIntermediateResult* record, CImageParameters* params, CRunTimeParameter* run);

// The image of the first input record of the type whose stage mode and index match (colour
// conversion, grayscale transformation, preprocessing or binarization by the type); empty when
// none. Image data is imported into a new matrix; a reference gives the matrix itself.
VLRef<VLMatrix> FindIntermediateResultObject(const tagIntermediateResultArray* array, int resultType, int mode,
                                             int index);

// The object held by the first input record of the type when that record holds a reference;
// null when none (a record of the type holding an image ends the search).
VLObjectBase* FindIntermediateReference(const tagIntermediateResultArray* array, int resultType);

// Saves one record of the type holding a counted reference to the object, made at the
// region's scale.
void SaveReferenceIntermediateResult(VLObjectBase* object, int resultType, int localizationMode,
                                     CImageParameters* params, CRunTimeParameter* run, int roiId, int scale = 1);

// The contour set of the first input record of type IRT_CONTOUR that holds a reference; empty
// when none (a record holding an image is no contour set and is skipped).
VLRef<ContourptsAndHierarchySet> FindIntermediateContourSet(const tagIntermediateResultArray* array);

// Saves one IRT_CONTOUR record holding a reference to the region's contour set.
void SaveContourSetIntermediateResult(const VLRef<ContourptsAndHierarchySet>& set, CImageParameters* params,
                                      CRunTimeParameter* run, int roiId, int scale = 1);

}  // namespace qtx
}  // namespace velorin
