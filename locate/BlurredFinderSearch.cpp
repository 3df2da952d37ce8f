#include "locate/BlurredFinderSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>


#include "geometry/BarcodeFormatContainer.h"
#include "imaging/DarkComponents.h"

namespace velorin {
namespace qtx {

namespace {

// Enough for every symbol on a page; bounds the triple search.
constexpr int kMaxFinders = 48;
constexpr int kMaxComponents = 4096;
// Blurred dot textures (dot-peened marks, DataMatrix at small modules) give square dark blobs of
// 1 to 1.5 px modules in right-angled triples; each would cost a full QR deblur.
constexpr float kMinModule = 2.0f;
// 0.35 of the widest grey range.
constexpr int kSharpStep = 90;

// Distance from (x, y) along (dx, dy) to where the grey first rises above level, with the
// crossing interpolated; -1 when it does not within reach.
float CrossingDistance(const VLMatrix& grey, int x, int y, int dx, int dy, int level, int reach) {
    int previous = grey.Ptr<uint8_t>(y)[x];
    for (int k = 1; k <= reach; ++k) {
        const int px = x + k * dx, py = y + k * dy;
        if (px < 0 || py < 0 || px >= grey.Cols() || py >= grey.Rows()) return -1.0f;
        const int v = grey.Ptr<uint8_t>(py)[px];
        if (v > level) return static_cast<float>(k - 1) + static_cast<float>(level - previous) / static_cast<float>(v - previous);
        previous = v;
    }
    return -1.0f;
}


int BoxMean(const VLMatrix& grey, int x, int y) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = std::min(std::max(x + dx, 0), grey.Cols() - 1);
            const int py = std::min(std::max(y + dy, 0), grey.Rows() - 1);
            sum += grey.Ptr<uint8_t>(py)[px];
        }
    return sum / 9;
}

// The finder around a dark seed. The seed moves down to the darkest point of the core; the two
// nearest crossings of the mid grey, one per axis, are the finder's outer sides, where the light
// beyond it is wide. Each is re-measured at the level halfway between the merged rings and that
// light, which a symmetric blur leaves on the true edge. spread is their relative difference.
bool MeasureFinder(const VLMatrix& grey, int x, int y, int core, int mid, int range, BlurredFinder& f, float& spread) {
    for (int step = 0; step < 16; ++step) {
        int bestX = x, bestY = y, best = BoxMean(grey, x, y);
        for (int k = 0; k < 8; ++k) {
            static const int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1}, kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
            const int v = BoxMean(grey, x + kDx[k], y + kDy[k]);
            if (v < best) {
                best = v;
                bestX = x + kDx[k];
                bestY = y + kDy[k];
            }
        }
        if (bestX == x && bestY == y) break;
        x = std::min(std::max(bestX, 0), grey.Cols() - 1);
        y = std::min(std::max(bestY, 0), grey.Rows() - 1);
    }
    if (grey.Ptr<uint8_t>(y)[x] > core) return false;
    const int reach = std::min(grey.Cols(), grey.Rows()) / 2;
    static const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
    float r[4];
    for (int k = 0; k < 4; ++k)
        if ((r[k] = CrossingDistance(grey, x, y, kDx[k], kDy[k], mid, reach)) < 0.0f) return false;
    const int outer[2] = {r[0] <= r[1] ? 0 : 1, r[2] <= r[3] ? 2 : 3};
    float edge[2];
    for (int i = 0; i < 2; ++i) {
        const int k = outer[i];
        const float d = r[k];
        const int bx = x + static_cast<int>(std::lround(0.6f * d)) * kDx[k], by = y + static_cast<int>(std::lround(0.6f * d)) * kDy[k];
        const int lx = x + static_cast<int>(std::lround(1.4f * d)) * kDx[k], ly = y + static_cast<int>(std::lround(1.4f * d)) * kDy[k];
        if (lx < 0 || ly < 0 || lx >= grey.Cols() || ly >= grey.Rows()) return false;
        const int band = grey.Ptr<uint8_t>(by)[bx], light = grey.Ptr<uint8_t>(ly)[lx];
        // Beyond an outer side lies the quiet zone.
        if (light - band < range / 4 || light < mid + range / 5) return false;
        if ((edge[i] = CrossingDistance(grey, x, y, kDx[k], kDy[k], (band + light) / 2, reach)) < 0.0f) return false;
    }
    const float half = (edge[0] + edge[1]) / 2.0f;
    spread = std::fabs(edge[0] - edge[1]) / std::max(edge[0], edge[1]);
    // The inner sides reach at least to the finder's edge before the light.
    if (r[outer[0] ^ 1] < 0.8f * half || r[outer[1] ^ 1] < 0.8f * half) return false;
    f.x = static_cast<float>(x);
    f.y = static_cast<float>(y);
    f.moduleSize = half / 3.5f;
    f.innerModuleSize = (r[outer[0]] + r[outer[1]]) / 7.0f;
    return spread <= 0.2f && f.moduleSize >= kMinModule;
}

}  // namespace

