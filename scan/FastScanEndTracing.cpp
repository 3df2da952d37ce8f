/*
 * Pushes the two ends of a candidate outwards, one bar and one space at a time, as long as several
 * rows agree on the next bar. Trace drives one side: it fills a group of scanned rows, picks the
 * row whose next bar lies closest to the code, and lets Extend look for that bar on the other
 * rows. A success goes straight into the caller's code runs, scores and corners; a failure only
 * marks the row as tried. Rows leave the group through Retire or Flush, which store them as the
 * candidate's start or end lines. The side, the current rows and the next key are state that Trace
 * sets first, so the other methods depend on being called from it.
 */
#include "scan/FastScanEndTracing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {

namespace {

// An empty line counts as row 0, so the result says something only for lines with runs.
int RowOf(const FastScanLine& line) { return line.runs.empty() ? 0 : line.runs.front().firstY; }

}  // namespace

// Finds the run of T that continues reference[index], or returns -1. The reference run is carried
// along the slope to T's row, and the few runs around that place are weighed by similar length and
// nearness. c is the tolerance in pixels; the tracer passes the module size.
int FindMatchingRun(const std::vector<ProbeLineRun>& T, const std::vector<ProbeLineRun>& reference, int index,
                    bool loose, float slope, float c) {
    if (T.empty() || index < 0 || index >= static_cast<int>(reference.size())) return -1;
    const ProbeLineRun& R = reference[static_cast<size_t>(index)];
    if (R.length <= 0) return -1;
    // Rows further down lie further left for a positive slope: from row 50 to row 60 at 0.5 the
    // shift is 5, so a run starting at 200 is expected at 195.
    const float shift = static_cast<float>(T.front().firstY - R.firstY) * slope;
    const int p = static_cast<int>(static_cast<float>(R.firstX) - shift);
    const int q = static_cast<int>(static_cast<float>(R.lastX) - shift);
    // A place outside T's runs by more than c cannot be matched, so the search is skipped.
    if (static_cast<float>(p) < static_cast<float>(T.front().firstX) - c) return -1;
    if (static_cast<float>(T.back().lastX) < static_cast<float>(q) - c) return -1;
    const int n = static_cast<int>(T.size());
    int from;
    if (p > T.front().firstX) {
        int j = -1;
        for (int i = 0; i < n; ++i)
            if (T[static_cast<size_t>(i)].firstX >= p) {
                j = i;
                break;
            }
        if (j < 0) return -1;
        // The window covers three runs before the first one that starts at or after p, that run
        // itself and the next. This also catches a run that starts slightly before p.
        from = j - 3;
    } else {
        // With p at or before the first run, only indexes 0 and 1 of the window exist.
        from = -3;
    }
    int best = -1;
    float bestWeight = -1.0f;
    const float len = static_cast<float>(R.length);
    for (int i = from; i < from + 5; ++i) {
        if (i < 0 || i >= n) continue;
        const ProbeLineRun& r = T[static_cast<size_t>(i)];
        if (r.colour != R.colour || r.length <= 0) continue;
        const float t = static_cast<float>(r.length);
        const float u = std::min(t / len, len / t);
        const int v = std::abs(r.firstX - p);
        // An exact start counts double: length ratio 0.8 at distance 0 weighs 1.6, while an equal
        // length one pixel off weighs 1.0.
        const float w = u * (v == 0 ? 2.0f : 1.0f / static_cast<float>(v));
        // The one-pixel allowance serves narrow runs: 1 against 2 has a ratio of just 0.5 but
        // still passes.
        bool ok = static_cast<float>(v) <= c && (u >= 0.64f || std::abs(r.length - R.length) <= 1);
        // The loose mode drops the demand on length and accepts a run if either its start or its
        // end is in place.
        if (!ok && loose)
            ok = static_cast<float>(v) <= c || std::fabs(static_cast<float>(r.lastX - p) - len) <= c;
        // Strictly greater, so of equal weights the leftmost run stays.
        if (ok && w > bestWeight) {
            bestWeight = w;
            best = i;
        }
    }
    return best;
}

