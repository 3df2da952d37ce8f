#include "databar/DataBarStacked.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

QTXDataBarStackedDecoder::QTXDataBarStackedDecoder(VLContourImgBase* context, CImageParameters* parameters)
    : QTXDatabarDecoder(context, parameters) {
    spanStart = 3600;
    spanEnd = 6800;
}

QTXDataBarStackedDecoder::QTXDataBarStackedDecoder(VLContourImgBase* context, QTX_CodeArea* area,
                                                   CImageParameters* parameters)
    : QTXDatabarDecoder(context, area, parameters) {
    spanStart = 3600;
    spanEnd = 6800;
}

void QTXDataBarStackedDecoder::SplitRowsByFinderColour(std::vector<HalfReading> groups[2]) {
    groups[0].clear();
    groups[1].clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (IsStopRequested() || (decodeContext && VLContourImgBase::IsNeedExiting(decodeContext))) return;
        const std::vector<ProbeLineRun> measured = databar::RunsWithWidths(rows[i]->runs);
        HalfReading h;
        h.row = i;
        if (!DecodeRowSequence(measured, kDataBarStackedOmni, &h.first, &h.last) || unitSequence.size() != 3) continue;
        h.units = unitSequence;
        const OnedUnit& finder = Unit(h.units[1]);
        const bool bar = measured[static_cast<size_t>(finder.firstRun)].colour == 0;
        groups[bar ? 1 : 0].push_back(h);
    }
}

namespace databar {
bool IsStackedHeight(float moduleSize, const int c[4][2]) {
    const double side = std::hypot(double(c[0][0] - c[3][0]), double(c[0][1] - c[3][1]));
    return moduleSize * 40.0 > side;
}
}  // namespace databar

VLRef<zxing::Result> QTXDataBarStackedDecoder::FinishCode(bool reversed, bool keepRowEnds) {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || !fragmentDecoder) return VLRef<zxing::Result>();
    codeSpan = image->Cols();
    PlanScanRowOrder();
    SampleAndCombineRows(reversed, keepRowEnds);
    databar::SampleRemainingRows(*this, reversed);
    std::vector<HalfReading> groups[2];
    SplitRowsByFinderColour(groups);
    if (IsStopRequested() || (decodeContext && VLContourImgBase::IsNeedExiting(decodeContext)))
        return VLRef<zxing::Result>();
    // Per half the reading most rows agree on; a half read differently as often is no reading.
    const HalfReading* chosen[2] = {nullptr, nullptr};
    int votes[2] = {0, 0};
    std::vector<std::array<int, 4>> ends;
    for (int g = 0; g < 2; ++g) {
        std::map<std::vector<int>, std::vector<const HalfReading*>> byValue;
        for (const HalfReading& h : groups[g]) {
            std::vector<int> key;
            for (int id : h.units) key.push_back(Unit(id).candidates[0].value);
            byValue[key].push_back(&h);
        }
        int second = 0;
        for (const auto& entry : byValue) {
            const int n = static_cast<int>(entry.second.size());
            if (n > votes[g]) {
                second = votes[g];
                votes[g] = n, chosen[g] = entry.second.front();
            } else {
                second = std::max(second, n);
            }
        }
        // A half read on one row only is not trusted: the modulo-79 check alone lets rows of
        // other symbols through.
        if (!chosen[g] || votes[g] < 2 || second * 2 >= votes[g])
            return VLRef<zxing::Result>();
        for (const HalfReading& h : groups[g]) {
            bool same = h.units.size() == chosen[g]->units.size();
            for (size_t k = 0; same && k < h.units.size(); ++k)
                same = Unit(h.units[k]).candidates[0].value == Unit(chosen[g]->units[k]).candidates[0].value;
            if (!same) continue;
            std::array<int, 4> e;
            databar::RunSpanPoints(rows[h.row]->runs, h.first, h.last, e.data());
            ends.push_back(e);
        }
    }
    unitSequence = chosen[0]->units;
    unitSequence.insert(unitSequence.end(), chosen[1]->units.begin(), chosen[1]->units.end());
    if (!IsSequenceComplete()) return VLRef<zxing::Result>();
    std::string text, byteText;
    std::vector<int> moduleCounts;
    int confidence = 100;
    bool composite = false;
    const std::vector<ProbeLineRun> noRuns;
    if (!DecodeTextFromCandidates(text, byteText, moduleCounts, std::vector<SubpixelEdge>(), reversed, &confidence,
                                  &composite, false, noRuns))
        return VLRef<zxing::Result>();
    int corners[4][2];
    databar::CornersFromRowEnds(ends, codeArea, reversed, corners);
    // Module size from the rows read: each half spans 46 modules.
    double length = 0.0;
    for (const auto& e : ends) length += std::hypot(double(e[2] - e[0]), double(e[3] - e[1])) + 1.0;
    const float module = ends.empty() ? 0.0f : static_cast<float>(length / ends.size() / 46.0);
    const int64_t format = databar::IsStackedHeight(module, corners) ? kDataBarStacked : kDataBarStackedOmni;
    const float areaModule = codeArea && codeArea->moduleSize > 0 ? codeArea->moduleSize : module;
    // Not capped at 100, unlike the single-row symbols' whole-area results.
    return databar::BuildLocatedResult(*this, {text, moduleCounts, confidence, composite}, corners, format, areaModule,
                                       codeArea ? codeArea->imageWidth : image->Cols(), reversed, false);
}

VLRef<zxing::BitMatrix> QTXDataBarStackedDecoder::RenderModuleRow(const std::vector<int>& widths) const {
    if (widths.size() != 42) return VLRef<zxing::BitMatrix>();
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(46, 2));
    for (int r = 0; r < 2; ++r) {
        int x = 0;
        for (int i = 0; i < 21; ++i) {
            const int w = std::max(0, widths[static_cast<size_t>(21 * r + i)]);
            // The top row starts with a space, the bottom row with a bar.
            const bool bar = (i % 2 == 1) == (r == 0);
            for (int k = 0; k < w && x < 46; ++k, ++x)
                if (bar) matrix->Set(x, r);
        }
    }
    return matrix;
}

}  // namespace qtx
}  // namespace velorin
