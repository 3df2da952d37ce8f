/*
 * Reads one scan row of a 1D code. The constructors take or sample bar and space runs, sampled
 * ones placed on a scale from 0 to 10000, and seed the unit list with one gap over the row.
 * DecodeRow then collects start and stop candidates, ChooseEndUnits settles on one for a side, and
 * AttachEndUnit cuts it into the gap that contains it; the middle guard and characters enter the
 * list the same way. The units themselves belong to the owning decoder and the row holds their
 * ids, so run ranges are copied out before calls that may add units.
 */
#include "oned/OnedRowDecoder.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "locate/ElementWidthScoring.h"
#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Adding or taking a half before the cast truncates rounds ties away from zero: 2.5 gives 3 and
// -2.5 gives -3.
int RoundHalfAway(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

// Characters on one side of the middle guard, or all six of UPC-E, which has no such guard. The -1
// for other formats means that a walk is not limited by halves.
int HalfCount(int64_t f) {
    if (f == kEan13 || f == kUpcA || f == kUpcE) return 6;
    if (f == kEan8) return 4;
    return -1;
}

}  // namespace

// Takes runs that already carry positions and widths, and does not rescale them. An empty list
// gives lastRun -1, so loops from firstRun to lastRun do nothing.
QTXOnedRowDecoder::QTXOnedRowDecoder(QTXOnedDecoderBase* owner, const int points[4],
                                     const std::vector<ProbeLineRun>& given)
    : rowIndex(0), decoder(owner), runs(given) {
    startPoint[0] = points[0];
    startPoint[1] = points[1];
    endPoint[0] = points[2];
    endPoint[1] = points[3];
    format = owner ? owner->formatBits : 0;
    firstRun = 0;
    lastRun = static_cast<int>(runs.size()) - 1;
    AddSeedGap();
}

// Samples the row between the segment's ends, swapped when reversed, and scales the runs by the
// row's extent in x. Without an image the row has no runs, but it still gets its end points and
// seed gap.
QTXOnedRowDecoder::QTXOnedRowDecoder(QTXOnedDecoderBase* owner, const int segment[4], bool reversed)
    : rowIndex(-1), decoder(owner) {
    format = owner ? owner->formatBits : 0;
    const int x1 = reversed ? segment[2] : segment[0], y1 = reversed ? segment[3] : segment[1];
    const int x2 = reversed ? segment[0] : segment[2], y2 = reversed ? segment[1] : segment[3];
    startPoint[0] = x1;
    startPoint[1] = y1;
    endPoint[0] = x2;
    endPoint[1] = y2;
    VLMatrix* image = owner ? owner->GetBinaryImage() : nullptr;
    if (image && !image->IsEmpty()) {
        SampleRuns(image, x1, y1, x2, y2);
        int b = std::abs(x1 - x2) + 1;
        if (!runs.empty() && owner->codeArea) {
            // The samples' own end replaces the extent when it is larger or within two modules of
            // it, so that the runs fill the scale. With an extent of 1001, samples ending at 1000
            // and modules of 2, the difference 1 is below 4 and b becomes 1000; a run of 50
            // samples is then 500 wide.
            const int endSample = runs.back().startSample + runs.back().length;
            if (b < endSample || std::abs(b - endSample) < 2 * owner->codeArea->moduleSize) b = endSample;
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            ProbeLineRun& r = runs[i];
            r.width = RoundHalfAway(static_cast<double>(r.length) * 10000.0 / b);
            // Each later start is the end of the run before it, so rounding leaves no hole or
            // overlap between neighbours.
            r.start = i == 0 ? RoundHalfAway(static_cast<double>(r.startSample) * 10000.0 / b)
                             : runs[i - 1].start + runs[i - 1].width;
        }
    }
    firstRun = 0;
    lastRun = static_cast<int>(runs.size()) - 1;
    AddSeedGap();
}

// Samples a line across the code area. A fraction of 0 lies on the side from corner 0 to corner 1,
// a fraction of 1 on the side from corner 3 to corner 2, and 0.5 halfway between them. The end
// points are moved afterwards to the outermost bars actually found.
QTXOnedRowDecoder::QTXOnedRowDecoder(QTXOnedDecoderBase* owner, const VLMatrix* image, const QTX_CodeArea* area,
                                     bool reversed, float fraction)
    : rowIndex(-1), decoder(owner) {
    format = owner ? owner->formatBits : 0;
    if (area && image && !image->IsEmpty()) {
        const VLPoint_<int>* c = area->corners;
        auto along = [fraction](const VLPoint_<int>& a, const VLPoint_<int>& b) {
            return VLPoint_<int>(RoundHalfAway(a.x + fraction * (b.x - a.x)), RoundHalfAway(a.y + fraction * (b.y - a.y)));
        };
        VL_LineSegmentEnhanced segment(along(c[0], c[3]), along(c[1], c[2]));
        if (area->angle != INT_MIN) {
            // Adding 360 after the first modulo brings a negative difference into 0 to 359: -10
            // becomes 350. INT_MIN stands for an area without an angle and leaves the segment as
            // it is.
            const int difference = ((area->angle - segment.GetDirectionAngle()) % 360 + 360) % 360;
            if (difference != 0) segment.Rotate(0, difference);
        }
        segment.Extend(2, 0.05f, true);
        const VLPoint_<int> from = reversed ? segment.end : segment.start;
        const VLPoint_<int> to = reversed ? segment.start : segment.end;
        SampleRuns(image, from.x, from.y, to.x, to.y);
        // The row begins and ends with a bar: the segment is shortened past outer spaces.
        if (!runs.empty() && runs.back().colour == 255) runs.pop_back();
        if (!runs.empty() && runs.front().colour == 255) runs.erase(runs.begin());
        if (!runs.empty()) {
            // The scale covers what is left after the outer spaces are dropped, so the first bar
            // starts at 0. With 300 samples in total the factor is 33.3: a run of 3 samples that
            // begins at sample 30 starts at 1000 and is 100 wide.
            long total = 0;
            for (const ProbeLineRun& r : runs) total += r.length;
            const int u = runs.front().startSample;
            const double scale = total > 0 ? 10000.0 / static_cast<double>(total) : 0.0;
            for (size_t i = 0; i < runs.size(); ++i) {
                ProbeLineRun& r = runs[i];
                // Removing the leading space shifted the runs, so their indices and sample offsets
                // are counted again from the first bar.
                r.runIndex = static_cast<int>(i);
                r.startSample -= u;
                r.lastSample -= u;
                r.width = RoundHalfAway(scale * r.length);
                r.start = RoundHalfAway(scale * r.startSample);
            }
            startPoint[0] = runs.front().firstX;
            startPoint[1] = runs.front().firstY;
            endPoint[0] = runs.back().lastX;
            endPoint[1] = runs.back().lastY;
        } else {
            startPoint[0] = from.x;
            startPoint[1] = from.y;
            endPoint[0] = to.x;
            endPoint[1] = to.y;
        }
    }
    firstRun = 0;
    lastRun = static_cast<int>(runs.size()) - 1;
    AddSeedGap();
}

// Fills runs from the line, through the decoder when there is one so that its kept work can
// answer, and remembers which image was sampled.
void QTXOnedRowDecoder::SampleRuns(const VLMatrix* image, int x1, int y1, int x2, int y2) {
    int reserve = 20;
    const float moduleSize = decoder && decoder->codeArea ? decoder->codeArea->moduleSize : 0.0f;
    // The first guess of the run count takes two modules to a run: 1200 columns with modules of 3
    // pixels give 200. It only sets the room reserved at first; 20 is used when the module size is
    // unknown.
    if (moduleSize > 0.1f) reserve = std::min(512, static_cast<int>(image->Cols() / moduleSize / 2));
    if (decoder)
        decoder->SampleLineRuns(image, x1, y1, x2, y2, reserve, runs);
    else
        OnedImageWork::SampleLine(image, x1, y1, x2, y2, reserve, runs);
    sampledImage = image;
}

// Restarts the unit list with one gap from firstRun to lastRun. AttachEndUnit places a unit only
// where a listed unit contains it, so without this gap nothing could be attached. Both run limits
// must be set before the call.
void QTXOnedRowDecoder::AddSeedGap() {
    if (!decoder) return;
    units.clear();
    units.reserve(32);
    units.push_back(NewGapUnit(firstRun, lastRun));
}

int QTXOnedRowDecoder::NewGapUnit(int first, int last) {
    const int id = decoder->AddOnedUnit();
    OnedUnit& u = decoder->Unit(id);
    u.firstRun = first;
    u.lastRun = last;
    u.kind = kUnitGap;
    u.rowIndex = rowIndex;
    return id;
}

