/*
 * Decodes an Expanded symbol whose finders and characters are stacked in several printed rows.
 * FinishCode drives it: it samples scan rows and sorts them by image position, and SetSampledRows
 * reduces them to signatures of their outer finders. GroupRowsIntoSegments gathers like signatures
 * into one segment per printed row, ResolveSegmentLayout works out finders per row and reading
 * directions, and DecodeSegmentRow reads the units that are voted on and joined into unitSequence.
 * These steps share sampledRows, rowSignatures, segments and lastFinder, so they must run in that
 * order; RenderModuleRow relies on the resolved layout too.
 */
#include "databar/DataBarExpandedStacked.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "databar/DataBarFragmentDecoders.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Finder identifiers: 2k for pattern k read from a space, 2k + 1 from a bar (A1 = 0 ... F2 = 11).
const std::vector<int> kSuccessors[12] = {
    {1, 3, 5, 9},  // A1
    {2},           // A2
    {3, 7},        // B1
    {2, 4},        // B2
    {5, 7},        // C1
    {2, 6},        // C2
    {7, 9, 11},    // D1
    {4, 6, 8},     // D2
    {11},          // E1
    {2, 8, 10},    // E2
    {11},          // F1
    {10},          // F2
};

// Rounds down for negative values too, where plain division rounds toward zero: 5 gives 2, and -1
// gives -1 rather than 0. JoinsGroup can pass a module reference of -1.
int FloorHalf(int t) {
    return t >= 0 ? t / 2 : -((-t + 1) / 2);
}

// Reversing the order is not enough: the end points of a run swap as well, so that firstX stays
// the point where the run begins in reading direction. Colours stay with their runs.
std::vector<ProbeLineRun> Reversed(const std::vector<ProbeLineRun>& runs) {
    std::vector<ProbeLineRun> out(runs.rbegin(), runs.rend());
    for (ProbeLineRun& r : out) {
        std::swap(r.firstX, r.lastX);
        std::swap(r.firstY, r.lastY);
    }
    return out;
}

}  // namespace

QTXDataBarExpandedStackedDecoder::QTXDataBarExpandedStackedDecoder(VLContourImgBase* context,
                                                                   CImageParameters* parameters)
    : QTXDatabarExpandedDecoder(context, parameters) {
    spanStart = 1000;
    spanEnd = 9000;
}

QTXDataBarExpandedStackedDecoder::QTXDataBarExpandedStackedDecoder(VLContourImgBase* context, QTX_CodeArea* area,
                                                                   CImageParameters* parameters)
    : QTXDatabarExpandedDecoder(context, area, parameters) {
    spanStart = 1000;
    spanEnd = 9000;
}

// A previous finder outside 0 to 11, such as the -1 that lastFinder holds before a segment is
// accepted, has no successor.
bool QTXDataBarExpandedStackedDecoder::IsValidFinderSequence(int previous, int next) const {
    if (previous < 0 || previous > 11) return false;
    const std::vector<int>& s = kSuccessors[previous];
    return std::find(s.begin(), s.end(), next) != s.end();
}

// The last finder fixes the finder count except for 7, 10 and 11, which each end two lengths;
// there the span decides. It counts bar and space elements summed over the printed rows, about 21
// per finder (8 + 5 + 8). Two rows of two finders give 2 * 41 = 82, so finder 7 means 4; four such
// rows give 164 and mean 8. Finders that end no symbol give 0, which ResolveSegmentLayout rejects.
int QTXDataBarExpandedStackedDecoder::FinderCountOfLastFinder(int last, int span) {
    switch (last) {
        case 1:
            return 2;  // A2
        case 2:
            return 3;  // B1
        case 4:
            return 5;  // C1
        case 7:
            return span < 100 ? 4 : 8;  // D2
        case 8:
            return 9;  // E1
        case 10:
            return span < 153 ? 7 : 11;  // F1
        case 11:
            return span < 130 ? 6 : 10;  // F2
        default:
            return 0;
    }
}

