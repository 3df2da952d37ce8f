/*
 * Makes, stamps, hands over, searches and frees the records that carry a stage's output. A record
 * starts zero-filled, gets its location defaults, then its payload and the run's modes, and leaves
 * through SaveIntermediateResult, which owns it from then on. A payload is either plain data or a
 * holder with a counted reference to an engine object. Registered holders stand in one
 * process-wide table behind a mutex, so an address that comes back can be checked before it is
 * read; freeing a record takes its holders out of that table first. The search functions read
 * input records without taking them over.
 */
#include "region/IntermediateResults.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "imaging/PixelImport.h"
#include "modules/QTXModuleLoader.h"
#include "params/ImageParameters.h"
#include "region/RunTimeParameter.h"

namespace velorin {
namespace qtx {

namespace {

// The key is the holder's address, used for comparison alone, so an entry must be gone before that
// address can be freed and given to a new object.
struct ReferenceRegistry {
    std::mutex mutex;
    std::unordered_map<const void*, int64_t> owners;  // live holder -> reader
};

// The registry is built on the first call, which the language makes thread-safe for a local
// static; its own mutex guards the uses after that.
ReferenceRegistry& References() {
    static ReferenceRegistry* registry = new ReferenceRegistry();  // outlives static destructors
    return *registry;
}

// Erasing an address that was not registered does nothing, so FreeIntermediateResult can call this
// for reference payloads that were not handed out.
void UnregisterReference(const void* holder) {
    ReferenceRegistry& r = References();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.owners.erase(holder);
}

}  // namespace

// Records with plain data are ignored, and so is a count of 0 or -1, since the loop then does not
// run. Registering a holder again replaces its owner: after owner 7 and then owner 9, a lookup
// with 7 comes back empty.
void RegisterIntermediateReferences(const tagIntermediateResult* record, int64_t ownerId) {
    if (!record || record->dataType != IMRDT_REFERENCE || !record->results) return;
    ReferenceRegistry& r = References();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int i = 0; i < record->resultsCount; ++i)
        if (record->results[i]) r.owners[record->results[i]] = ownerId;
}

// The address is looked up first and cast only after both the entry and its owner match, so a
// stale or foreign pointer is not dereferenced. An unknown holder and a wrong owner give the same
// empty result.
VLRef<VLObjectBase> LookupIntermediateReference(const void* holder, int64_t ownerId) {
    ReferenceRegistry& r = References();
    // The lock is held until the returned reference has been made. A thread freeing the same
    // record waits in UnregisterReference meanwhile, so the holder cannot vanish between the check
    // and the copy.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.owners.find(holder);
    if (it == r.owners.end() || it->second != ownerId) return VLRef<VLObjectBase>();
    // Registered: the holder is one of ours and alive until unregistered under this lock.
    return static_cast<const IntermediateResultReference*>(holder)->object;
}

// Zero filling leaves results null and the count 0, so the record can be freed at any point after
// this, even before a payload is attached.
tagIntermediateResult* NewIntermediateResult() {
    tagIntermediateResult* record = new tagIntermediateResult;
    std::memset(record, 0, sizeof(*record));
    return record;
}

// Payloads must come from new and their inner arrays from new[], to match the deletes here. The
// data type alone decides how each pointer is cast, so it must be set together with the payload.
void FreeIntermediateResult(tagIntermediateResult* record) {
    if (!record) return;
    // A count of 0 or -1 skips the payload loop, while the pointer array and the record itself are
    // still released.
    const int count = record->resultsCount;
    void** payloads = record->results;
    if (payloads) {
        for (int i = 0; i < count; ++i) {
            void* p = payloads[i];
            if (!p) continue;
            switch (record->dataType) {
                case IMRDT_IMAGE: {
                    tagImageData* image = static_cast<tagImageData*>(p);
                    delete[] image->bytes;
                    delete image;
                    break;
                }
                case IMRDT_CONTOUR: {
                    tagContour* contour = static_cast<tagContour*>(p);
                    delete[] contour->points;
                    delete contour;
                    break;
                }
                case IMRDT_LINESEGMENT: {
                    tagLineSegment* line = static_cast<tagLineSegment*>(p);
                    delete[] line->linesConfidenceCoefficients;
                    delete line;
                    break;
                }
                case IMRDT_LOCALIZATIONRESULT: {
                    tagLocalizationResult* loc = static_cast<tagLocalizationResult*>(p);
                    delete[] loc->accompanyingTextBytes;
                    delete[] loc->regionName;
                    delete[] loc->documentName;
                    delete loc;
                    break;
                }
                case IMRDT_REGIONOFINTEREST: delete static_cast<tagRegionOfInterest*>(p); break;
                case IMRDT_QUADRILATERAL: delete static_cast<tagQuadrilateral*>(p); break;
                case IMRDT_REFERENCE:
                    // Unregistering comes before the delete: once it returns, no lookup can find
                    // this holder, and one already under the lock has finished its copy. The mutex
                    // is free again by the time the holder drops its object, so that object's
                    // destructor does not run under it.
                    UnregisterReference(p);
                    delete static_cast<IntermediateResultReference*>(p);
                    break;
                default: break;  // unknown payloads are not ours to interpret
            }
        }
        delete[] payloads;
    }
    delete record;
}

// Must run before the payload and the stage modes are filled in, because it overwrites the count,
// the data type and the mode fields. The results pointer is left as it is.
void ResetLocationInfo(tagIntermediateResult* record) {
    if (!record) return;
    // With -1 the free loop would pass over payloads attached earlier, so whoever attaches one
    // sets the count afterwards.
    record->resultsCount = -1;
    record->dataType = IMRDT_IMAGE;
    record->resultType = 0;
    record->barcodeComplementMode = 0;
    record->bcmIndex = -1;
    record->deformationResistingMode = 0;
    record->drmIndex = -1;
    record->dpmCodeReadingMode = 0;
    record->dpmcrmIndex = -1;
    // The public record is packed: its doubles are written bytewise, never through a reference.
    std::memset(record->rotationMatrix, 0, sizeof(record->rotationMatrix));
    record->textFilterMode = 0;
    record->tfmIndex = -1;
    record->localizationMode = 0;
    record->lmIndex = -1;
    record->binarizationMode = 0;
    record->bmIndex = -1;
    record->imagePreprocessingMode = 0;
    record->ipmIndex = -1;
    record->roiId = -1;
    record->regionPredetectionMode = 0;
    record->rpmIndex = -1;
    record->grayscaleTransformationMode = 0;
    record->gtmIndex = -1;
    record->colourConversionMode = 0;
    record->cicmIndex = -1;
    record->colourClusteringMode = 0;
    record->ccmIndex = -1;
    record->scaleDownRatio = -1;
    record->frameId = -1;
    record->rpmColourArgumentIndex = -1;
}

// Copies nine doubles, 72 bytes, over the zero matrix that ResetLocationInfo leaves, so it has to
// follow that call.
void SetIdentityRotation(tagIntermediateResult* record) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(record->rotationMatrix, identity, sizeof(identity));
}

