// One pass of the lines localisation mode: every contour line of a region (or of a PDF page)
// may seed a 1D, PDF417, DataMatrix or QR area.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "geometry/CodeArea.h"
#include "locate/DMLineLocator.h"
#include "locate/QRLineLocator.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

struct LineAssemblyContext {
    std::vector<uint8_t> lineFlags;
    VLSpatialIndexOfLines* lineIndex = nullptr;
    int32_t formatMask = 0;
    bool qrWanted = false;
    bool dataMatrixWanted = false;
    bool onedWanted = false;
    VLContourImg* region = nullptr;
    bool fromPdf = false;
    VLRef<QTXQRLineLocator> qrLocator;
    VLRef<QTXDMLineLocator> dmLocator;
};

// The line-assembly entry of the module table.
void LocateCodeAreasByLines(QtxImgROI* region, std::vector<VLRef<QTX_CodeArea>>* out, int formats, bool fromPdf);
void IterateLinesToAssembleCode(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out, int32_t formats,
                                bool fromPdf);
void HandleOneDLineSeed(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out, int* seedHolder,
                        int level);
// False when the pass must stop.
bool AssembleQRFromNewPatterns(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out,
                               std::vector<QRPatternRecord>& patterns, int& assembled);
// The best link score along side `side` of pattern `pattern`, -1 when no pattern lies there.
int ExploreQRPatternSide(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out,
                         std::vector<QRPatternRecord>& patterns, std::deque<int>& queue, int pattern, int side);

}  // namespace qtx
}  // namespace velorin
