/*
 * Turns a roughly located code area into one with fitted sides and a confirmed format group.
 * DetectBound limits the groups to those requested, prepares the edges, runs the small-step pass,
 * then adjusts by format features or, if that declines, by large steps. Each pass must leave a
 * well-formed convex area before the format is verified and the remaining sides are judged.
 * Classification may renumber the corners, so the lines and records kept per side have to turn
 * with them. Results are written into the shared area as the work proceeds, also when detection
 * fails.
 */
#include "classify/CodeAreaBoundDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "locate/BlurredFinderSearch.h"
#include "params/FormatParameters.h"
#include "pdf417/MicroPDF417Detector.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

namespace {

const int32_t kDataMatrixFormatId = 0x8000000;

float EdgeLength(const QTX_CodeArea& area, int k) { return area.edges[k].GetLength(); }

// Sides 2 and 3 solid (the L where the lines and connected-blocks modes put it), sides 0 and 1
// undecided: neither a track nor a contradicting pattern.
bool HasSolidLWithUndecidedTracks(const QTX_CodeArea& area) {
    const int undecided = 5;
    return area.sideBorders[2].type == 0 && area.sideBorders[3].type == 0 &&
           area.sideBorders[0].type == undecided && area.sideBorders[1].type == undecided;
}

}  // namespace

// The area must not be null: its edges are read and its side states and scores reset here. A null
// image gives a size of 0 x 0, which DetectBound refuses.
CodeAreaBoundDetector::CodeAreaBoundDetector(QTX_CodeArea* codeArea, const VLMatrix* binaryImage,
                                             CImageParameters* parameters, QtxImgROI* roi)
    : BdAdjusterBase(codeArea, binaryImage),
      area(codeArea),
      classifier(roi, codeArea, parameters),
      averageLength02(0),
      averageLength13(0),
      image(binaryImage),
      imageColumns(binaryImage ? binaryImage->Cols() : 0),
      imageRows(binaryImage ? binaryImage->Rows() : 0),
      outwardDirections{kSideTop, kSideRight, kSideBottom, kSideLeft},
      imageParameters(parameters),
      region(roi),
      candidateIndex{0, 0, 0, 0},
      stepSize{4, 4, 4, 4},
      minStep{4, 4, 4, 4},
      stepLimit(4),
      failCount(0),
      lastExtensionDistances{0, 0, 0, 0},
      sideAdjusted{0, 0, 0, 0},
      iterationCount(0),
      firstIterationDone(false) {
    // Integer means of the starting lengths, 201 / 2 giving 100. They are not updated as sides
    // move, and AlignDataMatrixClockSide derives its probing step from them.
    averageLength02 = RoundHalfAway(EdgeLength(*area, 0) + EdgeLength(*area, 2)) / 2;
    averageLength13 = RoundHalfAway(EdgeLength(*area, 1) + EdgeLength(*area, 3)) / 2;
    for (int k = 0; k < 4; ++k) {
        area->sideStates[k] = 0;
        area->sideScores[k] = -1;
        lastClassifiedCorners[k] = VLPoint_<int>(0, 0);
        lastAdjustedCorners[k] = VLPoint_<int>(INT_MIN, INT_MIN);
        initialLines[k] = area->edges[k];
        referenceLines[k] = area->edges[k];
        preparedLines[k] = area->edges[k];
    }
    // Without image parameters nothing is requested, so DetectBound declines.
    if (imageParameters)
        BarcodeFormatContainer::SetFromFormatMask(
            static_cast<int32_t>(imageParameters->GetBarcodeFormatIds()),
            static_cast<int32_t>(imageParameters->GetBarcodeFormatIds_2()), requestedFormats,
            area->localisationMode == kLocalisedByStatistics);
}

CodeAreaBoundDetector::~CodeAreaBoundDetector() = default;

