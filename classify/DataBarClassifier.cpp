/*
 * Decides whether a located area holds DataBar by searching probe lines for finder patterns and
 * grouping the finds into rows. Classify looks along the area first and, if that does not settle
 * it, searches for stacked rows; neighbouring rows are tried on the way. It leaves a verdict of 0
 * (nothing), 1 (possible) or 2 (confirmed) in the object, with the rows, score and row height
 * behind it. ApplyToCodeArea writes that state into an area and narrows its format group, so it
 * must run after Classify.
 */
#include "classify/DataBarClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "databar/DataBarExpanded.h"

namespace velorin {
namespace qtx {

namespace {

// The sort is stable, so records of equal score keep the order in which the searches found them,
// and front() is the best find for the callers that read it.
void SortByScore(std::vector<FinderRecord>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const FinderRecord& a, const FinderRecord& b) { return a.score > b.score; });
}

float MeanLength(const VL_Quad& q, int a, int b) { return (q.edges[a].GetLength() + q.edges[b].GetLength()) / 2.0f; }

// The code GetPointSide gives for a point beyond an edge depends on the quad's winding, so
// comparisons with it must go through here.
int OutsideSide(const VL_Quad& q) { return q.clockwise ? 3 : 1; }

// The quad with one edge pushed outward (negative: inward) and its corners recomputed.
VL_Quad ShiftedEdge(const VL_Quad& q, int edge, int distance) {
    VL_Quad c(q, 0);
    if (distance != 0) {
        // ShiftEdge takes direction and size apart, so -12 becomes an inward shift of 12. The
        // corners have to be recomputed afterwards because CornersInside tests corners, not edges.
        c.ShiftEdge(edge, distance > 0, std::abs(distance));
        c.UpdateCornersFromEdges();
    }
    return c;
}

bool CornersInside(const VL_Quad& q, const VLMatrix* image) {
    if (!image) return false;
    for (const VLPoint_<int>& c : q.corners)
        if (!image->IsPointInside(c)) return false;
    return true;
}

// The run count shows how much bar structure a line crosses: a line through white margin has few
// runs, one through a row has many.
size_t RunCount(const VLMatrix* image, const VL_LineSegmentEnhanced& s) {
    return MakeDataBarProbeLine(image, s.start, s.end, 0)->runs.size();
}

OnedInfoCell CellOf(const FinderRecord& r) {
    OnedInfoCell c;
    ResetOnedInfoCell(c);
    c.positions = r.startSample;
    c.startPoint = r.startPoint;
    c.endPoint = r.endPoint;
    // Packs the start sample into the upper 32 bits and the end sample into the lower: 3 and 40
    // give 12884901928. The casts to unsigned keep a negative end sample from spreading its sign
    // over the upper half.
    c.samples = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(r.startSample)) << 32) |
                                     static_cast<uint32_t>(r.endSample));
    return c;
}

}  // namespace

// Evidence of stacking lowers the mean score needed for a confirmed verdict from 76 to 51: a mean
// of 60 gives 2 with it and 1 without. The result is never 0, so call this only once a row or
// neighbour has been found.
int DataBarRowVerdict(int meanScore, bool stackedEvidence) { return meanScore < (stackedEvidence ? 51 : 76) ? 1 : 2; }

// Appends from info.rowCount on, so the caller must zero the count for a fresh table. The table
// takes 11 rows of 11 cells, and whatever exceeds that is dropped silently.
void CopyFinderRowsToTable(const FinderRowResult& rows, OnedInfoRecord& info) {
    for (const FinderRecordRow& row : rows.rows) {
        if (info.rowCount >= 11) break;
        OnedInfoGroup& g = info.groups[info.rowCount];
        g.cellCount = 0;
        for (const FinderRecord& r : row.records) {
            if (g.cellCount >= 11) break;
            g.cells[g.cellCount++] = CellOf(r);
        }
        ++info.rowCount;
    }
}

