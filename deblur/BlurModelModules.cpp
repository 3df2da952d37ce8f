#include "deblur/BlurModelModules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

namespace {

// Modules modelled beyond each side of the symbol, so that the pixels near its border are explained.
constexpr int kMargin = 3;
// The largest symbol the fit takes on (the work grows with the cube of the side).
constexpr int kMaxModules = 57;

// Pixels per axis times modules per axis: w[x * m + j] is the share of module j seen by pixel x.
struct AxisModel {
    int pixels = 0, modules = 0;
    std::vector<double> w;
    std::vector<double> wt;  // the same shares module-major: wt[j * pixels + x]
    std::vector<int> first, last;  // pixel support per module, [first, last)
    std::vector<int> from, to;     // modules seen per pixel, [from, to)
    // The lowest module whose support overlaps each module's: the Gram matrix and its Cholesky
    // factor are zero left of it.
    std::vector<int> low;
};

AxisModel BuildAxis(int pixels, int modules, double origin, double pitch, double sigma) {
    AxisModel a;
    a.pixels = pixels;
    a.modules = modules;
    a.w.assign(static_cast<size_t>(pixels) * modules, 0.0);
    a.first.assign(static_cast<size_t>(modules), pixels);
    a.last.assign(static_cast<size_t>(modules), 0);
    const double s = sigma * std::sqrt(2.0);
    // Beyond four widths of the blur a module's share is below 1e-4 of its area.
    const double reach = 4 * sigma;
    // erf at every module boundary over the pixels the two modules beside it reach: each boundary is
    // shared by two modules.
    std::vector<double> edge(static_cast<size_t>(modules + 1) * pixels, 0.0);
    auto span = [&](double lo, double hi, int& from, int& to) {
        from = std::max(0, static_cast<int>(std::floor(lo - reach)));
        to = std::min(pixels, static_cast<int>(std::ceil(hi + reach)) + 1);
    };
    for (int t = 0; t <= modules; ++t) {
        const double b = origin + (t - kMargin) * pitch;
        int from, to;
        span(b - pitch, b + pitch, from, to);
        double* e = &edge[static_cast<size_t>(t) * pixels];
        for (int x = from; x < to; ++x) e[x] = std::erf((x + 0.5 - b) / s);
    }
    for (int j = 0; j < modules; ++j) {
        const double lo = origin + (j - kMargin) * pitch, hi = lo + pitch;
        int from, to;
        span(lo, hi, from, to);
        const double* e0 = &edge[static_cast<size_t>(j) * pixels];
        const double* e1 = e0 + pixels;
        for (int x = from; x < to; ++x) {
            const double v = 0.5 * (e0[x] - e1[x]);
            if (v < 1e-6) continue;
            a.w[static_cast<size_t>(x) * modules + j] = v;
            a.first[static_cast<size_t>(j)] = std::min(a.first[static_cast<size_t>(j)], x);
            a.last[static_cast<size_t>(j)] = std::max(a.last[static_cast<size_t>(j)], x + 1);
        }
    }
    a.wt.assign(static_cast<size_t>(pixels) * modules, 0.0);
    for (int x = 0; x < pixels; ++x)
        for (int j = 0; j < modules; ++j) a.wt[static_cast<size_t>(j) * pixels + x] = a.w[static_cast<size_t>(x) * modules + j];
    a.from.assign(static_cast<size_t>(pixels), modules);
    a.to.assign(static_cast<size_t>(pixels), 0);
    for (int j = 0; j < modules; ++j)
        for (int x = a.first[static_cast<size_t>(j)]; x < a.last[static_cast<size_t>(j)]; ++x) {
            a.from[static_cast<size_t>(x)] = std::min(a.from[static_cast<size_t>(x)], j);
            a.to[static_cast<size_t>(x)] = std::max(a.to[static_cast<size_t>(x)], j + 1);
        }
    a.low.resize(static_cast<size_t>(modules));
    for (int j = 0; j < modules; ++j) {
        int low = j;
        for (int x = a.first[static_cast<size_t>(j)]; x < a.last[static_cast<size_t>(j)]; ++x)
            low = std::min(low, a.from[static_cast<size_t>(x)]);
        a.low[static_cast<size_t>(j)] = low;
    }
    return a;
}

// One source pixel's share of a pixel of the shrunk copy.
struct ShrinkTap {
    int out, in;
    double weight;
};

// Box shrinking by a factor k >= 1: pixel i of the copy averages the source span [i k, (i + 1) k).
std::vector<ShrinkTap> ShrinkTaps(int outputs, double k) {
    std::vector<ShrinkTap> taps;
    for (int i = 0; i < outputs; ++i) {
        const double a = i * k, b = (i + 1) * k;
        for (int x = static_cast<int>(std::floor(a)); x < b; ++x) {
            const double share = std::min(b, x + 1.0) - std::max(a, static_cast<double>(x));
            if (share > 1e-12) taps.push_back({i, x, share / k});
        }
    }
    return taps;
}

double ExplainedBy(const std::vector<double>& C, int rowsC, const AxisModel& a);
std::vector<double> Project(const std::vector<double>& P, int H, int W, const AxisModel& a, bool rows);

struct Fit {
    const std::vector<double>* P;
    int H, W;
    int m[2];  // modules modelled per axis, margins included
    double origin[2], pitch[2], sigma;
};

// Origin and pitch of one axis, the other axis fixed: each is moved by a step while that explains
// more of the image, then the step is halved. The energy is smooth and peaks once within half a
// module of the true phase, so climbing finds what a dense grid search finds at a fraction of its cost.
double SearchAxis(Fit& f, int axis, double originStep, double scaleStep, int levels, bool pitchToo) {
    const int L = axis == 0 ? f.W : f.H;
    const int other = 1 - axis;
    const AxisModel o = BuildAxis(other == 0 ? f.W : f.H, f.m[other], f.origin[other], f.pitch[other], f.sigma);
    const std::vector<double> C = Project(*f.P, f.H, f.W, o, axis == 0);
    if (C.empty()) return -1;
    const double start = f.origin[axis];
    double best = ExplainedBy(C, f.m[other], BuildAxis(L, f.m[axis], f.origin[axis], f.pitch[axis], f.sigma));
    auto tryGrid = [&](double origin, double pitch) {
        // The climb stays within half a module of where it started, as the phase is known that well.
        if (std::fabs(origin - start) > 0.5 * pitch) return false;
        const double e = ExplainedBy(C, f.m[other], BuildAxis(L, f.m[axis], origin, pitch, f.sigma));
        if (!(e > best)) return false;
        best = e;
        f.origin[axis] = origin;
        f.pitch[axis] = pitch;
        return true;
    };
    for (int level = 0; level < levels; ++level) {
        const double os = originStep / (1 << level), ps = scaleStep / (1 << level);
        for (int move = 0; move < 8; ++move) {
            const double o0 = f.origin[axis], p0 = f.pitch[axis];
            if (!tryGrid(o0 + os * p0, p0) && !tryGrid(o0 - os * p0, p0)) break;
        }
        // The pitch scaled about the symbol's middle, so both sides move together.
        for (int move = 0; pitchToo && move < 8; ++move) {
            const double o0 = f.origin[axis], p0 = f.pitch[axis];
            bool moved = false;
            for (const double d : {ps, -ps}) {
                const double p = p0 * (1.0 + d);
                if (tryGrid(o0 + (p0 - p) * (f.m[axis] - 2 * kMargin) / 2.0, p)) {
                    moved = true;
                    break;
                }
            }
            if (!moved) break;
        }
    }
    return best;
}

double ExplainedBoth(const Fit& f) {
    const AxisModel ay = BuildAxis(f.H, f.m[1], f.origin[1], f.pitch[1], f.sigma);
    const AxisModel ax = BuildAxis(f.W, f.m[0], f.origin[0], f.pitch[0], f.sigma);
    const std::vector<double> C = Project(*f.P, f.H, f.W, ay, true);
    return C.empty() ? -1 : ExplainedBy(C, f.m[1], ax);
}

// Cholesky factor (lower, in place) of an m x m symmetric positive definite matrix whose row j is
// zero left of column low[j]; the factor keeps that profile.
bool Cholesky(std::vector<double>& G, int m, const std::vector<int>& low) {
    for (int j = 0; j < m; ++j) {
        const int lj = low[static_cast<size_t>(j)];
        double d = G[static_cast<size_t>(j) * m + j];
        for (int t = lj; t < j; ++t) d -= G[static_cast<size_t>(j) * m + t] * G[static_cast<size_t>(j) * m + t];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        G[static_cast<size_t>(j) * m + j] = d;
        for (int i = j + 1; i < m; ++i) {
            const int li = low[static_cast<size_t>(i)];
            if (li > j) continue;
            double s = G[static_cast<size_t>(i) * m + j];
            for (int t = std::max(li, lj); t < j; ++t)
                s -= G[static_cast<size_t>(i) * m + t] * G[static_cast<size_t>(j) * m + t];
            G[static_cast<size_t>(i) * m + j] = s / d;
        }
    }
    return true;
}

// Solves G X = B for the k rows of B (each of length m) in place.
bool SolveGram(std::vector<double> G, int m, const std::vector<int>& low, std::vector<double>& B, int k) {
    if (!Cholesky(G, m, low)) return false;
    for (int r = 0; r < k; ++r) {
        double* b = &B[static_cast<size_t>(r) * m];
        for (int i = 0; i < m; ++i) {
            double s = b[i];
            for (int t = low[static_cast<size_t>(i)]; t < i; ++t) s -= G[static_cast<size_t>(i) * m + t] * b[t];
            b[i] = s / G[static_cast<size_t>(i) * m + i];
        }
        for (int i = m - 1; i >= 0; --i) {
            double s = b[i];
            for (int t = i + 1; t < m; ++t)
                if (low[static_cast<size_t>(t)] <= i) s -= G[static_cast<size_t>(t) * m + i] * b[t];
            b[i] = s / G[static_cast<size_t>(i) * m + i];
        }
    }
    return true;
}

std::vector<double> Gram(const AxisModel& a, double lambda) {
    const int m = a.modules;
    std::vector<double> G(static_cast<size_t>(m) * m, 0.0);
    for (int x = 0; x < a.pixels; ++x) {
        const double* w = &a.w[static_cast<size_t>(x) * m];
        const int from = a.from[static_cast<size_t>(x)], to = a.to[static_cast<size_t>(x)];
        for (int i = from; i < to; ++i)
            if (w[i] != 0.0)
                for (int j = from; j < to; ++j) G[static_cast<size_t>(i) * m + j] += w[i] * w[j];
    }
    for (int i = 0; i < m; ++i) G[static_cast<size_t>(i) * m + i] += lambda;
    return G;
}

// The energy of C (rows of length L, the image projected on the other axis) that the modules of
// axis a explain: |C W (W^T W)^-1/2|^2, from the Cholesky factor of the Gram matrix.
double ExplainedBy(const std::vector<double>& C, int rowsC, const AxisModel& a) {
    const int m = a.modules;
    std::vector<double> G = Gram(a, 1e-9);
    if (!Cholesky(G, m, a.low)) return -1;
    std::vector<double> e(static_cast<size_t>(m));
    double total = 0;
    for (int i = 0; i < rowsC; ++i) {
        const double* c = &C[static_cast<size_t>(i) * a.pixels];
        for (int j = 0; j < m; ++j) {
            const double* w = &a.wt[static_cast<size_t>(j) * a.pixels];
            double dot = 0;
            for (int x = a.first[static_cast<size_t>(j)]; x < a.last[static_cast<size_t>(j)]; ++x) dot += c[x] * w[x];
            e[static_cast<size_t>(j)] = dot;
        }
        for (int j = 0; j < m; ++j) {
            double v = e[static_cast<size_t>(j)];
            for (int t = a.low[static_cast<size_t>(j)]; t < j; ++t)
                v -= G[static_cast<size_t>(j) * m + t] * e[static_cast<size_t>(t)];
            e[static_cast<size_t>(j)] = v / G[static_cast<size_t>(j) * m + j];
            total += e[static_cast<size_t>(j)] * e[static_cast<size_t>(j)];
        }
    }
    return total;
}

// The image projected on the orthonormal basis of one axis's modules: Q = W L^-T with L the
// Cholesky factor of W^T W, so Q^T P = L^-1 W^T P, which stays banded until the last step. rows:
// the axis is y and the result has rows of length W; else it is x and the rows have length H.
// Empty when the factor fails.
std::vector<double> Project(const std::vector<double>& P, int H, int W, const AxisModel& a, bool rows) {
    const int m = a.modules, L = rows ? W : H;
    std::vector<double> G = Gram(a, 1e-9);
    if (!Cholesky(G, m, a.low)) return {};
    std::vector<double> C(static_cast<size_t>(m) * L, 0.0);
    for (int j = 0; j < m; ++j) {
        double* c = &C[static_cast<size_t>(j) * L];
        const double* w = &a.wt[static_cast<size_t>(j) * a.pixels];
        for (int k = a.first[static_cast<size_t>(j)]; k < a.last[static_cast<size_t>(j)]; ++k) {
            if (rows) {
                const double* p = &P[static_cast<size_t>(k) * W];
                for (int x = 0; x < W; ++x) c[x] += w[k] * p[x];
            } else {
                for (int y = 0; y < H; ++y) c[y] += w[k] * P[static_cast<size_t>(y) * W + k];
            }
        }
    }
    for (int j = 0; j < m; ++j) {
        double* c = &C[static_cast<size_t>(j) * L];
        for (int t = a.low[static_cast<size_t>(j)]; t < j; ++t) {
            const double g = G[static_cast<size_t>(j) * m + t];
            const double* u = &C[static_cast<size_t>(t) * L];
            for (int x = 0; x < L; ++x) c[x] -= g * u[x];
        }
        const double d = G[static_cast<size_t>(j) * m + j];
        for (int x = 0; x < L; ++x) c[x] /= d;
    }
    return C;
}

// Module greys (less the image mean) by regularised least squares: M = Gy^-1 Wy^T P Wx Gx^-1, m x m
// my x mx row-major (row = y module).
bool ModuleGreys(const std::vector<double>& P, const AxisModel& ax, const AxisModel& ay, double lambda,
                 std::vector<double>& M) {
    const int W = ax.pixels, H = ay.pixels, mx = ax.modules, my = ay.modules;
    std::vector<double> PW(static_cast<size_t>(H) * mx, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = P[static_cast<size_t>(y) * W + x];
            const double* w = &ax.w[static_cast<size_t>(x) * mx];
            double* out = &PW[static_cast<size_t>(y) * mx];
            for (int j = ax.from[static_cast<size_t>(x)]; j < ax.to[static_cast<size_t>(x)]; ++j) out[j] += v * w[j];
        }
    std::vector<double> T(static_cast<size_t>(my) * mx, 0.0);
    for (int y = 0; y < H; ++y) {
        const double* w = &ay.w[static_cast<size_t>(y) * my];
        const double* pw = &PW[static_cast<size_t>(y) * mx];
        for (int i = ay.from[static_cast<size_t>(y)]; i < ay.to[static_cast<size_t>(y)]; ++i)
            if (w[i] != 0.0)
                for (int j = 0; j < mx; ++j) T[static_cast<size_t>(i) * mx + j] += w[i] * pw[j];
    }
    if (!SolveGram(Gram(ax, lambda), mx, ax.low, T, my)) return false;
    std::vector<double> Tt(static_cast<size_t>(mx) * my);
    for (int i = 0; i < my; ++i)
        for (int j = 0; j < mx; ++j) Tt[static_cast<size_t>(j) * my + i] = T[static_cast<size_t>(i) * mx + j];
    if (!SolveGram(Gram(ay, lambda), my, ay.low, Tt, mx)) return false;
    M.assign(static_cast<size_t>(my) * mx, 0.0);
    for (int i = 0; i < my; ++i)
        for (int j = 0; j < mx; ++j) M[static_cast<size_t>(i) * mx + j] = Tt[static_cast<size_t>(j) * my + i];
    return true;
}

// Colours (1 light) starting from the thresholded greys, each module flipped while that lowers the
// squared error of the two-level model; returns that error, negative when the model does not fit.
double FlipToBinaryModel(const std::vector<double>& P, const AxisModel& ax, const AxisModel& ay,
                         const std::vector<uint8_t>& locked, std::vector<uint8_t>& B) {
    const int W = ax.pixels, H = ay.pixels, mx = ax.modules, my = ay.modules;
    std::vector<double> sx(static_cast<size_t>(W), 0.0), sy(static_cast<size_t>(H), 0.0);
    for (int x = 0; x < W; ++x)
        for (int j = 0; j < mx; ++j) sx[static_cast<size_t>(x)] += ax.w[static_cast<size_t>(x) * mx + j];
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < my; ++i) sy[static_cast<size_t>(y)] += ay.w[static_cast<size_t>(y) * my + i];
    // Per module, the modules whose pixel support overlaps its own, [first, second).
    auto overlapping = [](const AxisModel& a) {
        const int m = a.modules;
        std::vector<std::pair<int, int>> near(static_cast<size_t>(m), {0, 0});
        for (int j = 0; j < m; ++j) {
            int u = 0;
            while (u < m && a.last[static_cast<size_t>(u)] <= a.first[static_cast<size_t>(j)]) ++u;
            int v = u;
            while (v < m && a.first[static_cast<size_t>(v)] < a.last[static_cast<size_t>(j)]) ++v;
            near[static_cast<size_t>(j)] = {u, std::max(v, j + 1)};
        }
        return near;
    };
    const std::vector<std::pair<int, int>> nearX = overlapping(ax), nearY = overlapping(ay);
    std::vector<double> R(static_cast<size_t>(H) * W), S(static_cast<size_t>(H) * W);
    double error = -1;
    for (int outer = 0; outer < 2; ++outer) {
        // S = Wy B Wx^T; then the dark level and the light-dark step by least squares.
        std::vector<double> BW(static_cast<size_t>(my) * W, 0.0);
        for (int i = 0; i < my; ++i)
            for (int j = 0; j < mx; ++j)
                if (B[static_cast<size_t>(i) * mx + j])
                    for (int x = ax.first[static_cast<size_t>(j)]; x < ax.last[static_cast<size_t>(j)]; ++x)
                        BW[static_cast<size_t>(i) * W + x] += ax.wt[static_cast<size_t>(j) * W + x];
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double v = 0;
                for (int i = ay.from[static_cast<size_t>(y)]; i < ay.to[static_cast<size_t>(y)]; ++i) {
                    const double w = ay.w[static_cast<size_t>(y) * my + i];
                    if (w != 0.0) v += w * BW[static_cast<size_t>(i) * W + x];
                }
                S[static_cast<size_t>(y) * W + x] = v;
                const double o = sy[static_cast<size_t>(y)] * sx[static_cast<size_t>(x)];
                const double p = P[static_cast<size_t>(y) * W + x];
                a11 += o * o;
                a12 += o * v;
                a22 += v * v;
                b1 += o * p;
                b2 += v * p;
            }
        const double det = a11 * a22 - a12 * a12;
        if (!(std::fabs(det) > 1e-9)) return -1;
        const double level = (b1 * a22 - b2 * a12) / det, step = (a11 * b2 - a12 * b1) / det;
        if (!(step > 0)) return -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                R[static_cast<size_t>(y) * W + x] = P[static_cast<size_t>(y) * W + x] -
                                                    level * sy[static_cast<size_t>(y)] * sx[static_cast<size_t>(x)] -
                                                    step * S[static_cast<size_t>(y) * W + x];
        // Only a module whose support a flip has touched since it was last weighed can change its mind.
        std::vector<uint8_t> stale(static_cast<size_t>(my) * mx, 1);
        for (int sweep = 0; sweep < 15; ++sweep) {
            int flips = 0;
            for (int i = 0; i < my; ++i)
                for (int j = 0; j < mx; ++j) {
                    if (locked[static_cast<size_t>(i) * mx + j] || !stale[static_cast<size_t>(i) * mx + j]) continue;
                    stale[static_cast<size_t>(i) * mx + j] = 0;
                    const int y0 = ay.first[static_cast<size_t>(i)], y1 = ay.last[static_cast<size_t>(i)];
                    const int x0 = ax.first[static_cast<size_t>(j)], x1 = ax.last[static_cast<size_t>(j)];
                    double dotR = 0, wy2 = 0, wx2 = 0;
                    const double* wx = &ax.wt[static_cast<size_t>(j) * W];
                    for (int x = x0; x < x1; ++x) wx2 += wx[x] * wx[x];
                    for (int y = y0; y < y1; ++y) {
                        const double wy = ay.w[static_cast<size_t>(y) * my + i];
                        wy2 += wy * wy;
                        const double* r = &R[static_cast<size_t>(y) * W];
                        double row = 0;
                        for (int x = x0; x < x1; ++x) row += wx[x] * r[x];
                        dotR += wy * row;
                    }
                    const double d = B[static_cast<size_t>(i) * mx + j] ? -1.0 : 1.0;
                    const double change = -2.0 * d * step * dotR + step * step * wy2 * wx2;
                    if (change >= -1e-9) continue;
                    B[static_cast<size_t>(i) * mx + j] ^= 1;
                    ++flips;
                    for (int u = nearY[static_cast<size_t>(i)].first; u < nearY[static_cast<size_t>(i)].second; ++u)
                        for (int v = nearX[static_cast<size_t>(j)].first; v < nearX[static_cast<size_t>(j)].second; ++v)
                            stale[static_cast<size_t>(u) * mx + v] = 1;
                    for (int y = y0; y < y1; ++y) {
                        const double wy = d * step * ay.w[static_cast<size_t>(y) * my + i];
                        double* r = &R[static_cast<size_t>(y) * W];
                        for (int x = x0; x < x1; ++x) r[x] -= wy * wx[x];
                    }
                }
            if (flips == 0) break;
        }
        error = 0;
        for (const double r : R) error += r * r;
    }
    return error;
}

