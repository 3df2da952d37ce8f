// Where a linear code ends on the left and right of its six-run pattern, along two image rows
// (FindRowEnds) or two skewed lines (FindLineEnds). Both share one band object; they differ in
// how the outer runs are read, trimmed and how the line ends move.
#include <algorithm>
#include <cmath>

#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {

namespace {

// The outer runs of one line on one side, nearest the pattern first.
struct ExtentSide {
    std::vector<int> widths;
    std::vector<int> lastSample;   // position of each run's last pixel, counted from the first outer pixel
    std::vector<int> startSample;  // position of each run's first pixel
    std::vector<VLPoint_<int>> lastPixel;
    int firstColour = 255;
    // Counts the runs, from the pattern outwards, still held to belong to the code. Trimming and
    // matching lower it and leave the lists as they are, so the lists can be longer than kept.
    int kept = 0;
    bool lastIsBorderRun = false;  // line mode: widths.back() reaches the image border
    int probeSamples = 0;          // line mode: samples of the whole probe line

    int Colour(int k) const { return k % 2 == 0 ? firstColour : 255 - firstColour; }
    int End() const { return kept > 0 ? lastSample[kept - 1] : -1; }
    int Extent() const {
        int s = 0;
        for (int k = 0; k < kept; ++k) s += widths[k];
        return s;
    }
    void Append(int width, int colour, const VLPoint_<int>& last) {
        if (widths.empty()) firstColour = colour;
        const int start = lastSample.empty() ? 0 : lastSample.back() + 1;
        startSample.push_back(start);
        lastSample.push_back(start + width - 1);
        widths.push_back(width);
        lastPixel.push_back(last);
        kept = static_cast<int>(widths.size());
    }
};

// Holds the outer runs of two lines on both sides. A finder fills sides, calls Judge once, then
// moves the ends where accepted is set and writes the widths when clean is still true.
class ExtentBand {
public:
    ExtentBand(bool rowMode, const int widths[12], int V, bool blackFirst)
        : m_rowMode(rowMode), m_V(V), m_blackFirst(blackFirst) {
        std::copy(widths, widths + 12, m_pattern);
    }

    ExtentSide sides[2][2];  // [line][0 left, 1 right]
    // Set when both lines agree on where this side ends. A side can be accepted while the band is
    // not clean: its ends may move, but no width list comes out.
    bool accepted[2] = {false, false};
    bool clean = true;
    // A line still held code runs past the pattern on that side when the lines were compared.
    bool runsBeyond[2] = {false, false};

    // Steps 2 to 7 and the similarity part of step 8; false when the band is refused.
    bool Judge(uint8_t& reject, uint8_t* largeCorrection, int& regularCount);
    void WriteWidthLists(std::vector<std::vector<int>>& out) const;

private:
    void Lists(std::vector<int>& bars, std::vector<int>& spaces) const;
    void Trim(const std::vector<int>& bars, const std::vector<int>& spaces);
    void Agree(uint8_t* largeCorrection);
    void MatchRunByRun();
    bool SideLooksAlike(int side) const;

