// Bytes -> grey image and area -> the cylinder parser through its create, run and result entries.
// Fields: flags (bit 0 an affine transform, bit 1 an offset, bit 2 an Aztec area, bits 4-5 the
// mode 0..3), width and height (8..263), scale (1..3), the four corners as signed 16-bit pairs, a
// module size selector (0, NaN, 1.3, 1e6, or the next byte / 8), six affine coefficients and two
// offsets as signed bytes, then the grey pixels, repeated when short. The caller's pixels must
// come back untouched; a run that succeeds, and only such a run, hands out a square image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzGreyImage.h"
#include "deform/CylinderDeformationParser.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const int width = 8 + in.U16() % 256, height = 8 + in.U16() % 256;
    const int scale = 1 + in.Byte() % 3;
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = in.I16();
        c.y = in.I16();
    }
    const float m = korvath_fuzz::ModuleSizeField(in, 1.3f, 8.0f);
    double affine[6];
    for (double& a : affine) a = static_cast<int8_t>(in.Byte()) / 32.0;
    int offset[2];
    for (int& o : offset) o = static_cast<int8_t>(in.Byte());
    VLRef<VLMatrix> image = korvath_fuzz::GreyImageField(in, width, height, 1);
    const std::vector<uint8_t> before(image->Data(), image->Data() + image->Mat().total());

    QTX_CodeArea area(width, height);
    area.SetCorners(corners);
    area.moduleSize = m;
    area.formatContainer.locatedFormatGroup = (flags & 4) ? 16 : 4;
    ModuleObjectRef parser;
    CreateCylinderDeformationParser(&parser, image.Get(), &area, (flags & 1) ? affine : nullptr,
                                    (flags & 2) ? offset : nullptr, scale, (flags >> 4) & 3);
    const bool ok = RunCylinderDeformationParser(parser);
    ModuleObjectRef out;
    GetCylinderDeformationResult(parser, &out);
    const VLMatrix* result = dynamic_cast<const VLMatrix*>(out.Get());
    KORVATH_FUZZ_CHECK(ok == (result != nullptr));
    if (result) {
        KORVATH_FUZZ_CHECK(result->Rows() == result->Cols() && result->Rows() > 0);
    }
    KORVATH_FUZZ_CHECK(std::memcmp(before.data(), image->Data(), before.size()) == 0);
    return 0;
}
