// Removes printed text from a region's binary image before the statistics and lines
// localisers, so that characters are not taken for bars or modules.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "blocks/ContourClassifier.h"
#include "Korvath.h"
#include "core/VLObject.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

class QTXTextFilter : public VLObjectBase {
public:
    // The region owns the filter and outlives it.
    explicit QTXTextFilter(QtxImgROI* region);
    ~QTXTextFilter() override;

    // Finds text lines (levelling slanted text first) and blanks them; sensitivity 1 also
    // keeps chains of 1D bars and their neighbours.
    void FilterTextAreas(int sensitivity);
    // QR finder areas (-100) and character-sized blocks (+1) into the text counters of the
    // region's line-index cells; once until the detection is reset.
    void MarkTextZones();
    void ResetTextDetectionState();

    const TextDetectionRef& GetTextDetection() const { return m_textDetection; }

    uint8_t m_unused;
    uint8_t m_filtered;
    uint8_t m_zonesMarked;
    QtxImgROI* m_region;  // not owned
    QTXContourClassifier m_classifier;
    TextDetectionRef m_textDetection;

private:
    void SaveTextZones(const std::vector<std::array<VLPoint_<int>, 4>>& zones, bool rotated);
};

class CRunTimeParameter;

// Degrees the region is turned by (counter-clockwise) to level slanted text (direction class 2
// or 4) of the given clockwise angle; 0 for text that runs along an axis.
int TextLevellingRotation(int direction, int angle, int nearHorizontal);

// The text-zone record: each zone a contour of four points, scaled to the image and moved by
// the region's position; the rotation's first two rows when the region was levelled.
tagIntermediateResult* BuildTextZoneIntermediateResult(const std::vector<std::array<VLPoint_<int>, 4>>& zones,
                                                       int scale, const VLRect& regionRect,
                                                       const VLMatrix* rotation, const CRunTimeParameter* run,
                                                       int roiId);

// Text-counter value of a line-index cell covered by a QR finder pattern.
constexpr int32_t kQRFinderTextCounter = -100;

}  // namespace qtx
}  // namespace velorin