// The colours of the rows x columns modules on the fitted grid (1 light). The flipping ends in a local
// minimum that depends on where it starts, so it starts from greys of three regularisations and
// keeps the colouring that explains the pixels best.
bool DecideOnGrid(const std::vector<double>& P, const std::vector<double>& centred, int H, int W, int rows,
                  int columns, const std::vector<int8_t>& fixed, const Fit& f, std::vector<uint8_t>& colours) {
    const int mx = columns + 2 * kMargin, my = rows + 2 * kMargin;
    const AxisModel ax = BuildAxis(W, mx, f.origin[0], f.pitch[0], f.sigma);
    const AxisModel ay = BuildAxis(H, my, f.origin[1], f.pitch[1], f.sigma);
    const double p = (f.pitch[0] + f.pitch[1]) / 2;
    std::vector<uint8_t> locked(static_cast<size_t>(my) * mx, 0), best;
    std::vector<std::vector<uint8_t>> starts;
    double bestError = -1;
    for (const double lambda : {1e-3, 1e-4, 1e-2}) {
        std::vector<double> M;
        if (!ModuleGreys(centred, ax, ay, lambda * p, M)) continue;
        double sumLight = 0, sumDark = 0;
        int nLight = 0, nDark = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int8_t v = fixed[static_cast<size_t>(r) * columns + c];
                const double g = M[static_cast<size_t>(r + kMargin) * mx + c + kMargin];
                if (v == 1) sumLight += g, ++nLight;
                if (v == 0) sumDark += g, ++nDark;
            }
        if (nLight == 0 || nDark == 0 || !(sumLight / nLight > sumDark / nDark)) continue;
        const double threshold = (sumLight / nLight + sumDark / nDark) / 2;
        std::vector<uint8_t> B(static_cast<size_t>(my) * mx);
        for (int i = 0; i < my; ++i)
            for (int j = 0; j < mx; ++j) {
                const size_t at = static_cast<size_t>(i) * mx + j;
                B[at] = M[at] > threshold ? 1 : 0;
                const int r = i - kMargin, c = j - kMargin;
                if (r >= 0 && c >= 0 && r < rows && c < columns && fixed[static_cast<size_t>(r) * columns + c] >= 0) {
                    B[at] = static_cast<uint8_t>(fixed[static_cast<size_t>(r) * columns + c]);
                    locked[at] = 1;
                }
            }
        // The flipping is deterministic: a start already taken ends where it ended.
        if (std::find(starts.begin(), starts.end(), B) != starts.end()) continue;
        starts.push_back(B);
        const double error = FlipToBinaryModel(P, ax, ay, locked, B);
        if (error >= 0 && (bestError < 0 || error < bestError)) {
            bestError = error;
            best = B;
        }
    }
    if (bestError < 0) return false;
    colours = best;
    return true;
}

