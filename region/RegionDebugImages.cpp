/*
 * Draws located areas onto debug pictures: a colour canvas is made from the binary image only when
 * debug files are enabled for the level, and areas are then outlined on it.
 */
#include "region/RegionDebugImages.h"

#include <opencv2/imgproc.hpp>

#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"

namespace velorin {
namespace qtx {

void GroupColour(int32_t group, int bgr[3]) {
    // Groups are matched as whole values, so a combination such as 33 keeps this default colour.
    int b = 177, g = 66, r = 33;
    if (group == 1) b = 0, g = 255, r = 0;
    else if (group == 2) b = 255, g = 0, r = 0;
    else if (group == 4) b = 255, g = 255, r = 0;
    else if (group == 8) b = 0, g = 0, r = 255;
    else if (group == 16) b = 0, g = 255, r = 255;
    bgr[0] = b, bgr[1] = g, bgr[2] = r;
}

void DrawCodeArea(VLMatrix* image, const QTX_CodeArea& area, int scale) {
    if (!image || image->IsEmpty()) return;
    VLPoint_<int> p[4];
    // Scaling maps corners onto an enlarged canvas: with scale 2, (10, 20) is drawn at (20, 40).
    for (int i = 0; i < 4; ++i) p[i] = VLPoint_<int>(area.corners[i].x * scale, area.corners[i].y * scale);
    int bgr[3];
    GroupColour(area.formatContainer.locatedFormatGroup, bgr);
    DrawPolygon(image, p, 4, bgr[0], bgr[1], bgr[2], false);
    for (int i = 0; i < 4; ++i) DrawIndexLabel(image, i, p[i], 0, 255, 0, 0.5f);
}

bool MakeDebugCanvas(const VLMatrix* binary, int level, VLMatrix& canvas) {
    if (!binary || binary->IsEmpty() || !IsLogEnabled(level, VLLogger::kModeDebugFiles)) return false;
    cv::cvtColor(binary->Mat(), canvas.Mat(), cv::COLOR_GRAY2BGR);
    return true;
}

}  // namespace qtx
}  // namespace velorin
