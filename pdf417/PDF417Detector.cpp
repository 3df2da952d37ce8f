/*
 * Finds the corners of a PDF417 symbol by its start and stop guard patterns. DetectPdf417Symbol
 * searches the image and may then try a copy turned by half a turn. A search runs FindVertices,
 * which looks for the start pattern from the left, then for the stop pattern from the right, with
 * the top row taken from the start pattern if it was found. FindRowsWithPattern samples five rows,
 * accepts the pattern once enough of them agree, drops outlying rows and follows the pattern up
 * and down to its ends. A row's progress lives in its GuardScan, so a scan can stop and resume.
 */
#include "pdf417/PDF417Detector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "imaging/GeometricTransforms.h"

namespace zxing {
namespace pdf417 {

using velorin::VLMatrix;
using velorin::VLRef;

// Element widths in modules from left to right, bar first: 17 modules in 8 elements for the start,
// 18 in 9 for the stop. RejectOutlierRows tells the two apart by their length.
const std::vector<int32_t> kPdf417StartPattern = {8, 1, 1, 1, 1, 1, 1, 3};
const std::vector<int32_t> kPdf417StopPattern = {7, 1, 1, 3, 1, 1, 1, 2, 1};

namespace {

constexpr int32_t kMargin = 20;
// In 256ths: 106 allows a summed deviation of about 0.41 pixel per pixel of pattern width, and the
// 204 below lets one element be off by about 0.8 module.
constexpr int32_t kMaxVariance = 106;
constexpr int32_t kIndividualLimit = 204;
constexpr int32_t kMaxWidthDrift = 2;
// A missed step counts two, so the walk gives up at the thirteenth missed step in a row.
constexpr int32_t kMaxMisses = 25;
constexpr int32_t kMinSymbolRows = 11;
constexpr int32_t kMaxEndWidthDifference = 9;
constexpr int kSampleRows = 5;
// Sizes the counters in GuardScan. FindRowsWithPattern refuses a longer pattern, which would
// overrun them.
constexpr size_t kMaxPatternLength = 9;

// A resumable scan of one row for a guard pattern in direction s. Columns are in scan order:
// `startSide` is the candidate's first column, `pos` the next column to read.
struct GuardScan {
    int32_t startSide = 0;
    int32_t pos = 0;
    int32_t counters[kMaxPatternLength] = {};
    size_t element = 0;
    bool exhausted = false;
    bool holdsHit = false;  // counters hold the pattern last found, pos just past it
};

// Matches one pattern in one direction. It holds references to the image and pattern, which must
// outlive it, and keeps no progress of its own, so one Scanner serves many rows and scans at once.
struct Scanner {
    const VLMatrix& image;
    const std::vector<int32_t>& pattern;
    int32_t s;  // +1 or -1

    // Dark pixels are 0. Row and column are not checked here, so callers test them first.
    bool Dark(int32_t row, int32_t col) const { return image.Ptr<uint8_t>(row)[col] == 0; }
    size_t N() const { return pattern.size(); }

    // A fresh scan from start: a start on dark inside the row backs up over at most 3 dark
    // pixels so that a bar that drifted against the scan is counted whole.
    GuardScan Fresh(int32_t row, int32_t start) const {
        GuardScan st;
        const int32_t cols = image.Cols();
        start = std::clamp(start, 0, cols - 1);
        if (start > 0 && start < cols - 1 && Dark(row, start)) {
            for (int k = 0; k < 3; ++k) {
                const int32_t prev = start - s;
                if (prev < 0 || prev >= cols || !Dark(row, prev)) break;
                start = prev;
            }
        }
        st.startSide = st.pos = start;
        return st;
    }

    // Drops the candidate's first bar and space; the pixel at pos begins element n - 2.
    void DropFirstTwo(GuardScan& st) const {
        const size_t n = N();
        // Must come before the shift, which overwrites these two counts. Dropping a pair keeps
        // bars at even indexes: with 8 elements the old 2 to 7 become 0 to 5, and the new bar is
        // element 6.
        st.startSide += s * (st.counters[0] + st.counters[1]);
        for (size_t i = 0; i + 2 < n; ++i) st.counters[i] = st.counters[i + 2];
        st.counters[n - 2] = 1;
        st.counters[n - 1] = 0;
        st.element = n - 2;
        st.pos += s;
        st.holdsHit = false;
    }