// Keeps the origin within half a module of where it started.
double ClampPhase(double origin, double start, double pitch) {
    while (origin - start > 0.5 * pitch) origin -= pitch;
    while (start - origin > 0.5 * pitch) origin += pitch;
    return origin;
}

// The fitted grid back in the caller's pixels.
bool StoreGrid(const Fit& f, double k, const int lo[2], BlurGrid& grid) {
    for (int a = 0; a < 2; ++a) {
        grid.origin[a] = static_cast<float>(f.origin[a] * k + lo[a]);
        grid.pitch[a] = static_cast<float>(f.pitch[a] * k);
    }
    grid.sigma = static_cast<float>(f.sigma * k);
    return true;
}

void MarkFinder(std::vector<int8_t>& f, int n, int r0, int c0) {
    for (int r = -1; r <= 7; ++r)
        for (int c = -1; c <= 7; ++c) {
            const int rr = r0 + r, cc = c0 + c;
            if (rr < 0 || cc < 0 || rr >= n || cc >= n) continue;
            const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
            f[static_cast<size_t>(rr) * n + cc] = (ring == 2 || ring == 4) ? 1 : 0;
        }
}

// Mean grey across the profile at (x, y): five nearest pixels spread over a module perpendicular to
// it. NaN off the image, where clamped pixels would repeat the border and fake a flat ring.
double ProfileSample(const VLMatrix& grey, double x, double y, double dx, double dy) {
    if (!(x >= 0 && y >= 0 && x < grey.Cols() && y < grey.Rows())) return std::nan("");
    int sum = 0;
    for (int k = -2; k <= 2; ++k) {
        const int px = std::min(std::max(static_cast<int>(std::floor(x + 0.25 * k * dx)), 0), grey.Cols() - 1);
        const int py = std::min(std::max(static_cast<int>(std::floor(y + 0.25 * k * dy)), 0), grey.Rows() - 1);
        sum += grey.Ptr<uint8_t>(py)[px];
    }
    return sum / 5.0;
}

}  // namespace

