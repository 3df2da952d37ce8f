/*
 * Analyses one-dimensional integer profiles: it finds peaks, valleys and modes, and the bins where
 * the flanks of a histogram peak run out. The analyser reads its data through At, Data and
 * DataLength, which pick the smoothed sums when they exist and the caller's profile otherwise.
 * FindExtrema fills the peak and valley lists, SortExtrema may then reorder them by height, and
 * GetEdgeWidth measures one entry between its neighbours of the other kind. Independently of those
 * lists, FindTwoModes picks two dominant histogram peaks, and FindTwoMainPeaks walks from them
 * with TestFlank and RefineEdge; it may replace the smoothed data, which later calls then see. The
 * free functions at the end work on raw arrays and need no analyser.
 */
#include "imaging/ProfileAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace velorin {

// Keeps one running sum, so the cost does not grow with the window. For {1,2,3,4,5} and halfWidth
// 1, dst[0] is 2+1+2 = 5 and dst[1] is 5+3-2 = 6. The sums are plain int, so a full window of the
// largest values has to fit.
void MovingWindowSum(const int* src, int* dst, int count, int halfWidth) {
    if (!src || !dst || count <= 0) return;
    if (count < 3 || halfWidth <= 0) {
        std::copy(src, src + count, dst);
        return;
    }
    // The cap lets one reflection suffice: with count 5 and halfWidth 5, n becomes 2 and the
    // lowest position asked for, -2, mirrors to 2.
    const int n = std::min(halfWidth, (count - 1) / 2);
    // Mirror without repeating the end sample; n <= (count - 1) / 2 keeps every index valid.
    auto at = [&](int p) {
        if (p < 0) p = -p;
        else if (p >= count) p = 2 * (count - 1) - p;
        return src[p];
    };
    int sum = 0;
    for (int p = -n; p <= n; ++p) sum += at(p);
    dst[0] = sum;
    for (int p = 1; p < count; ++p) {
        // Moves the window from p-1 to p: the sample entering on the right is added and the one
        // leaving on the left is taken off, both through the mirror.
        sum += at(p + n) - at(p - 1 - n);
        dst[p] = sum;
    }
}

// Only the pointer to the profile is kept, so the caller's array must stay alive and in place
// while the analyser is used.
VLProfileAnalyzer::VLProfileAnalyzer(const int* profile_, int profileLength_, int halfWidth, bool pad)
    : profile(profile_),
      profileLength(profileLength_ < 0 ? 0 : profileLength_),
      analysisLength(0),
      peaksSorted(false),
      valleysSorted(false) {
    // A null profile is treated as an empty one, so later reads through At return 0 instead of
    // touching the pointer.
    if (!profile) profileLength = 0;
    analysisLength = pad ? profileLength + 3 : profileLength;
    if (halfWidth >= 0) {
        smoothed = new VLArray<int>(analysisLength);
        // Only the first profileLength entries are written here; the padding entries keep what the
        // new array holds.
        MovingWindowSum(profile, smoothed->Data(), profileLength, halfWidth);
    }
}

VLProfileAnalyzer::~VLProfileAnalyzer() {}

const int* VLProfileAnalyzer::Data() const { return smoothed ? smoothed->Data() : profile; }

// Must agree with Data: the padding exists only in the smoothed array, so without one the length
// is that of the profile, even if pad was set.
int VLProfileAnalyzer::DataLength() const { return smoothed ? analysisLength : profileLength; }

int VLProfileAnalyzer::At(int i) const {
    if (i < 0 || i >= DataLength()) return 0;
    return Data()[i];
}

