/*
 * Locates the four edges of a box-shaped region in an 8-bit image and returns the corners where
 * neighbouring edges cross. FindSideEdgeInBand drives the search: it measures a light level in a
 * band around each side, then shifts and tilts the side and keeps the line with the strongest
 * brightness step across it. ScoreEdgeLine defines that score, and ShiftedLineScores computes the
 * same numbers for many parallel lines at once. Scoring reads the mode from the context, so the
 * mode has to be set before any search runs. A stopped shift-and-tilt search reports itself
 * through a line whose coordinates are all -1.
 */
#include "deblur/SideEdgeSearch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "imaging/Binarization.h"
#include "imaging/ProfileAnalyzer.h"
#include "locate/PixBoundSearcher.h"

namespace velorin {
namespace qtx {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Exact diagonals and single points count as not steep, so x is then the major axis. Both scorers
// decide the axis with this test, which keeps them walking the same pixels.
bool Steep(const VL_LineSegment& l) { return std::abs(l.end.x - l.start.x) < std::abs(l.end.y - l.start.y); }

int Major(const VLPoint_<int>& p, bool steep) { return steep ? p.y : p.x; }
int Minor(const VLPoint_<int>& p, bool steep) { return steep ? p.x : p.y; }

void MoveMinor(VLPoint_<int>& p, bool steep, int d) {
    if (steep)
        p.x += d;
    else
        p.y += d;
}

int PixelAt(const EdgeSearchContext& ctx, int major, int minor, bool steep) {
    const int x = steep ? minor : major, y = steep ? major : minor;
    // Pixel values are never negative, so -1 can't be confused with a real sample.
    if (x < 0 || y < 0 || x >= ctx.width || y >= ctx.height) return -1;
    return ctx.image->Ptr<uint8_t>(y)[x];
}

// Sum of the pixels at distances 1..depth on one side; -1 when the nearest is missing.
int SideValue(const EdgeSearchContext& ctx, int major, int minor, bool steep, int dir, int depth) {
    const int nearest = PixelAt(ctx, major, minor + dir, steep);
    if (nearest < 0) return -1;
    int sum = nearest;
    for (int k = 2; k <= depth; ++k) {
        const int v = PixelAt(ctx, major, minor + dir * k, steep);
        // Farther pixels outside the image are left out without failing the sample, so near the
        // border the sum covers fewer than depth pixels.
        if (v >= 0) sum += v;
    }
    return sum;
}

// Scores are signed: the pixels at the larger minor coordinate minus those at the smaller. With
// polarity true the edge must get lighter along the minor axis and the largest score wins,
// otherwise the most negative one. The strict comparison lets the earlier of two equal candidates
// stand.
bool Better(int score, int best, bool polarity) { return polarity ? score > best : score < best; }

bool Stopped(const EdgeSearchContext& ctx) { return ctx.stopContext && ctx.stopContext->IsStopRequested(); }

void MarkStopped(VL_LineSegmentEnhanced& out) { out.SetEndPoints(-1, -1, -1, -1); }

// One major step along a line: the minor coordinate follows the slope dMinor / len, rounded
// to the nearest pixel.
void StepMinor(int& minor, int64_t& error, int dMinor, int step, int len) {
    // The error is kept in units of 1 / len pixel, so no fraction is lost along the line. With
    // dMinor 3, len 10 and step 1 it runs 3, 6; at 6, 2 * 6 >= 10 moves minor by one and leaves
    // -4. The next moves come at majors 5 and 9, three in all.
    error += static_cast<int64_t>(dMinor) * step;
    if (dMinor >= 0) {
        // The test on len ends the loop for a single-point line: with len 0 and error 0 the second
        // condition would hold forever.
        while (len > 0 && 2 * error >= len) {
            ++minor;
            error -= len;
        }
    } else {
        while (len > 0 && 2 * error <= -len) {
            --minor;
            error += len;
        }
    }
}

// A line's score from its summed light-dark difference v over len majors and, unless countOff,
// the light and dark samples above the light level on each half: an edge lit evenly on both
// halves keeps v weighted by its light samples, any other line a fifth of v.
int LineScore(int scoreMode, bool countOff, int64_t v, int len, int good1, int good2, int bad1, int bad2) {
    // Limits in tenths of len for the dark side: mode 0 allows under 20% of samples above the
    // light level and under 10% difference between the halves, mode 1 allows 70% and 30%.
    const int w = scoreMode == 0 ? 1 : 3, A = scoreMode == 0 ? 2 : 7;
    // Traced for mode 0 with len 100, v 6000, light counts 45 and 44, dark counts 5 and 4: 10 <
    // 100, 890 > 700, 90 < 200 and 10 < 100 all hold, so the score is 6000 * 89 / 100 = 5340. A
    // line failing one test would get 1200.
    if (!countOff && len > 0 && 10 * std::abs(good1 - good2) < len && 10 * (good1 + good2) > 7 * len &&
        10 * (bad1 + bad2) < A * len && 10 * std::abs(bad1 - bad2) < w * len)
        return static_cast<int>(v * (good1 + good2) / len);
    // Without counting, every candidate takes this path, so the ranking follows v alone. The
    // integer division can make close values equal, and then the earlier candidate stays.
    return static_cast<int>(v / 5);
}

// Counterpart of MarkStopped; all four coordinates must be -1, since a candidate may have a single
// coordinate outside the image.
bool IsStopMark(const VL_LineSegment& l) {
    return l.start.x == -1 && l.start.y == -1 && l.end.x == -1 && l.end.y == -1;
}

// Picks the best-scoring candidate; false (out = side) when there is none.
bool PickBest(const EdgeSearchContext& ctx, bool polarity, const std::vector<VL_LineSegmentEnhanced>& candidates,
              int lightLevel, bool countOff, int depth, const VL_LineSegmentEnhanced& side,
              VL_LineSegmentEnhanced& out, bool checkStop) {
    bool found = false;
    int best = 0;
    for (const VL_LineSegmentEnhanced& c : candidates) {
        const int score = ScoreEdgeLine(ctx, c, polarity, lightLevel, countOff, depth);
        // The first candidate is taken whatever its score, because scores may have either sign and
        // no starting value of best would suit both polarities.
        if (!found || Better(score, best, polarity)) {
            best = score;
            out = c;
            found = true;
        }
        if (checkStop && Stopped(ctx)) {
            MarkStopped(out);
            return false;
        }
    }
    if (!found) out = side;
    return found;
}

// Running sums along the major axis over the minor lines of a band, from the side's first major
// on, when the side is sampled at every pixel: a stretch of samples on one line sums to the
// difference of two entries, and the samples of a tilted line are a few such stretches. The
// entries of one sample count lie side by side for all lines, so that one stretch taken at
// every shift reads two contiguous lists.
struct MinorLineSums {
    int firstMajor = 0, samples = 0;  // majors firstMajor .. firstMajor + samples - 1
    // Lines are minor coordinates firstLine .. firstLine + lineCount - 1. A lineCount of 0 means
    // Build has not run, and Covers then refuses every request.
    int firstLine = 0, lineCount = 0;
    // Row 0 is all zeros and row k holds the sums of samples 0 .. k - 1, so a stretch that begins
    // at sample 0 needs no special case.
    std::vector<int32_t> sums;   // samples + 1 rows of lineCount entries
    // Stays empty when Build is told not to count; users that need counts must check for that
    // first.
    std::vector<int32_t> above;  // the same over the samples above the light level

