// From the candidate positions of a cell's nine edges to voted codewords: anchor on narrow
// elements and unambiguous edges, propagate edge by edge choosing whole module counts, join the
// stretches between anchors into width hypotheses, and vote those of the row's cluster.
#include <algorithm>
#include <cmath>

#include "pdf417/PDF417CodewordTables.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

// Stored in an edge list that was empty, so that front() and back() can still be read later;
// IsPlaceholder recognises it by being below -99990.
constexpr float kPlaceholder = -99999.0f;

// One pending step of the propagation: candidate tab[anchor][edge][index] is still to be extended
// to the next edge, towards edge 0 when lower is set and towards edge 8 otherwise.
struct EdgeLink {
    int anchor;
    int edge;
    int index;
    bool lower;
};

// One guess at an element's width in modules. source is the index of the hypothesis it continues
// in the neighbouring element nearer the anchor, and -1 for a narrow element that starts a chain.
// alternative is a second such index, left behind by a merge, or -1.
struct ElementHypothesis {
    int count;
    int start;
    int end;
    int source;
    int alternative;
    float weight;
};

struct BarModulesizeTimeInfo {
    int count;
    float weight;
    int start;
    int end;
};

struct CodewordHypothesis {
    std::vector<int> counts;
    float score = 0.0f;
    int start = -1;
    int end = -1;
};

// Serves two lists: in mergedAway it names a candidate that must not be extended, with weaker set
// to -1; in notes it names the surviving candidate, and weaker is the index of the one it
// absorbed.
struct MergeEntry {
    int anchor;
    int edge;
    int index;
    bool lower;
    int weaker;
};

typedef std::vector<BarModulesizeTimeInfo> Path;

bool IsPlaceholder(const std::vector<float>& list) { return list.empty() || list.front() < -99990.0f; }

// Works from the even elements, the bars, alone. Adding 9 before the remainder lifts negative
// differences: bars 1, 3, 1, 2 give 1-3+1-2+9 = 6. The list needs at least seven entries.
int ClusterOf(const std::vector<int>& m) {
    const int r = (m[0] - m[2] + m[4] - m[6] + 9) % 9;
    return r;
}

// Reads eight entries unconditionally, so callers test the size first. A valid codeword totals 17
// modules.
int Sum8(const std::vector<int>& m) {
    int s = 0;
    for (int i = 0; i < 8; ++i) s += m[i];
    return s;
}

// Codeword value of 8 module counts, -1 when no symbol has them.
std::pair<int, int> ValueOf(const std::vector<int>& m) {
    const std::vector<int32_t> widths(m.begin(), m.begin() + 8);
    const int symbol = zxing::pdf417::DecodeCodewordFromWidths(widths);
    if (symbol < 0) return std::make_pair(-1, -1);
    // A symbol without a codeword turns both results into -1, so the pair is either fully valid or
    // fully -1.
    const int value = zxing::pdf417::LookupCodewordBySymbol(symbol).first;
    return std::make_pair(value < 0 ? -1 : value, value < 0 ? -1 : symbol);
}

}  // namespace

// Binary search in an ascending table of widths for 1 to 12 modules; entry 0 is not read. Returns
// the count and the distance to its width. With table[k] = 4k, w = 9 lies between 8 and 12 and
// gives (2, 1), while w = 10 is a tie and goes to the larger count, (3, 2). Widths above table[12]
// keep count 12.
std::pair<int, float> PDF417_Deblur::NearestModuleMultiple(const float* table, float w) {
    int lower = 0, upper = 12;
    while (upper - lower > 1) {
        const int probe = lower + (upper + 1 - lower) / 2;
        if (w > table[probe])
            lower = probe;
        else
            upper = probe;
    }
    if (w > table[12]) return std::make_pair(12, table[12] - w);
    const int u = upper;
    if (u == 1) return std::make_pair(1, table[1] - w);
    const float up = table[u] - w, down = w - table[u - 1];
    return down >= up ? std::make_pair(u, up) : std::make_pair(u - 1, down);
}

