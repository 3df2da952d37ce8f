// The dot-grid scan of the DotCode sampler: row and column sweeps, dot clustering and the
// fallback matrix.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "maxidot/DotCodeSampler.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

namespace {

// Direction codes handed to VL_LineSegmentEnhanced::Shift. The numbers are part of that call's
// contract, so they can't be renumbered here alone.
enum { kUp = 4, kDown = 5, kLeft = 6, kRight = 7 };

// Clusters times collected lines beyond which the scan builds no matrix.
const size_t kMaxCells = 3424;

// The first operand of each subtraction is widened to double, so coordinates far apart can't
// overflow int.
float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Callers go on to read probe.runs, so build keeps its default here, unlike in MeanDarkRunLength.
VL_BinaryImageProbeLine LayProbe(const VLMatrix& image, const VLPoint_<int>& start, const VLPoint_<int>& end,
                                 int runMode) {
    BinaryProbeLineParams params;
    params.image = &image;
    params.start = start;
    params.end = end;
    params.runMode = runMode;
    params.startColour = 2;
    return VL_BinaryImageProbeLine(params, 0);
}

// Anything but 255 counts as dark. There is no bounds check, so the caller must have checked x and
// y.
bool DarkAt(const VLMatrix& image, int x, int y) { return image.Ptr<uint8_t>(y)[x] != 255; }

// Dark pixels across the line from c (exclusive) in one direction, up to limit; false when the
// walk would leave the image first.
bool CountAcross(const VLMatrix& image, const VLPoint_<int>& c, bool vertical, int direction, int limit, int& count) {
    count = 0;
    const int size = vertical ? image.Cols() : image.Rows();
    while (count < limit) {
        // The + 1 skips c itself: with c.x = 10 and direction -1 the first pixel read is at 9.
        const int k = (vertical ? c.x : c.y) + direction * (count + 1);
        if (k < 0 || k >= size) return false;
        if (!(vertical ? DarkAt(image, k, c.y) : DarkAt(image, c.x, k))) break;
        ++count;
    }
    return true;
}

// Cross centre of a dot run; false when the dot is not of plausible size or runs off the image.
bool DotCrossCentre(const VLMatrix& image, const ProbeLineRun& run, bool vertical, float m, int& main, int& cross) {
    const VLPoint_<int> c((run.firstX + run.lastX) / 2, (run.firstY + run.lastY) / 2);
    if (!image.IsInside(c.x, c.y)) return false;
    // The walk may go farther than the 2m accepted below, so for m of at least 1 a walk stopped by
    // the limit is rejected as too large.
    const int limit = static_cast<int>(3.0f * m);
    int back = 0, forward = 0;
    if (!CountAcross(image, c, vertical, -1, limit, back) || !CountAcross(image, c, vertical, 1, limit, forward))
        return false;
    // The centre pixel is in neither count. With m = 10, each side may have up to 20 dark pixels
    // and both together need at least 5.
    if (back > 2.0f * m || forward > 2.0f * m || back + forward < 0.5f * m) return false;
    main = vertical ? c.y : c.x;
    // With c.x = 50, back = 4 and forward = 2 the centre is 49. The division truncates, so a
    // difference of one pixel moves nothing.
    cross = (vertical ? c.x : c.y) - (back - forward) / 2;
    return true;
}

}  // namespace

float MeanDarkRunLength(const VLMatrix& image, const VLPoint_<int>& start, const VLPoint_<int>& end) {
    // The probe points alone: the dark runs' totals need no list of runs.
    BinaryProbeLineParams params;
    params.image = &image;
    params.start = start;
    params.end = end;
    params.runMode = 0;
    params.startColour = 2;
    params.build = false;
    const VL_BinaryImageProbeLine probe(params, 0);
    int64_t sum = 0;
    int count = 0;
    probe.DarkRunTotals(sum, count);
    // A line without dark runs gives 0, which AlignLineOnDotRow finds below its threshold and
    // takes as holding no dots.
    return count > 0 ? static_cast<float>(sum) / count : 0.0f;
}

