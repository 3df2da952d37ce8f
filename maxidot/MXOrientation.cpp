// The six orientation groups around a MaxiCode bull's eye: found at each quarter turn, as
// printed or mirrored, and combined into the symbol's rotation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <opencv2/core/hal/intrin.hpp>

#include "imaging/Enumerators.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "maxidot/MXSampler.h"

namespace velorin {
namespace qtx {

namespace {

// Neighbours of each group's anchor and the colours of anchor and neighbours (1 dark).
const int kGroupNeighbours[6][3][2] = {
    {{10, 9}, {11, 9}, {11, 11}},  {{17, 9}, {18, 10}, {16, 9}},  {{21, 16}, {20, 17}, {19, 16}},
    {{17, 23}, {16, 23}, {16, 21}}, {{10, 23}, {10, 22}, {11, 21}}, {{7, 16}, {7, 15}, {9, 16}}};
const int kGroupColours[6][4] = {{1, 1, 1, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}};
// Expected group places from the bull's-eye centre, in sixteenths of its width and height.
const int kExpectedPlaces[2][6][2] = {{{-9, -14}, {3, -14}, {8, -3}, {3, 8}, {-9, 8}, {-14, -3}},
                                      {{8, -9}, {8, 3}, {-3, 8}, {-14, 3}, {-14, -9}, {-3, -14}}};
// Which expected place a group takes: [mirrored][rotation 180 or 270][group].
const int kPlaceOfGroup[2][2][6] = {{{0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}}, {{1, 0, 5, 4, 3, 2}, {4, 3, 2, 1, 0, 5}}};

struct GroupCandidate {
    VLPoint_<int> points[4];
    int raw = 0;
    int weighted = 0;
    int weight = 0;
};

inline bool InImage(const VLMatrix& m, int x, int y) { return x >= 0 && y >= 0 && x < m.Cols() && y < m.Rows(); }
inline uint8_t Pixel(const VLMatrix& m, int x, int y) {
    return m.Data()[static_cast<size_t>(y) * m.Step() + static_cast<size_t>(x)];
}

int AngleOf(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    int d = static_cast<int>(std::lround(std::atan2(static_cast<double>(b.y - a.y), b.x - a.x) * 180.0 / M_PI));
    return (d % 360 + 360) % 360;
}

int AngleGap(int a, int b) {
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

// Whether the pixel at p or one of its four neighbours inside the image has the value want.
bool ShowsBeside(const VLMatrix& m, const VLPoint_<int>& p, uint8_t want) {
    if (p.x >= 1 && p.y >= 1 && p.x < m.Cols() - 1 && p.y < m.Rows() - 1) {
        const uint8_t* row = m.Data() + static_cast<size_t>(p.y) * m.Step() + p.x;
        return row[0] == want || row[1] == want || row[-1] == want || row[m.Step()] == want ||
               *(row - m.Step()) == want;
    }
    const int d[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : d)
        if (InImage(m, p.x + o[0], p.y + o[1]) && Pixel(m, p.x + o[0], p.y + o[1]) == want) return true;
    return false;
}

// Pixel position of a module at (dx, dy) modules from an anchor at (x0, y0).
VLPoint_<int> NeighbourAt(int x0, int y0, int dx, int dy, bool oddRow, int rotation, bool mirrored, int colStep,
                          int rowStep) {
    const int u = rotation < 2 ? 1 : -1;
    const int v = mirrored ? -u : u;
    const int hc = oddRow ? colStep / 2 : 0, hr = oddRow ? rowStep / 2 : 0;
    if (rotation % 2 == 0) return VLPoint_<int>(x0 + (dx * colStep + hc) * v, y0 + dy * rowStep * u);
    return VLPoint_<int>(x0 - dy * colStep * u, y0 + (dx * rowStep + hr) * v);
}

VLPoint_<float> Map(const VLMatrix* m, float x, float y) {
    std::vector<VLPoint_<float>> out;
    TransformPoints({VLPoint_<float>(x, y)}, out, m);
    return out.empty() ? VLPoint_<float>(-1e9f, -1e9f) : out[0];
}

// Dark pixels of each row as prefix sums: the diamonds of the region score are counted row by
// row instead of pixel by pixel. A row is summed when first asked for: the windows touch only a
// band of the image, and untouched storage is never paged in.
class DarkRowCounts {
public:
    explicit DarkRowCounts(const VLMatrix& B)
        : image(B), width(B.Cols()), sums(new int32_t[static_cast<size_t>(B.Rows()) * (B.Cols() + 1)]),
          done(static_cast<size_t>(B.Rows()), 0) {}
    // Dark pixels of row y in columns [x0, x1).
    int Count(int y, int x0, int x1) const {
        int32_t* s = &sums[static_cast<size_t>(y) * (width + 1)];
        if (!done[static_cast<size_t>(y)]) {
            const uint8_t* row = image.Data() + static_cast<size_t>(y) * image.Step();
            s[0] = 0;
            int x = 0;
#if CV_SIMD128
            // Sixteen columns at a time: the block's own running counts (at most 16, bytes),
            // widened and raised by the count before the block.
            const cv::v_uint8x16 zero = cv::v_setzero_u8(), one = cv::v_setall_u8(1);
            for (; x + 16 <= width; x += 16) {
                cv::v_uint8x16 p = (cv::v_load(row + x) == zero) & one;
                p += cv::v_rotate_left<1>(p);
                p += cv::v_rotate_left<2>(p);
                p += cv::v_rotate_left<4>(p);
                p += cv::v_rotate_left<8>(p);
                cv::v_uint16x8 low, high;
                cv::v_expand(p, low, high);
                cv::v_uint32x4 c[4];
                cv::v_expand(low, c[0], c[1]);
                cv::v_expand(high, c[2], c[3]);
                const cv::v_int32x4 before = cv::v_setall_s32(s[x]);
                for (int k = 0; k < 4; ++k) cv::v_store(s + x + 1 + 4 * k, cv::v_reinterpret_as_s32(c[k]) + before);
            }
#endif
            for (; x < width; ++x) s[x + 1] = s[x] + (row[x] == 0);
            done[static_cast<size_t>(y)] = 1;
        }
        return s[x1] - s[x0];
    }

private:
    const VLMatrix& image;
    int width;
    std::unique_ptr<int32_t[]> sums;  // rows x (width + 1)
    mutable std::vector<uint8_t> done;
};

// The dark fraction (x 1000) of the diamond around each pixel, which narrows linearly from a
// half-width of halfW at its row to 0 at halfH rows above and below. A pixel's value is kept
// once measured: the neighbours of one window's candidates, and the windows of other groups,
// turns and the widened pass, meet the same modules again.
class DiamondFractions {
public:
    DiamondFractions(const VLMatrix& B, int halfW_, int halfH_)
        : darkRows(B), width(B.Cols()), height(B.Rows()), halfW(halfW_), halfH(halfH_),
          spans(static_cast<size_t>(2 * halfH_ + 1)),
          memo(new int16_t[static_cast<size_t>(B.Rows()) * B.Cols()]), ready(static_cast<size_t>(B.Rows()), 0) {
        for (int dy = -halfH; dy <= halfH; ++dy) {
            const int span = halfH > 0 ? halfW * (halfH - std::abs(dy)) / halfH : halfW;
            spans[static_cast<size_t>(dy + halfH)] = span;
            inside += 2 * span + 1;
        }
    }
    int Fraction(int px, int py) {
        int16_t* cell = nullptr;
        if (px >= 0 && py >= 0 && px < width && py < height) {
            int16_t* row = &memo[static_cast<size_t>(py) * width];
            if (!ready[static_cast<size_t>(py)]) {
                std::fill(row, row + width, static_cast<int16_t>(-1));
                ready[static_cast<size_t>(py)] = 1;
            }
            cell = row + px;
            if (*cell >= 0) return *cell;
        }
        int dark = 0, all = 0;
        if (px >= halfW && py >= halfH && px + halfW < width && py + halfH < height) {
            // The whole diamond inside the image: no row or column to clip.
            const int* span = spans.data();
            for (int y = py - halfH; y <= py + halfH; ++y, ++span) dark += darkRows.Count(y, px - *span, px + *span + 1);
            const int fraction = inside ? dark * 1000 / inside : 0;
            *cell = static_cast<int16_t>(fraction);
            return fraction;
        }
        for (int dy = -halfH; dy <= halfH; ++dy) {
            const int y = py + dy;
            if (y < 0 || y >= height) continue;
            const int span = spans[static_cast<size_t>(dy + halfH)];
            const int x0 = std::max(0, px - span), x1 = std::min(width - 1, px + span);
            if (x0 > x1) continue;
            all += x1 - x0 + 1;
            dark += darkRows.Count(y, x0, x1 + 1);
        }
        const int fraction = all ? dark * 1000 / all : 0;
        if (cell) *cell = static_cast<int16_t>(fraction);
        return fraction;
    }

private:
    const DarkRowCounts darkRows;
    int width, height, halfW, halfH;
    std::vector<int> spans;
    int inside = 0;  // pixels of a diamond that the image holds whole
    std::unique_ptr<int16_t[]> memo;  // -1 until measured, in the rows marked ready
    std::vector<uint8_t> ready;
};

// Every pixel of a module's dot is a candidate of its own: only the best of each dot stays, so
// that the few candidates a combination tries are different modules.
std::vector<GroupCandidate> OnePerModule(std::vector<GroupCandidate> list, int colStep, int rowStep) {
    std::stable_sort(list.begin(), list.end(),
                     [](const GroupCandidate& a, const GroupCandidate& b) { return a.weighted > b.weighted; });
    const int nearX = std::max(1, colStep / 2), nearY = std::max(1, rowStep / 2);
    std::vector<GroupCandidate> out;
    for (const GroupCandidate& k : list) {
        bool same = false;
        for (const GroupCandidate& o : out)
            if (std::abs(o.points[0].x - k.points[0].x) < nearX && std::abs(o.points[0].y - k.points[0].y) < nearY) {
                same = true;
                break;
            }
        if (!same) out.push_back(k);
    }
    return out;
}

// The best combination of one candidate per group: four groups fix a perspective fit, the
// others are predicted through it, and the opposite pairs must straddle the centre.
int SelectOrientationCombination(std::vector<GroupCandidate> lists[6], VLPoint_<int> c, int w, int h,
                                 VLPoint_<int> pointsOut[6], int groupsOut[6]) {
    for (int i = 0; i < 6; ++i) {
        pointsOut[i] = VLPoint_<int>(-1, -1);
        groupsOut[i] = 0;
    }
    std::vector<int> order;
    for (int g = 0; g < 6; ++g) {
        if (lists[g].empty()) continue;
        std::stable_sort(lists[g].begin(), lists[g].end(),
                         [](const GroupCandidate& a, const GroupCandidate& b) { return a.weighted > b.weighted; });
        order.push_back(g);
    }
    const int n = static_cast<int>(order.size());
    if (n < 4) return 0;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lists[a][0].weight > lists[b][0].weight; });
    const int pairs[3][2] = {{0, 3}, {1, 4}, {2, 5}};
    int p = 0;
    for (const auto& pr : pairs) p += !lists[pr[0]].empty() && !lists[pr[1]].empty();
    const size_t kMaxPerGroup = 8;
    std::vector<VLCandidateGroup> groups(4);
    int most = 1;
    for (int i = 0; i < 4; ++i) {
        const size_t count = std::min(kMaxPerGroup, lists[order[i]].size());
        for (size_t k = 0; k < count; ++k) groups[i].candidates.push_back(static_cast<int>(k));
        groups[i].key = lists[order[i]][0].weight;
        groups[i].slot = i;
        most = std::max(most, static_cast<int>(count));
    }
    VLCandidateGroupEnumerator enumerator;
    enumerator.Init(most, &groups, true, false);
    int best = -1;
    const double closeNorm = (w / 4.0) * (w / 4.0) + (h / 4.0) * (h / 4.0);
    for (int combination = 1;; ++combination) {
        VLPoint_<int> points[6] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
        std::vector<VLPoint_<float>> modules, pixels;
        int base = 0;
        for (int i = 0; i < 4; ++i) {
            const int g = order[i];
            const int pick = enumerator.values.empty() ? 0 : enumerator.values[static_cast<size_t>(i)];
            const GroupCandidate& k = lists[g][static_cast<size_t>(std::max(0, pick))];
            points[g] = k.points[0];
            modules.emplace_back(static_cast<float>(kMaxiCodeGroupAnchors[g][0]), static_cast<float>(kMaxiCodeGroupAnchors[g][1]));
            pixels.emplace_back(static_cast<float>(k.points[0].x), static_cast<float>(k.points[0].y));
            base += k.raw / n;
        }
        VLRef<VLMatrix> M, N;
        std::vector<VLPoint_<float>> modules10;
        for (const auto& m : modules) modules10.emplace_back(m.x * 10, m.y * 10);
        GetPerspectiveTransform(&M, modules, pixels);
        GetPerspectiveTransform(&N, pixels, modules10);
        if (M && N) {
            int closeness = 0;
            for (int i = 4; i < n; ++i) {
                const int g = order[i];
                const VLPoint_<float> predicted = Map(M.Get(), static_cast<float>(kMaxiCodeGroupAnchors[g][0]),
                                                      static_cast<float>(kMaxiCodeGroupAnchors[g][1]));
                int bestClose = -1, near = 0;
                const GroupCandidate* chosen = nullptr;
                for (const GroupCandidate& k : lists[g]) {
                    const double dx = k.points[0].x - predicted.x, dy = k.points[0].y - predicted.y;
                    if (std::fabs(dx) > w / 16.0 || std::fabs(dy) > h / 16.0) continue;
                    const int close = static_cast<int>(1000 - (dx * dx + dy * dy) * 1000 / closeNorm);
                    if (close > bestClose) {
                        bestClose = close;
                        chosen = &k;
                    }
                    if (++near >= 11 || bestClose > 980) break;
                }
                if (chosen) {
                    closeness += bestClose;
                    base += chosen->raw / n;
                    points[g] = chosen->points[0];
                }
            }
            VLPoint_<float> centre = Map(N.Get(), static_cast<float>(c.x), static_cast<float>(c.y));
            VLPoint_<float> a[3], b[3];
            bool complete[3] = {false, false, false};
            for (int k = 0; k < 3; ++k) {
                const VLPoint_<int>& pa = points[pairs[k][0]];
                const VLPoint_<int>& pb = points[pairs[k][1]];
                if (pa.x < 0 || pb.x < 0) continue;
                complete[k] = true;
                a[k] = Map(N.Get(), static_cast<float>(pa.x), static_cast<float>(pa.y));
                b[k] = Map(N.Get(), static_cast<float>(pb.x), static_cast<float>(pb.y));
            }
            if (complete[0] && complete[1] && complete[2]) {
                float sx = 0, sy = 0, lengths = 0, last = 0;
                for (int k = 0; k < 3; ++k) {
                    const float ox = (a[k].x + b[k].x) / 2 - centre.x, oy = (a[k].y + b[k].y) / 2 - centre.y;
                    sx += ox;
                    sy += oy;
                    last = std::hypot(ox, oy);
                    lengths += last;
                }
                if (std::fabs(std::hypot(sx, sy) - lengths) <= 3 && std::fabs(p * last - lengths) <= 3) {
                    centre.x += sx / 3;
                    centre.y += sy / 3;
                }
            }
            int terms = 0;
            for (int k = 0; k < 3; ++k) {
                if (!complete[k]) continue;
                const float dx = b[k].x - a[k].x, dy = b[k].y - a[k].y, length = std::hypot(dx, dy);
                const float d = length > 0 ? std::fabs(dx * (centre.y - a[k].y) - dy * (centre.x - a[k].x)) / length : 0;
                terms += static_cast<int>(1000 - d * d * 1000 / 50);
            }
            const int score = (base + closeness + (p > 0 ? 7 * terms / p : 0)) / 10;
            if (score > best) {
                best = score;
                for (int g = 0; g < 6; ++g) pointsOut[g] = points[g];
                for (int i = 0; i < n && i < 6; ++i) groupsOut[i] = order[static_cast<size_t>(i)];
            }
        }
        // No stop at a high score: data modules that repeat two groups' patterns one module
        // aside fit a perspective of their own and score above 980, and the true combination
        // a few places later scores higher still.
        if ((combination >= 10 && best < 700) || combination >= 30) break;
        if (!enumerator.Next()) break;
    }
    return std::max(best, 0);
}

}  // namespace

int MXSampler::LocateMaxiCodeOrientation(VLPoint_<int> c, int w, int h) {
    const VLMatrix* B = binImage.Get();
    if (!B || !InImage(*B, c.x, c.y) || w >= B->Cols() || h >= B->Rows() || w <= 0 || h <= 0) return -1;
    VLRef<VLMatrix> dilated, eroded;
    ApplyMorphology(&dilated, B, 0, 0, std::max(1, w / 20), std::max(1, h / 20));
    ApplyMorphology(&eroded, B, 1, 0, std::max(1, w / 20), std::max(1, h / 20));
    if (!dilated || !eroded) return -1;
    const int colStep = static_cast<int>(std::lrint(w / 10.0)), rowStep = static_cast<int>(std::lrint(h / 10.0));
    DiamondFractions diamonds(*B, std::max(0, colStep / 2), std::max(0, rowStep / 2));

    int best = -1, bestRotation = 0;
    bool bestMirrored = false;
    VLPoint_<int> bestPoints[6];
    int bestGroups[6] = {0, 0, 0, 0, 0, 0};
    // A symbol a few degrees off a quarter turn, or drawn with rows closer than the bull's eye
    // predicts, can carry groups just outside their windows: when no combination holds, the
    // windows grow by a module on every side and the search runs once more.
    for (int widen = 0; widen < 2 && best < 700; ++widen) {
        const int grow = widen ? std::max(colStep, rowStep) : 0;
        for (int mirror = 0; mirror < 2; ++mirror) {
            if (mirror == 0 && !(mirrorMode == 1 || mirrorMode == 4)) continue;
            if (mirror == 1 && !(mirrorMode == 2 || mirrorMode == 4)) continue;
            for (int rotation = 0; rotation < 4; ++rotation) {
                std::vector<GroupCandidate> lists[6];
                for (int g = 0; g < 6; ++g) {
                    const VLMatrix& image = g == 1 ? *eroded : *dilated;
                    const int place = kPlaceOfGroup[mirror][rotation >= 2][g];
                    const int* e = kExpectedPlaces[rotation % 2][place];
                    const int px = c.x + w * e[0] / 16, py = c.y + h * e[1] / 16;
                    const int stepX = g == 1 ? std::max(1, colStep / 10) : 1;
                    const int stepY = g == 1 ? std::max(1, rowStep / 10) : 1;
                    const int margin = std::max(colStep, rowStep) + 1;
                    const int x0 = std::max(px - grow, margin);
                    const int x1 = std::min(px + 3 * w / 8 + grow, B->Cols() - 1 - margin);
                    const int y0 = std::max(py - grow, margin);
                    const int y1 = std::min(py + 3 * h / 8 + grow, B->Rows() - 1 - margin);
                    const uint8_t anchorValue = kGroupColours[g][0] ? 0 : 255;
                    // The neighbours lie at the same offsets from every anchor of this window.
                    const int anchorX = kMaxiCodeGroupAnchors[g][0], anchorY = kMaxiCodeGroupAnchors[g][1];
                    VLPoint_<int> offsets[3];
                    for (int k = 0; k < 3; ++k) {
                        const int nx = kGroupNeighbours[g][k][0], ny = kGroupNeighbours[g][k][1];
                        offsets[k] = NeighbourAt(0, 0, nx - anchorX, ny - anchorY, ny % 2 == 1, rotation, mirror == 1, colStep,
                                                 rowStep);
                    }
                    std::vector<GroupCandidate> kept, spare;
                    int visited = 0;
                    bool stopped = false;
                    for (int y = y0; y <= y1 && x0 <= x1; y += stepY) {
                        // The clock is read about every 256 pixels, at the start of a row: reading
                        // it per pixel costs more than the visit.
                        const int before = visited;
                        visited += (x1 - x0) / stepX + 1;
                        if (visited > 1000 && (visited >> 8) != (before >> 8) && region &&
                            VLContourImgBase::IsNeedExiting(region)) {
                            stopped = true;
                            break;
                        }
                        const uint8_t* row = image.Data() + static_cast<size_t>(y) * image.Step();
                        for (int x = x0; x <= x1; x += stepX) {
                            if (row[x] != anchorValue) continue;
                            GroupCandidate cand;
                            cand.points[0] = VLPoint_<int>(x, y);
                            for (int k = 0; k < 3; ++k)
                                cand.points[k + 1] = VLPoint_<int>(x + offsets[k].x, y + offsets[k].y);
                            // The first two neighbours show their colour here or beside (the
                            // anchor shows its own).
                            bool fits = true;
                            for (int k = 1; k < 3 && fits; ++k)
                                fits = ShowsBeside(image, cand.points[k], kGroupColours[g][k] ? 0 : 255);
                            if (!fits) continue;
                            // Region score in the binary image: a diamond around each module.
                            // A candidate whose remaining modules cannot lift it to 680 is dropped
                            // without measuring them.
                            int total = 0;
                            for (int k = 0; k < 4 && fits; ++k) {
                                const int fraction = diamonds.Fraction(cand.points[k].x, cand.points[k].y);
                                total += kGroupColours[g][k] ? fraction : 1000 - fraction;
                                fits = total + (3 - k) * 1000 >= 4 * 680;
                            }
                            if (!fits) continue;
                            cand.raw = total / 4;
                            if (cand.raw > 800) {
                                kept.push_back(cand);
                            } else if (cand.raw >= 680) {
                                spare.push_back(cand);
                                std::sort(spare.begin(), spare.end(), [](const GroupCandidate& a, const GroupCandidate& b) {
                                    return a.raw > b.raw;
                                });
                                if (spare.size() > 3) spare.pop_back();
                            }
                        }
                    }
                    if (stopped || (region && VLContourImgBase::IsNeedExiting(region))) return -1;
                    kept.insert(kept.end(), spare.begin(), spare.end());
                    // Weight by the distance from the anchor's expected place.
                    const int ax = kMaxiCodeGroupAnchors[g][0] - 14, ay = kMaxiCodeGroupAnchors[g][1] - 16;
                    const int u = rotation < 2 ? 1 : -1, v = mirror ? -u : u;
                    const double a = ax * w / 9.0, b = ay * h / 10.0;
                    const double ex = rotation % 2 == 0 ? c.x + a * v : c.x - b * u;
                    const double ey = rotation % 2 == 0 ? c.y + b * u : c.y + a * v;
                    const double D = (h / 2.0) * (h / 2.0) + (w / 2.0) * (w / 2.0);
                    for (GroupCandidate& k : kept) {
                        const double d = (k.points[0].x - ex) * (k.points[0].x - ex) +
                                         (k.points[0].y - ey) * (k.points[0].y - ey);
                        k.weighted = static_cast<int>((k.raw - d * 1000 / D + 1000) / 2);
                    }
                    kept = OnePerModule(kept, colStep, rowStep);
                    int64_t squares = 0;
                    for (const GroupCandidate& k : kept) squares += static_cast<int64_t>(k.weighted) * k.weighted;
                    for (GroupCandidate& k : kept)
                        k.weight = squares > 0
                                       ? static_cast<int>(static_cast<int64_t>(k.weighted) * k.weighted * 1000 / squares)
                                       : 0;
                    lists[g] = kept;
                }
                VLPoint_<int> points[6];
                int groups[6] = {0, 0, 0, 0, 0, 0};
                const int score = SelectOrientationCombination(lists, c, w, h, points, groups);
                if (score > best) {
                    best = score;
                    bestRotation = rotation;
                    bestMirrored = mirror == 1;
                    for (int i = 0; i < 6; ++i) {
                        bestPoints[i] = points[i];
                        bestGroups[i] = groups[i];
                    }
                }
            }
        }
    }
    if (best < 700) return -1;
    mirrored = bestMirrored;
    for (int i = 0; i < 6; ++i) {
        orientationPoints[i] = bestPoints[i];
        chosenGroups[i] = bestGroups[i];
    }
    // The three row lines 0-1, 5-2 and 4-3, those of the groups found: a symbol a few degrees
    // off a quarter turn often loses a group, and its other lines still give the angle.
    const VLPoint_<int>* p = orientationPoints;
    const int ends[3][2] = {{0, 1}, {5, 2}, {4, 3}};
    const double weights[3] = {0.25, 0.5, 0.25};
    int angles[3] = {0, 0, 0};
    bool found[3] = {false, false, false};
    int middle = -1;
    for (int k = 0; k < 3; ++k) {
        found[k] = p[ends[k][0]].x >= 0 && p[ends[k][1]].x >= 0;
        if (!found[k]) continue;
        angles[k] = AngleOf(p[ends[k][0]], p[ends[k][1]]);
        if (middle < 0 || k == 1) middle = angles[k];
    }
    if (middle < 0) return bestRotation * 90;
    bool agree = true;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (found[i] && found[j] && AngleGap(angles[i], angles[j]) > 4) agree = false;
    if (agree) {
        // Unwrapped around the middle line so that 359 and 1 average to 0.
        auto near = [&](int a) { return middle + ((a - middle + 540) % 360 - 180); };
        double sum = 0, weight = 0;
        for (int k = 0; k < 3; ++k)
            if (found[k]) {
                sum += weights[k] * near(angles[k]);
                weight += weights[k];
            }
        int t = static_cast<int>(std::lround(sum / weight));
        t = (t % 360 + 360) % 360;
        if (t % 90 >= 4 && t % 90 <= 86) return t;
    }
    return bestRotation * 90;
}

}  // namespace qtx
}  // namespace velorin
