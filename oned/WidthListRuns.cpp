/*
 * Turns lists of element widths into run records, so that a row can be read from widths as if it
 * had been scanned from pixels. Even positions become bars and odd ones spaces, and each run
 * starts at the running sum of the widths before it. The two list converters differ in whether
 * they replace or extend the caller's runs; the row builder scales through RunsFromWidths and adds
 * the length of each row to the decoder's span.
 */
#include "oned/WidthListRuns.h"

#include <algorithm>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

namespace {

ProbeLineRun RunOf(size_t i, int width, int start, double factor) {
    ProbeLineRun r{};
    r.runIndex = 0;
    r.length = width;
    r.width = static_cast<int>(width * factor);
    r.startSample = start;
    r.start = static_cast<int>(start * factor);
    r.firstX = start;  // along the list, for the readers of run positions
    r.colour = i % 2 == 0 ? 0 : 255;
    return r;
}

}  // namespace

void WidthsToRuns(const std::vector<int>& widths, std::vector<ProbeLineRun>& runs, int* total) {
    runs.resize(widths.size());
    int sum = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        runs[i] = RunOf(i, widths[i], sum, 10.0);
        sum += widths[i];
    }
    if (total) *total = sum;
}

void NormalizedWidthsToRuns(const std::vector<int>& widths, std::vector<ProbeLineRun>& runs, int* total, int unit) {
    const size_t n = widths.size();
    if (n == 0) return;
    std::vector<int> s(widths);
    std::sort(s.begin(), s.end());
    // With 12 widths that start 4, 4, 5 when sorted, few is 3, m is 4.33 and s[2] is 5, so the
    // reference is 4.67 and a unit of 10 gives a factor of about 2.14.
    const size_t few = std::max<size_t>(1, static_cast<size_t>(std::ceil(0.2 * static_cast<double>(n))));
    double m = 0.0;
    for (size_t i = 0; i < few && i < n; ++i) m += s[i];
    m /= static_cast<double>(std::min(few, n));
    const double reference = (s[static_cast<size_t>(0.2 * static_cast<double>(n))] + m) / 2.0;
    // Widths of 0 or less give no scale: they stay as they are.
    const double f = reference > 0.0 ? unit / reference : 1.0;
    int sum = total ? *total : 0;
    for (size_t i = 0; i < n; ++i) {
        runs.push_back(RunOf(i, widths[i], sum, f));
        sum += widths[i];
    }
    if (total) *total = sum;
}

VLRef<QTXOnedRowDecoder> QTXOnedDecoderBase::CreateRowFromWidths(const std::vector<int>& widths, bool reversed) {
    // Widths in ten-thousandths of the row, the unit of the narrow and wide estimates.
    std::vector<ProbeLineRun> runs;
    int total = 0;
    RunsFromWidths(widths, runs, &total, false);
    const int last = std::max(total - 1, 0);
    // Reading backwards swaps the x of the two end points; the runs keep the order of the list.
    const int points[4] = {reversed ? last : 0, 0, reversed ? 0 : last, 0};
    VLRef<QTXOnedRowDecoder> row(new QTXOnedRowDecoder(this, points, runs));
    codeSpan += total;
    row->SetRowIndex(rowCounter++);
    return row;
}

}  // namespace qtx
}  // namespace velorin
