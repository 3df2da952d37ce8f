// The first measurement of a module split: colour changes along each module row's (or
// column's) centre line, each kept only when a window around it shows one consistent edge and
// the two module-sized flanks are clearly of opposite colours.
#include <algorithm>
#include <cmath>
#include <limits>

#include "deform/ModuleSplitter.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

namespace {

// There is no bounds check, so callers have to keep x and y inside the image; note that the row is
// addressed first.
inline uint8_t Pixel(const VLMatrix& m, int x, int y) { return m.Mat().ptr<uint8_t>(y)[x]; }

// Black share of [left, right) x [top, bottom) clipped to the image; NaN for an empty one, so
// that it passes no contrast test.
float BlackFraction(const VLMatrix& binary, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, binary.Cols());
    bottom = std::min(bottom, binary.Rows());
    if (right <= left || bottom <= top) return std::numeric_limits<float>::quiet_NaN();
    int64_t black = 0;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = binary.Mat().ptr<uint8_t>(y);
        for (int x = left; x < right; ++x) black += row[x] == 0;
    }
    // The area is formed in 64 bits, so a large rectangle cannot overflow int.
    return static_cast<float>(black) / static_cast<float>(static_cast<int64_t>(right - left) * (bottom - top));
}

}  // namespace

// v must be sorted ascending, because the ends are taken as the extremes. It is trimmed in place,
// so the callers' later size() and outlier counts see only the surviving values. Example with a
// limit of 5: {4, 5, 5, 12} has mean 6.5 and variance 10.25, so 12 goes and the mean becomes about
// 4.67.
double ModuleSplitter::TrimmedOffsetMean(std::vector<int>& v, float varianceLimit, bool spreadToo) {
    const size_t n = v.size();
    if (n == 0) return 0.0;
    double sum = 0;
    for (int x : v) sum += x;
    double mean = sum / static_cast<double>(n);
    auto variance = [&]() {
        double s = 0;
        for (int x : v) s += (x - mean) * (x - mean);
        return s / static_cast<double>(v.size());
    };
    if (n < 4) return mean;
    // The number of rounds is fixed from the original size: one below 10 values, 4 for 20. Each
    // removes at most one value, and the size test in the loop leaves at least three.
    const size_t rounds = n < 10 ? 1 : n / 5;
    double var = variance();
    for (size_t round = 0; round < rounds && v.size() >= 4; ++round) {
        const bool spread = spreadToo && v.back() - v.front() >= 3;
        if (var > varianceLimit || spread) {
            // The end farther from the mean is dropped; on a tie it is the larger value.
            if (mean - v.front() <= v.back() - mean) {
                sum -= v.back();
                v.pop_back();
            } else {
                sum -= v.front();
                v.erase(v.begin());
            }
            mean = sum / static_cast<double>(v.size());
        }
        // The lambda reads mean by reference, so the variance is taken only after mean has been
        // updated.
        var = variance();
    }
    return mean;
}

// Walks the line one pixel at a time along its longer axis and returns the first pixel of each new
// colour. The list starts with a change to dark and holds whole dark runs, so on a binary image
// its length is even.
std::vector<VLPoint_<float>> ModuleSplitter::TraceLineTransitions(const VLMatrix& binary, VLPoint_<int> p0,
                                                                  VLPoint_<int> p1) {
    std::vector<VLPoint_<float>> out;
    const int W = binary.Cols(), H = binary.Rows();
    if (W <= 0 || H <= 0) return out;
    auto clip = [&](VLPoint_<int>& p) {
        p.x = std::min(std::max(p.x, 0), W - 1);
        p.y = std::min(std::max(p.y, 0), H - 1);
    };
    clip(p0);
    clip(p1);
    const int dx = p1.x - p0.x, dy = p1.y - p0.y;
    if (dx == 0 && dy == 0) return out;
    const bool yMajor = std::abs(dx) < std::abs(dy);
    const int majorEnd = yMajor ? p1.y : p1.x;
    const int majorSize = yMajor ? H : W, minorSize = yMajor ? W : H;
    // Dividing by the absolute length gives the slope per step in either direction, as step
    // carries the sign of the main axis. From (0, 10) to (100, 20) it is 0.1. The divisor cannot
    // be 0, since the longer axis has a length.
    const float slope = static_cast<float>(yMajor ? dx : dy) / static_cast<float>(std::abs(yMajor ? dy : dx));
    const int step = majorEnd >= (yMajor ? p0.y : p0.x) ? 1 : -1;
    int major = std::min(std::max((yMajor ? p0.y : p0.x) + step, 0), majorSize - 1);
    float minor = static_cast<float>(std::min(std::max(yMajor ? p0.x : p0.y, 0), minorSize - 1));
    auto read = [&](int a, float b) {
        const int m = std::min(std::max(RoundHalfAway(b), 0), minorSize - 1);
        return yMajor ? Pixel(binary, m, a) : Pixel(binary, a, m);
    };
    // Skip the dark run the line may start in.
    while (major != majorEnd) {
        if (read(major, minor) != 0) break;
        major += step;
        minor += slope;
        if (minor < 0 || minor >= static_cast<float>(minorSize)) break;
    }
    // The line was dark throughout or has left the image, so there is nothing to report.
    if (major == majorEnd || minor < 0 || minor > static_cast<float>(minorSize - 1)) return out;
    uint8_t previous = 255;
    for (;;) {
        const uint8_t colour = read(major, minor);
        if (colour != previous) {
            const float b = static_cast<float>(std::min(std::max(RoundHalfAway(minor), 0), minorSize - 1));
            out.push_back(yMajor ? VLPoint_<float>(b, static_cast<float>(major))
                                 : VLPoint_<float>(static_cast<float>(major), b));
            previous = colour;
        }
        minor += slope;
        // The end is tested before stepping, so the pixel at majorEnd itself is never read.
        if (minor < 0 || minor > static_cast<float>(minorSize - 1) || major + step == majorEnd) break;
        major += step;
    }
    // A dark run still open at the end has only its first change on record, which is taken back.
    // Changes at 12, 20 and 28 with dark up to the end leave 12 and 20.
    if (previous == 0 && !out.empty()) out.pop_back();
    return out;
}

