/*
 * Samples an 8-bit image along a line and turns the samples into runs of black (pixel value 0) and
 * white (anything else), or into averaged grey values. InitProbePoints comes first: it fills the
 * probe points, the sideways neighbour offsets, the sample offset and the flag for a line lying
 * inside the image, and the run builders and the grey sampler read those shared fields. Build then
 * picks a walk by run mode: plain, bridged by neighbours, bridged with gaps noted, or voted. The
 * border extensions, normalisation and black ratio work on finished runs, so they belong after
 * Build.
 */
#include "geometry/ProbeLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/PointBounds.h"

namespace velorin {

// Gate for the raw pixel reads below, which take one byte per pixel. The null test must stay
// first, because the other two tests call through the pointer.
bool UsableImage(const VLMatrix* m) { return m && !m->IsEmpty() && m->Type() == CV_8UC1; }

namespace {

// Steps from p (p included) along inc = +1 or -1 to the first pixel that is 0
// (wantBlack) or not 0, at most limit steps; limit when there is none. Eight
// pixels are tested at a time: runs are a few pixels long, rows hundreds.
size_t StepsToColour(const uint8_t* p, int inc, size_t limit, bool wantBlack) {
    size_t k = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    // An eight-byte load must fit wholly within limit, so up to seven pixels are left for the byte
    // loop below.
    for (; k + 8 <= limit; k += 8) {
        uint64_t w;
        // Going backward the load starts seven bytes lower, so it covers p - k - 7 to p - k and
        // the nearest pixel is the highest byte. memcpy allows any alignment.
        std::memcpy(&w, inc > 0 ? p + k : p - k - 7, 8);
        // 0x80 in each byte that is not 0, exactly (no carry between bytes).
        uint64_t hit = ((w & kLow7) + kLow7) | w;
        // Worked on single bytes: 0x00 + 0x7F = 0x7F leaves the top bit clear, 0x01 + 0x7F = 0x80
        // sets it, and 0x80 gets it from the final OR. Looking for black inverts the result, and
        // the mask then leaves one flag bit per byte.
        hit = (wantBlack ? ~hit : hit) & ~kLow7;
        if (hit == 0) continue;
        // Memory order is byte order: forward the lowest byte comes first, backward the highest.
        return k + static_cast<size_t>(inc > 0 ? __builtin_ctzll(hit) : __builtin_clzll(hit)) / 8;
    }
#endif
    // Finishes the tail, or does the whole search where the block above is not compiled in. k is
    // made signed before it is negated, since a negated size_t would wrap to a huge index.
    for (; k < limit; ++k)
        if ((p[inc > 0 ? static_cast<ptrdiff_t>(k) : -static_cast<ptrdiff_t>(k)] == 0) == wantBlack) break;
    return k;
}

// The colour a vote elects from a point's own colour and the black and white counts.
inline int VoteOf(int voteRule, int own, int black, int white) {
    // Rule 1 lets a single black vote win, rule 0 takes the majority with a tie going to white,
    // and other rules keep the point's own colour. With 2 black and 3 white votes and a white
    // point, rule 1 gives 0 and rule 0 gives 255.
    if (voteRule == 1) return black > 0 ? 0 : own;
    if (voteRule == 0) return white >= black ? 255 : 0;
    return own;
}

// 0 or 255 of a pixel of an 8-bit image that lies inside it.
inline int ColourInside(const VLMatrix& image, int x, int y) { return image.Ptr<uint8_t>(y)[x] == 0 ? 0 : 255; }

// The run of samples first to last, which lie at a and b.
inline ProbeLineRun RunOfSamples(int32_t index, size_t first, size_t last, int colour, int startOffset,
                          const VLPoint_<int>& a, const VLPoint_<int>& b) {
    // first and last are both included and count from the first probe point, while the stored
    // sample numbers are shifted by startOffset. For first 3, last 7 and offset 2 the run has
    // length 5 and samples 5 to 9. width and start stay -1 until NormalizeRuns fills them.
    ProbeLineRun r;
    r.runIndex = index;
    r.length = static_cast<int32_t>(last - first + 1);
    r.width = -1;
    r.startSample = static_cast<int32_t>(first) + startOffset;
    r.start = -1;
    r.firstX = a.x;
    r.firstY = a.y;
    r.colour = colour;
    r.lastSample = static_cast<int32_t>(last) + startOffset;
    r.lastX = b.x;
    r.lastY = b.y;
    return r;
}

// The runs of n pixels of one image row from p (sample 0) along inc, the first run starting at
// sample runStart with colour; make(index, first, last, colour) gives a run. At most runLimit
// runs; the open last run is dropped when dropOpen.
template <class MakeRunOf>
inline void AppendRowRuns(const uint8_t* p, int inc, size_t n, size_t runStart, int colour, int runLimit, bool dropOpen,
                          std::vector<ProbeLineRun>& runs, const MakeRunOf& make) {
    // runStart must be below n. Its colour is already known, so the search begins one sample
    // later. For the row 0, 0, 255, 255, 0 started at sample 0 with colour 0, the runs are 0 to 1,
    // 2 to 3 and the open run 4 to 4.
    int32_t k = 0;
    size_t j = runStart + 1;
    p += static_cast<ptrdiff_t>(j) * inc;
    while (true) {
        const size_t steps = StepsToColour(p, inc, n - j, colour != 0);
        j += steps;
        p += static_cast<ptrdiff_t>(steps) * inc;
        // Reaching n means that no further colour change was found, so the current run is still
        // open and is left to the dropOpen test after the loop.
        if (j == n) break;
        runs.push_back(make(k, runStart, j - 1, colour));
        // The count is compared after a run is closed, so a limit of 0 or less is never met and
        // works as no limit.
        if (++k == runLimit) return;
        runStart = j;
        colour = colour == 0 ? 255 : 0;
    }
    if (!dropOpen) runs.push_back(make(k, runStart, n - 1, colour));
}

}  // namespace

// Neither the image nor the coordinates are checked here: the caller must pass a usable image and
// a row and both x values that lie inside it. Both ends are sampled, and toX may be the smaller
// one: from 10 to 6 there are 5 samples, and sample 2 lies at x = 8.
void SampleRowRuns(const VLMatrix& image, int y, int fromX, int toX, std::vector<ProbeLineRun>& runs) {
    runs.clear();
    const int inc = toX >= fromX ? 1 : -1;
    const uint8_t* p = image.Ptr<uint8_t>(y) + fromX;
    // Sample i lies at fromX + inc * i.
    auto make = [inc, fromX, y](int32_t index, size_t first, size_t last, int colour) {
        return RunOfSamples(index, first, last, colour, 0, VLPoint_<int>(fromX + inc * static_cast<int>(first), y),
                            VLPoint_<int>(fromX + inc * static_cast<int>(last), y));
    };
    AppendRowRuns(p, inc, static_cast<size_t>(std::abs(toX - fromX)) + 1, 0, *p == 0 ? 0 : 255, INT_MAX, false, runs,
                  make);
}

// ---------------------------------------------------------------------------
// VL_ImageProbeLineBase

bool VL_ImageProbeLineBase::IsInsideImage(int x, int y) const { return UsableImage(image) && image->IsInside(x, y); }

// A point outside the image, or one asked for without a usable image, reads as white, so callers
// counting black do not need a bounds test of their own.
int VL_ImageProbeLineBase::PixelColour(int x, int y) const {
    if (!IsInsideImage(x, y)) return 255;
    return image->Ptr<uint8_t>(y)[x] == 0 ? 0 : 255;
}

// Fills the state that the walks share. The fractions are ten-thousandths of the segment: from (0,
// 0) to (200, 0) with 2500 and 7500 the points run from x = 50 to x = 150, 101 in all, and
// startOffset is 50.
void VL_ImageProbeLineBase::InitProbePoints(int stepSize, int neighbourCount, int startFraction, int endFraction) {
    probePoints.clear();
    neighbourOffsets.clear();
    const int dx = end.x - start.x, dy = end.y - start.y;
    const float s = static_cast<float>(startFraction) / 10000.0f, e = static_cast<float>(endFraction) / 10000.0f;
    const VLPoint_<int> p(start.x + RoundHalfAway(s * static_cast<float>(dx)),
                          start.y + RoundHalfAway(s * static_cast<float>(dy)));
    const VLPoint_<int> q(start.x + RoundHalfAway(e * static_cast<float>(dx)),
                          start.y + RoundHalfAway(e * static_cast<float>(dy)));
    // Vertical and horizontal lines are filled in directly with one point per pixel, without using
    // stepSize. When both ends round to the same pixel this branch gives a single point.
    if (p.x == q.x) {
        const int inc = q.y >= p.y ? 1 : -1;
        probePoints.reserve(static_cast<size_t>(std::abs(q.y - p.y)) + 1);
        for (int y = p.y;; y += inc) {
            probePoints.emplace_back(p.x, y);
            if (y == q.y) break;
        }
    } else if (p.y == q.y) {
        const int inc = q.x >= p.x ? 1 : -1;
        const size_t count = static_cast<size_t>(std::abs(q.x - p.x)) + 1;
        probePoints.resize(count);
        VLPoint_<int>* out = probePoints.data();
        size_t i = 0;
#if defined(__SSE2__)
        // Two points per store: rows are hundreds of points, made for every sampled row.
        static_assert(sizeof(VLPoint_<int>) == 8, "points are two packed ints");
        __m128i pair = _mm_setr_epi32(p.x, p.y, p.x + inc, p.y);
        const __m128i advance = _mm_setr_epi32(2 * inc, 0, 2 * inc, 0);
        for (; i + 2 <= count; i += 2) {
            // The unaligned store is needed because the vector's buffer need not start on a
            // 16-byte boundary.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pair);
            pair = _mm_add_epi32(pair, advance);
        }
#endif
        // Writes the last point of an odd count, or the entire row without SSE2; i carries on from
        // where the paired loop stopped.
        for (; i < count; ++i) {
            out[i].x = p.x + inc * static_cast<int>(i);
            out[i].y = p.y;
        }
    } else {
        // GetPixelPoints appends, so this relies on the list having been cleared at the top.
        VL_LineSegmentEnhanced(p, q).GetPixelPoints(probePoints, 0, stepSize, -1);
    }

    const bool yMajor = std::abs(dx) < std::abs(dy);
    startOffset = yMajor ? p.y - start.y : p.x - start.x;
    // Makes the offset count forward along the line even when the coordinates fall. From x = 100
    // to x = 0 with a start fraction of 2500 the first point is at 75, the difference is -25 and
    // the offset becomes 25.
    if (yMajor ? start.y > end.y : start.x > end.x) startOffset = -startOffset;

    const int n = static_cast<int>(probePoints.size());
    // A line of n points has n - 1 steps to derive offsets from, so a single point gets no
    // neighbours and an empty list skips the loop.
    const int count = std::min(neighbourCount, n - 1);
    // Turns the way from point 0 to point i by a quarter, (dx, dy) to (-dy, dx), so the offset
    // points across the line. Along +x, offset i is (0, i). One side is stored; readers apply it
    // with both signs.
    for (int i = 1; i <= count; ++i)
        neighbourOffsets.emplace_back(probePoints[0].y - probePoints[i].y, probePoints[i].x - probePoints[0].x);

    // Lets later code skip the bounds test on single points. The two end points are tested, each
    // shifted both ways by the last offset, instead of walking the list. A line without points, or
    // without a usable image, leaves it false.
    allInside = n > 0 && UsableImage(image);
    if (allInside) {
        const VLPoint_<int> o = neighbourOffsets.empty() ? VLPoint_<int>(0, 0) : neighbourOffsets.back();
        const VLPoint_<int>* ends[2] = {&probePoints.front(), &probePoints.back()};
        for (const VLPoint_<int>* e2 : ends) {
            if (!image->IsInside(e2->x + o.x, e2->y + o.y) || !image->IsInside(e2->x - o.x, e2->y - o.y))
                allInside = false;
        }
    }
}

bool VL_ImageProbeLineBase::AreEndsInsideImage() const {
    return IsInsideImage(start.x, start.y) && IsInsideImage(end.x, end.y);
}

// ---------------------------------------------------------------------------
// VL_BinaryImageProbeLine: construction and run building

VL_BinaryImageProbeLine::VL_BinaryImageProbeLine(const BinaryProbeLineParams& params, int weak)
    : weakEdge(weak),
      binImage(params.image),
      runMode(params.runMode),
      startColour(params.startColour),
      extend(params.extend),
      build(params.build),
      step(params.step),
      dropOpenRun(params.dropOpenRun),
      blackRatio(FLT_MIN),
      voteRule(params.voteRule),
      voteNeighbours(params.voteNeighbours) {
    // Must run after the initialisers, because it reads runMode, step, build and the vote settings
    // from the members and not from params.
    Build(params);
}

// Reuses the object for another line with the same result as constructing it anew; clearing the
// lists keeps their memory for the next walk. The members must be set before Build, which reads
// them.
void VL_BinaryImageProbeLine::Rebuild(const BinaryProbeLineParams& params, int weak) {
    weakEdge = weak;
    binImage = params.image;
    runMode = params.runMode;
    startColour = params.startColour;
    extend = params.extend;
    build = params.build;
    step = params.step;
    dropOpenRun = params.dropOpenRun;
    // FLT_MIN marks the ratio as not yet computed. Without this, GetBlackRatio would return the
    // value of the previous line.
    blackRatio = FLT_MIN;
    voteRule = params.voteRule;
    voteNeighbours = params.voteNeighbours;
    runs.clear();
    thirdList.clear();
    bridgedGaps.clear();
    Build(params);
}

void VL_BinaryImageProbeLine::Build(const BinaryProbeLineParams& params) {
    image = params.image;
    SetEndPoints(params.start, params.end);
    int neighbours = 0;
    // Modes 1 and 2 look at one pixel on either side, mode 3 at the voting neighbours, and mode 0
    // at none. The offsets made from this number are what turn bridging on in the walk.
    if (runMode == 1 || runMode == 2) neighbours = 1;
    if (runMode == 3) neighbours = voteNeighbours;
    InitProbePoints(step, neighbours, params.startFraction, params.endFraction);
    // Stops with the probe points alone. GetBlackRatio then counts pixels instead of adding up run
    // lengths.
    if (!build) return;
    if (params.runReserve > 0) runs.reserve(static_cast<size_t>(params.runReserve));
    switch (runMode) {
        case 0:
        case 1:
            BuildRuns(params.runLimit, dropOpenRun);
            break;
        case 2:
            BuildRunsMarkingGaps(params.runLimit, dropOpenRun);
            break;
        case 3:
            BuildRunsByVote(params.runLimit, dropOpenRun);
            break;
        default:
            break;
    }
    // Comes last because it lengthens the first run and renumbers those after it.
    if (extend) ExtendFirstRunToBorder();
}

// True when a pixel beside p, on either side, has the colour. Neighbours outside the image are
// skipped and do not count as white, so the border cannot carry on a white run.
bool VL_BinaryImageProbeLine::BridgedTo(const VLPoint_<int>& p, int colour) const {
    if (!UsableImage(image)) return false;
    for (const VLPoint_<int>& o : neighbourOffsets) {
        if (image->IsInside(p.x + o.x, p.y + o.y) && ColourInside(*image, p.x + o.x, p.y + o.y) == colour) return true;
        if (image->IsInside(p.x - o.x, p.y - o.y) && ColourInside(*image, p.x - o.x, p.y - o.y) == colour) return true;
    }
    return false;
}

ProbeLineRun VL_BinaryImageProbeLine::MakeRun(int32_t index, size_t first, size_t last, int colour) const {
    // first and last index probePoints. Code that goes from a run's sample number back to a point
    // has to subtract startOffset again.
    return RunOfSamples(index, first, last, colour, startOffset, probePoints[first], probePoints[last]);
}

void VL_BinaryImageProbeLine::BuildRuns(int runLimit, bool dropOpen) {
    BuildRunsWalk(runLimit, dropOpen, !neighbourOffsets.empty(), false);
}

void VL_BinaryImageProbeLine::BuildRunsMarkingGaps(int runLimit, bool dropOpen) {
    BuildRunsWalk(runLimit, dropOpen, !neighbourOffsets.empty(), true);
}

void VL_BinaryImageProbeLine::BuildRunsWalk(int runLimit, bool dropOpen, bool bridging, bool markGaps) {
    runs.clear();
    bridgedGaps.clear();
    const size_t n = probePoints.size();
    // Room for the runs of most lines at once: growing the list run by run cost more than the walk.
    const size_t room = std::min<size_t>(n, 64);
    if (runs.capacity() < room) runs.reserve(room);
    // With every probe point inside the image the pixels are read straight from
    // its rows: the checked read costs more than the walk itself.
    bool direct = allInside && UsableImage(image);
    // A row of consecutive points lies inside when both its ends do.
    const bool horizontal = n > 0 && probePoints.front().y == probePoints.back().y &&
                            static_cast<size_t>(std::abs(probePoints.back().x - probePoints.front().x)) + 1 == n;
    // allInside was settled when the points were made; the raw reads below depend on it, so the
    // ends of the row are tested once more here.
    if (horizontal)
        direct = direct && image->IsInside(probePoints.front().x, probePoints.front().y) &&
                 image->IsInside(probePoints.back().x, probePoints.back().y);
    if (direct && !horizontal) {
        // Every point inside: the bounds of all points.
        const PointBounds b = BoundsOfPoints(probePoints);
        // When two opposite corners of the bounding box lie inside the image, so do all the
        // points. An empty list is let through before its bounds are used.
        direct = n == 0 || (image->IsInside(b.minX, b.minY) && image->IsInside(b.maxX, b.maxY));
    }
    // A non-null data pointer is the sign, from here on, that pixels may be read without a bounds
    // test. When it is null, colourOf checks each point and gives 255 for one outside.
    const uint8_t* const data = direct ? image->Ptr<uint8_t>(0) : nullptr;
    const size_t stride = direct ? image->Step() : 0;
    // Asked once: the checked walk reads every point twice.
    const bool usable = UsableImage(image);
    auto insideAt = [this, usable](const VLPoint_<int>& q) { return usable && image->IsInside(q.x, q.y); };
    auto inside = [this, direct, &insideAt](size_t i) { return direct || allInside || insideAt(probePoints[i]); };
    auto colourOf = [this, data, stride, &insideAt](size_t i) {
        const VLPoint_<int>& q = probePoints[i];
        if (data) return data[static_cast<size_t>(q.y) * stride + static_cast<size_t>(q.x)] == 0 ? 0 : 255;
        return insideAt(q) ? ColourInside(*image, q.x, q.y) : 255;
    };

    size_t i = 0;
    while (i < n && !inside(i)) ++i;
    // Leading points outside the image are skipped, and a line with no point inside leaves the run
    // list empty.
    if (i == n) return;

    size_t runStart = i;
    int colour = 255;
    // A start colour of 0 or 255 moves the first run to the first sample of that colour: for 255,
    // 255, 0, 0 and start colour 0 it begins at sample 2. Other values take the first inside
    // sample as it is.
    if (startColour == 0 || startColour == 255) {
        size_t j = i;
        for (; j < n; ++j) {
            if (!inside(j)) {
                colour = 255;  // the skip left the image: the first run starts out there
                break;
            }
            if (colourOf(j) == startColour) {
                colour = startColour;
                break;
            }
        }
        // The wanted colour does not occur on the line, so there are no runs.
        if (j == n) return;
        runStart = j;
    } else {
        colour = colourOf(i);
    }

    size_t runEnd = runStart;
    int32_t k = 0;
    bool limitReached = false, endedOutside = false;
    // Without neighbours to ask or gaps to note, a run ends exactly where the pixel colour
    // changes, so the shorter loops will do.
    if (data && !bridging && !markGaps) {
        // The plain walk over pixels read straight from the image.
        if (horizontal) {
            // Along one image row the pixels follow each other: no per-point address.
            const int inc = probePoints.back().x >= probePoints.front().x ? 1 : -1;
            // Points at sample 0, not at runStart; AppendRowRuns moves on from there itself.
            const uint8_t* p = data + static_cast<size_t>(probePoints.front().y) * stride + probePoints.front().x;
            AppendRowRuns(p, inc, n, runStart, colour, runLimit, dropOpen, runs,
                          [this](int32_t index, size_t first, size_t last, int c) { return MakeRun(index, first, last, c); });
            return;
        }
        const VLPoint_<int>* const points = probePoints.data();
        for (size_t j = runStart + 1; j < n; ++j) {
            const int c = data[static_cast<size_t>(points[j].y) * stride + static_cast<size_t>(points[j].x)] == 0 ? 0 : 255;
            if (c == colour) continue;
            runs.push_back(MakeRun(k, runStart, j - 1, colour));
            // The limit counts closed runs. The run that would start at j is dropped along with
            // the rest of the line.
            if (++k == runLimit) return;
            runStart = j;
            colour = c;
        }
        // The last run was ended by the end of the line and not by a colour change, so its true
        // length is unknown; dropOpen leaves it out.
        if (!dropOpen) runs.push_back(MakeRun(k, runStart, n - 1, colour));
        return;
    }
    // Neighbours read straight from the image when every probe point with each offset lies inside:
    // on a textured image most points change colour and ask their neighbours.
    bool directNeighbours = data != nullptr && bridging;
    if (directNeighbours) {
        int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
        for (size_t j = runStart; j < n; ++j) {
            minX = std::min(minX, probePoints[j].x);
            maxX = std::max(maxX, probePoints[j].x);
            minY = std::min(minY, probePoints[j].y);
            maxY = std::max(maxY, probePoints[j].y);
        }
        // The box around the points, grown by the largest offset on either axis, must lie inside
        // the image. For points on row 5 with the offset (0, 1), rows 4 to 6 have to exist. If
        // not, BridgedTo does the checked reads.
        int reachX = 0, reachY = 0;
        for (const VLPoint_<int>& o : neighbourOffsets) {
            reachX = std::max(reachX, std::abs(o.x));
            reachY = std::max(reachY, std::abs(o.y));
        }
        directNeighbours =
            image->IsInside(minX - reachX, minY - reachY) && image->IsInside(maxX + reachX, maxY + reachY);
    }
    const auto bridgedTo = [&](const VLPoint_<int>& p, int c) {
        if (!directNeighbours) return BridgedTo(p, c);
        const uint8_t* at = data + static_cast<size_t>(p.y) * stride + static_cast<size_t>(p.x);
        for (const VLPoint_<int>& o : neighbourOffsets) {
            // The distance is signed because an offset can point up or left, and at[-d] must then
            // reach the pixel on the opposite side.
            const ptrdiff_t d = static_cast<ptrdiff_t>(o.y) * static_cast<ptrdiff_t>(stride) + o.x;
            if ((at[d] == 0 ? 0 : 255) == c || (at[-d] == 0 ? 0 : 255) == c) return true;
        }
        return false;
    };
    if (directNeighbours && !markGaps && neighbourOffsets.size() == 1) {
        // The bridged walk with its one neighbour pair read straight from the image: on a
        // textured image every other point changes colour and asks its neighbours.
        const ptrdiff_t d = static_cast<ptrdiff_t>(neighbourOffsets[0].y) * static_cast<ptrdiff_t>(stride) +
                            neighbourOffsets[0].x;
        const VLPoint_<int>* const points = probePoints.data();
        for (size_t j = runStart + 1; j < n; ++j) {
            const uint8_t* at = data + static_cast<size_t>(points[j].y) * stride + static_cast<size_t>(points[j].x);
            const bool inBlack = colour == 0;
            // One pixel of the run's colour among the three is enough to carry the run on: a white
            // pixel with a black one beside it stays in a black run. Past this test all three have
            // the other colour, so the new run's colour is known without another read.
            if ((*at == 0) == inBlack || (at[d] == 0) == inBlack || (at[-d] == 0) == inBlack) {
                runEnd = j;
                continue;
            }
            runs.push_back(MakeRun(k, runStart, runEnd, colour));
            if (++k == runLimit) return;
            runStart = runEnd = j;
            colour = inBlack ? 255 : 0;
        }
        if (!dropOpen) runs.push_back(MakeRun(k, runStart, runEnd, colour));
        return;
    }
    int bridgedCount = 0;
    size_t firstBridged = 0;
    for (size_t j = runStart + 1; j < n; ++j) {
        // The walk ends at the first point outside the image, even if the line would come back in.
        // The run still open at that moment is stored as white, whatever its colour was.
        if (!inside(j)) {
            endedOutside = true;
            break;
        }
        int c = colourOf(j);
        bool bridged = false;
        // A point of the other colour is counted to the current run when one of its side
        // neighbours has the run's colour, so a thin break or a ragged edge does not split the
        // run.
        if (c != colour && bridging && bridgedTo(probePoints[j], colour)) {
            c = colour;
            bridged = true;
        }
        // Notes short breaks that bridging has hidden. In a black run with white, bridged samples
        // 6 and 7 and a black sample 8, one gap is stored at sample 6 plus startOffset, with the
        // run's index. Three or more bridged samples in a row store nothing, nor does a stretch
        // that leads into a colour change.
        if (markGaps) {
            if (bridged) {
                if (bridgedCount++ == 0) firstBridged = j;
            } else {
                if (c == colour && (bridgedCount == 1 || bridgedCount == 2)) {
                    const VLPoint_<int>& g = probePoints[firstBridged];
                    bridgedGaps.push_back({static_cast<int32_t>(firstBridged) + startOffset, k, g.x, g.y});
                }
                bridgedCount = 0;
            }
        }
        if (c == colour) {
            runEnd = j;
            continue;
        }
        runs.push_back(MakeRun(k, runStart, runEnd, colour));
        if (++k == runLimit) {
            limitReached = true;
            break;
        }
        runStart = runEnd = j;
        colour = c;
    }
    // After the limit was reached the last run is already stored, and pushing it again would
    // duplicate it.
    if (limitReached || dropOpen) return;
    runs.push_back(MakeRun(k, runStart, runEnd, endedOutside ? 255 : colour));
}

// Adds up the dark runs without building a list. It reads the raw pixels of the probe points, so
// bridging, voting and the start colour have no influence on the totals.
void VL_BinaryImageProbeLine::DarkRunTotals(int64_t& length, int& count) const {
    length = 0;
    count = 0;
    if (!UsableImage(image)) return;
    const size_t n = probePoints.size();
    const uint8_t* const data = image->Ptr<uint8_t>(0);
    const size_t stride = image->Step();
    auto inside = [this](size_t i) { return allInside || image->IsInside(probePoints[i].x, probePoints[i].y); };
    auto dark = [&](size_t i) {
        return data[static_cast<size_t>(probePoints[i].y) * stride + static_cast<size_t>(probePoints[i].x)] == 0;
    };
    if (allInside && n > 1 && probePoints.front().y == probePoints.back().y &&
        static_cast<size_t>(std::abs(probePoints.back().x - probePoints.front().x)) + 1 == n) {
        // A whole row inside: its pixels follow each other, and the dark runs are the same read
        // either way along it.
        const uint8_t* p = data + static_cast<size_t>(probePoints.front().y) * stride +
                           std::min(probePoints.front().x, probePoints.back().x);
        int64_t dark = p[0] == 0, starts = p[0] == 0;
        for (size_t j = 1; j < n; ++j) {
            dark += p[j] == 0;
            // A dark run starts where a dark pixel follows a light one; the first pixel was
            // counted above. For 0, 0, 255, 0 this gives a dark length of 3 in 2 runs.
            starts += (p[j] == 0) & (p[j - 1] != 0);
        }
        length = dark;
        count = static_cast<int>(starts);
        return;
    }
    // The walk starts at the first point inside and ends before the first point outside after
    // it; a run cut there counts as light, as BuildRuns marks it.
    size_t i = 0;
    while (i < n && !inside(i)) ++i;
    if (i == n) return;
    bool inDark = dark(i);
    int64_t run = 1;
    bool cut = false;
    for (size_t j = i + 1; j < n; ++j) {
        // With dark, dark, light, dark and then a point outside, the result is length 2 and count
        // 1, since the last dark run is cut off by the border.
        if (!inside(j)) {
            cut = true;
            break;
        }
        const bool d = dark(j);
        if (d == inDark) {
            ++run;
            continue;
        }
        if (inDark) {
            length += run;
            ++count;
        }
        inDark = d;
        run = 1;
    }
    if (inDark && !cut) {
        length += run;
        ++count;
    }
}

int VL_BinaryImageProbeLine::GetVoteColour(const VLPoint_<int>& p, int* votes) const {
    const bool usable = UsableImage(image);
    // A centre point outside the image votes white, whereas neighbours outside have no vote at
    // all.
    const int own = usable && image->IsInside(p.x, p.y) ? ColourInside(*image, p.x, p.y) : 255;
    int black = own == 0 ? 1 : 0, white = own == 0 ? 0 : 1;
    const size_t count =
        usable ? std::min(neighbourOffsets.size(), static_cast<size_t>(std::max(voteNeighbours, 0))) : 0;
    for (size_t i = 0; i < count; ++i) {
        const VLPoint_<int>& o = neighbourOffsets[i];
        const VLPoint_<int> q[2] = {VLPoint_<int>(p.x + o.x, p.y + o.y), VLPoint_<int>(p.x - o.x, p.y - o.y)};
        for (const VLPoint_<int>& r : q) {
            if (!image->IsInside(r.x, r.y)) continue;
            if (ColourInside(*image, r.x, r.y) == 0)
                ++black;
            else
                ++white;
        }
    }
    // This is the size of the larger camp, which need not be the elected colour's. A black point
    // between two white ones gives 2 votes, yet rule 1 elects black.
    if (votes) *votes = std::max(black, white);
    return VoteOf(voteRule, own, black, white);
}

// Absorbs a run that is less than a third as long as both its neighbours. Lengths 10, 3, 12 merge
// because 9 is below 10 and 12; with 4 in the middle, 12 is not below 10 and nothing happens. The
// first and last runs lack a neighbour and are kept.
bool VL_BinaryImageProbeLine::MergeShortRun(size_t l) {
    if (l == 0 || l + 1 >= runs.size()) return false;
    // Widened before comparing so that three times a long run cannot overflow.
    const int64_t shortLen = 3 * static_cast<int64_t>(runs[l].length);
    if (!(shortLen < runs[l - 1].length && shortLen < runs[l + 1].length)) return false;
    MergeRunWithNeighbours(runs, l);
    return true;
}

// Run i - 1 takes over runs i and i + 1 and keeps its own colour and index. The length comes from
// the sample numbers, so it includes the absorbed run. The later runs are not renumbered here.
void VL_BinaryImageProbeLine::MergeRunWithNeighbours(std::vector<ProbeLineRun>& list, size_t i) {
    if (i == 0 || i + 1 >= list.size()) return;
    ProbeLineRun& r = list[i - 1];
    const ProbeLineRun& next = list[i + 1];
    r.lastSample = next.lastSample;
    r.lastX = next.lastX;
    r.lastY = next.lastY;
    r.length = r.lastSample - r.startSample + 1;
    // next refers into the list, so its values have to be copied before this erase removes runs i
    // and i + 1.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i), list.begin() + static_cast<std::ptrdiff_t>(i) + 2);
}

void VL_BinaryImageProbeLine::BuildRunsByVote(int runLimit, bool dropOpen) {
    runs.clear();
    const size_t n = probePoints.size();
    // A colour of -1 marks a point outside the image, which the walk below passes over.
    std::vector<int> colours(n, -1), votes(n, 0);
    const bool usable = UsableImage(image);
    // Points whose voting neighbours all lie inside read them straight from the rows, as
    // GetVoteColour would count them.
    const size_t count = usable ? std::min(neighbourOffsets.size(), static_cast<size_t>(std::max(voteNeighbours, 0))) : 0;
    int reachX = 0, reachY = 0;
    for (size_t k = 0; k < count; ++k) {
        reachX = std::max(reachX, std::abs(neighbourOffsets[k].x));
        reachY = std::max(reachY, std::abs(neighbourOffsets[k].y));
    }
    const int cols = usable ? image->Cols() : 0, rows = usable ? image->Rows() : 0;
    const uint8_t* const data = usable ? image->Ptr<uint8_t>(0) : nullptr;
    const ptrdiff_t stride = usable ? static_cast<ptrdiff_t>(image->Step()) : 0;
    for (size_t i = 0; i < n; ++i) {
        const VLPoint_<int>& p = probePoints[i];
        if (!allInside && !(usable && image->IsInside(p.x, p.y))) continue;
        // Points closer to the border than the farthest voting neighbour go through GetVoteColour,
        // which checks each neighbour. The others may be read by pointer offsets.
        if (!usable || p.x < reachX || p.y < reachY || p.x + reachX >= cols || p.y + reachY >= rows) {
            colours[i] = GetVoteColour(p, &votes[i]);
            continue;
        }
        const uint8_t* at = data + p.y * stride + p.x;
        int black = *at == 0 ? 1 : 0;
        for (size_t k = 0; k < count; ++k) {
            const ptrdiff_t d = neighbourOffsets[k].y * stride + neighbourOffsets[k].x;
            black += (at[d] == 0) + (at[-d] == 0);
        }
        // Here no neighbour is missing, so there are two votes per offset plus the point's own.
        // With 2 offsets that is 5 votes, and 3 black ones leave 2 white.
        const int white = static_cast<int>(2 * count + 1) - black;
        votes[i] = std::max(black, white);
        colours[i] = VoteOf(voteRule, *at == 0 ? 0 : 255, black, white);
    }
    size_t j0 = 0;
    for (; j0 < n; ++j0) {
        if (colours[j0] < 0) continue;
        // A start colour of 2 accepts either colour; otherwise the first run waits for a sample
        // that was voted exactly the start colour.
        if (startColour == 2 || colours[j0] == startColour) break;
    }
    if (j0 == n) return;

    int colour = colours[j0];
    size_t runStart = j0, runEnd = j0;
    int32_t k = 0;
    bool limitReached = false;
    for (size_t j = j0 + 1; j < n; ++j) {
        if (colours[j] < 0) continue;  // outside points neither extend nor end a run
        if (colours[j] == colour) {
            runEnd = j;
            continue;
        }
        runs.push_back(MakeRun(k, runStart, runEnd, colour));
        if (++k == runLimit) {
            limitReached = true;
            break;
        }
        runStart = runEnd = j;
        colour = colours[j];
    }
    // Kept before merging shrinks the list, so that the open run added at the end gets the index
    // it had in the walk.
    const int32_t storedCount = k;

    // l stays put after a merge, because the run before it has grown and a new run has moved into
    // its place. Lengths 10, 2, 12, 3, 20 first become 24, 3, 20 and then a single run of 47.
    for (size_t l = 1; l + 1 < runs.size();)
        if (!MergeShortRun(l)) ++l;

    // Trims the ends of white runs where the vote was weak, meaning fewer than 3 votes for the
    // larger camp, and gives the samples at the front to the black run before.
    if (!neighbourOffsets.empty() && weakEdge == 1) {
        auto voteAt = [&](int sample) {
            const int idx = sample - startOffset;
            return idx >= 0 && idx < static_cast<int>(n) ? votes[static_cast<size_t>(idx)] : 0;
        };
        bool haveBlack = false;
        int h = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            ProbeLineRun& run = runs[r];
            if (run.colour == 0) {
                haveBlack = true;
                h = run.lastSample;
                continue;
            }
            if (run.colour != 255) continue;
            const int t = run.startSample, e = run.lastSample;
            const bool hasNext = r + 1 < runs.size();
            const int nextStart = hasNext ? runs[r + 1].startSample : 0;
            int u = t, v = e;
            // Walks through the weak stretches A to B of the white run. One that directly follows
            // the black run moves the new start u, one that directly precedes the next run moves
            // the new end v, and one in the middle changes neither.
            for (int s = t; s <= e;) {
                if (voteAt(s) >= 3) {
                    ++s;
                    continue;
                }
                const int A = s;
                while (s <= e && voteAt(s) < 3) ++s;
                const int B = s - 1;
                if (haveBlack && A == h + 1) u = B + 1;
                if (hasNext && B + 1 == nextStart) v = A - 1;
            }
            // A run that is weak throughout ends up with u beyond v and keeps its old limits, so
            // trimming cannot empty it.
            if (u < v) {
                const VLPoint_<int>& pu = probePoints[static_cast<size_t>(u - startOffset)];
                const VLPoint_<int>& pv = probePoints[static_cast<size_t>(v - startOffset)];
                run.startSample = u;
                run.firstX = pu.x;
                run.firstY = pu.y;
                run.lastSample = v;
                run.lastX = pv.x;
                run.lastY = pv.y;
                run.length = v - u + 1;
                // If white covers samples 20 to 30 and 20 and 21 are weak, white becomes 22 to 30
                // with length 9 and the black run before it now ends at 21.
                if (u > t && r > 0) {
                    ProbeLineRun& prev = runs[r - 1];
                    const VLPoint_<int>& pe = probePoints[static_cast<size_t>(u - 1 - startOffset)];
                    prev.lastSample = u - 1;
                    prev.lastX = pe.x;
                    prev.lastY = pe.y;
                    prev.length = u - prev.startSample;
                }
            }
        }
    }

