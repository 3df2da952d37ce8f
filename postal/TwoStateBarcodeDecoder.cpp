/*
 * Reads Postnet and Planet symbols by probing two lines across the bars: one crosses the whole row
 * of bars, the other only the tall ones. Decode finds these lines in the image, while
 * DecodeReferenceLines takes them from given points. Both turn the matches into a list of tall and
 * short bars for DecodeBarStates, which trims it to the frame bars, picks the format, tries the
 * permitted reading directions and builds the result. The members confidences, formatWord and
 * probeLines carry state between these steps, and probeLines is put back before returning.
 */
#include "postal/TwoStateBarcodeDecoder.h"

#include <algorithm>

namespace velorin {
namespace qtx {
namespace {

// Digit of the two marked positions (0..4) of a group; weights 7, 4, 2, 1, 0 with 11 for 0.
int DigitOfMarks(int first, int second) {
    static const int kWeights[5] = {7, 4, 2, 1, 0};
    // Positions 2 and 3 give 2 + 1 = 3, positions 0 and 1 give 11 and so 0. The ten possible pairs
    // yield each digit exactly once.
    const int sum = kWeights[first] + kWeights[second];
    return sum == 11 ? 0 : sum;
}

// The length includes the check digit, because the digit sum is tested on the same text.
bool AllowedLength(size_t length, bool planet) {
    if (planet) return length == 12 || length == 14;
    return length == 6 || length == 7 || length == 10 || length == 12;
}

}  // namespace

// Appends to text and confidences, so the caller clears both before each attempt. The mark is the
// short bar in Planet and the tall bar in Postnet. The first and last bars are frames and carry no
// data: 32 bars hold 6 digits.
bool QTXTwoStateBarcodeDecoder::DecodePostnetPlanet(std::string& text, const BarStateList& bars, bool planet) {
    const int marked = planet ? 0 : 1;
    if (bars.size() < 2) return false;
    const size_t groups = (bars.size() - 2) / 5;
    for (size_t k = 0; k < groups; ++k) {
        int positions[2] = {0, 0}, count = 0, sum = 0, low = 100;
        for (int j = 0; j < 5; ++j) {
            const BarStateRecord& bar = bars[1 + 5 * k + static_cast<size_t>(j)];
            sum += bar.confidence;
            low = std::min(low, static_cast<int>(bar.confidence));
            if (bar.state != marked) continue;
            // A third mark: the group is no digit, and neither is the rest.
            if (count == 2) return false;
            positions[count++] = j;
        }
        // The digit's confidence is halfway between its weakest bar and its mean: a low of 60 with
        // a sum of 400 gives (60 + 80) / 2 = 70.
        confidences.push_back((low + sum / 5) >> 1);
        // Fewer than two marks would shorten the text and could still pass the digit sum.
        if (count != 2) return false;
        text += static_cast<char>('0' + DigitOfMarks(positions[0], positions[1]));
    }
    return true;
}

bool QTXTwoStateBarcodeDecoder::CheckDigitSumValid(const std::string& text) {
    // An empty text would sum to 0 and pass the test.
    if (text.empty()) return false;
    int sum = 0;
    for (char c : text) sum += c - '0';
    return sum % 10 == 0;
}

VLRef<zxing::Result> QTXTwoStateBarcodeDecoder::Decode() {
    const int h = ImageRows();
    if (h <= 0) return VLRef<zxing::Result>();
    PostalProbeLines own;
    PostalProbeLines* saved = probeLines;
    if (!probeLines) probeLines = &own;
    PostalRunList& upper = Line(0);
    PostalRunList& lower = Line(3);
    VLRef<zxing::Result> result;
    const int a = AreaOrientation();
    // The rows lie a quarter of the height from the middle, or an eighth if the area is within
    // about 3 degrees of 0 or 180. With h = 80 at 90 degrees, u is 20 and l is 60; a fresh probe
    // first moves in by half of s, to 30 and 50.
    const int s = (a < 4 || (a >= 177 && a <= 183) || a > 356) ? h >> 3 : h >> 2;
    int u = (h >> 1) - s, l = (h >> 1) + s;
    if (upper.size() <= 10) {
        u += s >> 1;
        ProbeRow(u, upper);
    }
    if (lower.size() <= 10) {
        l -= s >> 1;
        ProbeRow(l, lower);
    }
    // Equal counts: one line misses the short bars' ends; move one of them toward the baseline.
    if (upper.size() == lower.size()) {
        if (upper.size() <= 49) {
            l += s >> 2;
            ProbeRow(l, lower);
        } else {
            u -= s >> 2;
            ProbeRow(u, upper);
        }
    }
    const int o = MiddleBarRunWidth(upper);
    // An inner run over 20 times the middle bar's width suggests a row that misses bars, so that
    // row moves towards the middle and is probed again.
    auto hasHugeRun = [o](const PostalRunList& runs) {
        for (size_t i = 1; i + 1 < runs.size(); ++i)
            if (runs[i].width > 20 * o) return true;
        return false;
    };
    if (hasHugeRun(upper)) {
        u += s >> 2;
        ProbeRow(u, upper);
    }
    if (hasHugeRun(lower)) {
        l -= s >> 2;
        ProbeRow(l, lower);
    }
    // The last run is left out of the mean. The empty check comes first because size() - 1 would
    // wrap.
    const int m = upper.empty() ? 0 : MeanBarRunWidth(upper, 0, upper.size() - 1);
    if (upper.size() > 1 && m > 0) {
        BarStateList bars;
        // The line with more runs crosses the short bars too, so its bars make up the list, and
        // one that also appears in the other line is tall. The cursor carries over from bar to
        // bar, so the runs must be visited in order.
        const bool lowerLonger = lower.size() > upper.size();
        const PostalRunList& from = lowerLonger ? lower : upper;
        const PostalRunList& other = lowerLonger ? upper : lower;
        int cursor = 0;
        for (const ProbeLineRun& run : from) {
            if (run.colour != 0) continue;
            int f = 0;
            const bool tall = MatchBarInLine(run.start, run.start + run.width, other, cursor, f);
            if (!tall) f = 0;
            const int x = WidthScore(m, run.width, 1);
            // A matched bar averages its match score and width score, so 90 and 76 give 83; an
            // unmatched one has the width score alone.
            BarStateRecord bar{tall ? 1 : 0, tall ? 1 : 0, 0, f <= 0 ? x : (f + x) >> 1};
            // Bars hanging from the top line are read right to left.
            if (lowerLonger)
                bars.push_back(bar);
            else
                bars.insert(bars.begin(), bar);
        }
        result = DecodeBarStates(bars, false, upper.size() >= lower.size(), probeLines);
    }
    // Must run before returning, as probeLines may point at the local lines.
    probeLines = saved;
    return result;
}

VLRef<zxing::Result> QTXTwoStateBarcodeDecoder::DecodeReferenceLines(const std::vector<VLPoint_<int>>& points) {
    if (points.size() != 4) return VLRef<zxing::Result>();
    PostalProbeLines lines;
    ProbeSegment(points[0], points[1], lines[1], true);
    ProbeSegment(points[2], points[3], lines[0], true);
    const int o = MiddleBarRunWidth(lines[0]);
    if (o <= 0 || lines[1].empty()) return VLRef<zxing::Result>();
    const int g = DirectionAngleOf(lines[0].front().firstX - lines[1].front().firstX,
                                   lines[0].front().firstY - lines[1].front().firstY);
    BarStateList bars;
    int cursor = 0;
    for (const ProbeLineRun& run : lines[1]) {
        if (run.colour != 0) continue;
        int f = 0;
        const bool tall = MatchBarInLine(run.start, run.start + run.width, lines[0], cursor, f);
        if (!tall) f = 0;
        const int x = WidthScore(o, run.width, 1);
        bars.push_back(BarStateRecord{tall ? 1 : 0, tall ? 1 : 0, 0, f <= 0 ? x : (f + x) >> 1});
    }
    if (g < 180) std::reverse(bars.begin(), bars.end());
    PostalProbeLines* saved = probeLines;
    probeLines = &lines;
    VLRef<zxing::Result> result = DecodeBarStates(bars, true, g < 180, &lines);
    probeLines = saved;
    return result;
}

VLRef<zxing::Result> QTXTwoStateBarcodeDecoder::DecodeBarStates(BarStateList& bars, bool fromLines, bool upsideDown,
                                                                 PostalProbeLines* lines) {
    confidences.clear();
    const size_t n = bars.size();
    if (n < 20) return VLRef<zxing::Result>();
    const size_t tall = static_cast<size_t>(
        std::count_if(bars.begin(), bars.end(), [](const BarStateRecord& b) { return b.state == 1; }));
    // A Postnet digit has two tall bars of five, a Planet digit three. Six digits with two tall
    // frames make 14 tall of 32 in Postnet and 20 in Planet, so the majority decides.
    const bool planet = tall > n - tall;
    const int d = planet ? 3 : 2;
    auto stateSum = [&bars](size_t from, size_t to) {
        int s = 0;
        for (size_t i = from; i < to; ++i) s += bars[i].state == 1 ? 1 : 0;
        return s;
    };
    // A frame bar is a tall bar next to a group of five with the right number of tall bars. Each
    // search stays in its own half of the list; if it finds none, that end of the list is kept.
    size_t first = 0, last = n - 1;
    for (size_t i = 0; i < n / 2; ++i)
        if (bars[i].state == 1 && i + 6 <= n && stateSum(i + 1, i + 6) == d) {
            first = i;
            break;
        }
    for (size_t j = n - 1; j > n / 2; --j)
        if (bars[j].state == 1 && j >= 5 && stateSum(j - 5, j) == d) {
            last = j;
            break;
        }
    if (last < first) return VLRef<zxing::Result>();
    BarStateList kept(bars.begin() + static_cast<std::ptrdiff_t>(first),
                      bars.begin() + static_cast<std::ptrdiff_t>(last + 1));
    if (kept.size() <= 6) return VLRef<zxing::Result>();
    formatWord = planet ? kPostalPlanet : kPostalPostnet;
    const int32_t format = static_cast<int32_t>(formatWord);
    // Two frames plus five bars a digit must fit exactly: 32 bars pass, 33 do not.
    if (!IsFormatRequested(format) || (kept.size() - 2) % 5 != 0) return VLRef<zxing::Result>();
    const int mode = FormatMirrorMode(format);
    std::string text;
    bool ok = false;
    // Mode 1 permits only the list as it stands, mode 2 only its reverse, and other modes try both
    // in that order. The reversal is done in place, so kept matches the successful reading when
    // the result is built.
    for (int reading = 0; reading < 2 && !ok; ++reading) {
        if (reading == 0 && mode == 2) continue;
        if (reading == 1) {
            if (mode == 1) break;
            std::reverse(kept.begin(), kept.end());
        }
        text.clear();
        // A failed first reading leaves partial digits and scores behind, which would mix into the
        // second.
        confidences.clear();
        ok = DecodePostnetPlanet(text, kept, planet) && CheckDigitSumValid(text) && AllowedLength(text.size(), planet);
    }
    if (!ok) return VLRef<zxing::Result>();
    barsBeyondFrames = static_cast<int>(first + (n - 1 - last));
    int c[8] = {0};
    int countA = 0, countB = 0;
    if (fromLines && lines && !(*lines)[0].empty() && !(*lines)[1].empty()) {
        const PostalRunList& l1 = (*lines)[1];
        const PostalRunList& near = upsideDown ? l1 : (*lines)[0];
        const PostalRunList& far = upsideDown ? (*lines)[0] : l1;
        // The corners run round the symbol: along the near line from start to end, then back along
        // the far line.
        c[0] = near.front().firstX, c[1] = near.front().firstY;
        c[2] = near.back().lastX, c[3] = near.back().lastY;
        c[4] = far.back().lastX, c[5] = far.back().lastY;
        c[6] = far.front().firstX, c[7] = far.front().firstY;
        // From the line's ends to its outer bars.
        const ProbeLineRun* firstBar = nullptr;
        const ProbeLineRun* lastBar = nullptr;
        for (const ProbeLineRun& r : l1)
            if (r.colour == 0) {
                if (!firstBar) firstBar = &r;
                lastBar = &r;
            }
        if (firstBar) {
            const int dx0 = firstBar->firstX - l1.front().firstX, dy0 = firstBar->firstY - l1.front().firstY;
            const int dx1 = lastBar->lastX - l1.back().lastX, dy1 = lastBar->lastY - l1.back().lastY;
            c[0] += dx0, c[1] += dy0, c[6] += dx0, c[7] += dy0;
            c[2] += dx1, c[3] += dy1, c[4] += dx1, c[5] += dy1;
        }
        countA = static_cast<int>(near.size());
        countB = static_cast<int>(far.size());
    }
    // Without run counts from the lines the corners come from the area instead.
    ComputeResultCorners(c, countA, countB, fromLines && countA > 0, upsideDown);
    return AssembleResult(text, text, c, ComputeResultAngle(upsideDown), kept);
}

}  // namespace qtx
}  // namespace velorin
