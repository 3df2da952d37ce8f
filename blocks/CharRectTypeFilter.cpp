/*
 * Sorts a row of character rectangles into types 0 to 3 by which two of four guide lines their top
 * and bottom edges touch, and fits those lines as curves. Run estimates typical heights and a step
 * tolerance, cuts the row into groups at wide gaps, then repeats ClassifyPass while the number of
 * undecided records falls. Within a pass, runs of similar height get labels, labels become types,
 * types yield contact points, and curves fitted to the contacts type further records. The groups
 * hold pointers into charRecords, whose entries point at the caller's rectangles, so neither
 * vector may be reallocated during the work.
 */
#include "blocks/CharRectTypeFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/ProfileAnalyzer.h"

namespace velorin {

namespace {

// Histograms are sized by the largest value; values beyond this bound (never seen in an image
// of the engine's size limits) are left out rather than allocating without end.
constexpr int kMaxHistogramBin = 1 << 20;

// Guide line touched by the top and by the bottom of each type 0..3.
constexpr int kTopLineOfType[4] = {0, 1, 1, 0};
constexpr int kBottomLineOfType[4] = {2, 2, 3, 3};

int Height(const CharRectRecord& r) { return r.sourceRect->height; }

// The type indexes the line tables, so it must be 0 to 3; callers check this first. Measured edges
// overwrite contacts that were set before on the same lines.
void SetLinesFromType(CharRectRecord& r) {
    const int t = r.rectType;
    r.topLine = kTopLineOfType[t];
    r.bottomLine = kBottomLineOfType[t];
    GuideLineContact& top = r.lineContacts[r.topLine];
    top.isSet = true;
    top.x = r.topPoint.x;
    top.y = r.topPoint.y;
    GuideLineContact& bottom = r.lineContacts[r.bottomLine];
    bottom.isSet = true;
    bottom.x = r.bottomPoint.x;
    bottom.y = r.bottomPoint.y;
}

// Copies the source contact to the target line, moved by dy (negative is up). A target already set
// is kept, so a measured point is not replaced by a derived one.
void SetContactFrom(CharRectRecord& r, int target, int source, int dy) {
    GuideLineContact& t = r.lineContacts[target];
    const GuideLineContact& s = r.lineContacts[source];
    // A contact is derived only from a point the record really has on its line.
    if (t.isSet || !s.isSet) return;
    t.isSet = true;
    t.x = s.x;
    t.y = s.y + dy;
}

// Truncation of a curve value that stays defined for any float.
int TruncateToInt(double v) {
    // The negated test also catches NaN, which would otherwise reach the cast, where the result is
    // undefined.
    if (!(v > -2147483648.0)) return INT_MIN;
    if (v >= 2147483647.0) return INT_MAX;
    return static_cast<int>(v);
}

// The third peak of a height triple: taller than the pair and about as tall as the pair
// together (a full bar spans tracker and both extenders; a capital spans x-height and
// ascender).
bool IsCompletingPeak(int shortH, int tallH, int thirdH) {
    // For a pair of 20 and 30, a third peak from 40 to 66 passes: at 40 the difference is 10 and
    // the limit 10, at 67 it is 17 against 16.75.
    return thirdH > tallH && std::abs(shortH + tallH - thirdH) <= 0.25 * thirdH;
}

}  // namespace

// Returns (index, value) pairs in rising index order. A bin counts when it is above its left
// neighbour and not below its right one, so a flat top such as 0, 3, 3, 0 is reported once, at its
// first bin. Bin 0 is never reported, so a peak height is at least 1 and can be divided by.
std::vector<std::pair<int, int>> FindHistogramPeaks(const int* values, int count) {
    std::vector<std::pair<int, int>> peaks;
    if (!values || count < 2) return peaks;
    for (int i = 1; i + 1 < count; ++i)
        if (values[i - 1] < values[i] && values[i] >= values[i + 1]) peaks.emplace_back(i, values[i]);
    // The last bin has no right neighbour and needs its own test; in the height histogram it holds
    // the tallest records.
    if (values[count - 2] < values[count - 1]) peaks.emplace_back(count - 1, values[count - 1]);
    return peaks;
}

// Gives 1 for height 7, 2 for 15, 9.8 for 49 and 10 for 50. The floor of 10 stops the tolerance
// from falling to 7.5 where the factor changes. A negative height means unknown and gives 0.
float HeightTolerance(int height) {
    if (height < 0) return 0.0f;
    if (height < 8) return 1.0f;
    if (height < 16) return 2.0f;
    if (height < 50) return static_cast<float>(height) * 0.2f;
    return std::max(10.0f, static_cast<float>(height) * 0.15f);
}

// Replaces the curve on success; with fewer than two points the line keeps the curve it had.
void FitGuideLine(VLRef<VL_PolynomialCurve>& line, const GuidePointList& points, int degree, int minPoints) {
    if (points.size() < 2) return;
    int d = degree;
    if (degree != 1) {
        int lo = points[0].y, hi = points[0].y;
        for (const VLPoint_<int>& p : points) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        // Few points or a y spread under 4 cannot support a bend, so the cap drops to a straight
        // line. Degree 2 stays 2 under cap 4 and becomes 1 under cap 1, while a degree of 5 or 0
        // becomes the cap itself. The spread is taken in 64 bits because the subtraction could
        // overflow int.
        const int cap = (static_cast<int>(points.size()) < minPoints || static_cast<int64_t>(hi) - lo < 4) ? 1 : 4;
        d = (1 < degree && degree < cap) ? degree : cap;
    }
    VLRef<VL_PolynomialCurve> curve(new VL_PolynomialCurve(points, d));
    // A curve that reports another degree than the one asked for is discarded, and the former
    // curve stays.
    if (curve->degree == d) line = curve;
}

// A height of -1 means not known; later steps test for values above 0 before using one.
VLCharRectTypeFilter::VLCharRectTypeFilter(const std::vector<VLRect>& rects)
    : shortHeight(-1), tallHeight(-1), modeHeight(-1), stepTolerance(2), typeHeights{-1, -1, -1} {
    charRecords.resize(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        CharRectRecord& r = charRecords[i];
        const VLRect& s = rects[i];
        // The record keeps the address of the caller's rectangle, not a copy, so the vector passed
        // in must outlive this object.
        r.sourceRect = &s;
        r.topPoint = VLPoint_<int>(s.x + (s.width >> 1), s.y);
        // The bottom point is the last row inside the rectangle: y 10 and height 20 give 29.
        // ComputeTypeHeights subtracts 1 to match this.
        r.bottomPoint = VLPoint_<int>(s.x + (s.width >> 1), s.y + s.height - 1);
    }
}

VLCharRectTypeFilter::~VLCharRectTypeFilter() {
    for (int k = 3; k >= 0; --k) guideLines[k].Reset();
}

int VLCharRectTypeFilter::CountUndecided() const {
    int n = 0;
    for (const CharRectRecord& r : charRecords) n += r.rectType == CRT_UNDECIDED;
    return n;
}

// Entries of types that are not CRT_UNDECIDED act as fixed knowledge. With no records, or a vector
// of another size, nothing is changed.
void VLCharRectTypeFilter::Run(std::vector<int>& types, VLRef<VL_PolynomialCurve> outLines[4], int mode,
                               int curveDegree, float gapFactor) {
    if (charRecords.empty() || types.size() != charRecords.size()) return;
    for (size_t i = 0; i < types.size(); ++i) charRecords[i].rectType = types[i];
    ComputeHeightStatistics(mode);
    // No smoothed bin rose above zero, as when every height is negative, so there is nothing to
    // compare with; types and outLines stay as they were.
    if (modeHeight < 0) return;
    stepTolerance = ComputeStepTolerance();
    double widthSum = 0;
    for (const CharRectRecord& r : charRecords) widthSum += r.sourceRect->width;
    const float meanWidth = static_cast<float>(widthSum) / static_cast<float>(charRecords.size());
    // The gap that parts two groups scales with the mean width: width 20 and factor 1.5 give 30.
    SplitIntoGroups(TruncateToInt(meanWidth * gapFactor));
    for (CharRectGroup& g : rectGroups)
        for (CharRectRecord* r : g) {
            const VLRect& s = *r->sourceRect;
            // Sets the same points as the constructor, but from the rectangles as they stand at
            // this call.
            r->topPoint = VLPoint_<int>(s.x + (s.width >> 1), s.y);
            r->bottomPoint = VLPoint_<int>(s.x + (s.width >> 1), s.y + s.height - 1);
        }
    int undecided = CountUndecided();
    while (undecided > 0) {
        ClassifyPass(curveDegree);
        const int now = CountUndecided();
        // A pass can also turn records back to undecided, so the count may stay or grow. Stopping
        // then bounds the number of passes by the initial count.
        if (now >= undecided) break;
        undecided = now;
    }
    // Labelling may overwrite a given type inside the records; the caller's entry still wins, as
    // only undecided entries are filled.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == CRT_UNDECIDED) types[i] = charRecords[i].rectType;
    if (outLines)
        for (int k = 0; k < 4; ++k) outLines[k] = guideLines[k];
}

// Sets modeHeight to the most common smoothed height and, where two peaks pair up, shortHeight and
// tallHeight. What finds no support keeps its former value.
void VLCharRectTypeFilter::ComputeHeightStatistics(int mode) {
    int H = 0;
    for (const CharRectRecord& r : charRecords) H = std::max(H, std::min(Height(r), kMaxHistogramBin));
    const int bins = H + 1;
    std::vector<int> hist(static_cast<size_t>(bins), 0), smoothed(static_cast<size_t>(bins), 0);
    for (const CharRectRecord& r : charRecords) {
        const int h = Height(r);
        // Negative heights and those above the cap have no bin and are left out.
        if (h >= 0 && h <= H) ++hist[static_cast<size_t>(h)];
    }
    MovingWindowSum(hist.data(), smoothed.data(), bins, 1);
    int best = 0;
    // The strict comparison keeps the smallest height when several bins tie.
    for (int i = 0; i < bins; ++i)
        if (smoothed[static_cast<size_t>(i)] > best) {
            best = smoothed[static_cast<size_t>(i)];
            modeHeight = i;
        }

    const std::vector<std::pair<int, int>> peaks = FindHistogramPeaks(smoothed.data(), bins);
    const int n = static_cast<int>(peaks.size());
    if (n >= 2) {
        int bestScore = -1, bestShort = -1, bestTall = -1;
        auto offer = [&](int shortH, int tallH, int score) {
            // Pairs compete by the records behind their peaks; on a tie the pair met first, with
            // the smaller heights, stays.
            if (score > bestScore) {
                bestScore = score;
                bestShort = shortH;
                bestTall = tallH;
            }
        };
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                const int hp = peaks[static_cast<size_t>(p)].first, hq = peaks[static_cast<size_t>(q)].first;
                const int cp = peaks[static_cast<size_t>(p)].second, cq = peaks[static_cast<size_t>(q)].second;
                // Peaks rise in height, so hp is below hq and the ratio below 1.
                const float r = static_cast<float>(hp) / static_cast<float>(hq);
                if (mode == 3) {
                    // In mode 3 the pair must have a ratio between 0.33 and 0.67, as 20 and 40 do,
                    // and also a third, taller peak that completes it. Without such a triple this
                    // mode offers no pair.
                    if (!(std::fabs(r - 0.5f) < 0.17f)) continue;
                    for (int t = q + 1; t < n; ++t)
                        if (IsCompletingPeak(hp, hq, peaks[static_cast<size_t>(t)].first))
                            offer(hp, hq, cp + cq + peaks[static_cast<size_t>(t)].second);
                } else if (r > kPairRatioLow && r < kPairRatioHigh) {
                    offer(hp, hq, cp + cq);
                }
            }
        if (bestScore >= 0) {
            shortHeight = bestShort;
            tallHeight = bestTall;
        }
    }