// Walks the data with a candidate cur and the last accepted extremum prev. The candidate follows
// the slope until the data turns back by at least minStep, and is then recorded. For {0,5,9,4,1,6}
// with minStep 3 and minSpan 0 it records peak 9 at position 2 and valley 1 at position 4. The
// final 6 is not recorded, because an extremum needs a later sample that turns away from it.
void VLProfileAnalyzer::FindExtrema(int minSpan, int minStep, int kind) {
    const int len = DataLength();
    if (len < 2 || minStep < 1) return;  // a zero step never leaves a flat stretch
    const int* v = Data();
    int prev = -1, cur = 0, i = 0;
    bool followCur = true;
    while (i < len - 1) {
        const int next = i + 1;
        if (followCur) cur = i;
        // Before the first extremum there is nothing to compare with, so the candidate is measured
        // against zero; a positive start can therefore only lead to a peak first.
        const int d1 = prev < 0 ? v[cur] : v[cur] - v[prev];
        const int d2 = v[cur] - v[next];
        // The candidate is still too close to the last extremum, or the data keeps moving away
        // from it, so the candidate moves on with i.
        if (std::abs(d1) < minStep || (d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) {
            ++i;
            followCur = true;
        } else if (std::abs(d2) < minStep) {
            // The turn is too small to count yet. The candidate stays where it is while i
            // advances, so a slow descent adds up until it reaches minStep.
            ++i;
            followCur = false;
        } else if (minSpan > 0 && next - prev < minSpan) {
            // The turn is large enough but comes too soon after the last extremum; the candidate
            // is held until the span is reached or the data overtakes it.
            ++i;
            followCur = false;
        } else {
            const VLExtremum e{cur, v[cur]};
            if (d1 > 0) {
                if (kind == 0 || kind == 2) peaks.push_back(e);
            } else if (kind == 1 || kind == 2) {
                valleys.push_back(e);
            }
            // The accepted extremum becomes the new reference, which makes the sign of d1
            // alternate between peaks and valleys.
            prev = cur;
            cur = next;
            i = cur;
            followCur = false;
        }
    }
}

// Expects lists still in position order, as FindExtrema leaves them: the copy taken before sorting
// is what GetEdgeWidth uses to find neighbours. Entries of equal height end up in no particular
// order.
void VLProfileAnalyzer::SortExtrema(int which, bool descending) {
    auto sortList = [descending](std::vector<VLExtremum>& list, std::vector<VLExtremum>& byPos) {
        byPos = list;
        if (descending)
            std::sort(list.begin(), list.end(),
                      [](const VLExtremum& a, const VLExtremum& b) { return a.height > b.height; });
        else
            std::sort(list.begin(), list.end(),
                      [](const VLExtremum& a, const VLExtremum& b) { return a.height < b.height; });
    };
    if (which == 0 || which == 2) {
        peaksSorted = true;
        sortList(peaks, peaksByPosition);
    }
    if (which == 1 || which == 2) {
        valleysSorted = true;
        sortList(valleys, valleysByPosition);
    }
}

// Needs 256 readable bins. Bins 5 to 250 are tested against five neighbours on each side, while
// the first five and last five bins can each contribute one peak through their own rules. When
// heights tie, the returned bin is the lowest one, since a later peak must be strictly higher to
// replace it.
int FindHistogramPeaks(std::vector<int>* out, const int* h, int minHeight) {
    if (out) out->clear();
    if (!h) return -1;
    std::vector<int> local;
    std::vector<int>& list = out ? *out : local;
    int best = -1;

    for (int i = 5; i <= 250; ++i) {
        const int hi = h[i];
        if (hi < minHeight) continue;
        bool ok = true;
        // The comparison is strict only to the right, so a plateau is reported once, at its last
        // bin.
        for (int k = 1; k <= 5 && ok; ++k) ok = hi >= h[i - k] && hi > h[i + k];
        if (!ok) continue;
        if (hi == h[i - 1]) {
            // A plateau counts only when it rises from a lower value and does not reach bin 0.
            int j = i - 1;
            while (j >= 0 && h[j] == hi) --j;
            if (j < 0 || h[j] > hi) continue;
        }
        list.push_back(i);
        if (best < 0 || hi > h[best]) best = i;
    }

    // Bins 0 to 4 lack five left neighbours, so their highest bin stands for them and must only
    // hold its own against bins 5 to 9. Inserting it in front keeps the list ascending.
    int left = 0;
    for (int i = 1; i <= 4; ++i)
        if (h[i] > h[left]) left = i;
    bool leftOk = h[left] >= minHeight;
    for (int i = 5; i <= 9 && leftOk; ++i) leftOk = h[left] >= h[i];
    if (leftOk) {
        list.insert(list.begin(), left);
        if (best < 0 || h[left] > h[best]) best = left;
    }

    // The mirrored rule for bins 251 to 255; on a tie the last bin is taken, and appending keeps
    // the ascending order.
    int right = 251;
    for (int i = 252; i <= 255; ++i)
        if (h[i] >= h[right]) right = i;
    bool rightOk = h[right] >= minHeight;
    for (int i = 246; i <= 250 && rightOk; ++i) rightOk = h[right] >= h[i];
    if (rightOk) {
        list.push_back(right);
        if (best < 0 || h[right] > h[best]) best = right;
    }
    return best;
}

// "First" is the highest peak and "second" the highest acceptable one at least minDistance away,
// whichever side it lies on. On return peakList holds the surviving peaks in ascending order. If
// no peak is found, the positions and heights stay as passed in.
void VLProfileAnalyzer::FindTwoModes(std::vector<int>* peakList, int* secondPos, int* firstPos,
                                     int* secondHeight, int* firstHeight, int minDistance, bool refine) {
    if (!peakList || !secondPos || !firstPos || !secondHeight || !firstHeight) return;
    // The peak search reads 256 bins; a shorter profile reads as zeros beyond its end.
    int padded[256];
    const int* hist = Data();
    if (DataLength() < 256) {
        for (int i = 0; i < 256; ++i) padded[i] = At(i);
        hist = padded;
    }
    std::vector<int>& list = *peakList;
    FindHistogramPeaks(&list, hist, 6);
    if (list.empty()) return;

    *firstPos = -1;
    *secondPos = -1;
    // The passed height is the bar to beat, which is why callers start it at 0; among equal peaks
    // the lowest bin wins.
    for (int bin : list) {
        if (hist[bin] > *firstHeight) {
            *firstHeight = hist[bin];
            *firstPos = bin;
        }
    }
    if (*firstPos < 0) return;
    const int first = *firstPos;

    // Each round either accepts a second mode, finds no candidate, or erases the rejected one and
    // tries the next highest. The first mode is never erased, so the list keeps at least one
    // entry.
    while (!list.empty()) {
        int second = -1;
        for (int bin : list) {
            if (std::abs(bin - first) < minDistance || bin == first) continue;
            if (hist[bin] > *secondHeight) {
                *secondHeight = hist[bin];
                second = bin;
            }
        }
        if (second < 0) break;
        *secondPos = second;
        // Peaks 40 or more bins apart are accepted as they are, and so is any candidate once fewer
        // than three peaks remain. Closer pairs need a real dip between them: with a first height
        // of 100, some bin between must be at 85 or less.
        bool accept = std::abs(first - second) >= 40 || list.size() < 3;
        if (!accept) {
            const int lo = std::min(first, second), hi = std::max(first, second);
            int valley = *firstHeight;
            for (int k = lo + 1; k < hi; ++k) valley = std::min(valley, hist[k]);
            accept = lo <= 199 && valley <= 0.85 * *firstHeight;
        }
        if (accept) break;
        list.erase(std::find(list.begin(), list.end(), second));
        *secondPos = -1;
        *secondHeight = -1;
    }

    if (list.size() >= 3) {
        std::vector<std::pair<int, int>> byHeight;  // (bin, height)
        for (int bin : list) byHeight.emplace_back(bin, hist[bin]);
        std::stable_sort(byHeight.begin(), byHeight.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                             return a.second > b.second;
                         });
        bool removed = false;
        // Drops minor peaks from the lowest upwards, keeping the second mode and at least two
        // entries. The bar rises with the bin: with a first height of 1000, a peak of 300 survives
        // at bin 20 (limit 200) but goes at bin 100 (limit about 350).
        for (int k = static_cast<int>(byHeight.size()) - 1; k >= 0 && byHeight.size() > 2; --k) {
            const int bin = byHeight[k].first;
            if (bin == *secondPos) continue;
            const double f = bin < 31 ? 0.2 : (bin <= 60 ? 0.25 : 0.35);
            if (byHeight[k].second <= static_cast<int>(f * *firstHeight)) {
                byHeight.erase(byHeight.begin() + k);
                removed = true;
            }
        }
        if (removed) {
            list.clear();
            for (const auto& p : byHeight) list.push_back(p.first);
            // The pruning left the peaks in height order; callers get them by bin again.
            std::sort(list.begin(), list.end());
        }
    }

    // Smoothing can shift a maximum, so each mode moves to the highest raw bin within five bins.
    // The heights are then raw values rather than window sums, and a mode with no positive raw
    // value nearby is reset to -1 and 0.
    if (refine && smoothed && profile) {
        auto moveToRaw = [this](int* pos, int* height) {
            if (*pos == -1) return;
            const int lo = std::max(0, *pos - 5);
            const int hi = std::min(std::min(255, profileLength - 1), *pos + 5);
            int bestBin = -1;
            for (int k = lo; k <= hi; ++k)
                if (bestBin < 0 || profile[k] > profile[bestBin]) bestBin = k;
            if (bestBin < 0 || profile[bestBin] <= 0) {
                *pos = -1;
                *height = 0;
            } else {
                *pos = bestBin;
                *height = profile[bestBin];
            }
        };
        moveToRaw(secondPos, secondHeight);
        moveToRaw(firstPos, firstHeight);
    }
}

