/*
 * Counts black and white pixels along a straight line and along copies of it shifted in x or y,
 * reusing earlier work where it can. Reset stores the ends and calls InitNeighbours, which lays
 * out the offsets and clears the results; no pixel is read until neighbours are requested or a
 * union is asked for. CountNeighbours then has EnsureBasePoints make one list of sample points and
 * fills each requested result, either from the kept counts of an earlier line or by reading the
 * image at those points plus a shift. Offsets, axis, sign and base points belong together, so a
 * reset must store the old counts before it changes any of them. Unions read the pixels again
 * instead of combining finished results.
 */
#include "classify/BdProbeLineWithNeighbour.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velorin {
namespace qtx {

namespace {

// In steps, positive meaning outward; InitNeighbours multiplies them by stepUnit. The last 0 is a
// placeholder that InitNeighbours overwrites when the module distance is not among the first nine.
const int kBaseOffsets[10] = {-1, 1, -2, -4, -8, 2, 4, 8, 0, 0};

}  // namespace

void BdProbeResult::Reset() { *this = BdProbeResult(); }

namespace {

// Reset that keeps the run list's storage: results are recounted thousands of times per area.
void ResetKeepingRunStorage(BdProbeResult& r) {
    // The list is moved out first because Reset assigns a fresh object, which would drop its
    // buffer; clear then empties it but keeps the capacity.
    std::vector<int32_t> runs = std::move(r.runLengths);
    r.Reset();
    runs.clear();
    r.runLengths = std::move(runs);
}

}  // namespace

// A line built this way has no offsets and no results, so Reset must run before
// GetNeighbourResult, which indexes without a range check.
BdProbeLineWithNeighbour::BdProbeLineWithNeighbour()
    : midThirdCount(0),
      halfCount(0),
      restHalfCount(0),
      pointCount(0),
      moduleIndex(0),
      moduleDistance(0),
      x0(0),
      y0(0),
      x1(0),
      y1(0),
      boundaryResult(0),
      rotateDir(0),
      pixScore(0),
      patternScore(0),
      patternPeriod(0.0f),
      clearEndHint(0),
      sampleStep(0),
      image(nullptr),
      imageWidth(0),
      imageHeight(0),
      shiftAxis(0),
      outwardSign(0),
      slope(0.0),
      stepUnit(0) {}

BdProbeLineWithNeighbour::BdProbeLineWithNeighbour(const VL_LineSegmentEnhanced& line, int direction,
                                                   int moduleDist, const VLMatrix* img, int unit)
    : BdProbeLineWithNeighbour(line.start.x, line.start.y, line.end.x, line.end.y, direction, moduleDist, img,
                               unit) {}

BdProbeLineWithNeighbour::BdProbeLineWithNeighbour(const VLPoint_<int>& s, const VLPoint_<int>& e, int direction,
                                                   int moduleDist, const VLMatrix* img, int unit)
    : BdProbeLineWithNeighbour(s.x, s.y, e.x, e.y, direction, moduleDist, img, unit) {}

BdProbeLineWithNeighbour::BdProbeLineWithNeighbour(int ax0, int ay0, int ax1, int ay1, int direction,
                                                   int moduleDist, const VLMatrix* img, int unit)
    : BdProbeLineWithNeighbour() {
    boundaryResult = 0;
    rotateDir = 0;
    Reset(ax0, ay0, ax1, ay1, direction, moduleDist, img, unit);
}

BdProbeLineWithNeighbour::BdProbeLineWithNeighbour(const BdProbeLineWithNeighbour& other)
    : VL_LineSegmentEnhanced(other) {
    CopyFrom(other);
}

BdProbeLineWithNeighbour& BdProbeLineWithNeighbour::operator=(const BdProbeLineWithNeighbour& other) {
    if (this == &other) return *this;
    VL_LineSegmentEnhanced::operator=(other);
    CopyFrom(other);
    return *this;
}

// Copies the counts and the base points, but not the kept lines, the earlier points or the byte
// buffer. An assigned-to object keeps its own, which stay valid because they carry their own ends,
// shape and image. A new member that belongs to the line's state has to be added here by hand.
void BdProbeLineWithNeighbour::CopyFrom(const BdProbeLineWithNeighbour& o) {
    midThirdCount = o.midThirdCount;
    halfCount = o.halfCount;
    restHalfCount = o.restHalfCount;
    pointCount = o.pointCount;
    moduleIndex = o.moduleIndex;
    moduleDistance = o.moduleDistance;
    x0 = o.x0;
    y0 = o.y0;
    x1 = o.x1;
    y1 = o.y1;
    boundaryResult = o.boundaryResult;
    rotateDir = o.rotateDir;
    pixScore = o.pixScore;
    patternScore = o.patternScore;
    patternPeriod = o.patternPeriod;
    results = o.results;
    clearEndHint = o.clearEndHint;
    sampleStep = o.sampleStep;
    image = o.image;
    imageWidth = o.imageWidth;
    imageHeight = o.imageHeight;
    basePoints = o.basePoints;
    // These ends and the image describe basePoints and must travel with them: KeepCountedResults
    // of the copy uses them to label its counts.
    basePointsStart = o.basePointsStart;
    basePointsEnd = o.basePointsEnd;
    basePointsImage = o.basePointsImage;
    basePlaces.clear();  // remade if the copy counts again; most copies only keep a best line
    calculated = o.calculated;
    requested = o.requested;
    neighbourPoints = o.neighbourPoints;
    shiftAxis = o.shiftAxis;
    outwardSign = o.outwardSign;
    slope = o.slope;
    offsets = o.offsets;
    stepUnit = o.stepUnit;
    unionPointLists = o.unionPointLists;  // shared scratch
}

void BdProbeLineWithNeighbour::Reset(const VLPoint_<int>& s, const VLPoint_<int>& e, int direction, int moduleDist,
                                     const VLMatrix* img, int unit) {
    Reset(s.x, s.y, e.x, e.y, direction, moduleDist, img, unit);
}

// Leaves boundaryResult, rotateDir and clearEndHint as they are, so a reused object carries them
// over from the line before. InitNeighbours comes last since it reads the ends, module distance,
// image and step unit set here.
void BdProbeLineWithNeighbour::Reset(int ax0, int ay0, int ax1, int ay1, int direction, int moduleDist,
                                     const VLMatrix* img, int unit) {
    SetEndPoints(ax0, ay0, ax1, ay1);
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    moduleDistance = moduleDist;
    image = img;
    stepUnit = unit;
    InitNeighbours(direction);
}

// Works from basePointsStart, not start, because during a reset start already belongs to the new
// line. With shiftAxis 1, outwardSign -1 and an offset of -2, the first point lies 2 pixels
// further down in y.
VLPoint_<int> BdProbeLineWithNeighbour::NeighbourFirstPoint(size_t i) const {
    const int shift = offsets[i] == 0 ? 0 : outwardSign * offsets[i];
    return shiftAxis == 1 ? VLPoint_<int>(basePointsStart.x, basePointsStart.y + shift)
                          : VLPoint_<int>(basePointsStart.x + shift, basePointsStart.y);
}

// Must run while offsets, shiftAxis, outwardSign and sampleStep still describe the old line, since
// the first points and the stored step come from them.
void BdProbeLineWithNeighbour::KeepCountedResults() {
    const size_t count = std::min(offsets.size(), std::min(results.size(), calculated.size()));
    if (basePoints.empty()) return;
    size_t firstCounted = 0;
    while (firstCounted < count && !calculated[firstCounted]) ++firstCounted;
    // A line with nothing counted takes no slot, so resets without a request in between do not
    // push useful counts out of the ring.
    if (firstCounted == count) return;
    KeptLine& kept = keptLines[nextKept];
    nextKept = (nextKept + 1) % kKeptLines;
    kept.counted.clear();
    kept.firstPoints.clear();
    for (size_t i = firstCounted; i < count; ++i) {
        if (!calculated[i]) continue;
        kept.firstPoints.push_back(NeighbourFirstPoint(i));
        kept.counted.push_back(static_cast<uint32_t>(i));
    }
    // Swapping hands over the counts without copying and takes back the slot's old results, whose
    // run lists serve as storage again. What comes back is stale until InitNeighbours clears it.
    results.swap(kept.results);
    kept.shape = VLPoint_<int>(basePointsEnd.x - basePointsStart.x, basePointsEnd.y - basePointsStart.y);
    kept.sampleStep = sampleStep;
    kept.image = basePointsImage;  // a reset has already set the new image
}

// Within the usable lines, image, sampling step and shape already agree, so an equal first point
// means the same sample points and therefore the same counts. The offset or direction the earlier
// neighbour had does not matter.
bool BdProbeLineWithNeighbour::TakeEarlierResult(const VLPoint_<int>& first, unsigned usable,
                                                 BdProbeResult& r) const {
    for (size_t k = 0; k < kKeptLines; ++k) {
        if (!(usable >> k & 1u)) continue;
        const KeptLine& kept = keptLines[k];
        for (size_t j = 0; j < kept.firstPoints.size(); ++j) {
            if (kept.firstPoints[j] != first) continue;
            // The pattern flag is not part of the count, so the value r already holds survives the
            // copy. The copied line ends are those of the earlier neighbour, and CountNeighbours
            // puts the right ones back.
            const int32_t flag = r.patternFlag;
            r = kept.results[kept.counted[j]];
            r.patternFlag = flag;
            return true;
        }
    }
    return false;
}

// Bit 1 of direction picks the axis and bit 0 the sign of outward: 0 is towards smaller y, 1
// larger y, 2 smaller x, 3 larger x. Old counts and points are put aside first, then every
// per-line list is cleared for the new line.
void BdProbeLineWithNeighbour::InitNeighbours(int direction) {
    KeepCountedResults();
    shiftAxis = (direction & 2) == 0 ? 1 : 0;
    outwardSign = (direction & 1) ? 1 : -1;
    const int dx = end.x - start.x, dy = end.y - start.y;
    // Change across the line per pixel along it. A line with no extent along its main axis gets
    // slope 0 instead of a division by zero.
    if (shiftAxis == 1) slope = dx != 0 ? static_cast<double>(dy) / dx : 0.0;
    else slope = dy != 0 ? static_cast<double>(dx) / dy : 0.0;
    imageWidth = image ? image->Cols() : 0;
    imageHeight = image ? image->Rows() : 0;

    // Just a starting value: EnsureBasePoints works out the real step once points are needed.
    sampleStep = 1;
    pixScore = 0;
    patternScore = -1;
    patternPeriod = -1.0f;
    // If no points were made since the last reset, the older set stays available together with its
    // own ends, so several resets in a row can still profit from it.
    if (!basePoints.empty()) {
        earlierPoints.swap(basePoints);
        earlierStart = basePointsStart;
        earlierEnd = basePointsEnd;
    }
    basePoints.clear();

    // The lists never shrink below what they have reached. Entries past the end of offsets are
    // spares that FindOrAddNeighbour takes up again.
    if (results.size() < 10) results.resize(10);
    for (BdProbeResult& r : results) ResetKeepingRunStorage(r);
    // A kept line's results may be the longer list: every list keeps up with them.
    if (calculated.size() < results.size()) calculated.resize(results.size());
    if (requested.size() < results.size()) requested.resize(results.size());
    std::fill(calculated.begin(), calculated.end(), false);
    std::fill(requested.begin(), requested.end(), false);
    if (neighbourPoints.size() < results.size()) neighbourPoints.resize(results.size());
    for (auto& p : neighbourPoints) p.clear();

    // The module-distance neighbour must stay inside the image.
    const int d = moduleDistance * outwardSign;
    // Both ends are tested along the shift axis, and if either falls outside, the module distance
    // becomes 1, which makes moduleIndex 1. Without an image the limit is 0, so that always
    // happens.
    const int limit = shiftAxis == 1 ? imageHeight : imageWidth;
    const int a = shiftAxis == 1 ? y0 + d : x0 + d;
    const int b = shiftAxis == 1 ? y1 + d : x1 + d;
    if (a < 0 || a >= limit || b < 0 || b >= limit) moduleDistance = 1;

    // The distance is looked up before scaling, since the table is in steps. A distance of 4 gives
    // moduleIndex 6; a distance of 7 is not in the table, so slot 9 becomes 7 and moduleIndex
    // stays 9. With stepUnit 2 those offsets end as 8 and 14 pixels.
    offsets.assign(kBaseOffsets, kBaseOffsets + 10);
    moduleIndex = 9;
    for (int i = 0; i <= 8; ++i) {
        if (offsets[static_cast<size_t>(i)] == moduleDistance) {
            moduleIndex = i;
            break;
        }
    }
    if (moduleIndex == 9) offsets[9] = moduleDistance;
    for (int32_t& o : offsets) o *= stepUnit;
}

bool BdProbeLineWithNeighbour::IsNeighbourCalculated(int index) const {
    return index >= 0 && static_cast<size_t>(index) < calculated.size() && calculated[static_cast<size_t>(index)];
}

void BdProbeLineWithNeighbour::RequestNeighbour(int index) {
    if (index < 0 || static_cast<size_t>(index) >= offsets.size()) return;
    requested[static_cast<size_t>(index)] = true;
    // Every request counts what it asks for, so nothing else is waiting.
    CountNeighbours(&index, 1);
}

// Marks first and counts in one call, so the bounds and the search for usable kept lines are
// shared by the whole group. Repeated or already counted indices cost nothing, as CountNeighbours
// skips what is calculated.
void BdProbeLineWithNeighbour::RequestNeighbours(const int* indices, int count) {
    for (int k = 0; k < count; ++k) {
        const int i = indices[k];
        if (i >= 0 && static_cast<size_t>(i) < offsets.size()) requested[static_cast<size_t>(i)] = true;
    }
    CountNeighbours(indices, count);
}

void BdProbeLineWithNeighbour::RequestNearNeighbours() {
    // moduleIndex may equal 1, or 0 for a distance of -1; the repeated entry is then skipped.
    const int idx[3] = {0, 1, moduleIndex};
    RequestNeighbours(idx, 3);
}

void BdProbeLineWithNeighbour::RequestSecondOuterNeighbour() { RequestNeighbour(5); }

void BdProbeLineWithNeighbour::RequestOwnLine() { RequestNeighbour(8); }

void BdProbeLineWithNeighbour::RequestFarNeighbours(int32_t runCounts[6]) {
    const int idx[6] = {2, 3, 4, 5, 6, 7};
    RequestNeighbours(idx, 6);
    // Slots 0 to 2 receive the inward neighbours and slots 3 to 5 the outward ones, nearest first
    // in both groups.
    for (int k = 0; k < 6; ++k) runCounts[k] = results[static_cast<size_t>(idx[k])].runCount;
}

// The offset is in pixels, already scaled, and positive outward. The first match wins, so 0 gives
// index 8 even when slot 9 is also 0. An added neighbour lasts until the next InitNeighbours,
// which cuts offsets back to ten, and adding one can move the results, so references to them
// should not be held across this call.
int BdProbeLineWithNeighbour::FindOrAddNeighbour(int offsetPixels) {
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == offsetPixels) {
            RequestNeighbour(static_cast<int>(i));
            return static_cast<int>(i);
        }
    }
    const size_t i = offsets.size();
    offsets.push_back(offsetPixels);
    // A spare entry may be left from an earlier line, so it is cleared in all four lists before it
    // is used.
    if (results.size() > i) {
        results[i].Reset();
        neighbourPoints[i].clear();
        calculated[i] = false;
        requested[i] = false;
    } else {
        results.emplace_back();
        neighbourPoints.emplace_back();
        calculated.push_back(false);
        requested.push_back(false);
    }
    RequestNeighbour(static_cast<int>(i));
    return static_cast<int>(i);
}