    // The open run is added after merging and trimming, so neither of them has touched it.
    if (limitReached || dropOpen) return;
    runs.push_back(MakeRun(storedCount, runStart, runEnd, colour));
}

// ---------------------------------------------------------------------------
// Counting and normalisation

int VL_BinaryImageProbeLine::CountBlackPixels(int from, int to) const {
    // from and to are indexes into the probe points, not run sample numbers, and to is excluded.
    // INT_MIN and INT_MAX stand for the whole line, and limits beyond the list are clipped. Points
    // outside the image count as not black.
    const int n = static_cast<int>(probePoints.size());
    if (from == INT_MIN) from = 0;
    if (to == INT_MAX) to = n;
    if (to <= 0) return 0;
    from = std::max(from, 0);
    to = std::min(to, n);
    int count = 0;
    for (int i = from; i < to; ++i) {
        const VLPoint_<int>& p = probePoints[static_cast<size_t>(i)];
        if (PixelColour(p.x, p.y) == 0) ++count;
    }
    return count;
}

// The first call fixes the value for this line, so later changes to the runs do not show in it.
// FLT_MAX means there was nothing to measure. Built lines go by run colour, so bridged samples
// count as part of their run: 30 black and 70 white samples give 0.3.
float VL_BinaryImageProbeLine::GetBlackRatio() {
    if (blackRatio != FLT_MIN) return blackRatio;
    if (build) {
        if (runs.empty()) return blackRatio = FLT_MAX;
        int64_t black = 0, total = 0;
        // By run colour: a line started on its first sample may begin white.
        for (size_t i = 0; i < runs.size(); ++i) {
            total += runs[i].length;
            if (runs[i].colour == 0) black += runs[i].length;
        }
        blackRatio = total > 0 ? static_cast<float>(black) / static_cast<float>(total) : FLT_MAX;
    } else {
        if (probePoints.empty()) return blackRatio = FLT_MAX;
        blackRatio = static_cast<float>(CountBlackPixels(INT_MIN, INT_MAX)) / static_cast<float>(probePoints.size());
    }
    return blackRatio;
}

