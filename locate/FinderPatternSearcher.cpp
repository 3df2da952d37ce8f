/*
 * Finds the QR finder patterns of a binary image and hands three of them, or one in single pattern
 * mode, to the decoder as a FinderPatternInfo. Find starts from the area's corner evidence and
 * confirms it with SearchPatternAt; corners still open are looked for by SearchPatternInWindow,
 * which scans rows, checks a column and then calls SearchPatternAt too. Measurements rest on
 * ListRuns, whose scratch list m_runs is overwritten by each call, so one searcher must not be
 * shared between threads. Slots 0 to 3 are the image corners clockwise from the top left.
 */
#include "locate/FinderPatternSearcher.h"

#include <algorithm>
#include <cmath>

namespace velorin {
namespace qtx {

using zxing::FinderPatternRingPoints;
using zxing::qrcode::FinderPattern;
using zxing::qrcode::FinderPatternInfo;

namespace {

// min(r, 1/r); 0 for a zero or negative ratio.
float Fold(float r) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(r > 0.0f)) return 0.0f;
    return r < 1.0f ? r : 1.0f / r;
}

// Right for values from 0 up only, because the cast cuts towards zero; ProbeDelta therefore rounds
// the magnitude and puts the sign back.
int Nearest(float v) { return static_cast<int>(v + 0.5f); }

int ClampTrunc(float v, int hi) { return std::max(0, std::min(static_cast<int>(v), hi)); }

VLPoint_<int> AxisPoint(bool horizontal, int along, int fixed) {
    return horizontal ? VLPoint_<int>(along, fixed) : VLPoint_<int>(fixed, along);
}

// Probe offsets in module units and the line index of each probe.
struct ProbeOffset {
    float factor;  // signed; rounded with Nearest on its magnitude
    int lineIndex;
};
// The first five probes are the first round, the other four the reserve. A finder is 7 modules
// wide with a 3-module core, so offsets up to 1 cross the core and show five runs, while those
// near 2 run along the light ring and show three.
const ProbeOffset kProbes[9] = {{0.0f, 3}, {1.0f, 4}, {-1.0f, 2}, {2.2f, 5}, {-2.1f, 1},
                                {0.6f, 4}, {-0.6f, 2}, {1.9f, 5}, {-1.8f, 1}};

int ProbeDelta(const ProbeOffset& p, float m) {
    const int n = Nearest(std::fabs(p.factor) * m);
    return p.factor < 0 ? -n : n;
}

// Keeps lines whose module size lies within 8 % of the one at 70 % of the sorted list. Sizes 4.0,
// 4.1, 4.2 and 5.0 give the reference 4.2 and drop 5.0. The reference line itself stays, so a
// filled list never becomes empty.
void SortAndFilterByModuleSize(std::vector<FinderLineEvidence>& lines) {
    if (lines.empty()) return;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const FinderLineEvidence& a, const FinderLineEvidence& b) { return a.moduleSize < b.moduleSize; });
    const float ref = lines[static_cast<size_t>(lines.size() * 0.7)].moduleSize;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [ref](const FinderLineEvidence& l) {
                                   return l.moduleSize < 0.92f * ref || l.moduleSize > 1.08f * ref;
                               }),
                lines.end());
}

}  // namespace

FinderLineEvidence::FinderLineEvidence()
    : score(0.0f), positions{0.0f, 0.0f, 0.0f}, counts{0, 0, 0}, moduleSize(0.0f), kind(0) {
    // MeasurePatternOnLine writes through ringPoints.back(), so there must be a record from the
    // start.
    ringPoints.emplace_back(new FinderPatternRingPoints());
}

void FinderLineEvidence::Reset() {
    score = 0.0f;
    positions[0] = positions[1] = positions[2] = 0.0f;
    counts[0] = counts[1] = counts[2] = 0;
    moduleSize = 0.0f;
    kind = 0;
    ringPoints.emplace_back(new FinderPatternRingPoints());
}

// A score of -1 marks an empty slot. State 0 is empty, 1 is measured on image lines, and 2 is
// taken over from the area's evidence without measured lines.
FinderCandidate::FinderCandidate()
    : score(-1.0f), points{{0.0f, 0.0f}, {0.0f, 0.0f}, {-1.0f, -1.0f}}, moduleSize(-1.0f), state(0) {}

FinderPatternSearcher::FinderPatternSearcher(const VLRef<VLMatrix>& image, bool singlePatternMode)
    : m_image(image),
      m_singlePatternMode(singlePatternMode),
      m_width(image ? image->Cols() : 0),
      m_height(image ? image->Rows() : 0) {}

