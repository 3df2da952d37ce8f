/*
 * Restores damaged sides of a located DataMatrix area by measuring the grey image. Side i runs
 * from corner i to corner i + 1, and the opposite sides 0 and 2, or 1 and 3, bound one axis of
 * modules. Run thresholds the image, checks the timing sides, estimates the module counts, snaps
 * them to a known symbol size and rebuilds each missing side from its opposite one. Later steps
 * read members that earlier ones set, so their order matters. The work is done on copies, and the
 * area is written only after all four new corners are found.
 */
#include "decode/DataMatrixAreaComplement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "decode/CodeAreaComplement.h"
#include "decode/DMSampler.h"
#include "imaging/Threshold.h"
#include "matrix/DataMatrixVersion.h"

namespace velorin {
namespace qtx {

namespace {

// The 24 square sizes come first in the size table, then the 6 ISO rectangular ones.
const int kSquareCount = 24;
const int kRectangularCount = 6;

// Chooses between square and rectangular sizes by the ratio of the shorter to the longer count;
// last is exclusive. 20 x 24 gives 0.83 and selects entries 0 to 23, 8 x 18 gives 0.44 and selects
// 24 to 29.
void CandidateRange(int rows, int cols, int& first, int& last) {
    const float lo = static_cast<float>(std::min(rows, cols)), hi = static_cast<float>(std::max(rows, cols));
    const bool square = hi > 0.0f && lo / hi > 0.5f;
    first = square ? 0 : kSquareCount;
    last = square ? kSquareCount : kSquareCount + kRectangularCount;
}

float PointDistance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

int SizeDistance(int index, int rows, int cols) {
    return std::abs(DataMatrixSymbolSizes::columns[index] - cols) + std::abs(DataMatrixSymbolSizes::rows[index] - rows);
}

}  // namespace

// Both axes start from the same module size until a timing side refines one of them. regionCount
// stays -1 for a symbol with a single region, which later steers RebuildSideFromOpposite to its
// plain branch.
DataMatrixAreaComplement::DataMatrixAreaComplement(const VLRef<VLMatrix>& img, QTX_CodeArea* area,
                                                   VLContourImgBase* stop, float moduleSize)
    : image(img),
      codeArea(area),
      stopContext(stop),
      moduleCounts{-1, -1},
      moduleSizes{moduleSize, moduleSize},
      regionCount(-1),
      hasRegions(false),
      regionRows(-1),
      regionColumns(-1) {
    for (int i = 0; i < 4; ++i) {
        corners[i] = area ? area->corners[i] : VLPoint_<int>(0, 0);
        sideTypes[i] = area ? area->sideBorders[i].type : kMissing;
    }
}

bool DataMatrixAreaComplement::StopRequested() const {
    return stopContext && VLContourImgBase::IsNeedExiting(stopContext);
}

bool DataMatrixAreaComplement::IsMissing(int side) const {
    return std::find(missing.begin(), missing.end(), side) != missing.end();
}

// Keeps the type, the timing list and the missing list in step. A side enters the missing list
// once, because Run uses the list's size to tell how many sides are lost.
void DataMatrixAreaComplement::MarkMissing(int side) {
    sideTypes[side] = kMissing;
    timing.erase(std::remove(timing.begin(), timing.end(), side), timing.end());
    if (!IsMissing(side)) missing.push_back(side);
}

VL_BinaryImageProbeLine DataMatrixAreaComplement::Probe(const VL_LineSegment& segment) const {
    return ProbeAlong(&binaryImage, segment);
}

bool DataMatrixAreaComplement::Run() {
    if (!codeArea || !image || image->IsEmpty() || image->Type() != CV_8UC1) return false;
    // Modules below a pixel or beyond the image cannot be measured (and would overflow the counts).
    if (!(moduleSizes[0] >= 1.0f) || moduleSizes[0] > static_cast<float>(std::max(image->Cols(), image->Rows())))
        return false;
    // A side needs some length to have a usable direction, as all later distances are taken from
    // it.
    for (int i = 0; i < 4; ++i)
        if (PointDistance(corners[i], corners[(i + 1) % 4]) < 3.0f) return false;
    // The two sizes passed here span ten modules each, so 4-pixel modules give 40. Every later
    // probe reads this binary image.
    AdaptiveThresholdMatrix(image.Get(), &binaryImage, 0, 0, static_cast<int>(10.0f * moduleSizes[1]),
                            static_cast<int>(10.0f * moduleSizes[0]), 255, 5, 0);
    if (binaryImage.IsEmpty()) return false;
    const int width = image->Cols(), height = image->Rows();
    missing.clear();
    timing.clear();
    std::vector<int> solid;
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<int>& c = corners[i];
        if (c.x < 0 || c.x >= width || c.y < 0 || c.y >= height) return false;
        segments[i] = VL_LineSegmentEnhanced(corners[i], corners[(i + 1) % 4]);
    }
    for (int i = 0; i < 4; ++i) {
        if (sideTypes[i] == kMissing) missing.push_back(i);
        else if (sideTypes[i] == kTiming) timing.push_back(i);
        else if (sideTypes[i] == kSolid) solid.push_back(i);
    }
    if (StopRequested()) return false;
    MeasureTimingSides();