void BdProbeLineWithNeighbour::EnsureBasePoints() {
    if (!basePoints.empty()) return;
    const int span = GetPixelSpan();
    // Longer lines are sampled more coarsely: a span of 255 gives step 1, 256 gives 2 and 600
    // gives 3.
    sampleStep = (span >> 8) + 1;
    // Both ends must have moved by the same amount. A move of one end alone changes the shape, and
    // the points are then made anew.
    const int tx = start.x - earlierStart.x, ty = start.y - earlierStart.y;
    if (!earlierPoints.empty() && end.x - earlierEnd.x == tx && end.y - earlierEnd.y == ty) {
        // The same line moved: the same sampling step, every point moved alike.
        basePoints.swap(earlierPoints);
        for (VLPoint_<int>& p : basePoints) {
            p.x += tx;
            p.y += ty;
        }
    } else {
        GetPixelPoints(basePoints, 0, sampleStep, -1);
    }
    earlierPoints.clear();
    // CalcShiftedProbeResult remakes the places only when their number differs from the points.
    // Without this clear, a new line with equally many points would be read at the old line's
    // pixels.
    basePlaces.clear();
    basePointsStart = start;
    basePointsEnd = end;
    basePointsImage = image;
}

// Makes no range check on index or on the image, so points may lie outside it. For offset 0 the
// base points themselves are returned; other lists are rewritten on each call, and a reset empties
// them.
const std::vector<VLPoint_<int>>& BdProbeLineWithNeighbour::GetNeighbourPoints(int index) {
    EnsureBasePoints();
    const int off = offsets[static_cast<size_t>(index)];
    if (off == 0) return basePoints;
    std::vector<VLPoint_<int>>& pts = neighbourPoints[static_cast<size_t>(index)];
    const int d = outwardSign * off;
    pts.resize(basePoints.size());
    for (size_t k = 0; k < basePoints.size(); ++k) {
        pts[k] = basePoints[k];
        if (shiftAxis == 1) pts[k].y += d; else pts[k].x += d;
    }
    return pts;
}

