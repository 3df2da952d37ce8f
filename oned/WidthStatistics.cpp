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

bool QTXOnedDecoderBase::EstimateElementWidth(const std::vector<int>& widths, float* out, bool fromLow, int percent,
                                              bool invert, float lowerBound, bool updateUniform) {
    const int count = static_cast<int>(widths.size());
    if (count < 10) return false;
    int largest = 0;
    for (int w : widths) {
        if (w < 0) return false;
        largest = std::max(largest, w);
    }
    // Histogram, cumulative percent and taken marks in one reused buffer: the
    // estimate runs for every row read.
    static thread_local std::vector<int> scratch;
    std::vector<int> oversized;  // rare long widths do not stay held by the thread
    const size_t bins = static_cast<size_t>(largest) + 1;
    std::vector<int>& buffer = 3 * bins <= 4096 ? scratch : oversized;
    buffer.assign(3 * bins, 0);
    int* const hist = buffer.data();
    int* const cum = hist + bins;
    int* const taken = cum + bins;
    for (int w : widths) ++hist[w];
    long running = 0;
    for (size_t j = 0; j < bins; ++j) {
        running += hist[j];
        cum[j] = static_cast<int>(100 * running / count);  // exact: the truncated percent
    }
    const int t = invert ? 100 - percent : percent;
    const int64_t f = formatBits;
    double total = 0.0;
    long collected = 0;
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
    if (updateUniform) {
        const double ratio = static_cast<double>(collected) / count;
        if (!invert && !widthsUniform) {
            if (ratio > 0.8) widthsUniform = true;
        } else if (invert && widthsUniform) {
            widthsUniform = ratio < 0.1;
        } else if (invert && !widthsUniform) {
            if (ratio < 0.05) widthsUniform = true;
        }
    }
    if (collected <= 0) return false;  // no width in the band
    *out = static_cast<float>(total / collected);
    return true;
}

bool QTXOnedDecoderBase::CompareBarSpaceWidths(const std::vector<int>& bars, const std::vector<int>& spaces,
                                               float* outBar, float* outSpace, bool updateUniform, bool fromLow) {
    if ((bars.size() < 175 || spaces.size() < 175) && !useAlternativeImage) return false;
    float b = 0.0f, s = 0.0f;
    if (!EstimateElementWidth(bars, &b, fromLow, 20, false, 0.0f, false)) return false;
    if (!EstimateElementWidth(spaces, &s, fromLow, 20, false, 0.0f, updateUniform)) return false;
    const float smaller = std::min(b, s);
    if (smaller > 0.0f && std::fabs(b - s) / smaller > 0.25f) {
        *outBar = b;
        *outSpace = s;
        return true;
    }
    *outBar = *outSpace = (b + s) * 0.5f;
    return false;
}

bool QTXOnedDecoderBase::EstimateNarrowWideWidths(const std::vector<int>& widths, float* narrow, float* wide,
                                                  bool updateUniform) {
    EstimateElementWidth(widths, narrow, true, 30, false, 0.0f, updateUniform);
    EstimateElementWidth(widths, wide, true, 15, true, 1.5f * *narrow, updateUniform);
    return true;
}

