// Module-width statistics per quarter of the code, the bar-growth corrections
// derived from them, and the percentile width estimate they rest on.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// A width list held as a count per width: the estimates read only the counts,
// so lists joined from parts need no copying and no sorting.
struct WidthCounts {
    int* hist = nullptr;
    int bins = 0;       // one past the largest width held
    long count = 0;     // widths in the list, negative ones too
    long negative = 0;  // negative widths: they make the list unusable

    // w must be below bins, because hist is not grown here. A negative width raises the counters
    // only, which is enough for EstimateFromCounts to refuse the whole list.
    void Add(int w) {
        ++count;
        if (w < 0) ++negative;
        else ++hist[w];
    }
    // Down to one past the largest width counted.
    void Trim() {
        while (bins > 1 && hist[bins - 1] == 0) --bins;
    }
};

// Buffers reused by the estimates, which run for every row read; a rare
// oversized request gets its own buffer that the thread does not keep.
int* ZeroedBuffer(std::vector<int>& kept, std::vector<int>& oversized, size_t size) {
    // The pointer stays valid until the chosen vector is assigned again, so lists in use together
    // need separate vectors, and oversized must live in the caller for as long as the counts are
    // read.
    std::vector<int>& buffer = size <= 16384 ? kept : oversized;
    buffer.assign(size, 0);
    return buffer.data();
}

WidthCounts CountWidths(const std::vector<int>& widths, std::vector<int>& kept, std::vector<int>& oversized) {
    WidthCounts c;
    int largest = 0;
    for (int w : widths) largest = std::max(largest, w);
    c.hist = ZeroedBuffer(kept, oversized, static_cast<size_t>(largest) + 1);
    c.bins = largest + 1;
    c.count = 0;
    for (int w : widths) c.Add(w);
    return c;
}

// Takes the mean of the widths whose cumulative percentage falls in a band around the requested
// percentile, or around 100 minus it when invert is set. The band is widened while 15 or fewer
// widths were collected. Fewer than 10 widths, a negative one or an empty band return false and
// leave out untouched.
bool EstimateFromCounts(QTXOnedDecoderBase& d, const WidthCounts& c, float* out, bool fromLow, int percent,
                        bool invert, float lowerBound, bool updateUniform) {
    const long count = c.count;
    if (count < 10 || c.negative > 0) return false;
    // Cumulative percent and taken marks in one reused buffer.
    static thread_local std::vector<int> scratch;
    std::vector<int> oversized;
    const size_t bins = static_cast<size_t>(c.bins);
    const int* const hist = c.hist;
    int* const cum = ZeroedBuffer(scratch, oversized, 2 * bins);
    int* const taken = cum + bins;
    long running = 0;
    for (size_t j = 0; j < bins; ++j) {
        running += hist[j];
        cum[j] = static_cast<int>(100 * running / count);  // exact: the truncated percent
    }
    const int t = invert ? 100 - percent : percent;
    const int64_t f = d.formatBits;
    double total = 0.0;
    long collected = 0;
    // With percent 20 and fromLow the lower limits are 10, 5 and 0; without fromLow the band
    // begins at 0. The upper limit is fixed for some formats and otherwise moves as well. An
    // inverted 15 percent gives 75 to 95, then 70 to 100, and the third step stops because 105
    // exceeds 100.
    for (int off : {10, 15, 20}) {
        if (off != 10 && collected > 15) break;
        int u;
        if (f == kEan13 || f == kEan8 || f == kUpcA || f == kUpcE) u = 40;
        else if (f == kCode128) u = 35;
        else if ((f == kCode39 || f == kCode39Extended || f == kCode11) && !invert) u = 60;
        else u = off + t;
        const int l = fromLow ? t - off : 0;
        if (l < 0 || u > 100) break;
        for (int j = 0; j < static_cast<int>(bins); ++j) {
            if (j > 0 && cum[j - 1] > u) break;  // the percents only grow: no later bin is in the band
            // Bins taken whole by a narrower band are not added twice. A bin equal to lowerBound
            // is left out too, so a bound of 0 drops zero widths.
            if (hist[j] == 0 || taken[j] || static_cast<float>(j) <= lowerBound) continue;
            if (j == 0) {
                if (cum[0] >= l) {
                    taken[0] = 1;
                    collected += hist[0];
                }
                continue;
            }
            if (cum[j] < l || cum[j - 1] > u) continue;
            if (u < cum[j]) {
                // The bin crosses the upper limit, so only its share up to the limit is used. With
                // 200 widths, cum[j - 1] at 20, cum[j] at 50 and u at 30, that is 10 * 200 / 100 =
                // 20 widths of size j.
                const long part = static_cast<long>(u - cum[j - 1]) * count / 100;
                total += static_cast<double>(j) * part;
                collected += part;
            } else {
                taken[j] = 1;
                total += static_cast<double>(j) * hist[j];
                collected += hist[j];
            }
        }
    }
    // A low band holding over 80 percent of the list sets the flag. An inverted band sets it below
    // 5 percent and clears it from 10 percent on; in between the flag stays as it was. This runs
    // before the empty-band return, so a false result can change the flag too.
    if (updateUniform) {
        const double ratio = static_cast<double>(collected) / count;
        if (!invert && !d.widthsUniform) {
            if (ratio > 0.8) d.widthsUniform = true;
        } else if (invert && d.widthsUniform) {
            d.widthsUniform = ratio < 0.1;
        } else if (invert && !d.widthsUniform) {
            if (ratio < 0.05) d.widthsUniform = true;
        }
    }
    if (collected <= 0) return false;  // no width in the band
    *out = static_cast<float>(total / collected);
    return true;
}

