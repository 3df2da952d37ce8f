// Completing the measured edge lists of a module split so that each line holds one edge per
// module boundary: edges proposed in long gaps from the neighbouring lines and confirmed in the
// image, gaps of a whole number of module sizes subdivided, the remaining gaps settled by the
// module counts the neighbours show, and the edge count forced to the module count.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "deform/ModuleSplitter.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

namespace {

// Marks a record for removal. As the largest int it sorts behind the real positions, so
// SortAndCompact can trim such records from the back, and record indices stay valid until then.
const int kDeleted = INT_MAX;
// Upper limit on the records of one line while FixEdgeCounts rebuilds it; going past it makes that
// method give up and return false.
const size_t kMaxLineRecords = 300;

// Restores ascending order, which the binary searches here depend on, and drops the records marked
// kDeleted. Indices taken before the call are stale afterwards. Records with equal positions are
// kept, in the order they had.
void SortAndCompact(ModuleEdgeList& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ModuleEdge& a, const ModuleEdge& b) { return a.position < b.position; });
    while (!list.empty() && list.back().position == kDeleted) list.pop_back();
}

// Builds a record for an edge that was not measured directly. The origin matters later: a
// neighbour's stream in the first filling pass and RegularizeEdges both decide by it how far to
// rely on the edge.
ModuleEdge Inserted(int position, float cross, int origin) {
    ModuleEdge e;
    e.position = position;
    e.crossPosition = cross;
    e.offset = 0;
    e.contrast = 0.0f;
    e.origin = origin;
    e.moduleIndex = -1;
    return e;
}

// k - 1 records evenly between a and b, positions accumulated in float and rounded.
void InsertEven(ModuleEdgeList& into, int a, int b, int k, float cross, int origin) {
    // A span of one module has no boundary inside it, and the early return also keeps k = 0 away
    // from the division below.
    if (k < 2) return;
    const float s = static_cast<float>(b - a) / static_cast<float>(k);
    float p = static_cast<float>(a);
    for (int j = 1; j < k; ++j) {
        // With a = 10, b = 20 and k = 3 the step is 3.33, so p runs through 13.33 and 16.67 and
        // the records land at 13 and 17. The ends a and b are not added, since the callers' lists
        // hold them already.
        p += s;
        into.push_back(Inserted(RoundHalfAway(p), cross, origin));
    }
}

// Whether a line already holds an edge within a pixel of v.
bool HasEdgeNear(const std::vector<int>& positions, int v) {
    return std::any_of(positions.begin(), positions.end(), [v](int p) { return std::abs(p - v) < 2; });
}

// Finds a record by exact position and gives -1 when there is none. The binary search needs
// ascending positions; among equal positions the first one is returned.
int IndexAtPosition(const ModuleEdgeList& list, int position) {
    const auto it = std::lower_bound(list.begin(), list.end(), position,
                                     [](const ModuleEdge& e, int v) { return e.position < v; });
    return it != list.end() && it->position == position ? static_cast<int>(it - list.begin()) : -1;
}

// Nearest record to v among indices from..end; tie when two records lie equally near.
int NearestFrom(const ModuleEdgeList& list, int v, int from, bool& tie) {
    // The tie flag is set but not cleared here, so a caller can collect ties over several calls. A
    // value beyond the last record yields the last one, and no index below from is returned, even
    // if that record lies nearer.
    const int n = static_cast<int>(list.size());
    if (from >= n) return -1;
    const auto it = std::lower_bound(list.begin() + from, list.end(), v,
                                     [](const ModuleEdge& e, int x) { return e.position < x; });
    int i = static_cast<int>(it - list.begin());
    if (i >= n) return n - 1;
    if (i == from) return i;
    // Widened to 64 bits so that the subtraction cannot overflow. For records at 10 and 20 and v =
    // 15 both distances are 5: tie is set and the later record is returned.
    const int64_t before = static_cast<int64_t>(v) - list[static_cast<size_t>(i - 1)].position;
    const int64_t after = static_cast<int64_t>(list[static_cast<size_t>(i)].position) - v;
    if (before == after) tie = true;
    return before < after ? i - 1 : i;
}

