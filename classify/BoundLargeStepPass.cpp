// Pass 1 of the bound detector: sides jump outward over large gaps, the area
// is re-classified after every step and its family's features adjust it.
#include <algorithm>
#include <cmath>

#include "classify/CodeAreaBoundDetector.h"
#include "core/VLLogger.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Entry bits a step may bring back when classification emptied the group.
const int32_t kRestorableFamilies[] = {LFG_PDF417,      LFG_DATAMATRIX,   LFG_QR,       LFG_AZTEC, LFG_GS1_DATABAR,
                                       LFG_MAXICODE,    LFG_MICRO_PDF417, LFG_MICRO_QR, LFG_DOTCODE};

}  // namespace

// Each round moves sides, checks the shape, classifies the area again and lets DecideNextLargeStep
// choose between going on, stopping and taking the step back. What was recorded on entry serves
// two purposes: restoring families that classification dropped, and judging at the end whether the
// moved sides are still acceptable.
void CodeAreaBoundDetector::AdjustBoundsByLargeStep() {
    VLLogScope scope("AdjustBoundsByLargeStep");
    if (area->formatContainer.locatedFormatGroup == LFG_DATAMATRIX) return;

    VLPoint_<int> keptCorners[4];
    for (int k = 0; k < 4; ++k) keptCorners[k] = area->corners[k];
    largeStepAdjuster = VLRef<LargeDisExtendBdAdjuster>(
        new LargeDisExtendBdAdjuster(area, image, outwardDirections, referenceLines));
    // A member rather than a local, because DecideNextLargeStep may raise it while the loop below
    // is running.
    stepLimit = 4;
    failCount = 0;
    stepContainer = area->formatContainer;
    const BarcodeFormatContainer entry = area->formatContainer;
    // Built before any edge moves, since the comparison after the loop needs the sides as they
    // were on entry.
    std::vector<BdProbeLineWithNeighbour> entryLines;
    entryLines.reserve(4);
    for (int k = 0; k < 4; ++k) entryLines.emplace_back(area->edges[k], outwardDirections[k], 2, image, 1);

    const bool statistics = area->localisationMode == kLocalisedByStatistics;
    for (int i = 0; i < stepLimit; ++i) {
        // The DataBar adjustment searches its long sides a second time from these positions, so
        // they are copied before this step moves anything.
        VL_LineSegmentEnhanced stepStart[4];
        for (int k = 0; k < 4; ++k) stepStart[k] = area->edges[k];
        largeStepAdjuster->ResetExtension();
        largeStepAdjuster->InitExtensionSettings(i > 0);
        for (uint8_t& a : sideAdjusted) a = 0;

        bool moved = false;
        // A statistics-mode area tries its end sides first and its long sides only if neither end
        // moved, so one step moves at most one of the two pairs.
        if (statistics) {
            static const std::vector<int32_t> kEnds = {1, 3}, kLongs = {0, 2};
            for (int t = 0; t < 2 && !moved; ++t) {
                largeStepAdjuster->extendSides = t == 0 ? kEnds : kLongs;
                largeStepAdjuster->otherSides = t == 0 ? kLongs : kEnds;
                largeStepAdjuster->SetMaxExtension();
                moved = AdjustBounds(largeStepAdjuster->extendSides, largeStepAdjuster->otherSides);
            }
        } else {
            const std::vector<int32_t> initiative = largeStepAdjuster->SelectSidesToExtend();
            const std::vector<int32_t> passive = largeStepAdjuster->GetOtherSides();
            largeStepAdjuster->SetMaxExtension();
            moved = AdjustBounds(initiative, passive);
        }
        if (IsLogEnabled(5, VLLogger::kModeLogLines))
            VLLogger::GetInstance().Log(5, "iter %d, before ClassifyBarcodeFormat codeArea %s", i,
                                        area->ToString().c_str());
        // An implausible shape ends the pass without being classified. With the group at 0,
        // neither the entry-line comparison nor the end-side refit after the loop changes the
        // area.
        if (!IsAreaPlausible(*area)) {
            area->formatContainer.locatedFormatGroup = 0;
            break;
        }

        // Taken before the group is widened below, so the stop test and the take-back further down
        // work with the group as the previous step left it.
        stepContainer = area->formatContainer;
        int32_t& group = area->formatContainer.locatedFormatGroup;
        // A PDF417 candidate from entry is put back beside a linear or Micro PDF417 reading, so
        // that one step's narrower verdict does not rule it out before the next classification.
        if (entry.locatedFormatGroup & LFG_PDF417) {
            if (group == LFG_ONED && area->evidenceMode == 1) group = LFG_ONED | LFG_PDF417;
            if (group & LFG_MICRO_PDF417) group |= LFG_PDF417;
        }
        if ((entry.locatedFormatGroup & LFG_GS1_DATABAR) && (group & LFG_ONED)) group |= LFG_GS1_DATABAR;

        ClassifyBarcodeFormat();
        AdjustBoundsByBarcodeFormatFeature(stepStart);

        if (region && VLContourImgBase::IsNeedExiting(region)) break;
        // A second idle step with an unchanged group has nothing new to offer. The first step is
        // exempt, because later ones call InitExtensionSettings with true instead of false.
        if (!moved && i >= 1 && area->formatContainer.locatedFormatGroup == stepContainer.locatedFormatGroup) break;
        const int next = DecideNextLargeStep();
        if (next == 1) break;
        if (next == 2) {
            // The sides go back first, then the earlier container, and only then is the area
            // classified, so the verdict belongs to the retracted area.
            largeStepAdjuster->RetractExtendedSides();
            area->Refresh();
            area->formatContainer = stepContainer;
            ClassifyInRegionFrame();
            break;
        }
        int32_t& g = area->formatContainer.locatedFormatGroup;
        // Evaluated after DecideNextLargeStep, so a limit raised in this round already counts.
        // With a limit of 4, rounds 0 to 2 may restore families; after round 3 an empty group
        // stays empty.
        const bool early = i < stepLimit - 1;
        if (g == LFG_MICRO_PDF417 && early && (entry.locatedFormatGroup & LFG_PDF417)) g = LFG_MICRO_PDF417 | LFG_PDF417;
        if (g == 0 && early) {
            if ((entry.locatedFormatGroup & LFG_ONED) && area->elementCount <= 15) g |= LFG_ONED;
            for (int32_t bit : kRestorableFamilies) g |= entry.locatedFormatGroup & bit;
        }
    }

    // Only a DataMatrix result can fail the comparison, and for it just sides 0 and 1 are checked.
    // One failing side puts back all four entry corners.
    const int sides = area->formatContainer.locatedFormatGroup == LFG_DATAMATRIX ? 2 : 4;
    for (int j = 0; j < sides; ++j) {
        BdProbeLineWithNeighbour now(area->edges[j], outwardDirections[j], 2, image, 1);
        if (!CompareWithEntryLine(entryLines[static_cast<size_t>(j)], now, j)) {
            area->SetCorners(keptCorners);
            break;
        }
    }
    if (area->formatContainer.locatedFormatGroup == LFG_ONED) RefitLinearEndSides();
}

