/*
 * Turns grey pixels beside lines and along axes into a few numbers: side levels, contrasts,
 * profiles, extrema and simple statistics. The side measurements share one path: QuantisedNormal
 * gives the step across a line, ForSidePairs reads pixel pairs on both sides, and the per-pixel
 * results are sorted so that a leading fraction can be averaged. Scan line and line contrast
 * instead derive a minimum step from the spread of their samples and pass it to the extremum walk,
 * then compare peaks with valleys. No state is kept between calls.
 */
#include "dpm/DPMMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {

namespace {

// A line longer than this crosses no image the engine takes.
constexpr int64_t kMaxLineSpan = 1 << 16;

// There is no bounds test here, so callers clamp or check x and y first. The matrix must hold one
// byte per pixel.
uint8_t PixelAt(const VLMatrix& m, int x, int y) { return m.Mat().at<uint8_t>(y, x); }

template <typename T>
void MeanAndDeviation(const std::vector<T>& values, float& mean, float& deviation) {
    if (values.empty()) return;
    double sum = 0.0;
    for (const T& v : values) sum += static_cast<double>(v);
    const double m = sum / static_cast<double>(values.size());
    double sq = 0.0;
    for (const T& v : values) sq += (static_cast<double>(v) - m) * (static_cast<double>(v) - m);
    mean = static_cast<float>(m);
    deviation = static_cast<float>(std::sqrt(sq / static_cast<double>(values.size())));
}

template <typename T>
void ExtremeMeans(std::vector<T>& values, float fraction, float& lowMean, float& highMean) {
    const size_t n = values.size();
    if (n < 3) return;
    std::sort(values.begin(), values.end());
    // Each mean takes at least two values, so short lists overlap: 1, 5 and 9 with fraction 0.25
    // use k = 2 and give 3 and 7, the 5 counting on both sides.
    size_t k = static_cast<float>(n) * fraction < 2.0f ? 2 : static_cast<size_t>(static_cast<float>(n) * fraction);
    k = std::min(k, n);
    double lo = 0.0, hi = 0.0;
    for (size_t i = 0; i < k; ++i) {
        lo += static_cast<double>(values[i]);
        hi += static_cast<double>(values[n - 1 - i]);
    }
    lowMean = static_cast<float>(lo / static_cast<double>(k));
    highMean = static_cast<float>(hi / static_cast<double>(k));
}

// Walks the k = 1..depth sample pairs of one pixel; calls take(k, inner, outer) for each pair
// that lies in the image.
template <typename F>
void ForSidePairs(const VLMatrix& image, const VLPoint_<int>& p, int sx, int sy, int depth, F take) {
    const int cols = image.Cols(), rows = image.Rows();
    for (int k = 1; k <= depth; ++k) {
        // Inner samples are clamped only at 0 and outer ones only at the far edge; the test below
        // covers the two bounds left, so no read leaves the image. With p.x = 2, sx = -1 and k = 3
        // the inner x of -1 becomes 0 and the pair can still count.
        const int ix = std::max(0, p.x + k * sx), iy = std::max(0, p.y + k * sy);
        const int ox = std::min(p.x - k * sx, cols - 1), oy = std::min(p.y - k * sy, rows - 1);
        if (ix >= cols || iy >= rows || ox < 0 || oy < 0) continue;
        take(k, PixelAt(image, ix, iy), PixelAt(image, ox, oy));
    }
}

// Every pixel of the line with its pairs across it (full-table normal of the grey image):
// onPair(k, inner, outer) sees each pair, onPoint(innerSum, outerSum, pairs) each pixel.
template <typename P, typename Q>
void WalkSidePairs(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                   const std::vector<VLPoint_<int>>& points, int depth, P onPair, Q onPoint) {
    // Without an image neither callback runs; the callers' lists stay empty and
    // MeanOfLeadingFraction turns them into -1.
    const VLMatrix* image = unit.grayImage.Get();
    if (!image || image->Mat().empty()) return;
    int sx = 0, sy = 1;
    // The full angle is used, so reversing the line swaps its inner and outer side.
    QuantisedNormal(line.GetDirectionAngle(), false, sx, sy);
    for (const VLPoint_<int>& p : points) {
        int count = 0, in = 0, out = 0;
        ForSidePairs(*image, p, sx, sy, depth, [&](int k, int inner, int outer) {
            in += inner;
            out += outer;
            ++count;
            onPair(k, inner, outer);
        });
        onPoint(in, out, count);
    }
}

}  // namespace

