/*
 * Groups finder records that could belong to one symbol and splits each group into rows, by where
 * the records lie along and across the probe lines. For a stacked symbol the band search runs
 * first: it compares lines down the area, makes bands of matching stretches, searches each band
 * and collects the records in one list. That list, sorted by score, then goes through the
 * grouping, which yields the score and may set the stacked flag. Row ids come from one atomic
 * counter shared by the whole process.
 */
#include "databar/DataBarFinderRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "databar/DataBarExpanded.h"

namespace velorin {
namespace qtx {

namespace {

std::atomic<int32_t> g_lastRowId{-1};

struct RowGroup {
    std::vector<FinderRecordRow> rows;
};

int CountRecords(const RowGroup& g) {
    int n = 0;
    for (const FinderRecordRow& r : g.rows) n += static_cast<int>(r.records.size());
    return n;
}

float MeanSampleModule(const RowGroup& g) {
    double sum = 0.0;
    int n = 0;
    for (const FinderRecordRow& r : g.rows)
        for (const FinderRecord& f : r.records) sum += f.moduleSamples, ++n;
    return n > 0 ? static_cast<float>(sum / n) : 0.0f;
}

// Closed ranges across the lines: 10 to 20 and 20 to 30 overlap, so records that just touch count
// as one row.
bool RangesOverlap(const FinderRecord& a, const FinderRecord& b) {
    return b.maxDistance >= a.minDistance && a.maxDistance >= b.minDistance;
}

}  // namespace

int32_t NextFinderRowId() { return ++g_lastRowId; }

// Looks up each identifier by its first position; a negative entry ends the sequence early. The
// distance has no direction: {4, 2} in {0, 2, 4} stands at 2 and 1 and gives 1. An empty
// identifier list matches with distance 0.
bool MatchFinderSequence(const std::vector<int>& identifiers, const std::vector<int>& sequence, int& distance) {
    distance = 0;
    const size_t n = std::min<size_t>(11, sequence.size());
    int first = -1, last = -1;
    for (size_t i = 0; i < identifiers.size(); ++i) {
        int at = -1;
        for (size_t k = 0; k < n && sequence[k] >= 0; ++k)
            if (sequence[k] == identifiers[i]) {
                at = static_cast<int>(k);
                break;
            }
        if (at < 0) return false;
        if (i == 0) first = at;
        last = at;
    }
    distance = std::abs(last - first);
    return true;
}

void CollectSequenceOffsets(int first, int second, std::vector<int>& offsets) {
    offsets.clear();
    for (int finders = 2; finders <= 11; ++finders) {
        int d = 0;
        if (!MatchFinderSequence({first, second}, ExpandedFinderSequence(finders), d)) continue;
        if (std::find(offsets.begin(), offsets.end(), d) == offsets.end()) offsets.push_back(d);
    }
}

// Greedy grouping: the first unused record seeds a group and later ones join it if they fit, so
// list order decides what is compared. A lone record gives half its score. When no group reaches
// two records, score and stacked keep the caller's values.
bool GroupFinderRecordsIntoRows(const std::vector<FinderRecord>& records, int& score, bool& stacked,
                                FinderRowResult* result) {
    if (records.size() < 2) {
        score = records.empty() ? 0 : records.front().score / 2;
        return false;
    }
    std::vector<bool> used(records.size(), false);
    std::vector<RowGroup> groups;
    for (size_t i = 0; i < records.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        const FinderRecord& seed = records[i];
        RowGroup g;
        g.rows.emplace_back();
        g.rows.back().records.push_back(seed);
        float o = MeanSampleModule(g);
        for (size_t j = i + 1; j < records.size(); ++j) {
            if (used[j]) continue;
            const FinderRecord& h = records[j];
            if (h.table != seed.table) continue;
            const bool plain = h.table == 0;
            if (!plain && h.pattern == seed.pattern) continue;
            if (plain && h.firstIsSpace == seed.firstIsSpace) continue;
            // The module widths may differ by 30 percent of the smaller: with o at 4, a record at
            // 5 joins (1 against 1.2) and one at 5.5 does not.
            if (std::fabs(o - h.moduleSamples) > 0.3f * std::min(o, h.moduleSamples)) continue;
            int row = -1;
            bool overlapped = false, rejected = false;
            for (size_t r = 0; r < g.rows.size() && !rejected; ++r) {
                for (const FinderRecord& R : g.rows[r].records) {
                    if (!RangesOverlap(R, h)) continue;
                    overlapped = true;
                    // Samples between the two finders, negative when they overlap along the line,
                    // which the lower limit then rejects. With o at 4 a plain pair needs a gap of
                    // 100 to 140.
                    const float gap = static_cast<float>(std::max(R.startSample, h.startSample) -
                                                         std::min(R.endSample, h.endSample));
                    if (gap < 25.0f * o || (plain && gap > 35.0f * o)) {
                        rejected = true;
                        break;
                    }
                    if (!plain) {
                        std::vector<int> offsets;
                        CollectSequenceOffsets(R.pattern, h.pattern, offsets);
                        bool fits = false;
                        for (int k : offsets) {
                            // Finders repeat every 49 modules and are 15 wide, so k places apart
                            // leaves 49k - 15 between them: 34 modules for neighbours, 83 for the
                            // next but one, each with a tolerance of 10.
                            const float expected = static_cast<float>(49 * k - 15) * o;
                            if (std::fabs(expected - gap) < 10.0f * o) {
                                fits = true;
                                break;
                            }
                            if (expected > gap) break;
                        }
                        if (!fits) {
                            rejected = true;
                            break;
                        }
                    }
                    row = static_cast<int>(r);
                }
            }
            // A rejected record stays unused and may join or seed a later group.
            if (rejected) continue;
            if (overlapped) {
                g.rows[static_cast<size_t>(row)].records.push_back(h);
            } else {
                g.rows.emplace_back();
                g.rows.back().records.push_back(h);
            }
            used[j] = true;
            o = MeanSampleModule(g);
        }
        groups.push_back(g);
    }

    int best = -1, bestCount = 0;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        RowGroup& g = groups[gi];
        const int n = CountRecords(g);
        if (n <= 1) continue;
        if (n > bestCount) best = static_cast<int>(gi), bestCount = n;
        int sum = 0;
        for (const FinderRecordRow& r : g.rows)
            for (const FinderRecord& f : r.records) sum += f.score;
        score = sum / n;
        const float o = MeanSampleModule(g);
        for (size_t a = 0; a < g.rows.size(); ++a)
            for (size_t b = a + 1; b < g.rows.size(); ++b) {
                // Rows that share more than 4 modules along the lines lie above one another, which
                // makes the symbol stacked.
                bool over = false;
                for (const FinderRecord& x : g.rows[a].records)
                    for (const FinderRecord& y : g.rows[b].records)
                        if (static_cast<float>(std::min(x.endSample, y.endSample) -
                                               std::max(x.startSample, y.startSample)) > 4.0f * o)
                            over = true;
                if (!over) continue;
                stacked = true;
                // Each pair draws fresh ids and a row keeps its last one: three rows that all
                // overlap end with 2, 4 and 5 when counting starts at 0, distinct but not
                // consecutive.
                g.rows[a].rowId = NextFinderRowId();
                g.rows[b].rowId = NextFinderRowId();
            }
    }
    if (best < 0) return false;
    if (result) {
        for (const FinderRecordRow& r : groups[static_cast<size_t>(best)].rows) result->rows.push_back(r);
        int sum = 0, n = 0;
        for (const FinderRecordRow& r : result->rows)
            for (const FinderRecord& f : r.records) sum += f.score, ++n;
        result->meanScore = n > 0 ? sum / n : 0;
    }
    return true;
}

// Positions are fractions of the way from corners 0 and 1 to corners 3 and 2. From a reference
// line at l it probes in steps of s until a line no longer matches, refines that border, searches
// the band and goes on below it.
bool SearchStackedRows(DataBarScanArea& area, std::vector<FinderRecord>& records, bool& stacked, float& score) {
    const VL_Quad& q = area.quad;
    const int mode = area.runMode ? 1 : 0;
    auto lineAt = [&](float t) {
        std::shared_ptr<VL_BinaryImageProbeLine> l = MakeDataBarProbeLine(
            area.image, LerpPoint(q.corners[0], q.corners[3], t), LerpPoint(q.corners[1], q.corners[2], t), mode);
        l->NormalizeRuns(true);
        return l;
    };
    auto match = [](const VL_BinaryImageProbeLine& ref, const VL_BinaryImageProbeLine& test) {
        return DataBarRunMatchScore(ref.runs, test.runs);
    };

    float l = 0.05f, s = 0.2f, largest = 0.0f;
    int bands = 0, bandsWithFinders = 0;
    while (l + s <= 1.0f) {
        const std::shared_ptr<VL_BinaryImageProbeLine> ref = lineAt(l);
        float v = l, b = l, next = -1.0f;
        bool mismatch = false;
        for (int k = 1;; ++k) {
            const float w = l + static_cast<float>(k) * s;
            if (w > 1.0f) break;
            const std::shared_ptr<VL_BinaryImageProbeLine> test = lineAt(w);
            if (match(*ref, *test) > 75) {
                v = w;
                continue;
            }
            mismatch = true;
            const int K = RoundHalfAway(area.height * (w - v) / 3.0f);
            const int n = std::max(1, K < 5 ? K : 4);
            // With height 100 and a step of 0.2, K is 7, n is 4 and M is 0.06. The extra 0.01
            // keeps the last step from landing on v again, which is known to match.
            const float M = (w - v) / static_cast<float>(n) + 0.01f;
            next = w;
            b = v;
            float prev = w;
            // Walks upward from the mismatch: the first probe that matches the reference ends the
            // band at the probe before it, and probes like the test line pull the next band's
            // start up.
            for (float N = w - M; N > v; N -= M) {
                const std::shared_ptr<VL_BinaryImageProbeLine> probe = lineAt(N);
                if (match(*ref, *probe) > 75) {
                    b = prev;
                    break;
                }
                if (match(*probe, *test) > 75) next = N;
                prev = N;
            }
            break;
        }
        if (!mismatch) b = v;

        const float bandHeight = b - l;
        bool banded = false;
        if (bandHeight >= 0.1f) {
            std::vector<size_t> order(ref->runs.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&ref](size_t x, size_t y) { return ref->runs[x].length > ref->runs[y].length; });
            const size_t at = static_cast<size_t>(0.7f * static_cast<float>(order.size()));
            // Run length at 70 percent of the descending order, a measure of the narrow runs:
            // index 31 of 45. A band no taller than five of these is not searched.
            const float kPrime = at < order.size() ? static_cast<float>(ref->runs[order[at]].length) : 0.0f;
            const VLPoint_<int> corners[4] = {LerpPoint(q.corners[0], q.corners[3], l), LerpPoint(q.corners[1], q.corners[2], l),
                                              LerpPoint(q.corners[1], q.corners[2], b), LerpPoint(q.corners[0], q.corners[3], b)};
            const VL_Quad band(corners);
            if ((band.edges[1].GetLength() + band.edges[3].GetLength()) / 2.0f > 5.0f * kPrime) {
                DataBarScanArea bandArea;
                // The full quad is the reference, so distances in different bands share one origin
                // and rows can be told apart when grouping.
                bandArea.Init(area.image, band, area.runMode, &area.quad, -1.0f);
                if (SearchScanArea(bandArea, records)) {
                    if (bandsWithFinders > 0) stacked = true;
                    ++bandsWithFinders;
                }
            }
            largest = std::max(largest, bandHeight);
            ++bands;
            banded = true;
        }
        l = next > b ? next : b + 0.05f;
        if (banded) s = bandHeight;
        // Shrinks the last step so that it still reaches the lower edge: l 0.7 and s 0.35 would
        // overshoot, but 0.299 is more than 0.28, so s becomes 0.299.
        if (l + s >= 1.0f && 0.999f - l > 0.8f * s) s = 0.999f - l;
    }

    if (bandsWithFinders == 0) {
        stacked = false;
        score = 0.0f;
        return false;
    }
    // The tallest band plus 0.05 is taken as one row's share: 0.45 gives 2 rows.
    area.rowCount = std::max(1, RoundHalfAway(1.0f / (largest + 0.05f)));
    std::vector<FinderRecord> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FinderRecord& a, const FinderRecord& b) { return a.score > b.score; });
    int grouped = 0;
    GroupFinderRecordsIntoRows(sorted, grouped, stacked, nullptr);
    score = static_cast<float>(grouped);
    // A band count two or more away from that estimate means uneven bands, so the stacked claim is
    // dropped and the score cut, yet the records stay and the result is still true.
    if (std::abs(bands - area.rowCount) >= 2) {
        stacked = false;
        score *= 0.7f;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