int VLProfileAnalyzer::GetMainPeakDistance() {
    std::vector<int> list;
    int secondPos = -1, firstPos = -1, secondHeight = 0, firstHeight = 0;
    FindTwoModes(&list, &secondPos, &firstPos, &secondHeight, &firstHeight, 30, false);
    if (secondPos == -1 || firstPos == -1) return 0;
    return std::abs(firstPos - secondPos);
}

// Starts from the span between the two modes and widens it to surviving peaks with at least a
// fifth of the second mode's height; 0 means two modes were not found.
int VLProfileAnalyzer::GetModeSpread() {
    std::vector<int> list;
    int secondPos = -1, firstPos = -1, secondHeight = 0, firstHeight = 0;
    FindTwoModes(&list, &secondPos, &firstPos, &secondHeight, &firstHeight, 30, false);
    if (secondPos == -1 || firstPos == -1) return 0;
    int lo = std::min(firstPos, secondPos), hi = std::max(firstPos, secondPos);
    const int minHeight = static_cast<int>(0.2 * secondHeight);
    for (int bin : list) {
        if (At(bin) < minHeight) continue;
        lo = std::min(lo, bin);
        hi = std::max(hi, bin);
    }
    return hi - lo;
}

// Looks on each side for the largest step between adjacent bins, keeping the one nearest to
// position on a tie. For {0,0,10,10,0,0}, position 2 and bounds 0 and 5, the steps are at 2 and 4,
// so the span is 2. A side without room falls back to the end of the profile.
int VLProfileAnalyzer::GetSteepestEdgeSpan(int position, int leftBound, int rightBound) {
    int d = 0;
    if (leftBound < position) {
        int bestSlope = -1;
        for (int k = position; k > leftBound; --k) {
            const int slope = std::abs(At(k) - At(k - 1));
            if (slope > bestSlope) {
                bestSlope = slope;
                d = k;
            }
        }
    }
    int e = profileLength - 1;
    if (position < rightBound) {
        int bestSlope = -1;
        for (int k = position + 1; k <= rightBound; ++k) {
            const int slope = std::abs(At(k) - At(k - 1));
            if (slope > bestSlope) {
                bestSlope = slope;
                e = k;
            }
        }
    }
    return e - d;
}