// Rounds the normal to one of eight neighbour steps, with sectors of 61 degrees for the straight
// steps and 29 for the diagonal ones. Angle 45 gives (-1, 1) and 225 the opposite (1, -1). A
// diagonal step covers about 1.41 pixels, so equal depths reach further there.
void QuantisedNormal(int angle, bool half, int& sx, int& sy) {
    // The addition is needed because % keeps the sign: -45 becomes 315 and gives (1, 1).
    int a = ((angle % 360) + 360) % 360;
    if (half) a %= 180;
    if (a <= 30 || a >= 330) { sx = 0; sy = 1; }
    else if (a <= 59) { sx = -1; sy = 1; }
    else if (a <= 120) { sx = -1; sy = 0; }
    else if (a <= 149) { sx = -1; sy = -1; }
    else if (a <= 210) { sx = 0; sy = -1; }
    else if (a <= 239) { sx = 1; sy = -1; }
    else if (a <= 300) { sx = 1; sy = 0; }
    else { sx = 1; sy = 1; }
}

void LinePixels(const VL_LineSegmentEnhanced& line, std::vector<VLPoint_<int>>& out) {
    // Widened to 64 bits before subtracting, because the difference of two distant int coordinates
    // could overflow.
    const int64_t dx = std::llabs(static_cast<int64_t>(line.end.x) - line.start.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(line.end.y) - line.start.y);
    if (std::max(dx, dy) > kMaxLineSpan) return;
    line.GetPixelPoints(out, 0, 1, -1);
}

// Appends to out, so a caller that wants one line passes an empty list. Pixels outside the image
// leave no gap: an index counts inside pixels, not steps along the line.
void GreyAlongLine(const VLMatrix& image, const VL_LineSegmentEnhanced& line, std::vector<double>& out) {
    std::vector<VLPoint_<int>> points;
    LinePixels(line, points);
    out.reserve(out.size() + points.size());
    for (const VLPoint_<int>& p : points)
        if (image.IsInside(p.x, p.y)) out.push_back(PixelAt(image, p.x, p.y));
}

// One walk feeds two summaries: the profiles average over the pixels at each depth k, while the
// levels average each pixel over its depths and then take the darkest share of the pixels.
void SampleSideProfiles(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                        const std::vector<VLPoint_<int>>& points, int depth, float fraction0, float fraction1,
                        float outerLevels[2], float innerLevels[2], std::vector<float>& outerProfile,
                        std::vector<float>& innerProfile) {
    outerProfile.clear();
    innerProfile.clear();
    const int n = std::max(0, depth);
    std::vector<double> outerSum(static_cast<size_t>(n) + 1, 0.0), innerSum(static_cast<size_t>(n) + 1, 0.0);
    std::vector<int> taken(static_cast<size_t>(n) + 1, 0);
    std::vector<float> outerList, innerList;
    WalkSidePairs(
        unit, line, points, n,
        [&](int k, int inner, int outer) {
            innerSum[static_cast<size_t>(k)] += inner;
            outerSum[static_cast<size_t>(k)] += outer;
            ++taken[static_cast<size_t>(k)];
        },
        [&](int in, int out, int count) {
            // A pixel without pairs enters as 0, which sorts to the front and pulls the levels
            // down.
            innerList.push_back(count ? static_cast<float>(in) / static_cast<float>(count) : 0.0f);
            outerList.push_back(count ? static_cast<float>(out) / static_cast<float>(count) : 0.0f);
        });
    for (int k = 1; k <= n; ++k) {
        const int t = taken[static_cast<size_t>(k)];
        // -1 marks a depth at which no pixel had a pair, since 0 is a valid grey value.
        outerProfile.push_back(t ? static_cast<float>(outerSum[static_cast<size_t>(k)] / t) : -1.0f);
        innerProfile.push_back(t ? static_cast<float>(innerSum[static_cast<size_t>(k)] / t) : -1.0f);
    }
    // Ascending order makes the leading fraction the darkest one: of 8 pixels, fraction 0.25 takes
    // the 2 lowest.
    std::sort(outerList.begin(), outerList.end());
    std::sort(innerList.begin(), innerList.end());
    outerLevels[0] = MeanOfLeadingFraction(outerList, fraction0);
    outerLevels[1] = MeanOfLeadingFraction(outerList, fraction1);
    innerLevels[0] = MeanOfLeadingFraction(innerList, fraction0);
    innerLevels[1] = MeanOfLeadingFraction(innerList, fraction1);
}

