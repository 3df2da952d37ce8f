// The image's intermediate-result records: lookups of given images and the records it saves.
#include "reader/QTXImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "imaging/ImageModuleLoaders.h"
#include "geometry/Quad.h"
#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "imaging/PixelImport.h"
#include "reader/QTXImageSupport.h"
#include "region/IntermediateResults.h"

namespace velorin {
namespace qtx {

using namespace imagedetail;

// Looks up images among the supplied intermediate input, and turns stage images, predetected
// regions and quadrilaterals into records for SaveIntermediateResult. A record starts with
// NewIntermediateResult, has its location info and rotation set, then gets its type and payload,
// and is saved last. The two predetection savers build one record per colour argument index and
// leave the shared fields and the save to SavePredetectionRecord. All the savers take the scale
// from m_scale and save against m_template and m_run.
VLRef<VLMatrix> QTXImage::FindIntermediateImage(int resultType, int mode, int index) const {
    return FindIntermediateResultObject(m_intermediateInput, resultType, mode, index);
}

void QTXImage::SaveImageRecord(int resultType, const VLRef<VLMatrix>& image, int cicmIndex, int gtmMode,
                               int gtmIndex) {
    tagIntermediateResult* record = NewIntermediateResult();
    ResetLocationInfo(record);
    SetIdentityRotation(record);
    record->resultType = resultType;
    // With IRSM_REFERENCE_MEMORY a stage image is deep-copied first, so the record doesn't share
    // the matrix the caller passed in. The original image is attached as it is in either case.
    AttachImageToIntermediateResult(
        (resultType != IRT_ORIGINAL_IMAGE && m_savingMode == IRSM_REFERENCE_MEMORY) ? DeepCopy(image) : image, record);
    if (resultType != IRT_ORIGINAL_IMAGE) {
        record->colourConversionMode = 1;
        record->cicmIndex = cicmIndex;
    }
    if (resultType == IRT_TRANSFORMED_GRAYSCALE_IMAGE) {
        record->grayscaleTransformationMode = gtmMode;
        record->gtmIndex = gtmIndex;
    }
    record->scaleDownRatio = m_scale;
    SaveIntermediateResult(record, m_template.Get(), m_run.Get());
}

// A predetection record carries the current pass's modes and the colour argument it came from.
void QTXImage::SavePredetectionRecord(tagIntermediateResult* record, int32_t colourArgumentIndex) {
    record->roiId = -1;
    CopyImageStages(record, *m_run);
    record->scaleDownRatio = m_scale;
    record->rpmColourArgumentIndex = colourArgumentIndex;
    SaveIntermediateResult(record, m_template.Get(), m_run.Get());
}

// Makes one pass over the regions per colour argument index. Indices 0, 2 and 2 give two records,
// one for 0 and one holding both regions of 2; index 1 is skipped.
void QTXImage::SaveRegionRecords() {
    int maxIndex = 0;
    for (const QtxImgROI& r : m_regions) maxIndex = std::max(maxIndex, r.m_rpmColourArgumentIndex);
    for (int g = 0; g <= maxIndex; ++g) {
        std::vector<tagRegionOfInterest*> payloads;
        for (const QtxImgROI& r : m_regions) {
            const VLRect& rect = r.GetRect();
            // Both sides must reach 8: an 8 by 8 region is recorded, a 7 by 100 one is not.
            if (r.m_rpmColourArgumentIndex != g || rect.width < 8 || rect.height < 8) continue;
            tagRegionOfInterest* roi = new tagRegionOfInterest;
            roi->roiId = r.m_roiId;
            roi->point.x = rect.x;
            roi->point.y = rect.y;
            roi->width = rect.width;
            roi->height = rect.height;
            payloads.push_back(roi);
        }
        if (payloads.empty()) continue;
        tagIntermediateResult* record = NewIntermediateResult();
        ResetLocationInfo(record);
        SetIdentityRotation(record);
        record->resultType = IRT_PREDETECTED_REGION;
        record->dataType = IMRDT_REGIONOFINTEREST;
        // The record takes over the raw region pointers. The vector frees only its own array when
        // it goes out of scope, so the regions stay alive for the record.
        record->results = new void*[payloads.size()];
        for (size_t i = 0; i < payloads.size(); ++i) record->results[i] = payloads[i];
        record->resultsCount = static_cast<int32_t>(payloads.size());
        SavePredetectionRecord(record, g);
    }
}

// A group's position in the list becomes its colour argument index, so empty groups are skipped
// without renumbering the later ones.
void QTXImage::SaveQuadrilateralRecords(const PredetectedQuadGroups& groups) {
    for (size_t l = 0; l < groups.size(); ++l) {
        if (groups[l].empty()) continue;
        tagIntermediateResult* record = NewIntermediateResult();
        ResetLocationInfo(record);
        SetIdentityRotation(record);
        record->resultType = IRT_PREDETECTED_QUADRILATERAL;
        record->dataType = IMRDT_QUADRILATERAL;
        record->results = new void*[groups[l].size()];
        record->resultsCount = 0;
        for (const PredetectedQuad& q : groups[l]) {
            tagQuadrilateral* quad = new tagQuadrilateral;
            for (int i = 0; i < 4; ++i) {
                // Corners are scaled up by m_scale: with a scale of 2, a corner at 50 is recorded
                // at 100.
                quad->points[i].x = q.corners[i].x * m_scale;
                quad->points[i].y = q.corners[i].y * m_scale;
            }
            record->results[record->resultsCount++] = quad;
        }
        SavePredetectionRecord(record, static_cast<int32_t>(l));
    }
}

}  // namespace qtx
}  // namespace velorin
