// The postal decoding entry points of the module function table.
#pragma once

#include <vector>

#include "modules/ModuleFunctionTable.h"

namespace velorin {
namespace qtx {

// An area of the postal format group, by its postal kind (0 two-state, 2 four-state, 3 multi-state).
ResultRef DecodePostalCodeArea(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params, VLMatrix* image,
                               int* formatOverride);
// Appends the run counts of lineCount rows spread evenly over the image.
void DecodePostBarcodeByScanLines(std::vector<int>* out, int lineCount, VLMatrix* image, QtxImgROI* region,
                                  CImageParameters* params, QTX_CodeArea* area, int* formatOverride);
// An area of the direct-scan locator: two reference lines (4 points) or three (6 points).
ResultRef DecodePostalCodeFromReferenceLines(VLMatrix* image, QtxImgROI* region, CImageParameters* params,
                                             QTX_CodeArea* area);
// A four-state area whose locator already stored its bar states.
ResultRef DecodeFourStatePostal(QtxImgROI* region, const QTX_CodeArea& area, CImageParameters* params);

}  // namespace qtx
}  // namespace velorin