void MeasureSideLevels(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                       const std::vector<VLPoint_<int>>& points, int depth, float& outerLevel, float& innerLevel,
                       float fraction) {
    std::vector<int> outerList, innerList;
    WalkSidePairs(
        unit, line, points, depth, [](int, int, int) {},
        [&](int in, int out, int count) {
            // Integer division, unlike SampleSideProfiles: a sum of 7 over 2 pairs counts as 3.
            innerList.push_back(count ? in / count : 0);
            outerList.push_back(count ? out / count : 0);
        });
    std::sort(outerList.begin(), outerList.end());
    std::sort(innerList.begin(), innerList.end());
    outerLevel = MeanOfLeadingFraction(outerList, fraction);
    innerLevel = MeanOfLeadingFraction(innerList, fraction);
}

float MeasureCrossContrast(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                           const std::vector<VLPoint_<int>>& points, int depth, bool useGray, float fraction) {
    const VLMatrix* image = useGray ? unit.grayImage.Get() : unit.binaryImage.Get();
    if (!image || image->Mat().empty()) return 0.0f;
    int sx = 0, sy = 1;
    // The half table gives a line and its reverse the same step, so both read the same pairs, also
    // where samples are clamped at the image edge.
    QuantisedNormal(line.GetDirectionAngle(), true, sx, sy);
    std::vector<float> values;
    values.reserve(points.size());
    for (const VLPoint_<int>& p : points) {
        int pairs = 0, in = 0, out = 0;
        ForSidePairs(*image, p, sx, sy, depth, [&](int, int inner, int outer) {
            in += inner;
            out += outer;
            ++pairs;
        });
        // The sums are subtracted before the absolute value is taken, so differences of opposite
        // sign at different depths cancel. Sums of 600 and 300 over 3 pairs give 100.
        values.push_back(pairs ? static_cast<float>(std::abs(in - out)) / static_cast<float>(pairs) : 0.0f);
    }
    // Largest first, so the mean covers the strongest crossings: 9 pixels with fraction 0.5 use
    // the top 4. A fraction too small to take one pixel gives 0.
    std::sort(values.begin(), values.end(), std::greater<float>());
    const size_t c = static_cast<size_t>(static_cast<float>(values.size()) * fraction);
    if (c == 0) return 0.0f;
    double sum = 0.0;
    for (size_t i = 0; i < c && i < values.size(); ++i) sum += values[i];
    return static_cast<float>(sum / static_cast<double>(c));
}

float MeasureCrossContrast(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line, int depth, bool useGray,
                           float fraction) {
    std::vector<VLPoint_<int>> points;
    LinePixels(line, points);
    return MeasureCrossContrast(unit, line, points, depth, useGray, fraction);
}

// The side only picks the axis through its slope; the whole box is averaged, row by row into list
// 1 for a steep side, otherwise column by column into list 0. Entry i belongs to y0 + i or x0 + i.
void BuildAxisProfile(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area, int side, bool useGray) {
    if (!decoder.unit || area.cornerBounds.size() < 4) return;
    const VLMatrix* image = useGray ? decoder.unit->grayImage.Get() : decoder.unit->binaryImage.Get();
    std::vector<std::vector<double>>& pair = useGray ? decoder.grayProfiles : decoder.binaryProfiles;
    if (pair.size() < 2) pair.resize(2);
    int x0 = area.cornerBounds[0], x1 = area.cornerBounds[1], y0 = area.cornerBounds[2], y1 = area.cornerBounds[3];
    if (x0 >= x1) x1 = x0 + 1;
    if (y0 >= y1) y1 = y0 + 1;
    const VLPoint_<int>& a = area.quad.corners[side & 3];
    const VLPoint_<int>& b = area.quad.corners[(side + 1) & 3];
    const bool steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
    std::vector<double>& out = pair[steep ? 1 : 0];
    out.clear();
    if (!image || image->Mat().empty()) return;
    auto mean = [&](int fx0, int fx1, int fy0, int fy1) {
        double sum = 0.0;
        int n = 0;
        for (int y = std::max(0, fy0); y <= std::min(fy1, image->Rows() - 1); ++y)
            for (int x = std::max(0, fx0); x <= std::min(fx1, image->Cols() - 1); ++x) {
                sum += PixelAt(*image, x, y);
                ++n;
            }
        // A row or column outside the image still yields an entry, which keeps indices aligned
        // with coordinates.
        return n ? sum / n : 0.0;
    };
    if (steep)
        for (int y = y0; y <= y1; ++y) out.push_back(mean(x0, x1, y, y));
    else
        for (int x = x0; x <= x1; ++x) out.push_back(mean(x, x, y0, y1));
}

