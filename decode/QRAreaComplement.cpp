/*
 * Completes the finder-pattern records of a located QR area, writing straight into the area's own
 * records. Run first sorts the four slots into present and good and derives the module sizes. When
 * weak or missing patterns need work, it thresholds the image, since the later steps count runs
 * along probe lines in that binary image. Weak patterns are confirmed before anything is
 * constructed, and construction starts from one or two good patterns. The steps share the mean
 * module size m, while moduleSize keeps separate y and x values that the probes refine. Slot
 * numbers of neighbours differ by an odd number, those of diagonal slots by two.
 */
#include "decode/QRAreaComplement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decode/CodeAreaComplement.h"
#include "imaging/Threshold.h"

namespace velorin {
namespace qtx {

namespace {

float PointDistance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

// Signs of the inward offsets by slot (clockwise from top-left).
int SignX(int slot) { return slot == 0 || slot == 3 ? 1 : -1; }
int SignY(int slot) { return slot == 0 || slot == 1 ? 1 : -1; }

// Moves the end point along the segment and keeps the start, so callers place the start first or
// move the segment afterwards. A zero-length segment has no direction and stays as it is.
void SetLength(VL_LineSegmentEnhanced& s, float length) {
    const float len = s.GetLength();
    if (len > 0.0f) s.Extend(1, length - len, false);
}

// Corners turned so that the one with the smallest x + y comes first.
void RotatedCorners(const CodeAreaSideRecord& r, VLPoint_<int> c[4]) {
    int first = 0;
    for (int i = 1; i < 4; ++i)
        if (r.corners[i].x + r.corners[i].y < r.corners[first].x + r.corners[first].y) first = i;
    for (int i = 0; i < 4; ++i) c[i] = r.corners[(first + i) % 4];
}

VLPoint_<int> Truncated(float x, float y) { return VLPoint_<int>(static_cast<int>(x), static_cast<int>(y)); }

}  // namespace

QRAreaComplement::QRAreaComplement(const VLRef<VLMatrix>& image, QTX_CodeArea* codeArea, VLContourImgBase* contour)
    : stdImage(image),
      patterns(codeArea ? codeArea->cornerEvidence : nullptr),
      edgeLines(codeArea ? codeArea->timingRecords : nullptr),
      contourImage(contour),
      moduleSize{0.0f, 0.0f},
      area(codeArea),
      m(0.0f),
      binarised(false) {}

// Without a contour image there is nothing to ask, so the work is never cancelled.
bool QRAreaComplement::Stop() const { return contourImage && VLContourImgBase::IsNeedExiting(contourImage); }

// Reads binImage, so Binarise must have succeeded before any probe; Run sees to that ahead of the
// confirming and constructing steps.
VL_BinaryImageProbeLine QRAreaComplement::Probe(const VL_LineSegment& s) const { return ProbeAlong(&binImage, s); }

int QRAreaComplement::Runs(const VL_LineSegment& s) const { return static_cast<int>(Probe(s).runs.size()); }

// Takes the finder corner diagonally opposite the slot's outer corner and steps half a module back
// into the pattern. With corners from (10,10) to (80,80) and a module of 10, slot 0 gives (75,75),
// the centre of the bottom-right module.
bool QRAreaComplement::GetAnchor(int slot, const CodeAreaSideRecord& r, VLPoint_<int>& anchor) {
    if (slot < 0 || slot > 3) return false;
    VLPoint_<int> c[4];
    RotatedCorners(r, c);
    const float h = r.moduleSize / 2.0f;
    switch (slot) {
        case 0: anchor = Truncated(c[2].x - h, c[2].y - h); break;
        case 1: anchor = Truncated(c[3].x + h, c[3].y - h); break;
        case 2: anchor = Truncated(c[0].x + h, c[0].y + h); break;
        default: anchor = Truncated(c[1].x - h, c[1].y + h); break;
    }
    return true;
}

// Works in two passes. The first averages the runs that look like single modules, the second adds
// up neighbouring runs and banks them once they span at least four modules, which evens out runs
// that print gain made too long or too short. With b = 10 and runs 30,10,11,9,10,12,30 the average
// is 10.4; 10+11+9+10 = 40 rounds to 4 modules, so b becomes 10. If no group reaches four modules,
// b keeps its value.
void QRAreaComplement::RefineModuleSize(const std::vector<ProbeLineRun>& runs, float& b) {
    const int n = static_cast<int>(runs.size());
    if (n < 5) return;
    const float lo = std::max(2.0f, 0.6f * b), hi = std::max(2.0f, 1.6f * b);
    float sum = 0.0f;
    int count = 0;
    // The first and last runs are left out because the line may start or end in the middle of
    // them.
    for (int i = 1; i <= n - 2; ++i)
        if (runs[i].length >= lo && runs[i].length <= hi) {
            sum += static_cast<float>(runs[i].length);
            ++count;
        }
    if (count == 0) return;
    const float r = sum / static_cast<float>(count);
    float accumulated = 0.0f, countedLength = 0.0f;
    int modules = 0;
    for (int i = 1; i <= n - 3; ++i) {
        accumulated += static_cast<float>(runs[i].length);
        const int k = RoundHalfAway(accumulated / r);
        if (k > 3) {
            modules += k;
            countedLength += accumulated;
            accumulated = 0.0f;
        }
    }
    if (modules > 0) b = countedLength / static_cast<float>(modules);
}

size_t QRAreaComplement::BestOfSeries(const std::vector<int>& counts) {
    if (counts.empty()) return 0;
    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    // Callers put the unshifted line in the middle and move a centre when another index comes
    // back. Counts of 5,9,9,9,4 therefore give 2 and not 1, so a tie never displaces a pattern.
    const size_t middle = counts.size() / 2;
    return counts[middle] == counts[best] ? middle : best;
}

VLPoint_<int> QRAreaComplement::Inward(int slot, float distance) const {
    return VLPoint_<int>(static_cast<int>(SignX(slot) * distance), static_cast<int>(SignY(slot) * distance));
}

// Returns a reference so that RefineModuleSize can write the new value back. A mostly horizontal
// segment gets the x size; an exact diagonal counts as horizontal.
float& QRAreaComplement::ModuleAlong(const VL_LineSegment& s) {
    return std::abs(s.end.x - s.start.x) >= std::abs(s.end.y - s.start.y) ? moduleSize[1] : moduleSize[0];
}

// The mask lets callers pass K + 1 or K + 3 without wrapping the slot themselves.
VL_LineSegmentEnhanced QRAreaComplement::AreaSide(int from, int to) const {
    return VL_LineSegmentEnhanced(area->corners[from & 3], area->corners[to & 3]);
}

// The score of 100 makes a later Classify count the slot as present, while the zero
// patternConfidence keeps it from counting as good until a probe has confirmed it. The record's
// corners are not touched, so they must not be taken for those of the new pattern.
void QRAreaComplement::Complete(int slot, const VLPoint_<int>& centre) {
    CodeAreaSideRecord& r = patterns[slot & 3];
    r.centreX = static_cast<float>(centre.x);
    r.centreY = static_cast<float>(centre.y);
    r.score = 100;
    r.moduleSize = m;
    r.patternConfidence = 0;
}

// Rebuilds both slot lists and the module sizes from the records, so it can run again after a
// construction. That discards earlier probe refinements of moduleSize. With no good slot it
// returns before m is updated.
void QRAreaComplement::Classify() {
    good.clear();
    present.clear();
    moduleSize[0] = moduleSize[1] = 0.0f;
    for (int i = 0; i < 4; ++i) {
        CodeAreaSideRecord& r = patterns[i];
        if (r.score <= 40) r.score = -1;
        // Written as a negated comparison so that a NaN module size is rejected too.
        if (!(r.moduleSize > 0.0f) || r.score < 41) continue;
        bool sane = true;  // corners far off any image would overflow the side lengths
        for (const VLPoint_<int>& c : r.corners) sane = sane && c.x > -(1 << 24) && c.x < (1 << 24) && c.y > -(1 << 24) && c.y < (1 << 24);
        if (!sane) continue;
        const bool isGood = r.patternConfidence > 39;
        present.push_back({i, isGood});
        if (!isGood) continue;
        good.push_back(i);
        VLPoint_<int> c[4];
        RotatedCorners(r, c);
        // A finder is seven modules wide, so two opposite sides together span fourteen. Sides of
        // 70 and 70 pixels give 140 / 14 = 10. The sums over the good slots become averages after
        // the loop.
        moduleSize[0] += static_cast<float>(std::abs(c[3].y - c[0].y) + std::abs(c[2].y - c[1].y)) / 14.0f;
        moduleSize[1] += static_cast<float>(std::abs(c[1].x - c[0].x) + std::abs(c[2].x - c[3].x)) / 14.0f;
    }
    if (good.empty()) return;
    moduleSize[0] /= static_cast<float>(good.size());
    moduleSize[1] /= static_cast<float>(good.size());
    m = MeanModule();
}

// Thresholds at most once. The flag is set before the checks, so a later call after a failure
// reports the empty image again instead of retrying.
bool QRAreaComplement::Binarise() {
    if (binarised) return !binImage.IsEmpty();
    binarised = true;
    if (!stdImage || stdImage->IsEmpty() || stdImage->Type() != CV_8UC1) return false;
    // The block size follows from m, so a zero, NaN or larger-than-image module size is refused
    // before it reaches the threshold. A module of 4.5 gives blocks of 45 pixels.
    if (!(m > 0.0f) || m > static_cast<float>(std::max(stdImage->Cols(), stdImage->Rows()))) return false;
    const int block = static_cast<int>(10.0f * m);
    AdaptiveThresholdMatrix(stdImage.Get(), &binImage, 0, 0, block, block, 255, 10, 0);
    return !binImage.IsEmpty();
}

bool QRAreaComplement::Run() {
    if (!area) return false;
    Classify();
    if (good.empty()) return false;
    if (good.size() < present.size()) {
        if (!Binarise()) return false;
        ConfirmWeakPatterns();
        // Confirmed slots are appended at the end, so the list must be put back in order.
        // ConstructFromTwo relies on its first slot being the smaller: with 3 before 0 the
        // difference would be -3, its remainder -1, and the neighbours would be treated as
        // diagonal.
        std::sort(good.begin(), good.end());
        good.erase(std::unique(good.begin(), good.end()), good.end());
    }
    if (good.size() >= 3) return true;
    if (Stop()) return false;
    if (!Binarise()) return false;
    return good.size() == 1 ? ConstructFromOne(good[0]) : ConstructFromTwo(good[0], good[1]);
}

// Neighbouring slots are tested along the line between them. Diagonal slots share no timing
// pattern, so the weak one is tested along its own edge line instead.
void QRAreaComplement::ConfirmWeakPatterns() {
    if (present.size() == 2) {
        const int a = present[0].slot, b = present[1].slot;
        if ((b - a) % 2 == 1) {
            ConfirmNeighbours(a, b);
        } else {
            for (const Slot& p : present)
                if (!p.good) ConfirmDiagonal(p.slot);
        }
    } else if (present.size() >= 3) {
        // Picks two neighbouring pairs among the first three present slots. For slots 0, 1 and 3
        // the second pair (1,3) is diagonal and is replaced by (3,0).
        std::pair<int, int> pairs[2] = {{present[0].slot, present[1].slot}, {present[1].slot, present[2].slot}};
        for (std::pair<int, int>& p : pairs)
            if ((p.second - p.first) % 2 == 0) p = {present[2].slot, present[0].slot};
        for (const std::pair<int, int>& p : pairs) ConfirmNeighbours(p.first, p.second);
    }
}

// Probes five lines between the two patterns and moves a weak centre to fit the line that crosses
// the most runs. Does nothing when both are good already.
void QRAreaComplement::ConfirmNeighbours(int a, int b) {
    auto isGood = [this](int slot) { return std::find(good.begin(), good.end(), slot) != good.end(); };
    const bool goodA = isGood(a), goodB = isGood(b);
    if (goodA && goodB) return;
    const float o = 3.0f * m;
    auto anchorOf = [&](int slot, bool g) {
        VLPoint_<int> p;
        if (g && GetAnchor(slot, patterns[slot], p)) return p;
        // A weak pattern's corners are not relied on here. Its corner module lies three modules
        // from the centre in x and y, so with m = 10 slot 1 is probed from centre + (-30, 30).
        const VLPoint_<int> d = Inward(slot, o);
        return VLPoint_<int>(static_cast<int>(patterns[slot].centreX) + d.x, static_cast<int>(patterns[slot].centreY) + d.y);
    };
    const VLPoint_<int> A = anchorOf(a, goodA), B = anchorOf(b, goodB);
    CodeAreaLineRecord& record = edgeLines[2 * a + (b == ((a + 1) & 3) ? 0 : 1)];
    record.start = A;
    record.end = B;
    const int s = static_cast<int>(m / 2.0f + 0.5f);
    std::vector<VL_LineSegmentEnhanced> lines;
    lines.reserve(5);
    std::vector<int> counts;
    const bool alongX = b % 2 == 0;
    for (int i = 0; i < 5; ++i) {
        const int shift = (i - 2) * s;
        VLPoint_<int> p = A, q = B;
        // With one good pattern its end stays fixed and the weak end is moved alone. With two weak
        // ones neither end is a reference, so the whole line shifts sideways.
        if (goodA != goodB) {
            VLPoint_<int>& weakEnd = goodA ? q : p;
            (alongX ? weakEnd.x : weakEnd.y) += shift;
            lines.emplace_back(p, q);
        } else {
            VL_LineSegmentEnhanced l(p, q);
            if (shift != 0) l.Shift(shift > 0 ? 1 : 3, std::abs(shift));
            lines.push_back(l);
        }
        counts.push_back(Runs(lines.back()));
    }
    const size_t best = BestOfSeries(counts);
    if (best != 2) {
        if (!goodA) {
            // The line ends at the corner module, so the inward offset is taken off again to get
            // back to the centre.
            const VLPoint_<int> d = Inward(a, o);
            patterns[a].centreX = static_cast<float>(lines[best].start.x - d.x);
            patterns[a].centreY = static_cast<float>(lines[best].start.y - d.y);
        }
        if (!goodB) {
            const VLPoint_<int> d = Inward(b, o);
            patterns[b].centreX = static_cast<float>(lines[best].end.x - d.x);
            patterns[b].centreY = static_cast<float>(lines[best].end.y - d.y);
        }
    }
    // The probes decide where the centre goes, not whether the slot is accepted: both slots count
    // as good from here on.
    for (int slot : {a, b})
        if (!isGood(slot)) {
            good.push_back(slot);
            patterns[slot].moduleSize = m;
        }
}

// Without a supported edge line the slot stays weak, and Run may go on to construct from the
// single good pattern.
void QRAreaComplement::ConfirmDiagonal(int slot) {
    CodeAreaLineRecord* record = &edgeLines[2 * slot];
    if (!HasSupport(*record)) record = &edgeLines[2 * slot + 1];
    if (!HasSupport(*record)) return;
    const int s = static_cast<int>(m / 2.0f + 0.5f);
    VL_LineSegmentEnhanced line(record->start, record->end);
    // Starts two steps to one side and walks back, so the offsets are 2s, s, 0, -s and -2s and
    // index 2 is the recorded line itself, as BestOfSeries expects.
    line.Shift(3, 2 * s);
    std::vector<VL_LineSegmentEnhanced> lines;
    lines.reserve(5);
    std::vector<int> counts;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) line.Shift(1, s);
        lines.push_back(line);
        counts.push_back(Runs(line));
    }
    const size_t best = BestOfSeries(counts);
    if (best != 2) {
        const VLPoint_<int> d = Inward(slot, 3.0f * m);
        record->start = lines[best].start;
        patterns[slot].centreX = static_cast<float>(lines[best].start.x - d.x);
        patterns[slot].centreY = static_cast<float>(lines[best].start.y - d.y);
    }
    good.push_back(slot);
}

