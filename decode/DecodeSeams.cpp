/*
 * Prepares warped areas for decoding and joins the area decoder to the DotCode and fast scan row
 * decoders. Straightening crops the unit's image, enlarges it, resamples it through a grid fit or
 * a module splitter, and then rewrites the unit in place. It moves between the located area, the
 * crop and the enlarged crop, so corners, module sizes and the back transform must be changed in
 * step. A fitted grid is kept in the unit under its base type, and ViewDeformGrid turns such an
 * object into a plain list of nodes. The DotCode and row decoders return their result to the
 * caller and leave no state here.
 */
#include "decode/DecodeSeams.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "databar/DataBarRowDecoders.h"
#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DeblurModeImages.h"
#include "deform/DMModuleSplitter.h"
#include "deform/QRModuleSplitter.h"
#include "deform/ResistDeformationDataMatrix.h"
#include "deform/ResistDeformationQRCode.h"
#include "imaging/GeometricTransforms.h"
#include "maxidot/DotCodeDeblur.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

int DeformUpscaleFactor(float u, int cols, int rows) {
    // Written as a negated range so that NaN also ends here, together with zero, negative sizes
    // and modules already 10 pixels or larger.
    if (!(u > 0 && u < 10)) return 1;
    // Rounded up so that the enlarged module has at least 10 pixels: u = 3 gives 4 and a module of
    // 12, u = 5 gives 2 and exactly 10.
    const int b = static_cast<int>(std::ceil(10.0f / u));
    // Doubling is accepted without the size test. From 3 up, a side that would pass 12,000 drops
    // the factor straight to 1 and not to a smaller one: 3,500 columns at factor 4 would be
    // 14,000. The products are 64-bit so they cannot overflow.
    if (b == 2) return 2;
    if (static_cast<int64_t>(cols) * b > 12000 || static_cast<int64_t>(rows) * b > 12000) return 1;
    return b;
}

