/*
 * Fits one warped area with finders at its corners, again inside the constructor, and lets
 * ApplyToDecodeUnit turn the fit into a flat image afterwards. The corner evidence is first copied
 * and brought to the working scale. Then either eight reference points go into a border fit, or a
 * fixed chain of steps groups segments, ties them to the finders and builds the module grid. Those
 * steps hand results on through groups, lineInfos, lineIndex and the finder tables. Stored group
 * ids go stale as groups merge, which is why RootOf exists.
 */
#include "deform/ResistDeformationQRCode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "contour/LineSpatialIndex.h"

namespace velorin {
namespace qtx {

namespace {

// The product is formed in 64 bits and clamped: 50000 times 50000 comes back as 2147483647 instead
// of overflowing.
int Scaled(int v, int s) {
    const int64_t x = static_cast<int64_t>(v) * s;
    return static_cast<int>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, x)));
}

}  // namespace

ResistDeformationQRCode::ResistDeformationQRCode(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                 const DeformationResistingModeEntry& entry, VLContourImgBase* stop,
                                                 float m, CImageParameters* params)
    : ResistDeformationByLines(image, area, scale, entry, stop, m, params) {
    // Filled before the first early return, so an object whose fit never ran still holds defined
    // values; -1 stands for no group or segment.
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 2; ++a) {
            std::fill(finderLineGroups[c][a], finderLineGroups[c][a] + 8, -1);
            std::fill(finderLineSegments[c][a], finderLineSegments[c][a] + 8, -1);
            finderTimingStart[c][a] = VLPoint_<int>(0, 0);
            finderModuleLength[c][a] = 0;
            finderAngle[c][a] = 0;
        }
    if (!(m > 0) || !std::isfinite(m) || !context.binaryImage) return;
    if (NeedExit()) return;
    for (int i = 0; i < 4; ++i) {
        patternRecords[i] = area.cornerEvidence[i];
        CodeAreaSideRecord& r = patternRecords[i];
        if (r.score < 0) continue;
        // A record far off the image is no evidence: it would not fit the point types.
        if (!(std::fabs(r.centreX) < 1e8f) || !(std::fabs(r.centreY) < 1e8f) || !(r.moduleSize < 1e8f)) {
            // The comparisons are negated so that NaN lands here as well.
            r.score = -1;
            continue;
        }
        r.moduleSize *= static_cast<float>(scale);
        r.centreX *= static_cast<float>(scale);
        r.centreY *= static_cast<float>(scale);
        for (VLPoint_<int>& p : r.corners) p = VLPoint_<int>(Scaled(p.x, scale), Scaled(p.y, scale));
    }
    if (useBroadWarp || mode == kDrmBroadWarp) {
        for (int i = 0; i < 4; ++i) edgeFlags[i] = area.IsEdgeFound(i);
        edgeFoundFlags = edgeFlags;
        edgeCode = EdgeCodeOf(edgeFlags);
        squareOutput = true;
        // Points 0 to 3 are the area corners and point 4 + i is the finder centre of corner i;
        // ApplyToDecodeUnit reads the second half back.
        referencePointCount = 8;
        for (int i = 0; i < 4; ++i) {
            referencePoints[i] = corners[i];
            // Corners without a finder carry their area corner along: nothing reads it back.
            const CodeAreaSideRecord& r = patternRecords[i];
            referencePoints[4 + i] = r.score > 0 ? VLPoint_<int>(static_cast<int>(r.centreX), static_cast<int>(r.centreY))
                                         : corners[i];
        }
        broadWarpResult = FitBroadWarp();
        return;
    }

    CreateLineInfos();
    using Step = void (ResistDeformationQRCode::*)();
    // The steps build on one another, so the order of this table is the order of the fit, and the
    // loop puts one stop test before each of them.
    static const Step kSteps[] = {&ResistDeformationQRCode::FindCentralRegion,
                                  &ResistDeformationQRCode::FirstGroupingPass,
                                  &ResistDeformationQRCode::LocateFindersAndReindex,
                                  &ResistDeformationQRCode::RegroupLines,
                                  &ResistDeformationQRCode::RootFindersAndBuildAlignmentGrid,
                                  &ResistDeformationQRCode::MergeAlongAlignmentPatterns,
                                  &ResistDeformationQRCode::AssignGridLines,
                                  &ResistDeformationQRCode::LinkTimingLines,
                                  &ResistDeformationQRCode::LinkAlongLongSegments,
                                  &ResistDeformationQRCode::TraceAllGroups,
                                  &ResistDeformationQRCode::LinkGroupEnds,
                                  &ResistDeformationQRCode::BuildModuleGrid};
    for (Step step : kSteps) {
        if (NeedExit()) return;
        (this->*step)();
    }
}

