/*
 * Lengthens the outline of a symbol along its rows when the grey image shows that they go on past
 * its short sides. Three lines across the outline are measured for dark pixels beyond either end,
 * and the median of each side decides how far the corners move. The corners change only when the
 * function returns true.
 */
#include "decode/MicroPdf417RowExtent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velorin {
namespace qtx {

namespace {

// Smallest difference between the darkest and lightest pixel for a line to count as showing a row.
constexpr int kMinContrast = 32;

struct Line {
    float ax, ay, ux, uy;  // inside starts at a, runs along u for len pixels
    int len;
};

// Grey value at step i along the line, -1 outside the image.
int Sample(const VLMatrix& grey, const Line& line, int i) {
    // Rounds to the nearest pixel; steps below 0 or beyond len are allowed, which is how the
    // search leaves the outline.
    const int x = static_cast<int>(std::lround(line.ax + line.ux * static_cast<float>(i)));
    const int y = static_cast<int>(std::lround(line.ay + line.uy * static_cast<float>(i)));
    if (x < 0 || y < 0 || x >= grey.Cols() || y >= grey.Rows()) return -1;
    return grey.Ptr<uint8_t>(y)[x];
}

// How far past each end of the line the row's dark pixels go on; false when the line shows
// no row inside the area.
bool Reaches(const VLMatrix& grey, const Line& line, int reach[2]) {
    // Cleared first, so a line that shows no row counts as reach 0 for the caller, which ignores
    // the return value.
    reach[0] = reach[1] = 0;
    int lo = 255, hi = 0;
    for (int i = 0; i <= line.len; ++i) {
        const int v = Sample(grey, line, i);
        if (v < 0) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Also catches a line wholly outside the image, where hi - lo is still 0 - 255.
    if (hi - lo < kMinContrast) return false;
    const int threshold = (lo + hi) / 2;
    int first = -1, last = -1, gap = 0;
    for (int i = 0; i <= line.len; ++i) {
        const int v = Sample(grey, line, i);
        if (v < 0 || v >= threshold) continue;
        if (first < 0) first = i;
        // Widest light run between dark pixels: dark at 10 and 14 gives a gap of 3.
        if (last >= 0) gap = std::max(gap, i - last - 1);
        last = i;
    }
    if (first < 0 || first == last) return false;
    // Past the side the row goes on while its light runs stay within the widest one inside.
    for (int side = 0; side < 2; ++side) {
        const int step = side == 0 ? -1 : 1;
        int dark = side == 0 ? first : last;
        for (int i = dark + step;; i += step) {
            const int past = side == 0 ? -i : i - line.len;
            // Goes at most one line length past the end. With a gap of 3, a dark pixel 4 steps on
            // still continues the row, but a fourth light pixel ends it.
            if (past > line.len || std::abs(i - dark) > gap + 1) break;
            const int v = Sample(grey, line, i);
            if (v < 0) break;
            if (v < threshold) dark = i;
        }
        // Dark pixels that end inside the line give a negative distance, which becomes 0.
        reach[side] = std::max(0, side == 0 ? -dark : dark - line.len);
    }
    return true;
}

// Median of three, so one misread line cannot move the outline: 0, 7 and 9 give 7.
int Middle(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

bool ExtendMicroPdf417AlongRows(const VLMatrix& grey, VLPoint_<int> corners[4], int minReach) {
    // Sample reads single bytes, so other pixel types are refused.
    if (grey.IsEmpty() || grey.Type() != CV_8UC1) return false;
    const VLPoint_<int>&p0 = corners[0], &p1 = corners[1], &p2 = corners[2], &p3 = corners[3];
    int reach[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    for (int k = 0; k < 3; ++k) {
        // Lines at a quarter, half and three quarters of the height, clear of the outline's upper
        // and lower edges.
        const float t = static_cast<float>(k + 1) / 4.0f;
        const float ax = static_cast<float>(p0.x) + t * static_cast<float>(p3.x - p0.x);
        const float ay = static_cast<float>(p0.y) + t * static_cast<float>(p3.y - p0.y);
        const float bx = static_cast<float>(p1.x) + t * static_cast<float>(p2.x - p1.x);
        const float by = static_cast<float>(p1.y) + t * static_cast<float>(p2.y - p1.y);
        const float length = std::hypot(bx - ax, by - ay);
        if (length < 8.0f) return false;
        const Line line{ax, ay, (bx - ax) / length, (by - ay) / length, static_cast<int>(length)};
        Reaches(grey, line, reach[k]);
    }
    const int left = Middle(reach[0][0], reach[1][0], reach[2][0]);
    const int right = Middle(reach[0][1], reach[1][1], reach[2][1]);
    // A side must reach further than minReach to move at all, but then moves by its full reach:
    // with minReach 5, a reach of 5 gives 0 and 6 gives 6.
    const int back = left > minReach ? left : 0, ahead = right > minReach ? right : 0;
    if (back == 0 && ahead == 0) return false;
    // Each long side carries its own corners outward along itself.
    auto move = [](VLPoint_<int>& from, VLPoint_<int>& to, int back, int ahead) {
        const float dx = static_cast<float>(to.x - from.x), dy = static_cast<float>(to.y - from.y);
        const float n = std::hypot(dx, dy);
        // Coinciding corners have no direction to move in.
        if (n <= 0.0f) return;
        const float ux = dx / n, uy = dy / n;
        const float b = static_cast<float>(back), a = static_cast<float>(ahead);
        // Against the row direction: a side from (10,20) to (110,20) with back 8 now starts at
        // (2,20).
        from = VLPoint_<int>(static_cast<int>(std::lround(static_cast<float>(from.x) - ux * b)),
                             static_cast<int>(std::lround(static_cast<float>(from.y) - uy * b)));
        to = VLPoint_<int>(static_cast<int>(std::lround(static_cast<float>(to.x) + ux * a)),
                           static_cast<int>(std::lround(static_cast<float>(to.y) + uy * a)));
    };
    move(corners[0], corners[1], back, ahead);
    move(corners[3], corners[2], back, ahead);
    // The moved corners may lie outside the image, so they are pulled back onto its edge pixels.
    for (int i = 0; i < 4; ++i)
        corners[i] = VLPoint_<int>(std::clamp(corners[i].x, 0, grey.Cols() - 1),
                                   std::clamp(corners[i].y, 0, grey.Rows() - 1));
    return true;
}

}  // namespace qtx
}  // namespace velorin