void BdProbeLineWithNeighbour::CalcNeighbourResults() { CountNeighbours(nullptr, 0); }

void BdProbeLineWithNeighbour::CountNeighbours(const int* indices, int count) {
    EnsureBasePoints();
    const int n = static_cast<int>(basePoints.size());
    // The middle third takes what the two outer ones leave: 11 points give halfCount 5,
    // restHalfCount 6 and midThirdCount 11 - 2 * 3 = 5.
    pointCount = n;
    halfCount = n / 2;
    restHalfCount = n - n / 2;
    midThirdCount = n - 2 * (n / 3);
    // The base points' bounds serve every neighbour counted here.
    int bounds[4];
    BasePointBounds(bounds);
    // The kept lines counted over the same points, worked out at the first neighbour to count.
    unsigned usable = 0;
    bool usableKnown = false;
    // Without a list, every neighbour asked for and not counted yet, in order.
    const size_t listed = indices ? static_cast<size_t>(std::max(count, 0)) : offsets.size();
    for (size_t k = 0; k < listed; ++k) {
        const size_t i = indices ? static_cast<size_t>(indices[k]) : k;
        // A negative index turns into a huge size_t and is dropped by the first test. Setting
        // calculated at the end of the loop makes a repeated index count once.
        if (i >= offsets.size() || !requested[i] || calculated[i]) continue;
        if (!usableKnown) {
            usableKnown = true;
            for (size_t j = 0; j < kKeptLines; ++j) {
                const KeptLine& kept = keptLines[j];
                // These conditions are what lets TakeEarlierResult compare nothing but first
                // points. The image is compared by address, so its pixels have to stay the same
                // while counts of it are kept.
                if (!kept.counted.empty() && image && kept.image == image && kept.sampleStep == sampleStep &&
                    kept.shape.x == basePointsEnd.x - basePointsStart.x &&
                    kept.shape.y == basePointsEnd.y - basePointsStart.y)
                    usable |= 1u << j;
            }
        }
        BdProbeResult& r = results[i];
        const int d = outwardSign * offsets[i];
        // The reported ends move at right angles to the line, while the sampled points move along
        // one axis only. A line from (10, 20) to (110, 45) has slope 0.25, so with d = 8 the ends
        // become (8, 28) and (108, 53).
        if (shiftAxis == 1) {
            r.x0 = static_cast<int>(x0 - d * slope);
            r.y0 = y0 + d;
            r.x1 = static_cast<int>(x1 - d * slope);
            r.y1 = y1 + d;
        } else {
            r.x0 = x0 + d;
            r.y0 = static_cast<int>(y0 - d * slope);
            r.x1 = x1 + d;
            r.y1 = static_cast<int>(y1 - d * slope);
        }
        // Saved because a result taken from a kept line brings that line's ends with it.
        const int keep[4] = {r.x0, r.y0, r.x1, r.y1};
        // The neighbour's points are the base points shifted: counted in place, not copied.
        const int shift = offsets[i] == 0 ? 0 : d;
        if (!usable || !TakeEarlierResult(NeighbourFirstPoint(i), usable, r))
            CalcShiftedProbeResult(shiftAxis == 1 ? 0 : shift, shiftAxis == 1 ? shift : 0, bounds, basePlaces, r);
        r.x0 = keep[0];
        r.y0 = keep[1];
        r.x1 = keep[2];
        r.y1 = keep[3];
        calculated[i] = true;
    }
}

