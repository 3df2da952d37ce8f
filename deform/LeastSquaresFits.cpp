/*
 * Solves the normal equations of a least-squares fit of y on x, in closed form for a line and by
 * elimination for up to three coefficients. A count beyond the vector's size is cut to that size.
 * Coefficients are written only once the system has proved solvable, so a false return leaves the
 * caller's array untouched.
 */
#include "deform/LeastSquaresFits.h"

#include <algorithm>
#include <cmath>

namespace velorin {
namespace qtx {

bool FitLine(const std::vector<VLPoint_<int>>& points, int count, double c[4]) {
    const int n = std::min(count, static_cast<int>(points.size()));
    if (n < 2) return false;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double x = points[i].x, y = points[i].y;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = sx * sx - n * sxx;
    if (std::fabs(d) < 1e-5) return false;
    // Points (0,1) and (2,5) give d = 4 - 8 = -4, c[0] = (20 - 24) / -4 = 1 and c[1] = (12 - 20) /
    // -4 = 2.
    c[0] = (sx * sxy - sy * sxx) / d;
    c[1] = (sx * sy - n * sxy) / d;
    c[2] = 0;
    c[3] = 0;
    return true;
}

bool FitPolynomial(const std::vector<VLPoint_<int>>& points, int count, int unknowns, double c[]) {
    const int k = unknowns;
    if (k < 1 || k > 3) return false;
    const int n = std::max(0, std::min(count, static_cast<int>(points.size())));
    // Normal equations, augmented; local so that fits on other threads never share it.
    double a[3][4] = {};
    double powers[5] = {};
    double moments[3] = {};
    for (int i = 0; i < n; ++i) {
        const double x = points[i].x, y = points[i].y;
        double p = 1;
        for (int e = 0; e < 2 * k - 1; ++e) {
            powers[e] += p;
            if (e < k) moments[e] += y * p;
            p *= x;
        }
    }
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) a[i][j] = powers[i + j];
        a[i][k] = moments[i];
    }
    // There are no row swaps, so each pivot is tested before it divides; the last one has no rows
    // below it and is tested after the loop.
    for (int i = 0; i < k - 1; ++i) {
        if (std::fabs(a[i][i]) < 1e-12) return false;
        for (int r = i + 1; r < k; ++r) {
            const double f = a[r][i] / a[i][i];
            for (int j = i; j <= k; ++j) a[r][j] -= f * a[i][j];
        }
    }
    if (std::fabs(a[k - 1][k - 1]) < 1e-12) return false;
    // Runs from the last row up, because each row needs the coefficients after it.
    for (int i = k - 1; i >= 0; --i) {
        double s = a[i][k];
        for (int j = i + 1; j < k; ++j) s -= a[i][j] * c[j];
        c[i] = s / a[i][i];
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
