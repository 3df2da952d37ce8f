/*
 * Finds codes made of separate marks by sweeping a binary image repeatedly, first unaltered and
 * then through morphology with growing kernels. LocateStatisticMarks builds a locator and calls
 * Run, which searches the plain image and, if the result is weak, searches again with holes
 * filled. SearchCodeAreas drives the sweeps: LocateInWorkImage groups the marks by size and turns
 * dense blocks into candidate areas, then ChooseFollowUpAttempt accepts each area or proposes
 * another morphology. The sweeps share workImage, the contour arrays and markIndex, so a sweep
 * must finish before the next begins. Run finally merges the areas and fits them to the image.
 */
#include "scan/StatisticMarksLocator.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/PointBounds.h"
#include "imaging/Contours.h"
#include "imaging/PixelFilters.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kOpDilate = 0;
constexpr int kOpClose = 2;
constexpr int kOpNone = 3;

}  // namespace

// These limits match the accepted case of ChooseFollowUpAttempt, so a change to one set has to be
// made in the other too.
bool IsGoodMarksArea(const QTX_CodeArea& a) {
    return a.latticeScore >= 80 && a.sizeInMarks <= 100 && a.leftoverPercent <= 34;
}

// Only the first area is judged. Areas accepted during the sweeps already meet these limits, so a
// second pass follows an empty result, a weak fallback area, or weak output from the single sweep
// of mode 2.
bool NeedsFillHolesPass(const CodeAreaRefList& areas) {
    if (areas.empty() || !areas[0]) return true;
    const QTX_CodeArea& a = *areas[0];
    return a.latticeScore < 80 || a.sizeInMarks > 100 || a.leftoverPercent > 35;
}

// Every proposed kernel is at least u + 1, so a follow-up is never weaker than the sweep that
// prompted it. The retry flag is set only for scores of 80 or more that miss another limit; it
// keeps the search going even when other areas have been accepted.
FollowUp ChooseFollowUpAttempt(int score, int sizeInMarks, int leftover, int s, int currentOp, int u) {
    FollowUp f;
    // Dilating the light background with kernel u trims dark marks by u - 1, so s + u - 1 recovers
    // their side before dilation. A side of 9 measured after kernel 4 gives 12, hence i = 3 and h
    // = 6; grow then turns i into 5, because 3 does not exceed u, and leaves h at 6.
    const int i = (s + u - 1) >> 2, h = (s + u - 1) >> 1;
    auto grow = [u](int x) { return x > u ? x : u + 1; };
    f.attempt.score = score;
    if (sizeInMarks <= 100) {
        if (score < 80) {
            f.attempt.operation = kOpDilate;
            f.attempt.kernelSize = grow(i);
        } else if (leftover <= 34) {
            f.accepted = true;
        } else {
            f.retry = true;
            if (currentOp == kOpDilate) {
                f.attempt.operation = kOpClose;
                f.attempt.kernelSize = grow(i);
            } else if (currentOp == kOpClose) {
                f.attempt.operation = kOpClose;
                f.attempt.kernelSize = u + 1;
            } else {
                f.attempt.operation = kOpDilate;
                f.attempt.kernelSize = grow(h);
            }
        }
    } else {
        // An area over 100 marks across calls for stronger dilation. From the unaltered image with
        // s = 12, a score of 90 proposes kernel 6 and a score of 70 proposes the full 12.
        f.attempt.operation = kOpDilate;
        if (score >= 80) {
            f.retry = true;
            f.attempt.kernelSize = currentOp == kOpDilate ? std::max(u + 1, h) : std::max(u + 1, s >> 1);
        } else {
            f.attempt.kernelSize = currentOp == kOpDilate ? std::max(u + 1, s + u - 1) : std::max(u + 1, s);
        }
    }
    return f;
}

// A null binary image yields a 0 by 0 index here, and Run returns early on it.
QTXStatisticMarksLocator::QTXStatisticMarksLocator(const VLMatrix* binary, VLContourImgBase* region,
                                                   CImageParameters* params, int m)
    : binaryImage(binary), roi(region), imageParameters(params), contoursRebuilt(false), blockSerial(0), mode(m) {
    const int rows = binary ? binary->Rows() : 0, cols = binary ? binary->Cols() : 0;
    markIndex = new VLSpatialIndexOfMarkMatrix(rows, cols, 5);
}

QTXStatisticMarksLocator::~QTXStatisticMarksLocator() {}

