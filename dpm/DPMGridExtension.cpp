// Extends the grid lines of each axis one pitch at a time to the bounds of the rectified area (the
// profile search often misses the outer columns by the quiet zone and the finder edge), then drops
// an end line that looks like background when an axis ends odd.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

// Beyond any symbol: a guard for the walks that step along an axis.
constexpr int kMaxAddedLines = 100;

// Border positions of a line: first start, first end, second start, second end.
void Positions(const DPMGridLine& line, int axis, int out[4]) {
    out[0] = AxisCoord(line.firstBorder.start, axis);
    out[1] = AxisCoord(line.firstBorder.end, axis);
    out[2] = AxisCoord(line.secondBorder.start, axis);
    out[3] = AxisCoord(line.secondBorder.end, axis);
}

// Start and end positions are set separately, so a line can be tilted; from and to give its extent
// along the other axis.
DPMGridLine LineAt(const int pos[4], int axis, int from, int to) {
    DPMGridLine line;
    line.firstBorder = AxisBorder(axis, pos[0], from, to);
    SetBorderPosition(line.firstBorder, axis, pos[0], pos[1]);
    line.secondBorder = AxisBorder(axis, pos[2], from, to);
    SetBorderPosition(line.secondBorder, axis, pos[2], pos[3]);
    return line;
}

// A steep border belongs to axis 0, whose positions are x values; otherwise the positions are y
// values on axis 1.
bool SteepBorder(const VL_LineSegmentEnhanced& b) { return std::abs(b.end.x - b.start.x) < std::abs(b.end.y - b.start.y); }

// Working state for one axis: lo and hi bound the positions along it, from and to the extent
// across it. The lines are changed in place, stay sorted by the start of their first border, and
// must not be empty when a walk begins.
struct AxisExtension {
    DPMDataMatrixDecoder& decoder;
    std::vector<DPMGridLine>& lines;
    int axis, lo, hi, from, to, pitch;
    // Set when the axis had no lines and was seeded with one. Coverage then stays 0, so the steps
    // come from the measured spacing once there are two lines, and new lines are snapped.
    bool created = false;
    float coverage = 0.0f;
    // Running mean of the centre spacing of the lines added to an axis made from nothing.
    double sumStart = 0.0, sumEnd = 0.0;
    int added = 0;
    DPMGridLine previous = DPMGridLine();

    // Steps for the start and the end of the borders, taken from the unit's pitches. Where the
    // found lines cover 59% or less, their own spacing near the walking end replaces them, if
    // there are at least two lines.
    void StepPair(int direction, float& t, float& u) const {
        t = static_cast<float>(decoder.unit->sidePitch[2 * axis]);
        u = static_cast<float>(decoder.unit->sidePitch[2 * axis + 1]);
        if (coverage <= 0.59f) PitchFromBorderSpacing(lines, direction, t, u);
    }

    void Snap(DPMGridLine& line, float t, float u) {
        const VLMatrix& gray = *decoder.unit->grayImage;
        SnapGridLineBordersWithPitch(gray, line, t, u);
        const int radius = static_cast<int>(std::max(2.0f, 0.1f * static_cast<float>(pitch)));
        // The second snap works on the start position and rebuilds the border from that single
        // value, so start and end share it afterwards. The radius is 10% of the pitch but at least
        // 2: pitch 12 gives 2, pitch 35 gives 3.
        for (VL_LineSegmentEnhanced* b : {&line.firstBorder, &line.secondBorder}) {
            int p = AxisCoord(b->start, axis);
            SnapLinePosition(decoder, p, from, to, axis, radius, 0.2f, true);
            *b = AxisBorder(axis, p, from, to);
        }
    }

    void Add(const DPMGridLine& line) {
        // On a seeded axis the unit's pitches follow the running mean of the centre spacing.
        // Borders 10 and 22 followed by 23 and 35 have centres 16 and 29, so the pitch becomes 13
        // and the next step starts from it.
        if (created) {
            int a[4], b[4];
            Positions(line, axis, a);
            Positions(previous, axis, b);
            sumStart += std::fabs((a[0] + a[2]) / 2.0 - (b[0] + b[2]) / 2.0);
            sumEnd += std::fabs((a[1] + a[3]) / 2.0 - (b[1] + b[3]) / 2.0);
            ++added;
            decoder.unit->sidePitch[2 * axis] = RoundHalfAway(sumStart / added);
            decoder.unit->sidePitch[2 * axis + 1] = RoundHalfAway(sumEnd / added);
        }
        previous = line;
        const int at = AxisCoord(line.firstBorder.start, axis);
        // Inserting in order keeps front() and back() the outermost lines. It can also move the
        // elements, so a reference to a line must not be used after this call.
        auto it = std::upper_bound(lines.begin(), lines.end(), at, [&](int v, const DPMGridLine& l) {
            return v < AxisCoord(l.firstBorder.start, axis);
        });
        lines.insert(it, line);
    }