void ResistDeformationQRCode::LocateFindersAndReindex() {
    LocateFinderPatterns();
    // The finder lines join the index; the lines already there are listed a second time.
    if (context.contourLines) lineIndex.InsertLines(*context.contourLines, false);
}

// Finder ids recorded earlier may name groups merged since. Replacing them by their roots lets the
// alignment grid start from live groups; an id that leads nowhere becomes -1.
void ResistDeformationQRCode::RootFindersAndBuildAlignmentGrid() {
    for (int c = 0; c < 4; ++c)
        if (finderFound[c])
            for (int a = 0; a < 2; ++a)
                for (int32_t& g : finderLineGroups[c][a]) g = RootOf(g);
    BuildAlignmentPatternGrid();
}

ResistDeformationQRCode::~ResistDeformationQRCode() {}

// Follows the id links until a group names itself: if group 7 has id 3 and group 3 has id 3, both
// give 3. A negative or out-of-range id gives -1.
int ResistDeformationQRCode::RootOf(int id) const {
    const int n = static_cast<int>(groups.size());
    // Merges only ever point at groups made earlier or later, never round: the walk is bounded
    // anyway so that a broken link cannot spin.
    for (int steps = 0; id >= 0 && id < n && steps <= n; ++steps) {
        const int parent = groups[static_cast<size_t>(id)].id;
        if (parent == id) return id;
        id = parent;
    }
    return id >= 0 && id < n ? id : -1;
}

// Gives the id as stored, which may belong to a merged group; RootOf turns it into the live one.
int ResistDeformationQRCode::GroupOfSegment(int segment) const {
    if (!lineInfos || segment < 0 || static_cast<size_t>(segment) >= static_cast<size_t>(lineInfos->Length())) return -1;
    return (*lineInfos)[static_cast<size_t>(segment)].groupId;
}

int ResistDeformationQRCode::Orientation(const VLPoint_<int>& p, int axis) const {
    if (!context.orientationField) return -1;
    int tolerance = -1;
    return context.orientationField->GetOrientation(p, axis, tolerance);
}

