// The broad-warp border fit: the four borders of a smoothly bent symbol, found in the binary
// working image, fitted as lines, parabolas or circular arcs by random sampling, and intersected.
#include <algorithm>
#include <cmath>
#include <random>

#include "deform/LeastSquaresFits.h"
#include "deform/ResistDeformationByLines.h"
#include "locate/PixBoundSearcher.h"

namespace velorin {
namespace qtx {

namespace {

// Edges 0 top, 1 bottom, 2 left, 3 right: the inward sign of the ordinate and whether the
// abscissa runs along y.
int OutwardSign(int edge) { return edge == 0 || edge == 2 ? 1 : -1; }
bool AlongY(int edge) { return edge >= 2; }

// Pixel of the binary image at (abscissa, ordinate) of an edge.
uint8_t PixelAt(const VLMatrix& img, int edge, int a, int o) {
    return AlongY(edge) ? img.Mat().at<uint8_t>(a, o) : img.Mat().at<uint8_t>(o, a);
}

// Circle fit of the points, algebraic least squares.
bool FitCircle(const std::vector<VLPoint_<int>>& pts, double c[4]) {
    // Solves x² + y² + Dx + Ey + F = 0 in the least squares sense, with F eliminated first, so two
    // equations in D and E remain. Points (0, 5), (5, 0) and (10, 5) give D = E = -10, hence
    // centre (5, 5) and squared radius 25.
    const double n = static_cast<double>(pts.size());
    if (pts.size() < 3) return false;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxxx = 0, syyy = 0, sxxy = 0, sxyy = 0;
    for (const VLPoint_<int>& p : pts) {
        const double x = p.x, y = p.y;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        sxxx += x * x * x;
        syyy += y * y * y;
        sxxy += x * x * y;
        sxyy += x * y * y;
    }
    const double a11 = n * sxx - sx * sx, a12 = n * sxy - sx * sy, a22 = n * syy - sy * sy;
    const double b1 = sx * (sxx + syy) - n * (sxxx + sxyy), b2 = sy * (sxx + syy) - n * (sxxy + syyy);
    // Pivot on the spread of the abscissae: an arc symmetric about its middle has no x-y
    // correlation, and pivoting on that would refuse the plainest bulging border.
    if (std::fabs(a11) < 1e-5) return false;
    // The pivot vanishes when the points lie on one straight line, which no finite circle fits;
    // the caller then sees a failed fit.
    const double pivot = a22 - a12 * a12 / a11;
    if (std::fabs(pivot) < 1e-5) return false;
    const double E = (b2 - a12 * b1 / a11) / pivot;
    const double D = (b1 - a12 * E) / a11;
    c[0] = -D / 2;
    c[1] = -E / 2;
    c[2] = (D * D + E * E) / 4 + (sxx + syy + D * sx + E * sy) / n;
    // The sign picks the half of the circle that holds the points: a centre ordinate above their
    // mean means the arc with the smaller ordinates. In the example the mean is 3.33, so the sign
    // is -1 and abscissa 5 evaluates to 5 - 5 = 0.
    c[3] = c[1] > sy / n ? -1 : 1;
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

}  // namespace

// Kinds 0 and 1 share the polynomial form, kind 2 is the arc. Beyond the arc's reach the centre's
// ordinate is returned. The flag is raised there but never cleared, so a caller has to start it at
// false and can then use it over a whole series of points.
double ResistDeformationByLines::EvaluateCurve(int kind, const EdgeCurve& k, int a, bool* rootNegative) {
    if (kind != 2) return k.c[0] + k.c[1] * a + k.c[2] * static_cast<double>(static_cast<int64_t>(a) * a);
    const double d = a - k.c[0];
    const float root = static_cast<float>(k.c[2] - d * d);
    if (root < 0) {
        if (rootNegative) *rootNegative = true;
        return k.c[1];
    }
    return k.c[1] + k.c[3] * std::sqrt(root);
}

bool ResistDeformationByLines::FitCurve(const std::vector<VLPoint_<int>>& points, EdgeCurve& out, int unknowns,
                                        int kind) {
    // Fits into a local curve, so a failed fit leaves the caller's curve untouched. The number of
    // unknowns matters for kind 1 alone, where it is held between 1 and 3.
    EdgeCurve fit;
    bool ok = false;
    if (kind == 0) {
        ok = FitLine(points, static_cast<int>(points.size()), fit.c);
    } else if (kind == 1) {
        ok = FitPolynomial(points, static_cast<int>(points.size()), std::min(3, std::max(1, unknowns)), fit.c);
        fit.c[3] = 0;
    } else {
        ok = FitCircle(points, fit.c);
    }
    if (ok) out = fit;
    return ok;
}

bool ResistDeformationByLines::HasSingleDominantPeak(const std::vector<int>& profile, int out[2], int window) {
    const int n = static_cast<int>(profile.size());
    if (n < 3) return false;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (profile[i] > profile[best]) best = i;
    const int M = profile[best];
    out[0] = best;
    out[1] = M;
    std::vector<int> peaks;
    // With a maximum of 90, interior local maxima above 30 count as peaks. Five of them refuse the
    // profile, and so does a value above 30 exactly one window away from a peak, the sign of a
    // second edge. A profile without interior peaks passes.
    for (int i = 1; i + 1 < n; ++i)
        if (profile[i] > profile[i - 1] && profile[i] > profile[i + 1] && profile[i] > M / 3) peaks.push_back(i);
    if (peaks.size() >= 5) return false;
    for (int k : peaks) {
        if (k >= window && profile[k - window] > M / 3) return false;
        if (k + window < n && profile[k + window] > M / 3) return false;
    }
    return true;
}

// Prunes outliers from points given as (abscissa, ordinate) by fitting, dropping the worst point
// and fitting again. The fitted curve itself is discarded: what the caller keeps is the shortened
// list.
bool ResistDeformationByLines::FitEdgeCurveRobust(std::vector<VLPoint_<int>>& pts, int edge, bool signedResiduals,
                                                  int& marker) const {
    const float m = context.moduleSize;
    const double t = std::max(2.0, static_cast<double>(m) / 3);
    int kind = signedResiduals ? 1 : edgeFitKinds[edge];
    const double limit = signedResiduals ? 2.0 : 9.0;
    const int s = OutwardSign(edge);
    int mk = -marker;
    bool result = false;
    // One point goes per round, so the loop ends within the point count (plus one circle retry).
    for (size_t round = 0; round <= pts.size() + 1; ++round) {
        EdgeCurve curve;
        if (!FitCurve(pts, curve, 3, kind)) break;
        bool rootNegative = false;
        int far = 0;
        double largest = -1e300, mean = 0;
        size_t at = 0;
        std::vector<double> w(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            const double e = pts[i].y - EvaluateCurve(kind, curve, pts[i].x, &rootNegative);
            if (std::fabs(e) > t) ++far;
            // Signed weights are positive just for points lying inward of the curve, so those are
            // dropped first. A gap in the border produces such points, since the scan runs through
            // it to the next dark pixel.
            w[i] = signedResiduals ? e * std::fabs(e) * s : e * e;
            if (w[i] > largest) {
                largest = w[i];
                at = i;
            }
            mean += std::fabs(w[i]);
        }
        // An arc that does not reach all the points, or misses over half of them by more than t,
        // gives way to a parabola. The change is local to this call; edgeFitKinds still says arc.
        if (kind == 2 && (rootNegative || far > static_cast<int>(pts.size()) / 2)) {
            kind = 1;
            continue;
        }
        mean /= std::max<size_t>(1, pts.size());
        const double growth = kind == 0 ? 2.0 : 3.0;
        // Stops when no point stands out. With a parabola or arc, a mean of 4 and modules of 9
        // pixels, t is 3: a worst weight of 10 is accepted because 4 * 3 exceeds it, while 30 is
        // removed. A worst point less than t pixels off is accepted whatever the mean.
        if ((mean < limit && largest < 3.0) || (mean < limit ? mean * growth : 3.0) > largest || largest < t * t ||
            pts.size() < 5) {
            result = true;
            break;
        }
        if (static_cast<int>(at) <= mk) --mk;
        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(at));
    }
    marker = std::abs(mk);
    return result;
}

// The stages depend on each other in this order: refined corners give the edge lines, the lines
// guide the scans, the scanned points feed the curve fit, and the curves give the corners needed
// before unrolling. The stored result turns true only if all of them succeed.
bool ResistDeformationByLines::FitBroadWarp() {
    broadWarpResult = false;
    const VLMatrix* bin = binarizedImage.Get();
    const float m = context.moduleSize;
    if (!bin || bin->IsEmpty() || !(m > 0)) return false;
    const int W = bin->Cols(), H = bin->Rows();
    // Border search: each side pushed out and moved onto the code's edge.
    static const int kSideCodes[4] = {0, 3, 1, 2};
    VL_LineSegmentEnhanced sides[4];
    PixBoundSearcher searcher(bin);
    for (int i = 0; i < 4; ++i) {
        VL_LineSegmentEnhanced side(corners[i], corners[(i + 1) % 4]);
        side.Shift(1, static_cast<int>(2 * m));
        VL_LineSegmentEnhanced found = side;
        float ratio = 0;
        bool judged = false;
        searcher.SearchBoundOnProbeLine(side, kSideCodes[i], false, static_cast<int>(m), found, ratio, judged, nullptr,
                                        false, 0, false, -1, nullptr, nullptr, false);
        sides[i] = found;
    }
    if (NeedExit()) return false;
    VLPoint_<int> refined[4];
    for (int j = 0; j < 4; ++j) {
        // Side j starts at corner j and side j - 1 ends there, so their intersection is the
        // refined corner.
        const int code = VL_LineSegmentEnhanced::GetIntersection(sides[j], sides[(j + 3) % 4], refined[j]);
        if (code == 4 || code == 5) return false;
        if (refined[j].x < 0 || refined[j].x >= W || refined[j].y < 0 || refined[j].y >= H) return false;
    }
    // The corners are replaced together once all four are known to be usable. The edge geometry is
    // derived from them and must be recomputed before the scans.
    for (int j = 0; j < 4; ++j) corners[j] = refined[j];
    ComputeEdgeGeometry();

    // Border scans.
    const float tv = std::min(static_cast<float>((corners[1].x - corners[0].x) / 40), m / 3);
    // A symbol 400 pixels wide with modules of 12 pixels is sampled at 4-pixel steps, the smaller
    // of 10 and 4. The step is at least one pixel, or the scan would not advance.
    const int t = tv > 1 ? static_cast<int>(tv) : 1;
    const int d = static_cast<int>(5 * m);
    // The bottom and right pairs run in the same direction as the top and left ones, so the
    // abscissa grows along each edge of an upright symbol, as the loop below requires.
    const VLPoint_<int> ends[4][2] = {{corners[0], corners[1]}, {corners[3], corners[2]}, {corners[0], corners[3]},
                                      {corners[1], corners[2]}};
    const cv::Mat& img = bin->Mat();
    for (int e = 0; e < 4; ++e) {
        edgePoints[e].clear();
        const int from = AlongY(e) ? ends[e][0].y : ends[e][0].x, to = AlongY(e) ? ends[e][1].y : ends[e][1].x;
        const int limit = AlongY(e) ? W : H;
        const int s = OutwardSign(e);
        for (int a = from; a <= to; a += t) {
            if (a < 0 || a >= (AlongY(e) ? H : W)) continue;
            const double line = edgeLines[e][0] * a + edgeLines[e][1];
            const int o = edgeLines[e][0] == 0 ? static_cast<int>(edgeLines[e][1]) : RoundHalfAway(line);
            int o0 = s > 0 ? std::max(0, o) : std::min(limit - 1, o);
            // The full search depth of five modules has to fit inside the image; a single abscissa
            // without that room ends the whole fit.
            if (s > 0 ? o0 + d >= limit : o0 < d) return false;
            auto dark = [&](int ord) {
                return (AlongY(e) ? img.at<uint8_t>(a, ord) : img.at<uint8_t>(ord, a)) == 0;
            };
            // Out of the symbol first, then inward to its first dark pixel.
            while (dark(o0) && (s > 0 ? o0 > 0 : o0 < limit - 1)) o0 -= s;
            // An abscissa with no dark pixel within the depth adds no point, so the points need
            // not be evenly spaced.
            for (int j = 0; j < d; ++j) {
                const int ord = o0 + s * j;
                if (ord < 0 || ord >= limit) break;
                if (dark(ord)) {
                    edgePoints[e].push_back(AlongY(e) ? VLPoint_<int>(ord, a) : VLPoint_<int>(a, ord));
                    break;
                }
            }
        }
        if (edgePoints[e].size() < 20) return false;
    }
    // Bit 0 of edgeCode makes the top and bottom arcs, bit 1 the left and right; a clear bit means
    // straight. A code of 1 gives kinds 2, 2, 0, 0. Kind 1 appears only later, when a straight
    // edge does not hold up.
    for (int e = 0; e < 4; ++e) edgeFitKinds[e] = e < 2 ? 2 * (edgeCode & 1) : (edgeCode & 2);
    if (NeedExit()) return false;
    if (!FitByRandomSampling()) return false;
    if (NeedExit() || !ComputeFittedCorners()) return false;
    broadWarpResult = Unroll();
    return broadWarpResult;
}

void ResistDeformationByLines::ComputeEdgeGeometry() {
    const VLPoint_<int>* c = corners;
    edgeSpans[0] = c[1].x - c[0].x + 1;
    edgeSpans[1] = c[2].x - c[3].x + 1;
    edgeSpans[2] = c[3].y - c[0].y + 1;
    edgeSpans[3] = c[2].y - c[1].y + 1;
    const VLPoint_<int> pairs[4][2] = {{c[0], c[1]}, {c[3], c[2]}, {c[0], c[3]}, {c[1], c[2]}};
    for (int e = 0; e < 4; ++e) {
        const VLPoint_<int>& p = pairs[e][0];
        const VLPoint_<int>& q = pairs[e][1];
        // Lines are stored as ordinate = slope * abscissa + offset. A left edge from (10, 0) to
        // (20, 100) has k = 10 and b = -100, which becomes x = 0.1 * y + 10. Axis-parallel lines
        // are handled apart because k or 1 / k would divide by zero.
        if (p.y == q.y) {
            edgeLines[e][0] = 0;
            edgeLines[e][1] = static_cast<float>(q.y);
        } else if (p.x == q.x) {
            edgeLines[e][0] = 0;
            edgeLines[e][1] = static_cast<float>(q.x);
        } else {
            const float k = static_cast<float>(q.y - p.y) / static_cast<float>(q.x - p.x);
            const float b = p.y - p.x * k;
            edgeLines[e][0] = e < 2 ? k : 1 / k;
            edgeLines[e][1] = e < 2 ? b : -b / k;
        }
    }
}

// Fits each edge by random sampling, in up to eight passes. A pass that fails its checks changes
// one setting, such as signed residuals or a parabola for a line, and the edge is fitted again. An
// edge that never passes fails the whole symbol.
bool ResistDeformationByLines::FitByRandomSampling() {
    const VLMatrix& bin = *binarizedImage;
    const float m = context.moduleSize;
    // Own generator per fit, seeded by the module size: the same image fits the same way on
    // every run and on every thread.
    std::minstd_rand rng(static_cast<std::minstd_rand::result_type>(std::max(1, context.traceStep)));
    auto uniform = [&rng]() { return static_cast<double>(rng()) * (1.0 / 2147483648.0); };
    const int trace = std::max(0, context.traceStep);
    for (int e = 0; e < 4; ++e) {
        const int s = OutwardSign(e);
        const int limit = AlongY(e) ? bin.Cols() : bin.Rows();
        // Outer points as (abscissa, ordinate).
        std::vector<VLPoint_<int>> O;
        for (const VLPoint_<int>& p : edgePoints[e]) O.push_back(AlongY(e) ? VLPoint_<int>(p.y, p.x) : p);
        bool spike = true, signedRes = false;
        int marker = static_cast<int>(O.size()) / 2;
        bool done = false;
        for (int pass = 0; pass < 8 && !done; ++pass) {
            if (NeedExit()) return false;
            // Starts off in each pass, and the samples are copied afresh below, so points removed
            // for a gap come back when the edge is redone.
            bool profileMode = false;
            // Runs in the first pass only, as each redo clears the flag; later passes use the
            // cleaned points and the stored samples.
            if (spike) {
                marker = static_cast<int>(O.size()) / 2;
                int middle = marker;
                for (size_t i = 1; i + 1 < O.size(); ++i) {
                    const int prev = s * (O[i].y - O[i - 1].y);
                    // With modules of 12 pixels, a point more than 4 pixels further inward than
                    // the one before goes, and so does one standing more than 12 pixels out from
                    // both neighbours.
                    if (prev > m / 3 || (prev < -m && s * (O[i].y - O[i + 1].y) < -m)) {
                        // Keeps the middle index in step with the erasures before it, since it
                        // later decides where the second half of the samples begins.
                        if (static_cast<int>(i) <= middle) --middle;
                        O.erase(O.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                }
                const int n = static_cast<int>(O.size());
                std::vector<VLPoint_<int>>& samples = edgeSamples[e];
                samples.clear();
                marker = -1;
                if (n > 1) {
                    size_t j = 1;
                    VLPoint_<int> previous = O[1];
                    samples.push_back(O[1]);
                    if (1 > middle) marker = 0;
                    const int stride = static_cast<int>(m);
                    for (;;) {
                        while (static_cast<int>(j) < n && O[j].x - previous.x < stride) ++j;
                        if (static_cast<int>(j) >= n) break;
                        // Samples are about a module apart. When an adjacent point within half a
                        // module lies further out, it replaces this one, because scan errors at
                        // gaps lead inward.
                        size_t k = j;
                        if (j > 0 && s * (O[j].y - O[j - 1].y) > 0 && std::abs(O[j - 1].x - O[j].x) < m / 2)
                            k = j - 1;
                        else if (static_cast<int>(j) < n - 1 && s * (O[j].y - O[j + 1].y) > 0 &&
                                 std::abs(O[j].x - O[j + 1].x) < m / 2)
                            k = j + 1;
                        if (!(s * (O[k].y - previous.y) > m / 2)) {
                            samples.push_back(O[k]);
                            if (marker < 0 && static_cast<int>(k) > middle)
                                marker = static_cast<int>(samples.size()) - 1;
                        }
                        // Moves on even when the sample was refused, so a lasting inward step
                        // costs one sample and not the rest of the edge.
                        previous = O[k];
                        // The larger index guarantees progress when the earlier neighbour was
                        // chosen.
                        j = std::max(j, k) + 1;
                    }
                }
                if (marker < 0) marker = static_cast<int>(samples.size()) / 2;
            }
            std::vector<VLPoint_<int>> F = edgeSamples[e];
            FitEdgeCurveRobust(F, e, signedRes, marker);
            if (marker < 0) marker = 0;
            // Carries the inward sign, so subtracting it looks a quarter module outside the curve
            // and adding it a quarter module inside.
            const int q = static_cast<int>(s * m * 0.25f);
            // Smallest spacing between picked samples: with modules of 10 pixels and a span of
            // 400, 400 / 20 = 20 lies within the bounds of 10 and 25 and is used.
            const int r = static_cast<int>(std::max(m, std::min(2.5f * m, static_cast<float>(edgeSpans[e] / 20))));
            const int kind = edgeFitKinds[e];

            // Scores a curve against the outer points (and, in profile mode, the border profile).
            std::vector<int> profile;
            auto buildProfile = [&](const EdgeCurve& curve, int from, int to) {
                // Entry k sums the pixel changes met along the curve when it is shifted inward by
                // half a module and k pixels more. A border of even width running parallel to the
                // curve piles its inner edge into one peak; a badly bent curve smears it.
                profile.assign(static_cast<size_t>(std::max(0, 2 * trace)), 0);
                for (int a = from; a <= to; ++a) {
                    if (a < 0 || a >= (AlongY(e) ? bin.Rows() : bin.Cols())) continue;
                    const double f = EvaluateCurve(kind, curve, a);
                    for (int k = 0; k < 2 * trace; ++k) {
                        const double v = s * static_cast<int>(0.5f * m) + s * k + f;
                        // Refuses NaN and values too large to convert to int.
                        if (!(v > -1e9 && v < 1e9)) continue;
                        const int idx = static_cast<int>(v);
                        if (idx >= 0 && idx < limit - 1)
                            profile[static_cast<size_t>(k)] +=
                                std::abs(PixelAt(bin, e, a, idx) - PixelAt(bin, e, a, idx + 1));
                    }
                }
            };
            auto border = [&](const EdgeCurve& curve, int a, int& p1, int& p2) {
                const double v = EvaluateCurve(kind, curve, a) + 0.5;
                if (!(v >= 0) || v > limit - 1) return false;
                auto clampOrd = [&](double x) { return static_cast<int>(std::min(std::max(x, 0.0), limit - 1.0)); };
                p1 = PixelAt(bin, e, a, clampOrd(v - q));
                p2 = PixelAt(bin, e, a, clampOrd(v + q));
                return true;
            };
            int window[2] = {O.empty() ? 0 : O.front().x, O.empty() ? 0 : O.back().x};
            auto score = [&](const EdgeCurve& curve) {
                int total = 0;
                int fi = F.empty() ? -1 : 0;
                for (const VLPoint_<int>& p : O) {
                    const double f = EvaluateCurve(kind, curve, p.x);
                    // Walks the samples alongside the outer points. This works because they are
                    // taken from those points in the same order, so each abscissa is met in turn.
                    // A sample 3 pixels off with modules of 10 costs 6, and the cost is capped at
                    // 20.
                    if (fi >= 0 && F[static_cast<size_t>(fi)].x == p.x) {
                        const double dev = std::fabs(F[static_cast<size_t>(fi)].y - f) / m * 20;
                        total = static_cast<int>(total - std::min(20.0, dev));
                        fi = fi + 1 < static_cast<int>(F.size()) ? fi + 1 : -1;
                    }
                    int p1 = 0, p2 = 0;
                    if (!border(curve, p.x, p1, p2)) {
                        total -= 10;
                    } else if (p1 == p2) {
                        total -= p1 != 0 ? 1 : 2;
                    } else {
                        // Light outside and dark inside is the one arrangement that earns points;
                        // the reverse costs more than finding no edge at all.
                        total += p1 != 0 && p2 == 0 ? 2 : -3;
                    }
                }
                if (profileMode) {
                    buildProfile(curve, window[0], window[1] - 1);
                    int peak[2];
                    total += HasSingleDominantPeak(profile, peak, markProbeRadius) ? 50 : -50;
                }
                return total;
            };

            // Takes at most two rounds per pass: if the first one's profile check fails, the
            // second repeats the sampling with the profile in the score, and its outcome ends the
            // pass.
            for (;;) {
                if (F.size() < 4) return false;
                const int L = static_cast<int>(F.size()) - 1;
                // The upper part needs some room for two spaced picks, so a marker too near the
                // end is moved to the middle.
                if (L - marker < 8) marker = L / 2;
                EdgeCurve best;
                int bestScore = -999999;
                bool any = false;
                int failures = 0;
                // Ten curves are scored, unless ten fits in a row fail; a successful fit resets
                // the failure count.
                for (int scored = 0; scored < 10 && failures < 10;) {
                    std::vector<int> picks;
                    int draws = 0;
                    while (picks.size() < 4) {
                        if (draws == 20) {
                            rng();
                            // After twenty draws without four spaced points, the picks are spread
                            // evenly: a last index of 9 gives 0, 3, 6 and 9.
                            const float third = static_cast<float>(static_cast<double>(L) / 3);
                            picks = {0, static_cast<int>(third), static_cast<int>(third * 2), static_cast<int>(third * 3)};
                            break;
                        }
                        const double u = uniform();
                        // Two picks come from each side of the marker, so a curve cannot rest on
                        // one half of the border alone.
                        const int idx = picks.size() < 2 ? static_cast<int>(u * marker + 0.5)
                                                         : marker + static_cast<int>(u * (L - marker) + 0.5);
                        ++draws;
                        const int i = std::min(std::max(idx, 0), L);
                        bool apart = true;
                        for (int k : picks)
                            if (std::abs(F[static_cast<size_t>(k)].x - F[static_cast<size_t>(i)].x) < r) apart = false;
                        if (picks.empty() || apart) picks.push_back(i);
                    }
                    std::vector<VLPoint_<int>> four;
                    for (int k : picks) four.push_back(F[static_cast<size_t>(std::min(std::max(k, 0), L))]);
                    EdgeCurve curve;
                    if (!FitCurve(four, curve, 3, kind)) {
                        ++failures;
                        continue;
                    }
                    failures = 0;
                    ++scored;
                    const int sc = score(curve);
                    if (!any || sc > bestScore) {
                        best = curve;
                        bestScore = sc;
                        any = true;
                    }
                }
                // Also taken when no curve could be fitted, as the score is then still at its
                // starting value; a second time, with signed residuals, that case returns false
                // below.
                if (!signedRes && bestScore < -30) {
                    signedRes = true;
                    spike = false;
                    break;  // redo the edge
                }
                if (!any) return false;
                edgeCurves[e] = best;
                // Gap window: the longest run of outer points off the border.
                std::vector<std::pair<int, bool>> marks;
                for (const VLPoint_<int>& p : O) {
                    int p1 = 0, p2 = 0;
                    if (border(best, p.x, p1, p2)) marks.emplace_back(p.x, p1 != p2);
                }
                int bestLen = -1, lastOn = marks.empty() ? 0 : marks.front().first;
                for (size_t i = 0; i < marks.size();) {
                    if (marks[i].second) {
                        lastOn = marks[i].first;
                        ++i;
                        continue;
                    }
                    size_t j = i;
                    while (j < marks.size() && !marks[j].second) ++j;
                    const int end = j < marks.size() ? marks[j].first : marks.back().first;
                    // A gap is measured between the border points around it: with points on the
                    // border at 100 and 144 and those between off it, the length is 44 and the
                    // window 100 to 144.
                    if (end - lastOn > bestLen) {
                        bestLen = end - lastOn;
                        window[0] = lastOn;
                        window[1] = end;
                    }
                    i = j;
                }
                if (bestLen < 0 && !O.empty()) {
                    window[0] = O.front().x;
                    window[1] = O.back().x;
                }
                // Scoring shares this buffer and leaves the last candidate's profile in it, so the
                // best curve's own has to be built again.
                buildProfile(best, window[0], window[1]);
                int peak[2];
                // When both profile scoring and signed residuals are already in use, the best
                // curve is accepted even without a clear peak.
                if (HasSingleDominantPeak(profile, peak, markProbeRadius) || (profileMode && signedRes)) {
                    done = true;
                    break;
                }
                if (edgeFitKinds[e] == 0) {
                    edgeFitKinds[e] = 1;
                    spike = signedRes = false;
                    break;
                }
                if (profileMode) {
                    signedRes = true;
                    spike = false;
                    break;
                }
                profileMode = true;
                const int range = O.empty() ? 0 : O.back().x - O.front().x;
                // Points in a gap do not lie on the border and would mislead the next round. A gap
                // of half the edge or more keeps its points, as too few would remain.
                if (window[1] - window[0] < range / 2)
                    F.erase(std::remove_if(F.begin(), F.end(),
                                           [&](const VLPoint_<int>& p) { return p.x >= window[0] && p.x <= window[1]; }),
                            F.end());
            }
        }
        if (!done) return false;
    }
    return true;
}

bool ResistDeformationByLines::ComputeFittedCorners() {
    const VLMatrix& bin = *binarizedImage;
    const int W = bin.Cols(), H = bin.Rows();
    for (int e = 0; e < 4; ++e) {
        if (edgeFitKinds[e] != 2) continue;
        // An arc must be defined over the full image extent. The two ends suffice, as they lie
        // furthest from the centre: with a width of 640 and the centre at 320, the squared radius
        // has to be at least 102400.
        const double A = e < 2 ? W : H;
        const double* c = edgeCurves[e].c;
        if (static_cast<float>(c[2] - (A - 1 - c[0]) * (A - 1 - c[0])) < 0 || static_cast<float>(c[2] - c[0] * c[0]) < 0)
            return false;
    }
    for (int j = 0; j < 4; ++j) {
        // Stays outside the image unless the walk below finds a crossing, so the bounds check at
        // the end also catches a corner that was not found.
        fittedCorners[j] = VLPoint_<double>(-1, -1);
        const int te = j < 2 ? 0 : 1, se = (j == 0 || j == 3) ? 2 : 3;
        bool negative = false;
        auto yOf = [&](int x, bool* neg) { return EvaluateCurve(edgeFitKinds[te], edgeCurves[te], x, neg); };
        // Follows the top or bottom curve to its y at x and then the side curve to its x at that
        // y. The corner is where the result equals x again.
        auto xOf = [&](int x, bool* neg) {
            const double y = yOf(x, neg);
            if (!(std::fabs(y) < 1e9)) return -1e18;
            return EvaluateCurve(edgeFitKinds[se], edgeCurves[se], static_cast<int>(y + 0.5), neg) + 0.5;
        };
        int x = corners[j].x;
        const double first = xOf(x, &negative);
        if (negative) return false;
        bool stop = false;
        if (first == x) {
            stop = true;
        } else if (first < x) {
            // Walks one pixel at a time towards the crossing. Starting at 50 with a side curve
            // near 53.5, the upward walk stops at 54, the first x not below the curve's value.
            while (x > 0) {
                --x;
                if (xOf(x, nullptr) >= x) {
                    stop = true;
                    break;
                }
            }
        } else {
            while (x < W) {
                ++x;
                if (xOf(x, nullptr) <= x) {
                    stop = true;
                    break;
                }
            }
        }
        if (stop) fittedCorners[j] = VLPoint_<double>(xOf(x, nullptr), yOf(x, nullptr) + 0.5);
        const double fx = fittedCorners[j].x, fy = fittedCorners[j].y;
        if (!(fx >= 0 && fx < W && fy >= 0 && fy < H)) return false;
        gridCorners[j] = VLPoint_<int>(static_cast<int>(fx), static_cast<int>(fy));
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
