// What Micro PDF417 symbols look like: the layouts of plain symbols and of GS1 Composite
// components, the row address patterns (RAPs) and how a scanned symbol's RAP columns choose
// its layout and number its rows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "pdf417/BarcodeMetadata.h"
#include "pdf417/DetectionResultColumn.h"
#include "pdf417/DetectionResultRowIndicatorColumn.h"
#include "pdf417/Pdf417DecodeParameters.h"

namespace zxing {
namespace pdf417 {

struct MicroPdf417Layout {
    int32_t rows;
    int32_t ecCodewords;
    int32_t left, centre, right;  // RAP numbers of row 0; centre 0 when there is no centre column
};

// The layouts of a data-column count, in rising row order; empty for a count the table lacks
// (plain 1..4, composite 2..4).
std::vector<MicroPdf417Layout> MicroPdf417Layouts(int32_t dataColumns, bool composite);

// right + 256 centre + 65536 left.
int32_t PackRapStarts(const MicroPdf417Layout& layout);

// The 10-module pattern of RAP 1..52, first module in bit 9; 0 outside.
int32_t SideRapPattern(int32_t number);
int32_t CentreRapPattern(int32_t number);

// The parameter record of one Micro PDF417 grid decode; the PDF417 fields come first.
class MicroPdf417DecodeParameters : public Pdf417DecodeParameters {
public:
    MicroPdf417DecodeParameters(const PDF417CancelRecord* cancel, bool composite);

    float widthTolerance = 0.06f;
    int32_t widthMargin = 2;  // pixels allowed around the running codeword-width range
    int32_t microMaxErrors = 3;
    int32_t microMaxECCodewords = 512;
    bool composite;
    bool compositeLayout = false;  // the composite table was chosen
    int32_t expectedColumns = 2;   // data columns the composite pairing expects
    int32_t rapStarts = 0;         // packed RAP starts of the chosen layout
};

// The packed RAP starts of the first layout with the given rows, else of the list's last.
// A data column count is grid columns - 1 above 2 grid columns. 0 for a count without a list.
int32_t LookupMicroPdf417Layout(int32_t gridColumns, int32_t rows, bool composite);

// The EC codeword count of layout index (1-based) of the table compositeLayout selects; index 0
// gives the number of layouts. 0 outside the list.
int32_t GetMicroPdf417LayoutEcCount(const MicroPdf417DecodeParameters& parameters, int32_t index,
                                    int32_t dataColumns);

struct RapPattern {
    int32_t pattern = 0;  // 0 when refused
    bool wideFirstBar = false;
};
// Six element widths, bar first, spread over 10 modules; refused below minScore.
RapPattern ReadRapPattern(const std::vector<int32_t>& widths, int32_t minScore);
// (RAP number 1..52 or -1, pattern): the side set for a wide first bar, else the centre set.
std::pair<int32_t, int32_t> LookupRapNumber(const std::vector<int32_t>& widths);

struct RapRun {
    int32_t rows = -1;   // the run's length, the row estimate
    int32_t start = -1;  // the RAP number it starts at
};
// The longest run of RAP numbers present in the column, wrapping from 52 to 1; (0, 0) for a
// column without a RAP, (-1, -1) without a column.
RapRun FindRapRun(const DetectionResultColumn* column);

// Chooses the layout from the data width and the RAP runs, numbers the RAP codewords and gives
// the symbol's metadata; null when the data width is below one RAP or no layout fits. May drop
// the left column (a 3-column composite component has none).
velorin::VLRef<BarcodeMetadata> SelectMicroPdf417Layout(MicroPdf417DecodeParameters& parameters,
                                                        velorin::VLRef<DetectionResultRowIndicatorColumn>& left,
                                                        const velorin::VLRef<DetectionResultRowIndicatorColumn>& right,
                                                        int32_t minCodewordWidth, int32_t maxCodewordWidth);

// Row numbers of the RAP codewords from the layout's start values; stores rapStarts.
void ApplyMicroPdf417Layout(MicroPdf417DecodeParameters& parameters, const MicroPdf417Layout& layout,
                            DetectionResultColumn* left, DetectionResultColumn* right);

}  // namespace pdf417
}  // namespace zxing