// Reads pixels, not results, so the listed neighbours need not have been requested. An index out
// of range stands for the unshifted line in both paths below. With a count of 0 or less, out is
// cleared completely, line ends included; otherwise its ends and pattern flag stay.
void BdProbeLineWithNeighbour::CalcUnionResult(const int* indices, int count, BdProbeResult& out) {
    if (count <= 0) {
        out.Reset();
        return;
    }
    // Each list is the base points shifted: where every shifted line lies in the image the
    // union is read from it directly, without copies of the points.
    int shifts[8][2];
    // Matches the size of shifts; longer lists go straight to the point lists.
    if (count <= 8) {
        bool anyNeighbour = false;
        for (int k = 0; k < count; ++k) {
            const int i = indices[k];
            shifts[k][0] = shifts[k][1] = 0;
            if (i < 0 || static_cast<size_t>(i) >= offsets.size()) continue;
            anyNeighbour = true;
            shifts[k][shiftAxis == 1 ? 1 : 0] = outwardSign * offsets[static_cast<size_t>(i)];
        }
        if (anyNeighbour) EnsureBasePoints();
        // False leaves out untouched, so the general path can start afresh. It tests every point,
        // as needed when a line partly leaves the image.
        if (CalcShiftedUnionResult(shifts, count, out)) return;
    }
    // Grown only when too short and possibly shared with copies of this object, so its old
    // contents mean nothing: the loop below fills the first count entries before they are read.
    if (!unionPointLists || unionPointLists->Length() < count)
        unionPointLists = VLRef<VLArray<const std::vector<VLPoint_<int>>*>>(
            new VLArray<const std::vector<VLPoint_<int>>*>(count));
    for (int k = 0; k < count; ++k) {
        const int i = indices[k];
        (*unionPointLists)[static_cast<size_t>(k)] =
            (i >= 0 && static_cast<size_t>(i) < offsets.size()) ? &GetNeighbourPoints(i) : &basePoints;
    }
    CalcUnionProbeResult(unionPointLists->Data(), count, out);
}