// One candidate stream of a neighbouring line: its edge records in the first pass, the
// positions it gained in the previous pass later.
struct Stream {
    // At most one of records and values is set. With neither, position stays -1 and Advance does
    // nothing, which is how a missing or unusable neighbour drops out of the merge.
    const ModuleEdgeList* records = nullptr;
    const std::vector<int>* values = nullptr;
    bool skipTentative = false;
    int index = -1;
    // Current proposal, or -1 once the stream has run out.
    int position = -1;
    // Proposals within half of this position are taken for the gap's own closing edge.
    int bound = 0;  // gap end
    int half = 0;   // hm

    // Dereferences values when records is null, so one of the two must be set before the call.
    int Size() const { return records ? static_cast<int>(records->size()) : static_cast<int>(values->size()); }
    int At(int i) const {
        return records ? (*records)[static_cast<size_t>(i)].position : (*values)[static_cast<size_t>(i)];
    }
    // In the first pass the line before this one has already been filled, so its list may hold
    // unconfirmed insertions of that same pass. Their origin is 1 or more, and skipping them keeps
    // a guess from spreading down the lines within one pass.
    bool Tentative(int i) const { return skipTentative && records && (*records)[static_cast<size_t>(i)].origin >= 1; }
    void Settle() {
        while (index >= 0 && index < Size() && Tentative(index)) ++index;
        // Loads the proposal at index, or -1 when the index is outside the list. The next line
        // ends the stream near the gap's end: with bound 100 and half 4, position 95 stays and 96
        // ends it. Nothing useful is lost, because later positions in an ascending list lie closer
        // still or beyond the end.
        position = index >= 0 && index < Size() ? At(index) : -1;
        if (position >= 1 && bound - position <= half) position = -1;
    }
    void Advance() {
        if (position < 0) return;
        ++index;
        Settle();
    }
};

}  // namespace

// Gives the index of the first value above h, or -1 when there is none up to index last. The
// values must ascend, and hint must not lie beyond the answer, because the search starts there.
// For 10, 20, 30 and h = 20 the result is 2.
int ModuleSplitter::FindNextEdgeAfter(const std::vector<int>& v, int h, int hint, int last) {
    if (v.empty()) return -1;
    if (v[0] > h) return 0;
    if (v[0] == h) return v.size() >= 2 ? 1 : -1;
    last = std::min(last, static_cast<int>(v.size()) - 1);
    if (h >= v[static_cast<size_t>(last)]) return -1;
    hint = std::min(std::max(hint, 0), last);
    const auto it = std::upper_bound(v.begin() + hint, v.begin() + last + 1, h);
    return static_cast<int>(it - v.begin());
}

// With before set, picks the last edge strictly below v; otherwise the nearest one, where a tie
// goes to the later edge. Results are clamped to the ends of the list, and an empty list gives -1.
// For edges at 10 and 20, v = 18 gives index 0 with before and index 1 without.
int ModuleSplitter::NearestEdgeIndex(const ModuleEdgeList& list, int v, bool before) {
    if (list.empty()) return -1;
    const auto it =
        std::lower_bound(list.begin(), list.end(), v, [](const ModuleEdge& e, int x) { return e.position < x; });
    const int i = static_cast<int>(it - list.begin());
    if (i >= static_cast<int>(list.size())) return static_cast<int>(list.size()) - 1;
    if (i == 0) return 0;
    if (before) return i - 1;
    const int64_t a = static_cast<int64_t>(v) - list[static_cast<size_t>(i - 1)].position;
    const int64_t b = static_cast<int64_t>(list[static_cast<size_t>(i)].position) - v;
    return a < b ? i - 1 : i;
}