DataBarClassifier::DataBarClassifier(QtxImgROI* roi, const QTX_CodeArea* source, CImageParameters* params)
    : OneDBarcodeClassifier(roi, source, params),
      stacked_(area.onedInfo.stacked != 0),
      dataBarOnly_(area.formatContainer.locatedFormatGroup == LFG_GS1_DATABAR),
      knownDataBar_(area.onedInfo.dataBarConfirmed != 0),
      firstClassification_(area.onedInfo.dataBarClassified == 0),
      recheck_(area.onedInfo.dataBarClassified == 0 && area.onedInfo.stackedFound != 0),
      moduleCache_(area.moduleSize),
      group400_(false),
      runMode_(area.moduleSize > 3.5f),
      onedFlag_((area.formatContainer.locatedFormatGroup & LFG_ONED) && area.localisationMode != 4),
      orientationFlag_(area.barOrientation != 2) {
    recordA_.score = recordB_.score = -1;
    recordA_.firstIsSpace = recordB_.firstIsSpace = true;
    recordA_.modulePixels = recordB_.modulePixels = -1.0f;
    // Set in the body because it depends on onedFlag_, which is certain to be initialised by now
    // whatever order the members are declared in.
    group400_ = !onedFlag_ && (area.formatContainer.locatedFormatGroup & LFG_LINEAR_UNCONFIRMED);
    // An area confirmed earlier starts at verdict 2. Classify never lowers a verdict, so it stops
    // after its first pass and reports DataBar even if that pass finds no row.
    if (knownDataBar_) {
        score_ = area.onedInfo.dataBarScore;
        rowHeight_ = area.onedInfo.rowHeight;
        verdict_ = 2;
    }
}

// Averages the module width over the records in the rows, or over the first finder list when there
// are no rows, and falls back on the area's own size. Records without a positive width are left
// out: 2.0, 2.4 and -1 give 2.2. The first call fixes the answer, so it must not come before
// Classify has finished.
float DataBarClassifier::GetModuleSize() {
    if (moduleComputed_) return moduleCache_;
    moduleComputed_ = true;
    double sum = 0.0;
    int n = 0;
    auto add = [&](const FinderRecord& r) {
        if (r.modulePixels > 0.0f) sum += r.modulePixels, ++n;
    };
    if (!rows_.rows.empty()) {
        for (const FinderRecordRow& row : rows_.rows)
            for (const FinderRecord& r : row.records) add(r);
    } else if (!finderLists_.empty()) {
        for (const FinderRecord& r : finderLists_.front()) add(r);
    }
    if (n > 0) moduleCache_ = static_cast<float>(sum / n);
    return moduleCache_;
}

