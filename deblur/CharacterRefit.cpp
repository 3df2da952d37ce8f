// Character by character: counts that form a pattern of the format are settled, and the
// surroundings fitted to them; the cost of moving one module into or out of an element.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"
#include "oned/FragmentDecoder.h"

namespace velorin {
namespace qtx {

namespace {

// First element of character k, or -1 for a format without characters.
int FirstElementOf(int format, int direction, int k) {
    switch (format) {
    case 2:
    case 4: return 6 * k + 6 + (direction < 1 ? 1 : 0);
    case 160: return k < 6 ? 4 * k + 3 : 4 * k + 8;
    default: return -1;
    }
}

int LookupRow(int format, const int* counts) {
    switch (format) {
    case 2: return FindCode128PatternIndex(counts);
    case 4: return FindCode93PatternIndex(counts);
    case 160: return FindEanPatternIndex(counts);
    default: return -1;
    }
}

// The EAN row of 4 counts with the direction's filter: read forward only the L set (< 10),
// read backward only the G set.
int EanRow(const int* counts, int direction) {
    const int v = FindEanPatternIndex(counts);
    if (direction > 0 && v >= 10) return -1;
    if (direction < 0 && v >= 0 && v < 10) return -1;
    return v;
}

}  // namespace

int EanCharacterValue(const std::vector<DeblurElement>& elements, int character, int direction) {
    const int first = FirstElementOf(160, direction, character);
    if (first < 0 || first + 4 > static_cast<int>(elements.size()) - 1) return -1;
    int counts[4], alternative = -1, alternatives = 0;
    for (int k = 0; k < 4; ++k) {
        counts[k] = elements[first + k].EffectiveCount();
        if (elements[first + k].altCount > 0) {
            ++alternatives;
            alternative = k;
        }
    }
    if (alternatives > 1) return -1;
    int v = EanRow(counts, direction);
    if (v < 0 && alternative >= 0) {
        counts[alternative] = elements[first + alternative].altCount;
        v = EanRow(counts, direction);
    }
    return v;
}

void OneD_Debluring::CheckEanCharacters(std::vector<DeblurElement>& list, int& dir, std::vector<int>& settled) {
    settled.clear();
    if (list.size() != 60) return;
    const bool unknown = dir == 0;
    if (unknown) {
        const int b = EanCharacterValue(list, 0, 0), c = EanCharacterValue(list, 11, 0);
        if (b >= 0 && c >= 0 && b < 10 && c < 10) dir = 1;
        if (b >= 10 && c >= 10) dir = -1;
    }
    struct Settled {
        int value, alternative;
        bool used;
    };
    std::vector<Settled> notes;
    int leftLow = 0, leftHigh = 0, rightLow = 0, rightHigh = 0;
    for (int k = 0; k < 12; ++k) {
        const int first = FirstElementOf(160, dir, k);
        if (list[first].fixed) continue;
        int counts[4], alternative = -1, alternatives = 0;
        for (int j = 0; j < 4; ++j) {
            counts[j] = list[first + j].EffectiveCount();
            if (list[first + j].altCount > 0) {
                ++alternatives;
                alternative = j;
            }
        }
        if (alternatives > 1) continue;
        auto forbidden = [&](int v) { return v >= 10 && ((k < 6 && dir < 0) || (k >= 6 && dir >= 1)); };
        int v = FindEanPatternIndex(counts);
        if (dir != 0 && forbidden(v)) v = -1;
        bool used = false;
        if (v < 0 && alternative >= 0) {
            counts[alternative] = list[first + alternative].altCount;
            v = FindEanPatternIndex(counts);
            if (v > 9 && dir != 0 && forbidden(v)) continue;
            used = true;
        }
        if (v < 0) continue;
        if (k < 6)
            ++(v < 10 ? leftLow : leftHigh);
        else
            ++(v < 10 ? rightLow : rightHigh);
        for (int j = 0; j < 4; ++j) list[first + j].fixed = 1;
        settled.push_back(k);
        notes.push_back({v, alternative, used});
    }
    if (unknown) {
        if ((leftHigh > 0 && rightLow > 0 && rightHigh == 0) ||
            (leftLow > 0 && leftHigh == 0 && rightLow > 0 && rightHigh == 0))
            dir = 1;
        else if ((leftHigh > 0 && leftLow == 0 && rightLow > 0) ||
                 (leftHigh > 0 && leftLow == 0 && rightLow == 0 && rightHigh > 0))
            dir = -1;
        else {
            dir = 0;
            settled.clear();
            for (DeblurElement& e : list) e.fixed = 0;
            return;
        }
    }
    for (size_t s = 0; s < settled.size(); ++s) {
        const int k = settled[s];
        const int first = FirstElementOf(160, dir, k);
        const Settled& note = notes[s];
        if (note.value > 9 && ((k >= 6 && dir > 0) || (k < 6 && dir < 0))) {
            for (int j = 0; j < 4; ++j) list[first + j].fixed = 0;
            continue;
        }
        if (note.alternative < 0) continue;
        DeblurElement& e = list[first + note.alternative];
        if (note.used) {
            std::swap(e.count, e.altCount);
            std::swap(e.width, e.altWidth);
            e.fitCount = e.count;
        }
        e.altCount = 0;
    }
}

void OneD_Debluring::CheckCharacters(std::vector<DeblurElement>& list, int dir, std::vector<int>& settled,
                                     int codeFormat) {
    settled.clear();
    if (codeFormat != 2 && codeFormat != 4 && codeFormat != 160) return;
    const int records = static_cast<int>(list.size());
    int characters = 12, size = 4;
    if (codeFormat != 160) {
        if (records < 18) return;
        characters = records / 6 - 2;
        size = 6;
    }
    for (int k = 0; k < characters; ++k) {
        const int first = FirstElementOf(codeFormat, dir, k);
        if (first < 0 || first + size > records - 1 || list[first].fixed) continue;
        int counts[6], alternative = -1, alternatives = 0;
        for (int j = 0; j < size; ++j) {
            const int at = dir < 0 ? size - 1 - j : j;  // reversed when read backward
            counts[j] = list[first + at].EffectiveCount();
            if (list[first + at].altCount > 0) {
                ++alternatives;
                alternative = j;
            }
        }
        if (alternatives > 1) continue;
        int row = LookupRow(codeFormat, counts);
        if (row < 0 && alternative >= 0) {
            counts[alternative] = list[first + (dir < 0 ? size - 1 - alternative : alternative)].altCount;
            row = LookupRow(codeFormat, counts);
        }
        if (row < 0) continue;
        for (int j = 0; j < size; ++j) list[first + j].fixed = 1;
        if (alternative >= 0) {
            DeblurElement& e = list[first + (dir < 0 ? size - 1 - alternative : alternative)];
            e.count = e.fitCount = counts[alternative];
            e.altCount = 0;
        }
        settled.push_back(k);
    }
}

void OneD_Debluring::ApplyFormatRules(std::vector<DeblurElement>& list, int codeFormat) {
    const int size = codeFormat == 160 ? 4 : 6;
    std::vector<int> settled;
    auto check = [&]() {
        if (codeFormat == 160)
            CheckEanCharacters(list, direction, settled);
        else if (codeFormat == 2 || codeFormat == 4)
            CheckCharacters(list, direction, settled, codeFormat);
        else
            settled.clear();
    };
    check();
    const int n = static_cast<int>(list.size()) - 1;
    for (int round = 0; round < 64 && !settled.empty(); ++round) {
        bool changed = false;
        for (int k : settled) {
            const int first = FirstElementOf(codeFormat, direction, k);
            for (int end : {first, first + size - 1}) {
                if (end < 0 || end >= n) continue;
                DeblurElement& e = list[end];
                const double a = e.moduleWidth, b = e.fitCount * a;
                if (std::fabs((e.fitEnd - e.fitStart) - b) > 0.2 * a) {
                    e.fitStart = e.centre - b / 2;
                    e.fitEnd = e.centre + b / 2;
                }
                const int nb = end == first ? end - 1 : end + 1;
                if (nb < 0 || nb >= n) continue;
                DeblurElement& o = list[nb];
                if (!(std::fabs((o.fitEnd - o.fitStart) - o.fitCount * a) > 0.2 * a)) continue;
                if (nb < end)
                    o.fitEnd = e.fitStart;
                else
                    o.fitStart = e.fitEnd;
                const int count = QuantizeModules(false, nb % 2 == 0 ? maxBarModules : maxSpaceModules,
                                                  static_cast<float>(o.fitEnd - o.fitStart), static_cast<float>(a))
                                      .first;
                if (count != o.fitCount) {
                    o.fitCount = count;
                    Recentre(o);
                    changed = true;
                }
            }
        }
        settled.clear();
        if (changed) check();
    }
}

int OneD_Debluring::RankShiftCandidates(std::vector<DeblurElement>& list, int from, int to, int delta,
                                        bool sampledWidths, std::vector<std::pair<int, int>>& ranked,
                                        bool strict) {
    ranked.clear();
    const int records = static_cast<int>(list.size());
    if (to < from || from < 0 || to >= records) return -1;
    const int never = 99999;
    for (int m = from; m <= to; ++m) {
        const DeblurElement& e = list[m];
        const bool bar = m % 2 == 0;
        const int o = e.EffectiveCount(), n = o + delta;
        const float biased = BiasedWidth(e, bar, barSpaceBias);
        const float module = static_cast<float>(e.moduleWidth);
        int cost = -1;
        if (e.excluded || e.refitChanged || (strict && e.altCount > 0) || n < 1 || n > 4 ||
            (n == 1 && e.keepAboveOne))
            cost = never;
        else if (delta == 1 && o == 1 && !HasRoomToGrow(list, m, 0) && 2 * module > biased &&
                 IsLevelInLocalRange(list, m, 0.7f))
            cost = never;
        else if (delta == -1 && o == 2 && HasRoomToGrow(list, m, 0) && 1.7f * module < biased &&
                 LocalClassCount(list, m, 0.35f) == 2)
            cost = never;
        if (cost < 0) {
            const double v = e.moduleWidth;
            const double u = sampledWidths ? e.end - e.start + 1 : e.fitEnd - e.fitStart;
            double B = 0;
            auto overlap = [&](double gapOrOverlap) {
                // Shrinking opens a gap, growing makes an overlap: both cost.
                const double x = delta < 0 ? gapOrOverlap : -gapOrOverlap;
                return std::max(0.0, 100 * x);
            };
            if (m > 0 && m != from) {
                const DeblurElement& p = list[m - 1];
                const double leftEdge = e.centre - n * v / 2, prevRight = p.centre + p.EffectiveCount() * v / 2;
                B += overlap(leftEdge - prevRight);
            }
            if (m != to && m + 1 < records) {
                const DeblurElement& q = list[m + 1];
                const double rightEdge = e.centre + n * v / 2, nextLeft = q.centre - q.EffectiveCount() * v / 2;
                B += overlap(nextLeft - rightEdge);
            }
            if (m == from || m == to) B *= 2;
            cost = static_cast<int>(static_cast<int>(std::fabs(u - n * v) / v * 100) * 0.4 + B / v * 0.6);
        }
        ranked.push_back({m, cost});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second < b.second; });
    if (ranked.empty() || ranked.front().second >= never) {
        ranked.clear();
        return -1;
    }
    return ranked.front().first;
}

}  // namespace qtx
}  // namespace velorin