float FinderRingContrast(const VLMatrix& grey, const VLPoint_<int> quad[4]) {
    if (grey.IsEmpty()) return -1.0f;
    const VLPoint_<int>&TR = quad[0], &TL = quad[1], &BL = quad[2], &BR = quad[3];
    const double cx = (TR.x + TL.x + BL.x + BR.x) / 4.0, cy = (TR.y + TL.y + BL.y + BR.y) / 4.0;
    const double mx = (TR.x - TL.x + BR.x - BL.x) / 14.0, my = (BL.y - TL.y + BR.y - TR.y) / 14.0;
    if (!(mx >= 1.0 && my >= 1.0)) return -1.0f;
    // Quarter-module steps from -5.5 to 5.5 modules: the finder, its light border and the quiet zone.
    constexpr int kSteps = 45;
    std::vector<double> sides;
    bool sharp = false;
    for (int axis = 0; axis < 2; ++axis) {
        double v[kSteps];
        for (int i = 0; i < kSteps; ++i) {
            const double t = -5.5 + 0.25 * i;
            v[i] = axis == 0 ? ProfileSample(grey, cx + t * mx, cy, 0.0, my) : ProfileSample(grey, cx, cy + t * my, mx, 0.0);
        }
        // NaN when any sample of the span lies off the image.
        auto extreme = [&](double from, double to, bool highest) {
            double e = highest ? -1.0 : 1e9;
            for (int i = 0; i < kSteps; ++i) {
                const double t = -5.5 + 0.25 * i;
                if (t < from - 1e-9 || t > to + 1e-9) continue;
                if (std::isnan(v[i])) return std::nan("");
                e = highest ? std::max(e, v[i]) : std::min(e, v[i]);
            }
            return e;
        };
        double light = -1.0;
        for (int i = 0; i < kSteps; ++i)
            if (!std::isnan(v[i])) light = std::max(light, v[i]);
        const double core = extreme(-0.75, 0.75, false), coreTop = extreme(-0.75, 0.75, true);
        const double range = light - core;
        if (!(range >= 16.0) || coreTop - core > 0.35 * range) return -1.0f;
        // An edge that climbs near half the contrast within a quarter module is sharper than a blur of
        // 0.2 module leaves, wherever the quad put the rings.
        for (int i = 1; i < kSteps; ++i)
            if (std::fabs(v[i] - v[i - 1]) >= 0.45 * range) sharp = true;
        for (const double side : {-1.0, 1.0}) {
            const double ring = (side < 0 ? extreme(-2.5, -1.5, true) - extreme(-3.5, -2.5, false)
                                          : extreme(1.5, 2.5, true) - extreme(2.5, 3.5, false)) / range;
            if (!std::isnan(ring)) sides.push_back(ring);
        }
    }
    // Two sides at least, so that no single side decides.
    if (sharp) return 1.0f;
    const size_t measured = sides.size();
    if (measured < 2) return -1.0f;
    std::sort(sides.begin(), sides.end());
    return static_cast<float>((sides[(measured - 1) / 2] + sides[measured / 2]) / 2);
}

