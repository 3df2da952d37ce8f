/*
 * Moves the sides of a located code area outward where probe lines show that the code runs on past
 * them, and can pull them back again. Sides are selected before limits are set, because the limits
 * are built on the mean length of the selected sides. For one side, parallel probes run towards
 * the image border, their light and dark runs are turned into an end position, and the shifted
 * side is fitted and scored before it is kept. Stacked DataBar rows take a separate path that
 * looks for the finder of the neighbouring row. All steps work on the edges, scores and states of
 * the one shared code area, so each sees what the one before it wrote.
 */
#include "classify/LargeDisExtendBdAdjuster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/VLLogger.h"
#include "databar/DataBarFinderSearch.h"

namespace velorin {
namespace qtx {

namespace {

// Positions along a side, indexed by lineIndex. The order matters: the first three serve the
// ordinary three-line search, and the two near the corners are added only for PDF417 or when those
// three settle nothing.
const float kFractions[5] = {0.25f, 0.5f, 0.75f, 0.1f, 0.9f};

// A DataBar finder spans 15 modules.
float FinderModule(const VLPoint_<int>& start, const VLPoint_<int>& end) {
    return VL_LineSegmentEnhanced(start, end).GetLength() / 15.0f;
}

// Callers pass a step of 1, so a run's startSample can be used directly as an index into
// probePoints. ExtendBdLine depends on this when it turns a distance back into a pixel.
VLRef<VL_BinaryImageProbeLine> ProbeAllPixels(const VLMatrix* image, const VLPoint_<int>& s, const VLPoint_<int>& e,
                                              int step) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = s;
    p.end = e;
    p.step = step;
    p.runMode = 0;
    p.runReserve = -1;
    p.startColour = 2;
    p.voteNeighbours = 1;
    return VLRef<VL_BinaryImageProbeLine>(new VL_BinaryImageProbeLine(p, 0));
}

VLPoint_<int> Clamp(const VLPoint_<int>& p, int w, int h) {
    return VLPoint_<int>(std::max(0, std::min(p.x, w - 1)), std::max(0, std::min(p.y, h - 1)));
}

bool Inside(const VLPoint_<int>& p, int w, int h) { return p.x >= 0 && p.y >= 0 && p.x < w && p.y < h; }

// Angle between the two segments folded to the turn that lays a parallel to b.
int ParallelTurn(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b) {
    // The sense of the segments does not matter, only their slant, so the turn lies within -90 to
    // 90 degrees. With a at 30 and b at 10, d is 340, f folds from 160 to 20, and the result is
    // -20. With a at 0 and b at 200 the result is +20, which leaves them antiparallel but parallel
    // in slant.
    int d = (b.GetDirectionAngle() - a.GetDirectionAngle()) % 360;
    if (d < 0) d += 360;
    int f = d % 180;
    if (f > 90) f = 180 - f;
    return (d <= 90 || (d >= 180 && d <= 270)) ? f : -f;
}

void AlignParallel(VL_LineSegmentEnhanced& line, const VL_LineSegmentEnhanced& to) {
    // Turning about the midpoint changes the slant only; the distance already chosen for the
    // middle of the side is kept.
    const int turn = ParallelTurn(line, to);
    if (turn != 0) line.RotateAroundPoint(line.GetMidPoint(), turn);
}

// Returns 0 for an empty list. Both users cope with that: CapExtensionDistance ignores a mean of
// 0, and a maximum extension of 0 means no limit there.
int MeanRoundedLength(const QTX_CodeArea& area, const std::vector<int32_t>& sides) {
    if (sides.empty()) return 0;
    int sum = 0;
    for (int s : sides) sum += RoundHalfAway(area.edges[s & 3].GetLength());
    return sum / static_cast<int>(sides.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Free rules

namespace extension {

// Joins each run of at most w samples, together with its successor, to the run kept before it.
// With w = 2, lengths 10, 1, 8, 6 become 19, 6. The first run is kept even when thin, and
// startSample and the first pixel of a kept run do not change, so distances still index the
// original probe points.
void SmoothRuns(const std::vector<ProbeLineRun>& runs, int w, std::vector<ProbeLineRun>& out) {
    out.clear();
    if (runs.empty()) return;
    out.push_back(runs[0]);
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].length > w) {
            out.push_back(runs[i]);
            continue;
        }
        // A thin run and the run after it join the previous kept run.
        ProbeLineRun& kept = out.back();
        size_t last = i;
        // The successor has the same colour as the kept run, so taking both keeps the colours
        // alternating, which the callers' steps of two rely on. It is taken whatever its own
        // length. A thin run at the very end has no successor and joins alone.
        if (i + 1 < runs.size()) last = i + 1;
        for (size_t k = i; k <= last; ++k) kept.length += runs[k].length;
        kept.lastSample = runs[last].lastSample;
        kept.lastX = runs[last].lastX;
        kept.lastY = runs[last].lastY;
        i = last;
    }
}

// Sorts d in place, largest first, and ExtendBdLine goes on reading the sorted values. 40, 38, 37
// gives 40 with agreement; 40, 38, 10 gives 40 without it; 40, 12, 11 gives -1, because the two
// shorter lines are not allowed to outvote the longest here. Three lines without an end (-1 each)
// also return -1.
int PickThreeLineDistance(int d[3], bool& agreed) {
    std::sort(d, d + 3, [](int a, int b) { return a > b; });
    agreed = false;
    if (d[0] - d[2] < 4) {
        agreed = true;
        return d[0];
    }
    if (d[0] - d[1] < 4) return d[0];
    return -1;
}

// A is the mean length of the extended sides, l the length of this side, and cap the limit from
// SetMaxExtension. With A = 100 and l = 120 the factor is 3, so D = 350 drops to 200 while D = 250
// stays. With l = 80 the factor is 2 and D = 250 drops to 200. A mean of at least three times l
// sets no bound, and a cap of 0 or less is ignored.
int CapExtensionDistance(int D, int A, int l, int cap) {
    if (A > 0 && A < 3 * l && A * (A < l ? 3 : 2) < D) D = 2 * A;
    if (cap > 0 && cap < D) D = cap;
    return D;
}

// Tells whether an end found at sample i of one line also holds on another line. It walks outward
// from i and measures in a how far the bars still go on before a wide light gap. With b = 10, i =
// 100 and the gap starting at 104, a is 4 and the end is confirmed; a gap starting at 130 leaves
// the decision to the texture tests below.
bool ConfirmEndOnLine(const VL_BinaryImageProbeLine& line, int i, float b, float moduleSize) {
    if (i < 0) return false;
    const std::vector<VLPoint_<int>>& pts = line.probePoints;
    const int n = static_cast<int>(pts.size());
    const VLMatrix* img = line.binImage;
    auto inside = [&](const VLPoint_<int>& p) { return img && img->IsInside(p.x, p.y); };
    auto colour = [&](const VLPoint_<int>& p) {
        return img->Data()[static_cast<size_t>(p.y) * img->Step() + static_cast<size_t>(p.x)] ? 255 : 0;
    };
    int a = 0;
    int total = 0, blackTotal = 0, changes = 0;
    if (i < n && inside(pts[static_cast<size_t>(i)])) {
        int lastChange = i;
        int prev = colour(pts[static_cast<size_t>(i)]);
        int run = 1;
        bool ended = false;
        for (int np = i + 1; np < n && !ended; ++np) {
            const VLPoint_<int>& p = pts[static_cast<size_t>(np)];
            if (!inside(p)) {
                if (np == n - 1) ended = true;
                continue;
            }
            const int c = colour(p);
            if (prev == 0 && c == 255) lastChange = np;
            // lastChange is the sample where the latest light run began. A light run longer than b
            // closes the code; a dark sample may lie up to 4 * b past that point, so that wide
            // bars do not stop the walk early.
            if ((c == 255 && np - lastChange > b) || (c == 0 && np - lastChange > 4 * b)) {
                a = lastChange - i;
                ended = true;
            } else if (np == n - 1) {
                a = lastChange - i;
                ended = true;
            }
            if (c == prev) {
                ++run;
            } else {
                total += run;
                if (prev == 0) blackTotal += run;
                ++changes;
                run = 2;
            }
            prev = c;
        }
    }
    if (a <= static_cast<int>(std::max(3.0f, 0.5f * b))) return true;
    // The bars go on past i, so the end holds only if what follows does not look like bars. Fewer
    // than 21 colour changes are too few to judge and refuse the end. Otherwise it is confirmed
    // when one colour takes more than twice the samples of the other, or when the mean run is
    // under two modules. A module size of 0 disables that last test.
    if (changes < 21) return false;
    const int whiteTotal = total - blackTotal;
    const int lo = std::min(whiteTotal, blackTotal), hi = std::max(whiteTotal, blackTotal);
    if (lo > 0 && static_cast<float>(hi) / lo > 2.0f) return true;
    if (lo == 0 && hi > 0) return true;
    return static_cast<float>(total) / changes < 2.0f * moduleSize;
}

}  // namespace extension

// ---------------------------------------------------------------------------
// Calculator of one side's extension

class ExtensionCalculator {
public:
    ExtensionCalculator(QTX_CodeArea* a, const VLMatrix* img, int w, int h, const VL_LineSegmentEnhanced& side,
                        const VL_LineSegmentEnhanced& opposite, int b, int c, int dir)
        : maxBlackInterval(b), minExtensionRun(c), area(a), image(img), width(w), height(h), direction(dir) {
        for (int k = 0; k < 5; ++k) {
            built[k] = false;
            // The index survives sorting of pointers to these entries, and is how ExtendBdLine
            // finds its way back to lines, starts and ends.
            lines[k].lineIndex = static_cast<int8_t>(k);
        }
        sideStart = side.start;
        sideEnd = side.end;
        // Consecutive edges of the area join end to start, so opposite edges run in opposite
        // senses. Swapping the ends makes equal fractions on both sides face each other, and the
        // line through such a pair follows the side walls.
        oppStart = opposite.end;
        oppEnd = opposite.start;
        const int mode = a->localisationMode;
        const int shift = mode == 4 ? 2 : (mode == 8 ? 4 : 0);
        const int ex = std::abs(sideEnd.x - sideStart.x), ey = std::abs(sideEnd.y - sideStart.y);
        shiftX = shiftY = 0;
        // Only the longer axis of the side is shifted, and only when the side spans more than four
        // shifts: in mode 4 a side 40 pixels wide and 3 high gets shiftX = 2. Side points and
        // opposite points move alike, so the direction of the probe lines does not change.
        if (shift > 0) {
            if (ex >= ey && ex > 4 * shift) shiftX = shift;
            else if (ey > ex && ey > 4 * shift) shiftY = shift;
        }
    }