// Each pixel row of the window votes with its first colour change from the left, and the trimmed
// mean of the votes is the edge. edge may be written even when the result is false, so callers
// must look at the result first.
bool ModuleSplitter::FindEdgeInWindowHorizontal(const VLMatrix& binary, const EdgeWindow& w, int& edge) const {
    const int W = binary.Cols(), H = binary.Rows();
    const int first = std::max(0, w.y0), last = std::min(std::min(lastRow, H - 1), w.y3);
    if (last < first) return false;
    const int k = last - first;
    std::vector<int> offsets;
    const int span = w.x1 - w.x0;
    for (int y = first; y <= last; ++y) {
        for (int j = 0; j < span; ++j) {
            const int x = w.x0 + 1 + j;
            if (x - 1 < 0 || x >= W) continue;
            if (Pixel(binary, x, y) != Pixel(binary, x - 1, y)) {
                // The offset counts from w.x0, so w.x0 + offset is the first pixel of the new
                // colour.
                offsets.push_back(j + 1);
                break;
            }
        }
    }
    // k is one less than the number of pixel rows. For rows 10 to 18 it is 8, and 6 of the 9 rows
    // have to show a change.
    if (offsets.empty() || static_cast<int>(offsets.size()) < RoundHalfAway(0.8f * static_cast<float>(k))) return false;
    std::sort(offsets.begin(), offsets.end());
    const double mean = TrimmedOffsetMean(offsets, edgeVarianceLimit, false);
    edge = w.x0 + RoundHalfAway(mean);
    // The whole-number division makes the tolerance grow in steps: 9 remaining offsets allow 1
    // pixel from the mean, fewer than 5 allow none. With k = 8, up to 4 outliers pass.
    const float limit = static_cast<float>(offsets.size() / 5);
    int outliers = 0;
    for (int v : offsets) outliers += std::fabs(v - mean) > limit;
    return static_cast<float>(outliers) <= OutlierAllowance(k);
}

// Unlike the horizontal search, each pixel column votes with the change nearest the window's
// middle, and the votes are absolute y values, so their mean is the edge itself. Trimming also
// reacts to a spread of 3 pixels or more.
bool ModuleSplitter::FindEdgeInWindowVertical(const VLMatrix& binary, const EdgeWindow& w, int& edge) const {
    const int W = binary.Cols(), H = binary.Rows();
    const int k = w.x1 - w.x0;
    const int middle = (w.y0 + w.y3) / 2;
    std::vector<int> values;
    for (int x = std::max(0, w.x0); x <= std::min(w.x1, W - 1); ++x) {
        int kept = -1;
        // y starts at 1 at the earliest because the pixel above is read too.
        for (int y = std::max(1, w.y0 + 1); y <= std::min(w.y3, H - 1); ++y) {
            if (Pixel(binary, x, y) == Pixel(binary, x, y - 1)) continue;
            // The strict comparison keeps the upper of two equally near changes.
            if (kept < 0 || std::abs(y - middle) < std::abs(kept - middle)) kept = y;
        }
        if (kept >= 0) values.push_back(kept);
    }
    if (values.empty() || static_cast<int>(values.size()) < RoundHalfAway(0.8f * static_cast<float>(k))) return false;
    std::sort(values.begin(), values.end());
    const double mean = TrimmedOffsetMean(values, edgeVarianceLimit, true);
    edge = RoundHalfAway(mean);
    const int limit = static_cast<int>(values.size()) / 5;
    int outliers = 0;
    for (int v : values) outliers += std::abs(v - edge) > limit;
    return static_cast<float>(outliers) <= OutlierAllowance(k);
}

