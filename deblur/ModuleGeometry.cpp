// Module width from the single-module elements, the cut at a gap too wide for the code,
// counts from levels at a common grey level, and the reading direction of Code 39.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"
#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

namespace {

// The value of one colour's single-module widths (see RefineModuleWidth), or -1.
float RefineColour(const std::vector<int>& widths, int largest, float m) {
    // No width of this colour passed the caller's filter, so there is nothing to average and the
    // caller gives up too.
    if (largest <= 0 || widths.empty()) return -1;
    std::vector<int> bins(static_cast<size_t>(largest) + 1, 0);
    for (int w : widths) ++bins[std::min(std::max(w, 0), largest)];
    int mode = -1, previous = -1;
    for (int b = 0; b <= largest; ++b) {
        // Strictly greater, so on a tie the narrower width stays the mode. previous keeps the peak
        // that the mode displaced, which is therefore always narrower than the mode.
        if (bins[b] > (mode < 0 ? 0 : bins[mode])) {
            previous = mode;
            mode = b;
        }
    }
    if (mode < 0) return -1;
    const int N = static_cast<int>(widths.size());
    int sum = 0;
    double weighted = 0;
    // The mean covers the mode and its two neighbours, which gives a width finer than whole
    // pixels. Widths 3, 3, 4, 4, 4, 5 have mode 4 and give 23 / 6 = 3.83.
    for (int b = std::max(0, mode - 1); b <= std::min(largest, mode + 1); ++b) {
        sum += bins[b];
        weighted += static_cast<double>(b) * bins[b];
    }
    if (sum * 2 < N) return -1;
    // A strong second peak at least two pixels narrower makes the mode doubtful. With ten widths,
    // four of 2 and five of 5, the 4 exceeds 0.3 * 10 and the result is -1.
    if (previous >= 0 && previous <= mode - 2 && bins[previous] > 0.3 * N) return -1;
    return std::min(m, static_cast<float>(weighted / sum));
}

bool HoldsDataBar(const QTX_CodeArea* area) {
    return area && (area->formatContainer.locatedFormatGroup & LFG_GS1_DATABAR);
}

}  // namespace

// Bars and spaces are refined apart and then averaged, so a spread that widens bars at the cost of
// spaces cancels out. Both colours must yield a value, otherwise the result is -1. The last record
// only closes the list and is not measured.
float OneD_Debluring::RefineModuleWidth(std::vector<DeblurElement>& list, float m) const {
    const int n = static_cast<int>(list.size()) - 1;
    std::vector<int> widths[2];
    int largest[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        const int w = list[i].end - list[i].start + 1;
        if (QuantizeModules(false, 4, static_cast<float>(w), m).first == 1 && std::fabs(w - m) < 0.3f * m) {
            widths[i % 2].push_back(w);
            largest[i % 2] = std::max(largest[i % 2], w);
        }
    }
    const float bars = RefineColour(widths[0], largest[0], m), spaces = RefineColour(widths[1], largest[1], m);
    if (!(bars > 0) || !(spaces > 0)) return -1;
    const float result = (bars + spaces) / 2;
    return result > m ? -1 : result;
}

// Handles the first element wider than the limit and returns. The shorter side is dropped, so that
// the list still starts and ends with a bar, followed by its closing record. Elements passed
// before that point get m as their module width.
void OneD_Debluring::CutAtWideGap(float m) {
    const float quiet = HoldsDataBar(dataBarContext) ? 16.0f : 7.5f;
    const int records = static_cast<int>(elements.size());
    if (records < 2) return;
    std::vector<float> widths;
    for (const DeblurElement& e : elements) widths.push_back(static_cast<float>(e.end - e.start));
    std::sort(widths.begin(), widths.end());
    const float typical = QuantileMean(widths, 0.5f, 0.7f).second;
    // The limit is halfway between three typical widths and the quiet width. With m = 4 and a
    // typical width of 8 it is (24 + 30) / 2 = 27, or (24 + 64) / 2 = 44 for a DataBar area.
    const float limit = (3 * typical + quiet * m) / 2;
    for (int u = 0; u < records; ++u) {
        DeblurElement& e = elements[u];
        if (e.end - e.start + 1 <= limit) {
            e.moduleWidth = m;
            continue;
        }
        if (u <= records / 2) {
            // Keep a bar first.
            const int cut = std::min(records - 1, u + 1 + (u % 2 == 0 ? 1 : 0));
            elements.erase(elements.begin(), elements.begin() + cut);
        } else {
            // The end of the range spares the closing record. The list then holds elements 0 to u
            // - 1 plus that record, so an odd size means that u - 1 is a space, which goes as
            // well.
            elements.erase(elements.begin() + u, elements.end() - 1);
            // Keep a bar last before the closing record.
            if (elements.size() % 2 == 1) elements.erase(elements.begin() + (u - 1));
        }
        // The cut changed the element count, so the format is set again from it. The tests cannot
        // collide: 33 and 59 leave 3 and 5 when divided by 6.
        const int n = static_cast<int>(elements.size()) - 1;
        if (n > 13 && n % 6 == 1) format = 2;
        if (n == 33) format = 256;
        if (n == 59) format = 160;
        return;
    }
}

