/*
 * Undoes vertical blur on a row grid, one element column at a time. A column's lines cut the image
 * height into flat bands, and DemixRows works out how much of each band the blur puts into a pixel
 * row. It turns those shares into normal equations, factors them once per element column with
 * FactorCholesky and solves them for the pixel columns between the two boundaries with
 * SolveCholesky. The output starts as a copy of the input and is overwritten where the lines are
 * complete.
 */
#include "pdf417/MicroPDF417RowDemix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velorin {
namespace qtx {

namespace {

// Factors the symmetric positive matrix a (n x n, row-major) in place, lower triangle; false
// when it is not positive.
bool FactorCholesky(std::vector<double>& a, int n) {
    for (int j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
        // Written as a negated comparison so that a NaN pivot is refused along with a zero,
        // negative or tiny one, before the root and the divisions below.
        if (!(d > 1e-9)) return false;
        d = std::sqrt(d);
        a[j * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (int k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = s / d;
        }
    }
    return true;
}

// Solves a x = b in place with the factor of a.
void SolveCholesky(const std::vector<double>& a, std::vector<double>& b, int n) {
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= a[i * n + k] * b[k];
        b[i] = s / a[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        // The back pass reads the transposed factor as a[k * n + i], so the upper triangle, which
        // gram leaves at zero, is not needed.
        for (int k = i + 1; k < n; ++k) s -= a[k * n + i] * b[k];
        b[i] = s / a[i * n + i];
    }
}

}  // namespace

bool DemixRows(const VLMatrix& image, const PDF417RowGrid& grid, const std::vector<int>& boundaries, float sigma,
               VLMatrix& out) {
    if (image.IsEmpty() || image.Type() != CV_8UC1 || grid.lines < 2 || !(sigma > 0.0f)) return false;
    image.Mat().copyTo(out.Mat());
    const int H = image.Rows(), W = image.Cols();
    const double scale = 1.0 / (static_cast<double>(sigma) * std::sqrt(2.0));
    std::vector<int> edges;
    std::vector<double> basis, rhs;
    for (int i = 0; i < grid.columns && i + 1 < static_cast<int>(boundaries.size()); ++i) {
        edges.assign(1, 0);
        bool complete = true;
        for (int k = 0; k < grid.lines && complete; ++k) {
            const int y = grid.Line(k)[i].first;
            // The lines must rise strictly within 1..H - 1. Two equal lines would make an empty
            // band, a column of zeros in basis and a pivot that FactorCholesky refuses.
            if (y <= edges.back() || y >= H) complete = false;
            edges.push_back(y);
        }
        if (!complete) continue;
        edges.push_back(H);
        const int n = static_cast<int>(edges.size()) - 1;
        // Each band's share of every pixel row: the blurred band, the image's ends held flat.
        basis.assign(static_cast<size_t>(H) * n, 0.0);
        for (int y = 0; y < H; ++y) {
            const double c = y + 0.5;
            for (int b = 0; b < n; ++b) {
                const double lo = b == 0 ? -1e9 : (edges[b] - c) * scale;
                const double hi = b == n - 1 ? 1e9 : (edges[b + 1] - c) * scale;
                // Neighbouring bands share an edge, so a row's shares sum to 1. With sigma 1 and
                // tall bands, the pixel row just above a line takes about 0.69 from its own band
                // and 0.31 from the one below.
                basis[static_cast<size_t>(y) * n + b] = 0.5 * (std::erf(hi) - std::erf(lo));
            }
        }
        std::vector<double> gram(static_cast<size_t>(n) * n, 0.0);
        for (int y = 0; y < H; ++y) {
            const double* row = &basis[static_cast<size_t>(y) * n];
            for (int a = 0; a < n; ++a)
                for (int b = 0; b <= a; ++b) gram[a * n + b] += row[a] * row[b];
        }
        // On this failure out already holds the redrawn element columns to the left.
        if (!FactorCholesky(gram, n)) return false;
        const int x0 = std::max(boundaries[i], 0), x1 = std::min(boundaries[i + 1], W);
        for (int x = x0; x < x1; ++x) {
            rhs.assign(n, 0.0);
            for (int y = 0; y < H; ++y) {
                const double v = image.Ptr<uint8_t>(y)[x];
                const double* row = &basis[static_cast<size_t>(y) * n];
                for (int b = 0; b < n; ++b) rhs[b] += row[b] * v;
            }
            SolveCholesky(gram, rhs, n);
            for (int b = 0; b < n; ++b) {
                const uint8_t v = static_cast<uint8_t>(std::min(std::max(std::lround(rhs[b]), 0L), 255L));
                for (int y = edges[b]; y < edges[b + 1]; ++y) out.Ptr<uint8_t>(y)[x] = v;
            }
        }
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