// Works in four stages: crop, enlarge, resample, then commit to the unit. The image, scale and
// back transform are replaced only in the last stage, once a resampled image exists, but the
// corners of codeArea already move to the crop after the first.
void ApplyDeformationResistingMode(CodeAreaDecodeUnit& U, const DeformationResistingModeEntry& E) {
    const int m = E.Mode;
    if (m == kDrmSkip || m == kDrmGeneral || !U.pLocArea || !U.pImgAfterPrePro) return;
    const int group = U.pLocArea->formatContainer.locatedFormatGroup;
    if (group != 4 && group != 8) return;
    const QTX_CodeArea& A = U.codeArea;
    // An area whose four edges were all found is left alone in this mode.
    if (m == kDrmBroadWarp && A.IsEdgeFound(0) && A.IsEdgeFound(1) && A.IsEdgeFound(2) && A.IsEdgeFound(3)) return;

    VLRef<VLMatrix> T(new VLMatrix());
    T->Mat() = cv::Mat::eye(3, 3, CV_64F);
    VLRef<VLMatrix> C(new VLMatrix());
    // Five modules of margin in scaled pixels: a module of 3 at scale 2 gives 30.
    const int margin = static_cast<int>(U.iScale * U.pLocArea->moduleSize * 5.0f);
    if (!CropCodeAreaImage(U.pImgAfterPrePro.Get(), &U.codeArea, U.iScale, C.Get(), std::max(0, margin), 0, T.Get(),
                           nullptr, 1, false)) {
        // A failed crop is the one exit that marks the unit as failed. The other early returns
        // leave the flag untouched.
        U.bFailed = true;
        return;
    }
    VLPoint_<int> mapped[4];
    TransformPointsPerspective(U.pLocArea->corners, mapped, 4, T.Get());
    // From here codeArea is in crop coordinates, while pLocArea keeps the located corners until
    // the commit at the end. The records mapped through T further down rely on T leading from
    // located to crop coordinates.
    U.codeArea.SetCorners(mapped);
    U.codeArea.OnChanged();

    float u = U.iScale * U.codeArea.moduleSize;
    const int b = DeformUpscaleFactor(u, C->Cols(), C->Rows());
    // A direct decode of the splitter hands back no image: the unit then goes on with the crop.
    VLRef<VLMatrix> unscaled = C;
    if (b > 1) {
        // The enlargement writes back into C, so the copy must be taken first. Without it,
        // unscaled would refer to the enlarged image as well.
        unscaled = VLMatrix::Clone(*C);
        velorin::scale(C.Get(), C.Get(), 1, b, b);
        // Kept in step with the image: u is now the module size in enlarged pixels, which is what
        // the fits and splitters receive.
        u *= b;
    }
    // Saved now because codeArea is handed to the fit and the splitter. These corners are the
    // starting quad for the perspective step if no corners are reported.
    VLPoint_<int> cropCorners[4];
    for (int i = 0; i < 4; ++i) cropCorners[i] = U.codeArea.corners[i];

    bool success = false;
    int status = 0;
    // INT_MIN marks corners that were not reported. The later test looks at the first entry only,
    // so a path has to fill all four or none.
    VLPoint_<int> reported[4] = {VLPoint_<int>(INT_MIN, INT_MIN), VLPoint_<int>(INT_MIN, INT_MIN),
                                 VLPoint_<int>(INT_MIN, INT_MIN), VLPoint_<int>(INT_MIN, INT_MIN)};
    VLRef<VLMatrix> R;
    if (m == kDrmAuto || m == kDrmBroadWarp || m == kDrmDewrinkle) {
        const DeformationResistingModeEntry entry = E;
        if (group == 4) {
            VLRef<ResistDeformationDataMatrix> fit(
                new ResistDeformationDataMatrix(*C, U.codeArea, b, entry, U.pRegion, u, U.pImageParams));
            success = fit->ResampleGrid(U.codeArea, R, b, 10);
            // The mode left by the fit matters only if it failed: kDrmBroadWarp then sends the
            // area on to the module splitter.
            status = fit->mode;
            if (success) {
                // Holds the grid under its base type so that it outlives the local fit object. A
                // grid also tells the commit stage to leave out the perspective step.
                U.pDeformGrid = VLRef<VLObjectBase>(fit->grid.Get());
                for (int i = 0; i < 4; ++i) reported[i] = fit->gridCorners[i];
            }
        } else {
            // The finder records travel into the crop with the corners.
            QTX_CodeArea located = U.codeArea;
            for (CodeAreaSideRecord& r : located.cornerEvidence) {
                if (r.score < 0) continue;
                // Negated comparisons reject NaN as well as huge values, either of which would
                // make the conversion to int below undefined. Such a record is marked unused with
                // score -1, as the ones skipped above are.
                if (!(std::fabs(r.centreX) < 1e8f) || !(std::fabs(r.centreY) < 1e8f)) {
                    r.score = -1;
                    continue;
                }
                const VLPoint_<int> from(static_cast<int>(r.centreX), static_cast<int>(r.centreY));
                VLPoint_<int> centre, corners[4];
                TransformPointsPerspective(&from, &centre, 1, T.Get());
                TransformPointsPerspective(r.corners, corners, 4, T.Get());
                for (int k = 0; k < 4; ++k) r.corners[k] = corners[k];
                r.centreX = static_cast<float>(centre.x);
                r.centreY = static_cast<float>(centre.y);
                // Brought to the scale of the crop just as u was, but without the enlargement b,
                // which the fit receives as a separate argument.
                r.moduleSize *= static_cast<float>(U.iScale);
            }
            VLRef<ResistDeformationQRCode> fit(
                new ResistDeformationQRCode(*C, located, b, entry, U.pRegion, u, U.pImageParams));
            success = fit->ApplyToDecodeUnit(U.codeArea, R, b);
            status = fit->mode;
            if (success) {
                U.pDeformGrid = VLRef<VLObjectBase>(fit->grid.Get());
                for (int i = 0; i < 4; ++i) reported[i] = fit->gridCorners[i];
            }
        }
        // Clears the mode of a successful fit, so that the splitter does not run a second time
        // over an area already resampled.
        if (success) status = 0;
    }
    // Reached after a fit that failed with the broad warp mode, or directly for the local
    // reference mode, which skips the fit.
    if (status == kDrmBroadWarp || m == kDrmLocalReference) {
        VLRef<QTX_CodeArea> A = U.codeArea.Clone();
        VLPoint_<int> scaled[4];
        // C has been enlarged but codeArea has not, so the splitter gets a scaled clone: with b =
        // 4 a corner at (40, 25) becomes (160, 100). The module size and, for QR, the records are
        // multiplied likewise.
        for (int i = 0; i < 4; ++i) scaled[i] = VLPoint_<int>(A->corners[i].x * b, A->corners[i].y * b);
        A->SetCorners(scaled);
        if (group == 8) {
            for (CodeAreaSideRecord& record : A->cornerEvidence) {
                if (record.moduleSize < 0) continue;
                record.moduleSize *= b;
                record.centreX *= b;
                record.centreY *= b;
            }
        }
        A->moduleSize *= b;
        ReaderFormatMasks samplingRecord;
        VLRef<ModuleSplitter> splitter;
        if (group == 4)
            splitter = VLRef<ModuleSplitter>(new DMModuleSplitter(C, *A, &samplingRecord, U.pRegion, u, U.pImageParams));
        else
            splitter = VLRef<ModuleSplitter>(new QRModuleSplitter(C, *A, &samplingRecord, U.pRegion, u, U.pImageParams));
        VLRef<VLMatrix> split;
        if (splitter->Split(U.codeArea, split, b)) {
            const VLRef<zxing::Result>& decoded = splitter->result;
            if (decoded) {
                // The splitter may have decoded the symbol itself. Its result goes straight into
                // the unit, and the straightening still continues to the commit below.
                U.results.push_back(decoded);
                U.iBestConfidence = decoded->GetConfidence();
            }
            success = true;
            R = split ? split : unscaled;
            // A splitter leaves no node grid, so one from before must not remain. The empty
            // reference also selects the perspective step below.
            U.pDeformGrid.Reset();
            for (int i = 0; i < 4; ++i) reported[i] = splitter->sourceCorners[i];
        }
    }
    if (!success || !R) return;

    if (!U.pBackTransform) {
        U.pBackTransform = VLRef<VLMatrix>(new VLMatrix());
        U.pBackTransform->Mat() = cv::Mat::eye(3, 3, CV_64F);
    }
    if (U.iScale != 1) {
        // The scale moves into the back transform and iScale becomes 1. With scale 2 a factor of
        // 0.5 is folded in; leaving iScale at 2 would make later users such as DecodeCandidate
        // count it again.
        ComposeScale(U.pBackTransform.Get(), 1.0 / U.iScale, 1.0 / U.iScale);
        U.iScale = 1;
    }
    // Follows the scale step because the crop came after scaling. The perspective step, if there
    // is one, comes last in the same way.
    PreMultiply(U.pBackTransform.Get(), T.Get());
    if (!U.pDeformGrid) {
        VLPoint_<int> from[4];
        // Reported corners are in enlarged pixels and are brought back to the crop by whole-number
        // division: 163 with b = 4 gives 40.
        for (int i = 0; i < 4; ++i)
            from[i] = reported[0].x == INT_MIN ? cropCorners[i] : VLPoint_<int>(reported[i].x / b, reported[i].y / b);
        int a[8], z[8];
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = from[i].x;
            a[2 * i + 1] = from[i].y;
            z[2 * i] = U.codeArea.corners[i].x;
            z[2 * i + 1] = U.codeArea.corners[i].y;
        }
        VLRef<VLMatrix> P;
        // Relates the quad in the crop to the area's new corners. If no transform comes back, the
        // chain ends at the crop.
        GetPerspectiveTransformN(&P, a, z, 4);
        if (P) PreMultiply(U.pBackTransform.Get(), P.Get());
    }
    // Both image references now share one resampled image, and pLocArea is cloned from codeArea so
    // that corners and image agree again. DecodeCandidate passes bDeformed on to the QR deblur.
    U.pImgAfterPrePro = R;
    U.pStdImg = R;
    U.pLocArea = U.codeArea.Clone();
    U.bDeformed = true;
    U.iDeformUpscale = b;
    U.fDeformModuleSize = U.codeArea.moduleSize;
}