    int missingAxis = -1;
    for (int h = 0; h < 2; ++h) {
        if (missing.size() == 1 && (sideTypes[h] == kMissing || sideTypes[h + 2] == kMissing)) missingAxis = h;
        // The distance between opposite sides is averaged over both ends, and 1 is added because
        // both border pixels belong to the symbol. Distances of 95 and 97 with 4-pixel modules
        // give (96 + 1) / 4 + 0.5 = 24.75, so 24.
        const float a = segments[h].GetSignedDistance(segments[h + 2].start);
        const float b = segments[h].GetSignedDistance(segments[h + 2].end);
        moduleCounts[h] = static_cast<int>((std::fabs(a + b) * 0.5f + 1.0f) / moduleSizes[h] + 0.5f);
        // ECC 200 symbols have even module counts, so an odd one means that a side lies in the
        // wrong place. The timing side is given up, and the size is then searched by both counts.
        if (sideTypes[h] == kTiming && moduleCounts[h] % 2 == 1 && missing.empty()) {
            MarkMissing(h);
            missingAxis = -1;
        }
    }
    SelectSymbolSize(missingAxis);
    if (StopRequested()) return false;
    // With no side to rebuild the area is already consistent, and nothing is written back to it.
    if (missing.empty()) return true;
    // The size must be final before the module sizes are derived from it, and those before any
    // side is shifted by them.
    if (hasRegions && !MeasureRegionWidth()) SelectSizeByRegionWidth();
    UpdateModuleSizes();
    RebuildMissingSides();
    if (StopRequested()) return false;

