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
    // Characters are counted from 0 after the leading group. In formats 2 and 4 character 0 starts
    // at element 6 forward and at 7 backward; an unknown direction is treated like backward.
    switch (format) {
    case 2:
    case 4: return 6 * k + 6 + (direction < 1 ? 1 : 0);
    // The second half skips the five middle elements: character 5 starts at 23, character 6 at 32.
    case 160: return k < 6 ? 4 * k + 3 : 4 * k + 8;
    default: return -1;
    }
}

// Negative when the counts form no pattern. The counts must already be in table order, so callers
// reading backward reverse them first.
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
    // With direction 0 neither filter applies and the row is returned as found.
    const int v = FindEanPatternIndex(counts);
    if (direction > 0 && v >= 10) return -1;
    if (direction < 0 && v >= 0 && v < 10) return -1;
    return v;
}

// Group of character k: first element, size and module sum; size 0 when the format has none.
struct CharacterGroup {
    int first = -1, size = 0, sum = 0;
};

// The module sum is what RefitCharacter steers the counts towards, for example six elements and 11
// modules in format 2. Formats 160 and 256 have fixed lengths, so a list of any other size yields
// no group.
CharacterGroup GroupOf(int format, int direction, int k, int records) {
    switch (format) {
    // Characters start ten elements apart but hold nine, so one element between neighbours belongs
    // to neither.
    case 1: return {10 * k + 10, 9, 15};
    case 2: return {FirstElementOf(2, direction, k), 6, 11};
    case 4: return {FirstElementOf(4, direction, k), 6, 9};
    case 160: return records == 60 ? CharacterGroup{FirstElementOf(160, direction, k), 4, 7} : CharacterGroup{};
    case 256: return records == 34 ? CharacterGroup{direction < 1 ? 4 * k + 6 : 4 * k + 3, 4, 7} : CharacterGroup{};
    default: return {};
    }
}

// Carries count n with the sampled width, keeping the previous count and width as alternative.
void ApplyNewCount(DeblurElement& e, int n) {
    // The new pair is written to the alternative and then swapped in, so the old pair ends up as
    // the alternative: 2 changed to 3 leaves count 3 and altCount 2. An earlier alternative is
    // lost. The width is end - start + 1 because end is inclusive.
    e.altCount = n;
    e.altWidth = static_cast<float>(e.end - e.start + 1);
    e.fitCount = n;
    std::swap(e.count, e.altCount);
    std::swap(e.width, e.altWidth);
}

// The replaced count stays as the alternative, so a second call undoes the first.
void TakeAlternative(DeblurElement& e) {
    std::swap(e.count, e.altCount);
    std::swap(e.width, e.altWidth);
    e.fitCount = e.count;
}

// Effective counts of size elements from first (reversed when asked); the number of elements
// with an alternative, the last of them (position in counts) in alternative.
int GroupCounts(const std::vector<DeblurElement>& list, int first, int size, bool reversed, int* counts,
                int& alternative) {
    // The position reported is one in counts, not in the list; after a reversed read the caller
    // has to map it back with first + size - 1 - position.
    int alternatives = 0;
    alternative = -1;
    for (int j = 0; j < size; ++j) {
        const DeblurElement& e = list[reversed ? first + size - 1 - j : first + j];
        counts[j] = e.EffectiveCount();
        if (e.altCount > 0) {
            ++alternatives;
            alternative = j;
        }
    }
    return alternatives;
}

}  // namespace

// A read-only lookup: the counts as they stand come first, and the alternative is tried only if
// they form no accepted pattern. With two or more open elements the result would be ambiguous, so
// it is -1.
int EanCharacterValue(const std::vector<DeblurElement>& elements, int character, int direction) {
    const int first = FirstElementOf(160, direction, character);
    // The last record is no element of the code, hence the - 1.
    if (first < 0 || first + 4 > static_cast<int>(elements.size()) - 1) return -1;
    int counts[4], alternative;
    if (GroupCounts(elements, first, 4, false, counts, alternative) > 1) return -1;
    int v = EanRow(counts, direction);
    if (v < 0 && alternative >= 0) {
        counts[alternative] = elements[first + alternative].altCount;
        v = EanRow(counts, direction);
    }
    return v;
}