// Works in place on cand: c is taken off the even edges, empty lists get a placeholder and long
// lists may be trimmed, so the caller's lists differ afterwards. narrowBars and narrowSpaces are
// only appended to. With pairs set, the results go there, and value and fit stay untouched; they
// also stay untouched on every early return.
void PDF417_Deblur::RefineCodewordEdges(const float* g, const int cores[8][2], const float* table,
                                        zxing::pdf417::BarcodeValue* value, float c, int row, const int edges[9],
                                        std::vector<float>& narrowBars, std::vector<float>& narrowSpaces,
                                        std::vector<std::vector<float>>& cand, int ambiguity, float* fit,
                                        std::vector<std::pair<int, int>>* pairs) const {
    const float m = moduleWidth;
    // The module width is a divisor and a step size below, and all nine lists are indexed without
    // further tests.
    if (m <= 0.0f || cand.size() < 9) return;
    const int gLength = std::max(0, profileLength);
    // Positions outside the profile read as 0, as does its last sample, so neighbours of a
    // candidate can be probed without a range check at each use.
    auto G = [&](int k) { return k >= 0 && k < gLength - 1 ? g[k] : 0.0f; };
    auto isEven = [](int e) { return e % 2 == 0; };

    // 1. Correction of the even edges.
    if (c != 0.0f)
        for (int e = 0; e < 9; e += 2)
            for (float& x : cand[e])
                if (x > -99990.0f) x = std::max(0.0f, x - c);
    // 2. Usable edges.
    int L = 9, K = 0;
    // L limits how many edges take part. If only cand[8] is empty, L is 7: anchors come from edges
    // 0 to 6 and the last element used is 5. If only cand[0] is empty, L is -1 and the method
    // returns before building stretches. K, the longest even list, scales the scores below.
    for (int e = 0; e < 9; e += 2) {
        if (cand[e].empty()) L = e - 1;
        K = std::max(K, static_cast<int>(cand[e].size()));
    }
    // 3. Edge scores.
    std::vector<std::pair<int, float>> scores;
    // Ranks edges by how little doubt there is: 100 for a single candidate, -1 for none, otherwise
    // a blend of list length and profile shape. With K = 4 and two candidates the length part is
    // 100 * 0.7 * 3 / 4 = 52.5.
    for (int e = 0; e < 9; ++e) {
        std::vector<float>& list = cand[e];
        const int n = static_cast<int>(list.size());
        float s;
        if (n == 0) {
            list.push_back(kPlaceholder);
            s = -1.0f;
        } else if (n == 1) {
            s = 100.0f;
        } else {
            int f = static_cast<int>(list.front()), l = static_cast<int>(list.back());
            if (isEven(e)) {
                // Step 1 moved the even edges by c, so it is added back before the position is
                // used as an index into the profile.
                f = static_cast<int>(list.front() + c);
                l = static_cast<int>(list.back() + c);
            }
            const float gl = std::fabs(G(l));
            const float side = std::min(std::fabs(G(f) - G(f - 1)), std::fabs(G(l) - G(l + 1)));
            s = 100.0f * (0.7f * static_cast<float>(K - n + 1) / static_cast<float>(std::max(K, 1)) +
                          (gl > 0.0f ? 0.3f * side / gl : 0.0f));
        }
        scores.emplace_back(e, s);
    }

    // tab[a][e] holds the positions and weights of edge e as reached from anchor a. Entries are
    // referred to by index, so they are appended and never removed.
    std::vector<std::pair<float, float>> tab[9][9];
    std::vector<EdgeLink> queue;
    bool resolved[9] = {false, false, false, false, false, false, false, false, false};
    std::vector<ElementHypothesis> bank[2][8];  // 0: made towards lower edges, 1: towards higher
    auto near = [](float x) { return static_cast<int>(x + 0.5f); };
    // Reference strength for an edge. The fallback of 1 covers a missing edge and a zero profile
    // value, since the result is used as a divisor.
    auto D = [&](int e) {
        const float d = edges[e] >= 0 ? std::fabs(G(edges[e])) : 0.0f;
        return d == 0.0f ? 1.0f : d;
    };

    // 4. Narrow elements.
    bool narrow = false;
    for (int k = 0; k < 8; ++k) {
        if (cores[k][0] < 0 || IsPlaceholder(cand[k + 1]) || cand[k + 1].front() < 0.0f || IsPlaceholder(cand[k]))
            continue;
        const float e1 = cand[k].front(), e2 = cand[k].back(), f1 = cand[k + 1].front(), f2 = cand[k + 1].back();
        // An element counts as narrow when the outermost candidates span at most 1.6 modules, or
        // up to 2.6 if the innermost ones nearly touch. With m = 4, candidates 10 to 13 and 15 to
        // 19 span 9, which is over 6.4 but under 10.4, and the inner gap 15-13-1 = 1 is within the
        // limit of 1.
        if (!(f2 - e1 <= 1.6f * m || (f2 - e1 <= 2.6f * m && f1 - e2 - 1.0f <= std::max(0.25f * m, 1.0f)))) continue;
        narrow = true;
        // The measured width o - t is reported to the caller, but the two edges are seeded exactly
        // one module apart around the common centre v.
        const float t = (e1 + e2) / 2.0f, o = (f1 + f2) / 2.0f, v = (t + o) / 2.0f;
        (isEven(k) ? narrowBars : narrowSpaces).push_back(o - t);
        // Exactly one of the two edges is even, and that one needs c back before the profile is
        // read.
        const float t2 = isEven(k) ? t + c : t, o2 = isEven(k) ? o : o + c;
        tab[k][k].emplace_back(v - m / 2.0f, std::fabs(G(near(t2))) / D(k) + 0.1f);
        tab[k][k + 1].emplace_back(v + m / 2.0f, std::fabs(G(near(o2))) / D(k + 1) + 0.1f);
        // The left edge spreads towards edge 0 and the right edge towards edge 8, so the narrow
        // element itself is not measured again from these seeds.
        queue.push_back({k, k, static_cast<int>(tab[k][k].size()) - 1, true});
        queue.push_back({k, k + 1, static_cast<int>(tab[k][k + 1].size()) - 1, false});
        resolved[k] = resolved[k + 1] = true;
        // Goes into both banks because its width holds for either direction; the non-empty bank
        // also stops a neighbouring anchor from starting a walk across it.
        const ElementHypothesis h{1, static_cast<int>(v - m / 2.0f), static_cast<int>(v + m / 2.0f), -1, -1, 1.0f};
        bank[0][k].push_back(h);
        bank[1][k].push_back(h);
    }
    // 5. Strong edges.
    std::stable_sort(scores.begin(), scores.end(), CompareSecondFloatDesc);
    for (size_t k = 0; k < scores.size(); ++k) {
        const int e = scores[k].first;
        // Normally only edges scoring 100 or more become anchors. Without any narrow element the
        // best-ranked edge is accepted at a lower score, so that propagation has somewhere to
        // start.
        if (scores[k].second < 100.0f && !(k == 0 && !narrow)) break;
        if (resolved[e] || IsPlaceholder(cand[e])) break;
        const int n = static_cast<int>(cand[e].size());
        // Takes the middle candidate and lowers its weight by 0.15 for each further one: a single
        // candidate gets 1.0, three get 0.7.
        tab[e][e].emplace_back(cand[e][n / 2], 1.0f - 0.15f * static_cast<float>(n - 1));
        queue.push_back({e, e, static_cast<int>(tab[e][e].size()) - 1, true});
        queue.push_back({e, e, static_cast<int>(tab[e][e].size()) - 1, false});
        resolved[e] = true;
    }
    // 6. Trimming.
    if (ambiguity >= 4 && !narrow)
        for (auto& list : cand)
            while (list.size() >= 5) {
                // Drops the outermost pair until fewer than five remain, so seven become three and
                // six become four. Anchors are unaffected, as tab stores positions rather than
                // indices into these lists.
                list.erase(list.begin());
                list.pop_back();
            }
    // 7. Propagation.
    std::vector<MergeEntry> mergedAway, notes;
    // The queue grows while it is walked, hence the index loop and the copy of the link: a push
    // may move the storage. First-in, first-out order means the candidates of one edge are handled
    // before those they create on the next. The limit bounds the work.
    for (size_t head = 0; head < queue.size() && head < 4096; ++head) {
        const EdgeLink link = queue[head];
        const int s = link.lower ? -1 : 1;
        const int b = link.lower ? 0 : 1;
        const int p = link.edge;
        int q = p + s;
        if (q < 0 || q > 8) continue;
        const int between = link.lower ? p - 1 : p;
        // The element beyond this resolved edge already has hypotheses in this direction, so a
        // second walk would only mix unrelated indices into its bank.
        if (resolved[p] && !bank[b][between].empty()) continue;
        while (q >= 0 && q <= 8 && IsPlaceholder(cand[q])) q += s;
        if (q < 0 || q > 8) continue;
        auto gone = std::find_if(mergedAway.begin(), mergedAway.end(), [&](const MergeEntry& x) {
            return x.anchor == link.anchor && x.edge == p && x.index == link.index && x.lower == link.lower;
        });
        // This candidate was folded into a stronger one, so it is not extended; its entry is used
        // up here.
        if (gone != mergedAway.end()) {
            mergedAway.erase(gone);
            continue;
        }
        int alternative = -1;
        auto note = std::find_if(notes.begin(), notes.end(), [&](const MergeEntry& x) {
            return x.anchor == link.anchor && x.edge == p && x.index == link.index && x.lower == link.lower;
        });
        if (note != notes.end()) {
            // Hands the absorbed candidate's index on to the hypotheses made now, so that chains
            // can still follow its different split of the same total width.
            alternative = note->weaker;
            notes.erase(note);
        }
        const std::vector<std::pair<float, float>>& from = tab[link.anchor][p];
        if (link.index < 0 || link.index >= static_cast<int>(from.size())) continue;
        const float x0 = from[link.index].first, w0 = from[link.index].second;
        // At most two module counts are kept per step. The second slot opens when a candidate
        // gives another count and its deviation is at most 0.3 modules worse. With m = 4, table[k]
        // = 4k and x0 = 0, candidates 8, 11, 12 give count 2 at 8, open slot two with count 3 at
        // 11, then improve it to 12.
        int slotCount[2] = {0, 0};
        float slotDev[2] = {999.0f, 999.0f}, slotX[2] = {0.0f, 0.0f};
        bool second = false;
        for (float x : cand[q]) {
            const std::pair<int, float> nd = NearestModuleMultiple(table, std::fabs(x0 - x));
            if (!second && slotCount[0] > 0 && nd.first != slotCount[0] && nd.second <= slotDev[0] + 0.3f * m)
                second = true;
            const int slot = second ? 1 : 0;
            if (nd.second < slotDev[slot]) {
                slotCount[slot] = nd.first;
                slotDev[slot] = nd.second;
                slotX[slot] = x;
            }
        }
        bool filled[2] = {slotCount[0] > 0, slotCount[1] > 0};
        // The first count is given up when it fits worse than the second by a quarter module or
        // more.
        if (filled[0] && filled[1] && slotDev[0] >= slotDev[1] + 0.25f * m) filled[0] = false;
        const int element = link.lower ? q : q - 1;
        if (element < 0 || element > 7) continue;
        for (int k = 0; k < 2; ++k) {
            if (!filled[k]) continue;
            // Each step passes on the weight reduced by the misfit: one pixel off at m = 4 leaves
            // three quarters of w0.
            const float w = (1.0f - slotDev[k] / m) * w0;
            // The tab entry and the bank entry below are appended together, so the same index
            // names both. source, the merge step and the chains depend on this pairing.
            tab[link.anchor][q].emplace_back(slotX[k], w);
            // A resolved edge ends the walk; whatever lies beyond belongs to the walk that starts
            // there.
            if (!resolved[q])
                queue.push_back({link.anchor, q, static_cast<int>(tab[link.anchor][q].size()) - 1, link.lower});
            bank[b][element].push_back({slotCount[k], static_cast<int>(std::min(x0, slotX[k])),
                                        static_cast<int>(std::max(x0, slotX[k])), link.index, alternative,
                                        (w0 + w) / 2.0f});
        }
        // 9. Candidates that give the same module counts back to the anchor are merged.
        std::vector<ElementHypothesis>& list = bank[b][element];
        // Waits for the last candidate of edge p, so that the hypotheses from the earlier ones are
        // already in the list when they are compared.
        if (!resolved[q] && list.size() >= 2 && link.index == static_cast<int>(from.size()) - 1) {
            std::vector<int> S(list.size(), 0);
            for (size_t j = 0; j < list.size(); ++j) {
                // Follows source from element to element back to the nearest resolved edge and
                // adds up the counts. Splits 2+3 and 3+2 both give 5, which puts edge q at the
                // same module distance from the anchor.
                int sum = list[j].count, el = element, src = list[j].source;
                for (int guard = 0; guard < 8; ++guard) {
                    const int edgeToAnchor = link.lower ? el + 1 : el;
                    if (edgeToAnchor < 0 || edgeToAnchor > 8 || resolved[edgeToAnchor]) break;
                    const int next = link.lower ? el + 1 : el - 1;
                    if (next < 0 || next > 7 || src < 0 || src >= static_cast<int>(bank[b][next].size())) break;
                    sum += bank[b][next][src].count;
                    src = bank[b][next][src].source;
                    el = next;
                }
                S[j] = sum;
            }
            std::vector<std::pair<float, float>>& at = tab[link.anchor][q];
            std::vector<bool> merged(list.size(), false);
            for (size_t j = 0; j < list.size(); ++j)
                for (size_t j2 = j + 1; j2 < list.size(); ++j2) {
                    if (merged[j] || merged[j2] || S[j] != S[j2] || j2 >= at.size()) continue;
                    const float h = at[j].second, h2 = at[j2].second;
                    if (h2 == 0.0f) continue;
                    const size_t weak = h < h2 ? j : j2, strong = h < h2 ? j2 : j;
                    merged[weak] = true;
                    mergedAway.push_back({link.anchor, q, static_cast<int>(weak), link.lower, -1});
                    const float ratio = h / h2;
                    // Mean of both positions weighted by h and h2. Positions 20 and 24 with
                    // weights 0.9 and 0.3 give ratio 3 and (60+24)/4 = 21. The survivor keeps its
                    // own weight.
                    at[strong].first = (at[j].first * ratio + at[j2].first) / (ratio + 1.0f);
                    notes.push_back({link.anchor, q, static_cast<int>(strong), link.lower, static_cast<int>(weak)});
                }
        }
    }

    // 8. Stretches between resolved edges.
    std::vector<int> anchors;
    for (int e = 0; e < L && e < 9; ++e)
        if (resolved[e]) anchors.push_back(e);
    if (anchors.empty() || L < 1) return;
    // Chains from the far end of a stretch to its anchor, one step per element.
    auto chains = [&](int b, int from, int to, bool ascending) {
        std::vector<Path> out;
        const int step = ascending ? 1 : -1;
        struct Partial {
            Path path;
            int element;
            int index;
        };
        std::vector<Partial> open;
        // Every hypothesis of the far element starts a chain. Open chains are kept on a stack, and
        // the limits of 256 stop branching from growing without bound.
        for (size_t h = 0; h < bank[b][from].size(); ++h) open.push_back({Path(), from, static_cast<int>(h)});
        while (!open.empty() && out.size() < 256) {
            Partial cur = open.back();
            open.pop_back();
            bool dropped = false;
            while (true) {
                const std::vector<ElementHypothesis>& list = bank[b][cur.element];
                if (cur.index < 0 || cur.index >= static_cast<int>(list.size())) {
                    dropped = true;
                    break;
                }
                const ElementHypothesis& h = list[cur.index];
                cur.path.push_back({h.count, h.weight, h.start, h.end});
                // Must come before source is looked at: next to the anchor, source refers to the
                // anchor's own entry or is -1, not to another element's hypothesis.
                if (cur.element == to) break;
                if (h.source < 0) {
                    dropped = true;
                    break;
                }
                // Forks the chain at a merged candidate. The copy already contains the current
                // element and goes on through the absorbed one.
                if (h.alternative >= 0 && open.size() < 256)
                    open.push_back({cur.path, cur.element + step, h.alternative});
                cur.element += step;
                cur.index = h.source;
            }
            if (!dropped) {
                // Descending chains are turned round so that every path lists its elements from
                // left to right, whichever side the anchor was on.
                if (!ascending) std::reverse(cur.path.begin(), cur.path.end());
                out.push_back(cur.path);
            }
        }
        return out;
    };
    std::vector<std::vector<Path>> stretches;
    // Elements before the first anchor were reached only by walks towards edge 0, so one bank is
    // enough; the elements after the last anchor likewise use the other bank.
    if (anchors.front() > 0) stretches.push_back(chains(0, 0, anchors.front() - 1, true));
    for (size_t k = 0; k + 1 < anchors.size(); ++k) {
        const int a = anchors[k], z = anchors[k + 1];
        std::vector<Path> paths;
        if (z - a == 1) {
            const std::vector<ElementHypothesis>& lo = bank[0][a];
            const std::vector<ElementHypothesis>& up = bank[1][a];
            if (!lo.empty()) {
                paths.push_back({{lo[0].count, lo[0].weight, lo[0].start, lo[0].end}});
                // Seen from the other anchor the single element may have another count; only then
                // does it add a second path.
                if (!up.empty() && up[0].count != lo[0].count)
                    paths.push_back({{up[0].count, up[0].weight, lo[0].start, lo[0].end}});
            }
        } else {
            std::vector<Path> lower = chains(0, a, z - 1, true);
            std::vector<Path> upper = chains(1, z - 1, a, false);
            // Paths found from both anchors with identical counts become one, and their weights
            // are added element by element, so 0.9 and 0.8 become 1.7 and agreement is favoured.
            // The scan restarts after each erase because the indices have shifted.
            bool again = true;
            while (again) {
                again = false;
                for (size_t i = 0; i < lower.size() && !again; ++i)
                    for (size_t j = 0; j < upper.size() && !again; ++j) {
                        if (lower[i].size() != upper[j].size()) continue;
                        bool same = true;
                        for (size_t t = 0; t < lower[i].size(); ++t) same = same && lower[i][t].count == upper[j][t].count;
                        if (!same) continue;
                        for (size_t t = 0; t < lower[i].size(); ++t) lower[i][t].weight += upper[j][t].weight;
                        upper.erase(upper.begin() + static_cast<long>(j));
                        again = true;
                    }
            }
            paths = lower;
            paths.insert(paths.end(), upper.begin(), upper.end());
        }
        stretches.push_back(paths);
    }
    if (anchors.back() < L - 1) stretches.push_back(chains(1, L - 2, anchors.back(), false));

    // 9. Hypotheses: one path per stretch, the first stretch turning fastest.
    size_t total = 1;
    for (const auto& st : stretches) {
        total *= st.size();
        if (total > 4096) total = 4096;
    }
    // A stretch without any path makes the product zero: the row of elements would have a hole, so
    // nothing is voted.
    if (total == 0) return;
    std::vector<CodewordHypothesis> hyps;
    std::vector<size_t> odometer(stretches.size(), 0);
    for (size_t n = 0; n < total; ++n) {
        CodewordHypothesis h;
        float score = 1.0f;
        bool firstStep = true;
        for (size_t si = 0; si < stretches.size(); ++si) {
            const Path& path = stretches[si][odometer[si]];
            if (si + 1 < stretches.size() && stretches.size() > 1) score = 1.0f;
            for (const BarModulesizeTimeInfo& step : path) {
                if (static_cast<int>(h.counts.size()) >= L - 1 && stretches.size() == 1) break;
                h.counts.push_back(step.count);
                score *= step.weight;
                if (firstStep) h.start = step.start;
                firstStep = false;
                h.end = step.end;
            }
        }
        h.score = score;
        hyps.push_back(h);
        // Advances like a counter with one digit per stretch. Sizes 2 and 3 give (0,0), (1,0),
        // (0,1), (1,1) and so on, six combinations in all.
        for (size_t si = 0; si < odometer.size(); ++si) {
            if (++odometer[si] < stretches[si].size()) break;
            odometer[si] = 0;
        }
    }
    // 10. Score normalisation.
    float smin = 999.0f;
    for (const auto& h : hyps) smin = std::min(smin, h.score);
    // The lowest score becomes 1.5 and each 0.1 above it adds 1, so a hypothesis 0.4 better than
    // the worst ends at 5.5.
    for (auto& h : hyps) h.score = (h.score - smin) * 10.0f + 1.5f;

    // Rows cycle through clusters 0, 3 and 6; row 4 expects cluster 3.
    const int cluster = (row % 3) * 3;
    if (pairs) {
        // 12. List mode.
        for (const auto& h : hyps) {
            // The row's cluster is not enforced here; it is returned beside each value for the
            // caller to judge.
            if (h.counts.size() != 8 || Sum8(h.counts) != 17) continue;
            pairs->emplace_back(ValueOf(h.counts).first, ClusterOf(h.counts));
        }
        return;
    }
    // 11. Cell mode.
    std::vector<CodewordHypothesis> voted;
    // Looking at the first is enough, since every path of a stretch covers the same elements and
    // all hypotheses therefore have equal length.
    if (!hyps.empty() && hyps.front().counts.size() < 8) {
        for (const CodewordHypothesis& h : hyps) {
            const int n = static_cast<int>(h.counts.size());
            int sum = 0;
            for (int x : h.counts) sum += x;
            // A seven-element list cannot be split into eight.
            if (n == 0 || n >= 7 || sum != 17) continue;
            std::vector<std::pair<int, int>> order;
            for (int j = 0; j < n; ++j) order.emplace_back(h.counts[j], j);
            std::stable_sort(order.begin(), order.end(), CompareFirstIntDesc);
            for (const auto& o : order) {
                // A split needs at least one module for each of its three parts. The order is
                // widest first, so the remaining elements are too small as well.
                if (o.first < 3) break;
                const int j = o.second;
                if (edges[j] >= 0 && j + 1 < 9 && edges[j + 1] >= 0) {
                    // Tries the hidden one-module element at each module step inside the wide one.
                    // With edges 10 and 30, m = 4, table[k] = 4k and a count of 5, d runs over 14,
                    // 18, 22 and the splits are 1,1,3, then 2,1,2, then 3,1,1.
                    for (int d = static_cast<int>(edges[j] + m); d < static_cast<int>(edges[j + 1] - m);
                         d = static_cast<int>(static_cast<float>(d) + m)) {
                        const int k = NearestModuleMultiple(table, static_cast<float>(d - edges[j])).first;
                        if (h.counts[j] - 1 - k < 1) continue;
                        std::vector<int> split(h.counts.begin(), h.counts.begin() + j);
                        split.push_back(k);
                        split.push_back(1);
                        split.push_back(h.counts[j] - 1 - k);
                        split.insert(split.end(), h.counts.begin() + j + 1, h.counts.end());
                        if (split.size() > 8) split.resize(8);
                        // The split leaves the total unchanged, so the cluster is what separates
                        // plausible positions of the hidden element from the others.
                        if (split.size() >= 8 && ClusterOf(split) == cluster && Sum8(split) == 17) {
                            // The score stays 0, so each split later votes with the minimum count
                            // of 3.
                            CodewordHypothesis r;
                            r.counts = split;
                            r.start = h.start;
                            r.end = h.end;
                            voted.push_back(r);
                        }
                        if (m < 1.0f) break;
                    }
                }
                if (o.first >= 7) break;
            }
        }
    } else {
        voted = hyps;
    }
    if (voted.empty()) return;
    size_t best = 0;
    for (size_t i = 0; i < voted.size(); ++i) {
        const CodewordHypothesis& h = voted[i];
        if (h.score > voted[best].score) best = i;
        if (h.counts.size() < 8 || ClusterOf(h.counts) != cluster || Sum8(h.counts) != 17) continue;
        const std::pair<int, int> vs = ValueOf(h.counts);
        zxing::pdf417::BarcodeVote vote;
        // A score of 5.5 votes 5 times, and anything below 4 votes 3 times, so even the weakest
        // hypothesis of the right cluster is counted.
        vote.count = std::max(3, static_cast<int>(h.score));
        vote.symbol = vs.second < 0 ? 0 : vs.second;
        if (value) value->AddValueWithCount(vs.first, vote);
    }
    // Distance between the expected codeword width and the extent of the highest-scoring
    // hypothesis, the first one on a tie; smaller is better.
    if (fit) *fit = std::fabs(codewordWidth - static_cast<float>(voted[best].end - voted[best].start));
}

}  // namespace qtx
}  // namespace velorin