// Tilts the line to pass through the centres of its first and last plausible dots, keeping the
// extent along its main direction: only x changes for a vertical line, only y otherwise. Each
// early return before a correction leaves both ends as they came in.
void FitLineThroughEndDots(const VLMatrix& image, VLPoint_<int>& start, VLPoint_<int>& end, bool vertical, float m) {
    if (image.IsEmpty() || image.Type() != CV_8UC1) return;
    const VL_BinaryImageProbeLine probe = LayProbe(image, start, end, m >= 6.0f ? 1 : 0);
    const std::vector<ProbeLineRun>& runs = probe.runs;
    if (runs.empty() || (runs.size() == 1 && runs[0].colour != 0)) return;
    auto plausible = [&](size_t i) { return runs[i].length >= 0.5f * m && runs[i].length <= 2.0f * m; };
    const size_t lastRun = runs.size() - 1;
    // Runs alternate in colour, so starting at the first dark run and stepping by two visits dark
    // runs alone.
    size_t first = runs[0].colour == 0 ? 0 : 1;
    while (first <= lastRun && !plausible(first)) first += 2;
    // Catches both a search that ran past the end and a first plausible dot that is the very last
    // run; the line then stays where it is.
    if (first >= lastRun) return;
    // last and first index dark runs, so they differ by an even number and the walk back lands on
    // first at the latest. The test before subtracting keeps the unsigned index from wrapping.
    size_t last = runs[lastRun].colour == 0 ? lastRun : lastRun - 1;
    while (last > first && !plausible(last)) last = last >= first + 2 ? last - 2 : first;
    int main1 = 0, cross1 = 0;
    if (!DotCrossCentre(image, runs[first], vertical, m, main1, cross1)) return;
    const int startMain = vertical ? start.y : start.x, endMain = vertical ? end.y : end.x;
    int& startCross = vertical ? start.x : start.y;
    int& endCross = vertical ? end.x : end.y;
    // A single dot gives a position but no slope, so the line moves parallel to itself by the
    // dot's offset from the run's midpoint.
    if (last == first) {
        const ProbeLineRun& r = runs[first];
        const int shift = cross1 - (vertical ? (r.firstX + r.lastX) / 2 : (r.firstY + r.lastY) / 2);
        startCross += shift;
        endCross += shift;
        return;
    }
    int main2 = 0, cross2 = 0;
    if (!DotCrossCentre(image, runs[last], vertical, m, main2, cross2)) return;
    // Equal main coordinates would divide by zero in the slope. A dot centred right at its own end
    // of the line also leaves the line unchanged.
    if (main1 == startMain || main2 == endMain || main1 == main2) return;
    const float slope = static_cast<float>(cross2 - cross1) / static_cast<float>(main2 - main1);
    // Extends the line through both centres to the original ends. For a line from 0 to 100 with
    // dots at 20 (cross 50) and 80 (cross 53), the slope is 0.05, giving cross 49 at the start and
    // 54 at the end.
    startCross = RoundHalfAway(cross1 + slope * (startMain - main1));
    endCross = RoundHalfAway(cross1 + slope * (endMain - main1));
}