// The return value says whether a format was confirmed, status how the sides fared; the two are
// independent, so all sides can be good with no format. On the first early return status is left
// untouched.
bool CodeAreaBoundDetector::DetectBound(int32_t& status) {
    VLLogger& log = VLLogger::GetInstance();
    if (IsLogEnabled(5, VLLogger::kModeLogLines))
        log.Log(5, "DetectBound Start codeArea %s", area->ToString().c_str());
    area->formatContainer.locatedFormatGroup &= requestedFormats.locatedFormatGroup;
    if (area->formatContainer.locatedFormatGroup == 0 || !area->IsConvex() || !image || image->IsEmpty())
        return false;

    status = kBoundDone;
    AssignOutwardDirections(area->edges, outwardDirections);
    PrepareBounds();
    // Taken again after the preparation, so that VerifyFormatAfterBounding measures how far the
    // passes moved the sides, not what PrepareBounds did.
    for (int k = 0; k < 4; ++k) referenceLines[k] = area->edges[k];
    // The direct scan hands over DataBar strips only a few pixels tall: their end sides are as
    // short as the bars, and the DataBar decoder reads such a strip row by row.
    const float minEdgeLength = area->localisationMode == kLocalisedByDirectScan &&
                                        area->formatContainer.IsLinearGroup() &&
                                        (area->formatContainer.locatedFormatGroup & LFG_GS1_DATABAR)
                                    ? 3.0f
                                    : 5.0f;

    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            AdjustBoundsBySmallStep();
        else if (!TryFormatFeatureAdjustment())
            AdjustBoundsByLargeStep();
        if (!AreBoundsWellFormed(area->edges, outwardDirections, minEdgeLength) || !area->IsConvex()) {
            status = kBoundBroken;
            return false;
        }
    }

    // Has to come before the verification, which would reject the undecided group that this step
    // can turn into Micro PDF417.
    RecogniseMicroPdf417ByRapRows();
    const bool ok = VerifyFormatAfterBounding();
    if (ok)
        SetDirectionAngle();
    else
        area->formatContainer.locatedFormatGroup = 0;
    if (IsLogEnabled(5, VLLogger::kModeLogLines))
        log.Log(5, "before judgeGood codeArea %s", area->ToString().c_str());
    // The flags record only the verdict of the adjustment passes. A side that JudgeSide accepts
    // afterwards helps to reach kBoundAllGood but keeps its flag unset.
    for (int k = 0; k < 4; ++k) area->sideGoodFlags[k] = area->sideStates[k] == 1;
    for (int k = 0; k < 4; ++k)
        if (area->sideStates[k] != 1 && !JudgeSide(k)) return ok;
    status = kBoundAllGood;
    return ok;
}

void CodeAreaBoundDetector::PrepareBounds() {
    const int32_t group = area->formatContainer.locatedFormatGroup;
    const int mode = area->localisationMode;
    if (area->formatContainer.IsLinearGroup()) {
        if ((mode == kLocalisedByLines || mode == kLocalisedByConnectedBlocks) && (group & LFG_ONED)) {
            // The sum shifted by 4 is an eighth of the mean end-side length: 80 and 80 give 10
            // pixels. Sides shorter than 16 pixels in sum give 0 and move nothing.
            const int d = static_cast<int>(EdgeLength(*area, 1) + EdgeLength(*area, 3)) >> 4;
            if (d > 0) {
                area->ShiftEdge(0, false, d);
                area->ShiftEdge(2, false, d);
            }
        }
    } else if (group == LFG_MAXICODE) {
        PrepareMaxiCodeBounds();
    } else if (mode == kLocalisedByStatistics) {
        PrepareStatisticsCross(*area);
    }
    // These stay fixed while the edges move; GenerateSideCandidates uses their midpoints as
    // anchors for new lines.
    for (int k = 0; k < 4; ++k) preparedLines[k] = area->edges[k];
}

// Built on first use; AdjustBoundsBySmallStep replaces the object, so a reference must not be held
// across that call.
SmallStepBoundAdjuster& CodeAreaBoundDetector::SmallStep() {
    if (!smallStepAdjuster)
        smallStepAdjuster = VLRef<SmallStepBoundAdjuster>(
            new SmallStepBoundAdjuster(area, image, outwardDirections, referenceLines));
    return *smallStepAdjuster;
}

int CodeAreaBoundDetector::CountFinderCorners(int minScore) const {
    int n = 0;
    for (const CodeAreaSideRecord& e : area->cornerEvidence)
        if (e.score >= minScore) ++n;
    return n;
}

