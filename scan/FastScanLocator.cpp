/*
 * Searches an image for barcode candidates along horizontal rows, visited from coarse to fine
 * spacing. LocateNext drives the search and is called repeatedly: it binarizes a bundle of rows,
 * turns them into runs, collects seeds where barcode-like windows of eight runs follow one
 * another, and then tries one seed per call. The caller has to keep the seeds, seed index and runs
 * unchanged between calls, since a seed is an index into those runs. A label matrix, valid on
 * aligned rows, records areas already dealt with, so that seeds inside them are skipped before the
 * costlier check across rows.
 */
#include "scan/FastScanLocator.h"

#include <algorithm>
#include <climits>

#include <opencv2/core.hpp>

#include "contour/VLContourImgBase.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

// A window passes when no run is too wide for the rest. Seven runs of 3 and one of 30 fail, as 30
// exceeds 42% of 51; a widest run under 10 skips that share test. The ratio limit is 20, but 13
// once the narrowest run is above 2.
bool IsRegularRunWindow(const int widths[8]) {
    int mx = widths[0], mn = widths[0], sum = 0;
    for (int i = 0; i < 8; ++i) {
        mx = std::max(mx, widths[i]);
        mn = std::min(mn, widths[i]);
        sum += widths[i];
    }
    return (mx < 10 || 0.42f * static_cast<float>(sum) > static_cast<float>(mx)) && mx <= 20 * mn &&
           !(mn > 2 && mx > 13 * mn);
}

// Second chance for a window with one very wide run, judged by that run's proportion to its
// neighbours. widest is set even when the result is false, unless the window does not fit; on a
// tie it is the first of the widest runs.
bool IsDominantRunWindow(const std::vector<ProbeLineRun>& runs, int first, int* widest) {
    const int n = static_cast<int>(runs.size());
    if (first < 0 || first + 8 > n) return false;
    int w = first, m = runs[static_cast<size_t>(first)].length;
    for (int i = first; i < first + 8; ++i) {
        if (runs[static_cast<size_t>(i)].length > runs[static_cast<size_t>(w)].length) w = i;
        m = std::min(m, runs[static_cast<size_t>(i)].length);
    }
    if (widest) *widest = w;
    auto L = [&](int i) { return static_cast<float>(runs[static_cast<size_t>(i)].length); };
    const int T = m <= 1 ? 20 * m : (runs[static_cast<size_t>(w)].colour == 255 ? 13 * m : 15 * m);
    if (runs[static_cast<size_t>(w)].length >= T) return false;
    auto inside = [](float a, float lo, float hi) { return a >= lo && a < hi; };
    // Both ratios must fall in half-open ranges, 5 to 7 and 1.5 to 3. With runs 1, 1, 2, 10, 2
    // around the wide one, (10 + 2) / (1 + 1) = 6 and 10 / (2 + 2) = 2.5 pass.
    auto holds = [&](float num1, float den1, float num2, float den2) {
        if (den1 <= 0.0f || den2 <= 0.0f) return false;
        return inside(num1 / den1, 5.0f, 7.0f) && inside(num2 / den2, 1.5f, 3.0f);
    };
    // The four tests differ in which side of the wide run they measure. Bounds are checked against
    // the whole line, so the neighbours may lie outside the eight-run window.
    if (w >= 3 && w < n - 1 && holds(L(w) + L(w - 1), L(w - 3) + L(w - 2), L(w), L(w + 1) + L(w - 1))) return true;
    if (w >= 1 && w < n - 3 && holds(L(w) + L(w + 1), L(w + 2) + L(w + 3), L(w), L(w + 1) + L(w - 1))) return true;
    if (w >= 2 && w < n - 2 && holds(L(w) + L(w + 1), L(w - 2) + L(w - 1), L(w), L(w + 1) + L(w + 2))) return true;
    if (w >= 2 && w < n - 2 && holds(L(w) + L(w - 1), L(w + 1) + L(w + 2), L(w), L(w - 1) + L(w - 2))) return true;
    return false;
}

// Spacing of the rows that carry labels: 1 up to height 1023, 2 from 1024, 4 from 2048. Heights
// from 512 on thus keep at least 512 such rows.
int RowAlignmentStep(int height) { return height >= 512 ? height >> 9 : 1; }