// Rates runs given as pairs of line key and run index: 100 times their evenness times the share of
// the group they cover. Pairs that point to no line or run are skipped, which lowers the share.
float ScoreEndRuns(const FastScanLineGroup& group, const std::vector<std::pair<int, int>>& runs) {
    if (runs.empty() || group.empty()) return 0.0f;
    std::vector<int> lengths;
    for (const std::pair<int, int>& kr : runs) {
        const auto it = group.find(kr.first);
        if (it == group.end() || kr.second < 0 || kr.second >= static_cast<int>(it->second.runs.size())) continue;
        lengths.push_back(it->second.runs[static_cast<size_t>(kr.second)].length);
    }
    if (lengths.empty()) return 0.0f;
    std::vector<int> sorted = lengths;
    std::sort(sorted.begin(), sorted.end());
    const int md = sorted[sorted.size() / 2];
    if (md <= 0) return 0.0f;
    float dev = 0.0f;
    for (int l : lengths) {
        int d = std::abs(l - md);
        // For narrow runs a deviation of one pixel is ignored, as it would weigh too much against
        // a median of 3 or less.
        if (d == 1 && md <= 3) d = 0;
        dev += static_cast<float>(d);
    }
    const float mean = dev / static_cast<float>(lengths.size());
    // Lengths 4, 4, 5, 4 in a group of six: the median is 4, the mean deviation 0.25, the evenness
    // 0.9375, and 93.75 * 4 / 6 = 62.5.
    return 100.0f * std::max(1.0f - mean / static_cast<float>(md), 0.1f) * static_cast<float>(lengths.size()) /
           static_cast<float>(group.size());
}

// The candidate, corners and scores belong to the caller and have to outlive the tracer. The first
// rows are kept apart from the moving ones so that each side can start from them anew.
FastScanEndTracer::FastScanEndTracer(FastScanLocator& locator, FastScanCandidate& candidate, VLPoint_<int>* quad,
                                     std::vector<float>& scores, float moduleSize, float slope, int lineStep,
                                     int halfWindow, int topRow, int bottomRow)
    : m_locator(locator),
      m_candidate(candidate),
      m_quad(quad),
      m_scores(scores),
      m_module(moduleSize),
      m_slope(slope),
      m_step(lineStep),
      m_halfWindow(halfWindow),
      m_initialTop(topRow),
      m_initialBottom(bottomRow) {}

// Picks the line whose next bar lies nearest to the code, or -1 if none is left. Taking a bar
// further out first would pass over the nearer one.
int FastScanEndTracer::SelectTraceLine(const FastScanLineGroup& group) const {
    int best = -1;
    float bestValue = 0.0f;
    for (const auto& kv : group) {
        const FastScanLine& l = kv.second;
        if (l.tried || l.misses) continue;
        // Two runs out from the present end is the next run of the same colour, with one space
        // between.
        const int bar = m_start ? l.first - 2 : l.last + 2;
        if (bar < 0 || bar >= static_cast<int>(l.runs.size())) continue;
        const ProbeLineRun& r = l.runs[static_cast<size_t>(bar)];
        // x + y * slope is the same for all pixels along one slanted bar: at 0.5 both (105, 50)
        // and (100, 60) give 130. That makes bars on different rows comparable.
        const float value = m_start ? static_cast<float>(r.firstX) + static_cast<float>(r.firstY) * m_slope
                                    : static_cast<float>(r.lastX) + static_cast<float>(r.lastY) * m_slope;
        if (best < 0 || (m_start ? value > bestValue : value < bestValue)) {
            best = kv.first;
            bestValue = value;
        }
    }
    return best;
}