    bool m_rowMode;
    // Longest run that can still belong to the code; the finders stop a side at a longer one.
    int m_V;
    bool m_blackFirst;
    int m_pattern[12];
};

// Pools the widths of both lines, pattern included, by colour. The sort is needed by the
// percentile picks in Trim and the median in IsRegularRunSet.
void ExtentBand::Lists(std::vector<int>& bars, std::vector<int>& spaces) const {
    bars.clear();
    spaces.clear();
    for (int line = 0; line < 2; ++line) {
        for (int k = 0; k < 6; ++k) {
            const bool bar = (k % 2 == 0) == m_blackFirst;
            (bar ? bars : spaces).push_back(m_pattern[line * 6 + k]);
        }
        for (const ExtentSide& s : sides[line])
            for (int k = 0; k < s.kept; ++k) {
                // A run cut off by the image border has no true width and would distort the
                // statistics.
                if (s.lastIsBorderRun && k == static_cast<int>(s.widths.size()) - 1) continue;
                (s.Colour(k) == 0 ? bars : spaces).push_back(s.widths[k]);
            }
    }
    std::sort(bars.begin(), bars.end());
    std::sort(spaces.begin(), spaces.end());
}

// Cuts each side at a run too wide for the code, measured against a narrow bar plus a narrow
// space: 8 and 6 give 14 / 2 * 6 = 42. A limit of V or more changes nothing, as the finders
// already stop at V.
void ExtentBand::Trim(const std::vector<int>& bars, const std::vector<int>& spaces) {
    if (bars.empty() || spaces.empty()) return;
    if (m_rowMode) {
        int G = spaces[static_cast<size_t>(0.2 * spaces.size())] + bars[static_cast<size_t>(0.2 * bars.size())];
        if (G <= 9) return;
        G = (G / 2) * 6;
        if (G >= m_V) return;
        for (auto& line : sides)
            for (ExtentSide& s : line) {
                int cut = -1;
                for (int k = 0; k < s.kept; ++k)
                    if (s.widths[k] > G) {
                        cut = k;
                        break;
                    }
                if (cut <= 0) continue;  // none, or the first entry itself
                // An even number of runs is removed, so the side still ends on the same colour:
                // with 9 kept and a cut at 4, the cut moves to 3 and 6 runs go.
                if ((s.kept - cut) % 2 != 0) --cut;
                s.kept = std::max(cut, 0);
            }
    } else {
        const int G = ((spaces[static_cast<size_t>(0.4 * spaces.size())] +
                        bars[static_cast<size_t>(0.4 * bars.size())]) / 2) * 6;
        if (G >= m_V) return;
        for (auto& line : sides)
            for (ExtentSide& s : line) {
                for (int k = 1; k < static_cast<int>(s.widths.size()); ++k)
                    if (s.widths[k] > G) {
                        // Either way the side ends on a zero run: a wide 255 run is dropped, a
                        // wide zero run is kept as the last.
                        s.kept = std::min(s.kept, s.Colour(k) == 255 ? k : k + 1);
                        break;
                    }
            }
    }
}

// Compares where the two lines end on each side and, where they differ by more than tol, shortens
// them until they meet. V = 40 allows 10 pixels, V of 7 or less allows 2.
void ExtentBand::Agree(uint8_t* largeCorrection) {
    const int tol = m_V > 7 ? m_V / 4 : 2;
    const int minKeep = m_rowMode ? 2 : 1;
    for (int side = 0; side < 2; ++side) {
        ExtentSide& a = sides[0][side];
        ExtentSide& b = sides[1][side];
        if (std::abs(a.End() - b.End()) <= tol) {
            accepted[side] = true;
            continue;
        }
        // One line has no outer runs and the other ends beyond the tolerance, so neither extent is
        // used. Row mode still accepts the side with an extent of 0; line mode leaves it open,
        // which FindLineEnds reports through endUnknown.
        if (a.kept == 0 || b.kept == 0) {
            a.kept = b.kept = 0;
            if (m_rowMode) {
                accepted[side] = true;
                clean = false;
            }
            continue;
        }
        clean = false;
        ExtentSide& longer = a.End() > b.End() ? a : b;
        ExtentSide& shorter = a.End() > b.End() ? b : a;
        if (m_rowMode && shorter.kept < 2) continue;
        const int before = longer.kept - shorter.kept;
        bool found = false;
        // Steps of two keep the colour each line ends on. The shorter line gives up as little as
        // possible: for each of its lengths the lengths of the longer one are tried first.
        for (int sLen = shorter.kept; sLen >= minKeep && !found; sLen -= 2)
            for (int lLen = longer.kept; lLen >= minKeep; lLen -= 2)
                if (std::abs(longer.lastSample[lLen - 1] - shorter.lastSample[sLen - 1]) <= tol) {
                    longer.kept = lLen;
                    shorter.kept = sLen;
                    found = true;
                    break;
                }
        if (!found) continue;
        accepted[side] = true;
        if (largeCorrection && std::abs((longer.kept - shorter.kept) - before) > 4) *largeCorrection = 1;
    }
}

// Second chance for a band that is not clean: compares runs one by one instead of by end position
// and restores clean if long, similar sequences are found. Needs at least 40 outer runs on each
// line.
void ExtentBand::MatchRunByRun() {
    if (sides[0][0].kept + sides[0][1].kept < 40 || sides[1][0].kept + sides[1][1].kept < 40) return;
    int matched[2] = {0, 0}, m = 0, c = 0;
    for (int side = 0; side < 2; ++side) {
        const ExtentSide& a = sides[0][side];
        const ExtentSide& b = sides[1][side];
        const int n = std::min(a.kept, b.kept);
        c += n;
        int k = 0;
        for (; k < n; ++k) {
            const int x = a.widths[k], y = b.widths[k];
            // A difference of up to 3 pixels is allowed at any width, so 10 and 13 still match,
            // while 20 and 24 stop the comparison, 4 being a fifth of 20.
            if (std::abs(x - y) > 3 && std::abs(x - y) >= std::min(x, y) / 5.0f) break;
        }
        matched[side] = k;
        m += k;
    }
    // Unmatched runs must number less than a fifth of the matched ones: with 50 matched, 9 may be
    // left over, 10 may not.
    if (m < 40 || 0.2f * m <= c - m) return;
    std::vector<int> seq[2];
    int total[2] = {0, 0};
    for (int line = 0; line < 2; ++line)
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < matched[side]; ++k) {
                seq[line].push_back(sides[line][side].widths[k]);
                total[line] += sides[line][side].widths[k];
            }
    if (QTX1DDirectScanLocator::ScoreRunSequence(seq[0], total[0], seq[1], total[1]) <= 0.85f) return;
    for (int side = 0; side < 2; ++side) {
        accepted[side] = true;
        for (int line = 0; line < 2; ++line) {
            ExtentSide& s = sides[line][side];
            // Both lines restart from the same count on this side. A trailing 255 run is then
            // dropped because a side is to end on a zero run.
            s.kept = matched[side];
            if (s.kept > 0 && s.Colour(s.kept - 1) == 255) --s.kept;
        }
    }
    clean = true;
}