// The rank is an index into the list as it currently stands, so it means height rank after
// SortExtrema and position rank before. Returns 0 for a rank outside the list.
int VLProfileAnalyzer::GetEdgeWidth(int rank, bool ofPeaks) {
    const std::vector<VLExtremum>& list = ofPeaks ? peaks : valleys;
    if (rank < 0 || rank >= static_cast<int>(list.size())) return 0;
    // The position identifies the extremum whether or not the list was sorted by height.
    const int position = list[rank].position;
    const std::vector<VLExtremum>& others =
        ofPeaks ? (valleysSorted ? valleysByPosition : valleys) : (peaksSorted ? peaksByPosition : peaks);
    int leftBound = 0, rightBound = profileLength - 1;
    // Relies on ascending positions: the last neighbour before the extremum and the first after it
    // become the bounds. With no neighbour on a side, the profile's end serves.
    for (const VLExtremum& o : others) {
        if (o.position < position) leftBound = o.position;
        else if (o.position > position) {
            rightBound = o.position;
            break;
        }
    }
    return GetSteepestEdgeSpan(position, leftBound, rightBound);
}

// Compares bin b with up to seven bins ahead in direction dir. The flank ends where the largest
// drop is under 1 % of reference, where all ratios stay within 5 %, or where the data rises by
// more than 10 %. With 200 at b and 170 ahead, the ratio is 0.15, steep enough to arm RefineEdge.
VLProfileAnalyzer::Flank VLProfileAnalyzer::TestFlank(int b, int dir, int reference) const {
    const int vb = At(b);
    // A bin of 0 has no ratios to compare: the flank has run out there.
    if (vb == 0) return Flank{true, 0.0};
    int maxDrop = 0;
    double minRatio = 0.0, maxRatio = 0.0;
    bool flat = true;
    const int len = DataLength();
    for (int j = 1; j <= 7; ++j) {
        const int p = b + j * dir;
        if (p < 0 || p >= len) break;  // the window stays inside the data
        const int diff = vb - At(p);
        const double ratio = static_cast<double>(diff) / vb;
        maxDrop = std::max(maxDrop, diff);
        minRatio = std::min(minRatio, ratio);
        maxRatio = std::max(maxRatio, ratio);
        if (std::fabs(ratio) > 0.05) flat = false;
    }
    const bool smallDrop = maxDrop < 0.01 * reference;
    // A drop that is tiny next to the peak can still be a large ratio at a low bin; clearing it
    // keeps such noise from arming RefineEdge.
    if (smallDrop) maxRatio = 0.0;
    return Flank{smallDrop || flat || minRatio < -0.1, maxRatio};
}