void ComputeMeanAndDeviation(const std::vector<float>& values, float& mean, float& deviation) {
    MeanAndDeviation(values, mean, deviation);
}
void ComputeMeanAndDeviation(const std::vector<int>& values, float& mean, float& deviation) {
    MeanAndDeviation(values, mean, deviation);
}
void ComputeMeanAndDeviation(const std::vector<double>& values, float& mean, float& deviation) {
    MeanAndDeviation(values, mean, deviation);
}
void ComputeByteMeanAndDeviation(const std::vector<uint8_t>& values, float& mean, float& deviation) {
    MeanAndDeviation(values, mean, deviation);
}

int IndexOfMaximum(const std::vector<double>& values) {
    // The running maximum stays exact: a truncated one would let 5.2 beat 5.5.
    int best = -1;
    double top = -1000000.0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] > top) {
            top = values[i];
            best = static_cast<int>(i);
        }
    return best;
}

void GetPointBounds(const std::vector<VLPoint_<int>>& points, std::vector<int>& out) {
    if (points.empty()) return;
    DPMCodeAreaUnit::GetCornerBounds(points.data(), static_cast<int>(points.size()), out);
}

// Here a is the last accepted extremum (at first the start sample), c the candidate and nx the
// sample that tests it. With 10, 50, 48, 10 and rise 20, index 1 is the candidate; 48 lies only 2
// lower, so the walk waits, and the final 10 lies 40 lower and confirms a peak at 1. The start
// sample and the last one serve only as references and are not reported.
void WalkProfileExtrema(const std::vector<double>& f, std::vector<int>& peaks, std::vector<int>& valleys,
                        int separation, int start, float rise, float level, bool clampedRefine) {
    const int n = static_cast<int>(f.size());
    if (start < 0) start = 0;
    if (start + 1 >= n - 1) return;
    int a = start, c = start + 1, nx = start + 2;
    while (nx <= n - 1) {
        const double x = f[static_cast<size_t>(c)];
        const double d1 = x - f[static_cast<size_t>(a)], d2 = x - f[static_cast<size_t>(nx)];
        // The candidate moves on when its step from a is too small, or under 30 and too close, or
        // when the values run on in the same direction. This carries it up a slope to the top, and
        // along a flat top to the last equal sample.
        if ((level >= 0.0f && std::fabs(x) < level) || std::fabs(d1) < rise ||
            (c - a < separation && std::fabs(d1) < 30.0) || d1 * d2 <= 0.0) {
            c = nx;
            ++nx;
            continue;
        }
        // Only nx advances: keeping c lets a slow fall add up until it reaches rise.
        if (std::fabs(d2) < rise || (nx - c < separation && std::fabs(d2) < 30.0)) {
            ++nx;
            continue;
        }
        const bool peak = d1 > 0.0;
        int pos = c;
        if (clampedRefine) {
            double run = peak ? 0.0 : 256.0;
            for (int i = c; i < nx; ++i) {
                const double v = f[static_cast<size_t>(i)];
                if (peak ? v > run : v < run) {
                    run = v;
                    pos = i;
                }
            }
        } else {
            for (int i = c + 1; i < nx; ++i) {
                const double v = f[static_cast<size_t>(i)], best = f[static_cast<size_t>(pos)];
                if (peak ? v > best : v < best) pos = i;
            }
        }
        std::vector<int>& same = peak ? peaks : valleys;
        const std::vector<int>& other = peak ? valleys : peaks;
        // Within a walk, a second peak with no valley since is higher, because its step is
        // measured from the first, so it replaces that one; a lower valley does likewise. While
        // the other list is still empty the index is appended instead.
        if (same.empty() || other.empty() || same.back() < other.back())
            same.push_back(pos);
        else
            same.back() = pos;
        a = pos;
        c = nx;
        ++nx;
    }
}

