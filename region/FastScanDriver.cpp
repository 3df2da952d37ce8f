// The one-dimensional fast-scan localisation mode: the fast-scan locator proposes linear-code
// candidates from scan lines of the grey image (and of the image turned by 90 degrees); each one is
// decoded from the locator's own scan runs, weak results go through the full decode stage, and
// good candidates left undecoded are tried once more at the end of the pass.
#include <algorithm>
#include <cmath>

#include "contour/QuadWarp.h"
#include "core/VLLogger.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/LineDecodeHooks.h"
#include "imaging/GeometricTransforms.h"
#include "region/DirectScanDriver.h"
#include "region/FastScanDriver.h"
#include "region/QtxImgROI.h"
#include "scan/FastScanLocator.h"

namespace velorin {
namespace qtx {

namespace {

// Runs up to two passes over the preprocessed grey image, one in its own frame and one in a frame
// turned by 90 degrees. In a pass, a first loop takes candidates from the locator, decodes their
// runs, labels them and appends code area units to m_codeAreaUnits, with or without a result. A
// second loop retries undecoded candidates on a quadrilateral rebuilt from the measured slope.
// Candidate corners stay in the scan frame throughout, and the driver's lambdas turn, rotate and
// scale copies on the way out. The small functions ahead of the driver hold its angle and
// confidence rules.
constexpr int64_t kScanLineFormats = 0x33FFFF;  // the 1D and GS1 DataBar formats
// Scan-line results below this confidence have to be confirmed by the full decode stage.
constexpr int kWeakScanConfidence = 56;

// The second remainder is needed because % keeps the sign of a negative operand: -90 gives -90,
// then 270.
int Mod360(int a) { return ((a % 360) + 360) % 360; }

// Edge i runs from corner i to corner i + 1, and edge 3 closes the shape back to corner 0.
VLPoint_<int> EdgeMid(const VLPoint_<int> c[4], int edge) {
    const VLPoint_<int>& a = c[edge];
    const VLPoint_<int>& b = c[(edge + 1) % 4];
    return VLPoint_<int>((a.x + b.x) / 2, (a.y + b.y) / 2);
}

int SegmentAngle(const VLPoint_<int>& a, const VLPoint_<int>& b) { return DirectionAngleOf(b.x - a.x, b.y - a.y); }

// The turned pass maps (x, y) to (y, columns - 1 - x); Unturn goes back.
VLPoint_<int> Turn(const VLPoint_<int>& p, int columns) { return VLPoint_<int>(p.y, columns - 1 - p.x); }
// Both directions take the width of the unturned image. With 100 columns, (10, 20) turns to (20,
// 89), and 100 - 1 - 89 brings back x = 10.
VLPoint_<int> Unturn(const VLPoint_<int>& p, int columns) { return VLPoint_<int>(columns - 1 - p.y, p.x); }

}  // namespace

FastScanAreaAngles MeasureFastScanArea(const VLPoint_<int> c[4]) {
    FastScanAreaAngles a;
    a.H = Mod360(SegmentAngle(EdgeMid(c, 3), EdgeMid(c, 1)));
    a.V = Mod360(SegmentAngle(EdgeMid(c, 2), EdgeMid(c, 0)));
    // The sides are taken in corner order, so a parallel pair shows up as opposite directions: e1
    // = 90 and e3 = 270 give -180 + 180 = 0. A deviation of up to 4 degrees is accepted.
    const int e1 = Mod360(SegmentAngle(c[1], c[2])), e3 = Mod360(SegmentAngle(c[3], c[0]));
    a.antiparallel = std::abs((e1 - e3) + 180) <= 4;
    // At right angles V + 90 coincides with H. The difference is not wrapped, so values near 360
    // mean a small angle too: 358 against 1 gives 357, which is not skewed.
    const int skew = std::abs(Mod360(a.V + 90) - a.H);
    a.skewed = skew >= 5 && skew <= 355;
    return a;
}

// Nearly level angles, below 6 or from 355 to 360, snap to exactly 90. Others are turned and
// wrapped, so 300 becomes 30.
int FastScanVerticalAngle(int angle) {
    if (angle < 6 || (angle >= 355 && angle <= 360)) return 90;
    return Mod360(angle + 90);
}

int FastScanReadingAngle(const zxing::Result& result) {
    const zxing::ResultPointList& points = result.GetResultPoints();
    // Without four corner points there is no quadrilateral to measure and the angle is 0. A null
    // point among the four counts as (0, 0).
    if (points.size() < 4) return 0;
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = points[static_cast<size_t>(i)]
                   ? VLPoint_<int>(static_cast<int>(points[static_cast<size_t>(i)]->GetX()),
                                   static_cast<int>(points[static_cast<size_t>(i)]->GetY()))
                   : VLPoint_<int>(0, 0);
    return MeasureFastScanArea(c).H;
}

// The two arrays must not be the same: in the reversed case out[0] is written before in[0] is read
// for out[2].
void FastScanResultCornerOrder(bool reversed, const VLPoint_<int> in[4], VLPoint_<int> out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = in[reversed ? (i + 2) % 4 : i];
}

// A scan confidence of 55 survives a full decode of 24, since 54 < 55, but gives way to one of 25.
bool KeepScanResult(int scanConfidence, int fallbackConfidence) { return fallbackConfidence + 30 < scanConfidence; }

// The verdict is the area's evidenceMode. The driver sets it to 2 when the decoder matched too
// small a share of the runs, and such areas get no second try.
bool IsFastScanRetryCandidate(float confidence, int threshold, int verdict) {
    return confidence > static_cast<float>(threshold) && verdict != 2;
}

// A scanDirection of 1 runs only the turned pass and 2 only the unturned one, while other values
// run both. The image must be a non-empty 8-bit single-channel matrix, otherwise the call returns
// without adding units. Results go out through m_codeAreaUnits.
void QtxImgROI::ReadBarcodeByFastScan(int scanStride, const BinarizationModeEntry& binarization, int scanDirection,
                                      int confidenceThreshold) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarcodeByFastScan");
    const int32_t startTime = GetProcessCpuTimeMs();
    logger.Log(9, "8.10");
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (!params || !m_preprocessedImage || m_preprocessedImage->IsEmpty() ||
        m_preprocessedImage->Type() != CV_8UC1) {
        logger.LogFuncEnd(1, "ReadBarcodeByFastScan", GetProcessCpuTimeMs() - startTime);
        return;
    }
    const int columns = m_preprocessedImage->Cols(), rows = m_preprocessedImage->Rows();
    // Region coordinates times this factor give the caller's coordinates. The lower bound of 1
    // also keeps the divisions below away from zero.
    const int scale = std::max(m_scale, 1);
    // Declared outside the pass loop, so a switch to fallback mode in the first pass also holds
    // for the locator of the second.
    bool fallbackSwitch = false;
    bool stopped = false;

