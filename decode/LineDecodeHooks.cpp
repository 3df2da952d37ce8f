/*
 * Decodes bar widths measured across contour segments and places the result on the image. The
 * widths are cleaned, turned into runs and decoded in both directions. The element span of the
 * last vote then picks the two outer segments, whose ends become the corners, size and angle of
 * the result. Segments are reached through a list of indices, so a position is checked on both
 * levels before use. The fast scan entry at the end is separate and only sets up a multi-format
 * decoder.
 */
#include "decode/LineDecodeHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decode/CodeAreaDecoder.h"
#include "decode/WidthListDecoding.h"
#include "oned/MultiFormatDecoder.h"
#include "oned/WidthListRuns.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// The remainder of a negative number is negative in C++, hence the second step: -30 becomes 330.
int Mod360(int a) { return ((a % 360) + 360) % 360; }

// Smallest difference of two directions, 0..180.
int CircularDifference(int a, int b) {
    // The way round through 0 is taken when it is shorter: 350 and 10 differ by 340, which gives
    // 20.
    const int d = std::abs(Mod360(a) - Mod360(b));
    return d > 180 ? 360 - d : d;
}

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

// Position at must lie within indices, and the value found there within segments. A negative entry
// in indices is rejected too.
bool ValidSegment(const std::vector<VL_ContourLine>& segments, const std::vector<int>& indices, int at) {
    return at >= 0 && static_cast<size_t>(at) < indices.size() && indices[static_cast<size_t>(at)] >= 0 &&
           static_cast<size_t>(indices[static_cast<size_t>(at)]) < segments.size();
}

}  // namespace

// An empty list receives four new points. Otherwise existing points are overwritten and the list
// is not extended, so with two points only corners 0 and 1 are written; the callers here pad to
// four beforehand.
void SetResultCornerPoints(zxing::Result& result, const VLPoint_<int> corners[4]) {
    zxing::ResultPointList& points = result.GetResultPoints();
    if (points.empty()) {
        for (int i = 0; i < 4; ++i)
            points.push_back(VLRef<zxing::ResultPoint>(
                new zxing::ResultPoint(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y), true)));
        return;
    }
    for (size_t i = 0; i < 4 && i < points.size(); ++i) {
        if (!points[i]) points[i] = VLRef<zxing::ResultPoint>(new zxing::ResultPoint());
        points[i]->SetX(static_cast<float>(corners[i].x));
        points[i]->SetY(static_cast<float>(corners[i].y));
    }
}

bool PlaceResultOnBarSegments(zxing::Result& result, int first, int last, bool reversed,
                              const std::vector<VL_ContourLine>& segments, const std::vector<int>& indices,
                              size_t widthCount) {
    int K = last;
    // With two index entries per width, the last element is turned into an entry position, then
    // limited so that K + 1 exists. For 30 widths, 60 entries and last = 29, K becomes 59, is cut
    // to 58, and entry 59 is used.
    if (indices.size() >= 2 * widthCount) K = 2 * K + 1;
    if (static_cast<size_t>(K + 1) >= indices.size()) K = static_cast<int>(indices.size()) - 2;
    // Both segments are checked before the result is touched, so a false return leaves it as it
    // was.
    if (!ValidSegment(segments, indices, first) || !ValidSegment(segments, indices, K + 1)) return false;

    zxing::ResultPointList& points = result.GetResultPoints();
    while (!points.empty() && points.size() < 4) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint()));

    const VL_LineSegmentEnhanced& A = segments[static_cast<size_t>(indices[static_cast<size_t>(first)])];
    // B is a copy because it may be reversed below; the caller's segments stay unchanged.
    VL_LineSegmentEnhanced B(segments[static_cast<size_t>(indices[static_cast<size_t>(K + 1)])].start,
                             segments[static_cast<size_t>(indices[static_cast<size_t>(K + 1)])].end);
    const VLPoint_<int> ma = A.GetMidPoint(), mb = B.GetMidPoint();
    const int l = DirectionAngleOf(mb.x - ma.x, mb.y - ma.y);
    const int a = A.GetDirectionAngle();
    // Makes the two bars run in opposite directions, so that going from one end to the next walks
    // around the outline without crossing it.
    if (CircularDifference(a, B.GetDirectionAngle()) <= 4) B.Reverse();
    const int across = Mod360(Mod360(l) + 90);
    VLPoint_<int> c[4];
    // Tells which end of A comes first. With the centre line at 0, across is 90: a bar at 88
    // differs by 2 and takes this branch, one at 270 differs by 180 and takes the other. A
    // reversed read exchanges opposite corners, which is a half turn.
    if (CircularDifference(across, a) < 5) {
        if (!reversed) {
            c[0] = A.start; c[1] = B.end; c[2] = B.start; c[3] = A.end;
        } else {
            c[0] = B.start; c[1] = A.end; c[2] = A.start; c[3] = B.end;
        }
    } else if (!reversed) {
        c[0] = A.end; c[1] = B.start; c[2] = B.end; c[3] = A.start;
    } else {
        c[0] = B.end; c[1] = A.start; c[2] = A.end; c[3] = B.start;
    }
    SetResultCornerPoints(result, c);
    // Width runs from corner 0 to 1 and height from corner 0 to 3, both cut to whole pixels. The
    // angle follows the width side, so it turns by 180 for a reversed read.
    result.SetBarcodeWidth(static_cast<int32_t>(Distance(c[0], c[1])));
    result.SetBarcodeHeight(static_cast<int32_t>(Distance(c[0], c[3])));
    result.SetAngle(Mod360(DirectionAngleOf(c[1].x - c[0].x, c[1].y - c[0].y)));
    return true;
}