// Works in passes until one inserts nothing. The first pass takes proposals from the full edge
// lists of the two neighbouring lines, later passes just from the positions those lines gained one
// pass earlier, so new edges travel outward line by line. Returns false only when stopped, with
// the lines handled so far already changed.
bool ModuleSplitter::FillGaps(bool alongRows, std::vector<SplitLineWork>& work) {
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    const int count = static_cast<int>(lines.size());
    const int last = alongRows ? lastColumn : lastRow;
    const float m = moduleSize;
    // Every insertion shortens a gap by at least half a module, so the passes end; the cap only
    // keeps a pathological image from running long without a stop context.
    const int maxPasses = 4 * (rows + columns) + 8;
    bool inserted = true;
    for (int p = 1; inserted && p <= maxPasses; ++p) {
        inserted = false;
        // The two gapFill buffers swap roles in each pass: pass 1 writes buffer 0, pass 2 reads
        // buffer 0 and writes buffer 1. What a neighbour gains in the current pass therefore stays
        // out of the proposals from pass 2 on.
        const int write = (p + 1) % 2, read = p % 2;
        for (int r = 0; r < count; ++r) {
            if (r % 2 == 0 && Stopped()) return false;
            ModuleEdgeList& L = lines[static_cast<size_t>(r)];
            std::vector<int>& filled = work[static_cast<size_t>(r)].gapFill[write];
            filled.clear();
            const int n = static_cast<int>(L.size());
            // Snapshot of the line as it stood at the start. New records are appended to L inside
            // the gap loop, so walking L itself would mix them with the gaps being examined.
            std::vector<int> pos(static_cast<size_t>(n));
            std::vector<float> cross(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                pos[static_cast<size_t>(i)] = L[static_cast<size_t>(i)].position;
                cross[static_cast<size_t>(i)] = L[static_cast<size_t>(i)].crossPosition;
            }
            // Gap j runs from edge j to edge j + 1, with -1 for the stretch before the first edge.
            // Three edges give the gaps -1 to 2. A line with no edge or one edge is treated as a
            // single gap from 0 to last, visited for j = -1 and again for j = 0.
            const int lastGap = std::max(n - 1, 0);
            for (int j = -1; j <= lastGap; ++j) {
                const int h = (j == -1 || n <= 1) ? 0 : pos[static_cast<size_t>(j)];
                const int l = (j == n - 1 || n <= 1) ? last : pos[static_cast<size_t>(j) + 1];
                // Too short to hide a boundary. With a module size of 10 a gap of 12 is skipped
                // and one of 14 is examined.
                if (static_cast<float>(l - h) < 1.3f * m) continue;
                const int jr = std::max(j, 0);
                // An empty line has no cross position at which to measure a local size, so the
                // overall module size stands in.
                float ms = m;
                if (n > 0) {
                    const int c = static_cast<int>(cross[static_cast<size_t>(jr)]);
                    ms = alongRows ? LocalModuleSize(h, c).x : std::fabs(LocalModuleSize(c, h).y);
                }
                // Half a module serves as the yardstick for the rest of the gap: how far proposals
                // must keep from its ends, when two neighbours mean the same boundary, how wide
                // the search window is, and how far a found edge may lie from its proposal.
                const int hm = RoundHalfAway(ms * 0.5f);
                int cL, cR;
                if (n == 0) {
                    // Without edges the cross position comes from the grid mapping, taken along
                    // the middle of line r from half a module before the grid to half a module
                    // past it.
                    const float lc = static_cast<float>(r) + 0.5f;
                    const VLPoint_<float> a = alongRows ? MapGridPoint(-0.5f, lc) : MapGridPoint(lc, -0.5f);
                    const VLPoint_<float> b = alongRows ? MapGridPoint(static_cast<float>(columns) + 0.5f, lc)
                                                        : MapGridPoint(lc, static_cast<float>(rows) + 0.5f);
                    cL = static_cast<int>(alongRows ? a.y : a.x);
                    cR = static_cast<int>(alongRows ? b.y : b.x);
                } else {
                    cL = static_cast<int>(cross[static_cast<size_t>(jr)]);
                    // The outer gaps have an edge on one side only, so both cross positions come
                    // from that edge.
                    cR = static_cast<int>(cross[static_cast<size_t>(j + 1 < n ? j + 1 : jr)]);
                }
                Stream streams[2];
                for (int s = 0; s < 2; ++s) {
                    const int nb = r + (s == 0 ? -1 : 1);
                    Stream& S = streams[s];
                    if (nb < 0 || nb >= count) continue;
                    std::vector<int> values;
                    if (p == 1) {
                        S.records = &lines[static_cast<size_t>(nb)];
                        S.skipTentative = true;
                    } else {
                        S.values = &work[static_cast<size_t>(nb)].gapFill[read];
                    }
                    S.bound = l;
                    S.half = hm;
                    const int size = S.Size();
                    // None of this neighbour's positions falls inside the gap; clearing both
                    // pointers and leaving position at -1 takes the stream out of the merge.
                    if (size == 0 || S.At(size - 1) < h || S.At(0) >= l) {
                        S.records = nullptr;
                        S.values = nullptr;
                        continue;
                    }
                    if (S.values) {
                        S.index = FindNextEdgeAfter(*S.values, h, 0, size - 1);
                    } else {
                        for (int i = 0; i < size; ++i) values.push_back(S.At(i));
                        S.index = FindNextEdgeAfter(values, h, 0, size - 1);
                    }
                    S.Settle();
                    // An edge this close to the gap's start is the neighbour's counterpart of the
                    // opening edge, not a new boundary.
                    if (S.position >= 0 && S.position - h <= hm) S.Advance();
                }
                for (;;) {
                    // Merges two ascending streams. Each branch that yields a proposal also
                    // advances the stream it came from, which is why the continue further down
                    // cannot loop on the same proposal.
                    const int a = streams[0].position, b = streams[1].position;
                    if (a < 0 && b < 0) break;
                    const bool va = a >= 1 && a - h > hm, vb = b >= 1 && b - h > hm;
                    int q;
                    if (va && vb) {
                        // More than half a module apart, the proposals are separate boundaries:
                        // with hm = 4, a = 30 and b = 41, 30 is tried now and 41 stays for the
                        // next round. Closer together they count as one, and both streams advance.
                        if (std::abs(a - b) > hm) {
                            q = std::min(a, b);
                            streams[a < b ? 0 : 1].Advance();
                        } else {
                            if (j == -1 || j == lastGap) {
                                // An outer gap lacks a measured edge at one end, so neither
                                // proposal is preferred and the mean is used.
                                q = (a + b) / 2;
                            } else {
                                // Inside the line, the proposal nearer a whole number of modules
                                // from the opening edge wins. With h = 100 and ms = 10, 119 is 1.9
                                // modules away and 123 is 2.3, so 119 is taken; equal deviations
                                // take b.
                                const float fa = static_cast<float>(a - h) / ms, fb = static_cast<float>(b - h) / ms;
                                q = std::fabs(std::round(fa) - fa) < std::fabs(std::round(fb) - fb) ? a : b;
                            }
                            streams[0].Advance();
                            streams[1].Advance();
                        }
                    } else if (va) {
                        q = a;
                        streams[0].Advance();
                    } else if (vb) {
                        q = b;
                        streams[1].Advance();
                    } else {
                        break;
                    }
                    const int quotient = l - h != 0 ? (cR - cL) / (l - h) : 0;
                    const float c = static_cast<float>(cL + (q - h) * quotient);
                    EdgeWindow w;
                    const int alongLo = RoundHalfAway(static_cast<float>(q - hm)),
                              alongHi = RoundHalfAway(static_cast<float>(q + hm));
                    const int crossLo = RoundHalfAway(c - static_cast<float>(hm)),
                              crossHi = RoundHalfAway(c + static_cast<float>(hm));
                    auto cx = [&](int v) { return std::min(std::max(v, 0), lastColumn); };
                    auto cy = [&](int v) { return std::min(std::max(v, 0), lastRow); };
                    // Corners 0 to 3 run round an axis-parallel rectangle, half a module to each
                    // side of the proposal and clamped to the image. The along and cross ranges
                    // swap between x and y with the direction of the lines.
                    w.x0 = cx(alongRows ? alongLo : crossLo);
                    w.x1 = cx(alongRows ? alongHi : crossHi);
                    w.y0 = cy(alongRows ? crossLo : alongLo);
                    w.y3 = cy(alongRows ? crossHi : alongHi);
                    w.y1 = w.y0;
                    w.x2 = w.x1;
                    w.x3 = w.x0;
                    w.y2 = w.y3;
                    int F = 0;
                    const bool found = alongRows ? FindEdgeInWindowHorizontal(*binaryImage, w, F)
                                                 : FindEdgeInWindowVertical(*binaryImage, w, F);
                    // A hit half a module or more away more likely belongs to another boundary, so
                    // it does not count as support for q.
                    const bool confirmed = found && std::abs(F - q) < hm;
                    // A line of one edge is filled as a single gap around it: that edge, found
                    // again, must not come back as a second one, a module of no width.
                    if (HasEdgeNear(pos, confirmed ? F : q)) continue;
                    // A confirmed edge gets origin 0, so later steps treat it like a measured one.
                    // Comparing with the last filled position also stops the second visit to a
                    // line of at most one edge from adding the same edges again.
                    if (confirmed && (filled.empty() || F - filled.back() >= 2)) {
                        ModuleEdge e = Inserted(F, c, 0);
                        e.contrast = 1.0f;
                        L.push_back(e);
                        filled.push_back(F);
                        inserted = true;
                    } else if (filled.empty() || q - filled.back() > 1) {
                        // No usable confirmation: the proposal itself goes in, with the pass
                        // number as origin to show how indirectly it was reached.
                        L.push_back(Inserted(q, c, p));
                        filled.push_back(q);
                        inserted = true;
                    }
                }
            }
            // Has to wait until the gap loop is done and must precede the next line, which in the
            // first pass searches this list as its neighbour.
            SortAndCompact(L);
        }
    }
    return true;
}