bool FinderPatternSearcher::Dark(int x, int y) const { return m_image->Ptr<uint8_t>(y)[x] < 128; }

// Splits the pixels from..to, both included, into runs of alternating colour that cover the span
// without gaps. Neither end is checked here, so callers must clamp them to the image.
void FinderPatternSearcher::ListRuns(bool horizontal, int fixed, int from, int to) {
    m_runs.clear();
    if (from > to) return;
    const uint8_t* base;
    ptrdiff_t step;
    if (horizontal) {
        base = m_image->Ptr<uint8_t>(fixed);
        step = 1;
    } else {
        // Down a column, neighbouring pixels lie one row step apart in memory.
        base = m_image->Data() + fixed;
        step = static_cast<ptrdiff_t>(m_image->Step());
    }
    bool dark = base[from * step] < 128;
    int first = from;
    for (int i = from + 1; i <= to; ++i) {
        const bool d = base[i * step] < 128;
        if (d != dark) {
            m_runs.push_back(Run{first, i - 1, dark});
            dark = d;
            first = i;
        }
    }
    m_runs.push_back(Run{first, to, dark});
}

// Looks for the best finder cross-section on one line. T is the expected full width, seven
// modules. Each dark run is tried as the start of a five-run 1:1:3:1:1 section and of a three-run
// 1:5:1 section, as seen along the light ring. On failure only the score is reset, so callers must
// look at the score before the other fields.
void FinderPatternSearcher::MeasurePatternOnLine(bool horizontal, int fixed, int from, int to, float T,
                                                 int edgeFlag, FinderLineEvidence& out) {
    out.score = 0.0f;
    ListRuns(horizontal, fixed, from, to);
    // The pattern may end at the image border.
    if (edgeFlag == 2 && !m_runs.empty() && m_runs.back().dark)
        m_runs.push_back(Run{m_runs.back().last + 1, m_runs.back().last + 1, false});
    const int n = static_cast<int>(m_runs.size());
    if (n < 5) return;
    // A dark first run may be cut off by the start of the span, so the search normally begins with
    // the next dark run.
    int i0 = 2;
    if (!m_runs[0].dark)
        i0 = 1;
    else if (edgeFlag == 1)
        i0 = 0;  // the pattern may start at the border
    if (i0 > n - 4) return;

    auto len = [this](int k) { return static_cast<float>(m_runs[k].last - m_runs[k].first + 1); };
    float best = 0.0f;
    int bestRun = -1, bestKind = 0;
    // The bound leaves one more run after a three-run section, proof that its last dark run has
    // ended within the span.
    for (int i = i0; i <= n - 4; i += 2) {
        if (n > 6 && i <= n - 6) {
            const float r0 = len(i), r1 = len(i + 1), r2 = len(i + 2), r3 = len(i + 3), r4 = len(i + 4);
            const float S = r0 + r1 + r2 + r3 + r4;
            // The core is ideally 3/7 of T and the limits are about 0.65 and 1.5 times that, the
            // same range as for the whole width.
            if (r2 >= 0.2782f * T && r2 <= 0.642f * T && S >= 0.65f * T && S <= 1.5f * T) {
                // The module is taken from the section itself, so the score judges proportions and
                // not size. Runs 5, 3, 12, 4, 4 give u = 4 and the mean of 0.8, 0.75, 1, 1 and 1,
                // which is 0.91.
                const float u = S / 7.0f;
                float score = 0.0f;
                if (Fold(r2 / (3 * u)) >= 0.69f)
                    score = (Fold(r0 / u) + Fold(r1 / u) + Fold(r2 / (3 * u)) + Fold(r3 / u) + Fold(r4 / u)) / 5.0f;
                if (score > best) {
                    best = score;
                    bestRun = i;
                    bestKind = 5;
                }
                if (best > 0.85f) break;
            }
        }
        const float r0 = len(i), r1 = len(i + 1), r2 = len(i + 2);
        const float S = r0 + r1 + r2;
        // The same 0.65 to 1.5 range around the ideal 5/7 for the light middle run.
        if (r1 >= 0.4641f * T && r1 <= 1.071f * T && S >= 0.65f * T && S <= 1.5f * T) {
            const float u = S / 7.0f;
            const float score = (Fold(r0 / u) + Fold(r1 / (5 * u)) + Fold(r2 / u)) / 3.0f;
            if (score > best) {
                best = score;
                bestRun = i;
                bestKind = 3;
            }
            if (best > 0.85f) break;
        }
    }
    if (best < 0.55f) return;

    const Run& outerA = m_runs[bestRun];
    const Run& outerB = m_runs[bestRun + bestKind - 1];
    const Run& innerA = m_runs[bestRun + 1];
    const Run& innerB = m_runs[bestRun + bestKind - 2];
    FinderPatternRingPoints& ring = *out.ringPoints.back();
    ring.outerStart = AxisPoint(horizontal, outerA.first, fixed);
    ring.outerEnd = AxisPoint(horizontal, outerB.last, fixed);
    ring.innerStart = AxisPoint(horizontal, innerA.first, fixed);
    ring.innerEnd = AxisPoint(horizontal, innerB.last, fixed);
    // Adding 1 puts the centre in edge coordinates: pixels 10 to 12 have their centre at 11.5.
    out.positions[0] = (outerA.first + outerB.last + 1) * 0.5f;
    out.positions[1] = (innerA.first + innerB.last + 1) * 0.5f;
    // Stays at -1 for a three-run section, which does not touch the core; AccumulateEvidence
    // leaves such values out of its averages.
    out.positions[2] = -1.0f;
    if (bestKind == 5) {
        const Run& centre = m_runs[bestRun + 2];
        ring.centreStart = AxisPoint(horizontal, centre.first, fixed);
        ring.centreEnd = AxisPoint(horizontal, centre.last, fixed);
        out.positions[2] = (centre.first + centre.last + 1) * 0.5f;
    }
    out.moduleSize = (outerB.last - outerA.first + 1) / 7.0f;
    out.kind = static_cast<uint8_t>(bestKind);
    out.score = best;
}