    // Given types override the statistics.
    std::vector<int> shortHist(static_cast<size_t>(bins), 0), tallHist(static_cast<size_t>(bins), 0);
    bool anyShort = false, anyTall = false;
    for (const CharRectRecord& r : charRecords) {
        const int h = Height(r);
        if (h < 0 || h > H) continue;
        if (r.rectType == CRT_XHEIGHT) {
            ++shortHist[static_cast<size_t>(h)];
            anyShort = true;
        } else if (r.rectType == CRT_ASCENDER || r.rectType == CRT_DESCENDER || r.rectType == CRT_FULL) {
            // Types 0, 2 and 3 share one histogram. Its lowest peak is taken below, so with
            // ascenders of 30 and full bars of 40 tallHeight becomes 30.
            ++tallHist[static_cast<size_t>(h)];
            anyTall = true;
        }
    }
    if (anyShort) {
        // These counts are not smoothed. If no peak is found, as when all typed heights are 0, the
        // statistical estimate stays.
        const auto p = FindHistogramPeaks(shortHist.data(), bins);
        if (!p.empty()) shortHeight = p.front().first;
    }
    if (anyTall) {
        const auto p = FindHistogramPeaks(tallHist.data(), bins);
        if (!p.empty()) tallHeight = p.front().first;
    }
    // Accepts a short height below about 1.3 times the tall one: 20 against 15 gives 1.33 and
    // fails. The first test keeps the division away from zero.
    auto consistent = [&]() {
        if (tallHeight <= 0) return false;
        const float r = static_cast<float>(shortHeight) / static_cast<float>(tallHeight);
        return std::fabs(r - 0.5f) < 0.8f;
    };
    // When only one kind of height was backed by given types, the statistical estimate of the
    // other is dropped if it does not fit.
    if (!anyShort && anyTall && shortHeight > 0 && !consistent()) shortHeight = -1;
    if (anyShort && !anyTall && tallHeight > 0 && !consistent()) tallHeight = -1;
}

