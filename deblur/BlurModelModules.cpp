#include "deblur/BlurModelModules.h"

#include <algorithm>
#include <cmath>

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
    std::vector<int> first, last;  // pixel support per module, [first, last)
};

AxisModel BuildAxis(int pixels, int modules, double origin, double pitch, double sigma) {
    AxisModel a;
    a.pixels = pixels;
    a.modules = modules;
    a.w.assign(static_cast<size_t>(pixels) * modules, 0.0);
    a.first.assign(static_cast<size_t>(modules), pixels);
    a.last.assign(static_cast<size_t>(modules), 0);
    const double s = sigma * std::sqrt(2.0);
    for (int j = 0; j < modules; ++j) {
        const double lo = origin + (j - kMargin) * pitch, hi = lo + pitch;
        const int from = std::max(0, static_cast<int>(std::floor(lo - 6 * sigma)));
        const int to = std::min(pixels, static_cast<int>(std::ceil(hi + 6 * sigma)) + 1);
        for (int x = from; x < to; ++x) {
            const double c = x + 0.5;
            const double v = 0.5 * (std::erf((c - lo) / s) - std::erf((c - hi) / s));
            if (v < 1e-6) continue;
            a.w[static_cast<size_t>(x) * modules + j] = v;
            a.first[static_cast<size_t>(j)] = std::min(a.first[static_cast<size_t>(j)], x);
            a.last[static_cast<size_t>(j)] = std::max(a.last[static_cast<size_t>(j)], x + 1);
        }
    }
    return a;
}

// Orthonormal basis of the module columns (Gram-Schmidt), as rows of length pixels.
std::vector<double> Orthonormal(const AxisModel& a) {
    const int L = a.pixels, m = a.modules;
    std::vector<double> q(static_cast<size_t>(m) * L, 0.0);
    for (int j = 0; j < m; ++j) {
        double* v = &q[static_cast<size_t>(j) * L];
        for (int x = 0; x < L; ++x) v[x] = a.w[static_cast<size_t>(x) * m + j];
        for (int i = 0; i < j; ++i) {
            const double* u = &q[static_cast<size_t>(i) * L];
            double dot = 0;
            for (int x = 0; x < L; ++x) dot += u[x] * v[x];
            for (int x = 0; x < L; ++x) v[x] -= dot * u[x];
        }
        double norm = 0;
        for (int x = 0; x < L; ++x) norm += v[x] * v[x];
        norm = std::sqrt(norm);
        if (norm < 1e-9) {
            std::fill(v, v + L, 0.0);
            continue;
        }
        for (int x = 0; x < L; ++x) v[x] /= norm;
    }
    return q;
}

// The image (H x W, row-major) projected on a y basis: rows of length W.
std::vector<double> ProjectRows(const std::vector<double>& P, int H, int W, const std::vector<double>& Qy, int my) {
    std::vector<double> C(static_cast<size_t>(my) * W, 0.0);
    for (int i = 0; i < my; ++i) {
        double* c = &C[static_cast<size_t>(i) * W];
        const double* q = &Qy[static_cast<size_t>(i) * H];
        for (int y = 0; y < H; ++y) {
            if (q[y] == 0.0) continue;
            const double* p = &P[static_cast<size_t>(y) * W];
            for (int x = 0; x < W; ++x) c[x] += q[y] * p[x];
        }
    }
    return C;
}

// The image projected on an x basis, transposed: rows of length H.
std::vector<double> ProjectColumns(const std::vector<double>& P, int H, int W, const std::vector<double>& Qx, int mx) {
    std::vector<double> C(static_cast<size_t>(mx) * H, 0.0);
    for (int j = 0; j < mx; ++j) {
        const double* q = &Qx[static_cast<size_t>(j) * W];
        double* c = &C[static_cast<size_t>(j) * H];
        for (int y = 0; y < H; ++y) {
            const double* p = &P[static_cast<size_t>(y) * W];
            double dot = 0;
            for (int x = 0; x < W; ++x) dot += q[x] * p[x];
            c[y] = dot;
        }
    }
    return C;
}

double ExplainedBy(const std::vector<double>& C, int rowsC, const AxisModel& a);

struct Fit {
    const std::vector<double>* P;
    int H, W, m;
    double origin[2], pitch[2], sigma;
};