// Averages the good lines of one direction into out, which has to arrive with zeroed sums. The
// result tells whether at least one line used crossed the core.
bool FinderPatternSearcher::AccumulateEvidence(std::vector<FinderLineEvidence>& lines, FinderLineEvidence& out) const {
    float best = 0.0f;
    for (const FinderLineEvidence& l : lines) best = std::max(best, l.kind == 3 ? 0.9f * l.score : l.score);
    // Three-run lines count for a tenth less when the best score is set, since they show less of
    // the pattern. With a best of 0.95 a line needs 0.76; the floor is 0.55.
    const float threshold = std::max(0.8f * best, 0.55f);
    int accumulated = 0;
    bool centreLine = false;
    for (FinderLineEvidence& l : lines) {
        if (l.score < threshold) continue;
        out.score += l.score;
        out.moduleSize += l.moduleSize;
        for (int k = 0; k < 3; ++k) {
            if (l.positions[k] > 0.0f) {
                // Each position has its own count, because three-run lines add to the outer and
                // inner centres but not to the core's.
                out.positions[k] += l.positions[k];
                ++out.counts[k];
            }
        }
        // The first line replaces the blank record made by the constructor; later ones are
        // appended.
        if (accumulated == 0)
            out.ringPoints.back() = l.ringPoints.back();
        else
            out.ringPoints.push_back(l.ringPoints.back());
        centreLine = centreLine || l.kind == 5;
        ++accumulated;
    }
    if (accumulated > 0) {
        out.score /= accumulated;
        out.moduleSize /= accumulated;
    }
    for (int k = 0; k < 3; ++k)
        if (out.counts[k] > 0) out.positions[k] /= out.counts[k];
    out.kind = centreLine ? 5 : 3;
    return centreLine;
}