// Estimates how far an edge must move between neighbours to count as a change of guide line. With
// short height 20, tall height 30 and frequent jumps of 10, the cutoff low is 6, the first peak
// 10, and the result 8 after scaling by 0.85.
int VLCharRectTypeFilter::ComputeStepTolerance() const {
    int v = -1;
    if (charRecords.size() >= 2) {
        const int ref = shortHeight > 0 ? shortHeight : modeHeight;
        int low = static_cast<int>(0.15 * ref);
        if (shortHeight > 0 && tallHeight > 0)
            low = static_cast<int>(std::max(static_cast<double>(low), 0.6 * (tallHeight - shortHeight)));
        // Jumps below low are taken as wobble of edges on the same line and stay out of the
        // histogram.
        low = std::max(low, 2);
        std::vector<int64_t> offsets;
        offsets.reserve(2 * charRecords.size());
        int64_t M = 0;
        for (size_t i = 1; i < charRecords.size(); ++i) {
            const VLRect& a = *charRecords[i - 1].sourceRect;
            const VLRect& b = *charRecords[i].sourceRect;
            // Tops and bottoms are compared separately, since a change from type 1 to type 0 moves
            // just the top. The 64-bit sums cannot overflow.
            const int64_t top = std::llabs(static_cast<int64_t>(b.y) - a.y);
            const int64_t bottom = std::llabs((static_cast<int64_t>(b.y) + b.height) - (static_cast<int64_t>(a.y) + a.height));
            offsets.push_back(top);
            offsets.push_back(bottom);
            M = std::max({M, top, bottom});
        }
        // Bounds the histogram's size; larger jumps are then skipped by the test against M.
        M = std::min<int64_t>(M, kMaxHistogramBin);
        std::vector<int> hist(static_cast<size_t>(M) + 1, 0);
        for (int64_t o : offsets)
            if (o >= low && o <= M) ++hist[static_cast<size_t>(o)];
        const auto peaks = FindHistogramPeaks(hist.data(), static_cast<int>(hist.size()));
        v = peaks.empty() ? -1 : peaks.front().first;
        if (v > 0) v = static_cast<int>(0.85 * v);
    }
    if (shortHeight > 0) {
        // An estimate outside the plausible share of the reference height is replaced by a fixed
        // share. The -1 of a row without clear jumps falls below the lower bound and is replaced
        // too: short height 20 gives 6.
        if (v < 0.1 * shortHeight || v > 0.5 * shortHeight) v = static_cast<int>(0.3 * shortHeight);
    } else if (tallHeight > 0) {
        if (v < 0.1 * tallHeight || v > 0.4 * tallHeight) v = static_cast<int>(0.2 * tallHeight);
    } else if (modeHeight > 0) {
        if (v < 0.1 * modeHeight || v > 0.5 * modeHeight) v = static_cast<int>(0.25 * modeHeight);
    }
    // At least 2, even when no reference height is positive.
    return std::max(v, 2);
}