// Walks the accepted edges of each line and compares the spacing of successive ones with the local
// module size. A spacing close to a whole number of modules is subdivided evenly and loses the
// other records inside it; any other is noted in gaps, start to end, for RepairGaps. Returns false
// only when stopped.
bool ModuleSplitter::RegularizeEdges(bool alongRows, std::vector<SplitLineWork>& work) {
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    struct Pending {
        int position, origin, index;
    };
    for (size_t r = 0; r < lines.size(); ++r) {
        if (r % 2 == 0 && Stopped()) return false;
        ModuleEdgeList& L = lines[r];
        std::map<int32_t, int32_t>& gaps = work[r].gaps;
        std::vector<Pending> pending;
        // New records are held apart until the walk ends, since adding them to L at once would
        // make the loop visit them too.
        ModuleEdgeList added;
        bool accepted = false;
        int prev = 0, last = -1;
        // Largest allowed distance, in modules, from a whole number. A row spacing of 1.25 modules
        // passes as one module, while the same spacing in a column becomes a gap.
        auto tolerance = [&](int k) { return alongRows && k < 2 ? 0.3f : 0.2f; };
        // Marks the records strictly between two indices instead of removing them, so that the
        // loop index and the indices stored in pending stay valid.
        auto erase = [&](int from, int to) {
            for (int i = from + 1; i < to; ++i) L[static_cast<size_t>(i)].position = kDeleted;
        };
        // Settles prev -> q as a whole number of modules or records it as a gap.
        auto settle = [&](int q, int index, float ms, float cross) {
            const float ratio = static_cast<float>(q - prev) / ms;
            const int k = RoundHalfAway(ratio);
            const int kk = std::max(1, k);
            if (std::fabs(static_cast<float>(kk) - ratio) <= tolerance(k)) {
                if (k >= 2) InsertEven(added, prev, q, kk, cross, kEdgeRegularized);
                erase(last, index);
            } else {
                // A positive end means the gap is still open; RepairGaps negates it once the gap
                // is settled.
                gaps[prev] = q;
            }
        };
        for (int i = 0; i < static_cast<int>(L.size()); ++i) {
            const ModuleEdge rec = L[static_cast<size_t>(i)];
            if (rec.position <= 0 || rec.position == kDeleted) continue;
            // Edges inserted without confirmation after the first filling pass are held back and
            // consulted only when the accepted edges lie far apart.
            if (rec.origin != kEdgeRegularized && rec.origin != 0 && rec.origin != 1) {
                pending.push_back({rec.position, rec.origin, i});
                continue;
            }
            // The first accepted edge is just the starting point. Nothing before it is
            // regularized, and pending records with a lower index are passed over later by the
            // index test.
            if (!accepted) {
                accepted = true;
                prev = rec.position;
                last = i;
                continue;
            }
            const int q = rec.position;
            const int c = static_cast<int>(rec.crossPosition);
            const float ms = alongRows ? LocalModuleSize(q, c).x : LocalModuleSize(c, q).y;
            // Written as a negation so that NaN is caught along with zero. No ratio can be formed,
            // so the walk moves on from this edge without judging the span.
            if (!(std::fabs(ms) > 0)) {
                prev = q;
                last = i;
                continue;
            }
            const float ratio = static_cast<float>(q - prev) / ms;
            const int k = RoundHalfAway(ratio);
            // Up to five modules the ratio is reliable enough to judge the span directly. With
            // prev = 100, q = 131 and ms = 10 the ratio is 3.1: three modules, within 0.2, so
            // edges go in at 110 and 121.
            if (k <= 5) {
                const int kk = k < 2 ? 1 : k;
                if (std::fabs(static_cast<float>(kk) - ratio) <= tolerance(kk)) {
                    if (kk >= 2) InsertEven(added, prev, q, kk, rec.crossPosition, kEdgeRegularized);
                    erase(last, i);
                } else {
                    gaps[prev] = q;
                }
                pending.clear();
            } else {
                // Over a longer span a small error in ms adds up, so pending edges serve as
                // stepping stones, each less than five modules from the last one reached.
                std::sort(pending.begin(), pending.end(),
                          [](const Pending& a, const Pending& b) { return a.position < b.position; });
                // Each step moves prev and last, so the scan starts again from the front. It ends
                // because every accepted stone is used up.
                bool any = true;
                while (any) {
                    any = false;
                    for (Pending& c2 : pending) {
                        if (c2.position < 0 || c2.index <= last ||
                            !(static_cast<float>(c2.position - prev) < 5.0f * ms))
                            continue;
                        const float ratio2 = static_cast<float>(c2.position - prev) / ms;
                        const int k2 = RoundHalfAway(ratio2);
                        const int kk2 = std::max(1, k2);
                        if (std::fabs(static_cast<float>(kk2) - ratio2) <= tolerance(k2)) {
                            if (k2 >= 2) InsertEven(added, prev, c2.position, kk2, rec.crossPosition, kEdgeRegularized);
                            erase(last, c2.index);
                        } else {
                            gaps[prev] = c2.position;
                        }
                        prev = c2.position;
                        last = c2.index;
                        // The negative sign marks the stone as used for the next scan; prev has
                        // already taken the real value.
                        c2.position = -c2.position;
                        any = true;
                        break;
                    }
                }
                // Closes the stretch from the last stone to the accepted edge, unless the stones
                // have already reached or passed it.
                if (q != prev && prev <= q) settle(q, i, ms, rec.crossPosition);
                pending.clear();
            }
            prev = q;
            last = i;
        }
        L.insert(L.end(), added.begin(), added.end());
        SortAndCompact(L);
    }
    return true;
}