// Confirms a finder expected at (x, y) with module sizes c across and d down, by measuring several
// rows and columns around it and averaging them. On success the candidate gets its centres, module
// size, score and state 1.
bool FinderPatternSearcher::SearchPatternAt(FinderCandidate& cand, float x, float y, float c, float d) {
    if (!m_image || m_width <= 0 || m_height <= 0) return false;
    // The span of 5.5 modules each way covers the pattern's 3.5 and leaves 2 for the quiet zone,
    // so the outer dark runs can be seen to end.
    const int colFrom = ClampTrunc(x - 5.5f * c, m_width - 1), colTo = ClampTrunc(x + 5.5f * c, m_width - 1);
    const int rowFrom = ClampTrunc(y - 5.5f * d, m_height - 1), rowTo = ClampTrunc(y + 5.5f * d, m_height - 1);
    // Tells MeasurePatternOnLine that the span was cut by the image border, where a pattern may
    // begin or end without a light run.
    const int rowEdge = colFrom == 0 ? 1 : (colTo == m_width - 1 ? 2 : 0);
    const int colEdge = rowFrom == 0 ? 1 : (rowTo == m_height - 1 ? 2 : 0);
    std::vector<FinderLineEvidence> rows, cols;
    FinderLineEvidence line;
    // Row probes measure along x with module c, column probes along y with d.
    auto probeLines = [&](bool horizontal, int first, int last) {
        const float along = horizontal ? c : d, across = horizontal ? d : c;
        // Rows are placed around y and columns around x, while the length is measured along the
        // other axis.
        const int centre = Nearest(horizontal ? y : x), limit = horizontal ? m_height : m_width;
        for (int k = first; k <= last; ++k) {
            const int fixed = centre + ProbeDelta(kProbes[k], across);
            if (fixed < 0 || fixed >= limit) continue;
            // A new object gives each line its own ring record to write to.
            line = FinderLineEvidence();
            MeasurePatternOnLine(horizontal, fixed, horizontal ? colFrom : rowFrom, horizontal ? colTo : rowTo,
                                 7 * along, horizontal ? rowEdge : colEdge, line);
            if (line.moduleSize >= 0.7f * along && line.moduleSize <= 1.5f * along && line.score >= 0.55f) {
                line.ringPoints.back()->lineIndex = kProbes[k].lineIndex;
                (horizontal ? rows : cols).push_back(line);
            }
        }
    };
    auto probe = [&](int first, int last) {
        probeLines(true, first, last);
        probeLines(false, first, last);
    };
    probe(0, 4);
    for (int set = 0;; ++set) {
        // Both directions are needed, as rows only fix x and columns only fix y.
        if (rows.empty() || cols.empty()) return false;
        SortAndFilterByModuleSize(rows);
        SortAndFilterByModuleSize(cols);
        const size_t hc = rows.size(), vc = cols.size();
        if (hc >= 3 && vc >= 3) break;
        // With fewer than three lines in a direction, the four reserve probes are added to those
        // kept and the lists are filtered again. After that five lines in total are enough, for
        // example two rows and three columns.
        if (set == 0) {
            probe(5, 8);
            continue;
        }
        if (hc == 0 || vc == 0 || hc + vc < 5) return false;
        break;
    }
    const bool rowCentre = AccumulateEvidence(rows, cand.rowEvidence);
    const bool colCentre = AccumulateEvidence(cols, cand.columnEvidence);
    // Without a line through the core, a plain dark frame would pass as a finder.
    if (!rowCentre && !colCentre) return false;

    for (int i = 0; i < 2; ++i) {
        cand.points[i][0] = cand.rowEvidence.positions[i];
        cand.points[i][1] = cand.columnEvidence.positions[i];
    }
    // The core centre is used only when both directions measured it; half a point would mix in the
    // -1 marker.
    const bool centrePoint = cand.rowEvidence.counts[2] > 0 && cand.columnEvidence.counts[2] > 0;
    cand.points[2][0] = centrePoint ? cand.rowEvidence.positions[2] : -1.0f;
    cand.points[2][1] = centrePoint ? cand.columnEvidence.positions[2] : -1.0f;
    float dn = INFINITY;
    for (int i = 0; i < (centrePoint ? 3 : 2); ++i)
        dn = std::min(dn, std::hypot(cand.points[i][0] - x, cand.points[i][1] - y));
    // Equals 1.2 times the mean module size, the farthest the nearest measured centre may lie from
    // the expected point.
    const float am = 0.6f * (cand.rowEvidence.moduleSize + cand.columnEvidence.moduleSize);
    if (dn > am) {
        cand.rowEvidence.Reset();
        cand.columnEvidence.Reset();
        return false;
    }
    // Line quality and module fit weigh 0.3 each, closeness 0.4. With modules of 4, am is 4.8, and
    // a centre 2.4 pixels off gets 0.4 x 0.75 = 0.3 for closeness; at the limit it still gets 0.2.
    cand.score = 0.3f * (cand.rowEvidence.score + cand.columnEvidence.score) / 2 +
                 0.3f * (Fold(cand.rowEvidence.moduleSize / c) + Fold(cand.columnEvidence.moduleSize / d)) / 2 +
                 0.4f * (1 - dn / (2 * am));
    cand.moduleSize = (cand.rowEvidence.moduleSize + cand.columnEvidence.moduleSize) / 2;
    cand.state = 1;
    return true;
}