// Fewer widths than this give no bar-to-space comparison.
bool EnoughToCompare(const QTXOnedDecoderBase& d, long bars, long spaces) {
    return (bars >= 175 && spaces >= 175) || d.useAlternativeImage;
}

// Returns true and both estimates when they differ by more than a quarter of the smaller one;
// otherwise both outputs receive their mean. So 4.0 and 5.2 stay apart, while 4.0 and 4.8 both
// become 4.4. Too few widths or a failed estimate also return false, but leave the outputs
// untouched.
bool CompareCounts(QTXOnedDecoderBase& d, const WidthCounts& bars, const WidthCounts& spaces, float* outBar,
                   float* outSpace, bool updateUniform, bool fromLow) {
    if (!EnoughToCompare(d, bars.count, spaces.count)) return false;
    float b = 0.0f, s = 0.0f;
    if (!EstimateFromCounts(d, bars, &b, fromLow, 20, false, 0.0f, false)) return false;
    if (!EstimateFromCounts(d, spaces, &s, fromLow, 20, false, 0.0f, updateUniform)) return false;
    const float smaller = std::min(b, s);
    if (smaller > 0.0f && std::fabs(b - s) / smaller > 0.25f) {
        *outBar = b;
        *outSpace = s;
        return true;
    }
    *outBar = *outSpace = (b + s) * 0.5f;
    return false;
}

// The narrow estimate must come first: 1.5 times its value is the floor for the wide one, which
// keeps narrow elements out of the upper band. Narrow must hold a value on entry, since a failed
// estimate leaves it as it was and it is read all the same.
void NarrowWideFromCounts(QTXOnedDecoderBase& d, const WidthCounts& c, float* narrow, float* wide,
                          bool updateUniform) {
    EstimateFromCounts(d, c, narrow, true, 30, false, 0.0f, updateUniform);
    EstimateFromCounts(d, c, wide, true, 15, true, 1.5f * *narrow, updateUniform);
}

// Histograms of the width lists handed in, two at a time.
thread_local std::vector<int> listCounts[2];

}  // namespace

bool QTXOnedDecoderBase::EstimateElementWidth(const std::vector<int>& widths, float* out, bool fromLow, int percent,
                                              bool invert, float lowerBound, bool updateUniform) {
    if (widths.size() < 10) return false;
    std::vector<int> oversized;
    return EstimateFromCounts(*this, CountWidths(widths, listCounts[0], oversized), out, fromLow, percent, invert,
                              lowerBound, updateUniform);
}

bool QTXOnedDecoderBase::CompareBarSpaceWidths(const std::vector<int>& bars, const std::vector<int>& spaces,
                                               float* outBar, float* outSpace, bool updateUniform, bool fromLow) {
    std::vector<int> oversized[2];
    return CompareCounts(*this, CountWidths(bars, listCounts[0], oversized[0]),
                         CountWidths(spaces, listCounts[1], oversized[1]), outBar, outSpace, updateUniform, fromLow);
}