float RowEdgeSharpness(const VLMatrix& grey) {
    if (grey.IsEmpty() || grey.Type() != CV_8UC1 || grey.Cols() < 8 || grey.Rows() < 8) return 1.0f;
    int lo = 255, hi = 0, step = 0;
    // Rows out from the middle, where a symbol most often is: a sharp one ends the scan early.
    const int middle = grey.Rows() / 2;
    for (int k = 0; k <= grey.Rows() / 2 + 1; ++k) {
        const int y = k % 2 == 0 ? middle + (k / 2) * 4 : middle - ((k + 1) / 2) * 4;
        if (y < 0 || y >= grey.Rows()) continue;
        const uint8_t* row = grey.Ptr<uint8_t>(y);
        // Each step from the pixel before read straight from the row: no value carried from one
        // column to the next, so the loop runs in vector code.
        for (int x = 1; x < grey.Cols(); ++x) {
            const int v = row[x];
            step = std::max(step, std::abs(v - static_cast<int>(row[x - 1])));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // A step this large is sharp whatever the range: sharp images stop at their first edge.
        if (step > kSharpStep) return 1.0f;
    }
    if (hi - lo < 48) return 1.0f;
    return static_cast<float>(step) / static_cast<float>(hi - lo);
}

bool GreyRangeWithoutTails(const VLMatrix& grey, int& lo, int& hi) {
    lo = 0;
    hi = 255;
    if (grey.IsEmpty() || grey.Type() != CV_8UC1) return false;
    const int W = grey.Cols(), H = grey.Rows();
    // Four counts a level, so that neighbouring pixels of one level do not wait on each other.
    int parts[4][256] = {};
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = grey.Ptr<uint8_t>(y);
        int x = 0;
        for (; x + 4 <= W; x += 4) {
            ++parts[0][row[x]];
            ++parts[1][row[x + 1]];
            ++parts[2][row[x + 2]];
            ++parts[3][row[x + 3]];
        }
        for (; x < W; ++x) ++parts[0][row[x]];
    }
    int histogram[256];
    for (int v = 0; v < 256; ++v) histogram[v] = parts[0][v] + parts[1][v] + parts[2][v] + parts[3][v];
    const int64_t tail = static_cast<int64_t>(W) * H / 50;
    for (int64_t s = 0; lo < 255 && (s += histogram[lo]) <= tail;) ++lo;
    for (int64_t s = 0; hi > 0 && (s += histogram[hi]) <= tail;) --hi;
    return hi - lo >= 48;
}

std::vector<BlurredFinder> FindBlurredFinders(const VLMatrix& grey) {
    std::vector<BlurredFinder> found;
    if (grey.IsEmpty() || grey.Type() != CV_8UC1 || grey.Cols() < 21 || grey.Rows() < 21) return found;
    int lo = 0, hi = 255;
    if (!GreyRangeWithoutTails(grey, lo, hi)) return found;
    const int core = lo + (hi - lo) / 4, mid = lo + (hi - lo) / 2;

    // Dark components: the cores that stayed dark under the blur.
    const std::vector<DarkComponent> components = FindDarkComponents(grey, core, 4);
    std::vector<float> spreads;
    const size_t considered = std::min(components.size(), static_cast<size_t>(kMaxComponents));
    for (size_t c = 0; c < considered; ++c) {
        const DarkComponent& d = components[c];
        const int n = d.area, w = d.width, h = d.height;
        if (n < 3 || w > 2 * h || h > 2 * w) continue;
        // The centroid, truncated.
        const int cx = static_cast<int>(static_cast<double>(d.sumX) / n);
        const int cy = static_cast<int>(static_cast<double>(d.sumY) / n);
        BlurredFinder f;
        float spread = 0.0f;
        if (!MeasureFinder(grey, cx, cy, core, mid, hi - lo, f, spread)) continue;
        // Of two measures of one finder the squarer one stays.
        bool kept = true;
        for (size_t k = 0; k < found.size() && kept; ++k) {
            if (std::hypot(found[k].x - f.x, found[k].y - f.y) >= 2.0f * std::max(found[k].moduleSize, f.moduleSize))
                continue;
            if (spread < spreads[k]) {
                found[k] = f;
                spreads[k] = spread;
            }
            kept = false;
        }
        if (kept) {
            found.push_back(f);
            spreads.push_back(spread);
        }
        if (static_cast<int>(found.size()) >= kMaxFinders) return found;
    }
    return found;
}