// True means that no large steps are needed. MaxiCode and a Micro QR with exactly one finder
// return true without any adjustment; groups without PDF417, Data Matrix or QR return false at
// once.
bool CodeAreaBoundDetector::TryFormatFeatureAdjustment() {
    const int32_t group = area->formatContainer.locatedFormatGroup;
    if (group == LFG_MAXICODE) return true;
    if (group == LFG_MICRO_QR && CountFinderCorners(0) == 1) return true;
    if (!(group & (LFG_PDF417 | LFG_DATAMATRIX | LFG_QR))) return false;

    const BarcodeFormatContainer saved = area->formatContainer;
    const float l1 = EdgeLength(*area, 1);
    const float ratio = l1 > 0.0f ? EdgeLength(*area, 0) / l1 : 0.0f;
    // A nearly square area, such as 100 x 95 with ratio 1.05, is first classified as Data Matrix
    // or QR alone. Only if no feature is found does the full group get its turn.
    if ((group & (LFG_DATAMATRIX | LFG_QR)) && ratio > 0.9f && ratio < 1.2f) {
        area->formatContainer = BarcodeFormatContainer();
        area->formatContainer.locatedFormatGroup = group & (LFG_DATAMATRIX | LFG_QR);
        ClassifyBarcodeFormat();
        if (area->formatFeatureFound) {
            AdjustBoundsByBarcodeFormatFeature(nullptr);
            return true;
        }
        area->formatContainer = saved;
    }
    ClassifyBarcodeFormat();
    if (area->formatFeatureFound) {
        AdjustBoundsByBarcodeFormatFeature(nullptr);
        return true;
    }
    // Classification overwrote the container, so the large steps get the earlier one back. A
    // renumbering of the corners made on the way is not undone.
    area->formatContainer = saved;
    return false;
}

void CodeAreaBoundDetector::ClassifyBarcodeFormat() {
    VLLogScope scope("ClassifyBarcodeFormat");
    // The result is reused while the group and all four corners match the last call. A hit
    // restores just the format container, and the area's other fields stay as they are.
    bool same = area->formatContainer.locatedFormatGroup == lastClassificationInput.locatedFormatGroup;
    for (int k = 0; k < 4 && same; ++k) same = area->corners[k] == lastClassifiedCorners[k];
    if (same) {
        area->formatContainer = lastClassificationResult;
        return;
    }
    lastClassificationInput = area->formatContainer;
    ClassifyInRegionFrame();
    lastClassificationResult = area->formatContainer;
    // Stored after classifying, because NormalizeOrientation may have renumbered the corners and
    // the next call compares with the renumbered ones.
    for (int k = 0; k < 4; ++k) lastClassifiedCorners[k] = area->corners[k];
}

void CodeAreaBoundDetector::ClassifyInRegionFrame() {
    // Bounds are searched in the frame of the region's binary image, turned or not, and the
    // classifiers read that image: the area is classified where it lies.
    BarcodeFormatContainer requested = requestedFormats;
    classifier.Classify(requested);

    BarcodeFormatContainer& c = area->formatContainer;
    // An undecided linear mix with a PDF417 start or stop pattern is narrowed before the
    // orientation step, which tests the 1D and DataBar bits first and would otherwise take their
    // branch.
    if ((c.locatedFormatGroup & ~LFG_LINEAR_UNCONFIRMED) && !IsGroupDecided(c.locatedFormatGroup) &&
        c.IsLinearGroup() && (c.locatedFormatGroup & LFG_PDF417) &&
        (area->startPatternFound || area->stopPatternFound))
        c.locatedFormatGroup = LFG_PDF417;
    NormalizeOrientation();
}

void CodeAreaBoundDetector::SetDirectionAngle() {
    const VLPoint_<int> a = area->edges[3].GetMidPoint();
    const VLPoint_<int> b = area->edges[1].GetMidPoint();
    area->angle = DirectionAngleOf(b.x - a.x, b.y - a.y) % 360;
}

