#include "postal/TwoTrackPharmaCodeDecoder.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velorin {
namespace qtx {

namespace {

// The largest value a two-track Pharmacode holds.
constexpr int64_t kMaxTwoTrackValue = 64570080;

// The distance from one bar of the code to the next, bar width and gap together, from the bar
// centres of both tracks: a bar of both tracks shows on both lines at nearly one place, and every
// other centre is a bar of its own. The median step between neighbours holds against a bar lost;
// returns 0 when the lines show too few bars for that or steps of half of it.
float BarPitch(int m, const PostalRunList& a, const PostalRunList& b) {
    std::vector<float> centres;
    for (const PostalRunList* line : {&a, &b})
        for (const ProbeLineRun& r : *line)
            if (r.colour == 0) centres.push_back(static_cast<float>(r.start) + 0.5f * static_cast<float>(r.width));
    std::sort(centres.begin(), centres.end());
    // Neighbouring bars lie a bar width and a gap apart.
    const float same = 0.75f * static_cast<float>(m);
    std::vector<float> steps;
    float last = centres.empty() ? 0.0f : centres.front();
    for (const float c : centres)
        if (c - last >= same) steps.push_back(c - last), last = c;
    if (steps.size() < 5) return 0.0f;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const float pitch = steps[steps.size() / 2];
    // Every bar position holds a bar of one track or both, so no two neighbours stand half a
    // pitch apart: where they do, most positions showed no bar (one row cut across a code
    // shows only the bars of one track) and the median is a multiple of the pitch.
    for (const float s : steps)
        if (s < 0.65f * pitch) return 0.0f;
    return pitch;
}

// Bars and gaps are one module each as drawn, but ink spread or a coarse sampling widens the bars
// at the cost of the gaps (a 1.5 px module draws bars of 2 px and gaps of 1 px): spaces are
// measured in half bar pitches then, not in bar widths. m: the median bar width.
float SpaceModule(int m, const PostalRunList& a, const PostalRunList& b) {
    const float fm = static_cast<float>(m);
    const float module = 0.5f * BarPitch(m, a, b);
    return module < 0.6f * fm || module > 2.0f * fm ? fm : module;
}

// m: the median bar width; module: the width a space of one module measures.
bool ExaminePass(int m, float module, const PostalRunList& line, const PostalRunList& other, bool* marked) {
    const float fm = static_cast<float>(m);
    int cursor = 0;
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        const int s = line[i].start, w = line[i].width;
        const int lo = static_cast<int>(static_cast<float>(s) + 0.5f * fm);
        const int hi = static_cast<int>(static_cast<float>(s + w - 1) - 0.5f * fm);
        if (line[i].colour != 0) {
            if (w <= static_cast<int>(2.5f * fm)) continue;
            // A wide space of one track holds bars of the other track only.
            const int k = RoundHalfAway(static_cast<float>(w) / module);
            const int K = (k + (k % 2) - 4) >> 1;
            if (other.empty()) {
                if (K + 1 != 0) return false;
            } else {
                int count = 0;
                for (const ProbeLineRun& r : other) {
                    if (r.colour != 0) continue;
                    if (r.start + r.width - 1 > lo && r.start < hi) ++count;
                    if (r.start > hi) break;
                }
                // A space holding j bars of the other track is 2j + 1 modules wide, so an even
                // width lies between two counts: ink spread or a foreshortened code narrows it.
                const bool fits = count >= 3 || k % 2 == 0 ? (count == K + 1 || count == K + 2) : count == K + 1;
                if (!fits) return false;
            }
            *marked = true;
            continue;
        }
        if (static_cast<float>(w) > 2.0f * fm) return false;
        int score = 0;
        if (!QTXMultiStateBarcodeDecoderBase::MatchBarInLine(lo, hi, other, cursor, score)) *marked = true;
    }
    return true;
}

}  // namespace

bool QTXTwoTrackPharmaCodeDecoder::CheckTwoTrackLines(int m, const PostalRunList& a, const PostalRunList& b,
                                                       int* verdict) {
    if (m <= 0) return false;
    const float module = SpaceModule(m, a, b);
    bool marked0 = false, marked1 = false;
    if (!ExaminePass(m, module, a, b, &marked0) || !ExaminePass(m, module, b, a, &marked1)) return false;
    *verdict = (marked0 ? 1 : 0) | (marked1 ? 2 : 0);
    return true;
}

