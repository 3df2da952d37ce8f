/*
 * Starting from one finder pattern seen on a single row, the code confirms it with a vertical
 * crossing, records it and looks outward from its sides for the other finders. LocateFromFinderRow
 * holds the flow, while FindOtherFinders extends the shared record list and returns 0, 1 or 2,
 * which decides whether the area is built from a full triple, a linked pair or a lone pattern.
 * Search rays are cut short at areas already excluded, whose sides are cached as lines. The first
 * area built becomes m_currentArea before AcceptCurrentArea gives the final answer.
 */
#include <algorithm>
#include <cmath>

#include "locate/QRLocatorBase.h"
#include "region/QtxImgROI.h"
#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {


// Converts just the rectangles added since the last call, starting at the cache's own size.
// Entries already converted are not read again, so a rectangle must not change once it is in the
// list.
void QTXQRDirectScanLocator::UpdateExcludedSides() {
    if (!m_excludedRects) return;
    for (size_t i = m_excludedSides.size(); i < m_excludedRects->size(); ++i) {
        const std::vector<int>& r = (*m_excludedRects)[i];
        std::vector<VL_LineSegmentEnhanced> sides;
        if (r.size() >= 4) {
            const int top = r[0], bottom = r[1], left = r[2], right = r[3];
            sides.emplace_back(VLPoint_<int>(left, bottom), VLPoint_<int>(left, top));
            sides.emplace_back(VLPoint_<int>(left, top), VLPoint_<int>(right, top));
            sides.emplace_back(VLPoint_<int>(right, top), VLPoint_<int>(right, bottom));
            sides.emplace_back(VLPoint_<int>(right, bottom), VLPoint_<int>(left, bottom));
        }
        // An entry with fewer than four values still adds an empty list. The loop start relies on
        // both lists having the same length, so skipping the push would put them out of step.
        m_excludedSides.push_back(sides);
    }
}

bool QTXQRDirectScanLocator::LocateFromFinderRow(int y, int x0, int x1) {
    if (!Binary() || x1 < x0) return false;
    const int w = x1 - x0 + 1;
    VL_LineSegmentEnhanced H(VLPoint_<int>(x0, y), VLPoint_<int>(x1, y));
    const VL_LineSegmentEnhanced V(VLPoint_<int>((x0 + x1) / 2, y - w), VLPoint_<int>((x0 + x1) / 2, y + w));
    VL_LineSegmentEnhanced C;
    if (!FindFinderCrossing(V, &C, false, w, nullptr, false, nullptr)) return false;
    const int d = std::min(C.start.y, C.end.y), e = std::max(C.start.y, C.end.y);
    // The row must cut the crossing well inside its ends, a quarter of its height or 2 pixels for
    // a short one. With d 80 and e 150, f is 17 and y may lie from 97 to 133.
    const int f = e - d > 7 ? (e - d) / 4 : 2;
    if (e < y + f || d > y - f) return false;
    RefineCrossingPair(H, C);

    QTXQRLocatorBase assembly(m_roi);
    std::vector<QRPatternRecord> records;
    if (!BuildAreaFromCrossings(H, C, &assembly, &records) || records.empty()) return false;
    std::vector<VLRef<QTX_CodeArea>> areas;
    if (records[0].type == 2) {
        assembly.SupplementPatternForType3(records, areas);
    } else {
        // Filled only when FindOtherFinders returns 0, so the other two paths must not read it.
        int triple[3];
        const int found = FindOtherFinders(assembly, records, triple);
        if (found == 0) {
            VLRef<QTX_CodeArea> area = NewArea();
            const QRPatternTriple t{triple[0], triple[1], triple[2], 0};
            if (assembly.BuildCodeAreaFromTriple(*area, t, records)) areas.push_back(area);
        } else if (found == 1) {
            assembly.SupplementPatternForType1(records, areas);
        } else {
            assembly.SupplementPatternForType3(records, areas);
        }
    }
    if (areas.empty() || !areas[0]) return false;
    m_currentArea = areas[0];
    m_currentArea->localisationMode = 16;
    return AcceptCurrentArea();
}