void CopyImageStages(tagIntermediateResult* record, const CRunTimeParameter& run) {
    record->colourConversionMode = run.colourConversionMode;
    record->cicmIndex = run.cicmIndex;
    record->regionPredetectionMode = run.regionPredetectionMode;
    record->rpmIndex = run.rpmIndex;
    record->grayscaleTransformationMode = run.grayscaleTransformationMode;
    record->gtmIndex = run.gtmIndex;
}

// Takes the localisation mode from the run as well; a caller that wants another one must set it
// after this call, as SaveReferenceIntermediateResult does.
void CopyRegionStages(tagIntermediateResult* record, const CRunTimeParameter& run) {
    CopyImageStages(record, run);
    record->textFilterMode = run.textFilterMode;
    record->tfmIndex = run.tfmIndex;
    record->localizationMode = run.localizationMode;
    record->lmIndex = run.lmIndex;
    record->binarizationMode = run.binarizationMode;
    record->bmIndex = run.bmIndex;
    record->imagePreprocessingMode = run.imagePreprocessingMode;
    record->ipmIndex = run.ipmIndex;
}

// The record must have no payload yet, since the old results pointer is overwritten without being
// freed. The result type is left for the caller to set.
void AttachImageToIntermediateResult(const VLRef<VLMatrix>& image, tagIntermediateResult* record) {
    if (!record) return;
    IntermediateResultReference* holder = new IntermediateResultReference;
    // The holder's own reference keeps the matrix alive after the caller has dropped its own.
    holder->object = image.Get();
    record->results = new void*[1];
    record->results[0] = holder;
    record->resultsCount = 1;
    record->dataType = IMRDT_REFERENCE;
}

// Takes the record over on every path, by freeing it or by handing it to the store, so the caller
// must not touch or free it afterwards.
void SaveIntermediateResult(tagIntermediateResult* record, CImageParameters* params, CRunTimeParameter* run) {
    if (!record) return;
    if (!params || !run || !run->recordList) {
        FreeIntermediateResult(record);  // no decode to keep it for
        return;
    }
    // Only the mode is stamped here; the matching index stays as the record's maker left it.
    record->regionPredetectionMode = run->regionPredetectionMode;
    const IntermediateResultSavingModeEntry mode = params->GetIntermediateResultSavingMode();
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    if (!loader.IsBound()) {
        FreeIntermediateResult(record);
        return;
    }
    loader.OutputIntermediateResult(record, &mode, run->recordList, 0, run->decodeNumber);
}