    VLPoint_<int> SidePoint(float f) const {
        return VLPoint_<int>(static_cast<int>(sideStart.x + (sideEnd.x - sideStart.x) * f) + shiftX,
                             static_cast<int>(sideStart.y + (sideEnd.y - sideStart.y) * f) + shiftY);
    }
    VLPoint_<int> OppositePoint(float f) const {
        return VLPoint_<int>(static_cast<int>(oppStart.x + (oppEnd.x - oppStart.x) * f) + shiftX,
                             static_cast<int>(oppStart.y + (oppEnd.y - oppStart.y) * f) + shiftY);
    }

    // Where the line from o through s meets the image border outward.
    VLPoint_<int> FindBorderPoint(const VLPoint_<int>& o, const VLPoint_<int>& s) const {
        // Directions 0 to 3 aim at the top, bottom, left and right border. With direction 2, o =
        // (110, 52) and s = (100, 50), the line drops 2 rows per 10 columns and meets x = 0 at (0,
        // 30). When o and s coincide on the axis of travel there is no slope to follow, and s is
        // projected straight onto the border.
        const double dx = s.x - o.x, dy = s.y - o.y;
        if (direction >= 2) {
            const int x = direction == 2 ? 0 : width - 1;
            if (dx == 0.0) return VLPoint_<int>(x, s.y);
            double y = s.y + dy * (x - s.x) / dx;
            // The line leaves the image through a neighbouring border first, so it is solved again
            // for that one. With o = (110, 60) and s = (100, 50), y would be -50 at x = 0; setting
            // y to 0 gives x = 50 and the point (50, 0).
            if (y < 0 || y > height - 1) {
                const double yc = std::max(0.0, std::min(y, static_cast<double>(height - 1)));
                const double xr = dy != 0.0 ? s.x + dx * (yc - s.y) / dy : x;
                return Clamp(VLPoint_<int>(static_cast<int>(xr), static_cast<int>(yc)), width, height);
            }
            return VLPoint_<int>(x, static_cast<int>(y));
        }
        const int y = direction == 0 ? 0 : height - 1;
        if (dy == 0.0) return VLPoint_<int>(s.x, y);
        double x = s.x + dx * (y - s.y) / dy;
        if (x < 0 || x > width - 1) {
            const double xc = std::max(0.0, std::min(x, static_cast<double>(width - 1)));
            const double yr = dx != 0.0 ? s.y + dy * (xc - s.x) / dx : y;
            return Clamp(VLPoint_<int>(static_cast<int>(xc), static_cast<int>(yr)), width, height);
        }
        return VLPoint_<int>(static_cast<int>(x), y);
    }

    // Adds the wanted lines that are not built yet and gives them a common length. ExtendBdLine
    // may call it twice on the same calculator, first for three lines and then for all five, and
    // the second call keeps what the first one built. It fails only when a corner of either side
    // lies outside the image.
    bool BuildExtensionLines(const bool wanted[5]) {
        if (!Inside(sideStart, width, height) || !Inside(sideEnd, width, height) || !Inside(oppStart, width, height) ||
            !Inside(oppEnd, width, height))
            return false;
        bool now[5] = {false, false, false, false, false};
        // A line built now and not cut to the shortest keeps the probe its ratio came from.
        VLRef<VL_BinaryImageProbeLine> probes[5];
        for (int k = 0; k < 5; ++k) {
            if (!wanted[k] || built[k]) continue;
            const VLPoint_<int> s = Clamp(SidePoint(kFractions[k]), width, height);
            const VLPoint_<int> o = Clamp(OppositePoint(kFractions[k]), width, height);
            starts[k] = s;
            ends[k] = FindBorderPoint(o, s);
            probes[k] = ProbeAllPixels(image, s, ends[k], 1);
            // The ratio is taken over the full way to the border, before any shortening.
            // CalculateExtensionDistance later uses it as the background against which the dark
            // share of a found stretch is judged.
            lines[k].blackRatio = probes[k]->GetBlackRatio();
            built[k] = true;
            now[k] = true;
        }
        // Earlier lines count here too, so a new short line can shorten old ones.
        double shortest = 1e30;
        for (int k = 0; k < 5; ++k)
            if (built[k]) shortest = std::min(shortest, std::hypot(ends[k].x - starts[k].x, ends[k].y - starts[k].y));
        for (int k = 0; k < 5; ++k) {
            if (!built[k]) continue;
            const double len = std::hypot(ends[k].x - starts[k].x, ends[k].y - starts[k].y);
            // A line from an earlier call is probed again only when it is more than 8 pixels too
            // long. With old lines of 200, a new one of 195 leaves them alone, while one of 180
            // cuts them to 180. Distances already stored for a line that is cut stay as they are
            // until the line is measured again.
            if (!now[k] && !(len > shortest + 8.0)) continue;
            VLPoint_<int> e = ends[k];
            bool cut = false;
            if (len > shortest && len > 0.0) {
                const double f = shortest / len;
                e = VLPoint_<int>(static_cast<int>(starts[k].x + (ends[k].x - starts[k].x) * f),
                                  static_cast<int>(starts[k].y + (ends[k].y - starts[k].y) * f));
                ends[k] = e;
                cut = true;
            }
            lines[k].probeLine = now[k] && !cut ? probes[k] : ProbeAllPixels(image, starts[k], e, 1);
            if (area->formatContainer.locatedFormatGroup == 2 && k <= 2) {
                // PDF417 rows: a copy a little across the side may cross more runs.
                const double sl = std::hypot(sideEnd.x - sideStart.x, sideEnd.y - sideStart.y);
                // The copy lies a 23rd of the side's length along it, at least 2 pixels: 10 pixels
                // for a side of 230. When the copy wins, its samples start beside starts[k], so
                // offsets must be taken from the probe's own first point, as ExtendBdLine does.
                const int d = std::max(2, static_cast<int>(sl / 23.0));
                const double ux = sl > 0 ? (sideEnd.x - sideStart.x) / sl : 0.0;
                const double uy = sl > 0 ? (sideEnd.y - sideStart.y) / sl : 0.0;
                const VLPoint_<int> s2 = Clamp(VLPoint_<int>(RoundHalfAway(starts[k].x + ux * d),
                                                             RoundHalfAway(starts[k].y + uy * d)), width, height);
                const VLPoint_<int> e2 = Clamp(VLPoint_<int>(RoundHalfAway(e.x + ux * d), RoundHalfAway(e.y + uy * d)),
                                               width, height);
                VLRef<VL_BinaryImageProbeLine> copy = ProbeAllPixels(image, s2, e2, 1);
                if (copy->runs.size() > lines[k].probeLine->runs.size()) lines[k].probeLine = copy;
            }
        }
        return true;
    }

