/*
 * Grows a group of roughly parallel contour lines from a seed line and turns it into a postal
 * area. LocatePostalCode sweeps three bands across the bars, at both ends and the middle of a
 * line, and walks the index cells in each band outward until too many in a row hold no group line.
 * Each accepted line gets a signed offset in the frame of the group's first line, which gives the
 * sort order for pairing and fitting. Line flags are borrowed during growth to mark membership and
 * are put back before the area is fitted.
 */
#include "postal/PostalCodeLineLocator.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImgBase.h"

namespace velorin {
namespace qtx {

namespace {

// A shorter seed is turned down unless the call is forced.
constexpr float kMinSeedLength = 12.0f;
constexpr size_t kMaxRecords = 160;
constexpr int kStopTestEvery = 500;

void SortByOffset(std::vector<BarLineRecord>& records) {
    // Stable, so lines at equal offsets keep the order in which they joined the group.
    std::stable_sort(records.begin(), records.end(),
                     [](const BarLineRecord& a, const BarLineRecord& b) { return a.position < b.position; });
}

}  // namespace

// Turns the mean bar width into a number of empty cells that may follow each other. The factor
// rises from 6.5 widths for a line along an image axis to 13 at 45 degrees, and the shift converts
// pixels to cells. Width 4 at direction 120 folds to tilt 30: 4 * 6.5 * 1.667 = 43 pixels, and
// shift 2 gives 10 cells; shift 3 would give 5, raised to the floor of 6.
int QTXPostalCodeLineLocator::GapAllowance(float meanBarWidth, int seedDirection, int shift) {
    // Written as a negated comparison so that a NaN width also takes the default.
    if (!(meanBarWidth > 0.0f)) return 6;
    const int u = ((seedDirection % 90) + 90) % 90;
    const int tilt = u <= 45 ? u : 90 - u;
    const int S = RoundHalfAway(meanBarWidth * 6.5f * (tilt / 45.0f + 1.0f)) >> shift;
    return std::max(S, 6);
}

// The records are input and output: a filled list is extended, an empty one starts from the seed.
// A plain false leaves *seedHolder alone, while a stop during growth or a failed MarkLinesInArea
// also sets it to -1, so the caller can tell the two apart.
bool QTXPostalCodeLineLocator::LocatePostalCode(std::vector<VLRef<QTX_CodeArea>>& out,
                                                std::vector<BarLineRecord>& records, int* seedHolder, int level,
                                                bool forced) {
    if (!seedHolder || !m_region || !m_region->m_binaryImage || !m_lineFlags) return false;
    std::vector<VL_ContourLine>& lines = Lines();
    const int seed = *seedHolder;
    if (seed < 0 || static_cast<size_t>(seed) >= lines.size()) return false;
    const float L0 = lines[static_cast<size_t>(seed)].GetLength();
    if (L0 < kMinSeedLength && !forced) return false;
    if (records.empty()) {
        BarLineRecord r;
        r.index = seed;
        records.push_back(r);
    }
    int pairedCount = 0;
    float widthSum = 0.0f;
    std::vector<std::pair<int, uint8_t>> saved;
    for (BarLineRecord& r : records) {
        if (r.index < 0 || static_cast<size_t>(r.index) >= lines.size()) return false;
        // The widths of an earlier pairing are summed for the gap allowance before the pairing is
        // wiped; the pairs are formed anew once the group has grown.
        if (r.paired) {
            ++pairedCount;
            widthSum += r.pairDistance;
        }
        r.paired = 0;
        r.pairDistance = -1.0f;
    }
    // Kept apart from the loop above so that an invalid index returns before any flag has changed.
    for (const BarLineRecord& r : records) {
        saved.emplace_back(r.index, m_lineFlags[r.index]);
        m_lineFlags[r.index] = kLineInGroup;
    }
    auto restore = [&]() {
        // Undone in reverse: if a line was saved twice, its second entry holds the group mark, and
        // the first, written last, brings back the real flag.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) m_lineFlags[it->first] = it->second;
    };
    VLSpatialIndexOfLines* index = EnsureLineIndex(m_region);
    const int searchLevel = std::max(level - 2, 0);
    // Log2 of the cell side in pixels at the search level: level 3 with a base of 4 gives 1 + 4 =
    // 5, cells of 32 pixels.
    const int shift = searchLevel + index->GetBaseLog2();
    const int S = GapAllowance(pairedCount > 0 ? widthSum / pairedCount : 0.0f,
                               lines[static_cast<size_t>(seed)].GetDirectionAngle(), shift);

    int examined = 0;
    std::vector<CellDistanceEntry> cells;
    // Grows the group from one end record through one band; false on a stop.
    auto extend = [&](const BarLineRecord end, int kind, const VLPoint_<int> band[4], int gap, bool single) {
        const VL_ContourLine& E = lines[static_cast<size_t>(end.index)];
        const int d = E.GetDirectionAngle() % 360;
        const float L = E.GetLength();
        const bool both = std::fabs(end.position) <= 0.001f || single;
        // Away from the group: offsets grow on side 1 of a line running with the first line.
        const bool backwardOnly = !both && (end.sameDirection != 0) == (end.position < 0.0f);
        // Splits the cells into those behind the line and those from distance 0 on, which requires
        // the list to be in ascending distance. The backward walk starts just before the split and
        // the forward walk at it.
        size_t firstAhead = 0;
        while (firstAhead < cells.size() && cells[firstAhead].distance < 0.0f) ++firstAhead;
        for (int direction = 0; direction < 2; ++direction) {
            const bool backward = direction == 1;
            // An end away from offset 0 is extended only outward. At offset -40 a line running
            // with the first line searches backward, one running against it forward.
            if (!both && backward != backwardOnly) continue;
            int empty = 0;
            for (long k = backward ? static_cast<long>(firstAhead) - 1 : static_cast<long>(firstAhead);
                 k >= 0 && k < static_cast<long>(cells.size()) && empty < gap; k += backward ? -1 : 1) {
                const CellDistanceEntry& cell = cells[static_cast<size_t>(k)];
                bool found = false;
                if (index->IsInside(searchLevel, cell.row, cell.column)) {
                    const std::vector<LineCellEntry>& entries = index->Cell(searchLevel, cell.row, cell.column).entries;
                    for (size_t e = 0; e < entries.size(); ++e) {
                        // The counter lives outside the lambda, so it runs on across bands and
                        // ends, and the stop request is polled once per 500 entries examined.
                        if (++examined % kStopTestEvery == 0 && VLContourImgBase::IsNeedExiting(m_region)) return false;
                        const int c = entries[e].lineNumber;
                        if (c < 0 || static_cast<size_t>(c) >= lines.size()) continue;
                        // A line already in the group still counts as a hit, so crossing bars
                        // found through an earlier band does not use up the gap allowance.
                        if (m_lineFlags[c] == kLineInGroup) {
                            found = true;
                            continue;
                        }
                        const VL_ContourLine& cand = lines[static_cast<size_t>(c)];
                        if (!IsParallel180(cand.GetDirectionAngle(), d, 8)) continue;
                        const float n = cand.GetLength();
                        // Both limits are exclusive: a line of length 50 accepts neighbours longer
                        // than 10 and shorter than 250.
                        if (!(n > 0.2f * L && n < 5.0f * L)) continue;
                        const VLPoint_<int> mid = cand.GetMidPoint();
                        int by = -1;  // 0 start, 1 end, 2 midpoint
                        if (kind == 0) {
                            if (IsInsideLineQuad(band, mid)) by = 2;
                        } else if (IsInsideLineQuad(band, cand.start)) {
                            by = 0;
                        } else if (IsInsideLineQuad(band, cand.end)) {
                            by = 1;
                        } else if (IsInsideLineQuad(band, mid)) {
                            by = 2;
                        }
                        if (by < 0) continue;
                        const bool same = IsSameWay(cand.GetDirectionAngle() % 360, d);
                        if (kind != 0) {
                            // In the end bands the matching point fixes the direction: a start in
                            // band 1 or an end in band 2 needs a line running the same way, the
                            // other two cases the opposite way. A line caught only by its midpoint
                            // must run the opposite way.
                            const bool need = by == 2 ? false : (by == 0) == (kind == 1);
                            if (same != need) continue;
                        }
                        const VLPoint_<int> p = by == 0 ? cand.start : (by == 1 ? cand.end : mid);
                        float offset = std::fabs(E.GetSignedDistance(p));
                        const int side = E.GetPointSide(p, 1);
                        // The distance is measured from this end line, so its sign follows that
                        // line's own direction and has to be turned into the first line's frame.
                        // With the end at 30 and a candidate 12 away on side 1, the result is 42
                        // if the end runs with the first line and 18 if it runs against it.
                        if ((side == 3 && end.sameDirection) || (side == 1 && !end.sameDirection)) offset = -offset;
                        BarLineRecord r;
                        r.index = c;
                        r.position = offset + end.position;
                        // Two reversals cancel: a line opposite to an end that is itself opposite
                        // to the first line runs with the first line.
                        r.sameDirection = same == (end.sameDirection != 0) ? 1 : 0;
                        records.push_back(r);
                        // The flag is saved before it is overwritten, and set at once so that the
                        // same line met in another cell or band is not added again.
                        saved.emplace_back(c, m_lineFlags[c]);
                        m_lineFlags[c] = kLineInGroup;
                        found = true;
                    }
                }
                empty = found ? 0 : empty + 1;
            }
        }
        return true;
    };

    int A = forced ? records.front().index : seed, B = forced ? records.back().index : seed;
    for (int pass = 0;; ++pass) {
        SortByOffset(records);
        if (pass > 0 && records.front().index == A && records.back().index == B) break;
        // Holds copies, because extend appends to records and a reallocation would invalidate
        // references into it.
        std::vector<BarLineRecord> ends;
        if (pass == 0) {
            // An unforced call starts from the seed's own record; a forced one starts from the two
            // outermost records, taken once if they are the same line.
            if (!forced) {
                for (const BarLineRecord& r : records)
                    if (r.index == seed) ends.push_back(r);
            } else {
                ends.push_back(records.front());
                if (records.back().index != records.front().index) ends.push_back(records.back());
            }
        } else {
            if (records.front().index != A) ends.push_back(records.front());
            if (records.back().index != B) ends.push_back(records.back());
        }
        const size_t before = records.size();
        for (const BarLineRecord& end : ends) {
            const VL_ContourLine& line = lines[static_cast<size_t>(end.index)];
            const float length = line.GetLength();
            VLPoint_<int> swept[4];
            line.GetSweptQuad(RoundHalfAway(16.0f * length), swept);
            // Each band reaches a fifth of the line length to either side of its probe line:
            // length 50 gives 10 pixels each way.
            const int Z = RoundHalfAway(0.2f * length);
            const int angle = line.GetDirectionAngle();
            // The middle band has no direction test, so running it after band 1 leaves it only the
            // lines which that stricter band did not take.
            for (int kind : {1, 0, 2}) {
                VL_LineSegmentEnhanced probe;
                if (kind == 1) {
                    probe = VL_LineSegmentEnhanced(swept[0], swept[1]);
                } else if (kind == 0) {
                    probe = VL_LineSegmentEnhanced(
                        VLPoint_<int>((swept[0].x + swept[3].x) / 2, (swept[0].y + swept[3].y) / 2),
                        VLPoint_<int>((swept[1].x + swept[2].x) / 2, (swept[1].y + swept[2].y) / 2));
                } else {
                    probe = VL_LineSegmentEnhanced(swept[2], swept[3]);
                }
                VL_LineSegmentEnhanced ahead = probe, behind = probe;
                ahead.TranslateByAngle(angle, Z);
                behind.TranslateByAngle(angle + 180, Z);
                const VLPoint_<int> band[4] = {ahead.start, ahead.end, behind.end, behind.start};
                bool single = false;
                const int widthInCells = ListCellsByDistanceToLine(m_region, line, band, cells, shift, &single, true);
                // Several cells lie side by side across the band, so the allowance is scaled by
                // its width: S = 6 and 3 cells across allow 18 empty cells in a row. A stop puts
                // the flags back but leaves the lines found so far in records.
                if (!extend(end, kind, band, std::max(1, widthInCells) * S, single)) {
                    restore();
                    *seedHolder = -1;
                    return false;
                }
            }
        }
        SortByOffset(records);
        A = records.front().index;
        B = records.back().index;
        if (records.size() == before) break;
    }
    // From here on the group marks are gone, so the failures in fitting below leave no line
    // flagged as a group member.
    restore();

    // A group of up to four lines is not enough when two-track codes are requested.
    if (records.size() <= 4 && IsTwoTrackRequested(m_region)) return false;
    SortByOffset(records);
    MarkSeparatedLinePairs(m_region, records);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(m_region->m_binaryImage->Cols(), m_region->m_binaryImage->Rows()));
    if (!FitAreaToBarLines(*area, records)) return false;
    if (!MarkLinesInArea(area->corners, kLineUsedOned, false)) {
        *seedHolder = -1;
        return false;
    }
    // Checked after MarkLinesInArea, so a refused group does not undo what that call did to the
    // flags. 160 records pass, 161 do not.
    if (records.size() > kMaxRecords) return false;
    area->locationState = 1;
    area->localisationMode = 8;
    // Added to the format groups already present in the new area rather than replacing them.
    area->formatContainer.locatedFormatGroup |= kPostalGroup;
    out.push_back(area);
    return true;
}

}  // namespace qtx
}  // namespace velorin