    // Reads pixels without bounds checks: the caller must pass majors and lines that lie inside
    // the image, with line1 not below line0.
    void Build(const EdgeSearchContext& ctx, bool steep, int major0, int length, int line0, int line1, int lightLevel,
               bool countAbove) {
        firstMajor = major0;
        samples = length;
        firstLine = line0;
        lineCount = line1 - line0 + 1;
        const size_t lines = static_cast<size_t>(lineCount);
        sums.assign((static_cast<size_t>(samples) + 1) * lines, 0);
        if (countAbove) above.assign(sums.size(), 0);
        const ptrdiff_t stride = static_cast<ptrdiff_t>(ctx.image->Step());
        const ptrdiff_t majorStep = steep ? stride : 1, minorStep = steep ? 1 : stride;
        const uint8_t* data = ctx.image->Data() + line0 * minorStep + major0 * majorStep;
        for (int i = 0; i < samples; ++i) {
            const uint8_t* px = data + i * majorStep;
            const int32_t* previous = sums.data() + static_cast<size_t>(i) * lines;
            int32_t* next = sums.data() + static_cast<size_t>(i + 1) * lines;
            // Each row is the previous row plus the pixels of one major, for all lines together.
            // For a steep side those pixels are neighbours in one image row, otherwise they lie
            // one stride apart.
            for (size_t l = 0; l < lines; ++l) next[l] = previous[l] + px[static_cast<ptrdiff_t>(l) * minorStep];
            if (!countAbove) continue;
            const int32_t* upBefore = above.data() + static_cast<size_t>(i) * lines;
            int32_t* up = above.data() + static_cast<size_t>(i + 1) * lines;
            for (size_t l = 0; l < lines; ++l)
                up[l] = upBefore[l] + (px[static_cast<ptrdiff_t>(l) * minorStep] > lightLevel);
        }
    }
    // The major range has to match exactly, because sample indexes count from firstMajor. The
    // lines may be any part of the stored ones.
    bool Covers(int major0, int length, int line0, int line1) const {
        return lineCount > 0 && major0 == firstMajor && length == samples && line0 >= firstLine &&
               line1 < firstLine + lineCount;
    }
    // The sums over samples 0 .. k - 1 of a line; the next line's follows.
    const int32_t* At(const std::vector<int32_t>& table, int k, int line) const {
        return table.data() + static_cast<size_t>(k) * static_cast<size_t>(lineCount) +
               static_cast<size_t>(line - firstLine);
    }
};

// The lists ShiftedLineScores builds its tables from, kept by the caller for all its tables: a
// thread's own lists would be looked up again at every point they take.
struct ShiftedLineScratch {
    struct Stretch {
        int line, k0, k1;  // samples k0 .. k1 - 1 lie on one minor line
    };
    // Byte offsets of the samples at shift 0, used when the running sums can't serve a table.
    std::vector<ptrdiff_t> offsets;
    std::vector<Stretch> stretches;
    std::vector<int32_t> columnSums;
};

// Scores of one tilt of a side at every parallel shift. Shifting a line along its minor axis
// moves every sample by the same amount, so the per-sample pixel sums ScoreEdgeLine takes are
// column sums over the shared sample path: one pass over the path per column instead of one
// walk per candidate. Only shifts whose samples all lie inside the image are scored here (the
// same test ScoreEdgeLine uses to read pixels directly); the others go back to ScoreEdgeLine.
class ShiftedLineScores {
public:
    // base: the candidate at shift 0; shifts first..last are asked for. lines (may be null) are
    // used when they hold every line the columns read.
    ShiftedLineScores(const EdgeSearchContext& ctx, const VLPoint_<int>& p, const VLPoint_<int>& q, bool sideSteep,
                      int first, int last, bool polarity, int lightLevel, bool countOff, int depth,
                      const MinorLineSums* lines, ShiftedLineScratch& scratch)
        : polarity(polarity), countOff(countOff) {
        // Every early return leaves ready false. Score then refuses all shifts and the caller
        // falls back to ScoreEdgeLine, so giving up here costs time but doesn't change a result.
        if ((ctx.scoreMode != 0 && ctx.scoreMode != 1) || !ctx.image) return;
        const VL_LineSegment line(p, q);
        steep = Steep(line);
        if (steep != sideSteep) return;  // the shift would move the samples along the line
        VLPoint_<int> s = p, e = q;
        // The walk has to start from the same end as in ScoreEdgeLine. From the other end,
        // half-way rounding could pick other pixels and the two scorers would disagree.
        if (Major(s, steep) > Major(e, steep)) std::swap(s, e);
        len = Major(e, steep) - Major(s, steep);
        // Long lines are thinned out: len 1000 gives 1000 / 512 = 1.95, so step 2 and 501 samples.
        // ScoreEdgeLine has to use the same formula for the scores to stay comparable.
        const int step = std::max(1, RoundHalfAway(len / 512.0f));
        const int dMinor = Minor(e, steep) - Minor(s, steep);
        reach = (countOff && depth >= 2) ? depth : 1;
        const int start = Major(s, steep);
        const int majorExtent = steep ? ctx.height : ctx.width, minorExtent = steep ? ctx.width : ctx.height;
        if (start < 0 || Major(e, steep) >= majorExtent) return;
        const int m0 = Minor(s, steep);
        lowMinor = std::min(m0, Minor(e, steep));
        highMinor = std::max(m0, Minor(e, steep));
        minorLimit = minorExtent;
        // Columns shift - reach .. shift + reach, kept to those every sample can read.
        lowColumn = std::max(first - reach, -lowMinor);
        // With minorExtent 100, highMinor 98, last 5 and reach 1 this is min(6, 1) = 1. Column 1
        // reads minor 99 at the farthest sample, and 0 is the greatest shift that can be scored
        // from the table.
        const int highColumn = std::min(last + reach, minorExtent - 1 - highMinor);
        if (highColumn < lowColumn) return;
        const size_t columns = static_cast<size_t>(highColumn - lowColumn + 1);
        const ptrdiff_t stride = static_cast<ptrdiff_t>(ctx.image->Step());
        const ptrdiff_t majorStep = steep ? stride : 1, minorStep = steep ? 1 : stride;
        sums.assign(columns, 0);
        if (!countOff) {
            above1.assign(columns, 0);
            above2.assign(columns, 0);
        }
        scoreMode = ctx.scoreMode;
        ready = true;
        // The running sums hold every major, so they can't serve a step above 1. The counts are
        // needed too unless countOff is set.
        if (step == 1 && lines && lines->Covers(start, len + 1, lowMinor + lowColumn, highMinor + highColumn) &&
            (countOff || !lines->above.empty())) {
            // The path as stretches of one minor line each, the halves' boundary a stretch end,
            // found on the walk itself: samples 0 .. len, the first half those below len / 2.
            std::vector<ShiftedLineScratch::Stretch>& stretches = scratch.stretches;
            stretches.clear();
            // The half covers the samples k with 2 * k < len, the same split as in the walk below:
            // len 10 gives 5 (samples 0 .. 4), len 11 gives 6.
            const int samples = len + 1, half = (len + 1) / 2;
            int64_t error = 0;
            int minor = m0, k0 = 0, minorAtK0 = m0;
            for (int k = 1; k <= samples; ++k) {
                StepMinor(minor, error, dMinor, 1, len);  // now the minor of sample k
                // A stretch closes when minor changes, at the half boundary and after the last
                // sample. For dMinor 3 and len 10 the minors are 0 0 1 1 1 2 2 2 2 3 3, which
                // gives samples 0-1, 2-4, 5-8 and 9-10: four differences per column instead of
                // eleven reads.
                if (k < samples && k != half && minor == minorAtK0) continue;
                stretches.push_back({minorAtK0, k0, k});
                k0 = k;
                minorAtK0 = minor;
            }
            // Column c reads line t.line + lowColumn + c: consecutive columns, consecutive lines.
            std::vector<int32_t>& total = scratch.columnSums;
            total.assign(columns, 0);
            for (const ShiftedLineScratch::Stretch& t : stretches) {
                const int32_t* to = lines->At(lines->sums, t.k1, t.line + lowColumn);
                const int32_t* from = lines->At(lines->sums, t.k0, t.line + lowColumn);
                for (size_t c = 0; c < columns; ++c) total[c] += to[c] - from[c];
                if (countOff) continue;
                // No stretch crosses the half boundary, so its first sample decides which half the
                // whole stretch counts for.
                std::vector<int>& counts = t.k0 < half ? above1 : above2;
                const int32_t* upTo = lines->At(lines->above, t.k1, t.line + lowColumn);
                const int32_t* upFrom = lines->At(lines->above, t.k0, t.line + lowColumn);
                for (size_t c = 0; c < columns; ++c) counts[c] += upTo[c] - upFrom[c];
            }
            for (size_t c = 0; c < columns; ++c) sums[c] = total[c];
            return;
        }
        std::vector<ptrdiff_t>& offsets = scratch.offsets;
        offsets.clear();
        size_t firstHalfCount = 0;
        int64_t error = 0;
        int minor = m0;
        for (int major = start; major <= Major(e, steep); major += step) {
            offsets.push_back(major * majorStep + minor * minorStep);
            // First-half samples come first on the path, so one count is enough to split the
            // offsets into two loops that need no test per sample.
            if (2 * (major - start) < len) ++firstHalfCount;
            StepMinor(minor, error, dMinor, step, len);
        }
        const uint8_t* data = ctx.image->Data();
        for (size_t c = 0; c < columns; ++c) {
            // A column is the whole path moved along the minor axis, so a single byte distance
            // added to every offset reaches its pixels.
            const ptrdiff_t column = (lowColumn + static_cast<ptrdiff_t>(c)) * minorStep;
            int64_t sum = 0;
            if (countOff) {
                for (ptrdiff_t o : offsets) sum += data[o + column];
            } else {
                int n1 = 0, n2 = 0;
                size_t k = 0;
                for (; k < firstHalfCount; ++k) {
                    const int value = data[offsets[k] + column];
                    sum += value;
                    n1 += value > lightLevel;
                }
                for (; k < offsets.size(); ++k) {
                    const int value = data[offsets[k] + column];
                    sum += value;
                    n2 += value > lightLevel;
                }
                above1[c] = n1;
                above2[c] = n2;
            }
            sums[c] = sum;
        }
    }

