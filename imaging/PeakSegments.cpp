/*
 * Finds peaks in a profile of bin counts and the run of bins each one covers, on a line or, with
 * wrap set, on a circle. MeasurePeakExtent handles the highest peak alone, FindNextPeakSegment
 * adds one segment per call, and DecomposePeakSegments splits the whole profile. The last of these
 * calls TakeNextMode until enough of the total is taken, then widens, joins and thins out the
 * segments held in a PeakSegmentLists. Widening goes through WidenPeakExtent, which walks outward
 * from each end under limits picked by level. On a circle a segment may have its first bin above
 * its last, meaning it runs across the end of the array.
 */
#include "imaging/PeakSegments.h"

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

// The three tables are indexed by level, 0 to 11. From 0 to 9 the walk accepts ever flatter ground
// and ever steeper rises, so a higher level widens further. The zeros at 10 and 11 switch the
// flatness test off, let no rise pass, and leave the look-ahead at its floor of two bins.
const float kLookAhead[12] = {1.0f, 1.0f, 1.2f, 1.2f, 1.3f, 1.3f, 1.4f, 1.4f, 1.4f, 1.4f, 0.0f, 0.0f};
const float kMinRange[12] = {2.0f, 1.6f, 1.3f, 1.1f, 1.0f, 0.9f, 0.7f, 0.4f, 0.2f, 0.1f, 0.0f, 0.0f};
const float kMaxSlope[12] = {0.1f, 0.2f, 0.4f, 0.7f, 0.9f, 1.0f, 1.1f, 1.3f, 1.6f, 2.0f, 0.0f, 0.0f};

// The remainder of a negative number is negative or zero in C++, hence the correction: with 256
// bins, -1 becomes 255.
inline int Wrap(int p, int count) {
    p %= count;
    return p < 0 ? p + count : p;
}

// Widens one side; dir is -1 for the lower side and +1 for the upper side. Returns the new end.
int WidenSide(const int* values, int start, int dir, int window, int lookAhead, int count, float minRange,
              float maxSlope, float reference, bool wrap) {
    const int edge = dir < 0 ? 0 : count - 1;
    if (!wrap && start == edge) return start;
    int end = start;
    // The last bin with a clear fall ahead of it. It begins at start, so a walk that meets only
    // weak ground gives up all it gained.
    int fallback = start;
    int weak = 0;
    int p = start;
    // A circular walk covers the circle at most once.
    for (int steps = 0; steps < count; ++steps) {
        int lo = values[p], hi = values[p];
        int bestValue = values[p], bestDist = 0;
        for (int d = 0; d < lookAhead; ++d) {
            int q = p + dir * d;
            if (wrap) {
                q = Wrap(q, count);
            } else if (q < 0 || q > count - 1) {
                break;
            }
            lo = std::min(lo, values[q]);
            hi = std::max(hi, values[q]);
            // Only a strictly higher bin replaces the best, so the nearest of equal maxima sets
            // the distance. The best begins at the current bin, so the slope below is zero or
            // positive, and zero means nothing higher lies within window.
            if (d < window && values[q] > bestValue) {
                bestValue = values[q];
                bestDist = d;
            }
        }
        const float range = static_cast<float>(hi - lo);
        const float slope = bestDist == 0 ? 0.0f : static_cast<float>(bestValue - values[p]) / bestDist;
        // Nearly flat ground or a steep climb towards another peak ends the walk. The current bin
        // failed, so the previous one is returned.
        if (range < minRange || slope > maxSlope) return end;
        if (range >= 2.0f * reference && slope <= 0.0f) {
            weak = 0;
            // Weak steps are tolerated only in a short run: with 256 bins the limit is 10.24, so
            // the eleventh in a row sends the end back to fallback. A strong step restarts the
            // count.
            fallback = p;
        } else if (++weak > 0.04 * count) {
            return fallback;
        }
        end = p;
        p += dir;
        if (wrap) {
            // Without wrap the end bin is accepted untested, because no bins are left beyond it to
            // look at.
            p = Wrap(p, count);
        } else if (p == 0 || p == count - 1) {
            return p;
        }
    }
    return end;
}