// Origin and pitch of one axis by a grid search around the current values, the other axis fixed.
double SearchAxis(Fit& f, int axis, double originRange, double originStep, double scaleRange, double scaleStep) {
    const int L = axis == 0 ? f.W : f.H;
    const int other = 1 - axis;
    const AxisModel o = BuildAxis(other == 0 ? f.W : f.H, f.m, f.origin[other], f.pitch[other], f.sigma);
    const std::vector<double> Qo = Orthonormal(o);
    const std::vector<double> C = axis == 0 ? ProjectRows(*f.P, f.H, f.W, Qo, f.m)
                                            : ProjectColumns(*f.P, f.H, f.W, Qo, f.m);
    double best = -1;
    auto tryGrid = [&](double origin, double pitch) {
        const double e = ExplainedBy(C, f.m, BuildAxis(L, f.m, origin, pitch, f.sigma));
        if (e > best) {
            best = e;
            f.origin[axis] = origin;
            f.pitch[axis] = pitch;
        }
    };
    // Origin, then pitch (scaled about the symbol's middle, so both sides move together), then origin.
    for (int pass = 0; pass < 3; ++pass) {
        const double o0 = f.origin[axis], p0 = f.pitch[axis];
        if (pass != 1) {
            for (double d = -originRange; d <= originRange + 1e-9; d += originStep) tryGrid(o0 + d * p0, p0);
        } else {
            for (double d = -scaleRange; d <= scaleRange + 1e-9; d += scaleStep) {
                const double p = p0 * (1.0 + d);
                tryGrid(o0 + (p0 - p) * (f.m - 2 * kMargin) / 2.0, p);
            }
        }
    }
    return best;
}

double ExplainedBoth(const Fit& f) {
    const AxisModel ay = BuildAxis(f.H, f.m, f.origin[1], f.pitch[1], f.sigma);
    const AxisModel ax = BuildAxis(f.W, f.m, f.origin[0], f.pitch[0], f.sigma);
    const std::vector<double> C = ProjectRows(*f.P, f.H, f.W, Orthonormal(ay), f.m);
    return ExplainedBy(C, f.m, ax);
}

// Cholesky factor (lower, in place) of an m x m symmetric positive definite matrix.
bool Cholesky(std::vector<double>& G, int m) {
    for (int j = 0; j < m; ++j) {
        double d = G[static_cast<size_t>(j) * m + j];
        for (int t = 0; t < j; ++t) d -= G[static_cast<size_t>(j) * m + t] * G[static_cast<size_t>(j) * m + t];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        G[static_cast<size_t>(j) * m + j] = d;
        for (int i = j + 1; i < m; ++i) {
            double s = G[static_cast<size_t>(i) * m + j];
            for (int t = 0; t < j; ++t) s -= G[static_cast<size_t>(i) * m + t] * G[static_cast<size_t>(j) * m + t];
            G[static_cast<size_t>(i) * m + j] = s / d;
        }
    }
    return true;
}