    VLPoint_<int> rebuilt[4];
    // Corner j is where side j meets the side before it, so corner 0 comes from sides 0 and 3.
    for (int j = 0; j < 4; ++j)
        if (VL_LineSegmentEnhanced::GetIntersection(segments[j], segments[(j + 3) % 4], rebuilt[j]) >= 4)
            return false;  // parallel sides meet nowhere
    for (int j = 0; j < 4; ++j) corners[j] = rebuilt[j];
    codeArea->SetCorners(corners);
    codeArea->OnChanged();
    for (int k : missing) codeArea->edgeFoundFlags[k] = false;
    for (int i = 0; i < 4; ++i) codeArea->sideBorders[i].type = sideTypes[i];
    codeArea->moduleCounts[0] = moduleCounts[0];
    codeArea->moduleCounts[1] = moduleCounts[1];
    return true;
}

void DataMatrixAreaComplement::MeasureTimingSides() {
    float measured[4] = {0, 0, 0, 0};
    // Iterates over a copy because MarkMissing erases from timing.
    const std::vector<int> sides = timing;
    for (int c : sides) {
        VL_LineSegmentEnhanced s = segments[c];
        // Direction 1 moves a side into the symbol and 3 back out. Half a module puts the probe on
        // the centres of the timing modules.
        s.Shift(1, static_cast<int>(moduleSizes[c % 2] * 0.5f + 0.5f));
        const VL_BinaryImageProbeLine line = Probe(s);
        if (StopRequested()) break;
        if (line.runs.size() > 5 && IsRegularTiming(line.runs)) {
            measured[c] = EstimateModulePitch(line.runs, c % 2 == 0 ? moduleSizes[1] : moduleSizes[0]);
        } else {
            MarkMissing(c);
            if (timing.empty()) break;
        }
    }
    for (int c : timing) {
        // Accepts a pitch within a quarter of the current size, for 4-pixel modules between 3 and
        // 5. A side left unmeasured by a stop still holds 0 and fails here.
        if (!(std::fabs(measured[c] - moduleSizes[0]) < 0.25f * moduleSizes[0])) continue;
        // Side 0 runs along the columns and so yields the module width; side 1 yields the height.
        if (c == 0) moduleSizes[1] = measured[c];
        else if (c == 1) moduleSizes[0] = measured[c];
    }
}

// Allows faults in up to a fifth of the runs, judged first on the dark runs alone and then on both
// colours together. The first and last runs are cut by the line's ends, so neither is compared
// with a neighbour.
bool DataMatrixAreaComplement::IsRegularTiming(const std::vector<ProbeLineRun>& runs) const {
    const float m = moduleSizes[0];
    const int longRun = static_cast<int>(1.6f * m), jump = static_cast<int>(0.5f * m + 0.5f);
    const int n = static_cast<int>(runs.size());
    if (n == 0) return false;
    // Compares with the previous run of the same colour, as ink spread makes dark and light runs
    // differ in length. For 5-pixel modules a run fails above 8 pixels or when it differs by more
    // than 3.
    auto faulty = [&](int i) { return runs[i].length > longRun || std::abs(runs[i].length - runs[i - 2].length) > jump; };
    const int f = runs[0].length > longRun ? 1 : 0;
    const bool firstDark = runs[0].colour == 0;
    int errors = f;
    for (int i = firstDark ? 4 : 3; i <= n - 2; i += 2) errors += faulty(i) ? 1 : 0;
    if (errors > 0.2f * n) return false;
    errors += f;
    for (int i = firstDark ? 3 : 4; i <= n - 2; i += 2) errors += faulty(i) ? 1 : 0;
    return errors <= 0.2f * n;
}

// Averages over equal numbers of inner dark and light runs, so that ink spread, which lengthens
// one colour at the other's cost, cancels out.
float DataMatrixAreaComplement::EstimateModulePitch(const std::vector<ProbeLineRun>& runs, float expected) const {
    const int n = static_cast<int>(runs.size());
    if (n < 3) return expected;
    std::vector<int> dark, light;
    long sum = 0;
    for (const ProbeLineRun& r : runs) {
        (r.colour == 0 ? dark : light).push_back(r.length);
        sum += r.length;
    }
    std::sort(dark.begin(), dark.end());
    std::sort(light.begin(), light.end());
    long inner = sum - runs.front().length - runs.back().length;
    int o = 0, r = 0;
    for (int i = 1; i < n - 1; ++i) (runs[i].colour == 0 ? o : r) += 1;
    // The colour with more inner runs gives up its extremes: half the surplus from the short end.
    auto drop = [&inner](const std::vector<int>& list, int surplus) {
        const int shortest = std::min<int>((surplus + 1) / 2, static_cast<int>(list.size()));
        for (int i = 0; i < shortest; ++i) inner -= list[i];
        for (int i = 0; i < surplus - shortest && i < static_cast<int>(list.size()) - shortest; ++i)
            inner -= list[list.size() - 1 - i];
    };
    // Runs of 2 dark, 5 light, 4 dark, 6 light, 3 dark have an inner sum of 15 with one light run
    // too many. Dropping the 5 leaves 10 over two modules, a pitch of 5.
    if (o > r) drop(dark, o - r);
    else if (r > o) drop(light, r - o);
    const int pairs = std::min(o, r);
    if (pairs <= 0) return expected;
    return static_cast<float>(inner) / static_cast<float>(2 * pairs);
}

void DataMatrixAreaComplement::ChooseSize(int index) {
    moduleCounts[0] = DataMatrixSymbolSizes::rows[index];
    moduleCounts[1] = DataMatrixSymbolSizes::columns[index];
    // ECC 200 symbols below 32 modules both ways have one data region and no inner borders to
    // measure.
    if (moduleCounts[0] < 32 && moduleCounts[1] < 32) return;
    hasRegions = true;
    const std::vector<VLRef<zxing::datamatrix::DMVersion>> versions = zxing::datamatrix::DMVersion::GetVersionList();
    // The version list is indexed like the size table, so both must keep the same order.
    if (index >= static_cast<int>(versions.size()) || !versions[index]) return;
    regionRows = versions[index]->GetDataRegionSizeRows();
    regionColumns = versions[index]->GetDataRegionSizeColumns();
    regionCount = versions[index]->GetNumberOfDataRegions();
}

void DataMatrixAreaComplement::SelectSymbolSize(int missingAxis) {
    const int rows = moduleCounts[0], cols = moduleCounts[1];
    int first, last;
    CandidateRange(rows, cols, first, last);
    // With one side lost, the count across the other axis is still reliable, and in a square it
    // fixes the size alone. Rectangular sizes share counts, so they go to the nearest-size search.
    if (first == 0 && missingAxis >= 0) {
        const int known = missingAxis == 0 ? cols : rows;
        for (int i = first; i < last; ++i) {
            const int other = missingAxis == 0 ? DataMatrixSymbolSizes::columns[i] : DataMatrixSymbolSizes::rows[i];
            if (other == known) {
                ChooseSize(i);
                return;
            }
        }
    }
    int best = first, bestDistance = INT_MAX;
    for (int i = first; i < last; ++i) {
        const int d = SizeDistance(i, rows, cols);
        // On a tie the later table entry wins: 23 x 23 lies 2 away from both 22 x 22 and 24 x 24.
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (missing.empty()) {
        // A count that disagrees with the chosen size means a misplaced side on that axis. Side 0
        // or 1 is given up, and the opposite one serves as reference.
        if (rows != DataMatrixSymbolSizes::rows[best] && !IsMissing(0) && !IsMissing(2)) MarkMissing(0);
        if (cols != DataMatrixSymbolSizes::columns[best] && !IsMissing(1) && !IsMissing(3)) MarkMissing(1);
    }
    ChooseSize(best);
}

// Looks for the solid inner border next to the first region. True confirms the region width of the
// chosen size; false makes Run select the size again by regionColumns.
bool DataMatrixAreaComplement::MeasureRegionWidth() {
    const bool left = !IsMissing(3);
    VL_LineSegmentEnhanced s = segments[left ? 3 : 1];
    const VLPoint_<int> startCorner = s.start;
    const float w = moduleSizes[1];
    // From side 3 the line crosses one border module, the region, the timing column and half of
    // the next solid one: regionColumns + 2.5 modules.
    s.Shift(1, static_cast<int>(w * (regionColumns + 2.5f) + 0.5f));
    if (s.GetPixelSpan() < 3) return false;
    if (Probe(s).runs.size() < 5) return true;
    // Returns to where the border of a 14-module region would lie, the narrowest width tried, then
    // steps inward one module at a time. The line with the fewest colour changes is taken as the
    // border.
    s.Shift(3, static_cast<int>((regionColumns - 14) * w + 0.5f));
    VL_LineSegmentEnhanced best = s;
    size_t fewest = Probe(s).runs.size();
    for (int i = 0; i < 9; ++i) {
        s.Shift(1, static_cast<int>(w + 0.5f));
        const size_t n = Probe(s).runs.size();
        if (n < fewest) {
            fewest = n;
            best = s;
        }
    }
    const float d = std::fabs(best.GetSignedDistance(startCorner));
    const int v = static_cast<int>(static_cast<int>(d - 2.5f * w + 0.5f) / w + 0.5f);
    // Region widths are even, so an odd result such as 17 is raised to 18.
    regionColumns = v + (v % 2);
    return false;
}

// Several sizes can share a region width, 32 x 32 and 64 x 64 both having 14, so the measured
// counts decide between them.
void DataMatrixAreaComplement::SelectSizeByRegionWidth() {
    const std::vector<VLRef<zxing::datamatrix::DMVersion>> versions = zxing::datamatrix::DMVersion::GetVersionList();
    const int rows = moduleCounts[0], cols = moduleCounts[1];
    int first, last;
    CandidateRange(rows, cols, first, last);
    int best = -1, bestDistance = INT_MAX;
    for (int i = first; i < last && i < static_cast<int>(versions.size()); ++i) {
        if (!versions[i] || versions[i]->GetDataRegionSizeColumns() != regionColumns) continue;
        const int d = SizeDistance(i, rows, cols);
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0) best = 0;
    moduleCounts[0] = DataMatrixSymbolSizes::rows[best];
    moduleCounts[1] = DataMatrixSymbolSizes::columns[best];
}

void DataMatrixAreaComplement::UpdateModuleSizes() {
    for (int i = 0; i < 2; ++i) {
        // An axis that lacks a side has no reliable extent and keeps its earlier module size.
        if (IsMissing(i) || IsMissing(i + 2) || moduleCounts[i] <= 0) continue;
        const float a = segments[i].GetSignedDistance(corners[i == 0 ? 2 : 3]);
        const float b = segments[i].GetSignedDistance(corners[i == 0 ? 3 : 0]);
        moduleSizes[i] = ((std::fabs(a) + std::fabs(b)) * 0.5f + 1.0f) / static_cast<float>(moduleCounts[i]);
    }
}

void DataMatrixAreaComplement::RebuildMissingSides() {
    // Each rebuild starts from the old corners, not from the segments, so the order of the missing
    // sides has no influence.
    for (int k : missing) segments[k] = RebuildSideFromOpposite((k + 2) % 4);
}

VL_LineSegmentEnhanced DataMatrixAreaComplement::RebuildSideFromOpposite(int b) {
    VL_LineSegmentEnhanced s(corners[b], corners[(b + 1) % 4]);
    const float m = moduleSizes[b % 2];
    const int nearSide = b < 2 ? 1 : 0;
    // Symbols with two regions are divided only along the columns, so their sides 0 and 2 have no
    // inner border to aim at.
    if (regionCount > 1 && (b % 2 == 1 || regionCount != 2)) {
        // k counts the regions between side b and the farthest inner border: 1 for 4 regions, 3
        // for 16. With b = 3 and 14 columns, f is 16.5 modules for k = 1.
        const int k = regionCount < 3 ? 1 : static_cast<int>(std::sqrt(static_cast<float>(regionCount)) - 1.0f);
        const float f = static_cast<float>(k * ((b > 1 ? 1 : 0) + regionColumns + 1)) + 0.5f;
        s.Shift(1, static_cast<int>(m * f + 0.5f));
        // If the expected place is not dark, the border is sought from four modules before it, a
        // module at a time.
        if (DarkFraction(Probe(s), &binaryImage) < 0.7f) {
            s.Shift(3, static_cast<int>(4.0f * m + 0.5f));
            float darkness = DarkFraction(Probe(s), &binaryImage);
            for (int i = 0; i < 8 && !(darkness > 0.8f); ++i) {
                s.Shift(1, static_cast<int>(m + 0.5f));
                darkness = DarkFraction(Probe(s), &binaryImage);
            }
        }
        CentreOnSolidBand(s, 1 - b % 2);
        const float len = PointDistance(corners[b], s.start);
        // The distance to the border divided by f gives the true local pitch. In a 32-module
        // symbol seen from side 3, the remaining 15.5 modules complete the 16.5 already covered.
        s.Shift(1, static_cast<int>(((b < 2 ? 1 : 0) + regionColumns + 1.5f) * len / f - 1.0f + 0.5f));
    } else {
        s.Shift(1, static_cast<int>(m * static_cast<float>(moduleCounts[b % 2]) - nearSide - 1 + 0.5f));
    }
    return s;
}

// Walks outward in fifths of a module while the line stays dark, then inward from the starting
// place, and settles halfway between the two limits.
void DataMatrixAreaComplement::CentreOnSolidBand(VL_LineSegmentEnhanced& segment, int axis) {
    const int s = static_cast<int>((axis == 1 ? moduleSizes[1] : moduleSizes[0]) / 5.0f + 0.5f);
    auto dark = [&]() { return DarkFraction(Probe(segment), &binaryImage) >= 0.8f; };
    int kept = 0, outwardKept = 0;
    bool inward = false;
    for (int round = 0; round < 10; ++round) {
        if (!inward) {
            segment.Shift(3, s);
            if (dark()) {
                ++kept;
                ++outwardKept;
                continue;
            }
            // Undoes the steps taken outward, including the failed one, and lands one step inward
            // of the start.
            segment.Shift(1, (outwardKept + 2) * s);
            inward = true;
        } else {
            segment.Shift(1, s);
        }
        if (!dark()) break;
        ++kept;
    }
    // The line now stands one step past the dark band. With 1 dark step outward and 3 inward it is
    // at +4, and going back 3 steps puts it at +1, the middle of -1 to +3.
    segment.Shift(3, static_cast<int>(s * (kept * 0.5f + 1.0f)));
}

float DataMatrixAreaComplement::DarkFraction(const VL_BinaryImageProbeLine& line, const VLMatrix* img) {
    const int w = img ? img->Cols() : 0, h = img ? img->Rows() : 0;
    const VLPoint_<int>& a = line.start;
    const VLPoint_<int>& b = line.end;
    // A line wholly beyond one image edge returns -1, which is below every threshold used here.
    if ((a.x < 0 && b.x < 0) || (a.y < 0 && b.y < 0) || (a.x >= w && b.x >= w) || (a.y >= h && b.y >= h)) return -1.0f;
    long darkLength = 0, total = 0;
    for (const ProbeLineRun& r : line.runs) {
        total += r.length;
        if (r.colour == 0) darkLength += r.length;
    }
    return total > 0 ? static_cast<float>(darkLength) / static_cast<float>(total) : 0.0f;
}

}  // namespace qtx
}  // namespace velorin
