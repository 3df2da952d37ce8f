// Bytes -> grey image and area -> the DataMatrix deformation fitter and the grid resampling.
// Fields: mode byte (bits 0-1: broad warp, automatic, dewrinkle, broad warp; bit 2 keeps every
// edge flag set; bit 3 a 1 ms budget instead of 1.5 s), width and height (8..135), scale (1..2),
// the four corners as signed 16-bit pairs, a module size selector (0, NaN, 0.3, 1e6, or the next
// byte / 4), a grid (rows and columns 0..40, origin and pitches as signed bytes) and the grey
// pixels, repeated when short. The caller's pixels must come back untouched and a resampled
// image must be as the area says. The same image and area go through the QR fitter too, with
// finder records made from the first pixel bytes (some of them far off or not numbers).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzGreyImage.h"
#include "contour/VLContourImg.h"
#include "deform/ResistDeformationDataMatrix.h"
#include "deform/ResistDeformationQRCode.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The frame with a module grid of the input's making, to resample (built as a broad-warp frame,
// which skips the contour lines, then turned to the dewrinkle strategy).
struct GridFrame : ResistDeformationByLines {
    GridFrame(const VLMatrix& image, const QTX_CodeArea& area, VLContourImgBase* stop, float m)
        : ResistDeformationByLines(image, area, 1, DeformationResistingModeEntry(kDrmBroadWarp, 0), stop, m,
                                   nullptr) {
        useBroadWarp = false;
        mode = kDrmDewrinkle;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int width = 8 + in.U16() % 128, height = 8 + in.U16() % 128;
    const int scale = 1 + in.Byte() % 2;
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = in.I16();
        c.y = in.I16();
    }
    const float m = korvath_fuzz::ModuleSizeField(in, 0.3f, 4.0f);
    const int rows = in.Byte() % 41, columns = in.Byte() % 41;
    const int origin = static_cast<int8_t>(in.Byte()), pitchX = static_cast<int8_t>(in.Byte()),
              pitchY = static_cast<int8_t>(in.Byte());
    VLRef<VLMatrix> image = korvath_fuzz::GreyImageField(in, width, height, scale);
    const std::vector<uint8_t> before(image->Data(), image->Data() + image->Mat().total());

    QTX_CodeArea area(width, height);
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = 4;
    if (!(mode & 4)) area.edgeFoundFlags[mode >> 4 & 3] = false;
    VLContourImg stop;
    stop.m_timeOutVal = (mode & 8) ? 1 : 1500;
    static const int kModes[4] = {kDrmBroadWarp, kDrmAuto, kDrmDewrinkle, kDrmBroadWarp};
    {
        ResistDeformationDataMatrix fit(*image, area, scale, DeformationResistingModeEntry(kModes[mode & 3], 0), &stop,
                                        m * scale, nullptr);
        QTX_CodeArea out = area;
        VLRef<VLMatrix> resampled;
        if (fit.ResampleGrid(out, resampled, scale, 10)) {
            KORVATH_FUZZ_CHECK(resampled && !resampled->IsEmpty());
            KORVATH_FUZZ_CHECK(out.moduleSize > 0);
        }
    }
    {
        QTX_CodeArea qr = area;
        qr.formatContainer.locatedFormatGroup = 8;
        const uint8_t* pixels = before.data();
        const size_t count = before.size();
        for (int i = 0; i < 4; ++i) {
            CodeAreaSideRecord& r = qr.cornerEvidence[i];
            const uint8_t a = count > 0 ? pixels[(3 * i) % count] : 0, b = count > 0 ? pixels[(3 * i + 1) % count] : 0;
            r.score = (a & 3) ? 90 : -1;
            r.centreX = (a & 4) ? std::numeric_limits<float>::quiet_NaN() : (a & 8) ? 1e30f : static_cast<float>(b) - 40.0f;
            r.centreY = static_cast<float>(count > 0 ? pixels[(3 * i + 2) % count] : 0) - 40.0f;
            r.moduleSize = (a & 16) ? 1e9f : static_cast<float>(a >> 5) + 0.5f;
        }
        ResistDeformationQRCode fit(*image, qr, scale, DeformationResistingModeEntry(kModes[mode & 3], 0), &stop,
                                    m * scale, nullptr);
        QTX_CodeArea out = qr;
        VLRef<VLMatrix> resampled;
        if (fit.ApplyToDecodeUnit(out, resampled, scale)) {
            KORVATH_FUZZ_CHECK(resampled && !resampled->IsEmpty());
            KORVATH_FUZZ_CHECK(out.moduleSize > 0);
        }
    }
    if (rows > 0 && columns > 0) {
        GridFrame frame(*image, area, &stop, m);
        frame.grid = VLRef<GridPointPositionInfo>(new GridPointPositionInfo(rows, columns));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                frame.grid->At(r, c) = VLPoint_<int>(origin + c * pitchX + (r * pitchY) / 4, origin + r * pitchY);
        QTX_CodeArea out = area;
        VLRef<VLMatrix> resampled;
        if (frame.ResampleGrid(out, resampled, 1 + (mode >> 6), 10)) {
            KORVATH_FUZZ_CHECK(resampled && !resampled->IsEmpty());
            KORVATH_FUZZ_CHECK(out.moduleSize > 0 && out.moduleSize <= 10);
        }
    }
    KORVATH_FUZZ_CHECK(std::memcmp(before.data(), image->Data(), before.size()) == 0);
    return 0;
}