// Expresses runs in ten-thousandths of their total extent. Take runs starting at samples 0, 10,
// 15, 25 and 30 with lengths 10, 5, 10, 5 and 10, white first. Dropping the white ends gives b =
// 10 and D = 5 + 25 - 10 = 20, hence widths 2500, 5000, 2500 and starts 0, 2500, 7500.
void VL_BinaryImageProbeLine::NormalizeRuns(bool dropWhiteEnds) {
    int64_t b = 0;
    if (dropWhiteEnds) {
        if (!runs.empty() && runs.front().colour == 255) {
            b = runs.front().length;
            runs.erase(runs.begin());
        }
        if (!runs.empty() && runs.back().colour == 255) runs.pop_back();
    }
    if (runs.empty()) return;
    const int64_t c = runs.front().startSample;
    const int64_t D = static_cast<int64_t>(runs.back().length) + runs.back().startSample - c;
    // Guards the divisions below; the runs then keep the width and start they had.
    if (D <= 0) return;
    for (size_t i = 0; i < runs.size(); ++i) {
        ProbeLineRun& r = runs[i];
        r.runIndex = static_cast<int32_t>(i);
        // The 64-bit product keeps a long run from overflowing, and the division drops the
        // remainder, so the widths may add up to slightly less than 10000.
        r.width = static_cast<int32_t>(static_cast<int64_t>(r.length) * 10000 / D);
        r.start = static_cast<int32_t>((r.startSample - b) * 10000 / D);
    }
}