// One matching end is enough, so a finder misread at the other end does not split a group. An end
// matches on finder, colour and a module width strictly between half and twice the reference: for
// t = 5 that is 3 to 9. The finder distance must fit as well, 160 to 250 for o = 200, unless
// either distance is unknown.
bool QTXDataBarExpandedStackedDecoder::JoinsGroup(const RowSignature& row, const RowSignature& group, int t, int u,
                                                  int o) {
    const bool distance = o > 0 && row.distance > 0 ? (row.distance >= 0.8 * o && row.distance <= 1.25 * o) : true;
    const bool left = row.left == group.left && FloorHalf(t) < row.leftModule && row.leftModule < 2 * t &&
                      row.leftColour == group.leftColour;
    if (left) return distance;
    const bool right = row.right == group.right && FloorHalf(u) < row.rightModule && row.rightModule < 2 * u &&
                       row.rightColour == group.rightColour;
    return distance && right;
}

void QTXDataBarExpandedStackedDecoder::SetSampledRows(const std::vector<std::vector<ProbeLineRun>>& sampled) {
    sampledRows = sampled;
    // Signatures stay index for index with the sampled rows; a row skipped below keeps its default
    // one.
    rowSignatures.assign(sampled.size(), RowSignature());
    if (!fragmentDecoder) return;
    const auto* decoder = static_cast<const QTXDatabarFragmentDecoder*>(fragmentDecoder);
    for (size_t i = 0; i < sampled.size(); ++i) {
        const int n = static_cast<int>(sampled[i].size());
        if (n < 5 || n >= 216) continue;
        // The finders of a backward printed row read as patterns only from its other end.
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<ProbeLineRun> runs = pass == 0 ? sampled[i] : Reversed(sampled[i]);
            databar::MatchContext mc(kDataBarExpanded);
            mc.ctx.decoder = this;
            mc.ctx.runs = &runs;
            std::vector<int> left, right, unused;
            if (!decoder->DecodeFragment(&mc.ctx, 0, n - 1, left, unused, true, false) ||
                !decoder->DecodeFragment(&mc.ctx, 0, n - 1, right, unused, false, false))
                continue;
            const OnedUnit& S = Unit(left.back());
            const OnedUnit& T = Unit(right.back());
            RowSignature& s = rowSignatures[i];
            s.left = S.candidates[0].finderValue;
            s.right = T.candidates[0].finderValue;
            s.leftColour = runs[static_cast<size_t>(S.firstRun)].colour;
            s.rightColour = runs[static_cast<size_t>(T.firstRun)].colour;
            s.leftModule = S.candidates[0].moduleWidth;
            s.rightModule = T.candidates[0].moduleWidth;
            // The distance runs between the starts of the two finders. It is absolute because x
            // can fall along a reversed row, and -1 marks it unknown, which JoinsGroup lets pass.
            const int a = runs[static_cast<size_t>(S.firstRun)].firstX,
                      b = runs[static_cast<size_t>(T.firstRun)].firstX;
            s.distance = a > 0 && b > 0 ? std::abs(b - a) : -1;
            // With the outer characters beside the two finders.
            s.first = std::max(0, S.firstRun - 8);
            // Both indexes refer to the runs of this pass, so after a backward read they count
            // from the other end. Their difference is what ResolveSegmentLayout sums into the
            // span.
            s.last = std::min(n - 1, T.lastRun + 8);
            s.backwardRead = pass == 1;
            break;
        }
    }
}

