// Stages of region processing that are not in the engine yet. Each finds nothing (and so
// leaves the region as it is) until its stage replaces it.
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

void QtxImgROI::ReadBarcodeByStatisticMarks(const ImagePreprocessingModeEntry&, const BinarizationModeEntry&) {}
void QtxImgROI::ReadPostalCodeByStatistic() {}

}  // namespace qtx
}  // namespace velorin