std::vector<int8_t> QRFixedModules(int n) {
    std::vector<int8_t> f(static_cast<size_t>(n) * n, -1);
    if (n < 21) return f;
    MarkFinder(f, n, 0, 0);
    MarkFinder(f, n, 0, n - 7);
    MarkFinder(f, n, n - 7, 0);
    for (int k = 8; k < n - 8; ++k) {
        f[static_cast<size_t>(6) * n + k] = static_cast<int8_t>(k & 1);
        f[static_cast<size_t>(k) * n + 6] = static_cast<int8_t>(k & 1);
    }
    return f;
}

std::vector<int8_t> MicroQRFixedModules(int n) {
    std::vector<int8_t> f(static_cast<size_t>(n) * n, -1);
    if (n < 11) return f;
    MarkFinder(f, n, 0, 0);
    for (int k = 8; k < n; ++k) {
        f[static_cast<size_t>(k)] = static_cast<int8_t>(k & 1);
        f[static_cast<size_t>(k) * n] = static_cast<int8_t>(k & 1);
    }
    return f;
}

std::vector<int8_t> DataMatrixFixedModules(int rows, int columns, int regionRows, int regionColumns) {
    std::vector<int8_t> f(static_cast<size_t>(std::max(rows, 0)) * std::max(columns, 0), -1);
    const int h = regionRows + 2, w = regionColumns + 2;
    if (regionRows < 1 || regionColumns < 1 || rows % h != 0 || columns % w != 0) return f;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int y = r % h, x = c % w;
            int8_t v = -1;
            if (x == 0 || y == h - 1)
                v = 0;
            else if (y == 0)
                v = static_cast<int8_t>(x & 1);
            else if (x == w - 1)
                v = static_cast<int8_t>(1 - (y & 1));
            f[static_cast<size_t>(r) * columns + c] = v;
        }
    return f;
}