// Swings the far end of K's timing line across ten positions half a module apart and keeps the
// best one. E comes in as the estimated centre of pattern t and goes out corrected; on
// cancellation it is left unchanged.
void QRAreaComplement::FindTimingLineEnd(int K, int t, int j, VLPoint_<int>& E) {
    const int o = static_cast<int>(3.0f * m + 0.5f);
    const VLPoint_<int> T(E.x + (t == 0 || t == 3 ? o : -o), E.y + (t == 0 || t == 1 ? o : -o));
    const VLPoint_<int> S = edgeLines[2 * K + j].start;
    // The end moves across the line's direction: in y for a horizontal side, such as slot 0 to 1,
    // and in x for a vertical one, such as slot 0 to 3.
    const bool freeY = (j == 0) == (K == 0 || K == 2);
    const int q = static_cast<int>(m / 2.0f + 0.5f);
    int bestScore = -1, best = 0, fifthRuns = -1;
    VLPoint_<int> ends[10];
    std::vector<ProbeLineRun> bestRuns;
    for (int i = 0; i < 10; ++i) {
        VLPoint_<int> end = T;
        (freeY ? end.y : end.x) += (i - 5) * q;
        ends[i] = end;
        VL_BinaryImageProbeLine line = Probe(VL_LineSegment(S, end));
        const int n = static_cast<int>(line.runs.size());
        // A timing line starts and ends on a dark module, which makes an odd number of runs, so an
        // odd count earns two extra points: 13 runs score 15 and beat 14.
        const int score = n + (n % 2 == 1 ? 2 : 0);
        if (i == 4) fifthRuns = n;
        if (score > bestScore) {
            bestScore = score;
            best = i;
            bestRuns.swap(line.runs);
        }
        if (i > 0 && Stop()) return;
    }
    if (fifthRuns == bestScore && best != 4) {
        best = 4;
        // Only the winner's runs were kept during the search, so this line has to be probed again.
        bestRuns = Probe(VL_LineSegment(S, ends[4])).runs;
    }
    RefineModuleSize(bestRuns, freeY ? moduleSize[1] : moduleSize[0]);
    // Takes off the same offset that led from the centre to the corner module, so E moves by
    // exactly the shift of the chosen end.
    E = VLPoint_<int>(ends[best].x - (T.x - E.x), ends[best].y - (T.y - E.y));
}