// Mode and index are compared just for the four image types tested below; for another type the
// first record with a payload matches. The first match settles the search: if its payload is
// unusable, the result is empty and later records are not tried.
VLRef<VLMatrix> FindIntermediateResultObject(const tagIntermediateResultArray* array, int resultType, int mode,
                                             int index) {
    if (!array || array->resultsCount <= 0 || !array->results) return VLRef<VLMatrix>();
    for (int i = 0; i < array->resultsCount; ++i) {
        const tagIntermediateResult* r = array->results[i];
        if (!r || r->resultsCount <= 0 || !r->results || r->resultType != resultType) continue;
        if (resultType == IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE && (r->colourConversionMode != mode || r->cicmIndex != index))
            continue;
        if (resultType == IRT_TRANSFORMED_GRAYSCALE_IMAGE &&
            (r->grayscaleTransformationMode != mode || r->gtmIndex != index))
            continue;
        if (resultType == IRT_PREPROCESSED_IMAGE && (r->imagePreprocessingMode != mode || r->ipmIndex != index))
            continue;
        if (resultType == IRT_BINARIZED_IMAGE && (r->binarizationMode != mode || r->bmIndex != index)) continue;
        if (r->dataType == IMRDT_IMAGE) {
            // Only the first payload is read, even when the record counts more.
            const tagImageData* data = static_cast<const tagImageData*>(r->results[0]);
            if (!data || !data->bytes) return VLRef<VLMatrix>();
            // A buffer shorter than its rows claim is refused rather than read past its end.
            if (data->stride <= 0 || data->height <= 0 ||
                int64_t(data->bytesLength) < int64_t(data->stride) * data->height)
                return VLRef<VLMatrix>();
            VLRef<VLMatrix> image(new VLMatrix());
            int error = 0;
            ImportRawBuffer(data->bytes, data->width, data->height, data->stride,
                            data->format, &error, kImportAuto, image.Get());
            if (image->IsEmpty()) return VLRef<VLMatrix>();
            return image;
        }
        if (r->dataType == IMRDT_REFERENCE) {
            const IntermediateResultReference* holder = static_cast<const IntermediateResultReference*>(r->results[0]);
            if (!holder) return VLRef<VLMatrix>();
            // A held object that is not a matrix makes the cast null, and the result is empty.
            return VLRef<VLMatrix>(dynamic_cast<VLMatrix*>(holder->object.Get()));
        }
        return VLRef<VLMatrix>();
    }
    return VLRef<VLMatrix>();
}

// The pointer is borrowed from the holder in the input record, so a caller that keeps it needs a
// counted reference of its own.
VLObjectBase* FindIntermediateReference(const tagIntermediateResultArray* array, int resultType) {
    if (!array || array->resultsCount <= 0 || !array->results) return nullptr;
    for (int i = 0; i < array->resultsCount; ++i) {
        const tagIntermediateResult* r = array->results[i];
        if (!r || r->resultsCount <= 0 || !r->results || r->resultType != resultType) continue;
        if (r->dataType != IMRDT_REFERENCE) return nullptr;
        const IntermediateResultReference* holder = static_cast<const IntermediateResultReference*>(r->results[0]);
        return holder ? holder->object.Get() : nullptr;
    }
    return nullptr;
}

// A null from the search or an object of another class passes through the cast as null and gives
// an empty reference.
VLRef<ContourptsAndHierarchySet> FindIntermediateContourSet(const tagIntermediateResultArray* array) {
    return VLRef<ContourptsAndHierarchySet>(
        dynamic_cast<ContourptsAndHierarchySet*>(FindIntermediateReference(array, IRT_CONTOUR)));
}

// Without params, run or the run's record list, the record is still built and then freed by
// SaveIntermediateResult, which also releases the reference.
void SaveReferenceIntermediateResult(VLObjectBase* object, int resultType, int localizationMode,
                                     CImageParameters* params, CRunTimeParameter* run, int roiId, int scale) {
    if (!object) return;
    tagIntermediateResult* record = NewIntermediateResult();
    ResetLocationInfo(record);  // stages that did not run show index -1, not the first entry
    record->scaleDownRatio = scale;
    IntermediateResultReference* holder = new IntermediateResultReference;
    holder->object = object;
    record->results = new void*[1];
    record->results[0] = holder;
    record->resultsCount = 1;
    record->dataType = IMRDT_REFERENCE;
    record->resultType = resultType;
    SetIdentityRotation(record);
    record->roiId = roiId;
    if (run) CopyRegionStages(record, *run);
    // Set after the run's stages are copied, as that copy would otherwise replace the caller's
    // mode. The localisation index stays the run's.
    record->localizationMode = localizationMode;
    SaveIntermediateResult(record, params, run);
}

void SaveContourSetIntermediateResult(const VLRef<ContourptsAndHierarchySet>& set, CImageParameters* params,
                                      CRunTimeParameter* run, int roiId, int scale) {
    SaveReferenceIntermediateResult(set.Get(), IRT_CONTOUR, 2, params, run, roiId, scale);
}

}  // namespace qtx
}  // namespace velorin