// Checks a row hit by measuring down through it. P is the width found on the row, which a square
// pattern should repeat. If no probe scores above 0.55, out stays blank with score 0.
void FinderPatternSearcher::CrossCheckPatternColumn(int row, int column, float P, int lo, int hi,
                                                    FinderLineEvidence& out) {
    out = FinderLineEvidence();
    if (column < 0 || column >= m_width) return;
    const int f = Nearest(1.2f * P);
    const int from = std::max(row - f, std::max(lo, 0)), to = std::min(row + f, std::min(hi, m_height - 1));
    if (from > to) return;
    const int edge = from == 0 ? 1 : (to == m_height - 1 ? 2 : 0);
    // The shifts add up and alternate around the first column. For P = 70 they are 7, -15, 27 and
    // -39, so the probes lie at 0, 7, -8, 19 and -20 from the start.
    const int shifts[4] = {static_cast<int>(0.11f * P), -static_cast<int>(0.22f * P), static_cast<int>(0.39f * P),
                           -static_cast<int>(0.571f * P)};
    float best = 0.55f;
    FinderLineEvidence line;
    for (int probe = 0; probe < 5; ++probe) {
        line = FinderLineEvidence();
        MeasurePatternOnLine(false, column, from, to, P, edge, line);
        if (line.score > best && line.moduleSize > 0.7f * P / 7 && line.moduleSize < 1.5f * P / 7) {
            best = line.score;
            out = line;
        }
        // A very good line ends the search early, as does a column outside the image.
        if (line.score > 0.85f || probe == 4) break;
        column += shifts[probe];
        if (column < 0 || column >= m_width) break;
    }
}

// Scans the window's rows r0 to r1 - 1 for a finder. x is the expected module size, negative when
// unknown, which turns off the size tests. If nothing is confirmed, out is left as it was, so
// evidence already in a slot survives.
void FinderPatternSearcher::SearchPatternInWindow(FinderCandidate& out, int r0, int r1, int c0, int c1, float x) {
    if (!m_image) return;
    r1 = std::min(r1, m_height);
    r0 = std::max(r0, 0);
    c0 = std::max(c0, 0);
    const int m = (r0 + r1) / 2;
    if (m < r0 || m >= r1 || c0 >= m_width) return;
    const int step = r1 - r0 >= 16 ? (r1 - r0) / 16 : 1;
    const int spanEnd = c0 + std::min(std::abs(c1 - c0), m_width - c0 - 1);
    std::vector<FinderCandidate> kept;
    bool done = false;
    for (int k = 0; !done; ++k) {
        // Rows go from the middle outwards: for r0 = 100 and r1 = 164 the step is 4 and the rows
        // are 132, 136, 128, 140 and so on, until one leaves the window.
        const int row = m + ((k + 1) / 2) * step * (k % 2 == 1 ? 1 : -1);
        if (row < r0 || row >= r1) break;
        const uint8_t* px = m_image->Ptr<uint8_t>(row);
        int start = c0;
        while (start <= spanEnd && px[start] >= 128) ++start;
        if (start > spanEnd) continue;
        // The span starts on a dark pixel, so the list begins with a dark run.
        ListRuns(true, row, start, spanEnd);
        m_rowRuns.swap(m_runs);  // the checks below reuse the probe scratch list
        const std::vector<Run>& runs = m_rowRuns;
        // The five runs before run e are tested when e ends; the run reaching the
        // span's end ends the row, so a pattern before a quiet zone is tested too.
        for (size_t e = 5; e < runs.size(); ++e) {
            const size_t h = e - 5;  // oldest held run
            if (!runs[h].dark) continue;
            float r[5], S = 0.0f;
            size_t longest = 0;
            for (int q = 0; q < 5; ++q) {
                r[q] = static_cast<float>(runs[h + q].last - runs[h + q].first + 1);
                S += r[q];
                if (r[q] >= r[longest]) longest = q;
            }
            float P = 0.0f;
            bool pass = false;
            // The core must be the longest run, wider than half its nominal three modules, and
            // within 0.1 of 3/7 of the total.
            if (longest == 2 && (x < 0 || r[2] > 1.5f * x) && r[2] / S > 0.328f && r[2] / S < 0.528f) {
                const float u = S / 7;
                float score = 0.0f;
                if (Fold(r[2] / (3 * u)) >= 0.74f)
                    score = (Fold(r[0] / u) + Fold(r[1] / u) + Fold(r[2] / (3 * u)) + Fold(r[3] / u) + Fold(r[4] / u)) / 5;
                pass = score > 0.55f;
                P = S;
            }
            // Fallback for a row along the light ring: a light run more than twice as long as both
            // its dark neighbours, near 5/7 of the three together.
            if (!pass && r[1] > 2 * r[0] && r[1] > 2 * r[2] && (x < 0 || r[1] > 2.5f * x)) {
                const float f = r[0] + r[1] + r[2];
                if (r[1] / f > 0.614f && r[1] / f < 0.814f) {
                    const float u = S / 7;
                    const float score = 0.9f * (Fold(r[0] / u) + Fold(r[1] / (5 * u)) + Fold(r[2] / u)) / 3;
                    pass = score > 0.55f;
                    P = f;
                }
            }
            if (!pass) continue;
            // P is the width of the section that matched, five runs or three, so half of it from
            // the first run gives the centre either way.
            const float xc = runs[h].first + P / 2;
            FinderLineEvidence cross;
            CrossCheckPatternColumn(row, Nearest(xc), P, r0, r1 - 1, cross);
            if (!(cross.score > 0.55f)) continue;
            FinderCandidate cand;
            // The row supplies x and the horizontal module, the column supplies y and the vertical
            // one, so a symbol stretched along one axis can still be confirmed.
            if (!SearchPatternAt(cand, xc, cross.positions[0], P / 7, cross.moduleSize)) continue;
            if (x >= 0 && !(cand.moduleSize > 0.7f * x && cand.moduleSize < 1.3f * x)) continue;
            kept.push_back(cand);
            // A candidate above 0.7 ends the whole scan; weaker ones are collected and the best is
            // taken once the rows run out.
            if (cand.score > 0.7f) {
                done = true;
                break;
            }
        }
    }
    if (kept.empty()) return;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const FinderCandidate& a, const FinderCandidate& b) { return a.score > b.score; });
    out = kept.front();
}

