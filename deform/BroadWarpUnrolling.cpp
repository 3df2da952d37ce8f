// Unrolling a bent symbol between its four fitted border curves into an upright image, in two
// passes of piecewise perspective warps: top and bottom borders first, then left and right.
#include <algorithm>
#include <cmath>

#include "deform/RectWarp.h"
#include "deform/ResistDeformationByLines.h"
#include "geometry/Quad.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// Truncates v into [0, limit); false when it lands outside (or is not a number).
bool TruncInto(double v, int limit, int& out) {
    if (!(v > -1.0 && v < static_cast<double>(limit))) return false;
    out = static_cast<int>(v);
    return out >= 0 && out < limit;
}

int TruncSat(double v) {
    if (!(v > -2e9)) return -2000000000;
    if (!(v < 2e9)) return 2000000000;
    return static_cast<int>(v);
}

float Distance(const VLPoint_<float>& a, const VLPoint_<float>& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

VLPoint_<float> Mix(const VLPoint_<int>& a, const VLPoint_<int>& b, float w) {
    return VLPoint_<float>(a.x * (1 - w) + b.x * w, a.y * (1 - w) + b.y * w);
}

int ExtensionKind(bool firstRow, bool lastRow, bool firstColumn, bool lastColumn) {
    const int base = firstRow ? 1 : lastRow ? 6 : 4;
    if (firstColumn) return base;
    if (lastColumn) return firstRow || lastRow ? base + 2 : 5;
    return firstRow ? 2 : lastRow ? 7 : 0;
}

}  // namespace

void ResistDeformationByLines::UnrolledSizeOf(int Hi, int Wi, bool square, int& rows, int& cols, float& stretch) {
    if (!square) {
        rows = Hi;
        cols = Wi;
        stretch = 1;
        return;
    }
    rows = cols = std::max(Hi, Wi);
    const float ratio = static_cast<float>(rows) / static_cast<float>(std::max(1, Hi));
    stretch = ratio >= 1.05f ? ratio : 1.0f;
}

bool ResistDeformationByLines::Unroll() { return BuildUnrollGrid(10, 10) && WarpUnrollGrid(); }

std::vector<int> ResistDeformationByLines::SampleColumnOffsets(int Wd, int a, int xL, int last) {
    std::vector<int> offsets(1, 0);
    if (a <= 0) return offsets;
    const float F = static_cast<float>(Wd) / a;
    int c = xL;
    for (int i = xL; i < last - 1; ++i) {
        if (i - c > F) {
            if (i - c <= 9) {
                offsets.back() = i - xL;
                break;
            }
            offsets.push_back(i - xL);
            c = i;
        }
    }
    if (last - c >= 11) offsets.push_back(last - xL);
    return offsets;
}