// Works in two passes. The first matches characters and tallies their rows by half, without
// changing a count; the direction is then settled from the tallies, and only the second pass
// commits alternatives. A direction that stays open can therefore be dropped without having
// altered the counts.
void OneD_Debluring::CheckEanCharacters(std::vector<DeblurElement>& list, int& dir, std::vector<int>& settled) {
    settled.clear();
    if (list.size() != 60) return;
    const bool unknown = dir == 0;
    if (unknown) {
        // The two outermost characters give a first guess: both rows below 10 mean forward, both
        // from 10 up mean backward, and a mixture leaves the direction open.
        const int b = EanCharacterValue(list, 0, 0), c = EanCharacterValue(list, 11, 0);
        if (b >= 0 && c >= 0 && b < 10 && c < 10) dir = 1;
        if (b >= 10 && c >= 10) dir = -1;
    }
    struct Settled {
        int value, alternative;
        bool used;
    };
    // Runs parallel to settled: entry s describes character settled[s].
    std::vector<Settled> notes;
    int leftLow = 0, leftHigh = 0, rightLow = 0, rightHigh = 0;
    for (int k = 0; k < 12; ++k) {
        const int first = FirstElementOf(160, dir, k);
        if (list[first].fixed) continue;
        int counts[4], alternative;
        if (GroupCounts(list, first, 4, false, counts, alternative) > 1) continue;
        // Rows from 10 up are ruled out for the first six characters read backward and for the
        // last six read forward.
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
        // The mark makes later calls skip the character, and RefitCharacter leaves it alone.
        for (int j = 0; j < 4; ++j) list[first + j].fixed = 1;
        settled.push_back(k);
        notes.push_back({v, alternative, used});
    }
    // The tallies decide even if the outermost characters gave a guess. Low rows on the right with
    // no high ones there mean forward as soon as the left has any match. Backward needs high rows
    // on both sides and no low one on the left.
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
            // Without a direction no match can be trusted, so every mark is taken back.
            for (DeblurElement& e : list) e.fixed = 0;
            return;
        }
    }
    for (size_t s = 0; s < settled.size(); ++s) {
        const int k = settled[s];
        const int first = FirstElementOf(160, dir, k);
        const Settled& note = notes[s];
        // While the direction was open the first pass could not apply the rule for rows from 10
        // up, so a character that now breaks it is released.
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
        // A cleared alternative marks the element as decided.
        e.altCount = 0;
    }
}

// The direction is an input here, so a match is committed at once. Settled lists only the
// characters found in this call, because those already fixed are skipped.
void OneD_Debluring::CheckCharacters(std::vector<DeblurElement>& list, int dir, std::vector<int>& settled,
                                     int codeFormat) {
    settled.clear();
    if (codeFormat != 2 && codeFormat != 4 && codeFormat != 160) return;
    const int records = static_cast<int>(list.size());
    int characters = 12, size = 4;
    if (codeFormat != 160) {
        if (records < 18) return;
        // The leading and closing groups are taken off: 44 records give 7 - 2 = 5 characters, the
        // same five that BuildCandidateGroups cuts out.
        characters = records / 6 - 2;
        size = 6;
    }
    for (int k = 0; k < characters; ++k) {
        const int first = FirstElementOf(codeFormat, dir, k);
        if (first < 0 || first + size > records - 1 || list[first].fixed) continue;
        int counts[6], alternative;
        if (GroupCounts(list, first, size, dir < 0, counts, alternative) > 1) continue;
        int row = LookupRow(codeFormat, counts);
        if (row < 0 && alternative >= 0) {
            // Maps the position in counts back to the list, which runs the other way when read
            // backward.
            counts[alternative] = list[first + (dir < 0 ? size - 1 - alternative : alternative)].altCount;
            row = LookupRow(codeFormat, counts);
        }
        if (row < 0) continue;
        for (int j = 0; j < size; ++j) list[first + j].fixed = 1;
        if (alternative >= 0) {
            DeblurElement& e = list[first + (dir < 0 ? size - 1 - alternative : alternative)];
            // counts[alternative] holds whichever of the two counts matched, so one assignment
            // serves both cases.
            e.count = e.fitCount = counts[alternative];
            e.altCount = 0;
        }
        settled.push_back(k);
    }
}