void DataBarClassifier::Classify() {
    if (!onedFlag_ && !group400_ && !dataBarOnly_) return;
    examined_ = true;
    const bool stackedKnown = knownDataBar_ && stacked_;
    // The bar orientation chooses between 0 and 1, and an area already confirmed as stacked adds
    // 2; orientation 2 on such an area gives 3.
    const int r = orientationFlag_ ? (stackedKnown ? 2 : 0) : (stackedKnown ? 3 : 1);
    DataBarScanArea scan;
    scan.Init(binaryImage, VL_Quad(area, r), runMode_, nullptr, orientationFlag_ ? area.moduleSize : -1.0f);
    scan.stackedKnown = stackedKnown;

    // The finders on the first pass's stretched lines, by direction (backward, forward): the
    // retry below would stretch the same lines again and find just these.
    std::vector<FinderRecord> stretched[2];
    bool stretchedFound[2] = {false, false};
    // The second pass looks at the first pass's records again; a search beyond their rows that
    // found nothing finds nothing again while no record has been added.
    size_t neighboursMissedAt = SIZE_MAX;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (!dataBarOnly_ && !firstClassification_ && !recheck_) break;
            const VL_Quad& q = scan.quad;
            // Sides 1 and 3 shorter than a tenth of sides 0 and 2 leave no room for stacked rows.
            // At 300 pixels long, a height of 28 ends the search here (560 against 600) and a
            // height of 35 goes on.
            if (10.0f * (q.edges[1].GetLength() + q.edges[3].GetLength()) <
                q.edges[0].GetLength() + q.edges[2].GetLength())
                break;
        }
        std::vector<DataBarScanArea> passAreas;
        std::vector<FinderRecord> list;
        bool found = false, stretchedOnly = false;
        if (pass == 0) {
            BuildProbeLines(scan, scan.lines, scan.quad);
            const bool direct = FindFinderRecords(scan, scan.lines, 0, list);
            for (const bool forward : {false, true}) {
                stretchedFound[forward] = FindFinderRecordsOnStretchedLines(scan, forward, stretched[forward]);
                list.insert(list.end(), stretched[forward].begin(), stretched[forward].end());
            }
            found = direct || !list.empty();
            stretchedOnly = !direct && !list.empty();
        } else {
            // The stacked search works on a copy and only the row count is taken back, so the
            // geometry in scan stays as the first pass left it.
            DataBarScanArea stackedArea = scan;
            found = SearchStackedRows(stackedArea, list, stackedFound_, score_);
            if (found) scan.rowCount = stackedArea.rowCount;
        }
        if (found) {
            passAreas.push_back(scan);
            finderLists_.push_back(list);
        }

        int passVerdict = 0;
        // passAreas starts empty in each pass while finderLists_ carries over. In the second pass
        // index 0 is therefore the first pass's list if that pass found anything, and the new list
        // otherwise.
        for (size_t k = 0; k < passAreas.size() && k < finderLists_.size(); ++k) {
            std::vector<FinderRecord>& records = finderLists_[k];
            SortByScore(records);
            bool neighbours = false;
            if (records.size() != neighboursMissedAt) {
                neighbours = SearchNeighbourRows(passAreas[k], passAreas[k].stackedKnown,
                                                 knownDataBar_ ? rowHeight_ : -1, records);
                if (!neighbours) neighboursMissedAt = records.size();
            }
            bool S = false;
            int grouped = 0;
            const bool rowsFound = GroupFinderRecordsIntoRows(records, grouped, S, &rows_);
            score_ = static_cast<float>(grouped);
            if (neighbours || rowsFound) {
                stacked_ = passAreas[k].stackedKnown;
                passVerdict = DataBarRowVerdict(rows_.meanScore, S || neighbours);
                if (S) stackedFound_ = true;
                // There is at most one list per pass, so (k + 1) % 2 names the other one: success
                // with list 0 drops list 1.
                if (finderLists_.size() >= 2) finderLists_.erase(finderLists_.begin() + static_cast<long>((k + 1) % 2));
                break;
            }
            const VL_Quad& q = passAreas[k].quad;
            const float across = static_cast<float>(RoundHalfAway(MeanLength(q, 1, 3)));
            const float along = static_cast<float>(RoundHalfAway(MeanLength(q, 0, 2)));
            // The retry needs finds on the direct lines and an area that is not too flat: 12
            // pixels across 200 is 0.06 and passes, 8 across 200 is 0.04 and does not.
            if (pass == 0 && !stretchedOnly && !records.empty() && along > 0.0f && across / along > 0.05f) {
                const bool c = records.front().reversed;
                auto stretchedAgain = [&](bool forward) {
                    records.insert(records.end(), stretched[forward].begin(), stretched[forward].end());
                    return stretchedFound[forward];
                };
                // The best record's reversed flag picks the direction tried first, backward when
                // it is set. The || stops at the first direction that found anything, so the other
                // is added only when the first had nothing.
                const bool again = stretchedAgain(!c) || stretchedAgain(c);
                bool S2 = false;
                if (again && GroupFinderRecordsIntoRows(records, grouped, S2, &rows_)) {
                    score_ = static_cast<float>(grouped);
                    stacked_ = passAreas[k].stackedKnown;
                    foundOnRetry_ = true;
                    passVerdict = (S2 || rows_.meanScore > 75) ? 2 : 1;
                    if (finderLists_.size() >= 2) finderLists_.erase(finderLists_.begin() + static_cast<long>((k + 1) % 2));
                    break;
                }
            }
            // Without any row the area can still be possible DataBar: one record scoring above 75
            // is enough, and with evidenceMode 0 any score is.
            int best = 0;
            for (const FinderRecord& f : records) best = std::max(best, f.score);
            if (best > 75 || area.evidenceMode == 0) passVerdict = 1;
        }
        // A later pass can raise the verdict but not lower it. Only 2 ends the loop, so a merely
        // possible area still gets its second pass.
        verdict_ = std::max(verdict_, passVerdict);
        if (verdict_ == 2) break;
    }
    if (verdict_ != 0) dataBar_ = true;
}