bool ResistDeformationByLines::BuildUnrollGrid(int a, int b) {
    const VLMatrix* bin = binarizedImage.Get();
    if (!bin || bin->IsEmpty() || !context.image) return false;
    const int W = bin->Cols(), H = bin->Rows();
    const float m = fitModuleSize;
    const VLPoint_<double>* C = fittedCorners;
    edgeSpans[0] = TruncSat(C[1].x - C[0].x);
    edgeSpans[1] = TruncSat(C[2].x - C[3].x);
    edgeSpans[2] = TruncSat(C[3].y - C[0].y);
    edgeSpans[3] = TruncSat(C[2].y - C[1].y);
    const int Wd = std::max(edgeSpans[0], edgeSpans[1]), Hd = std::max(edgeSpans[2], edgeSpans[3]);
    if (a <= 0 || b <= 0 || Wd < 20 || Hd < 20) return false;
    const int Y = std::min(H - 1, TruncSat(Hd + 2 * m));
    auto vertex = [&](int e) {
        const double* c = edgeCurves[e].c;
        if (edgeFitKinds[e] == 2) return c[0];
        return c[2] == 0 ? 0.0 : -c[1] / (2 * c[2]);
    };
    auto curve = [&](int e, double at) { return EvaluateCurve(edgeFitKinds[e], edgeCurves[e], TruncSat(at)); };
    double v = vertex(2);
    double g = (C[0].y < v && v < C[3].y) ? RoundHalfAway(curve(2, v)) : 99999.0;
    unrollLeft = std::max(0, TruncSat(std::min({g, C[0].x, C[3].x}) - m));
    v = vertex(3);
    g = (C[1].y < v && v < C[2].y) ? RoundHalfAway(curve(3, v)) : 0.0;
    const double xR = std::min(W - 1.0, std::max({g, C[1].x, C[2].x}) + m);
    const int last = TruncSat(xR);
    const int xL = unrollLeft;
    sampleOffsets = SampleColumnOffsets(Wd, a, xL, last);
    const int N = static_cast<int>(sampleOffsets.size());
    sampleColumnCount = N;
    if (N < 2 || Y <= 0) return false;

    const float Fy = static_cast<float>(static_cast<double>(Hd) / b);
    intervalFractions.clear();
    samplePoints.clear();
    sourcePoints.clear();
    int R = 0;
    float y = 0;
    double T0 = 0;
    for (;;) {
        const float yp = std::min(y + 0.5f, static_cast<float>(Y));
        const int r = static_cast<int>(yp);
        double sum = 0;
        const size_t first = intervalFractions.size();
        for (int k = 0; k < N; ++k) {
            const int x = xL + sampleOffsets[static_cast<size_t>(k)];
            samplePoints.emplace_back(sampleOffsets[static_cast<size_t>(k)], r);
            float e = 0;
            if (k > 0) {
                const int px = xL + sampleOffsets[static_cast<size_t>(k - 1)];
                const float dt = static_cast<float>(curve(0, x) - curve(0, px));
                const float db = static_cast<float>(curve(1, x) - curve(1, px));
                const float dx = static_cast<float>(x - px);
                const float lt = std::sqrt(dt * dt + dx * dx), lb = std::sqrt(db * db + dx * dx);
                e = y == 0 ? lt : yp == Y ? lb : lt * (1 - yp / Y) + lb * yp / Y;
            }
            intervalFractions.push_back(e);
            sum += e;
        }
        if (!(sum > 0) || !std::isfinite(sum)) return false;
        if (R == 0) T0 = sum;
        for (size_t i = first; i < intervalFractions.size(); ++i)
            intervalFractions[i] = static_cast<float>(intervalFractions[i] / sum);
        ++R;
        y += Fy;
        if (y > Y && y - Y > Fy - 2) break;
    }
    sampleRowCount = R;
    const double Wi = std::floor(T0 + 1);
    // A curve gone wild would ask for an image far beyond the working image.
    if (!(Wi >= 1) || Wi > 4.0 * (W + H)) return false;
    const double black = 0;
    intermediateImage = VLRef<VLMatrix>(new VLMatrix(Y, static_cast<int>(Wi), CV_8UC1, &black, true));
    return true;
}