// Spreads certainty outwards: a settled character fixes its outer edges, these change the space of
// the adjacent elements, and their new counts may complete further characters. It stops when a
// round changes no count or settles nothing new; 64 rounds is the upper bound.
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
            // Only the first and last element of a character border on elements outside it.
            for (int end : {first, first + size - 1}) {
                if (end < 0 || end >= n) continue;
                DeblurElement& e = list[end];
                const double a = e.moduleWidth, b = e.fitCount * a;
                // A settled count is stronger than the fitted edges. At module width 5 and count 2
                // a span of 11.5 is off by 1.5, more than the allowed 1, so the edges move to the
                // centre plus and minus 5.
                if (std::fabs((e.fitEnd - e.fitStart) - b) > 0.2 * a) {
                    e.fitStart = e.centre - b / 2;
                    e.fitEnd = e.centre + b / 2;
                }
                const int nb = end == first ? end - 1 : end + 1;
                if (nb < 0 || nb >= n) continue;
                DeblurElement& o = list[nb];
                // A neighbour whose span already suits its count is left alone. Written as a
                // negated comparison, it also skips a span that is not a number.
                if (!(std::fabs((o.fitEnd - o.fitStart) - o.fitCount * a) > 0.2 * a)) continue;
                // The neighbour takes over the settled edge, so the two spans meet without gap or
                // overlap before it is counted again.
                if (nb < end)
                    o.fitEnd = e.fitStart;
                else
                    o.fitStart = e.fitEnd;
                const int count = QuantizeModules(false, MaxModulesAt(list, nb),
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
        // The list was cleared just before, so without a change the loop ends here.
        if (changed) check();
    }
}

// Prices a change of each element by delta modules, cheapest first, and returns the index of the
// cheapest or -1. Elements that must not change stay in ranked with the cost 99999, so a caller
// reading past the first entry has to look at the cost. If none may change, ranked is empty.
int OneD_Debluring::RankShiftCandidates(std::vector<DeblurElement>& list, int from, int to, int delta,
                                        bool sampledWidths, std::vector<std::pair<int, int>>& ranked,
                                        bool strict) {
    ranked.clear();
    const int records = static_cast<int>(list.size());
    if (to < from || from < 0 || to >= records) return -1;
    const int never = 99999;
    for (int m = from; m <= to; ++m) {
        const DeblurElement& e = list[m];
        // Bars have even indexes and spaces odd ones.
        const bool bar = m % 2 == 0;
        const int o = e.EffectiveCount(), n = o + delta;
        const float biased = BiasedWidth(e, bar, barSpaceBias);
        const float module = static_cast<float>(e.moduleWidth);
        int cost = -1;
        // Elements already changed in this refit are barred, and under strict also those with an
        // alternative, as are results outside 1 to 4 modules.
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
            // The sampled width includes both end pixels; the fitted one is the distance between
            // the edges.
            const double u = sampledWidths ? e.end - e.start + 1 : e.fitEnd - e.fitStart;
            double B = 0;
            auto overlap = [&](double gapOrOverlap) {
                // Shrinking opens a gap, growing makes an overlap: both cost.
                const double x = delta < 0 ? gapOrOverlap : -gapOrOverlap;
                return std::max(0.0, 100 * x);
            };
            // Neighbours outside the range are not charged, since their own counts may still be
            // wrong.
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
            // An end element has only one charged neighbour; doubling makes its cost comparable to
            // that of the inner ones.
            if (m == from || m == to) B *= 2;
            // Width error in percent of a module weighs 0.4, the misfit with the neighbours 0.6.
            // With module 10, a new count of 2 and width 17 the error is 30 and adds 12; an
            // overlap of 2 gives B = 200, thus 20, and adds another 12, for a cost of 24.
            cost = static_cast<int>(static_cast<int>(std::fabs(u - n * v) / v * 100) * 0.4 + B / v * 0.6);
        }
        ranked.push_back({m, cost});
    }
    // On equal cost the element with the lower index comes first.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second < b.second; });
    if (ranked.empty() || ranked.front().second >= never) {
        ranked.clear();
        return -1;
    }
    return ranked.front().first;
}