    // The walks remember their reference line by position because indices and references change
    // with insertions; this finds it again.
    size_t IndexOf(int firstStart) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (AxisCoord(lines[i].firstBorder.start, axis) == firstStart) return i;
        return 0;
    }

    // How far a new line may reach past the bound: g, or 1.3 times g, cut to an integer, when the
    // end line is wider than two dots. A g of 6 grows to 7.
    float Margin(const DPMGridLine& end, int g) const {
        const float width = static_cast<float>(AxisCoord(end.secondBorder.start, axis) -
                                               AxisCoord(end.firstBorder.start, axis));
        const float dot = decoder.unit->dotSize;
        return dot > 0.0f && width / dot > 2.0f ? static_cast<float>(static_cast<int>(1.3f * g)) : static_cast<float>(g);
    }

    // Adds lines below the reference until one would pass the lower bound by more than the margin.
    // The rounding error is carried along: from 100 with step 12.4 the positions are 88 and then
    // 75, not 76, as long as snapping does not move the line.
    void Backward(int g) {
        float remainder[4] = {0, 0, 0, 0};
        int reference = AxisCoord(lines.front().firstBorder.start, axis);
        for (int n = 0; n < kMaxAddedLines; ++n) {
            float t = 0, u = 0;
            StepPair(-1, t, u);
            // A step below one pixel would make no progress.
            if (t < 1.0f || u < 1.0f) return;
            const DPMGridLine& ref = lines[IndexOf(reference)];
            int pos[4];
            Positions(ref, axis, pos);
            for (int i = 0; i < 4; ++i) {
                const float v = static_cast<float>(pos[i]) - (i % 2 == 0 ? t : u) + remainder[i];
                pos[i] = RoundHalfAway(v);
                remainder[i] = v - static_cast<float>(pos[i]);
            }
            const float limit = static_cast<float>(lo) - Margin(lines.front(), g);
            // The unclamped positions are tested first; a line that passes but reaches beyond the
            // valid rectangle is then pulled back to its edge.
            if (std::any_of(pos, pos + 4, [&](int p) { return static_cast<float>(p) < limit; })) return;
            const int floor = decoder.validRect[axis == 0 ? 0 : 2];
            for (int& p : pos) p = std::max(p, floor);
            DPMGridLine line = LineAt(pos, axis, from, to);
            // Above 80% coverage the pitch is trusted and the line stays where the step put it.
            if (created || coverage <= 0.8f) Snap(line, t, u);
            Add(line);
            // Read after snapping, so the next step starts from where the line settled.
            reference = AxisCoord(line.firstBorder.start, axis);
        }
    }

    // The counterpart of Backward towards the upper bound. It also copes with steps that land on a
    // line already present, and here the start of the second border ends the walk.
    void Forward(int g) {
        float remainder[4] = {0, 0, 0, 0};
        int reference = AxisCoord(lines.back().firstBorder.start, axis);
        // Steps onto existing lines add nothing; they are bounded as well.
        for (int n = 0, steps = 0; n < kMaxAddedLines && steps < 4 * kMaxAddedLines; ++steps) {
            float t = 0, u = 0;
            StepPair(1, t, u);
            if (t < 1.0f || u < 1.0f) return;
            const DPMGridLine& ref = lines[IndexOf(reference)];
            int pos[4];
            Positions(ref, axis, pos);
            for (int i = 0; i < 4; ++i) {
                const float v = static_cast<float>(pos[i]) + (i % 2 == 0 ? t : u) + remainder[i];
                pos[i] = RoundHalfAway(v);
                remainder[i] = v - static_cast<float>(pos[i]);
            }
            const float limit = static_cast<float>(hi) + Margin(lines.back(), g);
            if (static_cast<float>(pos[2]) > limit) return;
            if (static_cast<float>(pos[3]) <= limit) {
                bool onExisting = false;
                for (const DPMGridLine& l : lines) {
                    // Within half a step of a known line, at its start or its end, the walk moves
                    // its reference there and adds nothing. That raises steps but not n, hence the
                    // two limits in the loop.
                    if (std::fabs(static_cast<float>(AxisCoord(l.firstBorder.start, axis) - pos[0])) <= 0.5f * t ||
                        std::fabs(static_cast<float>(AxisCoord(l.firstBorder.end, axis) - pos[1])) <= 0.5f * u) {
                        reference = AxisCoord(l.firstBorder.start, axis);
                        onExisting = true;
                        break;
                    }
                }
                if (onExisting) continue;
            }
            const int ceiling = decoder.validRect[axis == 0 ? 1 : 3];
            for (int& p : pos) p = std::min(p, ceiling);
            DPMGridLine line = LineAt(pos, axis, from, to);
            // True when another step would pass the limit. With limit 206, step 12 and a second
            // border at 198, the next one would be at 210. On an axis covered above 85% this
            // outermost line keeps its computed position.
            const bool lastFitting = static_cast<float>(pos[2]) + t > limit;
            if (!(lastFitting && coverage > 0.85f)) Snap(line, t, u);
            Add(line);
            ++n;
            reference = AxisCoord(line.firstBorder.start, axis);
        }
    }
};