namespace {

// The last run (closing samples long) and the mean run length and black ratios of a count
// over n points.
void CloseProbeCounts(int n, int closing, double meanSum, BdProbeResult& r) {
    // The halves round up and share the middle point when n is odd: for 11 points h is 6 and t is
    // 3.
    const int h = (n + 1) / 2, t = n / 3;
    ++r.runCount;
    r.runLengths.push_back(closing);
    meanSum += closing;
    // The closing run is booked as a change in the second half, so even a line where nothing was
    // seen ends with one run and one change.
    ++r.changesSecondHalf;
    r.meanRunLength = static_cast<float>(meanSum / r.runCount);
    // Lines too short for halves or thirds give ratios of 0.
    r.blackRatioFirstHalf = h > 0 ? static_cast<float>(r.blackFirstHalf) / h : 0.0f;
    r.blackRatioSecondHalf = h > 0 ? static_cast<float>(r.blackSecondHalf) / h : 0.0f;
    for (int k = 0; k < 3; ++k) r.blackRatioThirds[k] = t > 0 ? static_cast<float>(r.blackThirds[k]) / t : 0.0f;
}

// The run and black counts along one sampled line; colourAt(i) is 0 or 255 for a point in the
// image, -1 for one outside it (skipped, though its index still counts in run lengths).
template <class ColourAt>
void CountProbeRuns(int n, ColourAt colourAt, BdProbeResult& r) {
    const int h = (n + 1) / 2, t = n / 3;
    int prev = -1, runStart = -1;
    double meanSum = 0.0;
    for (int i = 0; i < n; ++i) {
        const int c = colourAt(i);
        if (c < 0) continue;
        if (c == 0) {
            ++r.blackCount;
            // For 11 points, index 5 lies in both halves, and the thirds cover 0 to 2, 3 to 7 and
            // 8 to 10. CountBlackBytes must split the line the same way.
            if (i < h) ++r.blackFirstHalf;
            if (i >= n - h) ++r.blackSecondHalf;
            if (i < t) {
                ++r.blackThirds[0];
            } else if (i < n - t) {
                ++r.blackMiddle;
                ++r.blackThirds[1];
            } else {
                ++r.blackThirds[2];
            }
        }
        if (i > 0 && prev >= 0 && prev != c) {
            ++r.runCount;
            const int len = i - (runStart < 0 ? 0 : runStart);
            r.runLengths.push_back(len);
            meanSum += len;
            // A change exactly at index h adds to runCount but to neither half; CountBlackBytes
            // follows the same rule.
            if (i < h) ++r.changesFirstHalf;
            if (i > h) ++r.changesSecondHalf;
            runStart = -1;
        }
        prev = c;
        // 0 stands for black and -1 for white; -128 remains when no point was seen.
        if (r.firstColour == -128) r.firstColour = static_cast<int8_t>(c == 0 ? 0 : -1);
        if (runStart < 0) runStart = i;
    }
    // When nothing was seen, the single run gets length n + 1, one more than a line of n points
    // can otherwise give.
    CloseProbeCounts(n, runStart < 0 ? n + 1 : n - runStart, meanSum, r);
}

// The counts of one line from its points' colours, a byte each (1 black, 0 white), given for
// the points in [begin, end): those before and after lie outside the image and are not seen, as
// in CountProbeRuns. The black points of the five stretches the halves and thirds are made of
// ([0, n/3), [n/3, n/2), [n/2, (n+1)/2), [(n+1)/2, n - n/3), [n - n/3, n)) are sums, and the runs
// end where a byte differs from the one before, found eight at a time.
void CountBlackBytes(const uint8_t* black, int n, int begin, int end, BdProbeResult& r) {
    const int half = (n + 1) / 2, third = n / 3;
    // For 11 points the cuts are 0, 3, 5, 6, 8, 11, and the one-point stretch from 5 to 6 is the
    // middle shared by both halves. For even n that stretch is empty.
    const int cuts[6] = {0, third, n - half, half, n - third, n};
    int count[5];
    for (int s = 0; s < 5; ++s) {
        int c = 0;
        // Clipped to the seen points, since the bytes outside [begin, end) are not filled for this
        // line and may be left from another.
        for (int i = std::max(cuts[s], begin); i < std::min(cuts[s + 1], end); ++i) c += black[i];
        count[s] = c;
    }
    r.blackFirstHalf = count[0] + count[1] + count[2];
    r.blackSecondHalf = count[2] + count[3] + count[4];
    r.blackThirds[0] = count[0];
    r.blackThirds[1] = count[1] + count[2] + count[3];
    r.blackThirds[2] = count[4];
    r.blackMiddle = r.blackThirds[1];
    r.blackCount = r.blackThirds[0] + r.blackThirds[1] + r.blackThirds[2];
    if (begin >= end) {
        CloseProbeCounts(n, n + 1, 0.0, r);
        return;
    }
    int runStart = begin;
    double meanSum = 0.0;
    auto runEndsAt = [&](int i) {
        ++r.runCount;
        const int len = i - runStart;
        r.runLengths.push_back(len);
        meanSum += len;
        if (i < half) ++r.changesFirstHalf;
        if (i > half) ++r.changesSecondHalf;
        runStart = i;
    };
    // Starts one after begin because each point is compared with the one before it, and the byte
    // before begin holds nothing valid.
    int i = begin + 1;
    for (; i + 8 <= end; i += 8) {
        uint64_t now, before;
        std::memcpy(&now, black + i, 8);
        std::memcpy(&before, black + i - 1, 8);
        // Byte k of the difference is 1 where point i + k starts a run, 0 elsewhere: its lowest
        // set bit is the first such point.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte k is bits 8k .. 8k + 7");
        // Relies on the bytes being exactly 0 or 1, so that a change sets a single bit; other
        // values could report one point several times. For points 0,0,1,1,1,0,0,0,0 and i = 1,
        // bits 8 and 32 are set, giving run starts at 2 and 5 and, with the closing run, lengths
        // 2, 3 and 4.
        for (uint64_t changed = now ^ before; changed != 0; changed &= changed - 1)
            runEndsAt(i + (__builtin_ctzll(changed) >> 3));
    }
    for (; i < end; ++i)
        if (black[i] != black[i - 1]) runEndsAt(i);
    r.firstColour = static_cast<int8_t>(black[begin] ? 0 : -1);
    // The last run extends to n even when the seen points stop earlier, as in CountProbeRuns.
    CloseProbeCounts(n, n - runStart, meanSum, r);
}

// At least n bytes, and eight more for the reads eight at a time.
uint8_t* BlackBytes(std::vector<uint8_t>& bytes, int n) {
    if (bytes.size() < static_cast<size_t>(n) + 8) bytes.resize(static_cast<size_t>(n) + 8);
    return bytes.data();
}

}  // namespace

