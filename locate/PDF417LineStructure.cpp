// The PDF417 column structure of a bar-line group and Micro PDF417 from a few lines.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/Quad.h"
#include "locate/OneDLineLocator.h"

namespace velorin {
namespace qtx {

namespace {

// The stop request is polled once per this many cell entries instead of on each one.
constexpr int kStopEvery = 500;

bool ByDecreasingWidth(const ColumnElement& a, const ColumnElement& b) { return a.width > b.width; }

// The next straight record after k, or k when there is none.
int NextStraight(const std::vector<BarLineRecord>& g, int k) {
    for (int j = k + 1; j < static_cast<int>(g.size()); ++j)
        if (g[static_cast<size_t>(j)].straight) return j;
    return k;
}

// Elements from each straight record (of direction `direction`, or any when negative) to the next.
std::vector<ColumnElement> BuildElements(const std::vector<BarLineRecord>& g, int direction) {
    std::vector<ColumnElement> out;
    const int n = static_cast<int>(g.size());
    auto fits = [&](int k) {
        const BarLineRecord& r = g[static_cast<size_t>(k)];
        return r.straight && (direction < 0 || r.sameDirection == direction);
    };
    int i = 0;
    while (i < n && !fits(i)) ++i;
    while (i < n) {
        // The gaps of unfit records in between are added to the width: three records with gaps 3,
        // 5, 4, the middle one unfit, give the single element {0, 8}.
        float width = 0.0f;
        int j = i + 1;
        width += g[static_cast<size_t>(i)].position;
        while (j < n && !fits(j)) {
            width += g[static_cast<size_t>(j)].position;
            ++j;
        }
        // Gaps from the last fitting record onward are discarded, so a largest-float gap on the
        // last record cannot get into a width.
        if (j >= n) break;
        out.push_back({i, width});
        i = j;
    }
    return out;
}

// Collects the start and end record of the elements (each record once); d counts direction 1.
void CollectBoundaryRecords(const std::vector<BarLineRecord>& g, const std::vector<ColumnElement>& elements,
                            size_t from, size_t to, int& m, int& d) {
    // Neighbouring elements share a record, the end of one being the start of the next, and it
    // must not weigh twice. Elements that run from record 0 to 3 and from 3 to 5 give m = 3.
    std::vector<int> seen;
    for (size_t k = from; k <= to && k < elements.size(); ++k) {
        const int s = elements[k].start;
        const int e = NextStraight(g, s);
        for (int r : {s, e}) {
            if (std::find(seen.begin(), seen.end(), r) != seen.end()) continue;
            seen.push_back(r);
        }
    }
    m = static_cast<int>(seen.size());
    d = 0;
    for (int r : seen)
        if (g[static_cast<size_t>(r)].sameDirection == 1) ++d;
}

// Run of widths within 10 % of the median grown both ways in a decreasing list.
struct WidthRun {
    float largest;
    float smallest;
    int firstRecord;
    int lastRecord;
    float total;
    size_t lo;
    size_t hi;
};

// Expects w sorted by decreasing width: lo moves towards wider entries and hi towards narrower
// ones. The members lo and hi index w, while firstRecord and lastRecord index the group.
WidthRun GrowMedianRun(const std::vector<ColumnElement>& w, size_t median) {
    const float O = w[median].width;
    WidthRun run{O, O, w[median].start, w[median].start, O, median, median};
    // Widths are compared with the median and not with their neighbour, so the run cannot drift; a
    // median of zero matches nothing and stays alone.
    auto similar = [O](float x) { return O > 0.0f && std::fabs(x - O) / O < 0.1f; };
    auto take = [&run](const ColumnElement& e) {
        run.largest = std::max(run.largest, e.width);
        run.smallest = std::min(run.smallest, e.width);
        run.firstRecord = std::min(run.firstRecord, e.start);
        run.lastRecord = std::max(run.lastRecord, e.start);
    };
    while (run.lo > 0 && similar(w[run.lo - 1].width)) {
        --run.lo;
        take(w[run.lo]);
        run.total += w[run.lo].width;
    }
    while (run.hi + 1 < w.size() && similar(w[run.hi + 1].width)) {
        ++run.hi;
        take(w[run.hi]);
        run.total += w[run.hi].width;
    }
    return run;
}

}  // namespace

int FindPDF417ColumnsByDirection(const std::vector<ColumnElement>& ordered, const std::vector<BarLineRecord>& group,
                                 float& largest, float& smallest, int& first, float span, int& last, int wideCount) {
    int m = 0, d = 0;
    // wideCount is the index of the last wide element in the decreasing list, so wideCount + 1
    // elements vote on the direction.
    if (wideCount >= 0 && !ordered.empty())
        CollectBoundaryRecords(group, ordered, 0, static_cast<size_t>(wideCount), m, d);
    const int e = m - d;
    // Columns are rebuilt from lines of the direction that prevails among the wide elements'
    // boundaries, a tie going to direction 1. Lines of the other direction then merely add their
    // gaps to a width.
    std::vector<ColumnElement> w = BuildElements(group, d >= e ? 1 : 0);
    std::stable_sort(w.begin(), w.end(), ByDecreasingWidth);
    if (w.empty()) return 1;
    const size_t count = w.size();
    // Drops narrow elements if the widths spread too far. With 16 elements, w[2] = 60 and w[13] =
    // 5 the bound is 24, and as 61 exceeds it, all widths below 24 go.
    const float bound = 4.0f * (1.0f + w[count - count / 8 - 1].width);
    if (w[count / 8].width + 1.0f > bound)
        while (!w.empty() && w.back().width < bound) w.pop_back();
    // The bound can remove everything: widths 11.5 and 2 give a bound of 12, which 12.5 exceeds,
    // yet both widths lie below it.
    if (w.empty()) return 1;
    const WidthRun run = GrowMedianRun(w, (w.size() - 1) / 2);
    // The output parameters are written only after this test, so a result of 1 leaves them as they
    // were.
    if (!(run.total > 0.45f * span)) return 1;
    largest = run.largest;
    smallest = run.smallest;
    first = run.firstRecord;
    last = NextStraight(group, run.lastRecord);
    return d < e ? -2 : 2;
}

int QTX1DLineLocator::FindPDF417ColumnStructure(std::vector<BarLineRecord>& group, float& largest, float& smallest,
                                                int& first, int& last, float span, float seedLength, int seedSpan) {
    // The straightness tolerance grows with the seed's span, from 2 below 165 to 5 at 275.
    const int t = seedSpan < 110 ? 2 : seedSpan / 55;
    // Has to come first, since BuildElements and NextStraight both read this flag.
    for (BarLineRecord& r : group) r.straight = IsContourLineStraight(r.index, t, t + 1) ? 1 : 0;
    std::vector<ColumnElement> elements = BuildElements(group, -1);
    const int count = static_cast<int>(elements.size());
    if (count <= 2) return 1;
    int widest = 0;
    for (int k = 1; k < count; ++k)
        if (elements[static_cast<size_t>(k)].width > elements[static_cast<size_t>(widest)].width) widest = k;
    const float W = elements[static_cast<size_t>(widest)].width;
    const int K = count / 8;

    bool wide = false;
    int wideCount = -1;
    std::vector<ColumnElement> w = elements;
    // Looks for a few wide columns between narrow end patterns: the widest element must lie
    // outside the outer eighth on either side and exceed 15 % of the span. This needs elements in
    // position order, so only the copy w is sorted.
    if (count > 20 && widest > K && widest < count - 1 - K && W > 0.15f * span) {
        const float u = 0.33f * W;
        bool narrowEnds = true;
        // The six outermost elements on both ends may be at most a third of the widest.
        for (int k = 0; k < 6 && narrowEnds; ++k)
            narrowEnds = elements[static_cast<size_t>(k)].width <= u &&
                         elements[static_cast<size_t>(count - 1 - k)].width <= u;
        std::stable_sort(w.begin(), w.end(), ByDecreasingWidth);
        if (narrowEnds) {
            float S = W;
            wideCount = 0;
            // Adds up the elements of at least 80 % of the widest; together they must cover over
            // 40 % of the span before the search by direction is allowed.
            for (size_t k = 1; k < w.size() && w[k].width >= 0.8f * W; ++k) {
                S += w[k].width;
                ++wideCount;
            }
            wide = S > 0.4f * span;
        }
    } else {
        std::stable_sort(w.begin(), w.end(), ByDecreasingWidth);
    }

    const float narrowK = w[static_cast<size_t>(count - 1 - K)].width;
    // With 16 elements, w[2] = 80 and narrowK = 5, 81 exceeds 60 and widths below 60 are dropped.
    // Only the tail shrinks, so the widest elements keep their indices for the search by
    // direction.
    if (w[static_cast<size_t>(K)].width + 1.0f > (count < 11 ? 9.0f : 10.0f) * (1.0f + narrowK)) {
        const float bound = (count < 11 ? 8.0f : 10.0f) * (1.0f + narrowK);
        while (!w.empty() && w.back().width < bound) w.pop_back();
    }
    if (w.empty()) return 1;
    const size_t median = (w.size() - 1) / 2;
    const float O = w[median].width;
    auto byDirection = [&]() {
        return wide ? FindPDF417ColumnsByDirection(w, group, largest, smallest, first, span, last, wideCount) : 1;
    };
    // Two cases pass to the search by direction: a seed over eight times as long as the median
    // element is wide, and a median run covering less than a quarter of the span.
    if (seedLength > 8.0f * O) return byDirection();

    WidthRun run = GrowMedianRun(w, median);
    if (run.total < 0.25f * span) return byDirection();

    int m = 0, d = 0;
    CollectBoundaryRecords(group, w, run.lo, run.hi, m, d);
    // Column boundaries should share one direction, and at most a tenth of them, rounded down, may
    // deviate: one of 12, none of 9. More than that ends the search without trying the search by
    // direction.
    if (static_cast<int>(0.1f * static_cast<float>(m)) < std::min(d, m - d)) return 1;

    // Set ahead of the final coverage test, so it can be true even though the result is 1.
    if (run.hi - run.lo + 1 >= 4) m_columnStructureSeen = true;
    // An element about twice the median width counts as two columns with no boundary found between
    // them. With a median of 50, a width of 104 halves to 52 and is accepted; 120 halves to 60 and
    // ends the loop, even if fitting widths follow.
    for (size_t k = 0; k < w.size(); ++k) {
        const float half = w[k].width / 2.0f;
        if (!(O > 0.0f && std::fabs(half - O) / O <= 0.1f)) break;
        run.largest = std::max(run.largest, half);
        run.smallest = std::min(run.smallest, half);
        run.firstRecord = std::min(run.firstRecord, w[k].start);
        run.lastRecord = std::max(run.lastRecord, w[k].start);
        run.total += 2.0f * half;
    }
    if (!(run.total > 0.45f * span)) return 1;
    largest = run.largest;
    smallest = run.smallest;
    first = run.firstRecord;
    last = NextStraight(group, run.lastRecord);
    return 2 * d < m ? -2 : 2;
}

// True also covers the cases where nothing was found, so the caller has to look at out to learn
// whether an area was added.
bool QTX1DLineLocator::LocateMicroPDF417FromFewLines(std::vector<VLRef<QTX_CodeArea>>& out,
                                                     std::vector<BarLineRecord>& group, int seedLine) {
    std::vector<VL_ContourLine>& lines = Lines();
    const int n = static_cast<int>(group.size());
    int notStraight = 0, d = 0;
    for (BarLineRecord& r : group) {
        r.straight = IsContourLineStraight(r.index, -1, -1) ? 1 : 0;
        if (!r.straight) ++notStraight;
        if (r.sameDirection == 1) ++d;
    }
    // Two crooked lines alone do not reject the group; the directions must also be mixed, with at
    // least 2 against 3 for five lines or 3 against 3 for six.
    if (notStraight >= 2 && std::min(d, n - d) > n - 4) return true;
    // Here position is read as a coordinate, not as the gap to the next record: the spaces are
    // differences between neighbours. The caller's group stays reordered.
    std::stable_sort(group.begin(), group.end(),
                     [](const BarLineRecord& a, const BarLineRecord& b) { return a.position < b.position; });
    const float span = group.back().position - group.front().position;
    int widest = 0;
    float widestGap = -1.0f;
    for (int i = 0; i + 1 < n; ++i) {
        const float g = group[static_cast<size_t>(i + 1)].position - group[static_cast<size_t>(i)].position;
        if (g > widestGap) {
            widestGap = g;
            widest = i;
        }
    }
    // The widest space is taken as the codeword column, so it needs lines on both sides beyond its
    // own two and at least 40 % of the span. Positions 0, 4, 8, 38, 44 pass with a gap of 30
    // against 17.6.
    if (widest == 0 || widest == n - 2 || widestGap < 0.4f * span) return true;
    const int majority = d >= n - d ? 1 : 0;
    if (group[static_cast<size_t>(widest)].sameDirection != majority ||
        group[static_cast<size_t>(widest + 1)].sameDirection != majority)
        return true;

    const VL_ContourLine* A = &lines[static_cast<size_t>(group.front().index)];
    const VL_ContourLine* B = &lines[static_cast<size_t>(group.back().index)];
    // A carries corners 0 and 3 and B corners 1 and 2; swapping them also turns the area's angle
    // round, since it runs from the middle of A to the middle of B.
    if (majority == 0) std::swap(A, B);
    const VLPoint_<int> c[4] = {A->start, B->end, B->start, A->end};
    auto side = [&c](int i) {
        return std::hypot(static_cast<float>(c[(i + 1) & 3].x - c[i].x), static_cast<float>(c[(i + 1) & 3].y - c[i].y));
    };
    VLPoint_<int> grown[4];
    // The tolerance is an eighth of the shorter side but at least 3 pixels: 10 for sides of 80 and
    // 200. The cells are still gathered from the unexpanded corners.
    ExpandQuadCorners(c, static_cast<int>(std::max(3.0f, 0.125f * std::min(side(0), side(1)))), grown);
    std::vector<VLPoint_<int>> cells;
    GetAreaBaseCells(m_region, *m_lineIndex, c, cells);

    const VL_ContourLine& seed = lines[static_cast<size_t>(seedLine)];
    // Lines under 8 pixels are skipped below, so a seed of up to 32 pixels leaves no line to count
    // as short, and the group then fails the minimum of 60.
    const float minLong = std::max(8.0f, 0.25f * seed.GetLength());
    int longCount = 0, shortCount = 0, longAligned = 0, shortAligned = 0, examined = 0;
    for (const VLPoint_<int>& cell : cells) {
        if (!m_lineIndex->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : m_lineIndex->Cell(0, cell.y, cell.x).entries) {
            if (e.edgeCodes <= 15) continue;
            if (++examined % kStopEvery == 0 && VLContourImgBase::IsNeedExiting(m_region)) return false;
            const VL_ContourLine& l = lines[static_cast<size_t>(e.lineNumber)];
            if (!IsContourLineStraight(e.lineNumber, -1, -1) || l.GetLength() < 8.0f ||
                !IsInsideLineQuad(grown, l.start) || !IsInsideLineQuad(grown, l.end))
                continue;
            const int diff = AngleDiff180(l.GetDirectionAngle(), seed.GetDirectionAngle());
            // Lines within 10 degrees of the seed's direction or of its perpendicular count as
            // aligned, as both run along the edges of modules.
            const bool aligned = diff <= 10 || diff >= 170 || (diff >= 80 && diff <= 100);
            if (l.GetLength() >= minLong) {
                ++longCount;
                if (aligned) ++longAligned;
            } else {
                ++shortCount;
                if (aligned) ++shortAligned;
            }
        }
    }
    if (longCount < 15 || shortCount < 60) return true;
    // The percentages are rounded before the test, so 20 aligned lines of 22, or 90.9 %, still
    // reach 91.
    if (static_cast<int>(100.0f * longAligned / longCount + 0.5f) < 91 ||
        static_cast<int>(100.0f * shortAligned / shortCount + 0.5f) < 81)
        return true;

    VLRef<QTX_CodeArea> area(new QTX_CodeArea(m_region->m_width, m_region->m_height));
    area->SetCorners(c);
    area->barSideMarker = 1;
    const VLPoint_<int> m3((c[3].x + c[0].x) >> 1, (c[3].y + c[0].y) >> 1), m1((c[1].x + c[2].x) >> 1, (c[1].y + c[2].y) >> 1);
    area->angle = DirectionAngleOf(m1.x - m3.x, m1.y - m3.y) % 360;
    area->localisationMode = 8;
    area->pdf417ColumnStructure = true;
    area->pdf417LowerWidth = area->pdf417UpperWidth = widestGap;
    // A PDF417 codeword is 17 modules wide, so a gap of 30 gives a module of about 1.76 pixels.
    area->moduleSize = widestGap / 17.0f;
    area->formatContainer.locatedFormatGroup |= 0x80;
    for (const BarLineRecord& r : group) area->memberList.push_back(r.index);
    out.push_back(area);
    // The area is already in out at this point, so a false from the marking does not mean that
    // nothing was appended.
    return MarkLinesInArea(c, kLineUsedOned, false);
}

}  // namespace qtx
}  // namespace velorin