std::vector<QTX_CodeArea> AreasFromBlurredFinders(const std::vector<BlurredFinder>& finders, int width,
                                                  int height) {
    std::vector<QTX_CodeArea> areas;
    const int n = static_cast<int>(finders.size());
    std::vector<bool> used(static_cast<size_t>(n), false);
    for (;;) {
        int best[3] = {-1, -1, -1};
        float bestError = 0.1f;
        for (int a = 0; a < n; ++a) {
            if (used[a]) continue;
            const BlurredFinder& A = finders[a];
            for (int b = 0; b < n; ++b) {
                if (b == a || used[b]) continue;
                for (int c = b + 1; c < n; ++c) {
                    if (c == a || used[c]) continue;
                    const BlurredFinder& B = finders[b];
                    const BlurredFinder& C = finders[c];
                    const float m0 = std::min({A.moduleSize, B.moduleSize, C.moduleSize});
                    const float m1 = std::max({A.moduleSize, B.moduleSize, C.moduleSize});
                    if (m1 > 1.4f * m0) continue;
                    const float ux = B.x - A.x, uy = B.y - A.y, vx = C.x - A.x, vy = C.y - A.y;
                    const float lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
                    const float m = (A.moduleSize + B.moduleSize + C.moduleSize) / 3.0f;
                    // Version 1 has its finder centres 14 modules apart.
                    if (std::min(lu, lv) < 12.0f * m || std::max(lu, lv) > 175.0f * m) continue;
                    const float error = std::fabs(lu - lv) / std::max(lu, lv) + std::fabs(ux * vx + uy * vy) / (lu * lv);
                    if (error < bestError) {
                        bestError = error;
                        best[0] = a;
                        best[1] = b;
                        best[2] = c;
                    }
                }
            }
        }
        if (best[0] < 0) break;
        for (int k : best) used[k] = true;
        const BlurredFinder* corner = &finders[best[0]];
        const BlurredFinder* right = &finders[best[1]];
        const BlurredFinder* below = &finders[best[2]];
        float ux = right->x - corner->x, uy = right->y - corner->y;
        float vx = below->x - corner->x, vy = below->y - corner->y;
        // Clockwise in image coordinates: the right finder follows the corner one.
        if (ux * vy - uy * vx < 0.0f) {
            std::swap(right, below);
            std::swap(ux, vx);
            std::swap(uy, vy);
        }
        const float m = (corner->moduleSize + right->moduleSize + below->moduleSize) / 3.0f;
        const float mInner = (corner->innerModuleSize + right->innerModuleSize + below->innerModuleSize) / 3.0f;
        const float lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        // The symbol's width between the finders' outer edges; the two edge levels bracket the
        // true edge, so the module count lies between the widths over the two module sizes.
        const float side = (lu + lv) / 2.0f + 7.0f * m;
        std::vector<int> counts;
        for (int count = 21; count <= 177; count += 4)
            if (count >= side / m - 1.0f && count <= side / mInner + 1.0f) counts.push_back(count);
        std::sort(counts.begin(), counts.end(), [&](int p, int q) {
            return std::fabs(p - side * 2.0f / (m + mInner)) < std::fabs(q - side * 2.0f / (m + mInner));
        });
        if (counts.size() > 2) counts.resize(2);
        const float h = 3.5f * m;
        ux *= h / lu;
        uy *= h / lu;
        vx *= h / lv;
        vy *= h / lv;
        // Each finder's square clockwise from its top-left corner (the symbol's orientation).
        auto square = [&](const BlurredFinder& f, VLPoint_<int> q[4]) {
            const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k)
                q[k] = VLPoint_<int>(static_cast<int>(std::lround(f.x + sx[k] * ux + sy[k] * vx)),
                                     static_cast<int>(std::lround(f.y + sx[k] * uy + sy[k] * vy)));
        };
        QTX_CodeArea area(width, height);
        const BlurredFinder* owners[3] = {corner, right, below};
        const int slots[3] = {0, 1, 3};
        // The symbol's corner is the square's corner at slot; the evidence names the opposite one.
        VLPoint_<int> corners[4];
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
            CodeAreaSideRecord& e = area.cornerEvidence[slots[i]];
            square(*owners[i], e.corners);
            e.centreX = owners[i]->x;
            e.centreY = owners[i]->y;
            e.anchorIndex = (slots[i] + 2) & 3;
            for (int k = 0; k < 4; ++k) e.sideOrder[k] = k;
            e.score = 60;
            e.patternConfidence = 60;
            corners[slots[i]] = e.corners[slots[i]];
        }
        corners[2] = VLPoint_<int>(corners[1].x + corners[3].x - corners[0].x, corners[1].y + corners[3].y - corners[0].y);
        for (const VLPoint_<int>& p : corners)
            inside = inside && p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
        if (!inside) continue;
        for (CodeAreaLineRecord& r : area.timingRecords) r.score = -1;
        area.formatContainer.locatedFormatGroup |= LFG_QR;
        area.formatContainer.formatConfidence[3] = 60;
        area.SetCorners(corners);
        // The classifier takes the area's module size from the evidence.
        auto setModule = [&](int count) {
            area.moduleSize = side / static_cast<float>(count);
            for (int slot : slots) area.cornerEvidence[slot].moduleSize = area.moduleSize;
        };
        for (size_t k = 1; k < counts.size(); ++k) {
            setModule(counts[k - 1]);
            areas.push_back(area);
        }
        if (counts.empty()) continue;
        setModule(counts.back());
        areas.push_back(area);
    }
    return areas;
}

}  // namespace qtx
}  // namespace velorin