// Consecutive rows with like signatures first become candidate groups; then groups whose finders
// can follow one another become segments. When too few groups remain, segments stays empty and
// ResolveSegmentLayout fails.
void QTXDataBarExpandedStackedDecoder::GroupRowsIntoSegments(bool reversed) {
    segments.clear();
    segmentSignatures.clear();
    const size_t n = sampledRows.size();
    std::vector<bool> dropped(n, false);
    if (n >= 51) {
        for (size_t i = 0; i < 5; ++i) dropped[i] = true;
        for (size_t i = n - 5; i + 1 < n; ++i) dropped[i] = true;
    }
    std::vector<RowSignature> signatures;
    std::vector<std::vector<size_t>> candidates;
    std::vector<size_t> current;
    // t, u and o are the left and right module widths and the finder distance that a row is
    // compared with. While t and u are -1 the module ranges in JoinsGroup are empty, so the second
    // usable row opens a new group and the first row's group of one is dropped.
    int t = -1, u = -1, o = -1, mismatch = 0;
    bool first = true;
    for (size_t i = 0; i < n; ++i) {
        const RowSignature& s = rowSignatures[i];
        if (dropped[i] || s.left < 0 || s.right < 0) continue;
        if (first) {
            signatures.push_back(s);
            current = {i};
            first = false;
            continue;
        }
        RowSignature& g = signatures.back();
        if (JoinsGroup(s, g, t, u, o)) {
            current.push_back(i);
            for (int side = 0; side < 2; ++side) {
                int& gi = side == 0 ? g.left : g.right;
                const int ri = side == 0 ? s.left : s.right;
                if (gi == -1) {
                    gi = ri;
                } else if (gi != ri) {
                    // Only one end can differ here, since the other let the row join. The count is
                    // shared by both ends and agreeing rows do not reset it: three differing
                    // readings are tolerated, and the fourth replaces the group's value.
                    if (mismatch == 3) {
                        gi = ri;
                        mismatch = 0;
                    } else {
                        ++mismatch;
                    }
                }
            }
            continue;
        }
        signatures.push_back(s);
        // A group of a single row is taken for noise. Its signature is second from the end by now,
        // because the new group's was pushed just before.
        if (current.size() < 2)
            signatures.erase(signatures.end() - 2);
        else
            candidates.push_back(current);
        current = {i};
        mismatch = 0;
        t = s.leftModule;
        u = s.rightModule;
        if (s.distance > 0) o = s.distance;
    }
    if (!first) {
        if (current.size() >= 2) candidates.push_back(current);
        if (current.size() < 3) signatures.pop_back();
    }
    distanceReference = o;
    if (signatures.size() <= 1) return;
    if (reversed) {
        std::reverse(signatures.begin(), signatures.end());
        std::reverse(candidates.begin(), candidates.end());
    }
    // A symbol starts with finder 0, so the first group is taken to start with it whatever was
    // read there. Otherwise one misread finder could leave no group able to open the segments.
    signatures.front().left = 0;
    const size_t m = std::min(signatures.size(), candidates.size());
    // A start that yields exactly one segment is tried again from the next group; two or more
    // segments end the search, and so does none.
    for (size_t start = 0; start < m; ++start) {
        segments.clear();
        segmentSignatures.clear();
        lastFinder = -1;
        for (size_t g = start; g < m; ++g) {
            const RowSignature& s = signatures[g];
            // h becomes the last later group with the same signature, 0 if there is none. Groups
            // between the two are treated as misreadings within one printed row: the rows of both
            // form one segment and the walk goes on after h.
            size_t h = 0;
            for (size_t k = g + 1; k < m; ++k)
                if (signatures[k] == s) h = k;
            bool accepted = false;
            if (h > 0) {
                const bool ok =
                    segments.empty() ? s.left == 0 : IsValidFinderSequence(segmentSignatures.back().right, s.left);
                if (ok) {
                    std::vector<size_t> rows(candidates[g]);
                    rows.insert(rows.end(), candidates[h].begin(), candidates[h].end());
                    if (segments.empty()) firstRowFinders[0] = s.left, firstRowFinders[1] = s.right;
                    segments.push_back(rows);
                    segmentSignatures.push_back(s);
                    lastFinder = s.right;
                    g = h;
                    accepted = true;
                }
            }
            if (!accepted) {
                if (segments.empty()) {
                    if (s.left == 0) {
                        segments.push_back(candidates[g]);
                        segmentSignatures.push_back(s);
                        lastFinder = s.right;
                        firstRowFinders[0] = s.left, firstRowFinders[1] = s.right;
                    }
                } else if (s.left != segmentSignatures.back().left) {
                    // A group whose left finder cannot come next is tried from its right end. It
                    // then ends on its left finder, which becomes lastFinder. A group that fits
                    // neither way is passed over.
                    if (IsValidFinderSequence(lastFinder, s.left)) {
                        segments.push_back(candidates[g]);
                        segmentSignatures.push_back(s);
                        lastFinder = s.right;
                    } else if (IsValidFinderSequence(lastFinder, s.right)) {
                        segments.push_back(candidates[g]);
                        segmentSignatures.push_back(s);
                        lastFinder = s.left;
                    }
                }
            }
        }
        if (segments.size() != 1) break;
    }
    if (segments.size() < 2) return;
    // Rows between the segments that match a segment's signature join it.
    std::vector<bool> used(n, false);
    for (const auto& seg : segments)
        for (size_t r : seg) used[r] = true;
    for (size_t k = 0; k < segments.size(); ++k) {
        const size_t a = k == 0 ? 0 : segments[k - 1].back();
        const size_t b = k + 1 == segments.size() ? n - 1 : segments[k + 1].front();
        const size_t lo = std::min(a, b), hi = std::max(a, b);
        const RowSignature& ref = rowSignatures[segments[k].front()];
        for (size_t r = lo + 1; r < hi && r + 1 < n; ++r) {
            if (used[r] || dropped[r] || rowSignatures[r].left < 0) continue;
            if (JoinsGroup(rowSignatures[r], segmentSignatures[k], ref.leftModule, ref.rightModule,
                           distanceReference)) {
                segments[k].push_back(r);
                used[r] = true;
            }
        }
    }
}

