/*
 * Narrows the format families of one located quadrilateral in place. Classify first rejects shapes
 * that cannot be a code, then walks the families in a fixed order, creating a classifier for each
 * one still in play, letting it compute its features and then write its verdict into the shared
 * area. Because the verdicts land in that area, an earlier family can decide whether a later one
 * runs at all. The classifiers stay held until the next Classify, so their results can be looked
 * up by family.
 */
#include "classify/BarcodeFormatClassifier.h"

#include <deque>

#include "classify/AztecCodeClassifier.h"
#include "classify/DataBarClassifier.h"
#include "classify/DataMatrixClassifier.h"
#include "classify/OneDBarcodeClassifier.h"
#include "classify/PDF417Classifier.h"
#include "classify/QRCodeClassifier.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Null without a region. The copy is used only when asked for and when both its flag and its
// pointer are set; otherwise the region's own image is returned.
const VLMatrix* RegionBinaryImage(const QtxImgROI* region, bool preferOverride) {
    if (!region) return nullptr;
    if (preferOverride && region->m_binaryImageCopied && region->m_binaryImageCopy)
        return region->m_binaryImageCopy.Get();
    return region->m_binaryImage.Get();
}

// Consecutive edges a and b run parallel (or one has no length).
bool EdgesParallel(const VL_Quad& q, int a, int b) {
    const VL_LineSegmentEnhanced& ea = q.edges[a];
    const VL_LineSegmentEnhanced& eb = q.edges[b];
    const int64_t ax = static_cast<int64_t>(ea.end.x) - ea.start.x, ay = static_cast<int64_t>(ea.end.y) - ea.start.y;
    const int64_t bx = static_cast<int64_t>(eb.end.x) - eb.start.x, by = static_cast<int64_t>(eb.end.y) - eb.start.y;
    // Cross product of the two directions compared with zero, in 64 bits so that the products of
    // int differences stay exact. Edges (10,0) and (0,10) give 100 against 0, not parallel; a
    // zero-length edge gives 0 on both sides and counts as parallel.
    return ax * by == bx * ay;
}

}  // namespace

// ---------------------------------------------------------------------------

SingleFormatClassifier::SingleFormatClassifier(QtxImgROI* roi, const QTX_CodeArea* source,
                                               CImageParameters* params)
    : region(roi),
      binaryImage(RegionBinaryImage(roi, true)),
      area(source ? source->imageWidth : 0, source ? source->imageHeight : 0),
      imageParameters(params) {
    if (source) area = *source;
}

SingleFormatClassifier* CreateSingleFormatClassifier(int32_t family, QtxImgROI* region, QTX_CodeArea* area,
                                                     CImageParameters* imageParameters) {
    // Matches a single family bit exactly: a mask with two bits set falls to the default and
    // yields null.
    switch (family) {
        case LFG_ONED:
            return new OneDBarcodeClassifier(region, area, imageParameters);
        case LFG_DATAMATRIX:
            return new DataMatrixClassifier(region, area, imageParameters);
        case LFG_QR:
            return new QRCodeClassifier(region, area, imageParameters);
        case LFG_AZTEC:
            return new AztecCodeClassifier(region, area);
        case LFG_PDF417:
            return new PDF417Classifier(region, area, imageParameters);
        case LFG_GS1_DATABAR:
            return new DataBarClassifier(region, area, imageParameters);
        default:
            return nullptr;
    }
}

