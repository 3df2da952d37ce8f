// Shared body of the module-splitter fuzz targets: bytes -> grey image and area -> one splitter.
// Fields: mode byte (bit 0 a grid from the input in place of the sampler's, bit 1 a 1 ms budget
// instead of 1.5 s), width and height (8..135 before the scale), scale (1..3), the four corners
// as signed 16-bit pairs, a module size selector (0, NaN, 0.3, 1e6, or the next byte / 4), a grid
// (columns and rows 0..60, origin x and y, pitch x and y and a shear as signed bytes) and the
// grey pixels, repeated when short. The caller's pixels must come back untouched, and a drawn
// output must have the size and corners the counts give.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzGreyImage.h"
#include "contour/VLContourImg.h"
#include "deform/ModuleSplitter.h"

namespace korvath_fuzz {

struct SplitGrid {
    bool fromInput = false;
    int columns = 0, rows = 0;
    double ox = 0, oy = 0, px = 0, py = 0, shear = 0;
};

// The splitter with the input's grid laid over the one its sampler found.
template <typename Splitter>
struct GridSplitterOf : Splitter {
    GridSplitterOf(const velorin::VLRef<velorin::VLMatrix>& image, const velorin::qtx::QTX_CodeArea& area,
                   velorin::VLContourImgBase* stop, float m, const SplitGrid& grid)
        : Splitter(image, area, nullptr, stop, m, nullptr), grid(grid) {}
    void Initialize() override {
        Splitter::Initialize();
        if (!grid.fromInput || this->binaryImage->IsEmpty()) return;
        this->columns = grid.columns;
        this->rows = grid.rows;
        this->gridTransform = velorin::VLRef<velorin::VLMatrix>(new velorin::VLMatrix());
        this->gridTransform->Mat() =
            (cv::Mat_<double>(3, 3) << grid.px, grid.shear, grid.ox, 0, grid.py, grid.oy, 0, 0, 1);
    }
    SplitGrid grid;
};

template <typename Splitter>
int RunSplitFuzz(const uint8_t* data, size_t size, int group) {
    using namespace velorin;
    using namespace velorin::qtx;
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int width = 8 + in.U16() % 128, height = 8 + in.U16() % 128;
    const int scale = 1 + in.Byte() % 3;
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = in.I16();
        c.y = in.I16();
    }
    const float m = ModuleSizeField(in, 0.3f, 4.0f);
    SplitGrid grid;
    grid.fromInput = (mode & 1) != 0;
    grid.columns = in.Byte() % 61;
    grid.rows = in.Byte() % 61;
    grid.ox = static_cast<int8_t>(in.Byte());
    grid.oy = static_cast<int8_t>(in.Byte());
    grid.px = static_cast<int8_t>(in.Byte()) / 8.0;
    grid.py = static_cast<int8_t>(in.Byte()) / 8.0;
    grid.shear = static_cast<int8_t>(in.Byte()) / 64.0;
    VLRef<VLMatrix> image = GreyImageField(in, width, height, scale);
    const std::vector<uint8_t> before(image->Data(), image->Data() + image->Mat().total());

    QTX_CodeArea area(width * scale, height * scale);
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = group;
    area.moduleSize = m * scale;
    VLContourImg stop;
    stop.m_timeOutVal = (mode & 2) ? 1 : 1500;
    {
        VLRef<GridSplitterOf<Splitter>> splitter(new GridSplitterOf<Splitter>(image, area, &stop, m * scale, grid));
        QTX_CodeArea out = area;
        VLRef<VLMatrix> drawn;
        if (splitter->Split(out, drawn, scale) && drawn) {
            const int P = splitter->pixelsPerModule;
            KORVATH_FUZZ_CHECK(P >= 1);
            KORVATH_FUZZ_CHECK(drawn->Cols() == (splitter->columns + 2) * P);
            KORVATH_FUZZ_CHECK(drawn->Rows() == (splitter->rows + 2) * P);
            KORVATH_FUZZ_CHECK(out.corners[0] == VLPoint_<int>(P, P));
            KORVATH_FUZZ_CHECK(out.moduleSize == static_cast<float>(P) && out.angle == 0);
        }
    }
    KORVATH_FUZZ_CHECK(std::memcmp(before.data(), image->Data(), before.size()) == 0);
    return 0;
}

}  // namespace korvath_fuzz