// Grey mean and deviation along the middle of a grid line, pixels inside the image only.
void MidlineStats(const VLMatrix& gray, const DPMGridLine& line, float& mean, float& deviation) {
    const VL_LineSegmentEnhanced& f = line.firstBorder;
    const VL_LineSegmentEnhanced& s = line.secondBorder;
    const VL_LineSegmentEnhanced mid(VLPoint_<int>((f.start.x + s.start.x) / 2, (f.start.y + s.start.y) / 2),
                                     VLPoint_<int>((f.end.x + s.end.x) / 2, (f.end.y + s.end.y) / 2));
    std::vector<double> grey;
    GreyAlongLine(gray, mid, grey);
    std::vector<uint8_t> bytes(grey.begin(), grey.end());
    mean = deviation = 0.0f;
    ComputeByteMeanAndDeviation(bytes, mean, deviation);
}

// Compares the grey mean and deviation along the middle of an end line with those of up to four
// neighbours; brighter and flatter counts as background. There must be at least one neighbour,
// which the caller ensures by asking for four lines.
bool MidlineSpurious(const VLMatrix& gray, const std::vector<DPMGridLine>& lines, bool last) {
    const int n = static_cast<int>(lines.size());
    const int others = std::min(4, n - 1);
    const int end = last ? n - 1 : 0, step = last ? -1 : 1;
    float t = 0, h = 0;
    MidlineStats(gray, lines[static_cast<size_t>(end)], t, h);
    std::vector<float> means, devs;
    for (int k = 1; k <= others; ++k) {
        float m = 0, d = 0;
        MidlineStats(gray, lines[static_cast<size_t>(end + step * k)], m, d);
        means.push_back(m);
        devs.push_back(d);
    }
    float c = 0, cd = 0, o = 0, w = 0;
    ComputeMeanAndDeviation(means, c, cd);
    ComputeMeanAndDeviation(devs, o, w);
    // Flat neighbours would divide by zero: a textured end line then gets a huge ratio, a flat one
    // counts as equal.
    const float u = o > 0.0f ? h / o : (h > 0.0f ? 1e30f : 1.0f);
    // With a deviation of 8 against 20 the ratio is 0.4, so the line falls if it is brighter than
    // its neighbours; below 0.3 it falls at whatever brightness.
    if (u < 0.5f) return t > c || u < 0.3f;
    // A less flat line has to be more than 30 levels brighter, or slightly flatter and brighter
    // while the neighbours' deviations hardly vary.
    return t - c > 30.0f || (u < 0.8f && w < 1.0f && t > c);
}

// Figures of one cross profile; contrast is the mean of its highest 20% less the mean of its
// lowest 20%.
struct ProfileStats {
    float mean = 0, deviation = 0, minimum = 0, contrast = 0;
};