// Widens inner elements narrower than about 0.6 of their module width by moving the edges they
// share with their neighbours. It works in place from left to right, so a later element sees edges
// already moved for an earlier one.
void OneD_Debluring::WidenNarrowElements(std::vector<DeblurElement>& list) {
    const float b = barSpaceBias / 2;
    const int closing = static_cast<int>(list.size()) - 1;
    // Stops where the right neighbour would be the closing record, since both neighbours must be
    // real elements that can give up width.
    for (int i = 1; i + 1 < closing; ++i) {
        DeblurElement& e = list[i];
        const bool bar = i % 2 == 0;
        const double a = e.moduleWidth;
        const int w = static_cast<int>(e.end - e.start + 1 + (bar ? b : -b));
        if (a * 0.6 < w) continue;
        DeblurElement& left = list[i - 1];
        DeblurElement& right = list[i + 1];
        const float nb = bar ? -b : b;  // the neighbours are of the other colour
        const int fL = static_cast<int>(left.end - left.start + 1 + nb);
        const int fR = static_cast<int>(right.end - right.start + 1 + nb);
        if (fL <= 0 || fR <= 0) continue;
        const double missing = a - w, total = fL + fR;
        // Each neighbour gives in proportion to its width. With a = 5, w = 2 and neighbours of 6
        // and 12, the missing 3 pixels split into 1 and 2. A neighbour gives nothing if it would
        // be left with less than half a module.
        const double shareL = fL / total * missing, shareR = fR / total * missing;
        if (a / 2 <= fL - shareL) left.end -= static_cast<int>(std::round(shareL));
        if (a / 2 <= fR - shareR) right.start += static_cast<int>(std::round(shareR));
        e.start = left.end;
        e.end = right.start;
    }
}

// Returns the width of an element at grey level L and the position of its right edge, or width 0
// with L itself when it cannot be measured. Bars are the high values of the profile. A negative
// offset picks a level common to all elements of the colour, which needs lightestBarLevel and
// darkestSpaceLevel to be set; otherwise the level is relative to the element's own.
std::pair<float, float> OneD_Debluring::WidthAtLevel(int index, float offset) const {
    const DeblurElement& e = elements[index];
    const bool bar = index % 2 == 0;
    const float L = bar ? (offset < 0 ? darkestSpaceLevel + 5 : e.level - offset)
                        : (offset < 0 ? lightestBarLevel - 5 : e.level + offset);
    if (L < 0 || !profile || e.levelIndex < 0 || e.levelIndex >= profileLength) return {0.0f, L};
    auto beyond = [&](int x) { return bar ? profile[x] > L : profile[x] < L; };
    // Places the edge between two samples by linear interpolation: with 80 at 10, 120 at 11 and L
    // = 100 it lies at 10.5. Equal samples would divide by zero.
    auto crossing = [&](int a, int b) {
        const double pa = profile[a], pb = profile[b];
        return pb == pa ? static_cast<double>(a) : a + (L - pa) / (pb - pa) * (b - a);
    };
    int i = e.levelIndex;
    while (i - 1 >= 0 && beyond(i - 1)) --i;
    int j = e.levelIndex;
    while (j + 1 < profileLength && beyond(j + 1)) ++j;
    // An element that reaches the end of the profile has no crossing there, so its outermost
    // sample serves as the edge.
    const double left = i - 1 >= 0 ? crossing(i - 1, i) : i;
    const double right = j + 1 < profileLength ? crossing(j, j + 1) : j;
    return {static_cast<float>(right - left), static_cast<float>(right)};
}

