#include "geometry/CodeArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace velorin {
namespace qtx {

namespace {

// Located format group bits read by the distortion test.
const int32_t kGroupOned = 1;
const int32_t kGroupPdf417 = 2;
const int32_t kGroupDataBar = 32;
const int32_t kGroupMaxiCode = 64;
const int32_t kGroupQr = 8;
const int32_t kGroupMicroQr = 256;
const int32_t kGroupPostal = 512;

void ResetCell(OnedInfoCell& c) {
    c.value = 0;
    c.low = 0;
    c.high = 255;
    c.first = VLPoint_<int>(-1, -1);
    c.second = VLPoint_<int>(-1, -1);
    c.wide = 0;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

BarcodeFormatContainer::BarcodeFormatContainer()
    : LocatedFormatGroup(0), formatConfidence{}, values{0, 2, 0, -1}, flag(false) {}

void ResetOnedInfoRecord(OnedInfoRecord& r) {
    std::memset(r.verdict, 0, sizeof(r.verdict));
    r.headerFlag0 = 0;
    ResetCell(r.cell0);
    r.headerFlag1 = 0;
    ResetCell(r.cell1);
    r.headerFlag2 = 0;
    r.headerValue = -1;
    for (OnedInfoGroup& g : r.groups) {
        g.count = 0;
        for (OnedInfoCell& c : g.cells) ResetCell(c);
        g.flag = 0;
    }
    r.trailerFlag = 0;
    r.trailerValue0 = 0;
    r.trailerValue1 = -1;
    r.trailerMeasure = -1.0f;
    r.trailerValue2 = 0;
}

// ---------------------------------------------------------------------------
// QTX_CodeArea

QTX_CodeArea::QTX_CodeArea(int width, int height)
    : flags3{true, false},
      maxiCodeCount(2),
      flags6{false, false},
      flags7{false, false},
      measures8{-1.0f, -1.0f},
      flags9{false, false, false},
      ints10{-1, 0},
      ints12{0, 0},
      wide12(0),
      int12(0),
      ints14{0, 0, 0},
      wide16(0),
      int16v(0),
      flag19(false),
      sideCounts20{5, 5, 5, 5},
      sideMeasures20{-1.0f, -1.0f, -1.0f, -1.0f},
      sideInts21{0, 0, 0, 0},
      sideFlags22{true, true, true, true},
      ints23{0, 0},
      flags24{false, false, false},
      measure24(-1.0f),
      wide25(0),
      int25(0),
      ints27{-1, 2},
      intBlock30{},
      ints34{0, 0},
      stateValue35(1),
      stateFlag35a(false),
      stateBytes35{},
      stateFlag35b(false),
      stateInts35{0, 0},
      ints37{0, 0},
      localisationState(-1),
      ints40{1, 1},
      distortionSideFlags{true, true, true, true},
      boundaryState{},
      imageWidth(width),
      imageHeight(height),
      moduleSize(-1.0f),
      angle(INT_MIN),
      maxEdgeLength(INT_MIN) {
    for (auto& pair : pointPairs11) {
        pair[0] = VLPoint_<int>(-1, 0);
        pair[1] = VLPoint_<int>(0, 0);
    }
    for (int i = 0; i < 4; ++i) {
        points13[i] = points26[i] = points32[i] = VLPoint_<int>(0, 0);
    }
    ResetOnedInfoRecord(onedInfo);
}

VLRef<QTX_CodeArea> QTX_CodeArea::Clone() const {
    VLRef<QTX_CodeArea> copy(new QTX_CodeArea(imageWidth, imageHeight));
    *copy = *this;
    return copy;
}

bool QTX_CodeArea::IsInsideImage() const {
    for (const auto& c : corners)
        if (c.x < 0 || c.x >= imageWidth || c.y < 0 || c.y >= imageHeight) return false;
    return true;
}

int QTX_CodeArea::GetMaxEdgeLength() const {
    if (maxEdgeLength < 0) {
        double longest = 0.0;
        for (const auto& e : edges) {
            const double dx = static_cast<double>(e.end.x) - e.start.x, dy = static_cast<double>(e.end.y) - e.start.y;
            longest = std::max(longest, std::sqrt(dx * dx + dy * dy));
        }
        maxEdgeLength = static_cast<int32_t>(std::min(longest + 0.5, 2147483647.0));
    }
    return maxEdgeLength;
}

void QTX_CodeArea::OnChanged() { maxEdgeLength = INT_MIN; }

void QTX_CodeArea::UpdateCornersFromEdges() {
    for (int i = 0; i < 4; ++i) {
        VLPoint_<int>& c = corners[i];
        CalcLineIntersection(edges[i], edges[(i + 3) % 4], c);
        if (c.x <= 0) c.x = 1;
        if (c.x > imageWidth - 2) c.x = imageWidth - 2;
        if (c.y <= 0) c.y = 1;
        if (c.y > imageHeight - 2) c.y = imageHeight - 2;
    }
    BuildEdges();
}

std::string QTX_CodeArea::ToString() const {
    std::ostringstream s;
    s << "(" << corners[0].x << "," << corners[0].y << ") (" << corners[1].x << "," << corners[1].y << ") ("
      << corners[2].x << "," << corners[2].y << ") (" << corners[3].x << "," << corners[3].y << "), " << std::fixed
      << std::setprecision(2) << moduleSize << ", format " << formatContainer.LocatedFormatGroup;
    return s.str();
}

bool QTX_CodeArea::IsDistortedQuad() const {
    const int32_t* a = GetCornerAngles();
    const int32_t g = formatContainer.LocatedFormatGroup;
    float L[4];
    for (int i = 0; i < 4; ++i) {
        const float dx = static_cast<float>(corners[(i + 1) % 4].x - corners[i].x);
        const float dy = static_cast<float>(corners[(i + 1) % 4].y - corners[i].y);
        L[i] = std::sqrt(dx * dx + dy * dy);
    }
    int m = 0;
    for (int i = 0; i < 4; ++i) m = std::max(m, std::abs(a[i] - 90));

    bool d = true;
    for (int i = 0; i < 4; ++i)
        if (InRange(a[i], 88, 92) && !(g & kGroupOned) && !(g & kGroupPdf417) && InRange(a[(i + 1) % 4], 88, 92))
            d = false;
    if (g & kGroupQr) {
        const bool allFlags = distortionSideFlags[0] && distortionSideFlags[1] && distortionSideFlags[2] &&
                              distortionSideFlags[3];
        if (std::fabs(L[0] - L[3]) > 5 * moduleSize || !InRange(a[0], 88, 92) || (!d && allFlags)) d = true;
    } else if ((g & kGroupMicroQr) && InRange(a[0], 89, 91)) {
        d = false;
    }
    if (!d) return false;

    if (!((m >= 11 && (g & kGroupOned)) || (!(g & kGroupOned) && m > 3))) {
        const float m02 = std::min(L[0], L[2]), m13 = std::min(L[1], L[3]);
        if (m02 > 0.0f && m13 > 0.0f) {
            const float r = std::max(std::fabs(L[0] - L[2]) / m02, std::fabs(L[1] - L[3]) / m13);
            if (r <= 0.25f) return false;
        }
    }
    return !(g == kGroupDataBar || (g & kGroupPostal) || (g & kGroupMaxiCode));
}

bool IsPointInAnyQuad(const VLPoint_<int>& p, const std::vector<VL_Quad*>& quads) {
    for (const VL_Quad* q : quads)
        if (q && q->LocatePoint(p, 1) != 5) return true;
    return false;
}

std::string FormatRectText(int a, int b, int c, int d) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d,%d,%d,%d", a, b, c, d);
    return buf;
}

// ---------------------------------------------------------------------------

QTXCodeAreaUnit::QTXCodeAreaUnit(const VLRef<QTX_CodeArea>& a, int region) : area(a), value(0), regionValue(region) {}

QTXCodeAreaUnit::QTXCodeAreaUnit(int width, int height, int region)
    : area(new QTX_CodeArea(width, height)), value(0), regionValue(region) {}

}  // namespace qtx
}  // namespace velorin