// Solves G X = B for the k rows of B (each of length m) in place.
bool SolveGram(std::vector<double> G, int m, std::vector<double>& B, int k) {
    if (!Cholesky(G, m)) return false;
    for (int r = 0; r < k; ++r) {
        double* b = &B[static_cast<size_t>(r) * m];
        for (int i = 0; i < m; ++i) {
            double s = b[i];
            for (int t = 0; t < i; ++t) s -= G[static_cast<size_t>(i) * m + t] * b[t];
            b[i] = s / G[static_cast<size_t>(i) * m + i];
        }
        for (int i = m - 1; i >= 0; --i) {
            double s = b[i];
            for (int t = i + 1; t < m; ++t) s -= G[static_cast<size_t>(t) * m + i] * b[t];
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
        for (int i = 0; i < m; ++i)
            if (w[i] != 0.0)
                for (int j = 0; j < m; ++j) G[static_cast<size_t>(i) * m + j] += w[i] * w[j];
    }
    for (int i = 0; i < m; ++i) G[static_cast<size_t>(i) * m + i] += lambda;
    return G;
}

// The energy of C (rows of length L, the image projected on the other axis) that the modules of
// axis a explain: |C W (W^T W)^-1/2|^2, from the Cholesky factor of the Gram matrix.
double ExplainedBy(const std::vector<double>& C, int rowsC, const AxisModel& a) {
    const int m = a.modules;
    std::vector<double> G = Gram(a, 1e-9);
    if (!Cholesky(G, m)) return -1;
    std::vector<double> e(static_cast<size_t>(m));
    double total = 0;
    for (int i = 0; i < rowsC; ++i) {
        const double* c = &C[static_cast<size_t>(i) * a.pixels];
        for (int j = 0; j < m; ++j) {
            double dot = 0;
            for (int x = a.first[static_cast<size_t>(j)]; x < a.last[static_cast<size_t>(j)]; ++x)
                dot += c[x] * a.w[static_cast<size_t>(x) * m + j];
            e[static_cast<size_t>(j)] = dot;
        }
        for (int j = 0; j < m; ++j) {
            double v = e[static_cast<size_t>(j)];
            for (int t = 0; t < j; ++t) v -= G[static_cast<size_t>(j) * m + t] * e[static_cast<size_t>(t)];
            e[static_cast<size_t>(j)] = v / G[static_cast<size_t>(j) * m + j];
            total += e[static_cast<size_t>(j)] * e[static_cast<size_t>(j)];
        }
    }
    return total;
}

// Module greys (less the image mean) by regularised least squares: M = Gy^-1 Wy^T P Wx Gx^-1, m x m
// row-major (row = y module).
bool ModuleGreys(const std::vector<double>& P, const AxisModel& ax, const AxisModel& ay, double lambda,
                 std::vector<double>& M) {
    const int W = ax.pixels, H = ay.pixels, m = ax.modules;
    std::vector<double> PW(static_cast<size_t>(H) * m, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = P[static_cast<size_t>(y) * W + x];
            const double* w = &ax.w[static_cast<size_t>(x) * m];
            double* out = &PW[static_cast<size_t>(y) * m];
            for (int j = 0; j < m; ++j) out[j] += v * w[j];
        }
    std::vector<double> T(static_cast<size_t>(m) * m, 0.0);
    for (int y = 0; y < H; ++y) {
        const double* w = &ay.w[static_cast<size_t>(y) * m];
        const double* pw = &PW[static_cast<size_t>(y) * m];
        for (int i = 0; i < m; ++i)
            if (w[i] != 0.0)
                for (int j = 0; j < m; ++j) T[static_cast<size_t>(i) * m + j] += w[i] * pw[j];
    }
    if (!SolveGram(Gram(ax, lambda), m, T, m)) return false;
    std::vector<double> Tt(static_cast<size_t>(m) * m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) Tt[static_cast<size_t>(j) * m + i] = T[static_cast<size_t>(i) * m + j];
    if (!SolveGram(Gram(ay, lambda), m, Tt, m)) return false;
    M.assign(static_cast<size_t>(m) * m, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) M[static_cast<size_t>(i) * m + j] = Tt[static_cast<size_t>(j) * m + i];
    return true;
}

// Colours (1 light) starting from the thresholded greys, each module flipped while that lowers the
// squared error of the two-level model; returns that error, negative when the model does not fit.
double FlipToBinaryModel(const std::vector<double>& P, const AxisModel& ax, const AxisModel& ay,
                         const std::vector<uint8_t>& locked, std::vector<uint8_t>& B) {
    const int W = ax.pixels, H = ay.pixels, m = ax.modules;
    std::vector<double> sx(static_cast<size_t>(W), 0.0), sy(static_cast<size_t>(H), 0.0);
    for (int x = 0; x < W; ++x)
        for (int j = 0; j < m; ++j) sx[static_cast<size_t>(x)] += ax.w[static_cast<size_t>(x) * m + j];
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < m; ++i) sy[static_cast<size_t>(y)] += ay.w[static_cast<size_t>(y) * m + i];
    std::vector<double> R(static_cast<size_t>(H) * W), S(static_cast<size_t>(H) * W);
    double error = -1;
    for (int outer = 0; outer < 2; ++outer) {
        // S = Wy B Wx^T; then the dark level and the light-dark step by least squares.
        std::vector<double> BW(static_cast<size_t>(m) * W, 0.0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                if (B[static_cast<size_t>(i) * m + j])
                    for (int x = ax.first[static_cast<size_t>(j)]; x < ax.last[static_cast<size_t>(j)]; ++x)
                        BW[static_cast<size_t>(i) * W + x] += ax.w[static_cast<size_t>(x) * m + j];
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double v = 0;
                for (int i = 0; i < m; ++i) {
                    const double w = ay.w[static_cast<size_t>(y) * m + i];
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
        for (int sweep = 0; sweep < 15; ++sweep) {
            int flips = 0;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) {
                    if (locked[static_cast<size_t>(i) * m + j]) continue;
                    const int y0 = ay.first[static_cast<size_t>(i)], y1 = ay.last[static_cast<size_t>(i)];
                    const int x0 = ax.first[static_cast<size_t>(j)], x1 = ax.last[static_cast<size_t>(j)];
                    double dotR = 0, wy2 = 0, wx2 = 0;
                    for (int x = x0; x < x1; ++x) {
                        const double w = ax.w[static_cast<size_t>(x) * m + j];
                        wx2 += w * w;
                    }
                    for (int y = y0; y < y1; ++y) {
                        const double wy = ay.w[static_cast<size_t>(y) * m + i];
                        wy2 += wy * wy;
                        double row = 0;
                        for (int x = x0; x < x1; ++x)
                            row += ax.w[static_cast<size_t>(x) * m + j] * R[static_cast<size_t>(y) * W + x];
                        dotR += wy * row;
                    }
                    const double d = B[static_cast<size_t>(i) * m + j] ? -1.0 : 1.0;
                    const double change = -2.0 * d * step * dotR + step * step * wy2 * wx2;
                    if (change >= -1e-9) continue;
                    B[static_cast<size_t>(i) * m + j] ^= 1;
                    ++flips;
                    for (int y = y0; y < y1; ++y) {
                        const double wy = d * step * ay.w[static_cast<size_t>(y) * m + i];
                        for (int x = x0; x < x1; ++x)
                            R[static_cast<size_t>(y) * W + x] -= wy * ax.w[static_cast<size_t>(x) * m + j];
                    }
                }
            if (flips == 0) break;
        }
        error = 0;
        for (const double r : R) error += r * r;
    }
    return error;
}

// The colours of the n x n modules on the fitted grid (dark gets 1). The flipping ends in a local
// minimum that depends on where it starts, so it starts from greys of three regularisations and
// keeps the colouring that explains the pixels best.
bool DecideOnGrid(const std::vector<double>& P, const std::vector<double>& centred, int H, int W, int n,
                  const std::vector<int8_t>& fixed, const Fit& f, std::vector<uint8_t>& colours) {
    const int m = n + 2 * kMargin;
    const AxisModel ax = BuildAxis(W, m, f.origin[0], f.pitch[0], f.sigma);
    const AxisModel ay = BuildAxis(H, m, f.origin[1], f.pitch[1], f.sigma);
    const double p = (f.pitch[0] + f.pitch[1]) / 2;
    std::vector<uint8_t> locked(static_cast<size_t>(m) * m, 0), best;
    double bestError = -1;
    for (const double lambda : {1e-3, 1e-4, 1e-2}) {
        std::vector<double> M;
        if (!ModuleGreys(centred, ax, ay, lambda * p, M)) continue;
        double sumLight = 0, sumDark = 0;
        int nLight = 0, nDark = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const int8_t v = fixed[static_cast<size_t>(r) * n + c];
                const double g = M[static_cast<size_t>(r + kMargin) * m + c + kMargin];
                if (v == 1) sumLight += g, ++nLight;
                if (v == 0) sumDark += g, ++nDark;
            }
        if (nLight == 0 || nDark == 0 || !(sumLight / nLight > sumDark / nDark)) continue;
        const double threshold = (sumLight / nLight + sumDark / nDark) / 2;
        std::vector<uint8_t> B(static_cast<size_t>(m) * m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                const size_t at = static_cast<size_t>(i) * m + j;
                B[at] = M[at] > threshold ? 1 : 0;
                const int r = i - kMargin, c = j - kMargin;
                if (r >= 0 && c >= 0 && r < n && c < n && fixed[static_cast<size_t>(r) * n + c] >= 0) {
                    B[at] = static_cast<uint8_t>(fixed[static_cast<size_t>(r) * n + c]);
                    locked[at] = 1;
                }
            }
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
bool StoreGrid(const Fit& f, int k, const int lo[2], BlurGrid& grid) {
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

}  // namespace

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

bool DecideModulesByBlurModel(const VLMatrix& grey, int n, const std::vector<int8_t>& fixed, BlurGrid& grid,
                              std::vector<uint8_t>& dark) {
    if (n < 1 || n > kMaxModules || fixed.size() != static_cast<size_t>(n) * n || grey.IsEmpty()) return false;
    if (!(grid.pitch[0] >= 1.0f && grid.pitch[1] >= 1.0f) || !std::isfinite(grid.origin[0]) ||
        !std::isfinite(grid.origin[1]))
        return false;
    // Fit on a copy reduced to about 3 pixels a module: the blur leaves nothing finer to see.
    const int k = std::max(1, static_cast<int>(std::min(grid.pitch[0], grid.pitch[1]) / 3.0f));
    int lo[2], hi[2];
    for (int a = 0; a < 2; ++a) {
        const int extent = a == 0 ? grey.Cols() : grey.Rows();
        const double start = grid.origin[a] - 2.0 * grid.pitch[a];
        const double end = grid.origin[a] + (n + 2.0) * grid.pitch[a];
        if (grid.origin[a] < 0 || grid.origin[a] + n * grid.pitch[a] > extent) return false;
        lo[a] = std::max(0, static_cast<int>(std::floor(start)));
        hi[a] = std::min(extent, static_cast<int>(std::ceil(end)));
    }
    const int W = (hi[0] - lo[0]) / k, H = (hi[1] - lo[1]) / k;
    const int m = n + 2 * kMargin;
    if (W < m || H < m) return false;
    std::vector<double> P(static_cast<size_t>(H) * W, 0.0);
    double mean = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int sum = 0;
            for (int dy = 0; dy < k; ++dy) {
                const uint8_t* row = grey.Ptr<uint8_t>(lo[1] + y * k + dy);
                for (int dx = 0; dx < k; ++dx) sum += row[lo[0] + x * k + dx];
            }
            P[static_cast<size_t>(y) * W + x] = static_cast<double>(sum) / (k * k);
            mean += P[static_cast<size_t>(y) * W + x];
        }
    mean /= static_cast<double>(H) * W;
    std::vector<double> centred(P);
    for (double& v : centred) v -= mean;

    Fit f{&centred, H, W, m, {0, 0}, {0, 0}, 0};
    for (int a = 0; a < 2; ++a) {
        f.origin[a] = (grid.origin[a] - lo[a]) / k;
        f.pitch[a] = static_cast<double>(grid.pitch[a]) / k;
    }
    const double start[2] = {f.origin[0], f.origin[1]};
    const double p = (f.pitch[0] + f.pitch[1]) / 2;
    // The grid first under a middling blur, then the blur width, then the grid again finely.
    f.sigma = 0.7 * p;
    for (int round = 0; round < 2; ++round)
        for (int a = 0; a < 2; ++a) SearchAxis(f, a, 0.4, 0.1, 0.03, 0.01);
    double best = -1, bestSigma = f.sigma;
    for (double s = 0.4; s <= 1.1 + 1e-9; s += 0.05) {
        f.sigma = s * p;
        const double e = ExplainedBoth(f);
        if (e > best) {
            best = e;
            bestSigma = f.sigma;
        }
    }
    f.sigma = bestSigma;
    for (int a = 0; a < 2; ++a) SearchAxis(f, a, 0.1, 0.025, 0.01, 0.0025);

    for (int a = 0; a < 2; ++a) f.origin[a] = ClampPhase(f.origin[a], start[a], f.pitch[a]);

    const AxisModel ax = BuildAxis(W, m, f.origin[0], f.pitch[0], f.sigma);
    const AxisModel ay = BuildAxis(H, m, f.origin[1], f.pitch[1], f.sigma);
    // The fit settles the grid's phase, not which module is the first: the fixed patterns decide that.
    std::vector<double> M;
    if (!ModuleGreys(centred, ax, ay, 1e-3 * p, M)) return false;
    int shift[2] = {0, 0};
    double bestAgreement = -1e300;
    for (int sy = -1; sy <= 1; ++sy)
        for (int sx = -1; sx <= 1; ++sx) {
            double agreement = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    const int8_t v = fixed[static_cast<size_t>(r) * n + c];
                    if (v < 0) continue;
                    const double g = M[static_cast<size_t>(r + kMargin + sy) * m + c + kMargin + sx];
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
    if (!DecideOnGrid(P, centred, H, W, n, fixed, f, colours)) return false;
    dark.assign(static_cast<size_t>(n) * n, 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            dark[static_cast<size_t>(r) * n + c] = colours[static_cast<size_t>(r + kMargin) * m + c + kMargin] ? 0 : 1;
    return StoreGrid(f, k, lo, grid);
}

}  // namespace qtx
}  // namespace velorin