// Scans further rows and adds at most one line per direction; false means that none was found. The
// model is a line without misses, the second one met if there are two, whose end run must reappear
// on the new row.
bool FastScanEndTracer::AddTraceLines(FastScanLineGroup& group) {
    const FastScanLine* ref = nullptr;
    int seen = 0;
    for (const auto& kv : group) {
        if (kv.second.misses) continue;
        ref = &kv.second;
        if (++seen == 2) break;
    }
    if (!ref || ref->runs.empty() || ref->first < 0 || ref->last >= static_cast<int>(ref->runs.size())) return false;
    const int W = m_locator.Width();
    const int refRow = RowOf(*ref);
    const bool flat = std::fabs(m_slope) <= 0.1f;
    bool added = false;
    for (int dir = 0; dir < 2; ++dir) {
        const bool up = dir == 0;
        // Nearly upright bars are followed both ways; slanted ones only in the direction Trace
        // chose for this side.
        if (up && !(m_directionUp || flat)) continue;
        if (!up && !(!m_directionUp || flat)) continue;
        for (int attempt = 0; attempt < 3; ++attempt) {
            int row;
            if (up) {
                if (m_top <= 0) break;
                // The row moves on even if the attempt fails, and the next call continues from
                // there, so no row is scanned twice for one side.
                m_top = std::max(m_locator.AlignDown(m_top - m_step), 0);
                row = m_top;
            } else {
                const int lastRow = m_locator.LastAlignedRow();
                if (m_bottom >= lastRow) break;
                m_bottom = std::min(m_locator.AlignUp(m_bottom + m_step), lastRow);
                row = m_bottom;
            }
            const float shift = static_cast<float>(row - refRow) * m_slope;
            FastScanLineRef line;
            line.row = row;
            int centre;
            if (m_start) {
                // The scan runs from the image border to about eight runs inside the code plus
                // four modules, which leaves enough known code to recognise the end.
                const int at = ref->first + 8 < static_cast<int>(ref->runs.size()) ? ref->first + 8 : ref->first;
                const int e = static_cast<int>(static_cast<float>(ref->runs[static_cast<size_t>(at)].firstX) - shift);
                if (e < 0 || e >= W) break;
                line.first = 0;
                line.end = std::min(e + static_cast<int>(4 * m_module), W - 1) + 1;
                centre = static_cast<int>(static_cast<float>(ref->runs[static_cast<size_t>(ref->first)].firstX) - shift);
            } else {
                const int at = ref->last >= 8 ? ref->last - 8 : ref->last;
                const int e = static_cast<int>(static_cast<float>(ref->runs[static_cast<size_t>(at)].lastX) - shift);
                if (e < 0 || e >= W) break;
                line.first = std::max(e - static_cast<int>(4 * m_module), 0);
                line.end = W;
                centre = static_cast<int>(static_cast<float>(ref->runs[static_cast<size_t>(ref->last)].lastX) - shift);
            }
            std::vector<ProbeLineRun> runs = m_locator.ScanRefinedLine(line, m_module, centre, m_halfWindow);
            if (runs.empty()) continue;
            // Matched loosely, because here the run only has to be found again; Extend applies the
            // strict length test to new bars.
            const int m = FindMatchingRun(runs, ref->runs, m_start ? ref->first : ref->last, true, m_slope, m_module);
            if (m < 0) continue;
            FastScanLine fresh;
            fresh.runs = std::move(runs);
            // Just the end run is known on this line, so first and last both point to it.
            fresh.first = fresh.last = m;
            // On the end side the position is that of the last run, as this is where first points:
            // a model with first 2, last 60 and position 0 gives 58.
            fresh.codePosition = m_start ? ref->codePosition : ref->last + ref->codePosition - ref->first;
            group[m_nextKey++] = std::move(fresh);
            added = true;
            break;
        }
        // A new line may have moved the reference's storage.
        ref = nullptr;
        seen = 0;
        for (const auto& kv : group) {
            if (kv.second.misses) continue;
            ref = &kv.second;
            if (++seen == 2) break;
        }
        if (!ref) break;
    }
    return added;
}

// Takes a line out of the group and stores it if it reaches far enough into the code. The copy
// comes before the erase, which ends the line's life; callers must not use references to it
// afterwards.
void FastScanEndTracer::Retire(FastScanLineGroup& group, int key) {
    const auto it = group.find(key);
    if (it == group.end()) return;
    const FastScanLine& l = it->second;
    if (m_start) {
        if (static_cast<int>(l.runs.size()) - l.first >= 7) m_candidate.startLines.push_back(l);
    } else if (l.last > 6) {
        m_candidate.endLines.push_back(l);
    }
    group.erase(it);
}

