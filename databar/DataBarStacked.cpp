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

namespace {
// Lowest score of a character or finder that only one row of its half read.
constexpr int kLoneRowMinScore = 30;
// Height of the taller row of a Stacked symbol, with a module to spare.
constexpr double kStackedRowModules = 8.0;
}  // namespace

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
double RowSpreadInModules(const QTXOnedDecoder& d, const std::vector<QTXDataBarStackedDecoder::HalfReading>& half) {
    // Mean direction and module of the whole rows, then their middles' spread across that direction.
    std::vector<std::array<int, 4>> ends;
    for (const auto& h : half) {
        if (!h.whole) continue;
        ends.emplace_back();
        RunSpanPoints(d.rows[h.row]->runs, h.first, h.last, ends.back().data());
    }
    double ux = 0.0, uy = 0.0, length = 0.0;
    for (const auto& e : ends) {
        ux += e[2] - e[0], uy += e[3] - e[1];
        length += std::hypot(double(e[2] - e[0]), double(e[3] - e[1])) + 1.0;
    }
    const double norm = std::hypot(ux, uy);
    if (ends.size() < 2 || norm <= 0.0) return 0.0;
    const double nx = -uy / norm, ny = ux / norm, module = length / ends.size() / 46.0;
    double lo = 0.0, hi = 0.0;
    for (size_t i = 0; i < ends.size(); ++i) {
        const auto& e = ends[i];
        const double p = 0.5 * ((e[0] + e[2]) * nx + (e[1] + e[3]) * ny);
        lo = i ? std::min(lo, p) : p, hi = i ? std::max(hi, p) : p;
    }
    return (hi - lo) / module;
}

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
    // A finder is the exception: its value only feeds the checksum, and at under two pixels a
    // module two finders one module apart read alike, so both are kept and the checksum decides.
    std::vector<int> options[2][3];
    for (int g = 0; g < 2; ++g) {
        for (int k = 0; k < 3; ++k) {
            std::map<int, std::pair<int, int>> byValue;  // value -> votes, first unit id
            for (const HalfReading& h : groups[g]) {
                const int id = h.units[static_cast<size_t>(k)];
                if (id < 0) continue;
                auto& entry = byValue.emplace(Unit(id).candidates[0].value, std::make_pair(0, id)).first->second;
                ++entry.first;
            }
            std::vector<std::pair<int, int>> ranked;  // votes, unit id; most votes first
            for (const auto& entry : byValue) ranked.push_back(entry.second);
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; });
            if (ranked.empty()) return VLRef<zxing::Result>();
            // When the rows run out a value read on one row stands, if that row read it well and
            // no other row read the position otherwise. Not when the other half's rows lie further
            // apart than a Stacked row is tall: that is an area cut across the tall rows of a
            // Stacked Omnidirectional symbol, whose height, and so its format, it would misjudge.
            if (ranked[0].first < 2 &&
                (ranked.size() > 1 || Unit(ranked[0].second).score < kLoneRowMinScore ||
                 databar::RowSpreadInModules(*this, groups[1 - g]) > kStackedRowModules))
                return VLRef<zxing::Result>();
            options[g][k].push_back(ranked[0].second);
            // Two rows against a single other row still decide: a thresholded print leaves few
            // rows that read, and a blemish on one of them is what a vote is for.
            if (ranked.size() < 2 || ranked[1].first * 2 < ranked[0].first ||
                (ranked.size() == 2 && ranked[1].first == 1))
                continue;
            if (k != 1 || ranked[1].first < 2 || (ranked.size() > 2 && ranked[2].first * 2 >= ranked[0].first))
                return VLRef<zxing::Result>();
            options[g][k].push_back(ranked[1].second);
        }
    }
    std::string text, byteText;
    std::vector<int> moduleCounts;
    std::vector<std::array<int, 4>> ends;
    int confidence = 100;
    bool composite = false;
    int decoded = 0;
    std::vector<int32_t> sequence;
    for (const int top : options[0][1]) {
        for (const int bottom : options[1][1]) {
            const int chosen[2][3] = {{options[0][0][0], top, options[0][2][0]},
                                      {options[1][0][0], bottom, options[1][2][0]}};
            // The whole rows that agree locate the half; a half with none is not trusted.
            std::vector<std::array<int, 4>> agreed;
            bool located = true;
            for (int g = 0; g < 2 && located; ++g) {
                const size_t before = agreed.size();
                for (const HalfReading& h : groups[g]) {
                    bool same = h.whole;
                    for (int k = 0; same && k < 3; ++k)
                        same = Unit(h.units[static_cast<size_t>(k)]).candidates[0].value ==
                               Unit(chosen[g][k]).candidates[0].value;
                    if (!same) continue;
                    std::array<int, 4> e;
                    databar::RunSpanPoints(rows[h.row]->runs, h.first, h.last, e.data());
                    agreed.push_back(e);
                }
                located = agreed.size() > before;
            }
            if (!located) continue;
            unitSequence.assign(chosen[0], chosen[0] + 3);
            unitSequence.insert(unitSequence.end(), chosen[1], chosen[1] + 3);
            if (!IsSequenceComplete()) continue;
            std::string t, b;
            std::vector<int> counts;
            int c = 100;
            bool linked = false;
            const std::vector<ProbeLineRun> noRuns;
            if (!DecodeTextFromCandidates(t, b, counts, std::vector<SubpixelEdge>(), reversed, &c, &linked, false,
                                          noRuns))
                continue;
            // Two finder readings that both pass the checksum leave the symbol undecided.
            if (++decoded > 1) return VLRef<zxing::Result>();
            text = t, byteText = b, moduleCounts = counts, confidence = c, composite = linked, ends = agreed;
            sequence = unitSequence;
        }
    }
    if (decoded != 1) return VLRef<zxing::Result>();
    unitSequence = sequence;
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