// Shrinks the search box around the first two filled slots. With fewer than two, or when the new
// box would gain too little, the box stays unchanged.
void FinderPatternSearcher::NarrowSearchBox(const FinderCandidate cand[4], VLRect& box, float mx, float my) const {
    int a = -1, b = -1;
    for (int k = 0; k < 4; ++k) {
        if (!cand[k].state) continue;
        if (a < 0)
            a = k;
        else if (b < 0)
            b = k;
    }
    if (b < 0) return;
    const float A = static_cast<float>(box.width) * box.height;
    float w, h;
    // Slots two apart are diagonal corners and span the symbol directly. The 16 modules are 8 on
    // each side: with slots 0 and 2 at (100,100) and (160,150) and a module of 4, the size is 124
    // x 114.
    if (b - a == 2) {
        const float dx = std::fabs(cand[a].points[0][0] - cand[b].points[0][0]);
        const float dy = std::fabs(cand[a].points[0][1] - cand[b].points[0][1]);
        if (dx * dy > 0.5f * A) return;
        w = 16 * mx + dx;
        h = 16 * my + dy;
    } else {
        // Neighbouring corners, including 0 and 3, give one side of the symbol; its length serves
        // for both width and height.
        const float dx = cand[a].points[0][0] - cand[b].points[0][0];
        const float dy = cand[a].points[0][1] - cand[b].points[0][1];
        const float D2 = dx * dx + dy * dy;
        if (D2 > 0.5f * A) return;
        const float D = std::sqrt(D2);
        w = 16 * mx + D;
        h = 16 * my + D;
    }
    VLRect n;
    n.width = static_cast<int>(w);
    n.height = static_cast<int>(h);
    // Slot 0 is the top left finder, so the box begins 8 modules left of and above its centre.
    if (a == 0) {
        n.x = static_cast<int>(cand[0].points[0][0] - 8 * mx);
        n.y = static_cast<int>(cand[0].points[0][1] - 8 * my);
    } else if (a == 3 || b == 3) {
        n.x = static_cast<int>(cand[3].points[0][0] - 8 * mx);
        n.y = static_cast<int>(cand[3].points[0][1] - n.height);
    } else {
        n.x = static_cast<int>(std::min(cand[1].points[0][0], cand[2].points[0][0]) - n.width);
        n.y = static_cast<int>(std::min(cand[1].points[0][1], cand[2].points[0][1]) - 8 * my);
    }
    n.x = std::max(n.x, 0);
    n.y = std::max(n.y, 0);
    if (n.x + n.width - 1 >= m_width)
        n.width = m_width - n.x - 1;
    else if (n.y + n.height - 1 >= m_height)
        n.height = m_height - n.y - 1;
    // A tiny or larger box would not help the window search, so it is discarded.
    if (n.width > 20 && n.height > 20 && static_cast<float>(n.width) * n.height <= A) box = n;
}