VLRef<zxing::Result> DeblurDecodeDotCodeArea(const VLRef<VLMatrix>& grey, const int box[4], CImageParameters* params,
                                             TaskFormatMasks& masks, QtxImgROI* region, float moduleSize,
                                             const VLRef<VLMatrix>& source, const VLMatrix* warp) {
    // box: top, bottom, left, right.
    const VLPoint_<int> quad[4] = {VLPoint_<int>(box[2], box[0]), VLPoint_<int>(box[3], box[0]),
                                   VLPoint_<int>(box[3], box[1]), VLPoint_<int>(box[2], box[1])};
    // The result is read straight after construction. A box of top 10, bottom 90, left 20, right
    // 120 becomes the quad (20, 10), (120, 10), (120, 90), (20, 90), clockwise on the image from
    // the top left.
    DeblurDotCode deblur(grey, quad, params, &masks, region, moduleSize);
    // Resampling softens a heavily blurred lattice further and an imperfect area's warp shears it.
    if (!deblur.result && source && warp) deblur.DecodePeriodicLatticeOnSource(source, *warp);
    return deblur.result;
}

// The first loop turns the run lists into widths and positions, the second tries the formats in
// the order given. Lists without a usable row end the call before any format is tried, including
// the DataBar ones.
VLRef<zxing::Result> DecodeFastScanRunLists(const FastScanDecodeContext& context,
                                            const std::vector<std::vector<ProbeLineRun>>& runLists,
                                            const std::vector<int32_t>& rowValues,
                                            const std::vector<int64_t>& formats, int flag, int, int* best) {
    if (!context.settings) return VLRef<zxing::Result>();
    std::vector<std::vector<int>> widths;
    std::vector<std::array<int, 4>> records;
    for (size_t j = 0; j < runLists.size(); ++j) {
        const std::vector<ProbeLineRun>& runs = runLists[j];
        // Rows start on a bar.
        const size_t from = !runs.empty() && runs.front().colour != 0 ? 1 : 0;
        // Drops a row that is empty or consists of a single light run. In other rows a leading
        // light run is cut: 12 light, then 3, 2, 4 leaves 3, 2, 4.
        if (runs.size() <= from) continue;
        std::vector<int> list;
        for (size_t i = from; i < runs.size(); ++i) list.push_back(runs[i].length);
        // j counts the original lists, including skipped ones, so that rowValues stays aligned.
        // Where it is too short, the row's own first run supplies y.
        const int y = j < rowValues.size() ? rowValues[j] : runs[from].firstY;
        // Start and end of the row on one horizontal line. Records and widths are pushed together,
        // so the same index means the same row in both.
        records.push_back({runs[from].firstX, y, runs.back().lastX, y});
        widths.push_back(std::move(list));
    }
    if (widths.empty()) return VLRef<zxing::Result>();
    const int64_t enabled = context.settings->GetBarcodeFormatIds();
    for (int64_t format : formats) {
        if ((format & (oned::kDataBarOmni | oned::kDataBarTruncated)) || format == oned::kDataBarExpanded) {
            if (!(format & enabled)) continue;
            // The DataBar symbols carry no quiet zone to cut away: their lines go as scanned.
            int count = 0;
            VLRef<zxing::Result> result = DecodeDataBarScanLines(format, context.stopContext, context.settings,
                                                                 runLists, flag != 0, &count);
            // The caller's value takes part in the maximum, so it must be set before the call. It
            // is raised even when the format gives no result.
            if (best) *best = std::max(*best, count);
            if (result) return result;
            continue;
        }
        // Code 39 is also tried when only its extended variant is enabled, since the list then
        // names the plain format while the settings lack its bit.
        const bool code39 = format == oned::kCode39 && (enabled & oned::kCode39Extended);
        if (!(format & enabled) && !code39) continue;
        // Each format gets a decoder of its own, so nothing selected for one carries over to the
        // next. A format without a fragment decoder is skipped.
        QTXOnedDecoder decoder(context.stopContext, context.settings);
        decoder.code39Extended = (enabled & oned::kCode39Extended) != 0;
        decoder.SelectFragmentDecoder(format, -1);
        if (!decoder.fragmentDecoder) continue;
        int counts[2] = {0, 0};
        VLRef<zxing::Result> result = decoder.DecodeWidthLists(widths, records, format, flag != 0, counts);
        if (best) *best = std::max(*best, counts[0]);
        if (result) return result;
    }
    return VLRef<zxing::Result>();
}