bool ResistDeformationByLines::WarpUnrollGrid() {
    if (!intermediateImage || !context.image) return false;
    const VLMatrix& src = *context.image;
    VLMatrix& mid = *intermediateImage;
    const int Hi = mid.Rows(), Wi = mid.Cols();
    const int N = sampleColumnCount, R = sampleRowCount, xL = unrollLeft;
    const float m = fitModuleSize;
    const VLPoint_<double>* C = fittedCorners;
    if (N < 2 || R < 2 || static_cast<int>(samplePoints.size()) != N * R) return false;
    for (int i = 0; i < 4; ++i) referencePoints[i] = VLPoint_<int>(TruncSat(C[i].x), TruncSat(C[i].y));
    auto curve = [&](int e, double at) { return EvaluateCurve(edgeFitKinds[e], edgeCurves[e], TruncSat(at)); };
    std::vector<int> tops(static_cast<size_t>(N)), bottoms(static_cast<size_t>(N));
    for (int k = 0; k < N; ++k) {
        const int x = xL + sampleOffsets[static_cast<size_t>(k)];
        tops[static_cast<size_t>(k)] = TruncSat(static_cast<float>(curve(0, x)) - m);
        bottoms[static_cast<size_t>(k)] = TruncSat(static_cast<float>(curve(1, x)) + m);
    }
    std::vector<VLPoint_<float>> borders[2];
    for (int j = 0; j < R; ++j) {
        const int r = samplePoints[static_cast<size_t>(j * N)].y;
        for (int side = 0; side < 2; ++side) {
            const VLPoint_<double>& a = side == 0 ? C[0] : C[1];
            const VLPoint_<double>& z = side == 0 ? C[3] : C[2];
            if (j == 0) {
                borders[side].emplace_back(static_cast<float>(a.x), static_cast<float>(a.y));
            } else if (m > Hi - r) {
                borders[side].emplace_back(static_cast<float>(z.x), static_cast<float>(z.y));
            } else {
                const float yy = static_cast<float>((a.y - m) + r * (z.y + m - (a.y - m)) / Hi);
                borders[side].emplace_back(static_cast<float>(curve(side == 0 ? 2 : 3, yy)), yy);
            }
        }
    }
    for (int i = 0; i < N * R; ++i) {
        const int k = i % N, j = i / N;
        const int r = samplePoints[static_cast<size_t>(i)].y;
        const double sy = static_cast<double>(bottoms[static_cast<size_t>(k)] - tops[static_cast<size_t>(k)]) / Hi * r;
        sourcePoints.emplace_back(xL + sampleOffsets[static_cast<size_t>(k)],
                                  TruncSat(static_cast<float>(sy + tops[static_cast<size_t>(k)]) + 0.5));
        if (k > 0) {
            const float x = std::min(intervalFractions[static_cast<size_t>(i)] * Wi +
                                         static_cast<float>(samplePoints[static_cast<size_t>(i - 1)].x),
                                     static_cast<float>(Wi));
            samplePoints[static_cast<size_t>(i)].x = TruncSat(x);
        }
        (void)j;
    }
    std::vector<bool> mapped[2] = {std::vector<bool>(static_cast<size_t>(R), false),
                                   std::vector<bool>(static_cast<size_t>(R), false)};
    std::vector<VLPoint_<int>> mappedPoints[2];
    auto at = [&](const std::vector<VLPoint_<int>>& v, int j, int k) {
        const VLPoint_<int>& p = v[static_cast<size_t>(j * N + k)];
        return VLPoint_<float>(static_cast<float>(p.x), static_cast<float>(p.y));
    };
    for (int k = 1; k < N; ++k) {
        for (int j = 1; j < R; ++j) {
            if (NeedExit()) return false;
            const VLPoint_<float> from[4] = {at(sourcePoints, j - 1, k - 1), at(sourcePoints, j - 1, k),
                                             at(sourcePoints, j, k), at(sourcePoints, j, k - 1)};
            const VLPoint_<float> to[4] = {at(samplePoints, j - 1, k - 1), at(samplePoints, j - 1, k),
                                           at(samplePoints, j, k), at(samplePoints, j, k - 1)};
            VLRef<VLMatrix> M = QuadTransform(from, to);
            if (!M) continue;
            const VLPoint_<int> q[4] = {sourcePoints[static_cast<size_t>((j - 1) * N + k - 1)],
                                        sourcePoints[static_cast<size_t>((j - 1) * N + k)],
                                        sourcePoints[static_cast<size_t>(j * N + k)],
                                        sourcePoints[static_cast<size_t>(j * N + k - 1)]};
            const VL_Quad Q(q);
            for (int p = 0; p < referencePointCount && p < 8; ++p) {
                if (Q.LocatePoint(referencePoints[p], 1) == 5) continue;
                const VLPoint_<double> t = ApplyTransform(*M, referencePoints[p].x, referencePoints[p].y);
                referencePoints[p] = VLPoint_<int>(TruncSat(t.x), TruncSat(t.y));
            }
            for (int side = 0; side < 2; ++side)
                for (int r = 0; r < R; ++r) {
                    if (mapped[side][static_cast<size_t>(r)]) continue;
                    const VLPoint_<float>& b = borders[side][static_cast<size_t>(r)];
                    if (Q.LocatePoint(VLPoint_<int>(TruncSat(b.x), TruncSat(b.y)), 1) == 5) continue;
                    const VLPoint_<double> t = ApplyTransform(*M, b.x, b.y);
                    mappedPoints[side].emplace_back(TruncSat(static_cast<float>(t.x) + 0.5f),
                                                    TruncSat(static_cast<float>(t.y) + 0.5f));
                    mapped[side][static_cast<size_t>(r)] = true;
                }
            WarpCell(src, mid, M, to, ExtensionKind(j == 1, j == R - 1, k == 1, k == N - 1));
        }
    }
    if (static_cast<int>(mappedPoints[0].size()) != R || static_cast<int>(mappedPoints[1].size()) != R) return false;

    // Second pass: rows spaced by arc length along the left and right borders.
    auto byY = [](const VLPoint_<int>& p, const VLPoint_<int>& q) { return p.y < q.y; };
    std::sort(mappedPoints[0].begin(), mappedPoints[0].end(), byY);
    std::sort(mappedPoints[1].begin(), mappedPoints[1].end(), byY);
    const std::vector<VLPoint_<int>>& Lm = mappedPoints[0];
    const std::vector<VLPoint_<int>>& Rm = mappedPoints[1];
    std::vector<float> chords[2];
    float totals[2] = {0, 0};
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < R; ++i) {
            const float l = i == 0 ? 0.0f
                                   : Distance(borders[side][static_cast<size_t>(i)],
                                              borders[side][static_cast<size_t>(i - 1)]);
            chords[side].push_back(l);
            totals[side] += l;
        }
    if (!(totals[0] > 0) || !(totals[1] > 0)) return false;
    const float G = std::floor(static_cast<float>(Hi) - 2 * m);
    std::vector<float> Lp(static_cast<size_t>(R)), Rp(static_cast<size_t>(R));
    float accL = 0, accR = 0;
    for (int i = 0; i < R; ++i) {
        accL += chords[0][static_cast<size_t>(i)];
        accR += chords[1][static_cast<size_t>(i)];
        Lp[static_cast<size_t>(i)] = G * accL / totals[0] + m;
        Rp[static_cast<size_t>(i)] = G * accR / totals[1] + m;
    }
    int L = Hi, b = Wi;
    float s = 1;
    UnrolledSizeOf(Hi, Wi, squareOutput, L, b, s);
    const double black = 0;
    warpedImage = VLRef<VLMatrix>(new VLMatrix(L, b, CV_8UC1, &black, true));
    VLMatrix& out = *warpedImage;
    const float P = static_cast<float>(R - 1);
    const float cw = std::floor(static_cast<float>(b) - 2 * m) / P;
    for (int i = 1; i < R; ++i) {
        for (int d = 0; d <= R - 2; ++d) {
            if (NeedExit()) return false;
            const float w = d / P, v = (d + 1) / P;
            const size_t u = static_cast<size_t>(i - 1), z = static_cast<size_t>(i);
            const VLPoint_<float> from[4] = {Mix(Lm[u], Rm[u], w), Mix(Lm[u], Rm[u], v), Mix(Lm[z], Rm[z], v),
                                             Mix(Lm[z], Rm[z], w)};
            const float x0 = d * cw + m, x1 = (d + 1) * cw + m;
            const VLPoint_<float> to[4] = {VLPoint_<float>(x0, (Lp[u] * (1 - w) + Rp[u] * w) * s),
                                           VLPoint_<float>(x1, (Lp[u] * (1 - v) + Rp[u] * v) * s),
                                           VLPoint_<float>(x1, (Lp[z] * (1 - v) + Rp[z] * v) * s),
                                           VLPoint_<float>(x0, (Lp[z] * (1 - w) + Rp[z] * w) * s)};
            const int left = d == 0 ? 0 : TruncSat(x0);
            const int right = d == R - 2 && d > 0 ? b : TruncSat(x1);
            const int top = i == 1 ? 0 : TruncSat(std::min(to[0].y, to[1].y) + 0.5f);
            const int bottom = i == R - 1 && i > 1 ? L : std::min(TruncSat(std::max(to[2].y, to[3].y) + 0.5f), L);
            VLRef<VLMatrix> M = QuadTransform(from, to);
            if (!M) continue;
            for (int p = 0; p < referencePointCount && p < 8; ++p) {
                const VLPoint_<double> t = ApplyTransform(*M, referencePoints[p].x, referencePoints[p].y);
                const float tx = static_cast<float>(t.x), ty = static_cast<float>(t.y);
                if (tx >= left && tx <= right && ty >= top && ty <= bottom)
                    referencePoints[p] = VLPoint_<int>(TruncSat(tx), TruncSat(ty));
            }
            WarpCell(mid, out, M, to, ExtensionKind(i == 1, i == R - 1, d == 0, d == R - 2));
        }
    }
    return true;
}