// Lists the centre rows of the scan so that early entries spread over the full height, and gives
// the distance between the lines of a bundle. A stride of 0 leaves that distance to the height.
std::vector<int> BuildScanRowSchedule(int H, int s, int* bundleStride) {
    std::vector<int> rows;
    if (s > 0 && H < 6 * s - 2) {
        s = (H + 2) / 6;
        if (H + 2 < 6) s = 0;
    }
    // Adds the midpoints between the rows listed so far: for H = 480 the list grows from 240 to
    // 240, 120, 360 and then by 60, 300, 180, 420.
    auto addLevel = [&rows](int c) {
        const size_t n = rows.size();
        rows.push_back(c);
        for (size_t i = 0; i < n; ++i) rows.push_back(c + rows[i]);
    };
    int bundle = 0;
    if (s > 0) {
        for (int d = 1; d < 31; ++d) {
            const int c = H >> d;
            // Neighbouring centres must be at least three strides apart, otherwise the outer lines
            // of their bundles would meet or cross.
            if (c < 3 * s) break;
            addLevel(c);
        }
        bundle = s;
    } else {
        // Without a stride there are at most four levels, or 15 rows. H = 480 ends at a spacing of
        // 30, which gives a bundle distance of 10.
        int last = 0;
        for (int d = 1; d <= 4; ++d) {
            const int c = H >> d;
            last = c;
            if (c < 3) break;
            addLevel(c);
            if (c <= 5) break;
        }
        bundle = std::max(last / 3, 1);
    }
    // Reached when even half the height is too small a spacing. H = 40 with stride 10 shrinks the
    // stride to 7, and 20 < 21 adds no row, so row 20 is used with lines at 10, 20 and 30. Below
    // height 4 a single line is scanned.
    if (rows.empty()) {
        rows.push_back(std::max(H >> 1, 0));
        bundle = H >= 4 ? H >> 2 : 0;
    }
    if (bundleStride) *bundleStride = bundle;
    return rows;
}

FastScanLocator::FastScanLocator(QtxImgROI* region, const BinarizationModeEntry& binarization, int scanStride,
                                 const VLRef<VLMatrix>& grey, bool turned)
    : QTXDirectScanLocatorBase(region),
      m_binarization(binarization),
      m_scanStride(scanStride),
      m_grey(grey),
      m_turned(turned) {
    const int rows = grey ? grey->Rows() : 0, cols = grey ? grey->Cols() : 0;
    // In turned mode all rows and columns of this class refer to the turned image, so the two
    // sizes swap.
    m_height = turned ? cols : rows;
    m_width = turned ? rows : cols;
    m_align = RowAlignmentStep(m_height);
    if (m_binarization.Mode == 2) {
        if (m_binarization.BlockSizeX >= m_width) m_binarization.BlockSizeX = m_width - 1;
    } else {
        // A block size of 0 makes HalfWindow derive the window from the image width.
        m_binarization.BlockSizeX = 0;
        m_binarization.ThresholdCompensation = 10;
    }
    m_matrixA = VLRef<VLMatrix>(new VLMatrix(std::max(m_height, 1), std::max(m_width, 1), CV_8UC1));
    // Only aligned rows are ever labelled or probed: the others are left as allocated.
    m_labels = VLRef<VLMatrix>(new VLMatrix(std::max(m_height, 1), std::max(m_width, 1), CV_16UC1));
    for (int r = 0; r < m_height; r += m_align) std::fill_n(m_labels->Ptr<uint16_t>(r), m_width, kFreeLabel);
    if (m_turned) m_turnedRows.assign(static_cast<size_t>(std::max(m_height, 0)), 0);
    m_binarizedRows.assign(static_cast<size_t>(std::max(m_height, 0)), 0);
    m_lineBuffer.resize(static_cast<size_t>(std::max(m_width, 0) + 2 * std::max(m_width >> 5, 10)));
}

FastScanLocator::~FastScanLocator() = default;

// Positions off the image or on unaligned rows count as free, since the label matrix is not
// initialized on unaligned rows.
uint16_t FastScanLocator::Label(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || y % m_align) return kFreeLabel;
    return m_labels->Ptr<uint16_t>(y)[x];
}

bool FastScanLocator::IsStopped() const {
    return VLContourImgBase::IsNeedExiting(m_roi);
}

