// A dewrinkle frame over a blank image whose contour lines are given by the test, so that line
// groups, their field and their walks can be driven with exact geometry.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "DeformTestSupport.h"
#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"

namespace deformtest {

using velorin::qtx::LineGroup;
using velorin::qtx::OrientationVectorField;

inline std::vector<VLPoint_<int>> Pts(std::initializer_list<std::array<int, 2>> l) {
    std::vector<VLPoint_<int>> out;
    for (const auto& p : l) out.emplace_back(p[0], p[1]);
    return out;
}

struct LineSet {
    // Segments as {x0, y0, x1, y1}; each runs toward growing x (or y when steeper).
    LineSet(int width, int height, float m, const std::vector<std::array<int, 4>>& segments)
        : image(Grey(width, height, 255)) {
        const VLPoint_<int> c[4] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
        frame.reset(new Frame(*image, Area(c), 1, velorin::qtx::kDrmDewrinkle, m));
        std::vector<velorin::VL_ContourLine>& lines = *frame->context.contourLines;
        lines.clear();
        for (const std::array<int, 4>& s : segments)
            lines.emplace_back(VLPoint_<int>(s[0], s[1]), VLPoint_<int>(s[2], s[3]), 0, 1, 2);
        frame->lineIndex.ReinsertLines(lines, false);
        frame->CreateLineInfos();
        // The tests hold group references while adding groups.
        frame->groups.reserve(64);
    }

    // A group of the given segments in order, named by its index.
    int Group(const std::vector<int>& segments) {
        std::vector<LineGroup>& groups = frame->groups;
        const int id = static_cast<int>(groups.size());
        groups.emplace_back(&frame->context, id, segments.front());
        for (size_t i = 1; i < segments.size(); ++i) groups.back().segments.push_back(segments[i]);
        for (int s : segments) Info(s).groupId = id;
        return id;
    }
    LineGroup& G(int id) { return frame->groups[static_cast<size_t>(id)]; }
    velorin::qtx::ResistDeformationByLines::LineInfo& Info(int s) { return (*frame->lineInfos)[static_cast<size_t>(s)]; }
    // The frame's field becomes the one the groups see.
    OrientationVectorField& UseField() {
        frame->context.orientationField = frame->orientationField.get();
        return *frame->orientationField;
    }

    VLRef<VLMatrix> image;
    std::unique_ptr<Frame> frame;
};

}  // namespace deformtest