// Averages measured element widths. Selector 0 takes the space value, 1 the bar value, and others
// the mean of both, or the one that was measured: space 2 and bar 3 give 2.5, while space -1 and
// bar 3 give 3. A slot from 0 to 3 reads one record; any other slot averages the records with a
// positive value. The result is -1 when nothing was measured.
float QTXOnedRowDecoder::AveragedWidth(int spaceIndex, int barIndex, int which, int slot, bool normalise) const {
    if (!decoder) return -1.0f;
    auto value = [&](const QuarterWidths& q) {
        const float s = q.values[spaceIndex], b = q.values[barIndex];
        if (which == 0) return s;
        if (which == 1) return b;
        if (s > 0 && b > 0) return (s + b) * 0.5f;
        return s > 0 ? s : b;
    };
    float result = -1.0f;
    if (slot < 0 || slot > 3) {
        float sum = 0.0f;
        int count = 0;
        for (const QuarterWidths& q : decoder->widthStats) {
            const float v = value(q);
            if (v > 0) sum += v, ++count;
        }
        if (count > 0) result = sum / count;
    } else {
        const float v = value(decoder->widthStats[slot]);
        if (v > 0) result = v;
    }
    // Pixels become row positions here, so that the width compares with the runs' widths: 2.5
    // pixels on a row 1000 pixels long become 25.
    if (result > 0 && normalise) {
        // Rows made from runs in units per module carry their own scale.
        result = decoder->runUnitsPerPixel > 0.0f ? result * decoder->runUnitsPerPixel
                                                  : result * 10000.0f / (std::abs(startPoint[0] - endPoint[0]) + 1);
    }
    return result;
}

float QTXOnedRowDecoder::GetNarrowWidth(int which, int slot, bool normalise) const {
    return AveragedWidth(kSpaceNarrow, kBarNarrow, which, slot, normalise);
}

float QTXOnedRowDecoder::GetWideWidth(int which, int slot, bool normalise) const {
    return AveragedWidth(kSpaceWide, kBarWide, which, slot, normalise);
}

// Puts a unit in the place of the part of G it covers. The caller guarantees that U lies within G.
// A character in the middle splits the gap: with a gap over runs 0 to 58, a unit on 3 to 6 leaves
// gaps 0 to 2 and 7 to 58. A start removes what stands before it and a stop what stands after it,
// so these two end up first and last in the list. Both ranges are copies because making a new gap
// may move the units.
void QTXOnedRowDecoder::InsertUnitIntoGap(std::vector<int32_t>& list, size_t pos, int unitId) {
    const OnedUnitSpan U(decoder->Unit(unitId));
    const OnedUnitSpan G(decoder->Unit(list[pos]));
    const int gapId = list[pos];
    const auto at = [&](size_t i) { return list.begin() + static_cast<long>(i); };
    const bool isStart = U.kind == kUnitStart, isStop = U.kind == kUnitStop;
    auto makeStartFirst = [&](bool withRest) {
        // G and everything before it give way, in place.
        list.erase(list.begin(), at(pos + 1));
        if (withRest) list.insert(list.begin(), NewGapUnit(U.lastRun + 1, G.lastRun));
        list.insert(list.begin(), unitId);
    };
    // The argument is the number of entries that stay: pos drops the gap as well, pos + 1 keeps it
    // after it has been shortened.
    auto appendStopAfter = [&](size_t keep) {
        list.erase(at(keep), list.end());
        list.push_back(unitId);
    };
    if (U.firstRun == G.firstRun && U.lastRun == G.lastRun) {
        if (isStop) appendStopAfter(pos);
        else if (isStart) makeStartFirst(false);
        else list[pos] = unitId;
    } else if (U.firstRun > G.firstRun && U.lastRun < G.lastRun) {
        if (isStop) {
            decoder->Unit(gapId).lastRun = U.firstRun - 1;
            appendStopAfter(pos + 1);
        } else if (isStart) {
            makeStartFirst(true);
        } else {
            // The old gap unit shrinks to the part on the left and keeps its id; only the part on
            // the right needs a new unit.
            decoder->Unit(gapId).lastRun = U.firstRun - 1;
            const int rest = NewGapUnit(U.lastRun + 1, G.lastRun);
            list.insert(at(pos + 1), {unitId, rest});
        }
    } else if (U.firstRun == G.firstRun) {
        if (isStart) {
            makeStartFirst(true);
        } else if (isStop) {
            appendStopAfter(pos);
        } else {
            list[pos] = unitId;
            list.insert(at(pos + 1), NewGapUnit(U.lastRun + 1, G.lastRun));
        }
    } else {  // U ends with G
        if (isStart) {
            // The start reaches the end of the gap, so no remainder is needed between it and the
            // units that follow.
            makeStartFirst(false);
        } else {
            decoder->Unit(gapId).lastRun = U.firstRun - 1;
            if (isStop) appendStopAfter(pos + 1);
            else list.insert(at(pos + 1), unitId);
        }
    }
}

// Enters a unit into the row's list and returns true only if it went in. It refuses a foreign
// decoder, an unknown id, a second start or stop, and a range that no listed unit contains. A
// place already taken is open only to a unit of exactly the same range.
bool QTXOnedRowDecoder::AttachEndUnit(QTXOnedDecoderBase* owner, int unitId) {
    if (!owner || owner != decoder || !owner->IsUnitId(unitId)) return false;
    const OnedUnit& U = owner->Unit(unitId);
    const int k = U.kind;
    if (k == kUnitStart && !units.empty() && owner->Unit(units.front()).kind == kUnitStart) return false;
    if (k == kUnitStop && !units.empty() && owner->Unit(units.back()).kind == kUnitStop) return false;
    size_t pos = units.size();
    for (size_t i = 0; i < units.size(); ++i) {
        const OnedUnit& g = owner->Unit(units[i]);
        if (g.firstRun <= U.firstRun && U.lastRun <= g.lastRun) {
            pos = i;
            break;
        }
    }
    if (pos == units.size()) return false;
    OnedUnit& G = owner->Unit(units[pos]);
    if (G.kind != kUnitGap) {
        if (G.firstRun != U.firstRun || G.lastRun != U.lastRun) return false;
        // An Interleaved 2 of 5 pair uses the same runs twice, one digit in the bars and one in
        // the spaces. Both units therefore have equal ranges and stand side by side, the bar unit
        // first.
        if (k == kUnitItfSpace && G.kind == kUnitItfBar) {
            if (pos + 1 < units.size() && owner->Unit(units[pos + 1]).kind == kUnitItfSpace) return false;
            units.insert(units.begin() + static_cast<long>(pos) + 1, unitId);
            return true;
        }
        if (k == kUnitItfBar && G.kind == kUnitItfSpace) {
            units.insert(units.begin() + static_cast<long>(pos), unitId);
            return true;
        }
        // The same piece read again only refreshes a nonzero score. The unit already listed stays,
        // and false tells the caller that the new one was not used.
        if (G.kind == k) {
            if (G.score != 0) G.score = U.score;
            return false;
        }
    }
    // Reached for a gap, or for a unit of another kind on the same runs, which the new unit then
    // replaces.
    InsertUnitIntoGap(units, pos, unitId);
    return true;
}

// Tells whether the space next to an end unit is too narrow to be a quiet zone although the row
// goes on far enough outside it. Rows too short to judge count as not lacking one, so a closely
// cut row does not lose its ends.
bool QTXOnedRowDecoder::LacksQuietZone(const OnedUnit& u, bool startSide) const {
    const QTXOnedDecoderBase& dec = *decoder;
    const int runCount = static_cast<int>(runs.size());
    const int outsideFrom = startSide ? 0 : u.lastRun + 1;
    const int outsideTo = startSide ? u.firstRun - 1 : runCount - 1;
    // At least two runs must lie outside the unit; this also keeps the neighbour's index below
    // within the row.
    if (u.firstRun < 0 || u.lastRun >= runCount || outsideTo - outsideFrom + 1 < 2) return false;
    const ProbeLineRun& n = startSide ? runs[u.firstRun - 1] : runs[u.lastRun + 1];
    float module = dec.MeanModuleWidth(-1);
    if (!(module > 0.0f) && dec.formatBits == kItf) {
        // No width statistics (a line read from a list of widths): the end pattern's own
        // narrow width stands in. Unjudged, an Interleaved 2 of 5 start found among the
        // data (four narrow elements) passes and the code reads without its first pairs.
        long length = 0, modules = 0;
        const OnedPattern& p = u.candidates[0];
        for (int r = u.firstRun; r <= u.lastRun; ++r) length += runs[r].length;
        for (int e = 0; e < p.elementCount && e < kMaxPatternElements; ++e) modules += p.moduleWidths[e];
        if (modules > 0) module = static_cast<float>(length) / static_cast<float>(modules);
    }
    const float Q = dec.minQuietZoneWidth * module;
    // With a required 10 modules of 2 pixels, Q is 20: a neighbouring space of 20 or more passes
    // at once. A narrower one counts against the unit only if the runs outside sum to more than
    // 20.
    if (!(Q > n.length)) return false;
    // Run lengths are counts, never negative: the sum may stop once past Q.
    long S = 0;
    for (int r = outsideFrom; r <= outsideTo && !(S > Q); ++r) S += runs[r].length;
    if (!(S > Q)) return false;
    // A narrow space at the area's edge may be the area's cut, not the code's.
    if (!dec.codeArea) return true;
    const VLPoint_<int> p = startSide ? VLPoint_<int>(n.firstX, n.firstY) : VLPoint_<int>(n.lastX, n.lastY);
    return dec.codeArea->LocatePoint(p, 1) == 4;
}