bool QTXOnedDecoderBase::EstimateNarrowWideWidths(const std::vector<int>& widths, float* narrow, float* wide,
                                                  bool updateUniform) {
    std::vector<int> oversized;
    NarrowWideFromCounts(*this, CountWidths(widths, listCounts[0], oversized), narrow, wide, updateUniform);
    return true;
}

// Counts run lengths per quarter and colour, compares the groups, then measures together the
// quarters that behave alike. The flags are 1 when bars and spaces differ, 2 when the first half
// differs from the second, and 4 when the middle quarters differ from the outer ones. Without
// byParts nothing is compared and all quarters share one measurement.
void QTXOnedDecoderBase::EstimateModuleWidths(bool byParts, int* flagsOut, bool checkUniform, int* uniform,
                                              bool splitColours) {
    if (flagsOut) *flagsOut = 0;
    if (rows.empty()) return;
    const int64_t f = formatBits;
    const bool manyWidth = (f & kManyWidthMask) != 0;
    const bool pharmacode = f == 0 && formatBits2 == 4;
    const bool narrowWide = (f & kTwoWidthMask) != 0 || pharmacode;
    const bool industrial = f == kIndustrial25;

    // Rows under 10 elements add nothing to the sum but still count in the divisor, which lowers
    // A. Rows of 60, 60, 60 and 4 elements give 180 / 4 = 45, so the three long rows are used and
    // the short one is skipped.
    long elementSum = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        const int n = row->lastRun - row->firstRun + 1;
        if (n >= 10) elementSum += n;
    }
    const int A = static_cast<int>(std::lround(static_cast<double>(elementSum) / rows.size()));
    bool fromLow = true;
    if (f == kCode128) {
        int eligible = 0, regular = 0;
        for (const VLRef<QTXOnedRowDecoder>& row : rows) {
            if (row->lastRun - row->firstRun + 1 < A || row->runs.empty()) continue;
            ++eligible;
            // A Code 128 symbol has 6 elements per character and one closing bar, so its element
            // count less 1 is a multiple of 6. A space at either end is not part of it: 68 runs
            // starting with a space give 67 - 1 = 66.
            const int n = row->lastRun - row->firstRun - (row->runs[row->firstRun].colour == 255 ? 1 : 0) -
                          (row->runs[row->lastRun].colour == 255 ? 1 : 0);
            if (n % 6 == 0) ++regular;
        }
        if (eligible > 0 && regular > 0.7 * eligible) fromLow = false;
    }
    // Per quarter the bar and space widths as counts; every join below sums
    // some of them into one of two join buffers.
    auto quarterRuns = [&](const auto& visit) {
        for (const VLRef<QTXOnedRowDecoder>& row : rows) {
            const int first = row->firstRun, last = row->lastRun;
            if (last - first + 1 < A || last < first || last >= row->RunCount()) continue;
            const float U = 0.25f * (last - first + 1);
            for (int q = 0; q < 4; ++q) {
                // Both ends are inclusive, so a run on a border counts in both quarters. With
                // first 0 and last 59 the quarters are 0 to 15, 15 to 30, 30 to 45 and 45 to 59;
                // the limit at last keeps the final one inside the row.
                const int from = first + static_cast<int>(q * U);
                const float to = std::min(first + (q + 1) * U, static_cast<float>(last));
                for (int j = from; static_cast<float>(j) <= to; ++j) visit(q, row->runs[j]);
            }
        }
    };
    int largest = 0;
    quarterRuns([&](int, const ProbeLineRun& r) { largest = std::max(largest, r.length); });
    const int bins = largest + 1;
    static thread_local std::vector<int> kept;
    std::vector<int> oversized;
    int* const counts = ZeroedBuffer(kept, oversized, 10 * static_cast<size_t>(bins));
    WidthCounts bars[4], spaces[4];
    for (int q = 0; q < 4; ++q) {
        bars[q].hist = counts + (2 * q) * bins;
        spaces[q].hist = counts + (2 * q + 1) * bins;
        bars[q].bins = spaces[q].bins = bins;
    }
    quarterRuns([&](int q, const ProbeLineRun& r) { (r.colour == 0 ? bars[q] : spaces[q]).Add(r.length); });
    if (decodeContext) {
        if (decodeContext->GetTerminateSignal() > decodeContext->GetTerminateThreshold()) return;
        if (decodeContext->m_externalTimeValue.load() > decodeContext->m_timeOutVal) return;
    }
    int* const joined[2] = {counts + 8 * bins, counts + 9 * bins};
    // Without `sum` only the sizes: enough where a comparison turns out short of widths.
    auto join = [&](std::initializer_list<int> quarters, bool withBars, bool withSpaces, int buffer = 0,
                    bool sum = true) {
        const WidthCounts* parts[8];
        int n = 0;
        for (int q : quarters) {
            if (withBars) parts[n++] = &bars[q];
            if (withSpaces) parts[n++] = &spaces[q];
        }
        WidthCounts c;
        for (int i = 0; i < n; ++i) {
            c.count += parts[i]->count;
            c.negative += parts[i]->negative;
        }
        if (!sum) return c;
        c.hist = joined[buffer];
        c.bins = bins;
        std::fill(c.hist, c.hist + bins, 0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < bins; ++j) c.hist[j] += parts[i]->hist[j];
        c.Trim();
        return c;
    };
    // Bars (or the first quarters) against spaces (or the other quarters), summed only when both are long enough.
    auto compare = [&](std::initializer_list<int> qa, bool barsA, bool spacesA, std::initializer_list<int> qb,
                       bool barsB, bool spacesB, float* outA, float* outB) {
        if (!EnoughToCompare(*this, join(qa, barsA, spacesA, 0, false).count, join(qb, barsB, spacesB, 1, false).count))
            return false;
        return CompareCounts(*this, join(qa, barsA, spacesA, 0), join(qb, barsB, spacesB, 1), outA, outB, false,
                             fromLow);
    };
    // colour: 0 both, 1 spaces, 2 bars. A format mask holding both families (the multi-format
    // decoder's) fills both kinds of value: its mean module width reads the narrow ones.
    auto measure = [&](const WidthCounts& list, std::initializer_list<int> quarters, int colour) {
        float v = 0.0f;
        // On failure the module values keep what they held, whereas the narrow and wide values
        // below are overwritten with -1, which MeanModuleWidth ignores.
        if (manyWidth && EstimateFromCounts(*this, list, &v, fromLow, 20, false, 0.0f, false)) {
            for (int q : quarters) {
                if (colour != 2) widthStats[q].values[kSpaceModule] = v;
                if (colour != 1) widthStats[q].values[kBarModule] = v;
            }
        }
        if (narrowWide) {
            if (colour == 1 && industrial) return;
            float narrow = -1.0f, wide = -1.0f;
            NarrowWideFromCounts(*this, list, &narrow, &wide, false);
            for (int q : quarters) {
                if (colour != 1) {
                    widthStats[q].values[kBarNarrow] = narrow;
                    widthStats[q].values[kBarWide] = wide;
                }
                if (colour != 2 && !industrial) {
                    widthStats[q].values[kSpaceNarrow] = narrow;
                    widthStats[q].values[kSpaceWide] = wide;
                }
            }
        }
    };
    const bool dropSpaces = industrial || pharmacode;
    bool measured = false;
    if (!byParts) {
        measure(join({0, 1, 2, 3}, true, !dropSpaces), {0, 1, 2, 3}, 0);
        measured = true;
    } else {
        float a = 0.0f, b = 0.0f;
        const bool S = compare({0, 1, 2, 3}, true, false, {0, 1, 2, 3}, false, true, &a, &b);
        int flags = S ? 1 : 0;
        auto apart = [&](std::initializer_list<int> quarters) {
            measure(join(quarters, false, true), quarters, 1);
            measure(join(quarters, true, false), quarters, 2);
        };
        if (splitColours) {
            if (S) apart({0, 1, 2, 3});
            else measure(join({0, 1, 2, 3}, true, !dropSpaces), {0, 1, 2, 3}, 0);
        } else {
            float q1 = 0.0f, q2 = 0.0f, r1 = 0.0f, r2 = 0.0f;
            const bool Q = compare({0, 1}, true, true, {2, 3}, true, true, &q1, &q2);
            const bool R = compare({1, 2}, true, true, {0, 3}, true, true, &r1, &r2);
            if (Q) flags |= 2;
            if (R) flags |= 4;
            // A difference between the halves wins over one between middle and edges, even when
            // both bits are set: each quarter is then measured on its own.
            if (Q) {
                for (int q = 0; q < 4; ++q) {
                    if (S) apart({q});
                    else measure(join({q}, true, !dropSpaces), {q}, 0);
                }
            } else if (R) {
                if (S) {
                    apart({1, 2});
                    apart({0, 3});
                } else if (manyWidth) {
                    // The comparison already estimated these two groups, bars and spaces together,
                    // with the settings measure would use, so its results are stored directly.
                    for (int q : {1, 2}) widthStats[q].values[kSpaceModule] = widthStats[q].values[kBarModule] = r1;
                    for (int q : {0, 3}) widthStats[q].values[kSpaceModule] = widthStats[q].values[kBarModule] = r2;
                } else {
                    measure(join({1, 2}, true, !dropSpaces), {1, 2}, 0);
                    measure(join({0, 3}, true, !dropSpaces), {0, 3}, 0);
                }
            } else if (S) {
                apart({0, 1, 2, 3});
            } else {
                measure(join({0, 1, 2, 3}, true, !dropSpaces), {0, 1, 2, 3}, 0);
            }
        }
        if (flagsOut) *flagsOut = flags;
        measured = true;
    }
    if (uniform && checkUniform && measured) {
        *uniform = -1;
        // The mean reads widthStats, so it has to follow the measurements above. The share of
        // spaces required near the mean grows with it: for a mean of 3, o is 0.8 and t is 0.48, so
        // 48 percent must lie between 2.25 and 3.75. From a mean of 4 up, 60 percent is enough.
        const float m = MeanModuleWidth(-1);
        const float o = 0.2f * m + 0.2f;
        const float t = o < 0.2f ? 0.12f : (o > 1.0f ? 0.6f : 0.6f * o);
        long total = 0, inside = 0;
        for (int q = 0; q < 4; ++q) {
            total += spaces[q].count;  // negative widths count, never inside
            for (int w = 0; w < bins; ++w)
                if (spaces[q].hist[w] != 0 && w > 0.75f * m && w < 1.25f * m) inside += spaces[q].hist[w];
        }
        *uniform = total == 0 ? 1 : (static_cast<float>(inside) / total >= t ? 1 : 0);
    }
}