// Records are expected from left to right, as the gap runs from the right edge of the last one to
// the left edge of the next. Overlapping rectangles give a negative gap. Every group made here has
// at least one record.
void VLCharRectTypeFilter::SplitIntoGroups(int threshold) {
    rectGroups.clear();
    if (charRecords.empty()) return;
    CharRectGroup open(1, &charRecords[0]);
    for (size_t i = 1; i < charRecords.size(); ++i) {
        const VLRect& last = *open.back()->sourceRect;
        const int64_t gap = static_cast<int64_t>(charRecords[i].sourceRect->x) - (static_cast<int64_t>(last.x) + last.width);
        if (gap >= threshold) {
            rectGroups.push_back(std::move(open));
            // Clearing puts the moved-from vector back into a known empty state before it is
            // reused.
            open.clear();
        }
        open.push_back(&charRecords[i]);
    }
    rectGroups.push_back(std::move(open));
}

void VLCharRectTypeFilter::ClassifyPass(int curveDegree) {
    const float t = HeightTolerance(shortHeight > 0 ? shortHeight : modeHeight);
    const int s = stepTolerance;
    // Keeps tol, the slack for "same level", between 1 and step, the distance for "another level".
    // With short height 40 and step 6, the height tolerance of 8 is cut to 3.
    const int tol = s >= 6 ? std::max(1, static_cast<int>(std::min(static_cast<double>(static_cast<int>(t)), 0.6 * s)))
                           : std::max(1, std::min(static_cast<int>(t), s));
    bool relabel = false;
    for (CharRectGroup& g : rectGroups)
        if (!LabelGroup(g, tol, stepTolerance, false)) relabel = true;
    // One group too weak to decide makes the whole row be labelled again as one. The joined group
    // points to the same records, and types found in stronger groups now serve as its known runs.
    if (relabel) {
        CharRectGroup joined;
        for (const CharRectGroup& g : rectGroups) joined.insert(joined.end(), g.begin(), g.end());
        LabelGroup(joined, tol, stepTolerance, true);
    }
    // The order matters: contacts come from types, missing contacts need the type heights, and the
    // fit needs both sorts of contact.
    for (CharRectGroup& g : rectGroups) SetContactsFromTypes(g);
    ComputeTypeHeights();
    for (CharRectGroup& g : rectGroups) InferMissingContacts(g);
    GuidePointList lists[4];
    FitGuideLines(lists, curveDegree);
    // Each true result means fewer undecided records, so the loop ends.
    while (RefineUndecided(lists, curveDegree, tol)) {
    }
}

// ---- height-run labelling ----