// Sum of values from a to b inclusive, walking upwards (modulo count when wrapping).
int SumRange(const int* values, int a, int b, int count) {
    // The step limit keeps the sum to one turn of the circle even if b is not met.
    int sum = 0;
    for (int p = a, steps = 0; steps < count; ++steps, p = Wrap(p + 1, count)) {
        sum += values[p];
        if (p == b) break;
    }
    return sum;
}

// When first is above last the segment crosses the end of the array: 250 to 5 holds 252 and 3 but
// not 100.
bool Inside(int bin, int first, int last) {
    return first <= last ? (bin >= first && bin <= last) : (bin >= first || bin <= last);
}

}  // namespace

// Moves both ends outward and returns the sum of the bins gained, so callers add the result to the
// mass they already have. Bad arguments return 0 and leave the ends as they were.
int WidenPeakExtent(const int* values, int* first, int* last, int window, int count, int level, float reference,
                    bool wrap) {
    if (!values || !first || !last || count <= 0 || level < 0 || level > 11) return 0;
    if (*first < 0 || *first >= count || *last < 0 || *last >= count) return 0;
    // Callers derive the reference by shifting a peak height right by five, which gives 0 for
    // peaks below 32. The floor of 1 keeps the limits meaningful for those.
    const float r = reference > 0.0f ? reference : 1.0f;
    // A window of 8 at level 4 gives 10.4, cut to 10 bins.
    const int lookAhead = static_cast<int>(std::max(2.0f, static_cast<float>(window) * kLookAhead[level]));
    const float minRange = kMinRange[level] * r;
    const float maxSlope = kMaxSlope[level] * r;
    const int oldFirst = *first, oldLast = *last;
    const int newFirst = WidenSide(values, oldFirst, -1, window, lookAhead, count, minRange, maxSlope, r, wrap);
    const int newLast = WidenSide(values, oldLast, +1, window, lookAhead, count, minRange, maxSlope, r, wrap);
    int added = 0;
    // The old ends were counted by the caller, so this loop stops before oldFirst and the next one
    // steps past oldLast before adding.
    for (int p = newFirst; p != oldFirst; p = wrap ? Wrap(p + 1, count) : p + 1) added += values[p];
    for (int p = oldLast; p != newLast;) {
        p = wrap ? Wrap(p + 1, count) : p + 1;
        added += values[p];
    }
    *first = newFirst;
    *last = newLast;
    return added;
}

// Returns the mass of the highest peak, or -1 with the outputs untouched when no bin is positive.
// The extent first grows over neighbours at or above the mean, then WidenPeakExtent carries it
// down the flanks.
int MeasurePeakExtent(const int* values, int count, int* first, int* last, int* peak, int level) {
    if (!values || count <= 0) return -1;
    int top = 0, topIndex = -1;
    long long total = 0;
    for (int i = 0; i < count; ++i) {
        total += values[i];
        if (values[i] > top) {
            top = values[i];
            topIndex = i;
        }
    }
    if (topIndex < 0) return -1;
    *peak = topIndex;
    // Counts the bins above a 64th of the peak, so that near-empty bins do not pull the mean down.
    // The peak itself passes, so k is at least 1 and the division is valid.
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (values[i] > (top >> 6)) ++k;
    const float m = static_cast<float>(total) / static_cast<float>(k);
    int mass = top;
    int lo = topIndex;
    while (lo > 0 && values[lo - 1] >= m) mass += values[--lo];
    int hi = topIndex;
    while (hi < count - 1 && values[hi + 1] >= m) mass += values[++hi];
    *first = lo;
    *last = hi;
    // A sixteenth of the occupied bins, rounded, and at least 2: 120 bins give 7.5 + 0.5, so 8.
    const int window = static_cast<int>(std::max(k * 0.0625 + 0.5, 2.0));
    return mass + WidenPeakExtent(values, first, last, window, count, level, static_cast<float>(top >> 5), false);
}