namespace {
// How far a point lies outside the area beyond its end edges (1 and 3), in pixels; negative
// inside.
float PastAreaEnd(const QTX_CodeArea& area, int x, int y) {
    const VLPoint_<int>* c = area.corners;
    const float cx = 0.25f * static_cast<float>(c[0].x + c[1].x + c[2].x + c[3].x);
    const float cy = 0.25f * static_cast<float>(c[0].y + c[1].y + c[2].y + c[3].y);
    float worst = -1e9f;
    for (const int e : {1, 3}) {
        const VLPoint_<int>& a = c[e];
        const VLPoint_<int>& b = c[(e + 1) % 4];
        const float dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
        const float len = std::hypot(dx, dy);
        if (len <= 0.0f) continue;
        // Signed distance from the edge's line, positive on the side away from the centre.
        const float side = ((cx - static_cast<float>(a.x)) * dy - (cy - static_cast<float>(a.y)) * dx) / len;
        const float d = ((static_cast<float>(x - a.x)) * dy - (static_cast<float>(y - a.y)) * dx) / len;
        worst = std::max(worst, side > 0.0f ? -d : d);
    }
    return worst;
}
}  // namespace

bool QTXTwoTrackPharmaCodeDecoder::IsEvenlySpaced(const std::vector<int>& centres) {
    const size_t n = centres.size();
    if (n < 2) return true;
    const float pitch = static_cast<float>(centres.back() - centres.front()) / static_cast<float>(n - 1);
    for (size_t i = 1; i < n; ++i) {
        const float gap = static_cast<float>(centres[i] - centres[i - 1]);
        if (gap <= 0.5f * pitch || gap >= 1.5f * pitch) return false;
    }
    return true;
}

bool QTXTwoTrackPharmaCodeDecoder::UpperBarsAgree(int m, const PostalRunList& a, const PostalRunList& b) {
    std::vector<int> sa, sb;
    for (const ProbeLineRun& r : a)
        if (r.colour == 0) sa.push_back(r.start);
    for (const ProbeLineRun& r : b)
        if (r.colour == 0) sb.push_back(r.start);
    if (sa.size() != sb.size()) return false;
    for (size_t i = 0; i < sa.size(); ++i)
        if (static_cast<float>(std::abs(sa[i] - sb[i])) >= 1.2f * static_cast<float>(m)) return false;
    return true;
}

VLRef<zxing::Result> QTXTwoTrackPharmaCodeDecoder::Decode() {
    if (!IsFormatRequested(kPostalPharmaTwoTrack) || ImageRows() <= 14 || !probeLines) return VLRef<zxing::Result>();
    const int m = medianBarWidth;
    int verdict = 0;
    if (!CheckTwoTrackLines(m, Line(1), Line(2), &verdict) || (verdict == 0 && !forceTwoTrack))
        return VLRef<zxing::Result>();
    const float fm = static_cast<float>(m);
    const PostalRunList& upper = Line(1);
    const PostalRunList& lower = Line(2);
    const PostalRunList& bottom = Line(3);
    // A bar at the image border may go on beyond it: an area cut short holds fewer bars, and
    // those spell another valid value.
    for (const PostalRunList* line : {&upper, &lower})
        if (!line->empty() && (line->front().colour == 0 || line->back().colour == 0)) return VLRef<zxing::Result>();
    // A bar standing past the located area's end: the area stops short of the code, and the
    // bars inside it spell another valid value.
    if (codeArea) {
        const float beyond = std::max(2.0f, codeArea->moduleSize);
        for (const PostalRunList* line : {&upper, &lower, &bottom})
            for (const ProbeLineRun& r : *line)
                if (r.colour == 0 && (PastAreaEnd(*codeArea, r.firstX, r.firstY) > beyond ||
                                      PastAreaEnd(*codeArea, r.lastX, r.lastY) > beyond))
                    return VLRef<zxing::Result>();
    }
    // Lines 0 and 1 both cross the upper track: on a code tilted against its area a track edge
    // crosses a probe line, which then takes a bar of the other track for one of its own.
    if (!UpperBarsAgree(m, Line(0), upper)) return VLRef<zxing::Result>();
    const float module = SpaceModule(m, upper, lower);
    BarStateList bars;
    std::vector<int> centres;
    confidences.clear();
    int cursor = 0, topCursor = 0;
    // Where bars spread into the gaps, the narrower bars of a coarse sampling are bars too.
    const float narrowest = 0.6f * std::min(fm, module);
    for (const ProbeLineRun& run : upper) {
        const int s = run.start, w = run.width;
        // A bar narrower than the median (every other bar of a 1.5 px module) is sought on line 3
        // at its centre: a window narrowed by half the median would miss it there.
        const float margin = run.colour == 0 && w < m ? 0.5f * static_cast<float>(w - 1) : 0.5f * fm;
        const int lo = static_cast<int>(static_cast<float>(s) + margin);
        const int hi = static_cast<int>(static_cast<float>(s + w - 1) - margin);
        if (run.colour != 0) {
            if (static_cast<float>(w) <= 2.0f * module) continue;
            for (const ProbeLineRun& r : lower) {
                if (r.start > hi) break;
                if (r.colour == 0 && r.start + r.width > lo && r.start < hi && static_cast<float>(r.width) > narrowest) {
                    const int c = static_cast<int>((fm - std::fabs(static_cast<float>(r.width - m))) / fm * 100.0f);
                    bars.push_back(BarStateRecord{1, 0, 0, c});
                    centres.push_back(r.start + r.width / 2);
                    confidences.push_back(c);
                }
            }
            continue;
        }
        int score = 0, topScore = 0;
        const bool both = MatchBarInLine(lo, hi, bottom, cursor, score);
        // Lines 2 and 3 both cross the lower track. Where bars lean by half a pitch between them
        // (a keystone fans them out), a bar goes on down on one line and not on the other, and a
        // neighbour's lower bar stands in its place: each line spells another valid value, and
        // with no check character nothing tells which is right.
        if (MatchBarInLine(lo, hi, lower, topCursor, topScore) != both) return VLRef<zxing::Result>();
        if (!both) score = 0;
        const int x = WidthScore(m, w, 0);
        if (score <= 0 && x <= 0) return VLRef<zxing::Result>();
        bars.push_back(BarStateRecord{both ? 3 : 2, 0, 0, score <= 0 ? x : (x + score) >> 1});
        centres.push_back(s + w / 2);
        confidences.push_back(x);
    }
    // Every bar of the lower track crosses line 2. On a small, turned code a bar end can shrink
    // to a pixel there or slip off line 3 by one; the states then miss a lower bar, and a
    // reading short of one is another valid value, so it gives no text.
    size_t lowerRead = 0, lowerSeen = 0;
    for (const BarStateRecord& b : bars) lowerRead += b.state != 2;
    for (const ProbeLineRun& r : lower) lowerSeen += r.colour == 0;
    if (lowerRead != lowerSeen) return VLRef<zxing::Result>();
    if (!IsEvenlySpaced(centres)) return VLRef<zxing::Result>();
    return DecodeBarStates(bars, false, false, probeLines);
}