// ---------------------------------------------------------------------------
// Extensions to the image border

void VL_BinaryImageProbeLine::ExtendFirstRunToBorder() {
    // Lengthens the line backward from its start for as long as the start pixel's colour goes on.
    // A step of 0 or less is refused because the step count below divides by it.
    if (runs.empty() || probePoints.empty() || step <= 0) return;
    if (!(runs.size() > 1 || runs[0].length > 1)) return;
    // New points are put in front of point 0, so the first run has to begin there. A run that
    // started later, after skipping to its start colour, would not join up with them.
    if (runs[0].firstX != probePoints[0].x || runs[0].firstY != probePoints[0].y) return;
    // Without a start pixel there is no reference colour to follow.
    if (!IsInsideImage(start.x, start.y)) return;
    VLPoint_<int> target, other;
    // The border point nearer to the start comes first, and that is the one to walk to.
    if (!GetLineImageBorderPoints(*this, image, target, other)) return;
    const int reference = PixelColour(start.x, start.y);
    const int count = std::max(std::abs(target.x - start.x), std::abs(target.y - start.y)) / step;
    if (count == 0) return;
    std::vector<VLPoint_<int>> walk;
    VL_LineSegmentEnhanced(start, target).GetPixelPoints(walk, 0, step, -1);
    std::vector<VLPoint_<int>> passed;
    for (size_t i = 1; i <= static_cast<size_t>(count) && i < walk.size(); ++i) {
        const VLPoint_<int>& q = walk[i];
        if (!IsInsideImage(q.x, q.y)) break;
        // The same bridging rule as in the walk applies: a differing pixel is passed when a side
        // neighbour has the reference colour.
        if (PixelColour(q.x, q.y) != reference && !BridgedTo(q, reference)) break;
        passed.push_back(q);
    }
    if (passed.empty()) return;
    const int32_t added = static_cast<int32_t>(passed.size());
    // The walk led away from the start, so it is inserted in reverse to put the farthest point
    // first and keep the list in line order.
    probePoints.insert(probePoints.begin(), passed.rbegin(), passed.rend());
    SetEndPoints(passed.back(), end);
    ProbeLineRun& first = runs[0];
    // With startOffset 0 and 3 points added, a first run of samples 0 to 4 becomes 0 to 7 with
    // length 8, and a run that began at 5 begins at 8.
    first.startSample = 0;
    first.firstX = probePoints[0].x;
    first.firstY = probePoints[0].y;
    first.length += added;
    first.lastSample += added;
    for (size_t i = 1; i < runs.size(); ++i) {
        runs[i].startSample += added;
        runs[i].lastSample += added;
    }
}