void BdProbeLineWithNeighbour::StartProbeResult(BdProbeResult& r) const {
    const int px0 = r.x0, py0 = r.y0, px1 = r.x1, py1 = r.y1;
    const int32_t flag = r.patternFlag;
    ResetKeepingRunStorage(r);
    r.x0 = px0;
    r.y0 = py0;
    r.x1 = px1;
    r.y1 = py1;
    r.patternFlag = flag;
    r.runLengths.reserve(64);
}

void BdProbeLineWithNeighbour::BasePointBounds(int bounds[4]) const {
    // For no points the bounds are inverted extremes, which must not have a shift added;
    // ShiftedInside tests for empty points before it does any sums.
    bounds[0] = bounds[1] = INT_MAX;
    bounds[2] = bounds[3] = INT_MIN;
    if (basePoints.empty()) return;
    // The points walk from the first to the last without turning back in x or y.
    const VLPoint_<int>& a = basePoints.front();
    const VLPoint_<int>& b = basePoints.back();
    bounds[0] = std::min(a.x, b.x);
    bounds[1] = std::min(a.y, b.y);
    bounds[2] = std::max(a.x, b.x);
    bounds[3] = std::max(a.y, b.y);
}

bool BdProbeLineWithNeighbour::ShiftedInside(const int bounds[4], int dx, int dy) const {
    // Testing the bounding box is enough for all points. The lower bounds are checked first, so
    // the upper sums are not negative when they are cast.
    return image && image->Data() && !basePoints.empty() && bounds[0] + dx >= 0 && bounds[1] + dy >= 0 &&
           static_cast<unsigned>(bounds[2] + dx) < static_cast<unsigned>(imageWidth) &&
           static_cast<unsigned>(bounds[3] + dy) < static_cast<unsigned>(imageHeight);
}