// Tells whether a neighbour's edges between s and t can be counted. An open gap reaching into the
// span rules it out, and so does one repaired in the current pass. A gap from 140 to 180 repaired
// in pass 2 blocks the span 100 to 150 during pass 2 and admits it in pass 3.
bool ModuleSplitter::IsNeighbourSpanSettled(const SplitLineWork& nb, int s, int t, int pass) {
    for (const auto& gap : nb.gaps) {
        const int f = gap.first, g = gap.second;
        // The map is ordered by gap start, so no later gap can reach into the span.
        if (f >= t) break;
        if (std::abs(g) <= s) continue;
        if (g > 0) return false;
        const auto it = nb.repairPass.find(f);
        if (it != nb.repairPass.end() && it->second >= pass) return false;
    }
    return true;
}

// Settles the recorded gaps by counting the modules the neighbouring lines show over the same
// span. A repaired gap can make a neighbour's gap decidable, so passes repeat until one repairs
// nothing. Since a gap is repaired at most once the loop ends, and gaps without evidence stay
// open.
bool ModuleSplitter::RepairGaps(bool alongRows, std::vector<SplitLineWork>& work) {
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    const int count = static_cast<int>(lines.size());
    bool settled = true;
    for (int q = 1; settled; ++q) {
        settled = false;
        for (int r = 0; r < count; ++r) {
            if (r % 2 == 0 && Stopped()) return false;
            ModuleEdgeList& L = lines[static_cast<size_t>(r)];
            SplitLineWork& W = work[static_cast<size_t>(r)];
            ModuleEdgeList added;
            for (auto& gap : W.gaps) {
                const int s = gap.first, t = gap.second;
                if (t <= 0) continue;
                const int at = IndexAtPosition(L, s);
                const float cross = at >= 0 ? L[static_cast<size_t>(at)].crossPosition : 0.0f;
                const int c = static_cast<int>(cross);
                const float ms = alongRows ? LocalModuleSize(s, c).x : LocalModuleSize(c, s).y;
                if (!(std::fabs(ms) > 0)) continue;
                bool passed[2] = {false, false};
                int counts[2] = {0, 0};
                // A side that gives no count keeps the largest cost and so loses to a side that
                // does.
                float costs[2] = {FLT_MAX, FLT_MAX};
                bool tie = false;
                for (int side = 0; side < 2; ++side) {
                    const int nb = r + (side == 0 ? -1 : 1);
                    if (nb < 0 || nb >= count) continue;
                    const ModuleEdgeList& N = lines[static_cast<size_t>(nb)];
                    if (N.empty()) continue;
                    bool tieHere = false;
                    const int a = NearestFrom(N, s, 0, tieHere);
                    // Requires at least two records after the one matching the gap's start; nearer
                    // the neighbour's end it gives no count.
                    if (!(a + 1 < static_cast<int>(N.size()) - 1)) continue;
                    // Searching from a + 1 keeps b beyond a, so the count is at least one module.
                    const int b = NearestFrom(N, t, a + 1, tieHere);
                    if (tieHere) {
                        // Two records equally near an end leave the count uncertain by one. The
                        // side is dropped, but the tie is remembered because it permits the
                        // fallback to the measured length below.
                        tie = true;
                        continue;
                    }
                    if (!IsNeighbourSpanSettled(work[static_cast<size_t>(nb)], s, t, q)) continue;
                    passed[side] = true;
                    counts[side] = b - a;
                    // How far the neighbour's two edges lie from the gap's ends; the side that
                    // fits better decides.
                    costs[side] = static_cast<float>(std::abs(N[static_cast<size_t>(a)].position - s) +
                                                     std::abs(N[static_cast<size_t>(b)].position - t));
                }
                // No evidence yet; the gap stays open, and a later pass may settle it once the
                // neighbours have changed.
                if (!passed[0] && !passed[1] && !tie) continue;
                const float ratio = static_cast<float>(t - s) / ms;
                int k;
                // The preceding line decides when it fits strictly better. Otherwise, without a
                // tie, the following line must have passed, so its count is valid. With a tie the
                // length in modules is rounded instead, and is at least 1.
                if (passed[0] && costs[0] < costs[1]) k = counts[0];
                else if (!tie) k = counts[1];
                else k = std::max(1, RoundHalfAway(ratio));
                InsertEven(added, s, t, k, cross, kEdgeRepaired);
                // The deviation records how badly the chosen count fits the measured length;
                // FixEdgeCounts revisits the worst fits first.
                W.repairs.push_back({s, k, std::fabs(static_cast<float>(k) - ratio)});
                // Clears the old records strictly inside the gap. The new ones are still in added
                // and are not touched.
                for (size_t i = static_cast<size_t>(std::max(at, 0)); i < L.size(); ++i) {
                    const int p = L[i].position;
                    if (p > s && p < t) L[i].position = kDeleted;
                }
                // The negative sign closes the gap yet keeps its end readable through abs, which
                // IsNeighbourSpanSettled and FixEdgeCounts rely on.
                gap.second = -t;
                W.repairPass[s] = q;
                settled = true;
            }
            L.insert(L.end(), added.begin(), added.end());
            SortAndCompact(L);
        }
    }
    return true;
}