std::vector<int8_t> AztecFixedModules(int n, bool fullRange) {
    std::vector<int8_t> f(static_cast<size_t>(std::max(n, 0)) * std::max(n, 0), -1);
    const int rings = fullRange ? 6 : 4, e = n / 2;
    if (n < 2 * rings + 1 || n % 2 == 0) return f;
    for (int r = e - rings; r <= e + rings; ++r)
        for (int c = e - rings; c <= e + rings; ++c)
            f[static_cast<size_t>(r) * n + c] = static_cast<int8_t>(std::max(std::abs(r - e), std::abs(c - e)) & 1);
    if (!fullRange) return f;
    for (int line = e % 16; line < n; line += 16)
        for (int j = 0; j < n; ++j) {
            const int8_t v = static_cast<int8_t>(std::abs(j - e) & 1);
            f[static_cast<size_t>(line) * n + j] = v;
            f[static_cast<size_t>(j) * n + line] = v;
        }
    return f;
}

std::vector<int8_t> TurnedModules(const std::vector<int8_t>& states, int rows, int columns, int quarters) {
    if (rows < 0 || columns < 0 || states.size() != static_cast<size_t>(rows) * columns) return {};
    std::vector<int8_t> in(states);
    for (int q = 0; q < (quarters & 3); ++q) {
        // One clockwise turn: row i of the result is column i read upwards.
        std::vector<int8_t> out(in.size());
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j)
                out[static_cast<size_t>(i) * rows + j] = in[static_cast<size_t>(rows - 1 - j) * columns + i];
        in.swap(out);
        std::swap(rows, columns);
    }
    return in;
}

namespace {

// Bilinear grey; NaN off the image.
double GreyAt(const VLMatrix& grey, double x, double y) {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    if (!(x >= 0 && y >= 0 && x < grey.Cols() && y < grey.Rows())) return std::nan("");
    const double ax = fx - x0, ay = fy - y0;
    auto at = [&](int px, int py) {
        px = std::min(std::max(px, 0), grey.Cols() - 1);
        py = std::min(std::max(py, 0), grey.Rows() - 1);
        return static_cast<double>(grey.Ptr<uint8_t>(py)[px]);
    };
    return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) + ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1));
}

// Samples along side s of the box (0 left, 1 top, 2 right, 3 bottom) from module `from` to `to` of the
// side in `step` modules, `inside` modules inward from it (negative: outside).
std::vector<double> SideSamples(const VLMatrix& grey, const float box[4], int rows, int columns, int s, double inside,
                                double from, double to, double step) {
    const double py = (box[1] - box[0]) / rows, px = (box[3] - box[2]) / columns;
    std::vector<double> v;
    for (double t = from; t <= to + 1e-9; t += step) {
        double x, y;
        if (s == 0 || s == 2) {
            x = s == 0 ? box[2] + inside * px : box[3] - inside * px;
            y = box[0] + t * py;
        } else {
            x = box[2] + t * px;
            y = s == 1 ? box[0] + inside * py : box[1] - inside * py;
        }
        v.push_back(GreyAt(grey, x, y));
    }
    return v;
}

int SideLength(int s, int rows, int columns) { return s == 0 || s == 2 ? rows : columns; }

// The solid sides meeting at a corner (0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right).
void SolidSides(int corner, int sides[2]) {
    static const int kSides[4][2] = {{0, 3}, {0, 1}, {1, 2}, {2, 3}};
    sides[0] = kSides[corner & 3][0];
    sides[1] = kSides[corner & 3][1];
}

double MedianOf(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty()) return std::nan("");
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

bool BoxUsable(const VLMatrix& grey, const float box[4], int rows, int columns) {
    if (grey.IsEmpty() || rows < 2 || columns < 2) return false;
    if (!(box[1] - box[0] >= 2.0f * rows && box[3] - box[2] >= 2.0f * columns)) return false;
    return box[0] >= 0 && box[2] >= 0 && box[1] <= grey.Rows() && box[3] <= grey.Cols();
}

}  // namespace

