// The direct-scan localisation mode: scan rows of the binary image (and of a copy turned by 90
// degrees) are handed to the direct-scan locators; every area they report is bounded and
// decoded, and becomes an exclusion rectangle for later rows.
#include <algorithm>
#include <cmath>

#include "classify/CodeAreaBoundFinder.h"
#include "core/VLLogger.h"
#include "decode/CodeAreaDecoder.h"
#include "imaging/GeometricTransforms.h"
#include "modules/QTXModuleLoader.h"
#include "region/DirectScanDriver.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"
#include "region/RegionDebugImages.h"
#include "scan/CodeAreaCrop.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

// ScanRowDirectly answers with this when a row segment holds no find. Other non-negative answers
// index the locator's areas and are passed back to GetDirectScanCodeArea.
constexpr int kNothing = 10;
constexpr int kScanDirectly = 16;
// Only the top bit is set, so as a signed number this is the lowest int32_t; results are compared
// with it for equality, not tested bit by bit.
constexpr int32_t kCompositeFormat = static_cast<int32_t>(0x80000000u);
// Measured as last column minus first, so a segment from 0 to 19 is skipped and one from 0 to 20
// is scanned.
constexpr int kMinSegmentWidth = 20;

// The rectangle's corners (first column, first row) and (last column, last row) through the
// rotation, rebuilt as a rectangle of the turned image.
void RotateRectangle(std::vector<int>& r, const VLMatrix* rotation) {
    // A rectangle is held as first row, last row, first column, last column, while points take x
    // first, hence the crossed indices.
    const VLPoint_<int> from[2] = {VLPoint_<int>(r[2], r[0]), VLPoint_<int>(r[3], r[1])};
    VLPoint_<int> to[2];
    TransformPointsAffine(from, to, 2, rotation);
    // The turn makes columns into descending rows, so the last column gives the first row. If the
    // rotation takes (x, y) to (y, 99 - x), rows 10 to 20 and columns 30 to 60 become rows 39 to
    // 69 and columns 10 to 20.
    r[0] = to[1].y;
    r[1] = to[0].y;
    r[2] = to[0].x;
    r[3] = to[1].x;
}

// The remainder of a negative number is negative or zero in C++, so a full turn is added before
// the second remainder: -90 gives 270.
int Mod360(int a) { return ((a % 360) + 360) % 360; }

// The share of dark pixels along the segment, sampling every pixel below a span of 128.
float BlackFraction(const VLMatrix& image, const VL_LineSegmentEnhanced& segment) {
    std::vector<VLPoint_<int>> pixels;
    const int span = segment.GetPixelSpan();
    // From 128 pixels on, the step is a 64th of the span, so the cost stays level: a span of 640
    // is sampled at every 10th pixel.
    segment.GetPixelPoints(pixels, 0, span < 128 ? 1 : (span >> 6), INT32_MAX);
    int dark = 0, counted = 0;
    for (const VLPoint_<int>& p : pixels) {
        if (p.x < 0 || p.y < 0 || p.x >= image.Cols() || p.y >= image.Rows()) continue;
        ++counted;
        if (image.Ptr<uint8_t>(p.y)[p.x] == 0) ++dark;
    }
    // With no sample inside the image the share is 0, which the stretching loop in
    // HandleDirectScanZone treats as having left the bars.
    return counted > 0 ? static_cast<float>(dark) / counted : 0.0f;
}

// Testing the two ends is enough: the image is a rectangle, so a straight segment with both ends
// inside lies inside as a whole.
bool EndsInside(const VLMatrix& image, const VL_LineSegmentEnhanced& s) {
    for (const VLPoint_<int>& p : {s.start, s.end})
        if (p.x < 0 || p.y < 0 || p.x >= image.Cols() || p.y >= image.Rows()) return false;
    return true;
}

// Family byte of the location confidence by located group; -1 for none.
int ConfidenceSlot(int32_t group) {
    // Bit 0 wins over the other bits, so the mixed group 33 gives slot 0. Below this test only
    // single values match, and a mix such as 6 gives -1.
    if (group & 1) return 0;
    switch (group) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        case 32: return 5;
        case 64: return 6;
        case 128: return 7;
        case 256: return 8;
        case 512: return 9;
        case 2048: return 10;
        default: return -1;
    }
}