// Labels the bounding box of the corners with 0, which IsSeedCovered treats as covered. For a
// tilted quad this also blocks the box corners outside it.
void FastScanLocator::MaskDecodedArea(const VLPoint_<int> corners[4]) {
    if (m_width <= 0 || m_height <= 0) return;
    int x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, corners[i].x);
        x1 = std::max(x1, corners[i].x);
        y0 = std::min(y0, corners[i].y);
        y1 = std::max(y1, corners[i].y);
    }
    const int width = x1 - x0 + 1, height = y1 - y0 + 1;
    const int c0 = std::min(std::max(x0, 0), m_width - 1), c1 = std::min(std::max(x0 + width, 0), m_width - 1);
    // Rounds down to an aligned row, so with a step of 4 a box from row 10 starts at row 8.
    int r0 = y0 - y0 % m_align;
    if (r0 < 0) r0 = 0;
    const int r1 = std::min(AlignUp(std::max(y0 + height, 0)), LastAlignedRow());
    for (int r = r0; r <= r1; r += m_align)
        for (int c = c0; c <= c1; ++c) SetLabel(c, r, 0);
}

// Walks in steps of eight runs and counts passing windows in a row; two or more make a seed. Its
// start is the last passing window, not the first: windows 0, 8 and 16 passing and 24 failing give
// start 16, count 3.
void FastScanLocator::FindSeeds(const std::vector<ProbeLineRun>& runs, int line, std::vector<FastScanSeed>& seeds) {
    const int n = static_cast<int>(runs.size());
    int counter = 0, lastTested = -1;
    for (int f = 0; f + 7 < n - 1; f += 8) {
        int widths[8];
        for (int i = 0; i < 8; ++i) widths[i] = runs[static_cast<size_t>(f + i)].length;
        int w = 0;
        if (IsRegularRunWindow(widths) || IsDominantRunWindow(runs, f, &w)) {
            ++counter;
        } else {
            if (counter >= 2) seeds.push_back({f - 8, line, counter});
            counter = 0;
        }
        lastTested = f;
    }
    if (counter >= 2) seeds.push_back({lastTested, line, counter});
}

// Looks back through the seed's windows and reports it covered as soon as one probe meets a label
// below 0x7FFF.
bool FastScanLocator::IsSeedCovered(const std::vector<ProbeLineRun>& runs, const FastScanSeed& seed) const {
    const int a = seed.start, k = seed.count;
    // Masking with ~7 keeps the offsets at whole windows, and + 4 picks a run in the middle. For a
    // = 80 and k = 10 the probes are runs 76, 68, 52 and 36. A count of at least 2 keeps the
    // offsets from going negative.
    const int probes[4] = {a - 8 + 4, a - ((2 * k - 4) & ~7) + 4, a - ((4 * k - 8) & ~7) + 4,
                           a - ((k - 2) >> 2) * 24 + 4};
    for (int p : probes) {
        if (p < 0 || p >= static_cast<int>(runs.size())) continue;
        const ProbeLineRun& r = runs[static_cast<size_t>(p)];
        const uint16_t label = Label(r.firstX, r.firstY);
        if (label < 0x7FFF) return true;
    }
    return false;
}