// Returns 1 to stop, 2 to take the last step back and stop, and 4 to go on. It may also raise
// stepLimit or count a failure.
int CodeAreaBoundDetector::DecideNextLargeStep() {
    const int32_t g = area->formatContainer.locatedFormatGroup;
    if (g == LFG_LINEAR_UNCONFIRMED) return 1;
    if (g == 0) {
        // True when the group before the step was linear alone or linear with DataBar, but not
        // DataBar alone. A step that lost such a reading is undone.
        if ((stepContainer.locatedFormatGroup | LFG_GS1_DATABAR) == (LFG_ONED | LFG_GS1_DATABAR)) return 2;
        // The first two empty results let the pass go on and the third stops it. The count is
        // reset once per pass, so the empty steps need not follow each other.
        return failCount++ < 2 ? 4 : 1;
    }
    if (area->formatFeatureFound) return 1;
    if (g == LFG_PDF417) {
        // Takes the limit from 4 to 5 and no further, however often PDF417 is confirmed.
        if (stepLimit <= 4) ++stepLimit;
        return 4;
    }
    if (g == LFG_GS1_DATABAR) return DecideDataBarLargeStep(area->onedInfo, stepLimit);
    return 4;
}

bool CodeAreaBoundDetector::CompareWithEntryLine(BdProbeLineWithNeighbour& entryLine,
                                                 BdProbeLineWithNeighbour& newLine, int side) {
    const int mode = area->localisationMode;
    if (area->formatContainer.locatedFormatGroup != LFG_DATAMATRIX ||
        (mode != kLocalisedByLines && mode != kLocalisedByConnectedBlocks))
        return true;
    // Both scores have to be ensured before the tests below read them.
    largeStepAdjuster->EnsurePatternScore(entryLine, side);
    largeStepAdjuster->EnsurePatternScore(newLine, side);
    if (newLine.patternScore < 11) return false;
    // An entry score of 50 rejects a new score of 24 but accepts 25. From an entry score of 51 on,
    // the new period may also be at most twice the old one.
    if (entryLine.patternScore > 0 && entryLine.patternScore > 2 * newLine.patternScore) return false;
    if (entryLine.patternScore < 51) return true;
    return !(newLine.patternPeriod > 2.0f * entryLine.patternPeriod);
}