void VL_BinaryImageProbeLine::RefineRuns(int runLimit) {
    if (runs.empty() || !build) return;
    ExtendRunsToBorder(runLimit);
}

void VL_BinaryImageProbeLine::ExtendRunsToBorder(int runLimit) {
    if (runs.empty() || step <= 0) return;
    // The arguments are in the opposite order to ExtendFirstRunToBorder, so target is the border
    // point farther from the start.
    VLPoint_<int> other, target;
    if (!GetLineImageBorderPoints(*this, image, other, target)) return;
    if (runMode != 3) {
        if (runs.size() > 1) {
            // The last run may have been cut off by the end of the line, so it is dropped and
            // sampled afresh. The limit on new runs goes up by one to make room for it, except at
            // INT_MAX, where it would overflow.
            runs.pop_back();
            if (runLimit > 0 && runLimit < INT_MAX) ++runLimit;
        }
        // Cuts the probe points behind the last kept run so that the new ones follow on directly:
        // if that run ends at sample 49 and startOffset is 0, 50 points stay.
        const int64_t keep = static_cast<int64_t>(runs.back().lastSample) - startOffset + 1;
        if (keep >= 0 && keep < static_cast<int64_t>(probePoints.size())) probePoints.resize(static_cast<size_t>(keep));
    } else {
        // The voted line keeps its last run and its points. The points added below are tested
        // themselves but not with their neighbours, so the flag can no longer be relied on.
        allInside = false;
    }
    // A copy, because the list may move its storage when new runs are appended.
    const ProbeLineRun old = runs.back();
    const int64_t fromIdx = static_cast<int64_t>(old.lastSample) - startOffset;
    if (fromIdx < 0 || fromIdx >= static_cast<int64_t>(probePoints.size())) return;
    const VLPoint_<int> from = probePoints[static_cast<size_t>(fromIdx)];
    const int count = std::max(std::abs(target.x - from.x), std::abs(target.y - from.y)) / step;
    if (count == 0) return;
    std::vector<VLPoint_<int>> walk;
    VL_LineSegmentEnhanced(from, target).GetPixelPoints(walk, 0, step, -1);

    const size_t firstNew = runs.size();
    const bool bridging = runMode != 3 && !neighbourOffsets.empty();
    // The new samples go straight onto the probe points, not through a list of their own.
    const size_t base = probePoints.size();
    probePoints.reserve(base + std::min(static_cast<size_t>(count), walk.size()));
    ProbeLineRun cur{};
    bool open = false, stopped = false;
    int counted = 0, bridgedCount = 0;
    size_t firstBridged = 0;
    // The image is checked once, not twice per walked point.
    const bool usable = UsableImage(image);
    const uint8_t* const data = usable ? image->Ptr<uint8_t>(0) : nullptr;
    const size_t stride = usable ? image->Step() : 0;
    const int cols = usable ? image->Cols() : 0, rows = usable ? image->Rows() : 0;
    // BridgedTo with the image already known usable: the same tests, read straight from the rows.
    const auto bridgedTo = [&](const VLPoint_<int>& p, int colour) {
        for (const VLPoint_<int>& o : neighbourOffsets) {
            for (const int sign : {1, -1}) {
                const int x = p.x + sign * o.x, y = p.y + sign * o.y;
                if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
                if ((data[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] == 0 ? 0 : 255) == colour)
                    return true;
            }
        }
        return false;
    };
    for (size_t i = 1; i <= static_cast<size_t>(count) && i < walk.size(); ++i) {
        const VLPoint_<int>& q = walk[i];
        if (!usable || q.x < 0 || q.y < 0 || q.x >= cols || q.y >= rows) break;
        const size_t addedCount = probePoints.size() - base;
        // Numbering goes on from the last kept run. The point is appended at the end of the pass,
        // so the count so far is this sample's place among the new ones.
        const int32_t sample = old.lastSample + 1 + static_cast<int32_t>(addedCount);
        int c;
        bool bridged = false;
        if (runMode == 3) {
            c = GetVoteColour(q, nullptr);
        } else {
            c = data[static_cast<size_t>(q.y) * stride + static_cast<size_t>(q.x)] == 0 ? 0 : 255;
            // Bridging needs an open run to carry on, so the first new sample takes its own
            // colour.
            if (open && c != cur.colour && bridging && bridgedTo(q, cur.colour)) {
                c = cur.colour;
                bridged = true;
            }
            if (runMode == 2 && open) {
                if (bridged) {
                    if (bridgedCount++ == 0) firstBridged = addedCount;
                } else {
                    if (c == cur.colour && (bridgedCount == 1 || bridgedCount == 2)) {
                        const VLPoint_<int>& g = probePoints[base + firstBridged];
                        bridgedGaps.push_back(
                            {old.lastSample + 1 + static_cast<int32_t>(firstBridged), cur.runIndex, g.x, g.y});
                    }
                    bridgedCount = 0;
                }
            }
        }
        if (!open || c != cur.colour) {
            if (open) {
                // In vote mode a first new run of the old run's colour is only its continuation
                // and is joined to it below, so it does not use up the limit.
                const bool counts = !(runMode == 3 && runs.size() == firstNew && cur.colour == old.colour);
                runs.push_back(cur);
                if (counts && ++counted == runLimit) {
                    stopped = true;
                    break;  // the sample that would open the next run is dropped
                }
            }
            cur.runIndex = static_cast<int32_t>(runs.size());
            cur.length = 0;
            cur.width = -1;
            cur.startSample = sample;
            cur.start = -1;
            cur.firstX = q.x;
            cur.firstY = q.y;
            cur.colour = c;
            open = true;
        }
        ++cur.length;
        cur.lastSample = sample;
        cur.lastX = q.x;
        cur.lastY = q.y;
        probePoints.push_back(q);
    }
    if (open && !stopped) runs.push_back(cur);

    // Joins that continuation to the run it belongs to: an old run of samples 40 to 49 and a new
    // one of 50 to 57 become 40 to 57 with length 18.
    if (runMode == 3 && runs.size() > firstNew && runs[firstNew].colour == old.colour) {
        ProbeLineRun& last = runs[firstNew - 1];
        last.lastSample = runs[firstNew].lastSample;
        last.lastX = runs[firstNew].lastX;
        last.lastY = runs[firstNew].lastY;
        last.length = last.lastSample - last.startSample + 1;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(firstNew));
    }
    // Without new points the segment keeps its end; otherwise the end moves to the last point
    // reached.
    if (probePoints.size() == base) return;
    SetEndPoints(start, probePoints.back());
}

