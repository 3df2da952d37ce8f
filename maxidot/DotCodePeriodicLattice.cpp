// The lattice of a heavily blurred DotCode symbol fitted as one periodic pattern. Walking the
// brightest diagonals line by line lets the spacing drift and carries on into a light quiet zone;
// under heavy blur the always-light diagonals still give the grey image a period along x + y and
// y - x, measured here over the whole area at once. The symbol's extent then comes from where the
// dot positions stop being darker than the always-light ones, and the neighbouring extents are
// tried too: the decoder's parity rule and Reed-Solomon check decide.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "maxidot/DotCodeDecoder.h"
#include "maxidot/DotCodeDeblur.h"

namespace velorin {
namespace qtx {

namespace {

const double kPi = 3.14159265358979323846;

// Mean grey along the diagonals of one family over the region, whitened by a second difference
// (blur flattens the short periods; the long ones must not win for that). start receives the
// family coordinate of the first value.
std::vector<double> DiagonalProfile(const VLMatrix& image, const VLRect& region, bool rising, int& start) {
    const int w = region.width, h = region.height;
    const size_t bins = static_cast<size_t>(w + h - 1);
    std::vector<double> sum(bins, 0.0);
    std::vector<int> count(bins, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image.Ptr<uint8_t>(region.y + y) + region.x;
        for (int x = 0; x < w; ++x) {
            const size_t c = static_cast<size_t>(rising ? y - x + w - 1 : x + y);
            sum[c] += row[x];
            ++count[c];
        }
    }
    // The short diagonals at the region's corners are too noisy to weigh.
    const int least = std::max(2, static_cast<int>(0.3 * std::min(w, h)));
    size_t lo = 0, hi = bins;
    while (lo < bins && count[lo] < least) ++lo;
    while (hi > lo && count[hi - 1] < least) --hi;
    std::vector<double> q;
    if (hi - lo < 7) return q;
    std::vector<double> mean(sum.begin() + static_cast<long>(lo), sum.begin() + static_cast<long>(hi));
    for (size_t k = 0; k < mean.size(); ++k) mean[k] /= count[lo + k];
    // Two light smoothings first, or the pixel noise, which the difference raises most, wins.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> smooth(mean.size() - 2);
        for (size_t k = 0; k < smooth.size(); ++k) smooth[k] = 0.25 * mean[k] + 0.5 * mean[k + 1] + 0.25 * mean[k + 2];
        mean.swap(smooth);
    }
    for (size_t k = 1; k + 1 < mean.size(); ++k) q.push_back(mean[k - 1] - 2.0 * mean[k] + mean[k + 1]);
    double level = 0.0;
    for (double v : q) level += v;
    level /= static_cast<double>(q.size());
    const double n = static_cast<double>(q.size());
    for (size_t k = 0; k < q.size(); ++k) q[k] = (q[k] - level) * (0.5 - 0.5 * std::cos(2.0 * kPi * (k + 0.5) / n));
    // Each smoothing and the difference drop one value at the front.
    start = static_cast<int>(lo) + 3 + (rising ? region.y - region.x - (w - 1) : region.x + region.y);
    return q;
}

std::complex<double> Fourier(const std::vector<double>& q, int start, double period) {
    const double omega = 2.0 * kPi / period;
    std::complex<double> z(0.0, 0.0), turn = std::polar(1.0, -omega * start);
    const std::complex<double> step = std::polar(1.0, -omega);
    for (double v : q) {
        z += v * turn;
        turn *= step;
    }
    return z;
}

// Light diagonals of a family lie at the maxima of the grey profile, which the second difference
// turned into minima.
double LightPhase(const std::complex<double>& z, double period) {
    double c = -std::arg(-z) * period / (2.0 * kPi);
    c = std::fmod(c, period);
    return c < 0.0 ? c + period : c;
}

}  // namespace


std::vector<DiagonalPeriod> FitDiagonalPeriods(const VLMatrix& image, const VLRect& region, float shortest,
                                               float longest, size_t count) {
    std::vector<DiagonalPeriod> fits;
    if (image.IsEmpty() || image.Type() != CV_8UC1 || region.width < 8 || region.height < 8) return fits;
    if (region.x < 0 || region.y < 0 || region.x + region.width > image.Cols() || region.y + region.height > image.Rows())
        return fits;
    int startA = 0, startB = 0;
    const std::vector<double> a = DiagonalProfile(image, region, false, startA);
    const std::vector<double> b = DiagonalProfile(image, region, true, startB);
    if (a.empty() || b.empty()) return fits;
    // Two always-light diagonals lie two dot spacings apart; a few of them must fit in. The power
    // is also computed a quarter beyond the range for the floor below.
    const double from = std::max(4.0, 2.0 * shortest);
    const double to = std::min(2.0 * longest, std::min(region.width, region.height) / 3.0);
    if (!(from <= to)) return fits;
    std::vector<double> period, power;
    for (double t = std::max(4.0, from / 1.25); t <= 1.25 * to; t *= 1.005) {
        period.push_back(t);
        power.push_back(std::norm(Fourier(a, startA, t)) + std::norm(Fourier(b, startB, t)));
    }
    // The peaks by their power and by their height over the local floor (the median power within
    // a quarter of their period), taken in turn: noise or the data can outweigh the true period
    // in either.
    std::vector<std::pair<double, double>> byPower, byFloor;  // score, period
    std::vector<double> window;
    for (size_t k = 1; k + 1 < power.size(); ++k) {
        if (period[k] < from || period[k] > to) continue;
        if (!(power[k] > power[k - 1] && power[k] >= power[k + 1] && power[k] > 0.0)) continue;
        window.clear();
        for (size_t j = 0; j < power.size(); ++j)
            if (period[j] > period[k] / 1.25 && period[j] < period[k] * 1.25) window.push_back(power[j]);
        std::nth_element(window.begin(), window.begin() + static_cast<long>(window.size() / 2), window.end());
        const double floor = window[window.size() / 2];
        byPower.emplace_back(power[k], period[k]);
        byFloor.emplace_back(floor > 0.0 ? power[k] / floor : 0.0, period[k]);
    }
    auto strongestFirst = [](const std::pair<double, double>& l, const std::pair<double, double>& r) {
        return l.first > r.first;
    };
    std::sort(byPower.begin(), byPower.end(), strongestFirst);
    std::sort(byFloor.begin(), byFloor.end(), strongestFirst);
    std::vector<double> peaks, taken;
    for (size_t k = 0; k < byPower.size(); ++k) {
        peaks.push_back(byPower[k].second);
        peaks.push_back(byFloor[k].second);
    }
    for (size_t k = 0; k < peaks.size() && taken.size() < count; ++k) {
        const double t = peaks[k];
        // Ripples beside a stronger peak are the same period.
        bool near = false;
        for (double u : taken) near = near || (t < 1.15 * u && u < 1.15 * t);
        if (near) continue;
        taken.push_back(t);
        const double ca = LightPhase(Fourier(a, startA, t), t);
        const double cb = LightPhase(Fourier(b, startB, t), t);
        // x + y = ca and y - x = cb meet at an always-light position.
        DiagonalPeriod fit;
        fit.pitch = static_cast<float>(t / 2.0);
        fit.lightX = static_cast<float>((ca - cb) / 2.0);
        fit.lightY = static_cast<float>((ca + cb) / 2.0);
        fits.push_back(fit);
    }
    return fits;
}

namespace {

struct Span {
    int first = 0;
    int last = -1;
};

// The run of indices whose score reaches a share of the highest, with the largest total; single
// weak indices between strong ones (a sparse row of dots) do not split it.
Span StrongestRun(const std::vector<double>& score) {
    Span best;
    double top = 0.0;
    for (double s : score) top = std::max(top, s);
    if (!(top > 0.0)) return best;
    const double floor = 0.35 * top;
    const int n = static_cast<int>(score.size());
    auto strong = [&](int i) {
        if (score[static_cast<size_t>(i)] >= floor) return true;
        return i > 0 && i + 1 < n && score[static_cast<size_t>(i - 1)] >= floor && score[static_cast<size_t>(i + 1)] >= floor;
    };
    double bestSum = 0.0;
    for (int i = 0; i < n;) {
        if (!strong(i)) {
            ++i;
            continue;
        }
        int j = i;
        double total = 0.0;
        while (j < n && strong(j)) total += score[static_cast<size_t>(j++)];
        if (total > bestSum) {
            bestSum = total;
            best.first = i;
            best.last = j - 1;
        }
        i = j;
    }
    return best;
}

}  // namespace

bool DeblurDotCode::DecodePeriodicLattice(const VLRef<VLMatrix>& image, const VLRect& region) {
    if (!image || image->IsEmpty() || image->Type() != CV_8UC1) return false;
    for (const DiagonalPeriod& fit : FitDiagonalPeriods(*image, region, 0.3f * moduleSize, 2.5f * moduleSize, 6)) {
        if (Stopped()) return false;
        if (DecodeLatticeAt(image, region, fit)) return true;
    }
    return false;
}

bool DeblurDotCode::DecodeLatticeAt(const VLRef<VLMatrix>& image, const VLRect& region, const DiagonalPeriod& fit) {
    // Grid position (c, r) lies at (g[0..1] + (c - cc) g[2..3] + (r - rc) g[4..5]) / (1 + (c - cc) g[6]
    // + (r - rc) g[7]): the located area's warp may have left a shear or a perspective. Always
    // light where c + r is even.
    const float pitch = fit.pitch;
    std::array<float, 8> g = {fit.lightX, fit.lightY, pitch, 0.0f, 0.0f, pitch, 0.0f, 0.0f};
    int cc = 0, rc = 0;
    const int c0 = static_cast<int>(std::ceil((region.x - fit.lightX) / pitch));
    const int c1 = static_cast<int>(std::floor((region.x + region.width - 1 - fit.lightX) / pitch));
    const int r0 = static_cast<int>(std::ceil((region.y - fit.lightY) / pitch));
    const int r1 = static_cast<int>(std::floor((region.y + region.height - 1 - fit.lightY) / pitch));
    const int cols = c1 - c0 + 1, rows = r1 - r0 + 1;
    if (cols < 7 || rows < 7) return false;
    auto at = [&](const std::array<float, 8>& q, float c, float r) {
        const float dc = c - cc, dr = r - rc;
        const float w = std::max(0.1f, 1.0f + dc * q[6] + dr * q[7]);
        return VLPoint_<float>((q[0] + dc * q[2] + dr * q[4]) / w, (q[1] + dc * q[3] + dr * q[5]) / w);
    };
    const VLMatrix& img = *image;
    const int W = img.Cols(), H = img.Rows();
    // Integral image for the local means.
    std::vector<int64_t> integral(static_cast<size_t>(W + 1) * (H + 1), 0);
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = img.Ptr<uint8_t>(y);
        int64_t line = 0;
        for (int x = 0; x < W; ++x) {
            line += row[x];
            integral[static_cast<size_t>(y + 1) * (W + 1) + x + 1] = integral[static_cast<size_t>(y) * (W + 1) + x + 1] + line;
        }
    }
    auto boxMean = [&](int x, int y, int half) {
        const int xa = std::max(0, x - half), xb = std::min(W - 1, x + half);
        const int ya = std::max(0, y - half), yb = std::min(H - 1, y + half);
        if (xa > xb || ya > yb) return 255.0;
        const int64_t s = integral[static_cast<size_t>(yb + 1) * (W + 1) + xb + 1] -
                          integral[static_cast<size_t>(ya) * (W + 1) + xb + 1] -
                          integral[static_cast<size_t>(yb + 1) * (W + 1) + xa] + integral[static_cast<size_t>(ya) * (W + 1) + xa];
        return static_cast<double>(s) / ((xb - xa + 1) * (yb - ya + 1));
    };
    auto bilinear = [&](float x, float y) {
        x = std::min(std::max(x, 0.0f), static_cast<float>(W - 1));
        y = std::min(std::max(y, 0.0f), static_cast<float>(H - 1));
        const int xi = std::min(static_cast<int>(x), std::max(0, W - 2));
        const int yi = std::min(static_cast<int>(y), std::max(0, H - 2));
        const int xj = std::min(xi + 1, W - 1), yj = std::min(yi + 1, H - 1);
        const float fx = x - xi, fy = y - yi;
        const uint8_t* upper = img.Ptr<uint8_t>(yi);
        const uint8_t* lower = img.Ptr<uint8_t>(yj);
        return (upper[xi] * (1 - fx) + upper[xj] * fx) * (1 - fy) + (lower[xi] * (1 - fx) + lower[xj] * fx) * fy;
    };
    auto light = [&](int c, int r) { return ((c0 + c + r0 + r) % 2 + 2) % 2 == 0; };
    std::vector<double> grey(static_cast<size_t>(cols) * rows), local(grey.size());
    std::vector<double> lights;
    Span across, down;
    // Grey and local mean at every grid position of the region, then the extent: columns, rows
    // within them, columns again within those rows.
    auto measure = [&]() {
        const int spot = std::max(0, static_cast<int>(0.2f * pitch));
        const int around = std::max(2, RoundHalfAway(2.0f * pitch));
        lights.clear();
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const VLPoint_<float> q = at(g, static_cast<float>(c0 + c), static_cast<float>(r0 + r));
                const int x = RoundHalfAway(q.x), y = RoundHalfAway(q.y);
                const size_t k = static_cast<size_t>(r) * cols + c;
                grey[k] = boxMean(x, y, spot);
                local[k] = boxMean(x, y, around);
                if (light(c, r)) lights.push_back(grey[k]);
            }
        }
        const size_t tenth = lights.size() * 9 / 10;
        std::nth_element(lights.begin(), lights.begin() + static_cast<long>(tenth), lights.end());
        const double quiet = lights[tenth];
        across = Span{0, cols - 1};
        down = Span{0, rows - 1};
        for (int pass = 0; pass < 3; ++pass) {
            const bool columnsPass = pass != 1;
            const int n = columnsPass ? cols : rows;
            const Span other = columnsPass ? down : across;
            std::vector<double> score(static_cast<size_t>(n), 0.0);
            for (int i = 0; i < n; ++i) {
                double sum = 0.0;
                int m = 0;
                for (int j = other.first; j <= other.last; ++j) {
                    const int c = columnsPass ? i : j, r = columnsPass ? j : i;
                    if (light(c, r)) continue;
                    sum += std::max(0.0, quiet - grey[static_cast<size_t>(r) * cols + c]);
                    ++m;
                }
                score[static_cast<size_t>(i)] = m ? sum / m : 0.0;
            }
            (columnsPass ? across : down) = StrongestRun(score);
            if ((columnsPass ? across : down).last < 0) return false;
        }
        return true;
    };
    if (!measure()) return false;
    // One pitch along the diagonals is only near, and the located area's warp may have left a
    // shear or a perspective: the grid is refined within the extent so that the always-light
    // positions are as much lighter than the dot positions as they can be.
    cc = c0 + (across.first + across.last) / 2;
    rc = r0 + (down.first + down.last) / 2;
    g[0] = fit.lightX + cc * pitch;
    g[1] = fit.lightY + rc * pitch;
    auto contrast = [&](const std::array<float, 8>& q) {
        double lit = 0.0, dark = 0.0;
        int nl = 0, nd = 0;
        for (int r = down.first; r <= down.last; ++r) {
            for (int c = across.first; c <= across.last; ++c) {
                const VLPoint_<float> pt = at(q, static_cast<float>(c0 + c), static_cast<float>(r0 + r));
                const float v = bilinear(pt.x, pt.y);
                if (light(c, r)) {
                    lit += v;
                    ++nl;
                } else {
                    dark += v;
                    ++nd;
                }
            }
        }
        return nl && nd ? lit / nl - dark / nd : 0.0;
    };
    float shift = 0.15f * pitch, stretch = 0.01f * pitch, tilt = 0.001f;
    double best = contrast(g);
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        for (size_t k = 0; k < 16; ++k) {
            std::array<float, 8> q = g;
            q[k / 2] += (k % 2 ? -1.0f : 1.0f) * (k < 4 ? shift : k < 12 ? stretch : tilt);
            const double value = contrast(q);
            if (value > best) {
                best = value;
                g = q;
                moved = true;
            }
        }
        if (!moved) {
            shift *= 0.5f;
            stretch *= 0.5f;
            tilt *= 0.5f;
        }
    }
    if (!measure()) return false;
    // The measured extent first, then the ones a row or column larger or smaller at a side.
    std::vector<std::array<int, 4>> trials;
    for (int total = 0; total <= 4; ++total)
        for (int l = -1; l <= 1; ++l)
            for (int r = -1; r <= 1; ++r)
                for (int t = -1; t <= 1; ++t)
                    for (int d = -1; d <= 1; ++d)
                        if (std::abs(l) + std::abs(r) + std::abs(t) + std::abs(d) == total) trials.push_back({l, r, t, d});
    DotCodeDecoder decoder(mirrorMode);
    for (const std::array<int, 4>& trial : trials) {
        if (Stopped()) return false;
        // Negative moves a side outwards.
        const int left = across.first + trial[0], right = across.last - trial[1];
        const int top = down.first + trial[2], bottom = down.last - trial[3];
        if (left < 0 || top < 0 || right >= cols || bottom >= rows) continue;
        const int width = right - left + 1, height = bottom - top + 1;
        if (width < 5 || height < 5 || (width + height) % 2 == 0) continue;
        VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(static_cast<size_t>(width), static_cast<size_t>(height)));
        for (int r = top; r <= bottom; ++r) {
            for (int c = left; c <= right; ++c) {
                if (light(c, r)) continue;
                const size_t k = static_cast<size_t>(r) * cols + c;
                if (grey[k] < local[k] - 1.0) matrix->Set(static_cast<size_t>(c - left), static_cast<size_t>(r - top));
            }
        }
        if (!decoder.Decode(matrix)) continue;
        const float cl = c0 + left - 0.5f, cr = c0 + right + 0.5f, rt = r0 + top - 0.5f, rb = r0 + bottom + 0.5f;
        const VLPoint_<float> corner[4] = {at(g, cl, rt), at(g, cr, rt), at(g, cr, rb), at(g, cl, rb)};
        // On the area's own image the decode stage reports the result at the area as located (and
        // a lattice there may have slid a module): a symbol reaching more than a module past a
        // corner of the area is refused. On the image the area was warped from it is reported where
        // the lattice lies.
        for (int i = 0; i < 4 && !beyondArea; ++i)
            if (std::max(std::fabs(corner[i].x - quad[i].x), std::fabs(corner[i].y - quad[i].y)) > pitch) return false;
        bits = matrix;
        for (int i = 0; i < 4; ++i) gridCorners[i] = VLPoint_<int>(RoundHalfAway(corner[i].x), RoundHalfAway(corner[i].y));
        moduleSize = 0.5f * (std::hypot(g[2], g[3]) + std::hypot(g[4], g[5]));
        // The fitted symbol is where the result lies, and its confidence is scored on the image
        // the lattice was fitted on (the located area's, not warped).
        rectified = image;
        for (int i = 0; i < 4; ++i) quad[i] = gridCorners[i];
        widthSpan = std::max(gridCorners[1].x, gridCorners[2].x) - std::min(gridCorners[0].x, gridCorners[3].x);
        heightSpan = std::max(gridCorners[2].y, gridCorners[3].y) - std::min(gridCorners[0].y, gridCorners[1].y);
        return SampleAndDecode();
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
