/*
 * Sets up the deblur object and holds the small rules of its measuring: a width becomes a whole
 * module count, an element gets its largest count, and an element total suggests possible formats.
 * The per-element limit relies on the list layout, with bars at even indices and one closing
 * record at the end.
 */
#include "deblur/OnedDebluring.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImgBase.h"

namespace velorin {
namespace qtx {

OneD_Debluring::OneD_Debluring(VLContourImgBase* contour, CImageParameters* parameters, const VLRef<VLMatrix>& strip)
    : greyStrip(strip), contourImage(contour), imageParameters(parameters) {}

OneD_Debluring::~OneD_Debluring() { directionVotes = nullptr; }

void GuessDeblurFormats(std::vector<int>& formats, int n) {
    if (n >= 14 && n % 6 == 1) {
        formats.push_back(2);
        formats.push_back(4);
    }
    // The tests overlap, so one total can add several formats: 59 adds 160 and then 1, while 37
    // adds 2, 4 and 16.
    if (n == 59) formats.push_back(160);
    if (n >= 19 && (n + 1) % 10 == 0) formats.push_back(1);
    if (n == 33)
        formats.push_back(256);
    else if ((n - 7) % 10 == 0)
        formats.push_back(16);
}

std::pair<int, float> QuantizeModules(bool twoWidthCode, int maxModules, float width, float moduleWidth) {
    if (maxModules < 1 || !(moduleWidth > 0.0f)) return {0, width};
    if (twoWidthCode) {
        const float r = width / moduleWidth;
        // The second value is a ratio here but a pixel width in the other returns: width 9 with
        // module 4 gives {3, 2.25}.
        return {r < 2.0f ? 1 : 3, r};
    }
    int best = 1;
    float bestError = std::fabs(width - moduleWidth);
    for (int k = 2; k <= std::min(maxModules, kMaxElementModules); ++k) {
        const float e = std::fabs(width - k * moduleWidth);
        // The strict comparison lets a tie keep the smaller count: width 10 with module 4 misses
        // both 2 and 3 modules by 2 and gives 2.
        if (e < bestError) {
            bestError = e;
            best = k;
        }
    }
    return {best, width};
}

int OneD_Debluring::MaxModulesAt(const std::vector<DeblurElement>& list, int index) const {
    const int plain = index % 2 == 0 ? maxBarModules : maxSpaceModules;
    if (!dataBarContext || plain < 8) return plain;
    const int n = static_cast<int>(list.size()) - 1;  // the closing record is no element
    // An odd count has a true middle: 22 records hold 21 elements, so index 10 gets the wider
    // limit.
    if (rowSpanModules > 0 && n % 2 == 1 && index == n / 2) return kMaxElementModules;
    for (const std::pair<float, float>& f : dataBarFinders) {
        const int first = FinderWindowFirstElement(list, f, false);
        if (first >= 0 && first + 2 == index) return kMaxElementModules;
    }
    return plain;
}

bool OneD_Debluring::StopRequested() const { return contourImage && contourImage->IsStopRequested(); }

bool OneD_Debluring::StopTest() const { return contourImage && VLContourImgBase::IsNeedExiting(contourImage); }

void SetOnedDeblurParameters(VLRef<VLObjectBase> deblur, float minModule, float quantileLow, float quantileHigh,
                             float widthFraction) {
    OneD_Debluring* d = dynamic_cast<OneD_Debluring*>(deblur.Get());
    if (!d) return;
    if (!(minModule < 0.0f)) d->minModuleWidth = minModule;
    if (!(quantileLow < 0.0f)) d->widthQuantileLow = quantileLow;
    if (!(quantileHigh < 0.0f)) d->widthQuantileHigh = quantileHigh;
    if (!(widthFraction < 0.0f)) d->moduleWidthFraction = widthFraction;
}

}  // namespace qtx
}  // namespace velorin