// Estimates the module as a short dark run inside the box, for use when no finder has been
// measured.
float FinderPatternSearcher::EstimateModuleSizeFromRuns(const VLRect& box) const {
    std::vector<int> lengths;
    if (m_image && box.x >= 0 && box.x < m_width) {
        const int s = box.height > 15 ? box.height / 16 : 1;
        const int xEnd = box.x + std::min(box.width, m_width - box.x - 1);
        // Rows lie a sixteenth of the height apart; the first and last strip are left out.
        for (int y = box.y + s; y < box.y + box.height - s; y += s) {
            if (y < 0 || y >= m_height) continue;
            const uint8_t* px = m_image->Ptr<uint8_t>(y);
            int a = box.x, b = xEnd;
            while (a <= b && px[a] >= 128) ++a;
            while (b >= a && px[b] >= 128) --b;
            int runStart = a;
            for (int i = a + 1; i <= b; ++i) {
                if ((px[i] < 128) != (px[i - 1] < 128)) {
                    // Only dark runs that end before the last dark pixel of the row are counted.
                    if (px[i - 1] < 128) lengths.push_back(i - runStart);
                    runStart = i;
                }
            }
        }
    }
    // With no runs the huge value makes Find's windows reach the borders of any ordinary image and
    // meet at the box centre.
    if (lengths.empty()) return 9999.0f;
    std::sort(lengths.begin(), lengths.end());
    // The value at a tenth of the sorted list passes over the very shortest specks: of 50 lengths
    // it takes the sixth.
    return static_cast<float>(lengths[static_cast<size_t>(lengths.size() * 0.1)]);
}