    // False when the candidate at this shift must be scored by ScoreEdgeLine.
    bool Score(int shift, int& score) const {
        // Refuses a shift unless the line and reach pixels on both sides stay inside the image.
        // For shifts within first..last this also keeps at - reach and at + reach inside the
        // stored columns.
        if (!ready || lowMinor + shift - reach < 0 || highMinor + shift + reach >= minorLimit) return false;
        const size_t at = static_cast<size_t>(shift - lowColumn);
        int64_t v = 0;
        // The column r above the shift holds the summed pixels at distance r on one side of the
        // line and the column r below those on the other, so this equals the sum of after - before
        // in ScoreEdgeLine.
        for (int r = 1; r <= reach; ++r) v += sums[at + r] - sums[at - r];
        if (countOff) {
            score = LineScore(scoreMode, true, v, len, 0, 0, 0, 0);
            return true;
        }
        // The light side lies towards larger minors when polarity is true. Only the directly
        // adjacent columns are needed, because reach is 1 whenever samples are counted.
        const size_t light = polarity ? at + 1 : at - 1, dark = polarity ? at - 1 : at + 1;
        score = LineScore(scoreMode, false, v, len, above1[light], above2[light], above1[dark], above2[dark]);
        return true;
    }

private:
    bool ready = false;
    bool steep = false;
    bool polarity;
    bool countOff;
    int len = 0, reach = 1, scoreMode = 0;
    // Minor range of the path at shift 0, the image extent along that axis, and the shift that
    // entry 0 of the column lists stands for.
    int lowMinor = 0, highMinor = 0, minorLimit = 0, lowColumn = 0;
    std::vector<int64_t> sums;
    std::vector<int> above1, above2;
};

}  // namespace

// Walks the line once and compares the pixels on its two sides; the pixels on the line itself are
// not read. ShiftedLineScores must give the same number for the same line, because
// BestShiftAndTilt compares scores from both. A change to sampling, halves or rounding here has to
// be made there as well. Without an image, or in a mode other than 0 and 1, the score is 0.
int ScoreEdgeLine(const EdgeSearchContext& ctx, const VL_LineSegmentEnhanced& line, bool polarity, int lightLevel,
                  bool countOff, int depth) {
    if (ctx.scoreMode != 0 && ctx.scoreMode != 1) return 0;
    if (!ctx.image) return 0;
    const bool steep = Steep(line);
    VLPoint_<int> s = line.start, e = line.end;
    if (Major(s, steep) > Major(e, steep)) std::swap(s, e);
    const int len = Major(e, steep) - Major(s, steep);
    const int step = std::max(1, RoundHalfAway(len / 512.0f));
    const int dMinor = Minor(e, steep) - Minor(s, steep);
    int minor = Minor(s, steep);
    int64_t error = 0, v = 0;
    int good1 = 0, good2 = 0, bad1 = 0, bad2 = 0;
    const int start = Major(s, steep);
    // Lines whose samples all lie inside the image read the pixels directly.
    const int reach = (countOff && depth >= 2) ? depth : 1;
    const int majorExtent = steep ? ctx.height : ctx.width, minorExtent = steep ? ctx.width : ctx.height;
    const bool inside = start >= 0 && Major(e, steep) < majorExtent &&
                        std::min(Minor(s, steep), Minor(e, steep)) - reach >= 0 &&
                        std::max(Minor(s, steep), Minor(e, steep)) + reach < minorExtent;
    const uint8_t* data = ctx.image->Data();
    const ptrdiff_t stride = static_cast<ptrdiff_t>(ctx.image->Step());
    const ptrdiff_t majorStep = steep ? stride : 1, minorStep = steep ? 1 : stride;
    for (int major = start; major <= Major(e, steep); major += step) {
        int before, after;
        // A sample whose pixels all lie inside reads them directly too: the sums are the same.
        if (inside || (major >= 0 && major < majorExtent && minor - reach >= 0 && minor + reach < minorExtent)) {
            const uint8_t* p = data + major * majorStep + minor * minorStep;
            before = after = 0;
            for (int k = 1; k <= reach; ++k) {
                before += p[-k * minorStep];
                after += p[k * minorStep];
            }
        } else if (countOff && depth >= 2) {
            before = SideValue(ctx, major, minor, steep, -1, depth);
            after = SideValue(ctx, major, minor, steep, 1, depth);
        } else {
            before = PixelAt(ctx, major, minor - 1, steep);
            after = PixelAt(ctx, major, minor + 1, steep);
        }
        // A sample that lacks a neighbour on either side adds nothing to the difference, so lines
        // partly outside the image get no false contrast from the -1 marker.
        if (before >= 0 && after >= 0) v += after - before;
        if (!countOff) {
            const int light = polarity ? after : before, dark = polarity ? before : after;
            const bool firstHalf = 2 * (major - start) < len;
            // A missing pixel counts as above the light level in either role: it adds to the light
            // count, but on the dark side it works against the line.
            const bool lightAbove = light < 0 || light > lightLevel, darkAbove = dark < 0 || dark > lightLevel;
            (firstHalf ? good1 : good2) += lightAbove;
            (firstHalf ? bad1 : bad2) += darkAbove;
        }
        StepMinor(minor, error, dMinor, step, len);
    }
    return LineScore(ctx.scoreMode, countOff, v, len, good1, good2, bad1, bad2);
}

// Tries the side moved by -a .. a pixels along its minor axis and keeps its angle. Scores are
// taken without counting, so lightLevel has no influence here. When no position has both ends
// inside the image, out is the side itself and the result is false.
bool BestParallelShift(const EdgeSearchContext& ctx, bool polarity, const VL_LineSegmentEnhanced& side, int a,
                       int lightLevel, VL_LineSegmentEnhanced& out) {
    const bool steep = Steep(side);
    const int extent = steep ? ctx.width : ctx.height;
    std::vector<VL_LineSegmentEnhanced> candidates;
    candidates.reserve(static_cast<size_t>(2 * std::max(0, a) + 1));
    for (int i = -a; i <= a; ++i) {
        VLPoint_<int> p = side.start, q = side.end;
        MoveMinor(p, steep, i);
        MoveMinor(q, steep, i);
        const int mp = Minor(p, steep), mq = Minor(q, steep);
        if (mp < 0 || mq < 0 || mp >= extent || mq >= extent) continue;
        candidates.emplace_back(p, q);
    }
    return PickBest(ctx, polarity, candidates, lightLevel, true, 1, side, out, false);
}

bool BestTilt(const EdgeSearchContext& ctx, bool polarity, const VL_LineSegmentEnhanced& side, float angle,
              int lightLevel, VL_LineSegmentEnhanced& out) {
    const bool steep = Steep(side);
    const int extent = steep ? ctx.width : ctx.height;
    const int majorLength = std::abs(Major(side.end, steep) - Major(side.start, steep));
    // Largest move of each end. For 10 degrees and a major length of 200 it is 0.1763 * 200 * 0.5
    // = 17.6, cut to 17, so 35 candidates are scored. Below a length of 12 it is 0 and only the
    // side itself is tried.
    const int half = static_cast<int>(std::tan(angle * kPi / 180.0) * majorLength * 0.5);
    std::vector<VL_LineSegmentEnhanced> candidates;
    candidates.reserve(static_cast<size_t>(2 * std::max(0, half) + 1));
    for (int i = -half; i <= half; ++i) {
        VLPoint_<int> p = side.start, q = side.end;
        // The ends move by equal amounts in opposite directions, which turns the side about its
        // middle and leaves its position to the shift searches.
        MoveMinor(p, steep, i);
        MoveMinor(q, steep, -i);
        const int mp = Minor(p, steep), mq = Minor(q, steep);
        if (mp < 0 || mq < 0 || mp >= extent || mq >= extent) continue;
        candidates.emplace_back(p, q);
    }
    return PickBest(ctx, polarity, candidates, lightLevel, false, 1, side, out, false);
}

// Scores every allowed shift D combined with every tilt t, where one end moves by D + t and the
// other by D - t. A negative angle means that the tilt may go as far as range and that both ends
// must stay in a band around the side. On a stop, out gets the stop mark and any best line found
// so far is dropped; with no candidate, out is the side. Both cases return false.
bool BestShiftAndTilt(const EdgeSearchContext& ctx, bool polarity, const VL_LineSegmentEnhanced& side, int range,
                      float angle, int lightLevel, VL_LineSegmentEnhanced& out, int barred, bool fine) {
    const bool steep = Steep(side);
    const int extent = steep ? ctx.width : ctx.height;
    const int majorLength = std::abs(Major(side.end, steep) - Major(side.start, steep));
    int v, lo, hi;
    if (angle >= 0) {
        v = static_cast<int>(std::min(std::tan(angle * kPi / 180.0) * majorLength * 0.5, static_cast<double>(range)));
        lo = 0;
        hi = extent;
    } else {
        v = range;
        const int m0 = std::min(Minor(side.start, steep), Minor(side.end, steep));
        const int m1 = std::max(Minor(side.start, steep), Minor(side.end, steep));
        // Shift and tilt add up, so an end could move twice the range; these limits hold it near
        // the side. A level side at 50 with range 10 gives lo 40 and hi 60, and hi is exclusive,
        // so ends lie in 40 .. 59.
        lo = std::max(0, m0 - range);
        hi = std::min(m1 + range, extent);
    }
    // Bit 1 of barred forbids negative shifts and bit 2 positive ones. Tilts are not restricted,
    // so a single end may still move the barred way.
    const int first = (barred & 1) ? 0 : -range, last = (barred & 2) ? 0 : range;
    // Pixels summed on each side in the fine search: range 4 gives 2, range 5 gives 2, range 6 and
    // up gives 3. A depth of 0 or 1 makes the scorers read just the nearest pixel.
    const int depth = fine ? (range <= 5 ? range / 2 : 3) : 1;
    // One table of shift scores per tilt, made when the tilt is first scored; the tables of a side
    // sampled at every pixel read the running sums of the band's lines, made with the first table.
    std::vector<std::unique_ptr<ShiftedLineScores>> tilts(static_cast<size_t>(2 * std::max(0, v) + 1));
    ShiftedLineScratch scratch;
    MinorLineSums lineSums;
    bool lineSumsTried = false;
    const auto makeLineSums = [&]() {
        // Set before the checks, so that a refusal is remembered and not worked out again for each
        // tilt.
        lineSumsTried = true;
        // With one tilt the sums would cost as much as the one table they serve.
        if (v < 1 || (ctx.scoreMode != 0 && ctx.scoreMode != 1) || !ctx.image) return;
        const int major0 = std::min(Major(side.start, steep), Major(side.end, steep));
        const int major1 = std::max(Major(side.start, steep), Major(side.end, steep));
        const int majorExtent = steep ? ctx.height : ctx.width;
        if (major0 < 0 || major1 >= majorExtent || RoundHalfAway((major1 - major0) / 512.0f) > 1) return;
        const int reach = (fine && depth >= 2) ? depth : 1;
        const int line0 = std::max(0, std::min(Minor(side.start, steep), Minor(side.end, steep)) - v + first - reach);
        const int line1 =
            std::min(extent - 1, std::max(Minor(side.start, steep), Minor(side.end, steep)) + v + last + reach);
        if (line1 < line0) return;
        // The counts are built only for the coarse search, as the fine one scores without them.
        lineSums.Build(ctx, steep, major0, major1 - major0 + 1, line0, line1, lightLevel, !fine);
    };
    bool found = false;
    int best = 0;
    // Shifts run outside and tilts inside, both upwards, and this order decides which of several
    // equal scores wins. Each tilt's table is built once and serves all later shifts.
    for (int D = first; D <= last; ++D) {
        if (ctx.stopContext && VLContourImgBase::IsNeedExiting(ctx.stopContext)) {
            MarkStopped(out);
            return false;
        }
        for (int t = -v; t <= v; ++t) {
            VLPoint_<int> p = side.start, q = side.end;
            MoveMinor(p, steep, D + t);
            MoveMinor(q, steep, D - t);
            const int mp = Minor(p, steep), mq = Minor(q, steep);
            if (mp < lo || mq < lo || mp >= hi || mq >= hi) continue;
            const VL_LineSegmentEnhanced candidate(p, q);
            std::unique_ptr<ShiftedLineScores>& table = tilts[static_cast<size_t>(t + v)];
            if (!table) {
                if (!lineSumsTried) makeLineSums();
                // The table starts from the tilt at shift 0 and not from the current candidate,
                // because Score is asked with D as the shift.
                VLPoint_<int> p0 = side.start, q0 = side.end;
                MoveMinor(p0, steep, t);
                MoveMinor(q0, steep, -t);
                table = std::make_unique<ShiftedLineScores>(ctx, p0, q0, steep, first, last, polarity, lightLevel,
                                                            fine, depth, &lineSums, scratch);
            }
            int score;
            if (!table->Score(D, score)) score = ScoreEdgeLine(ctx, candidate, polarity, lightLevel, fine, depth);
            if (!found || Better(score, best, polarity)) {
                best = score;
                out = candidate;
                found = true;
            }
            if (Stopped(ctx)) {
                MarkStopped(out);
                return false;
            }
        }
    }
    if (!found) out = side;
    return found;
}

// Band holds first row, end row, first column and end column, with exclusive ends. It is clipped
// to the image in place, and FindSideEdgeInBand goes on using the clipped values. An empty band
// returns false and leaves both outputs as the caller set them.
bool MeasureBandLightLevel(const VLMatrix& image, int band[4], int* darkEnd, int* lightStart) {
    band[0] = std::max(band[0], 0);
    band[1] = std::min(band[1], image.Rows() - 1);
    band[2] = std::max(band[2], 0);
    band[3] = std::min(band[3], image.Cols() - 1);
    if (band[0] >= band[1] || band[2] >= band[3]) return false;
    int histogram[256] = {0};
    for (int y = band[0]; y < band[1]; ++y) {
        const uint8_t* row = image.Ptr<uint8_t>(y);
        for (int x = band[2]; x < band[3]; ++x) ++histogram[row[x]];
    }
    VLProfileAnalyzer analyzer(histogram, 256, 5, false);
    int dark = 0, light = 255;
    analyzer.FindTwoMainPeaks(&dark, &light, false, false, nullptr, nullptr, nullptr, nullptr);
    if (darkEnd) *darkEnd = dark;
    if (lightStart) *lightStart = light;
    return true;
}

// Refines a side inside a binarized cut of the image. The side is moved into the cut's coordinates
// for the search and back afterwards, so band must be the same one the cut was made with. On a
// weak or failed search out is the unchanged side and the result is false.
bool FitEdgeInBinaryBand(const VLMatrix& binaryBand, const int band[4], const VL_LineSegmentEnhanced& side,
                         VL_LineSegmentEnhanced& out, int sideIndex) {
    // Translates the side order top, right, bottom, left into the numbers passed to the searcher;
    // right, for example, goes in as 3.
    static constexpr int kSearcherSide[4] = {0, 3, 1, 2};
    const int x0 = band[2], y0 = band[0];
    const VL_LineSegmentEnhanced local(VLPoint_<int>(side.start.x - x0, side.start.y - y0),
                                       VLPoint_<int>(side.end.x - x0, side.end.y - y0));
    VL_LineSegmentEnhanced found = local;
    float ratio = 0.0f;
    bool flag = false;
    PixBoundSearcher searcher(&binaryBand);
    const bool ok = searcher.SearchBoundOnProbeLine(local, kSearcherSide[sideIndex & 3], false, 3, found, ratio, flag,
                                                    nullptr, false, 0, false, -1, nullptr, nullptr, false);
    const int w = binaryBand.Cols(), h = binaryBand.Rows();
    const int sx = found.start.x + found.end.x, sy = found.start.y + found.end.y;
    // The sums are twice the midpoint, which avoids halves. For w 100 the midpoint's x must lie in
    // 1 .. 98, so a line lying on the rim of the cut is not taken.
    const bool inside = sx >= 2 && sx <= 2 * w - 4 && sy >= 2 && sy <= 2 * h - 4;
    const VL_LineSegmentEnhanced& chosen = (ok && ratio > 0.05f && inside) ? found : local;
    out = VL_LineSegmentEnhanced(VLPoint_<int>(chosen.start.x + x0, chosen.start.y + y0),
                                 VLPoint_<int>(chosen.end.x + x0, chosen.end.y + y0));
    return ok && ratio > 0.05f;
}

// Direction is ignored, so a segment with its ends swapped still counts as unchanged.
bool SameSegment(const VL_LineSegment& a, const VL_LineSegment& b) {
    return (a.start == b.start && a.end == b.end) || (a.start == b.end && a.end == b.start);
}

// Takes the box as top, bottom, left, right and searches up to a pixels around each side. The
// binarized path treats each side on its own; the other path first moves all four together and
// then refines them in turns. The result is false for an empty image, a box too far outside, a
// stop, or neighbouring sides without a usable crossing.
bool FindSideEdgeInBand(EdgeSearchContext& ctx, const int box[4], int a, bool binarizedFit, int polarityMode,
                        int scoreMode, VLPoint_<float> corners[4], int variant, bool inwardOnly,
                        const VLPoint_<int>* limit) {
    if (!ctx.image || ctx.image->IsEmpty()) return false;
    ctx.polarityMode = polarityMode;
    ctx.scoreMode = scoreMode;
    const int top = box[0], bottom = box[1], left = box[2], right = box[3];
    bool polarity[4] = {false, false, false, false};
    // Mode 0 looks for a region darker than its surroundings: right and bottom get lighter towards
    // larger coordinates, top and left towards smaller ones. Mode 1 is the reverse, with the
    // lighter pixels inside.
    if (polarityMode == 0) {
        polarity[1] = polarity[2] = true;
    } else if (polarityMode == 1) {
        polarity[0] = polarity[3] = true;
    }
    // The order top, right, bottom, left is shared by polarity, bands, light levels and the corner
    // pairs below; changing it means changing all of them.
    VL_LineSegmentEnhanced sides[4] = {
        VL_LineSegmentEnhanced(VLPoint_<int>(left, top), VLPoint_<int>(right, top)),
        VL_LineSegmentEnhanced(VLPoint_<int>(right, top), VLPoint_<int>(right, bottom)),
        VL_LineSegmentEnhanced(VLPoint_<int>(left, bottom), VLPoint_<int>(right, bottom)),
        VL_LineSegmentEnhanced(VLPoint_<int>(left, top), VLPoint_<int>(left, bottom))};
    int bands[4][4] = {{top - a, top + a, left, right},
                       {top, bottom, right - a, right + a},
                       {bottom - a, bottom + a, left, right},
                       {top, bottom, left - a, left + a}};
    // Limit is a quadrilateral whose edges 0-1, 1-2, 2-3 and 3-0 bound the top, right, bottom and
    // left bands. It narrows the light measurement and the binarized cut, but not the shifts the
    // line searches may try.
    if (limit) {
        auto yAt = [&](int i, int j, int x, bool& ok) {
            const VL_LineSegmentEnhanced edge(limit[i], limit[j]);
            return edge.GetYAtX(x, ok);
        };
        auto xAt = [&](int i, int j, int y, bool& ok) {
            const VL_LineSegmentEnhanced edge(limit[i], limit[j]);
            // On a vertical edge x is the same for every y, so it is returned directly without
            // solving the line for it.
            if (limit[i].x == limit[j].x) {
                ok = true;
                return static_cast<float>(limit[i].x);
            }
            return edge.GetXAtY(y, ok);
        };
        bool ok1 = false, ok2 = false;
        float u = yAt(0, 1, left, ok1), w = yAt(0, 1, right, ok2);
        // The edge is taken at both ends of the box, and the stricter value keeps the whole band
        // inside it. Heights of 40.6 and 43.2 give a band that starts no higher than row 43 + 1 =
        // 44.
        if (ok1 && ok2) bands[0][0] = std::max(bands[0][0], static_cast<int>(std::max(u, w)) + 1);
        u = xAt(1, 2, top, ok1), w = xAt(1, 2, bottom, ok2);
        if (ok1 && ok2) bands[1][3] = std::min(bands[1][3], static_cast<int>(std::min(u, w)) - 1);
        u = yAt(2, 3, left, ok1), w = yAt(2, 3, right, ok2);
        if (ok1 && ok2) bands[2][1] = std::min(bands[2][1], static_cast<int>(std::min(u, w)) - 1);
        u = xAt(3, 0, top, ok1), w = xAt(3, 0, bottom, ok2);
        if (ok1 && ok2) bands[3][2] = std::max(bands[3][2], static_cast<int>(std::max(u, w)) + 1);
    }
    // An empty band keeps 255. No pixel exceeds that, so the light count gets nothing from pixels
    // inside the image.
    int light[4] = {255, 255, 255, 255};
    for (int i = 0; i < 4; ++i) MeasureBandLightLevel(*ctx.image, bands[i], nullptr, &light[i]);
    VL_LineSegmentEnhanced work[4] = {sides[0], sides[1], sides[2], sides[3]};

    if (binarizedFit) {
        // Extra room on top of a before a box is rejected. For width 1000, h is about 88, so with
        // a 20 the top side may lie up to 108 rows above the image.
        const double h = 0.0881634903516607 * ctx.width, g = 0.0881634903516607 * ctx.height;
        if (top + a + h < 0 || bottom - a - h >= ctx.height || left + a + g < 0 || right - a - g >= ctx.width)
            return false;
        for (int i = 0; i < 4; ++i) {
            // With inwardOnly, top and left may not shift to smaller coordinates, nor right and
            // bottom to larger ones.
            const int barred = !inwardOnly ? 0 : ((i == 0 || i == 3) ? 1 : 2);
            bool fitted = false;
            work[i] = sides[i];
            if (variant != 16) {
                const int* b = bands[i];
                if (b[1] > b[0] && b[3] > b[2]) {
                    const VLMatrix cut(*ctx.image, b[2], b[0], b[3] - b[2], b[1] - b[0]);
                    VLRef<VLMatrix> binary = ThresholdImage(cut, static_cast<uint8_t>(std::min(255, std::max(0, light[i]))), -1);
                    if (binary && !binary->IsEmpty()) fitted = FitEdgeInBinaryBand(*binary, b, sides[i], work[i], i);
                }
            }
            // A fitted line is already close, so a smaller range does: a 30 gives 10, or 20 for
            // bottom and left in variant 4. Without a fit the whole range of 30 is searched.
            const int N = fitted ? ((variant == 4 && (i == 2 || i == 3)) ? 2 * a / 3 : a / 3) : a;
            VL_LineSegmentEnhanced fineOut;
            if (BestShiftAndTilt(ctx, polarity[i], work[i], N, -1.0f, light[i], fineOut, barred, true)) {
                sides[i] = fineOut;
                continue;
            }
            // Second attempt when the fine search gave no line. It starts again from the box side
            // instead of the fitted one, with the full range, tilts up to 10 degrees and counted
            // samples.
            VL_LineSegmentEnhanced coarse;
            BestShiftAndTilt(ctx, polarity[i], sides[i], a, 10.0f, light[i], coarse, barred, false);
            // Both results are checked, because a stop during the fine search also returns false
            // there and leaves its mark only in fineOut.
            if (IsStopMark(coarse) || IsStopMark(fineOut)) return false;
            sides[i] = coarse;
        }
    } else {
        if (top + a < 0 || bottom - a >= ctx.height || left + a < 0 || right - a >= ctx.width) return false;
        bool active[4] = {true, true, true, true};
        for (int i = 0; i < 4; ++i) BestParallelShift(ctx, polarity[i], sides[i], a, light[i], work[i]);
        // The sides are still parallel to the axes after a pure shift, so one coordinate describes
        // each of them.
        const int T = work[0].start.y, B = work[2].start.y, R = work[1].start.x, L = work[3].start.x;
        if (T >= B || L >= R) return false;
        // Each side was shifted alone and still has the length of the old box. Joining them at the
        // new corners makes the following passes score just the stretch that belongs to the new
        // rectangle.
        work[0].SetEndPoints(L, T, R, T);
        work[1].SetEndPoints(R, T, R, B);
        work[2].SetEndPoints(L, B, R, B);
        work[3].SetEndPoints(L, T, L, B);
        auto tiltPass = [&]() {
            for (int i = 0; i < 4; ++i) {
                if (!active[i]) continue;
                sides[i] = work[i];
                BestTilt(ctx, polarity[i], sides[i], 10.0f, light[i], work[i]);
                // A side that a pass leaves unchanged is settled: it drops out of all later
                // passes, shifts and tilts alike.
                if (SameSegment(work[i], sides[i])) active[i] = false;
            }
        };
        auto shiftPass = [&]() {
            for (int i = 0; i < 4; ++i) {
                if (!active[i]) continue;
                sides[i] = work[i];
                BestParallelShift(ctx, polarity[i], sides[i], a, light[i], work[i]);
                if (SameSegment(work[i], sides[i])) active[i] = false;
            }
        };
        // Tilt and shift alternate because each depends on the other: a better angle can move the
        // best position, and a new position can change the best angle.
        tiltPass();
        shiftPass();
        tiltPass();
        shiftPass();
        for (int i = 0; i < 4; ++i) sides[i] = work[i];
        // The searches on this path run without stop checks of their own, so a stop request is
        // answered only here, after all passes.
        if (ctx.stopContext && VLContourImgBase::IsNeedExiting(ctx.stopContext)) return false;
    }
    // Corner order in the output: top right, top left, bottom left, bottom right.
    const std::pair<int, int> pairs[4] = {{0, 1}, {0, 3}, {2, 3}, {2, 1}};
    for (int k = 0; k < 4; ++k) {
        if (!VL_LineSegment::GetCrossPointInRange(sides[pairs[k].first], sides[pairs[k].second], &corners[k],
                                                  ctx.width, ctx.height, 0.1f))
            return false;
    }
    return true;
}

// Moves the line step by step towards one border until hardly any black pixels lie on it. The side
// numbers differ from those above: 0 is up, 1 down, 2 left and 3 right. The line is changed in
// place, so after a false result it stays where the search ended.
bool FindClearLineTowardsBorder(const VLMatrix& binary, VL_LineSegmentEnhanced& line, int side) {
    const int w = binary.Cols(), h = binary.Rows();
    const bool vertical = side == 2 || side == 3;  // left or right border
    const int dir = (side == 0 || side == 2) ? -1 : 1;
    for (int guard = 0; guard < w + h; ++guard) {
        std::vector<VLPoint_<int>> points;
        line.GetPixelPoints(points, 0, 1, 100000);
        int black = 0, total = 0;
        for (const VLPoint_<int>& p : points) {
            // Points outside the image don't count, so the black share refers to the visible part.
            // A line with no visible point is never clear and moves on.
            if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) continue;
            ++total;
            black += binary.Ptr<uint8_t>(p.y)[p.x] == 0;
        }
        // Up to 5% black is tolerated, with a floor for short lines: 200 points pass with 9 black
        // ones, 40 points with 3.
        if (total > 0 && black < std::max(4.0, 0.05 * total)) return true;
        // The smaller coordinate stands for the whole line in both directions. Moving right or
        // down, the other end of a slanted line can therefore pass the border, where its points
        // are skipped.
        const int position = vertical ? std::min(line.start.x, line.end.x) : std::min(line.start.y, line.end.y);
        const int distance = dir < 0 ? position : (vertical ? w : h) - 1 - position;
        if (distance <= 0) return false;
        // Steps are 3 pixels while more than 14 remain and 2 after that, cut to the distance left,
        // so the last step lands on the border and that position is still tested.
        const int stepSize = std::min(distance, distance > 14 ? 3 : 2) * dir;
        if (vertical)
            line.SetEndPoints(line.start.x + stepSize, line.start.y, line.end.x + stepSize, line.end.y);
        else
            line.SetEndPoints(line.start.x, line.start.y + stepSize, line.end.x, line.end.y + stepSize);
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