bool BdProbeLineWithNeighbour::CalcShiftedUnionResult(const int shifts[][2], int count, BdProbeResult& r) const {
    int bounds[4];
    BasePointBounds(bounds);
    for (int k = 0; k < count; ++k)
        if (!ShiftedInside(bounds, shifts[k][0], shifts[k][1])) return false;
    // Comes after all shifts have passed, which keeps r untouched on a false return.
    StartProbeResult(r);
    const unsigned char* data = image->Data();
    const size_t stride = image->Step();
    const VLPoint_<int>* points = basePoints.data();
    const int n = static_cast<int>(basePoints.size());
    // Only black points are seen in a union: black where any of the lines is.
    CountProbeRuns(n, [&](int i) {
        for (int k = 0; k < count; ++k)
            if (data[static_cast<size_t>(points[i].y + shifts[k][1]) * stride +
                     static_cast<size_t>(points[i].x + shifts[k][0])] == 0)
                return 0;
        // With nothing but 0 and -1 reported, no colour change is ever seen. The run list of a
        // union is one run from the first black point to the end, for example 7 for 10 points with
        // the first black at index 3; the black counts carry the information.
        return -1;
    }, r);
    return true;
}

void BdProbeLineWithNeighbour::CalcShiftedProbeResult(int dx, int dy, const int bounds[4],
                                                      std::vector<ptrdiff_t>& places,
                                                      BdProbeResult& r) const {
    StartProbeResult(r);
    const unsigned char* data = image ? image->Data() : nullptr;
    const size_t stride = image ? image->Step() : 0;
    const VLPoint_<int>* points = basePoints.data();
    const int n = static_cast<int>(basePoints.size());
    const unsigned w = static_cast<unsigned>(imageWidth), h = static_cast<unsigned>(imageHeight);
    if (!ShiftedInside(bounds, dx, dy)) {
        // The casts turn negative coordinates into large values, so one comparison per axis covers
        // both sides. Without image data no point is inside, begin reaches n and the line counts
        // as unseen.
        auto inside = [&](int i) {
            const int x = points[i].x + dx, y = points[i].y + dy;
            return data && static_cast<unsigned>(x) < w && static_cast<unsigned>(y) < h;
        };
        // The points walk without turning back in x or y: those inside the image are one stretch,
        // found from both ends, and read without a test each.
        int begin = 0, end = n;
        while (begin < n && !inside(begin)) ++begin;
        while (end > begin && !inside(end - 1)) --end;
        uint8_t* black = BlackBytes(blackBytes, n);
        for (int i = begin; i < end; ++i)
            black[i] = data[static_cast<size_t>(points[i].y + dy) * stride + static_cast<size_t>(points[i].x + dx)] == 0;
        CountBlackBytes(black, n, begin, end, r);
        return;
    }
    // The places depend on the points and the stride but not on the shift, so one set serves all
    // neighbours of the line.
    if (places.size() != static_cast<size_t>(n)) {
        // Signed: a base point may lie outside the image where its shifted point does not.
        places.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            places[static_cast<size_t>(i)] = static_cast<ptrdiff_t>(points[i].y) * static_cast<ptrdiff_t>(stride) +
                                             points[i].x;
    }
    // One sum moves every place at once. With a stride of 640, point (10, 5) has place 3210; a
    // shift of (0, -2) adds -1280 and gives 1930, which is column 10 of row 3.
    const ptrdiff_t shift = static_cast<ptrdiff_t>(dy) * static_cast<ptrdiff_t>(stride) + dx;
    // The whole line lies in the image (nearly every line): every point is seen.
    const ptrdiff_t* place = places.data();
    const unsigned char* base = data + shift;
    uint8_t* black = BlackBytes(blackBytes, n);
    for (int i = 0; i < n; ++i) black[i] = base[place[i]] == 0;
    CountBlackBytes(black, n, 0, n, r);
}