bool VLCharRectTypeFilter::LabelGroup(CharRectGroup& group, int tol, int step, bool merged) {
    if (group.empty()) return false;
    // Clears labels left by an earlier attempt, which may have been shifted, before the records
    // are labelled again in a joined group.
    for (CharRectRecord* r : group)
        if (r->rectType == CRT_UNDECIDED) r->groupLabel = kNoCharRectLabel;

    std::vector<HeightRun> runs;
    HeightRun open;
    open.records.push_back(group[0]);
    int64_t sum = Height(*group[0]);
    for (size_t i = 1; i < group.size(); ++i) {
        const CharRectRecord& r = *group[i];
        const CharRectRecord& p = *group[i - 1];
        const int mean = static_cast<int>(sum / static_cast<int64_t>(open.records.size()));
        const int64_t centre = static_cast<int64_t>(r.sourceRect->y) + (Height(r) >> 1);
        const int64_t previous = static_cast<int64_t>(p.sourceRect->y) + (Height(p) >> 1);
        // Height is compared with the mean of the open run, but the centre with the direct
        // neighbour, so a run can follow a slanting or curved row. With tol 4, heights 20, 21, 30
        // split before the 30.
        if (std::llabs(static_cast<int64_t>(Height(r)) - mean) > tol || std::llabs(centre - previous) > tol) {
            open.mean = mean;
            runs.push_back(std::move(open));
            open = HeightRun();
            sum = 0;
        }
        open.records.push_back(group[i]);
        sum += Height(r);
    }
    open.mean = static_cast<int>(sum / static_cast<int64_t>(open.records.size()));
    runs.push_back(std::move(open));

    auto labelRun = [](HeightRun& run, int label) {
        for (CharRectRecord* r : run.records) r->groupLabel = label;
    };

    // Runs holding a given type take it.
    int knownCount = 0;
    bool anyKnown = false;
    for (HeightRun& run : runs) {
        for (CharRectRecord* r : run.records) {
            if (r->rectType == CRT_UNDECIDED) continue;
            // The first typed record in a run decides for all of it, even over other types there.
            // If that record is CRT_FULL, the search ends and the run is not marked done.
            if (r->rectType >= CRT_ASCENDER && r->rectType <= CRT_DESCENDER) {
                const int type = r->rectType;
                for (CharRectRecord* m : run.records) {
                    m->rectType = type;
                    m->groupLabel = type;
                }
                run.done = true;
                knownCount += static_cast<int>(run.records.size());
                anyKnown = true;
            }
            break;
        }
    }

    // Runs near the short height can be named directly. Otherwise the most common height gets
    // label 2 as a provisional middle value, so that a neighbour one step away, at most 2 higher
    // or lower, stays within the 0 to 4 that NormaliseGroupLabels counts.
    if (!anyKnown && shortHeight > 0)
        SeedRunLabels(runs, CRT_XHEIGHT, shortHeight, tol, step, false);
    else if ((!anyKnown || knownCount == 1) && modeHeight > 0)
        SeedRunLabels(runs, CRT_DESCENDER, modeHeight, tol, step, true);
    for (HeightRun& run : runs)
        if (run.records[0]->groupLabel != kNoCharRectLabel) run.done = true;

    // Spread labels from labelled neighbours until a sweep labels nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t j = 0; j < runs.size(); ++j) {
            HeightRun& run = runs[j];
            if (run.done) continue;
            // A lone record clearly below the short height, such as a dot, says little about its
            // line and takes no label from neighbours.
            if (shortHeight > 0 && run.records.size() == 1 && run.mean <= shortHeight - tol) continue;
            if (tallHeight > 0 && run.mean > 1.8 * tallHeight) continue;
            bool hasLeft = false, hasRight = false;
            int left = 0, right = 0;
            // A side is asked once its run is done. If nothing can be inferred there, the flag
            // keeps later sweeps from asking again.
            if (!run.leftTried) {
                if (j == 0) {
                    run.leftTried = true;
                } else if (runs[j - 1].done) {
                    // The two records that touch at the run border are compared, as they are least
                    // affected by a slope in the row.
                    const int lab = InferNeighbourLabel(*runs[j - 1].records.back(), *run.records.front(), tol, step);
                    if (lab == kNoCharRectLabel) run.leftTried = true;
                    else hasLeft = true, left = lab;
                }
            }
            if (!run.rightTried) {
                if (j + 1 == runs.size()) {
                    run.rightTried = true;
                } else if (runs[j + 1].done) {
                    const int lab = InferNeighbourLabel(*runs[j + 1].records.front(), *run.records.back(), tol, step);
                    if (lab == kNoCharRectLabel) run.rightTried = true;
                    else hasRight = true, right = lab;
                }
            }
            int label = kNoCharRectLabel;
            // If both sides offer labels that differ, the run stays unlabelled.
            if (hasLeft && hasRight) label = left == right ? left : kNoCharRectLabel;
            else if (hasLeft) label = left;
            else if (hasRight) label = right;
            if (label != kNoCharRectLabel) {
                labelRun(run, label);
                run.done = true;
                changed = true;
            }
        }
    }

    // Runs above the tall height by more than step lose their label, so it cannot become a type.
    // This follows the spreading, so such a run may already have passed a label on.
    if (tallHeight > 0)
        for (HeightRun& run : runs)
            if (run.mean > tallHeight + step) labelRun(run, kNoCharRectLabel);

    bool ok = true;
    // Without known types the labels are relative and must be shifted first. A weak result is
    // applied just in the joined attempt, after which there is no other to wait for.
    if (!anyKnown) {
        ok = NormaliseGroupLabels(group, tol);
        if (merged || ok) ApplyLabelsAsTypes(group);
    } else {
        ApplyLabelsAsTypes(group);
    }

    // Takes type 1 back from runs that are too tall for it: above 28 with short height 20 and step
    // 8. The guide lines may then type them.
    if (shortHeight > 0)
        for (HeightRun& run : runs)
            if (run.records[0]->rectType == CRT_XHEIGHT && run.mean > step + shortHeight)
                for (CharRectRecord* r : run.records) r->rectType = CRT_UNDECIDED;
    return ok;
}