void CodeAreaBoundDetector::NormalizeOrientation() {
    const int32_t group = area->formatContainer.locatedFormatGroup;
    if (group & LFG_QR) {
        if (!area->formatFeatureFound) return;
        // Finds the first corner without a finder and turns the order so that it becomes corner 2:
        // missing at 3 gives a turn of 1, missing at 2 a turn of 0, which RotateCorners ignores.
        int k = 0;
        while (k < 4 && area->cornerEvidence[k].score >= 0) ++k;
        RotateCorners((k + 2) % 4);
        SetDirectionAngle();
    } else if (group & (LFG_ONED | LFG_GS1_DATABAR)) {
        if (area->barOrientation != 2) return;
        RotateCorners(1);
        area->barOrientation = 1;
        SetDirectionAngle();
    } else if (group & LFG_PDF417) {
        const int b = area->pdf417Reversed ? 1 : 0;
        // Bar orientation 2 needs a quarter turn, 1 or 3, and a reversed symbol a half turn. Both
        // fields are then reset, so that a second call does not turn the area again.
        RotateCorners(area->barOrientation != 2 ? 2 * b : (b ? 3 : 1));
        area->barOrientation = 1;
        area->pdf417Reversed = false;
        SetDirectionAngle();
    } else if (group & LFG_DATAMATRIX) {
        if (!area->formatFeatureFound) return;
        int solid[4], n = 0;
        for (int k = 0; k < 4; ++k)
            if (area->sideBorders[k].type == 0) solid[n++] = k;
        if (n == 0) return;  // no solid side to turn to
        const int b = solid[0];
        // Brings the solid L to sides 2 and 3. Solid sides 1 and 2 need a turn of 3, sides 0 and 1
        // a turn of 2, and sides 3 and 0 a turn of 1; sides 2 and 3 need none.
        RotateCorners(b != 0 ? (b + 2) % 4 : (n > 1 && solid[1] == 1 ? 2 : 1));
        SetDirectionAngle();
    } else if (group & LFG_AZTEC) {
        SetDirectionAngle();
    }
}

// Old corner n becomes corner 0. The reference lines, finder evidence and borders are indexed by
// side or corner, so they must turn with the area or later checks would read another side's data.
// Callers rely on 0 being ignored, and the area's angle must be set again afterwards.
void CodeAreaBoundDetector::RotateCorners(int n) {
    if (n < 1 || n > 3) return;
    area->RotateCornerOrder(n);
    AssignOutwardDirections(area->edges, outwardDirections);
    VL_LineSegmentEnhanced lines[4];
    CodeAreaSideRecord evidence[4];
    CodeAreaSideBorder borders[4];
    for (int i = 0; i < 4; ++i) {
        lines[i] = referenceLines[(n + i) % 4];
        evidence[i] = area->cornerEvidence[(n + i) % 4];
        borders[i] = area->sideBorders[(n + i) % 4];
    }
    for (int i = 0; i < 4; ++i) {
        referenceLines[i] = lines[i];
        area->cornerEvidence[i] = evidence[i];
        area->sideBorders[i] = borders[i];
    }
}

bool CodeAreaBoundDetector::RecogniseMicroPdf417ByRapRows() {
    // A Micro PDF417 of few rows at two pixels a module has nearly all its elements one or two
    // modules wide: its widths fail the linear test and no DataBar finder is found, which leaves
    // a group no stage can decode. Its rows still show which family it is.
    int32_t& group = area->formatContainer.locatedFormatGroup;
    if (group != (LFG_LINEAR_UNCONFIRMED | LFG_GS1_DATABAR) || !image || !imageParameters ||
        !(imageParameters->GetBarcodeFormatIds() & BF_MICRO_PDF417))
        return false;
    // The angle for cropping is set on a copy, so a failed crop or reading leaves the area
    // unchanged.
    QTX_CodeArea cropArea(*area);
    const VLPoint_<int> a = cropArea.edges[3].GetMidPoint(), b = cropArea.edges[1].GetMidPoint();
    cropArea.angle = DirectionAngleOf(b.x - a.x, b.y - a.y) % 360;
    VLMatrix crop;
    if (!CropCodeAreaImage(image, &cropArea, 1, &crop, -1, 0, nullptr, nullptr, 1, false)) return false;
    bool mirrored = false;
    if (zxing::pdf417::ReadRapRows(crop, &mirrored) != zxing::pdf417::RapRowEvidence::kSequence) return false;
    group = LFG_MICRO_PDF417;
    // The stepping rows confirm the family as a marked codeword block would.
    area->pdf417CheckScore = 100;
    // The reader takes the symbol upright.
    if (mirrored) RotateCorners(2);
    return true;
}

bool CodeAreaBoundDetector::RegionHasOnlyBlurredEdges() const {
    // A grey image of another size does not match the binary image's frame and proves nothing. The
    // answer is then false, which keeps the Data Matrix checks strict.
    const VLMatrix* grey = region ? region->m_binarizationSource.Get() : nullptr;
    return grey && image && grey->Cols() == image->Cols() && grey->Rows() == image->Rows() &&
           RowEdgeSharpness(*grey) < kBlurredEdgeSharpness;
}