// Follows K's supported edge lines to its neighbours. Two supported lines settle both neighbours
// at once; otherwise one neighbour g is settled first, and a series of probes then decides where
// the third pattern lies.
bool QRAreaComplement::ConstructFromOne(int K) {
    const VLPoint_<int> C(static_cast<int>(patterns[K].centreX), static_cast<int>(patterns[K].centreY));
    // Area corners lie on the outer edges of the finders, 3.5 modules beyond each centre. A side
    // of 210 pixels with m = 10 gives a centre distance of 210 - 70 = 140.
    const float D = std::max(PointDistance(area->corners[K], area->corners[(K + 1) & 3]),
                              PointDistance(area->corners[K], area->corners[(K + 3) & 3])) -
                    7.0f * m;
    int g = -1;
    VL_LineSegmentEnhanced kg;
    int supported = 0;
    for (int j = 0; j < 2; ++j) {
        const CodeAreaLineRecord& r = edgeLines[2 * K + j];
        if (!HasSupport(r)) continue;
        ++supported;
        const int t = j == 0 ? (K + 1) & 3 : (K + 3) & 3;
        VL_LineSegmentEnhanced copy(r.start, r.end);
        copy.MoveTo(C, 0);
        SetLength(copy, D);
        VLPoint_<int> E = copy.end;
        FindTimingLineEnd(K, t, j, E);
        Complete(t, E);
        copy.SetEndPoints(C, E);
        g = t;
        kg = copy;
    }
    if (Stop()) return false;
    if (supported == 2) return true;

    VLPoint_<int> anchorK;
    GetAnchor(K, patterns[K], anchorK);
    // With no edge line to follow, half of each area side is probed from K's inner corner and the
    // direction with more runs gets the neighbour. On a tie it is K + 1.
    if (supported == 0) {
        VL_LineSegmentEnhanced first = AreaSide(K, K + 1), second = AreaSide(K, K + 3);
        for (VL_LineSegmentEnhanced* l : {&first, &second}) {
            SetLength(*l, l->GetLength() / 2.0f);
            l->MoveTo(anchorK, 0);
        }
        g = Runs(second) > Runs(first) ? (K + 3) & 3 : (K + 1) & 3;
        kg = AreaSide(K, g);
        kg.MoveTo(C, 0);
        SetLength(kg, D);
        Complete(g, kg.end);
    }
    // K's other neighbour, opposite g. The probes below run parallel to the side from K to h,
    // starting at K and near g.
    const int h = (g + 2) & 3;
    VL_LineSegmentEnhanced side = AreaSide(K, h);
    SetLength(side, side.GetLength() / 2.0f);
    const VLPoint_<int> gCentre(static_cast<int>(patterns[g].centreX), static_cast<int>(patterns[g].centreY));
    // Slots that add up to 3, which are 0 with 3 and 1 with 2, lie above each other, so the size
    // along y applies to them.
    const float sKg = (K + g == 3) ? moduleSize[0] : moduleSize[1];
    const float w = sKg / 2.0f;
    std::vector<VL_LineSegmentEnhanced> lines;
    lines.reserve(20);
    std::vector<int> counts;
    counts.reserve(20);
    VL_LineSegmentEnhanced line = side;
    line.MoveTo(anchorK, 0);
    lines.push_back(line);
    const VLPoint_<int> in = Inward(g, 3.0f * m);
    line.MoveTo(VLPoint_<int>(gCentre.x + in.x, gCentre.y + in.y), 0);
    lines.push_back(line);
    // Each shift starts from the previous line, so its length grows with k to cross over to the
    // other side. The series ends 4.5 modules either way.
    for (int k = 1; k <= 18; ++k) {
        // +1, -1, +2, -2, ... half modules from line 1, positive towards (dy, -dx).
        line.Shift(k % 2 == 1 ? 3 : 1, static_cast<int>(static_cast<float>(k) * w));
        lines.push_back(line);
    }
    for (const VL_LineSegmentEnhanced& l : lines) counts.push_back(Runs(l));
    if (Stop()) return false;
    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    VL_LineSegmentEnhanced bestLine = lines[best];
    VLPoint_<int> gNew = gCentre;
    if (best >= 2) {
        VL_LineSegmentEnhanced shifted = bestLine;
        shifted.Shift(1, static_cast<int>(3.0f * sKg));
        VLPoint_<int> x;
        if (VL_LineSegmentEnhanced::GetIntersection(shifted, kg, x) < 4) {
            patterns[g].centreX = static_cast<float>(x.x);
            patterns[g].centreY = static_cast<float>(x.y);
            kg.SetEndPoints(kg.start, x);
            gNew = x;
        }
    }
    float& along = ModuleAlong(bestLine);
    RefineModuleSize(Probe(bestLine).runs, along);
    // The missing pattern lies as many modules from its neighbour as that neighbour lies from K.
    const float kgModules = kg.GetLength() / std::max(sKg, 1e-3f);
    if (best >= 1) {
        bestLine.MoveTo(gNew, 0);
        // The symbol is square in modules but not always in pixels. A distance of 140 at 10 pixels
        // per module is 14 modules, which at 9 pixels per module in the other direction gives 126.
        SetLength(bestLine, kgModules * along);
        Complete(K + 2, bestLine.end);
    } else {
        // The timing pattern runs from K towards h: the pattern missing there lies at h.
        VL_LineSegmentEnhanced toH = bestLine;
        toH.MoveTo(C, 0);
        SetLength(toH, kgModules * along);
        Complete(h, toH.end);
    }
    // The slots completed above are now present but weak, so this round probes them against their
    // neighbours and corrects their centres.
    Classify();
    if (!good.empty() && good.size() < present.size()) ConfirmWeakPatterns();
    patterns[K].patternConfidence = 0;
    // The records have been changed although the result is false, so a caller must not take false
    // to mean that the area is untouched.
    return false;
}