// ---------------------------------------------------------------------------
// VL_ScaleImageProbeLine

VL_ScaleImageProbeLine::VL_ScaleImageProbeLine(const VLMatrix* grey, const VLPoint_<int>& s, const VLPoint_<int>& e,
                                               int neighbourCount)
    : greyImage(grey) {
    // The image and the end points must be in place before the probe points are made, and those
    // before sampling. The whole line is used, from 0 to 10000.
    image = grey;
    SetEndPoints(s, e);
    InitProbePoints(1, neighbourCount, 0, 10000);
    SampleGrayValues();
}

void VL_ScaleImageProbeLine::SampleGrayValues() {
    const size_t n = probePoints.size();
    greyValues = new VLArray<int>(static_cast<int>(n));
    if (!UsableImage(image)) return;
    int* out = greyValues->Data();
    for (size_t i = 0; i < n; ++i) {
        const VLPoint_<int>& p = probePoints[i];
        // A point outside the image gets no value written, but keeps its entry, so indexes agree
        // with the probe points.
        if (!allInside && !image->IsInside(p.x, p.y)) continue;
        int sum = image->Ptr<uint8_t>(p.y)[p.x], pixels = 1;
        for (const VLPoint_<int>& o : neighbourOffsets) {
            const int xs[2] = {p.x + o.x, p.x - o.x}, ys[2] = {p.y + o.y, p.y - o.y};
            for (int k = 0; k < 2; ++k) {
                // Neighbours outside are left out of both the sum and the count, so the border
                // does not darken the mean. Values 100, 103 and 104 give 307 / 3 = 102, rounded
                // down.
                if (!allInside && !image->IsInside(xs[k], ys[k])) continue;
                sum += image->Ptr<uint8_t>(ys[k])[xs[k]];
                ++pixels;
            }
        }
        out[i] = sum / pixels;
    }
}

