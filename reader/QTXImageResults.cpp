// The result phase: judging, merging, filtering and mapping the results the regions found.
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

// Settles which of the found results survive and where their corners lie.
// FilterResultsAndCheckStop drops results that don't count and tells whether decoding can end,
// while RunResultPhase edits m_results in place. It first resolves overlapping pairs, then adds
// localised areas that no result covers, draws the debug image, and finally filters by format and
// maps corners to the input image. That order matters: the overlap tests and the drawing need
// corners in source image coordinates, which the last step overwrites.
bool QTXImage::FilterResultsAndCheckStop(zxing::ResultList& results, CImageParameters* params, CRunTimeParameter* run,
                                         bool atLeastOne) {
    // A raised stop flag ends the work before any filtering, so the list is returned as it was.
    if (run && run->stopFlag) return true;
    for (size_t i = 0; i < results.size();) {
        VLRef<zxing::Result> r = results[i];
        if (r && QtxImgROI::IsResultCounted(*r, params, run) == -1) {
            // Erasing moves the next result into slot i, so the index advances only when a result
            // is kept. Null entries are kept too.
            results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    return QtxImgROI::IsDecodingFinished(params, run, atLeastOne);
}

// Calls two places the same when the smaller quadrilateral lies within the larger one, or at least
// its centroid does. Lists without exactly four non-null points never count as duplicates.
bool QTXImage::IsResultPositionDuplicated(const zxing::ResultPointList& p, const zxing::ResultPointList& s) {
    if (p.size() != 4 || s.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!p[i] || !s[i]) return false;
    VLPoint_<int> a[4], b[4];
    QuadCorners(p, a);
    QuadCorners(s, b);
    auto sizeOf = [](const VLPoint_<int>* q) {
        const double l0 = std::hypot(double(q[1].x - q[0].x), double(q[1].y - q[0].y));
        const double l1 = std::hypot(double(q[2].x - q[1].x), double(q[2].y - q[1].y));
        // Size is the product of two adjacent sides: corners (0,0), (30,0), (30,40) give 30 * 40 =
        // 1200. It only ranks the two shapes, and on a tie the first stays the larger.
        return static_cast<int64_t>(l0 * l1);
    };
    const VLPoint_<int>* larger = a;
    const VLPoint_<int>* smaller = b;
    if (sizeOf(b) > sizeOf(a)) std::swap(larger, smaller);
    VL_Quad big(larger);
    bool allInside = true;
    for (int i = 0; i < 4 && allInside; ++i)
        if (big.LocatePoint(smaller[i], 1) == 5) allInside = false;
    if (allInside) return true;
    const VLPoint_<int> centroid((smaller[0].x + smaller[1].x + smaller[2].x + smaller[3].x) / 4,
                                 (smaller[0].y + smaller[1].y + smaller[2].y + smaller[3].y) / 4);
    // The centroid must give exactly 4, which is stricter than the corner test above, where
    // anything but 5 passes.
    return big.LocatePoint(centroid, 1) == 4;
}

// Returns whichever result has the smaller area if all its corners fit in the other's slightly
// grown quadrilateral, otherwise null. It removes nothing itself; the pointer is one of the two
// arguments, and equal areas pick b.
zxing::Result* QTXImage::MergeDuplicatedResults(zxing::Result* a, zxing::Result* b) {
    if (!a || !b || !HasFourPoints(*a) || !HasFourPoints(*b)) return nullptr;
    VLPoint_<int> pa[4], pb[4];
    QuadCorners(a->GetResultPoints(), pa);
    QuadCorners(b->GetResultPoints(), pb);
    VL_Quad qa(pa), qb(pb);
    const bool aSmaller = qa.GetArea() < qb.GetArea();
    zxing::Result* candidate = aSmaller ? a : b;
    VL_Quad& other = aSmaller ? qb : qa;
    const VLPoint_<int>* cand = aSmaller ? pa : pb;
    // The margin is 5 percent of the shorter of two edges, but at least 2 pixels. Edges of 300 and
    // 110 give 5.5, cut to 5; a short edge of 30 gives 1.5, raised to 2.
    const double grown = 0.05 * std::min(other.edges[0].GetPixelSpan(), other.edges[1].GetPixelSpan());
    const int t = grown > 2.0 ? static_cast<int>(grown) : 2;
    other.Expand(t);
    other.Refresh();
    for (int i = 0; i < 4; ++i)
        if (other.LocatePoint(cand[i], 1) == 5) return nullptr;
    return candidate;
}

void QTXImage::RemoveFromResults(size_t index) { RemoveResultAt(m_results, m_run.Get(), index); }

// Entries of m_results are dereferenced unchecked throughout, so the list must hold no nulls when
// this is called.
void QTXImage::RunResultPhase() {
    VLLogger& logger = VLLogger::GetInstance();
    CImageParameters* params = m_template.Get();
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "before filter: result Count %d", static_cast<int>(m_results.size()));

    // Pairs whose quadrilaterals overlap.
    for (size_t i = 0; i + 1 < m_results.size();) {
        // Tells the outer loop that slot i already holds the next result. Advancing i then would
        // leave that result uncompared with those after it.
        bool removedA = false;
        for (size_t j = i + 1; j < m_results.size();) {
            zxing::Result& A = *m_results[i];
            zxing::Result& B = *m_results[j];
            bool duplicate = false;
            // A patch code is compared by its separate parts, and one part overlapping the other
            // result is enough.
            if (IsPatchCode(A)) {
                for (const zxing::ResultPointList& patch : A.partPointLists)
                    if (IsResultPositionDuplicated(patch, B.GetResultPoints())) { duplicate = true; break; }
            } else if (IsPatchCode(B)) {
                for (const zxing::ResultPointList& patch : B.partPointLists)
                    if (IsResultPositionDuplicated(patch, A.GetResultPoints())) { duplicate = true; break; }
            } else {
                duplicate = IsResultPositionDuplicated(A.GetResultPoints(), B.GetResultPoints()) || OnedReadsOverlap(A, B);
            }
            if (!duplicate) {
                ++j;
                continue;
            }
            if (IsLogEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "decode result postions duplicated");
            const uint32_t composite = 0x80000000u;
            if ((static_cast<uint32_t>(A.GetBarcodeFormat()) & composite) ||
                (static_cast<uint32_t>(B.GetBarcodeFormat()) & composite)) {
                // If either read has the composite bit and the smaller fits in the larger, the
                // smaller drops to confidence 0. This happens before the choice below, so the
                // confidence checks there already see the 0.
                if (zxing::Result* merged = MergeDuplicatedResults(&A, &B)) merged->SetConfidence(0);
            }
            bool removeA;
            const bool aPharma = (A.GetBarcodeFormat2() & 0xC) != 0, bPharma = (B.GetBarcodeFormat2() & 0xC) != 0;
            if (IsPatchCode(A) || IsPatchCode(B)) {
                // The patch gives way, but not to a Pharmacode: every patch's bars also read as a
                // one-track Pharmacode, which has no check, so there the Pharmacode is the wrong one.
                const bool otherIsPharmacode = IsPatchCode(A) ? bPharma : aPharma;
                // With A the patch and B an ordinary code, A goes; with B a Pharmacode, B goes.
                // With B the patch, A goes only if A is a Pharmacode.
                removeA = IsPatchCode(A) ? !otherIsPharmacode : otherIsPharmacode;
            } else if (aPharma != bPharma &&
                       (aPharma ? B : A).GetConfidence() >= MinimumConfidence(params, aPharma ? B : A)) {
                // Exactly one of the two is a Pharmacode here, and it yields only to a read that
                // reaches its own minimum confidence. A weaker rival falls through to the rules
                // below.
                removeA = aPharma;
            } else if ((A.GetBarcodeFormat2() == 4 && B.GetBarcodeFormat2() == 8 &&
                        B.GetConfidence() >= MinimumConfidence(params, B)) ||
                       (A.GetBarcodeFormat2() == 8 && B.GetBarcodeFormat2() == 4 &&
                        A.GetConfidence() >= MinimumConfidence(params, A))) {
                // Between formats 4 and 8 the read with 8 wins, provided its confidence suffices.
                // The comparison is on the whole value, so a read with further bits set doesn't
                // match this rule.
                removeA = A.GetBarcodeFormat2() == 4;
            } else if (const int settled = SettleDisagreeingOnedReads(params, A, B)) {
                if (settled == 3) {
                    // The higher index goes first. With i = 2 and j = 5, removing 2 first would
                    // shift the partner to 4 and the second call would hit the wrong result.
                    RemoveFromResults(j);
                    RemoveFromResults(i);
                    removedA = true;
                    break;
                }
                removeA = settled == 1;
            } else {
                // A tie removes A, so of two equal scores the later result in the list stays.
                removeA = !(Score(A) > Score(B));
            }
            if (removeA) {
                RemoveFromResults(i);
                removedA = true;
                break;
            }
            // j stays put, as the next result to compare has moved into its slot.
            RemoveFromResults(j);
        }
        if (!removedA) ++i;
    }

    // Localised-only areas.
    if (!m_localisedResults.empty()) {
        zxing::ResultList kept;
        for (VLRef<zxing::Result>& qRef : m_localisedResults) {
            zxing::Result& q = *qRef;
            const zxing::ResultPointList& qp = q.GetResultPoints();
            bool keep = true;
            bool skipCover = false;
            if (static_cast<uint32_t>(q.GetBarcodeFormat()) == 0x3007FFu && qp.size() >= 3) {
                // Only the second side being over five times the first counts: sides of 20 and 110
                // pass the limit of 100, and the area is then kept without the cover test.
                if (zxing::ResultPoint::Distance(*qp[1], *qp[2]) > 5.0f * zxing::ResultPoint::Distance(*qp[0], *qp[1])) {
                    skipCover = true;
                } else {
                    for (size_t k = 0; k < m_results.size();) {
                        zxing::Result& r = *m_results[k];
                        // Single-part patch codes on this area are removed from the decoded
                        // results, so they can't count as covering it in the test below.
                        if (IsPatchCode(r) && r.partPointLists.size() == 1 && IsResultPositionDuplicated(r.partPointLists[0], qp))
                            RemoveFromResults(k);
                        else
                            ++k;
                    }
                }
            }
            if (!skipCover && qp.size() == 4) {
                VLPoint_<int> qc[4];
                QuadCorners(qp, qc);
                VL_Quad Q(qc);
                const VLPoint_<int> cQ = Q.GetCenter();
                for (VLRef<zxing::Result>& rRef : m_results) {
                    if (!HasFourPoints(*rRef)) continue;
                    VLPoint_<int> rc[4];
                    QuadCorners(rRef->GetResultPoints(), rc);
                    VL_Quad R(rc);
                    // One result is enough to drop the area, either because the result's centre
                    // isn't outside the area or because the area's centre falls in the result.
                    if (Q.LocatePoint(R.GetCenter(), 1) != 5 || R.LocatePoint(cQ, 1) == 4) {
                        keep = false;
                        break;
                    }
                }
            }
            if (keep) kept.push_back(qRef);
        }
        // The surviving areas are compared among themselves in the same way, by position and score
        // alone; on equal scores the later one stays.
        for (size_t i = 0; i + 1 < kept.size();) {
            bool removedI = false;
            for (size_t j = i + 1; j < kept.size();) {
                if (!IsResultPositionDuplicated(kept[i]->GetResultPoints(), kept[j]->GetResultPoints())) {
                    ++j;
                    continue;
                }
                if (IsLogEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "decode result postions duplicated");
                if (Score(*kept[i]) > Score(*kept[j])) {
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
                } else {
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                    removedI = true;
                    break;
                }
            }
            if (!removedI) ++i;
        }
        // Appending only now keeps the areas out of the pair rules above, yet they still pass the
        // format filter and corner mapping below.
        m_results.insert(m_results.end(), kept.begin(), kept.end());
    }

    // Final debug image.
    if (IsLogEnabled(1, VLLogger::kModeDebugFiles) && m_sourceImage) {
        VLRef<VLMatrix> canvas;
        if (m_sourceImage->Channels() == 3) {
            // Drawing goes onto a clone, so the labels and outlines don't mark the source image
            // itself.
            canvas = VLMatrix::Clone(*m_sourceImage);
        } else {
            canvas = new VLMatrix();
            ConvertColor(m_sourceImage.Get(), canvas.Get(), 8);
        }
        for (VLRef<zxing::Result>& r : m_results) {
            if (!HasFourPoints(*r)) continue;
            VLPoint_<int> c[4];
            QuadCorners(r->GetResultPoints(), c);
            const bool localised = r->IsLocalizedOnly();
            for (int i = 0; i < 4; ++i) DrawIndexLabel(canvas.Get(), i, c[i], localised ? 255 : 0, localised ? 0 : 255, 0, 1.0f);
            DrawPolygon(canvas.Get(), c, 4, localised ? 255 : 0, localised ? 0 : 255, 0, false);
        }
        SaveDebugMatrix(canvas, 1, "FinalResult.png");
    }

    // Requested formats, then corners back into the input image.
    for (size_t i = 0; i < m_results.size();) {
        zxing::Result& r = *m_results[i];
        const uint32_t f1 = static_cast<uint32_t>(r.GetBarcodeFormat());
        const uint32_t f2 = static_cast<uint32_t>(r.GetBarcodeFormat2());
        bool remove;
        if (r.regionName.empty() && !m_regionDefinitionsInUse) {
            // Without regions only the first format value is checked, against the run's formats. A
            // value of 0x4 fails a mask of 0x3 and passes 0x6, while 0 always passes.
            remove = f1 != 0 && (f1 & m_runFormatIds) == 0;
        } else {
            // Both masks stay 0 when no definition has the result's region name, and a result with
            // any nonzero format is then removed.
            uint32_t mask1 = 0, mask2 = 0;
            // A lone definition applies to every result that gets here, whatever region name it
            // carries.
            if (m_regionDefinitions.size() == 1) {
                mask1 = static_cast<uint32_t>(m_regionDefinitions[0].GetBarcodeFormatIds());
                mask2 = static_cast<uint32_t>(m_regionDefinitions[0].GetBarcodeFormatIds_2());
            } else {
                for (const CRegionDefinition& d : m_regionDefinitions) {
                    if (d.GetName() != r.regionName) continue;
                    mask1 = static_cast<uint32_t>(d.GetBarcodeFormatIds());
                    mask2 = static_cast<uint32_t>(d.GetBarcodeFormatIds_2());
                    break;
                }
            }
            // Each format value must pass its own mask, so a match in the first doesn't make up
            // for a miss in the second.
            remove = (f1 != 0 && (f1 & mask1) == 0) || (f2 != 0 && (f2 & mask2) == 0);
        }
        if (remove) {
            RemoveFromResults(i);
            continue;
        }
        if (HasFourPoints(r)) {
            const float maxX = m_sourceImage ? static_cast<float>(m_sourceImage->Cols() - 1) : 0.0f;
            const float maxY = m_sourceImage ? static_cast<float>(m_sourceImage->Rows() - 1) : 0.0f;
            const bool sized = m_sourceImage && m_sourceImage->Cols() > 0 && m_sourceImage->Rows() > 0;
            for (VLRef<zxing::ResultPoint>& p : r.GetResultPoints()) {
                // Clamping comes before scaling because the limits are those of the source image.
                // With 100 columns and a shrink factor of 2, an x of 120 becomes 99 and then 198.
                float x = std::max(0.0f, p->GetX()), y = std::max(0.0f, p->GetY());
                if (sized) {
                    x = std::min(x, maxX);
                    y = std::min(y, maxY);
                }
                if (m_shrinkFactor >= 2) {
                    x *= m_shrinkFactor;
                    y *= m_shrinkFactor;
                }
                // The points are overwritten in place, so running this phase again on the same
                // results would multiply their corners a second time.
                p->SetX(x);
                p->SetY(y);
            }
        }
        ++i;
    }
}

}  // namespace qtx
}  // namespace velorin