bool ExtentBand::SideLooksAlike(int side) const {
    const ExtentSide& a = sides[0][side];
    const ExtentSide& b = sides[1][side];
    const int n = std::min(a.kept, b.kept);
    if (n == 0) return true;
    float s;
    if (m_rowMode) {
        s = b.Extent() > 0 ? static_cast<float>(a.Extent()) / b.Extent() : 0.0f;
    } else {
        // After the last kept run; when the kept runs reach the border, the probes' whole lengths.
        const bool inner = a.kept < static_cast<int>(a.widths.size()) && b.kept < static_cast<int>(b.widths.size());
        const float la = inner ? a.startSample[a.kept] : a.probeSamples;
        const float lb = inner ? b.startSample[b.kept] : b.probeSamples;
        s = lb > 0.0f ? la / lb : 0.0f;
    }
    if (s <= 0.0f) return false;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += WidthSimilarity(static_cast<float>(a.widths[k]), b.widths[k] * s);
    const float mean = sum / n;
    // Short sides average few values, so one poor run weighs more and the lower limit applies.
    return mean > (a.kept < (m_rowMode ? 4 : 6) ? 0.64f : 0.75f);
}

bool ExtentBand::Judge(uint8_t& reject, uint8_t* largeCorrection, int& regularCount) {
    if (reject == 1) {
        reject = 0;
        int irregular = 0;
        for (const ExtentSide& s : sides[0])
            for (int k = 0; k + 1 < s.kept; k += 2) {
                const float r = (s.widths[k] + 1.0f) / (s.widths[k + 1] + 1.0f);
                if ((r > 5.0f || r < 0.2f) && ++irregular >= 3) {
                    reject = 1;
                    return false;
                }
            }
    }
    std::vector<int> bars, spaces;
    Lists(bars, spaces);
    if (bars.size() > 39 && spaces.size() > 39 && QTX1DDirectScanLocator::IsRegularRunSet(bars, spaces)) {
        // The counter belongs to the locator and outlives this band, so a regular set passes while
        // it is 0 and later ones are refused.
        if (regularCount++ > 0) {
            reject = 1;
            return false;
        }
    }
    Trim(bars, spaces);
    // Recorded between Trim and Agree, since Agree can set kept to 0 and hide that a line had runs
    // beyond the pattern.
    for (int side = 0; side < 2; ++side) runsBeyond[side] = sides[0][side].kept > 0 || sides[1][side].kept > 0;
    Agree(largeCorrection);
    // Matching ends alone are not enough: the run counts per side must agree and exceed ten in
    // total, or run-by-run matching decides.
    if (clean && (sides[0][0].kept != sides[1][0].kept || sides[0][1].kept != sides[1][1].kept ||
                  sides[0][0].kept + sides[0][1].kept <= 10))
        clean = false;
    if (!clean) MatchRunByRun();
    for (int side = 0; side < 2; ++side)
        if (clean && accepted[side] && !SideLooksAlike(side)) clean = false;
    return true;
}