    // ExtendBdLine sorts and passes around pointers into this array, so the calculator has to
    // outlive those lists.
    ExtensionDisInfo lines[5];
    bool built[5];
    VLPoint_<int> starts[5];
    VLPoint_<int> ends[5];
    // Longest light run, in samples, that is still taken as lying inside the code; a longer one
    // ends it.
    int maxBlackInterval;
    // Light runs from this length on are remembered as the place to fall back to when a line's
    // bars match no other line.
    int minExtensionRun;
    QTX_CodeArea* area;
    const VLMatrix* image;
    int width;
    int height;
    VLPoint_<int> sideStart, sideEnd, oppStart, oppEnd;
    int shiftX, shiftY;
    // 0 up, 1 down, 2 left, 3 right; FindBorderPoint picks the border from it.
    int direction;
};

namespace {

// k is a light run, so its first sample is the first pixel past the last bar; that sample becomes
// the extension distance.
void TakeRun(ExtensionDisInfo& info, int k) {
    const ProbeLineRun& r = info.smoothedRuns[static_cast<size_t>(k)];
    info.distance = r.startSample;
    info.runIndex = k;
    info.x = r.firstX;
    info.y = r.firstY;
}

// Here k counts in the probe's own runs and not in smoothedRuns, so runIndex must not be used on
// smoothedRuns afterwards.
void TakeRawRun(ExtensionDisInfo& info, const ProbeLineRun& r, int k) {
    info.distance = r.startSample;
    info.runIndex = k;
    info.x = r.firstX;
    info.y = r.firstY;
}

// Stretch of smoothed runs f..e-1 with positions in 1/10000 of its span.
std::vector<ProbeLineRun> Stretch(const ExtensionDisInfo& info) {
    std::vector<ProbeLineRun> out(info.smoothedRuns.begin() + info.firstLongRun,
                                  info.smoothedRuns.begin() + info.runIndex);
    if (out.empty()) return out;
    const int first = out.front().startSample;
    // Span and first sample are read before the loop, which shifts startSample. Scaling by the
    // span makes lines of different pixel length comparable: a run of 5 samples in a span of 200
    // gets width 250.
    const int64_t span = static_cast<int64_t>(out.back().startSample) + out.back().length - first;
    for (size_t i = 0; i < out.size(); ++i) {
        ProbeLineRun& r = out[i];
        r.runIndex = static_cast<int32_t>(i);
        // This shift has to come before start is computed, since start is the share of the shifted
        // value.
        r.startSample -= first;
        r.width = span > 0 ? static_cast<int32_t>(r.length * 10000 / span) : 0;
        r.start = span > 0 ? static_cast<int32_t>(static_cast<int64_t>(r.startSample) * 10000 / span) : 0;
    }
    return out;
}

std::vector<ProbeLineRun> SortedByLength(std::vector<ProbeLineRun> runs) {
    // Equal lengths keep their order along the line, so the outcome does not depend on how the
    // runs happened to be stored. The list is taken by value and the caller's stays in line order.
    std::stable_sort(runs.begin(), runs.end(), [](const ProbeLineRun& a, const ProbeLineRun& b) {
        return a.length != b.length ? a.length > b.length : a.runIndex < b.runIndex;
    });
    return runs;
}

}  // namespace

// Gives each line of the list a distance, in samples, to where its code ends, or -1 where no end
// can be told. A line ends at a light run wider than b, at a light run that makes a pair of more
// than 2.5 * b with the bar after it, or at its last light run. For group 1 the lines are then
// compared, and one whose bars match no partner is cut back to its first long gap. quietZone turns
// on the dark-share test for linear codes.
static void CalculateExtensionDistance(QTX_CodeArea& area, int b, int c, const std::vector<ExtensionDisInfo*>& list,
                                       bool quietZone) {
    VLLogger::GetInstance().Log(9, "CalculateExtensionDistance maxBlackInterval %d", b);
    const float m = area.moduleSize;
    // Runs up to w count as noise. A module of 12 gives w = 2; a module of 4 gives 0.8, truncated
    // to 0, and nothing is smoothed. Without a module size b takes its place, so b = 64 also gives
    // 2.
    const int w = static_cast<int>(m > 0.0f ? std::min(5.0f, 0.2f * m) : static_cast<float>(std::min(5, b >> 5)));
    const int G = static_cast<int>(2.5 * b);
    const int group = area.formatContainer.locatedFormatGroup;
    for (size_t li = 0; li < list.size(); ++li) {
        ExtensionDisInfo& info = *list[li];
        info.distance = -1;
        info.firstLongRun = 0;
        info.x = info.y = -1;
        info.runIndex = -1;
        if (!info.probeLine) continue;
        if (group == 1) info.probeLine->NormalizeRuns(false);
        const std::vector<ProbeLineRun>& raw = info.probeLine->runs;
        extension::SmoothRuns(raw, w, info.smoothedRuns);
        const std::vector<ProbeLineRun>& sm = info.smoothedRuns;
        const int n = static_cast<int>(sm.size());
        const bool startsBlack = !raw.empty() && raw.front().colour == 0;
        // The probe starts in a dark stretch too wide for a bar, so the line keeps its distance of
        // -1.
        if (startsBlack && n > 0 && sm[0].length > G) continue;
        // k stands on a light run throughout: colours alternate and the loop steps by two, with r
        // as the dark run after it.
        int k = startsBlack ? 1 : 0;
        bool stopped = false;
        for (; k < n; k += 2) {
            const int g = sm[static_cast<size_t>(k)].length;
            const int r = k + 1 < n ? sm[static_cast<size_t>(k) + 1].length : 0;
            if (g > b || k == n - 1) {
                stopped = true;
                break;
            }
            // The gap alone is acceptable, but a wide dark run after it belongs to something else.
            // With b = 10, a gap of 8 before a dark run of 20 makes 28, above the limit of 25, and
            // the code ends at the gap.
            if (g + r > G) {
                if (r > 6 * b) {
                    // Does the long dark run start on two other lines too?
                    const int Q = sm[static_cast<size_t>(k) + 1].startSample;
                    // A dark run longer than 6 * b may be a frame or a block beside the code. Up
                    // to three other lines are asked for a run that starts within 3 samples of the
                    // same place and is longer than 1.5 * b; only the first run near that place is
                    // looked at on each line.
                    int counting = 0;
                    ExtensionDisInfo* who[3] = {nullptr, nullptr, nullptr};
                    int before[3] = {0, 0, 0};
                    int looked = 0;
                    for (size_t o = 0; o < list.size() && looked < 3; ++o) {
                        if (o == li) continue;
                        ExtensionDisInfo& other = *list[o];
                        if (other.lineIndex == info.lineIndex || !other.probeLine) continue;
                        ++looked;
                        const std::vector<ProbeLineRun>& orr = other.probeLine->runs;
                        for (size_t q = 1; q < orr.size(); ++q) {
                            if (std::abs(orr[q].startSample - Q) < 4) {
                                if (orr[q].length > 1.5 * b && counting < 3) {
                                    who[counting] = &other;
                                    before[counting] = static_cast<int>(q) - 1;
                                    ++counting;
                                }
                                break;
                            }
                        }
                    }
                    if (counting == 2) {
                        TakeRun(info, k);
                        for (int t = 0; t < 2; ++t)
                            TakeRawRun(*who[t], who[t]->probeLine->runs[static_cast<size_t>(before[t])], before[t]);
                        // With two witnesses the three lines have a common end and the search is
                        // over. Leaving here also keeps the raw run indices just stored away from
                        // the comparison of stretches below, which reads runIndex as an index into
                        // smoothedRuns.
                        return;
                    }
                }
                stopped = true;
                break;
            }
            // 0 doubles as "none yet". A long light run at index 0 is therefore not remembered,
            // and takesPart asks for an index above 0.
            if (g >= c && info.firstLongRun == 0) info.firstLongRun = k;
        }
        // The loop runs off the end only when the last run is dark, since a light last run stops
        // it. The code is then cut at the light run before that bar. With fewer than two runs
        // there is no such gap: the distance is 0 and the position stays at -1, so the line adds
        // no point to the later fit.
        if (stopped) {
            TakeRun(info, k);
        } else if (n < 2) {
            info.distance = 0;
            info.x = info.y = -1;
            info.runIndex = 0;
        } else {
            TakeRun(info, n - 2);
        }
        if (quietZone && area.formatContainer.IsLinearGroup() && info.distance > 2 * b) {
            // The stretch starts at the first dark run after a light one, so entries with an even
            // index in lens are dark.
            const int from = startsBlack ? 2 : 1;
            const int last = std::min(info.runIndex - 1, n - 1);
            std::vector<int> lens;
            lens.reserve(static_cast<size_t>(std::max(0, last - from + 1)));
            for (int q = from; q <= last; ++q) lens.push_back(sm[static_cast<size_t>(q)].length);
            // Six runs or fewer give no dependable dark share and are left alone.
            if (lens.size() > 6) {
                int64_t dark = 0, all = 0;
                for (size_t q = 0; q < lens.size(); ++q) {
                    all += lens[q];
                    if (q % 2 == 0) dark += lens[q];
                }
                const float r = static_cast<float>(dark) / static_cast<float>(std::max<int64_t>(1, all));
                const float B = info.blackRatio;
                const float hi = B > 0.5f ? std::max(0.8f, B + 0.26f) : std::max(0.8f, B + 0.21f);
                // The dark share of the stretch must stay near that of the whole line. For B = 0.5
                // the accepted range is 0.24 to 0.8, for B = 0.7 it is 0.3 to 0.96. A line outside
                // it loses its end, and the zeroed indices keep it out of the comparison below.
                if (r < std::min(0.3f, B - 0.26f) || r > hi) {
                    info.distance = -1;
                    info.x = info.y = -1;
                    info.runIndex = 0;
                    info.firstLongRun = 0;
                }
            }
        }
    }
    if (group != 1 || list.size() < 2) return;
    // Lines whose stretch of bars agrees with no other line fall back to their first long gap.
    auto takesPart = [](const ExtensionDisInfo& x) {
        const int f = x.firstLongRun, e = x.runIndex, n = static_cast<int>(x.smoothedRuns.size());
        return f > 0 && f < e && x.distance != 0 && e < n && f + 1 < n;
    };
    // Only the last entry is ever raised. Each line is scored against the lines after it, so the
    // last one never has a turn of its own and collects its best score from the others' turns.
    std::vector<int> bestScore(list.size(), -1);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        ExtensionDisInfo& a = *list[i];
        if (!takesPart(a) || a.runIndex - a.firstLongRun < 3) continue;
        const bool secondToLast = i + 2 == list.size();
        const int nextDistance = list[i + 1]->distance;
        // A line reaching more than twice as far as the next one is not compared and keeps its
        // distance: 50 against 20 is skipped, 50 against 30 is not. This does not apply to the
        // last pair.
        if (!secondToLast && nextDistance >= 11 && a.distance > 2 * nextDistance) continue;
        const std::vector<ProbeLineRun> sa = Stretch(a);
        const std::vector<ProbeLineRun> sortedA = SortedByLength(sa);
        int best = -1;
        for (size_t j = i + 1; j < list.size(); ++j) {
            ExtensionDisInfo& bj = *list[j];
            if (!takesPart(bj) || bj.runIndex - bj.firstLongRun < 3) continue;
            const std::vector<ProbeLineRun> sb = Stretch(bj);
            const int s = VL_BinaryImageProbeLine::GetRunMatchScore(sa, sb, sortedA, 2, false, 0.8f, 0.2f);
            best = std::max(best, s);
            if (j + 1 == list.size()) bestScore[j] = std::max(bestScore[j], s);
        }
        // best is still -1 when no later line could take part, so a line without a partner falls
        // back as well.
        if (best < 55) TakeRun(a, a.firstLongRun);
    }
    ExtensionDisInfo& last = *list.back();
    // A score of -1 means the last line was never compared; it then keeps its end.
    const int bl = bestScore.back();
    if (bl >= 0 && bl < 55 && last.firstLongRun >= 0 && last.firstLongRun < last.runIndex && last.distance != 0 &&
        static_cast<size_t>(last.firstLongRun) < last.smoothedRuns.size())
        TakeRun(last, last.firstLongRun);
}

// ---------------------------------------------------------------------------
// LargeDisExtendBdAdjuster

LargeDisExtendBdAdjuster::LargeDisExtendBdAdjuster(QTX_CodeArea* area, const VLMatrix* image,
                                                   const int32_t* directions, const VL_LineSegmentEnhanced* starts)
    : SmallStepBoundAdjuster(area, image, directions, starts) {
    for (int i = 0; i < 4; ++i) {
        maxBlackInterval[i] = 5.0f;
        minExtensionRun[i] = 5.0f;
    }
    // Takes the first snapshot of the area's edges, so that RetractExtendedSides has something to
    // return to from the start.
    ResetExtension();
}

