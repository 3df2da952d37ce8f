// Bytes -> grey image and area -> the dewrinkle frame's line groups: a seeding and joining pass,
// the orientation field (optionally from the area's quad), tracing, linking, walks beside
// reference lines and the grid-line operations.
// Fields: flags byte (bit 0 field from the quad, bit 1 a 1 ms budget, bit 2 strict walks), width
// and height (8..135), the four corners as signed 16-bit pairs, a module size selector (0, NaN,
// 0.3, 1e6, or the next byte / 4), join distance and angle bytes, then the grey pixels, repeated
// when short. Every segment must stay in at most one root group, named by it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzInput.h"
#include "contour/VLContourImg.h"
#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Takes line groups through their whole life on one frame: seeding, joining, tracing, linking,
// walking beside neighbours and grid operations. A group whose id equals its own index is a root;
// one that was merged carries another id, so the root lists are built from that test. Later steps
// can merge groups, which is why the roots are collected again before the grid operations. At the
// end the segment ownership is checked against the roots.
struct Groups : ResistDeformationByLines {
    Groups(const VLMatrix& image, const QTX_CodeArea& area, VLContourImgBase* stop, float m)
        : ResistDeformationByLines(image, area, 1, DeformationResistingModeEntry(kDrmDewrinkle, 0), stop, m, nullptr) {
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const int width = 8 + in.U16() % 128, height = 8 + in.U16() % 128;
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        // The cast lets corners lie anywhere from -32768 to 32767, far outside an image of at most
        // 135 a side.
        c.x = static_cast<int16_t>(in.U16());
        c.y = static_cast<int16_t>(in.U16());
    }
    float m;
    switch (in.Byte() % 6) {
        case 0: m = 0.0f; break;
        case 1: m = std::numeric_limits<float>::quiet_NaN(); break;
        case 2: m = 0.3f; break;
        case 3: m = 1e6f; break;
        // Selectors 4 and 5 both land here, giving 0 to 63.75 in quarter steps.
        default: m = in.Byte() / 4.0f; break;
    }
    const int joinDistance = in.Byte() % 64, joinAngle = in.Byte() % 30;
    const uint8_t* pixels = in.Rest();
    const size_t count = in.RestSize();
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->Mat().at<uint8_t>(y, x) = count ? pixels[(static_cast<size_t>(y) * width + x) % count] : 255;

    QTX_CodeArea area(width, height);
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = 4;
    VLContourImg stop;
    stop.m_timeOutVal = (flags & 2) ? 1 : 1500;
    Groups frame(*image, area, &stop, m);
    // Written as !(m > 0) so that NaN leaves here as well as 0. The frame is already constructed
    // by then, so its constructor still meets both values.
    if (!(m > 0) || !frame.context.contourLines || frame.CreateLineInfos() == 0) return 0;
    std::vector<LineGroup>& groups = frame.groups;
    for (int i = 0; i < frame.lineInfos->Length(); ++i) {
        ResistDeformationByLines::LineInfo& info = (*frame.lineInfos)[static_cast<size_t>(i)];
        // A segment that an earlier group has joined is no longer a seed.
        if (!info.usable || info.groupId != -1) continue;
        const int id = static_cast<int>(groups.size());
        // The id is the index the new group is about to get, which makes it a root.
        groups.emplace_back(&frame.context, id, i);
        info.groupId = id;
        // The group is looked up by index on each turn, and head joins run until one fails before
        // the tail is tried.
        while (groups[static_cast<size_t>(id)].JoinAtHead(joinDistance, joinAngle)) {
        }
        while (groups[static_cast<size_t>(id)].JoinAtTail(joinDistance, joinAngle)) {
        }
    }
    // The context only borrows the pointer; the frame keeps ownership. It is set before the
    // tracing below.
    frame.context.orientationField = frame.orientationField.get();
    frame.orientationField->BuildFromSegments((flags & 1) != 0, VL_Quad(frame.corners));
    frame.orientationField->Reweight();
    frame.orientationField->BuildInsideQuad(VL_Quad(frame.corners));
    frame.TraceAllGroups();
    frame.LinkGroupEnds();

    std::vector<int> roots[2];
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].id == static_cast<int>(i)) roots[groups[i].axis].push_back(static_cast<int>(i));
    for (std::vector<int>& r : roots) {
        std::sort(r.begin(), r.end(), [&](int a, int b) { return CompareGroupPosition(groups, a, b); });
        // Starts at 1 so that a neighbour before it exists, and walks at most five groups per
        // axis.
        for (size_t k = 1; k < r.size() && k < 6; ++k) {
            LineGroup& g = groups[static_cast<size_t>(r[k])];
            g.ExtendAlongReference({r[k - 1]}, k % 2 == 0, true, 1, (flags & 4) != 0);
            int preferred = k + 1 < r.size() ? r[k + 1] : -1, reference = r[k - 1];
            const int excluded[2] = {-1, -1};
            // The walk may have merged this group into another or left it without segments, and
            // LastSegment needs one.
            if (!g.segments.empty() && g.id == r[k])
                g.BridgeTailTo(g.LastSegment().end, VLPoint_<int>(width - 1, height - 1), preferred, reference,
                               excluded);
        }
    }
    roots[0].clear();
    roots[1].clear();
    // Not sorted this time, so neighbours below are neighbours by index, not by position.
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].id == static_cast<int>(i)) roots[groups[i].axis].push_back(static_cast<int>(i));
    // Takes only groups with a root on both sides: with three roots, k = 1 alone qualifies.
    for (size_t k = 1; k + 1 < roots[0].size() && k < 4; ++k)
        groups[static_cast<size_t>(roots[0][k])].FillExtensionsBetween(
            static_cast<int>(k), groups[static_cast<size_t>(roots[0][k - 1])], static_cast<int>(k - 1),
            groups[static_cast<size_t>(roots[0][k + 1])], static_cast<int>(k + 1));
    for (size_t a = 0; a < roots[0].size() && a < 6; ++a) {
        LineGroup& row = groups[static_cast<size_t>(roots[0][a])];
        row.tracer = VLRef<GroupLineSegmentTracer>(new GroupLineSegmentTracer(row, 0));
        for (size_t b = 0; b < roots[1].size() && b < 6; ++b) {
            VLPoint_<int> p;
            row.IntersectWith(groups[static_cast<size_t>(roots[1][b])], p);
        }
        VLPoint_<int> p;
        row.GetPointAtFraction(0.5f, p);
        PointList samples;
        row.SampleByFractions({0.3f, 0.3f, 0.6f}, samples);
        // Three fractions must give four points, and the repeated 0.3 must not be dropped.
        KORVATH_FUZZ_CHECK(samples.size() == 4);
    }

    std::vector<int> owner(frame.context.contourLines->size(), -1);
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].id != static_cast<int>(i)) continue;
        for (int s : groups[i].segments) {
            // A second claim on a segment, by another root or by the same one, fails here.
            KORVATH_FUZZ_CHECK(owner[static_cast<size_t>(s)] == -1);
            owner[static_cast<size_t>(s)] = static_cast<int>(i);
            // The segment may still name a merged group, so its id is followed to the root before
            // comparing.
            KORVATH_FUZZ_CHECK(RootOf(groups, (*frame.lineInfos)[static_cast<size_t>(s)].groupId) == static_cast<int>(i));
        }
    }
    return 0;
}