    for (int pass = 0; pass < 2 && !stopped; ++pass) {
        const bool vertical = pass == 1;
        if (vertical && scanDirection == 2) break;
        if (!vertical && scanDirection == 1) continue;
        // The turned pass is skipped if the first one already satisfied the stop check. With
        // scanDirection 1 no first pass has run, so there is nothing to check.
        if (vertical && scanDirection != 1 &&
            (VLContourImgBase::IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, run, true, false)))
            break;
        VLRef<VLMatrix> scanned = m_preprocessedImage;
        // The turned frame swaps the dimensions, which fits Turn: its second coordinate, columns -
        // 1 - x, stays below columns.
        if (vertical) scanned = VLRef<VLMatrix>(new VLMatrix(columns, rows, CV_8UC1));
        auto toRegion = [&](const VLPoint_<int>& p) { return vertical ? Unturn(p, columns) : p; };

        CodeAreaDecoder decoder(this, false, params, "FastScan", m_regionName);
        FastScanLocator locator(this, binarization, scanStride, m_preprocessedImage, vertical);
        if (fallbackSwitch) locator.fallbackMode = true;

        // Reliable results found so far, including those of the first pass, are masked before the
        // search starts. Their points are in the caller's scale, so (200, 100) at scale 2 becomes
        // (100, 50), and in the turned pass they are turned as well.
        for (const VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits) {
            zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
            if (!result || !IsResultReliable(result) || result->GetResultPoints().size() < 4) continue;
            VLPoint_<int> c[4];
            for (int i = 0; i < 4; ++i) {
                const VLRef<zxing::ResultPoint>& p = result->GetResultPoints()[static_cast<size_t>(i)];
                c[i] = p ? VLPoint_<int>(static_cast<int>(p->GetX() / static_cast<float>(scale)),
                                         static_cast<int>(p->GetY() / static_cast<float>(scale)))
                         : VLPoint_<int>(0, 0);
                if (vertical) c[i] = Turn(c[i], columns);
            }
            locator.MaskDecodedArea(c);
        }