// Looks beyond both long edges of the row for another row of finders and appends what it finds to
// records, which must already be sorted by score because the front one chooses the search order.
// It needs a known row height or at least one finder list.
bool DataBarClassifier::SearchNeighbourRows(DataBarScanArea& scan, bool stackedKnown, int knownRowHeight,
                                            std::vector<FinderRecord>& records) {
    if (knownRowHeight < 1 && finderLists_.empty()) return false;
    float t = area.moduleSize;
    if (!records.empty()) {
        double sum = 0.0;
        for (const FinderRecord& r : records) sum += r.modulePixels;
        t = static_cast<float>(sum / static_cast<double>(records.size()));
    }
    const int p = knownRowHeight >= 1 ? knownRowHeight : RoundHalfAway(scan.height);

    // Pushes the end edges out until every finder's outer point lies inside with about a module to
    // spare. A point 12.4 pixels beyond an edge with a module of 2.5 moves that edge by 14.
    VL_Quad q(scan.quad, 0);
    for (int pass = 0; pass < 2; ++pass) {
        const int edge = pass == 0 ? 1 : 3;
        int push = 0;
        for (const FinderRecord& r : records) {
            const VLPoint_<int>& pt = pass == 0 ? r.endPoint : r.startPoint;
            if (q.edges[edge].GetPointSide(pt, 1) != OutsideSide(q)) continue;
            push = std::max(push, static_cast<int>(std::fabs(q.edges[edge].GetSignedDistance(pt)) + r.modulePixels));
        }
        if (push >= 1) q = ShiftedEdge(q, edge, push);
    }
    const float h = MeanLength(q, 1, 3);
    // A strip this flat is not searched: at a height of 40 the limit is 668 pixels of length.
    if (MeanLength(q, 0, 2) > 16.7f * h) return false;

    int nearMargin, smallReach, largeReach;
    // A row under ten modules tall is one of DataBar Stacked's, 5 or 7 modules with a 1-module
    // separator: four modules beyond it would pass most of the next row, and a slice of ten
    // modules would hold more white than bars. The search starts two modules out and its slices
    // are a row tall.
    const bool thin = t > 0.0f && h < 10.0f * t;
    if (t > 0.0f) {
        // nearMargin is applied to the opposite edge, which must first cross the row, hence the h
        // in it. With h 60 and t 3 it moves 72 pixels and ends 12 beyond this edge, while this
        // edge goes out by at least 96, coming down towards 36 only if the image is too small.
        nearMargin = static_cast<int>(h + (thin ? 2.0f : 4.0f) * t);
        smallReach = static_cast<int>(12.0f * t);
        largeReach = static_cast<int>(std::max(static_cast<float>(p), 32.0f * t));
    } else {
        nearMargin = static_cast<int>(0.1f * static_cast<float>(p) + h);
        smallReach = largeReach = static_cast<int>(0.9f * static_cast<float>(p));
    }
    const int step = std::max(2, static_cast<int>(2.0f * t));

    bool any = false;
    for (int side = 0; side < 2; ++side) {
        const int edge = side == 0 ? 2 : 0;
        const int opposite = (edge + 2) % 4;
        // The baseline is taken one step inside the edge, where the row's bars are. Up to six
        // lines outside are compared with it, and four in a row with under a tenth of its runs
        // mean the symbol ends here: against 50 runs, 4 is quiet and 6 starts the count again.
        const size_t baseline = RunCount(scan.image, ShiftedEdge(q, edge, -step).edges[edge]);
        int quiet = 0;
        bool ended = false;
        for (int k = 1; k <= 6 && !ended; ++k) {
            const size_t runs = RunCount(scan.image, ShiftedEdge(q, edge, k * step).edges[edge]);
            quiet = static_cast<float>(runs) < 0.1f * static_cast<float>(baseline) ? quiet + 1 : 0;
            if (quiet >= 4) ended = true;
        }
        if (ended) continue;
        // Two candidates: the band beyond this edge (the edge goes out first), and the one with
        // the opposite edge pulled past this one first, which turns the quadrilateral inside out
        // so that it lies back over the row already found. A thin row takes the first alone.
        // Over a row of DataBar finders the band beyond goes first and the other serves only
        // when it finds no row there: the pair's other finder lies in the next row. Elsewhere
        // the second alone: the finders it finds again over their own rows mark them stacked,
        // which the later stages read (a heavily blurred Limited symbol and an Expanded Stacked
        // symbol seen from below read only so).
        auto candidate = [&](bool beyond, VL_Quad& cand) {
            // The farthest reach is tried first and shortened step by step until the band is
            // convex and inside the image, so a row near the image border is still searched as far
            // as it can be.
            for (int reach = largeReach; reach >= smallReach; reach -= step) {
                cand = beyond ? ShiftedEdge(ShiftedEdge(q, edge, reach), opposite, -nearMargin)
                              : ShiftedEdge(ShiftedEdge(q, opposite, -nearMargin), edge, reach);
                if (cand.IsConvex() && CornersInside(cand, scan.image)) {
                    // searchSlices counts its slices from edge 0, so on this side the quad is
                    // turned by two to start at the same end, relative to the row, as on the
                    // other.
                    if (side == 1) cand = VL_Quad(cand, 2);
                    return true;
                }
            }
            return false;
        };
        // Cuts the band into slices and takes the first whose finders form a row together with the
        // records already held. The line and linearity tests come first to spare slices without
        // bars the finder search.
        auto searchSlices = [&](const VL_Quad& cand) {
            const int width = thin ? std::max(2, std::min(static_cast<int>(10.0f * t), p))
                                   : t > 0.1f ? static_cast<int>(10.0f * t) : 20;
            if (width <= 0) return false;
            // The extra fifth of a width lets a nearly whole last slice count: with width 30, a
            // band 85 high gives 3 slices and one 80 high gives 2.
            const int slices = static_cast<int>(
                (static_cast<float>(static_cast<int>(MeanLength(cand, 1, 3))) + 0.2f * width) / width);
            for (int s = 0; s < slices; ++s) {
                const VL_Quad from = ShiftedEdge(cand, 0, -s * width);
                VL_LineSegmentEnhanced second = cand.edges[2];
                // An inner slice ends where the next begins, with that edge reversed so the four
                // corners still run round the slice. The last one ends on the band's own edge 2
                // and takes up any remainder.
                if (s + 1 < slices) second = ShiftedEdge(cand, 0, -(s + 1) * width).edges[0], second.Reverse();
                const VLPoint_<int> corners[4] = {from.edges[0].start, from.edges[0].end, second.start, second.end};
                const VL_Quad slice(corners);
                OneDFeatureRecord evidence;
                const uint8_t sideGood[4] = {0, 0, 0, 0};
                InitFeatureRecord(evidence, scan.image, slice, imageParameters, onedFlag_, sideGood);
                ProbeFiveLines(evidence);
                if (evidence.badLineCount > 3) continue;
                int few = 0;
                for (const VL_BinaryImageProbeLine& l : evidence.probeLines) few += l.runs.size() <= 4;
                if (few > 2) continue;
                AnalyseLinearFeatures(evidence, true);
                if (!evidence.isOned) continue;
                std::vector<FinderRecord> found;
                FindFinderRecordsInArea(scan, from.edges[0], second, found);
                if (found.empty()) continue;
                // The grouping is tried on a copy and without a row output, so a slice that does
                // not fit leaves both records and rows_ as they were.
                std::vector<FinderRecord> all = records;
                all.insert(all.end(), found.begin(), found.end());
                int ignoredScore = 0;
                bool ignoredStacked = false;
                if (!GroupFinderRecordsIntoRows(all, ignoredScore, ignoredStacked, nullptr)) continue;
                records.insert(records.end(), found.begin(), found.end());
                // A known stacked area is scanned with a quad built two turns on, which swaps the
                // two sides, so the choice between A and B swaps with it.
                const bool isA = (side == 0) != stackedKnown;
                (isA ? recordA_ : recordB_) = found.front();
                (isA ? hasRecordA_ : hasRecordB_) = true;
                return true;
            }
            return false;
        };
        VL_Quad cand;
        const bool beyondFirst = thin || (!records.empty() && records.front().table == 0);
        if (beyondFirst && candidate(true, cand) && searchSlices(cand)) {
            any = true;
            continue;
        }
        if (!thin && candidate(false, cand) && searchSlices(cand)) any = true;
    }
    if (!any) return false;
    // Written only on success, so a fruitless search keeps a row height and stacked evidence
    // gathered earlier.
    rowHeight_ = p;
    stackedFound_ = true;
    return true;
}