std::pair<float, float> QTXOnedDecoderBase::ScaleConfidenceByModuleSize(int* confidence,
                                                                        const std::vector<int>& moduleCounts) {
    const int c = confidence ? *confidence : 0;
    if ((formatBits & 0x3F802) || !codeArea || codeArea->moduleSize >= 2.0f) {
        const int scaled = std::min(100, static_cast<int>(c * confidenceFactor));
        if (confidence) *confidence = scaled;
        return {scaled * confidenceFactor, 100.0f};
    }
    long modules = 0;
    for (int m : moduleCounts) modules += m;
    long pixels = 0;
    int matchedRows = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        if (!row || !row->startMatched || !row->stopMatched) continue;
        if (row->firstRun < 0 || row->lastRun >= row->RunCount() || row->firstRun > row->lastRun) continue;
        pixels += row->runs[row->lastRun].lastSample - row->runs[row->firstRun].startSample + 1;
        ++matchedRows;
    }
    // Three matched rows of 190 pixels with 95 modules give 570 / 285 = 2.0 pixels per module and
    // f = 0.8. At 4 pixels f is 1, so smaller modules lower the factor and larger ones raise it.
    // Without a matched row the mean module width stands in.
    const float a = matchedRows > 0 && modules > 0 ? static_cast<float>(pixels) / (modules * matchedRows)
                                                   : MeanModuleWidth(-1);
    const float f = (6.0f + a) / 10.0f;
    confidenceFactor *= f;
    int d = std::min(100, static_cast<int>(c * confidenceFactor));
    if (a < 4.0f && d <= 59) d = static_cast<int>(f * d);
    if (confidence) *confidence = std::min(100, static_cast<int>(d * confidenceFactor));
    return {d * confidenceFactor, confidenceFactor};
}

