// The four sides of a straightened MaxiCode symbol: their tilts, pushed out to the quiet zone
// and intersected into a warp or a crop box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/LineSegment.h"
#include "imaging/AffineWarpWindow.h"
#include "imaging/GeometricTransforms.h"
#include "maxidot/MXSampler.h"

namespace velorin {
namespace qtx {

namespace {

inline uint8_t Pixel(const VLMatrix& m, int x, int y) {
    return m.Data()[static_cast<size_t>(y) * m.Step() + static_cast<size_t>(x)];
}

// The ten statistics of one band at one tilt: heights of five fall and five rise peaks.
struct TiltStats {
    int64_t v[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The buffers of one band's measures, reused from tilt to tilt.
struct BandScratch {
    std::vector<int32_t> falls, rises;
};

}  // namespace

void TakeMaxiCodePeaks(const std::vector<int32_t>& profile, float s, int64_t out[5]) {
    // Each peak is the highest bin (the first of equal ones) lying more than s/2 from every peak
    // taken before: the same bins as walking the profile sorted by height, without sorting it.
    // The bins near a taken peak form one interval: each search walks the gaps between them.
    int taken[5];
    int from[5], to[5];  // the intervals near the peaks, ordered by their first bin
    int count = 0;
    const int n = static_cast<int>(profile.size());
    const int32_t* v = profile.data();
    const int reach = static_cast<int>(std::ceil(s / 2)) + 1;  // beyond it no bin is near
    int near = -1;  // bins at most s/2 away
    while (near < reach && !(near + 1 > s / 2)) ++near;
    while (count < 5) {
        int best = -1;
        int64_t highest = INT64_MIN;
        for (int k = 0, i = 0; k <= count; ++k) {
            const int end = k < count ? from[k] : n;
            for (; i < end; ++i)
                if (v[i] > highest) {
                    best = i;
                    highest = v[i];
                }
            if (k < count) i = std::max(i, to[k] + 1);
        }
        if (best < 0) break;
        int k = count;
        for (; k > 0 && from[k - 1] > best - near; --k) {
            from[k] = from[k - 1];
            to[k] = to[k - 1];
        }
        from[k] = best - near;
        to[k] = best + near;
        taken[count++] = best;
    }
    for (int k = 0; k < 5; ++k) out[k] = count == 0 ? 0 : profile[static_cast<size_t>(taken[k < count ? k : 0])];
}

namespace {

// Pieces of the width for tilts 0..5.
int PieceCount(int W, int k) {
    static const int t[6] = {0, 17, 35, 52, 70, 87};
    int m = 1;
    for (int i = 1; i <= k; ++i) m = std::max(m + 2, 2 * (W * t[i] / 2000) + 1);
    return m;
}

constexpr int kSteepestTilt = 5;

// The pieces of W columns at tilt k: f(piece, pieces, first column, column after the last).
template <class F>
void ForEachPiece(int W, int k, F f) {
    const int m = PieceCount(W, k);
    // Piece p holds the columns x with x * m / W = p (the last piece takes the rest).
    for (int x0 = 0; x0 < W;) {
        const int piece = std::min(m - 1, x0 * m / W);
        const int x1 = piece == m - 1 ? W : ((piece + 1) * W + m - 1) / m;
        f(piece, m, x0, x1);
        x0 = x1;
    }
}

// Row sums of the brightness falls and rises between each pixel row and the next, as prefix
// sums along the row, so that a band is summed piece by piece instead of pixel by pixel. Only
// the columns where some piece begins or ends are kept, column by column: a piece adds the rows
// of its two end columns, which lie side by side.
#if CV_SIMD128
// sums[k]: the sum of bytes 0..k of v.
inline void PrefixSums(const cv::v_uint8x16& v, uint16_t sums[16]) {
    cv::v_uint16x8 low, high;
    cv::v_expand(v, low, high);
    low += cv::v_rotate_left<1>(low);
    high += cv::v_rotate_left<1>(high);
    low += cv::v_rotate_left<2>(low);
    high += cv::v_rotate_left<2>(high);
    low += cv::v_rotate_left<4>(low);
    high += cv::v_rotate_left<4>(high);
    cv::v_store_aligned(sums, low);
    cv::v_store_aligned(sums + 8, high + cv::v_setall_u16(sums[7]));
}
#endif

struct RowSteps {
    int first = 0;   // image row of entry 0
    int offset = 0;  // image column of G's column 0; the columns outside G have no steps
    int width = 0;
    int rows = 0;
    std::vector<int> slot;                    // per column 0..width, its place among the kept or -1
    std::unique_ptr<int32_t[]> falls, rises;  // (kept columns) x (rows)