// Appends {peak, first, last, sum} for the highest bin outside the segments already listed.
// Calling it again with the same list yields the next peak, until no positive bin is left outside
// and it returns false.
bool FindNextPeakSegment(const int* values, std::vector<std::vector<int>>* segments, int count) {
    if (!values || !segments || count <= 0) return false;
    int best = 0, bestValue = 0;
    for (int i = 0; i < count;) {
        bool jumped = false;
        for (const std::vector<int>& s : *segments) {
            if (i >= s[1] && i <= s[2]) {
                // The jump may land inside another segment, so the search through the list starts
                // again before the bin is considered.
                i = s[2] + 1;
                jumped = true;
                break;
            }
        }
        if (jumped) continue;
        // Among equal bins the last one wins here, unlike in TakeNextMode.
        if (values[i] >= bestValue) {
            bestValue = values[i];
            best = i;
        }
        ++i;
    }
    if (bestValue <= 0) return false;
    // The nearest segments on either side bound the walks below; without one, the ends of the
    // profile do.
    int right = count - 1, left = 0;
    bool anyAbove = false;
    for (const std::vector<int>& s : *segments) {
        if (s[1] > best && (!anyAbove || s[1] < right)) {
            right = s[1];
            anyAbove = true;
        }
        if (s[2] < best && s[2] > left) left = s[2];
    }
    // Above half the peak height the walk passes over any dip or rise. From there down it goes on
    // only while the next bin is positive and no higher than the current one.
    const int half = bestValue >> 1;
    int hi = best;
    while (hi < right && (values[hi] > half || (values[hi + 1] > 0 && values[hi + 1] <= values[hi]))) ++hi;
    int lo = best;
    while (lo > left && (values[lo] > half || (values[lo - 1] > 0 && values[lo - 1] <= values[lo]))) --lo;
    int sum = 0;
    for (int i = lo; i <= hi; ++i) sum += values[i];
    segments->push_back({best, lo, hi, sum});
    return true;
}