// Gathers the runs whose mean is within tol of the reference into clusters on one level, and
// labels either the largest cluster or every cluster that counts more than one record.
void VLCharRectTypeFilter::SeedRunLabels(std::vector<HeightRun>& runs, int label, int reference, int tol, int step,
                                         bool bestOnly) const {
    auto matches = [&](const HeightRun& run) { return std::abs(run.mean - reference) <= tol; };
    size_t first = 0;
    while (first < runs.size() && !matches(runs[first])) ++first;
    if (first == runs.size()) return;

    std::vector<std::vector<size_t>> clusters;
    std::vector<size_t> open(1, first);
    int lastTop = runs[first].records.back()->topPoint.y;
    int lastBottom = runs[first].records.back()->bottomPoint.y;
    for (size_t j = first; j < runs.size(); ++j) {
        // Runs of other heights are passed over without closing the cluster.
        if (!matches(runs[j])) continue;
        const CharRectRecord& head = *runs[j].records.front();
        const int64_t d = std::max(std::llabs(static_cast<int64_t>(head.topPoint.y) - lastTop),
                                   std::llabs(static_cast<int64_t>(head.bottomPoint.y) - lastBottom));
        // Equal height on another level, as with types 0 and 2, starts a new cluster.
        if (d >= step) {
            clusters.push_back(std::move(open));
            open.clear();
        }
        open.push_back(j);
        lastTop = runs[j].records.back()->topPoint.y;
        lastBottom = runs[j].records.back()->bottomPoint.y;
    }
    clusters.push_back(std::move(open));

    std::vector<size_t> sizes(clusters.size(), 0);
    size_t best = 0;
    for (size_t c = 0; c < clusters.size(); ++c) {
        for (size_t j : clusters[c]) sizes[c] += runs[j].records.size();
        if (sizes[c] > sizes[best]) best = c;
    }
    if (sizes[best] <= 1) return;

    auto labelUndecidedRuns = [&](const std::vector<size_t>& cluster, int value) {
        for (size_t j : cluster)
            if (runs[j].records.front()->rectType == CRT_UNDECIDED)
                for (CharRectRecord* r : runs[j].records) r->groupLabel = value;
    };
    if (!bestOnly) {
        for (size_t c = 0; c < clusters.size(); ++c)
            if (sizes[c] > 1) labelUndecidedRuns(clusters[c], label);
        return;
    }
    // A type already present in the chosen cluster takes precedence over the label passed in.
    int value = kNoCharRectLabel;
    for (size_t j : clusters[best])
        if (runs[j].records.front()->rectType != CRT_UNDECIDED) {
            value = runs[j].records.front()->rectType;
            break;
        }
    if (value == kNoCharRectLabel) {
        // A typed run outside the cluster fixes the meaning of the labels, so a provisional one
        // must not be mixed in.
        for (const HeightRun& run : runs)
            if (run.records.front()->rectType != CRT_UNDECIDED) return;
        value = label;
    }
    labelUndecidedRuns(clusters[best], value);
}

// Derives b's label from the labelled neighbour a by how its edges moved. The steps follow the
// type numbers: from type 1, a higher top leads to 0 and a lower bottom to 2.
int VLCharRectTypeFilter::InferNeighbourLabel(const CharRectRecord& a, const CharRectRecord& b, int tol,
                                              int step) const {
    const int la = a.groupLabel;
    if (la == kNoCharRectLabel) return kNoCharRectLabel;
    const int tA = a.topPoint.y, tB = b.topPoint.y, bA = a.bottomPoint.y, bB = b.bottomPoint.y;
    const int hA = Height(a), hB = Height(b);
    const int dT = std::abs(tA - tB), dB = std::abs(bA - bB), dH = std::abs(hA - hB);
    if (dH <= step) {
        // The sum of the heights less the span of both, which measures their vertical overlap.
        // With rows 10 to 39 beside 20 to 49 it is 60 + 10 - 49 = 21; with step 8 both edges have
        // moved and b gets la + 2, as from type 0 to type 2.
        const int overlap = hA + hB + std::min(tA, tB) - std::max(bA, bB);
        if (overlap < step || dT < step || dB < step) return dT <= tol && dB <= tol ? la : kNoCharRectLabel;
        return tA < tB ? la + 2 : la - 2;
    }
    const int e = std::abs(dT - dB);
    // Heights differ but both ends moved by a similar amount, so b lies inside a or the reverse.
    // The smaller b, like a dash beside a tall letter, takes a's label.
    if (e < step) return e <= tol && dT >= step && dB >= step && hA > hB ? la : kNoCharRectLabel;
    // Tops agree: a taller b reaches further down and gets la + 1. Rows 20 to 39 beside 20 to 49
    // lead from 1 to 2.
    if (dT <= tol && dT < dB) return a.rectType == CRT_FULL ? kNoCharRectLabel : (hA < hB ? la + 1 : la - 1);
    // Bottoms agree, so the signs turn round: a taller b reaches further up and gets la - 1.
    if (dT > dB && dB <= tol) return a.rectType == CRT_FULL ? kNoCharRectLabel : (hA < hB ? la - 1 : la + 1);
    return kNoCharRectLabel;
}