// Brings the module sum of one character to the value its format demands. The missing modules d
// are worked out first, with an open alternative taken into account; then d = 0, one module and
// several modules are handled separately. Returns 0 when the character is left undecided or does
// not qualify, and 1 otherwise, also when its sum needed no change.
int OneD_Debluring::RefitCharacter(std::vector<DeblurElement>& list, int codeFormat, int dir, int character,
                                   bool sampledWidths, bool useAlternatives, bool strict) {
    const int records = static_cast<int>(list.size());
    const CharacterGroup g = GroupOf(codeFormat, dir, character, records);
    // Characters are fixed as a whole, so the mark on the first element speaks for all.
    if (g.size == 0 || g.first < 0 || g.first + g.size > records - 1 || list[g.first].fixed) return 0;
    const int f = g.first, t = g.first + g.size - 1, M = g.sum;
    const bool table = codeFormat == 2 || codeFormat == 4;
    // Table row of the group's counts (reversed when read backward), one element optionally replaced.
    auto row = [&](int changed = -1, int value = 0) {
        // Nine places, for the longest group, that of format 1. The element to replace is given by
        // its list index, so callers need not care about the direction.
        int counts[9];
        for (int j = 0; j < g.size; ++j) {
            const int at = dir < 0 ? t - j : f + j;
            counts[j] = at == changed ? value : list[at].EffectiveCount();
        }
        return codeFormat == 160 ? FindEanPatternIndex(counts) : table ? LookupRow(codeFormat, counts) : -1;
    };
    int S = 0, A = 0, a = -1;
    float darkest = 0, lightest = 255;
    for (int m = f; m <= t; ++m) {
        DeblurElement& e = list[m];
        // Starts each refit with a clean mark; RankShiftCandidates relies on it to avoid changing
        // an element twice in one refit.
        e.refitChanged = false;
        S += e.EffectiveCount();
        if (e.altCount > 0) {
            ++A;
            a = m;
        }
        // A darker element has the higher level, so the darkest is the maximum.
        darkest = std::max(darkest, e.level);
        lightest = std::min(lightest, e.level);
    }
    int d = 0;
    bool alternativeInPlay = A > 0;
    if (A == 0 || !useAlternatives) {
        // Positive when modules are missing: a sum of 10 where 11 is due gives 1.
        d = M - S;
        if (A > 0 && S == M && codeFormat == 160 && row() >= 0)
            for (int m = f; m <= t; ++m) list[m].altCount = 0;
    } else {
        // With two open elements there are four possible sums, and no choice is made here.
        if (A > 1) return 0;
        DeblurElement& e = list[a];
        // The sum the character would have with the alternative in place.
        const int S2 = S - e.count + e.altCount;
        // If both sums miss on the same side, one module is moved in that direction whatever the
        // full distance: sums of 9 and 10 against 11 give d = 1.
        if (S < M && S2 < M) {
            d = 1;
        } else if (S > M && S2 > M) {
            d = -1;
        } else if (S != M && S2 != M) {
            // One sum too small and the other too large, such as 10 and 12 against 11, gives no
            // direction to move in.
            return 0;
        } else if (table) {
            // One of the two counts gives the right sum. If it also forms a pattern nothing is
            // changed: d stays 0 with the alternative in play, and the function returns 0 with
            // both counts kept.
            const int version = S == M ? e.count : e.altCount;
            if (row(a, version) < 0) {
                if (S != M) TakeAlternative(e);  // a carries the version whose sum is M
                std::vector<std::pair<int, int>> L, G;
                // Ranked without strict, because strict would bar the very element under
                // examination for having an alternative.
                RankShiftCandidates(list, f, t, -1, sampledWidths, L, false);
                RankShiftCandidates(list, f, t, 1, sampledWidths, G, false);
                const int before = e.count;
                const bool firstOfL = !L.empty() && L.front().first == a;
                const bool firstOfG = !G.empty() && G.front().first == a;
                bool acted = true;
                if (firstOfL && e.altCount < e.count)
                    TakeAlternative(e);
                else if (firstOfL && e.altCount > e.count)
                    alternativeInPlay = false;
                else if (firstOfG && e.altCount > e.count)
                    TakeAlternative(e);
                else
                    acted = false;
                if (acted) {
                    // The element is now decided and marked, so the later ranking cannot pick it
                    // again. If it went from 3 to 2, d becomes 1 and another element has to take
                    // up the module.
                    e.altCount = 0;
                    e.refitChanged = true;
                }
                d = before - e.count;
            }
        }
    }
    if (d == 0) {
        if (alternativeInPlay) return 0;
        // The sum is right but no pattern results, so one module must sit in the wrong element.
        // The level lists must not be empty, since MoveOneModule takes quantiles from them.
        if (codeFormat == 2 && row() < 0 && !barLevels.empty() && !spaceLevels.empty()) MoveOneModule(list, f, t, sampledWidths, strict);
        return 1;
    }
    if (std::abs(d) == 1) {
        std::vector<std::pair<int, int>> ranked;
        // A cheapest cost of 100 or more is too poor a fit to act on.
        if (RankShiftCandidates(list, f, t, d, sampledWidths, ranked, true) < 0 || ranked.front().second >= 100) return 0;
        const int e1 = ranked[0].first, c1 = ranked[0].second;
        int chosen = e1;
        if (ranked.size() > 1) {
            const int e2 = ranked[1].first, c2 = ranked[1].second;
            // The first two count as close when their costs differ by less than 8 (or 3 percent of
            // the first), or when the second is itself under 80. Otherwise the cheapest wins
            // outright.
            if (c2 - c1 < std::max(8.0, 0.03 * c1) || c2 < 80) {
                if (e1 % 2 == 0 && e2 % 2 == 0) {
                    const float range = darkest - lightest;
                    auto percent = [&](int m) { return range > 0 ? (darkest - list[m].level) / range * 100 : 0.0f; };
                    // The percentage is the distance from the darkest level. When no modules are
                    // in excess, the second bar wins if it is more than 5 points darker than the
                    // first.
                    if (S <= M && percent(e2) < percent(e1) - 5) chosen = e2;
                } else {
                    // Two poor costs almost alike, such as 75 and 77, leave the character
                    // undecided.
                    if (c2 > 70 && c2 - c1 < 3) return 0;
                    if (table) {
                        const bool r1 = row(e1, list[e1].EffectiveCount() + d) >= 0;
                        const bool r2 = row(e2, list[e2].EffectiveCount() + d) >= 0;
                        // The pattern table overrules the order of cost only when the second
                        // change alone produces a pattern.
                        if (r2 && !r1) chosen = e2;
                    }
                }
            }
        }
        ApplyNewCount(list[chosen], list[chosen].EffectiveCount() + d);
        // The sum is now right but may still match no pattern, in which case one module is moved
        // as well. The strict ranking bars the element just changed, because it now carries its
        // old count as alternative.
        if (codeFormat == 2 && chosen == e1 && row() < 0) {
            std::vector<std::pair<int, int>> L, G;
            const int loser = RankShiftCandidates(list, f, t, -1, sampledWidths, L, true);
            const int gainer = RankShiftCandidates(list, f, t, 1, sampledWidths, G, true);
            if (loser >= 0 && gainer >= 0 && loser != gainer) {
                // Between adjacent elements the move only shifts their common edge and is accepted
                // as it is. For elements further apart the resulting counts have to be found in
                // the table.
                bool move = std::abs(loser - gainer) == 1;
                if (!move) {
                    int counts[6];
                    for (int j = 0; j < 6; ++j) {
                        const int at = dir < 0 ? t - j : f + j;
                        counts[j] = list[at].EffectiveCount() + (at == loser ? -1 : at == gainer ? 1 : 0);
                    }
                    const int r = FindCode128PatternIndex(counts);
                    move = r > 0;
                }
                if (move) {
                    ApplyNewCount(list[loser], list[loser].EffectiveCount() - 1);
                    ApplyNewCount(list[gainer], list[gainer].EffectiveCount() + 1);
                }
            }
        }
        return 1;
    }
    const int sign = d > 0 ? 1 : -1;
    const int step = codeFormat == 1 ? 2 : 1;
    int remaining = std::abs(d);
    bool changed = false;
    for (int guard = 0; remaining > 0 && guard < 16; ++guard) {
        std::vector<std::pair<int, int>> ranked;
        // Ranked anew in each round, since the elements changed so far are barred.
        if (RankShiftCandidates(list, f, t, sign, true, ranked, true) < 0) break;
        // Without a lead of at least 21 there is no clear winner, so the remaining modules are
        // spread over the cheapest elements, one change each, and the loop ends. With two modules
        // left, the first two get one each.
        if (ranked.size() > 1 && ranked[1].second - ranked[0].second < 21) {
            if (codeFormat == 1) {
                for (int k = 0; k < remaining / 2 && k < static_cast<int>(ranked.size()); ++k)
                    ApplyNewCount(list[ranked[k].first], list[ranked[k].first].EffectiveCount() + 2 * sign);
            } else if (codeFormat == 2 && remaining == 1) {
                const int m1 = ranked[0].first, m2 = ranked[1].first;
                // For the last module of format 2 the second element is preferred only if its
                // change gives a pattern and that of the first does not.
                const bool second = row(m2, list[m2].EffectiveCount() + sign) >= 0 &&
                                    row(m1, list[m1].EffectiveCount() + sign) < 0;
                const int m = second ? m2 : m1;
                ApplyNewCount(list[m], list[m].EffectiveCount() + sign);
            } else {
                for (int k = 0; k < remaining && k < static_cast<int>(ranked.size()); ++k)
                    ApplyNewCount(list[ranked[k].first], list[ranked[k].first].EffectiveCount() + sign);
            }
            changed = true;
            break;
        }
        // A clear winner takes one step, is marked, and the rest is decided in the next round.
        DeblurElement& best = list[ranked[0].first];
        ApplyNewCount(best, best.EffectiveCount() + step * sign);
        best.refitChanged = true;
        remaining -= step;
        changed = true;
    }
    return changed ? 1 : 0;
}