// Keeps the region's binary image references as they were on entry and puts them back on
// every way out.
class BinaryImageSwap {
public:
    explicit BinaryImageSwap(QtxImgROI& region)
        : m_region(region), m_image(region.m_binaryImage), m_width(region.m_width), m_height(region.m_height) {}
    ~BinaryImageSwap() { Restore(); }
    void Use(const VLRef<VLMatrix>& image) {
        m_region.m_binaryImage = image;
        m_region.m_width = image->Cols();
        m_region.m_height = image->Rows();
    }
    // The saved references are copied back and kept, so Use and Restore may alternate any number
    // of times. The driver does this for each find of the turned pass, and the destructor covers
    // its early returns.
    void Restore() {
        m_region.m_binaryImage = m_image;
        m_region.m_width = m_width;
        m_region.m_height = m_height;
    }

private:
    // Held by reference, so the region must outlive the swap.
    QtxImgROI& m_region;
    VLRef<VLMatrix> m_image;
    int32_t m_width, m_height;
};

}  // namespace

// With no rows the list is empty and strideUsed is left untouched, so callers should initialise
// it.
std::vector<int> DirectScanRowOrder(int rows, int stride, int* strideUsed) {
    std::vector<int> order;
    if (rows <= 0) return order;
    if (stride < 1 || stride >= rows) {
        static const int kSlots[31] = {16, 8, 24, 4, 12, 20, 28, 2, 6, 10, 14, 18, 22, 26, 30, 1,
                                       3,  5, 7,  9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
        // For 480 rows the spacing is 15, and the first rows are 16 * 15 - 1 = 239, then 119 and
        // 359: the middle of the image comes first, then the quarters.
        const int s = rows > 31 ? rows >> 5 : 1;
        if (strideUsed) *strideUsed = s;
        for (int slot : kSlots) order.push_back(slot * s - 1);
        return order;
    }
    if (strideUsed) *strideUsed = stride;
    // At least two slots are needed for one row to lie between the ends. With 100 rows and a
    // stride of 60 the quotient is 1, n becomes 2, and the single row 59 is scanned.
    const int n = std::max(2, rows / stride);
    // Slots 0 and n only mark the ends and give no rows. With 100 rows and a stride of 25, n is 4:
    // the first sweep adds slot 2 (row 49), the second adds slots 1 and 3 (rows 24 and 74).
    std::vector<int> slots = {0, n};
    while (static_cast<int>(slots.size()) < n + 1) {
        for (size_t j = 0; j + 1 < slots.size();) {
            // Neighbouring slots have nothing between them. Each sweep still fills at least one
            // wider gap while slots are missing, so the outer loop ends.
            if (slots[j + 1] == slots[j] + 1) {
                ++j;
                continue;
            }
            const int m = (slots[j] + slots[j + 1]) >> 1;
            slots.insert(slots.begin() + static_cast<long>(j) + 1, m);
            order.push_back(m * stride - 1);
            // Steps over the slot just inserted, so a sweep halves each gap once and the rows stay
            // spread out instead of filling in from the left.
            j += 2;
        }
    }
    return order;
}

// Code 11 joins the two 2 of 5 codes: its check characters are verified only on request, and
// its lines misread into texts of their own, even across another symbology's bars.
bool IsDirectOnedConfidenceAccepted(int confidence, int format) {
    // A confidence of 50 passes for most formats but not for the three listed, which need at least
    // 55; 43 fails for all of them.
    return confidence > 54 || (confidence >= 44 && format != 0x10 && format != 0x200 && format != 0x200000);
}

// A null result or matrix leaves the points and the angle alone. Coordinates are cut to whole
// pixels before the transform, and points beyond the fourth keep their old values.
void TransformResultPoints(VLRef<zxing::Result>& result, const VLMatrix* matrix, int angleDelta) {
    if (!result || !matrix) return;
    zxing::ResultPointList& points = result->GetResultPoints();
    for (size_t i = 0; i < points.size() && i < 4; ++i) {
        if (!points[i]) continue;
        const VLPoint_<int> from(static_cast<int>(points[i]->GetX()), static_cast<int>(points[i]->GetY()));
        VLPoint_<int> to = from;
        TransformPointByMatrix(&from, &to, matrix);
        // The list entry gets a new point object, so the old one keeps its coordinates for anyone
        // else holding it.
        points[i] = VLRef<zxing::ResultPoint>(
            new zxing::ResultPoint(static_cast<float>(to.x), static_cast<float>(to.y), true));
    }
    // The turn is folded into 0 to 359: an angle of 300 turned by 90 becomes 30.
    result->SetAngle(Mod360(result->GetAngle() + angleDelta));
}

void ScaleResult(zxing::Result& result, int factor) {
    result.SetModuleSize(result.GetModuleSize() * factor);
    result.SetBarcodeWidth(result.GetBarcodeWidth() * factor);
    result.SetBarcodeHeight(result.GetBarcodeHeight() * factor);
    // Unlike TransformResultPoints this covers the whole list and changes the point objects
    // themselves, so other holders of a point see the scaled values.
    for (VLRef<zxing::ResultPoint>& p : result.GetResultPoints())
        if (p) {
            p->SetX(p->GetX() * factor);
            p->SetY(p->GetY() * factor);
        }
}

// Takes a decoded result back to source coordinates and stores it as a new unit. On true that unit
// is the last in m_codeAreaUnits, which the driver relies on when it flags it. On false no unit is
// added, but the result may already have been transformed.
bool QtxImgROI::AddDirectScanResult(bool rotatedPass, VLRef<zxing::Result>& result, const VLRef<VLMatrix>& inverse,
                                    const VLRef<QTX_CodeArea>& area) {
    if (!result || !area) return false;
    // The order matters: the quarter turn of the pass is undone first, then the region's own
    // rotation, and the scale is applied last, the reverse of how the scanned image came about.
    if (rotatedPass) TransformResultPoints(result, inverse.Get(), 90);
    if (m_rotationMatrix && !m_rotationMatrix->IsEmpty()) {
        // The inverse is computed on first use and kept in the region for later results.
        if (!m_inverseRotationMatrix) InvertAffineToHomography(&m_inverseRotationMatrix, m_rotationMatrix.Get());
        TransformResultPoints(result, m_inverseRotationMatrix.Get(), m_rotationAngle);
    }
    if (m_scale != 1 && m_scale > 0) ScaleResult(*result, m_scale);
    if (IsOnedReadCutShort(*result)) return false;
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, m_binarizationCount));
    unit->result = VLRef<VLObjectBase>(result.Get());
    m_codeAreaUnits.push_back(unit);
    return true;
}