// Shifts relative labels so that the most frequent one lands on its real type, judged by the
// second most frequent. With label 2 on 12 records of mean 20 and label 1 on 5 of mean 30, the
// taller second makes target 1; all labels drop by one, to 1 and 0.
bool VLCharRectTypeFilter::NormaliseGroupLabels(CharRectGroup& group, int tol) const {
    int count[5] = {0, 0, 0, 0, 0};
    int64_t sum[5] = {0, 0, 0, 0, 0};
    for (const CharRectRecord* r : group)
        if (r->groupLabel >= 0 && r->groupLabel <= 4) {
            ++count[r->groupLabel];
            sum[r->groupLabel] += Height(*r);
        }
    int mean[5] = {0, 0, 0, 0, 0}, present = 0;
    for (int k = 0; k < 5; ++k)
        if (count[k] > 0) {
            mean[k] = static_cast<int>(sum[k] / count[k]);
            ++present;
        }
    int best = 0;
    for (int k = 1; k < 5; ++k)
        if (count[k] > count[best]) best = k;
    if (count[best] == 0) return false;
    int second = -1;
    for (int k = 0; k < 5; ++k)
        if (k != best && count[k] > 0 && (second < 0 || count[k] > count[second])) second = k;
    const int c = second < 0 ? 0 : count[second];

    int target;
    bool two = true;
    if (c == 0) {
        // A single label gives no contrast; it is taken as type 1, but false is returned.
        target = 1;
        two = false;
    } else if (second < best) {
        target = 2;
        // When the two mean heights agree within tol, the pair is read as types 0 and 2, which may
        // be equally tall. Otherwise the shorter one is type 1.
        if (std::abs(mean[second] - mean[best]) > tol) target = mean[second] < mean[best] ? 2 : 1;
    } else {
        target = 0;
        if (std::abs(mean[second] - mean[best]) > tol) target = mean[second] >= mean[best] ? 1 : 0;
    }
    if (target != best)
        for (CharRectRecord* r : group)
            if (r->groupLabel != kNoCharRectLabel) r->groupLabel += target - best;
    // Fewer than three labels, with neither leading one on two records, is too little evidence.
    // The labels have been shifted by then all the same.
    if (present < 3 && count[best] < 2 && c < 2) return false;
    return two;
}

// Labels outside 0 to 2 leave the record undecided, and type 3 never arises here.
void VLCharRectTypeFilter::ApplyLabelsAsTypes(CharRectGroup& group) {
    for (CharRectRecord* r : group)
        if (r->rectType == CRT_UNDECIDED && r->groupLabel >= 0 && r->groupLabel <= 2) r->rectType = r->groupLabel;
}

// ---- guide lines ----

void VLCharRectTypeFilter::SetContactsFromTypes(CharRectGroup& group) {
    // Records whose two lines are already known are passed over.
    for (CharRectRecord* r : group)
        if ((r->topLine < 0 || r->bottomLine < 0) && r->rectType >= CRT_ASCENDER && r->rectType <= CRT_FULL)
            SetLinesFromType(*r);
}

void VLCharRectTypeFilter::ComputeTypeHeights() {
    for (int t = 0; t < 3; ++t) {
        int64_t sum = 0;
        int n = 0;
        for (const CharRectGroup& g : rectGroups)
            for (const CharRectRecord* r : g)
                if (r->rectType == t) {
                    sum += Height(*r);
                    ++n;
                }
        // The contacts are the first and last rows, so their distance is one less than the height:
        // 20 rows give 19. A type without records gets -1.
        typeHeights[t] = n > 0 ? static_cast<int>(sum / n) - 1 : -1;
    }
}

void VLCharRectTypeFilter::InferMissingContacts(CharRectGroup& group) const {
    const int h0 = typeHeights[0], h1 = typeHeights[1], h2 = typeHeights[2];
    for (CharRectRecord* r : group) {
        switch (r->rectType) {
            case CRT_DESCENDER:
                if (h1 > 0) SetContactFrom(*r, 2, 1, h1);
                break;
            case CRT_XHEIGHT:
                if (h0 > 0) SetContactFrom(*r, 0, 2, -h0);
                if (h2 > 0) SetContactFrom(*r, 3, 1, h2);
                break;
            case CRT_ASCENDER:
                if (h1 > 0) SetContactFrom(*r, 1, 2, -h1);
                break;
            default: break;
        }
    }
}

// Rebuilds the lists from contacts alone, which drops points RefineUndecided added for records
// still undecided. A line with fewer than two points keeps its old curve.
void VLCharRectTypeFilter::FitGuideLines(GuidePointList lists[4], int degree) {
    for (int k = 0; k < 4; ++k) lists[k].clear();
    for (const CharRectGroup& g : rectGroups)
        for (const CharRectRecord* r : g)
            for (int k = 0; k < 4; ++k)
                if (r->lineContacts[k].isSet) lists[k].emplace_back(r->lineContacts[k].x, r->lineContacts[k].y);
    for (int k = 0; k < 4; ++k) FitGuideLine(guideLines[k], lists[k], degree, 7);
}

