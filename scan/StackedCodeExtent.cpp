// Where one row of a stacked linear code ends. The band found by the row scan covers only the
// six-run pattern and a few pixel rows; rays cast along the row from its four corners are
// swept in small angle steps, and the ends where the top and bottom rays agree on their runs
// are collected per side. The most common run count wins, and the two sides fitted through
// its ends give the row's quadrilateral.
#include <algorithm>
#include <cmath>
#include <map>

#include "geometry/LineIntersection.h"
#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {

namespace {

// One ray: its corner, its border point and the runs read along it.
struct StackedRay {
    VLPoint_<int> corner;
    VLPoint_<int> border;
    std::vector<ProbeLineRun> runs;
    // Number of leading runs still in use. Runs are dropped by lowering this count, and the vector
    // itself stays whole.
    int kept = 0;

    // Distance in samples from the corner to the end of the last run in use, or -1 when none is
    // left.
    int End() const { return kept > 0 ? runs[kept - 1].lastSample : -1; }
    VLPoint_<int> LastPixel(int k) const { return VLPoint_<int>(runs[k].lastX, runs[k].lastY); }
};

// One accepted angle step on one side. The fit uses endTop and endBottom, the ends of the last bar
// on which both rays agree, and count is the number of runs up to and including that bar.
struct StackedRecord {
    VLPoint_<int> keptEndTop, keptEndBottom;
    VLPoint_<int> endTop, endBottom;
    int count = 0, count2 = 0;
    int offset = 0;
};

bool InsideImage(const VLPoint_<int>& p, int cols, int rows) {
    return p.x >= 0 && p.y >= 0 && p.x < cols && p.y < rows;
}

// Where the ray from corner in direction angle first meets column 0 (left) or the last
// column (right), or a border row when that point lies above or below the image.
VLPoint_<int> InitialBorderPoint(const VLPoint_<int>& corner, int angle, bool left, int cols, int rows) {
    const double t = angle * 3.14159265358979323846 / 180.0;
    const double dx = std::cos(t), dy = std::sin(t);
    const int bx = left ? 0 : cols - 1;
    if (std::fabs(dx) > 1e-9) {
        const double y = corner.y + (bx - corner.x) * dy / dx;
        if (y >= 0.0 && y <= rows - 1) return VLPoint_<int>(bx, RoundHalfAway(static_cast<float>(y)));
    }
    // The column is met outside the image, so the ray ends on the top or bottom row instead. From
    // corner (100, 50) at angle 210, column 0 would be met at y -7.7, so the ray stops on row 0 at
    // x 13.
    const int by = dy < 0.0 ? 0 : rows - 1;
    double x = corner.x;
    if (std::fabs(dy) > 1e-9) x = corner.x + (by - corner.y) * dx / dy;
    x = std::min(std::max(x, 0.0), static_cast<double>(cols - 1));
    return VLPoint_<int>(RoundHalfAway(static_cast<float>(x)), by);
}

// Step 5 of the two-line extent for two rays: true only when no run had to be dropped;
// accepted tells whether the rays agree on their ends within tol.
bool ReconcileSides(StackedRay& a, StackedRay& b, int tol, bool& accepted) {
    accepted = false;
    if (a.kept == 0 || b.kept == 0) {
        a.kept = b.kept = 0;
        return false;
    }
    if (std::abs(a.End() - b.End()) <= tol) {
        accepted = true;
        return true;
    }
    StackedRay& longer = a.End() > b.End() ? a : b;
    StackedRay& shorter = a.End() > b.End() ? b : a;
    // Runs are dropped in pairs so that each ray still ends on the same colour, and the shorter
    // ray gives up runs last. With tol 6, eight runs ending at 90 against ten ending at 104 fail,
    // but the longer ray's eighth run ending at 92 fits, so both keep eight. If nothing fits, both
    // counts stay as they were.
    for (int sLen = shorter.kept; sLen >= 1; sLen -= 2)
        for (int lLen = longer.kept; lLen >= 1; lLen -= 2)
            if (std::abs(longer.runs[lLen - 1].lastSample - shorter.runs[sLen - 1].lastSample) <= tol) {
                longer.kept = lLen;
                shorter.kept = sLen;
                accepted = true;
                return false;
            }
    return false;
}

int DominantCount(const std::map<int, int>& histogram) {
    int dominant = -1, most = 0, total = 0;
    for (const auto& e : histogram) {
        total += e.second;
        if (e.second >= most) {  // the larger count on a tie
            most = e.second;
            dominant = e.first;
        }
    }
    // The leader needs more than 30 percent of all entries. Four different counts seen once each
    // give -1, because 1 is not above 1.2.
    return dominant >= 0 && most > 0.3f * total ? dominant : -1;
}

int CountOf(const std::map<int, int>& histogram, int key) {
    const auto it = histogram.find(key);
    return it == histogram.end() ? 0 : it->second;
}

float PointDistance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Turns two rays about their fixed corners and moves their ends to the image border again.
// borderPoints holds an x, y pair for each ray and changes only if both rays succeed, so a failed
// call leaves the old ends usable.
bool QTX1DDirectScanLocator::RotateRays(int borderPoints[4], const int cornerA[2], const int cornerB[2],
                                        int direction, int lastRow, int lastColumn) {
    int out[4];
    for (int r = 0; r < 2; ++r) {
        const int* corner = r == 0 ? cornerA : cornerB;
        const VLPoint_<int> c(corner[0], corner[1]);
        const VL_LineSegmentEnhanced ray(c, VLPoint_<int>(borderPoints[2 * r], borderPoints[2 * r + 1]));
        VL_LineSegmentEnhanced turned;
        bool moved = false;
        // Each try starts from the unturned ray, so the amounts do not add up: after 3 fails the
        // next turn is 4, not 7.
        for (int angle = 3; angle <= 30 && !moved; ++angle) {
            turned = ray;
            moved = turned.Rotate(0, direction * angle);
        }
        if (!moved) return false;
        const float dx = static_cast<float>(turned.end.x - c.x), dy = static_cast<float>(turned.end.y - c.y);
        if (dx == 0.0f && dy == 0.0f) return false;
        const float length = std::sqrt(dx * dx + dy * dy);
        bool found = false;
        // Borders are tried in the order top row, last row, first column, last column, and the
        // first usable meeting point is taken. A ray parallel to a border skips it, which also
        // avoids a division by zero.
        for (int k = 0; k < 4 && !found; ++k) {
            VLPoint_<float> p;
            if (k < 2) {
                if (dy == 0.0f) continue;
                const float y = k == 0 ? 0.0f : static_cast<float>(lastRow);
                p = VLPoint_<float>(c.x + (y - c.y) * dx / dy, y);
                if (p.x < 0.0f || p.x > lastColumn) continue;
            } else {
                if (dx == 0.0f) continue;
                const float x = k == 2 ? 0.0f : static_cast<float>(lastColumn);
                p = VLPoint_<float>(x, c.y + (x - c.x) * dy / dx);
                if (p.y < 0.0f || p.y > lastRow) continue;
            }
            const float px = p.x - c.x, py = p.y - c.y;
            const float norm = std::sqrt(px * px + py * py);
            // Forward only: less than 90 degrees from the ray; the last column is taken as it is.
            if (k < 3 && (norm == 0.0f || (px * dx + py * dy) / (norm * length) <= 0.0f)) continue;
            out[2 * r] = RoundHalfAway(p.x);
            out[2 * r + 1] = RoundHalfAway(p.y);
            found = true;
        }
        if (!found) return false;
    }
    std::copy(out, out + 4, borderPoints);
    return true;
}

// Takes the band's corners in quad as x, y pairs from the top left clockwise and replaces them
// with the row's corners. V sets the longest run accepted, the tolerance for ray ends and the run
// mode. out and m_scanRuns are written only on success, whereas quad is widened by a pixel on each
// side before the first corner check.
bool QTX1DDirectScanLocator::GrowStackedArea(int quad[8], std::vector<std::vector<int>>& out, int V, int tilt) {
    const VLMatrix* image = Binary();
    if (!image) return false;
    const int cols = image->Cols(), rows = image->Rows();

    quad[0] -= 1;
    quad[6] -= 1;
    quad[2] += 1;
    quad[4] += 1;
    const VLPoint_<int> corner[4] = {VLPoint_<int>(quad[0], quad[1]), VLPoint_<int>(quad[2], quad[3]),
                                     VLPoint_<int>(quad[4], quad[5]), VLPoint_<int>(quad[6], quad[7])};
    // After the widening, a band that touches the first or last column has a corner outside the
    // image and is given up here.
    for (const VLPoint_<int>& c : corner)
        if (!InsideImage(c, cols, rows)) return false;
    const VL_LineSegmentEnhanced bandSide[2] = {VL_LineSegmentEnhanced(corner[0], corner[3]),
                                                VL_LineSegmentEnhanced(corner[1], corner[2])};
    const float bandHeight = (bandSide[0].GetLength() + bandSide[1].GetLength()) / 2.0f;
    const int step = std::max(6, V >> 2);
    const int runMode = V >= 40 ? 1 : 0;

    // Rays 0 and 3 run left from the left corners, rays 1 and 2 right.
    VLPoint_<int> initialBorder[4];
    for (int r = 0; r < 4; ++r) {
        const bool left = r == 0 || r == 3;
        initialBorder[r] = InitialBorderPoint(corner[r], left ? tilt + 180 : tilt, left, cols, rows);
    }

    std::vector<StackedRecord> records[2];
    for (int side = 0; side < 2; ++side) {
        const int ta = side == 0 ? 0 : 1, tb = side == 0 ? 3 : 2;  // top and bottom ray of the side
        const int cornerA[2] = {corner[ta].x, corner[ta].y}, cornerB[2] = {corner[tb].x, corner[tb].y};
        std::map<int, int> histogram;
        int dominant = -1;
        for (int sweep = 0; sweep < 2; ++sweep) {
            const int d = sweep == 0 ? -1 : 1;
            int border[4] = {initialBorder[ta].x, initialBorder[ta].y, initialBorder[tb].x, initialBorder[tb].y};
            int offset = 0;
            // The second sweep starts one turn to the other side, because the unturned position
            // was already read by the first. The histogram and dominant count carry over between
            // the two sweeps.
            if (sweep == 1) {
                if (!RotateRays(border, cornerA, cornerB, 1, rows - 1, cols - 1)) continue;
                offset = 1;
            }
            bool previousEmpty = false;
            while (std::abs(offset) <= 99) {
                StackedRay ray[2];
                for (int k = 0; k < 2; ++k) {
                    ray[k].corner = k == 0 ? corner[ta] : corner[tb];
                    ray[k].border = VLPoint_<int>(border[2 * k], border[2 * k + 1]);
                    ProbeRuns(VL_LineSegmentEnhanced(ray[k].corner, ray[k].border), ray[k].runs, runMode);
                }
                // A ray this short ends the whole search, not just this step or side.
                if (PointDistance(ray[0].corner, ray[0].border) < 15.0f) return false;

                // The longest run allowed grows with the turn, as a slanted ray crosses the same
                // bars over a longer distance. V 30 at offset 10 allows 35 pixels. The first run
                // above the limit, such as a quiet zone, ends the ray.
                const int limit = V + std::abs(offset) / 2;
                for (StackedRay& r : ray) {
                    const int n = static_cast<int>(r.runs.size());
                    r.kept = n;
                    for (int k = 0; k < n; ++k)
                        if (r.runs[k].length > limit) {
                            r.kept = k;
                            break;
                        }
                    // A light run at the end is space beyond the last bar, so it is left out and
                    // the ray ends on a bar.
                    if (r.kept > 1 && r.runs[r.kept - 1].colour == 255) --r.kept;
                }

                bool accepted = false;
                if (ray[0].kept >= 2 && ray[1].kept >= 2) {
                    bool agreed = false;
                    ReconcileSides(ray[0], ray[1], step, agreed);
                    // ReconcileSides may have dropped runs, so the minimum of two is tested again.
                    if (agreed && ray[0].kept >= 2 && ray[1].kept >= 2) {
                        int matched = 0;
                        const int pairs = std::min(ray[0].kept, ray[1].kept);
                        for (; matched < pairs; ++matched) {
                            const int a = ray[0].runs[matched].length, b = ray[1].runs[matched].length;
                            const int diff = std::abs(a - b);
                            // Runs are compared in pairs from the corner outward, and the first
                            // bad pair ends the match. Widths 30 and 35 pass, as 5 is under the
                            // limit of 6, while 10 and 13 stop it, as 3 is over the limit of 2.
                            if (diff >= 2 && diff > std::max(2.0f, 0.2f * std::min(a, b))) break;
                        }
                        if (matched > 0) {
                            int last = matched - 1, count = matched;
                            if (ray[0].runs[last].colour == 255) {
                                --last;
                                --count;
                            }
                            StackedRecord rec;
                            rec.keptEndTop = ray[0].LastPixel(ray[0].kept - 1);
                            rec.keptEndBottom = ray[1].LastPixel(ray[1].kept - 1);
                            // If the one matched run was light, last is -1 and the end points are
                            // left unset. The count of 0 then rejects the record below.
                            if (last >= 0) {
                                rec.endTop = ray[0].LastPixel(last);
                                rec.endBottom = ray[1].LastPixel(last);
                            }
                            rec.count = rec.count2 = count;
                            rec.offset = offset;
                            const VL_LineSegmentEnhanced across(rec.endTop, rec.endBottom);
                            // The line joining the two ends should run nearly parallel to the
                            // band's side. A large lean means the rays stopped on different bars.
                            const bool leaning = across.GetAngleDifference(bandSide[side], 90) >= 16;
                            if (count > 0 && !leaning) {
                                if (records[side].size() >= 3) {
                                    const int W = dominant >= 0 ? CountOf(histogram, dominant) : -1;
                                    // Searches from the largest run count down for one seen often
                                    // enough, then erases counts below 80 percent of it, which
                                    // come from rays that stopped early. If 12 was seen four times
                                    // and 20 three times, 20 qualifies, 12 falls below the floor
                                    // of 16 and 20 becomes dominant.
                                    for (auto it = histogram.rbegin(); it != histogram.rend(); ++it)
                                        if (it->second >= std::max(3.0f, 0.6f * W)) {
                                            const float floor = 0.8f * it->first;
                                            for (auto e = histogram.begin(); e != histogram.end();)
                                                e = e->first < floor ? histogram.erase(e) : std::next(e);
                                            break;
                                        }
                                    dominant = DominantCount(histogram);
                                }
                                // Only shorter readings are refused once a dominant count exists.
                                // With dominant 20, a count of 15 is dropped, but 25 is kept
                                // because a later ray may reach further.
                                if (dominant < 0 || count >= 0.8f * dominant) {
                                    ++histogram[count];
                                    records[side].push_back(rec);
                                    accepted = true;
                                }
                            }
                        }
                    }
                }
                if (!accepted) {
                    // Two failed steps in a row end the sweep only when a long code is already
                    // established. With a smaller dominant count the sweep goes on to its other
                    // limits.
                    if (previousEmpty && dominant > 19) break;
                    previousEmpty = true;
                } else {
                    previousEmpty = false;
                }
                const VL_LineSegmentEnhanced firstRay(ray[0].corner, ray[0].border);
                // A ray turned this close to the band's side no longer runs along the row, so
                // turning further is pointless.
                if (firstRay.GetAngleDifference(bandSide[side], 90) <= 10) break;
                if (!RotateRays(border, cornerA, cornerB, d, rows - 1, cols - 1)) break;
                offset += d;
            }
        }
        // Closing the side: the most common count that still has a fair share wins.
        int W = dominant >= 0 ? CountOf(histogram, dominant) : 0;
        int winner = -1;
        // The map is walked from its end, so the largest count with at least a fifth of the
        // dominant tally wins, even over a more frequent one. With 20 seen ten times and 24 three
        // times, 24 is taken, as 3 is above 2.
        for (auto it = histogram.rbegin(); it != histogram.rend(); ++it)
            if (it->second >= std::max(1.0f, 0.2f * W)) {
                winner = it->first;
                break;
            }
        std::vector<StackedRecord> kept;
        // Every record comes from the winning count, so all end points lie on the same bar. With
        // an empty histogram the winner is -1, nothing is kept and the rebuild below fails.
        for (const StackedRecord& rec : records[side])
            if (rec.count == winner) kept.push_back(rec);
        records[side].swap(kept);
    }

    // Rebuilding the row from the two fitted sides.
    VL_LineSegmentEnhanced fitted[2];
    VLPoint_<int> middle[2];
    for (int side = 0; side < 2; ++side) {
        if (records[side].empty()) return false;
        std::vector<VLPoint_<int>> points;
        for (const StackedRecord& rec : records[side]) {
            points.push_back(rec.endTop);
            points.push_back(rec.endBottom);
        }
        // Sorting by height puts the highest and lowest points at the two ends, and their midpoint
        // is used below as the middle of the side.
        std::stable_sort(points.begin(), points.end(),
                         [](const VLPoint_<int>& a, const VLPoint_<int>& b) { return a.y < b.y; });
        // Two distinct points at least, or there is no line to fit.
        bool distinct = false;
        for (const VLPoint_<int>& p : points) distinct = distinct || !(p == points.front());
        if (!distinct) return false;
        fitted[side] = VL_LineSegmentEnhanced(points, cols, rows);
        if (fitted[side].start == fitted[side].end) return false;
        middle[side] = VLPoint_<int>((points.front().x + points.back().x) / 2, (points.front().y + points.back().y) / 2);
    }
    int u = fitted[0].GetDirectionAngle() % 180, v = fitted[1].GetDirectionAngle() % 180;
    int hi = std::max(u, v);
    const int lo = std::min(u, v);
    // Directions near 0 and 180 are almost the same line. For 170 and 10 the larger becomes -10
    // and the mean is 0, where a plain mean would give 90.
    if (hi > 150 && lo < 30) hi -= 180;
    int w = (hi + lo) / 2;
    w = (w % 360 + 360) % 360;
    const int leftDirection = bandSide[0].GetDirectionAngle() % 360;
    int apart = std::abs(w - leftDirection) % 360;
    if (apart > 180) apart = 360 - apart;
    // The mean has lost its sense of up and down. It is turned to agree with the band's left side,
    // which runs from top to bottom, so that moving along w leads to the bottom line.
    if (apart > 90) w = (w + 180) % 360;

    const VLPoint_<int> centre(RoundHalfAway((corner[0].x + corner[1].x + corner[2].x + corner[3].x) / 4.0f),
                               RoundHalfAway((corner[0].y + corner[1].y + corner[2].y + corner[3].y) / 4.0f));
    const VL_LineSegmentEnhanced along(middle[0], middle[1]);
    const int alongAngle = along.start == along.end ? tilt : along.GetDirectionAngle();
    // The row keeps the height of the band, since the rays measure only how far it reaches
    // sideways.
    const int halfHeight = RoundHalfAway(bandHeight / 2.0f);
    VL_LineSegmentEnhanced topLine(centre, alongAngle, 100), bottomLine(centre, alongAngle, 100);
    topLine.TranslateByAngle((w + 180) % 360, halfHeight);
    bottomLine.TranslateByAngle(w, halfHeight);
    VLPoint_<int> target[4];
    if (!CalcLineIntersection(fitted[0], topLine, target[0]) || !CalcLineIntersection(fitted[1], topLine, target[1]) ||
        !CalcLineIntersection(fitted[1], bottomLine, target[2]) ||
        !CalcLineIntersection(fitted[0], bottomLine, target[3]))
        return false;

    const StackedRecord* chosen[2] = {nullptr, nullptr};
    for (int side = 0; side < 2; ++side) {
        const VLPoint_<int>& topCorner = target[side == 0 ? 0 : 1];
        const VLPoint_<int>& bottomCorner = target[side == 0 ? 3 : 2];
        // The computed corners serve only as targets. Each side takes the record whose measured
        // ends lie nearest to them in total, so the result rests on pixels that were really read.
        float best = 0.0f;
        for (const StackedRecord& rec : records[side]) {
            const float dt = PointDistance(rec.endTop, topCorner), db = PointDistance(rec.endBottom, bottomCorner);
            if (dt > 9999.0f || db > 9999.0f) continue;
            if (!chosen[side] || dt + db < best) {
                best = dt + db;
                chosen[side] = &rec;
            }
        }
        if (!chosen[side]) return false;
    }
    VLPoint_<int> result[4] = {chosen[0]->endTop, chosen[1]->endTop, chosen[1]->endBottom, chosen[0]->endBottom};

    if (V >= 40) {
        // Run mode 1 may end a ray on the light pixel beside the last bar.
        for (int k = 0; k < 4; ++k) {
            // Each corner moves inward, left corners to the right and right corners to the left,
            // until it stands on a dark pixel.
            const int dx = k == 0 || k == 3 ? 1 : -1;
            VLPoint_<int>& p = result[k];
            while (InsideImage(p, cols, rows) && image->Ptr<uint8_t>(p.y)[p.x] != 0) p.x += dx;
            if (!InsideImage(p, cols, rows)) p.x -= dx;  // kept on the image's last column
        }
    }

    const VL_LineSegmentEnhanced top(result[0], result[1]), bottom(result[3], result[2]);
    std::vector<ProbeLineRun> topRuns, bottomRuns;
    ProbeRuns(top, topRuns, runMode);
    ProbeRuns(bottom, bottomRuns, runMode);
    for (int k = 0; k < 4; ++k) {
        quad[2 * k] = result[k].x;
        quad[2 * k + 1] = result[k].y;
    }
    // The lines and the run lists share one order, top first and then bottom, so entry i of out
    // was read along entry i of m_scanRuns.
    m_scanRuns.assign({top, bottom});
    out.assign(2, std::vector<int>());
    for (const ProbeLineRun& r : topRuns) out[0].push_back(r.length);
    for (const ProbeLineRun& r : bottomRuns) out[1].push_back(r.length);
    return true;
}

}  // namespace qtx
}  // namespace velorin