float BullseyeRingContrast(const VLMatrix& grey, float x, float y, float m, int rings) {
    if (grey.IsEmpty() || grey.Mat().type() != CV_8UC1 || !(m >= 1.0f) || rings < 2) return -1.0f;
    int histogram[256] = {};
    for (int r = 0; r < grey.Rows(); ++r) {
        const uint8_t* row = grey.Ptr<uint8_t>(r);
        for (int c = 0; c < grey.Cols(); ++c) ++histogram[row[c]];
    }
    const int64_t tail = static_cast<int64_t>(grey.Rows()) * grey.Cols() / 50;
    int lo = 0, hi = 255;
    for (int64_t s = 0; lo < 255 && (s += histogram[lo]) <= tail;) ++lo;
    for (int64_t s = 0; hi > 0 && (s += histogram[hi]) <= tail;) --hi;
    const double range = hi - lo;
    if (!(range >= 16.0)) return -1.0f;
    std::vector<double> swings;
    for (int axis = 0; axis < 2; ++axis) {
        // A step of near half the range within a quarter module is sharper than a blur of 0.2 module
        // leaves, wherever the rings lie: the thresholds read such a symbol, or it is none.
        double previous = std::nan("");
        for (double t = -(rings + 0.5); t <= rings + 0.5 + 1e-9; t += 0.25) {
            const double px = axis == 0 ? x + t * m : x, py = axis == 0 ? y : y + t * m;
            const double v = axis == 0 ? ProfileSample(grey, px, py, 0.0, m) : ProfileSample(grey, px, py, m, 0.0);
            if (!std::isnan(v) && !std::isnan(previous) && std::fabs(v - previous) >= 0.45 * range) return 1.0f;
            previous = v;
        }
        for (const double side : {-1.0, 1.0}) {
            // Extremes of a ring across its width, in quarter modules.
            auto extreme = [&](int ring, bool highest) {
                double e = highest ? -1.0 : 1e9;
                for (double t = ring - 0.5; t <= ring + 0.5 + 1e-9; t += 0.25) {
                    const double px = axis == 0 ? x + side * t * m : x, py = axis == 0 ? y : y + side * t * m;
                    const double v = axis == 0 ? ProfileSample(grey, px, py, 0.0, m) : ProfileSample(grey, px, py, m, 0.0);
                    if (std::isnan(v)) return std::nan("");
                    e = highest ? std::max(e, v) : std::min(e, v);
                }
                return e;
            };
            double sum = 0;
            int n = 0;
            for (int ring = 1; ring + 1 <= rings; ring += 2) {
                const double swing = extreme(ring, true) - extreme(ring + 1, false);
                if (std::isnan(swing)) return -1.0f;
                sum += swing;
                ++n;
            }
            swings.push_back(sum / n / range);
        }
    }
    std::sort(swings.begin(), swings.end());
    return static_cast<float>(std::max(0.0, (swings[1] + swings[2]) / 2));
}

int DarkestCorner(const VLMatrix& grey, const float box[4], int rows, int columns, unsigned corners) {
    if (!BoxUsable(grey, box, rows, columns)) return -1;
    double mean[4];
    for (int s = 0; s < 4; ++s) {
        const int n = SideLength(s, rows, columns);
        const std::vector<double> v = SideSamples(grey, box, rows, columns, s, 0.5, 0.5, n - 0.5, 0.25);
        double sum = 0;
        for (const double x : v) sum += x;
        mean[s] = sum / static_cast<double>(v.size());
    }
    int best = -1;
    double darkest = 1e300;
    for (int corner = 0; corner < 4; ++corner) {
        if (!(corners >> corner & 1u)) continue;
        int sides[2];
        SolidSides(corner, sides);
        const double sum = mean[sides[0]] + mean[sides[1]];
        if (sum < darkest) {
            darkest = sum;
            best = corner;
        }
    }
    return best;
}

float ClockTrackContrast(const VLMatrix& grey, const float box[4], int rows, int columns, int corner) {
    if (!BoxUsable(grey, box, rows, columns) || corner < 0 || corner > 3) return -1.0f;
    int solid[2];
    SolidSides(corner, solid);
    std::vector<double> dark, light;
    for (const int s : solid) {
        const int n = SideLength(s, rows, columns);
        const std::vector<double> d = SideSamples(grey, box, rows, columns, s, 0.5, 1.0, n - 1.0, 0.5);
        const std::vector<double> l = SideSamples(grey, box, rows, columns, s, -1.5, 1.0, n - 1.0, 0.5);
        dark.insert(dark.end(), d.begin(), d.end());
        light.insert(light.end(), l.begin(), l.end());
    }
    // The light beyond the solid sides: a symbol flush with the image border shows none.
    const size_t seen = static_cast<size_t>(std::count_if(light.begin(), light.end(), [](double x) { return !std::isnan(x); }));
    if (2 * seen < light.size()) return -1.0f;
    const double darkLevel = MedianOf(dark), lightLevel = MedianOf(light);
    const double contrast = lightLevel - darkLevel;
    if (!(contrast >= 16.0)) return -1.0f;
    // Blur leaves a solid side a uniform dark band and the quiet zone a uniform light one; clutter that
    // happens to be darker along two sides of a box breaks both somewhere along their length.
    auto strays = [](const std::vector<double>& v, double level, double limit) {
        size_t n = 0, bad = 0;
        for (const double x : v)
            if (!std::isnan(x)) {
                ++n;
                if (std::fabs(x - level) > limit) ++bad;
            }
        return n ? static_cast<double>(bad) / static_cast<double>(n) : 1.0;
    };
    if (strays(dark, darkLevel, 0.35 * contrast) > 0.1 || strays(light, lightLevel, 0.35 * contrast) > 0.1)
        return -1.0f;
    // The grey range over every two modules of a clock track: a sharp track swings the full contrast
    // wherever the window falls; the blur flattens the one-module alternation first.
    double best = -1.0;
    for (int s = 0; s < 4; ++s) {
        if (s == solid[0] || s == solid[1]) continue;
        const int n = SideLength(s, rows, columns);
        const std::vector<double> v = SideSamples(grey, box, rows, columns, s, 0.5, 0.5, n - 0.5, 0.25);
        std::vector<double> ranges;
        for (size_t i = 0; i + 8 < v.size(); ++i) {
            const auto w = std::minmax_element(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(i) + 9);
            ranges.push_back(*w.second - *w.first);
        }
        const double r = MedianOf(ranges);
        if (!std::isnan(r)) best = std::max(best, r / contrast);
    }
    return static_cast<float>(best);
}

