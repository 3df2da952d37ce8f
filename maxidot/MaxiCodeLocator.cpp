#include "maxidot/MaxiCodeLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "geometry/LineSegment.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

const int32_t kPatchCode = 0x40000;

bool DarkAt(const VLMatrix& b, int x, int y) {
    if (x < 0 || y < 0 || x >= b.Cols() || y >= b.Rows()) return false;
    return b.Data()[static_cast<size_t>(y) * b.Step() + static_cast<size_t>(x)] != 255;
}

bool Inside(const VLMatrix& b, int x, int y) { return x >= 0 && y >= 0 && x < b.Cols() && y < b.Rows(); }

// The runs between the first and the last must be alike: the longest at most three times the
// shortest, none five times off their mean.
bool Plausible(const std::vector<int>& runs) {
    if (runs.size() < 4) return false;
    int lo = INT32_MAX, hi = 0;
    double sum = 0;
    for (size_t k = 1; k + 1 < runs.size(); ++k) {
        const int v = std::abs(runs[k]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    if (lo <= 0 || hi / lo > 3) return false;
    const double mean = sum / static_cast<double>(runs.size() - 2);
    for (size_t k = 1; k + 1 < runs.size(); ++k) {
        const double v = std::abs(runs[k]);
        if (v > 5 * mean || 5 * v < mean) return false;
    }
    return true;
}

// Symmetry score of one axis: the runs walked both ways compared run for run.
int AxisScore(const VLMatrix& binary, VLPoint_<int> c, bool vertical, int* walked) {
    std::vector<int> forward, backward;
    const int a = ScanMaxiCodeRuns(binary, c, vertical, 1, 3, 0, forward);
    const int b = ScanMaxiCodeRuns(binary, c, vertical, -1, 3, 0, backward);
    *walked = a + b;
    if (!Plausible(forward) || !Plausible(backward) || a + b <= 0) return 0;
    const size_t n = std::min(forward.size(), backward.size());
    int d = 0;
    for (size_t k = 1; k < n; ++k) d += std::abs(std::abs(forward[k]) - std::abs(backward[k]));
    int score = RoundHalfAway(100.0 - 200.0 * d / (a + b));
    if (a <= 10 && b <= 10) score = std::min(100, 2 * score);
    return std::max(0, score);
}

// Symmetry of the runs along the segment of half-length r through c turned to direction
// (dx, dy): 100 for a perfect mirror, 0 when it cannot be measured.
int DiagonalScore(const VLMatrix& binary, VLPoint_<int> c, float r, int dx, int dy) {
    if (r <= 0) return 0;
    const int half = static_cast<int>(r / std::sqrt(2.0f));
    std::vector<int> runs;
    int current = 0;
    bool currentDark = false;
    for (int k = -half; k <= half; ++k) {
        const int x = c.x + k * dx, y = c.y + k * dy;
        const bool dark = DarkAt(binary, x, y);
        if (current == 0 || dark != currentDark) {
            if (current) runs.push_back(currentDark ? -current : current);
            current = 1;
            currentDark = dark;
        } else {
            ++current;
        }
    }
    if (current) runs.push_back(currentDark ? -current : current);
    if (!runs.empty() && runs.front() > 0) runs.erase(runs.begin());
    if (!runs.empty() && runs.back() > 0) runs.pop_back();
    if (runs.size() <= 6) return 0;
    int d = 0;
    const size_t n = runs.size();
    for (size_t k = 0; k < n; ++k) d += std::abs(std::abs(runs[k]) - std::abs(runs[n - 1 - k]));
    return static_cast<int>(100.0f - d / r * 100.0f);
}

}  // namespace

int ScanMaxiCodeRuns(const VLMatrix& binary, VLPoint_<int> c, bool vertical, int step, int darkLimit, float ringWidth,
                     std::vector<int>& runs) {
    runs.clear();
    if (!Inside(binary, c.x, c.y)) return 0;
    auto dark = [&](int t) {
        return vertical ? DarkAt(binary, c.x, c.y + t) : DarkAt(binary, c.x + t, c.y);
    };
    auto inside = [&](int t) { return vertical ? Inside(binary, c.x, c.y + t) : Inside(binary, c.x + t, c.y); };
    // The pixels beside position t, across the walking direction.
    auto besideDark = [&](int t, bool colour) {
        const int x = vertical ? c.x : c.x + t, y = vertical ? c.y + t : c.y;
        const bool a = vertical ? DarkAt(binary, x - 1, y) : DarkAt(binary, x, y - 1);
        const bool b = vertical ? DarkAt(binary, x + 1, y) : DarkAt(binary, x, y + 1);
        return a == colour || b == colour;
    };
    bool colour = dark(0);
    int length = 1, counted = 0, t = 0;
    while (true) {
        const int next = t + step;
        if (!inside(next)) break;
        const bool nextColour = dark(next);
        if (nextColour == colour) {
            ++length;
            t = next;
            continue;
        }
        // A one-pixel speck whose neighbours all keep the old colour does not end the run.
        const int after = next + step;
        if (inside(after) && dark(after) != nextColour && !besideDark(next, nextColour)) {
            length += 2;
            t = after;
            continue;
        }
        runs.push_back(colour ? -length : length);
        if (colour && (ringWidth <= 0 || ringWidth < 5 || length > 0.3f * ringWidth) && ++counted >= darkLimit) {
            return std::abs(t) + 1;
        }
        colour = nextColour;
        length = 1;
        t = next;
    }
    runs.push_back(colour ? -length : length);
    return std::abs(t) + 1;
}

int ScoreMaxiCodeBullsEye(const VLMatrix& binary, VLPoint_<int> c, float* radius) {
    int walkedH = 0, walkedV = 0;
    const int h = AxisScore(binary, c, false, &walkedH);
    const int v = AxisScore(binary, c, true, &walkedV);
    if (radius) *radius = 0;
    if (h <= 45 && v <= 45) return (h + v) / 2;
    const bool horizontal = h > v;
    // A module touching the outer ring only lengthens a walk, on one side or on both: the
    // shorter walk is the bull's eye.
    const float r = std::min(walkedH, walkedV) / 2.0f;
    if (radius) *radius = r;
    if (h > 90 && v > 90) return (h + v) / 2;
    // Diagonals: the better axis turned by 45 degrees, then by a further 90.
    const int dx1 = 1, dy1 = horizontal ? 1 : -1;
    const int g = DiagonalScore(binary, c, r, dx1, dy1);
    if (h + v + g < 213) {
        const int g2 = DiagonalScore(binary, c, r, -dy1, dx1);
        return (h + v + g + g2) / 4;
    }
    return (h + v + g) / 3;
}

void MeasureMaxiCodeBullsEye(const VLMatrix& binary, VLPoint_<int> c, float ringWidth, int* width, int* height) {
    std::vector<int> runs;
    const int w = ScanMaxiCodeRuns(binary, c, false, 1, 3, ringWidth, runs) +
                  ScanMaxiCodeRuns(binary, c, false, -1, 3, ringWidth, runs);
    const int h = ScanMaxiCodeRuns(binary, c, true, 1, 3, ringWidth, runs) +
                  ScanMaxiCodeRuns(binary, c, true, -1, 3, ringWidth, runs);
    if (width) *width = w;
    if (height) *height = h;
}

QTXMaxiCodeLocator::QTXMaxiCodeLocator(QtxImgROI* region, CodeAreaUnitList* units)
    : QTXBarcodeZoneLocatorBase(region) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "QTXMaxiCodeLocator");
    const int32_t start = GetProcessCpuTimeMs();
    if (!region || !region->m_binaryImage) return;
    binaryImage = region->m_binaryImage;
    const VLMatrix& binary = *binaryImage;
    const std::vector<CodeConnBlock>& candidates = region->m_maxiCodeBlocks;
    logger.Log(6, "mxcontour.size = %d", static_cast<int>(candidates.size()));
    const int w = binary.Cols(), h = binary.Rows();
    for (const CodeConnBlock& candidate : candidates) {
        const VLPoint_<int> centre = candidate.centre;
        bool onDecoded = false;
        for (const VLRef<QTXCodeAreaUnit>& unit : units ? *units : CodeAreaUnitList()) {
            const zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
            if (!result || result->GetBarcodeFormat() == kPatchCode) continue;
            if (!unit->resultQuad) {
                VLPoint_<int> corners[4];
                if (!MapResultCornersToImage(*result, corners, 0, 0, w, h, std::max(1, region->m_scale))) continue;
                unit->resultQuad = VLRef<VLObjectBase>(new VL_Quad(corners));
            }
            if (static_cast<const VL_Quad*>(unit->resultQuad.Get())->LocatePoint(centre, 1) != 5) {
                onDecoded = true;
                break;
            }
        }
        if (onDecoded) continue;
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(w, h));
        float r = 0;
        const int rings = candidate.sideIndex;
        if (rings < 5) {
            const int score = ScoreMaxiCodeBullsEye(binary, centre, &r);
            if (score <= 60 || r <= 0) continue;
            const int half = RoundHalfAway(r);
            const VLPoint_<int> corners[4] = {{centre.x - half, centre.y - half},
                                              {centre.x + half, centre.y - half},
                                              {centre.x + half, centre.y + half},
                                              {centre.x - half, centre.y + half}};
            area->SetCorners(corners);
            area->confidence = static_cast<uint8_t>(std::min(100, score));
        } else {
            r = candidate.moduleSize;
            area->SetCorners(candidate.corners);
            area->confidence = 100;
            MeasureMaxiCodeBullsEye(binary, centre, r / 6.0f, &area->bullsEyeWidth, &area->bullsEyeHeight);
        }
        area->bullsEyeCentre[0] = centre.x;
        area->bullsEyeCentre[1] = centre.y;
        area->bullsEyeRadius = r;
        area->moduleSize = r / 5.5f;
        area->formatContainer.locatedFormatGroup = LFG_MAXICODE;
        results.push_back(area);
    }
    logger.Log(6, "mxresult.size = %d", static_cast<int>(results.size()));
    logger.LogFuncEnd(1, "QTXMaxiCodeLocator", GetProcessCpuTimeMs() - start);
}

QTXMaxiCodeLocator::~QTXMaxiCodeLocator() {}

void LocateMaxiCodeZones(CodeAreaRefList* out, QtxImgROI* region, void* units) {
    if (!out) return;
    QTXMaxiCodeLocator locator(region, static_cast<CodeAreaUnitList*>(units));
    *out = locator.results;
}

}  // namespace qtx
}  // namespace velorin
