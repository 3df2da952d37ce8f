// The Micro PDF417 deblur: a blurred Micro PDF417 area re-measured on the grey image. Element
// columns (RAPs and data codewords) are found from the symbol width, rows from the earlier
// attempts' row count or from profiles, and the cells voted and assembled as Micro PDF417
// codewords. Built on the PDF417 deblur object, whose state and routines it reuses.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/RepeatedReadMemo.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/MicroPdf417Layouts.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Side patterns of the area for one run: found flags and codeword widths (work-image pixels).
struct MicroDeblurWork {
    uint8_t left = 0;
    uint8_t right = 0;
    float w0 = -1.0f;
    float w1 = -1.0f;
};

// The layout whose row address patterns fit a symbol's RAP columns best: its rows, the blur
// (sigma in modules) of the best fit and the mean correlation at that blur.
struct MicroRapFit {
    int rows = -1;
    float blur = -1.0f;
    float fit = -2.0f;
};

// Layout fits already measured on a region's images. A fit depends only on the work image's
// pixels, the corners, the element boundaries, the module width and the composite flag, and the
// localisation modes hand the same area to the deblur again: a repeat is answered from the first.
struct MicroRapFitMemo : public VLObjectBase {
    RepeatedReadMemo<std::pair<bool, MicroRapFit>> fits;
};

class MicroPDF417_Deblur : public PDF417_Deblur {
public:
    MicroPDF417_Deblur(CImageParameters* settings, zxing::pdf417::PDF417CancelRecord* cancel, VLContourImgBase* stop);
    ~MicroPDF417_Deblur() override;

    // Elements of a symbol row from its width in codewords (plus 0.5 where the caller rounds).
    static int ElementCountFromRatio(bool composite, float ratio);

    // Row count, element count, EC count, codeword width, sides and layout of the earlier attempts.
    void CollectCandidateStatistics(const PDF417DeblurCandidateList* list);

    VLRef<zxing::DecoderResult> Run(const VLMatrix& grey, QTX_CodeArea& area, int scale, PDF417DecodeSlots& slots);

    // Element count against the measured symbol width and the attempts' column counts.
    void RefineElementCount(const MicroDeblurWork& work);
    // Ascending x of the element boundaries in the work image; false when there is no band, no
    // usable codeword width or a stop is asked for.
    bool FindElementBoundaries(const VLMatrix& image, const VLPoint_<float> corners[4], const MicroDeblurWork& work,
                               std::vector<int>& boundaries);
    // Element count, inner column count, codeword and module width from the boundaries; false
    // for an element count no plain layout has (5, or more than 7).
    bool ApplyElementBoundaries(const std::vector<int>& boundaries, const MicroDeblurWork& work);

    // Every layout of the element count drawn row by row through blurs of 0.3 to 1.3 modules
    // against the RAP columns between the corners' top and bottom edges; false when no layout
    // could be measured.
    bool FitLayoutByRaps(const VLMatrix& image, const VLPoint_<float> corners[4], const std::vector<int>& boundaries,
                         float moduleWidth, MicroRapFit* out) const;
    // Fits are then kept in, and repeats answered from, this memo (none: every fit is measured).
    void SetRapFitMemo(MicroRapFitMemo* memo) { m_rapFits = memo; }
    // The symbol from x = left to x = right (past its termination bar) split evenly into the
    // elements of each plain layout; the split whose RAPs fit best, with its fit. False when none
    // was measured.
    bool SplitByRapFit(const VLMatrix& image, const VLPoint_<float> corners[4], int left, float right,
                       std::vector<int>& boundaries, MicroRapFit* out) const;
    // The first and one past the last dark column of the band between the corners' top and
    // bottom edges, each at the steepest grey step near it; false for a band without contrast.
    static bool SymbolExtent(const VLMatrix& image, const VLPoint_<float> corners[4], int* left, int* right);
    // Whether the area's grey image shows Micro PDF417 RAP columns that fit a plain layout: a
    // blurred symbol whose binary image shows none.
    bool ShowsRapColumns(const VLMatrix& grey, const QTX_CodeArea& area, int scale);

    // Nothing learnt and no side pattern: the symbol's extent split by its RAP columns, the rows
    // of the layout that fits, the cells read and decoded.
    VLRef<zxing::DecoderResult> ReadByRapsAlone(VLMatrix& upright, const VLPoint_<float> corners[4],
                                                const MicroDeblurWork& work, PDF417DecodeSlots& slots);

    VLRef<zxing::DecoderResult> FindRowsAndDecode(VLMatrix& image, const VLPoint_<float> corners[4], int scale,
                                                  int callerScale, std::vector<int>& boundaries,
                                                  const MicroDeblurWork& work, PDF417DecodeSlots& slots);
    VLRef<zxing::DecoderResult> DecodeWithCandidateGrid(PDF417DecodeSlots& slots, int rowCount, int elementCount,
                                                        int ecCount);
    VLRef<zxing::DecoderResult> ReadCellsAndDecode(VLMatrix& image, std::vector<int>& boundaries,
                                                   const PDF417RowGrid& grid, const MicroDeblurWork& work,
                                                   PDF417DecodeSlots& slots);

    // The layout of the data-column count whose row count is nearest rowCount (the first on
    // ties); null for an element count without one.
    bool NearestLayout(int elementCount, int rowCount, zxing::pdf417::MicroPdf417Layout* out) const;
    // The EC count of a grid: a layout of exactly these rows settles it (fewer EC codewords than
    // the symbol has would still check, and read EC codewords as data); else the learnt count,
    // else the nearest layout's. -1 when there is none.
    int EcCountFor(int elementCount, int rowCount, int learnt) const;

    int centreElement = -1;
    uint8_t composite = 0;
    // The blur the codeword cells are matched through; below 0 they are read from their edges.
    float matchedBlur = -1.0f;

private:
    bool MeasureLayoutByRaps(const VLMatrix& image, const VLPoint_<float> corners[4],
                             const std::vector<int>& boundaries, float moduleWidth, MicroRapFit* out) const;

    MicroRapFitMemo* m_rapFits = nullptr;
    // The work image the memo's last entry holds, shared by the fits of one run.
    mutable VLRef<VLMatrix> m_rapFitImage;
    // Cell lists of a failed candidate-grid decode, kept alive while the cell reading reads them.
    VLRef<VLArray<zxing::PDF417CandidateCell*>> m_mergedRows;
    VLRef<VLArray<zxing::PDF417CandidateCell>> m_mergedTable;
};

// Confidence of a deblurred Micro PDF417 result: the EC share against the fit of the measured
// widths, plus round(u) x 10000 for the width misfit u (percent of one module).
float MicroDeblurConfidence(int codewords, int dataCodewords, int corrected, const std::vector<float>& widths,
                            float codewordWidth, float* misfit);
// The width correction of the second reading pass from the two width-sample lists, 0 for none.
float MicroDeblurWidthCorrection(const std::vector<float>& bars, const std::vector<float>& spaces, float moduleWidth);

// Module-table slot 49: the deblur of one Micro PDF417 area. info receives the ranked cell lists,
// codewords the codeword list; rapFitMemo, a MicroRapFitMemo or null, answers repeated fits; returns the composite-layout flag of the earlier attempts.
bool DeblurDecodeMicroPDF417Entry(VLRef<zxing::DecoderResult>* out, void* settings, void* cancel, void* stop,
                                  void* candidates, VLMatrix* image, void* area, int scale,
                                  const VLRef<VLObjectBase>& info, const VLRef<VLObjectBase>& rapFitMemo,
                                  void* codewords);

}  // namespace qtx
}  // namespace velorin
