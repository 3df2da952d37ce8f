#include "locate/ElementWidthScoring.h"

#include <algorithm>
#include <cstdlib>

namespace velorin {

int ExpectedElementWidth(int j, const int* c, const int* w, int mw, int* expected, int* allowed, int* weight) {
    const int count = c[j];
    *expected = count * mw;
    switch (count) {
        case 1: *allowed = static_cast<int>(0.7 * mw); *weight = 5; break;
        case 2: *allowed = static_cast<int>(0.8 * mw); *weight = 6; break;
        case 3: *allowed = static_cast<int>(0.9 * mw); *weight = 7; break;
        case 4:
        case 5: *allowed = mw; break;
        case 10: *allowed = 10 * mw; *weight = 8; break;
        case 15: *allowed = 10 * mw; *weight = 9; break;
        case 20: *allowed = 10 * mw; *weight = 10; break;
        case 25: *allowed = 10 * mw; *weight = 12; break;
        case 30: *allowed = 10 * mw; *weight = 14; break;
        default: *allowed = count < 10 ? mw : 10 * mw; break;
    }
    return std::abs(w[j] - count * mw);
}

namespace {

// 100 x f^2 with f = (e - d x weight / 8) / e; a negative f (a large weight
// against a capped deviation) scores 0 instead of rising again.
int ElementScore(int e, int d, int weight) {
    float f = static_cast<float>(e - ((d * weight) >> 3)) / static_cast<float>(e);
    if (f < 0.0f) f = 0.0f;
    return static_cast<int>(100.0f * f * f);
}

}  // namespace

void AccumulateElementScore(int j, int e, const int* flags, const int* c, const int* w, int mw, int n, int d,
                            int weight, int* deviationTotal, bool* skipped, int* minScore, int* scoreSum) {
    if (j >= 2 && c[j - 1] == 10 && c[j] == 10 && w[j - 1] < 10 * mw) d = static_cast<int>(d / 1.5);
    *deviationTotal += d + 1;
    d = std::min(d, e);
    int s;
    if ((flags && flags[j] == 0) || (c[j] == 10 && w[j] < 10 * mw)) {
        *skipped = true;
        s = 100;
    } else {
        if (e < 1) return;
        s = ElementScore(e, d, weight);
        if (c[j] >= 10 && w[j] > 22 * mw && n > 1) {
            const bool last = j == n - 1;
            const int k = last ? j - 1 : j + 1;
            const int e2 = (c[j] + c[k]) * mw;
            if (e2 >= 1) {
                const int d2 = std::min(std::abs(w[j] + w[k] - e2), e2);
                s = std::min(s, ElementScore(e2, d2, weight + (last ? 6 : 1)));
            }
        }
    }
    *minScore = std::min(*minScore, s);
    *scoreSum += s;
}

int MergeNarrowRuns(std::vector<ProbeLineRun>& runs, int minSpace, int minBar) {
    auto narrow = [&](const ProbeLineRun& r) { return r.length < (r.colour == 255 ? minSpace : minBar); };
    auto addInto = [](ProbeLineRun& into, const ProbeLineRun& from) {
        into.length += from.length;
        into.width += from.width;
        into.lastSample = from.lastSample;
        into.lastX = from.lastX;
        into.lastY = from.lastY;
    };
    int merges = 0;
    size_t d = 0;
    while (d < runs.size()) {
        if (!narrow(runs[d])) {
            ++d;
            continue;
        }
        ++merges;
        if (d == 0) {
            if (runs.size() > 1) {
                // The second run now begins where the first did.
                ProbeLineRun merged = runs[0];
                merged.colour = runs[1].colour;
                merged.length = runs[1].length;
                merged.width = runs[1].width;
                merged.lastSample = runs[1].lastSample;
                merged.lastX = runs[1].lastX;
                merged.lastY = runs[1].lastY;
                merged.length += runs[0].length;
                merged.width += runs[0].width;
                runs[1] = merged;
            }
            runs.erase(runs.begin());
            d = 0;
            continue;
        }
        addInto(runs[d - 1], runs[d]);
        runs.erase(runs.begin() + static_cast<long>(d));
        if (d < runs.size()) {
            addInto(runs[d - 1], runs[d]);
            runs.erase(runs.begin() + static_cast<long>(d));
        }
        d -= 1;
    }
    return merges;
}

}  // namespace velorin