// Types one record by the guide lines nearest its edges, reported in nearest (-1 for none).
// Returns true once contacts are set as well.
bool VLCharRectTypeFilter::ClassifyByGuideLines(CharRectRecord& record, int nearest[2], int tol) const {
    // Small tolerances are widened: 4 allows 6 rows, 6 allows 9, but 7 allows 7.
    const float nearLimit = tol < 7 ? 1.5f * static_cast<float>(tol) : static_cast<float>(tol);
    const int margin = static_cast<int>(1.5 * tol);
    const VLRect& s = *record.sourceRect;
    const int xc = s.x + (s.width >> 1);
    int lineY[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        if (guideLines[k]) lineY[k] = TruncateToInt(static_cast<double>(guideLines[k]->Evaluate(xc)) + 0.5);
    const int ys[2] = {record.topPoint.y, record.bottomPoint.y};
    for (int i = 0; i < 2; ++i) {
        nearest[i] = -1;
        int64_t bestDistance = 0;
        for (int k = 0; k < 4; ++k) {
            if (!guideLines[k]) continue;
            const int64_t d = std::llabs(static_cast<int64_t>(ys[i]) - lineY[k]);
            if (nearest[i] < 0 || d < bestDistance) {
                nearest[i] = k;
                bestDistance = d;
            }
        }
        if (nearest[i] >= 0 && static_cast<float>(bestDistance) > nearLimit) nearest[i] = -1;
    }
    const int pair = nearest[0] * 4 + nearest[1];
    if (nearest[0] >= 0 && nearest[1] >= 0) {
        if (pair == 0 * 4 + 2) record.rectType = CRT_ASCENDER;
        else if (pair == 0 * 4 + 3) record.rectType = CRT_FULL;
        else if (pair == 1 * 4 + 2) record.rectType = CRT_XHEIGHT;
        else if (pair == 1 * 4 + 3) record.rectType = CRT_DESCENDER;
    }
    switch (record.rectType) {
        case CRT_ASCENDER:
        case CRT_XHEIGHT:
        case CRT_DESCENDER: SetLinesFromType(record); return true;
        // Type 3 is set, but without contacts; a following pass adds them through
        // SetContactsFromTypes.
        case CRT_FULL: return false;
        default: break;
    }
    // With no complete pair, one matching edge suffices if the record is clearly taller than type
    // 1: above 25 rows for a type height of 19 and margin 6.
    const bool taller = typeHeights[1] > 0 && s.height > typeHeights[1] + margin;
    if (nearest[0] == 1) {
        if (!taller) return false;
        record.rectType = CRT_DESCENDER;
    } else if (nearest[1] == 2) {
        if (!taller) return false;
        record.rectType = CRT_ASCENDER;
    } else {
        return false;
    }
    SetLinesFromType(record);
    return true;
}

// Types records between the first and last typed groups, where the curves have support on both
// sides, then works outward. Returns true if the undecided count fell.
bool VLCharRectTypeFilter::RefineUndecided(GuidePointList lists[4], int degree, int tol) {
    const int u0 = CountUndecided();
    if (u0 == 0) return false;
    const int groups = static_cast<int>(rectGroups.size());
    auto typed = [&](int g) {
        for (const CharRectRecord* r : rectGroups[static_cast<size_t>(g)])
            if (r->rectType != CRT_UNDECIDED) return true;
        return false;
    };
    int first = -1, last = -1;
    for (int g = 0; g < groups; ++g)
        if (typed(g)) {
            if (first < 0) first = g;
            last = g;
        }
    // With no typed group, all groups are tried and the outward steps below do not run.
    const int lo = first < 0 ? 0 : first, hi = last < 0 ? groups - 1 : last;

    int counts[4] = {0, 0, 0, 0};
    int nearest[2];
    for (int g = lo; g <= hi; ++g)
        for (CharRectRecord* r : rectGroups[static_cast<size_t>(g)]) {
            if (r->rectType != CRT_UNDECIDED) continue;
            ClassifyByGuideLines(*r, nearest, tol);
            for (int i = 0; i < 2; ++i) {
                if (nearest[i] < 0) continue;
                // A near edge adds a point to its line even if the record stays undecided.
                lists[nearest[i]].push_back(i == 0 ? r->topPoint : r->bottomPoint);
                ++counts[nearest[i]];
            }
        }
    for (int k = 0; k < 4; ++k)
        if (counts[k] > 1) FitGuideLine(guideLines[k], lists[k], degree, 7);
    // New types change the mean heights, so these come before the derived contacts and the refit.
    ComputeTypeHeights();
    for (CharRectGroup& g : rectGroups) InferMissingContacts(g);
    FitGuideLines(lists, degree);

    // Outward from the typed span, one group at a time.
    auto extend = [&](int g) {
        CharRectGroup& group = rectGroups[static_cast<size_t>(g)];
        bool any = false;
        for (CharRectRecord* r : group)
            if (r->rectType == CRT_UNDECIDED && ClassifyByGuideLines(*r, nearest, tol)) any = true;
        if (!any) return;
        int n[4] = {0, 0, 0, 0};
        InferMissingContacts(group);
        for (const CharRectRecord* r : group)
            for (int k = 0; k < 4; ++k)
                if (r->lineContacts[k].isSet) {
                    lists[k].emplace_back(r->lineContacts[k].x, r->lineContacts[k].y);
                    ++n[k];
                }
        // Refitting after each group lets the next one out be judged by curves that already reach
        // its neighbour.
        for (int k = 0; k < 4; ++k)
            if (n[k] > 0) FitGuideLine(guideLines[k], lists[k], degree, 7);
    };
    if (first > 0)
        for (int g = first - 1; g >= 0; --g) extend(g);
    if (last >= 0)
        for (int g = last + 1; g < groups; ++g) extend(g);
    return CountUndecided() < u0;
}

}  // namespace velorin
