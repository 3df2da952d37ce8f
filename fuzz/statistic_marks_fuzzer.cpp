// Bytes -> a small binary image of dots (a byte-chosen lattice, loose dots and noise) -> the
// statistic-marks locator of the module table in DataMatrix (1) or DotCode (3) mode, and in DotCode
// mode the dot-cluster fallback. Every area it returns holds its marks and sane pitches, a
// cluster's corners lie in the image; the caller's image stays untouched.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "maxidot/DotCodeSampler.h"
#include "modules/QTXModuleLoader.h"
#include "params/ImageParameters.h"
#include "scan/StatisticMarksLocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 8) return 0;
    const int mode = (data[0] & 1) ? 3 : 1;
    const int width = 16 + data[1] % 240, height = 16 + data[2] % 240;
    const int side = 1 + data[3] % 9, pitch = 2 + data[4] % 20, angle = data[5] % 180;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    cv::Mat& m = image->Mat();
    // A lattice around the centre, turned by the angle, with a byte-chosen checkerboard.
    if (data[0] & 2) {
        const double a = angle * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
        const int n = 2 + data[6] % 30;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                if ((data[0] & 4) && ((i + j) & 1)) continue;
                const double u = (i - n / 2.0) * pitch, v = (j - n / 2.0) * pitch;
                const int x = static_cast<int>(width / 2 + u * c - v * s), y = static_cast<int>(height / 2 + u * s + v * c);
                cv::rectangle(m, cv::Point(x, y), cv::Point(x + side - 1, y + side - 1), cv::Scalar(0), cv::FILLED);
            }
    }
    // Loose dots, then one bit of noise per byte pair.
    size_t k = 7;
    for (; k + 1 < size && k < 7 + 2 * 400; k += 2) {
        const int x = data[k] % width, y = data[k + 1] % height;
        if (data[k] & 0x80) m.at<uint8_t>(y, x) = static_cast<uint8_t>(255 - m.at<uint8_t>(y, x));
        else cv::circle(m, cv::Point(x, y), side / 2, cv::Scalar(0), cv::FILLED);
    }
    const VLRef<VLMatrix> copy = VLMatrix::Clone(*image);

    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    loader.BindModuleFunctions();
    VLRef<CImageParameters> params(new CImageParameters());
    CodeAreaRefList out;
    loader.LocateStatisticMarks(image.Get(), nullptr, ModuleObjectRef(params.Get()), &out, mode);
    for (const VLRef<QTX_CodeArea>& area : out) {
        if (!area || area->pitch1 < 0 || area->pitch2 < 0 || area->latticeScore < 0 || area->latticeScore > 100)
            std::abort();
        for (int i = 0; i < 4; ++i)
            if (area->corners[i].x != area->dpmCorners[i].x || area->corners[i].y != area->dpmCorners[i].y)
                std::abort();
    }
    if (mode == 3) {
        VLPoint_<int> quad[4];
        float module = 0.0f;
        if (LocateDotCluster(*image, quad, module)) {
            if (!(module >= 1.0f)) std::abort();
            for (const VLPoint_<int>& p : quad)
                if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) std::abort();
        }
    }
    if (cv::norm(image->Mat(), copy->Mat(), cv::NORM_INF) != 0) std::abort();
    return 0;
}