void FindProfileExtrema(const std::vector<double>& f, std::vector<int>& peaks, std::vector<int>& valleys,
                        int separation, int start, float rise, float level) {
    WalkProfileExtrema(f, peaks, valleys, separation, start, rise, level, true);
}

void FindAlternatingExtrema(const std::vector<double>& f, std::vector<int>& maxima, std::vector<int>& minima,
                            int separation, int start, float rise) {
    WalkProfileExtrema(f, maxima, minima, separation, start, rise, -1.0f, false);
}

void MeasureScanLine(const VLMatrix& image, int fixed, int b0, int b1, int orientation, float& deviation,
                     float& contrast, float& mean) {
    std::vector<double> s;
    for (int b = b0; b <= b1; ++b) {
        const int x = orientation == 1 ? b : fixed, y = orientation == 1 ? fixed : b;
        if (image.IsInside(x, y)) s.push_back(PixelAt(image, x, y));
    }
    deviation = contrast = mean = 0.0f;
    if (s.empty()) return;
    ComputeMeanAndDeviation(s, mean, deviation);
    std::vector<double> sorted(s);
    std::sort(sorted.begin(), sorted.end());
    const size_t q = sorted.size() / 4;
    // Under four samples there is no spread to scale the rise by: the rise test is left out.
    float rise = 0.0f;
    if (q > 0) {
        double d = 0.0;
        for (size_t i = 0; i < q; ++i) d += sorted[sorted.size() - 1 - i] - sorted[i];
        // A step must reach 60 percent of the gap between the brightest and darkest quarter, and
        // at least 5: quarters averaging 200 and 40 ask for 96.
        rise = std::max(5.0f, static_cast<float>(0.6 * d / static_cast<double>(q)));
    }
    std::vector<int> peaks, valleys;
    FindProfileExtrema(s, peaks, valleys, 2, 0, rise, -1.0f);
    auto meanAt = [&](const std::vector<int>& idx) {
        double sum = 0.0;
        for (int i : idx) sum += s[static_cast<size_t>(i)];
        return idx.empty() ? 0.0 : sum / static_cast<double>(idx.size());
    };
    contrast = static_cast<float>(std::fabs(meanAt(peaks) - meanAt(valleys)));
}

void MeasureLineContrast(const std::vector<double>& samples, float& contrast, float& range, float& deviation,
                         float& spread) {
    contrast = range = deviation = spread = 0.0f;
    if (samples.empty()) return;
    float mean = 0.0f;
    ComputeMeanAndDeviation(samples, mean, deviation);
    std::vector<double> sorted(samples);
    std::sort(sorted.begin(), sorted.end());
    // Uses the outer fifths, and a rise of 20 percent of their gap but at least 3. Under five
    // samples k is 0, so spread and both fallback levels stay 0.
    const size_t n = sorted.size(), k = n / 5;
    float rise = 0.0f;
    double lowK = 0.0, highK = 0.0;
    if (k > 0) {
        double d = 0.0;
        for (size_t i = 0; i < k; ++i) {
            d += sorted[n - 1 - i] - sorted[i];
            lowK += sorted[i];
            highK += sorted[n - 1 - i];
        }
        spread = static_cast<float>(d / static_cast<double>(k));
        lowK /= static_cast<double>(k);
        highK /= static_cast<double>(k);
        rise = std::max(3.0f, 0.2f * spread);
    }
    std::vector<int> peaks, valleys;
    FindProfileExtrema(samples, peaks, valleys, 2, 0, rise, -1.0f);
    // Mean and extreme of the samples at the extrema; the k outermost sorted values without any.
    auto level = [&](const std::vector<int>& at, bool peak, double fallback, double& mean, double& extreme) {
        // The fallback keeps a line without extrema measurable: ten samples of 50 followed by ten
        // of 150 have no peak or valley, so contrast and range both become 150 - 50 = 100.
        mean = extreme = fallback;
        if (at.empty()) return;
        double sum = 0.0;
        extreme = peak ? 0.0 : 10000.0;
        for (int i : at) {
            const double v = samples[static_cast<size_t>(i)];
            sum += v;
            extreme = peak ? std::max(extreme, v) : std::min(extreme, v);
        }
        mean = sum / static_cast<double>(at.size());
    };
    double peakMean, peakMax, valleyMean, valleyMin;
    level(peaks, true, highK, peakMean, peakMax);
    level(valleys, false, lowK, valleyMean, valleyMin);
    contrast = static_cast<float>(std::fabs(peakMean - valleyMean));
    range = static_cast<float>(peakMax - valleyMin);
}