// Call it before a new round of extension: it saves the edges as they are now, and these are what
// RetractExtendedSides walks back to. A maximum of -1 means no limit, and clearing extendSides
// leaves nothing to retract.
void LargeDisExtendBdAdjuster::ResetExtension() {
    for (int i = 0; i < 4; ++i) {
        if (codeArea) savedEdges[i] = codeArea->edges[i];
        maxExtension[i] = -1;
    }
    extendSides.clear();
    otherSides.clear();
}

// A negative side asks for the end that still lacks its start or stop pattern. When the area gives
// no such side the answer is a fixed 5 and widestRun is not written, so callers must set it
// beforehand. A measured value is truncated and raised to at least 3; a value of 0 stays 0 only in
// localisation mode 4, where InitExtensionSettings replaces it.
int LargeDisExtendBdAdjuster::EstimateLinearModuleSize(int side, int* widestRun) {
    if (side < 0) {
        side = -1;
        if (codeArea->formatContainer.IsLinearGroup()) {
            if (codeArea->barOrientation == 1) {
                if (!codeArea->stopPatternFound) side = 1;
                else if (!codeArea->startPatternFound) side = 3;
            } else if (codeArea->barOrientation == 2) {
                side = 0;
            }
        }
        if (side < 0) return 5;
    }
    const int r = static_cast<int>(CalcSimilar1DModuleSize(side, (side + 2) & 3, widestRun));
    if (r != 0) return std::max(3, r);
    return LocalisationMode() == 4 ? 0 : 3;
}

// Sets, for each side, how wide a light gap may be before it counts as the end of the code. With
// later set, the linear and the fallback limits are doubled, so that a second attempt can cross
// wider gaps.
void LargeDisExtendBdAdjuster::InitExtensionSettings(bool later) {
    for (int i = 0; i < 4; ++i) {
        maxBlackInterval[i] = 5.0f;
        minExtensionRun[i] = 5.0f;
    }
    const float m = ModuleSize();
    const int g = GroupOf();
    float v = 5.0f;
    // 264 is both bits 8 and 256 together. The limit is a little over two modules: 9 pixels for a
    // module of 4.
    if (g == 8 || g == 256 || g == 264) {
        v = 2.0f * m + 1.0f;
    } else if (m > 0.0f && g == 32) {
        // A DataBar finder can hold a space nine modules wide, and the limit lies just above that:
        // 28 pixels for a module of 3.
        v = 9.0f * m + 1.0f;
    } else if (g == 2) {
        // A PDF417 codeword is 17 modules wide and its widest element 6, so the mean width of the
        // start and stop codewords over 17, times 6, is the widest gap inside a row. Two widths of
        // 34 give 12 pixels, used when it exceeds the estimate.
        v = 3.0f * EstimateLinearModuleSize(-1, nullptr);
        if (codeArea->startPatternFound || codeArea->stopPatternFound)
            v = std::max(v, (codeArea->startCodewordWidth + codeArea->stopCodewordWidth) / 2.0f / 17.0f * 6.0f);
    } else if (codeArea->formatContainer.IsLinearGroup()) {
        int widest = 0;
        float f = 1.5f * EstimateLinearModuleSize(-1, &widest);
        // Set before the doubling, so the fallback gap keeps its size on a later attempt.
        for (int i = 0; i < 4; ++i) minExtensionRun[i] = f;
        if (later) f *= 2.0f;
        // A widest run slightly above the limit is let in, up to 20 percent more: with f = 12 a
        // run of 13 raises the limit to 13, while one of 15 leaves it at 12.
        if ((g & 1) && f < widest && widest < 1.2f * f) f = static_cast<float>(widest);
        v = f;
    } else if (LocalisationMode() == 4) {
        // The module can differ between the two axes, so opposite sides share an estimate and the
        // two pairs are set apart. The early return keeps the common value below from overwriting
        // them.
        const int a = 3 * EstimateLinearModuleSize(3, nullptr), b = 3 * EstimateLinearModuleSize(0, nullptr);
        maxBlackInterval[1] = maxBlackInterval[3] = a >= 2 ? static_cast<float>(a) : 5.0f;
        maxBlackInterval[0] = maxBlackInterval[2] = b >= 2 ? static_cast<float>(b) : 5.0f;
        return;
    } else {
        v = 1.5f * EstimateLinearModuleSize(-1, nullptr);
        if (later) v *= 2.0f;
    }
    for (int i = 0; i < 4; ++i) maxBlackInterval[i] = v;
}

bool LargeDisExtendBdAdjuster::GetDataBarFinderSideDistances(const QTX_CodeArea& area, int categories[2],
                                                             float distances[2]) {
    // Index 0 stands for side 1 and index 1 for side 3. Category 0 means not measured, 1 that a
    // finder lies beyond the edge or within 14 modules of it, 2 that the nearest one is more than
    // 24 modules inside, and 3 the range between. A distance is negative beyond the edge. Both
    // sequence flags and a known module are needed, otherwise the result is false with zeros.
    categories[0] = categories[1] = 0;
    distances[0] = distances[1] = 0.0f;
    const OnedInfoRecord& rec = area.onedInfo;
    const bool flags[2] = {(rec.sequenceFlags & 1) != 0, (rec.sequenceFlags & 2) != 0};
    const float m = area.moduleSize;
    if (!(flags[0] && flags[1]) || m <= 0.0f) return false;
    // Each end is measured from the outer edge of the finder lying farthest towards it, over
    // every finder row: the scan's sample order does not tell which end a finder is near (rows
    // may be read either way), and the last row of an Expanded Stacked symbol may stop short.
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        if (!flags[i]) continue;
        const VL_LineSegmentEnhanced& edge = area.edges[i == 0 ? 1 : 3];
        float best = 0.0f;  // positive beyond the edge
        bool found = false, outside = false;
        // The bound of 11 here and for the cells keeps damaged counts from reading past the
        // arrays.
        for (int r = 0; r < std::min<int>(rec.rowCount, 11); ++r) {
            const OnedInfoGroup& row = rec.groups[r];
            for (int c = 0; c < std::min<int>(row.cellCount, 11); ++c) {
                for (const VLPoint_<int>& p : {row.cells[c].startPoint, row.cells[c].endPoint}) {
                    const bool beyond = edge.GetPointSide(p, 0) == 3;
                    const float d = std::fabs(edge.GetSignedDistance(p));
                    // Points inside count as negative, so taking the maximum picks the outermost
                    // finder end whether it lies inside or outside the area.
                    const float outward = beyond ? d : -d;
                    if (found && outward <= best) continue;
                    best = outward;
                    outside = beyond;
                    found = true;
                }
            }
        }
        if (!found) continue;
        any = true;
        const float d = std::fabs(best);
        if (outside) {
            distances[i] = -d;
            categories[i] = 1;
        } else {
            distances[i] = d;
            // With a module of 2, a finder 60 pixels inside gives 2, one at 20 gives 1, and one at
            // 30 gives 3. SelectSidesToExtend leaves sides of category 2 and 3 where they are.
            categories[i] = d > 24.0f * m ? 2 : (d < 14.0f * m ? 1 : 3);
        }
    }
    return any;
}

bool LargeDisExtendBdAdjuster::FinderRowsBeyondSide(int s) const {
    const OnedInfoRecord& info = codeArea->onedInfo;
    const float m = codeArea->moduleSize;
    if (!info.dataBarConfirmed || m <= 0.0f) return false;
    const VL_LineSegmentEnhanced& edge = codeArea->edges[s];
    // The sign of a distance depends on which way the edge runs. The middle of the opposite side
    // shows which sign means inside; if it lies within a pixel of the edge, the area is too flat
    // to tell and the answer is false.
    const float inner = edge.GetSignedDistance(codeArea->edges[(s + 2) & 3].GetMidPoint());
    if (std::fabs(inner) < 1.0f) return false;
    for (int r = 0; r < std::min<int>(info.rowCount, 11); ++r) {
        const OnedInfoGroup& row = info.groups[r];
        for (int c = 0; c < std::min<int>(row.cellCount, 11); ++c)
            for (const VLPoint_<int>& p : {row.cells[c].startPoint, row.cells[c].endPoint}) {
                const float d = edge.GetSignedDistance(p);
                // Two modules of tolerance keep a finder end that merely touches the side from
                // counting as beyond it.
                if ((d > 0.0f) != (inner > 0.0f) && std::fabs(d) > 2.0f * m) return true;
            }
    }
    return false;
}

// Returns how far, in pixels, the farthest finder cut by the side sticks out, or 0 when none is
// cut. Finders lying entirely beyond the side are not counted, unlike in FinderRowsBeyondSide.
float LargeDisExtendBdAdjuster::ReachOfFinderCutBySide(int s) const {
    const OnedInfoRecord& info = codeArea->onedInfo;
    if (!info.dataBarConfirmed || codeArea->moduleSize <= 0.0f) return 0.0f;
    const VL_LineSegmentEnhanced& edge = codeArea->edges[s];
    const float inner = edge.GetSignedDistance(codeArea->edges[(s + 2) & 3].GetMidPoint());
    if (std::fabs(inner) < 1.0f) return 0.0f;
    float reach = 0.0f;
    for (int r = 0; r < std::min<int>(info.rowCount, 11); ++r) {
        const OnedInfoGroup& row = info.groups[r];
        for (int c = 0; c < std::min<int>(row.cellCount, 11); ++c) {
            const float a = edge.GetSignedDistance(row.cells[c].startPoint);
            const float b = edge.GetSignedDistance(row.cells[c].endPoint);
            // One end inside the area, the other beyond the side.
            if ((a > 0.0f) == (b > 0.0f)) continue;
            const float beyond = (a > 0.0f) != (inner > 0.0f) ? a : b;
            reach = std::max(reach, std::fabs(beyond));
        }
    }
    return reach;
}

