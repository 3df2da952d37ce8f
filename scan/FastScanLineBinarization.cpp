// Scan lines of the fast scan: the turned image filled where a line needs it, a local-mean
// threshold along one line, runs, the combination of a default and a module-sized binarization,
// and the barcode-like span around a column.
#include <algorithm>

#include "scan/FastScanLocator.h"

namespace velorin {
namespace qtx {

// Row r of the turned image is column W0 - 1 - r of m_grey read downwards: with 100 columns, row 0
// is column 99 and row 99 is column 0. A flagged row is not copied again, so m_scan has to stay
// the same image for as long as the flags in m_turnedRows stand.
void FastScanLocator::FillTurnedRow(int row) {
    if (!m_turned || row < 0 || row >= m_height || m_turnedRows[static_cast<size_t>(row)]) return;
    const int W0 = m_grey->Cols();
    uint8_t* out = m_scan->Ptr<uint8_t>(row);
    const int column = W0 - 1 - row;
    for (int k = 0; k < m_width; ++k) out[k] = m_grey->Ptr<uint8_t>(k)[column];
    m_turnedRows[static_cast<size_t>(row)] = 1;
}

// Same mapping as FillTurnedRow, for the single pixels of a path. The row flag stays unset because
// the rest of the row is still unfilled, so a later row scan copies it whole. Points off the image
// are skipped.
void FastScanLocator::FillTurnedPoints(const std::vector<VLPoint_<int>>& points) {
    if (!m_turned) return;
    const int W0 = m_grey->Cols();
    for (const VLPoint_<int>& p : points)
        if (p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height)
            m_scan->Ptr<uint8_t>(p.y)[p.x] = m_grey->Ptr<uint8_t>(p.x)[W0 - 1 - p.y];
}

// A positive given value wins, then half the configured block, then a default from the width: 640
// pixels give 20, and at 320 the two default branches meet at 10.
int FastScanLocator::HalfWindow(int given, int count) const {
    int h = given;
    if (h <= 0) {
        if (m_binarization.BlockSizeX >= 2) h = m_binarization.BlockSizeX / 2;
        else if (m_width >= 320) h = m_width / 32;
        else h = 10;
    }
    // Mirrored padding takes its values from the line itself, so the window never outgrows it.
    return std::min(h, count);
}

// The result goes to targetLine when it is given, otherwise to targetMatrix at the line's own
// pixels. Samples are first copied to m_lineBuffer as h padding values, n samples and h padding
// values, so the sliding window needs no edge checks.
void FastScanLocator::BinarizeScanLine(const FastScanLineRef& line, VLMatrix* targetMatrix,
                                       std::vector<uint8_t>* targetLine, int halfWindow) {
    const bool isRow = line.points == nullptr;
    if (isRow && (line.row < 0 || line.row >= m_height)) return;
    if (isRow && targetMatrix == m_matrixA.Get() && m_binarizedRows[static_cast<size_t>(line.row)]) return;
    const int n = line.Count();
    if (targetLine) targetLine->assign(static_cast<size_t>(n), 255);
    if (n <= 0) return;
    // The whole row is filled, not just the span, because the padding below may read pixels before
    // line.first and from line.end on.
    if (isRow) FillTurnedRow(line.row);
    else FillTurnedPoints(*line.points);

    const int h = HalfWindow(halfWindow, n);
    const size_t need = static_cast<size_t>(n + 2 * h);
    if (m_lineBuffer.size() < need) m_lineBuffer.resize(need);
    uint8_t* buf = m_lineBuffer.data();
    for (int i = 0; i < n; ++i) buf[h + i] = Grey(line.X(i), line.Y(i));
    // Real neighbours are used when h of them exist to the left. Otherwise the samples are
    // mirrored: buf[h - 1] repeats the first one and buf[h - 2] the second, which needs h <= n.
    if (isRow && line.first >= h) {
        const uint8_t* src = m_scan->Ptr<uint8_t>(line.row);
        for (int j = 0; j < h; ++j) buf[j] = src[line.first - h + j];
    } else {
        for (int j = 0; j < h; ++j) buf[j] = buf[h + h - 1 - j];
    }
    if (isRow && line.end + h < m_width) {
        const uint8_t* src = m_scan->Ptr<uint8_t>(line.row);
        for (int j = 0; j < h; ++j) buf[h + n + j] = src[line.end + j];
    } else {
        for (int j = 0; j < h; ++j) buf[h + n + j] = buf[h + n - 1 - j];
    }
    const float reciprocal = 1.0f / static_cast<float>(2 * h + 1);
    int sum = 0;
    for (int j = 0; j <= 2 * h; ++j) sum += buf[j];
    for (int i = 0; i < n; ++i) {
        // The window of sample i is buf[i] to buf[i + 2h], centred on buf[h + i]. One value enters
        // and one leaves, so the cost does not depend on h.
        if (i > 0) sum += buf[i + 2 * h] - buf[i - 1];
        // With h = 10, a sum of 2110 and a compensation of 10, the mean 100.47 is cut to 100 and t
        // is 90: grey 89 becomes dark, 90 stays light. A positive compensation keeps evenly grey
        // areas light.
        const int t = static_cast<int>(static_cast<float>(sum) * reciprocal) - m_binarization.ThresholdCompensation;
        const uint8_t v = buf[h + i] < t ? 0 : 255;
        if (targetLine) (*targetLine)[static_cast<size_t>(i)] = v;
        else targetMatrix->Ptr<uint8_t>(line.Y(i))[line.X(i)] = v;
    }
    // A partial span must not set the flag, or the early return above would leave the rest of the
    // row without values.
    if (isRow && targetMatrix == m_matrixA.Get() && line.first == 0 && line.end == m_width)
        m_binarizedRows[static_cast<size_t>(line.row)] = 1;
}

// Neighbouring runs differ in value, so for input of 0 and 255 the colours alternate, which the
// span search relies on. Sample indices count along the line and lastSample is inclusive; an empty
// line gives no runs.
std::vector<ProbeLineRun> ExtractRunsFromValues(const std::vector<uint8_t>& values, const FastScanLineRef& line) {
    std::vector<ProbeLineRun> runs;
    const int n = std::min(line.Count(), static_cast<int>(values.size()));
    int start = 0;
    for (int i = 1; i <= n; ++i) {
        // The extra pass at i == n closes the last run: 0, 0, 255 gives a dark run of 2, then a
        // light run of 1.
        if (i < n && values[static_cast<size_t>(i)] == values[static_cast<size_t>(start)]) continue;
        ProbeLineRun r;
        r.runIndex = static_cast<int32_t>(runs.size());
        r.length = i - start;
        r.width = -1;
        r.start = -1;
        r.startSample = start;
        r.firstX = line.X(start);
        r.firstY = line.Y(start);
        r.colour = values[static_cast<size_t>(start)] ? 255 : 0;
        r.lastSample = i - 1;
        r.lastX = line.X(i - 1);
        r.lastY = line.Y(i - 1);
        runs.push_back(r);
        start = i;
    }
    return runs;
}

// Reads m_matrixA as it stands, so the line must have been through BinarizeScanLine with that
// target first.
std::vector<ProbeLineRun> FastScanLocator::ExtractLineRuns(const FastScanLineRef& line) const {
    const int n = line.Count();
    std::vector<uint8_t> values(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = m_matrixA->Ptr<uint8_t>(line.Y(i))[line.X(i)];
    return ExtractRunsFromValues(values, line);
}

// Merges m_matrixA and m_lineB into m_lineC. Both must already hold this line; when m_lineB is too
// short, m_lineC stays all light. Samples on which the two agree are final, and stretches of
// disagreement are settled by their neighbours, by grey level or by m_lineB.
void FastScanLocator::CombineBinarizations(const FastScanLineRef& line, float moduleSize) {
    const bool isPath = line.points != nullptr;
    const int n = line.Count();
    m_lineC.assign(static_cast<size_t>(std::max(n, 0)), 255);
    if (n <= 0 || static_cast<int>(m_lineB.size()) < n) return;
    std::vector<uint8_t> grey(static_cast<size_t>(n));
    std::vector<char> undecided(static_cast<size_t>(n), 0);
    uint8_t* C = m_lineC.data();
    for (int i = 0; i < n; ++i) {
        grey[static_cast<size_t>(i)] = Grey(line.X(i), line.Y(i));
        const uint8_t a = m_matrixA->Ptr<uint8_t>(line.Y(i))[line.X(i)], b = m_lineB[static_cast<size_t>(i)];
        if (a == b) {
            C[i] = a;
        } else {
            // Until it is settled, an undecided sample holds its grey value and not a colour, so
            // the undecided flag has to be checked before C[i] is compared.
            C[i] = grey[static_cast<size_t>(i)];
            undecided[static_cast<size_t>(i)] = 1;
        }
    }
    const int h = static_cast<int>(moduleSize);
    // Reach of the neighbour search in samples: a module size of 5 gives 5 on a path but 2 on a
    // row. R2, 10 in that case, is the wider reach for the light level.
    const int R1 = isPath ? h : std::max(static_cast<int>(0.5f * static_cast<float>(h)), 1);
    const int R2 = 2 * h;
    long darkLength = 0, darkSum = 0, lightLength = 0, lightSum = 0;
    // Mean grey of the decided pixels of one colour in [a, b] (clamped); count out.
    auto meanOf = [&](int a, int b, uint8_t colour, long& sum, long& count) {
        a = std::max(a, 0);
        b = std::min(b, n - 1);
        for (int i = a; i <= b; ++i)
            if (!undecided[static_cast<size_t>(i)] && C[i] == colour) {
                sum += grey[static_cast<size_t>(i)];
                ++count;
            }
    };
    // Tries to give the undecided stretch [s, e] the colour bounding; p is the first sample after
    // it. Its mean grey is compared with that of decided neighbours of that colour on both sides.
    // Without such neighbours, or when the test fails, the stretch stays undecided for the last
    // pass.
    auto resolve = [&](int s, int e, int p, uint8_t bounding) {
        long ss = 0;
        for (int i = s; i <= e; ++i) ss += grey[static_cast<size_t>(i)];
        const float Ms = static_cast<float>(ss) / static_cast<float>(e - s + 1);
        long ns = 0, nc = 0;
        meanOf(s - R1, s - 1, bounding, ns, nc);
        meanOf(p, e + R1, bounding, ns, nc);
        if (nc == 0) return;
        const float Mn = static_cast<float>(ns) / static_cast<float>(nc);
        bool take = false;
        if (bounding == 255) {
            take = Ms > Mn;
        } else if (isPath) {
            // Dark is compared on inverted grey, where larger is darker. A stretch may be lighter
            // than its neighbours by less than a fifteenth: with mn = 200, ms = 190 passes (150 <
            // 200) and ms = 186 fails (210 > 200).
            const float ms = 255.0f - Ms, mn = 255.0f - Mn;
            take = ms > mn || mn > 15.0f * (mn - ms);
        } else {
            long ls = 0, lc = 0;
            meanOf(s - R2, s - 1, 255, ls, lc);
            meanOf(p, e + R2, 255, ls, lc);
            float Ml = lc ? static_cast<float>(ls) / static_cast<float>(lc) : 200.0f;
            if (Ml == 0.0f) Ml = 200.0f;
            const float ms = 255.0f - Ms, mn = 255.0f - Mn, V = 255.0f - Ml;
            // The last clause accepts a larger gap if the contrast to the light level is strong.
            // With mn = 210, V = 50 and ms = 140 the gap is 70 and the contrast 160, so 160 > 140
            // and mn > 200 accept it.
            take = ms > mn || mn > 20.0f * (mn - ms) ||
                   (mn - V > 2.0f * (mn - ms) && (mn > 200.0f || mn - V > 1.5f * V));
        }
        if (!take) return;
        for (int i = s; i <= e; ++i) {
            C[i] = bounding;
            undecided[static_cast<size_t>(i)] = 0;
        }
        // These totals cover accepted stretches, not the samples on which both binarizations
        // agreed, and set the grey limits of the last pass.
        if (bounding == 0) {
            darkLength += e - s + 1;
            darkSum += ss;
        } else {
            lightLength += e - s + 1;
            lightSum += ss;
        }
    };
    auto takeB = [&](int s, int e) {
        for (int i = s; i <= e; ++i) {
            C[i] = m_lineB[static_cast<size_t>(i)];
            undecided[static_cast<size_t>(i)] = 0;
        }
    };
    int s = -1;
    for (int i = 0; i < n; ++i) {
        if (undecided[static_cast<size_t>(i)]) {
            if (s < 0) s = i;
            if (i < n - 1) continue;
            // A stretch running to the span's end.
            if (s == 0) {
                takeB(0, n - 1);
                return;
            }
            resolve(s, n - 1, n, C[s - 1]);
            break;
        }
        if (s < 0) continue;
        const int e = i - 1, p = i;
        // Between equal colours the stretch is a possible flaw inside one run and is tested
        // against that colour. Between different colours it lies on an edge, and m_lineB places
        // the edge. C[s - 1] and C[p] are agreed samples, hence real colours.
        if (s == 0) resolve(s, e, p, C[p]);
        else if (C[s - 1] == C[p]) resolve(s, e, p, C[p]);
        else takeB(s, e);
        s = -1;
    }
    // Means from 10 or fewer samples are replaced by fixed limits. For a row these are 0 and 255,
    // so m_lineB decides nearly all remaining samples; on a path, grey 210 turns light, 50 dark
    // and 120 follows m_lineB.
    int meanDark, meanLight;
    if (isPath) {
        meanDark = darkLength > 10 ? static_cast<int>(darkSum / darkLength) : 55;
        meanLight = lightLength > 10 ? static_cast<int>(lightSum / lightLength) : 200;
    } else {
        meanDark = darkLength > 10 ? static_cast<int>(darkSum / darkLength) : 0;
        meanLight = lightLength > 10 ? static_cast<int>(lightSum / lightLength) : 255;
    }
    for (int i = 0; i < n; ++i) {
        if (!undecided[static_cast<size_t>(i)]) continue;
        const int v = grey[static_cast<size_t>(i)];
        if (v >= meanLight) C[i] = 255;
        else if (v <= meanDark) C[i] = 0;
        else C[i] = m_lineB[static_cast<size_t>(i)];
    }
}

// The order matters: the combination reads what the two binarizations leave in m_matrixA and
// m_lineB. m_lineB and m_lineC are overwritten by the next call, while the returned runs are
// independent of them.
std::vector<ProbeLineRun> FastScanLocator::RefinedLineRuns(const FastScanLineRef& line, float moduleSize,
                                                           int halfWindow) {
    BinarizeScanLine(line, m_matrixA.Get(), nullptr, 0);
    BinarizeScanLine(line, nullptr, &m_lineB, halfWindow);
    CombineBinarizations(line, moduleSize);
    return ExtractRunsFromValues(m_lineC, line);
}

// centreColumn is an image x that the span has to contain; the result is empty when no span does.
std::vector<ProbeLineRun> FastScanLocator::ScanRefinedLine(const FastScanLineRef& line, float moduleSize,
                                                           int centreColumn, int halfWindow) {
    return ExtractCodeSpanFromRuns(RefinedLineRuns(line, moduleSize, halfWindow), centreColumn);
}

namespace {

// Tests the eight runs from f; a window that does not fit is not regular. The widest run's index
// is recorded just for windows that pass by the dominant-run test alone, so that the span search
// can trim at it.
bool IsRegularAt(const std::vector<ProbeLineRun>& runs, int f, std::vector<int>* dominants) {
    if (f < 0 || f + 8 > static_cast<int>(runs.size())) return false;
    int widths[8];
    for (int i = 0; i < 8; ++i) widths[i] = runs[static_cast<size_t>(f + i)].length;
    if (IsRegularRunWindow(widths)) return true;
    int w = -1;
    if (!IsDominantRunWindow(runs, f, &w)) return false;
    if (dominants) dominants->push_back(w);
    return true;
}

bool IsDark(const std::vector<ProbeLineRun>& runs, int i) { return runs[static_cast<size_t>(i)].colour == 0; }

}  // namespace

// Finds the first stretch of barcode-like windows that covers column c, widens it run by run, then
// cuts it at wide runs near its ends. A returned span starts and ends with a dark run.
std::vector<ProbeLineRun> ExtractCodeSpanFromRuns(const std::vector<ProbeLineRun>& runs, int c) {
    const int n = static_cast<int>(runs.size());
    if (n < 8) return {};
    std::vector<int> dominants;
    int spanStart = -1, lastRegularEnd = -1, foundStart = -1, foundEnd = -1;
    auto lastDarkOf = [&](int a, int b) {  // last dark run in [a, b], -1 when none
        for (int i = std::min(b, n - 1); i >= std::max(a, 0); --i)
            if (IsDark(runs, i)) return i;
        return -1;
    };
    // Windows overlap by four runs, and the last one is moved back to end on the final run: 18
    // runs give windows ending at 7, 11, 15 and 17.
    for (int e = 7;; e += 4) {
        const bool atEnd = e >= n - 1;
        const int we = atEnd ? n - 1 : e;
        int spanEnd = -1;
        if (IsRegularAt(runs, we - 7, &dominants)) {
            if (spanStart < 0) {
                spanStart = we - 7;
                if (!IsDark(runs, spanStart)) ++spanStart;
            }
            lastRegularEnd = we;
            if (atEnd) spanEnd = lastDarkOf(0, n - 1);
        } else if (spanStart >= 0) {
            // The first failing window closes the span at the dark one of the last two runs that
            // still passed.
            spanEnd = lastDarkOf(lastRegularEnd - 1, lastRegularEnd);
        }
        if (spanStart >= 0 && spanEnd >= 0) {
            // The coarse step of four can miss runs at both ends, so the span grows by one run
            // while the eight-run window reaching outwards still passes. A light run left at an
            // end is then dropped.
            int s = spanStart, t = spanEnd;
            while (s - 1 >= 0 && IsRegularAt(runs, s - 1, nullptr)) --s;
            if (!IsDark(runs, s)) ++s;
            while (t + 1 < n && IsRegularAt(runs, t + 1 - 7, nullptr)) ++t;
            if (!IsDark(runs, t)) --t;
            if (t >= s && runs[static_cast<size_t>(s)].firstX <= c && c <= runs[static_cast<size_t>(t)].lastX) {
                foundStart = s;
                foundEnd = t;
                break;
            }
            // A span that misses c is given up and the search goes on to the right.
            spanStart = -1;
        } else if (spanStart >= 0 && !IsRegularAt(runs, we - 7, nullptr)) {
            spanStart = -1;
        }
        if (atEnd) break;
    }
    if (foundStart < 0) return {};
    // Overlapping windows can report the same wide run twice. Sorted order lets the trimming below
    // work inwards from each end.
    std::sort(dominants.begin(), dominants.end());
    dominants.erase(std::unique(dominants.begin(), dominants.end()), dominants.end());
    // A wide run at most three runs inside the start is cut off with all before it: start 10 and
    // wide run 11 give start 12, if that is dark. Later entries are measured from the moved start.
    for (int d : dominants)
        if (d - foundStart >= 0 && d - foundStart <= 3) {
            foundStart = d + 1;
            while (foundStart < n && !IsDark(runs, foundStart)) ++foundStart;
        }
    for (auto it = dominants.rbegin(); it != dominants.rend(); ++it)
        if (foundEnd - *it >= 0 && foundEnd - *it <= 3) {
            foundEnd = *it - 1;
            while (foundEnd >= 0 && !IsDark(runs, foundEnd)) --foundEnd;
        }
    // Trimming from both ends can use up the whole span.
    if (foundStart >= n || foundEnd < foundStart) return {};
    return std::vector<ProbeLineRun>(runs.begin() + foundStart, runs.begin() + foundEnd + 1);
}

}  // namespace qtx
}  // namespace velorin