void ResistDeformationByLines::WarpCell(const VLMatrix& S, VLMatrix& D, VLRef<VLMatrix>& M,
                                        const VLPoint_<float> quad[4], int kind) {
    if (!M) return;
    VLMatrix::Invert(M.Get());
    double inv[9];
    for (int i = 0; i < 9; ++i) inv[i] = M->Mat().ptr<double>(0)[i];
    const int WD = D.Cols(), HD = D.Rows();
    VLPoint_<int> P[4];
    for (int i = 0; i < 4; ++i) P[i] = VLPoint_<int>(TruncSat(quad[i].x), TruncSat(quad[i].y));
    const VLPoint_<int> O[4] = {P[0], P[1], P[2], P[3]};
    bool ok = true;
    auto xAtY = [&](int a, int b, int y) {
        bool good = false;
        const float x = VL_LineSegmentEnhanced(O[a], O[b]).GetXAtY(y, good);
        if (!good) ok = false;
        return good ? TruncSat(x) : 0;
    };
    auto yAtX = [&](int a, int b, int x) {
        bool good = false;
        const float y = VL_LineSegmentEnhanced(O[a], O[b]).GetYAtX(x, good);
        if (!good) ok = false;
        return good ? TruncSat(y) : 0;
    };
    switch (kind) {
        case 1:
            P[0] = VLPoint_<int>(0, 0);
            P[1] = VLPoint_<int>(xAtY(1, 2, 0), 0);
            P[3] = VLPoint_<int>(0, yAtX(2, 3, 0));
            break;
        case 2:
            P[0] = VLPoint_<int>(xAtY(3, 0, 0), 0);
            P[1] = VLPoint_<int>(xAtY(1, 2, 0), 0);
            break;
        case 3:
            P[1] = VLPoint_<int>(WD - 1, 0);
            P[0] = VLPoint_<int>(xAtY(3, 0, 0), 0);
            P[2] = VLPoint_<int>(WD - 1, yAtX(2, 3, WD - 1));
            break;
        case 4:
            P[0] = VLPoint_<int>(0, yAtX(0, 1, 0));
            P[3] = VLPoint_<int>(0, yAtX(2, 3, 0));
            break;
        case 5:
            P[1] = VLPoint_<int>(WD - 1, yAtX(0, 1, WD - 1));
            P[2] = VLPoint_<int>(WD - 1, yAtX(2, 3, WD - 1));
            break;
        case 6:
            P[3] = VLPoint_<int>(0, HD - 1);
            P[0] = VLPoint_<int>(0, yAtX(0, 1, 0));
            P[2] = VLPoint_<int>(xAtY(1, 2, HD - 1), HD - 1);
            break;
        case 7:
            P[3] = VLPoint_<int>(xAtY(3, 0, HD - 1), HD - 1);
            P[2] = VLPoint_<int>(xAtY(1, 2, HD - 1), HD - 1);
            break;
        case 8:
            P[2] = VLPoint_<int>(WD - 1, HD - 1);
            P[1] = VLPoint_<int>(WD - 1, yAtX(0, 1, WD - 1));
            P[3] = VLPoint_<int>(xAtY(3, 0, HD - 1), HD - 1);
            break;
        default:
            break;
    }
    if (!ok) return;
    bool degenerate[4];
    int live = 0;
    for (int i = 0; i < 4; ++i) {
        degenerate[i] = P[i] == P[(i + 1) % 4];
        if (!degenerate[i]) ++live;
    }
    if (live == 0) {
        FillWarpedSpan(S, D, inv, P[0].y, P[0].x, P[0].x);
        return;
    }
    int minY = P[0].y, maxY = P[0].y;
    for (int i = 1; i < 4; ++i) {
        minY = std::min(minY, P[i].y);
        maxY = std::max(maxY, P[i].y);
    }
    // The edges' lines once per cell; each row only asks them for its crossings.
    VL_LineSegmentEnhanced edges[4];
    for (int i = 0; i < 4; ++i) {
        edges[i] = VL_LineSegmentEnhanced(P[i], P[(i + 1) % 4]);
        if (!degenerate[i]) edges[i].ComputeLineEquation();
    }
    float xs[4];
    int v[4];
    for (int y = std::max(0, minY); y <= maxY && y < HD; ++y) {
        int n = 0;
        bool filled = false;
        for (int i = 0; i < 4 && !filled; ++i) {
            if (degenerate[i]) continue;
            const VLPoint_<int>& a = P[i];
            const VLPoint_<int>& b = P[(i + 1) % 4];
            if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
            bool good = false;
            const float x = edges[i].GetXAtY(y, good);
            if (!good) {
                FillWarpedSpan(S, D, inv, y, std::max(0, std::min(a.x, b.x)), std::max(a.x, b.x));
                filled = true;
            } else {
                xs[n++] = x;
            }
        }
        if (filled || n == 0) continue;
        std::sort(xs, xs + n);
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const bool up = n > 1 && (i % 2 == 1 || i + 1 == n);
            const int x = TruncSat(up ? xs[i] + 0.9f : xs[i]);
            if (k == 0 || v[k - 1] != x) v[k++] = x;
        }
        for (int i = 0; i < k; ++i) v[i] = std::min(std::max(v[i], 0), WD - 1);
        if (k <= 3) {
            FillWarpedSpan(S, D, inv, y, v[0], v[k - 1]);
        } else {
            FillWarpedSpan(S, D, inv, y, v[0], v[1]);
            FillWarpedSpan(S, D, inv, y, v[2], v[3]);
        }
    }
}

void ResistDeformationByLines::FillWarpedSpan(const VLMatrix& S, VLMatrix& D, const double M[9], int y, int x0,
                                              int x1) {
    if (y < 0 || y >= D.Rows() || x0 > x1) return;
    const cv::Mat& s = S.Mat();
    uint8_t* row = D.Mat().ptr<uint8_t>(y);
    const int from = std::max(0, x0), to = std::min(D.Cols() - 1, x1);
    const double u0 = M[1] * y + M[2], v0 = M[4] * y + M[5], w0 = M[7] * y + M[8];
    for (int x = from; x <= to; ++x) {
        const double w = 1.0 / (M[6] * x + w0);
        int u = 0, v = 0;
        if (!TruncInto((M[0] * x + u0) * w, s.cols, u)) continue;
        if (!TruncInto((M[3] * x + v0) * w, s.rows, v)) continue;
        row[x] = s.ptr<uint8_t>(v)[u];
    }
}

}  // namespace qtx
}  // namespace velorin