        // The area handed to the region: the locator's corners brought back from the scan frame.
        auto regionArea = [&](const QTX_CodeArea& area) {
            // Works on a clone because the locator and the second phase still need the original
            // corners in the scan frame.
            VLRef<QTX_CodeArea> copy = area.Clone();
            if (vertical) {
                VLPoint_<int> c[4];
                for (int i = 0; i < 4; ++i) c[i] = toRegion(area.corners[i]);
                copy->SetCorners(c);
                // INT32_MIN stands for an angle that was not set and is treated as 0, which yields
                // 90.
                copy->angle = FastScanVerticalAngle(area.angle == INT32_MIN ? 0 : area.angle);
            }
            return copy;
        };
        // Corners in the caller's image on the result (through the region's rotation when it has
        // one, then its scale), module size scaled, reading angle set.
        auto placeResult = [&](VLRef<zxing::Result>& result, const QTX_CodeArea& area) {
            // Expects the area in the scan frame and turns it back itself, so it must not be given
            // the output of regionArea.
            VLPoint_<int> c[4], ordered[4];
            for (int i = 0; i < 4; ++i) c[i] = toRegion(area.corners[i]);
            FastScanResultCornerOrder(result->IsReversed(), c, ordered);
            SetResultCornerPoints(*result, ordered);
            if (m_rotationMatrix && !m_rotationMatrix->IsEmpty()) {
                // The inverse is computed on first use and kept in the region for later results.
                if (!m_inverseRotationMatrix) InvertAffineToHomography(&m_inverseRotationMatrix, m_rotationMatrix.Get());
                TransformResultPoints(result, m_inverseRotationMatrix.Get(), 0);
            }
            // Scaling follows the rotation because the matrix applies to region coordinates. The
            // angle comes last since it is measured on the final points.
            if (scale != 1) ScaleResult(*result, scale);
            result->SetAngle(FastScanReadingAngle(*result));
        };
        // The clone of an area turned back onto its bars when its sides lean against them.
        auto skewCorrected = [&](const QTX_CodeArea& area, float slope) {
            VLRef<QTX_CodeArea> clone = area.Clone();
            const FastScanAreaAngles a = MeasureFastScanArea(clone->corners);
            if (std::fabs(slope) >= 0.2f && a.skewed && a.antiparallel) {
                const VLPoint_<int> centre((clone->corners[0].x + clone->corners[1].x + clone->corners[2].x +
                                            clone->corners[3].x) / 4,
                                           (clone->corners[0].y + clone->corners[1].y + clone->corners[2].y +
                                            clone->corners[3].y) / 4);
                // Turns sides 0 and 2 about the centre by the gap between V + 90 and H. With V =
                // 250 and H = 0 this is 340, the same turn as -20. Without enough slope or skew
                // the clone is returned unturned.
                const int d = Mod360(a.V + 90) - a.H;
                clone->edges[0].RotateAroundPoint(centre, d);
                clone->edges[2].RotateAroundPoint(centre, d);
                clone->Refresh();
            }
            return clone;
        };