// Returns null unless three patterns are available, or one with a measured size in single pattern
// mode. A caller that passes evidenceUsed allows evidence to be taken without measuring, and
// learns through it whether that happened.
VLRef<FinderPatternInfo> FinderPatternSearcher::Find(const QTX_CodeArea& area, bool* evidenceUsed) {
    VLRef<FinderPatternInfo> none;
    if (!m_image || m_width <= 0 || m_height <= 0) return none;
    FinderCandidate slots[4];
    int missing = 0, lastMissing = -1, found = 0;
    float sumX = 0.0f, sumY = 0.0f;
    auto takeEvidence = [](FinderCandidate& slot, const CodeAreaSideRecord& ev) {
        slot.points[0][0] = ev.centreX;
        slot.points[0][1] = ev.centreY;
        slot.moduleSize = ev.moduleSize;
        // Evidence scores run to 100, line scores to 1; the division lets slots be compared with
        // each other.
        slot.score = ev.score / 100.0f;
        slot.state = 2;
    };
    for (int i = 0; i < 4; ++i) {
        const CodeAreaSideRecord& ev = area.cornerEvidence[i];
        if (ev.score < 55) {
            ++missing;
            lastMissing = i;
            continue;
        }
        // Such evidence fills slot i directly. It counts as neither found nor missing, so it does
        // not enter the module averages.
        if (evidenceUsed && ev.patternConfidence <= 39) {
            *evidenceUsed = true;
            takeEvidence(slots[i], ev);
            continue;
        }
        const float x = ev.centreX, y = ev.centreY;
        const float W = static_cast<float>(m_width), H = static_cast<float>(m_height);
        // The slot is that of the nearest image corner, whatever the order of the area's own
        // corners.
        const float cx[4] = {0, W, W, 0}, cy[4] = {0, 0, H, H};
        int k = 0;
        float bestD = INFINITY;
        for (int j = 0; j < 4; ++j) {
            const float dd = (x - cx[j]) * (x - cx[j]) + (y - cy[j]) * (y - cy[j]);
            if (dd < bestD) {
                bestD = dd;
                k = j;
            }
        }
        if (SearchPatternAt(slots[k], x, y, ev.moduleSize, ev.moduleSize)) {
            ++found;
            sumX += slots[k].rowEvidence.moduleSize;
            sumY += slots[k].columnEvidence.moduleSize;
        } else {
            // Strong evidence that could not be measured fills the slot for now, yet still counts
            // as missing, so that the window search may replace it.
            if (ev.score > 74) takeEvidence(slots[k], ev);
            ++missing;
            lastMissing = i;
        }
    }

    int resultCount = missing, dropped = lastMissing;
    // One missing corner is normal for a QR code, which has three finders, so the search is
    // skipped then.
    const bool searchWindows = m_singlePatternMode ? missing == 4 : missing != 1;
    if (searchWindows) {
        VLRect box{0, 0, 0, 0};
        VLPoint_<int> corners[4];
        for (int i = 0; i < 4; ++i) corners[i] = area.corners[i];
        ComputePointsBoundingRect(corners, 4, box);
        // Windows are built around this box, so an area reaching outside the image is given up.
        if (box.x < 0 || box.y < 0 || box.x + box.width >= m_width || box.y + box.height >= m_height) return none;
        float mx, my, expected;
        if (found > 0) {
            mx = sumX / found;
            my = sumY / found;
            expected = (mx + my) / 2;
        } else {
            mx = my = EstimateModuleSizeFromRuns(box);
            // A negative expected size switches off the size tests in SearchPatternInWindow, as
            // the estimate from runs is too rough for them.
            expected = -1.0f;
        }
        if (missing == 2 && !m_singlePatternMode) NarrowSearchBox(slots, box, mx, my);
        const int cxm = box.x + box.width / 2, cym = box.y + box.height / 2;
        // Margins around the box in modules. The first pass looks near the corners; the second
        // allows for a box that lies too far inside the symbol.
        const int margins[3] = {3, 17, 3};
        for (int pass = 0; pass < 3; ++pass) {
            const float M = static_cast<float>(margins[pass]);
            const int top = std::max(0, static_cast<int>(box.y - M * my));
            const int left = std::max(0, static_cast<int>(box.x - M * mx));
            const int right = std::min(static_cast<int>(box.x + box.width + M * mx), m_width);
            const int bottom = std::min(static_cast<int>(box.y + box.height + M * my), m_height);
            // A window reaches M modules outside the box and M + 8 inside, 14 in all for M = 3.
            // The limits at the box centre below keep the four windows from overlapping.
            const float sx = (2 * M + 8) * mx, sy = (2 * M + 8) * my;
            const int topEnd = static_cast<int>(std::min(top + sy, static_cast<float>(cym)));
            const int leftEnd = static_cast<int>(std::min(left + sx, static_cast<float>(cxm)));
            const int rightStart = static_cast<int>(std::max(right - sx, static_cast<float>(cxm)));
            const int bottomStart = static_cast<int>(std::max(bottom - sy, static_cast<float>(cym)));
            const int windows[4][4] = {{top, topEnd, left, leftEnd},
                                       {top, topEnd, rightStart, right},
                                       {bottomStart, bottom, rightStart, right},
                                       {bottomStart, bottom, left, leftEnd}};
            resultCount = 0;
            for (int k = 0; k < 4; ++k) {
                // Measured slots are final. Slots filled from evidence are searched again and
                // change only on a hit.
                if (slots[k].score > 0 && slots[k].state == 1) continue;
                SearchPatternInWindow(slots[k], windows[k][0], windows[k][1], windows[k][2], windows[k][3], expected);
                if (slots[k].score < 0) {
                    ++resultCount;
                    dropped = k;
                }
            }
            // One empty slot is enough to stop, as three finders make a symbol; in single pattern
            // mode one filled slot is.
            if (resultCount < 2 || (m_singlePatternMode && resultCount == 3)) break;
        }
    }

    auto fromLines = [](const FinderCandidate& s) {
        const float xs[3] = {s.rowEvidence.positions[0], s.rowEvidence.positions[1], s.rowEvidence.positions[2]};
        const float ys[3] = {s.columnEvidence.positions[0], s.columnEvidence.positions[1],
                             s.columnEvidence.positions[2]};
        const float sizes[2] = {s.rowEvidence.moduleSize, s.columnEvidence.moduleSize};
        return VLRef<FinderPattern>(new FinderPattern(xs, ys, sizes));
    };
    if (m_singlePatternMode) {
        int best = 0;
        for (int k = 1; k < 4; ++k)
            if (slots[k].score > slots[best].score) best = k;
        VLRef<FinderPattern> pattern = fromLines(slots[best]);
        // No measured size is no pattern.
        if (!(pattern->GetEstimatedModuleSize() > 0.0f)) return none;
        return VLRef<FinderPatternInfo>(new FinderPatternInfo({pattern}, true));
    }
    if (resultCount >= 2) return none;
    // All four slots are filled although a QR code has three finders, so the one with the lowest
    // score is left out.
    if (resultCount == 0) {
        dropped = 0;
        float lowest = 1.0f;
        for (int k = 0; k < 4; ++k)
            if (slots[k].score < lowest) {
                lowest = slots[k].score;
                dropped = k;
            }
    }
    std::vector<VLRef<FinderPattern>> patterns;
    for (int n = 0; n < 3; ++n) {
        // Starting after the dropped corner puts the finder opposite it in the middle. Dropping 2,
        // the bottom right, gives 3, 0, 1: bottom left, top left, top right.
        const FinderCandidate& s = slots[(dropped + 1 + n) % 4];
        VLRef<FinderPattern> p;
        if (s.state == 1) {
            p = fromLines(s);
        } else {
            // A slot taken from evidence has no line positions, so its pattern is built from the
            // stored centre and one module size for both axes.
            const float sizes[2] = {s.moduleSize, s.moduleSize};
            p = new FinderPattern(sizes, -1, true, s.points[0][0], s.points[0][1]);
        }
        for (const auto& r : s.rowEvidence.ringPoints) p->horizontalRingPoints.push_back(r);
        for (const auto& r : s.columnEvidence.ringPoints) p->verticalRingPoints.push_back(r);
        patterns.push_back(p);
    }
    return VLRef<FinderPatternInfo>(new FinderPatternInfo(patterns, false));
}

}  // namespace qtx
}  // namespace velorin