// Reduces the candidates of one side to a single unit, stores it in the side's slot and attaches
// it. Candidates away from the row's end go first, then those without a quiet zone. Without the
// filter the best score wins; with it, candidates close to the best score compete by how many
// characters can be read onward from them. The passed list is overwritten in the process.
void QTXOnedRowDecoder::ChooseEndUnits(bool startSide, std::vector<int>& candidates, bool filter, int tolerance,
                                       bool judgeQuiet, int64_t formatArg) {
    QTXOnedDecoderBase& dec = *decoder;
    const bool sideFree = startSide ? startSideFree : stopSideFree;
    const int runCount = static_cast<int>(runs.size());
    if (judgeQuiet && formatArg > 0) dec.LoadMinQuietZoneWidth(formatArg);
    // The list is the caller's scratch: it keeps the candidates at the row's end, in order.
    size_t placed = 0;
    for (const int id : candidates) {
        if (!dec.IsUnitId(id)) continue;
        const OnedUnit& u = dec.Unit(id);
        if (u.firstRun < 0 || u.lastRun >= runCount || u.firstRun > u.lastRun) continue;
        // A row whose span was set by SetRowSpan has free sides and skips this test. Otherwise the
        // outer pixel of the unit must lie within the tolerance, in x, of the row's end point.
        if (!sideFree) {
            int outer;
            if (startSide) {
                outer = runs[u.firstRun].firstX;
            } else {
                const ProbeLineRun& r = runs[u.lastRun];
                // The last pixel of the run is worked out from its first one, along the direction
                // in which the row was sampled.
                outer = endPoint[0] < startPoint[0] ? r.firstX - (r.length - 1) : r.firstX + (r.length - 1);
            }
            if (std::abs(outer - (startSide ? startPoint[0] : endPoint[0])) > tolerance) continue;
        }
        candidates[placed++] = id;
    }
    candidates.resize(placed);
    std::vector<int>& kept = candidates;
    const size_t n = kept.size();
    auto scoreOf = [&](size_t k) { return dec.Unit(kept[k]).candidates[0].score; };
    // Quiet zones are judged lazily (each judgement sums the row outside the unit):
    // by falling score until one passes, which is the best, then only for the
    // candidates whose score can still take part. -1 unjudged, 0 kept, 1 dropped.
    constexpr size_t kStackCandidates = 32;
    signed char stackStatus[kStackCandidates];
    std::vector<signed char> heapStatus;
    if (n > kStackCandidates) heapStatus.resize(n);
    signed char* const status = n > kStackCandidates ? heapStatus.data() : stackStatus;
    std::fill(status, status + n, static_cast<signed char>(judgeQuiet ? -1 : 0));
    auto judge = [&](size_t k) {
        if (status[k] < 0) status[k] = LacksQuietZone(dec.Unit(kept[k]), startSide) ? 1 : 0;
        return status[k] == 0;
    };
    // The first kept candidate of the highest score.
    size_t bestAt = n;
    // A candidate that fails is marked 1 and not picked again, so the loop ends after at most n
    // failures. The strict comparison keeps the earlier of two equal scores.
    while (true) {
        size_t pick = n;
        for (size_t k = 0; k < n; ++k) {
            if (status[k] > 0) continue;
            if (pick == n || scoreOf(k) > scoreOf(pick)) pick = k;
        }
        if (pick == n) break;
        if (judge(pick)) {
            bestAt = pick;
            break;
        }
    }
    int chosen = -1;
    if (bestAt < n) {
        const int best = kept[bestAt];
        if (!filter) {
            chosen = best;
        } else {
            const int bestScore = scoreOf(bestAt);
            // The kept candidates near the best score, in order, take the list's place.
            size_t running = 0;
            for (size_t k = 0; k < n; ++k) {
                // With a best score of 90, candidates need more than 72 to stay in the contest. On
                // the alternative image the score does not exclude them, only the quiet zone does.
                if (!dec.useAlternativeImage && !(scoreOf(k) > 0.8 * bestScore)) continue;
                if (!judge(k)) continue;
                // The write position never passes k, so the entries still to be read keep matching
                // their status marks.
                kept[running++] = kept[k];
            }
            kept.resize(running);
            if (kept.size() == 1) {
                chosen = kept[0];
            } else if (format == kCode128 && dec.formatBits == kCode128 && !dec.retryPass) {
                chosen = LongestContinuation(kept, startSide);
            } else {
                int bestCont = -1;
                for (int id : kept) {
                    const int c = ContinuationScore(id, startSide, -1, -1, false);
                    if (c > bestCont) {
                        bestCont = c;
                        chosen = id;
                        if (format == kUpcA || format == kEan13) {
                            // A middle guard found while scoring an earlier leader goes back into a gap.
                            for (size_t i = 1; i + 1 < units.size(); ++i) {
                                const int mid = units[i];
                                if (dec.Unit(mid).kind != kUnitMiddleGuard || mid == dec.middleGuardUnit) continue;
                                // Scoring a leader can attach a middle guard to this row as a side
                                // effect. The guard and its two neighbours are joined into one gap
                                // again, so that the next leader meets an undivided row.
                                const int gap = NewGapUnit(dec.Unit(units[i - 1]).firstRun, dec.Unit(units[i + 1]).lastRun);
                                units.erase(units.begin() + static_cast<long>(i) - 1, units.begin() + static_cast<long>(i) + 2);
                                units.insert(units.begin() + static_cast<long>(i) - 1, gap);
                                if (middleGuardUnit == mid) middleGuardUnit = -1;
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
    // Slot 0 belongs to the start and slot 3 to the stop. Storing -1 for a failed search also
    // matters: RedecodeSide repeats a side only while its slot holds -2.
    slotState[startSide ? 0 : 3] = chosen;
    if (chosen < 0) return;
    if (startSide) startUnit = chosen;
    else stopUnit = chosen;
    AttachEndUnit(decoder, chosen);
}

// Searches the asked sides of the row for end units and hands their ids to outEndUnits, which may
// be null; -1 stands for a side with none. The matching state is set up once and shared by both
// sides, while the context is built anew for each. Nothing happens, and outEndUnits is not
// written, on a row without runs.
void QTXOnedRowDecoder::DecodeRow(bool decodeStart, bool decodeStop, int* outEndUnits,
                                  const QTXIFragmentDecoder* fd, int64_t formatArg, int64_t decodeMode, bool filter,
                                  bool allowOneSmallMiss, const std::vector<SubpixelEdge>& edges, bool edgesReversed,
                                  int defaultNarrow) {
    if (!decoder || !fd || runs.empty()) return;
    QTXOnedDecoderBase& dec = *decoder;
    FragmentDecodeState st;
    st.format = formatArg > 0 ? formatArg : format;
    st.decodeMode = decodeMode >= 0 ? decodeMode : 0;
    // Both widths are means over bars, spaces and all slots, in row positions. Without
    // measurements they come out as -1, which the branch without a code area replaces.
    st.narrowWidth = static_cast<int>(GetNarrowWidth(2, -1, true));
    st.wideWidth = static_cast<int>(GetWideWidth(2, -1, true));
    st.moduleWidth = static_cast<int>(dec.GetModuleWidth(true, -1));
    if (!dec.useAlternativeImage) {
        st.forwardGrowth = dec.barCorrectionPx;
        st.backwardGrowth = dec.barCorrectionStopPx;
    }
    if (!edges.empty()) st.edgesReversed = edgesReversed;
    int tolerance = 0;
    // With a code area an end may lie up to one module off the row's end point. Without one the
    // tolerance stays 0, and nominal widths of 10 for narrow and 30 for wide elements apply,
    // except that the alternative image keeps widths it has measured.
    if (dec.codeArea) {
        tolerance = static_cast<int>(dec.codeArea->moduleSize);
    } else {
        st.allowOneSmallMiss = allowOneSmallMiss;
        st.normalisedWidths = !edges.empty();
        if (dec.useAlternativeImage) {
            if (st.narrowWidth <= 0) st.narrowWidth = defaultNarrow;
            if (st.wideWidth <= 0) st.wideWidth = 3 * defaultNarrow;
            st.normalisedWidths = false;
        } else {
            st.narrowWidth = 10;
            st.wideWidth = 30;
            if (!edges.empty()) st.moduleWidth = 10;
        }
    }
    // A negative bound means that there is no usable range. The search is then skipped for both
    // sides, but the results are still written at the end.
    const std::pair<int, int> s = fd->GetEndSearchRange(runs, firstRun, lastRun, true, st.format, 4);
    const std::pair<int, int> e = fd->GetEndSearchRange(runs, firstRun, lastRun, false, st.format, 4);
    int chosen[2] = {-1, -1};
    if (s.first >= 0 && s.second >= 0 && e.first >= 0 && e.second >= 0) {
        // Each side is limited to about fifty runs from its own end: a stop range ending at run
        // 120 is searched from run 70 at the earliest.
        const int startFrom = s.first, startTo = std::min(s.second, 50);
        const int stopFrom = std::max(e.second - 50, e.first), stopTo = e.second;
        const bool judgeQuiet = (st.format & kClassicMask) || st.format == kMsi || st.decodeMode == 4;
        // A start search may also deliver stop candidates here. The stop side then takes them over
        // and does not search again.
        std::vector<int> stopSide;
        // One list for both sides: the end search fills it a candidate at a time.
        std::vector<int>& candidates = dec.endCandidates;
        candidates.reserve(16);
        OnedSymbologyDescriptor empty;
        for (int side = 0; side < 2; ++side) {
            const bool startSide = side == 0;
            if (startSide ? !decodeStart : !decodeStop) continue;
            int from = startSide ? startFrom : stopFrom, to = startSide ? startTo : stopTo;
            // The retry pass looks at one window of ten runs on each side, starting at the first
            // bar or ending at the last run of the wanted colour before lastRun. A row too short
            // for ten runs leaves that side without a unit.
            if (dec.retryPass) {
                if (startSide) {
                    from = firstRun;
                    while (from <= lastRun && runs[from].colour != 0) ++from;
                    to = from + 9;
                    if (to > lastRun) continue;
                } else {
                    // The mask selects EAN/UPC, Code 128 and Code 11, for which the window ends on
                    // a space; for the others it ends on a bar.
                    const int colour = (st.format & 0x2001E2) ? 255 : 0;
                    to = lastRun - 1;
                    while (to >= firstRun && runs[to].colour != colour) --to;
                    if (to < 9) continue;
                    from = to - 9;
                }
            }
            FragmentDecodeContext ctx;
            ctx.decoder = &dec;
            ctx.runs = &runs;
            ctx.edges = &edges;
            ctx.descriptor = &empty;
            ctx.state = &st;
            dec.FillKnownEndPatterns(ctx);
            candidates.clear();
            if (startSide || stopSide.empty())
                fd->DecodeFragment(&ctx, from, to, candidates, stopSide, startSide, edgesReversed);
            if (!startSide && !stopSide.empty()) candidates = stopSide;
            // For DataBar Expanded a leading -1 in the list means no find, so the list is emptied
            // before a choice is made.
            if ((st.format == kDataBarExpanded || st.format == kDataBarExpandedStacked) && !candidates.empty() &&
                candidates[0] == -1)
                candidates.clear();
            ChooseEndUnits(startSide, candidates, filter, tolerance, judgeQuiet, formatArg);
            chosen[side] = slotState[startSide ? 0 : 3];
            // On a short row the two limited ranges can coincide, for example both covering runs 0
            // to 40. A unit found there is taken for both ends; with 0 to 60 the ranges would be 0
            // to 50 and 10 to 60, and each side keeps its own.
            const bool sameRanges = startFrom == stopFrom && startTo == stopTo &&
                                    st.format != kDataBarExpanded && st.format != kDataBarExpandedStacked;
            if (chosen[side] >= 0 && sameRanges) {
                startUnit = stopUnit = chosen[side];
                slotState[0] = slotState[3] = chosen[side];
                chosen[0] = chosen[1] = chosen[side];
            }
            // Over other ranges the stop side leaves the start as it is: a start the line
            // cannot read from ends the search.
            if (startSide && dec.lineNeedsEarlyStart && !sameRanges && st.format != kDataBarExpanded &&
                st.format != kDataBarExpandedStacked &&
                (!dec.IsUnitId(chosen[0]) || dec.Unit(chosen[0]).firstRun > static_cast<int>(runs.size()) / 4))
                break;
        }
    }
    // Runs even when the search above was skipped, since it needs only one known end, and may
    // still fill in the other entry of chosen.
    FindExpandedOtherEnd(chosen, st);
    if (outEndUnits) {
        outEndUnits[0] = chosen[0];
        outEndUnits[1] = chosen[1];
    }
}

// Repeats one step of the row's decoding: 1 the start, 2 the stop, 3 the middle guard, 4 one
// character in each gap. The first three act only while their unit is absent, and the ends also
// only while their slot still holds -2.
void QTXOnedRowDecoder::RedecodeSide(int side) {
    if (!decoder) return;
    static const std::vector<SubpixelEdge> kNoEdges;
    if (side == 1 && startUnit == -1 && slotState[0] == -2) {
        DecodeRow(true, false, nullptr, decoder->fragmentDecoder, format, 1, true, true, kNoEdges, false, 10);
    } else if (side == 2 && stopUnit == -1 && slotState[3] == -2) {
        DecodeRow(false, true, nullptr, decoder->fragmentDecoder, format, 1, true, true, kNoEdges, false, 10);
    } else if (side == 3 && middleGuardUnit == -1) {
        SearchMiddleGuard(-1, -1);
    } else if (side == 4) {
        // These formats use different patterns in their two halves. A gap is read with the
        // right-hand ones only if a middle guard is known and the gap begins after it.
        const bool twoHalves = format == kEan13 || format == kEan8 || format == kUpcA;
        const int middleLast =
            middleGuardUnit >= 0 && decoder->IsUnitId(middleGuardUnit) ? decoder->Unit(middleGuardUnit).lastRun : -1;
        // Attaching edits the list: gaps are collected first.
        std::vector<std::pair<int, int>> gaps;
        for (int id : units) {
            const OnedUnit& g = decoder->Unit(id);
            if (g.kind == kUnitGap) gaps.emplace_back(g.firstRun, g.lastRun);
        }
        for (const std::pair<int, int>& g : gaps)
            DecodeGapCharacter(g.first, g.second, twoHalves && middleLast >= 0 && g.first > middleLast);
    }
}

// Returns the leader from which most characters can be read, the earliest in the list on a tie.
// The list must not be empty.
int QTXOnedRowDecoder::LongestContinuation(const std::vector<int>& running, bool forward) {
    // A Code 128 walk reads at most one character per six runs up to the row's
    // end: leaders are scored from the longest room down and a leader whose room
    // cannot beat (or, earlier in the list, tie) the best so far is not walked.
    QTXOnedDecoderBase& dec = *decoder;
    const int count = static_cast<int>(running.size());
    std::vector<std::pair<int, int>> order;  // (room, list position)
    order.reserve(running.size());
    for (int i = 0; i < count; ++i) {
        const OnedUnit& u = dec.Unit(running[i]);
        const int room = forward ? lastRun - u.lastRun : u.firstRun - firstRun;
        // The room is an upper bound in characters: a start that ends at run 5 of a row whose last
        // run is 60 leaves 55 runs, room for 9.
        order.emplace_back(std::max(0, room) / 6, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; });
    int best = -1, bestAt = count;
    for (size_t k = 0; k < order.size(); ++k) {
        const std::pair<int, int>& o = order[k];
        // Rooms come in falling order, so once one is below the best count no later leader can win
        // either.
        if (o.first < best) break;
        if (o.first == best && o.second > bestAt) continue;
        // A walk that reaches every later leader's room (beating earlier-listed
        // ones) and beats the best so far has won: it stops there.
        int cap = best + (o.second < bestAt ? 0 : 1);
        // Suppose two leaders have room for 9 and 8 characters, in list order. The first walk is
        // stopped at 8, because the second could only tie and stands later; were the second listed
        // earlier, the walk would need 9. A cap of zero or less, as for a single leader, leaves
        // the walk unlimited.
        for (size_t j = k + 1; j < order.size(); ++j)
            cap = std::max(cap, order[j].first + (order[j].second < o.second ? 1 : 0));
        const int c = ContinuationScore(running[o.second], forward, -1, -1, false, cap);
        if (c > best || (c == best && o.second < bestAt)) {
            best = c;
            bestAt = o.second;
        }
    }
    return running[bestAt];
}

// Counts the characters that can be read one after another from a unit, towards the row's end or
// its beginning. With attach they also go into the unit list; otherwise they serve only for the
// count. For EAN-13, EAN-8 and UPC-A a complete half leads on to the middle guard and the other
// half. DataBar formats, the retry pass and a unit with no runs beyond it score 0.
int QTXOnedRowDecoder::ContinuationScore(int unitId, bool forward, int stopPosition, int listPosition, bool attach,
                                         int cap) {
    if (!decoder || !decoder->IsUnitId(unitId) || !decoder->fragmentDecoder) return 0;
    QTXOnedDecoderBase& dec = *decoder;
    if ((format & kDataBarMask) || dec.retryPass) return 0;
    const OnedUnitSpan U(dec.Unit(unitId));
    int from = forward ? U.lastRun + 1 : U.firstRun - 1;
    int to = forward ? lastRun : firstRun;
    if (forward ? from > to : from < to) return 0;
    int position = -1;
    // Candidates still under comparison are usually not in the list, and the position then stays
    // -1. Attaching needs a listed unit and gives up below without one.
    for (size_t i = 0; i < units.size(); ++i)
        if (dec.Unit(units[i]).firstRun == U.firstRun) position = static_cast<int>(i);
    if (attach) {
        if (position < 0) return 0;
        // Characters can be attached only into free room: the next entry must be a gap or absent,
        // and some gap must lie wholly within the runs to be walked.
        const int nextPos = position + (forward ? 1 : -1);
        if (nextPos >= 0 && nextPos < static_cast<int>(units.size()) && dec.Unit(units[nextPos]).kind != kUnitGap)
            return 0;
        if (listPosition >= 0) position = listPosition;
        bool gapInside = false;
        const int lo = std::min(from, to), hi = std::max(from, to);
        for (int id : units) {
            const OnedUnit& g = dec.Unit(id);
            if (g.kind == kUnitGap && g.firstRun >= lo && g.lastRun <= hi) gapInside = true;
        }
        if (!gapInside) return 0;
        // The walk is cut one run beyond the run that contains the given position, if the row has
        // such a run.
        if (stopPosition >= 0) {
            const int step = forward ? 1 : -1;
            for (int r = from; forward ? r <= to : r >= to; r += step)
                if (runs[r].start <= stopPosition && stopPosition < runs[r].start + runs[r].width) {
                    if (r + step >= 0 && r + step < static_cast<int>(runs.size())) to = r + step;
                    break;
                }
        }
    }
    const int64_t f = format;
    const bool ean3 = f == kEan13 || f == kEan8 || f == kUpcA;
    bool right = false;
    if (ean3) {
        const bool hasMiddle = middleGuardUnit >= 0 && dec.IsUnitId(middleGuardUnit);
        // Start, six characters and middle guard fill list positions 0 to 7 of an EAN-13 row, so a
        // unit at position 8 or later belongs to the right half.
        right = (hasMiddle && U.firstRun > dec.Unit(middleGuardUnit).lastRun) || U.kind == kUnitStop ||
                ((U.kind == kUnitMiddleGuard || (U.kind & 1)) && forward) || position >= 8;
    }
    int limit = cap > 0 ? cap : -1;
    const int half = HalfCount(f);
    if (half > 0) {
        limit = half;
        if (U.kind & 1) {
            const int unitPos = attach ? position : -1;
            // The limit is what remains after the unit's place in the list. For EAN-13 with
            // attach, a character at position 8 in the right half leaves 13 - 8 = 5, and one at
            // position 3 in the left half leaves 6 - 3 = 3. Row position 5000 is the middle that
            // separates the two cases.
            limit = (f != kUpcE && runs[U.lastRun].start >= 5000) ? 2 * half + 1 : half;
            limit -= unitPos;
        }
        if (limit < 1) return 0;
    }
    FragmentDecodeState st;
    FragmentDecodeContext ctx;
    PrepareCharacterDecoding(st, ctx, right);
    // The matcher gets its range in rising order and the direction as a separate argument, so a
    // backward walk needs its bounds swapped.
    const int lo = std::min(from, to), hi = std::max(from, to);
    std::vector<int>& produced = dec.continuationUnits;
    produced.clear();
    produced.reserve(static_cast<size_t>((hi - lo + 1) / 6 + 2));  // at most one character per six runs
    DecodeContinuousCharacters(dec.fragmentDecoder, &ctx, false, lo, hi, produced, forward ? 1 : -1, limit, true);
    int score = static_cast<int>(produced.size());
    // Only a half read to its full limit fixes the place of the middle guard, which must touch the
    // last character read.
    if (ean3 && score != 0 && score == limit) {
        const int middleRun = (firstRun + lastRun) / 2;
        const bool hasMiddle = middleGuardUnit >= 0;
        if (!right) {
            if ((U.firstRun < middleRun && !hasMiddle) || U.kind == kUnitStart) {
                const int L = dec.Unit(produced.back()).lastRun;
                // The window holds just the five runs of the guard. With a start on runs 0 to 2
                // and six characters of four runs each, the last one ends at run 26 and the guard
                // is sought on 27 to 31.
                SearchMiddleGuard(std::min(L + 1, lastRun), std::min(L + 5, lastRun));
            }
        } else if ((U.lastRun > middleRun && !hasMiddle) || U.kind == kUnitStop) {
            const int F = dec.Unit(produced.back()).firstRun;
            SearchMiddleGuard(std::max(F - 5, firstRun), std::max(F - 1, firstRun));
        }
        // The guard counts as soon as it is known, whether it was found just now or before; the
        // characters of the other half are then added to the same list. That half reaches from the
        // guard to the known end unit, or to the row's edge when there is none.
        if (middleGuardUnit >= 0 && dec.IsUnitId(middleGuardUnit)) {
            const OnedUnitSpan mid(dec.Unit(middleGuardUnit));
            int a, b;
            if (!right) {
                a = mid.lastRun + 1;
                b = stopUnit >= 0 ? dec.Unit(stopUnit).firstRun - 1 : lastRun;
                b = std::min(b, hi);
            } else {
                a = startUnit >= 0 ? dec.Unit(startUnit).lastRun + 1 : firstRun;
                a = std::max(a, lo);
                b = mid.firstRun - 1;
            }
            if (a < b) {
                // The walk has crossed the guard, so the patterns of the opposite half are needed
                // from here on.
                ctx.descriptor = &dec.GetGuardPatternSpec(!right, -1, 0);
                DecodeContinuousCharacters(dec.fragmentDecoder, &ctx, false, a, b, produced, forward ? 1 : -1,
                                           HalfCount(f), true);
            }
        }
    }
    // Attaching waits until the walks are over. A unit that AttachEndUnit refuses still counts in
    // the score.
    if (attach)
        for (int id : produced) {
            dec.Unit(id).rowIndex = rowIndex;
            AttachEndUnit(&dec, id);
        }
    score = static_cast<int>(produced.size());
    if ((f == kEan8 || f == kEan13) && startUnit > 0 && !forward) {
        // From the first run of the start to the last run of the stop an EAN-13 has 3 + 24 + 5 +
        // 24 + 3 = 59 runs, a difference of 58; an EAN-8 has 43, a difference of 42. A stop that
        // stands elsewhere is halved in score, not excluded.
        const int span = f == kEan8 ? 42 : 58;
        if (U.lastRun != dec.Unit(startUnit).firstRun + span) score /= 2;
    }
    return score;
}

// Looks for the EAN/UPC middle guard between two runs, or around the middle of the row when either
// bound is -1. On success the guard is attached and remembered in middleGuardUnit. Formats without
// the two-half layout return false.
bool QTXOnedRowDecoder::SearchMiddleGuard(int lo, int hi) {
    if (!decoder) return false;
    QTXOnedDecoderBase& dec = *decoder;
    int tolerance;
    // The tolerance is in row positions around 5000: 150 admits runs that start between 4851 and
    // 5149.
    if (format == kEan13 || format == kUpcA) tolerance = 150;
    else if (format == kEan8) tolerance = 280;
    else return false;
    if (runs.empty() || lastRun < firstRun) return false;
    if (lo == -1 || hi == -1) {
        int centre = -1;
        if (startUnit >= 0 && stopUnit >= 0 && dec.Unit(startUnit).score >= 61 && dec.Unit(stopUnit).score >= 61) {
            centre = (dec.Unit(stopUnit).firstRun + dec.Unit(startUnit).lastRun) >> 1;
        } else {
            int bestDistance = tolerance;
            // Starts rise along the row, so after 5000 the first run that is no nearer ends the
            // search.
            for (int r = firstRun; r <= lastRun; ++r) {
                const int d = std::abs(runs[r].start - 5000);
                if (d < bestDistance) {
                    bestDistance = d;
                    centre = r;
                } else if (runs[r].start > 5000) {
                    break;
                }
            }
        }
        if (centre < 0) return false;
        lo = std::max(centre - 3, firstRun);
        hi = std::min(centre + 3, lastRun);
    }
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<int>(runs.size()) - 1);
    const int c = (dec.barCorrection + dec.barCorrectionStop) >> 1;
    FragmentDecodeContext ctx;
    ctx.decoder = &dec;
    ctx.runs = &runs;
    OnedPattern request;
    request.reference = GetMiddleGuardPattern();
    request.elementCount = 5;
    std::vector<OnedPattern> found;
    int matches = 0;
    for (int k = lo; k + 4 <= hi; k += 2) {
        int group[5];
        for (int i = 0; i < 5; ++i) {
            const ProbeLineRun& r = runs[k + i];
            // Bars gain the mean correction and spaces lose it, so a bar and a space together keep
            // their width.
            group[i] = r.colour == 0 ? r.width + c : r.width - c;
        }
        std::vector<OnedPattern> out;
        if (ScanElementGroups(&ctx, group, nullptr, 5, 0, request, out, 2, 1, false)) {
            ++matches;
            OnedPattern p = out[0];
            p.firstRun = k;
            p.lastRun = k + 4;
            found.push_back(p);
        }
    }
    // Two matching windows are as useless as none: nothing here could tell which of them is the
    // guard.
    if (matches != 1) return false;
    const int id = dec.AddOnedUnit();
    OnedUnit& u = dec.Unit(id);
    u.kind = kUnitMiddleGuard;
    u.score = found[0].score;
    u.firstRun = found[0].firstRun;
    u.lastRun = found[0].lastRun;
    u.rowIndex = rowIndex;
    u.candidates[0] = found[0];
    u.candidates[0].value = 1000;
    // If the list refuses the guard, middleGuardUnit keeps its former value, so it never names a
    // guard that failed to attach here.
    if (!AttachEndUnit(&dec, id)) return false;
    middleGuardUnit = id;
    return true;
}

// Lists pairs of start and stop guards that stand exactly as far apart as a complete code
// requires, highest score sum first. Windows are scored in plain integer lists, and units are made
// only for the guards that end up in a pair. The out list is emptied first and stays empty when a
// search range is unusable.
void QTXOnedRowDecoder::FindGuardPairs(const QTXIFragmentDecoder* fd, std::vector<std::pair<int, int>>& out) {
    out.clear();
    if (!decoder || !fd) return;
    QTXOnedDecoderBase& dec = *decoder;
    const std::pair<int, int> s = fd->GetEndSearchRange(runs, firstRun, lastRun, true, kEan13, 4);
    const std::pair<int, int> e = fd->GetEndSearchRange(runs, firstRun, lastRun, false, kEan13, 4);
    if (s.first < 0 || s.second < 0 || e.first < 0 || e.second < 0) return;
    // The decoder's scratch lists: no matcher runs while the pairs are formed.
    std::vector<int>& starts = dec.scratchInts[0];
    std::vector<int>& stops = dec.scratchInts[1];
    std::vector<int>& sums = dec.scratchInts[2];
    std::vector<int>& ids = dec.scratchInts[3];
    starts.clear();
    stops.clear();
    sums.clear();
    const int startElements = GuardElementCount(dec, true), stopElements = GuardElementCount(dec, false);
    // The span is the distance from the first run of the start to the last run of the stop. UPC-E
    // has 3 + 24 + 6 = 33 runs, hence 32; the others have 59, hence 58.
    const int span = dec.formatBits == kUpcE ? 32 : 58;
    // A window is scored only where the other end has a window span runs
    // away: the others cannot pair. Stop windows end at the stop range's
    // last bar or an even number of runs before it.
    const int runCount = static_cast<int>(runs.size());
    // This list has three uses in turn: a mask of the start runs worth scoring, the same for stop
    // runs, and at last the unit id of each window. It is reset between the uses.
    ids.assign(runs.size(), 0);
    int stopFirst = std::max(e.first, firstRun), stopLast = e.second;
    if (TrimToGuardBars(runs, stopFirst, stopLast))
        for (int k = 0; k <= stopLast - stopFirst + 1 - stopElements; k += 2)
            if (stopLast - k - span >= 0 && stopLast - k - span < runCount) ids[stopLast - k - span] = 1;
    ScoreGuardWindows(runs, dec, s.first, std::min(s.second, lastRun), true, starts, &ids);
    std::fill(ids.begin(), ids.end(), 0);
    for (size_t i = 0; i < starts.size(); i += 3) {
        // For a start at run 0 and a stop guard of three elements this gives 58 - 2 = 56, the
        // first run of the only stop that can pair with it.
        const int stopFrom = starts[i] + span - (stopElements - 1);
        if (stopFrom >= 0 && stopFrom < runCount) ids[stopFrom] = 1;
    }
    ScoreGuardWindows(runs, dec, std::max(e.first, firstRun), e.second, false, stops, &ids);
    // The scoring lists hold three integers for each window, the first run and the score leading,
    // so a window's data begins at three times its number.
    const int startCount = static_cast<int>(starts.size() / 3), stopCount = static_cast<int>(stops.size() / 3);
    // Window pairs first: units are made only for the guards that pair.
    ids.assign(static_cast<size_t>(startCount + stopCount), -1);
    // Start windows come in rising, stop windows in falling run order, each
    // run at most once: a start pairs with at most one stop, found by one walk
    // down the stops.
    for (int a = 0, b = stopCount - 1; a < startCount && b >= 0; ++a) {
        const int first = starts[3 * a];
        while (b >= 0 && stops[3 * b] + stopElements - 1 < first + span) --b;
        if (b < 0) break;
        const int last = stops[3 * b] + stopElements - 1;
        if (last != first + span) continue;
        const int sum = starts[3 * a + 1] + stops[3 * b + 1];
        if (dec.useAlternativeImage && !(first == 0 || sum > 99 || last == 32)) continue;
        // The pair holds window numbers for now, stops counted on after the starts. They are
        // exchanged for unit ids once the units exist; the 0 written below just marks a window as
        // paired.
        out.emplace_back(a, startCount + b);
        sums.push_back(sum);
        ids[a] = ids[startCount + b] = 0;
    }
    for (int w = 0; w < startCount + stopCount; ++w) {
        if (ids[w] < 0) continue;
        const bool forward = w < startCount;
        ids[w] = forward ? AddGuardUnit(dec, &starts[3 * w], startElements, true)
                         : AddGuardUnit(dec, &stops[3 * (w - startCount)], stopElements, false);
    }
    for (std::pair<int, int>& p : out) p = {ids[p.first], ids[p.second]};
    // Insertion sort, highest sum first, ties in order: a handful of pairs.
    for (size_t i = 1; i < sums.size(); ++i)
        for (size_t j = i; j > 0 && sums[j] > sums[j - 1]; --j) {
            // The sums and the pairs are parallel lists and have to be swapped together.
            std::swap(sums[j], sums[j - 1]);
            std::swap(out[j], out[j - 1]);
        }
}

// Joins runs narrower than the given limits with their neighbours and returns the number of
// merges. The run indices and lastRun are renewed because the list may have become shorter.
int QTXOnedRowDecoder::MergeShortRunsOfRow(int minSpace, int minBar) {
    const int merges = MergeNarrowRuns(runs, minSpace, minBar);
    for (size_t i = 0; i < runs.size(); ++i) runs[i].runIndex = static_cast<int>(i);
    lastRun = static_cast<int>(runs.size()) - 1;
    // Only a list that still consists of the seed gap is adjusted. Ranges of other units are not
    // renumbered, so merging belongs before the first unit is attached.
    if (units.size() == 1 && decoder) decoder->Unit(units[0]).lastRun = lastRun;
    return merges;
}

// Walks the list from a position until a unit reaches the edge of the given unit, and returns its
// index. Going forward with that edge at run 40 and a tolerance of 2, units that end before run 38
// are passed over. Running off the list gives its first or last index; having no neighbour to
// begin with gives the position back.
int QTXOnedRowDecoder::FindOverlapEnd(int position, bool backward, const std::vector<int>& list, int unitId,
                                      int tolerance) const {
    if (!decoder || !decoder->IsUnitId(unitId) || list.empty()) return position;
    const OnedUnit& X = decoder->Unit(unitId);
    const int n = static_cast<int>(list.size());
    int p = position + (backward ? -1 : 1);
    if (p < 0 || p >= n) return position;
    for (;; p += backward ? -1 : 1) {
        if (p < 0) return 0;
        if (p >= n) return n - 1;
        const OnedUnit& u = decoder->Unit(list[p]);
        const bool goOn = backward ? u.firstRun > X.firstRun + tolerance : u.lastRun < X.lastRun - tolerance;
        if (!goOn) return p;
    }
}

// Fills the state and context for reading characters with the widths known so far. The context
// keeps pointers to the state and to this row's runs, so both must outlive its use, and the
// decoder must not be null.
void QTXOnedRowDecoder::PrepareCharacterDecoding(FragmentDecodeState& st, FragmentDecodeContext& ctx,
                                                 bool rightHalf) {
    st.narrowWidth = static_cast<int>(GetNarrowWidth(2, -1, true));
    st.wideWidth = static_cast<int>(GetWideWidth(2, -1, true));
    st.moduleWidth = static_cast<int>(decoder->GetModuleWidth(true, -1));
    st.spaceAdjust = decoder->barCorrection;
    st.barAdjust = decoder->barCorrectionStop;
    ctx.decoder = decoder;
    ctx.runs = &runs;
    ctx.state = &st;
    ctx.descriptor = &decoder->GetGuardPatternSpec(rightHalf, -1, 0);
    decoder->FillKnownEndPatterns(ctx);
}

// Reads one character at the beginning of a gap and attaches it. The gap must be at least one
// nominal character wide, otherwise nothing is tried. Formats not listed in the switch return
// false.
bool QTXOnedRowDecoder::DecodeGapCharacter(int gapFirst, int gapLast, bool rightHalf) {
    if (!decoder || !decoder->codeArea || !decoder->fragmentDecoder) return false;
    QTXOnedDecoderBase& dec = *decoder;
    // The module size is cut to whole pixels, which makes the width test lenient: 2.7 counts as 2,
    // so a Code 128 character needs 22 pixels. Modules below one pixel are refused.
    const int m = static_cast<int>(dec.codeArea->moduleSize);
    if (m <= 0) return false;
    int modules;
    switch (format) {
        case kCode39: modules = 15; break;
        case kCode128: modules = 11; break;
        case kCode93:
        case kItf: modules = 9; break;
        case kEan13:
        case kEan8:
        case kUpcA:
        case kUpcE: modules = 7; break;
        case kIndustrial25: modules = 14; break;
        default: return false;
    }
    const int runCount = static_cast<int>(runs.size());
    if (gapFirst < 0 || gapLast >= runCount || gapFirst > gapLast) return false;
    const int minimum = m * modules;
    auto extent = [&](int r) { return std::abs(runs[r].firstX - runs[gapFirst].firstX) + runs[r].length; };
    if (extent(gapLast) < minimum) return false;
    int p = gapFirst;
    while (p < gapLast && extent(p) < minimum) ++p;
    // The range ends three runs after the one where the minimum width is reached, leaving some
    // room for a character that is wider than nominal, but stays within the gap.
    const int rangeEnd = std::min(p + 3, gapLast);
    FragmentDecodeState st;
    FragmentDecodeContext ctx;
    PrepareCharacterDecoding(st, ctx, rightHalf);
    std::vector<int> produced;
    // A gap begins right after the unit before it, with the first element of its character
    // (in either half): starting one run later reads the character out of phase.
    DecodeContinuousCharacters(dec.fragmentDecoder, &ctx, false, gapFirst, rangeEnd, produced, 1, -1, false);
    if (produced.empty()) return false;
    // Further characters from the same walk are not attached; only the first is known to begin
    // where the gap does.
    dec.Unit(produced[0]).rowIndex = rowIndex;
    return AttachEndUnit(&dec, produced[0]);
}

namespace {

// Run of the row nearest to x among the neighbours of run j, preferring j
// itself when it is a bar.
int NearestBar(const std::vector<ProbeLineRun>& runs, int j, int x, bool byEntry, int direction) {
    const int n = static_cast<int>(runs.size());
    int best = -1, bestDistance = INT_MAX;
    for (int k = j - 1; k <= j + 1; ++k) {
        if (k < 0 || k >= n || runs[k].colour != 0) continue;
        // The distance is taken to the run's first pixel when a span's beginning is sought, and to
        // its last pixel when its end is.
        const int at = byEntry ? runs[k].firstX : runs[k].firstX + direction * (runs[k].length - 1);
        const int d = std::abs(at - x);
        if (d < bestDistance) bestDistance = d, best = k;
    }
    // With no bar among the three runs, the index itself is returned, brought into the row.
    return best >= 0 ? best : std::min(std::max(j, 0), n - 1);
}

}  // namespace

// Tells the row which part of it the segment covers and that this part spans positions startPos to
// endPos. The runs are rescaled to match, the row's end points move to the segment, and the unit
// list starts again from one gap. With keepEnds the known start and stop are put back afterwards;
// otherwise both and the middle guard are forgotten. The sampling direction stays as it was.
void QTXOnedRowDecoder::SetRowSpan(const int segment[4], int startPos, int endPos, bool reversed, bool keepEnds) {
    (void)reversed;  // the scan direction is the row's own
    startSideFree = stopSideFree = true;
    const int keptStart = keepEnds ? startUnit : -1, keptStop = keepEnds ? stopUnit : -1;
    if (!keepEnds) startUnit = stopUnit = middleGuardUnit = -1;
    // The ends are ordered by x first and then turned into scan order, so the segment may be given
    // either way round.
    const bool swap = segment[0] > segment[2];
    const int ax = swap ? segment[2] : segment[0], ay = swap ? segment[3] : segment[1];
    const int bx = swap ? segment[0] : segment[2], by = swap ? segment[1] : segment[3];
    const bool towardsSmaller = endPoint[0] < startPoint[0];
    const int dir = towardsSmaller ? -1 : 1;
    // Span ends in scan order.
    int spanFrom = towardsSmaller ? bx : ax, spanTo = towardsSmaller ? ax : bx;
    const int n = static_cast<int>(runs.size());
    if (n > 0 && endPos > startPos) {
        auto exitX = [&](int i) { return runs[i].firstX + dir * (runs[i].length - 1); };
        // The span's first and last runs, h and f, are taken where a run begins or ends exactly on
        // the segment's end pixel. Failing that, the nearest bar around that place is used.
        int h = -1, f = -1;
        for (int i = 0; i < n && h < 0; ++i)
            if (runs[i].firstX == spanFrom) h = i;
        if (h < 0) {
            int j = 0;
            while (j < n && dir * (runs[j].firstX - spanFrom) <= 0) ++j;
            h = NearestBar(runs, std::min(j, n - 1), spanFrom, true, dir);
        }
        for (int i = 0; i < n && f < 0; ++i)
            if (exitX(i) == spanTo) f = i;
        if (f < 0) {
            int j = 0;
            while (j < n && dir * (exitX(j) - spanTo) <= 0) ++j;
            f = NearestBar(runs, std::min(j, n - 1), spanTo, false, dir);
        }
        const bool whole = endPos - startPos == 10000;
        if (!whole) {
            int firstBar = 0, lastBar = n - 1;
            while (firstBar < n && runs[firstBar].colour != 0) ++firstBar;
            while (lastBar >= 0 && runs[lastBar].colour != 0) --lastBar;
            // When a partial span reaches the row's own end point, its edge is drawn in to the
            // outermost bar so that a border space is not counted as code.
            if (lastBar >= 0 && spanTo == endPoint[0]) spanTo = exitX(lastBar), f = lastBar;
            // The span then begins where the first bar does (its first pixel).
            if (firstBar < n && spanFrom == startPoint[0]) spanFrom = runs[firstBar].firstX, h = firstBar;
        }
        // A span of fewer than two runs, or one equal to the present limits, leaves the runs'
        // positions as they are.
        if (h < f && (h != firstRun || f != lastRun)) {
            long u = 0;
            for (int i = h; i <= f; ++i) u += runs[i].length;
            long w = std::abs(spanTo - spanFrom) + 1;
            const float m = decoder && decoder->codeArea ? decoder->codeArea->moduleSize : 0.0f;
            // As in sampling, a pixel extent within two modules of the sample count gives way to
            // that count.
            if (m > 0 && (w < u || std::abs(w - u) < 2 * m)) w = u;
            if (w <= 0) w = u;
            const double span = endPos - startPos;
            int sample = std::abs(runs[h].firstX - spanFrom);
            for (int i = h; i <= f; ++i) {
                ProbeLineRun& r = runs[i];
                r.startSample = sample;
                r.lastSample = sample + r.length - 1;
                // With positions 1000 to 9000 over 400 samples, one sample is worth 20 positions:
                // a run of 5 samples at sample 100 starts at 3000 and is 100 wide.
                r.start = startPos + RoundHalfAway(sample * span / w);
                r.width = RoundHalfAway(r.length * span / w);
                sample += r.length;
            }
            int newFirst = h, newLast = f;
            if (!whole) {
                // P is the sample count the full scale would need, and F the half of the excess on
                // each side. In a span of 8000 positions with 400 samples, P is 500 and F is 50.
                const long P = static_cast<long>(u * 10000.0 / span);
                const long F = (P - u) >> 1;
                for (int i = h - 1; i >= 0; --i) {
                    // Samples are counted on backwards from the span, so runs before it can have
                    // negative offsets.
                    runs[i].startSample = runs[i + 1].startSample - runs[i].length;
                    runs[i].lastSample = runs[i].startSample + runs[i].length - 1;
                }
                for (int i = f + 1; i < n; ++i) {
                    runs[i].startSample = runs[i - 1].startSample + runs[i - 1].length;
                    runs[i].lastSample = runs[i].startSample + runs[i].length - 1;
                }
                if (F > 0) {
                    // At least eight runs before the span are taken in, or all there are, and more
                    // while they lie within the margin F.
                    newFirst = h < 8 ? 0 : h - 8;
                    while (newFirst > 0 && std::abs(runs[newFirst - 1].firstX - runs[h].firstX) < F) --newFirst;
                    for (int i = h - 1; i >= newFirst; --i) {
                        // The margin's F samples share the positions before the span: with
                        // startPos 1000 and F 50, a run of 5 samples is 100 wide. Starts that
                        // would fall below 0 are held there.
                        runs[i].width = RoundHalfAway(static_cast<double>(startPos) * runs[i].length / F);
                        runs[i].start = std::max(runs[i + 1].start - runs[i].width, 0);
                    }
                    // With fewer than eight runs left after the span, the row ends at its last
                    // bar. Otherwise it ends at the first run, eight or more past the span, that
                    // lies at least F away.
                    if (n - 1 - f < 8) {
                        newLast = n - 1;
                        while (newLast > f && runs[newLast].colour != 0) --newLast;
                    } else {
                        newLast = n - 1;
                        for (int j = f + 8; j < n; ++j)
                            if (std::abs(runs[j].firstX - runs[f].firstX) >= F) {
                                newLast = j;
                                break;
                            }
                    }
                    for (int i = f + 1; i <= newLast; ++i) {
                        runs[i].width = RoundHalfAway(static_cast<double>(10000 - endPos) * runs[i].length / F);
                        runs[i].start = i == f + 1 ? endPos + 1 : runs[i - 1].start + runs[i - 1].width;
                    }
                }
            }
            firstRun = newFirst;
            lastRun = newLast;
        }
    }
    const bool flip = towardsSmaller;
    // The end points follow the segment even if no run matched it, in the direction the row was
    // sampled.
    startPoint[0] = flip ? bx : ax;
    startPoint[1] = flip ? by : ay;
    endPoint[0] = flip ? ax : bx;
    endPoint[1] = flip ? ay : by;
    if (!decoder) return;
    // The gap is made from the new run limits, so this has to come after them. A kept end that
    // falls outside those limits finds no containing unit and is not attached.
    AddSeedGap();
    if (keptStart >= 0) AttachEndUnit(decoder, keptStart);
    if (keptStop >= 0) AttachEndUnit(decoder, keptStop);
}

// Gives the runs between two matched slots new positions by spreading the known positions evenly
// over the samples between them. A missing slot unit is replaced by the row's own end. Modes 0 and
// 2 work onward from the left unit, the others back from the right one; a positive maxRuns limits
// how many runs change.
void QTXOnedRowDecoder::RescaleRunsBetweenSlots(int maxRuns, int mode) {
    if (!decoder || runs.empty()) return;
    QTXOnedDecoderBase& dec = *decoder;
    int leftSlot = -1, rightSlot = -1;
    if (mode >= 0 && mode <= 3) {
        // Once both end slots have been searched these modes do nothing. Modes outside 0 to 3 skip
        // the test and use no slots, so they cover the whole row.
        if (slotState[0] != -2 && slotState[3] != -2) return;
        leftSlot = mode == 2 ? 2 : 0;
        rightSlot = mode == 1 ? 1 : 3;
    }
    const int n = static_cast<int>(runs.size());
    auto slotUnitOf = [&](int slot) {
        const int id = slot >= 0 ? slotMatch[slot] : -1;
        return dec.IsUnitId(id) && dec.Unit(id).firstRun >= 0 && dec.Unit(id).lastRun < n ? id : -1;
    };
    const int left = slotUnitOf(leftSlot), right = slotUnitOf(rightSlot);
    const int A = left >= 0 ? dec.Unit(left).lastRun : -1;
    const int B = right >= 0 ? dec.Unit(right).firstRun : -1;
    const int aStart = A >= 0 ? runs[A].start : 0, aSample = A >= 0 ? runs[A].startSample : 0;
    const int aEnd = A >= 0 ? runs[A].start + runs[A].width : 0;
    const int aEndSample = A >= 0 ? runs[A].startSample + runs[A].length : 0;
    const int rowEnd = std::abs(startPoint[0] - endPoint[0]);
    const int bStart = B >= 0 ? runs[B].start : 10000, bSample = B >= 0 ? runs[B].startSample : rowEnd;
    // Only what lies strictly between the two units is counted. A left unit ending at position 500
    // and sample 20, and a right one starting at 9500 and sample 380, leave 8999 positions for 359
    // samples, about 25.07 each.
    const int positions = (bStart - 1) - (aEnd + 1) + 1;
    const int samples = (bSample - 1) - (aEndSample + 1) + 1;
    if (samples <= 0) return;
    const double t = static_cast<double>(positions) / samples;
    if (t < 0) return;
    const int from = A >= 0 ? A + 1 : firstRun, to = B >= 0 ? B - 1 : lastRun;
    if (to - from + 1 < maxRuns) return;
    const bool backward = mode == 1 || mode == 3 || mode < 0 || mode > 3;
    if (backward) {
        // Runs nearest the right unit change first, and positions are counted back from its start,
        // so rounding errors do not add up from run to run.
        const int stop = maxRuns > 0 ? std::max(to - maxRuns + 1, firstRun) : firstRun;
        for (int i = to; i >= stop && i >= 0; --i) {
            runs[i].start = bStart - RoundHalfAway((bSample - runs[i].startSample) * t);
            runs[i].width = RoundHalfAway(runs[i].length * t);
        }
    } else {
        const int stop = maxRuns > 0 ? std::min(from + maxRuns - 1, lastRun) : lastRun;
        for (int i = from; i <= stop && i < n; ++i) {
            runs[i].start = aStart + RoundHalfAway((runs[i].startSample - aSample) * t);
            runs[i].width = RoundHalfAway(runs[i].length * t);
        }
    }
}

// For DataBar Expanded with exactly one known end, searches the places where the other can stand
// and attaches what it finds. The caller's state is used for matching, and chosenEnds, when given,
// receives the result.
void QTXOnedRowDecoder::FindExpandedOtherEnd(int* chosenEnds, FragmentDecodeState& st) {
    if (!decoder || !decoder->fragmentDecoder) return;
    QTXOnedDecoderBase& dec = *decoder;
    if (dec.formatBits != kDataBarExpanded && dec.formatBits != kDataBarExpandedStacked) return;
    const bool haveStart = startUnit >= 0 && dec.IsUnitId(startUnit);
    const bool haveStop = stopUnit >= 0 && dec.IsUnitId(stopUnit);
    if (haveStart == haveStop) return;
    const int known = haveStart ? startUnit : stopUnit;
    const int knownWidth = dec.Unit(known).candidates[0].moduleWidth;
    const int n = static_cast<int>(runs.size());
    static const std::vector<SubpixelEdge> kNoEdges;
    OnedSymbologyDescriptor empty;
    FragmentDecodeContext ctx;
    ctx.decoder = &dec;
    ctx.runs = &runs;
    ctx.edges = &kNoEdges;
    ctx.descriptor = &empty;
    ctx.state = &st;
    dec.FillKnownEndPatterns(ctx);
    std::vector<int> found, second;
    int candidate = -1;
    // One window per pair of characters (21 runs), 13 runs wide.
    for (int k = 0;; ++k) {
        int lo, hi;
        if (haveStart) {
            // A known start that ends at run 14 leads to windows on runs 27 to 39, 48 to 60, 69 to
            // 81 and so on.
            lo = dec.Unit(known).lastRun + 13 + 21 * k;
            hi = lo + 12;
        } else {
            hi = dec.Unit(known).firstRun - 13 - 21 * k;
            lo = hi - 12;
        }
        const int from = std::max(lo, 0), to = std::min(hi, n - 1);
        if (from <= to) {
            found.clear();
            second.clear();
            dec.fragmentDecoder->DecodeFragment(&ctx, from, to, found, second, !haveStart, true);
            if (!found.empty() && found[0] > 0 && dec.IsUnitId(found[0]) && knownWidth != 0) {
                const double ratio =
                    static_cast<double>(dec.Unit(found[0]).candidates[0].moduleWidth) / knownWidth;
                // The module widths of both ends must agree: with 20 known, the other has to lie
                // between 15 and 27. A later match replaces an earlier one, so the farthest from
                // the known end is kept.
                if (ratio > 0.75 && ratio < 1.35) candidate = found[0];
            }
        }
        // The windows move steadily away from the known end, so this bound is reached and ends the
        // otherwise open loop.
        if (haveStart ? hi + 13 >= n : hi - 29 < 0) break;
    }
    if (candidate < 0) return;
    if (haveStart) {
        stopUnit = candidate;
        if (chosenEnds) chosenEnds[1] = candidate;
    } else {
        startUnit = candidate;
        if (chosenEnds) chosenEnds[0] = candidate;
    }
    AttachEndUnit(&dec, candidate);
}

}  // namespace qtx
}  // namespace velorin