// ---------------------------------------------------------------------------

bool GetLineImageBorderPoints(const VL_LineSegmentEnhanced& segment, const VLMatrix* image, VLPoint_<int>& first,
                              VLPoint_<int>& second) {
    // Crosses the line with the four image borders and orders the two hits by distance from the
    // segment's start. When it returns false, neither output has been written.
    if (!image || image->IsEmpty()) return false;
    const int W = image->Cols(), H = image->Rows();
    const VL_LineSegmentEnhanced borders[4] = {
        VL_LineSegmentEnhanced(VLPoint_<int>(0, 0), VLPoint_<int>(W - 1, 0)),
        VL_LineSegmentEnhanced(VLPoint_<int>(W - 1, 0), VLPoint_<int>(W - 1, H - 1)),
        VL_LineSegmentEnhanced(VLPoint_<int>(W - 1, H - 1), VLPoint_<int>(0, H - 1)),
        VL_LineSegmentEnhanced(VLPoint_<int>(0, H - 1), VLPoint_<int>(0, 0))};
    std::vector<VLPoint_<int>> pts;
    for (const auto& b : borders) {
        VLPoint_<int> p(0, 0);
        const int r = VL_LineSegmentEnhanced::GetIntersection(segment, b, p);
        // Crossings beyond the ends of the segment or of the border are kept, since the infinite
        // line is what matters. Only parallel borders are left out, so a slanted line yields four
        // points and an axis-parallel one two.
        if (r != 4 && r != 5) pts.push_back(p);
    }
    if (pts.size() != 2) {
        pts.erase(std::remove_if(pts.begin(), pts.end(),
                                 [W, H](const VLPoint_<int>& p) { return p.x < 0 || p.x >= W || p.y < 0 || p.y >= H; }),
                  pts.end());
        // Corner hits give the same point twice; keep the one that is not on the border it was matched against.
        bool removed = true;
        // Erasing shifts the indexes, so the search starts over after each removal. In a 100 x 100
        // image the diagonal hits (0, 0), (99, 99), (99, 99), (0, 0); the last (0, 0) goes first,
        // then the second (99, 99), which leaves one of each.
        while (pts.size() > 2 && removed) {
            removed = false;
            for (size_t idx = pts.size() - 1; idx >= 1 && !removed; --idx) {
                const VLPoint_<int> P = pts[idx];
                for (size_t j = idx; j-- > 0;) {
                    if (pts[j].x == P.x) {
                        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>((P.y == 0 || P.y == H - 1) ? idx : j));
                        removed = true;
                        break;
                    }
                    if (pts[j].y == P.y) {
                        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>((P.x == 0 || P.x == W - 1) ? idx : j));
                        removed = true;
                        break;
                    }
                }
            }
        }
    }
    // Happens when the line misses the image or touches it at a single point.
    if (pts.size() < 2) return false;
    auto dist2 = [&segment](const VLPoint_<int>& p) {
        const float dx = static_cast<float>(p.x - segment.start.x), dy = static_cast<float>(p.y - segment.start.y);
        return dx * dx + dy * dy;
    };
    const float d0 = dist2(pts[0]), d1 = dist2(pts[1]);
    if (d0 < d1) {
        first = pts[0];
        second = pts[1];
    } else if (d1 < d0) {
        first = pts[1];
        second = pts[0];
    } else {
        // At equal distance both outputs receive the same point, so a true result does not promise
        // two different ones.
        first = second = pts[1];
    }
    return true;
}

}  // namespace velorin