// Expects L < K. For neighbours it finds which of them the second timing line leaves from; for
// diagonal patterns it finds which of the two free corners the lines from both meet at.
bool QRAreaComplement::ConstructFromTwo(int L, int K) {
    const VLPoint_<int> PL(static_cast<int>(patterns[L].centreX), static_cast<int>(patterns[L].centreY));
    const VLPoint_<int> PK(static_cast<int>(patterns[K].centreX), static_cast<int>(patterns[K].centreY));
    int missingSlot = -1;
    VLPoint_<int> centre;
    // Start of a probe line from a pattern towards an area corner: 3 own modules inwards.
    auto probeFrom = [&](int slot, int towards) {
        VL_LineSegmentEnhanced l = AreaSide(slot, towards);
        const VLPoint_<int> d = Inward(slot, 3.0f * patterns[slot].moduleSize);
        l.MoveTo(VLPoint_<int>(static_cast<int>(patterns[slot].centreX) + d.x,
                               static_cast<int>(patterns[slot].centreY) + d.y), 0);
        SetLength(l, l.GetLength() / 2.0f);
        return l;
    };
    if ((K - L) % 2 == 1) {
        VLPoint_<int> aL, aK;
        GetAnchor(L, patterns[L], aL);
        GetAnchor(K, patterns[K], aK);
        const VL_LineSegmentEnhanced between(aL, aK);
        float& alongLK = ModuleAlong(between);
        RefineModuleSize(Probe(between).runs, alongLK);
        const float moduleLK = alongLK;
        // The segment of X pointing away from Y: the first points to X + 1, the second to X + 3.
        auto away = [](int X, int Y) { return Y == ((X + 1) & 3) ? 1 : 0; };
        const int jL = away(L, K), jK = away(K, L);
        CodeAreaLineRecord& rL = edgeLines[2 * L + jL];
        CodeAreaLineRecord& rK = edgeLines[2 * K + jK];
        const int targetL = jL == 0 ? (L + 1) & 3 : (L + 3) & 3;
        const int targetK = jK == 0 ? (K + 1) & 3 : (K + 3) & 3;
        // A negative score marks a line that was never measured. When both are unmeasured, probes
        // fill in the records, with the run count as score.
        if (rL.score < 0 && rK.score < 0) {
            const VL_LineSegmentEnhanced lL = probeFrom(L, targetL), lK = probeFrom(K, targetK);
            rL.start = lL.start;
            rL.end = lL.end;
            rL.score = Runs(lL);
            rK.start = lK.start;
            rK.end = lK.end;
            rK.score = Runs(lK);
        }
        // The pattern with the higher score is the one where the timing lines meet, so the missing
        // pattern lies beyond it. A tie goes to K.
        const bool lWins = rL.score > rK.score;
        const int owner = lWins ? L : K;
        const CodeAreaLineRecord& r = lWins ? rL : rK;
        missingSlot = lWins ? targetL : targetK;
        VL_LineSegmentEnhanced seg(r.start, r.end);
        seg.MoveTo(owner == L ? PL : PK, 0);
        float& along = ModuleAlong(seg);
        RefineModuleSize(Probe(seg).runs, along);
        // Scales the known centre distance by the ratio of the two module sizes, since both sides
        // have equally many modules. Without a usable size the segment keeps its recorded length.
        if (moduleLK > 0.0f) SetLength(seg, PointDistance(PL, PK) * along / moduleLK);
        centre = seg.end;
    } else {
        const CodeAreaLineRecord* l = &edgeLines[2 * L];
        const CodeAreaLineRecord* k = &edgeLines[2 * K];
        const bool lSupported = HasSupport(l[0]) || HasSupport(l[1]);
        const bool kSupported = HasSupport(k[0]) || HasSupport(k[1]);
        // Choices as segment indices: L's 1 points to L + 3, K's 0 points to K + 1 (= L + 3).
        int choiceL = l[1].score > l[0].score ? 1 : 0;
        int choiceK = k[0].score > k[1].score ? 0 : 1;
        auto cornerOfL = [L](int j) { return j == 1 ? (L + 3) & 3 : (L + 1) & 3; };
        auto cornerOfK = [K](int j) { return j == 0 ? (K + 1) & 3 : (K + 3) & 3; };
        VL_LineSegmentEnhanced segL, segK;
        int decided;
        if (lSupported && kSupported) {
            decided = cornerOfL(choiceL);
            // When the two point to different corners, K has to score strictly higher to win. Both
            // choices are then set again so that the segments lead to the same corner.
            if (cornerOfL(choiceL) != cornerOfK(choiceK) && k[choiceK].score > l[choiceL].score)
                decided = cornerOfK(choiceK);
            choiceL = decided == ((L + 3) & 3) ? 1 : 0;
            choiceK = decided == ((K + 1) & 3) ? 0 : 1;
            segL = VL_LineSegmentEnhanced(l[choiceL].start, l[choiceL].end);
            segK = VL_LineSegmentEnhanced(k[choiceK].start, k[choiceK].end);
        } else if (lSupported || kSupported) {
            decided = lSupported ? cornerOfL(choiceL) : cornerOfK(choiceK);
            if (lSupported) {
                segL = VL_LineSegmentEnhanced(l[choiceL].start, l[choiceL].end);
                // The unsupported pattern has no measured direction, so the area side towards the
                // decided corner stands in for it.
                segK = AreaSide(K, decided);
            } else {
                segK = VL_LineSegmentEnhanced(k[choiceK].start, k[choiceK].end);
                segL = AreaSide(L, decided);
            }
        } else {
            const VL_LineSegmentEnhanced l1 = probeFrom(L, L + 1), l3 = probeFrom(L, L + 3);
            const VL_LineSegmentEnhanced k1 = probeFrom(K, K + 1), k3 = probeFrom(K, K + 3);
            const int nL1 = Runs(l1), nL3 = Runs(l3), nK1 = Runs(k1), nK3 = Runs(k3);
            const int cornerL = nL3 > nL1 ? (L + 3) & 3 : (L + 1) & 3;
            const int cornerK = nK1 > nK3 ? (K + 1) & 3 : (K + 3) & 3;
            decided = cornerL;
            // Unlike the supported case, equal run counts are decided in favour of K here.
            if (cornerL != cornerK && std::max(nK1, nK3) >= std::max(nL1, nL3)) decided = cornerK;
            segL = decided == ((L + 3) & 3) ? l3 : l1;
            segK = decided == ((K + 1) & 3) ? k1 : k3;
            if (Stop()) return false;
        }
        missingSlot = decided;
        // Both segments are moved to start at the pattern centres, so their intersection is the
        // missing centre, also when the symbol is skewed.
        segL.MoveTo(PL, 0);
        segK.MoveTo(PK, 0);
        if (VL_LineSegmentEnhanced::GetIntersection(segL, segK, centre) >= 4) return false;
    }
    if (Stop()) return false;
    Complete(missingSlot, centre);
    // Raises both starting patterns above the limit of 41 that Classify asks for.
    patterns[L].score = 100;
    patterns[K].score = 100;
    return true;
}

}  // namespace qtx
}  // namespace velorin
