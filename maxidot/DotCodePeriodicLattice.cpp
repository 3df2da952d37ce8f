// The lattice of a heavily blurred DotCode symbol fitted as one periodic pattern. Walking the
// brightest diagonals line by line lets the spacing drift and carries on into a light quiet zone;
// under heavy blur the always-light diagonals still give the grey image a period along x + y and
// y - x, measured here over the whole area at once. The symbol's extent then comes from where the
// dot positions stop being darker than the always-light ones, and the neighbouring extents are
// tried too: the decoder's parity rule and Reed-Solomon check decide.
#include <algorithm>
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

bool FitDiagonalPeriod(const VLMatrix& image, const VLRect& region, float shortest, float longest,
                       DiagonalPeriod& fit) {
    if (image.IsEmpty() || image.Type() != CV_8UC1 || region.width < 8 || region.height < 8) return false;
    if (region.x < 0 || region.y < 0 || region.x + region.width > image.Cols() || region.y + region.height > image.Rows())
        return false;
    int startA = 0, startB = 0;
    const std::vector<double> a = DiagonalProfile(image, region, false, startA);
    const std::vector<double> b = DiagonalProfile(image, region, true, startB);
    if (a.empty() || b.empty()) return false;
    // Two always-light diagonals lie two dot spacings apart; a few of them must fit in.
    const double from = std::max(4.0, 2.0 * shortest);
    const double to = std::min(2.0 * longest, std::min(region.width, region.height) / 3.0);
    double best = -1.0, period = 0.0;
    for (double t = from; t <= to; t *= 1.005) {
        const double power = std::norm(Fourier(a, startA, t)) + std::norm(Fourier(b, startB, t));
        if (power > best) {
            best = power;
            period = t;
        }
    }
    if (!(period > 0.0) || !(best > 0.0)) return false;
    const double ca = LightPhase(Fourier(a, startA, period), period);
    const double cb = LightPhase(Fourier(b, startB, period), period);
    // x + y = ca and y - x = cb meet at an always-light position.
    fit.pitch = static_cast<float>(period / 2.0);
    fit.lightX = static_cast<float>((ca - cb) / 2.0);
    fit.lightY = static_cast<float>((ca + cb) / 2.0);
    return true;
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
    DiagonalPeriod fit;
    if (!FitDiagonalPeriod(*image, region, 0.4f * moduleSize, 2.5f * moduleSize, fit)) return false;
    const float p = fit.pitch;
    // Grid positions x = lightX + c p, y = lightY + r p; always light where c + r is even.
    const int c0 = static_cast<int>(std::ceil((region.x - fit.lightX) / p));
    const int c1 = static_cast<int>(std::floor((region.x + region.width - 1 - fit.lightX) / p));
    const int r0 = static_cast<int>(std::ceil((region.y - fit.lightY) / p));
    const int r1 = static_cast<int>(std::floor((region.y + region.height - 1 - fit.lightY) / p));
    const int cols = c1 - c0 + 1, rows = r1 - r0 + 1;
    if (cols < 7 || rows < 7) return false;
    const VLMatrix& img = *image;
    // Integral image for the local means.
    const int W = img.Cols(), H = img.Rows();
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
        if (xa > xb || ya > yb) return -1.0;
        const int64_t s = integral[static_cast<size_t>(yb + 1) * (W + 1) + xb + 1] -
                          integral[static_cast<size_t>(ya) * (W + 1) + xb + 1] -
                          integral[static_cast<size_t>(yb + 1) * (W + 1) + xa] + integral[static_cast<size_t>(ya) * (W + 1) + xa];
        return static_cast<double>(s) / ((xb - xa + 1) * (yb - ya + 1));
    };
    const int spot = std::max(0, static_cast<int>(0.2f * p));
    const int around = std::max(2, RoundHalfAway(2.0f * p));
    // Grey and local mean at every grid position of the region.
    std::vector<double> grey(static_cast<size_t>(cols) * rows), local(grey.size());
    std::vector<double> light;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int x = RoundHalfAway(fit.lightX + (c0 + c) * p), y = RoundHalfAway(fit.lightY + (r0 + r) * p);
            const size_t k = static_cast<size_t>(r) * cols + c;
            grey[k] = boxMean(x, y, spot);
            local[k] = boxMean(x, y, around);
            if ((c0 + c + r0 + r) % 2 == 0) light.push_back(grey[k]);
        }
    }
    if (light.empty()) return false;
    std::nth_element(light.begin(), light.begin() + static_cast<long>(light.size() * 9 / 10), light.end());
    const double quiet = light[light.size() * 9 / 10];
    auto darkness = [&](int r, int c) {
        if ((c0 + c + r0 + r) % 2 == 0) return -1.0;
        return std::max(0.0, quiet - grey[static_cast<size_t>(r) * cols + c]);
    };
    // The extent: columns, then rows within them, then columns again within those rows.
    Span across{0, cols - 1}, down{0, rows - 1};
    for (int pass = 0; pass < 3; ++pass) {
        const bool columnsPass = pass != 1;
        const int n = columnsPass ? cols : rows;
        std::vector<double> score(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            int m = 0;
            const Span& other = columnsPass ? down : across;
            for (int j = other.first; j <= other.last; ++j) {
                const double d = columnsPass ? darkness(j, i) : darkness(i, j);
                if (d < 0.0) continue;
                s += d;
                ++m;
            }
            score[static_cast<size_t>(i)] = m ? s / m : 0.0;
        }
        (columnsPass ? across : down) = StrongestRun(score);
        if ((columnsPass ? across : down).last < 0) return false;
    }
    // The nominal extent first, then the ones a row or column larger or smaller at a side.
    std::vector<std::array<int, 4>> trials;
    for (int total = 0; total <= 4; ++total)
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                for (int t = -1; t <= 1; ++t)
                    for (int d = -1; d <= 1; ++d)
                        if (std::abs(a) + std::abs(b) + std::abs(t) + std::abs(d) == total) trials.push_back({a, b, t, d});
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
                if ((c0 + c + r0 + r) % 2 == 0) continue;
                const size_t k = static_cast<size_t>(r) * cols + c;
                if (grey[k] < local[k] - 1.0) matrix->Set(static_cast<size_t>(c - left), static_cast<size_t>(r - top));
            }
        }
        if (!decoder.Decode(matrix)) continue;
        bits = matrix;
        const float half = 0.5f * p;
        const float x0 = fit.lightX + (c0 + left) * p - half, x1 = fit.lightX + (c0 + right) * p + half;
        const float y0 = fit.lightY + (r0 + top) * p - half, y1 = fit.lightY + (r0 + bottom) * p + half;
        gridCorners[0] = VLPoint_<int>(RoundHalfAway(x0), RoundHalfAway(y0));
        gridCorners[1] = VLPoint_<int>(RoundHalfAway(x1), RoundHalfAway(y0));
        gridCorners[2] = VLPoint_<int>(RoundHalfAway(x1), RoundHalfAway(y1));
        gridCorners[3] = VLPoint_<int>(RoundHalfAway(x0), RoundHalfAway(y1));
        moduleSize = p;
        // The confidence is scored on the image the lattice was fitted on.
        rectified = image;
        return SampleAndDecode();
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