void QTXOnedDecoderBase::EstimateModuleWidths(bool byParts, int* flagsOut, bool checkUniform, int* uniform,
                                              bool splitColours) {
    if (flagsOut) *flagsOut = 0;
    if (rows.empty()) return;
    const int64_t f = formatBits;
    const bool manyWidth = (f & kManyWidthMask) != 0;
    const bool pharmacode = f == 0 && formatBits2 == 4;
    const bool narrowWide = (f & kTwoWidthMask) != 0 || pharmacode;
    const bool industrial = f == kIndustrial25;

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
            const int n = row->lastRun - row->firstRun - (row->runs[row->firstRun].colour == 255 ? 1 : 0) -
                          (row->runs[row->lastRun].colour == 255 ? 1 : 0);
            if (n % 6 == 0) ++regular;
        }
        if (eligible > 0 && regular > 0.7 * eligible) fromLow = false;
    }
    std::vector<int> bars[4], spaces[4];
    size_t runTotal = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) runTotal += row->runs.size();
    for (int q = 0; q < 4; ++q) {
        bars[q].reserve(runTotal / 4 + 2);
        spaces[q].reserve(runTotal / 4 + 2);
    }
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        const int first = row->firstRun, last = row->lastRun;
        if (last - first + 1 < A || last < first || last >= row->RunCount()) continue;
        const float U = 0.25f * (last - first + 1);
        for (int q = 0; q < 4; ++q) {
            const int from = first + static_cast<int>(q * U);
            const float to = std::min(first + (q + 1) * U, static_cast<float>(last));
            for (int j = from; static_cast<float>(j) <= to; ++j) {
                const ProbeLineRun& r = row->runs[j];
                (r.colour == 0 ? bars[q] : spaces[q]).push_back(r.length);
            }
        }
    }
    if (decodeContext) {
        if (decodeContext->GetTerminateSignal() > decodeContext->GetTerminateThreshold()) return;
        if (decodeContext->m_externalTimeValue.load() > decodeContext->m_timeOutVal) return;
    }
    auto join = [&](std::initializer_list<int> quarters, bool withBars, bool withSpaces) {
        std::vector<int> out;
        for (int q : quarters) {
            if (withBars) out.insert(out.end(), bars[q].begin(), bars[q].end());
            if (withSpaces) out.insert(out.end(), spaces[q].begin(), spaces[q].end());
        }
        return out;
    };
    // colour: 0 both, 1 spaces, 2 bars. A format mask holding both families (the multi-format
    // decoder's) fills both kinds of value: its mean module width reads the narrow ones.
    auto measure = [&](const std::vector<int>& list, std::initializer_list<int> quarters, int colour) {
        float v = 0.0f;
        if (manyWidth && EstimateElementWidth(list, &v, fromLow, 20, false, 0.0f, false)) {
            for (int q : quarters) {
                if (colour != 2) widthStats[q].values[kSpaceModule] = v;
                if (colour != 1) widthStats[q].values[kBarModule] = v;
            }
        }
        if (narrowWide) {
            if (colour == 1 && industrial) return;
            float narrow = -1.0f, wide = -1.0f;
            EstimateNarrowWideWidths(list, &narrow, &wide, false);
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
        const std::vector<int> allSpaces = join({0, 1, 2, 3}, false, true);
        const std::vector<int> allBars = join({0, 1, 2, 3}, true, false);
        const bool S = CompareBarSpaceWidths(allBars, allSpaces, &a, &b, false, fromLow);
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
            const bool Q = CompareBarSpaceWidths(join({0, 1}, true, true), join({2, 3}, true, true), &q1, &q2, false,
                                                 fromLow);
            const bool R = CompareBarSpaceWidths(join({1, 2}, true, true), join({0, 3}, true, true), &r1, &r2, false,
                                                 fromLow);
            if (Q) flags |= 2;
            if (R) flags |= 4;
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
        const float m = MeanModuleWidth(-1);
        const float o = 0.2f * m + 0.2f;
        const float t = o < 0.2f ? 0.12f : (o > 1.0f ? 0.6f : 0.6f * o);
        long total = 0, inside = 0;
        for (int q = 0; q < 4; ++q)
            for (int w : spaces[q]) {
                ++total;
                if (w > 0.75f * m && w < 1.25f * m) ++inside;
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
    const float a = matchedRows > 0 && modules > 0 ? static_cast<float>(pixels) / (modules * matchedRows)
                                                   : MeanModuleWidth(-1);
    const float f = (6.0f + a) / 10.0f;
    confidenceFactor *= f;
    int d = std::min(100, static_cast<int>(c * confidenceFactor));
    if (a < 4.0f && d <= 59) d = static_cast<int>(f * d);
    if (confidence) *confidence = std::min(100, static_cast<int>(d * confidenceFactor));
    return {d * confidenceFactor, confidenceFactor};
}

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

std::pair<float, float> QTXOnedDecoderBase::GetWidthCorrections(bool inTenThousandths) {
    if (barCorrectionPx <= 0.0f) EstimateGrowthCorrections();
    if (barCorrection <= 0 && codeSpan > 0) {
        barCorrection = static_cast<int>(barCorrectionPx / codeSpan * 10000.0f);
        barCorrectionStop = static_cast<int>(barCorrectionStopPx / codeSpan * 10000.0f);
    }
    if (inTenThousandths) return {static_cast<float>(barCorrection), static_cast<float>(barCorrectionStop)};
    return {barCorrectionPx, barCorrectionStopPx};
}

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
    if ((widthFlags & 2) && ((formatBits & 0xFF) & 0xE0)) {
        if (hs1 && hb1) barCorrectionPx = (s1 - b1) * 0.5f;
        if (hs2 && hb2) barCorrectionStopPx = (s2 - b2) * 0.5f;
        return;
    }
    bool hs, hb;
    const float s = mean(0, 3, si, &hs), b = mean(0, 3, bi, &hb);
    if (hs && hb) barCorrectionPx = barCorrectionStopPx = (s - b) * 0.5f;
}

float QTXOnedDecoderBase::EstimateBarGrowth() const {
    if (rows.empty() || rows[0]->runs.empty()) return 0.0f;
    const QTXOnedRowDecoder& first = *rows[0];
    const ProbeLineRun& r0 = first.runs[std::max(0, std::min(first.firstRun, first.RunCount() - 1))];
    if (r0.length <= 0) return 0.0f;
    const int k = r0.width / r0.length;
    std::vector<int> bars, spaces;
    size_t runTotal = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) runTotal += row->runs.size();
    bars.reserve(runTotal / 2 + 1);
    spaces.reserve(runTotal / 2 + 1);
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        if (row->lastRun - row->firstRun + 1 <= 9) continue;
        for (const ProbeLineRun& r : row->runs) (r.colour == 0 ? bars : spaces).push_back(r.length);
    }
    float a = 0.0f, b = 0.0f;
    QTXOnedDecoderBase& self = const_cast<QTXOnedDecoderBase&>(*this);
    if (!self.EstimateElementWidth(spaces, &a, true, 20, false, 0.0f, false)) return 0.0f;
    if (!self.EstimateElementWidth(bars, &b, true, 20, false, 0.0f, false)) return 0.0f;
    const float smaller = std::min(a, b);
    if (smaller <= 0.0f || std::fabs(a - b) / smaller < 0.25f || std::max(a, b) < 5.0f) return 0.0f;
    return (a - b) * 0.5f * k;
}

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