// Part 0 averages the spaces of the first two quarters, part 1 the bars of the last two, and other
// values take both colours of all four. Values of 0 or less are left out, and 0 is returned when
// none remain.
float QTXOnedDecoderBase::MeanModuleWidth(int part) const {
    int qFrom = 0, qTo = 3;
    if (part == 0) qTo = 1;
    if (part == 1) qFrom = 2;
    float sum = 0.0f;
    int count = 0;
    auto take = [&](float v) {
        if (v > 0.0f) sum += v, ++count;
    };
    for (int q = qFrom; q <= qTo; ++q) {
        const float* v = widthStats[q].values;
        if (formatBits == kIndustrial25) {
            if (part != 0) {
                take(v[kBarNarrow]);
                take(v[kBarNarrow]);
            }
        } else if (formatBits & kTwoWidthMeanMask) {
            if (part != 0) take(v[kBarNarrow]);
            if (part != 1) take(v[kSpaceNarrow]);
        } else {
            if (part != 0) take(v[kBarModule]);
            if (part != 1) take(v[kSpaceModule]);
        }
    }
    return count > 0 ? sum / count : 0.0f;
}

// Zero means that no single width can be given: bit 2 or 4 is set, the mean is 3 or less, or no
// span is known. In ten-thousandths a width of 4 over a span of 512 gives 78.125.
float QTXOnedDecoderBase::GetModuleWidth(bool inTenThousandths, int part) {
    if (widthFlags & (2 | 4)) return 0.0f;
    const float m = MeanModuleWidth(part);
    if (m <= 3.0f) return 0.0f;
    if (!inTenThousandths) return m;
    if (codeSpan <= 0) {
        VLMatrix* image = GetBinaryImage();
        if (image) codeSpan = image->Cols();
    }
    if (codeSpan <= 0) return 0.0f;  // no span known
    return m / codeSpan * 10000.0f;
}