    // G holds the image rows from stripTop on and the image columns from offset on; the pieces
    // are those of W columns at the tilts up to the steepest.
    RowSteps(const VLMatrix& G, int stripTop, int from, int to, int W, int offset_)
        : first(from), offset(offset_), width(G.Cols()), rows(std::max(0, to - from + 1)),
          slot(static_cast<size_t>(width) + 1, -1) {
        for (int k = 0; k <= kSteepestTilt; ++k)
            ForEachPiece(W, k, [&](int, int, int x0, int x1) {
                const int c0 = Column(x0), c1 = Column(x1);
                if (c1 <= c0) return;
                slot[static_cast<size_t>(c0)] = slot[static_cast<size_t>(c1)] = 0;
            });
        std::vector<int> kept;
        for (int c = 0; c <= width; ++c)
            if (slot[static_cast<size_t>(c)] >= 0) {
                slot[static_cast<size_t>(c)] = static_cast<int>(kept.size());
                kept.push_back(c);
            }
        kept.push_back(width + 1);  // never reached
        const size_t size = static_cast<size_t>(rows) * (kept.size() - 1);
        falls.reset(new int32_t[size]);
        rises.reset(new int32_t[size]);
        const size_t stride = static_cast<size_t>(rows);
        for (int r = 0; r < rows; ++r) {
            const uint8_t* a = G.Data() + static_cast<size_t>(from - stripTop + r) * G.Step();
            const uint8_t* b = a + G.Step();
            int32_t* f = &falls[static_cast<size_t>(r)];
            int32_t* u = &rises[static_cast<size_t>(r)];
            int32_t fs = 0, us = 0;
            const int* next = kept.data();  // the next kept column; the sums so far end before it
            auto keep = [&](int32_t fv, int32_t uv) {
                *f = fv;
                *u = uv;
                f += stride;
                u += stride;
                ++next;
            };
            while (*next == 0) keep(0, 0);
            // Quiet zone and the border around a turned image leave long runs without steps:
            // their sums only carry over, sixteen columns at a time.
            constexpr int kRun = 16;
            for (int x = 0; x < width;) {
                if (x + kRun <= width && std::memcmp(a + x, b + x, kRun) == 0) {
                    x += kRun;
                    while (*next <= x) keep(fs, us);
                    continue;
                }
                int end = std::min(width, x + kRun);
#if CV_SIMD128
                if (end == x + kRun) {
                    // The run's falls and rises at once; a kept column inside it takes the sums
                    // of the bytes before it.
                    const cv::v_uint8x16 va = cv::v_load(a + x), vb = cv::v_load(b + x);
                    const cv::v_uint8x16 fall = va - vb, rise = vb - va;  // saturated at 0
                    if (*next < end) {
                        // Kept columns inside the run (a few per run at the steep tilts): the
                        // run's running sums once, in 16 bits (at most 16 x 255), and each kept
                        // column reads the sum of the bytes before it.
                        alignas(16) uint16_t fallSums[kRun], riseSums[kRun];
                        PrefixSums(fall, fallSums);
                        PrefixSums(rise, riseSums);
                        while (*next < end) {
                            const int before = *next - x - 1;
                            keep(fs + fallSums[before], us + riseSums[before]);
                        }
                        fs += fallSums[kRun - 1];
                        us += riseSums[kRun - 1];
                    } else {
                        fs += static_cast<int32_t>(cv::v_reduce_sum(fall));
                        us += static_cast<int32_t>(cv::v_reduce_sum(rise));
                    }
                    x = end;
                    while (*next == x) keep(fs, us);
                }
#endif
                for (; x < end; ++x) {
                    const int d = a[x] - b[x];
                    fs += d > 0 ? d : 0;
                    us += d < 0 ? -d : 0;
                    while (*next == x + 1) keep(fs, us);
                }
            }
        }
    }
    // The entry of image column x: the columns outside G read as its ends.
    int Column(int x) const { return std::max(0, std::min(width, x - offset)); }
    // Entries of column c (a piece's end) from image row y on.
    const int32_t* Falls(int c, int y) const {
        return &falls[static_cast<size_t>(slot[static_cast<size_t>(c)]) * rows + (y - first)];
    }
    const int32_t* Rises(int c, int y) const {
        return &rises[static_cast<size_t>(slot[static_cast<size_t>(c)]) * rows + (y - first)];
    }
};

TiltStats MeasureBand(int W, int H, const RowSteps& steps, int top, int bottom, int tilt, float s,
                      BandScratch& scratch) {
    TiltStats stats;
    if (bottom - top + 1 <= 4) return stats;
    const int direction = tilt > 0 ? -1 : 1;
    std::vector<int32_t>& falls = scratch.falls;
    std::vector<int32_t>& rises = scratch.rises;
    falls.assign(static_cast<size_t>(bottom - top + 1), 0);
    rises.assign(falls.size(), 0);
    ForEachPiece(W, std::abs(tilt), [&](int piece, int m, int x0, int x1) {
        const int offset = tilt == 0 ? 0 : direction * (piece - m / 2);
        const int c0 = steps.Column(x0), c1 = steps.Column(x1);
        // Rows whose step from y0 = y + offset to y0 + 1 lies inside the image.
        const int from = std::max(top, -offset), to = std::min(bottom, H - 1 - offset);
        if (c1 <= c0 || from >= to) return;
        const int32_t* f0 = steps.Falls(c0, from + offset);
        const int32_t* f1 = steps.Falls(c1, from + offset);
        const int32_t* u0 = steps.Rises(c0, from + offset);
        const int32_t* u1 = steps.Rises(c1, from + offset);
        int32_t* fs = falls.data() + (from - top);
        int32_t* us = rises.data() + (from - top);
        for (int i = 0; i < to - from; ++i) {
            fs[i] += f1[i] - f0[i];
            us[i] += u1[i] - u0[i];
        }
    });
    TakeMaxiCodePeaks(falls, s, stats.v);
    TakeMaxiCodePeaks(rises, s, stats.v + 5);
    return stats;
}

// Rows of the image a band from top to bottom reads at any tilt, clipped to H rows.
void BandReach(int W, int H, int& top, int& bottom, int& first, int& last) {
    top = std::max(0, top);
    bottom = std::min(H - 1, bottom);
    const int reach = PieceCount(W, kSteepestTilt) / 2 + 1;  // rows reached at the steepest tilt
    first = std::max(0, top - reach);
    last = std::min(H - 1, bottom + reach + 1);
}

// The tilt whose statistics beat the others, tried 0, +1 .. +5, -5 .. -1. G holds the rows of
// a W x H image from stripTop on, at least those that BandReach names.
int BandTilt(const VLMatrix& G, int stripTop, int H, int top, int bottom, float s, int W = 0, int offset = 0) {
    if (W <= 0) W = G.Cols();
    int first = 0, last = 0;
    BandReach(W, H, top, bottom, first, last);
    if (bottom - top + 1 <= 4) return 0;
    const RowSteps steps(G, stripTop, first, last - 1, W, offset);
    TiltStats best;
    int bestTilt = 0;
    const int order[11] = {0, 1, 2, 3, 4, 5, -5, -4, -3, -2, -1};
    BandScratch scratch;
    for (int tilt : order) {
        const TiltStats t = MeasureBand(W, H, steps, top, bottom, tilt, s, scratch);
        int wins = 0;
        for (int i = 0; i < 10; ++i) wins += t.v[i] > best.v[i];
        if (wins > 5) {
            best = t;
            bestTilt = tilt;
        }
    }
    return bestTilt;
}

// Darkness of the pixels of a segment: 255 - v over those at most 154.
int64_t LineDarkness(const VLMatrix& B, const VL_LineSegment& line, int* darkRuns, int runLength, int* darkCount,
                     int* total) {
    const int dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
    const int n = std::max(std::abs(dx), std::abs(dy));
    int64_t sum = 0;
    int run = 0, runs = 0, dark = 0, all = 0;
    // Point i lies at start + d * i / n (rounded toward zero) on each axis: the quotients and
    // remainders of |d| * i / n are carried from point to point instead of divided out.
    const int ax = std::abs(dx), ay = std::abs(dy), sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int qx = 0, rx = 0, qy = 0, ry = 0;
    for (int i = 0; i <= n; ++i) {
        if (i > 0) {
            rx += ax;
            ry += ay;
            if (rx >= n) {
                rx -= n;
                ++qx;
            }
            if (ry >= n) {
                ry -= n;
                ++qy;
            }
        }
        const int x = line.start.x + sx * qx, y = line.start.y + sy * qy;
        if (x < 0 || y < 0 || x >= B.Cols() || y >= B.Rows()) continue;
        ++all;
        const uint8_t v = Pixel(B, x, y);
        if (v <= 154) {
            sum += 255 - v;
            ++dark;
            ++run;
        } else {
            if (run >= runLength) ++runs;
            run = 0;
        }
    }
    if (run >= runLength) ++runs;
    if (darkRuns) *darkRuns = runs;
    if (darkCount) *darkCount = dark;
    if (total) *total = all;
    return sum;
}

VL_LineSegment Shifted(const VL_LineSegment& line, int nx, int ny, int d) {
    return VL_LineSegment(VLPoint_<int>(line.start.x + nx * d, line.start.y + ny * d),
                          VLPoint_<int>(line.end.x + nx * d, line.end.y + ny * d));
}

// The columns, widened by two pixels and clipped to 0..width-1, that an outline with corners
// (px, py) covers between rows y0 and y1: its corners in that band and its sides' crossings of
// the two rows. False when the band misses the outline.
bool OutlineColumns(const double px[4], const double py[4], double y0, double y1, int width, int& left, int& right) {
    left = width;
    right = -1;
    auto take = [&](double x) {
        left = std::min(left, static_cast<int>(std::floor(x)) - 2);
        right = std::max(right, static_cast<int>(std::ceil(x)) + 2);
    };
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        if (py[k] >= y0 && py[k] <= y1) take(px[k]);
        for (const double y : {y0, y1}) {
            if ((py[k] - y) * (py[n] - y) > 0 || py[k] == py[n]) continue;
            take(px[k] + (px[n] - px[k]) * (y - py[k]) / (py[n] - py[k]));
        }
    }
    left = std::max(0, left);
    right = std::min(width - 1, right);
    return right >= left;
}

void SideTilts(const VLMatrix& G, VLPoint_<int> c, float pc, float pr, int tilts[4]);

// The tilts read the grey image alone. The decoder's candidates of one area differ in their
// binary image and often straighten and crop the grey one alike: the last answers are kept,
// keyed by the grey pixels themselves, so a hit is the answer a fresh measure would give.
struct TiltMemo {
    cv::Mat grey;
    VLPoint_<int> c;
    float pc = 0, pr = 0;
    int tilts[4] = {0, 0, 0, 0};
};

}  // namespace

void EstimateMaxiCodeSideTilts(const VLMatrix& G, VLPoint_<int> c, float pc, float pr, int tilts[4]) {
    for (int i = 0; i < 4; ++i) tilts[i] = 0;
    if (G.IsEmpty() || pr <= 0 || pc <= 0) return;
    constexpr int kKept = 8;
    constexpr int64_t kLargest = 1 << 20;  // pixels: at most 8 MB kept a thread; larger crops are measured every time
    thread_local TiltMemo memo[kKept];
    thread_local int next = 0;
    for (const TiltMemo& m : memo)
        if (m.c.x == c.x && m.c.y == c.y && m.pc == pc && m.pr == pr && SamePixels(m.grey, G.Mat())) {
            std::copy(m.tilts, m.tilts + 4, tilts);
            return;
        }
    SideTilts(G, c, pc, pr, tilts);
    if (G.Mat().type() != CV_8UC1 || static_cast<int64_t>(G.Cols()) * G.Rows() > kLargest) return;
    TiltMemo& m = memo[next];
    next = (next + 1) % kKept;
    G.Mat().copyTo(m.grey);
    m.c = c;
    m.pc = pc;
    m.pr = pr;
    std::copy(tilts, tilts + 4, m.tilts);
}

// A turned image covers a slanted band of each row: the strip is drawn a few rows at a time over
// the columns the image's outline reaches there, and the rest, more than two pixels off the
// outline, is border whatever the pixels. Where the reader names the rows each column needs,
// the rows outside them stay border too.
void DrawMaxiCodeStrip(const cv::Mat& G, const cv::Mat& forward, cv::Size size, const double px[4], const double py[4],
                       cv::Mat& strip, const int* needFrom, const int* needTo) {
    constexpr int kRows = 16, kPartRows = 4;
    const cv::Scalar white = cv::Scalar::all(255);
    strip.create(size, CV_8UC1);
    strip.setTo(white);
    const bool partial = needFrom && needTo;
    // The rows every column needs.
    int fullFrom = 0, fullTo = size.height - 1;
    for (int x = 0; partial && x < size.width; ++x) {
        fullFrom = std::max(fullFrom, needFrom[x]);
        fullTo = std::min(fullTo, needTo[x]);
    }
    auto draw = [&](const cv::Rect& window) {
        cv::Mat part = strip(window);
        const uchar* inPlace = part.data;
        if (!WarpAffineWindow(G, part, forward, size, window, cv::INTER_LINEAR, white)) {
            cv::warpAffine(G, strip, forward, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, white);
            return false;
        }
        if (part.data != inPlace) part.copyTo(strip(window));
        return true;
    };
    for (int r0 = 0; r0 < size.height;) {
        const bool full = r0 >= fullFrom && r0 <= fullTo;
        int r1 = std::min(size.height - 1, r0 + (full ? kRows : kPartRows) - 1);
        if (full) r1 = std::min(r1, fullTo);
        else if (r0 < fullFrom) r1 = std::min(r1, fullFrom - 1);
        int left = 0, right = 0;
        if (OutlineColumns(px, py, r0, r1, size.width, left, right)) {
            auto needed = [&](int x) { return full || (needFrom[x] <= r1 && needTo[x] >= r0); };
            // Each run of columns some row of the window needs.
            for (int x = left; x <= right;) {
                if (!needed(x)) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < right && needed(end + 1)) ++end;
                if (!draw(cv::Rect(x, r0, end - x + 1, r1 - r0 + 1))) return;
                x = end + 1;
            }
        }
        r0 = r1 + 1;
    }
}

namespace {

void SideTilts(const VLMatrix& G, VLPoint_<int> c, float pc, float pr, int tilts[4]) {
    tilts[0] = BandTilt(G, 0, G.Rows(), static_cast<int>(c.y - 17 * pr), static_cast<int>(c.y - 9 * pr), pr);
    tilts[1] = BandTilt(G, 0, G.Rows(), static_cast<int>(c.y + 9 * pr), static_cast<int>(c.y + 17 * pr), pr);
    const float s = 2 * pc * pr / std::sqrt(4 * pr * pr + pc * pc);
    int upper[2] = {0, 0}, lower[2] = {0, 0};
    const double angles[2] = {60.0, -60.0};
    for (int f = 0; f < 2; ++f) {
        int W = 0, H = 0;
        cv::Mat forward;
        GetRotationCanvas(G.Cols(), G.Rows(), angles[f], &W, &H, &forward);
        if (W <= 0 || H <= 0) continue;
        VLMatrix m;
        m.Mat() = forward;
        VLPoint_<int> rc = c;
        TransformPointAffine(&c, &rc, &m);
        // Only the rows a band reads are turned, and of them only the columns the turned image
        // covers: beyond them the frame is a constant border without steps.
        auto band = [&](int top, int bottom) {
            int first = 0, last = 0;
            BandReach(W, H, top, bottom, first, last);
            if (bottom - top + 1 <= 4) return 0;
            const double corners[4][2] = {{-1.0, -1.0}, {G.Cols() + 0.0, -1.0}, {G.Cols() + 0.0, G.Rows() + 0.0},
                                          {-1.0, G.Rows() + 0.0}};
            double px[4], py[4];
            for (int k = 0; k < 4; ++k) {
                px[k] = forward.at<double>(0, 0) * corners[k][0] + forward.at<double>(0, 1) * corners[k][1] +
                        forward.at<double>(0, 2);
                py[k] = forward.at<double>(1, 0) * corners[k][0] + forward.at<double>(1, 1) * corners[k][1] +
                        forward.at<double>(1, 2);
            }
            int left = 0, right = 0;
            if (!OutlineColumns(px, py, first, last, W, left, right)) return 0;  // all border: no steps, no tilt
            cv::Mat shifted = forward.clone();
            shifted.at<double>(0, 2) -= left;
            shifted.at<double>(1, 2) -= first;
            for (int k = 0; k < 4; ++k) {
                px[k] -= left;
                py[k] -= first;
            }
            // A column's piece at tilt k reads the rows of the band moved by the piece's distance
            // from the middle one: the strip rows beyond the farthest move are never read.
            const int width = right - left + 1;
            std::vector<int> needFrom(static_cast<size_t>(width), top - first), needTo(needFrom.size(), bottom - first);
            for (int k = 1; k <= kSteepestTilt; ++k)
                ForEachPiece(W, k, [&](int piece, int m, int x0, int x1) {
                    const int move = std::abs(piece - m / 2);
                    for (int x = std::max(x0, left); x < std::min(x1, right + 1); ++x) {
                        const size_t i = static_cast<size_t>(x - left);
                        needFrom[i] = std::min(needFrom[i], top - move - first);
                        needTo[i] = std::max(needTo[i], bottom + move - first);
                    }
                });
            VLMatrix strip;
            try {
                DrawMaxiCodeStrip(G.Mat(), shifted, cv::Size(width, last - first + 1), px, py, strip.Mat(),
                                  needFrom.data(), needTo.data());
            } catch (const cv::Exception&) {
                return 0;
            }
            return BandTilt(strip, first, H, top, bottom, s, W, left);
        };
        upper[f] = band(static_cast<int>(rc.y - 23 * s), static_cast<int>(rc.y - 9 * s));
        lower[f] = band(static_cast<int>(rc.y + 9 * s), static_cast<int>(rc.y + 23 * s));
    }
    // f = 0 is +60, f = 1 is -60.
    tilts[2] = (upper[1] + lower[0]) / 2;
    tilts[3] = (lower[1] + upper[0]) / 2;
}

}  // namespace

void PushMaxiCodeBorder(const VLMatrix& B, VL_LineSegment& line, int nx, int ny, float pitch, float limit) {
    const int s = std::max(1, static_cast<int>(pitch));
    const int64_t threshold = static_cast<int64_t>(s) * 255 / 4;
    const int maxTravel = static_cast<int>(1.1f * limit);
    // A shift's darkness is asked for again as the line moves past it: each is measured once.
    std::vector<int64_t> measured(static_cast<size_t>(std::max(0, maxTravel) + 2 * s + 2), -1);
    auto darkness = [&](int d) {
        const bool kept = d >= 0 && d < static_cast<int>(measured.size());
        if (kept && measured[static_cast<size_t>(d)] >= 0) return measured[static_cast<size_t>(d)];
        const int64_t v = LineDarkness(B, Shifted(line, nx, ny, d), nullptr, 0, nullptr, nullptr);
        if (kept) measured[static_cast<size_t>(d)] = v;
        return v;
    };
    auto outside = [&](int d) {
        const VL_LineSegment l = Shifted(line, nx, ny, d);
        auto off = [&](const VLPoint_<int>& p) { return p.x < 0 || p.y < 0 || p.x >= B.Cols() || p.y >= B.Rows(); };
        return nx != 0 ? (off(VLPoint_<int>(l.start.x, std::max(0, std::min(B.Rows() - 1, l.start.y)))) &&
                          off(VLPoint_<int>(l.end.x, std::max(0, std::min(B.Rows() - 1, l.end.y)))))
                       : (off(VLPoint_<int>(std::max(0, std::min(B.Cols() - 1, l.start.x)), l.start.y)) &&
                          off(VLPoint_<int>(std::max(0, std::min(B.Cols() - 1, l.end.x)), l.end.y)));
    };
    int travel = 0, step = s;
    while (travel <= maxTravel) {
        if (outside(travel + step)) {
            if (step == 1) break;
            step = 1;  // the remainder up to the image edge pixel by pixel
            continue;
        }
        if (darkness(travel) < threshold) {
            const bool quiet = travel > limit || (darkness(travel + s / 2) < threshold && darkness(travel + s) < threshold &&
                                                  darkness(travel + s + s / 2) < threshold);
            if (quiet) {
                int back = 0;
                while (back < s && travel > 0 && darkness(travel) <= threshold) {
                    --travel;
                    ++back;
                }
                ++travel;
                line = Shifted(line, nx, ny, travel);
                return;
            }
        }
        travel += step;
    }
    // Out of travel: keep the line when half of it is dark or it crosses module-sized dark runs.
    int runs = 0, dark = 0, all = 0;
    LineDarkness(B, Shifted(line, nx, ny, travel), &runs, s, &dark, &all);
    if (runs > 2) ++travel;
    (void)dark;
    (void)all;
    line = Shifted(line, nx, ny, travel);
}

bool TraceMaxiCodeBorders(const VLMatrix& G, const VLMatrix& B, VLPoint_<int> c, float pc, float pr,
                          VLRef<VLMatrix>* warp, int box[4], bool* isWarp) {
    const int W = B.Cols(), H = B.Rows();
    if (W < 8 || H < 8 || pc <= 0 || pr <= 0) return false;
    int tilts[4];
    EstimateMaxiCodeSideTilts(G, c, pc, pr, tilts);
    auto horizontal = [&](int y0, int tilt) {
        const double t = std::tan(tilt * M_PI / 180.0);
        return VL_LineSegment(VLPoint_<int>(0, static_cast<int>(std::lround(y0 + t * c.x))),
                              VLPoint_<int>(W - 1, static_cast<int>(std::lround(y0 - t * (W - 1 - c.x)))));
    };
    auto vertical = [&](int x0, int tilt) {
        const double t = std::tan(tilt * M_PI / 180.0);
        return VL_LineSegment(VLPoint_<int>(static_cast<int>(std::lround(x0 - t * c.y)), 0),
                              VLPoint_<int>(static_cast<int>(std::lround(x0 + t * (H - 1 - c.y))), H - 1));
    };
    VL_LineSegment top = horizontal(static_cast<int>(c.y - 7 * pr), tilts[0]);
    VL_LineSegment bottom = horizontal(static_cast<int>(c.y + 7 * pr), tilts[1]);
    VL_LineSegment left = vertical(static_cast<int>(c.x - 5 * pc), tilts[2]);
    VL_LineSegment right = vertical(static_cast<int>(c.x + 6 * pc), tilts[3]);
    PushMaxiCodeBorder(B, top, 0, -1, pr, 10 * pr);
    PushMaxiCodeBorder(B, bottom, 0, 1, pr, 10 * pr);
    PushMaxiCodeBorder(B, left, -1, 0, pc, 10 * pc);
    PushMaxiCodeBorder(B, right, 1, 0, pc, 10 * pc);
    VLPoint_<float> tl, tr, bl, br;
    if (!VL_LineSegment::GetCrossPointInRange(top, left, &tl, -1, -1, 0) ||
        !VL_LineSegment::GetCrossPointInRange(top, right, &tr, -1, -1, 0) ||
        !VL_LineSegment::GetCrossPointInRange(bottom, left, &bl, -1, -1, 0) ||
        !VL_LineSegment::GetCrossPointInRange(bottom, right, &br, -1, -1, 0))
        return false;
    if (tilts[0] == 0 && tilts[1] == 0 && tilts[2] == 0 && tilts[3] == 0) {
        const int x0 = std::max(0, static_cast<int>(tl.x)), y0 = std::max(0, static_cast<int>(tl.y));
        const int x1 = std::min(W - 1, static_cast<int>(br.x)), y1 = std::min(H - 1, static_cast<int>(br.y));
        if (x1 <= x0 || y1 <= y0) return false;
        box[0] = x0;
        box[1] = y0;
        box[2] = x1 - x0 + 1;
        box[3] = y1 - y0 + 1;
        if (isWarp) *isWarp = false;
        return true;
    }
    const std::vector<VLPoint_<float>> from = {tl, tr, bl, br};
    const std::vector<VLPoint_<float>> to = {{3.0f, 3.0f}, {W - 4.0f, 3.0f}, {3.0f, H - 4.0f}, {W - 4.0f, H - 4.0f}};
    GetPerspectiveTransform(warp, from, to);
    if (isWarp) *isWarp = true;
    return warp && *warp;
}

}  // namespace qtx
}  // namespace velorin