// Three segments of two finders each, ending on finder 11, have a span of 3 * 41 = 123, so the
// symbol has 6 finders. If the first row ends on the second finder of that sequence, c is 2 and
// the last row holds 6 - 2 * 2 = 2.
bool QTXDataBarExpandedStackedDecoder::ResolveSegmentLayout(bool) {
    if (segments.empty()) return false;
    int span = 0;
    for (const auto& seg : segments) {
        for (auto it = seg.rbegin(); it != seg.rend(); ++it) {
            const RowSignature& sig = rowSignatures[*it];
            if (sig.left < 0) continue;
            span += sig.last - sig.first;
            break;
        }
    }
    const int finders = FinderCountOfLastFinder(lastFinder, span);
    if (finders < 2) return false;
    const std::vector<int>& sequence = ExpandedFinderSequence(finders);
    // The place of the first row's right finder in the sequence tells how many finders a full row
    // holds. The rows before the last are all taken to be full.
    int position = -1;
    for (size_t p = 0; p < sequence.size() && p <= 10; ++p)
        if (sequence[p] == firstRowFinders[1]) {
            position = static_cast<int>(p);
            break;
        }
    const int c = position + 1;
    if (c < 1) return false;
    renderFinderCount = findersPerRow = c;
    const int count = static_cast<int>(segments.size());
    findersInLastRow = finders - (count - 1) * c;
    // Here there are more segments than the finders can fill: 5 finders in rows of 2 make three
    // rows, and a fourth would be left with 5 - 3 * 2 = -1.
    if (findersInLastRow < 1) return false;
    backwardSegments.assign(segments.size(), false);
    for (int s = 0; s < count; ++s) {
        const bool last = s + 1 == count;
        // With an even number of finders per row, each second row is read backward. A last row in
        // such a place also needs an even count of its own: with 7 finders in rows of 2, segment 1
        // is backward, but segment 3 with its single finder is read forward.
        backwardSegments[static_cast<size_t>(s)] =
            (!last && s % 2 == 1 && c % 2 == 0) || (last && c % 2 == 0 && count % 2 == 0 && findersInLastRow % 2 == 0);
    }
    return true;
}