// Mean grey across a grid line, one value per position between its borders over [p0, p1] of the
// other coordinate; false with fewer than 3 values.
bool CrossProfile(const VLMatrix& gray, const DPMGridLine& line, int axis, int p0, int p1, ProfileStats& out) {
    // Positions along the axis are clamped to the image here, but p0 and p1 are used as given, so
    // the caller has to clamp them.
    const int limit = (axis == 0 ? gray.Cols() : gray.Rows()) - 1;
    const int a = std::max(0, std::min(limit, AxisCoord(line.firstBorder.start, axis)));
    const int b = std::max(0, std::min(limit, AxisCoord(line.secondBorder.start, axis)));
    std::vector<double> profile;
    for (int p = a; p <= b; ++p) {
        double sum = 0.0;
        int count = 0;
        for (int q = p0; q <= p1; ++q) {
            sum += axis == 0 ? gray.Mat().at<uint8_t>(q, p) : gray.Mat().at<uint8_t>(p, q);
            ++count;
        }
        profile.push_back(count ? sum / count : 0.0);
    }
    if (profile.size() < 3) return false;
    ComputeMeanAndDeviation(profile, out.mean, out.deviation);
    out.minimum = static_cast<float>(*std::min_element(profile.begin(), profile.end()));
    float low = 0, high = 0;
    MeanOfExtremes(profile, 0.2f, low, high);
    out.contrast = high - low;
    return true;
}

}  // namespace

// Averages the distances between like borders of neighbouring lines, starting at the end the walk
// extends: the front for a negative direction, otherwise the back. Six distances are enough; 12,
// 13, 12, 14, 12, 15 give 13. With fewer than two lines the outputs keep the caller's values.
void PitchFromBorderSpacing(const std::vector<DPMGridLine>& lines, int direction, float& startSpacing,
                            float& endSpacing) {
    const int n = static_cast<int>(lines.size());
    if (n < 2) return;
    const int axis = SteepBorder(lines[0].firstBorder) ? 0 : 1;
    double sumS = 0.0, sumE = 0.0;
    int counted = 0;
    for (int p = 0; p < n - 1; ++p) {
        const int j = direction < 0 ? p : n - 2 - p;
        const DPMGridLine& a = lines[static_cast<size_t>(j)];
        const DPMGridLine& b = lines[static_cast<size_t>(j + 1)];
        for (int k = 0; k < 2; ++k) {
            const VL_LineSegmentEnhanced& ba = k == 0 ? a.firstBorder : a.secondBorder;
            const VL_LineSegmentEnhanced& bb = k == 0 ? b.firstBorder : b.secondBorder;
            const float ds = static_cast<float>(AxisCoord(bb.start, axis) - AxisCoord(ba.start, axis));
            const float de = static_cast<float>(AxisCoord(bb.end, axis) - AxisCoord(ba.end, axis));
            // From the second pair on, a distance above 1.8 times the mean or more than 20 away
            // from it is left out. A missing line shows as 24 against a mean of 12 and would
            // distort the pitch. The break leaves the current pair, and the walk goes on with the
            // next.
            if (p > 0 && counted > 0) {
                const float ms = static_cast<float>(sumS / counted), me = static_cast<float>(sumE / counted);
                if (ds > 1.8f * ms || de > 1.8f * me || std::fabs(ds - ms) > 20.0f || std::fabs(de - me) > 20.0f)
                    break;
            }
            sumS += ds;
            sumE += de;
            if (++counted > 5) {
                startSpacing = static_cast<float>(sumS / counted);
                endSpacing = static_cast<float>(sumE / counted);
                return;
            }
        }
    }
    // With fewer than six distances the mean of those collected has to do.
    if (counted > 0) {
        startSpacing = static_cast<float>(sumS / counted);
        endSpacing = static_cast<float>(sumE / counted);
    }
}