// Slides the line sideways over a small window and settles where the mean dark run is longest,
// since a line through dot centres cuts the longest chords. Returns true when the window holds no
// dots, with the line moved just past it, and false when the line was aligned. Only an aligned
// line yields positions and adds to dotLengthSum and dotCount, which are not reset here.
bool DotCodeSmapler::AlignLineOnDotRow(VL_LineSegmentEnhanced& line, std::vector<int>* positions, bool fitEnds,
                                       float m) {
    // Half the window: m = 10 gives a = 3 and b = 7, so offsets -3 to 3 are tried.
    const int a = static_cast<int>((0.6f * m + 0.5f) * 0.5f);
    const int b = 2 * a + 1;
    const bool horizontal = std::abs(line.end.x - line.start.x) >= std::abs(line.end.y - line.start.y);
    // The step is perpendicular to the line's main direction; a line at exactly 45 degrees counts
    // as horizontal.
    const VLPoint_<int> unit(horizontal ? 0 : 1, horizontal ? 1 : 0);
    auto moved = [&](const VLPoint_<int>& p, int offset) {
        return VLPoint_<int>(p.x + unit.x * offset, p.y + unit.y * offset);
    };
    std::vector<float> means(static_cast<size_t>(b), 0.0f);
    float best = -1.0f;
    int u = 0;
    for (int k = 0; k < b; ++k) {
        means[static_cast<size_t>(k)] = MeanDarkRunLength(*binImage, moved(line.start, k - a), moved(line.end, k - a));
        // The >= leaves u on the last of equal maxima, which the centring below relies on.
        if (means[static_cast<size_t>(k)] >= best) {
            best = means[static_cast<size_t>(k)];
            u = k;
        }
    }
    // a + 1 is the first offset this window did not try, so the caller's sweep makes progress over
    // blank area.
    if (0.5f * m > best) {
        line.SetEndPoints(moved(line.start, a + 1), moved(line.end, a + 1));
        line.ResetCache();
        return true;
    }
    // The middle of the best offsets, not the last of them.
    int reaching = 0;
    // Exact float comparison works because best is a copy of one of these values. With a = 3 and
    // the best mean at k = 3, 4 and 5, u is 5 and reaching is 3, so offset is 5 - 1 - 3 = 1, which
    // is k = 4.
    for (int k = 0; k <= u; ++k) reaching += means[static_cast<size_t>(k)] == best ? 1 : 0;
    const int offset = u - reaching / 2 - a;
    VLPoint_<int> s = moved(line.start, offset), e = moved(line.end, offset);
    if (fitEnds) FitLineThroughEndDots(*binImage, s, e, !horizontal, m);
    line.SetEndPoints(s, e);
    line.ResetCache();
    if (positions) {
        VL_BinaryImageProbeLine probe = LayProbe(*binImage, s, e, 0);
        probe.NormalizeRuns(false);
        for (const ProbeLineRun& r : probe.runs) {
            // Light runs, specks and merged dots are left out: with m = 10 a dark run must be
            // longer than 4 and shorter than 16.
            if (r.colour != 0 || !(r.length > 0.4f * m) || !(r.length < 1.6f * m)) continue;
            // Positions are taken after NormalizeRuns, so they must be in the same units as the
            // pitch p that ScanDotGrid passes to ClusterDotPositions.
            positions->push_back(r.start + r.width / 2);
            dotLengthSum += r.length;
            ++dotCount;
        }
    }
    return false;
}