// Separates single modules from wider elements of one colour by level, because blur keeps narrow
// bars lighter and narrow spaces darker. Singles get count 1 here; the others are only measured
// and appended to widths for the caller to count. On false no element has been changed.
bool OneD_Debluring::MeasureLevelClusters(bool bars, int from, int to, std::vector<std::pair<int, float>>& widths) {
    std::vector<std::pair<float, int>> levels;
    for (int i = std::max(0, from); i <= to && i + 1 < static_cast<int>(elements.size()); ++i)
        if ((i % 2 == 0) == bars) levels.push_back({elements[i].level, i});
    if (levels.size() < 2) return false;
    std::stable_sort(levels.begin(), levels.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });
    const int D = static_cast<int>(levels.size()) - 1;
    float g = 0;
    for (int k = 0; k < D; ++k) g = std::max(g, levels[k + 1].first - levels[k].first);
    if (g <= 15) return false;
    int firstWide, lastWide;  // sorted positions of the elements that are not single modules
    // Wide spaces lie below the last gap over half the largest. Levels 20, 60, 64, 100 have gaps
    // 40, 4, 36, so the cut falls after 64 and only 100 is a single module.
    if (!bars) {
        int c = -1;
        for (int k = 0; k < D; ++k)
            if (levels[k + 1].first - levels[k].first > g / 2) c = k;
        firstWide = 0;
        lastWide = c;
    } else {
        // Bars are cut at the first big gap instead, and the wide ones lie above it. Levels 100,
        // 104, 150, 190 give g = 46 and t = 32.2, so 150 and 190 are wide.
        const float t = std::max(15.0f, 0.7f * g);
        int c = -1;
        for (int k = 0; k < D && c < 0; ++k)
            if (levels[k + 1].first - levels[k].first > t) c = k;
        if (c < 0) return false;
        firstWide = c + 1;
        lastWide = D;
    }
    for (int k = 0; k <= D; ++k) {
        DeblurElement& e = elements[levels[k].second];
        if (k < firstWide || k > lastWide) {
            e.fitCount = e.count = 1;
            Recentre(e);
        } else {
            e.levelWidth = WidthAtLevel(levels[k].second, -1).first;
            widths.push_back({levels[k].second, e.levelWidth});
        }
    }
    return true;
}

bool OneD_Debluring::FitMode4() {
    const int records = static_cast<int>(elements.size());
    const int n = records - 1;
    // These extremes must cover the whole list before any clusters are measured, as WidthAtLevel
    // derives its common levels from them.
    lightestBarLevel = 255;
    darkestSpaceLevel = 0;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0)
            lightestBarLevel = std::min(lightestBarLevel, elements[i].level);
        else
            darkestSpaceLevel = std::max(darkestSpaceLevel, elements[i].level);
    }
    bool marked = false;
    for (bool bars : {true, false}) {
        std::vector<std::pair<int, float>> widths;
        // Levels are clustered in runs of 30 elements, so a change of brightness along the strip
        // matters less. The measured widths of all runs are pooled per colour.
        for (int start = 0; start < records; start += 30)
            marked |= MeasureLevelClusters(bars, start, std::min(start + 29, records - 2), widths);
        std::stable_sort(widths.begin(), widths.end(),
                         [](const std::pair<int, float>& a, const std::pair<int, float>& b) { return a.second < b.second; });
        const int P = static_cast<int>(widths.size());
        int lower = P, upper = -1;  // no cut: every pair gets 2
        if (P >= 2) {
            // The two largest jumps between sorted widths separate 2, 3 and 4 modules. Widths 8,
            // 8.4, 12, 12.3, 16 jump most after 12.3 and after 8.4, giving counts 2, 2, 3, 3, 4.
            int p1 = 0, p2 = -1;
            for (int k = 1; k + 1 < P; ++k)
                if (widths[k + 1].second - widths[k].second > widths[p1 + 1].second - widths[p1].second) p1 = k;
            for (int k = 0; k + 1 < P; ++k)
                if (k != p1 && (p2 < 0 || widths[k + 1].second - widths[k].second >
                                               widths[p2 + 1].second - widths[p2].second))
                    p2 = k;
            const float d1 = widths[p1 + 1].second - widths[p1].second;
            const float d2 = p2 < 0 ? 0.0f : widths[p2 + 1].second - widths[p2].second;
            // One dominant jump means only two classes, 2 and 3, unless retryKind 2 asks for the
            // second cut regardless.
            if ((d1 > 3 * d2 && retryKind != 2) || p2 < 0) {
                lower = p1;
                upper = -1;
            } else {
                lower = std::min(p1, p2);
                upper = std::max(p1, p2);
            }
        }
        for (int k = 0; k < P; ++k) {
            int count = 2;
            if (twoWidth)
                count = 3;
            else if (k > lower)
                count = upper >= 0 && k > upper ? 4 : 3;
            DeblurElement& e = elements[widths[k].first];
            e.fitCount = e.count = count;
            Recentre(e);
        }
    }
    // Elements whose run could not be split may still have no count, and take their fitted one.
    for (int i = 0; i < n; ++i)
        if (elements[i].count == 0) elements[i].count = elements[i].fitCount;
    return marked;
}