void ExtentBand::WriteWidthLists(std::vector<std::vector<int>>& out) const {
    out.assign(2, std::vector<int>());
    const int n = sides[0][0].kept + sides[0][1].kept + 6;
    for (int line = 0; line < 2; ++line) {
        std::vector<int>& list = out[line];
        const ExtentSide& left = sides[line][0];
        const ExtentSide& right = sides[line][1];
        for (int k = left.kept - 1; k >= 0; --k) list.push_back(left.widths[k]);
        list.insert(list.end(), m_pattern + line * 6, m_pattern + line * 6 + 6);
        for (int k = 0; k < right.kept; ++k) list.push_back(right.widths[k]);
        list.resize(static_cast<size_t>(n), 0);
    }
}

}  // namespace

// Tells whether the widths of each colour cluster at one value. Both lists must be sorted, as the
// middle entry is taken as the median.
bool QTX1DDirectScanLocator::IsRegularRunSet(const std::vector<int>& bars, const std::vector<int>& spaces) {
    float total = 0.0f;
    for (const std::vector<int>* list : {&bars, &spaces}) {
        const int n = static_cast<int>(list->size());
        if (n == 0) return false;
        const int x = (*list)[static_cast<size_t>(n / 2)];
        const float tol = std::max(1.0f, 0.1f * x);
        const int lo = static_cast<int>(x - tol), hi = static_cast<int>(x + tol);
        int near = 0, exact = 0;
        for (int v : *list) {
            if (v >= lo && v <= hi) ++near;
            if (v == x) ++exact;
        }
        // Each list earns up to 50: full marks need 90 percent near the median and 70 percent
        // equal to it. With 40 runs, 36 near and 14 equal give 25 + 12.5; two such lists make 75
        // and pass.
        total += 25.0f * std::min(1.0f, near / (0.9f * n)) + 25.0f * std::min(1.0f, exact / (0.7f * n));
    }
    return total > 70.5f;
}

// Mean similarity after scaling b to a's total. Extra runs at the end of b are ignored; an empty
// a, a shorter b or a totalB of 0 or less gives 0.
float QTX1DDirectScanLocator::ScoreRunSequence(const std::vector<int>& a, int totalA, const std::vector<int>& b,
                                               int totalB) {
    if (a.empty() || b.size() < a.size() || totalB <= 0) return 0.0f;
    const float scale = static_cast<float>(totalA) / totalB;
    float sum = 0.0f;
    for (size_t k = 0; k < a.size(); ++k) sum += WidthSimilarity(static_cast<float>(a[k]), b[k] * scale);
    return sum / a.size();
}

// windows holds the left and right pattern column of each row and is widened in place, even when
// the call then returns false because the band is not clean. out and m_scanRuns change only on
// success.
bool QTX1DDirectScanLocator::FindRowEnds(int windows[4], const int rows[2], std::vector<std::vector<int>>& out,
                                         const int widths[12], int V, uint8_t& reject, bool blackFirst) {
    const VLMatrix* image = Binary();
    if (!image) return false;
    const int cols = image->Cols(), height = image->Rows();
    ExtentBand band(true, widths, V, blackFirst);
    for (int line = 0; line < 2; ++line) {
        const int y = rows[line];
        if (y < 0 || y >= height) return false;
        const uint8_t* p = image->Ptr<uint8_t>(y);
        const uint8_t* above = y > 0 ? image->Ptr<uint8_t>(y - 1) : nullptr;
        const uint8_t* below = y + 1 < height ? image->Ptr<uint8_t>(y + 1) : nullptr;
        for (int side = 0; side < 2; ++side) {
            ExtentSide& s = band.sides[line][side];
            const int dir = side == 0 ? -1 : 1;
            int x = side == 0 ? windows[line * 2] - 1 : windows[line * 2 + 1] + 1;
            if (x < 0 || x >= cols) continue;
            int colour = p[x], length = 1, endedBy = -1;
            for (x += dir;; x += dir) {
                if (x < 0 || x >= cols) {
                    endedBy = colour;  // the run at the image edge stays unrecorded
                    break;
                }
                // For V of 40 or more a pixel also continues the run if the one above or below has
                // the run's colour, which bridges specks one row high.
                const bool same = p[x] == colour ||
                                  (V >= 40 && ((below && below[x] == colour) || (above && above[x] == colour)));
                if (same) {
                    ++length;
                    continue;
                }
                if (length > V) {
                    endedBy = colour;
                    break;
                }
                s.Append(length, colour, VLPoint_<int>(x - dir, y));
                colour = p[x];
                length = 1;
            }
            // The ending run is zero, so the last recorded one is 255; dropping it makes the side
            // end on a zero run.
            if (endedBy == 0 && s.kept > 0) {
                s.widths.pop_back();
                s.lastSample.pop_back();
                s.startSample.pop_back();
                s.lastPixel.pop_back();
                --s.kept;
            }
        }
    }
    if (!band.Judge(reject, nullptr, m_regularAreaCount)) return false;
    for (int side = 0; side < 2; ++side) {
        if (!band.accepted[side]) continue;
        for (int line = 0; line < 2; ++line) {
            const int extent = band.sides[line][side].Extent();
            windows[line * 2 + side] += side == 0 ? -extent : extent;
        }
    }
    if (!band.clean) return false;
    m_scanRuns.clear();
    for (int line = 0; line < 2; ++line)
        m_scanRuns.emplace_back(VLPoint_<int>(windows[line * 2], rows[line]),
                                VLPoint_<int>(windows[line * 2 + 1], rows[line]));
    band.WriteWidthLists(out);
    return true;
}