// Splits the four sides into those to extend and the rest. It has to run before SetMaxExtension
// and ExtendBdLine, which both average over extendSides. A group that no branch handles leaves
// that list empty.
const std::vector<int32_t>& LargeDisExtendBdAdjuster::SelectSidesToExtend() {
    bool marked[4] = {false, false, false, false};
    const int g = GroupOf();
    if (g == 2) {
        const bool b = codeArea->barOrientation == 2;
        const bool F = codeArea->pdf417Reversed;
        // Only the end opposite a found pattern is open. With the start pattern found, neither
        // reversed nor in orientation 2, that is side 1; reversal or a found stop pattern moves it
        // to side 3. When both patterns are found the start pattern decides, and when neither is
        // found both ends are open.
        if (codeArea->startPatternFound) {
            marked[F ? (b ? 0 : 3) : (b ? 2 : 1)] = true;
        } else if (codeArea->stopPatternFound) {
            marked[F ? (b ? 2 : 1) : (b ? 0 : 3)] = true;
        } else {
            marked[1] = marked[3] = true;
        }
    } else if (g == 32) {
        int cat[2];
        float dist[2];
        if (GetDataBarFinderSideDistances(*codeArea, cat, dist)) {
            marked[1] = cat[0] != 2 && cat[0] != 3;
            marked[3] = cat[1] != 2 && cat[1] != 3;
        } else {
            // A confirmed area that ends short of its own finder rows, as the bars of a stacked
            // symbol's part where rows join through the separator, is carried out to them.
            marked[1] = FinderRowsBeyondSide(1);
            marked[3] = FinderRowsBeyondSide(3);
        }
        marked[0] = marked[2] = true;
    } else if (codeArea->formatContainer.IsLinearGroup()) {
        marked[1] = marked[3] = true;
    } else if (g == 4) {
        // Border types 0 and 1 leave a side in place. The unsigned cast makes a negative type
        // count as one to extend.
        for (int i = 0; i < 4; ++i) marked[i] = static_cast<uint32_t>(codeArea->sideBorders[i].type) > 1u;
    } else if (LocalisationMode() == 4) {
        marked[0] = marked[1] = marked[2] = marked[3] = true;
    }
    extendSides.clear();
    otherSides.clear();
    for (int i = 0; i < 4; ++i) (marked[i] ? extendSides : otherSides).push_back(i);
    return extendSides;
}

// Starts from twice the mean length of the selected sides and tightens that for two groups. The
// result is read by CapExtensionDistance and also sets the range handed to AdjustBdLine.
void LargeDisExtendBdAdjuster::SetMaxExtension() {
    const int mean = MeanRoundedLength(*codeArea, extendSides);
    for (int i = 0; i < 4; ++i) maxExtension[i] = 2 * mean;
    const int g = GroupOf();
    if (g == 32 && (codeArea->onedInfo.sequenceFlags & 3) == 3) {
        const int m = static_cast<int>(ModuleSize());
        // With both ends of the sequence found, the long sides may move by one module at most. A
        // module below one pixel truncates to 0, which lifts this limit.
        maxExtension[0] = maxExtension[2] = m;
        int cat[2];
        float dist[2];
        if (GetDataBarFinderSideDistances(*codeArea, cat, dist)) {
            if (cat[0] == 3) maxExtension[1] = m;
            if (cat[1] == 3) maxExtension[3] = m;
        }
    } else if (g == 4) {
        for (int i = 0; i < 4; ++i) {
            // The neighbouring edge measures the extent of the area across side i, and a fifth of
            // that is allowed: an edge of 200 pixels gives 40.
            const int v = static_cast<int>(0.2f * codeArea->edges[i % 2 == 0 ? 1 : 0].GetLength());
            maxExtension[i] = maxExtension[i] > 0 ? std::min(maxExtension[i], v) : v;
        }
    }
}

const VL_LineSegmentEnhanced& LargeDisExtendBdAdjuster::FitThroughEnds(const std::vector<VLPoint_<int>>& ends) {
    // The same ends can come up again over several calls, so fits are kept and looked up by the
    // exact points in the same order. The size is compared first, which keeps std::equal within
    // f.ends.
    for (const EndsFit& f : endsFits)
        if (f.ends.size() == ends.size() && std::equal(ends.begin(), ends.end(), f.ends.begin())) return f.line;
    endsFits.push_back(EndsFit{ends, VL_LineSegmentEnhanced(ends, imageWidth, imageHeight)});
    return endsFits.back().line;
}