    // A hit adds between 1 (variance 106) and 107 (variance 0), so a score that started at 0 is
    // positive after a hit and a score of 0 means nothing was found.
    bool Hit(GuardScan& st, int32_t& score) const {
        const int32_t v = PatternMatchVariance(st.counters, pattern, kIndividualLimit, s, score);
        if (v > kMaxVariance) return false;
        score += kMaxVariance + 1 - v;
        st.holdsHit = true;
        return true;
    }

    // Scans towards limit (exclusive). A miss ends the scan at once when stopAtMiss is set;
    // otherwise the candidate slides by one bar and space. A scan that runs out with a score of 0
    // is exhausted.
    bool Scan(int32_t row, GuardScan& st, int32_t limit, int32_t& score, bool stopAtMiss) const {
        if (st.exhausted) return false;
        const size_t n = N();
        const int32_t cols = image.Cols();
        // The limit is exclusive in scan order, so a backward scan may go down to -1 in order to
        // read column 0.
        limit = s > 0 ? std::min(limit, cols) : std::max(limit, -1);
        if (row < 0 || row >= image.Rows()) {
            st.exhausted = score == 0;
            return false;
        }
        if (st.holdsHit) DropFirstTwo(st);
        auto shortOfLimit = [&](int32_t x) { return s > 0 ? x < limit : x > limit; };
        while (shortOfLimit(st.pos) && st.pos >= 0 && st.pos < cols) {
            const bool dark = Dark(row, st.pos);
            // Light pixels before the first bar are skipped, so a candidate begins on dark.
            if (st.element == 0 && st.counters[0] == 0) {
                if (dark) {
                    st.counters[0] = 1;
                    st.startSide = st.pos;
                }
                st.pos += s;
                continue;
            }
            if (dark == (st.element % 2 == 0)) {
                ++st.counters[st.element];
                st.pos += s;
                continue;
            }
            if (st.element + 1 < n) {
                st.counters[++st.element] = 1;
                st.pos += s;
                continue;
            }
            // The colour changed after the last element, so the counts are complete and can be
            // judged. On a miss the state has already slid on by the time the scan returns, and
            // the next call resumes there.
            if (Hit(st, score)) return true;
            DropFirstTwo(st);
            if (stopAtMiss) return false;
        }
        // A last element that runs into the limit is judged too, since no colour change will come
        // to complete it.
        if (st.element + 1 == n && st.counters[n - 1] > 0 && Hit(st, score)) return true;
        if (score == 0) st.exhausted = true;
        return false;
    }