bool CodeAreaBoundDetector::AdjustBounds(const std::vector<int32_t>& initiative, const std::vector<int32_t>& passive) {
    VLLogScope scope("CodeAreaBoundDetector::AdjustBounds");
    int32_t distances[4];
    // Fractions are dropped, so intervals of 5.2 and 5.9 count as the same distance in the repeat
    // test below.
    for (int k = 0; k < 4; ++k) distances[k] = static_cast<int32_t>(largeStepAdjuster->maxBlackInterval[k]);
    // A call with the same side lists, the same distances for the initiative sides and the same
    // corners as the last one would only repeat it, so it reports no movement at once.
    bool same = initiative == lastInitiativeSides && passive == lastPassiveSides;
    for (int32_t s : lastInitiativeSides) same = same && distances[s & 3] == lastExtensionDistances[s & 3];
    for (int k = 0; k < 4 && same; ++k) same = area->corners[k] == lastAdjustedCorners[k];
    if (same) return false;
    // The inputs are stored before any edge changes. After a successful move the corners differ
    // from these, and the next call is not mistaken for a repeat.
    lastInitiativeSides = initiative;
    lastPassiveSides = passive;
    for (int k = 0; k < 4; ++k) {
        lastExtensionDistances[k] = distances[k];
        lastAdjustedCorners[k] = area->corners[k];
    }

    uint8_t stretched[4] = {0, 0, 0, 0};
    // An exact match, unlike the bit test further down: a group of linear plus DataBar skips the
    // stretching but may still reach over a neighbouring row.
    const bool dataBar = area->formatContainer.locatedFormatGroup == LFG_GS1_DATABAR;
    if (dataBar) StretchBdForBetterAdjust_DataBar(stretched);
    bool moved = false;
    for (int32_t s : initiative) {
        if (AdjustSideByLargeStep(s & 3)) {
            sideAdjusted[s & 3] = 1;
            moved = true;
        }
    }
    // The long sides of a DataBar area only take small steps, which never cross the
    // separator to a stacked row the locator left out: a row of the same Expanded symbol
    // beyond such a side carries it over.
    if (area->formatContainer.locatedFormatGroup & LFG_GS1_DATABAR) {
        for (int s : {0, 2}) {
            if (largeStepAdjuster->ReachOverNeighbourRow(s) > 0) {
                sideAdjusted[s] = 1;
                moved = true;
            }
        }
    }
    if (IsLogEnabled(9, VLLogger::kModeLogLines)) {
        const VL_LineSegmentEnhanced* e = area->edges;
        VLLogger::GetInstance().Log(
            9, "After initiativeAdjustIds (%d_%d,%d_%d)(%d_%d,%d_%d)(%d_%d,%d_%d)(%d_%d,%d_%d)", e[0].start.x,
            e[0].start.y, e[0].end.x, e[0].end.y, e[1].start.x, e[1].start.y, e[1].end.x, e[1].end.y, e[2].start.x,
            e[2].start.y, e[2].end.x, e[2].end.y, e[3].start.x, e[3].start.y, e[3].end.x, e[3].end.y);
    }
    // Stretching can change edges without refreshing the area, so a DataBar area is refreshed even
    // when no side moved.
    if (moved)
        UpdateBdLinesPostionAndConfidence(stretched);
    else if (dataBar)
        area->Refresh();
    return moved;
}

// The long sides of a linear group are searched by small steps within a gap derived from the
// symbol; all other sides jump outward through the large-step adjuster. Either way a positive
// result means the side moved.
bool CodeAreaBoundDetector::AdjustSideByLargeStep(int s) {
    const BarcodeFormatContainer& fc = area->formatContainer;
    if (fc.IsLinearGroup() && (s == 0 || s == 2)) {
        // The gap is two modules when the module size is known, so 3.4 gives 6. Otherwise DataBar
        // takes the summed long sides over 512, where two of 1500 give 5, and other linear codes a
        // fifth of the mean end side, where 120 and 131 give 25. Both fallbacks are at least 4.
        const float u = area->moduleSize;
        int g;
        if (u > 0.0f)
            g = static_cast<int>(2.0f * u);
        else if (fc.locatedFormatGroup == LFG_GS1_DATABAR)
            g = std::max(4, static_cast<int>(area->edges[0].GetLength() + area->edges[2].GetLength()) >> 9);
        else
            g = std::max(4, RoundHalfAway(0.2f * static_cast<float>(
                                              static_cast<int>(area->edges[1].GetLength() + area->edges[3].GetLength()) >> 1)));
        const VL_LineSegmentEnhanced start = area->edges[s];
        return SmallStep().AdjustBdLine(start, s, g, -1, -1, g) > 0;
    }
    // A side that an earlier pass carried well inside the code is measured from
    // where it lies now: from its old place outside the code only white is seen.
    VL_LineSegmentEnhanced from[4] = {referenceLines[0], referenceLines[1], referenceLines[2], referenceLines[3]};
    // Only the end sides of a linear group get here, as its long sides have returned above.
    if (fc.IsLinearGroup()) {
        const VL_LineSegmentEnhanced& ref = referenceLines[s];
        const VL_LineSegmentEnhanced& opposite = referenceLines[(s + 2) & 3];
        const float span = std::fabs(ref.GetSignedDistance(opposite.GetMidPoint()));
        const float inward = std::fabs(ref.GetSignedDistance(area->edges[s].GetMidPoint()));
        const bool inside = ref.GetPointSide(area->edges[s].GetMidPoint(), 0) ==
                            ref.GetPointSide(opposite.GetMidPoint(), 0);
        // With 200 pixels between the reference sides the threshold is 16: an edge 20 pixels
        // inside is measured from its present place, one 10 pixels inside from its reference. The
        // other three entries stay references.
        if (inside && inward > 0.08f * span) from[s] = area->edges[s];
    }
    return largeStepAdjuster->ExtendBdLine(s, from) > 0;
}

}  // namespace qtx
}  // namespace velorin
