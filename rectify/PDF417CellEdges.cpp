// The nine edges of one codeword cell from its darkness profile: extremes as element centres,
// surplus extremes pruned, a narrow element hidden by blur recovered, candidate positions per edge.
#include <algorithm>
#include <cmath>

#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Reads one codeword cell as a column-averaged darkness profile and derives its nine edges, eight
// element cores and alternative edge positions. Extremes of the profile stand for element centres,
// bar first; the steepest step between two of them is an edge. Surplus extremes are pruned and a
// missing pair is looked for inside the elements found. Pruning marks entries in the extreme list
// instead of erasing them, so the edge walk must run before ComputeElementCores compacts it. The
// result is the number of samples read, or -1 when the cell can't be read; rowEnd is exclusive and
// columnEnd inclusive.
int PDF417_Deblur::LocateCodewordEdges(const VLMatrix& image, PDF417CellScratch& cell, int rowBegin, int rowEnd,
                                       int columnBegin, int columnEnd) const {
    const int length = static_cast<int>(cell.profile.size());
    std::fill(cell.profile.begin(), cell.profile.end(), 0.0f);
    std::fill(cell.gradient.begin(), cell.gradient.end(), 0.0f);
    // -1 marks an unset edge or core, and the later stages test for it.
    for (int i = 0; i < 9; ++i) cell.edges[i] = -1;
    for (int i = 0; i < 8; ++i) cell.cores[i][0] = cell.cores[i][1] = -1;
    if (rowBegin < 0 || rowEnd < 0 || columnBegin < 0 || columnEnd < 0) return -1;
    // A cell near the border or wider than the buffers reads what lies inside both.
    rowEnd = std::min(rowEnd, image.Rows());
    columnEnd = std::min({columnEnd, image.Cols() - 1, columnBegin + length - 1});
    if (rowEnd <= rowBegin || image.IsEmpty()) return -1;
    float* v = cell.profile.data();
    float* g = cell.gradient.data();
    const float rowsIn = static_cast<float>(rowEnd - rowBegin);
    int n = 0;
    for (int x = columnBegin; x <= columnEnd; ++x, ++n) {
        int sum = 0;
        for (int y = rowBegin; y < rowEnd; ++y) sum += image.Mat().ptr<uint8_t>(y)[x];
        v[n] = 255.0f - static_cast<float>(sum) / rowsIn;
        // g[k] is the step from sample k to k + 1, so positive means getting darker. The other
        // functions rely on this indexing.
        if (n > 0) g[n - 1] = v[n] - v[n - 1];
    }
    if (n < 3) return -1;
    float lo = v[0], hi = v[0];
    for (int i = 0; i <= n - 2; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    // The threshold follows the cell's contrast but doesn't fall below 30: a range of 200 gives
    // 60.
    const float T = std::max(30.0f, std::trunc(0.3f * (hi - lo)));
    // About one module is skipped at the start of the extreme search; the offset is added back to
    // the found positions below.
    const int s = std::max(0, static_cast<int>(moduleWidth));
    std::vector<int> E;
    if (n - 1 - s > 0) {
        FindProfileExtremes(v + s, n - 1 - s, E, T);
        // Faint cells get a second try at a low fixed threshold. The list is cleared because
        // FindProfileExtremes appends.
        if (E.size() < 8) {
            E.clear();
            FindProfileExtremes(v + s, n - 1 - s, E, 15.0f);
        }
    }
    for (int& e : E) e += s;
    const int K = static_cast<int>(E.size());
    // The extreme count is even here, so from this point on 6 means one bar and space pair is
    // missing and 10 or more means surplus pairs.
    if (K < 6) return -1;
    if (K >= 9) PruneExtremes(E, v, g, K, length);

    // A strength of -1 marks an edge without a real step. Any slope then passes the test in
    // ComputeElementCores, which puts that side of the core at the extreme itself.
    float strength[9];
    for (float& f : strength) f = -1.0f;
    int i = 0;
    for (size_t j = 0; j < E.size();) {
        // A removed entry is skipped together with the one after it, as extremes go in pairs. With
        // 10, -1, -30, 40 the walk goes from 10 straight to 40, and the negated 30 still serves as
        // the lower bound of that edge search.
        if (E[j] == -1) {
            j += 2;
            continue;
        }
        // The walk may not make more than nine edges: such a cell is not read.
        if (i >= 9) return -1;
        const int a = j == 0 ? 0 : std::abs(E[j - 1]);
        const int b = std::min(std::abs(E[j]), n - 1);
        int best = -1;
        float top = 0.0f;
        for (int k = a; k < b; ++k) {
            const float d = j == 0 ? g[k] : std::fabs(g[k]);
            // The first edge must be a rise into the first bar; later ones take the steepest step
            // of either sign. Equal steps resolve to the last one.
            if (j == 0 ? (d > 0.0f && d >= top) : d >= top) {
                top = d;
                best = k;
            }
        }
        if (best < 0) {
            cell.edges[i] = j == 0 ? 0 : a;
            strength[i] = -1.0f;
        } else {
            cell.edges[i] = best;
            strength[i] = std::fabs(g[best]);
        }
        ++i;
        ++j;
    }
    if (i >= 9) return -1;
    {
        int last = -1;
        for (size_t j = E.size(); j-- > 0;)
            if (E[j] != -1) {
                last = std::abs(E[j]);
                break;
            }
        int best = -1;
        float top = 0.0f;
        // The closing edge is the strongest rise after the last surviving extreme, where the next
        // bar would begin.
        for (int k = std::max(0, last); k < std::min(length, n - 1); ++k)
            if (g[k] > top) {
                top = g[k];
                best = k;
            }
        if (best >= 0) {
            cell.edges[i] = best;
            strength[i] = g[best];
        } else {
            cell.edges[i] = std::max(0, std::min(length - 1 - s, n - 1));
            strength[i] = -1.0f;
        }
    }
    // Compacts E, so nothing after this may rely on its markers.
    if (!ComputeElementCores(E, cell.edges, cell.cores, g, strength)) return -1;
    CollectEdgeCandidates(cell, n, K);
    return n;
}

// Appends peaks and valleys that stand out by at least a third of the threshold on both sides. A
// is the previous turning point, B the candidate and C the probe ahead.
void PDF417_Deblur::FindProfileExtremes(const float* v, int count, std::vector<int>& list, float threshold) {
    if (!v) return;
    const float t = threshold / 3.0f;
    int A = 0, B = 1, C = 2;
    bool barSeen = false;
    while (C <= count - 1) {
        // B moves on while it is too close to A or still on a slope. With a step of 10, the
        // samples 20, 60, 55, 30 keep B at 60 while C passes 55, and 30 confirms the peak.
        const float d1 = v[B] - v[A], d2 = v[B] - v[C];
        if (std::fabs(d1) < t || d1 * d2 < 0.0f) {
            B = C;
            ++C;
        } else if (std::fabs(d2) < t) {
            ++C;
        } else {
            int p = B;
            if (d1 > 0.0f) {
                float m = 0.0f;
                for (int k = A; k <= C - 1; ++k)
                    if (v[k] > m) {
                        m = v[k];
                        p = k;
                    }
            } else {
                float m = 256.0f;
                for (int k = A; k <= C - 1; ++k)
                    if (v[k] < m) {
                        m = v[k];
                        p = k;
                    }
            }
            int q = 0;
            // Counts equal samples after the extreme so that the middle of a flat top or bottom is
            // recorded.
            for (int k = p + 1; k <= C - 1 && std::fabs(v[k] - v[k - 1]) <= 1e-6f; ++k) ++q;
            // A codeword starts with a bar: a leading valley gets one in front.
            if (d1 < 0.0f && !barSeen) {
                list.push_back(p == 1 ? 0 : 1);
                barSeen = true;
            }
            if (d1 > 0.0f) barSeen = true;
            list.push_back(p + q / 2);
            A = B;
            B = C;
            ++C;
        }
    }
    // An odd list loses its last entry, so it holds whole bar and space pairs.
    if (list.size() % 2 == 1) list.pop_back();
}

// A core is the flat middle of an element: its centre and width, or -1 where an edge is missing.
// Returns false if more than eight extremes survived pruning.
bool PDF417_Deblur::ComputeElementCores(std::vector<int>& E, const int edges[9], int cores[8][2], const float* g,
                                        const float strengths[9]) {
    if (E.empty()) return true;
    // Dropped extremes, both -1 and negated ones, go here, so index j matches the edges j and j +
    // 1 from the walk.
    E.erase(std::remove_if(E.begin(), E.end(), [](int e) { return e < 0; }), E.end());
    if (E.size() > 8) return false;
    for (size_t j = 0; j < E.size(); ++j) {
        if (edges[j] < 0 || edges[j + 1] < 0) continue;
        int hi = edges[j + 1];
        // Walks outwards from the extreme until a step exceeds a fifth of the edge's strength.
        for (int k = E[j]; k <= hi; ++k)
            if (k >= 0 && std::fabs(g[k]) > 0.2f * strengths[j + 1]) {
                hi = k;
                break;
            }
        int lo = edges[j];
        // Tests g[q - 1], the step that leads into sample q, to mirror the right-hand walk.
        for (int q = E[j]; q > edges[j]; --q)
            if (q >= 1 && std::fabs(g[q - 1]) > 0.2f * strengths[j]) {
                lo = q;
                break;
            }
        // Limits of 12 and 17 give centre 14 and width 5.
        cores[j][0] = (lo + hi) >> 1;
        cores[j][1] = hi - lo;
    }
    return true;
}

// K is the extreme count before pruning. Below 8 the missing pair is searched for first; if core 6
// is still empty afterwards, just the seven known edges are handled.
void PDF417_Deblur::CollectEdgeCandidates(PDF417CellScratch& cell, int n, int K) const {
    const float* g = cell.gradient.data();
    int b = 9;
    if (K < 8) {
        RecoverHiddenElements(g, cell.profile.data(), cell.edges, cell.cores, n, K);
        if (cell.cores[6][0] < 0) b = 7;
    }
    cell.ambiguity = 0;
    for (int c = 0; c < b; ++c) {
        const int e = cell.edges[c];
        if (e < 0 || e > n - 2) continue;
        std::vector<float>& list = cell.candidates[c];
        list.clear();
        list.push_back(static_cast<float>(e));
        // A recovered element has a centre but no width, so its opening edge keeps its single
        // position.
        if (c < b - 1 && cell.cores[c][1] < 0) continue;
        // Steps within 40% of the edge's own step count as alternatives: for a step of 50, those
        // between 30 and 70. The difference is signed, so opposite slopes don't qualify.
        const float limit = std::fabs(0.4f * g[e]);
        // The search stays between the centres of the two adjoining elements, so it can't run into
        // another edge's range.
        const int right = c == 8 ? n - 1 : cell.cores[c][0];
        const int left = c == 0 ? 0 : cell.cores[c - 1][0];
        for (int k = e + 1; k <= std::min(right, n - 2); ++k)
            if (std::fabs(g[k] - g[e]) < limit) list.push_back(static_cast<float>(k));
        for (int k = std::max(0, left); k < e; ++k)
            if (std::fabs(g[k] - g[e]) < limit) list.push_back(static_cast<float>(k));
        std::sort(list.begin(), list.end());
        // Four or more positions, the edge itself included, make the edge ambiguous.
        if (list.size() >= 4) ++cell.ambiguity;
    }
}

// Moves along the list and leaves first and second around the edge reached, first being the lower
// index. When the list ends both are equal, which gives an empty span; with zero steps second is
// not written.
void PDF417_Deblur::StepOverRemovedExtremes(const std::vector<int>& E, int a, int steps, int* first, int* second) {
    const int size = static_cast<int>(E.size());
    if (steps == 0) {
        *first = a;
        return;
    }
    if (steps > 0) {
        *second = a;
        for (int s = 0; s < steps; ++s) {
            *first = *second;
            int k = *second + 1;
            while (k < size && E[k] == -1) ++k;
            if (k >= size) {
                *second = *first;
                return;
            }
            // Something removed lies between. The entry that ended the run is treated as part of
            // the gap, so the pair starts there: from index 0 of 10, -1, -30, 40 one step gives
            // indices 2 and 3.
            if (k > *first + 1) {
                *first = k;
                *second = k + 1 < size ? k + 1 : -1;
                if (*second < 0) return;
            } else {
                *second = k;
            }
        }
    } else {
        *first = a;
        for (int s = 0; s < -steps; ++s) {
            *second = *first;
            int k = *first - 1;
            while (k >= 0 && E[k] == -1) --k;
            if (k < 0) {
                *first = *second;
                return;
            }
            // Mirror case going left: the entry found becomes the upper end of the pair.
            if (k < *second - 1) {
                *first = k - 1;
                *second = k;
            } else {
                *first = k;
            }
        }
    }
}

// Width in samples between the strongest steps on either side of the element at d, or of its
// neighbour for direction -1 or +1. An edge that isn't found counts as -1, so the result can be
// zero or negative and callers must allow for that.
int PDF417_Deblur::MeasureElementWidth(const std::vector<int>& E, int d, int direction, const float* g) {
    const int size = static_cast<int>(E.size());
    // Uses absolute values because negated entries still hold a valid position; an index before
    // the list maps to sample 0.
    auto bound = [&](int index) { return index < 0 || size == 0 ? 0 : std::abs(E[std::min(index, size - 1)]); };
    auto strongest = [&](int a, int b) {
        const int lo = bound(a), hi = bound(b);
        int best = -1;
        float top = 0.0f;
        for (int k = lo; k < hi; ++k)
            if (std::fabs(g[k]) > top) {
                top = std::fabs(g[k]);
                best = k;
            }
        return best;
    };
    int c = d, f = d, s = d;
    if (direction != 0) {
        StepOverRemovedExtremes(E, d, direction > 0 ? 1 : -1, &f, &s);
        c = direction > 0 ? s : f;
    }
    int f1 = c, s1 = c, f2 = c, s2 = c;
    StepOverRemovedExtremes(E, c, 1, &f1, &s1);
    StepOverRemovedExtremes(E, c, -1, &f2, &s2);
    return strongest(f1, s1) - strongest(f2, s2);
}

// Reduces the list to eight live extremes by dropping pairs, which keeps bars and spaces
// alternating. A dropped extreme becomes -1, and its weaker neighbour is negated or also set to
// -1.
void PDF417_Deblur::PruneExtremes(std::vector<int>& E, const float* v, const float* g, int K, int profileLength) {
    K = std::min(K, static_cast<int>(E.size()));
    if (K < 9) return;
    std::vector<float> score(K, 0.0f);
    // An extreme scores by its larger contrast to a neighbour, scaled below so that the best is
    // 100.
    for (int i = 0; i < K; ++i) {
        float s = 0.0f;
        if (i > 0) s = std::max(s, std::fabs(v[E[i]] - v[E[i - 1]]));
        if (i + 1 < K) s = std::max(s, std::fabs(v[E[i]] - v[E[i + 1]]));
        score[i] = s;
    }
    const float top = *std::max_element(score.begin(), score.end());
    if (top > 0.0f)
        for (float& s : score) s = s / top * 100.0f;
    std::vector<std::pair<int, float>> sorted;
    for (int i = 0; i < K; ++i) sorted.emplace_back(i, score[i]);
    std::stable_sort(sorted.begin(), sorted.end(), CompareSecondFloatAsc);

    int first = 0, last = K - 1, count = K;
    size_t cursor = 0;
    // Bounds the loop in case entries are visited repeatedly without reaching eight.
    int guard = 4 * K;
    while (count > 8 && guard-- > 0) {
        while (cursor < sorted.size()) {
            const int idx = sorted[cursor].first;
            // The current ends are not picked as the weakest entry, because a removal needs a live
            // neighbour on both sides.
            if (idx != first && idx != last && E[idx] >= 0) break;
            ++cursor;
        }
        if (cursor >= sorted.size()) break;
        const int d = sorted[cursor].first;
        int p = d - 1;
        while (p > first && E[p] <= 0) --p;
        p = std::max(p, first);
        int q = d + 1;
        while (q < last && E[q] <= 0) ++q;
        q = std::min(q, last);
        const float dl = std::fabs(score[d] - score[p]), dr = std::fabs(score[d] - score[q]);
        int target = d;
        // If the weakest entry differs clearly from both neighbours, it goes itself. If it
        // resembles one of them, the narrower of the two goes.
        if (dl >= 10.0f && dr >= 10.0f) {
            target = d;
        } else if (dl > 10.0f) {
            if (q != last && MeasureElementWidth(E, d, 0, g) > MeasureElementWidth(E, d, 1, g)) target = q;
        } else if (dr > 10.0f) {
            if (p != first && MeasureElementWidth(E, d, 0, g) > MeasureElementWidth(E, d, -1, g)) target = p;
        } else {
            // All three score alike, so the narrowest goes. Ends get width 0 and, like failed
            // measurements, are left out of the choice.
            const int w[3] = {p == first ? 0 : MeasureElementWidth(E, d, -1, g), MeasureElementWidth(E, d, 0, g),
                              q == last ? 0 : MeasureElementWidth(E, d, 1, g)};
            const int who[3] = {p, d, q};
            int pick = -1;
            for (int k = 0; k < 3; ++k)
                if (w[k] > 0 && w[k] < profileLength && (pick < 0 || w[k] < w[pick])) pick = k;
            target = pick < 0 ? p : who[pick];
        }
        // Removal of target.
        int o = target - 1;
        while (o >= first && E[o] < 0) --o;
        int r = target + 1;
        while (r <= last && E[r] <= 0) ++r;
        bool removed = false;
        if (target < last && o >= first && r <= last) {
            for (int k = o + 1; k < r; ++k) E[k] = -1;
            // The weaker neighbour goes along with the target. If it was an end of the list, the
            // end moves inwards to the survivor.
            if (score[r] < score[o]) {
                if (last == K - 1 || r != last)
                    E[r] = (r + 1 < last && E[r + 1] == -1) ? -1 : -E[r];
                else
                    E[r] = -1;
                score[r] = score[o];
                if (r == last) last = o;
            } else {
                // A neighbour that already borders a -1 inside the ends becomes -1 as well. The
                // run then stays unbroken for StepOverRemovedExtremes, which passes over -1
                // entries but stops at negated ones.
                if (first != 0 && o == first)
                    E[o] = -1;
                else
                    E[o] = (o - 1 > first && E[o - 1] == -1) ? -1 : -E[o];
                score[o] = score[r];
                if (o == first) first = r;
            }
            count -= 2;
            removed = true;
        }
        // A neighbour that went in d's place leaves d to be looked at again.
        if (target == d || !removed) ++cursor;
    }
}

// Looks for a dip inside a bar or a bump inside a space and turns the strongest usable one into an
// extra pair. The new edges and cores go into free slots and are sorted into place at the end.
void PDF417_Deblur::RecoverHiddenElements(const float* g, const float* v, int edges[9], int cores[8][2], int n,
                                          int K) const {
    if (K >= 8) return;
    std::vector<PeakRecord> records;
    for (int e = 0; e < 8; ++e) {
        const int lo = e == 0 ? 0 : edges[e], hi = edges[e + 1];
        if (hi < 0 || lo < 0 || lo >= hi) continue;
        const bool bar = e % 2 == 0;
        const int top = std::min(hi, n - 2);
        int c = 0;
        for (int k = lo; k < top; ++k)
            if (bar ? g[k] > 0.0f : g[k] < 0.0f) {
                c = k;
                break;
            }
        int r = -1;
        bool seen = false;
        // Scans back from the right edge: in a bar, a fall with a rise after it shows a dip.
        // Without that reversal the element hides nothing and gets no record.
        for (int k = top; k >= lo + 1; --k) {
            if (bar ? g[k] > 0.0f : g[k] < 0.0f) seen = true;
            if (seen && (bar ? g[k] < 0.0f : g[k] > 0.0f)) {
                r = k;
                break;
            }
        }
        if (r < 0) continue;
        int best = -1;
        float m = 0.0f;
        // Keeps the steepest step into the hidden element, which ranks the records later.
        for (int k = c; k <= r && k <= n - 2; ++k) {
            const float d = bar ? -g[k] : g[k];
            if (d > m) {
                m = d;
                best = k;
            }
        }
        if (best < 0) continue;
        records.push_back({best, 0, bar ? 1 : 0, m, e});
    }
    // Finds where the hidden element begins by walking back to the nearest opposite slope.
    for (PeakRecord& rec : records) {
        int k = rec.first;
        if (rec.kind == 1) {
            rec.start = 0;
            for (; k >= 0; --k)
                if (g[k] > 0.0f) {
                    rec.start = k;
                    break;
                }
        } else {
            rec.start = 1;
            float rise = 0.0f;
            for (; k >= 0; --k) {
                if (g[k] > 0.0f) rise = std::max(rise, g[k]);
                if (g[k] < 0.0f) {
                    rec.start = k + 1;
                    break;
                }
            }
            rec.strength = std::max(rec.strength, rise);
        }
    }
    // Strongest first; the loop below stops at the first record that yields an element.
    std::stable_sort(records.begin(), records.end(), CompareFourthFloatDesc);
    const int tries = std::min(K, static_cast<int>(records.size()));
    const int h = static_cast<int>(0.5f * moduleWidth);
    for (int t = 0; t < tries; ++t) {
        const PeakRecord& rec = records[t];
        int end = -1;
        bool seen = false;
        for (int k = rec.first; k < n - 1; ++k) {
            if (rec.kind == 1 ? g[k] > 0.0f : g[k] < 0.0f) seen = true;
            if (seen && (rec.kind == 1 ? g[k] < 0.0f : g[k] > 0.0f)) {
                end = k;
                break;
            }
        }
        if (end < 0 || rec.start > end) continue;
        // The centre is the lightest sample of a dip or the darkest sample of a bump.
        int centre = rec.start;
        float m = rec.kind == 1 ? 999.0f : 0.0f;
        float steep = 0.0f;
        for (int k = rec.start; k <= end && k < n; ++k) {
            if (rec.kind == 1 ? v[k] < m : v[k] > m) {
                m = v[k];
                centre = k;
            }
            if (k < end) steep = std::max(steep, std::fabs(g[k]));
        }
        // A dip of less than two grey levels is noise, not an element.
        if (steep < 2.0f) continue;
        int slot = -1;
        // Finds the first bar slot without a core. With six cores known this is slot 3, which
        // fills edges 7 and 8 and cores 6 and 7.
        for (int b = 0; b < 8; b += 2)
            if (cores[b][0] < 0) {
                slot = b / 2;
                break;
            }
        if (slot < 0) continue;
        const int host = rec.host;
        // The element is taken to be about one module wide, half on each side of its centre.
        edges[2 * slot + 1] = centre - h;
        if (2 * slot + 2 <= 8) edges[2 * slot + 2] = centre + h;
        cores[2 * slot][0] = centre;
        int other;
        // The second core of the pair goes between the hidden element and the neighbouring core on
        // that side, or at the end of the span where there is none.
        if (centre > cores[host][0]) {
            other = host < 6 ? (centre + cores[std::min(host + 1, 7)][0]) / 2 : std::max(end, centre + h);
        } else {
            other = host > 0 ? (centre + cores[host - 1][0]) / 2 : std::min(rec.start, centre - h);
        }
        if (2 * slot + 1 < 8) cores[2 * slot + 1][0] = other;
        break;
    }
    int c = 0;
    for (int k = 0; k < 9; ++k)
        if (edges[k] >= 0) c = k + 1;
    // The new entries were added at the end, so edges are put back in order from left to right.
    std::sort(edges, edges + c);
    // Centre and width are sorted as a pair, so a width of -1 stays with its recovered core.
    std::vector<std::pair<int, int>> sortedCores;
    for (int k = 0; k + 1 < c && k < 8; ++k) sortedCores.emplace_back(cores[k][0], cores[k][1]);
    std::sort(sortedCores.begin(), sortedCores.end());
    for (size_t k = 0; k < sortedCores.size(); ++k) {
        cores[k][0] = sortedCores[k].first;
        cores[k][1] = sortedCores[k].second;
    }
}

}  // namespace qtx
}  // namespace velorin