// Lays a finder sequence out in rows of f, with -1 between rows: 0 1 2 3 4 with f 2 becomes 0 1 -1
// 2 3 -1 4 and a last row of 1. It reads up to 11 entries or the first negative one. rowCount is
// only incremented, so the caller must start it at 1.
void SplitSequenceIntoRows(const std::vector<int>& sequence, int f, int& lastRowLength, int& rowCount,
                           std::vector<int>& out) {
    out.clear();
    int inRow = 0;
    for (size_t i = 0; i < sequence.size() && i < 11 && sequence[i] >= 0; ++i) {
        if (f > 0 && inRow == f) {
            out.push_back(-1);
            ++rowCount;
            inRow = 0;
        }
        out.push_back(sequence[i]);
        ++inRow;
    }
    lastRowLength = inRow;
}

// Finds the layout row holding the found row's first pattern and requires the other patterns in
// that same row, looking forward and then back. sequenceRow is the number of separators passed on
// the way.
bool LocateRowInSequence(const std::vector<FinderRecord>& row, const std::vector<int>& split, int& span,
                         int& sequenceRow) {
    if (row.empty()) return false;
    const int n = static_cast<int>(split.size());
    int first = -1;
    sequenceRow = 0;
    for (int i = 0; i < n; ++i) {
        if (split[static_cast<size_t>(i)] == row.front().pattern) {
            first = i;
            break;
        }
        if (split[static_cast<size_t>(i)] == -1) ++sequenceRow;
    }
    if (first < 0) return false;
    std::vector<int> positions{first};
    for (size_t r = 1; r < row.size(); ++r) {
        int at = -1;
        for (int i = first; i < n && split[static_cast<size_t>(i)] != -1; ++i)
            if (split[static_cast<size_t>(i)] == row[r].pattern) {
                at = i;
                break;
            }
        for (int i = first; at < 0 && i >= 0 && split[static_cast<size_t>(i)] != -1; --i)
            if (split[static_cast<size_t>(i)] == row[r].pattern) at = i;
        if (at < 0) return false;
        positions.push_back(at);
    }
    // Only a position at a row's left end sets b and only one at its right end sets c, so span
    // equals the row length just when both ends were found. In 0 1 -1 2 3, finding 2 and 3 gives 4
    // - 3 + 1 = 2, while 2 alone gives -1 - 3 + 1 = -3 and matches no length.
    int b = 99, c = -1;
    for (int pos : positions) {
        if (pos == 0 || split[static_cast<size_t>(pos - 1)] == -1) b = std::min(b, pos);
        if (pos == n - 1 || split[static_cast<size_t>(pos + 1)] == -1) c = std::max(c, pos);
    }
    span = c - b + 1;
    return true;
}