// Anchors the row on its outermost finders, then reads the characters and finders between them,
// which must fill the gap exactly. Units come out in the order left character, finder, right
// character, so the runs must already be in reading direction. The least that can succeed is one
// character and one finder, 8 + 5 = 13 elements.
bool QTXDataBarExpandedStackedDecoder::DecodeSegmentRow(const std::vector<ProbeLineRun>& runs,
                                                        std::vector<int>& sequence, int* firstOut, int* lastOut) {
    sequence.clear();
    if (!fragmentDecoder || runs.size() < 13) return false;
    const auto* decoder = static_cast<const QTXDatabarFragmentDecoder*>(fragmentDecoder);
    databar::MatchContext mc(kDataBarExpanded);
    mc.ctx.decoder = this;
    mc.ctx.runs = &runs;
    const int n = static_cast<int>(runs.size());
    std::vector<int> left, right, unused;
    const bool l = decoder->DecodeFragment(&mc.ctx, 0, n - 1, left, unused, true, false);
    const bool r = decoder->DecodeFragment(&mc.ctx, 0, n - 1, right, unused, false, false);
    if (!l && !r) return false;
    // A finder found from one end only serves as both ends, and the row is read as holding a
    // single finder.
    if (!l) left = right;
    if (!r) right = left;
    const OnedUnitSpan S(Unit(left.back())), T(Unit(right.back()));
    const bool single = S.firstRun == T.firstRun;
    if (!single && T.firstRun <= S.lastRun) return false;
    if (S.firstRun < 8) return false;
    const int check = DecodeUnitAt(mc.ctx, runs, S.firstRun - 8, kDbxLeftCharacter);
    if (check < 0) return false;
    sequence.push_back(check);
    sequence.push_back(left.back());
    if (!single) {
        // phase is the position expected next: 1 right character, 2 left character, 0 finder. With
        // S at elements 8 to 12, the characters take 13 to 20 and 21 to 28, and f = 29 must be
        // T.firstRun with phase back at 0. Otherwise the elements do not line up and the row is
        // rejected.
        int f = S.lastRun + 1, phase = 1;
        while (f < T.firstRun) {
            const int id = DecodeUnitAt(mc.ctx, runs, f, phase);
            if (id < 0) return false;
            sequence.push_back(id);
            f += phase == 0 ? 5 : 8;
            phase = (phase + 1) % 3;
        }
        if (f != T.firstRun || phase != 0) return false;
        sequence.push_back(right.back());
    }
    int last = T.lastRun;
    // The right character of the row's last pair; a row that ends the symbol may have none.
    if (T.lastRun + 8 <= n - 1) {
        const int id = DecodeUnitAt(mc.ctx, runs, T.lastRun + 1, kDbxRightCharacter);
        // A right character that fails shortens the reading instead of rejecting the row; the vote
        // in FinishCode settles the length.
        if (id >= 0) {
            sequence.push_back(id);
            last = T.lastRun + 8;
        }
    }
    if (firstOut) *firstOut = S.firstRun - 8;
    if (lastOut) *lastOut = last;
    return true;
}

// One scan row cannot complete a stacked symbol, so for that format the row's units go to
// unitSequence, left empty if the reading fails, and false is returned either way. FinishCode
// builds the result.
bool QTXDataBarExpandedStackedDecoder::DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                                                    const std::vector<SubpixelEdge>& edges, bool reversed,
                                                    int rowNumber, int64_t format, int32_t format2,
                                                    OnedRegionRecord* region, bool rowFlag, int bound) {
    if (format != kDataBarExpandedStacked)
        return QTXDatabarExpandedDecoder::DecodeRegion(result, runs, edges, reversed, rowNumber, format, format2,
                                                       region, rowFlag, bound);
    formatBits = format;
    unitSequence.clear();
    std::vector<int> sequence;
    if (DecodeSegmentRow(databar::RunsWithWidths(runs), sequence, nullptr, nullptr)) unitSequence = sequence;
    return false;
}