// Takes the highest free bin and the bins around it that stand out from the mean. They extend a
// segment that touches them or form a new one; taken grows by their mass and remaining falls by
// their number.
void TakeNextMode(const int* values, PeakSegmentLists* lists, int* taken, int* remaining, int count, float mean,
                  bool wrap) {
    if (!values || !lists || !taken || !remaining || count <= 0) return;
    PeakSegmentLists& L = *lists;
    const int n = static_cast<int>(L.Size());

    // Highest bin outside the segments; the first one wins among equals.
    int u = -1, uValue = 0;
    for (int i = 0; i < count;) {
        int skipTo = -1;
        for (int s = 0; s < n; ++s) {
            if (L.firsts[s] < 0) continue;
            if (Inside(i, L.firsts[s], L.lasts[s])) {
                skipTo = L.firsts[s] <= L.lasts[s] ? L.lasts[s] + 1 : count;
                break;
            }
        }
        if (skipTo >= 0) {
            i = skipTo;
            continue;
        }
        if (values[i] > uValue) {
            uValue = values[i];
            u = i;
        }
        ++i;
    }
    if (u < 0) return;

    auto near1 = [&](int a, int b) {
        int d = std::abs(a - b);
        return d <= 1 || (wrap && d >= count - 1);
    };
    // A segment whose end lies within one bin of u is extended instead of starting a new one
    // beside it. On a circle, bins 0 and count - 1 are also next to each other.
    int neighbour = -1;
    for (int s = 0; s < n && neighbour < 0; ++s)
        if (L.firsts[s] >= 0 && (near1(L.firsts[s], u) || near1(L.lasts[s], u))) neighbour = s;

    int leftStart = u - 1, rightStart = u + 1;
    if (neighbour >= 0) {
        const bool above = wrap ? Wrap(L.firsts[neighbour] - u, count) <= 1 && L.firsts[neighbour] != u
                                : L.firsts[neighbour] > u;
        if (!above) {
            for (int p = L.lasts[neighbour] + 1; p < u; ++p) {
                *taken += values[Wrap(p, count)];
                --*remaining;
            }
            // The walk resumes on the far side of the neighbour, whose bins are already counted.
            // With a segment 10 to 14 and u at 15, the left walk starts at 9 and the right one at
            // 16.
            leftStart = L.firsts[neighbour] - 1;
        } else {
            for (int p = u + 1; p < L.firsts[neighbour]; ++p) {
                *taken += values[Wrap(p, count)];
                --*remaining;
            }
            rightStart = L.lasts[neighbour] + 1;
        }
    }
    if (wrap) {
        leftStart = Wrap(leftStart, count);
        rightStart = Wrap(rightStart, count);
    }

    // Halfway between the peak and the mean of what is left: a peak of 40 over a mean of 10 takes
    // neighbours of 25 or more.
    const float x = (static_cast<float>(uValue) + mean) / 2.0f;
    int mass = uValue, bins = 1;
    std::vector<bool> removeMark(n, false);

    auto distanceDown = [&](int from, int to) { return wrap ? Wrap(from - to, count) : from - to; };
    auto distanceUp = [&](int from, int to) { return wrap ? Wrap(to - from, count) : to - from; };

    // Nearest segment below the left walk (by last bin) and above the right walk (by first bin).
    int below = -1, above = -1;
    for (int s = 0; s < n; ++s) {
        if (s == neighbour || L.firsts[s] < 0) continue;
        // On a line a negative distance means the segment lies on the other side of the walk, and
        // it is passed over. On a circle the distance is wrapped and cannot be negative.
        int db = distanceDown(leftStart, L.lasts[s]);
        if (db >= 0 && (below < 0 || db < distanceDown(leftStart, L.lasts[below]))) below = s;
    }

    int lower = 0;
    {
        int p = leftStart;
        bool ranOut = true;
        for (int steps = 0; steps < count; ++steps) {
            if (wrap ? p == rightStart : p < 0) break;
            if (below >= 0 && p == L.lasts[below]) {
                // The walk has run into another segment. It becomes the one to extend if there is
                // none yet, otherwise it is absorbed and removed at the end. Its bins are stepped
                // over, since an earlier call already added them to taken.
                if (neighbour < 0) neighbour = below;
                else if (below != neighbour) removeMark[below] = true;
                lower = L.firsts[below];
                p = L.firsts[below] - 1;
                if (wrap) p = Wrap(p, count);
                below = -1;
                continue;
            }
            if (values[p] < x) {
                lower = wrap ? Wrap(p + 1, count) : p + 1;
                ranOut = false;
                break;
            }
            mass += values[p];
            ++bins;
            lower = p;
            p = wrap ? Wrap(p - 1, count) : p - 1;
        }
        if (ranOut && !wrap) lower = 0;
    }

    // Chosen only after the left walk, which may have adopted or marked a segment that must not be
    // met again here.
    for (int s = 0; s < n; ++s) {
        if (s == neighbour || L.firsts[s] < 0 || removeMark[s]) continue;
        int da = distanceUp(rightStart, L.firsts[s]);
        if (da >= 0 && (above < 0 || da < distanceUp(rightStart, L.firsts[above]))) above = s;
    }
    int upper = count - 1;
    {
        int p = rightStart;
        bool ranOut = true;
        for (int steps = 0; steps < count; ++steps) {
            if (wrap ? p == leftStart : p > count - 1) break;
            if (above >= 0 && p == L.firsts[above]) {
                if (neighbour < 0) neighbour = above;
                else if (above != neighbour) removeMark[above] = true;
                upper = L.lasts[above];
                p = L.lasts[above] + 1;
                if (wrap) p = Wrap(p, count);
                above = -1;
                continue;
            }
            if (values[p] < x) {
                upper = wrap ? Wrap(p - 1, count) : p - 1;
                ranOut = false;
                break;
            }
            mass += values[p];
            ++bins;
            upper = p;
            p = wrap ? Wrap(p + 1, count) : p + 1;
        }
        if (ranOut && !wrap) upper = count - 1;
    }
    if (!wrap) {
        lower = std::min(lower, u);
        upper = std::max(upper, u);
    }

    // An extended segment keeps its own peak bin; only its ends and mass change.
    if (neighbour >= 0) {
        L.firsts[neighbour] = lower;
        L.lasts[neighbour] = upper;
        L.peaks[neighbour].second += mass;
    } else {
        L.firsts.push_back(lower);
        L.lasts.push_back(upper);
        L.peaks.push_back({u, mass});
    }
    *taken += mass;
    *remaining -= bins;
    // Goes from the highest index down, so a removal does not shift the entries still to be
    // checked.
    for (int s = n - 1; s >= 0; --s)
        if (removeMark[s] && s != neighbour) L.Remove(static_cast<size_t>(s));
}

