/*
 * Probes four rows of a postal area and lets their run counts choose between a two-state, a
 * four-state and a two-track decoder. DecodeMultiState makes the choice, and RunSubDecoder hands
 * the chosen decoder the image, the median bar width and the probe lines before it runs. Where a
 * two-state attempt finds nothing, other decoders follow, and TwoStateOnOwnRows comes last with
 * different rows. The decoder run last stays in subDecoder, so its pointer to the probe lines must
 * stay valid after the call.
 */
#include "postal/MultiStateBarcodeDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "locate/ProbeLineRunStats.h"
#include "postal/FourStateBarcodeDecoder.h"
#include "postal/TwoStateBarcodeDecoder.h"
#include "postal/TwoTrackPharmaCodeDecoder.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {
namespace {

bool JudgeRuns(const PostalRunList& runs, bool force, int mode) {
    int dark = 0, light = 0;
    float darkMean = 0.0f, lightMean = 0.0f, regularity = 0.0f;
    return JudgeRegularBarRuns(runs, &dark, &light, &darkMean, &lightMean, force, &regularity, mode);
}

const ProbeLineRun* FirstBarRun(const PostalRunList& runs) {
    // Colour 0 marks a bar. A row without one yields its first run, and just an empty row yields
    // null.
    for (const ProbeLineRun& r : runs)
        if (r.colour == 0) return &r;
    return runs.empty() ? nullptr : &runs.front();
}

}  // namespace

bool QTXMultiStateBarcodeDecoder::RunListPrecedes(const PostalRunList& a, const PostalRunList& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i].length != b[i].length) return a[i].length > b[i].length;
        if (a[i].runIndex != b[i].runIndex) return a[i].runIndex < b[i].runIndex;
    }
    // When the shared runs are equal the list with more runs comes first. Two equal lists give
    // false both ways, so the order is strict.
    return a.size() > b.size();
}

VLRef<QTXMultiStateBarcodeDecoderBase> QTXMultiStateBarcodeDecoder::CreateSubDecoder(SubDecoderKind kind) {
    switch (kind) {
        case kTwoState:
            return VLRef<QTXMultiStateBarcodeDecoderBase>(
                new QTXTwoStateBarcodeDecoder(region, codeArea, imageParams, formatOverride));
        case kFourState:
            return VLRef<QTXMultiStateBarcodeDecoderBase>(
                new QTXFourStateBarcodeDecoder(region, codeArea, imageParams, formatOverride));
        default:
            return VLRef<QTXMultiStateBarcodeDecoderBase>(
                new QTXTwoTrackPharmaCodeDecoder(region, codeArea, imageParams, formatOverride));
    }
}

VLRef<zxing::Result> QTXMultiStateBarcodeDecoder::RunSubDecoder(const VLRef<QTXMultiStateBarcodeDecoderBase>& decoder) {
    // Stored before the null check, so subDecoder shows the latest attempt, even an empty one.
    subDecoder = decoder;
    if (!decoder) return VLRef<zxing::Result>();
    decoder->image = image;
    decoder->medianBarWidth = medianBarWidth;
    decoder->probeLines = probeLines;
    return decoder->Decode();
}

bool QTXMultiStateBarcodeDecoder::PickShortBarEndRows(PostalProbeLines& lines) const {
    const int h = ImageRows();
    std::vector<PostalRunList> rows(static_cast<size_t>(std::max(h, 0)));
    for (int y = 0; y < h; ++y) ProbeRow(y, rows[static_cast<size_t>(y)]);
    auto count = [&rows](int y) { return rows[static_cast<size_t>(y)].size(); };
    int best = 0, upper = -1, lower = -1;
    // Adjacent rows are tried first, and a pair two apart must show a larger jump to replace them.
    // The bounds keep y - 1 and y + k + 1 inside the image. Rows with 40, 40, 79 and 79 runs give
    // y = 1, k = 1 and a jump of 39.
    for (int k = 1; k <= 2; ++k)
        for (int y = 1; y + k + 1 < h; ++y) {
            const PostalRunList& a = rows[static_cast<size_t>(y)];
            const PostalRunList& b = rows[static_cast<size_t>(y + k)];
            // Both rows must cross the code; the decoder re-probes a line of 10 runs or fewer.
            if (a.size() <= 10 || b.size() <= 10) continue;
            // Each row sees what the row beyond it sees: not the uneven ends of the bars at the
            // code's top or bottom edge.
            if (count(y - 1) != a.size() || count(y + k + 1) != b.size()) continue;
            const int jump = std::abs(static_cast<int>(a.size()) - static_cast<int>(b.size()));
            if (jump > best) best = jump, upper = y, lower = y + k;
        }
    // Rows with equal counts have a jump of 0 and are not picked, so an area without a step in its
    // counts ends here.
    if (upper < 0) return false;
    lines[0] = rows[static_cast<size_t>(upper)];
    lines[3] = rows[static_cast<size_t>(lower)];
    return true;
}

VLRef<zxing::Result> QTXMultiStateBarcodeDecoder::TwoStateOnOwnRows(PostalProbeLines& ownRows) {
    PostalProbeLines* shared = probeLines;
    // The caller's rows come in empty, so the decoder probes rows of its own choice instead of the
    // four shared ones.
    probeLines = &ownRows;
    VLRef<zxing::Result> r = RunSubDecoder(CreateSubDecoder(kTwoState));
    if (r && r->GetConfidence() <= 0) r.Reset();
    // Bars leaning by a bar width or more over the own rows: the two neighbouring rows where the
    // short bars end see every bar at nearly one place.
    PostalProbeLines endRows;
    if (!r && PickShortBarEndRows(endRows)) {
        probeLines = &endRows;
        r = RunSubDecoder(CreateSubDecoder(kTwoState));
        if (r && r->GetConfidence() <= 0) r.Reset();
        // Rows picked by their run counts may cross only part of a fanned code; there a data bar
        // passes for a frame bar, so these rows must show the frame bars as the outermost bars.
        const QTXTwoStateBarcodeDecoder* twoState = dynamic_cast<const QTXTwoStateBarcodeDecoder*>(subDecoder.Get());
        if (r && twoState && twoState->barsBeyondFrames > 0) r.Reset();
    }
    // Both row sets are locals, of this method or its caller, while subDecoder lives on. Without
    // putting the shared pointer back in both places, it would point to rows that are gone.
    probeLines = shared;
    subDecoder->probeLines = shared;
    return r;
}