void MeanOfExtremes(std::vector<float>& values, float fraction, float& lowMean, float& highMean) {
    ExtremeMeans(values, fraction, lowMean, highMean);
}
void MeanOfExtremes(std::vector<double>& values, float fraction, float& lowMean, float& highMean) {
    ExtremeMeans(values, fraction, lowMean, highMean);
}
void MeanOfExtremes(std::vector<int>& values, float fraction, float& lowMean, float& highMean) {
    ExtremeMeans(values, fraction, lowMean, highMean);
}

bool SidesAspectRatioOk(std::vector<DPMEdgeLine>& sides) {
    if (sides.size() < 4) return false;
    float l[4];
    for (int i = 0; i < 4; ++i) l[i] = sides[static_cast<size_t>(i)].line.GetLength();
    // Lengths 100, 20, 102 and 18 average to 101 and 19, a ratio of about 5.3, which passes.
    // Testing lo first keeps a zero length out of the division.
    const float a = (l[0] + l[2]) / 2.0f, b = (l[1] + l[3]) / 2.0f;
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo > 0.0f && hi / lo <= 6.0f;
}

void SmoothProfile(std::vector<double>& profile, int width) {
    const int q = width < 2 ? 1 : std::max(1, width / 2);
    const int n = static_cast<int>(profile.size());
    if (n == 0) return;
    std::vector<double> prefix(static_cast<size_t>(n) + 1, 0.0);
    for (int i = 0; i < n; ++i) prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + profile[static_cast<size_t>(i)];
    std::vector<double> out(profile.size());
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - q), hi = std::min(n - 1, i + q);
        // Near the ends the window shrinks and the divisor with it: 0, 0, 9, 0, 0 with width 2
        // becomes 0, 3, 3, 3, 0. The prefix sums hold the unsmoothed values, so earlier results do
        // not feed into later ones.
        out[static_cast<size_t>(i)] = (prefix[static_cast<size_t>(hi) + 1] - prefix[static_cast<size_t>(lo)]) / (hi - lo + 1);
    }
    profile.swap(out);
}

void SelectPeriodicPositions(const std::vector<int>& positions, int seed, std::vector<int>& out, float pitch) {
    if (positions.empty() || seed < 0 || seed >= static_cast<int>(positions.size())) return;
    // b is the tolerance around a multiple of the pitch: a pitch of 20 gives a = 20 and b = 6, and
    // small pitches still get 2.
    const int a = RoundHalfAway(pitch), b = std::max(2, RoundHalfAway(0.3f * pitch));
    out.clear();
    std::vector<char> chosen(positions.size(), 0);
    out.push_back(positions[static_cast<size_t>(seed)]);
    chosen[static_cast<size_t>(seed)] = 1;
    // A pitch that rounds to 0 or less selects the seed alone; the modulo below would otherwise
    // divide by zero.
    if (a <= 0) return;
    // Repeats because a newly chosen position can bring others into reach. With pitch 20 and
    // positions 0, 16 and 33, starting from 33, the first pass rejects 0 (33 is 7 short of 40) and
    // takes 16; the second takes 0, now 16 away. The output is in order of acceptance, not sorted.
    for (bool added = true; added;) {
        added = false;
        for (size_t i = 0; i < positions.size(); ++i) {
            if (chosen[i]) continue;
            int c = INT_MAX;
            for (int s : out) c = std::min(c, std::abs(positions[i] - s));
            // The first test rejects positions squeezed in beside a chosen one: at pitch 20, 29 is
            // dropped once 21 is chosen, as 8 is not above 14.
            if (c > a - b && (c % a <= b || a - c % a <= b)) {
                out.push_back(positions[i]);
                chosen[i] = 1;
                added = true;
            }
        }
    }
}

}  // namespace qtx
}  // namespace velorin