// Only a positive pixel value counts as already computed, so 0 or a negative one is estimated
// again on each call. The conversion truncates: 2 pixels over a span of 512 give 39.06, kept as
// 39. It is skipped while no span is known.
std::pair<float, float> QTXOnedDecoderBase::GetWidthCorrections(bool inTenThousandths) {
    if (barCorrectionPx <= 0.0f) EstimateGrowthCorrections();
    if (barCorrection <= 0 && codeSpan > 0) {
        barCorrection = static_cast<int>(barCorrectionPx / codeSpan * 10000.0f);
        barCorrectionStop = static_cast<int>(barCorrectionStopPx / codeSpan * 10000.0f);
    }
    if (inTenThousandths) return {static_cast<float>(barCorrection), static_cast<float>(barCorrectionStop)};
    return {barCorrectionPx, barCorrectionStopPx};
}

// A correction is half of the space width minus the bar width, so it is positive when bars are the
// thinner ones: spaces of 5 and bars of 3 give 1. Without bit 1 the old values remain.
void QTXOnedDecoderBase::EstimateGrowthCorrections() {
    if (!(widthFlags & 1) || formatBits == kIndustrial25) return;
    const bool narrowWide = (formatBits & kTwoWidthMask) != 0;
    const int si = narrowWide ? kSpaceNarrow : kSpaceModule, bi = narrowWide ? kBarNarrow : kBarModule;
    auto mean = [&](int from, int to, int index, bool* any) {
        float sum = 0.0f;
        int count = 0;
        for (int q = from; q <= to; ++q)
            if (widthStats[q].values[index] > 0.0f) sum += widthStats[q].values[index], ++count;
        *any = count > 0;
        return count > 0 ? sum / count : 0.0f;
    };
    bool hs1, hb1, hs2, hb2;
    const float s1 = mean(0, 1, si, &hs1), b1 = mean(0, 1, bi, &hb1);
    const float s2 = mean(2, 3, si, &hs2), b2 = mean(2, 3, bi, &hb2);
    // For these formats, when bit 2 is set as well, start and stop get corrections of their own; a
    // half lacking either colour keeps its old value.
    if ((widthFlags & 2) && ((formatBits & 0xFF) & 0xE0)) {
        if (hs1 && hb1) barCorrectionPx = (s1 - b1) * 0.5f;
        if (hs2 && hb2) barCorrectionStopPx = (s2 - b2) * 0.5f;
        return;
    }
    bool hs, hb;
    const float s = mean(0, 3, si, &hs), b = mean(0, 3, bi, &hb);
    if (hs && hb) barCorrectionPx = barCorrectionStopPx = (s - b) * 0.5f;
}