// Sorts the dots of successive lines into columns. Each cluster maps line index to position, and
// the vector is kept in order across the symbol by inserting in place. Dots lie on a checkerboard,
// so one column has dots only on lines of one parity; that rule decides which clusters may take a
// dot. Positions in a line must ascend. An empty result means failure or no usable input, and a
// column without dots is returned as {0, -1}.
std::vector<std::map<int, int>> ClusterDotPositions(const std::vector<std::vector<int>>& lines, int p) {
    typedef std::map<int, int> Cluster;
    std::vector<Cluster> clusters;
    if (lines.empty() || p <= 0) return clusters;
    for (int h : lines[0]) clusters.push_back(Cluster{{0, h}});
    const auto lastLine = [&](size_t c) { return clusters[c].rbegin()->first; };
    const auto lastPos = [&](size_t c) { return clusters[c].rbegin()->second; };
    // A cluster can take a dot on line L only when L is an even number of lines from its last one.
    const auto fits = [&](size_t c, int L) { return (L - lastLine(c)) % 2 == 0; };
    const auto dotOn = [&](size_t c, int L, int& value) {
        const auto it = clusters[c].find(L);
        if (it == clusters[c].end()) return false;
        value = it->second;
        return true;
    };
    // Stands for no candidate: it is larger than any p, so joinOrInsert never joins on it.
    const int64_t farAway = INT64_MAX / 4;

    for (size_t li = 1; li < lines.size(); ++li) {
        const int L = static_cast<int>(li);
        size_t searchStart = 0;
        bool havePrevious = false;
        int previous = 0;
        // Index of the cluster that took the previous dot of this line; the search for a close
        // follower begins just after it.
        long recorded = -1;
        for (int h : lines[li]) {
            // Neighbours of h among the dots of the line before.
            long left = -1, right = -1;
            int leftDot = 0, rightDot = 0;
            for (size_t c = searchStart; c < clusters.size(); ++c) {
                int d;
                if (!dotOn(c, L - 1, d)) continue;
                // Clusters run in ascending order, so left ends as the last dot at or before h and
                // right as the first one beyond it.
                if (d <= h) {
                    left = static_cast<long>(c);
                    leftDot = d;
                } else if (right < 0) {
                    right = static_cast<long>(c);
                    rightDot = d;
                }
            }
            // With no dot of the line before in reach there is nothing to anchor h to, and the
            // whole clustering is given up. An empty line is therefore tolerated only when no dots
            // follow on the next one.
            if (left < 0 && right < 0) return std::vector<Cluster>();
            long nextStart = left >= 0 ? left : 0;
            const auto insertAt = [&](size_t at, int line, int value) {
                clusters.insert(clusters.begin() + static_cast<long>(at), Cluster{{line, value}});
                // An insertion at or before the remembered cluster pushes it up one index, so the
                // start for the next dot must follow it.
                if (nextStart >= static_cast<long>(at)) ++nextStart;
            };
            // h joins the picked cluster when near enough and on a line of its parity; otherwise
            // it starts a cluster before the first one right of it, or at the end.
            const auto joinOrInsert = [&](long pick, int64_t distance, long hi) {
                if (pick >= 0 && distance < p && fits(static_cast<size_t>(pick), L)) {
                    clusters[static_cast<size_t>(pick)][L] = h;
                    recorded = pick;
                } else if (hi >= 0) {
                    insertAt(static_cast<size_t>(hi), L, h);
                    recorded = hi;
                } else {
                    clusters.push_back(Cluster{{L, h}});
                    recorded = -1;
                }
            };
            long chosen;
            if (left >= 0 && right >= 0)
                chosen = std::abs(static_cast<int64_t>(leftDot) - h) < std::abs(static_cast<int64_t>(rightDot) - h)
                             ? left
                             : right;
            else
                chosen = left >= 0 ? left : right;
            const int chosenDot = chosen == left ? leftDot : rightDot;
            // On neighbouring lines, dots are an odd number of pitches apart: 1, 3, 5. The limit
            // of 2p separates the diagonal neighbour from those farther away.
            if (std::abs(static_cast<int64_t>(h) - chosenDot) < 2 * static_cast<int64_t>(p)) {
                // A diagonal neighbour: h belongs to the column beside the chosen one.
                const long candidate = h < chosenDot ? chosen - 1 : chosen + 1;
                // The column beside is reused only if its parity fits and its last dot is within p
                // of h; otherwise a new column is inserted between it and the chosen one.
                if (candidate >= 0 && candidate < static_cast<long>(clusters.size()) &&
                    fits(static_cast<size_t>(candidate), L) &&
                    std::abs(static_cast<int64_t>(h) - lastPos(static_cast<size_t>(candidate))) < p) {
                    clusters[static_cast<size_t>(candidate)][L] = h;
                    recorded = candidate;
                } else {
                    const long at = h < chosenDot ? chosen : chosen + 1;
                    insertAt(static_cast<size_t>(at), L, h);
                    recorded = at;
                }
            } else if (havePrevious && std::abs(static_cast<int64_t>(previous) - h) < 3 * static_cast<int64_t>(p)) {
                if (recorded == static_cast<long>(clusters.size()) - 1) {
                    clusters.push_back(Cluster{{L, h}});
                    recorded = static_cast<long>(clusters.size()) - 1;
                } else {
                    long lo = -1, hi = -1;
                    for (size_t c = static_cast<size_t>(recorded + 1); c < clusters.size(); ++c) {
                        if (lastPos(c) <= h)
                            lo = static_cast<long>(c);
                        else if (hi < 0)
                            hi = static_cast<long>(c);
                    }
                    long pick = -1;
                    if (lo >= 0 && hi >= 0)
                        pick = h - lastPos(static_cast<size_t>(lo)) < lastPos(static_cast<size_t>(hi)) - h ? lo : hi;
                    else
                        pick = lo >= 0 ? lo : hi;
                    joinOrInsert(pick, pick >= 0 ? std::abs(static_cast<int64_t>(h) - lastPos(static_cast<size_t>(pick))) : 0,
                                 hi);
                }
            } else if (L == 1) {
                if (right >= 0) {
                    insertAt(static_cast<size_t>(right), L, h);
                    recorded = right;
                } else {
                    clusters.push_back(Cluster{{L, h}});
                    recorded = left + 1;
                }
            } else {
                // No close neighbour on this line or the one before, so h is compared with the
                // last known position of each column, whatever line that came from.
                long lo = -1, hi = -1;
                for (size_t c = searchStart; c < clusters.size(); ++c) {
                    if (lastPos(c) <= h)
                        lo = static_cast<long>(c);
                    else if (hi < 0)
                        hi = static_cast<long>(c);
                }
                int64_t du = lo >= 0 ? static_cast<int64_t>(h) - lastPos(static_cast<size_t>(lo)) : farAway;
                int64_t dv = hi >= 0 ? static_cast<int64_t>(lastPos(static_cast<size_t>(hi))) - h : farAway;
                // When the two columns end on lines of different parity, only one of them can hold
                // a dot on L; the other is put out of the running even if it is nearer.
                if (lo >= 0 && hi >= 0 && (lastLine(static_cast<size_t>(lo)) - lastLine(static_cast<size_t>(hi))) % 2) {
                    if (!fits(static_cast<size_t>(lo), L)) du = farAway;
                    if (!fits(static_cast<size_t>(hi), L)) dv = farAway;
                }
                joinOrInsert(du >= dv ? hi : lo, du >= dv ? dv : du, hi);
            }
            previous = h;
            havePrevious = true;
            searchStart = static_cast<size_t>(std::max(0L, nextStart));
        }
    }

    // Columns that carry no dot: the gaps between neighbouring clusters, by their width and by the
    // parity of the lines the two clusters end on.
    double s = p;
    double weight = 1.0;
    for (size_t g = 1; g < clusters.size(); ++g) {
        if (clusters[g].begin()->second == -1) continue;
        int lowest = INT_MAX, highest = INT_MIN;
        for (const auto& e : clusters[g])
            if (e.second >= 0) lowest = std::min(lowest, e.second);
        for (const auto& e : clusters[g - 1])
            if (e.second >= 0) highest = std::max(highest, e.second);
        const double v = std::fabs(static_cast<double>(lowest) - highest);
        // Estimated number of missing columns: a gap of two pitches gives 1, and anything up to
        // one pitch gives 0.
        const double w = std::max(v / s, 1.0) - 1.0;
        // Adjacent columns have dots on lines of opposite parity. An odd sum therefore means an
        // even number of columns is missing, possibly none, and an even sum means an odd number,
        // at least one.
        const bool odd = (lastLine(g) + lastLine(g - 1)) % 2 != 0;
        int B = 0;
        if (v < 1.5 * s && odd) {
            // A narrower gap still counts as adjacent columns but is too distorted to feed the
            // mean.
            if (v > 0.6 * s) {
                s = (s * weight + v) / (weight + 1.0);
                weight += 1.0;
            }
        } else if (!odd) {
            // The estimate is rounded to an odd count. With s = 100, a gap of 290 gives w = 1.9
            // and b0 = 3; 3 is 1.1 away, over the 0.6 allowed, so B falls back to 1. A gap of 350
            // gives w = 2.5 and B = 3, which fails below.
            int b0 = static_cast<int>(std::ceil(w));
            if (b0 % 2 == 0) ++b0;
            B = (b0 - w < w + 2 - b0 && b0 - w < 0.6) ? b0 : std::max(b0 - 2, 1);
        } else {
            // The same with even counts: at s = 100 a gap of 300 gives B = 2, while 230 gives w =
            // 1.3, 0.7 short of 2, and so B = 0.
            int b0 = std::max(2, static_cast<int>(std::ceil(w)));
            if (b0 % 2) ++b0;
            B = (b0 - w < w + 2 - b0 && b0 - w < 0.6) ? b0 : b0 - 2;
        }
        if (B > 2) return std::vector<Cluster>();
        if (B > 0) clusters.insert(clusters.begin() + static_cast<long>(g), static_cast<size_t>(B), Cluster{{0, -1}});
        // Tested after each insertion as well as at the end, so filler columns can't grow the list
        // far past the limit.
        if (clusters.size() * lines.size() > kMaxCells) return std::vector<Cluster>();
        if (B > 0) {
            // The gap spans B + 1 pitches, hence the divisor: s = 100, weight = 1, v = 210 and B =
            // 1 give 310 / 3, about 103.3.
            s = (s * weight + v) / (weight + B + 1.0);
            weight += B;
            // The fillers now occupy g to g + B - 1; this returns to the column just measured, and
            // the loop moves on from there.
            g += static_cast<size_t>(B);
        }
    }
    if (clusters.size() * lines.size() > kMaxCells) return std::vector<Cluster>();
    return clusters;
}