// Stores what is left when tracing stops. Lines with a miss go first and those without last, so
// that back() on the candidate's lists prefers a line with the full extension. If every line has a
// miss, nothing is stored.
void FastScanEndTracer::Flush(FastScanLineGroup& group) {
    bool anyClean = false;
    for (const auto& kv : group) anyClean = anyClean || kv.second.misses == 0;
    if (!anyClean) return;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& kv : group) {
            const FastScanLine& l = kv.second;
            if ((l.misses != 0) != (pass == 0)) continue;
            if (m_start) {
                if (static_cast<int>(l.runs.size()) - l.first > 7) m_candidate.startLines.push_back(l);
            } else if (l.last > 6) {
                m_candidate.endLines.push_back(l);
            }
        }
}

// Tries to lengthen the code by the bar two runs beyond line k's end. k must come from
// SelectTraceLine, which has checked that this run exists. Up to the score test nothing is
// changed, so false leaves group and candidate as they were.
bool FastScanEndTracer::Extend(FastScanLineGroup& group, int k) {
    FastScanLine& K = group[k];
    const int outer = m_start ? K.first - 2 : K.last + 2;
    std::vector<std::pair<int, int>> confirmed;
    std::vector<int> missed;
    for (auto& kv : group) {
        if (kv.first == k) continue;
        FastScanLine& w = kv.second;
        const int found = FindMatchingRun(w.runs, K.runs, outer, false, m_slope, m_module);
        // A match at or inside the line's present end would be a bar already counted, so it is
        // treated as a miss.
        if (found >= 0 && (m_start ? found < w.first : found > w.last)) confirmed.push_back({kv.first, found});
        else missed.push_back(kv.first);
    }
    // At least three other lines have to show the bar, whatever the size of the group.
    if (confirmed.size() <= 2) return false;
    std::vector<std::pair<int, int>> pairs(confirmed);
    pairs.push_back({k, outer});
    const float s = ScoreEndRuns(group, pairs);
    // Since the score contains the covered share, 50 also requires the bar on at least half of the
    // lines.
    if (s < 50.0f) return false;

    // The space between the new bar and the code.
    const int space = m_start ? K.first - 1 : K.last + 1;
    std::vector<std::pair<int, int>> spaces;
    for (auto& kv : group) {
        if (kv.first == k) continue;
        const FastScanLine& w = kv.second;
        const int found = FindMatchingRun(w.runs, K.runs, space, false, m_slope, m_module);
        if (found >= 0 && (m_start ? found < w.first : found > w.last)) spaces.push_back({kv.first, found});
    }
    spaces.push_back({k, space});
    // The space has no threshold of its own; its score only enters the candidate's confidence.
    const float spaceScore = ScoreEndRuns(group, spaces);
    const ProbeLineRun bar = K.runs[static_cast<size_t>(outer)], gap = K.runs[static_cast<size_t>(space)];
    std::vector<ProbeLineRun>& code = m_candidate.codeRuns;
    if (m_start) {
        // Scores and runs are inserted in the same order, bar then space at the start and the
        // reverse at the end, which keeps one score per run.
        m_scores.insert(m_scores.begin(), {s, spaceScore});
        code.insert(code.begin(), {bar, gap});
        K.first -= 2;
        K.codePosition -= 2;
    } else {
        m_scores.push_back(spaceScore);
        m_scores.push_back(s);
        code.push_back(gap);
        code.push_back(bar);
        K.last += 2;
    }
    m_candidate.lineRuns[0] = code;
    K.misses = 0;

    int given = 0;
    for (const std::pair<int, int>& c : confirmed) {
        FastScanLine& w = group[c.first];
        if (m_start) {
            w.codePosition = K.codePosition;
            w.first = c.second;
        } else {
            w.last = c.second;
        }
        // A line that missed an earlier bar but shows this one counts as clean again.
        w.misses = 0;
        w.tried = false;
        // The first two confirming lines supply the comparison runs for lineRuns 1 and 2,
        // whichever rows they are on.
        if (given < 2) {
            std::vector<ProbeLineRun>& target = m_candidate.lineRuns[1 + given];
            const int other = m_start ? c.second + 1 : c.second - 1;
            if (other >= 0 && other < static_cast<int>(w.runs.size())) {
                const ProbeLineRun a = w.runs[static_cast<size_t>(c.second)], b = w.runs[static_cast<size_t>(other)];
                if (m_start) target.insert(target.begin(), {a, b});
                else target.insert(target.end(), {b, a});
            }
            ++given;
        }
    }
    for (int key : missed) {
        FastScanLine& w = group[key];
        ++w.misses;
        w.tried = false;
        const bool room = m_start ? w.first > 2 : w.last < static_cast<int>(w.runs.size()) - 3;
        // One miss is forgiven if another bar could still follow; a second in a row, or no room,
        // retires the line.
        if (!(w.misses <= 1 && room)) Retire(group, key);
    }

    // The side's corners follow the highest and the lowest line that carried the extension.
    const FastScanLine* highest = &group[k];
    const FastScanLine* lowest = highest;
    // These pointers are taken after the missed lines are gone, and the confirmed ones are retired
    // only below, so they stay valid while the corners are set.
    for (const std::pair<int, int>& c : confirmed) {
        const FastScanLine& w = group[c.first];
        if (RowOf(w) < RowOf(*highest)) highest = &w;
        if (RowOf(w) > RowOf(*lowest)) lowest = &w;
    }
    if (m_start) {
        const ProbeLineRun& a = highest->runs[static_cast<size_t>(highest->first)];
        const ProbeLineRun& b = lowest->runs[static_cast<size_t>(lowest->first)];
        m_quad[0] = VLPoint_<int>(a.firstX, a.firstY);
        m_quad[3] = VLPoint_<int>(b.firstX, b.firstY);
    } else {
        const ProbeLineRun& a = highest->runs[static_cast<size_t>(highest->last)];
        const ProbeLineRun& b = lowest->runs[static_cast<size_t>(lowest->last)];
        m_quad[1] = VLPoint_<int>(a.lastX, a.lastY);
        m_quad[2] = VLPoint_<int>(b.lastX, b.lastY);
    }
    for (const std::pair<int, int>& c : confirmed) {
        const auto it = group.find(c.first);
        if (it == group.end()) continue;
        const FastScanLine& w = it->second;
        // A line used up to its outermost run cannot confirm another bar, so it is stored now.
        if (m_start ? w.first == 0 : w.last == static_cast<int>(w.runs.size()) - 1) Retire(group, c.first);
    }
    return true;
}