        // processed and decoded run in parallel: whatever is appended to one must be appended to
        // the other, because the second phase uses one index for both.
        std::vector<FastScanCandidate> processed;
        std::vector<char> decoded;
        std::vector<FastScanSeed> seeds;
        std::vector<ProbeLineRun> lineRuns[3];
        int seedIndex = 0, counter = 0;
        bool more = true;
        auto fallbackTest = [&](float widthEstimate) {
            if (!fallbackSwitch && locator.lowCoverageCount > 2) {
                locator.fallbackMode = true;
                // The window is twice the module width plus one, with the width taken as at least
                // 3: a width of 4 gives 9, and the minimum is 7. The switch happens once, when the
                // third low-coverage candidate has been counted.
                locator.fallbackWindow = static_cast<int>(std::max(widthEstimate, 3.0f) * 2 + 1);
                fallbackSwitch = true;
            }
        };

        while (more && !stopped) {
            // Covered and margin labels share the map; the pass ends before they could meet.
            if (counter >= kLastCoveredLabel) break;
            FastScanCandidate cand;
            const bool found = locator.LocateNext(*scanned, seeds, processed, cand, seedIndex, lineRuns, more);
            if (VLContourImgBase::IsNeedExiting(this)) {
                stopped = true;
                break;
            }
            fallbackTest(cand.moduleSize);
            // A miss does not end the loop by itself. LocateNext has to clear more for that, since
            // counter does not move here.
            if (!found || !cand.area) continue;
            QTX_CodeArea& area = *cand.area;
            const FastScanAreaAngles angles = MeasureFastScanArea(area.corners);
            // For a leaning area H follows the slanted outline, so the reading direction is
            // derived from the bars as V + 90 instead.
            area.angle = angles.antiparallel && std::fabs(cand.slope) >= 0.2f && area.moduleSize > 2 && angles.skewed
                             ? Mod360(angles.V + 90)
                             : angles.H;

            std::vector<std::vector<int>> widths;
            std::vector<int> sums;
            FastScanLocator::GetLineRunWidths(cand, widths, sums);
            const auto contexts = decoder.PrepareScanLineDecode(widths, kScanLineFormats);
            const int total = widths.empty() ? 0 : static_cast<int>(widths[0].size());
            std::vector<std::vector<ProbeLineRun>> runLists(cand.lineRuns, cand.lineRuns + 3);
            int best0 = 0, best1 = 0;
            VLRef<zxing::Result> result = decoder.DecodeScanLines(widths, runLists, contexts.first, 0, &best0);
            // The second context is tried only when the first gives no result, and the better of
            // both match counts measures the coverage.
            if (!result) result = decoder.DecodeScanLines(widths, runLists, contexts.second, 1, &best1);
            const int best = std::max(best0, best1);
            // With 8 of 30 runs the share is 0.27, so the area is marked as weak evidence and
            // counts towards the fallback switch. An empty run list is left out, which also avoids
            // a division by zero.
            if (total > 0 && static_cast<float>(best) / static_cast<float>(total) < 0.3f) {
                area.evidenceMode = 2;
                ++locator.lowCoverageCount;
            }
            fallbackTest(cand.moduleSize);

            // Low confidence or modules narrower than 2 pixels send the area through the full
            // decode. It gets the upright bounding box of the skew-corrected clone, not the
            // slanted outline.
            if (result && (result->GetConfidence() < kWeakScanConfidence || area.moduleSize < 2)) {
                VLRef<QTX_CodeArea> clone = skewCorrected(area, cand.slope);
                VLRect r;
                ComputePointsBoundingRect(clone->corners, 4, r);
                VLPoint_<int> box[4] = {VLPoint_<int>(r.x, r.y), VLPoint_<int>(r.x + r.width, r.y),
                                        VLPoint_<int>(r.x + r.width, r.y + r.height),
                                        VLPoint_<int>(r.x, r.y + r.height)};
                clone->formatContainer.locatedFormatGroup = 1;
                if (vertical) {
                    // Turning back moves the box's top-left corner to the top right, so edge 0 now
                    // runs down the right side, which matches the angle of 90.
                    for (VLPoint_<int>& p : box) p = toRegion(p);
                    clone->angle = 90;
                }
                clone->SetCorners(box);
                VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(clone, m_binarizationCount));
                zxing::ResultList results;
                decoder.TryDecodeLocation(results, m_undecodedResults, unit, 1, nullptr);
                zxing::Result* fallback = GetUnitResult(*unit);
                // If the full decode finds nothing, the weak scan result is dropped as well. If it
                // finds something, KeepScanResult chooses between the two.
                if (!fallback) result = VLRef<zxing::Result>();
                else if (!KeepScanResult(result->GetConfidence(), fallback->GetConfidence()))
                    result = VLRef<zxing::Result>(fallback);
            }
            if (result) result->barcodeFormat2 = 0;