bool QTXStatisticMarksLocator::Stop() const { return roi && VLContourImgBase::IsNeedExiting(roi); }

// The engine's numbering: dilating the light background parts touching dots at their necks.
VLRef<VLMatrix> QTXStatisticMarksLocator::Morphology(const VLMatrix* src, int operation, int size) const {
    VLRef<VLMatrix> out;
    ApplyMorphology(&out, src, operation, 0, size, size);
    return out;
}

// The inherited contour state is reset before the set is requested, so that sizes, depths and
// boxes all belong to the new image. contourDepths and contourBoxes stay parallel to the contour
// set.
void QTXStatisticMarksLocator::ExtractContours(const VLRef<VLMatrix>& image) {
    ClearContours();
    m_binaryImage = image;
    m_width = image ? image->Cols() : 0;
    m_height = image ? image->Rows() : 0;
    m_contoursFound = false;
    m_contourInfosSized = false;
    const std::vector<ContourPoints>& set = GetContourSet(true);
    GetContourInfos();
    const size_t n = set.size();
    contourDepths.assign(n, 0);
    contourBoxes.assign(n, VLRect{0, 0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
        ComputeContourDepth(static_cast<int>(i));
        contourDepths[i] = m_contourInfos.size() > i ? m_contourInfos[i].depth : 0;
        const ContourPoints& pts = set[i];
        // An empty contour keeps its zero box, since it has no points to bound.
        if (pts.empty()) continue;
        const PointBounds b = BoundsOfPoints(pts);
        // Both end pixels count: x from 3 to 7 gives a width of 5.
        contourBoxes[i] = VLRect{b.minX, b.minY, b.maxX - b.minX + 1, b.maxY - b.minY + 1};
    }
}

void QTXStatisticMarksLocator::Run(CodeAreaRefList& out) {
    out.clear();
    if (!binaryImage || binaryImage->IsEmpty() || binaryImage->Type() != 0 || markIndex->IsInvalid()) return;
    SearchCodeAreas(out, false);
    if (Stop()) return;
    if (NeedsFillHolesPass(out)) {
        // SearchCodeAreas empties out first, so the weak areas of the plain pass are replaced, not
        // extended.
        SearchCodeAreas(out, true);
        if (Stop()) return;
    }
    if (out.empty()) return;
    // The pitches are halved before merging and before the edge test below, so both work with the
    // halved values.
    if (mode == 3)
        for (VLRef<QTX_CodeArea>& a : out) {
            a->pitch1 /= 2;
            a->pitch2 /= 2;
        }
    MergeDuplicateAreas(out, blockSerial, mode);
    FitAreasToImage(out, binaryImage->Cols(), binaryImage->Rows());
    if (mode != 3 || Stop()) return;

    // A side whose nearest row of marks is ragged is not trusted without the grey refinement.
    for (VLRef<QTX_CodeArea>& a : out) {
        if (a->needsEdgeRefinement) continue;
        for (int j = 0; j < 4; ++j) {
            // Even sides are measured against pitch1 and odd sides against pitch2; marks closer
            // than 0.8 of that pitch count as the row nearest the side.
            const float p = static_cast<float>((j & 1) ? a->pitch2 : a->pitch1);
            VL_LineSegmentEnhanced edge(a->dpmCorners[j], a->dpmCorners[(j + 1) & 3]);
            std::vector<float> near;
            for (const VLPoint_<int>& m : a->marks) {
                const float d = std::fabs(edge.GetSignedDistance(m));
                if (d < 0.8f * p) near.push_back(d);
            }
            bool ragged = near.size() < 4;
            if (!ragged) {
                std::sort(near.begin(), near.end());
                // The row is ragged when its distances spread by more than a quarter of the
                // smallest. Distances from 10 to 12 pass, as 2 * 4 = 8 is below 10; from 10 to 13
                // they fail, as 3 * 4 = 12 exceeds it.
                ragged = (near.back() - near.front()) * 4.0f > near.front();
            }
            if (ragged) {
                a->needsEdgeRefinement = true;
                break;
            }
        }
    }
}

void QTXStatisticMarksLocator::SearchCodeAreas(CodeAreaRefList& out, bool fillHoles) {
    out.clear();
    // The sweeps overwrite accepted areas in workImage, so they work on a clone and leave
    // binaryImage unaltered.
    workImage = VLMatrix::Clone(*binaryImage);
    contoursRebuilt = false;
    // The plain pass of mode 2 is one sweep without morphology, and its areas go straight to out
    // without the acceptance test.
    if (mode == 2 && !fillHoles) {
        LocateInWorkImage(out, false);
        return;
    }
    if (fillHoles) {
        filledImage = VLMatrix::Clone(*workImage);
        ExtractContours(filledImage);
        // The contours stay those of the image before filling: the first sweep reuses them.
        const std::vector<ContourPoints>& set = GetContourSet(false);
        for (size_t c = 0; c < set.size(); ++c) {
            if (contourDepths[c] != 1) continue;
            std::vector<std::vector<cv::Point>> poly(1);
            poly[0].reserve(set[c].size());
            for (const VLPoint_<int>& p : set[c]) poly[0].emplace_back(p.x, p.y);
            cv::fillPoly(filledImage->Mat(), poly, cv::Scalar(0));
        }
    }
    if (Stop()) return;

    std::vector<MorphologyAttempt> attempts;
    // next is the index of the attempt to run: entries before it are done, those from it on are
    // pending. It is -1 until the unaltered image has been swept.
    int next = -1, failures = 0, bestScore = 0;
    VLRef<QTX_CodeArea> best;
    int currentOp = kOpNone, currentSize = 1, previousSize = 1;
    // Each morphology starts from this source rather than from the previous workImage, so the
    // effects of successive kernels do not add up.
    const VLMatrix* source = fillHoles ? filledImage.Get() : binaryImage;
    for (;;) {
        if (!attempts.empty()) {
            if (failures > 2 || next >= static_cast<int>(attempts.size())) break;
            // Only pending attempts are reordered, best score first; the stable sort keeps equal
            // scores in the order they were proposed.
            std::stable_sort(attempts.begin() + next, attempts.end(),
                             [](const MorphologyAttempt& a, const MorphologyAttempt& b) { return a.score > b.score; });
            currentOp = attempts[static_cast<size_t>(next)].operation;
            currentSize = attempts[static_cast<size_t>(next)].kernelSize;
            // A kernel past the image's size leaves nothing to find.
            if (currentSize > std::max(binaryImage->Rows(), binaryImage->Cols())) break;
            workImage = Morphology(source, currentOp, currentSize);
            if (!workImage) return;
            contoursRebuilt = true;
            if (Stop()) return;
        } else if (failures >= 3) {
            break;
        }
        const int W = workImage->Cols(), H = workImage->Rows();
        // Morphology builds a fresh workImage each time, so all areas accepted so far must be
        // painted over again or they would be found twice. The painted region is the upright
        // bounding box, clipped to the image, which for a tilted code is larger than the code.
        for (const VLRef<QTX_CodeArea>& a : out) {
            int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
            for (const VLPoint_<int>& c : a->dpmCorners) {
                x0 = std::min(x0, c.x);
                x1 = std::max(x1, c.x);
                y0 = std::min(y0, c.y);
                y1 = std::max(y1, c.y);
            }
            x0 = std::max(x0, 0);
            y0 = std::max(y0, 0);
            x1 = std::min(x1, W - 1);
            y1 = std::min(y1, H - 1);
            for (int y = y0; y <= y1; ++y) std::fill(workImage->Ptr<uint8_t>(y) + x0, workImage->Ptr<uint8_t>(y) + x1 + 1, 0);
        }
        if (Stop()) return;
        markIndex->Clear();
        CodeAreaRefList found;
        const int minMark = LocateInWorkImage(found, fillHoles);
        if (Stop()) return;
        if (found.empty()) {
            // An empty sweep of the unaltered image is not counted as a failure; the third failure
            // after it ends the search.
            if (next != -1) ++failures;
            ++next;
            // With no mark size known the kernel doubles. Otherwise it is the larger of the last
            // two kernels' sum and a quarter of the undilated mark side: after the first sweep a
            // minMark of 16 gives max(1 + 1, 16 >> 2) = 4.
            int size = minMark == INT_MAX ? 2 * currentSize
                                          : std::max(previousSize + currentSize, (currentSize + minMark - 1) >> 2);
            // Going past every dilation already listed keeps the new attempt from repeating one.
            for (const MorphologyAttempt& a : attempts)
                if (a.operation == kOpDilate) size = std::max(size, a.kernelSize + 1);
            MorphologyAttempt a;
            a.score = 0;
            a.operation = kOpDilate;
            a.kernelSize = size;
            attempts.push_back(a);
            previousSize = currentSize;
            continue;
        }
        ++next;
        bool retry = false;
        int sweepBest = 0;
        for (const VLRef<QTX_CodeArea>& a : found) {
            const int s = std::min(a->markSize[0], a->markSize[1]);
            sweepBest = std::max(sweepBest, a->latticeScore);
            if (a->latticeScore > bestScore) {
                best = a;
                bestScore = a->latticeScore;
            } else if (a->latticeScore == bestScore && best) {
                // On equal scores an oversized best yields to a smaller area; otherwise the area
                // with fewer leftovers wins.
                if (best->sizeInMarks > 100 ? a->sizeInMarks < best->sizeInMarks
                                            : a->leftoverPercent < best->leftoverPercent)
                    best = a;
            }
            const FollowUp f = ChooseFollowUpAttempt(a->latticeScore, a->sizeInMarks, a->leftoverPercent, s,
                                                     currentOp, currentSize);
            if (f.accepted) {
                // The area carries the unaltered binary image, not the morphed one it was found
                // in.
                a->image = new VLMatrix(*binaryImage);
                out.push_back(a);
                // Starting again from 0 keeps later, weaker sweeps for further codes from being
                // counted as failures against the score of an area already taken.
                bestScore = 0;
                continue;
            }
            retry = retry || f.retry;
            // Attempts already run stay in the list, so this check also stops a finished operation
            // and kernel from being tried again.
            const bool known = std::any_of(attempts.begin(), attempts.end(), [&](const MorphologyAttempt& x) {
                return x.operation == f.attempt.operation && x.kernelSize == f.attempt.kernelSize;
            });
            if (!known) attempts.push_back(f.attempt);
        }
        if (bestScore > sweepBest) ++failures;
        if (retry) continue;
        if (!out.empty()) break;
    }
    // The best rejected area is used only if nothing was accepted. The early returns above, on a
    // stop request or a failed morphology, bypass this fallback.
    if (out.empty()) AppendBestArea(out, best, binaryImage);
}

void AppendBestArea(CodeAreaRefList& out, const VLRef<QTX_CodeArea>& best, const VLMatrix* binaryImage) {
    if (!best || best->marks.size() < 15) return;
    if (binaryImage) best->image = new VLMatrix(*binaryImage);
    out.push_back(best);
}

// Modes 1 and 2 keep every candidate; the limits apply to mode 3 alone.
bool IsKeptCandidate(int mode, int quadArea, size_t markCount) {
    return mode != 3 || (quadArea >= 26 && markCount < 3000);
}

bool ShouldRegroupLeftovers(size_t count) { return count >= 129 && count <= 999; }

// Returns the smallest lower size bound among the groups, which SearchCodeAreas uses to choose the
// next kernel, or the value from DetectMarks when no group forms.
int QTXStatisticMarksLocator::LocateInWorkImage(CodeAreaRefList& found, bool fillHoles) {
    found.clear();
    // In the first sweep of the hole-filling pass the contours have already been extracted by
    // SearchCodeAreas, so they are kept.
    if (contoursRebuilt || !fillHoles) ExtractContours(workImage);
    groups.clear();
    markCentres.clear();
    groupMarks.clear();
    groupWidthHistograms.clear();
    groupHeightHistograms.clear();
    std::vector<int> markContours;
    const int smallest = DetectMarks(markContours);
    GroupMarksBySize(markContours, markCentres);
    if (groups.empty() || Stop()) return smallest;

    int result = INT_MAX;
    const int T = mode == 2 ? 50 : 20, L = mode == 3 ? 3000 : 1000;
    const int rows0 = markIndex->GetLevelRows(0), cols0 = markIndex->GetLevelCols(0);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const int g = static_cast<int>(gi);
        const MarkGroup& group = groups[gi];
        // Taken before the skips below, so groups that are too small or too scattered still
        // influence the next kernel.
        result = std::min({result, group.widthLow, group.heightLow});
        const size_t n = groupMarks[gi].size();
        if (n < 20) continue;
        // A very large group is searched only if its sizes are consistent. Bin b stands for size
        // low + b, and a deviation above half the mean rejects the group: equal numbers of sizes 2
        // and 10 have mean 6 and deviation 4, which exceeds 3.
        if (n > static_cast<size_t>(L)) {
            bool scattered = false;
            const std::vector<int>* hists[2] = {&groupWidthHistograms[gi], &groupHeightHistograms[gi]};
            const int lows[2] = {group.widthLow, group.heightLow};
            for (int k = 0; k < 2; ++k) {
                double sum = 0, sq = 0, cnt = 0;
                for (size_t b = 0; b < hists[k]->size(); ++b) {
                    const double v = lows[k] + static_cast<double>(b), c = (*hists[k])[b];
                    sum += v * c;
                    sq += v * v * c;
                    cnt += c;
                }
                if (cnt <= 0) continue;
                const double mean = sum / cnt, sd = std::sqrt(std::max(0.0, sq / cnt - mean * mean));
                if (sd > 0.5 * mean) scattered = true;
            }
            if (scattered) continue;
        }
        markIndex->ResetAndInsertMarks(groupMarks[gi]);
        if (Stop()) return result;
        // Handles one dense block per turn until no cell qualifies. The marks of a handled block
        // have to leave the index, or the same cell would be chosen again.
        for (;;) {
            SpatialIndexCellBox box{0, 0, 0, 0, 0};
            const int count = markIndex->FindDensestCell(T, box);
            if (count < 0) break;
            markIndex->ComputeDensities(count, box.level, 55);
            markIndex->GrowRegion(box, box.level);
            MarkBlock block;
            const int lv = box.level;
            block.level = 0;
            // A cell at level lv spans 1 << lv cells of level 0. At level 2, rows 1 to 2 become 4
            // to 11, cut to 10 if the grid has only 11 rows.
            block.firstRow = box.rowMin << lv;
            block.firstColumn = box.colMin << lv;
            block.lastRow = std::min((box.rowMax + 1) << lv, rows0) - 1;
            block.lastColumn = std::min((box.colMax + 1) << lv, cols0) - 1;
            const int pitch = EstimateMarkPitch(block, g);
            std::vector<int> blockMarks;
            CollectBlockMarks(block, blockMarks);
            // Marks in the cells bordering the block suggest that the code continues beyond it, so
            // its areas are flagged for edge refinement. Diagonal neighbours are not tested, and
            // the probes can reach index -1 or one past the grid.
            bool touching = false;
            for (int c = block.firstColumn; c <= block.lastColumn && !touching; ++c)
                touching = markIndex->GetDensity(0, block.firstRow - 1, c) > 0 ||
                           markIndex->GetDensity(0, block.lastRow + 1, c) > 0;
            for (int r = block.firstRow; r <= block.lastRow && !touching; ++r)
                touching = markIndex->GetDensity(0, r, block.firstColumn - 1) > 0 ||
                           markIndex->GetDensity(0, r, block.lastColumn + 1) > 0;
            const size_t before = found.size();
            // A block without a measurable spacing has no lattice to fit.
            if (pitch > 0 && pitch != INT_MAX) {
                BuildCandidateAreas(found, blockMarks, block, g, pitch);
            } else {
                for (int c = block.firstColumn; c <= block.lastColumn; ++c)
                    for (int r = block.firstRow; r <= block.lastRow; ++r) markIndex->RemoveCellMarks(r, c);
            }
            if (touching)
                for (size_t k = before; k < found.size(); ++k) found[k]->needsEdgeRefinement = true;
            ++blockSerial;
            if (Stop()) return result;
        }
    }
    return result;
}

void LocateStatisticMarks(const VLMatrix* binaryImage, VLContourImgBase* roi, CImageParameters* imageParameters,
                          CodeAreaRefList* out, int mode) {
    if (!out) return;
    out->clear();
    if (mode < 1 || mode > 3) return;
    QTXStatisticMarksLocator locator(binaryImage, roi, imageParameters, mode);
    locator.Run(*out);
    // Runs last so that SetCorners receives dpmCorners as merging and fitting left them.
    for (VLRef<QTX_CodeArea>& a : *out) a->SetCorners(a->dpmCorners);
}

void LocateStatisticMarksEntry(void* binaryImage, QtxImgROI* region, ModuleObjectRef imageParameters,
                               CodeAreaRefList* out, int mode) {
    // Parameters of another class become null here, which the locator accepts. The binaryImage
    // cast is unchecked, so callers must pass a VLMatrix pointer.
    CImageParameters* params = dynamic_cast<CImageParameters*>(imageParameters.Get());
    LocateStatisticMarks(static_cast<const VLMatrix*>(binaryImage), region, params, out, mode);
}

}  // namespace qtx
}  // namespace velorin
