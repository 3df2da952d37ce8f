#include "decode/DataBarDeblurDecode.h"
#include "decode/DataBarTwoRowSplit.h"
#include "decode/ThresholdedStripSmoothing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/core.hpp>

#include "contour/GreyPreprocess.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/OnedDeblurDecode.h"
#include "deblur/DeblurStripShare.h"
#include "deblur/OnedDeblurMemo.h"
#include "deblur/OnedDebluring.h"
#include "modules/QTXModuleLoader.h"
#include "oned/StackedRows.h"
#include "region/QtxImgROI.h"
#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"

namespace velorin {
namespace qtx {

namespace {

double Length(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

VLPoint_<int> Midpoint(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

// Modules of a list of widths (module counts x 10).
int ModulesOf(const std::vector<int32_t>& widths) {
    int sum = 0;
    for (int w : widths) sum += w / 10;
    return sum;
}

// Least and most modules of a group over its alternatives; most is -1 when it has none.
std::pair<int, int> GroupModules(const StackedElementGroup& g) {
    int lo = 1 << 20, hi = -1;
    for (int k = 0; k < std::min(g.count, 8); ++k) {
        lo = std::min(lo, ModulesOf(g.alternatives[k]));
        hi = std::max(hi, ModulesOf(g.alternatives[k]));
    }
    return {lo, hi};
}

// The modules from the first bar to the last of a measured row: least and most over the choices
// of its alternatives.
std::pair<int, int> RowModuleSpan(const StackedRow& row, const StackedRowGroups& groups) {
    int least = 0, most = 0;
    for (const StackedRowEntry& e : row) {
        if (e.group < 0 || static_cast<size_t>(e.group) >= groups.size()) {
            least += e.width / 10;
            most += e.width / 10;
            continue;
        }
        const std::pair<int, int> g = GroupModules(groups[static_cast<size_t>(e.group)]);
        if (g.second >= 0) least += g.first, most += g.second;
    }
    return {least, most};
}

// Keeps of each group of a measured row only the alternatives with which the row can span the
// given modules from its first bar to its last, in their order. False when a group keeps none.
bool KeepAlternativesSpanning(const StackedRow& row, StackedRowGroups& groups, int modules) {
    for (const StackedRowEntry& e : row) {
        if (e.group < 0 || static_cast<size_t>(e.group) >= groups.size()) continue;
        StackedElementGroup& group = groups[static_cast<size_t>(e.group)];
        const std::pair<int, int> own = GroupModules(group);
        if (own.second < 0) continue;
        const std::pair<int, int> whole = RowModuleSpan(row, groups);
        const int othersLeast = whole.first - own.first, othersMost = whole.second - own.second;
        int kept = 0;
        for (int k = 0; k < std::min(group.count, 8); ++k) {
            const int sum = ModulesOf(group.alternatives[k]);
            if (othersLeast + sum > modules || othersMost + sum < modules) continue;
            if (kept != k) {
                group.alternatives[kept] = group.alternatives[k];
                group.weights[kept] = group.weights[k];
            }
            ++kept;
        }
        for (int k = kept; k < 8; ++k) group.alternatives[k].clear(), group.weights[k] = 0;
        group.count = kept;
        if (kept == 0) return false;
    }
    return true;
}

// Pushes the quadrilateral's ends out along its rows by `along` of its length each, then its long
// sides out by `across` of its height each, every side only as far as both its corners stay in
// the image (in eighths of the wanted reach). grown receives each side's share: start, end, edge
// 0, edge 2.
void WidenQuadInImage(VLPoint_<int> q[4], int cols, int rows, double along, double across, double grown[4]) {
    auto inside = [&](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < cols && p.y < rows; };
    // Side k moves corners a and b away from their partners pa and pb.
    static const int kSides[4][4] = {{0, 3, 1, 2}, {1, 2, 0, 3}, {0, 1, 3, 2}, {3, 2, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        const int* side = kSides[k];
        const double want = k < 2 ? along : across;
        const VLPoint_<int> a = q[side[0]], b = q[side[1]], pa = q[side[2]], pb = q[side[3]];
        grown[k] = 0;
        for (int step = 8; step > 0; --step) {
            const double t = want * step / 8;
            const VLPoint_<int> na(RoundHalfAway(static_cast<float>(a.x + t * (a.x - pa.x))),
                                   RoundHalfAway(static_cast<float>(a.y + t * (a.y - pa.y))));
            const VLPoint_<int> nb(RoundHalfAway(static_cast<float>(b.x + t * (b.x - pb.x))),
                                   RoundHalfAway(static_cast<float>(b.y + t * (b.y - pb.y))));
            if (inside(na) && inside(nb)) {
                q[side[0]] = na;
                q[side[1]] = nb;
                grown[k] = t;
                break;
            }
        }
    }
}

// Modules from the first bar to the last in the top and the bottom row of a two-row symbol.
constexpr int kTopRowSpan = 48, kBottomRowSpan = 50;
// A character's modules; the short Stacked form's two rows are 13 modules tall, looked for from
// 10 to 16 as a located area's height may miss or take in a little.
constexpr int kCharacterModules = 15, kShortFormRowsMin = 10, kShortFormRowsMax = 16;

// The width x height rectangle centred on the quadrilateral, along the line through the middles
// of its ends, its corners in the quadrilateral's order.
void RectangleOnCentreLine(const VLPoint_<int> q[4], int width, int height, VLPoint_<int> out[4]) {
    const VLPoint_<int> from = Midpoint(q[3], q[0]), to = Midpoint(q[1], q[2]);
    const double len = std::max(1.0, Length(from, to));
    const double ux = (to.x - from.x) / len, uy = (to.y - from.y) / len;
    // Across: towards the side of corners 3 and 2.
    const VLPoint_<int> top = Midpoint(q[0], q[1]), bottom = Midpoint(q[3], q[2]);
    const double turn = (bottom.x - top.x) * -uy + (bottom.y - top.y) * ux >= 0 ? 1.0 : -1.0;
    const double vx = -uy * turn, vy = ux * turn;
    const double cx = (from.x + to.x) / 2.0, cy = (from.y + to.y) / 2.0;
    static const int kAlong[4] = {-1, 1, 1, -1}, kAcross[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const double x = cx + kAlong[i] * width / 2.0 * ux + kAcross[i] * height / 2.0 * vx;
        const double y = cy + kAlong[i] * width / 2.0 * uy + kAcross[i] * height / 2.0 * vy;
        out[i] = VLPoint_<int>(RoundHalfAway(static_cast<float>(x)), RoundHalfAway(static_cast<float>(y)));
    }
}

}  // namespace

VLRef<zxing::Result> DecodeDataBarStrip(const VLRef<VLMatrix>& strip, const DataBarBandDecode& decode) {
    if (!strip || strip->IsEmpty() || !decode) return VLRef<zxing::Result>();
    VLRef<VLMatrix> band = strip;
    if (strip->Rows() > 20) {
        const int third = strip->Rows() / 3;
        band = VLRef<VLMatrix>(new VLMatrix(*strip, 0, third, strip->Cols(), third));
    }
    VLRef<zxing::Result> kept = decode(band, false);
    if (!kept) return kept;
    const int first = kept->GetConfidence();
    if (first <= 59 && ShouldEqualizeGrayImage(*band, 6)) {
        VLRef<VLMatrix> equalised(new VLMatrix());
        EqualizeImageHistogram(band.Get(), equalised.Get(), 0, 255);
        VLRef<zxing::Result> again = decode(equalised, true);
        if (again && again->GetConfidence() > first) kept = again;
    }
    kept->SetConfidence(first - 10);
    return kept;
}

void PlaceDataBarDeblurResult(zxing::Result& result, const VLPoint_<int> imageCorners[4], int centreAngle,
                              const VLPoint_<int> stripCorners[4], float moduleSize) {
    cv::RotatedRect box;
    InitRotatedBoxFromQuad(box, stripCorners, 0);
    result.SetBarcodeWidth(static_cast<int>(box.size.width));
    result.SetBarcodeHeight(static_cast<int>(box.size.height));
    result.SetAngle(((result.IsReversed() ? centreAngle + 180 : centreAngle) % 360 + 360) % 360);
    result.SetModuleSize(static_cast<int>(moduleSize));
    zxing::ResultPointList& points = result.GetResultPoints();
    while (points.size() < 4) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(0, 0)));
    static const int kAsRead[4] = {0, 1, 2, 3}, kReversed[4] = {2, 3, 0, 1};
    const int* order = result.IsReversed() ? kReversed : kAsRead;
    for (int k = 0; k < 4; ++k) {
        points[static_cast<size_t>(k)]->SetX(static_cast<float>(imageCorners[order[k]].x));
        points[static_cast<size_t>(k)]->SetY(static_cast<float>(imageCorners[order[k]].y));
    }
}

bool RangeRowsByTheirFinders(QTX_CodeArea& area) {
    OnedInfoRecord& info = area.onedInfo;
    const int count = std::min<int>(info.rowCount, 11);
    if (count < 2) return false;
    for (int r = 0; r < count; ++r)
        if (info.groups[r].range != 0 || info.groups[r].cellCount == 0) return false;
    // Across the code: from the middle of edge 0 to the middle of edge 2.
    const VLPoint_<int>* q = area.corners;
    const double ax = 0.5 * (q[0].x + q[1].x), ay = 0.5 * (q[0].y + q[1].y);
    const double dx = 0.5 * (q[2].x + q[3].x) - ax, dy = 0.5 * (q[2].y + q[3].y) - ay;
    const double d2 = dx * dx + dy * dy;
    if (!(d2 > 0)) return false;
    std::vector<std::pair<double, int>> at;
    for (int r = 0; r < count; ++r) {
        const OnedInfoGroup& g = info.groups[r];
        double sum = 0;
        const int cells = std::min<int>(g.cellCount, 11);
        for (int k = 0; k < cells; ++k)
            for (const VLPoint_<int>& p : {g.cells[k].startPoint, g.cells[k].endPoint})
                sum += ((p.x - ax) * dx + (p.y - ay) * dy) / d2;
        at.push_back({sum / (2 * cells), r});
    }
    std::stable_sort(at.begin(), at.end());
    OnedInfoGroup sorted[11];
    for (int i = 0; i < count; ++i) {
        // Each row reaches halfway to its neighbours' finder lines; the outer rows to the edges.
        const double from = i == 0 ? 0.0 : 0.5 * (at[i - 1].first + at[i].first);
        const double to = i + 1 == count ? 1.0 : 0.5 * (at[i].first + at[i + 1].first);
        const int top = std::min(std::max(RoundHalfAway(100 * from), 0), 100);
        const int bottom = std::min(std::max(RoundHalfAway(100 * to), 0), 100);
        if (bottom <= top) return false;
        sorted[i] = info.groups[at[i].second];
        sorted[i].range = static_cast<int16_t>(top | (bottom << 8));
    }
    for (int i = 0; i < count; ++i) info.groups[i] = sorted[i];
    return true;
}

void PlaceFindersAlongStrip(OnedInfoRecord& info, const VLPoint_<int> areaCorners[4], const VLPoint_<int> stripCorners[4]) {
    // Along the code: from the middle of edge 3 to the middle of edge 1, in both spaces.
    const VLPoint_<int> a = Midpoint(areaCorners[3], areaCorners[0]), b = Midpoint(areaCorners[1], areaCorners[2]);
    const VLPoint_<int> s = Midpoint(stripCorners[3], stripCorners[0]), e = Midpoint(stripCorners[1], stripCorners[2]);
    const double dx = b.x - a.x, dy = b.y - a.y, d2 = dx * dx + dy * dy;
    const int count = std::min<int>(info.rowCount, 11);
    for (int r = 0; r < count; ++r) {
        OnedInfoGroup& g = info.groups[r];
        for (int k = 0; k < std::min<int>(g.cellCount, 11); ++k) {
            for (VLPoint_<int>* p : {&g.cells[k].startPoint, &g.cells[k].endPoint}) {
                // Unknown without a length along the code.
                const double t = d2 > 0 ? ((p->x - a.x) * dx + (p->y - a.y) * dy) / d2 : -1.0;
                *p = VLPoint_<int>(RoundHalfAway(static_cast<float>(s.x + t * (e.x - s.x))),
                                   RoundHalfAway(static_cast<float>(s.y + t * (e.y - s.y))));
            }
        }
    }
}

std::vector<DataBarStripRow> CutDataBarStripRows(const QTX_CodeArea& area, int stripWidth, int stripHeight) {
    std::vector<DataBarStripRow> rows;
    const VLPoint_<int>* q = area.corners;
    const int d = RoundHalfAway(4 * area.moduleSize);
    VLPoint_<int> a = Midpoint(q[0], q[1]), b = Midpoint(q[2], q[3]);
    if (std::abs(b.y - a.y) < d) a = Midpoint(q[1], q[2]), b = Midpoint(q[3], q[0]);
    const double U = RoundHalfAway(static_cast<float>(Length(a, b)));
    const int top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    const int count = std::min<int>(area.onedInfo.rowCount, 11);
    for (int r = 0; r < count; ++r) {
        const int range = static_cast<uint16_t>(area.onedInfo.groups[r].range);
        const int y1 = std::max(0, static_cast<int>((range & 0xFF) / 100.0 * U + top));
        const int y2 = std::min(std::max(static_cast<int>((range >> 8) / 100.0 * U + top), 0), bottom);
        // The band's bounding rectangle, inside the strip.
        int from = std::min(y1, y2), to = std::min(std::max(y1, y2), stripHeight);
        if (to - from > 20) {
            const int third = (to - from) / 3;
            from += third;
            to = from + third;
        }
        if (stripWidth <= 0 || from >= to) return {};
        rows.push_back({from, to - from});
    }
    return rows;
}

VLRef<zxing::Result> DecodeDataBarStackStrip(const VLMatrix& strip, QTX_CodeArea& stripArea, QtxImgROI* region,
                                             CImageParameters* params, int* moduleSize) {
    return DecodeDataBarStackBands(strip, CutDataBarStripRows(stripArea, strip.Cols(), strip.Rows()), stripArea, region,
                                   params, moduleSize, false);
}

VLRef<zxing::Result> DecodeDataBarStackBands(const VLMatrix& strip, const std::vector<DataBarStripRow>& bands,
                                             QTX_CodeArea& stripArea, QtxImgROI* region, CImageParameters* params,
                                             int* moduleSize, bool wholeRows) {
    VLRef<zxing::Result> none;
    if (bands.size() < 2) return none;
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    VLContourImgBase* stop = region;
    // Whole rows are measured again with each row's length: from the same band pixels.
    DeblurStripShare share;
    // One band measured by the deblur; spanModules: the row's modules from the first bar to the
    // last when the band holds a whole row (0: either row's).
    auto measure = [&](size_t r, int spanModules, StackedRow& row, StackedRowGroups& rowGroups, int& size) {
        VLRef<VLObjectBase> deblur;
        loader.CreateOnedDeblur(&deblur, stop, params);
        if (wholeRows)
            if (OneD_Debluring* d = dynamic_cast<OneD_Debluring*>(deblur.Get())) d->stripShare = &share;
        VLRef<VLObjectBase> band(new VLMatrix(strip, 0, bands[r].top, strip.Cols(), bands[r].height));
        std::vector<int> unused;
        int count = spanModules;
        size = 0;
        return loader.DecodeWithOnedDeblur(deblur, band, &stripArea, &count, &row, &rowGroups, &unused, &size,
                                           wholeRows, static_cast<int>(r)) == 0;
    };
    auto spans = [](const StackedRow& row, const StackedRowGroups& rowGroups, int modules) {
        const std::pair<int, int> span = RowModuleSpan(row, rowGroups);
        return span.first <= modules && modules <= span.second;
    };
    // The rows decoded together; for whole rows each must then span its own row's modules.
    auto decode = [&](std::vector<StackedRow>& rows, std::vector<StackedRowGroups>& groups) {
        std::vector<int> work;
        VLRef<zxing::Result> result;
        // Two rows are Stacked Omnidirectional or a short Expanded Stacked; more are Expanded Stacked.
        for (int format : {0x4000, 0x10000}) {
            if (format == 0x4000 && bands.size() != 2) continue;
            if (format != 0x4000 && wholeRows) continue;
            result = loader.DecodeDataBarStacked(&work, region, params, &rows, &groups, format);
            if (result) break;
        }
        if (!result || !wholeRows) return result;
        // Rows measured without finders: each must span its row's modules, the top row's first
        // (upside down when read reversed), for some choice of its alternatives. A character read
        // a module short and mended can otherwise pass the check character.
        for (size_t r = 0; r < 2; ++r) {
            const int expected = (r == 0) != result->IsReversed() ? kTopRowSpan : kBottomRowSpan;
            if (!spans(rows[r], groups[r], expected)) return none;
        }
        return result;
    };
    std::vector<StackedRow> rows(bands.size());
    std::vector<StackedRowGroups> groups(bands.size());
    std::vector<int> sizes(bands.size(), 0);
    VLRef<zxing::Result> result;
    if (!wholeRows) {
        for (size_t r = 0; r < bands.size(); ++r)
            if (!measure(r, 0, rows[r], groups[r], sizes[r])) return none;
        if (!params || params->GetDeblurLevel() < 9) return none;
        result = decode(rows, groups);
    } else {
        // Each band measured first with a module between the two rows'; when that fails, with
        // the top row's length in one band and the bottom row's in the other, both ways round: a
        // row of 48 modules measured as 49 can round one element up, one of 50 one element down.
        // Only a row measured within a module of either length is worth measuring again.
        static const int kPlans[3][2] = {{0, 0}, {kTopRowSpan, kBottomRowSpan}, {kBottomRowSpan, kTopRowSpan}};
        for (const auto& plan : kPlans) {
            if (stop && VLContourImgBase::IsNeedExiting(stop)) return none;
            bool measured = true, near = true;
            for (size_t r = 0; r < 2 && measured; ++r) {
                measured = measure(r, plan[r], rows[r], groups[r], sizes[r]);
                if (!measured) {
                    near = false;
                } else if (plan[r] == 0) {
                    // A row spanning no length it may have cannot pass the check after the decode.
                    const std::pair<int, int> span = RowModuleSpan(rows[r], groups[r]);
                    near = near && span.first <= kBottomRowSpan + 1 && span.second >= kTopRowSpan - 1;
                    measured = spans(rows[r], groups[r], kTopRowSpan) || spans(rows[r], groups[r], kBottomRowSpan);
                } else {
                    measured = KeepAlternativesSpanning(rows[r], groups[r], plan[r]);
                }
            }
            if (measured) {
                if (!params || params->GetDeblurLevel() < 9) return none;
                result = decode(rows, groups);
                if (result) break;
            }
            if (plan[0] == 0 && !near) break;
        }
    }
    if (!result) return none;
    int sum = 0;
    for (int size : sizes) sum += size;
    const int found = sum / static_cast<int>(bands.size());
    // The short Stacked form is 13 modules tall, Stacked Omnidirectional 69, both 50 wide. The
    // deblur's whole-pixel module is too coarse to tell them, and a located area often misses
    // part of the height or takes in some margin, so the area's shape decides, at the middle of
    // the two ratios: below 0.6 of the width is the short form. An area 40 of its modules tall
    // or more holds the taller form however much background it takes in along the rows.
    const VLPoint_<int>* q = stripArea.corners;
    const int height = std::abs(q[3].y - q[0].y);
    if (result->GetBarcodeFormat() == 0x4000 && height < 0.6 * Length(q[0], q[1]) &&
        !(stripArea.moduleSize > 0 && height >= 40 * stripArea.moduleSize))
        result->barcodeFormat = 0x2000;
    if (moduleSize) *moduleSize = found;
    return result;
}

std::vector<int64_t> StackStripWords(const QTX_CodeArea& stripArea, const CImageParameters* params) {
    std::vector<int64_t> words = AreaGeometryWords(stripArea);
    const OnedInfoRecord& info = stripArea.onedInfo;
    const int rows = std::min<int>(info.rowCount, 11);
    // The deblur asks only whether the area holds DataBar: the same strip comes as 1D-or-DataBar
    // (33) and as DataBar alone (32).
    const bool dataBar = (stripArea.formatContainer.locatedFormatGroup & LFG_GS1_DATABAR) != 0;
    words.insert(words.end(), {dataBar ? 1 : 0, info.rowCount});
    for (int r = 0; r < rows; ++r) {
        const OnedInfoGroup& g = info.groups[r];
        words.insert(words.end(), {g.range, g.cellCount});
        for (int k = 0; k < std::min<int>(g.cellCount, 11); ++k)
            words.insert(words.end(), {g.cells[k].startPoint.x, g.cells[k].endPoint.x});
    }
    words.push_back(reinterpret_cast<intptr_t>(params));
    if (params)
        words.insert(words.end(), {params->GetBarcodeFormatIds(), params->GetBarcodeFormatIds_2(),
                                   params->GetDeblurLevel()});
    return words;
}

VLRef<zxing::Result> DataBarDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& image,
                                         CImageParameters* params, QTX_CodeArea& area, int scale,
                                         TaskFormatMasks& masks) {
    VLRef<zxing::Result> none;
    if (!(area.formatContainer.locatedFormatGroup & LFG_GS1_DATABAR) || !image || image->IsEmpty()) return none;
    const VLPoint_<int>* q = area.corners;
    const VLPoint_<int> from = Midpoint(q[3], q[0]), to = Midpoint(q[1], q[2]);
    const int centreAngle = DirectionAngleOf(to.x - from.x, to.y - from.y);
    const int s = std::max(1, scale);
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = VLPoint_<int>(q[i].x * s, q[i].y * s);
        if (!image->IsInside(c[i].x, c[i].y)) return none;
    }
    CodeAreaDecodeUnit* unit = decoder.pUnit.Get();
    if (unit && !CodeAreaDecodeUnit::IsIdentityTransform(unit->stdWork) &&
        CodeAreaDecodeUnit::IsFirstCornerPastCentre(c, unit->stdWork.pTransform.Get())) {
        std::swap(c[0], c[2]);
        std::swap(c[1], c[3]);
    }
    const int width = static_cast<int>((Length(c[0], c[1]) + Length(c[2], c[3])) / 2);
    const int height = static_cast<int>((Length(c[1], c[2]) + Length(c[3], c[0])) / 2);
    const float moduleSize = area.moduleSize > 0 ? area.moduleSize * s : 1.0f;
    int margin = RoundHalfAway(4 * moduleSize);
    // The warp fills what lies outside the image black, which would read as bars.
    if (margin > 0 && width > 0 && height > 0) {
        const double tx = static_cast<double>(margin) / width, ty = static_cast<double>(margin) / height;
        for (int i = 0; i < 4 && margin > 0; ++i) {
            const VLPoint_<int>& a = c[i];
            const VLPoint_<int>& along = c[i ^ 1];
            const VLPoint_<int>& across = c[3 - i];
            const int x = static_cast<int>(a.x + (a.x - along.x) * tx + (a.x - across.x) * ty);
            const int y = static_cast<int>(a.y + (a.y - along.y) * tx + (a.y - across.y) * ty);
            if (!image->IsInside(x, y)) margin = 0;
        }
    }
    if (width < 8 || height < 1 ||
        static_cast<int64_t>(width + 2 * margin) * (height + 2 * margin) > kMaxStageImagePixels)
        return none;
    // An area located as DataBar among other linear codes is decoded again as DataBar alone: its
    // strip and the steps of its 1D deblur come again under the other masks.
    if (!decoder.pOnedDeblurMemo) decoder.pOnedDeblurMemo = VLRef<OnedDeblurMemo>(new OnedDeblurMemo());
    OnedDeblurMemo* memo = decoder.pOnedDeblurMemo.Get();
    const int quad[8] = {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
    int placed[8];
    const VLRef<VLMatrix> strip = memo->WarpStrip(*image, quad, width, height, margin, placed);
    if (strip->IsEmpty()) return none;
    QTX_CodeArea stripArea = area;
    // The finder records are in area coordinates; the corners in the order the strip takes them.
    VLPoint_<int> warped[4];
    for (int i = 0; i < 4; ++i) warped[i] = VLPoint_<int>(c[i].x / s, c[i].y / s);
    stripArea.SetCorners(warped);
    RangeRowsByTheirFinders(stripArea);
    VLPoint_<int> stripCorners[4];
    for (int i = 0; i < 4; ++i) stripCorners[i] = VLPoint_<int>(placed[2 * i], placed[2 * i + 1]);
    if (area.onedInfo.rowCount >= 2) PlaceFindersAlongStrip(stripArea.onedInfo, warped, stripCorners);
    stripArea.SetCorners(stripCorners);
    VLContourImgBase* stop = decoder.GetRegion();
    int found = 0;
    // Where the result is placed, in the image and in the strip: the area unless a two-row read of
    // a widened strip found the symbol's rows elsewhere.
    VLPoint_<int> placeOn[4] = {c[0], c[1], c[2], c[3]};
    VLPoint_<int> boxOn[4] = {stripCorners[0], stripCorners[1], stripCorners[2], stripCorners[3]};
    if (area.onedInfo.rowCount >= 2) {
        // The area comes again under the DataBar masks alone, which the stacked read does not
        // take: a failed read of the same strip and words is not run again.
        std::vector<int64_t> words = StackStripWords(stripArea, params);
        if (decoder.failedStackStrips.Find(strip, words)) return none;
        VLRef<zxing::Result> result = DecodeDataBarStackStrip(*strip, stripArea, decoder.GetRegion(), params, &found);
        if (!result) {
            // A read cut short by a stop is not the strip's outcome.
            if (!(stop && VLContourImgBase::IsNeedExiting(stop)))
                decoder.failedStackStrips.Keep(strip, std::move(words), true);
            return none;
        }
        PlaceDataBarDeblurResult(*result, c, centreAngle, stripCorners, static_cast<float>(s * found));
        return result;
    }
    VLRef<zxing::Result> result = DecodeDataBarStrip(strip, [&](const VLRef<VLMatrix>& band, bool equalised) {
        int size = 0;
        VLRef<zxing::Result> r = OnedDeblurDecode(stop, band, &stripArea, params, &size, masks.taskFormatMasks, equalised,
                                                  memo);
        if (r) found = size;
        return r;
    });
    if (!result || !(result->GetBarcodeFormat() & 0x3F800)) {
        // Without a row table a two-row symbol read as one row mixes both rows; its rows are
        // looked for in the grey strip instead.
        if (!(masks.taskFormatMasks[0] & 0x6000)) return none;
        // The read depends on the strip and its words alone; another format mask changes only
        // whether its result is kept. (The row-table read above keys on a row count of 2 or more.)
        std::vector<int64_t> words = StackStripWords(stripArea, params);
        if (decoder.failedStackStrips.Find(strip, words)) return none;
        // The rows of one strip, whose located area lies from xFrom to xTo of the way along it;
        // symbol receives the rows' rectangle in the strip, edged whether they were found and
        // reach the strip's top or bottom row.
        VLPoint_<int> symbol[4];
        bool edged = true;
        auto readRows = [&](const VLMatrix& warped, const VLPoint_<int> imageQuad[4], const VLPoint_<int> corners[4],
                            double xFrom, double xTo, bool alongBars) {
            VLMatrix smoothed;
            const VLMatrix& rowsStrip = SmoothThresholdedStrip(*image, imageQuad, warped, smoothed) ? smoothed : warped;
            std::vector<DataBarStripRow> rows(2);
            int top = 0, bottom = 0;
            edged = true;
            if (!SplitStripIntoTwoRows(rowsStrip, rows.data(), &top, &bottom)) return VLRef<zxing::Result>();
            edged = top == 0 || bottom + 1 >= rowsStrip.Rows();
            QTX_CodeArea rowsArea = stripArea;
            rowsArea.onedInfo.rowCount = 0;
            int left = corners[0].x + RoundHalfAway(static_cast<float>(xFrom * (corners[1].x - corners[0].x)));
            int right = corners[0].x + RoundHalfAway(static_cast<float>(xTo * (corners[1].x - corners[0].x)));
            if (alongBars) {
                // Worth measuring only where the bars run on past the area by a character or more.
                int firstBar = 0, lastBar = 0;
                if (!BarColumnsOfRows(rowsStrip, top, bottom, &firstBar, &lastBar) ||
                    lastBar + 1 - firstBar < right - left + kCharacterModules * moduleSize)
                    return VLRef<zxing::Result>();
                left = firstBar;
                right = lastBar + 1;
            }
            symbol[0] = VLPoint_<int>(left, top), symbol[1] = VLPoint_<int>(right, top);
            symbol[2] = VLPoint_<int>(right, bottom), symbol[3] = VLPoint_<int>(left, bottom);
            rowsArea.SetCorners(symbol);
            return DecodeDataBarStackBands(rowsStrip, rows, rowsArea, decoder.GetRegion(), params, &found, true);
        };
        result = readRows(*strip, c, stripCorners, 0.0, 1.0, false);
        // A strip with margin whose rows lie inside it, as tall as the short Stacked form's two
        // rows (13 modules) and holding at least a character but less than the top row at the
        // area's module, holds only part of the rows' length (a turned symbol's area may stop at
        // a finder's 9-module element). Other areas never pay for the wider search.
        const bool shortArea = margin > 0 && !edged && area.moduleSize > 0 && width >= kCharacterModules * moduleSize &&
                               width < kTopRowSpan * moduleSize && height >= kShortFormRowsMin * moduleSize &&
                               height <= kShortFormRowsMax * moduleSize;
        if (!result && (margin == 0 || edged || shortArea) && !(stop && VLContourImgBase::IsNeedExiting(stop))) {
            // The located area may end inside the symbol, or hold one row and part of the other,
            // and a strip without margin loses the outer bars: the rows are looked for again in
            // the area widened on every side as far as the image allows. A strip with margin
            // whose rows lie inside it has nothing more to show unless it is short.
            VLPoint_<int> wide[4] = {c[0], c[1], c[2], c[3]};
            double grown[4] = {};
            double reach = 0.2;
            if (shortArea) {
                // Widened by what the bottom row's length lacks each way, as a rectangle on the
                // area's centre line: its slanted ends, carried that far, would shear the bars.
                reach = (kBottomRowSpan * static_cast<double>(moduleSize) - width) / width;
                RectangleOnCentreLine(c, width, height, wide);
            }
            WidenQuadInImage(wide, image->Cols(), image->Rows(), reach, 1.0, grown);
            const int wideWidth = static_cast<int>((Length(wide[0], wide[1]) + Length(wide[2], wide[3])) / 2);
            const int wideHeight = static_cast<int>((Length(wide[1], wide[2]) + Length(wide[3], wide[0])) / 2);
            if ((grown[0] > 0 || grown[1] > 0 || grown[2] > 0 || grown[3] > 0) && wideWidth >= 8 && wideHeight >= 8 &&
                static_cast<int64_t>(wideWidth) * wideHeight <= kMaxStageImagePixels) {
                const int wideQuad[8] = {wide[0].x, wide[0].y, wide[1].x, wide[1].y,
                                         wide[2].x, wide[2].y, wide[3].x, wide[3].y};
                int placed[8];
                const VLRef<VLMatrix> wideStrip = memo->WarpStrip(*image, wideQuad, wideWidth, wideHeight, 0, placed);
                VLPoint_<int> wideCorners[4];
                for (int i = 0; i < 4; ++i) wideCorners[i] = VLPoint_<int>(placed[2 * i], placed[2 * i + 1]);
                const double along = 1 + grown[0] + grown[1];
                if (!wideStrip->IsEmpty())
                    result = readRows(*wideStrip, wide, wideCorners, grown[0] / along, (1 + grown[0]) / along,
                                      shortArea);
                if (result) {
                    // The result lies on the rows found, between the located area's ends (a short
                    // area's rows: between their first and last bars).
                    const double x0 = wideCorners[0].x, y0 = wideCorners[0].y;
                    const double w = std::max(1, wideCorners[1].x - wideCorners[0].x);
                    const double h = std::max(1, wideCorners[3].y - wideCorners[0].y);
                    for (int i = 0; i < 4; ++i) {
                        const double u = (symbol[i].x - x0) / w, v = (symbol[i].y - y0) / h;
                        const double x = (1 - v) * ((1 - u) * wide[0].x + u * wide[1].x) +
                                         v * ((1 - u) * wide[3].x + u * wide[2].x);
                        const double y = (1 - v) * ((1 - u) * wide[0].y + u * wide[1].y) +
                                         v * ((1 - u) * wide[3].y + u * wide[2].y);
                        placeOn[i] = VLPoint_<int>(RoundHalfAway(static_cast<float>(x)),
                                                   RoundHalfAway(static_cast<float>(y)));
                        boxOn[i] = symbol[i];
                    }
                }
            }
        }
        if (!result && !(stop && VLContourImgBase::IsNeedExiting(stop)))
            decoder.failedStackStrips.Keep(strip, std::move(words), true);
        if (!result || !(result->GetBarcodeFormat() & masks.taskFormatMasks[0])) return none;
    }
    PlaceDataBarDeblurResult(*result, placeOn, centreAngle, boxOn, static_cast<float>(s * found));
    return result;
}

}  // namespace qtx
}  // namespace velorin