// Shifts the start and end of both borders separately, trying inward first and outward when that
// finds no shift. A last pass narrows a line that is still clearly wider than the pitch.
void SnapGridLineBordersWithPitch(const VLMatrix& gray, DPMGridLine& line, float startPitch, float endPitch) {
    float c = 0, range = 0, s = 0, e = 0;
    BestInteriorLineStats(gray, line, c, range, s, e);
    const int axis = SteepBorder(line.firstBorder) ? 0 : 1;
    const float pitch[2] = {startPitch, endPitch};
    auto widthAt = [&](int i) {
        return i == 0 ? AxisCoord(line.secondBorder.start, axis) - AxisCoord(line.firstBorder.start, axis)
                      : AxisCoord(line.secondBorder.end, axis) - AxisCoord(line.firstBorder.end, axis);
    };
    // Measured before a border moves, so both borders get their inward limits from the same width.
    const int w[2] = {widthAt(0), widthAt(1)};
    for (int b = 0; b < 2; ++b) {
        VL_LineSegmentEnhanced& border = b == 0 ? line.firstBorder : line.secondBorder;
        // Inward for the first border is outward for the second, so the direction codes swap
        // between them.
        const int in = axis == 0 ? (b == 0 ? 7 : 6) : (b == 0 ? 5 : 4);
        const int out = axis == 0 ? (b == 0 ? 6 : 7) : (b == 0 ? 4 : 5);
        for (int i = 0; i < 2; ++i) {
            // The inward limit keeps narrow lines from collapsing: width 5 may not shrink, width 6
            // loses at most 1 at either border and width 7 at most 2, leaving 4 and 3.
            const int inSteps = w[i] <= 5 ? 0 : w[i] == 6 ? 1 : 2;
            const int outSteps = pitch[i] <= 6.0f ? 1 : 2;
            int shift = SearchQuietShiftInward(gray, border, inSteps, in, 0.5f * c, 0.5f * s, 0.55f * e);
            if (shift == 0) SearchQuietShiftOutward(gray, border, outSteps, out, 0.55f * c, 0.55f * s, 0.55f * e, shift);
            // Inward means a larger position for the first border and a smaller one for the
            // second, hence the sign.
            const int move = b == 0 ? shift : -shift;
            int pos[2] = {AxisCoord(border.start, axis), AxisCoord(border.end, axis)};
            pos[i] += move;
            SetBorderPosition(border, axis, pos[0], pos[1]);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const float wi = static_cast<float>(std::abs(widthAt(i)));
        const float lo = std::min(wi, pitch[i]), hi = std::max(wi, pitch[i]);
        // Width 18 against pitch 14 is 4 too wide at a ratio of 1.29, so both borders come in by
        // one pixel; 24 against 20 has a ratio of 1.2 and stays.
        if (static_cast<int>(wi - pitch[i]) < 3 || !(lo <= 0.0f || hi / lo > 1.25f)) continue;
        for (int b = 0; b < 2; ++b) {
            VL_LineSegmentEnhanced& border = b == 0 ? line.firstBorder : line.secondBorder;
            int pos[2] = {AxisCoord(border.start, axis), AxisCoord(border.end, axis)};
            pos[i] += b == 0 ? 1 : -1;
            SetBorderPosition(border, axis, pos[0], pos[1]);
        }
    }
}

// Handles an axis at a time: take or seed its lines, walk down, walk up, then merge overlaps. The
// check for spurious end lines has to wait until both axes are done, since it looks at the line
// counts of both.
void ExtendGridToBounds(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area) {
    if (!decoder.unit || !decoder.unit->grayImage || decoder.unit->grayImage->Mat().empty() ||
        area.cornerBounds.size() < 4)
        return;
    const std::vector<int>& box = area.cornerBounds;
    for (int a = 0; a < 2; ++a) {
        // Aggregate initialisation: the values must follow the declaration order of the members.
        // Bounds 0 and 1 run along x and 2 and 3 along y, so the axes swap the pairs used for
        // position and extent.
        AxisExtension ext{decoder, decoder.gridLines[static_cast<size_t>(a)], a,
                          a == 0 ? box[0] : box[2], a == 0 ? box[1] : box[3],
                          a == 0 ? box[2] : box[0], a == 0 ? box[3] : box[1],
                          decoder.unit->sidePitch[2 * a]};
        const int pitch = ext.pitch;
        if (ext.lines.empty()) {
            // An axis without lines starts from one line at the lower bound.
            const int radius = static_cast<int>(std::max(2.0f, 0.2f * static_cast<float>(pitch)));
            int p1 = ext.lo, p2 = ext.lo + pitch;
            SnapLinePosition(decoder, p1, ext.from, ext.to, a, radius, 0.2f, true);
            SnapLinePosition(decoder, p2, ext.from, ext.to, a, radius, 0.2f, true);
            DPMGridLine line;
            line.firstBorder = AxisBorder(a, p1, ext.from, ext.to);
            line.secondBorder = AxisBorder(a, p2, ext.from, ext.to);
            ext.lines.push_back(line);
            // Add measures the first spacing from this line.
            ext.previous = line;
            ext.created = true;
        } else if (ext.hi > ext.lo) {
            // Share covered by the lines found earlier. It is not updated during the walks, so the
            // choice of step and snapping rests on the search result and not on added lines.
            ext.coverage = static_cast<float>(AxisCoord(ext.lines.back().secondBorder.start, a) -
                                              AxisCoord(ext.lines.front().firstBorder.start, a)) /
                           static_cast<float>(ext.hi - ext.lo);
        }
        // Slack at the bounds, about 40% of the pitch plus one: pitch 12 gives 6, pitch 6 gives
        // the minimum of 3, and a pitch below 6 gives 1.
        const int g = pitch < 6 ? 1 : std::max(3, RoundHalfAway(0.4f * static_cast<float>(pitch)) + 1);
        ext.Backward(g);
        // After the downward walk, previous is the lowest line. Without this reset the first
        // upward spacing would span the whole run and spoil the mean pitch.
        if (ext.created) ext.previous = ext.lines.back();
        ext.Forward(g);
        MergeOverlappingBorders(ext.lines, a);
    }
    DropSpuriousEndLine(decoder);
}

// A DataMatrix symbol has an even number of rows and columns, so an odd count on an axis hints at
// an extra line. The midline test runs first, and the cross profile test follows if a count is
// still odd. Either test looks at both axes, not just the odd one.
void DropSpuriousEndLine(DPMDataMatrixDecoder& decoder) {
    if (!decoder.unit || !decoder.unit->grayImage || decoder.unit->grayImage->Mat().empty()) return;
    std::vector<std::vector<DPMGridLine>>& grid = decoder.gridLines;
    auto odd = [&]() { return grid[0].size() % 2 == 1 || grid[1].size() % 2 == 1; };
    if (!odd()) return;
    const VLMatrix& gray = *decoder.unit->grayImage;
    for (std::vector<DPMGridLine>& lines : grid) {
        if (lines.size() < 4) continue;
        // Both ends are judged before a line is removed, as a removal would change the neighbours
        // the other end is compared with.
        const bool lastBad = MidlineSpurious(gray, lines, true);
        const bool firstBad = MidlineSpurious(gray, lines, false);
        if (lastBad) lines.pop_back();
        if (firstBad) lines.erase(lines.begin());
    }
    if (!odd()) return;
    for (int a = 0; a < 2; ++a) {
        std::vector<DPMGridLine>& lines = grid[static_cast<size_t>(a)];
        const std::vector<DPMGridLine>& other = grid[static_cast<size_t>(1 - a)];
        if (lines.size() < 4 || other.empty()) continue;
        const int b = 1 - a;
        // The profile runs over the stretch covered by the other axis's lines, clamped to the
        // image because CrossProfile reads these rows or columns unchecked.
        const int limit = (b == 0 ? gray.Cols() : gray.Rows()) - 1;
        const int p0 = std::max(0, std::min(limit, AxisCoord(other.front().firstBorder.start, b)));
        const int p1 = std::max(0, std::min(limit, AxisCoord(other.back().secondBorder.start, b)));
        bool spurious[2] = {false, false};
        for (int e = 0; e < 2; ++e) {
            // Entry 0 is the last line and entry 1 the first, each compared with its inner
            // neighbour. If either profile is too short, that end stays.
            const size_t end = e == 0 ? lines.size() - 1 : 0, inner = e == 0 ? end - 1 : 1;
            ProfileStats se, sn;
            if (!CrossProfile(gray, lines[end], a, p0, p1, se) || !CrossProfile(gray, lines[inner], a, p0, p1, sn))
                continue;
            const float ev = se.contrast, fv = sn.contrast;
            // Weak contrast alone does not condemn the line here: 30 against 60 passes both
            // contrast tests, but the line must also be brighter and flatter with a different
            // minimum, or more than 50 levels brighter.
            if (ev < 40.0f && ev < 0.8f * fv &&
                ((se.mean > sn.mean && se.deviation < 0.6f * sn.deviation && std::fabs(se.minimum - sn.minimum) > 10.0f) ||
                 se.mean - sn.mean > 50.0f))
                spurious[e] = true;
            // Below 40% of the neighbour's contrast no brightness test is needed: 20 against 60 is
            // enough.
            if (ev < 0.4f * fv) spurious[e] = true;
        }
        if (spurious[0]) lines.pop_back();
        if (spurious[1]) lines.erase(lines.begin());
    }
}

}  // namespace qtx
}  // namespace velorin