// Does the work of FindRowEnds along skewed lines, moving points outwards in place. They can have
// moved even when false is returned.
bool QTX1DDirectScanLocator::FindLineEnds(VLPoint_<int> points[4], std::vector<std::vector<int>>& out,
                                          const int widths[12], int V, bool blackFirst, uint8_t& largeCorrection,
                                          uint8_t& reject, bool* endUnknown) {
    if (endUnknown) *endUnknown = false;
    const VLMatrix* image = Binary();
    if (!image) return false;
    ExtentBand band(false, widths, V, blackFirst);
    // Probe k starts at points[k]; line 1 is points 0 and 1, line 2 points 3 and 2.
    static const int kLine[4] = {0, 0, 1, 1}, kSide[4] = {0, 1, 1, 0}, kOther[4] = {1, 0, 3, 2};
    std::vector<ProbeLineRun> runs;
    for (int k = 0; k < 4; ++k) {
        ExtentSide& s = band.sides[kLine[k]][kSide[k]];
        // The ray goes from the opposite end through points[k], which gives it the outward
        // direction; two equal points define none and leave the side empty.
        VL_LineSegmentEnhanced ray(points[kOther[k]], points[k]);
        if (ray.start == ray.end) continue;
        ExtendRayToImageBorder(ray, image->Cols(), image->Rows());
        ProbeRuns(VL_LineSegmentEnhanced(points[k], ray.end), runs, V >= 40 ? 1 : 0);
        if (runs.empty()) continue;
        int probeEnd = 0;
        for (const ProbeLineRun& r : runs) {
            s.widths.push_back(r.length);
            s.startSample.push_back(r.startSample - runs[0].startSample);
            s.lastSample.push_back(r.lastSample - runs[0].startSample);
            s.lastPixel.emplace_back(r.lastX, r.lastY);
            probeEnd = r.lastSample - runs[0].startSample + 1;
        }
        s.firstColour = runs[0].colour;
        s.probeSamples = probeEnd;
        int kept = static_cast<int>(runs.size());
        for (int i = 0; i < static_cast<int>(runs.size()); ++i)
            if (runs[i].length > V) {
                kept = i;
                break;
            }
        // Decided before the trailing 255 run is dropped: no run exceeded V, so the last one in
        // the list touches the border.
        s.lastIsBorderRun = kept == static_cast<int>(runs.size());
        if (kept > 0 && s.Colour(kept - 1) == 255) --kept;
        s.kept = kept;
    }
    if (!band.Judge(reject, &largeCorrection, m_regularAreaCount)) return false;
    if (endUnknown)
        for (int side = 0; side < 2; ++side)
            if (band.runsBeyond[side] && !band.accepted[side]) *endUnknown = true;
    for (int k = 0; k < 4; ++k) {
        const int side = kSide[k];
        if (!band.accepted[side] || band.sides[0][side].kept == 0) continue;
        const ExtentSide& s = band.sides[kLine[k]][side];
        if (s.kept > 0) points[k] = s.lastPixel[s.kept - 1];
    }
    if (!band.clean) return false;
    m_scanRuns.clear();
    m_scanRuns.emplace_back(points[0], points[1]);
    // Taking point 3 before point 2 makes the second line run the same way as the first.
    m_scanRuns.emplace_back(points[3], points[2]);
    band.WriteWidthLists(out);
    return true;
}

}  // namespace qtx
}  // namespace velorin