VLRef<zxing::Result> QTXDataBarExpandedStackedDecoder::FinishCode(bool reversed, bool keepRowEnds) {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || !fragmentDecoder) return VLRef<zxing::Result>();
    codeSpan = image->Cols();
    PlanScanRowOrder();
    SampleAndCombineRows(reversed, keepRowEnds);
    databar::SampleRemainingRows(*this, reversed);
    // Rows in image order: the layout steps walk them top to bottom.
    std::vector<VLRef<QTXOnedRowDecoder>> ordered(rows);
    std::stable_sort(ordered.begin(), ordered.end(), RowIndexLess);
    std::vector<std::vector<ProbeLineRun>> sampled;
    for (const auto& row : ordered) sampled.push_back(databar::RunsWithSampleWidths(row->runs));
    SetSampledRows(sampled);
    GroupRowsIntoSegments(reversed);
    if (!ResolveSegmentLayout(reversed)) return VLRef<zxing::Result>();
    std::vector<int> joined;
    std::vector<std::array<int, 4>> ends;
    for (size_t s = 0; s < segments.size(); ++s) {
        if (IsStopRequested() || (decodeContext && VLContourImgBase::IsNeedExiting(decodeContext)))
            return VLRef<zxing::Result>();
        const bool lastSegment = s + 1 == segments.size();
        const int finders = lastSegment ? findersInLastRow : findersPerRow;
        // Per printed row and place the value most of its rows agree on: noise spoils a character
        // of one row or drops its last one, rarely the same on the next row, so whole readings
        // alike may be too few while each place still has a clear majority.
        struct RowReading {
            std::vector<int> ids;
            std::array<int, 4> ends;
        };
        std::vector<RowReading> read;
        for (size_t r : segments[s]) {
            const RowSignature& sig = rowSignatures[r];
            // The same finder at both ends is taken to mean that only one was found although this
            // printed row holds more; such a row would vote with a truncated reading.
            if (segments.size() >= 2 && finders > 1 && sig.left == sig.right) continue;
            const std::vector<ProbeLineRun> runs = backwardSegments[s] ? Reversed(sampledRows[r]) : sampledRows[r];
            RowReading reading;
            int first = 0, last = 0;
            if (!DecodeSegmentRow(runs, reading.ids, &first, &last)) continue;
            databar::RunSpanPoints(runs, first, last, reading.ends.data());
            // A row read backward starts at the symbol's far end: its ends go the same way as
            // the other rows', or the rows' mean start and end meet in the middle.
            if (backwardSegments[s])
                std::swap(reading.ends[0], reading.ends[2]), std::swap(reading.ends[1], reading.ends[3]);
            read.push_back(reading);
        }
        std::vector<int> best;
        // The places run on until no reading reaches p, or at least as many end right there as go
        // on. With lengths 6, 6, 5, 5, 5, place 5 has two readings against three that stop, so
        // best keeps five units. Readings that ended earlier no longer count.
        for (size_t p = 0;; ++p) {
            std::map<int, std::pair<int, int>> byValue;  // value -> votes, first unit id
            int reach = 0, stop = 0;
            for (const RowReading& reading : read) {
                if (reading.ids.size() <= p) {
                    if (reading.ids.size() == p) ++stop;
                    continue;
                }
                ++reach;
                const int id = reading.ids[p];
                // emplace leaves an existing entry alone, so the first unit id seen stands for its
                // value while the votes rise.
                ++byValue.emplace(Unit(id).candidates[0].value, std::make_pair(0, id)).first->second.first;
            }
            // The row's length by the same majority: a place most rows end before is not there.
            if (reach == 0 || reach <= stop) break;
            int votes = 0, second = 0, id = -1;
            for (const auto& entry : byValue) {
                if (entry.second.first > votes) second = votes, votes = entry.second.first, id = entry.second.second;
                else second = std::max(second, entry.second.first);
            }
            // A tie has no winner and ends the whole decode: two values with 3 votes each leave
            // votes and second both at 3. A value without a rival passes, since second stays 0.
            if (votes == second) return VLRef<zxing::Result>();
            best.push_back(id);
        }
        if (best.empty()) return VLRef<zxing::Result>();
        // The rows that agree with it locate it.
        const size_t before = ends.size();
        for (const RowReading& reading : read) {
            // A shorter reading agrees if it matches as far as it goes; one longer than best does
            // not.
            bool same = reading.ids.size() <= best.size();
            for (size_t p = 0; same && p < reading.ids.size(); ++p)
                same = Unit(reading.ids[p]).candidates[0].value == Unit(best[p]).candidates[0].value;
            if (same) ends.push_back(reading.ends);
        }
        // The winners of separate places can come from different rows. If no reading agrees with
        // all of them, nothing locates this printed row and the decode fails.
        if (ends.size() == before) return VLRef<zxing::Result>();
        joined.insert(joined.end(), best.begin(), best.end());
    }
    unitSequence = joined;
    // Validation has to come first: it indexes the finders of the joined sequence and puts a
    // pseudo finder where one is missing, before the units are checked for completeness.
    if (!ValidateUnitSequence() || !IsSequenceComplete()) return VLRef<zxing::Result>();
    std::string text, byteText;
    std::vector<int> moduleCounts;
    int confidence = 100;
    bool composite = false;
    if (!DecodeTextFromCandidates(text, byteText, moduleCounts, std::vector<SubpixelEdge>(), reversed, &confidence,
                                  &composite, false, std::vector<ProbeLineRun>()))
        return VLRef<zxing::Result>();
    int corners[4][2];
    databar::CornersFromRowEnds(ends, codeArea, reversed, corners);
    const float module = codeArea && codeArea->moduleSize > 0 ? codeArea->moduleSize : 0.0f;
    return databar::BuildLocatedResult(*this, {text, moduleCounts, confidence, composite}, corners,
                                       kDataBarExpandedStacked, module, codeArea ? codeArea->imageWidth : image->Cols(),
                                       reversed, true);
}