// Searches from records[0] and appends each partner that links. Returns 0 with triple set when
// three patterns fit together, 1 when a partner was found but no triple, and 2 when none was
// found. During the search a side score of -1 marks a side as done.
int QTXQRDirectScanLocator::FindOtherFinders(QTXQRLocatorBase& assembly, std::vector<QRPatternRecord>& records,
                                             int triple[3]) {
    const VLMatrix* image = Binary();
    if (!image || records.empty()) return 2;
    const int cols = image->Cols(), rows = image->Rows();
    struct Saved {
        int index;
        int32_t weights[4];
    };
    std::vector<Saved> saved;
    auto save = [&](int i) {
        Saved s{i, {}};
        std::copy(records[i].sideScores, records[i].sideScores + 4, s.weights);
        saved.push_back(s);
    };
    // Gives the score a side had before it was marked, falling back to the current one for a
    // record that was not saved.
    auto weightOf = [&](int i, int side) {
        for (const Saved& s : saved)
            if (s.index == i) return s.weights[side];
        return records[i].sideScores[side];
    };
    save(0);
    int result = 2, found = 0, F = 0;
    bool switched = false;
    std::vector<ScanCrossingCandidate> candidates;
    std::vector<int> partner(1);
    // Each record searches each side at most once, so this loop ends.
    for (int round = 0; round < 8; ++round) {
        const int s = records[F].timingRecords[0].score + records[F].timingRecords[1].score;
        const bool weak = records[F].timingRecords[0].score <= 0 || records[F].timingRecords[1].score <= 0;
        int goOn = -1;
        for (int o = 0; o < 4 && goOn < 0 && result != 0; ++o) {
            const int h = records[F].sideOrder[o] & 3;
            if (records[F].sideScores[h] <= 0) continue;
            // Marked before any step that can skip the side, so a side that leads nowhere is not
            // tried again in a later round.
            records[F].sideScores[h] = -1;
            // This reference is good only until BuildAreaFromCrossings adds a record, since growth
            // can move the vector's storage. The lines needed later are therefore copied out of it
            // first.
            const QRPatternRecord& R = records[F];
            VL_LineSegmentEnhanced line(R.edges[(h + 2) & 3].GetMidPoint(), R.edges[h].GetMidPoint());
            const int S = line.GetPixelSpan();
            const float L = line.GetLength();
            if (L <= 0.0f) continue;
            // The line spans the pattern from the far side to side h, so moving it 1.8 lengths
            // starts it 0.8 lengths beyond that side. For a pattern 70 pixels long the shift is
            // 126 and the gap 56.
            line.TranslateByAngle(line.GetDirectionAngle(), static_cast<int>(1.8f * L));
            ExtendRayToImageBorder(line, cols, rows);
            if (m_excludedRects && !m_excludedRects->empty()) {
                UpdateExcludedSides();
                int nearest = INT32_MAX;
                // With no excluded side in the way, the ray keeps its end at the image border.
                VLPoint_<int> cut = line.end;
                for (const auto& sides : m_excludedSides)
                    for (const VL_LineSegmentEnhanced& side : sides) {
                        VLPoint_<int> p;
                        if (VL_LineSegmentEnhanced::GetIntersection(line, side, p) != 0) continue;
                        const int span = std::max(std::abs(p.x - line.start.x), std::abs(p.y - line.start.y));
                        if (span < nearest) {
                            nearest = span;
                            cut = p;
                        }
                    }
                line = VL_LineSegmentEnhanced(line.start, cut);
            }
            const VL_LineSegmentEnhanced B(R.edges[(h + 1) & 3].GetMidPoint(), R.edges[(h + 3) & 3].GetMidPoint());
            const int G = B.GetPixelSpan();
            const int t = std::max(3, static_cast<int>(0.3f * G + 0.5f));
            bool sideDone = false;
            for (int attempt = 0; attempt < 3 && !sideDone; ++attempt) {
                FindFinderCrossing(line, nullptr, false, S, nullptr, true, &candidates);
                for (const ScanCrossingCandidate& c : candidates) {
                    VL_LineSegmentEnhanced across(B.start, B.end);
                    across.MoveTo(c.crossing.GetMidPoint(), 2);
                    across.Extend(2, 0.6f, true);
                    VL_LineSegmentEnhanced second;
                    if (!FindFinderCrossing(across, &second, false, G, nullptr, true, nullptr)) continue;
                    if (!BuildAreaFromCrossings(c.crossing, second, &assembly, &records)) continue;
                    const int r = static_cast<int>(records.size()) - 1;
                    partner[0] = r;
                    // LinkPatterns has to see the side's real score, not the -1 mark, which is put
                    // back straight after the call.
                    records[F].sideScores[h] = weightOf(F, h);
                    const int score = assembly.LinkPatterns(partner, records, F, h, false);
                    records[F].sideScores[h] = -1;
                    // A weak link drops the new record again, so the list holds the first pattern
                    // and linked partners only, and index 1 is the first partner.
                    if (score < 75) {
                        records.pop_back();
                        continue;
                    }
                    ++found;
                    save(r);
                    sideDone = true;
                    if (found >= 2) {
                        QRPatternTriple tri{};
                        if (assembly.FormTriple(records, tri, F)) {
                            triple[0] = tri.firstPartner;
                            triple[1] = tri.topLeft;
                            triple[2] = tri.secondPartner;
                            result = 0;
                        } else {
                            result = 1;
                        }
                    } else {
                        result = 1;
                        const QRPatternRecord& P = records[r];
                        const int ps = P.timingRecords[0].score + P.timingRecords[1].score;
                        // The search moves to the partner if both its timing scores are positive
                        // and it beats the current record, or if the current one is weak. Scores
                        // 40 and 0 are weak, so a partner with 20 and 15 takes over despite the
                        // lower sum.
                        if (P.timingRecords[0].score > 0 && P.timingRecords[1].score > 0 && (ps > s || weak)) {
                            if (P.linkedSide >= 0) records[r].sideScores[P.linkedSide & 3] = -1;
                            goOn = r;
                        }
                    }
                    break;
                }
                if (!sideDone && attempt < 2) {
                    const int dir = B.GetDirectionAngle();
                    // The line is moved in place, so the second shift passes back over the first
                    // path. With G 70, t is 21 and the three attempts lie at about 0, 21 to one
                    // side and 21 to the other.
                    line.TranslateByAngle(attempt == 0 ? (dir + 180) % 360 : dir, attempt == 0 ? t : 2 * t);
                }
            }
            if (found >= 2) break;
        }
        if (found >= 2) break;
        if (goOn >= 0) {
            F = goOn;
            continue;
        }
        // When one partner is known and the current record's sides are used up, the other of the
        // two gets one turn. The switched flag keeps the search from swapping back and forth.
        if (found == 1 && !switched && records.size() >= 2) {
            switched = true;
            if (F == 0) {
                if (records[1].linkedSide >= 0) records[1].sideScores[records[1].linkedSide & 3] = -1;
                F = 1;
            } else {
                F = 0;
            }
            continue;
        }
        break;
    }
    // The -1 marks belong to this search alone. The saved scores are put back because the caller
    // passes the same records on to build the area.
    for (const Saved& sv : saved)
        if (sv.index < static_cast<int>(records.size()))
            std::copy(sv.weights, sv.weights + 4, records[sv.index].sideScores);
    return result;
}

}  // namespace qtx
}  // namespace velorin