// Returns true when this call built a candidate; false does not mean the end, which is signalled
// by more. more is never set to true, so the caller must do that before the first call.
bool FastScanLocator::LocateNext(VLMatrix& scanImage, std::vector<FastScanSeed>& seeds,
                                 const std::vector<FastScanCandidate>& candidates, FastScanCandidate& candidate,
                                 int& seedIndex, std::vector<ProbeLineRun> lineRuns[3], bool& more) {
    m_scan = &scanImage;
    if (m_width <= 0 || m_height <= 0 || scanImage.Rows() != m_height || scanImage.Cols() != m_width) {
        more = false;
        return false;
    }
    if (m_schedule.empty()) m_schedule = BuildScanRowSchedule(m_height, m_scanStride, &m_bundleStride);
    if (m_schedulePosition >= static_cast<int>(m_schedule.size())) {
        more = false;
        return false;
    }
    // Index 0 means that a new bundle of rows is due. Any other index continues with the seeds and
    // runs of an earlier call.
    if (seedIndex == 0) {
        seeds.clear();
        for (int i = 0; i < 3; ++i) lineRuns[i].clear();
        const int r = m_schedule[static_cast<size_t>(m_schedulePosition)];
        const int lines = m_bundleStride > 0 ? 3 : 1;
        for (int i = 0; i < lines; ++i) {
            int row = m_bundleStride > 0 ? r + m_bundleStride * (i - 1) : r;
            // Seeds are checked against labels, which exist on aligned rows alone.
            row = std::min(AlignDown(row), LastAlignedRow());
            FastScanLineRef line;
            line.row = row;
            line.first = 0;
            line.end = m_width;
            BinarizeScanLine(line, m_matrixA.Get(), nullptr, 0);
            m_binarizedRows[static_cast<size_t>(row)] = 1;
            lineRuns[i] = ExtractLineRuns(line);
            FindSeeds(lineRuns[i], i, seeds);
        }
        // Longest streaks come first, as the seeds most likely to lie on a code.
        std::sort(seeds.begin(), seeds.end(),
                  [](const FastScanSeed& a, const FastScanSeed& b) { return a.count > b.count; });
    }
    if (IsStopped()) return false;
    auto advance = [&]() {
        seedIndex = 0;
        if (++m_schedulePosition >= static_cast<int>(m_schedule.size())) more = false;
    };
    if (seeds.empty() || seedIndex >= static_cast<int>(seeds.size())) {
        advance();
        return false;
    }
    const FastScanSeed seed = seeds[static_cast<size_t>(seedIndex)];
    bool built = false;
    const std::vector<ProbeLineRun>& runs = lineRuns[seed.line];
    if (!IsSeedCovered(runs, seed)) {
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(m_width, m_height));
        // The first try starts about halfway back in the streak: start 80 and count 10 give run
        // 48. For counts of 2 and 3 the offset is 0 and both tries use the same run.
        const int first = seed.start - ((4 * seed.count - 8) & ~7);
        if (VerifySeedAcrossRows(runs, first, *area) || VerifySeedAcrossRows(runs, seed.start, *area)) {
            candidate.consumed = false;
            built = BuildCandidate(*area, candidate, candidates);
        }
    }
    // The last seed moves on to the next row even if it succeeded, so a call can return true with
    // more already false; that candidate still has to be handled.
    if (seedIndex + 1 >= static_cast<int>(seeds.size())) advance();
    else ++seedIndex;
    return built;
}

// Appends one entry per line to both outputs without clearing them. A line without runs gives an
// empty list and a sum of 0, which keeps the indices in step with lineRuns.
void FastScanLocator::GetLineRunWidths(const FastScanCandidate& candidate, std::vector<std::vector<int>>& widths,
                                       std::vector<int>& sums) {
    for (const std::vector<ProbeLineRun>& runs : candidate.lineRuns) {
        std::vector<int> list;
        int sum = 0;
        for (const ProbeLineRun& r : runs) {
            list.push_back(r.length);
            sum += r.length;
        }
        widths.push_back(std::move(list));
        sums.push_back(sum);
    }
}

// Probes the label under the middle run of the first start line. Without such a line, nothing
// counts as covering.
bool FastScanLocator::IsCoveredByLaterArea(const FastScanCandidate& candidate, int N,
                                           const std::vector<FastScanCandidate>& candidates) const {
    if (candidate.startLines.empty() || candidate.startLines.front().runs.empty()) return false;
    const std::vector<ProbeLineRun>& line = candidate.startLines.front().runs;
    const int y = line.front().firstY, x = line[line.size() / 2].firstX;
    const int b = Label(x, y);
    // Margin labels count down from 0xFFFE, one per candidate. With N = 3, labels below 3 and
    // those of candidates 0 to 2 (0xFFFE to 0xFFFC) are ignored, while 0xFFFB leads to candidate
    // 3.
    if (b == kFreeLabel || b < N || b > 0xFFFE - N) return false;
    if (b < kFirstMarginLabel) return true;
    const size_t c = static_cast<size_t>(0xFFFE - b);
    if (c >= candidates.size()) return false;
    const FastScanCandidate& entry = candidates[c];
    // A margin label alone is not enough: the first runs of the last start line, or the last eight
    // of the last end line, must also match a line of that candidate. One match on either side
    // suffices.
    if (!candidate.startLines.empty()) {
        const std::vector<ProbeLineRun>& ref = candidate.startLines.back().runs;
        for (const FastScanLine& l : entry.startLines)
            if (FindMatchingRunWindow(l.runs, ref, 0, false, false, entry.slope, 0) >= 0) return true;
    }
    if (!candidate.endLines.empty()) {
        const std::vector<ProbeLineRun>& ref = candidate.endLines.back().runs;
        const int start = static_cast<int>(ref.size()) - 8;
        for (const FastScanLine& l : entry.endLines)
            if (FindMatchingRunWindow(l.runs, ref, start, false, false, entry.slope, 0) >= 0) return true;
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