// Traces one side from start to finish; groups must arrive with the keys 0 to 2, as new lines are
// numbered from 3. Whichever way the loop ends, Flush stores the remaining lines.
void FastScanEndTracer::Trace(bool startSide, FastScanLineGroup& group) {
    m_start = startSide;
    m_directionUp = startSide ? m_slope >= 0.0f : m_slope <= 0.0f;
    m_top = m_initialTop;
    m_bottom = m_initialBottom;
    m_nextKey = 3;
    // Each round extends the code by two runs or marks one line tried, so the loop ends.
    for (int guard = 0; guard < 100000; ++guard) {
        bool failed = false;
        // At least six lines are needed before each attempt, since retired lines may have thinned
        // the group.
        while (group.size() <= 5) {
            if (!AddTraceLines(group)) {
                failed = true;
                break;
            }
        }
        if (failed) break;
        const int k = SelectTraceLine(group);
        if (k < 0) {
            // With all lines tried, fresh rows may bring the missing confirmations, so the tried
            // marks are cleared after adding some. More than seven lines or no further row ends
            // the trace.
            if (group.size() > 7 || !AddTraceLines(group)) break;
            AddTraceLines(group);
            for (auto& kv : group) kv.second.tried = false;
            continue;
        }
        if (!Extend(group, k)) {
            // Looked up again rather than through group[k], which would create an empty line if
            // the key were gone.
            const auto it = group.find(k);
            if (it != group.end()) it->second.tried = true;
        }
    }
    Flush(group);
}

}  // namespace qtx
}  // namespace velorin