    // A backward scan ends one column left of the pattern, so its left is exclusive and its right
    // inclusive, the reverse of a forward scan. From 100 down to 83 it gives left 82, right 100;
    // the width of 18 holds either way.
    GuardLocation Location(const GuardScan& st) const {
        return s > 0 ? GuardLocation{st.startSide, st.pos} : GuardLocation{st.pos, st.startSide};
    }
};

int32_t StartSide(const GuardLocation& loc, int32_t s) { return s > 0 ? loc.left : loc.right; }
int32_t EndSide(const GuardLocation& loc, int32_t s) { return s > 0 ? loc.right : loc.left; }
int32_t Width(const GuardLocation& loc) { return loc.right - loc.left; }

// The row's own scan and its last hit are kept apart because a hit may come from a neighbour's
// window while the own scan is still further back.
struct SampleRow {
    int32_t row = 0;
    GuardScan own;       // the row's own resumable scan
    bool started = false;
    bool flagged = false;
    GuardScan hit;       // the scan state of the hit that flagged the row
    GuardLocation location{0, 0};
};

}  // namespace

int32_t PatternMatchVariance(const int32_t* counters, const std::vector<int32_t>& pattern, int32_t individualLimit,
                             int32_t direction, int32_t score) {
    const size_t n = pattern.size();
    int64_t total = 0, modules = 0;
    for (size_t i = 0; i < n; ++i) {
        total += counters[i];
        modules += pattern[i];
    }
    // Less than one pixel per module cannot be judged. INT_MAX exceeds any variance limit, so
    // callers see a miss.
    if (total < modules || total <= 0) return INT_MAX;
    // Module width in 256ths of a pixel: 34 pixels over 17 modules give 512, and a limit of 204
    // then lets an element be off by 408, about 1.6 pixels.
    const int64_t unit = (total * 256) / modules;
    const int64_t individual = (individualLimit * unit) >> 8;
    int64_t sum = 0;
    int exceeded = 0;
    for (size_t i = 0; i < n; ++i) {
        // The pattern is stored left to right, but a backward scan counts from the right, so its
        // counters are read in reverse.
        const int64_t c = counters[direction < 0 ? n - 1 - i : i];
        const int64_t v = std::llabs(c * 256 - pattern[i] * unit);
        if (v > individual) {
            // With a score of 0 two elements may exceed the limit and the third rejects. A
            // positive score on entry makes the match strict: the first one rejects.
            if (score > 0 || exceeded >= 2 || c == 0) return INT_MAX;
            ++exceeded;
        }
        sum += v;
    }
    return static_cast<int32_t>(sum / total);
}

void RejectOutlierRows(const std::vector<GuardLocation>& locations, std::vector<bool>& flags,
                       const std::vector<int32_t>& widths, size_t patternLength) {
    auto flaggedRows = [&]() {
        std::vector<size_t> rows;
        for (size_t k = 0; k < flags.size() && k < locations.size() && k < widths.size(); ++k)
            if (flags[k]) rows.push_back(k);
        return rows;
    };
    // By width.
    for (;;) {
        // Rows are dropped one at a time and the statistics taken afresh, because one bad row
        // shifts the mean and could make good rows look wrong.
        const std::vector<size_t> rows = flaggedRows();
        if (rows.size() <= 1) return;
        double mean = 0;
        for (size_t k : rows) mean += widths[k];
        mean /= static_cast<double>(rows.size());
        double var = 0, worst = -1;
        size_t worstRow = rows[0];
        for (size_t k : rows) {
            const double d = std::fabs(widths[k] - mean);
            var += d * d;
            if (d > worst) {
                worst = d;
                worstRow = k;
            }
        }
        const double sd = std::sqrt(var / static_cast<double>(rows.size()));
        // Widths 34, 34, 34, 34, 38 have mean 34.8, worst deviation 3.2 and deviation 1.6, so the
        // five-row condition is what drops the last one. Deviations below 3 pixels are kept as
        // noise.
        if (worst >= 3 && (worst > 3 * sd || sd >= 3 || rows.size() == 5))
            flags[worstRow] = false;
        else
            break;
    }
    // By the outer edge.
    const bool leftEdge = patternLength == kPdf417StartPattern.size();
    for (;;) {
        const std::vector<size_t> rows = flaggedRows();
        if (rows.size() <= 1) return;
        int64_t sum = 0;
        for (size_t k : rows) sum += leftEdge ? locations[k].left : locations[k].right;
        // This mean is cut to a whole number, so the deviations need not average 0; devMean takes
        // that remainder out of the spread.
        const int64_t mean = sum / static_cast<int64_t>(rows.size());
        std::vector<int64_t> dev;
        double devMean = 0;
        for (size_t k : rows) {
            dev.push_back((leftEdge ? locations[k].left : locations[k].right) - mean);
            devMean += static_cast<double>(dev.back());
        }
        devMean /= static_cast<double>(rows.size());
        double var = 0;
        int64_t worst = -1;
        size_t worstRow = rows[0];
        for (size_t i = 0; i < rows.size(); ++i) {
            var += (dev[i] - devMean) * (dev[i] - devMean);
            if (std::llabs(dev[i]) > worst) {
                worst = std::llabs(dev[i]);
                worstRow = rows[i];
            }
        }
        const double sd = std::sqrt(var / static_cast<double>(rows.size()));
        // Left edges 40, 40, 41, 40, 52 give mean 42, worst 10 and a spread of about 4.7, so the
        // last row goes. The next pass has worst 1 and stops.
        if (worst < 3 || (sd < 3 && static_cast<double>(worst) <= 3 * sd)) return;
        flags[worstRow] = false;
    }
}

std::vector<VLRef<ResultPoint>> FindRowsWithPattern(const VLMatrix& image, int32_t bottom, int32_t middle,
                                                    int32_t top, int32_t start, const std::vector<int32_t>& pattern,
                                                    int32_t direction) {
    const int32_t rows = image.Rows(), cols = image.Cols();
    if (rows <= 0 || cols <= 0 || pattern.empty() || pattern.size() > kMaxPatternLength) return {};
    const int32_t s = direction < 0 ? -1 : 1;
    const int32_t m = kMargin * s;
    const Scanner scanner{image, pattern, s};

    // Sixths put the five samples inside the region, away from its ends: top 0 and bottom 119 give
    // step 19 and rows 19, 38, 57, 76, 95.
    const int32_t step = std::max(0, (std::min(bottom, rows) - top) / 6);
    SampleRow sample[kSampleRows];
    for (int k = 0; k < kSampleRows; ++k) {
        sample[k].row = std::clamp(top + (k + 1) * step, 0, rows - 1);
        sample[k].own = scanner.Fresh(sample[k].row, start);
    }
    // The search stops at the middle column, so a start pattern is sought from the left up to
    // there and a stop pattern from the right down to there.
    const int32_t limit = cols < middle ? cols / 2 : middle;
    auto beyond = [&](int32_t a, int32_t b) { return s > 0 ? a > b : a < b; };  // a past b in scan order

    auto exhaustedCount = [&]() {
        int n = 0;
        for (const SampleRow& r : sample) n += r.own.exhausted ? 1 : 0;
        return n;
    };
    bool accepted = false;
    while (!accepted && exhaustedCount() < kSampleRows) {
        bool restart = false;
        for (int k = 0; k < kSampleRows && !accepted && !restart; ++k) {
            SampleRow& seed = sample[k];
            if (seed.own.exhausted) continue;
            int32_t score = 0;
            // Stopping at a miss gives a row one full candidate per turn, so the five rows advance
            // together and a false pattern in one does not hold up the others.
            const bool found = scanner.Scan(seed.row, seed.own, limit, score, true);
            seed.started = true;
            if (!found) continue;
            seed.flagged = true;
            seed.hit = seed.own;
            seed.location = scanner.Location(seed.own);
            int32_t windowStart = StartSide(seed.location, s) - m;
            int32_t windowLimit = EndSide(seed.location, s) + m;
            if (beyond(windowLimit, limit)) windowLimit = limit;
            // Extend over the sample rows above, then below, each window following the last hit.
            for (int dir : {-1, 1}) {
                // The downward pass starts again from the seed's window, not from where the upward
                // pass ended.
                int32_t ws = windowStart, wl = windowLimit;
                for (int j = k + dir; j >= 0 && j < kSampleRows; j += dir) {
                    GuardScan fresh = scanner.Fresh(sample[j].row, ws);
                    int32_t freshScore = 0;
                    if (!scanner.Scan(sample[j].row, fresh, wl, freshScore, false)) continue;
                    sample[j].flagged = true;
                    sample[j].hit = fresh;
                    sample[j].location = scanner.Location(fresh);
                    ws = StartSide(sample[j].location, s) - m;
                    // From here on the window is no longer cut at the middle column, so a slanted
                    // pattern can be followed across it; Scan still keeps it inside the image.
                    wl = std::max(0, EndSide(sample[j].location, s) + m);
                }
            }
            int flagged = 0, first = -1, last = -1;
            for (int j = 0; j < kSampleRows; ++j) {
                if (!sample[j].flagged) continue;
                ++flagged;
                if (first < 0) first = j;
                last = j;
            }
            // Three rows are enough, or two with a gap between them: rows 1 and 3 pass, rows 1 and
            // 2 do not.
            if (flagged > 2 || last - first > 1) {
                accepted = true;
            } else if (flagged + exhaustedCount() > 4) {
                // The flags are kept here and the turns begin again at the first row, so a later
                // hit adds to those already made.
                restart = true;
            } else {
                for (int j = 0; j < kSampleRows; ++j) {
                    SampleRow& r = sample[j];
                    if (!r.flagged) continue;
                    // The hits were too few, so the flags are cleared, but the scans move up to
                    // them. A held hit is dropped on resuming, so the same candidate is not found
                    // twice.
                    r.flagged = false;
                    if (j == k || !r.started) {
                        r.own = r.hit;
                        r.started = true;
                    } else if (!beyond(r.own.pos, StartSide(r.location, s))) {
                        r.own = r.hit;  // the hit lies at or after where the row's scan had got to
                    }
                }
            }
        }
    }
    if (!accepted) return {};

    std::vector<GuardLocation> locations(kSampleRows, GuardLocation{0, 0});
    std::vector<bool> flags(kSampleRows, false);
    std::vector<int32_t> widths(kSampleRows, 0);
    for (int k = 0; k < kSampleRows; ++k) {
        locations[static_cast<size_t>(k)] = sample[k].location;
        flags[static_cast<size_t>(k)] = sample[k].flagged;
        widths[static_cast<size_t>(k)] = Width(sample[k].location);
    }
    RejectOutlierRows(locations, flags, widths, pattern.size());

    int topIndex = -1, bottomIndex = -1, flaggedCount = 0;
    int64_t widthSum = 0;
    for (int k = 0; k < kSampleRows; ++k) {
        if (!flags[static_cast<size_t>(k)]) continue;
        if (topIndex < 0) topIndex = k;
        bottomIndex = k;
        ++flaggedCount;
        widthSum += widths[static_cast<size_t>(k)];
    }
    if (flaggedCount == 0) return {};
    // Rejected rows are left out, and the mean is the width both walks start comparing with.
    const int32_t meanWidth = static_cast<int32_t>(widthSum / flaggedCount);

    // Follows the pattern two rows at a time (one when the second row misses) from a sample row
    // towards an end of the symbol; returns the last row on which it was found.
    auto walk = [&](int32_t fromRow, GuardLocation& location, int32_t& width, int32_t dir) {
        auto tryRow = [&](int32_t row) {
            if (row < 0 || row >= rows) return 0;  // 0 no hit, 1 accepted, 2 hit of the wrong width
            GuardScan st = scanner.Fresh(row, StartSide(location, s));
            int32_t score = 1;  // strict: no element beyond the individual limit
            if (!scanner.Scan(row, st, EndSide(location, s) + m, score, true)) return 0;
            const GuardLocation found = scanner.Location(st);
            // Compared with the last accepted row, not the first, so a gradual change passes: 34,
            // 36, 38 is followed, while a jump from 34 to 37 is refused.
            if (std::abs(Width(found) - width) > kMaxWidthDrift) return 2;
            location = found;
            width = Width(found);
            return 1;
        };
        int32_t r = fromRow, lastRow = fromRow, misses = 0;
        // One row short of the image border, since the loop steps by two; the single step after it
        // can still reach the border row.
        const int32_t edge = dir < 0 ? 1 : rows - 2;
        bool finalStep = true;
        while (misses <= kMaxMisses && (dir < 0 ? r != edge : lastRow != edge)) {
            const int32_t r2 = r + 2 * dir;
            if (r2 < 0 || r2 >= rows) {
                finalStep = false;
                break;
            }
            const int got = tryRow(r2);
            if (got == 1) {
                lastRow = r = r2;
                misses = 0;
                continue;
            }
            // A hit of the wrong width is not retried one row nearer; it goes straight to the miss
            // count.
            if (got == 0 && tryRow(r + dir) == 1) {
                lastRow = r = r + dir;
                misses = 0;
                continue;
            }
            misses += 2;
            r = r2;
        }
        // Tries the row next to the last hit once more, which a step of two may have passed over.
        if (finalStep && tryRow(lastRow + dir) == 1) lastRow += dir;
        return lastRow;
    };

    GuardLocation topLocation = locations[static_cast<size_t>(topIndex)];
    GuardLocation bottomLocation = locations[static_cast<size_t>(bottomIndex)];
    int32_t topWidth = meanWidth, bottomWidth = meanWidth;
    const int32_t lastTop = walk(sample[topIndex].row, topLocation, topWidth, -1);
    const int32_t lastBottom = walk(sample[bottomIndex].row, bottomLocation, bottomWidth, 1);
    // The walks have moved both locations and widths to the end rows. Ends less than 11 rows
    // apart, or more than 9 pixels different in width, are no guard pattern.
    if (lastBottom - lastTop < kMinSymbolRows || std::abs(topWidth - bottomWidth) > kMaxEndWidthDifference) return {};

    // Shifts the columns of a backward scan by one, so that left is the first column and right one
    // past the last, as in a forward scan.
    const int32_t o = s < 0 ? 1 : 0;
    return {VLRef<ResultPoint>(new ResultPoint(topLocation.left + o, lastTop)),
            VLRef<ResultPoint>(new ResultPoint(topLocation.right + o, lastTop)),
            VLRef<ResultPoint>(new ResultPoint(bottomLocation.left + o, lastBottom)),
            VLRef<ResultPoint>(new ResultPoint(bottomLocation.right + o, lastBottom))};
}

namespace {

void CopyToResult(Pdf417Corners& corners, const std::vector<VLRef<ResultPoint>>& points, const int* indexes) {
    for (size_t i = 0; i < points.size() && i < 4; ++i) corners[static_cast<size_t>(indexes[i])] = points[i];
}

}  // namespace

Pdf417Corners FindVertices(const VLMatrix& image, const Pdf417SearchRect& region) {
    Pdf417Corners corners(8);
    const int32_t rows = image.Rows(), cols = image.Cols();
    if (rows <= 0 || cols <= 0) return corners;
    // In 64 bits because x + width could overflow 32 bits before the clamp.
    const int64_t right64 = static_cast<int64_t>(region.x) + region.width - 1;
    const int64_t bottom64 = static_cast<int64_t>(region.y) + region.height - 1;
    int32_t top = std::clamp(region.y, 0, rows - 1);
    const int32_t bottom = static_cast<int32_t>(std::clamp<int64_t>(bottom64, 0, rows - 1));
    const int32_t left = std::clamp(region.x, 0, cols - 1);
    const int32_t right = static_cast<int32_t>(std::clamp<int64_t>(right64, 0, cols - 1));
    // The rectangle's own middle column: half its right edge would lie left of a rectangle that
    // does not start at the image's left edge (as the mirrored one of the turned search).
    const int64_t middle64 = static_cast<int64_t>(region.x) + (static_cast<int64_t>(region.width) - 1) / 2;
    const int32_t middle = static_cast<int32_t>(std::clamp<int64_t>(middle64, 0, INT_MAX));

    // The points arrive as top left, top right, bottom left, bottom right. Entries 0 to 3 become
    // the outer corners (top left, bottom left, top right, bottom right), 4 to 7 the inner edges
    // of the two guards.
    static const int kStartIndexes[4] = {0, 4, 1, 5};
    static const int kStopIndexes[4] = {6, 2, 7, 3};
    CopyToResult(corners, FindRowsWithPattern(image, bottom, middle, top, left, kPdf417StartPattern, 1),
                 kStartIndexes);
    // Entry 4 is the start pattern's top right point. The stop search takes its samples below that
    // row, which skips whatever lies above the symbol.
    if (corners[4]) top = static_cast<int32_t>(corners[4]->GetY());
    CopyToResult(corners, FindRowsWithPattern(image, bottom, middle, top, right, kPdf417StopPattern, -1),
                 kStopIndexes);
    return corners;
}

std::vector<Pdf417Corners> DetectPdf417Corners(bool /*multiple*/, const VLMatrix& image,
                                               const Pdf417SearchRect& region, const PDF417CancelRecord* cancel) {
    if (cancel && cancel->bDone) return {};
    Pdf417Corners corners = FindVertices(image, region);
    // A pattern search gives four points or none, so one entry per guard is enough to test. One
    // guard alone is accepted, and the other's corners then stay empty.
    if (!corners[0] && !corners[3]) return {};
    return {corners};
}

VLRef<PDF417DetectorResult> DetectPdf417Symbol(const VLRef<VLMatrix>& image, bool multiple,
                                               const Pdf417SearchRect& region, const PDF417CancelRecord* cancel) {
    // The scan reads one byte per pixel, so other image types are refused.
    if (!image || image->IsEmpty() || image->Type() != CV_8UC1) return VLRef<PDF417DetectorResult>();
    VLRef<VLMatrix> bits = image;
    std::vector<Pdf417Corners> corners = DetectPdf417Corners(multiple, *image, region, cancel);
    bool rotated = false;
    // The second search runs only for a caller that passed a cancel record not yet done.
    if (corners.empty() && cancel && !cancel->bDone) {
        // A private turned copy: the caller's image may be shared with other readers.
        VLRef<VLMatrix> turned(new VLMatrix());
        velorin::RotateNew(image.Get(), turned.Get(), 2, nullptr);
        if (turned->Rows() == image->Rows() && turned->Cols() == image->Cols()) {
            // Mirrors the rectangle on both axes: in an image 100 wide, x 10 with width 30 becomes
            // x 60, so columns 10 to 39 map to 60 to 89.
            const int64_t mx = static_cast<int64_t>(image->Cols()) - region.x - region.width;
            const int64_t my = static_cast<int64_t>(image->Rows()) - region.y - region.height;
            const Pdf417SearchRect mirrored{static_cast<int32_t>(std::clamp<int64_t>(mx, INT_MIN, INT_MAX)),
                                            static_cast<int32_t>(std::clamp<int64_t>(my, INT_MIN, INT_MAX)),
                                            region.width, region.height};
            corners = DetectPdf417Corners(multiple, *turned, mirrored, cancel);
            // The corners found here are in the turned copy's coordinates, so the result must
            // carry that copy and the flag along with them.
            bits = turned;
            rotated = true;
        }
    }
    if (corners.empty()) return VLRef<PDF417DetectorResult>();
    return VLRef<PDF417DetectorResult>(new PDF417DetectorResult(bits, corners, rotated, 0.0f));
}

}  // namespace pdf417
}  // namespace zxing
