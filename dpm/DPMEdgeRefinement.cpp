// The two edge-refinement drivers (the decoder's full form and the statistic-marks form) and the
// classification of the four sides into the solid L and the clock track.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

struct GridMeasure {
    float dotContrast = 0.0f;
    int edgeCounts[2] = {0, 0};
};

// Grid measurement, pitch floor and, for small dots, the crop around the corners enlarged by two.
bool CommonStart(DPMCodeAreaUnit& unit, bool checkCrop, GridMeasure& g) {
    uint8_t changed = 0;
    if (!MeasureGridByGrayProjection(unit, changed, g.dotContrast, g.edgeCounts)) return false;
    // A module cannot be narrower than its dot, so the pitch is raised to at least the dot size
    // plus one. The fraction is cut: a dot of 6.5 gives 7.
    for (int32_t& p : unit.sidePitch) p = static_cast<int32_t>(std::max(static_cast<float>(p), unit.dotSize + 1.0f));
    if (std::min(unit.sidePitch[0], unit.sidePitch[2]) >= 9) return true;
    QTX_CodeArea& area = *unit.codeArea;
    std::vector<int> box;
    DPMCodeAreaUnit::GetCornerBounds(area.dpmCorners, 4, box);
    const int w = box[1] - box[0], h = box[3] - box[2];
    // The crop is twice the corner box and starts half a box before it, or at the image edge. A
    // box from 100 to 140 in x gives a crop of 80 px starting at 80.
    const int x0 = std::max(0, box[0] - w / 2), y0 = std::max(0, box[2] - h / 2);
    if (checkCrop && (x0 > unit.binaryImage->Cols() - 2 || h <= 0 || w <= 0 || y0 > unit.binaryImage->Rows() - 2))
        return false;
    if (w <= 0 || h <= 0) return false;
    VLRef<VLMatrix> gray(new VLMatrix(*unit.grayImage, x0, y0, 2 * w, 2 * h));
    VLRef<VLMatrix> binary(new VLMatrix(*unit.binaryImage, x0, y0, 2 * w, 2 * h));
    if (gray->Mat().empty() || binary->Mat().empty()) return false;
    // The origin counts in pixels before enlargement, so the crop offset is divided by the scale
    // valid so far: 80 at scale 2 adds 40. This has to happen before imageScale is doubled below.
    const int s = std::max(1, unit.imageScale);
    unit.originX += x0 / s;
    unit.originY += y0 / s;
    unit.grayImage = gray;
    unit.binaryImage = binary;
    unit.ScaleImages(VLPoint_<int>(x0, y0), 2.0f);
    // Pitch and scale double along with the images, since later steps measure in the enlarged
    // pixels.
    for (int32_t& p : unit.sidePitch) p *= 2;
    unit.dotSize = static_cast<float>(std::max(area.dotSize(0), area.dotSize(1)));
    unit.imageScale = s * 2;
    area.imageHeight = unit.grayImage->Rows();
    area.imageWidth = unit.grayImage->Cols();
    return true;
}

std::vector<DPMEdgeLine> SidesFromCorners(const VLPoint_<int> c[4]) {
    std::vector<DPMEdgeLine> sides;
    // Side i runs from corner i to the next one, wrapping after 3. Hence side i+2 is opposite and
    // i+1 and i+3 are neighbours, which the index arithmetic in these files relies on.
    for (int i = 0; i < 4; ++i) sides.emplace_back(VL_LineSegmentEnhanced(c[i], c[(i + 1) & 3]));
    return sides;
}

// On which side of side j the midpoint of side k lies.
int MidpointSide(const std::vector<DPMEdgeLine>& s, int j, int k) {
    return s[static_cast<size_t>(j)].line.GetPointSide(s[static_cast<size_t>(k)].line.GetMidPoint(), 1);
}

bool OppositeSidesKept(const std::vector<DPMEdgeLine>& before, const std::vector<DPMEdgeLine>& after) {
    // If two opposite sides have crossed each other, the midpoint of one changes its side relative
    // to the other.
    for (int j = 0; j < 2; ++j)
        if (MidpointSide(before, j, j + 2) != MidpointSide(after, j, j + 2)) return false;
    return true;
}