// Extends side s and returns how far its middle moved in pixels, or 0 when it stays. It takes an
// end distance from lines that agree, tries extra lines when they do not, caps the distance,
// shifts the side and has AdjustBdLine fit it. startFrom, when given, holds four edges from which
// the probes start; the shift is still applied to the area's own edge.
int LargeDisExtendBdAdjuster::ExtendBdLine(int s, const VL_LineSegmentEnhanced* startFrom) {
    if (!codeArea || !binImage || s < 0 || s > 3 || !codeArea->IsConvex()) return 0;
    VLLogger& log = VLLogger::GetInstance();
    VL_LineSegmentEnhanced& edge = codeArea->edges[s];
    log.Log(5, "extend Line (%d,%d)(%d,%d)", edge.start.x, edge.start.y, edge.end.x, edge.end.y);
    const VL_LineSegmentEnhanced before = edge;
    const VL_LineSegmentEnhanced* from = startFrom ? startFrom : codeArea->edges;
    ExtensionCalculator calc(codeArea, binImage, imageWidth, imageHeight, from[s], from[(s + 2) & 3],
                             static_cast<int>(maxBlackInterval[s]), static_cast<int>(minExtensionRun[s]),
                             Direction(s));
    const int b = calc.maxBlackInterval;
    const int g = GroupOf();
    int D = 0, lineOfD = -1;
    bool agreed = false, pdfGroup = false;
    int groupEnds[2] = {-1, -1};
    int tried[2] = {-1, -1};
    std::vector<ExtensionDisInfo*> order;
    if (g == 2) {
        // PDF417 uses all five lines at once, because it looks for the largest group that agrees
        // rather than for a fixed set of three.
        const bool all[5] = {true, true, true, true, true};
        if (!calc.BuildExtensionLines(all)) return 0;
        for (int k = 0; k < 5; ++k) order.push_back(&calc.lines[k]);
        CalculateExtensionDistance(*codeArea, b, calc.minExtensionRun, order, true);
        std::stable_sort(order.begin(), order.end(),
                         [](const ExtensionDisInfo* x, const ExtensionDisInfo* y) { return x->distance > y->distance; });
        for (int len = 3; len >= 2 && lineOfD < 0; --len) {
            for (int a = 0; a + len <= 5; ++a) {
                // The list is sorted, so comparing the first and last of a window covers all
                // between. 52, 51, 49, 20, -1 gives the three-line group with D = 52. Pairs are
                // tried only when no three lines agree.
                if (order[static_cast<size_t>(a)]->distance - order[static_cast<size_t>(a + len - 1)]->distance < 4 &&
                    order[static_cast<size_t>(a)]->distance >= 0) {
                    D = order[static_cast<size_t>(a)]->distance;
                    lineOfD = order[static_cast<size_t>(a)]->lineIndex;
                    tried[0] = a;
                    tried[1] = a + len - 1;
                    groupEnds[0] = order[static_cast<size_t>(a)]->lineIndex;
                    groupEnds[1] = order[static_cast<size_t>(a + len - 1)]->lineIndex;
                    pdfGroup = true;
                    break;
                }
            }
        }
        // No two lines agree, so the longest end that some shorter line confirms is taken. Ends of
        // -1 cannot win, as ConfirmEndOnLine refuses a negative sample.
        for (int a = 0; a < 4 && lineOfD < 0; ++a) {
            for (int c = a + 1; c < 5; ++c) {
                if (order[static_cast<size_t>(a)]->probeLine && order[static_cast<size_t>(c)]->probeLine &&
                    extension::ConfirmEndOnLine(*order[static_cast<size_t>(c)]->probeLine,
                                                order[static_cast<size_t>(a)]->distance, static_cast<float>(b),
                                                ModuleSize())) {
                    D = order[static_cast<size_t>(a)]->distance;
                    lineOfD = order[static_cast<size_t>(a)]->lineIndex;
                    break;
                }
            }
        }
    } else {
        const bool three[5] = {true, true, true, false, false};
        if (!calc.BuildExtensionLines(three)) return 0;
        for (int k = 0; k < 3; ++k) order.push_back(&calc.lines[k]);
        CalculateExtensionDistance(*codeArea, b, calc.minExtensionRun, order, true);
        std::stable_sort(order.begin(), order.end(),
                         [](const ExtensionDisInfo* x, const ExtensionDisInfo* y) { return x->distance > y->distance; });
        int d[3] = {order[0]->distance, order[1]->distance, order[2]->distance};
        log.Log(9, "extendDisBeforeLargeInterval %d, %d, %d", d[0], d[1], d[2]);
        const int picked = extension::PickThreeLineDistance(d, agreed);
        if (picked >= 0) {
            D = picked;
            lineOfD = order[0]->lineIndex;
            tried[0] = 0;
            // Remembers which entries of the sorted list gave D. The pair is validated below, and
            // is skipped if the extra lines bring it up again.
            tried[1] = 1;
        } else if (d[1] >= 0 && d[2] >= 0 && order[2]->probeLine &&
                   extension::ConfirmEndOnLine(*order[2]->probeLine, d[1], static_cast<float>(b), ModuleSize())) {
            // The longest line stands alone; the middle distance is used if the shortest line
            // shows nothing much beyond it.
            D = d[1];
            lineOfD = order[1]->lineIndex;
            tried[0] = 1;
            tried[1] = 2;
        } else {
            D = 0;
        }
    }
    // Eight lines between two agreeing lines must show the same end.
    auto validate = [&](int la, int lb, int dist) {
        // Probes reach 5 percent past dist, for instance 105 pixels for 100, and run from the side
        // straight away from its opposite. More than three of the eight must end beyond half of
        // dist and either within 10 pixels of it or be confirmed by ConfirmEndOnLine.
        const float fa = kFractions[la], fb = kFractions[lb];
        ExtensionDisInfo infos[8];
        std::vector<ExtensionDisInfo*> list;
        for (int k = 1; k <= 8; ++k) {
            const float f = fa + k * (fb - fa) / 9.0f;
            const VLPoint_<int> sp = Clamp(calc.SidePoint(f), imageWidth, imageHeight);
            const VLPoint_<int> op = calc.OppositePoint(f);
            const double dx = op.x - sp.x, dy = op.y - sp.y, len = std::hypot(dx, dy);
            if (len <= 0.0) continue;
            const VLPoint_<int> ep(RoundHalfAway(sp.x - dx / len * 1.05 * dist),
                                   RoundHalfAway(sp.y - dy / len * 1.05 * dist));
            ExtensionDisInfo& info = infos[k - 1];
            // Indices 6 to 13 stay clear of the five regular lines and differ from each other, so
            // the search for witnesses treats each of them as a separate line.
            info.lineIndex = static_cast<int8_t>(5 + k);
            info.probeLine = ProbeAllPixels(binImage, sp, ep, 1);
            info.blackRatio = info.probeLine->GetBlackRatio();
            list.push_back(&info);
        }
        if (list.empty()) return false;
        CalculateExtensionDistance(*codeArea, b, calc.minExtensionRun, list, false);
        int counted = 0;
        for (ExtensionDisInfo* info : list) {
            if (info->distance > (dist >> 1) &&
                (std::abs(info->distance - dist) <= 10 ||
                 extension::ConfirmEndOnLine(*info->probeLine, dist, static_cast<float>(b), ModuleSize())))
                ++counted;
        }
        return counted > 3;
    };
    // A DataBar confirmation does not spare an area holding the 1D bit these checks: the finder
    // search also matches the bars of other linear codes (an Interleaved 2 of 5 split by a
    // scratch passes for stacked rows), and such an area is still read as a linear code.
    bool accepted = D > 2;
    // For a purely linear area two agreeing lines are not enough: the space between them must show
    // the same end. Three agreeing lines skip this.
    if (accepted && !agreed && g == 1 && tried[0] >= 0 && tried[1] < static_cast<int>(order.size())) {
        const int next = std::min(tried[0] + 1, static_cast<int>(order.size()) - 1);
        accepted = next != tried[0] &&
                   validate(order[static_cast<size_t>(tried[0])]->lineIndex, order[static_cast<size_t>(next)]->lineIndex, D);
        tried[1] = next;
    }
    if (!accepted) {
        // More lines: long extensions that other lines confirm.
        const int pairA = tried[0] >= 0 && tried[0] < static_cast<int>(order.size())
                              ? order[static_cast<size_t>(tried[0])]->lineIndex : -1;
        const int pairB = tried[1] >= 0 && tried[1] < static_cast<int>(order.size())
                              ? order[static_cast<size_t>(tried[1])]->lineIndex : -1;
        const bool more[5] = {true, true, true, true, true};
        calc.BuildExtensionLines(more);
        std::vector<ExtensionDisInfo*> extra = {&calc.lines[3], &calc.lines[1], &calc.lines[4]};
        CalculateExtensionDistance(*codeArea, b, calc.minExtensionRun, extra, true);
        log.Log(9, "newExtendDis %d, %d, %d", calc.lines[3].distance, calc.lines[1].distance, calc.lines[4].distance);
        // At least two lines must reach further than the widest allowed gap; otherwise the code is
        // not considered to run on.
        int longCount = 0, smallest = INT_MAX, smallestLine = -1;
        for (int k = 0; k < 5; ++k) {
            if (calc.lines[k].distance > b) {
                ++longCount;
                if (calc.lines[k].distance < smallest) {
                    smallest = calc.lines[k].distance;
                    smallestLine = k;
                }
            }
        }
        D = 0;
        lineOfD = -1;
        if (longCount >= 2) {
            std::vector<ExtensionDisInfo*> sorted;
            for (int k = 0; k < 5; ++k) sorted.push_back(&calc.lines[k]);
            std::stable_sort(sorted.begin(), sorted.end(), [](const ExtensionDisInfo* x, const ExtensionDisInfo* y) {
                return x->distance > y->distance;
            });
            // Lines within 5 pixels of each other need no pair search. Otherwise a pair agrees
            // within 4 pixels or 4 percent, whichever is larger: 200 and 193 differ by 7, under
            // the 8 allowed. The pair that has already failed is passed over.
            if ((g & 1) && sorted.front()->distance - sorted.back()->distance >= 5) {
                for (size_t i = 0; i < sorted.size() && lineOfD < 0; ++i) {
                    for (size_t j = i + 1; j < sorted.size() && lineOfD < 0; ++j) {
                        const int di = sorted[i]->distance, dj = sorted[j]->distance;
                        if (di < 0 || dj < 0) continue;
                        if (!(std::abs(di - dj) < std::max(4.0, 0.04 * std::max(di, dj)))) continue;
                        const int li = sorted[i]->lineIndex, lj = sorted[j]->lineIndex;
                        if ((li == pairA && lj == pairB) || (li == pairB && lj == pairA)) continue;
                        if (validate(li, lj, di)) {
                            D = di;
                            lineOfD = li;
                        }
                    }
                }
            }
            // Without a valid pair the shortest of the long distances is used, provided another
            // line confirms an end there; the shorter choice risks less than a jump past the code.
            for (int k = 0; k < 5 && lineOfD < 0; ++k) {
                if (k == smallestLine || !calc.lines[k].probeLine) continue;
                if (extension::ConfirmEndOnLine(*calc.lines[k].probeLine, smallest, static_cast<float>(b),
                                                ModuleSize())) {
                    D = smallest;
                    lineOfD = smallestLine;
                }
            }
        }
        accepted = lineOfD >= 0 && D > 2;
    }
    // A confirmed area over both rows of a stacked DataBar symbol (one finder a row) whose end
    // side cuts through one of those finders is carried out past it: the run search stops in
    // the finder's wide space, and a bound fitted near the finder's end would cut it off again,
    // so that the next classification no longer sees it. Thinner areas are left to the search
    // over the neighbouring row, which this jump would outrun; areas taller than a Stacked symbol
    // (a Stacked Omnidirectional one, 69 modules) keep the search's own end, which reads them.
    bool pastFinder = false;
    const float across = (codeArea->edges[1].GetLength() + codeArea->edges[3].GetLength()) / 2.0f;
    const OnedInfoRecord& rows = codeArea->onedInfo;
    if ((g & LFG_GS1_DATABAR) && (s == 1 || s == 3) && rows.rowCount == 2 && rows.groups[0].cellCount == 1 &&
        rows.groups[1].cellCount == 1 && across >= 10.0f * ModuleSize() && across <= 16.0f * ModuleSize()) {
        // A finder sticking out by two modules or less is left to the ordinary search. Otherwise
        // the side goes one module past it: a reach of 18 with a module of 3 gives 21.
        float reach = ReachOfFinderCutBySide(s);
        if (reach <= 2.0f * ModuleSize()) reach = 0.0f;
        const int R = static_cast<int>(std::ceil(reach + ModuleSize()));
        for (int k = 0; k < 5 && reach > 0.0f && !accepted; ++k)
            if (calc.lines[k].probeLine && !calc.lines[k].probeLine->probePoints.empty()) {
                D = R;
                lineOfD = k;
                accepted = pastFinder = true;
            }
    }
    log.Log(5, "maxDistance %d", D);
    if (!accepted) return 0;
    D = extension::CapExtensionDistance(D, MeanRoundedLength(*codeArea, extendSides),
                                        RoundHalfAway(edge.GetLength()), maxExtension[s]);
    log.Log(5, "maxDistance result %d", D);
    ExtensionDisInfo& chosen = calc.lines[lineOfD];
    if (!chosen.probeLine || chosen.probeLine->probePoints.empty()) return 0;
    const std::vector<VLPoint_<int>>& pts = chosen.probeLine->probePoints;
    // D can exceed the probe: the line may have been shortened after it was measured, or D may
    // come from the finder's reach and not from this line. The last point is then used.
    const VLPoint_<int> at = pts[static_cast<size_t>(std::min<int>(D, static_cast<int>(pts.size()) - 1))];
    const VLPoint_<int> offset(at.x - pts[0].x, at.y - pts[0].y);
    if (offset.x == 0 && offset.y == 0) return 0;
    // Both ends move by the same offset, so length and slant are kept until the fitting below.
    VL_LineSegmentEnhanced moved(VLPoint_<int>(edge.start.x + offset.x, edge.start.y + offset.y),
                                 VLPoint_<int>(edge.end.x + offset.x, edge.end.y + offset.y));
    // The ends found on the first and last line of the agreeing group show the true slant of the
    // row end. This applies only while D still comes from that group's first line.
    if (pdfGroup && lineOfD == groupEnds[0]) {
        const ExtensionDisInfo& f = calc.lines[groupEnds[0]];
        const ExtensionDisInfo& l = calc.lines[groupEnds[1]];
        if (f.x != -1 && l.x != -1 && (f.x != l.x || f.y != l.y))
            AlignParallel(moved, VL_LineSegmentEnhanced(VLPoint_<int>(f.x, f.y), VLPoint_<int>(l.x, l.y)));
    }
    int bestScore = INT_MIN;
    VL_LineSegmentEnhanced bestEdge = edge;
    // AdjustBdLine leaves its result in the area, so each attempt overwrites the previous one; the
    // best scored edge is set aside here. On equal scores the earlier attempt stays.
    auto place = [&](const VL_LineSegmentEnhanced& line) {
        AdjustBdLine(line, s, 2, 2 * maxExtension[s], -1, -1);
        if (codeArea->sideScores[s] > bestScore) {
            bestScore = codeArea->sideScores[s];
            bestEdge = codeArea->edges[s];
        }
    };
    if (pastFinder) {
        edge = moved;
        return D;
    }
    place(moved);
    // A torn or stained end may fit along only half its length. Each half is fitted alone, the
    // result is stretched back to full length, and it is taken when IsBoundGood accepts the whole
    // side. The length test keeps a half at 2.5 gaps or more.
    if (codeArea->formatContainer.IsLinearGroup() && (s == 1 || s == 3) && codeArea->sideStates[s] != 1 &&
        moved.GetLength() >= 5.0f * maxBlackInterval[s]) {
        for (int e = 0; e < 2 && codeArea->sideStates[s] != 1; ++e) {
            VL_LineSegmentEnhanced half = moved;
            const float cut = half.GetLength() / 2.0f;
            half.Extend(e, -cut, false);
            place(half);
            codeArea->edges[s].Extend(e, cut, false);
            if (IsBoundGood(s, nullptr)) {
                codeArea->sideStates[s] = 1;
                bestEdge = codeArea->edges[s];
            }
        }
    }
    if (codeArea->sideStates[s] != 1) {
        std::vector<VLPoint_<int>> ends;
        for (int k = 0; k < 5; ++k)
            if (calc.lines[k].x >= 0) ends.emplace_back(calc.lines[k].x, calc.lines[k].y);
        // Last attempt: the ends of the single lines show the slant themselves. At least three are
        // needed, and each must lie within 5 pixels of the line through them, so one stray end
        // rules the fit out.
        if (ends.size() >= 3) {
            const VL_LineSegmentEnhanced& fit = FitThroughEnds(ends);
            bool near = fit.GetLength() > 0.0f;
            for (const VLPoint_<int>& p : ends) near = near && std::fabs(fit.GetSignedDistance(p)) <= 5.0f;
            if (near) {
                VL_LineSegmentEnhanced turned = moved;
                AlignParallel(turned, fit);
                place(turned);
            }
        }
    }
    // The attempts have already changed the area's edge, so without a positive score the old one
    // must be put back.
    if (bestScore > 0) codeArea->edges[s] = bestEdge;
    else codeArea->edges[s] = before;
    const VL_LineSegmentEnhanced& now = codeArea->edges[s];
    return static_cast<int>(std::hypot((now.start.x + now.end.x - before.start.x - before.end.x) / 2.0,
                                       (now.start.y + now.end.y - before.start.y - before.end.y) / 2.0));
}