// Looks past a first edge for a further descent and, if there is one, moves the edge to where that
// descent ends. The edge is written only when true is returned.
bool VLProfileAnalyzer::RefineEdge(int* edge, int dir, int stopBin, int reference) const {
    const int ve = At(*edge);
    // The higher the edge still sits relative to the peak, the further the search may go. An edge
    // at 50 with 95 % of the peak's height is searched from bin 57 to 96 for a steep drop.
    const int margin = ve > 0.9 * reference ? 40 : (ve > 0.75 * reference ? 20 : 10);
    auto inRange = [dir, stopBin](int b) { return dir > 0 ? (b < 249 && b < stopBin) : (b > 7 && b > stopBin); };
    const int start = *edge + 7 * dir;
    const int limit = start + dir * margin;
    bool armed = false;
    for (int b = start; inRange(b); b += dir) {
        if (!armed && (dir > 0 ? b >= limit : b <= limit)) return false;
        const Flank f = TestFlank(b, dir, reference);
        // Checked before arming, so the bin that shows the steep drop cannot itself be taken as
        // the end.
        if (armed && f.ends) {
            *edge = b;
            return true;
        }
        if (f.maxRatio > 0.14) armed = true;
    }
    return false;
}

void VLProfileAnalyzer::FindTwoMainPeaks(int* darkEdge, int* lightEdge, bool refineDark, bool refineLight,
                                         int* lightPeak, int* darkPeak, unsigned char* threeModeFlag,
                                         std::vector<int>* result) {
    if (!darkEdge || !lightEdge) return;
    std::vector<int> list;
    int secondPos = -1, firstPos = -1, secondHeight = 0, firstHeight = 0;
    FindTwoModes(&list, &secondPos, &firstPos, &secondHeight, &firstHeight, 30, false);
    if (list.size() > 3) {
        const int len = DataLength();
        // The sums read the current data, so they go into a new array, which replaces smoothed
        // only once it is filled.
        VLRef<VLArray<int>> twice(new VLArray<int>(analysisLength > len ? analysisLength : len));
        MovingWindowSum(Data(), twice->Data(), len, 5);
        smoothed = twice;
        analysisLength = twice->Length();
        // The heights are in-out and the data now has another scale, so old values would distort
        // the second search.
        secondPos = firstPos = -1;
        secondHeight = firstHeight = 0;
        FindTwoModes(&list, &secondPos, &firstPos, &secondHeight, &firstHeight, 30, false);
    }

    // With a single mode there are no two flanks to walk: its bin gives one edge and half of it
    // the other, so 180 yields 90 and 180. The optional outputs are left untouched.
    if (secondPos == -1) {
        if (firstPos <= 100) {
            *darkEdge = firstPos;
            *lightEdge = firstPos >> 1;
        } else {
            *darkEdge = firstPos >> 1;
            *lightEdge = firstPos;
        }
        return;
    }

    const int lowPeak = std::min(firstPos, secondPos);
    const int highPeak = std::max(firstPos, secondPos);

    if (lowPeak <= 250) {
        const int ref = At(lowPeak);
        // The edge is the first bin above the low peak where the flank ends. If none does by bin
        // 250, darkEdge keeps the caller's value, so it should arrive initialised.
        for (int b = lowPeak; b <= 250; ++b) {
            if (TestFlank(b, +1, ref).ends) {
                *darkEdge = b;
                break;
            }
        }
    }
    if (darkPeak) *darkPeak = lowPeak;

    if (refineDark) {
        RefineEdge(darkEdge, +1, highPeak, At(lowPeak));
    } else if (*darkEdge > lowPeak + (highPeak - lowPeak) / 3 && *darkEdge > lowPeak) {
        // An edge more than a third of the way to the other peak is pulled back to the nearest bin
        // exceeding 1.5 times its value. With peaks at 40 and 190, this applies beyond bin 90.
        const double bar = 1.5 * At(*darkEdge);
        for (int b = *darkEdge - 1; b > lowPeak; --b) {
            if (At(b) > bar) {
                *darkEdge = b;
                break;
            }
        }
    }

    if (highPeak > 5) {
        const int ref = At(highPeak);
        for (int b = highPeak; b >= 6; --b) {
            if (TestFlank(b, -1, ref).ends) {
                *lightEdge = b;
                break;
            }
        }
    }
    if (lightPeak) *lightPeak = highPeak;

    if (refineLight) RefineEdge(lightEdge, -1, lowPeak, At(highPeak));
    if (!refineDark && *lightEdge < highPeak - (highPeak - lowPeak) / 3 && *lightEdge < highPeak) {
        const double bar = 1.5 * At(*lightEdge);
        for (int b = *lightEdge + 1; b < highPeak; ++b) {
            if (At(b) > bar) {
                *lightEdge = b;
                break;
            }
        }
    }

    bool thirdModeBranch = false;
    if (list.size() > 2 && *lightEdge - *darkEdge < 30) {
        int third = -1;
        for (int bin : list) {
            // Only peaks clearly apart from both modes and outside the range between them qualify,
            // so the third mode is nearer to the high peak exactly when it lies above it.
            if (std::abs(bin - firstPos) <= 14 || std::abs(bin - secondPos) <= 14) continue;
            if (bin > lowPeak && bin < highPeak) continue;
            if (third < 0 || At(bin) > At(third)) third = bin;
        }
        if (third >= 0 && third < 240 && At(third) > 0.5 * secondHeight) {
            thirdModeBranch = true;
            const bool lightSide = std::abs(highPeak - third) < std::abs(lowPeak - third);
            const int dir = lightSide ? -1 : +1;
            // The edge on the third mode's side is measured again, walking from that mode inwards.
            int* edge = lightSide ? lightEdge : darkEdge;
            const int ref = At(third);
            if (third > 5 || !lightSide) {
                for (int b = third; lightSide ? b > 5 : b < 251; b += dir) {
                    if (TestFlank(b, dir, ref).ends) {
                        *edge = b;
                        if (lightSide && lightPeak) *lightPeak = third;
                        if (!lightSide && darkPeak) *darkPeak = third;
                        break;
                    }
                }
                // The flag is only ever set, not cleared, so the caller initialises it. It marks a
                // dominant middle mode with a lower one on each side: for a height of 1000 at bin
                // 120, the darker must be under 380 and below bin 40, the lighter under 680.
                if (threeModeFlag && firstPos >= 91 && firstPos <= 149) {
                    const int lo3 = std::min(third, secondPos), hi3 = std::max(third, secondPos);
                    const double vf = At(firstPos);
                    if (At(lo3) < 0.38 * vf && lo3 < firstPos && firstPos < hi3 && lo3 < 40 && At(hi3) < 0.68 * vf)
                        *threeModeFlag = 1;
                }
            }
            RefineEdge(edge, dir, lightSide ? highPeak : lowPeak, ref);
        }
    }

    if (!result) return;
    // The list should arrive empty, because the swap at the end addresses entries 1 and 2
    // directly. It leaves with the midpoint alone, or with the midpoint and both edges.
    result->push_back((*darkEdge + *lightEdge) >> 1);
    if (thirdModeBranch || *lightEdge - *darkEdge <= 128) return;

    // Bins at or below 1/128 of the main height count as empty (10 for a height of 1280); more
    // than 12 of them between the edges leave the midpoint as the only result.
    const int emptyLevel = firstHeight >> 7;
    int emptyBins = 0;
    for (int b = *darkEdge; b < *lightEdge; ++b)
        if (At(b) <= emptyLevel) ++emptyBins;
    if (emptyBins > 12) return;

    // One-bin drops down each outer flank; the steeper flank's edge is listed first.
    std::vector<int> dropsA, dropsB;
    double r1 = 0.0, r2 = 0.0;
    int largest = -1;
    for (int k = lowPeak; k <= *darkEdge - 1; ++k) {
        const int drop = At(k) - At(k + 1);
        if (drop < 0) continue;
        dropsA.push_back(drop);
        if (drop > largest) {
            largest = drop;
            r1 = At(k) != 0 ? static_cast<double>(drop) / At(k) : 0.0;
        }
    }
    largest = -1;
    for (int k = highPeak; k >= *lightEdge + 1; --k) {
        const int drop = At(k) - At(k - 1);
        if (drop < 0) continue;
        dropsB.push_back(drop);
        if (drop > largest) {
            largest = drop;
            r2 = At(k) != 0 ? static_cast<double>(drop) / At(k) : 0.0;
        }
    }
    // A single step that loses 60 % or more of its bin's value on either flank stops here, leaving
    // only the midpoint.
    if (!(r1 < 0.6 && r2 < 0.6)) return;
    std::sort(dropsA.begin(), dropsA.end(), std::greater<int>());
    std::sort(dropsB.begin(), dropsB.end(), std::greater<int>());
    const size_t n = std::min(dropsA.size(), dropsB.size());
    // Both flanks contribute the same number of their largest drops, so the sums compare fairly: 5
    // of 10, or 7 of 20.
    const int m = n > 17 ? static_cast<int>(n * 0.33 + 0.5) : static_cast<int>(n * 0.5 + 0.5);
    long long sumA = 0, sumB = 0;
    for (int k = 0; k < m; ++k) {
        sumA += dropsA[k];
        sumB += dropsB[k];
    }
    result->push_back(*darkEdge);
    result->push_back(*lightEdge);
    if (sumA < sumB) std::swap((*result)[1], (*result)[2]);
}