            // The area is labelled whether or not it was decoded, and in the scan frame, so it
            // takes cand and not the region copy.
            locator.LabelCandidateArea(*scanned, cand, counter, false);
            if (result) placeResult(result, area);
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(regionArea(area), -1));
            if (result) unit->result = VLRef<VLObjectBase>(result.Get());
            m_codeAreaUnits.push_back(unit);
            if (VLContourImgBase::IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, run, false, false)) {
                stopped = true;
                break;
            }
            processed.push_back(cand);
            decoded.push_back(result ? 1 : 0);
        }
        if (stopped) break;

        // Second phase: good candidates that stayed undecoded, rebuilt along their bars.
        const size_t N = processed.size();
        for (size_t i = 0; i < N && !stopped; ++i) {
            if (counter >= kLastCoveredLabel) break;
            FastScanCandidate& cand = processed[i];
            if (decoded[i] || !cand.area ||
                !IsFastScanRetryCandidate(cand.confidence, confidenceThreshold, cand.area->evidenceMode))
                continue;
            if (locator.IsCoveredByLaterArea(cand, static_cast<int>(N), processed)) continue;
            VLRef<QTX_CodeArea> clone = skewCorrected(*cand.area, cand.slope);
            VLPoint_<int> q[4];
            // The quadrilateral is built and bounded in the scan frame. Only afterwards are its
            // corners turned back for the decoder.
            BuildSlopeAlignedQuad(clone->corners, cand.slope, scanned->Cols(), scanned->Rows(), q);
            clone->formatContainer.locatedFormatGroup = 33;
            if (vertical) {
                for (VLPoint_<int>& p : q) p = toRegion(p);
                clone->angle = FastScanVerticalAngle(clone->angle == INT32_MIN ? 0 : Mod360(clone->angle));
            }
            clone->SetCorners(q);
            VLRef<QTXCodeAreaUnit> probe(new QTXCodeAreaUnit(clone, m_binarizationCount));
            zxing::ResultList results;
            decoder.TryDecodeLocation(results, m_undecodedResults, probe, 1, nullptr);
            VLRef<zxing::Result> result(GetUnitResult(*probe));
            if (result) {
                result->barcodeFormat2 = 0;
                decoded[i] = 1;
                cand.consumed = true;
                locator.LabelCandidateArea(*scanned, cand, counter, true);
                // This push_back can reallocate the vector and leave cand dangling, which is why
                // the lines below go through processed[i] again.
                processed.push_back(cand);
                decoded.push_back(1);
                placeResult(result, *processed[i].area);
            }
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(regionArea(*processed[i].area), m_binarizationCount));
            if (result) unit->result = VLRef<VLObjectBase>(result.Get());
            m_codeAreaUnits.push_back(unit);
            if (VLContourImgBase::IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, run, false, false))
                stopped = true;
        }
    }
    if (!VLContourImgBase::IsNeedExiting(this)) logger.LogFuncEnd(1, "ReadBarcodeByFastScan", GetProcessCpuTimeMs() - startTime);
}

}  // namespace qtx
}  // namespace velorin