void BdProbeLineWithNeighbour::CalcUnionProbeResult(const std::vector<VLPoint_<int>>* const* lists, int listCount,
                                                    BdProbeResult& r) const {
    StartProbeResult(r);
    // The first list sets the length, so there must be at least one. Shorter lists just stop
    // contributing at their end.
    const int n = static_cast<int>(lists[0]->size());
    const unsigned char* data = image ? image->Data() : nullptr;
    const size_t stride = image ? image->Step() : 0;
    auto pixel = [&](const VLPoint_<int>& p, int& c) {
        // A point outside the image is passed over for its own list, while the other lists can
        // still make the same index black.
        if (!data || p.x < 0 || p.y < 0 || p.x >= imageWidth || p.y >= imageHeight) return false;
        c = data[static_cast<size_t>(p.y) * stride + static_cast<size_t>(p.x)] ? 255 : 0;
        return true;
    };
    CountProbeRuns(n, [&](int i) {
        // Black where any list has a black point in the image; otherwise nothing is seen.
        for (int k = 0; k < listCount; ++k) {
            const std::vector<VLPoint_<int>>& l = *lists[k];
            int ck = 255;
            if (static_cast<size_t>(i) < l.size() && pixel(l[static_cast<size_t>(i)], ck) && ck == 0) return 0;
        }
        return -1;
    }, r);
}

}  // namespace qtx
}  // namespace velorin