// Writes one {peak, first, last, mass} per segment, in list order rather than by position. The
// output is cleared first, so unusable input or a profile without mass gives an empty list.
void DecomposePeakSegments(const int* values, std::vector<std::vector<int>>* segments, int count, int maxSegments,
                           int level, bool wrap) {
    if (!segments) return;
    segments->clear();
    if (!values || count <= 0 || level < 0 || level > 11) return;
    long long total = 0;
    int top = 0;
    for (int i = 0; i < count; ++i) {
        total += values[i];
        top = std::max(top, values[i]);
    }
    if (total <= 0) return;

    PeakSegmentLists L;
    int remaining = 0;
    for (int i = 0; i < count; ++i)
        if (values[i] > (top >> 6)) ++remaining;
    // Fixed before the loop below counts remaining down. The division is between integers: 100
    // bins give 5.5, later cut to a window of 5.
    const double w0 = std::max(2.0, remaining / 20 + 0.5);
    int taken = 0;
    // Each step must take something; the bound keeps a degenerate profile from looping.
    for (int guard = 0; guard < count && taken <= 0.55 * static_cast<double>(total) && remaining > 0; ++guard) {
        const int before = taken;
        // The mean covers only what has not been taken, so the threshold in TakeNextMode falls as
        // the high bins go. The loop ends once more than 55 percent of the total is taken.
        const float mean = static_cast<float>(total - taken) / static_cast<float>(remaining);
        TakeNextMode(values, &L, &taken, &remaining, count, mean, wrap);
        if (taken == before) break;
    }

    for (size_t j = 0; j < L.Size(); ++j) {
        const int v = values[L.peaks[j].first];
        int window;
        if (j == 0) {
            window = static_cast<int>(w0);
        } else {
            // The window follows each peak's own height: for a peak of 640, bins above 10 count
            // towards it and the reference for widening is 20.
            int k = 0;
            for (int i = 0; i < count; ++i)
                if (values[i] > (v >> 6)) ++k;
            window = static_cast<int>(std::max(2.0, k / 20 + 0.5));
        }
        L.peaks[j].second +=
            WidenPeakExtent(values, &L.firsts[j], &L.lasts[j], window, count, level, static_cast<float>(v >> 5), wrap);
    }

    // Each segment was widened without regard to the others, so on a line they may now overlap.
    // Sharing one bin is enough to join: 10 to 20 and 20 to 30 merge, while 10 to 20 and 21 to 30
    // stay apart.
    if (!wrap) {
        bool joined = true;
        while (joined) {
            joined = false;
            for (size_t a = 0; a < L.Size() && !joined; ++a) {
                for (size_t b = a + 1; b < L.Size(); ++b) {
                    const bool touches = (L.firsts[b] >= L.firsts[a] && L.firsts[b] <= L.lasts[a]) ||
                                         (L.lasts[b] >= L.firsts[a] && L.lasts[b] <= L.lasts[a]);
                    if (!touches) continue;
                    L.firsts[a] = std::min(L.firsts[a], L.firsts[b]);
                    L.lasts[a] = std::max(L.lasts[a], L.lasts[b]);
                    if (values[L.peaks[b].first] > values[L.peaks[a].first]) L.peaks[a].first = L.peaks[b].first;
                    // Summed afresh, because adding the two masses would count the shared bins
                    // twice.
                    L.peaks[a].second = SumRange(values, L.firsts[a], L.lasts[a], count);
                    L.Remove(b);
                    // Both loops start over, since the merged range may now reach a segment
                    // already compared and the indices have changed.
                    joined = true;
                    break;
                }
            }
        }
    }

    // A negative maxSegments means no limit. The segment with the lowest peak goes first, whatever
    // its mass, and the earliest in the list among equals.
    while (maxSegments >= 0 && static_cast<int>(L.Size()) > maxSegments) {
        size_t lowest = 0;
        for (size_t j = 1; j < L.Size(); ++j)
            if (values[L.peaks[j].first] < values[L.peaks[lowest].first]) lowest = j;
        L.Remove(lowest);
    }

    for (size_t j = 0; j < L.Size(); ++j)
        segments->push_back({L.peaks[j].first, L.firsts[j], L.lasts[j], L.peaks[j].second});
}

}  // namespace velorin