// Sweeps lines down the area q and then across it, counting dot rows and columns and keeping the
// outermost of each as borders, whose intersections become out. Lines along the longer side also
// supply dots for fallbackBits. Failure shows as counts[0] = -1 or out[0].x = -1, but invalid
// input or a sweep that stops advancing returns without setting either mark, so the caller must
// initialise both.
void DotCodeSmapler::ScanDotGrid(const VLPoint_<int> q[4], VLPoint_<int> out[4], int axis, int counts[2], float m) {
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1 || !(m > 0.0f)) return;
    // axis chooses which element of counts receives the columns: the first for 0, the second
    // otherwise.
    const int columnSlot = axis == 0 ? 0 : 1, rowSlot = 1 - columnSlot;
    const float N = 0.5f * (Distance(q[0], q[1]) + Distance(q[3], q[2]));
    const float O = 0.5f * (Distance(q[0], q[3]) + Distance(q[1], q[2]));
    const bool collectRows = N >= O;
    std::vector<std::vector<int>> collected;
    VL_LineSegmentEnhanced border[4];
    bool present[4] = {false, false, false, false};
    float pitches[2] = {0.0f, 0.0f};

    // One sweep: rows (down, along y) or columns (right, along x). False when the scan ends.
    auto sweep = [&](bool rows) {
        const int slot = rows ? rowSlot : columnSlot;
        const int first = rows ? 0 : 2;
        float pitch = std::max(rows ? dotHeightSum : dotWidthSum, m);
        float total = pitch;
        VL_LineSegmentEnhanced line(q[0], rows ? q[1] : q[3]);
        line.Shift(rows ? kDown : kRight, static_cast<int>(0.5f * m));
        VLPoint_<int> prevStart = q[0], prevEnd = rows ? q[1] : q[3];
        const int limit = rows ? q[3].y : q[2].x;
        const bool collect = rows == collectRows;
        int count = 0;
        bool none = false;
        while ((rows ? line.GetMidPoint().y : line.GetMidPoint().x) < limit) {
            std::vector<int> positions;
            none = AlignLineOnDotRow(line, collect ? &positions : nullptr, true, pitch);
            // Above the first row of dots (an area located with a margin) the sweep creeps on,
            // a little past each window, without counting: that line is no border. The extra
            // pixel along the sweep ends it even for a line that the window moves the other way.
            if (none && count == 0) {
                line.Shift(rows ? kDown : kRight, 1);
                continue;
            }
            // A blank line between dot lines is stored too, so that a line's index, and with it
            // its parity, stays true for the clustering.
            if (collect) collected.push_back(positions);
            if (count >= 1) {
                // Both ends are summed and halved, which measures how far the midpoint moved even
                // if the fit tilted the line.
                const int moved = rows ? (line.start.y + line.end.y) - (prevStart.y + prevEnd.y)
                                       : (line.start.x + line.end.x) - (prevStart.x + prevEnd.x);
                total += static_cast<float>(std::abs(moved) / 2);
                pitch = total / static_cast<float>(count + 1);
            }
            pitches[slot] = pitch;
            // The alignment can pull a line back onto the one before; stopping here avoids
            // counting the same dots twice.
            if ((rows ? line.start.y <= prevStart.y : line.start.x <= prevStart.x)) return false;
            prevStart = line.start;
            prevEnd = line.end;
            if (count == 0) {
                border[first] = line;
                present[first] = true;
            } else if (!none) {
                // Overwritten by each later line with dots, so it ends as the last such line.
                border[first + 1] = line;
                present[first + 1] = true;
            }
            // Moves at least a pixel, so the sweep ends for any module size.
            line.Shift(rows ? kDown : kRight, std::max(1, static_cast<int>(pitch)));
            counts[slot] = ++count;
        }
        // The last line tried lay beyond the dots and must not count. If no dots were found at
        // all, count goes from 0 to -1.
        if (none) counts[slot] = --count;
        return true;
    };

    if (!sweep(true)) return;
    if (!present[0] || !present[1]) {
        if (O < N) {
            counts[0] = -1;
            return;
        }
        present[0] = present[1] = true;
    }
    if (!sweep(false)) return;

    if (!collected.empty()) {
        const float across = O < N ? pitches[rowSlot] : pitches[columnSlot];
        const float longest = std::max(N, O);
        // Scales the pitch to ten-thousandths of the longer side: a pitch of 12 on a side of 600
        // gives 200. A zero length gives p = 0, for which the clustering returns nothing.
        const int p = longest > 0.0f ? static_cast<int>(across * 10000.0f / longest) : 0;
        const std::vector<std::map<int, int>> clusters = ClusterDotPositions(collected, p);
        const size_t lines = collected.size(), count = clusters.size();
        // A DotCode symbol's height and width add up to an odd number, so an even sum shows a
        // miscounted line or column.
        if ((lines + count) % 2 == 1) {
            // Clusters are columns when rows were collected and rows when columns were, so width,
            // height and the Set arguments swap together.
            fallbackBits = new zxing::BitMatrix(collectRows ? count : lines, collectRows ? lines : count);
            for (size_t i = 0; i < count; ++i) {
                for (const auto& e : clusters[i]) {
                    // Filler columns set no module but keep their index, which holds the columns
                    // after them in place.
                    if (e.second < 0) continue;
                    const size_t l = static_cast<size_t>(e.first);
                    if (collectRows)
                        fallbackBits->Set(i, l);
                    else
                        fallbackBits->Set(l, i);
                }
            }
        }
    }

    // Missing borders rule out the corners only; a fallbackBits built above stays available.
    if (!(present[0] && present[1] && present[2] && present[3])) {
        counts[0] = -1;
        return;
    }
    // The borders run through dot centres; half a module outward takes them to the outer edge of
    // those dots.
    const int push = static_cast<int>(0.5f * m);
    border[0].Shift(kUp, push);
    border[1].Shift(kDown, push);
    border[2].Shift(kLeft, push);
    border[3].Shift(kRight, push);
    // Top-left, top-right, bottom-right, bottom-left: the same corner order as q.
    const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 3}, {1, 2}};
    bool ok = true;
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i) {
        const int r = VL_LineSegmentEnhanced::GetIntersection(border[pairs[i][0]], border[pairs[i][1]], c[i]);
        ok = ok && r != 4 && r != 5 && c[i].x >= 0 && c[i].x <= imageWidth - 1 && c[i].y >= 0 &&
             c[i].y <= imageHeight - 1;
    }
    // The corners are written even when one was rejected, so out[0].x must be tested before any of
    // them is used.
    for (int i = 0; i < 4; ++i) out[i] = c[i];
    if (!ok) out[0].x = -1;
}

}  // namespace qtx
}  // namespace velorin