bool DecideModulesByBlurModel(const VLMatrix& grey, int rows, int columns, const std::vector<int8_t>& fixed,
                              BlurGrid& grid, std::vector<uint8_t>& dark) {
    if (rows < 1 || columns < 1 || rows > kMaxModules || columns > kMaxModules ||
        fixed.size() != static_cast<size_t>(rows) * columns || grey.IsEmpty())
        return false;
    if (!(grid.pitch[0] >= 1.0f && grid.pitch[1] >= 1.0f) || !std::isfinite(grid.origin[0]) ||
        !std::isfinite(grid.origin[1]))
        return false;
    // Fit on a copy reduced to 3 pixels a module: the blur leaves nothing finer to see, and the work
    // grows with the square of the pixels a module.
    const double k = std::max(1.0, std::min(grid.pitch[0], grid.pitch[1]) / 3.0);
    int lo[2], hi[2];
    for (int a = 0; a < 2; ++a) {
        const int extent = a == 0 ? grey.Cols() : grey.Rows();
        const int n = a == 0 ? columns : rows;
        const double start = grid.origin[a] - 2.0 * grid.pitch[a];
        const double end = grid.origin[a] + (n + 2.0) * grid.pitch[a];
        if (grid.origin[a] < 0 || grid.origin[a] + n * grid.pitch[a] > extent) return false;
        lo[a] = std::max(0, static_cast<int>(std::floor(start)));
        hi[a] = std::min(extent, static_cast<int>(std::ceil(end)));
    }
    const int W = static_cast<int>((hi[0] - lo[0]) / k), H = static_cast<int>((hi[1] - lo[1]) / k);
    const int mx = columns + 2 * kMargin, my = rows + 2 * kMargin;
    if (W < mx || H < my) return false;
    const std::vector<ShrinkTap> tx = ShrinkTaps(W, k), ty = ShrinkTaps(H, k);
    const int sourceRows = hi[1] - lo[1];
    std::vector<double> rowsShrunk(static_cast<size_t>(sourceRows) * W, 0.0);
    for (int y = 0; y < sourceRows; ++y) {
        const uint8_t* row = grey.Ptr<uint8_t>(lo[1] + y) + lo[0];
        for (const ShrinkTap& t : tx) rowsShrunk[static_cast<size_t>(y) * W + t.out] += t.weight * row[t.in];
    }
    std::vector<double> P(static_cast<size_t>(H) * W, 0.0);
    for (const ShrinkTap& t : ty) {
        const double* in = &rowsShrunk[static_cast<size_t>(t.in) * W];
        double* out = &P[static_cast<size_t>(t.out) * W];
        for (int x = 0; x < W; ++x) out[x] += t.weight * in[x];
    }
    double mean = 0;
    for (const double v : P) mean += v;
    mean /= static_cast<double>(H) * W;
    std::vector<double> centred(P);
    for (double& v : centred) v -= mean;

    Fit f{&centred, H, W, {mx, my}, {0, 0}, {0, 0}, 0};
    for (int a = 0; a < 2; ++a) {
        f.origin[a] = (grid.origin[a] - lo[a]) / k;
        f.pitch[a] = static_cast<double>(grid.pitch[a]) / k;
    }
    const double start[2] = {f.origin[0], f.origin[1]};
    const double p = (f.pitch[0] + f.pitch[1]) / 2;
    // The grid first under a middling blur, then the blur width, then the grid again finely.
    f.sigma = 0.7 * p;
    for (int a = 0; a < 2; ++a) SearchAxis(f, a, 0.2, 0.02, 3, true);
    // Each axis was first fitted against a rough grid of the other.
    for (int a = 0; a < 2; ++a) SearchAxis(f, a, 0.05, 0.0, 1, false);
    // The blur width, climbing in steps of a tenth then a twentieth of a module within 0.4-1.1.
    double scale = 0.7, best = ExplainedBoth(f);
    for (const double step : {0.1, 0.05})
        for (int move = 0; move < 8; ++move) {
            bool moved = false;
            for (const double d : {step, -step}) {
                const double s = scale + d;
                if (s < 0.4 - 1e-9 || s > 1.1 + 1e-9) continue;
                f.sigma = s * p;
                const double e = ExplainedBoth(f);
                if (e > best) {
                    best = e;
                    scale = s;
                    moved = true;
                    break;
                }
            }
            if (!moved) break;
        }
    f.sigma = scale * p;
    for (int a = 0; a < 2; ++a) SearchAxis(f, a, 0.025, 0.0025, 1, true);

    for (int a = 0; a < 2; ++a) f.origin[a] = ClampPhase(f.origin[a], start[a], f.pitch[a]);

    const AxisModel ax = BuildAxis(W, mx, f.origin[0], f.pitch[0], f.sigma);
    const AxisModel ay = BuildAxis(H, my, f.origin[1], f.pitch[1], f.sigma);
    // The fit settles the grid's phase, not which module is the first: the fixed patterns decide that.
    std::vector<double> M;
    if (!ModuleGreys(centred, ax, ay, 1e-3 * p, M)) return false;
    int shift[2] = {0, 0};
    double bestAgreement = -1e300;
    for (int sy = -1; sy <= 1; ++sy)
        for (int sx = -1; sx <= 1; ++sx) {
            double agreement = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const int8_t v = fixed[static_cast<size_t>(r) * columns + c];
                    if (v < 0) continue;
                    const double g = M[static_cast<size_t>(r + kMargin + sy) * mx + c + kMargin + sx];
                    agreement += v ? g : -g;
                }
            if (agreement > bestAgreement) {
                bestAgreement = agreement;
                shift[0] = sx;
                shift[1] = sy;
            }
        }
    for (int a = 0; a < 2; ++a) f.origin[a] += shift[a] * f.pitch[a];
    std::vector<uint8_t> colours;
    if (!DecideOnGrid(P, centred, H, W, rows, columns, fixed, f, colours)) return false;
    dark.assign(static_cast<size_t>(rows) * columns, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            dark[static_cast<size_t>(r) * columns + c] =
                colours[static_cast<size_t>(r + kMargin) * mx + c + kMargin] ? 0 : 1;
    return StoreGrid(f, k, lo, grid);
}

}  // namespace qtx
}  // namespace velorin
