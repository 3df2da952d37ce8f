// The Micro PDF417 deblur run: what the earlier attempts learnt, the upright work image, the
// element boundaries found column by column, and the row lines when the row count is known.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pdf417/MicroPDF417Deblur.h"
#include "pdf417/MicroPdf417Layouts.h"

namespace velorin {
namespace qtx {

namespace {

// The most boundaries a scan may collect before it is taken for noise.
constexpr int kMaxElementBoundaries = 64;
// A mean RAP fit this good settles the layout.
constexpr float kRapLayoutFit = 0.8f;
// From this blur (modules) on, cell edges mislead and cells are matched against drawings.
constexpr float kMatchedCellBlur = 0.45f;

}  // namespace

// The constructor and destructor add nothing to the base class; the learnt values that steer a run
// are filled by CollectCandidateStatistics and then refined by Run and its helpers.
MicroPDF417_Deblur::MicroPDF417_Deblur(CImageParameters* settings, zxing::pdf417::PDF417CancelRecord* cancel,
                                       VLContourImgBase* stop)
    : PDF417_Deblur(settings, cancel, stop) {}

MicroPDF417_Deblur::~MicroPDF417_Deblur() {}

// The tests run in ascending order and the first match wins. A ratio of 4.0 gives 5 for a
// composite layout and 6 for a plain one, so a plain layout never yields 5.
int MicroPDF417_Deblur::ElementCountFromRatio(bool compositeLayout, float r) {
    if (r < 2.6f) return 3;
    if (r < 3.6f) return 4;
    if (compositeLayout && r < 4.6f) return 5;
    if (r < 5.2f) return 6;
    return 7;
}

// Must come before Run, which starts from the voted counts, widths and boundaries. The vote goes
// first because mirrorVote is overwritten after it.
void MicroPDF417_Deblur::CollectCandidateStatistics(const PDF417DeblurCandidateList* list) {
    float score = 0.0f;
    VoteCandidateParameters(list, &score);
    // Micro PDF417 is read top down; the attempts' second flag is their composite layout.
    mirrorVote = 0;
    // Without a voted row count the attempts agreed on nothing, so composite keeps the value it
    // had.
    if (rows > 0 && list) {
        std::map<int, int> layouts;
        for (const VLRef<VLObjectBase>& ref : *list)
            if (const PDF417DeblurCandidate* c = static_cast<const PDF417DeblurCandidate*>(ref.Get()))
                ++layouts[c->compositeLayout];
        // A negative winner is stored as 0, the plain layout.
        composite = static_cast<uint8_t>(std::max(0, VoteWinner(layouts)));
    }
}

// Reconciles the voted element count with the measured side widths, but just when both sides were
// seen (indicatorSides 3). It works on three counts: the voted one, one from the measured width
// and one from the learnt width. The column votes near the outcome then make the final choice.
void MicroPDF417_Deblur::RefineElementCount(const MicroDeblurWork& work) {
    if (indicatorSides != 3) return;
    int a = columns;
    if (a < 2) {
        // A count below 2 is unusable; -1 makes FindElementBoundaries derive the count from the
        // symbol width instead.
        columns = -1;
        return;
    }
    const float f = codewordWidth;
    // The mean serves while both sides roughly agree. When w1 exceeds w0 by more than 40%, the
    // mean would fit neither, so the one nearer the learnt width is taken: with 100 and 150 and a
    // learnt 105, the result is 100. A negative mean stands for no measurement.
    float e = (work.w0 + work.w1) / 2.0f;
    if (e < 0.0f)
        e = f;
    else if (work.w1 - work.w0 > 0.4f * work.w0)
        e = std::fabs(work.w0 - f) <= std::fabs(work.w1 - f) ? work.w0 : work.w1;
    // The symbol width counts elements only where both edges and both widths are known.
    if (leftBoundary >= 0.0f && rightBoundary >= 0.0f && e > 0.0f && f > 0.0f) {
        const float span = rightBoundary - leftBoundary;
        const int l = ElementCountFromRatio(composite != 0, span / e + 0.5f);
        const int o = ElementCountFromRatio(composite != 0, span / f + 0.5f);
        // The learnt-width count is the referee. If it says 4, the measured width says 4 and the
        // vote says 6, the distances are 0 and 2, so 4 replaces 6.
        if (std::abs(o - l) < std::abs(o - a)) a = l;
    }
    int best = 0;
    bool won = false;
    for (auto& entry : columnVotes) {
        // Vote keys are data columns, two less than elements. Votes more than two away from the
        // count are cleared and the rest gain one, so an entry in range can win even with no
        // earlier votes. For a count of 4, keys 0 to 4 stay and key 5 is cleared. On a tie the
        // entry met first wins.
        entry.second = std::abs(a - entry.first - 2) > 2 ? 0 : entry.second + 1;
        if (entry.second > best) {
            best = entry.second;
            columns = entry.first + 2;
            dataColumns = entry.first;
            won = true;
        }
    }
    // No vote lay near enough, so the reconciled count stands by itself.
    if (!won) {
        columns = a;
        dataColumns = a - 2;
    }
}

// Picks a start, an end and a direction, then steps by the expected element widths and snaps each
// step to the steepest change in column darkness nearby. On success the boundaries are ascending.
// On failure the list may be partly filled, and Run still looks at its first entry then.
bool MicroPDF417_Deblur::FindElementBoundaries(const VLMatrix& image, const VLPoint_<float> c[4],
                                               const MicroDeblurWork& work, std::vector<int>& boundaries) {
    boundaries.clear();
    const int W = image.Cols(), H = image.Rows();
    if (W < 1 || H < 1) return false;
    const bool knownL = leftBoundary >= 0.0f, knownR = rightBoundary >= 0.0f;
    int e = columns;
    const float cw = codewordWidth;
    const float hw = std::fabs(c[0].x - c[1].x);
    // Corners 1 and 3 lie diagonally opposite, so their midpoint is the symbol's centre.
    const float mx = (c[1].x + c[3].x) / 2.0f, my = (c[1].y + c[3].y) / 2.0f;
    const float hh = std::fabs(c[1].y - c[2].y);
    // With neither side pattern seen, the number of elements is the one reliable end mark, so the
    // scan stops after one boundary more than that number.
    const bool onlyCount = e >= 1 && !work.left && !work.right && indicatorSides < 3;
    const bool anySide = work.left || work.right;
    // Half a codeword is added so that the last boundary still falls inside the scan when the
    // learnt width is slightly small.
    const float reach = (static_cast<float>(e) + 0.5f) * cw;
    float s, t;
    bool rightward = true;
    // Learnt edges take precedence over the corners. A scan that knows just the right edge starts
    // there and runs leftward, so that it begins from a position it can rely on.
    if (knownL && knownR) {
        s = leftBoundary;
        t = rightBoundary;
    } else if (knownL) {
        s = leftBoundary;
        if (anySide) {
            t = mx + hw / 2.0f;
        } else {
            t = leftBoundary + reach;
            if (t >= static_cast<float>(W)) t = static_cast<float>(W - 1);
        }
    } else if (knownR) {
        s = rightBoundary;
        rightward = false;
        if (work.left)
            t = mx - hw / 2.0f;
        else if (work.right)
            t = std::fabs(mx - hw / 2.0f);
        else
            t = std::max(0.0f, rightBoundary - reach);
    } else if (work.left) {
        s = mx - hw / 2.0f;
        t = mx + hw / 2.0f;
    } else if (work.right) {
        s = mx + hw / 2.0f;
        t = std::fabs(mx - hw / 2.0f);
        rightward = false;
    } else {
        // Nothing is anchored, so the scan covers the expected reach from the image's left border;
        // the -1 is raised to 0 before the first step.
        s = -1.0f;
        t = reach - 1.0f;
        if (t >= static_cast<float>(W)) t = static_cast<float>(W - 1);
    }
    // The averaged band extends a tenth of the height beyond the symbol at both ends, limited to
    // the image. A height of 100 centred on 80 gives rows 20 to 140.
    const int u = static_cast<int>(hh / 10.0f);
    const int v = std::max(0, static_cast<int>(my - hh / 2.0f - static_cast<float>(u) + 0.5f));
    const int w = std::min(static_cast<int>(hh / 2.0f + my + static_cast<float>(u) + 0.5f), H - 1);
    if (v >= w) return false;
    float B = (work.w0 + work.w1) / 2.0f;
    // A codeword is 17 modules wide, so below 17 pixels a module is less than a pixel. The learnt
    // width is tried next, and if that is also too small the scan gives up.
    if (B < 17.0f) B = cw;
    if (B < 17.0f) return false;
    // Derives the count from the corner width and stores it in columns, so the caller sees the
    // change too.
    if (e < 1) {
        const float r = hw / B;
        e = r < 2.6f ? 3 : r < 3.6f ? 4 : r < 5.2f ? 6 : 7;
        columns = e;
    }
    if (e == 5 && composite)
        centreElement = 1;
    else if (e == 6)
        centreElement = 2;
    else if (e > 4)
        centreElement = 3;
    // The search window reaches a tenth of a codeword to both sides, and a RAP is 10 of a
    // codeword's 17 modules. A codeword of 34 pixels gives a reach of 3, a window of 7 columns and
    // a RAP step of 20.
    const int O = static_cast<int>(0.2f * B * 0.5f + 0.5f);
    const float P = 10.0f * B / 17.0f;
    std::vector<float> profile(2 * O + 1);
    float p = std::max(0.0f, s);
    bool extended = false;
    for (int i = 0;; ++i) {
        if (NeedExit()) return false;
        std::fill(profile.begin(), profile.end(), 0.0f);
        int k = 0;
        for (int x = std::max(0, static_cast<int>(p - O)); static_cast<float>(x) - p <= O && x < W && k < 2 * O + 1;
             ++x, ++k) {
            int sum = 0;
            for (int y = v; y <= w; ++y) sum += image.Mat().ptr<uint8_t>(y)[x];
            // The mean is inverted so that dark columns score high: a mean of 55 becomes 200.
            // Elements begin with a bar, so a boundary shows as a rise from left to right.
            profile[k] = 255.0f - static_cast<float>(sum) / static_cast<float>(w - v + 1);
        }
        int best = FindSteepestRise(profile.data(), 0, 2 * O);
        // With no rise in the window, its middle is used, which keeps the predicted position and
        // lets the scan go on.
        if (best < 0) best = O;
        const int boundary =
            static_cast<int>(std::min(std::max(p - static_cast<float>(O) + static_cast<float>(best), 0.0f),
                                      static_cast<float>(W - 1)));
        boundaries.push_back(boundary);
        if (static_cast<int>(boundaries.size()) > kMaxElementBoundaries) return false;
        // Keeps the widest gap between neighbouring boundaries; half of it later decides whether
        // the scan stopped too early.
        if (i >= 1) profileLength = std::max(profileLength, std::abs(boundary - boundaries[boundaries.size() - 2]));
        float step = P;
        // RAPs step by the narrow width and codewords by the wide one. Six elements read rightward
        // step RAP, codeword, RAP, codeword, codeword, RAP. The five-element composite layout has
        // no RAP on its left, so its first step is already a codeword.
        if (i >= 1 || (e == 5 && composite)) step = (i == centreElement || i == e - 1) ? P : B;
        if (onlyCount && static_cast<int>(boundaries.size()) == e + 1) {
            if (!rightward) std::sort(boundaries.begin(), boundaries.end());
            return true;
        }
        p = rightward ? static_cast<float>(boundary) + step : static_cast<float>(boundary) - step;
        if (rightward ? p <= t + O : p >= t - O) continue;
        // One element short and the last boundary well before the end: look once more.
        if (!extended && static_cast<int>(boundaries.size()) == e &&
            std::fabs(static_cast<float>(boundaries.back()) - t) > static_cast<float>(profileLength) / 2.0f) {
            // The position has already moved past the end, so going on probes one more boundary
            // there. The flag limits this to a single extra look, or the loop could run on.
            extended = true;
            continue;
        }
        break;
    }
    // A leftward scan found the boundaries in descending order, while the users of the list index
    // it from the left.
    if (!rightward) std::sort(boundaries.begin(), boundaries.end());
    return true;
}

// Turns the boundaries into element count, codeword width and module width. The counts are
// overwritten before the layout is checked, so they have changed even when this returns false for
// five elements.
bool MicroPDF417_Deblur::ApplyElementBoundaries(const std::vector<int>& b, const MicroDeblurWork& work) {
    const int n = static_cast<int>(b.size()) - 1;
    if (n < 3) return false;
    columns = n;
    // Two side elements are taken off when both sides are known to be there, otherwise one.
    dataColumns = ((work.left && work.right) || indicatorSides == 3) ? n - 2 : n - 1;
    int modules = 0;
    switch (n) {
        case 3:
            // Element 1 is the single codeword between the RAPs, and the module count is 10 + 17 +
            // 10 = 37.
            codewordWidth = static_cast<float>(b[2] - b[1]);
            modules = 37;
            break;
        case 4:
            // Two codewords lie between the RAPs. The division is on integers, so 69 pixels give
            // 34. The modules are 10 + 34 + 10 = 54.
            codewordWidth = static_cast<float>((b[3] - b[1]) / 2);
            modules = 54;
            break;
        case 6:
            codewordWidth = static_cast<float>(b[5] - b[1]) / 4.5882354f;
            modules = composite ? 71 : 81;
            break;
        case 7:
            // Two codeword pairs and three RAPs make 34 + 34 + 30 = 98 modules; the codeword width
            // is left as it was.
            modules = 98;
            break;
        default:
            // Five elements (a composite layout) and wider scans have no module count to read by.
            return false;
    }
    // Averaging over the whole symbol spreads the one-pixel error of a boundary: a plain
    // six-element symbol 162 pixels wide gives exactly 2 pixels a module.
    moduleWidth = static_cast<float>(b.back() - b.front()) / static_cast<float>(modules);
    return true;
}

bool MicroPDF417_Deblur::NearestLayout(int elementCount, int rowCount, zxing::pdf417::MicroPdf417Layout* out) const {
    // Maps elements to codeword columns by leaving out the RAPs: 3, 4, 6 and 7 become 1, 2, 3 and
    // 4. Other counts have no entry and return false with *out untouched.
    const int dataColumnCount = elementCount == 3 ? 1 : elementCount == 4 ? 2 : elementCount == 6 ? 3
                                : elementCount == 7 ? 4 : 0;
    if (dataColumnCount == 0) return false;
    const std::vector<zxing::pdf417::MicroPdf417Layout> list =
        zxing::pdf417::MicroPdf417Layouts(dataColumnCount, composite != 0);
    if (list.empty()) return false;
    const zxing::pdf417::MicroPdf417Layout* best = &list.front();
    // The strict comparison keeps the earlier entry when two layouts are equally near.
    for (const zxing::pdf417::MicroPdf417Layout& layout : list)
        if (std::abs(layout.rows - rowCount) < std::abs(best->rows - rowCount)) best = &layout;
    *out = *best;
    return true;
}

int MicroPDF417_Deblur::EcCountFor(int elementCount, int rowCount, int learnt) const {
    zxing::pdf417::MicroPdf417Layout layout;
    if (!NearestLayout(elementCount, rowCount, &layout)) return learnt;
    // The table is followed when the row count matches a layout exactly, or when nothing was
    // learnt. Otherwise the learnt count outranks a layout that is merely near.
    return layout.rows == rowCount || learnt < 0 ? layout.ecCodewords : learnt;
}

// Returns null at the first stage that fails or when a stop is requested. The order matters:
// element boundaries fix the layout, the layout's RAPs can fix the row count, and the row lines
// need both.
VLRef<zxing::DecoderResult> MicroPDF417_Deblur::Run(const VLMatrix& grey, QTX_CodeArea& area, int scale,
                                                    PDF417DecodeSlots& slots) {
    VLRef<zxing::DecoderResult> none;
    if (grey.IsEmpty() || scale < 1) return none;
    const int W = grey.Cols(), H = grey.Rows();
    MicroDeblurWork work;
    work.left = area.startPatternFound ? 1 : 0;
    work.right = area.stopPatternFound ? 1 : 0;
    // The side widths are in area units: the codeword width is kept in image pixels.
    if (codewordWidth < 0.0f)
        codewordWidth = (area.startCodewordWidth + area.stopCodewordWidth) / 2.0f * static_cast<float>(scale);
    // Nothing learnt and no side pattern: only the RAP columns can tell the layout.
    const bool rapsAlone = !work.left && !work.right && codewordWidth < 0.0f;
    // With no side pattern to confirm it, a codeword wider than half the longer image side is
    // taken as a misreading, since even the narrowest symbol holds a codeword and two RAPs.
    if (!work.left && !work.right && !rapsAlone && codewordWidth > static_cast<float>(std::max(W, H)) / 2.0f)
        return none;
    StandardPointList hints[2];
    VLMatrix upright;
    VLPoint_<float> corners[4];
    int s = scale;
    if (!PrepareWorkImage(grey, area, scale, true, upright, corners, hints, &work.w0, &work.w1, &s)) return none;
    if (NeedExit()) return none;
    if (rapsAlone) return ReadByRapsAlone(upright, corners, work, slots);
    if (!work.left && !work.right) {
        // One hint list may stand for both sides. The corner width is then zero, which is
        // tolerable because, without side patterns, the scan's ends come from the learnt edges or
        // the element count.
        if (hints[0].empty() && hints[1].empty()) return none;
        const StandardPointList& U = hints[0].empty() ? hints[1] : hints[0];
        const StandardPointList& V = hints[1].empty() ? hints[0] : hints[1];
        if (U.size() < 2 || V.size() < 2) return none;
        corners[0] = U[0];
        corners[1] = V[0];
        corners[2] = V[1];
        corners[3] = U[1];
    }
    // Saved before refinement, so that a changed count can later trigger a second look at the
    // candidates' own codewords.
    const int learnt = columns;
    RefineElementCount(work);
    // The corners are limited to valid pixel positions before the steps below use them to address
    // the image.
    for (VLPoint_<float>& c : corners) {
        c.x = std::min(std::max(c.x, 0.0f), static_cast<float>(upright.Cols() - 1));
        c.y = std::min(std::max(c.y, 0.0f), static_cast<float>(upright.Rows() - 1));
    }
    std::vector<int> boundaries;
    // Four boundaries enclose three elements, the smallest layout.
    const bool found = FindElementBoundaries(upright, corners, work, boundaries) && boundaries.size() >= 4;
    bool applied = found && ApplyElementBoundaries(boundaries, work);
    MicroRapFit fit;
    if (applied) FitLayoutByRaps(upright, corners, boundaries, moduleWidth, &fit);
    if (!boundaries.empty() && fit.fit < kRapLayoutFit && !composite) {
        // The boundaries were stepped by a codeword width the attempts may have misjudged (the
        // first, the symbol's left edge, does not depend on it): the plain layout whose even
        // split of the symbol lets its RAPs fit is taken instead.
        std::vector<int> split;
        MicroRapFit splitFit;
        if (SplitByRapFit(upright, corners, boundaries.front(), std::max(corners[1].x, corners[2].x), split,
                          &splitFit) &&
            splitFit.fit >= kRapLayoutFit) {
            // The split replaces the earlier boundaries just when its RAPs fit well enough;
            // otherwise those boundaries and their outcome stay. The centre RAP index and the
            // widths must be set again because they belong to the old element count.
            boundaries = split;
            const int n = static_cast<int>(split.size()) - 1;
            centreElement = n == 6 ? 2 : n == 7 ? 3 : -1;
            applied = ApplyElementBoundaries(boundaries, work);
            fit = splitFit;
        }
    }
    if (NeedExit() || !applied) return none;
    // Every row's RAPs fit their drawings: the row count is the layout's, whatever the attempts
    // counted.
    if (fit.fit >= kRapLayoutFit) {
        if (fit.rows != rows) {
            // The attempts' votes are dropped in favour of the single fitted count, so they cannot
            // outvote it later.
            rowVotes.clear();
            rowVotes[fit.rows] = 1;
            rows = fit.rows;
        }
        if (fit.blur >= kMatchedCellBlur) matchedBlur = fit.blur;
    }
    if (rows < 1) return FindRowsAndDecode(upright, corners, s, scale, boundaries, work, slots);

    // ChooseRowCount can change rows, so the old value is kept for the comparison below.
    const int before = rows;
    std::vector<float> heights;
    float score = 0.0f;
    if (!ChooseRowCount(upright, corners, boundaries, heights, &score)) return none;
    rowsInUse = rows;
    firstRow = 0;
    lastRow = rows - 1;
    // A corrected row or column count may be what the attempts lacked, so their codewords are
    // tried on the new grid before the cells are read from the image.
    if (columns != learnt || rows != before) {
        VLRef<zxing::DecoderResult> voted = DecodeWithCandidateGrid(slots, rows, columns, ecLevel);
        if (voted) {
            voted->pdf417Rows = rows;
            voted->pdf417Columns = columns;
            return voted;
        }
        if (NeedExit()) return none;
    }
    PDF417RowGrid grid;
    if (!TrackRowLines(upright, corners, boundaries, score, heights, grid)) return none;
    return ReadCellsAndDecode(upright, boundaries, grid, work, slots);
}

// Reads a plain symbol with neither side pattern nor learnt width, taking its extent from the
// image and its layout from the RAP fit. A composite symbol or a fit below the threshold returns
// null.
VLRef<zxing::DecoderResult> MicroPDF417_Deblur::ReadByRapsAlone(VLMatrix& upright, const VLPoint_<float> c[4],
                                                                const MicroDeblurWork& work,
                                                                PDF417DecodeSlots& slots) {
    VLRef<zxing::DecoderResult> none;
    int left = 0, right = 0;
    std::vector<int> boundaries;
    MicroRapFit fit;
    if (composite || !SymbolExtent(upright, c, &left, &right) ||
        !SplitByRapFit(upright, c, left, static_cast<float>(right), boundaries, &fit) || fit.fit < kRapLayoutFit ||
        NeedExit())
        return none;
    const int n = static_cast<int>(boundaries.size()) - 1;
    centreElement = n == 6 ? 2 : n == 7 ? 3 : -1;
    // Must be set before ApplyElementBoundaries: no side pattern was found here, so without it one
    // element too many would count as data.
    indicatorSides = 3;
    if (!ApplyElementBoundaries(boundaries, work)) return none;
    rowVotes.clear();
    rowVotes[fit.rows] = 1;
    rows = fit.rows;
    ecLevel = -1;
    if (fit.blur >= kMatchedCellBlur) matchedBlur = fit.blur;
    std::vector<float> heights;
    float score = 0.0f;
    if (!ChooseRowCount(upright, c, boundaries, heights, &score)) return none;
    rowsInUse = rows;
    firstRow = 0;
    lastRow = rows - 1;
    PDF417RowGrid grid;
    if (!TrackRowLines(upright, c, boundaries, score, heights, grid)) return none;
    return ReadCellsAndDecode(upright, boundaries, grid, work, slots);
}

// Runs the same extent and split test as ReadByRapsAlone but stops before applying the boundaries
// or reading cells, so it answers whether such a read is worth trying.
bool MicroPDF417_Deblur::ShowsRapColumns(const VLMatrix& grey, const QTX_CodeArea& area, int scale) {
    if (grey.IsEmpty() || scale < 1 || composite) return false;
    StandardPointList hints[2];
    VLMatrix upright;
    VLPoint_<float> corners[4];
    float w0 = -1.0f, w1 = -1.0f;
    int s = scale;
    if (!PrepareWorkImage(grey, area, scale, true, upright, corners, hints, &w0, &w1, &s) || NeedExit()) return false;
    int left = 0, right = 0;
    std::vector<int> boundaries;
    MicroRapFit fit;
    return SymbolExtent(upright, corners, &left, &right) &&
           SplitByRapFit(upright, corners, left, static_cast<float>(right), boundaries, &fit) &&
           fit.fit >= kRapLayoutFit;
}

// The untyped pointers must point to exactly the types they are cast to, as nothing checks them.
// The return value is the composite flag, not success; success is a non-null *out.
bool DeblurDecodeMicroPDF417Entry(VLRef<zxing::DecoderResult>* out, void* settings, void* cancel, void* stop,
                                  void* candidates, VLMatrix* image, void* area, int scale,
                                  const VLRef<VLObjectBase>& info, const VLRef<VLObjectBase>& rapFitMemo,
                                  void* codewords) {
    if (!out) return false;
    out->Reset();
    VLRef<MicroPDF417_Deblur> deblur(new MicroPDF417_Deblur(static_cast<CImageParameters*>(settings),
                                                            static_cast<zxing::pdf417::PDF417CancelRecord*>(cancel),
                                                            static_cast<VLContourImgBase*>(stop)));
    const PDF417DeblurCandidateList* list = static_cast<const PDF417DeblurCandidateList*>(candidates);
    deblur->SetRapFitMemo(dynamic_cast<MicroRapFitMemo*>(rapFitMemo.Get()));
    deblur->SetCandidateList(list);
    deblur->CollectCandidateStatistics(list);
    // Without an image or area no run takes place, yet the flag returned still reflects the
    // candidates' vote.
    if (image && area) {
        PDF417DecodeSlots slots;
        *out = deblur->Run(*image, *static_cast<QTX_CodeArea*>(area), scale, slots);
        if (*out) {
            if (auto* target = dynamic_cast<zxing::PDF417DecodeInfo*>(info.Get())) {
                // The candidate tables and codewords are handed over just for a successful read,
                // so a failed one leaves the caller's data as it was.
                target->candidateRows = slots.info->candidateRows;
                target->candidateTable = slots.info->candidateTable;
            }
            if (codewords) *static_cast<zxing::pdf417::CodewordList*>(codewords) = slots.codewords;
        }
    }
    return deblur->composite != 0;
}

}  // namespace qtx
}  // namespace velorin