// Walks outward breadth first from the seed over 8-connected pixels of its value, and gives up as
// soon as a pixel or a ring branches too much. On a one-pixel horizontal line the seed finds 2
// neighbours and each later pixel finds 1, so ring 3 is reached and the result is true; inside a
// solid area the seed's sixth neighbour ends it with false.
bool IsThinPixelCluster(const VLMatrix& image, const VLPoint_<int>& seed) {
    if (image.IsEmpty() || !image.IsInside(seed.x, seed.y)) return false;
    struct Entry {
        int x, y, level;
    };
    static const int kDx[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    static const int kDy[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
    const uint8_t v = image.Ptr<uint8_t>(seed.y)[seed.x];
    bool visited[7][7] = {};
    visited[3][3] = true;
    int levelCounts[3] = {0, 0, 0};
    // At most 1 + 5 + 2 * 4 * 3 pixels ever enter the queue: a fixed buffer.
    Entry queue[64];
    size_t head = 0, tail = 0;
    queue[tail++] = {seed.x, seed.y, 0};
    while (head < tail) {
        const Entry e = queue[head];
        // The queue is in ring order, so a ring 3 pixel at its head means rings 0 to 2 were all
        // expanded within their limits.
        if (e.level > 2) return true;
        ++head;
        const int allowance = e.level == 0 ? 5 : 2;
        int found = 0;
        for (int k = 0; k < 8; ++k) {
            const int x = e.x + kDx[k], y = e.y + kDy[k];
            // Grid position relative to the seed, which sits at [3][3]; three steps in any
            // direction still fit the 7x7 grid.
            const int gx = x - seed.x + 3, gy = y - seed.y + 3;
            if (gx < 0 || gx > 6 || gy < 0 || gy > 6) continue;
            if (visited[gy][gx]) continue;
            if (!image.IsInside(x, y)) {
                visited[gy][gx] = true;
                continue;
            }
            if (image.Ptr<uint8_t>(y)[x] != v) continue;
            if (tail >= sizeof(queue) / sizeof(queue[0])) return false;
            queue[tail++] = {x, y, e.level + 1};
            visited[gy][gx] = true;
            if (found >= allowance) return false;
            ++found;
        }
        if (found > 0) {
            // Three pixels of a ring may have new neighbours; a fourth means the cluster spreads.
            if (levelCounts[e.level] > 2) return false;
            ++levelCounts[e.level];
        }
    }
    // The cluster ended before ring 3, as with an isolated pixel.
    return true;
}

// ---------------------------------------------------------------------------

const int32_t BarcodeFormatClassifier::kFamilyOrder[kFamilyCount] = {LFG_ONED,  LFG_PDF417, LFG_DATAMATRIX,
                                                                     LFG_AZTEC, LFG_QR,     LFG_GS1_DATABAR};

BarcodeFormatClassifier::BarcodeFormatClassifier(QtxImgROI* roi, QTX_CodeArea* area, CImageParameters* params)
    : region(roi), binaryImage(RegionBinaryImage(roi, false)), codeArea(area), imageParameters(params) {}

SingleFormatClassifier* BarcodeFormatClassifier::GetClassifier(int32_t family) const {
    for (int i = 0; i < kFamilyCount; ++i)
        if (kFamilyOrder[i] == family) return classifiers[i].Get();
    return nullptr;
}

void BarcodeFormatClassifier::Classify(const BarcodeFormatContainer& requested) {
    // Dropped before any early return, so GetClassifier cannot hand out results of a previous run.
    for (VLRef<SingleFormatClassifier>& c : classifiers) c.Reset();
    if (!codeArea) return;
    QTX_CodeArea& a = *codeArea;

    const bool convex = a.IsConvex();
    const float L0 = a.edges[0].GetLength(), L1 = a.edges[1].GetLength();
    const float L2 = a.edges[2].GetLength(), L3 = a.edges[3].GetLength();
    // Opposite edges may differ by a factor of two at most: 100 against 200 passes, 100 against
    // 201 does not.
    const bool distorted = L2 > 2.0f * L0 || L0 > 2.0f * L2 || L1 > 2.0f * L3 || L3 > 2.0f * L1;
    const bool parallel =
        EdgesParallel(a, 0, 1) || EdgesParallel(a, 1, 2) || EdgesParallel(a, 2, 3) || EdgesParallel(a, 3, 0);
    if (parallel || distorted || !convex) {
        a.formatContainer.locatedFormatGroup = 0;
        return;
    }

    for (int i = 0; i < kFamilyCount; ++i) {
        const int32_t f = kFamilyOrder[i];
        // The area's bits are read afresh on each pass, so a family whose bit an earlier verdict
        // cleared is skipped here.
        if (!(requested.locatedFormatGroup & f) || !(a.formatContainer.locatedFormatGroup & f)) continue;
        classifiers[i] = CreateSingleFormatClassifier(f, region, codeArea, imageParameters);
        // A family without a classifier keeps its bit for later stages to judge.
        if (!classifiers[i]) continue;
        classifiers[i]->ComputeFeatures();
        // The returned flag is not needed, since the verdict itself is written into the area.
        classifiers[i]->ApplyVerdict(a);
    }
}

}  // namespace qtx
}  // namespace velorin