// Grows the extent outwards from the highest bin until the values get low, level out or rise
// again. {0,0,10,100,60,55,50,0,0} gives bins 0 to 4 with mass 170 of 275, above 60 %, so 3 is
// returned. *out is filled even when the mass is too small, but not when the input is empty or has
// no positive value.
int LocateMainPeakExtent(const int* values, int count, VLPeakExtent* out) {
    if (!values || count <= 0) return -1;
    long long total = 0;
    int peak = 0;
    for (int i = 0; i < count; ++i) {
        total += values[i];
        if (values[i] > values[peak]) peak = i;
    }
    const int maxValue = values[peak];
    if (maxValue <= 0) return -1;

    const int lowLevel = static_cast<int>(0.01 * maxValue + 0.5);
    const int shoulder = static_cast<int>(0.7 * maxValue + 0.5);
    long long mass = maxValue;
    int ends[2] = {peak, peak};
    for (int side = 0; side < 2; ++side) {
        const int dir = side == 0 ? -1 : 1;
        const int border = side == 0 ? 1 : count - 2;
        int b = peak + dir;
        bool found = false, added = false;
        // Stopping two bins short of either end keeps the look-ahead to b + 2 * dir inside the
        // array.
        while (dir < 0 ? b > 1 : b < count - 2) {
            const int vb = values[b];
            mass += vb;
            added = true;
            if (vb <= lowLevel) break;
            if (vb < shoulder) {
                const double r1 = static_cast<double>(vb - values[b + dir]) / vb;
                if (r1 <= 0.2) {
                    // A rise means the next peak begins, so this bin is left out of the extent;
                    // levelling out over two bins ends the extent with the bin included.
                    if (r1 < -0.1) break;
                    if (static_cast<double>(vb - values[b + 2 * dir]) / vb <= 0.2) {
                        found = true;
                        break;
                    }
                }
            }
            added = false;
            b += dir;
        }
        if (b == border) {
            // The walk reached the last inner bin: the extent runs to the end.
            if (!added) mass += values[b];
            mass += values[b + dir];
            ends[side] = side == 0 ? 0 : count - 1;
        } else if (found) {
            ends[side] = b;
        } else {
            // Only a bin the walk actually counted is taken out again.
            if (added) mass -= values[b];
            ends[side] = b - dir;
        }
    }
    if (out) *out = VLPeakExtent{ends[0], ends[1], static_cast<int>(mass), static_cast<int>(total), peak};
    return mass > 0.6 * total ? peak : -1;
}

// Changes the caller's array and appends segments in order of falling peak height, not position.
// The peak bin is always inside the cleared range, so every pass makes progress.
int DecomposePeaks(std::vector<VLPeakSegment>* out, int* values, int count) {
    if (!values || count <= 0) return 0;
    long long covered = 0;
    long long total = -1;
    for (;;) {
        VLPeakExtent e{0, 0, 0, 0, -1};
        LocateMainPeakExtent(values, count, &e);
        // Tests the extent's peak rather than the return value, which is also -1 for a peak
        // holding too little of the total. The preset -1 survives when nothing positive remains.
        if (e.peak < 0) break;  // nothing positive is left
        // Taken from the first pass only, since later totals shrink as bins are zeroed and the 95
        // % goal refers to the original sum.
        if (total < 0) total = e.total;
        const int lo = std::max(0, e.left), hi = std::min(count - 1, e.right);
        for (int i = lo; i <= hi; ++i) values[i] = 0;
        if (out) out->push_back(VLPeakSegment{e.left, e.right, e.peak, e.mass});
        covered += e.mass;
        if (covered > 0.95 * total) break;
    }
    return static_cast<int>(covered);
}

}  // namespace velorin