// A line of n modules needs n + 1 edges. Where the number differs, repaired gaps that a neighbour
// contradicts are split again with one module more or less. A line with no such gap keeps its
// count, and the method still returns true; false means it was stopped or a line grew past
// kMaxLineRecords.
bool ModuleSplitter::FixEdgeCounts(bool alongRows, std::vector<SplitLineWork>& work) {
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    const int count = static_cast<int>(lines.size());
    const int modules = alongRows ? columns : rows;
    for (int r = 0; r < count; ++r) {
        if (r % 2 == 0 && Stopped()) return false;
        ModuleEdgeList& L = lines[static_cast<size_t>(r)];
        if (static_cast<int>(L.size()) == modules + 1) continue;
        SplitLineWork& W = work[static_cast<size_t>(r)];
        // Puts the repairs that fit their measured length worst in front, as the likeliest to hold
        // a wrong count.
        std::stable_sort(W.repairs.begin(), W.repairs.end(),
                         [](const GapRepair& a, const GapRepair& b) { return a.deviation > b.deviation; });
        size_t cursor = 0;
        int tracked = static_cast<int>(L.size());
        while (tracked != modules + 1) {
            size_t found = W.repairs.size();
            int s = 0, t = 0, k = 0;
            for (size_t i = cursor; i < W.repairs.size(); ++i) {
                s = W.repairs[i].start;
                k = W.repairs[i].moduleCount;
                const auto g = W.gaps.find(s);
                if (g == W.gaps.end()) continue;
                // Repaired gaps carry a negated end, so the sign has to be removed.
                t = std::abs(g->second);
                bool contradicted = false;
                // One disagreeing neighbour is enough; a side without a line has no say.
                for (int side = 0; side < 2 && !contradicted; ++side) {
                    const int nb = r + (side == 0 ? -1 : 1);
                    if (nb < 0 || nb >= count) continue;
                    const ModuleEdgeList& N = lines[static_cast<size_t>(nb)];
                    // An empty neighbour shows no module between the gap's ends: a contradiction too.
                    contradicted = NearestEdgeIndex(N, t, false) - NearestEdgeIndex(N, s, false) != k;
                }
                if (contradicted) {
                    found = i;
                    break;
                }
            }
            // The neighbours support the remaining repairs, so nothing justifies moving an edge.
            if (found == W.repairs.size()) break;
            cursor = found;
            const int at = IndexAtPosition(L, s);
            if (at < 0) break;
            // The loop condition excludes the exact count, so this is either too few or too many:
            // with 20 modules, 20 edges call for one more and 23 for one fewer.
            const int delta = tracked <= modules ? 1 : -1;
            const int parts = k + delta;
            const float cross = L[static_cast<size_t>(at)].crossPosition;
            // Size before the new records are appended, so that the deletion below cannot reach
            // them.
            const size_t listed = L.size();
            if (parts >= 2) {
                // Positions are computed from s and truncated, unlike the rounding in InsertEven:
                // s = 100, t = 130 and four parts give 107, 115 and 122.
                const float step = static_cast<float>(t - s) / static_cast<float>(parts);
                for (int j = 1; j < parts; ++j)
                    L.push_back(Inserted(static_cast<int>(static_cast<float>(s) + step * static_cast<float>(j)), cross,
                                         kEdgeCountCorrected));
            }
            if (L.size() > kMaxLineRecords) return false;
            for (int j = 1; j < k && static_cast<size_t>(at + j) < listed; ++j)
                L[static_cast<size_t>(at + j)].position = kDeleted;
            tracked += delta;
            // Needed before the next round, whose search for the gap's start expects an ordered
            // list.
            SortAndCompact(L);
        }
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