// Draws one matrix row per segment from the element widths of the whole symbol. Without a layout
// or widths it returns a null reference.
VLRef<zxing::BitMatrix> QTXDataBarExpandedStackedDecoder::RenderModuleRow(const std::vector<int>& widths) const {
    const int c = renderFinderCount;
    if (c < 1 || segments.empty() || widths.empty()) return VLRef<zxing::BitMatrix>();
    // Each finder brings 15 modules of its own and two 17-module characters, 49 in all, in 8 + 5 +
    // 8 = 21 elements.
    const int width = 49 * c, height = static_cast<int>(segments.size());
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(width, height));
    const size_t perRow = static_cast<size_t>(21 * c);
    for (int r = 0; r < height; ++r) {
        const size_t from = static_cast<size_t>(r) * perRow;
        if (from >= widths.size()) break;
        // The last row takes all the widths that are left; modules beyond the matrix width are cut
        // off below.
        const size_t to = r + 1 == height ? widths.size() : std::min(widths.size(), from + perRow);
        const bool backward =
            static_cast<size_t>(r) < backwardSegments.size() && backwardSegments[static_cast<size_t>(r)];
        int x = 0;
        for (size_t i = 0; i < to - from; ++i) {
            // k stays the index in the whole list, so an element keeps its colour in either
            // direction: even is a space, odd a bar. With c = 1, row 1 starts at element 21, a
            // bar.
            const size_t k = backward ? to - 1 - i : from + i;
            const int w = std::max(0, widths[k]);
            for (int m = 0; m < w && x < width; ++m, ++x)
                if (k % 2 == 1) matrix->Set(static_cast<size_t>(x), static_cast<size_t>(r));
        }
    }
    return matrix;
}

}  // namespace qtx
}  // namespace velorin