// A null object, one of another type or a grid without points yields a view of 0 rows and 0
// columns, which callers can take as no grid.
DeformGridView ViewDeformGrid(const VLRef<VLObjectBase>& object) {
    DeformGridView view;
    const GridPointPositionInfo* grid = dynamic_cast<const GridPointPositionInfo*>(object.Get());
    if (!grid || !grid->points || grid->rows <= 0 || grid->columns <= 0) return view;
    view.rows = grid->rows;
    view.cols = grid->columns;
    // Copies the nodes, so the view stays valid after the grid is gone. The point array must hold
    // at least rows times columns entries, 121 for a grid of 11 by 11.
    view.nodes.assign(grid->points->Data(), grid->points->Data() + static_cast<size_t>(grid->rows) * grid->columns);
    return view;
}
VLRef<VLMatrix> RegionOwnTransform(QtxImgROI* region) {
    // A turned region maps its binary image back through the inverse of its turn.
    if (!region || !region->m_rotationMatrix || region->m_rotationMatrix->IsEmpty()) return VLRef<VLMatrix>();
    // The turn only shows that the region was rotated; what is returned is its stored inverse. One
    // that is missing or not 3 by 3 counts as no transform.
    const VLRef<VLMatrix>& inverse = region->m_inverseRotationMatrix;
    if (!inverse || inverse->Rows() != 3 || inverse->Cols() != 3) return VLRef<VLMatrix>();
    return inverse;
}

}  // namespace qtx
}  // namespace velorin