// Works by whole index cells, so a returned segment may lie outside the box itself. The box is
// inclusive and clipped to the image; if nothing of it remains, the list is empty.
std::vector<int> ResistDeformationQRCode::SegmentsInBox(int x0, int y0, int x1, int y1, bool poll,
                                                        bool* stopped) const {
    std::vector<int> ids;
    if (stopped) *stopped = false;
    if (lineIndex.IsInvalid() || lineIndex.GetLevelCount() == 0 || !lineInfos) return ids;
    const int k = lineIndex.GetBaseLog2();
    const int W = context.image ? context.image->Cols() : 0, H = context.image ? context.image->Rows() : 0;
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(W - 1, x1);
    y1 = std::min(H - 1, y1);
    if (x1 < x0 || y1 < y0) return ids;
    // Cells are 2 to the power k pixels wide: with k = 5, x from 40 to 100 covers columns 1 to 3.
    const int r1 = std::min(lineIndex.GetLevelRows(0) - 1, y1 >> k), c1 = std::min(lineIndex.GetLevelCols(0) - 1, x1 >> k);
    for (int r = y0 >> k; r <= r1; ++r)
        for (int c = x0 >> k; c <= c1; ++c) {
            if (poll && NeedExit()) {
                // On a stop the partial list comes back unsorted and possibly with repeats, so the
                // flag has to be checked first.
                if (stopped) *stopped = true;
                return ids;
            }
            for (const LineCellEntry& e : lineIndex.Cell(0, r, c).entries) {
                const int id = e.lineNumber;
                if (id >= 0 && static_cast<size_t>(id) < static_cast<size_t>(lineInfos->Length()) && (*lineInfos)[static_cast<size_t>(id)].usable)
                    ids.push_back(id);
            }
        }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void ResistDeformationQRCode::FirstGroupingPass() {
    if (!lineInfos) return;
    groups.reserve(groups.size() + static_cast<size_t>(lineInfos->Length()) / 10);
    SeedGroups(RoundHalfAway(context.moduleSize), 5, 100, false);
}

void ResistDeformationQRCode::SeedGroups(int r, int tolerance, size_t pollStep, bool pollAfter) {
    if (!lineInfos || !context.contourLines) return;
    // The shorter list bounds the loop, which keeps both lookups in range.
    const size_t n = std::min(static_cast<size_t>(lineInfos->Length()), context.contourLines->size());
    for (size_t i = 0; i < n; ++i) {
        if (!pollAfter && i % pollStep == 0 && NeedExit()) return;
        LineInfo& info = (*lineInfos)[i];
        if (info.usable && info.groupId == -1) {
            const int id = static_cast<int>(groups.size());
            groups.emplace_back(&context, id, static_cast<int>(i));
            // Must precede the joins: the neighbour search skips segments of its own group by this
            // id and would otherwise see the seed as free.
            info.groupId = id;
            const size_t at = static_cast<size_t>(id);
            // Each join takes a segment in, so both loops end within the segment count.
            for (size_t k = 0; k <= n && groups[at].JoinAtHead(r, tolerance); ++k) {}
            for (size_t k = 0; k <= n && groups[at].JoinAtTail(r, tolerance); ++k) {}
        }
        if (pollAfter && i % pollStep == 0 && NeedExit()) return;
    }
}

// Works on copies, so area and out change only after the resampling succeeded.
bool ResistDeformationQRCode::ApplyToDecodeUnit(QTX_CodeArea& area, VLRef<VLMatrix>& out, int s) {
    QTX_CodeArea fitted = area;
    VLRef<VLMatrix> image;
    if (!ResampleGrid(fitted, image, s, 10) || !image) return false;
    if (useBroadWarp || mode == kDrmBroadWarp) {
        for (int i = 0; i < 4; ++i) {
            if (patternRecords[i].score <= 0) continue;
            fitted.cornerEvidence[i].moduleSize = context.moduleSize;
            fitted.cornerEvidence[i].centreX = static_cast<float>(referencePoints[4 + i].x);
            fitted.cornerEvidence[i].centreY = static_cast<float>(referencePoints[4 + i].y);
        }
    } else {
        const double m = fitted.moduleSize, W = image->Cols(), H = image->Rows();
        static const int kDiag[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            CodeAreaSideRecord& r = fitted.cornerEvidence[i];
            if (!finderFound[i]) {
                r.score = -1;
                continue;
            }
            // Half a seven-module finder plus a one-module margin makes 4.5 modules: with m = 10
            // and W = 230 the centres lie at x = 45 and x = 185. Corners 0 to 3 run top left, top
            // right, bottom right, bottom left.
            const double cx = (i == 0 || i == 3) ? 4.5 * m : W - 4.5 * m;
            const double cy = (i < 2) ? 4.5 * m : H - 4.5 * m;
            r.moduleSize = static_cast<float>(m);
            r.centreX = static_cast<float>(cx);
            r.centreY = static_cast<float>(cy);
            // Subtracting the signs yields the outline in that same corner order: for centre (45,
            // 45) and m = 10 it is (10, 10), (80, 10), (80, 80), (10, 80).
            for (int k = 0; k < 4; ++k)
                r.corners[k] = VLPoint_<int>(RoundHalfAway(static_cast<float>(cx - 3.5 * m * kDiag[k][0])),
                                             RoundHalfAway(static_cast<float>(cy - 3.5 * m * kDiag[k][1])));
            r.score = 90;
        }
    }
    area = fitted;
    out = image;
    return true;
}

}  // namespace qtx
}  // namespace velorin