// Carries side 0 or 2 of a confirmed stacked DataBar area over the row next to it, and returns the
// shift in pixels or 0 with the side untouched. It searches a band beyond the side for that row's
// finder, filters the hits by kind, size and position, and measures from the finder's bars to
// where the row ends.
int LargeDisExtendBdAdjuster::ReachOverNeighbourRow(int s) {
    if (!codeArea || !binImage || (s != 0 && s != 2)) return 0;
    const OnedInfoRecord& info = codeArea->onedInfo;
    const float m = codeArea->moduleSize;
    if (!(GroupOf() & LFG_GS1_DATABAR) || !info.dataBarConfirmed || !info.stackedFound || m <= 0.0f ||
        !codeArea->IsConvex())
        return 0;
    const VL_LineSegmentEnhanced edge = codeArea->edges[s];
    const float length = edge.GetLength();
    const float inner = edge.GetSignedDistance(codeArea->edges[(s + 2) & 3].GetMidPoint());
    if (length <= 0.0f || std::fabs(inner) < 1.0f) return 0;
    // Unit normal pointing away from the opposite side.
    float nx = static_cast<float>(edge.end.y - edge.start.y) / length;
    float ny = static_cast<float>(edge.start.x - edge.end.x) / length;
    {
        // A point 4 pixels along the normal shows whether it leads back into the area; if so, both
        // components are flipped. All later shifts rely on the normal pointing outward.
        const VLPoint_<int> probe(RoundHalfAway(edge.GetMidPoint().x + 4.0f * nx),
                                  RoundHalfAway(edge.GetMidPoint().y + 4.0f * ny));
        if ((edge.GetSignedDistance(probe) > 0.0f) == (inner > 0.0f)) nx = -nx, ny = -ny;
    }
    auto moved = [&](const VLPoint_<int>& p, int d) {
        return VLPoint_<int>(RoundHalfAway(p.x + d * nx), RoundHalfAway(p.y + d * ny));
    };
    // A row of the same symbol is no taller than the area: look that far beyond the side.
    const float height = (codeArea->edges[1].GetLength() + codeArea->edges[3].GetLength()) / 2.0f;
    // An area under ten modules tall is a row of DataBar Stacked (5 or 7 modules, a 1-module
    // separator): its other row carries a DataBar finder, mirrored, and is looked for as near.
    const bool thin = height < 10.0f * m;
    const float least = (thin ? 6.0f : 12.0f) * m;
    const int step = std::max(1, RoundHalfAway(m));
    // Near the image border the band is made shallower, a module at a time, until both far corners
    // fit. With a module of 3 and a height of 90 it starts at 102 pixels, and the search is given
    // up below 36.
    int depth = RoundHalfAway(height + 4.0f * m);
    while (depth >= least &&
           !(Inside(moved(edge.start, depth), imageWidth, imageHeight) && Inside(moved(edge.end, depth), imageWidth, imageHeight)))
        depth -= step;
    if (depth < least) return 0;
    const VLPoint_<int> corners[4] = {edge.start, edge.end, moved(edge.end, depth), moved(edge.start, depth)};
    DataBarScanArea band;
    band.Init(binImage, VL_Quad(corners), m > 3.5f, nullptr, m);
    std::vector<FinderRecord> found;
    SearchScanArea(band, found);
    // Entries from this index on come from the classifier's records and are exempt from the module
    // test further down.
    const size_t searched = found.size();
    // The classifier's search for the other row worked over slices of a row's height starting
    // beyond the separator; this band, laid from the side itself, can cross a turned thin row
    // too steeply for three of its lines to meet the finder. The finder found there joined this
    // row's finders as one symbol, which is as good as a confident match here when a finder of
    // the row table lies beside it, as long and at the same place along the side: a Stacked
    // symbol's two finders stand one over the other. Scratches across a linear symbol's bars
    // pass for a finder now and then, but not for such a pair.
    const float ex = static_cast<float>(edge.end.x - edge.start.x) / length;
    const float ey = static_cast<float>(edge.end.y - edge.start.y) / length;
    auto along = [&](const VLPoint_<int>& p) {
        return static_cast<float>(p.x - edge.start.x) * ex + static_cast<float>(p.y - edge.start.y) * ey;
    };
    auto besideRowFinder = [&](const VLPoint_<int>& kStart, const VLPoint_<int>& kEnd) {
        const float kl = VL_LineSegmentEnhanced(kStart, kEnd).GetLength();
        const float ka = (along(kStart) + along(kEnd)) / 2.0f;
        for (int r = 0; r < info.rowCount && r < 11; ++r)
            for (int c = 0; c < info.groups[r].cellCount && c < 11; ++c) {
                const OnedInfoCell& o = info.groups[r].cells[c];
                const float ol = VL_LineSegmentEnhanced(o.startPoint, o.endPoint).GetLength();
                const float oa = (along(o.startPoint) + along(o.endPoint)) / 2.0f;
                const float dx = static_cast<float>(o.startPoint.x + o.endPoint.x - kStart.x - kEnd.x) / 2.0f;
                const float dy = static_cast<float>(o.startPoint.y + o.endPoint.y - kStart.y - kEnd.y) / 2.0f;
                // Three conditions make a pair: centres more than two modules apart, so a finder
                // does not match itself, lengths within 20 percent, and nearly the same place
                // along the side. For a finder of 45 pixels the other must be between 36 and 54
                // long and less than 11.25 off.
                if (std::hypot(dx, dy) > 2.0f * m && std::fabs(ol - kl) < 0.2f * kl && std::fabs(oa - ka) < 0.25f * kl)
                    return true;
            }
        return false;
    };
    if (thin) {
        const std::pair<uint8_t, const OnedInfoCell*> known[2] = {{info.hasRecordA, &info.recordA},
                                                                   {info.hasRecordB, &info.recordB}};
        // The band covers only the area's stretch of the row, so the finder it missed must lie
        // there, half its length at least: an area still a stretch of its row, carried over a
        // finder beyond its end, is two rows tall there and its ends stop growing.
        const float a1 = along(codeArea->edges[1].GetMidPoint()), a3 = along(codeArea->edges[3].GetMidPoint());
        auto besideArea = [&](const OnedInfoCell& k) {
            const float kl = VL_LineSegmentEnhanced(k.startPoint, k.endPoint).GetLength();
            const float ka = (along(k.startPoint) + along(k.endPoint)) / 2.0f;
            const float overlap = std::min(std::max(a1, a3), ka + kl / 2.0f) - std::max(std::min(a1, a3), ka - kl / 2.0f);
            return overlap >= kl / 2.0f;
        };
        for (const auto& k : known) {
            if (!k.first || !besideRowFinder(k.second->startPoint, k.second->endPoint) || !besideArea(*k.second)) continue;
            FinderRecord r;
            r.table = 0;
            // 76 is the lowest score the filter below accepts for a thin row, so the added record
            // passes it.
            r.score = 76;
            r.startPoint = k.second->startPoint;
            r.endPoint = k.second->endPoint;
            r.modulePixels = FinderModule(r.startPoint, r.endPoint);
            found.push_back(r);
        }
    }

    // The confirmed area keeps the module it was located with, which a thresholded print can
    // make a half too wide; the finders of its row table carry the symbol's own. A located module
    // narrower than theirs is kept: in a keystone view the rows' modules do differ.
    float rowModule = 0.0f;
    int rowFinders = 0;
    for (int r = 0; r < info.rowCount && r < 11; ++r)
        for (int c = 0; c < info.groups[r].cellCount && c < 11; ++c, ++rowFinders)
            rowModule += FinderModule(info.groups[r].cells[c].startPoint, info.groups[r].cells[c].endPoint);
    // Without finders rowModule stays 0, and fits rejects a module of 0.
    if (rowFinders > 0) rowModule /= static_cast<float>(rowFinders);
    // Expanded finders of the area's module and bar direction, nearest the side first. One
    // that also reads as a DataBar finder with a better score belongs to a Stacked
    // Omnidirectional row, not to an Expanded one.
    std::vector<std::pair<float, const FinderRecord*>> finders;
    // A tall row's other row is carried over only when the classifier found it beyond this side
    // and the area is no taller than one Stacked Omnidirectional row with its separator (36
    // modules; 40 parts the two Stacked forms): a taller area already reaches into the other row
    // and reads as it lies. Nor an area the locator left open to PDF417: carried over both rows,
    // their aligned left ends read as a PDF417 start pattern and the area is lost to DataBar.
    const bool rowTableBeyond = !thin && height < 40.0f * m &&
                                !(codeArea->formatContainer.locatedFormatGroup & LFG_PDF417) && FinderRowsBeyondSide(s);
    // found must not grow from here on, because finders keeps pointers into it.
    for (size_t i = 0; i < found.size(); ++i) {
        const FinderRecord& f = found[i];
        const VL_LineSegmentEnhanced fl(f.startPoint, f.endPoint);
        // A thin row's partner must match as well as a confirmed one: scratched linear bars
        // pass for a weak DataBar finder. The classifier's finder carries its own module, which
        // a turned row's located module size can miss.
        auto fits = [&](float u) { return u > 0.0f && f.modulePixels >= 0.75f * u && f.modulePixels <= 1.33f * u; };
        // A finder's module may be 0.75 to 1.33 times the expected one. With m = 4 a finder module
        // of 2.8 fails, but passes if the row's own finders average 2.7; rowModule is asked only
        // when it is the narrower.
        const bool sized = i >= searched || fits(m) || (rowModule < m && fits(rowModule));
        // Such a row is a Stacked Omnidirectional one when a confident DataBar finder stands
        // right over a finder of the row table, as the two rows' finders do in that symbol.
        const bool omniRow = !thin && f.table == 0 && f.score >= 76 && rowTableBeyond &&
                             besideRowFinder(f.startPoint, f.endPoint);
        const int wanted = thin || omniRow ? 0 : 1;
        if (f.table != wanted || (thin && f.score < 76) || !sized || fl.GetAngleDifference(edge, 90) > 8)
            continue;
        const float near = edge.GetSignedDistance(fl.GetMidPoint());
        // Finders on the inner side belong to the area's own row and are skipped.
        if ((near > 0.0f) == (inner > 0.0f)) continue;
        bool outscored = false;
        for (const FinderRecord& g : found) {
            const VLPoint_<int> p = fl.GetMidPoint(), q = VL_LineSegmentEnhanced(g.startPoint, g.endPoint).GetMidPoint();
            outscored = outscored || (g.table == 1 - wanted && g.score > f.score &&
                                      std::hypot(p.x - q.x, p.y - q.y) < 0.5f * fl.GetLength());
        }
        if (!outscored) finders.emplace_back(std::fabs(near), &f);
    }
    std::stable_sort(finders.begin(), finders.end(),
                     [](const std::pair<float, const FinderRecord*>& a, const std::pair<float, const FinderRecord*>& b) {
                         return a.first < b.first;
                     });
    const int gap = std::max(2, RoundHalfAway(m));
    const float reach = height + 8.0f * m;
    for (const auto& nf : finders) {
        const FinderRecord& f = *nf.second;
        // The row's far border: from the finder's wide bars outward to where white begins.
        const VLRef<VL_BinaryImageProbeLine> across = ProbeAllPixels(binImage, f.startPoint, f.endPoint, 1);
        std::vector<float> ends;
        for (const ProbeLineRun& bar : across->runs) {
            // Only bars of 1.5 modules or more are followed: a ray down the middle of a narrow bar
            // would leave it sideways at a slight tilt.
            if (bar.colour != 0 || bar.length < 1.5f * m) continue;
            const VLPoint_<int> c((bar.firstX + bar.lastX) / 2, (bar.firstY + bar.lastY) / 2);
            float r = reach;
            VLPoint_<int> e(RoundHalfAway(c.x + r * nx), RoundHalfAway(c.y + r * ny));
            // The ray is shortened pixel by pixel until its end lies in the image.
            while (r > 0.0f && !Inside(e, imageWidth, imageHeight)) {
                r -= 1.0f;
                e = VLPoint_<int>(RoundHalfAway(c.x + r * nx), RoundHalfAway(c.y + r * ny));
            }
            if (r <= 0.0f) continue;
            const VLRef<VL_BinaryImageProbeLine> column = ProbeAllPixels(binImage, c, e, 1);
            const std::vector<ProbeLineRun>& runs = column->runs;
            if (runs.empty() || runs.front().colour != 0) continue;
            // Short white breaks are print noise; a gap of a module or more ends the row.
            size_t last = 0;
            bool ended = false;
            for (size_t k = 1; k < runs.size() && !ended; k += 2) {
                ended = runs[k].length >= gap;
                // last always points at a dark run. With a gap of 3, runs of 40 dark, 1 light, 20
                // dark and 5 light pass over the first break, stop at the second and leave last at
                // the run of 20.
                if (!ended && k + 1 < runs.size()) last = k + 1;
            }
            if (!ended) continue;  // no border before the image ends
            ends.push_back(std::fabs(edge.GetSignedDistance(VLPoint_<int>(runs[last].lastX, runs[last].lastY))));
        }
        if (ends.empty()) continue;
        std::sort(ends.begin(), ends.end());
        // The median ignores a single bar that merges with something below the row: 40, 41, 43, 90
        // gives 43.
        const float far = ends[ends.size() / 2];
        // The border must lie clearly beyond the middle of the finder, by one module for a thin
        // row and four for a tall one, and within the expected height of a row; otherwise the next
        // finder is tried.
        if (far - nf.first < (thin ? 1.0f : 4.0f) * m || far > reach) continue;
        // One pixel further puts the side just past the last dark pixel. Both ends move equally,
        // so the side stays parallel to where it was.
        const int d = RoundHalfAway(far) + 1;
        const VLPoint_<int> a2 = moved(edge.start, d), b2 = moved(edge.end, d);
        if (!Inside(a2, imageWidth, imageHeight) || !Inside(b2, imageWidth, imageHeight)) continue;
        codeArea->edges[s].SetEndPoints(a2, b2);
        return d;
    }
    return 0;
}