// Removes the groups that the final geometry contradicts and succeeds only if what remains is
// decided. Some Data Matrix failures return without clearing the group; DetectBound clears it on
// each false result.
bool CodeAreaBoundDetector::VerifyFormatAfterBounding() {
    BarcodeFormatContainer& c = area->formatContainer;
    const float L0 = EdgeLength(*area, 0), L1 = EdgeLength(*area, 1);
    const float L2 = EdgeLength(*area, 2), L3 = EdgeLength(*area, 3);
    const float mean02 = (L0 + L2) / 2, mean13 = (L1 + L3) / 2;

    if (c.locatedFormatGroup == LFG_DATAMATRIX) {
        // Degenerate sides give no aspect ratio; such an area holds no symbol.
        if (mean02 <= 0.0f || mean13 <= 0.0f) return false;
        const float r = mean02 / mean13;
        int mirror = 4;
        if (imageParameters)
            if (const CFormatParameters* dataMatrixFormat = imageParameters->FindFormatParameters(kDataMatrixFormatId))
                mirror = dataMatrixFormat->GetMirrorMode();
        // At 40 x 100, r is 0.4 and the inverse 2.5, so the area is refused only when the mirror
        // mode is 1. Beyond 6 to 1 it is refused in any mode.
        if (r < 0.45f && (1.0f / r > 6.0f || mirror == 1)) return false;
        const float u = area->moduleSize;
        if (u > 0.0f && u < 9999.0f) {
            float g = 99999.0f;
            for (int k = 0; k < 4; ++k) g = std::min(g, EdgeLength(*area, k));
            const float q = L1 > 0.0f ? L0 / L1 : 0.0f;
            const float f = (q > 0.8f && q < 1.2f) ? 0.07f : 0.125f;
            // Limits the module to 0.14 of the shortest side when nearly square and 0.25
            // otherwise: for a side of 100 pixels, 14 and 25. A module size outside the range
            // tested above counts as unknown and skips this.
            if (u > 2 * f * g) {
                c.locatedFormatGroup = 0;
                return false;
            }
        }
        const int mode = area->localisationMode;
        // Blur merges the clock tracks' modules: an area whose L is solid and whose tracks are
        // both undecided, in a region without a sharp edge, is left to the deblurring decode.
        const bool blurredTracks = (mode == kLocalisedByLines || mode == kLocalisedByConnectedBlocks) &&
                                   HasSolidLWithUndecidedTracks(*area) && RegionHasOnlyBlurredEdges();
        if (mode == kLocalisedByLines || mode == kLocalisedByConnectedBlocks) {
            bool anySolidOpposite = false;
            for (int s = 2; s < 4; ++s)
                if (area->sideBorders[s].type == 0 && area->sideBorders[s].moduleSize > 0.0f) anySolidOpposite = true;
            bool passed = false;
            for (int s = 0; s < 2 && !passed; ++s) {
                const CodeAreaSideBorder& b = area->sideBorders[s];
                if (b.type != 1 && b.type != 2) continue;
                if (!anySolidOpposite) {
                    passed = true;
                    break;
                }
                const float l = b.moduleSize;
                for (int t = 2; t < 4 && !passed; ++t) {
                    const CodeAreaSideBorder& o = area->sideBorders[t];
                    if (o.type != 0 || o.moduleSize <= 0.0f) continue;
                    const float ov = o.moduleSize;
                    // The track's module must be within 0.3 to 3 times the solid side's, or differ
                    // by at most 3 pixels. So 2 against 5 passes by ratio, and 1 against 3.5 by
                    // difference.
                    passed = (0.3f * ov < l && l < 3.0f * ov) || std::fabs(l - ov) <= 3.0f;
                }
            }
            if (!passed && !blurredTracks) {
                c.locatedFormatGroup = 0;
                return false;
            }
            for (int s = 2; s < 4; ++s) {
                const VL_LineSegmentEnhanced& ref = referenceLines[s];
                int diff = std::abs(ref.GetDirectionAngle() % 360 - area->edges[s].GetDirectionAngle() % 360);
                // The angle difference wraps: 350 against 10 gives 340, a real turn of 20 degrees,
                // and passes. Then a solid side of 100 pixels may have drifted by at most 20.
                if (diff >= 26 && diff <= 334) return false;
                const float dist = std::fabs(ref.GetSignedDistance(area->edges[s].GetMidPoint()));
                if (dist > 0.2f * ref.GetLength()) return false;
            }
        }
        bool clockTrack = blurredTracks;
        // Stricter than the test above, which also took type 2: without blurred tracks, some side
        // must be of type 1.
        for (const CodeAreaSideBorder& b : area->sideBorders) clockTrack = clockTrack || b.type == 1;
        if (!clockTrack) return false;
    }

    if (c.locatedFormatGroup & (LFG_QR | LFG_MICRO_QR)) {
        const float a = mean02, b = mean13;
        const float hi = std::max(a, b), lo = std::min(a, b);
        if (hi <= 0.0f || lo / hi < 0.6f) {
            c.locatedFormatGroup &= ~(LFG_QR | LFG_MICRO_QR);
        } else {
            float fa = 0.0f, fb = 0.0f;
            int count = 0, best = -1, bestScore = INT_MIN;
            for (int k = 0; k < 4; ++k) {
                const CodeAreaSideRecord& e = area->cornerEvidence[k];
                if (e.score <= 0) continue;
                const VL_Quad finder(e.corners);
                fa = std::max(fa, (finder.edges[0].GetLength() + finder.edges[2].GetLength()) / 2);
                fb = std::max(fb, (finder.edges[1].GetLength() + finder.edges[3].GetLength()) / 2);
                ++count;
                if (e.score > bestScore) {
                    bestScore = e.score;
                    best = k;
                }
            }
            const float fhi = std::max(fa, fb), flo = std::min(fa, fb);
            // A QR code is at least 21 modules wide with finders of 7, a ratio of 3, while Micro
            // QR reaches at most 17, about 2.4; 2.65 separates them. Without a scored finder both
            // maxima are 0, so this fails and only Micro QR is dropped.
            if (hi < 2.65f * fhi && lo < 2.65f * flo) {
                c.locatedFormatGroup &= ~LFG_QR;
                // An area hardly larger than its finder, under 1.14 times in both directions, is
                // just the finder itself, so Micro QR goes too. Otherwise the best-scored finder
                // is turned to corner 0.
                if (fhi * 1.14f > hi && flo * 1.14f > lo) {
                    c.locatedFormatGroup &= ~LFG_MICRO_QR;
                } else {
                    if (c.locatedFormatGroup == LFG_MICRO_QR && count == 1) area->formatFeatureFound = true;
                    RotateCorners(best);
                }
            } else {
                c.locatedFormatGroup &= ~LFG_MICRO_QR;
            }
        }
    }

    const bool pharmacode = imageParameters && (imageParameters->GetBarcodeFormatIds_2() & 0x4u);
    // Bars on even spaces fail the linear width test, yet that is what a one-track Pharmacode
    // is: with Pharmacode requested the unconfirmed linear area goes on as 1D (the decode stage
    // routes only areas of group exactly 1 to the Pharmacode decoder).
    if (pharmacode && (c.locatedFormatGroup & LFG_LINEAR_UNCONFIRMED) && !(c.locatedFormatGroup & LFG_ONED))
        c.locatedFormatGroup = LFG_ONED;
    if (c.locatedFormatGroup & LFG_ONED) {
        if (area->elementCount < (pharmacode ? 2 : 15)) c.locatedFormatGroup &= ~LFG_ONED;
    }

    if (c.locatedFormatGroup & LFG_PDF417) {
        // Alone, PDF417 must have rows at least three times the mean start and stop width, and a
        // height of nine modules: widths 30 and 34 need 96 pixels. In a mix its bit survives only
        // with a start or stop pattern.
        if (c.locatedFormatGroup == LFG_PDF417) {
            const float widths = (area->startCodewordWidth + area->stopCodewordWidth) / 2;
            const float rows = (area->edges[2].GetLength() + area->edges[0].GetLength()) / 2;
            if (3.0f * widths > rows) c.locatedFormatGroup = 0;
            const float u = area->moduleSize;
            if (u > 0.0f && 9.0f * u > static_cast<int>(mean13)) c.locatedFormatGroup = 0;
        } else if (!area->startPatternFound && !area->stopPatternFound) {
            c.locatedFormatGroup &= ~LFG_PDF417;
        }
    }
    return IsGroupDecided(c.locatedFormatGroup);
}

// A second opinion on a side the passes did not find good, taken from a fresh probe line on the
// final edge. It writes neither the side's state nor its flag.
bool CodeAreaBoundDetector::JudgeSide(int side) {
    BdProbeLineWithNeighbour line(area->edges[side], outwardDirections[side], 2, image, 1);
    line.RequestNearNeighbours();
    return SmallStep().IsBdLineGood(line, side, nullptr);
}

}  // namespace qtx
}  // namespace velorin