void QTXMultiStateBarcodeDecoder::DecodeMultiState(VLRef<zxing::Result>* out) {
    out->Reset();
    const int h = ImageRows();
    if (!probeLines || h <= 0) return;
    PostalProbeLines ownRows;
    // The fraction is cut to a whole row: a height of 50 gives rows 15, 22, 27 and 35.
    auto row = [h](double f) { return static_cast<int>(f * h); };
    ProbeRow(row(0.3), Line(0));
    ProbeRow(row(h >= 61 ? 0.42 : 0.45), Line(1));
    ProbeRow(row(h >= 61 ? 0.58 : 0.55), Line(2));
    ProbeRow(row(0.7), Line(3));
    std::vector<int> widths;
    for (int i = 0; i < 4; ++i)
        for (const ProbeLineRun& r : Line(i))
            if (r.colour == 0) widths.push_back(r.width);
    if (widths.empty()) return;
    std::sort(widths.begin(), widths.end());
    // The median keeps a few merged or broken bars from setting the scale. With an even count the
    // upper middle value is taken: 2, 2, 3, 9 gives 3.
    medianBarWidth = widths[widths.size() / 2];
    // Every width test below divides by it.
    if (medianBarWidth <= 0) return;
    const size_t r0 = Line(0).size(), r1 = Line(1).size(), r2 = Line(2).size(), r3 = Line(3).size();
    // With equal counts in all four rows no short bars show, so just a two-track check with
    // verdict 3 lets the area go on.
    if (r0 == r1 && r1 == r2 && r2 == r3) {
        int verdict = 0;
        if (!QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(medianBarWidth, Line(1), Line(2), &verdict) ||
            verdict != 3)
            return;
    }
    if (r1 == 1 || r2 == 1) return;
    SubDecoderKind choice = kFourState;
    const bool twoTrackRequested = region && (region->m_formatIds2 & kPostalPharmaTwoTrack) != 0;
    // The counts change, if at all, between the two middle rows, as when short bars end there.
    if (r0 == r1 && r2 == r3) {
        if (r1 > 35 || r2 > 35) {
            choice = kTwoState;
        } else if (r1 == r2) {
            const ProbeLineRun* a = FirstBarRun(Line(0));
            const ProbeLineRun* b = FirstBarRun(Line(1));
            // The first bar must start at nearly the same place in both upper rows. With a median
            // width of 4 the limit is 4.8, so a shift of 4 passes and one of 5 ends the attempt.
            if (!a || !b || static_cast<float>(std::abs(a->start - b->start)) >= 1.2f * static_cast<float>(medianBarWidth))
                return;
            choice = kTwoTrack;
        } else {
            // The outer row with more runs is judged, as it crosses more of the bars.
            const bool regular = JudgeRuns(r0 > r3 ? Line(0) : Line(3), twoTrackRequested, 0);
            if (!JudgeRuns(Line(1), false, 2) && !JudgeRuns(Line(2), false, 2)) return;
            if (!regular) {
                choice = kTwoTrack;
            } else {
                VLRef<zxing::Result> r = RunSubDecoder(CreateSubDecoder(kTwoState));
                if (!r) {
                    VLRef<QTXMultiStateBarcodeDecoderBase> track = CreateSubDecoder(kTwoTrack);
                    track->forceTwoTrack = true;
                    r = RunSubDecoder(track);
                }
                if (!r) r = TwoStateOnOwnRows(ownRows);
                *out = r;
                return;
            }
        }
    } else if (r0 == r1 || r2 == r3) {
        choice = kTwoState;
    } else if (r1 == r2) {
        // The middle rows agree and both outer rows differ from them, as with bars that reach up
        // or down from a common middle band.
        choice = kFourState;
    } else {
        PostalRunList a, b;
        ProbeRow(row(0.375), a);
        ProbeRow(row(0.625), b);
        // Two rows between the outer and middle ones settle the open case. If neither has more
        // runs than its outer row, the area counts as four-state; otherwise the richer rows
        // replace the outer ones for a two-state reading.
        if (a.size() <= r0 && b.size() <= r3) {
            choice = kFourState;
        } else {
            if (a.size() > r0) Line(0) = a;
            if (b.size() > r3) Line(3) = b;
            if (RunListPrecedes(Line(0), Line(1))) Line(0) = Line(1);
            if (RunListPrecedes(Line(3), Line(2))) Line(3) = Line(2);
            choice = kTwoState;
        }
    }
    VLRef<zxing::Result> r = RunSubDecoder(CreateSubDecoder(choice));
    // Noted before the confidence test, which empties r as well and would hide the difference.
    const bool nothing = !r;
    if (r && r->GetConfidence() <= 0) r.Reset();
    // Only a two-state decoder that found nothing hands over; a dropped reading does not.
    if (choice == kTwoState && nothing) {
        r = RunSubDecoder(CreateSubDecoder(kFourState));
        if (r && r->GetConfidence() <= 0) r.Reset();
        if (!r) r = TwoStateOnOwnRows(ownRows);
    }
    *out = r;
}

}  // namespace qtx
}  // namespace velorin