// Walks each extended side back from its present place towards the saved one and stops at the
// first position that lies along a solid dark bar. A side that meets none returns to its saved
// edge.
void LargeDisExtendBdAdjuster::RetractExtendedSides() {
    if (!codeArea || !binImage) return;
    for (int c : extendSides) {
        const VL_LineSegmentEnhanced& saved = savedEdges[c];
        const VL_LineSegmentEnhanced& cur = codeArea->edges[c];
        const VLPoint_<int> ss = saved.start, se = saved.end, cs = cur.start, ce = cur.end;
        // The end that moved less sets the shift for both, which gives the saved side moved in
        // parallel. With the start moved 30 pixels and the end 20, both ends are put at 20.
        // Squares are taken in 64 bits so that they cannot overflow.
        const int64_t ds = static_cast<int64_t>(cs.x - ss.x) * (cs.x - ss.x) + static_cast<int64_t>(cs.y - ss.y) * (cs.y - ss.y);
        const int64_t de = static_cast<int64_t>(ce.x - se.x) * (ce.x - se.x) + static_cast<int64_t>(ce.y - se.y) * (ce.y - se.y);
        VL_LineSegmentEnhanced line = ds > de ? VL_LineSegmentEnhanced(VLPoint_<int>(ss.x + ce.x - se.x, ss.y + ce.y - se.y), ce)
                                              : VL_LineSegmentEnhanced(cs, VLPoint_<int>(se.x + cs.x - ss.x, se.y + cs.y - ss.y));
        VLPoint_<int> a = line.start, b = line.end, p;
        // The shifted line is trimmed to the neighbouring sides as they stand now, including a
        // neighbour this loop has already retracted.
        if (VL_LineSegmentEnhanced::GetIntersection(line, codeArea->edges[(c + 3) & 3], p) < 4) a = p;
        if (VL_LineSegmentEnhanced::GetIntersection(line, codeArea->edges[(c + 1) & 3], p) < 4) b = p;
        a = Clamp(a, imageWidth, imageHeight);
        b = Clamp(b, imageWidth, imageHeight);
        const VLPoint_<int> s0 = Clamp(ss, imageWidth, imageHeight), e0 = Clamp(se, imageWidth, imageHeight);
        auto path = [&](const VLPoint_<int>& from, const VLPoint_<int>& to) {
            std::vector<VLPoint_<int>> pts;
            VL_LineSegmentEnhanced(VL_LineSegment(from, to)).GetPixelPoints(pts, 0, 1, -1);
            if (pts.size() >= 2) {
                // One point is added before the first, a step further out. The sweep then starts
                // just outside the side, so a bar lying exactly on it still shows as a change from
                // light to dark.
                const VLPoint_<int> pre = Clamp(VLPoint_<int>(2 * pts[0].x - pts[1].x, 2 * pts[0].y - pts[1].y),
                                                imageWidth, imageHeight);
                pts.insert(pts.begin(), pre);
            }
            return pts;
        };
        const std::vector<VLPoint_<int>> pa = path(a, s0), pb = path(b, e0);
        // The two paths are walked in step, and the shorter one ends the sweep.
        const size_t n = std::min(pa.size(), pb.size());
        auto ratio = [&](size_t i) {
            VL_LineSegmentEnhanced seg(VL_LineSegment(pa[i], pb[i]));
            BinaryProbeLineParams prm;
            prm.image = binImage;
            prm.start = pa[i];
            prm.end = pb[i];
            // Long lines are sampled sparsely to bound the cost: a span of 600 pixels gives a step
            // of 3, about 200 samples.
            prm.step = (seg.GetPixelSpan() >> 8) + 1;
            prm.runReserve = -1;
            prm.voteNeighbours = 1;
            VL_BinaryImageProbeLine probe(prm, 0);
            const float r = probe.GetBlackRatio();
            // FLT_MAX stands for a probe without a ratio and is read as light, since it would
            // otherwise pass for a dark bar.
            return r == FLT_MAX ? 0.0f : r;
        };
        bool moved = false;
        if (n >= 2) {
            float prev = ratio(0);
            for (size_t i = 1; i < n; ++i) {
                const float r = ratio(i);
                // The dark share has to rise through 0.8 between two positions. A sweep that
                // begins in a dark area therefore has to leave it first.
                if (prev < 0.8f && r > 0.8f) {
                    codeArea->edges[c].SetEndPoints(pa[i], pb[i]);
                    moved = true;
                    break;
                }
                prev = r;
            }
        }
        if (!moved) codeArea->edges[c] = saved;
    }
}

}  // namespace qtx
}  // namespace velorin