// Records where a bounded area lies, decodes it unless it is already known, and returns the first
// column to the right of it in the scanned image. The area must be in unturned coordinates;
// rotation is null in the plain pass. On entry found says that no decoding is wanted; the function
// reuses it for its own duplicate checks.
int QtxImgROI::HandleDirectScanZone(const VLRef<QTX_CodeArea>& areaRef, RectangleList& exclusions,
                                    RectangleList* candidates, const VLMatrix* rotation, CodeAreaRefList& zones,
                                    bool& found, bool stacked) {
    QTX_CodeArea& area = *areaRef;
    const VLMatrix& image = *m_binaryImage;
    VLMatrix canvas;
    if (MakeDebugCanvas(&image, 5, canvas)) {
        DrawCodeArea(&canvas, area, 1);
        const char* name = found ? "DirectScan_Located_DoNotNeedDecode.png" : "DirectScan_Located_NeedDecode.png";
        VLLogger::GetInstance().Log(5, "%s", name);
        SaveDebugImage(&VLMatrix::SaveToFile, &canvas, 5, "%s", name);
    }
    // The stretching below works on copies, so only the rectangle grows and the area that gets
    // decoded keeps its corners.
    VLPoint_<int> P[4] = {area.corners[0], area.corners[1], area.corners[2], area.corners[3]};
    const int32_t group = area.formatContainer.locatedFormatGroup;
    if (!stacked && (group & 1)) {
        // Stretch the linear area along its bars while the edges still cross bars.
        const int L1 = area.edges[1].GetPixelSpan(), L3 = area.edges[3].GetPixelSpan();
        // The step is about a sixteenth of the mean length of the two sides: two sides of 80
        // pixels give 160 >> 5 = 5. Results below 3 become 2, so short sides cannot give a step of
        // 0.
        int step = (L1 + L3) >> 5;
        if (step < 3) step = 2;
        const int direction =
            VL_LineSegmentEnhanced(area.edges[0].GetMidPoint(), area.edges[2].GetMidPoint()).GetDirectionAngle() % 360;
        VL_LineSegmentEnhanced moved[2] = {VL_LineSegmentEnhanced(area.edges[0].start, area.edges[0].end),
                                           VL_LineSegmentEnhanced(area.edges[2].start, area.edges[2].end)};
        for (int k = 0; k < 2; ++k) {
            // Edge 0 moves away from edge 2, and edge 2 away from edge 0, so the area grows at
            // both ends.
            const int towards = k == 0 ? (direction + 180) % 360 : direction;
            for (int move = 0; move < 65; ++move) {
                if (!EndsInside(image, moved[k])) break;
                const float f = BlackFraction(image, moved[k]);
                // A line across bars and spaces is partly dark, while one in the quiet background
                // or a solid block is not. The edge stays at the position that failed, so the
                // rectangle reaches up to one step past the bars.
                if (!(f > 0.25f && f < 0.75f)) break;
                if (!moved[k].TranslateByAngle(towards, step)) {
                    // When the edge cannot be moved by this step, the step is doubled and tried
                    // once more. The larger step stays in force for the second edge too.
                    step *= 2;
                    moved[k].TranslateByAngle(towards, step);
                }
            }
        }
        P[0] = moved[0].start;
        P[1] = moved[0].end;
        P[2] = moved[1].start;
        P[3] = moved[1].end;
    }
    int minX = P[0].x, maxX = P[0].x, minY = P[0].y, maxY = P[0].y;
    for (const VLPoint_<int>& p : P) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Corners spanning rows 50 to 90 and columns 30 to 200 give 46, 94, 30, 200. The margin is
    // added to the rows before any turning, so in the turned image it widens the columns.
    std::vector<int> rect = {minY - 4, maxY + 4, minX, maxX};
    if (rotation) RotateRectangle(rect, rotation);
    if (!stacked) {
        // An undecoded area of group 1 goes to the candidates when that list exists, so the
        // driver's later rows still cross it. Here found still has its value from the caller,
        // before the duplicate checks below.
        if (candidates && !found && group == 1) candidates->push_back(rect);
        else exclusions.push_back(rect);
    }
    // Taken after the turn, so it is a column of the image being scanned, as the driver's rescan
    // needs.
    const int next = rect[3] + 1;

    const VLPoint_<int> centre = area.GetCenter();
    for (const VLRef<QTXCodeAreaUnit>& u : m_codeAreaUnits) {
        const zxing::Result* r = u ? GetUnitResult(*u) : nullptr;
        // An area whose centre falls on a unit already read as composite adds no unit and is not
        // decoded again; its rectangle has been recorded above.
        if (r && r->GetBarcodeFormat() == kCompositeFormat && u->area && u->area->LocatePoint(centre, 1) != 5)
            return next;
    }
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(areaRef, m_binarizationCount));
    if (m_rotationMatrix) {
        // Decoding takes the area in the region's own orientation; the scan keeps the one it
        // located in the image the text filter turned.
        unit->area = area.Clone();
        MapCodeAreaToUnrotatedImage(*unit->area);
    }
    if (!found) {
        int index = -1;
        bool same = false;
        // A false return means that a match exists, and only then is index a valid position in
        // m_codeAreaUnits.
        if (!FindSameLocatedArea(*unit, index, same)) {
            // An area that another mode located and could not decode does not hide this one:
            // the scan builds its corners from the code's own patterns, which read keystoned
            // symbols whose outline the other mode missed.
            const QTXCodeAreaUnit& earlier = *m_codeAreaUnits[static_cast<size_t>(index)];
            found = same || GetUnitResult(earlier) != nullptr ||
                    earlier.area->localisationMode == area.localisationMode;
        } else {
            // The zones are the areas this run has already handled. They also cover those set
            // aside in m_lowConfidenceUnits, which the search through m_codeAreaUnits does not
            // meet.
            for (const VLRef<QTX_CodeArea>& z : zones)
                if (z && IsSameCodeArea(area, *z, 3, 3, nullptr, false)) {
                    found = true;
                    break;
                }
        }
    }
    const int lowClass = area.lowConfidenceClass;
    const bool dataBarVerdict = area.onedInfo.dataBarConfirmed != 0;
    const bool dataBarEvidence = area.onedInfo.dataBarClassified != 0;
    // Weak linear finds are set aside undecoded, and this is tested before found. Group 33 is
    // spared by a confirmed DataBar verdict; group 32 alone is spared by either the verdict or the
    // classification.
    if ((group == 1 && lowClass == 1) || (group == 33 && lowClass == 1 && !dataBarVerdict) ||
        (group == 32 && !dataBarVerdict && !dataBarEvidence)) {
        m_lowConfidenceUnits.push_back(unit);
        found = true;
    } else if (!found) {
        DecodeCodeArea(unit, m_undecodedResults, "DirectScan");
        // The unit is stored whether or not decoding succeeded, so a later row that meets the same
        // area finds it as a duplicate.
        m_codeAreaUnits.push_back(unit);
    } else {
        if (!m_codeAreaUnits.empty() && (m_codeAreaUnits.back()->flags & kUnitDirectDecode)) {
            area.edgeFoundFlags[0] = area.edgeFoundFlags[2] = false;
            const int slot = ConfidenceSlot(group);
            if (slot >= 0) area.formatContainer.formatConfidence[slot] = 100;
            HandleCompositeCandidate(m_codeAreaUnits.back());
            // The flag allows a single composite attempt for a unit decoded straight from the
            // rows. Left set, the next duplicate would start the attempt again.
            m_codeAreaUnits.back()->flags &= ~kUnitDirectDecode;
        }
        found = false;
    }
    // When the last unit reads as composite, its whole area is excluded as well, since it can be
    // larger than the linear part found first. This happens in stacked mode too, where no
    // rectangle was added above.
    if (!m_codeAreaUnits.empty()) {
        const QTXCodeAreaUnit& last = *m_codeAreaUnits.back();
        const zxing::Result* r = GetUnitResult(last);
        if (r && r->GetBarcodeFormat() == kCompositeFormat && last.area) {
            const int scale = std::max(1, m_scale);
            int x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
            for (const VLPoint_<int>& c : last.area->corners) {
                // The unit's corners are divided by the scale to get pixels of the scanned image:
                // with a scale of 2, columns 100 to 300 become 50 to 150.
                x0 = std::min(x0, c.x / scale);
                x1 = std::max(x1, c.x / scale);
                y0 = std::min(y0, c.y / scale);
                y1 = std::max(y1, c.y / scale);
            }
            std::vector<int> r2 = {y0 - 4, y1 + 4, x0, x1};
            if (rotation) RotateRectangle(r2, rotation);
            exclusions.push_back(r2);
        }
    }
    return next;
}

