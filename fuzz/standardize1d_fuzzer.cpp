// Bytes -> grey image, 1D area and line segments -> the 1D standardisation entries. Fields: mode
// byte (bit 0 the corners-only entry, bit 1 an unknown angle), width and height (up to 256),
// scale (1..3), angle (signed 16-bit), four corners (signed 16-bit pairs), a segment count (up
// to 48) with each segment's ends (signed 16-bit), the reference segment index, then the grey
// pixels, repeated when short. No crash or hang; the standard image stays within the warp cap
// and the caller's pixels come back untouched.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "rectify/OnedStandardLization.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int width = 8 + in.U16() % 249, height = 8 + in.U16() % 249;
    const int scale = 1 + in.Byte() % 3;
    const int16_t angle = in.I16();
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = in.I16();
        c.y = in.I16();
    }
    OnedSegmentArray segments(in.Byte() % 49);
    for (VL_ContourLine& s : segments) {
        const int x0 = in.I16(), y0 = in.I16(), x1 = in.I16(), y1 = in.I16();
        s.SetEndPoints(x0, y0, x1, y1);
    }
    const int reference = in.Byte();

    const uint8_t* pixels = in.Rest();
    const size_t count = in.RestSize();
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->Mat().at<uint8_t>(y, x) = count ? pixels[(static_cast<size_t>(y) * width + x) % count] : 255;
    const std::vector<uint8_t> before(image->Data(), image->Data() + static_cast<size_t>(width) * height);

    QTX_CodeArea area(width / scale, height / scale);
    area.SetCorners(corners);
    area.angle = (mode & 2) ? INT_MIN : angle;
    area.formatContainer.locatedFormatGroup = 1;
    if (!segments.empty()) area.memberList.push_back(reference % static_cast<int>(segments.size() + 1));

    double factor = -1.0;
    VLRef<VLMatrix> out = (mode & 1) ? StandardizeOnedAreaByPointsEntry(image.Get(), &area, scale, &factor)
                                     : StandardizeOnedAreaEntry(image.Get(), &segments, &area, scale, &factor);
    KORVATH_FUZZ_CHECK(!out.IsNull());
    KORVATH_FUZZ_CHECK(factor == 0.5 || factor == 1.0 || factor == 2.0);
    KORVATH_FUZZ_CHECK(static_cast<double>(out->Cols()) * out->Rows() <= 50000000.0);
    KORVATH_FUZZ_CHECK(std::memcmp(before.data(), image->Data(), before.size()) == 0);
    return 0;
}
