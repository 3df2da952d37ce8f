// The direct-scan aggregator: one locator per requested format, the row scan that hands row
// windows to them, and the module-table entries through which the region stage drives it.
#pragma once

#include <vector>

#include "modules/ModuleFunctionTable.h"
#include "postal/PostCodeDirectScanLocator.h"
#include "scan/DirectScanLocators.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class QTX_BarcodeZoneDirectScanLocator : public VLObjectBase {
public:
    QTX_BarcodeZoneDirectScanLocator(QtxImgROI* region, CImageParameters* params);

    int ScanRow(int y, int x0, int x1, bool verticalPass);
    // The row scan over the pixels as they are.
    int ScanRowRuns(int y, int x0, int x1, bool verticalPass);
    // The PDF417 test alone over the row with its noise flecks bridged.
    int ScanBridgedRowForPdf417(int y, int x0, int x1);
    VLRef<QTX_CodeArea> GetCodeArea(int code) const;
    void ClearResults();

    // Algorithm steps, public for the tests.
    int CheckOnedCandidate(const int* ring, int first, int y, int c0, int S8, bool darkWindow, bool verticalPass);
    int CountClockRuns(int y, int& position, int width, int tolerance, std::vector<int>& widths, float& deviation) const;
    // The PDF417 test of one window: the pattern kind when an area was located, else 10.
    int CheckPdf417Window(const int* ring, int first, int y, int c0, int S8);
    // The vertical segment through the middle run of a 1:1:3:1:1 window, for the MaxiCode test.
    static VL_LineSegmentEnhanced MaxiCodeProbeSegment(const int w[5], int y, int c0);
    // The 1:1:3:1:1 proportions of five runs, the widest in the middle.
    static bool IsFinderWindow(const int w[5]);
    // A dark and a light run of the 1D pre-check: 0 in proportion, 1 thin, 2 out of proportion.
    static int ClassifyRunPair(int dark, int light);

    QtxImgROI* m_region;
    VLRef<QTXQRDirectScanLocator> m_qr;
    bool m_qrRequested = false;
    VLRef<QTXPDF417DirectScanLocator> m_pdf417;
    bool m_pdf417Requested = false;
    VLRef<QTX1DDirectScanLocator> m_oned;
    bool m_onedRequested = false;
    VLRef<QTXDMDirectScanLocator> m_dm;
    bool m_dmRequested = false;
    VLRef<QTXAztecDirectScanLocator> m_aztec;
    bool m_aztecRequested = false;
    VLRef<QTXMaxicodeDirectScanLocator> m_maxi;
    bool m_maxiCodeRequested = false;
    VLRef<QTXPostCodeDirectScanLocator> m_postal;
    bool m_postalRequested = false;
    std::vector<uint8_t> m_bridgedRow;
};

// Module-table entries 32 to 39.
void CreateDirectScanLocator(ModuleObjectRef* out, QtxImgROI* region, CImageParameters* params);
void SetDirectScanOutput(ModuleObjectRef locator, RectangleList* out);
void* GetDirectScanCandidates(ModuleObjectRef locator);
void ClearDirectScanResults(ModuleObjectRef locator);
int ScanRowDirectly(ModuleObjectRef locator, int row, int firstColumn, int lastColumn, bool verticalPass);
VLRef<QTX_CodeArea> GetDirectScanCodeArea(ModuleObjectRef locator, int index);
void* GetDirectScanState(ModuleObjectRef locator);
unsigned char* GetDirectScanEdgeFlags(ModuleObjectRef locator);

}  // namespace qtx
}  // namespace velorin
