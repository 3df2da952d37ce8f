/*
 * Locates an upright Micro PDF417 symbol in a black and white image and reads the RAPs at its
 * sides. Detect walks a middle band for top and bottom and three rows outward for the sides, lets
 * FindRapEdge move those edges onto a RAP, and merges the three into one box. FindRapEdge gathers
 * run widths, which SideRapNumber turns into a RAP number. ReadRapRows needs no box: it samples
 * rows of a crop and its mirror image and tests whether the numbers step like rows. Direction 0
 * means the left side and 1 the right throughout.
 */
#include "pdf417/MicroPDF417Detector.h"

#include <algorithm>
#include <cstdlib>

#include "core/VLLogger.h"
#include "pdf417/MicroPdf417Layouts.h"

namespace zxing {
namespace pdf417 {

using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// Black is the value 0 alone, so the image must already be binarised. Neither index is checked;
// callers keep both in range.
bool Black(const VLMatrix& image, int32_t row, int32_t x) { return image.Ptr<uint8_t>(row)[x] == 0; }

// Scans rows from `row` by `step` over the middle band: each row that still holds black moves the
// edge there; the first row in which the band is white ends the walk.
int32_t WalkBand(const VLMatrix& image, int32_t row, int32_t step, int32_t from, int32_t to) {
    const int32_t ih = image.Rows();
    // Stays 0 when the starting row is white. A failed walk downward thus gives bottom 0, which
    // Detect's final test rejects.
    int32_t edge = 0;
    int32_t first = from;
    while (row >= 0 && row < ih) {
        bool found = false;
        for (int32_t x = first; x < to && !found; ++x) found = Black(image, row, x);
        if (!found) break;
        edge = row;
        // Stops on the last row inside the image, so a symbol touching the border gets that row as
        // its edge.
        if (row + step < 0 || row + step >= ih) break;
        row += step;
        first = from + 1;
    }
    return edge;
}

// Walks x outward from `from` by `step` on the three rows: a white pixel after black sets that
// row's edge. The walk ends a fifth of the image width beyond the outermost edge.
void RawEdges(const VLMatrix& image, const int32_t rows[3], int32_t from, int32_t step, int32_t edges[3]) {
    // The callers preset the edges to the image border, so the walk cannot end early until the
    // three rows have found an edge. In an image 500 wide with the outermost left edge at 120, it
    // ends at 20.
    const int32_t quiet = image.Cols() / 5;
    bool armed[3] = {false, false, false};
    for (int32_t x = from; x >= 0 && x < image.Cols(); x += step) {
        for (int k = 0; k < 3; ++k) {
            if (Black(image, rows[k], x)) {
                armed[k] = true;
            } else if (armed[k]) {
                // Disarming leaves the edge on the first white pixel after the black; a further
                // bar arms the row again and moves the edge outward.
                armed[k] = false;
                edges[k] = x;
            }
        }
        const int32_t outer =
            step < 0 ? std::min({edges[0], edges[1], edges[2]}) : std::max({edges[0], edges[1], edges[2]});
        if ((x - outer) * step >= quiet) break;
    }
}

}  // namespace

// Takes the innermost edge if it lies as close to its neighbour as the other two lie to each
// other, else the outermost edge. 50, 48, 40 gives 50, as 2 is within 8; 50, 30, 28 gives 28, as
// 20 exceeds 2.
int32_t MicroPDF417Detector::ChooseLeftEdge(int32_t a, int32_t b, int32_t c) {
    if (a >= b && a >= c) return a - std::max(b, c) <= std::abs(b - c) ? a : std::min(b, c);
    if (b >= a && b >= c) return b - std::max(a, c) <= std::abs(a - c) ? b : std::min(a, c);
    return c - std::max(a, b) <= std::abs(a - b) ? c : std::min(a, b);
}

// Mirrors ChooseLeftEdge, so here the smallest value is the innermost: 450, 452, 460 gives 450,
// and 450, 470, 472 gives 472.
int32_t MicroPDF417Detector::ChooseRightEdge(int32_t a, int32_t b, int32_t c) {
    if (a <= b && a <= c) return std::min(b, c) - a <= std::abs(b - c) ? a : std::max(b, c);
    if (b <= a && b <= c) return std::min(a, c) - b <= std::abs(a - c) ? b : std::max(a, c);
    return std::min(a, b) - c <= std::abs(a - b) ? c : std::max(a, b);
}

// Returns null for a missing or empty image and when the edges found do not enclose an area.
VLRef<PDF417DetectorResult> MicroPDF417Detector::Detect(const VLRef<VLMatrix>& imageRef, int32_t borderTop,
                                                        int32_t borderBottom, bool composite,
                                                        int32_t expectedColumns) {
    if (!imageRef || imageRef->IsEmpty()) return VLRef<PDF417DetectorResult>();
    const VLMatrix& image = *imageRef;
    const int32_t iw = image.Cols(), ih = image.Rows();
    if (velorin::IsLogEnabled(9, velorin::VLLogger::kModeLogLines))
        velorin::VLLogger::GetInstance().Log(9, "MicroPDF417Detector::detect, iw %d, ih %d, border %d, %d", iw, ih,
                                             borderTop, borderBottom);
    const int32_t v = iw / 2, q = iw / 4;
    const int32_t C = v - q, D = v + q;
    // The sum is taken in 64 bits so that large border values cannot overflow, and the result is
    // limited to a real row.
    const int32_t B = std::clamp(static_cast<int32_t>((static_cast<int64_t>(borderTop) + borderBottom) / 2), 0, ih - 1);

    int32_t top = 0, bottom = 0;
    // An image under four pixels wide has an empty band; top and bottom then stay 0 and the box is
    // rejected below.
    if (C < D) {
        top = WalkBand(image, B, -1, C, D);
        bottom = WalkBand(image, ih / 2, 1, C, D);
    }

    // The three rows lie a fifth of the border height apart: borders 20 and 120 give rows 50, 70
    // and 90. Limiting them to the image may make rows coincide in a low one.
    const int32_t w = static_cast<int32_t>((static_cast<int64_t>(borderBottom) - borderTop) / 5);
    const int32_t rows[3] = {std::clamp(B - w, 0, ih - 1), B, std::clamp(B + w, 0, ih - 1)};
    std::vector<int32_t> elements;

    int32_t left[3] = {0, 0, 0};
    RawEdges(image, rows, std::min(C, iw - 1), -1, left);
    // The three-column composite layout has no RAP on its left, so the raw edge is kept there.
    if (!(composite && expectedColumns == 3))
        for (int k = 0; k < 3; ++k) {
            int32_t s = 0, e = 0;
            // The search runs inward as far as the image's middle. When no RAP is found, the raw
            // edge stays.
            if (FindRapEdge(image, s, e, left[k], rows[k], v, 0, elements)) left[k] = s;
        }
    const int32_t leftX = ChooseLeftEdge(left[0], left[1], left[2]);

    int32_t right[3] = {iw - 1, iw - 1, iw - 1};
    RawEdges(image, rows, std::max(D, 0), 1, right);
    for (int k = 0; k < 3; ++k) {
        int32_t s = 0, e = 0;
        if (FindRapEdge(image, s, e, right[k], rows[k], v, 1, elements)) right[k] = s;
    }
    const int32_t rightX = ChooseRightEdge(right[0], right[1], right[2]);

    if (!(top < bottom && leftX < rightX)) return VLRef<PDF417DetectorResult>();
    auto point = [](int32_t x, int32_t y) {
        return VLRef<ResultPoint>(new ResultPoint(static_cast<float>(x), static_cast<float>(y), false));
    };
    PDF417DetectorResult::PointLists points(1);
    // The corners run clockwise from the top left.
    points[0] = {point(leftX, top), point(rightX, top), point(rightX, bottom), point(leftX, bottom)};
    return VLRef<PDF417DetectorResult>(new PDF417DetectorResult(imageRef, points, false, 0.0f));
}

// Searches from just outside the symbol toward limit and reports where the RAP starts, counted
// from the outside. On failure startX and endX are left untouched, so they mean nothing unless
// this returns true.
bool FindRapEdge(const VLMatrix& image, int32_t& startX, int32_t& endX, int32_t x, int32_t row, int32_t limit,
                 int32_t direction, std::vector<int32_t>& elements) {
    elements.clear();
    const int32_t iw = image.Cols();
    if (row < 0 || row >= image.Rows() || x < 0 || x >= iw) return false;
    const bool insideBlack = direction == 0;
    // Puts x on the outermost bar pixel, correcting by up to three pixels. On the left, with black
    // at 20 and 19 and white at 18, x moves to 18 and then to 19. On the right, white at 300
    // before black at 299 moves x to 299.
    if (x > 0 && Black(image, row, x) == insideBlack) {
        int32_t more = 0;
        while (more < 2 && x - 1 - more >= 0 && Black(image, row, x - 1 - more) == insideBlack) ++more;
        x -= 1 + more;
    }
    if (direction == 0) ++x;
    // A RAP has three bars and three spaces; on the right side the termination bar comes first and
    // makes seven runs.
    const int32_t n = 6 + direction;
    const int32_t step = direction == 0 ? 1 : -1;
    int32_t start = x;
    elements.assign(1, 0);
    bool black = true;  // element 0 is the RAP's first bar, or the termination bar
    int32_t failures = 0;
    for (; direction == 0 ? x < limit : x > limit; x += step) {
        if (x < 0 || x >= iw) return false;
        if (Black(image, row, x) == black) {
            ++elements.back();
            continue;
        }
        if (static_cast<int32_t>(elements.size()) == n) {
            if (IsSideRapPattern(elements, direction)) {
                startX = start;
                endX = x;
                return true;
            }
            if (++failures >= 5) return false;
            // Drops a bar and a space together, so that element 0 is still a bar. Leftward scans
            // move the start by a negative step. Runs of 4 and 2 from a start of 30 move it to 36.
            start += step * (elements[0] + elements[1]);
            elements.erase(elements.begin(), elements.begin() + 2);
        }
        elements.push_back(1);
        black = !black;
    }
    // The limit may cut off the last run before a colour change has tested it, so the collected
    // runs get a final check.
    if (static_cast<int32_t>(elements.size()) == n && IsSideRapPattern(elements, direction)) {
        startX = start;
        endX = direction == 0 ? x + 1 : x - 1;
        return true;
    }
    return false;
}

bool IsSideRapPattern(const std::vector<int32_t>& elements, int32_t direction) {
    return SideRapNumber(elements, direction) > 0;
}

// Returns the RAP's number from 1 to 52, or -1 when the widths match none.
int32_t SideRapNumber(const std::vector<int32_t>& elements, int32_t direction) {
    const size_t n = static_cast<size_t>(6 + direction);
    if (elements.size() < n || elements[0] == 0) return -1;
    std::vector<int32_t> widths(6);
    // Right-side runs were gathered from the outside in. Reversing them and leaving out element 0,
    // the termination bar, gives the same left-to-right order as on the left side.
    for (size_t k = 0; k < 6; ++k) widths[k] = direction == 0 ? elements[k] : elements[6 - k];
    int64_t sum = 0;
    for (int32_t w : widths) sum += w;
    // A RAP is 10 modules wide, and a run under about 0.6 of a module is rejected as noise. For a
    // sum of 30 this is 1.8 plus 0.5, cut to 2 pixels. The first bar must reach a full module,
    // here 3.
    const int64_t least = static_cast<int64_t>(0.6 * static_cast<double>(sum) / 10.0 + 0.5);
    for (int32_t w : widths)
        if (w < least) return -1;
    if (widths[0] < sum / 10) return -1;
    const RapPattern rap = ReadRapPattern(widths, 45);
    if (rap.pattern == 0 || !rap.wideFirstBar) return -1;
    for (int32_t number = 1; number <= 52; ++number)
        if (SideRapPattern(number) == rap.pattern) return number;
    return -1;
}

bool RapNumbersFollowRows(const std::vector<int32_t>& numbers) {
    // Scan rows a few apart may skip rows of a tall symbol: a step of up to 6 numbers still counts.
    constexpr int32_t kMaxStep = 6;
    int32_t forward = 0, backward = 0, other = 0, last = -1;
    for (int32_t n : numbers) {
        // Unread rows and repeats are skipped without resetting last, so one failed row does not
        // break a sequence.
        if (n < 1 || n > 52 || n == last) continue;
        if (last > 0) {
            // Numbers wrap after 52, so steps are taken modulo 52: 51 to 2 is 3 forward, and 5 to
            // 3 gives 50, which is 2 backward. Counting both ways accepts an upside-down symbol.
            const int32_t up = (n - last + 52) % 52;
            if (up <= kMaxStep)
                ++forward;
            else if (52 - up <= kMaxStep)
                ++backward;
            else
                ++other;
        }
        last = n;
    }
    const int32_t steps = std::max(forward, backward);
    // The leading direction needs two steps and more than twice the rest. Two steps against one
    // stray fail, while four against one pass.
    return steps >= 2 && steps > 2 * (std::min(forward, backward) + other);
}

// Returns at the first image whose numbers form a sequence. The crop is tried before its mirror
// image, so a mirrored reading is reported just when the direct one shows no sequence.
RapRowEvidence ReadRapRows(const velorin::VLMatrix& crop, bool* mirrored) {
    if (mirrored) *mirrored = false;
    if (crop.Cols() < 8) return RapRowEvidence::kNone;
    const int w = crop.Cols(), h = crop.Rows();
    velorin::VLMatrix turned(h, w, crop.Type());
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = crop.Ptr<uint8_t>(y);
        uint8_t* to = turned.Ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) to[x] = from[w - 1 - x];
    }
    // Sixteenths of the height: a short symbol's rows are two modules high, and consecutive ones
    // must both be read for their numbers to step. A pattern alone counts on the eighths.
    constexpr int kRows = 16;
    RapRowEvidence evidence = RapRowEvidence::kNone;
    std::vector<int32_t> elements;
    std::vector<int32_t> numbers[2];
    for (const velorin::VLMatrix* image : {&crop, static_cast<const velorin::VLMatrix*>(&turned)}) {
        // Cleared for both images so that their numbers do not mix, whereas evidence carries over
        // from one to the other.
        numbers[0].assign(kRows - 1, -1);
        numbers[1].assign(kRows - 1, -1);
        for (int k = 1; k < kRows; ++k) {
            const int row = h * k / kRows;
            const uint8_t* p = image->Ptr<uint8_t>(row);
            int left = 0, right = w - 1;
            while (left < w && p[left] != 0) ++left;
            while (right >= 0 && p[right] != 0) --right;
            // Skips blank rows, where left ends at w and right at -1, and rows with a single black
            // pixel.
            if (left >= right) continue;
            int32_t start, end;
            // One pixel outside the outermost black on both sides, which is where FindRapEdge
            // expects to start.
            const int from[2] = {std::max(0, left - 1), std::min(w - 1, right + 1)};
            for (int side = 0; side < 2; ++side) {
                if (!FindRapEdge(*image, start, end, from[side], row, w / 2, side, elements)) continue;
                numbers[side][static_cast<size_t>(k - 1)] = SideRapNumber(elements, side);
                if (k % 2 == 0) evidence = RapRowEvidence::kPattern;
            }
        }
        // One side is enough, since the other may be damaged or cut off.
        if (RapNumbersFollowRows(numbers[0]) || RapNumbersFollowRows(numbers[1])) {
            if (mirrored) *mirrored = image != &crop;
            return RapRowEvidence::kSequence;
        }
    }
    // A pattern without a sequence leaves *mirrored false, even if it was seen in the mirror
    // image.
    return evidence;
}

}  // namespace pdf417
}  // namespace zxing