// A Code 128 character of the right module sum but no pattern: one module moves from the
// element that loses least to the one that gains least.
void OneD_Debluring::MoveOneModule(std::vector<DeblurElement>& list, int f, int t, bool sampledWidths, bool strict) {
    std::vector<std::pair<int, int>> L, G;
    const int rL = RankShiftCandidates(list, f, t, -1, sampledWidths, L, true);
    const int rG = RankShiftCandidates(list, f, t, 1, sampledWidths, G, true);
    // L ranks the elements by the cost of losing a module, G by that of gaining one. If only one
    // side has a candidate, that element alone changes, and its old count stays available as the
    // alternative.
    if (rL < 0 && rG < 0) return;
    if (rL < 0 || rG < 0) {
        const int m = rL < 0 ? rG : rL;
        ApplyNewCount(list[m], list[m].EffectiveCount() + (rL < 0 ? 1 : -1));
        return;
    }
    // Needs a non-empty list and q below 1, or the index would leave the sorted levels.
    auto quantile = [](const std::vector<std::pair<int32_t, float>>& levels, float q) {
        std::vector<float> sorted;
        for (const auto& x : levels) sorted.push_back(x.second);
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(q * sorted.size())];
    };
    const float qB = quantile(barLevels, 0.5f), qS = quantile(spaceLevels, 0.4f);
    const double far = 1e9;
    // Lead of a candidate over the next one in the ranking; the last has no rival and gets a huge
    // lead.
    auto gap = [&](const std::vector<std::pair<int, int>>& r, size_t i) {
        return i + 1 < r.size() ? static_cast<double>(r[i + 1].second - r[i].second) : far;
    };
    int loser = -1, gainer = -1;
    // The best pair is tried first, then the second loser, the second gainer, and both seconds.
    const size_t order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& p : order) {
        const size_t i = p[0], j = p[1];
        if (i >= L.size() || j >= G.size()) continue;
        const int gEl = G[j].first;
        // A loser more than 3 above the cheapest is no longer considered equal to it.
        if (L[i].second - L[0].second > 3) continue;
        // A one-module gainer is judged by its cost alone. A wider one must also look the part: a
        // bar at least as dark as the median bar, a space no darker than the 0.4 quantile of the
        // spaces.
        if (list[gEl].EffectiveCount() < 2) {
            if (G[j].second - G[0].second > 3) continue;
        } else if (gEl % 2 == 0 ? list[gEl].level < qB : list[gEl].level > qS) {
            continue;
        }
        // Adjacent elements exchange the module across their common edge and need no further test.
        // Others must both cost at most 40, or the only cheap one must have the smaller lead over
        // its next rival.
        bool taken = std::abs(L[i].first - gEl) == 1;
        if (!taken) {
            const bool lowL = L[i].second <= 40, lowG = G[j].second <= 40;
            const double gL = gap(L, i), gG = gap(G, j);
            taken = (lowL && lowG) || (lowL && !lowG && gL < gG) || (!lowL && lowG && gL > gG);
        }
        if (!taken) continue;
        loser = L[i].first;
        gainer = gEl;
        if (G[j].second <= 40 && j + 1 < G.size() && std::abs(G[j + 1].second - G[j].second) <= 9 && gEl % 2 == 1 &&
            list[gEl].EffectiveCount() >= 2 && list[gEl].level > qB && list[G[j + 1].first].level > qS)
            gainer = G[j + 1].first;
        break;
    }
    // No pair passed. If both leads are within T, the cheapest of each side are used; strict sets
    // T to 0, so this then takes exact ties.
    if (loser < 0) {
        const int T = strict ? 0 : 20;
        const double gL0 = gap(L, 0), gG0 = gap(G, 0);
        if (gL0 <= T && gG0 <= T) {
            loser = rL;
            // Otherwise the side with the greater lead is changed in any case. The other follows
            // only if it is cheap, or, for a gainer, if it has two or more modules and a level
            // above the median bar.
            gainer = rG;
        } else if (gL0 <= gG0) {
            gainer = G[0].first;
            loser = L[0].second > 40 ? -1 : rL;
        } else {
            loser = L[0].first;
            gainer = (G[0].second <= 40 || (list[rG].EffectiveCount() >= 2 && list[rG].level > qB)) ? rG : -1;
        }
    }
    // Either index may be -1, in which case just one element changes and the module sum moves by
    // one.
    if (loser >= 0) ApplyNewCount(list[loser], list[loser].EffectiveCount() - 1);
    if (gainer >= 0) ApplyNewCount(list[gainer], list[gainer].EffectiveCount() + 1);
}

}  // namespace qtx
}  // namespace velorin