// Returns half the space-minus-bar difference times k, or 0 when the difference is under a quarter
// of the smaller width or both widths are under 5. Spaces of 8 and bars of 5 with k = 10 give 15.
float QTXOnedDecoderBase::EstimateBarGrowth() const {
    if (rows.empty() || rows[0]->runs.empty()) return 0.0f;
    const QTXOnedRowDecoder& first = *rows[0];
    const ProbeLineRun& r0 = first.runs[std::max(0, std::min(first.firstRun, first.RunCount() - 1))];
    if (r0.length <= 0) return 0.0f;
    const int k = r0.width / r0.length;
    // Bar and space widths of the rows as counts, read straight from the runs.
    auto longRows = [&](const auto& visit) {
        for (const VLRef<QTXOnedRowDecoder>& row : rows) {
            if (row->lastRun - row->firstRun + 1 <= 9) continue;
            for (const ProbeLineRun& r : row->runs) visit(r);
        }
    };
    int largest = 0;
    longRows([&](const ProbeLineRun& r) { largest = std::max(largest, r.length); });
    const int bins = largest + 1;
    std::vector<int> oversized;
    int* const counts = ZeroedBuffer(listCounts[0], oversized, 2 * static_cast<size_t>(bins));
    WidthCounts bars, spaces;
    bars.hist = counts;
    spaces.hist = counts + bins;
    bars.bins = spaces.bins = bins;
    longRows([&](const ProbeLineRun& r) { (r.colour == 0 ? bars : spaces).Add(r.length); });
    bars.Trim();
    spaces.Trim();
    float a = 0.0f, b = 0.0f;
    // EstimateFromCounts writes to the decoder only when updateUniform is set; both calls pass
    // false, so this const method changes nothing through the cast.
    QTXOnedDecoderBase& self = const_cast<QTXOnedDecoderBase&>(*this);
    if (!EstimateFromCounts(self, spaces, &a, true, 20, false, 0.0f, false)) return 0.0f;
    if (!EstimateFromCounts(self, bars, &b, true, 20, false, 0.0f, false)) return 0.0f;
    const float smaller = std::min(a, b);
    if (smaller <= 0.0f || std::fabs(a - b) / smaller < 0.25f || std::max(a, b) < 5.0f) return 0.0f;
    return (a - b) * 0.5f * k;
}

// Appends runs whose widths are scaled to add up to about 10000, or multiplied by 10 when
// alreadyScaled is set. Widths of 1, 2 and 1 from position 0 become 2500, 5000 and 2500, starting
// at 0, 2500 and 7500. Unless alreadyScaled is set, a sum of 0 or less leaves runs and position
// untouched.
void RunsFromWidths(const std::vector<int>& widths, std::vector<ProbeLineRun>& runs, int* position,
                    bool alreadyScaled) {
    long sum = 0;
    for (int w : widths) sum += w;
    if (!alreadyScaled && sum <= 0) return;  // nothing to scale
    const double scale = alreadyScaled ? 10.0 : 10000.0 / static_cast<double>(sum);
    auto nearest = [](double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); };
    int pos = *position;
    for (size_t i = 0; i < widths.size(); ++i) {
        const int w = widths[i];
        ProbeLineRun r{};
        r.runIndex = 0;
        r.length = w;
        r.width = nearest(w * scale);
        r.startSample = pos;
        // The start is rounded from the raw position, not summed from rounded widths, so errors do
        // not build up: three widths of 1 start at 0, 3333 and 6667.
        r.start = nearest(pos * scale);
        r.firstX = pos;
        r.firstY = 1;
        r.colour = i % 2 == 0 ? 0 : 255;
        r.lastSample = pos + w - 1;
        r.lastX = pos + w - 1;
        r.lastY = 1;
        runs.push_back(r);
        pos += w;
    }
    *position = pos;
}

}  // namespace qtx
}  // namespace velorin