VLRef<zxing::Result> QTXTwoTrackPharmaCodeDecoder::DecodeBarStates(BarStateList& bars, bool, bool, PostalProbeLines*) {
    const size_t n = bars.size();
    if (n < 3 || n > 35 || AreaModuleSize() < 1.6f) return VLRef<zxing::Result>();
    std::vector<int> states;
    for (const BarStateRecord& b : bars) {
        // A state of no track would give a value no symbol holds.
        if (b.state < 1 || b.state > 3) return VLRef<zxing::Result>();
        states.push_back(b.state);
    }
    VLRef<zxing::Result> forward = DecodeValue(states);
    std::reverse(states.begin(), states.end());
    for (int& s : states) s = s == 1 ? 2 : (s == 2 ? 1 : s);
    VLRef<zxing::Result> backward = DecodeValue(states);
    if (!forward || !backward) return VLRef<zxing::Result>();
    // No two-track Pharmacode holds a value above 64570080: such a reading took in bars of
    // something else, and the other way round is no symbol's reading either.
    if (std::stoll(forward->GetText()) > kMaxTwoTrackValue) return VLRef<zxing::Result>();
    if (std::stoll(backward->GetText()) <= kMaxTwoTrackValue)
        forward->SetPartialResults(std::vector<VLRef<zxing::Result>>{backward});
    return forward;
}

VLRef<zxing::Result> QTXTwoTrackPharmaCodeDecoder::DecodeValue(const std::vector<int>& states) {
    // 35 bars of both tracks need 57 bits.
    int64_t v = 0, power = 1;
    for (size_t i = states.size(); i-- > 0;) {
        v += static_cast<int64_t>(states[i]) * power;
        power *= 3;
    }
    const std::string text = std::to_string(v);
    BarStateList bars;
    for (int s : states) bars.push_back(BarStateRecord{s, 0, 0, 0});
    int corners[8] = {0};
    if (codeArea)
        for (int i = 0; i < 4; ++i) corners[2 * i] = codeArea->corners[i].x, corners[2 * i + 1] = codeArea->corners[i].y;
    formatWord = kPostalPharmaTwoTrack;
    return AssembleResult(text, text, corners, AreaOrientation(), bars);
}

}  // namespace qtx
}  // namespace velorin