void ModuleSplitter::CollectLineEdges(const std::vector<VLPoint_<float>>& transitions, int line, bool alongRows) {
    ModuleEdgeList& list = (alongRows ? rowEdges : columnEdges)[static_cast<size_t>(line)];
    const VLMatrix& binary = *binaryImage;
    // Half the window's side, at least 1 pixel: with moduleSize 9 it is 4, so a change at x = 50
    // is searched from 46 to 54.
    const float e = std::max(1.0f, (moduleSize - 1.0f) * 0.5f);
    const int g = static_cast<int>(std::floor(moduleSize));
    auto cx = [&](int v) { return std::min(std::max(v, 0), lastColumn); };
    auto cy = [&](int v) { return std::min(std::max(v, 0), lastRow); };
    for (const VLPoint_<float>& t : transitions) {
        EdgeWindow w;
        w.x0 = cx(static_cast<int>(std::max(t.x - e, 0.0f)));
        w.y0 = cy(static_cast<int>(std::max(t.y - e, 0.0f)));
        w.x1 = cx(static_cast<int>(std::min(t.x + e, static_cast<float>(lastColumn))));
        w.y3 = cy(static_cast<int>(std::min(t.y + e, static_cast<float>(lastRow))));
        // The window keeps four corners, clockwise from the top left, but is an upright rectangle,
        // so the remaining coordinates are copies.
        w.y1 = w.y0;
        w.x2 = w.x1;
        w.x3 = w.x0;
        w.y2 = w.y3;
        int E = 0;
        if (!(alongRows ? FindEdgeInWindowHorizontal(binary, w, E) : FindEdgeInWindowVertical(binary, w, E))) continue;
        float before, after;
        if (alongRows) {
            const int top = cy(RoundHalfAway(t.y - e)), bottom = cy(RoundHalfAway(t.y + e));
            // E is the first pixel of the new colour, so the flank before ends just ahead of it
            // and the one after begins on it. With E = 50 and g = 9 they cover 41 to 49 and 50 to
            // 58.
            before = BlackFraction(binary, cx(std::max(E - g, 0)), top, cx(E), bottom);
            after = BlackFraction(binary, cx(E), top, cx(std::min(E + g, lastColumn)), bottom);
        } else {
            const int left = cx(RoundHalfAway(t.x - e)), right = cx(RoundHalfAway(t.x + e));
            before = BlackFraction(binary, left, cy(std::max(E - g, 0)), right, cy(E));
            after = BlackFraction(binary, left, cy(E), right, cy(std::min(E + g, lastRow)));
        }
        if ((before > 0.5f) == (after > 0.5f)) continue;
        // Shares of 0.9 and 0.1 pass, 0.75 and 0.1 do not. A NaN share fails each comparison, so
        // an edge with an empty flank is dropped here.
        if (!((before > 0.8f && after < 0.2f) || (before < 0.2f && after > 0.8f))) continue;
        // Since e is at least 1, an edge at or behind the last kept one also fails, which keeps
        // positions strictly ascending. With moduleSize 9 and an edge at 100, one at 103 is
        // dropped and one at 104 kept.
        if (!list.empty() && !(static_cast<float>(E - list.back().position) > e - 1.0f)) continue;
        ModuleEdge edge;
        edge.position = E;
        edge.crossPosition = alongRows ? t.y : t.x;
        edge.offset = static_cast<int>(static_cast<float>(E) - (alongRows ? t.x : t.y));
        edge.contrast = std::fabs(after - before);
        // Origin 0 lets a measured edge survive DropTentativeEdges, which removes origins above 0.
        edge.origin = 0;
        edge.moduleIndex = -1;
        list.push_back(edge);
    }
}

// Traces one line per module row or column and hands its changes to CollectLineEdges. A line
// without any usable change simply stays empty; false means only that a stop was requested.
bool ModuleSplitter::EstimateEdges(bool alongRows) {
    const int count = alongRows ? rows : columns;
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0 && Stopped()) return false;
        const float c = static_cast<float>(i) + 0.5f;
        // The line runs through the module centres and starts and ends half a module outside the
        // code, so the outer borders at 0 and at columns or rows lie within it. Row 3 is traced at
        // v = 3.5.
        const VLPoint_<float> a = alongRows ? MapGridPoint(-0.5f, c) : MapGridPoint(c, -0.5f);
        const VLPoint_<float> b = alongRows ? MapGridPoint(static_cast<float>(columns) + 0.5f, c)
                                            : MapGridPoint(c, static_cast<float>(rows) + 0.5f);
        // MapGridPoint keeps coordinates within a range that int can hold, and
        // TraceLineTransitions clips them to the image. Without a usable transform both ends
        // coincide and no changes come back.
        const std::vector<VLPoint_<float>> points = TraceLineTransitions(
            *binaryImage, VLPoint_<int>(static_cast<int>(a.x), static_cast<int>(a.y)),
            VLPoint_<int>(static_cast<int>(b.x), static_cast<int>(b.y)));
        lines[static_cast<size_t>(i)].reserve(static_cast<size_t>((alongRows ? columns : rows) + 1));
        CollectLineEdges(points, i, alongRows);
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