// Raises two-module bars to three when their dark core is about as long as that of the bars
// already counted as three. It needs at least six such bars and one with a level of 160 or more;
// the old count stays as the alternative.
void OneD_Debluring::PromoteDarkTwoModuleBars() {
    const int n = static_cast<int>(elements.size()) - 1;
    if (!profile) return;
    auto core = [&](const DeblurElement& e) {
        int length = 0;
        for (int x = std::max(0, e.start + 1); x < e.end && x < profileLength; ++x)
            if (profile[x] >= 0.88 * e.level) ++length;
        return length;
    };
    int k = 0, cores = 0, darkest = 0;
    for (int i = 0; i < n; i += 2) {
        if (elements[i].EffectiveCount() != 3) continue;
        ++k;
        cores += core(elements[i]);
        darkest = std::max(darkest, static_cast<int>(elements[i].level));
    }
    if (darkest < 160 || k < 6) return;
    int need = cores / k;
    // One sample below the mean core length is enough, but never fewer than 3: a mean of 7 needs
    // 6, a mean of 3 needs 3.
    need = need < 4 ? 3 : need - 1;
    for (int i = 0; i < n; i += 2) {
        DeblurElement& e = elements[i];
        if (e.EffectiveCount() != 2 || e.fixed || core(e) < need) continue;
        e.count = e.fitCount = 3;
        e.altCount = 2;
        e.width = e.altWidth = static_cast<float>(e.end - e.start + 1);
    }
}

// Looks for the Code 39 start and stop character, which is the same at both ends, and returns 1
// for forward, -1 for backward and 0 when undecided.
int OneD_Debluring::GuessCode39Direction(int codeFormat) const {
    if (codeFormat != 1) return 0;
    static const int P[9] = {1, 3, 1, 1, 3, 1, 3, 1, 1};
    const int n = static_cast<int>(elements.size()) - 1;
    if (n < 9) return 0;
    auto score = [&](auto at) {
        int s = 100;
        for (int k = 0; k < 9; ++k)
            if (elements[at(k)].fitCount != P[k]) s -= 10;
        // Up to two wrong widths are tolerated. The pattern read in reverse differs in four places
        // and scores 60, which counts as 0, so the two directions stay apart.
        return s <= 70 ? 0 : s;
    };
    const int sF = score([](int k) { return k; });
    const int eF = score([n](int k) { return n - 9 + k; });
    const int sB = score([n](int k) { return n - 1 - k; });
    const int eB = score([](int k) { return 8 - k; });
    const int b = sF + eF;
    // Nonzero scores are 80, 90 or 100, so a sum over 141 means that both ends match forward.
    // Otherwise the better mean wins: 90 and 0 forward give 45, which loses to 80 and 80 backward.
    if (b > 141) return 1;
    const int c = (sB + eB) / 2;
    return b / 2 < c ? -1 : c < b / 2 ? 1 : 0;
}

}  // namespace qtx
}  // namespace velorin