// Search, squaring into a quadrilateral and candidate edges: the steps both drivers share.
bool PlaceSides(DPMCodeAreaUnit& unit, const GridMeasure& g, VLPoint_<int>& centre, std::vector<DPMEdgeLine>& s,
                std::vector<DPMEdgeLine>& s0) {
    const VLPoint_<int>* c = unit.codeArea->dpmCorners;
    centre = VLPoint_<int>((c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4);
    s = SidesFromCorners(c);
    // The unmoved sides are kept so that the checks here and in RefineEdges can tell whether a
    // side has crossed another.
    s0 = s;
    const uint8_t all[4] = {1, 1, 1, 1};
    if (!SearchSideLine(unit, s, centre, 1, g.edgeCounts, all, g.dotContrast)) return false;
    if (!OppositeSidesKept(s0, s)) return false;
    VLPoint_<int> q[4];
    if (!QuadFromSides(s, q)) return false;
    for (int i = 0; i < 4; ++i) {
        // The searched lines are cut at their corners before the candidate search, which measures
        // along the whole side. A side under 3 px leaves nothing to measure.
        s[static_cast<size_t>(i)].line = VL_LineSegmentEnhanced(q[i], q[(i + 1) & 3]);
        if (s[static_cast<size_t>(i)].line.GetPixelSpan() < 3) return false;
    }
    return AdjustEdgesByCandidates(unit, s, all, g.dotContrast);
}

// Indices of opposite sides differ by exactly 2. The wrapped pair 0 and 3 differs by 3 and so
// counts as neighbours. Equal indices would pass too, so callers give two different sides.
bool Neighbours(int a, int b) { return std::abs(a - b) != 2; }

std::vector<int> OtherTwo(int a, int b) {
    std::vector<int> out;
    for (int i = 0; i < 4; ++i)
        if (i != a && i != b) out.push_back(i);
    return out;
}

}  // namespace

// The decoder's form: it places the sides, repairs those flagged as wrong, classifies them and
// stores the result, giving up at any failed check or stop request. The unit may already be
// cropped and enlarged when it returns false.
bool RefineEdges(DPMDataMatrixDecoder& decoder) {
    DPMCodeAreaUnit* unitPtr = decoder.unit;
    if (!unitPtr || !unitPtr->codeArea || !unitPtr->grayImage || !unitPtr->binaryImage) return false;
    DPMCodeAreaUnit& unit = *unitPtr;
    GridMeasure g;
    if (!CommonStart(unit, false, g) || unit.StopRequested()) return false;
    VLPoint_<int> centre;
    std::vector<DPMEdgeLine> s, s0;
    if (!PlaceSides(unit, g, centre, s, s0)) return false;
    if (unit.codeAreaHasNoMarks) {
        RefineSparseSides(unit, s, centre, g.dotContrast);
        if (unit.StopRequested()) return false;
    }
    for (const DPMEdgeLine& side : s)
        if (side.line.GetPixelSpan() < 3) return false;
    // Length, proportions and position are tested again here because the sides have moved since
    // PlaceSides, and the flagging below samples along them.
    if (!SidesAspectRatioOk(s)) return false;
    for (const DPMEdgeLine& side : s)
        if (!LineInsideImage(*unit.grayImage, side.line)) return false;
    // Code areas without marks have too few dots to count, so there the contrast decides which
    // sides are wrong.
    uint8_t wrong[4] = {0, 0, 0, 0};
    if (unit.codeAreaHasNoMarks)
        FlagWrongSidesByContrast(unit, s, wrong, g.dotContrast);
    else
        FlagWrongSidesByMarks(unit, s, wrong);
    if (unit.StopRequested()) return false;
    if (!AdjustWrongEdgeByGrayProjection(unit, s, g.edgeCounts, wrong, g.dotContrast)) return false;
    if (!OppositeSidesKept(s0, s)) return false;
    // The opposite pairs were compared just before. Here the midpoints of both neighbours must
    // also lie where they did at the start, which catches a quadrilateral that has folded over.
    for (int f = 0; f < 4; ++f)
        for (int k : {(f + 1) & 3, (f + 3) & 3})
            if (MidpointSide(s0, f, k) != MidpointSide(s, f, k)) return false;
    // sideLines must be set before ClassifySides, which samples the image along these lines when
    // the recognised borders do not settle the matter.
    unit.sideLines = s;
    ClassifySides(decoder, g.dotContrast);
    if (unit.StopRequested()) return false;
    PlaceSidesOnCodeArea(unit, g.dotContrast);
    return true;
}