void QtxImgROI::ReadBarcodeByDirectScan(int scanStride) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarcodeByDirectScan");
    const int32_t startTime = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (!m_binaryImage || m_binaryImage->IsEmpty() || !params) return;
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    // The rectangle list outlives the aggregator, which reads it; the driver's reference keeps
    // the aggregator, and so every pointer it hands out, alive until the driver ends.
    RectangleList exclusions;
    ModuleObjectRef locator;
    loader.CreateDirectScanLocator(&locator, this, params);
    if (!locator) return;

    // Pass 0 scans the image as it is and pass 1 the turned copy. Direction 2 leaves only pass 0,
    // direction 1 only pass 1, and other values change nothing; with several matching entries the
    // later one wins.
    bool passes[2] = {true, true};
    bool stacked = false;
    for (const LocalizationModeEntry& e : params->GetLocalizationModes()) {
        if (e.Mode != kScanDirectly) continue;
        if (e.ScanDirection == 2) {
            passes[1] = false;
            passes[0] = true;
        } else if (e.ScanDirection == 1) {
            passes[0] = false;
            passes[1] = true;
        }
        stacked = e.IsOneDStacked != 0;
    }
    const int terminatePhase = params->GetTerminatePhase();
    const bool saveZones = (params->GetIntermediateResultTypes() & IRT_TYPED_BARCODE_ZONE) != 0;

    loader.SetDirectScanOutput(locator, &exclusions);
    CodeAreaRefList zones;
    // Must be built while the region still holds the unturned image, since that is what it saves
    // and puts back.
    BinaryImageSwap images(*this);
    const VLRef<VLMatrix> unrotated = m_binaryImage;
    VLRef<VLMatrix> rotated, rotation, inverse;
    int strideUsed = 1;
    std::vector<int> rows = DirectScanRowOrder(unrotated->Rows(), scanStride, &strideUsed);

    auto saveZone = [&](const QTX_CodeArea& area, bool rotatedPass) {
        if (!saveZones) return;
        // Works on a copy, because in the turned pass the area itself must stay in turned
        // coordinates until it has been decoded.
        VLRef<QTX_CodeArea> copy = area.Clone();
        if (rotatedPass && inverse) {
            VLPoint_<int> mapped[4];
            TransformPointsPerspective(copy->corners, mapped, 4, inverse.Get());
            copy->SetCorners(mapped);
            copy->angle = Mod360(copy->angle + 90);
        }
        const VLPoint_<int> offset(m_roiRect.x, m_roiRect.y);
        SaveIntermediateResult(BuildTypedBarcodeZoneResult(*copy, m_scale, run, &offset), params, run);
    };

    for (int pass = 0; pass < 2; ++pass) {
        if (!passes[pass]) continue;
        const bool vertical = pass == 1;
        if (vertical) {
            rotated = VLRef<VLMatrix>(new VLMatrix());
            rotation = VLRef<VLMatrix>(new VLMatrix());
            RotateNew(unrotated.Get(), rotated.Get(), 1, rotation.Get());
            images.Use(rotated);
            // Rectangles from the first pass are turned once, so that its finds are also skipped
            // here. The turned pass is the last, so they need no turning back.
            for (std::vector<int>& r : exclusions) RotateRectangle(r, rotation.Get());
            if (RectangleList* c = static_cast<RectangleList*>(loader.GetDirectScanCandidates(locator)))
                for (std::vector<int>& r : *c) RotateRectangle(r, rotation.Get());
            InvertAffineToHomography(&inverse, rotation.Get());
            loader.ClearDirectScanResults(locator);
            const int h = rotated->Rows();
            // A requested stride that was too large for the rows is replaced by the spacing used
            // in its place: 1000 on 480 rows gives 15, and the turned image is then scanned at
            // every 15th row. Without a request the fixed order is used again.
            const bool keepStride = scanStride >= 1 && strideUsed >= 1 && strideUsed < h;
            rows = DirectScanRowOrder(h, keepStride ? strideUsed : 0, nullptr);
        }
        const int width = m_binaryImage->Cols();
        for (int y : rows) {
            std::vector<int> segments;
            bool rescan = false;
            int resume = 0;
            for (int guard = 0; guard <= width; ++guard) {  // every rescan starts further right
                int state = kNothing;
                if (!rescan) {
                    segments.assign(1, 0);
                    // A rectangle adds the column before it and the one after it. In a row 640
                    // wide, columns 100 to 200 give 0, 99, 201, and with the closing 639 the walk
                    // covers 0 to 99 and 201 to 639.
                    for (const std::vector<int>& r : exclusions)
                        if (r.size() >= 4 && r[0] <= y && y <= r[1]) {
                            segments.push_back(r[2] - 1);
                            segments.push_back(r[3] + 1);
                        }
                    // The first entry is kept out of the sort because it is the start of the row.
                    // A rectangle at column 0 adds -1, which then gives an empty first pair that
                    // the width test skips.
                    std::sort(segments.begin() + 1, segments.end());
                } else {
                    // The remaining pairs are kept and only the start moves. If it lies past the
                    // end of the first pair, that pair has a negative width and is skipped.
                    segments[0] = resume;
                }
                std::vector<int> walk(segments);
                walk.push_back(width - 1);
                for (size_t k = 0; k + 1 < walk.size() && state == kNothing; k += 2) {
                    const int a = std::max(walk[k], 0), b = std::min(walk[k + 1], width - 1);
                    if (b - a < kMinSegmentWidth) continue;
                    state = loader.ScanRowDirectly(locator, y, a, b, vertical);
                    if (IsNeedExiting(this)) return;
                    if (state != kNothing && state >= 0) {
                        // The segment pairs left of the find are done.
                        segments.erase(segments.begin(), segments.begin() + static_cast<long>(k));
                        if (segments.empty()) segments.assign(1, 0);
                    }
                }
                if (state == kNothing || state < 0) break;

                VLRef<QTX_CodeArea> area = loader.GetDirectScanCodeArea(locator, state);
                if (!area) break;
                logger.Log(9, "DirectScan Dectected Success Row : %d", y);
                logger.Log(9, "DirectScan CodeArea Before FindBound %s, locatedType %d", area->ToString().c_str(),
                           area->formatContainer.locatedFormatGroup);
                bool found = false;
                // Taken before the corners are mapped back, so it is a column of the scanned
                // image. It lets the rescan move on even when no boundary is found.
                int largestX = area->corners[0].x;
                for (const VLPoint_<int>& c : area->corners) largestX = std::max(largestX, c.x);
                if (state == 9) {
                    // A postal find decodes from its reference lines, before its corners are mapped back.
                    saveZone(*area, vertical);
                    if (terminatePhase == 8 || terminatePhase == 16) {
                        found = true;
                    } else {
                        VLRef<zxing::Result> result =
                            loader.DecodePostalFromReferenceLines(m_binaryImage.Get(), this, params, area.Get());
                        if (result && AddDirectScanResult(vertical, result, inverse, area)) found = true;
                    }
                }
                if (!area->elementWidthLists.empty() && terminatePhase != 8 && terminatePhase != 16) {
                    void* scanRuns = loader.GetDirectScanState(locator);
                    saveZone(*area, vertical);
                    // The corners are saved because a rejected read must not influence the
                    // boundary search, which starts from the corners as located.
                    VLPoint_<int> kept[4] = {area->corners[0], area->corners[1], area->corners[2], area->corners[3]};
                    VLRef<zxing::Result> result = loader.DecodeOned(this, params, m_binaryImage.Get(), area.Get(),
                                                                    scanRuns);
                    bool accepted = false;
                    if (result) {
                        if (IsDirectOnedConfidenceAccepted(result->GetConfidence(), result->GetBarcodeFormat())) {
                            // Once the confidence is good enough, group 33 becomes 1. The bit
                            // stays cleared even if one of the checks below rejects the read.
                            area->formatContainer.locatedFormatGroup &= ~32;
                            int minBars = 0, maxBars = 0;
                            accepted = IsCodeAreaAwayFromImageBorders(*area, params, width, m_binaryImage->Rows()) &&
                                       CheckZoneRatioAndGetBarCountRange(*area, params, minBars, maxBars);
                            // The bar count is compared only when both limits are positive; zero
                            // in either leaves it unchecked.
                            if (accepted && minBars > 0 && maxBars > 0) {
                                // The list alternates bars and spaces and starts and ends with a
                                // bar, so 59 widths mean 30 bars.
                                const int bars = (static_cast<int>(area->elementWidthLists[0].size()) + 1) / 2;
                                accepted = bars >= minBars && bars <= maxBars;
                            }
                        }
                    }
                    if (accepted) accepted = AddDirectScanResult(vertical, result, inverse, area);
                    if (accepted) {
                        logger.Log(0, "ScanDirectly decode directly successfully without finding boundary.\n");
                        m_codeAreaUnits.back()->flags |= kUnitDirectDecode;
                        found = true;
                    } else {
                        area->SetCorners(kept);
                    }
                }
                area->elementWidthLists.clear();
                const int32_t group = area->formatContainer.locatedFormatGroup;
                // From here the area is in unturned coordinates, and the plain image is restored
                // to match, because the boundary search and DecodeCodeArea work on both together.
                if (vertical) {
                    VLPoint_<int> mapped[4];
                    TransformPointsPerspective(area->corners, mapped, 4, inverse.Get());
                    area->SetCorners(mapped);
                    // INT32_MIN is left alone, as adding 90 would turn this special value into an
                    // ordinary angle.
                    if (area->angle != INT32_MIN) area->angle = Mod360(area->angle + 90);
                    TransformCodeAreaPatternPoints(area.Get(), inverse.Get(), 1, nullptr);
                    if (group == 16) {
                        const VLPoint_<int> centre(static_cast<int>(area->aztecCentreX), area->aztecCentreY);
                        VLPoint_<int> back = centre;
                        TransformPointByMatrix(&centre, &back, inverse.Get());
                        area->aztecCentreX = back.x;
                        area->aztecCentreY = back.y;
                    }
                    if (group == LFG_MAXICODE) {
                        // Only the centre moves back; the source record belongs to a later crop.
                        area->sourceCentre[0] = area->sourceCentre[1] = 0;
                        area->sourceScale = 0;
                        area->sourceTransform = VLRef<VLObjectBase>();
                        for (VLPoint_<int>& p : area->maxiCodeCorners) p = VLPoint_<int>(0, 0);
                    }
                    if (group == 4)
                        if (unsigned char* sides = loader.GetDirectScanEdgeFlags(locator))
                            std::rotate(sides, sides + 1, sides + 4);
                    images.Restore();
                    std::swap(area->imageWidth, area->imageHeight);
                }
                bool good = true;
                if (!found) {
                    BoundInfo info(area.Get());
                    CodeAreaBoundFinder finder(this);
                    if (terminatePhase == 8) {
                        saveZone(*area, false);
                        found = true;
                    }
                    if (group == 4) {
                        const unsigned char* sides = loader.GetDirectScanEdgeFlags(locator);
                        // Each edge is searched on its own with its flag and then replaced.
                        // Without flags the edges stay as located, and good remains true either
                        // way.
                        for (int k = 0; k < 4 && sides; ++k) {
                            VL_LineSegmentEnhanced out;
                            float ratio = 0.0f;
                            bool judged = false;
                            finder.codeArea = area.Get();
                            finder.SearchBoundOnProbeLine(area->edges[k], sides[k], false,
                                                          static_cast<int>(area->moduleSize), out, ratio, judged,
                                                          nullptr, false, 0, false, -1, nullptr, nullptr, false);
                            area->edges[k] = out;
                        }
                        // Runs after the edges have been replaced and before the angle is taken
                        // from their midpoints.
                        area->Refresh();
                        area->angle = Mod360(VL_LineSegmentEnhanced(area->edges[3].GetMidPoint(),
                                                                    area->edges[1].GetMidPoint())
                                                 .GetDirectionAngle());
                    } else {
                        bool allGood = false;
                        int32_t status = -1;
                        // On failure the find is dropped: it is not decoded, no rectangle is
                        // recorded, and the rescan goes on right of its corners.
                        good = finder.DetectCodeAreaBound(info, allGood, params, status);
                        if (good)
                            logger.Log(9, "DirectScan CodeArea Before FindBound %s, locatedType %d",
                                       area->ToString().c_str(), area->formatContainer.locatedFormatGroup);
                    }
                }
                if (IsNeedExiting(this)) return;
                int nextStart = largestX + 1;
                if (good) {
                    RectangleList* candidates = static_cast<RectangleList*>(loader.GetDirectScanCandidates(locator));
                    const int after = HandleDirectScanZone(area, exclusions, candidates,
                                                           vertical ? rotation.Get() : nullptr, zones, found, stacked);
                    if (IsNeedExiting(this)) return;
                    // A stop ends both passes, not just this row.
                    if (FilterResultsAndCheckStop(*this, params, run, false, false)) {
                        images.Restore();
                        logger.LogFuncEnd(1, "ReadBarcodeByDirectScan", GetProcessCpuTimeMs() - startTime);
                        return;
                    }
                    // The larger column wins: corners up to 180 and a rectangle up to 200 give
                    // 201.
                    nextStart = std::max(nextStart, after);
                    zones.push_back(loader.GetDirectScanCodeArea(locator, state));
                }
                // Undoes the restore made when the area was mapped back; without it the next
                // segment would be read from the plain image with turned coordinates.
                if (vertical) images.Use(rotated);
                // A rescan that would not move right would find the same area again.
                if (rescan && nextStart <= resume) break;
                resume = nextStart;
                rescan = true;
                if (resume >= width) break;
            }
        }
    }
    images.Restore();
    logger.LogFuncEnd(1, "ReadBarcodeByDirectScan", GetProcessCpuTimeMs() - startTime);
}

}  // namespace qtx
}  // namespace velorin