// Writes the result into target and returns true only when DataBar was found. A confirmed verdict
// also stores the rows and sequence flags, while a possible one only narrows the group and marks
// the family.
bool DataBarClassifier::ApplyToCodeArea(QTX_CodeArea& target) {
    // An area the search never looked at keeps its family for the decode stage to try. Beside a
    // DataMatrix, QR or Micro QR verdict and nothing linear, though, no stage decodes the mixed
    // group: the area goes on as that family alone, which the check after bounding still tests by
    // its clock track or finder sizes.
    if (!examined_) {
        int32_t& group = target.formatContainer.locatedFormatGroup;
        const int32_t others = group & ~LFG_GS1_DATABAR;
        if ((group & LFG_GS1_DATABAR) && others && !(others & ~(LFG_DATAMATRIX | LFG_QR | LFG_MICRO_QR)))
            group = others;
        return false;
    }
    // Finding no finder pattern rules nothing out: a blurred, small or partly covered symbol
    // shows none, and taking the family away changes how the area's sides are found and which
    // decoders see it, which loses linear, Pharmacode, DataBar and Micro PDF417 reads alike.
    // The area stays as the other classifiers left it.
    if (!dataBar_) return false;
    OnedInfoRecord& info = target.onedInfo;
    int32_t& group = target.formatContainer.locatedFormatGroup;
    // A classifier built later on this area reads this mark and no longer treats its run as a
    // first classification or a recheck.
    info.dataBarClassified = 1;
    info.dataBarScore = score_;
    info.rowCount = 0;
    auto stackedAndHeight = [&]() {
        // Stacked evidence already in the area stays, together with the row height that belongs to
        // it.
        if (!info.stackedFound) {
            info.stackedFound = stackedFound_ ? 1 : 0;
            info.rowHeight = rowHeight_;
        }
    };
    if (verdict_ == 2) {
        info.dataBarConfirmed = 1;
        stackedAndHeight();
        // The 1D bit and a located module size stay: the decode stage reads confirmed DataBar
        // through the 1D routes too, and the composite search sizes its window by the area's module.
        info.stacked = stacked_ ? 1 : 0;
        info.foundOnRetry = foundOnRetry_ ? 1 : 0;
        info.hasRecordA = hasRecordA_ ? 1 : 0;
        info.hasRecordB = hasRecordB_ ? 1 : 0;
        if (hasRecordA_) info.recordA = CellOf(recordA_);
        if (hasRecordB_) info.recordB = CellOf(recordB_);
        group &= ~0x4DE;
        // An area located without a module size takes the finders': the stacked rows of a
        // small symbol are sampled by it.
        if (target.moduleSize <= 0.0f) target.moduleSize = GetModuleSize();
        if (!rows_.rows.empty()) {
            const FinderRecordRow& firstRow = rows_.rows.front();
            if (!firstRow.records.empty() && firstRow.records.front().table == 1) {
                std::vector<int> ids;
                int L = 0;
                // L is the longest row found. No layout can have shorter rows than that, so the
                // trial lengths below start from it.
                for (const FinderRecordRow& row : rows_.rows) {
                    L = std::max(L, static_cast<int>(row.records.size()));
                    for (const FinderRecord& r : row.records) ids.push_back(r.pattern);
                }
                int kept = 0, fullCount = 0, completeCount = 0;
                for (int finders = 2; finders <= 11 && info.stackedFound; ++finders) {
                    const std::vector<int>& seq = ExpandedFinderSequence(finders);
                    int dist = 0;
                    if (!MatchFinderSequence(ids, seq, dist)) continue;
                    for (int f = L; f <= 9; ++f) {
                        if (f <= 0) continue;
                        int lastLen = 0, rowCount = 1;
                        std::vector<int> split;
                        SplitSequenceIntoRows(seq, f, lastLen, rowCount, split);
                        bool drop = false, complete = false, full = false;
                        std::vector<int> rowIdAt(static_cast<size_t>(rowCount), -1);
                        for (const FinderRecordRow& row : rows_.rows) {
                            std::vector<FinderRecord> rec = row.records;
                            // Sorts a copy, leaving rows_ alone, so that the record with the
                            // highest start sample becomes the one LocateRowInSequence anchors on.
                            std::stable_sort(rec.begin(), rec.end(), [](const FinderRecord& a, const FinderRecord& b) {
                                return a.startSample > b.startSample;
                            });
                            int span = 0, seqRow = 0;
                            if (!LocateRowInSequence(rec, split, span, seqRow) || seqRow >= rowCount) {
                                drop = true;
                                break;
                            }
                            // Two found rows with different ids cannot share one row of the
                            // layout; a second id in the same place rules the layout out.
                            int& seen = rowIdAt[static_cast<size_t>(seqRow)];
                            if (row.rowId >= 0 && seen >= 0 && seen != row.rowId) {
                                drop = true;
                                break;
                            }
                            if (row.rowId >= 0) seen = row.rowId;
                            const bool last = seqRow == rowCount - 1;
                            // A last row counts as complete at its own, possibly shorter, length
                            // but as full only when it is as long as the others. Five finders in
                            // rows of 2 end in a row of 1, which can be complete but not full.
                            if ((last && span == lastLen) || (!last && span == f)) complete = true;
                            if ((!last && span == f) || (last && span == lastLen && lastLen == f)) full = true;
                        }
                        if (drop) continue;
                        ++kept;
                        fullCount += full;
                        completeCount += complete;
                    }
                }
                // A flag is set only if all layouts that fit the finds agree on it; a single
                // dissenting layout leaves it clear.
                if (kept > 0 && fullCount == kept) info.sequenceFlags |= 1;
                if (kept > 0 && completeCount == kept) info.sequenceFlags |= 2;
            }
            // Two rows with one strong table 0 finder each, and stacked evidence, get both flags
            // without any sequence to match.
            if (rows_.rows.size() == 2 && rows_.rows[0].records.size() == 1 && rows_.rows[1].records.size() == 1 &&
                rows_.rows[0].records[0].table == 0 && rows_.rows[1].records[0].table == 0 &&
                rows_.rows[0].records[0].score >= 76 && rows_.rows[1].records[0].score >= 76 && info.stackedFound)
                info.sequenceFlags |= 3;
            CopyFinderRowsToTable(rows_, info);
        }
    } else {
        info.dataBarConfirmed = 0;
        stackedAndHeight();
        // Without the 1D bit the finders' module size replaces even a located one, unlike the
        // confirmed case, which only fills a missing size. The test has to come before the group
        // is changed.
        if (!(group & LFG_ONED)) target.moduleSize = GetModuleSize();
        group &= ~(0x4 | 0x8 | 0x10 | 0x20 | 0x40);
        // Set after the mask, so the DataBar bit stands whichever bits the mask cleared.
        group |= LFG_GS1_DATABAR;
    }
    // The fraction is cut off, not rounded: 77.9 is stored as 77.
    target.formatContainer.formatConfidence[5] = static_cast<uint8_t>(static_cast<int>(score_));
    return true;
}

}  // namespace qtx
}  // namespace velorin
