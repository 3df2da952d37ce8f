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
        h.whole = DecodeRowSequence(measured, kDataBarStackedOmni, &h.first, &h.last, &h.units) &&
                  unitSequence.size() == 3;
        if (h.units.size() != 3 || h.units[1] < 0) continue;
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
    // Per half and position the value most rows agree on: a blemish spoils one character of a
    // row, rarely the same one on the next row. A value read differently as often is no reading.
    int chosen[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    std::vector<std::array<int, 4>> ends;
    for (int g = 0; g < 2; ++g) {
        for (int k = 0; k < 3; ++k) {
            std::map<int, std::pair<int, int>> byValue;  // value -> votes, first unit id
            for (const HalfReading& h : groups[g]) {
                const int id = h.units[static_cast<size_t>(k)];
                if (id < 0) continue;
                auto& entry = byValue.emplace(Unit(id).candidates[0].value, std::make_pair(0, id)).first->second;
                ++entry.first;
            }
            int votes = 0, second = 0;
            for (const auto& entry : byValue) {
                const int n = entry.second.first;
                if (n > votes) {
                    second = votes;
                    votes = n, chosen[g][k] = entry.second.second;
                } else {
                    second = std::max(second, n);
                }
            }
            // A value read on one row only is not trusted: the modulo-79 check alone lets rows
            // of other symbols through.
            if (chosen[g][k] < 0 || votes < 2 || second * 2 >= votes) return VLRef<zxing::Result>();
        }
        // The whole rows that agree locate the half; a half with none is not trusted.
        const size_t before = ends.size();
        for (const HalfReading& h : groups[g]) {
            bool same = h.whole;
            for (int k = 0; same && k < 3; ++k)
                same = Unit(h.units[static_cast<size_t>(k)]).candidates[0].value ==
                       Unit(chosen[g][k]).candidates[0].value;
            if (!same) continue;
            std::array<int, 4> e;
            databar::RunSpanPoints(rows[h.row]->runs, h.first, h.last, e.data());
            ends.push_back(e);
        }
        if (ends.size() == before) return VLRef<zxing::Result>();
    }
    unitSequence.assign(chosen[0], chosen[0] + 3);
    unitSequence.insert(unitSequence.end(), chosen[1], chosen[1] + 3);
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