VLRef<zxing::Result> DecodeLinesCodeWidths(CImageParameters* settings, std::vector<int>& widths,
                                           const std::vector<VL_ContourLine>& segments,
                                           const std::vector<int>& indices) {
    // Removes widths below 1 from the caller's own vector. The count passed on for placing the
    // result is the one after removal.
    widths.erase(std::remove_if(widths.begin(), widths.end(), [](int w) { return w < 1; }), widths.end());
    std::vector<ProbeLineRun> runs;
    int total = 0;
    NormalizedWidthsToRuns(widths, runs, &total, 10);
    std::vector<DirectionVote> votes;
    // Without settings both masks are 0.
    const int32_t masks[2] = {settings ? static_cast<int32_t>(settings->GetBarcodeFormatIds()) : 0,
                              settings ? static_cast<int32_t>(settings->GetBarcodeFormatIds_2()) : 0};
    VLRef<zxing::Result> result = DecodeRunsBothWays(settings, runs, total, nullptr, votes, 0, masks, 10);
    // A result without a vote is dropped too, because the last vote supplies the element span
    // needed to place it.
    if (!result || votes.empty()) return VLRef<zxing::Result>();
    // Padding to four lets SetResultCornerPoints write all the corners, as it does not extend a
    // list that already has points.
    zxing::ResultPointList& points = result->GetResultPoints();
    while (points.size() < 4) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint()));
    const DirectionVote& span = votes.back();
    // A span that names no segment leaves the result where the decoder put it.
    PlaceResultOnBarSegments(*result, span.firstElement, span.lastElement, result->IsReversed(), segments, indices,
                             widths.size());
    return result;
}

VLRef<zxing::Result> DecodeAreaFromLineSegments(CodeAreaDecoder& decoder, CImageParameters* settings,
                                                std::vector<int>& widths,
                                                const std::vector<VL_ContourLine>& segments,
                                                const std::vector<int>& members) {
    // The stop request is checked once, before the work starts; the decoding below does not
    // receive the decoder and so cannot ask again.
    if (decoder.NeedExit()) return VLRef<zxing::Result>();
    return DecodeLinesCodeWidths(settings, widths, segments, members);
}

std::pair<std::vector<int32_t>, std::vector<int32_t>> DecodeFastScanMultiFormat(
    const FastScanDecodeContext& context, const std::vector<std::vector<int>>& runLists, int64_t mask) {
    // A new decoder is built for each call, so no state is carried from one scan to the next.
    QTXOnedMultiFormatDecoder decoder(context.stopContext, context.settings, 8);
    decoder.useAlternativeImage = true;
    return decoder.DecodeRunLists(runLists, mask);
}

}  // namespace qtx
}  // namespace velorin