bool DPMCodeAreaUnit::AdjustQuadEdges() {
    if (!codeArea || !grayImage || !binaryImage || grayImage->Mat().empty() || binaryImage->Mat().empty()) return false;
    GridMeasure g;
    if (!CommonStart(*this, true, g)) return false;
    VLPoint_<int> centre;
    std::vector<DPMEdgeLine> s, s0;
    if (!PlaceSides(*this, g, centre, s, s0)) return false;
    // More lenient than RefineEdges: a side is refused only if both its ends lie outside the
    // image.
    for (const DPMEdgeLine& side : s)
        if (!InsideImage(*grayImage, side.line.start) && !InsideImage(*grayImage, side.line.end)) return false;
    uint8_t wrong[4] = {0, 0, 0, 0};
    FlagWrongSidesByMarks(*this, s, wrong);
    // This form goes on with the sides whatever the adjustment returns, and it leaves them
    // unclassified.
    AdjustWrongEdgeByGrayProjection(*this, s, g.edgeCounts, wrong, g.dotContrast);
    sideLines = s;
    PlaceSidesOnCodeArea(*this, g.dotContrast);
    return true;
}

// Uses the borders recognised during the candidate search if they determine the L, and otherwise
// ranks the sides by peaks and brightness along them. The L is two neighbouring solid sides, and
// the clock track is the other two.
void ClassifySides(DPMDataMatrixDecoder& decoder, float dotContrast) {
    if (!decoder.unit) return;
    DPMCodeAreaUnit& unit = *decoder.unit;
    std::vector<int>& S = unit.solidSides;
    std::vector<int>& K = unit.clockSides;
    if (S.size() == 2) {
        if (Neighbours(S[0], S[1])) {
            K = OtherTwo(S[0], S[1]);
            return;
        }
        // Two opposite sides cannot form an L, so the recognition is discarded and the grey
        // measurement below starts without a preset side.
        S.clear();
        K.clear();
    } else if (K.size() == 2) {
        if (Neighbours(K[0], K[1])) {
            S = OtherTwo(K[0], K[1]);
            return;
        }
        S.clear();
        K.clear();
    } else if (S.size() == 1 && K.size() == 1 && std::abs(K[0] - S[0]) != 2) {
        // A solid side and a clock side that touch fix the rest: the second solid side lies
        // opposite the clock side, the second clock side opposite the solid one. Solid 0 with
        // clock 1 gives solid 3 and clock 2, and solid 0 with clock 3 gives solid 1 and clock 2.
        const int s = S[0], k = K[0];
        if (k == ((s + 1) & 3)) {
            S.push_back((s + 3) & 3);
            K.push_back((k + 1) & 3);
        } else {
            S.push_back((s + 1) & 3);
            K.push_back((k + 3) & 3);
        }
        return;
    }
    if (unit.sideLines.size() < 4 || !unit.grayImage || unit.grayImage->Mat().empty()) return;
    const VLMatrix& gray = *unit.grayImage;
    float mean[4] = {0, 0, 0, 0}, score[4] = {0, 0, 0, 0};
    int peakCount[4] = {0, 0, 0, 0}, rawPeaks[4] = {0, 0, 0, 0};
    std::vector<int> gaps[4];
    for (int i = 0; i < 4; ++i) {
        // The samples come from a copy shifted by half a dot, so the stored side line stays as it
        // is.
        VL_LineSegmentEnhanced l(unit.sideLines[static_cast<size_t>(i)].line);
        l.Shift(1, static_cast<int>(unit.dotSize * 0.5f));
        std::vector<VLPoint_<int>> points;
        LinePixels(l, points);
        std::vector<double> samples;
        for (const VLPoint_<int>& q : points)
            if (q.x >= 0 && q.x < gray.Cols() - 1 && q.y >= 0 && q.y < gray.Rows() - 1)
                samples.push_back(gray.Mat().at<uint8_t>(q.y, q.x));
        double sum = 0.0;
        for (double v : samples) sum += v;
        mean[i] = samples.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(samples.size()));
        const int n = static_cast<int>(samples.size());
        const int sep = n < 50 ? 2 : (n < 100 ? 3 : std::max(3, static_cast<int>(n * 0.02f)));
        std::vector<int> peaks, valleys;
        FindProfileExtrema(samples, peaks, valleys, sep, 0, dotContrast * 1.3f, -1.0f);
        // Peaks very close together are likely one gap between dots split by noise, so two such
        // gaps cost one peak: 12 peaks with 4 close gaps count as 10.
        const int closeGap = std::max(5, RoundHalfAway(static_cast<float>(n) * 0.025f));
        int close = 0;
        for (size_t k = 1; k < peaks.size(); ++k) {
            gaps[i].push_back(peaks[k] - peaks[k - 1]);
            if (peaks[k] - peaks[k - 1] <= closeGap) ++close;
        }
        rawPeaks[i] = static_cast<int>(peaks.size());
        peakCount[i] = rawPeaks[i] - static_cast<int>(close * 0.5f);
    }
    const float avg = (mean[0] + mean[1] + mean[2] + mean[3]) * 0.25f;
    for (int i = 0; i < 4; ++i) {
        const float rel = avg > 0.0f ? mean[i] / avg : 0.0f;
        // A dark side with fewer than three peaks is a merged solid line and gets the top score.
        // Otherwise many peaks and a low brightness raise the score: 10 peaks at 0.8 of the
        // average give 6.
        score[i] = (peakCount[i] < 3 && rel < 0.6f) ? 1000.0f : static_cast<float>(peakCount[i]) - 5.0f * rel;
    }
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(order, order + 4, [&](int a, int b) { return mean[a] > mean[b]; });
    const float a0 = mean[order[0]], a1 = mean[order[1]], a2 = mean[order[2]], a3 = mean[order[3]];
    // Clear brightness settles it at once. Means of 180 and 175 against 100 and 95 give a ratio of
    // about 0.55, below 0.65, and both pairs differ by less than 15, so the two dark sides become
    // the L if they are neighbours.
    const float bright = (a0 + a1) / 2.0f;
    if (Neighbours(order[0], order[1]) && Neighbours(order[2], order[3]) && bright > 0.0f &&
        ((a2 + a3) / 2.0f) / bright < 0.65f && std::fabs(a0 - a1) < 15.0f && std::fabs(a2 - a3) < 15.0f) {
        S = {order[2], order[3]};
        return;
    }
    const int total = peakCount[0] + peakCount[1] + peakCount[2] + peakCount[3];
    // If all four peak counts lie within one of their average, the counts cannot separate the
    // sides. Sides with irregular gaps then lose score by the deviation of those gaps.
    bool even = true;
    for (int i = 0; i < 4; ++i) even = even && rawPeaks[i] >= 2 && std::abs(peakCount[i] - total / 4) <= 1;
    if (even)
        for (int i = 0; i < 4; ++i) {
            float m = 0.0f, dev = 0.0f;
            ComputeMeanAndDeviation(gaps[i], m, dev);
            score[i] -= dev;
        }
    float slotScore[2] = {-1000.0f, -1000.0f};
    int slotSide[2] = {0, 0};
    if (!S.empty()) {
        // A border recognised earlier holds the first slot with 1000, which no score exceeds. Its
        // own score drops to the slots' starting value, so it cannot fill the second slot as well.
        // A clock side presets the side opposite it.
        slotScore[0] = 1000.0f;
        slotSide[0] = S[0] & 3;
        score[S[0] & 3] = -1000.0f;
    } else if (!K.empty()) {
        slotScore[0] = 1000.0f;
        slotSide[0] = (K[0] + 2) & 3;
        score[(K[0] + 2) & 3] = -1000.0f;
    }
    for (int j = 0; j < 4; ++j) {
        // Keeps the two best scores in one pass, moving the old best to the other slot when it is
        // beaten. Scores of 5, 9, 7 and 2 end with sides 1 and 2.
        const int slot = slotScore[0] < score[j] ? 0 : (slotScore[1] < score[j] ? 1 : -1);
        if (slot < 0) continue;
        const int other = 1 - slot;
        if (slotScore[slot] > slotScore[other]) {
            slotScore[other] = slotScore[slot];
            slotSide[other] = slotSide[slot];
        }
        slotScore[slot] = score[j];
        slotSide[slot] = j;
    }
    S = {slotSide[0], slotSide[1]};
    if (!Neighbours(S[0], S[1])) {
        // The two best sides are opposite, so only the first is kept. The second becomes the side
        // whose mean peak gap differs most from the others: with side 0 kept and gaps of 10, 12
        // and 20 on sides 1 to 3, the sums are 12, 10 and 18, and side 3 wins.
        const int t0 = S[0];
        float g[4];
        for (int j = 0; j < 4; ++j) g[j] = MeanOfLeadingFraction(gaps[j], 1.0f);
        float bestSum = -1.0f;
        for (int j = 0; j < 4; ++j) {
            if (j == t0) continue;
            float sum = 0.0f;
            for (int l = 0; l < 4; ++l)
                if (l != t0) sum += std::fabs(g[j] - g[l]);
            if (sum > bestSum) {
                bestSum = sum;
                S[1] = j;
            }
        }
        // The side chosen by gaps can be the opposite one again. The next side round is then
        // taken, so that the result is still two neighbours.
        if (!Neighbours(S[0], S[1])) S[1] = (t0 + 1) & 3;
    }
    K = OtherTwo(S[0], S[1]);
}

}  // namespace qtx
}  // namespace velorin
