/*
 * Tries a list of element widths against a fixed sequence of formats until one decodes.
 * DecodeRunsBothWays chooses the reading direction and marks the result with it;
 * DecodeRunsByFormatTable walks the formats the masks ask for. Both share the caller's votes,
 * which gather scores from failed attempts as well.
 */
#include "decode/WidthListDecoding.h"

#include <algorithm>

#include "databar/DataBarRowDecoders.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"

namespace velorin {
namespace qtx {

namespace {

struct TableEntry {
    int32_t bits;   // first format word
    int32_t bits2;  // second format word (0 throughout)
};

// The order is the priority: an earlier row that decodes hides the later ones.
const TableEntry kDeblurFormatTable[14] = {
    {0x401, 0},  {0x4, 0},    {0x2, 0},     {0x8, 0},     {0x100, 0},     {0x20, 0},       {0x40, 0},
    {0x10, 0},   {0x200, 0},  {0x1800, 0},  {0x8000, 0},  {0x20000, 0},   {0x100000, 0},   {0x200000, 0},
};

}  // namespace

VLRef<zxing::Result> DecodeRunsByFormatTable(const std::vector<ProbeLineRun>& runs, int total, CImageParameters* params,
                                             VLContourImgBase* stopContext, bool reversed,
                                             std::vector<DirectionVote>& votes, const int32_t masks[2], int unit) {
    if (runs.size() <= 16 || !masks) return VLRef<zxing::Result>();
    static const std::vector<SubpixelEdge> kNoHints;
    for (const TableEntry& e : kDeblurFormatTable) {
        // The row 0x20 also runs when the mask asks for 0x80 alone, which has no row of its own.
        const bool wanted = (e.bits & masks[0]) || (e.bits2 & masks[1]) || (e.bits == 0x20 && (masks[0] & 0x80));
        if (!wanted) continue;
        // Code 39 with Code 39 Extended reads as Code 39; the text building applies Full ASCII.
        int64_t format = e.bits == 0x401 ? 0x1 : e.bits;
        VLRef<QTXOnedDecoder> decoder = MakeDataBarRowDecoder(e.bits, stopContext, params, &format);
        if (!decoder) decoder = VLRef<QTXOnedDecoder>(new QTXOnedDecoder(stopContext, params));
        decoder->useAlternativeImage = true;
        if (e.bits == 0x401) decoder->code39Extended = true;
        OnedRegionRecord region;
        region.endScore = 0;
        OnedLineResult line;
        const bool ok =
            decoder->DecodeRegion(line, runs, kNoHints, reversed, total, format, e.bits2, &region, true, unit);
        // Stands before the success check so that a failed read still leaves its score. Just the
        // first record of the format is raised, and the maximum keeps a weak attempt from lowering
        // it.
        for (DirectionVote& v : votes) {
            if (!(v.format & e.bits)) continue;
            int32_t& best = reversed ? v.backwardVotes : v.forwardVotes;
            best = std::max(best, region.endScore);
            break;
        }
        if (!ok) continue;
        // Its format stays 0, so the mask test above passes over it in later calls.
        DirectionVote span;
        span.firstElement = region.firstRun;
        span.lastElement = region.lastRun;
        votes.push_back(span);
        return MakeResultFromLine(line, reversed);
    }
    return VLRef<zxing::Result>();
}

VLRef<zxing::Result> DecodeRunsBothWays(CImageParameters* params, std::vector<ProbeLineRun>& runs, int total,
                                        VLContourImgBase* stopContext, std::vector<DirectionVote>& votes,
                                        int direction, const int32_t masks[2], int unit) {
    if (direction >= 0) {
        VLRef<zxing::Result> r = DecodeRunsByFormatTable(runs, total, params, stopContext, false, votes, masks, unit);
        if (r) {
            r->SetReversed(false);
            return r;
        }
        if (direction > 0) return VLRef<zxing::Result>();
    }
    // Element numbers in a span recorded from here on count from the reversed list's start, which
    // is why the list is left reversed for the caller.
    std::reverse(runs.begin(), runs.end());
    VLRef<zxing::Result> r = DecodeRunsByFormatTable(runs, total, params, stopContext, true, votes, masks, unit);
    if (r) r->SetReversed(true);
    return r;
}

}  // namespace qtx
}  // namespace velorin
