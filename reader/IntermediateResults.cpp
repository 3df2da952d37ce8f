/*
 * Creates, resets, fills and frees intermediate-result records. A record owns its payload array
 * and the blocks in it, and dataType alone tells the freeing code which type stands behind each
 * void pointer. So results, resultsCount and dataType have to change together, as they do when an
 * image is attached. A record handed to the save step belongs to that step and must not be used
 * afterwards.
 */
#include "reader/IntermediateResults.h"

#include <cstring>

#include "reader/RunTimeParameter.h"

namespace velorin {
namespace qtx {

// Zeroing leaves results null and resultsCount 0, so a fresh record can be freed at once. Index
// fields come out as 0 here, not as the -1 that ResetLocationInfo gives them. The memset fits only
// while the struct has no members that need a constructor.
tagIntermediateResult* NewIntermediateResult() {
    tagIntermediateResult* record = new tagIntermediateResult;
    std::memset(record, 0, sizeof(*record));
    return record;
}

void FreeIntermediateResult(tagIntermediateResult* record) {
    if (!record) return;
    // A count of -1, as set by ResetLocationInfo, makes the loop run zero times; the pointer array
    // itself is still released.
    const int count = record->resultsCount;
    void** payloads = record->results;
    if (payloads) {
        for (int i = 0; i < count; ++i) {
            void* p = payloads[i];
            if (!p) continue;
            // The inner array goes before its struct, because the struct holds the only pointer
            // used to reach it.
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
                    delete loc;
                    break;
                }
                case IMRDT_REGIONOFINTEREST: delete static_cast<tagRegionOfInterest*>(p); break;
                case IMRDT_QUADRILATERAL: delete static_cast<tagQuadrilateral*>(p); break;
                case IMRDT_REFERENCE: delete static_cast<IntermediateResultReference*>(p); break;
                default: break;  // unknown payloads are not ours to interpret
            }
        }
        delete[] payloads;
    }
    delete record;
}

// Leaves the results pointer alone while setting the count to -1, so it belongs before payloads
// are attached: a later free would no longer visit them.
void ResetLocationInfo(tagIntermediateResult* record) {
    if (!record) return;
    record->resultsCount = -1;
    record->dataType = IMRDT_IMAGE;
    record->resultType = 0;
    record->barcodeComplementMode = 0;
    record->bcmIndex = -1;
    record->deformationResistingMode = 0;
    record->drmIndex = -1;
    record->dpmCodeReadingMode = 0;
    record->dpmcrmIndex = -1;
    for (double& v : record->rotationMatrix) v = 0.0;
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

// The record must not hold payloads yet, since results is overwritten without freeing what it
// pointed to.
void AttachImageToIntermediateResult(const VLRef<VLMatrix>& image, tagIntermediateResult* record) {
    if (!record) return;
    IntermediateResultReference* holder = new IntermediateResultReference;
    holder->object = image.Get();
    // An array even for one payload, because FreeIntermediateResult releases it with delete[].
    record->results = new void*[1];
    record->results[0] = holder;
    record->resultsCount = 1;
    record->dataType = IMRDT_REFERENCE;
}

// Takes ownership: the record is gone on return, whether or not run is null.
void SaveIntermediateResult(tagIntermediateResult* record, CImageParameters*, CRunTimeParameter* run) {
    if (!record) return;
    if (run) record->regionPredetectionMode = run->regionPredetectionMode;
    // The store that keeps, converts and writes records is not part of the engine yet;
    // until it is, a record handed over here is dropped so that nothing leaks.
    FreeIntermediateResult(record);
}

}  // namespace qtx
}  // namespace velorin
