// GS1 Composite pairing: a freshly decoded linear symbol (EAN/UPC, DataBar, GS1-128) or Micro
// PDF417 component is joined with the other component beside it into one result, the component
// decoded on the spot when no unit holds it yet.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "classify/CodeAreaBoundFinder.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "region/BoundInfo.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

// A unit enters at HandleCompositeCandidate, which picks PairDataBarComposite or
// PairUpcEanComposite by the format of its result. Both settle the edges of the decoded symbol,
// work out the quad where its partner should lie, use the result of a unit that already covers
// this quad or decode the quad anew, and let JoinCompositeResult replace the unit's result. An
// absorbed partner is only flagged kUnitRejected; flagged units leave m_codeAreaUnits after the
// pairing. Probing works in region coordinates while result points are in the decoded image, so
// ResultCorners and SetResultCorners convert between them by m_scale.
VL_BinaryImageProbeLine CompositeProbeLine(const VLMatrix* image, const VLPoint_<int>& a, const VLPoint_<int>& b,
                                           int runLimit);

namespace {

// This is the sign bit of the int32_t format ids, so tests against it cast the id to uint32_t
// first.
constexpr uint32_t kCompositeBit = 0x80000000u;
constexpr int32_t kMicroPdf417 = 0x80000;

// True when any of bits 5 to 8 is set. The mask shares no bit with 0x3F802, kMicroPdf417 or
// kCompositeBit, so a result of a single format takes one pairing path at most.
bool IsUpcEan(int32_t f) {
    return (f & 0x1E0) != 0;
}

int Mod360(int a) {
    // The remainder of a negative number is negative in C++, so a turn is added before the second
    // remainder: -90 gives -90, then 270. The result lies in 0..359.
    return ((a % 360) + 360) % 360;
}

// Works on a copy because MatchScore needs the runs in line order as well. The stable sort keeps
// runs of equal length in that order, so the outcome is the same on each call.
std::vector<ProbeLineRun> SortedByLength(const std::vector<ProbeLineRun>& runs) {
    std::vector<ProbeLineRun> s(runs);
    std::stable_sort(s.begin(), s.end(),
                     [](const ProbeLineRun& a, const ProbeLineRun& b) { return a.length > b.length; });
    return s;
}

int MatchScore(const std::vector<ProbeLineRun>& line, const std::vector<ProbeLineRun>& reference, float position,
               float width) {
    return VL_BinaryImageProbeLine::GetRunMatchScore(line, reference, SortedByLength(line), 2, false, position, width);
}

// Gives the result's corners in region coordinates, (0, 0) for a point the result lacks. Both the
// conversion to int and the division cut off the fraction: x = 101.7 at scale 2 becomes 101, then
// 50.
void ResultCorners(const zxing::Result& r, int scale, VLPoint_<int> p[4]) {
    const zxing::ResultPointList& points = r.GetResultPoints();
    for (int i = 0; i < 4; ++i) {
        const size_t k = static_cast<size_t>(i);
        p[i] = k < points.size()
                   ? VLPoint_<int>(static_cast<int>(points[k]->GetX()), static_cast<int>(points[k]->GetY()))
                   : VLPoint_<int>(0, 0);
        if (scale >= 2) p[i] = VLPoint_<int>(p[i].x / scale, p[i].y / scale);
    }
}

// The inverse of ResultCorners, with missing points added first so that four can be written. What
// the division cut off does not come back: 50 at scale 2 is written as 100, though the point may
// have been 101.7. A caller that needs the old values has to keep them itself.
void SetResultCorners(zxing::Result& r, const VLPoint_<int> p[4], int scale) {
    zxing::ResultPointList& points = r.GetResultPoints();
    while (points.size() < 4) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint()));
    const int s = std::max(1, scale);
    for (int i = 0; i < 4; ++i) {
        points[static_cast<size_t>(i)]->SetX(static_cast<float>(p[i].x * s));
        points[static_cast<size_t>(i)]->SetY(static_cast<float>(p[i].y * s));
    }
}

// A result's corners in region coordinates as a quad.
VL_Quad QuadOfUnit(const QTXCodeAreaUnit& u, int scale) {
    const zxing::Result* r = GetUnitResult(u);
    if (r && r->GetResultPoints().size() >= 4) {
        VLPoint_<int> p[4];
        ResultCorners(*r, scale, p);
        return VL_Quad(p);
    }
    // Without a result of four points the located area stands in; its corners are in region
    // coordinates already and need no scaling.
    return VL_Quad(u.area->corners);
}

// A larger quad is turned down before its corners are looked at. Otherwise one corner that
// LocatePoint puts at 5 is enough to fail.
bool QuadInside(const VL_Quad& inner, const VL_Quad& outer) {
    if (inner.GetArea() > outer.GetArea()) return false;
    for (const VLPoint_<int>& c : inner.corners)
        if (outer.LocatePoint(c, 1) == 5) return false;
    return true;
}

// Moves the top edge (p0, p1) of a linear result out to the located area's border across the
// bars beyond it, along the result's sides. A slanted or keystoned symbol is often decoded on a
// short strip of its rows only, and the walk to the component above would then have to cross
// more bar rows than it steps.
bool ReachAreaEdgeAlongBars(VLPoint_<int> p[4], const QTX_CodeArea& a, int m, const VLMatrix& image) {
    const VL_LineSegmentEnhanced top(p[0], p[1]);
    // The sign tells on which side of the top edge the symbol lies. Below one pixel the quad is
    // flat and has no usable side.
    const float inner = top.GetSignedDistance(p[3]);
    if (std::fabs(inner) < 1.0f) return false;
    const VL_LineSegmentEnhanced* edge = nullptr;
    // An edge counts only when it lies more than two modules beyond the result: with m = 3 an edge
    // 5 pixels out is ignored, one 20 pixels out is taken. The value then rises to the distance of
    // the edge chosen, so the farther of two candidates wins.
    float farthest = 2.0f * std::max(1, m);
    // Edges 0 and 2 are both tried because the area may be turned by half a turn against the
    // result, its edge 2 then lying at the result's top.
    for (int i : {0, 2}) {
        const VL_LineSegmentEnhanced& e = a.edges[i];
        if (e.GetAngleDifference(top, 90) > 10) continue;
        const float d = top.GetSignedDistance(e.GetMidPoint());
        // Outward: on the side of the top edge away from the bottom one.
        if ((d > 0) == (inner > 0) || std::fabs(d) <= farthest) continue;
        farthest = std::fabs(d);
        edge = &e;
    }
    if (!edge) return false;
    VLPoint_<int> q0, q1;
    if (VL_LineSegmentEnhanced::GetIntersection(VL_LineSegmentEnhanced(p[3], p[0]), *edge, q0) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(VL_LineSegmentEnhanced(p[2], p[1]), *edge, q1) >= 4)
        return false;
    // Both points are checked before p is written, so p keeps its old corners whenever the
    // function returns false.
    for (const VLPoint_<int>& q : {q0, q1})
        if (q.x < 0 || q.y < 0 || q.x >= image.Cols() || q.y >= image.Rows()) return false;
    p[0] = q0;
    p[1] = q1;
    return true;
}

}  // namespace

// The first mask is tested first, and a format in neither mask gets 2 columns. Of the formats
// PairDataBarComposite handles, 0x10000 gives 4, 0x20000 gives 3 and 0x4000 gives 2.
int CompositeComponentColumns(int32_t linear) {
    if (linear & 0x198A2) return 4;
    if (linear & 0x20040) return 3;
    return 2;
}

// Runs the pairing for one unit and then clears out the units it absorbed. Nothing happens unless
// the composite bit is among the requested formats, or when the filter call reports that reading
// should stop.
void QtxImgROI::HandleCompositeCandidate(const VLRef<QTXCodeAreaUnit>& entry) {
    if (!entry || !m_imageParameters) return;
    if (!(static_cast<uint32_t>(m_imageParameters->GetBarcodeFormatIds()) & kCompositeBit)) return;
    if (FilterResultsAndCheckStop(*this, m_imageParameters.Get(), m_runTimeParameter.Get(), false, true)) return;
    // Held by value: the unit list changes below.
    const VLRef<QTXCodeAreaUnit> unit = entry;
    const zxing::Result* r = GetUnitResult(*unit);
    if (r && (r->GetBarcodeFormat() & 0x3F802)) PairDataBarComposite(unit);
    // Read again because the DataBar pairing may have replaced the result. A joined result has the
    // composite format, which matches neither test below, so it is not paired a second time.
    r = GetUnitResult(*unit);
    if (r && (IsUpcEan(r->GetBarcodeFormat()) || (r->GetBarcodeFormat() == kMicroPdf417 && r->GetCompositeFlag())))
        PairUpcEanComposite(unit);
    // The pairing functions only set the flag because they walk this same list when they find a
    // partner, and erasing there would break their iteration. After a removal i stays put, since
    // the next unit has moved into its place.
    for (size_t i = 0; i < m_codeAreaUnits.size();) {
        const VLRef<QTXCodeAreaUnit>& u = m_codeAreaUnits[i];
        if (!u || !(u->flags & kUnitRejected)) {
            ++i;
            continue;
        }
        // The count-keeping removal, so that a counted partner leaves the count too.
        if (GetUnitResult(*u))
            RemoveCodeAreaUnit(m_codeAreaUnits, m_runTimeParameter.Get(), i);
        else
            m_codeAreaUnits.erase(m_codeAreaUnits.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Builds the joined result and puts it into target, with the linear text first whichever component
// was read first. The linear or component argument may be the result target holds, so
// target.result is assigned only after the last read of both, and callers that still need the old
// result hold a reference to it.
void QtxImgROI::JoinCompositeResult(QTXCodeAreaUnit& target, const zxing::Result& linear,
                                    const zxing::Result& component) {
    const std::string text = linear.GetText() + "|" + component.GetText();
    // The bytes are the linear text followed directly by the component's raw bytes; the "|" of the
    // text is not among them. A component without raw bytes adds nothing.
    std::vector<uint8_t> bytes(linear.GetText().begin(), linear.GetText().end());
    if (zxing::ByteArrayRef raw = component.GetRawBytes())
        for (int i = 0; i < raw->Length(); ++i) bytes.push_back(static_cast<uint8_t>((*raw)[static_cast<size_t>(i)]));
    // Result points are in the decoded image, area corners in the region: apart by its scale.
    const int scale = std::max(1, m_scale);
    zxing::ResultPointList points;
    const bool fromResults = IsUpcEan(linear.GetBarcodeFormat()) || (target.flags & kUnitPainted);
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) {
        // Corners 0 and 1 come from the component and 2 and 3 from the linear symbol, so the
        // joined quad runs from the component's top edge to the linear symbol's bottom edge. When
        // results are not to be used, or one has fewer than four points, the target area's own
        // corners, scaled up, fill in.
        const zxing::ResultPointList& src = i < 2 ? component.GetResultPoints() : linear.GetResultPoints();
        VLPoint_<int> p = VLPoint_<int>(target.area->corners[i].x * scale, target.area->corners[i].y * scale);
        if (fromResults && src.size() >= 4)
            p = VLPoint_<int>(static_cast<int>(src[static_cast<size_t>(i)]->GetX()),
                              static_cast<int>(src[static_cast<size_t>(i)]->GetY()));
        corners[i] = VLPoint_<int>(p.x / scale, p.y / scale);
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p.x, p.y)));
    }
    const QTX_CodeArea& a = *target.area;
    VLRef<zxing::Result> joined(
        new zxing::Result(text, zxing::NewByteArrayOf(bytes.size(), reinterpret_cast<const char*>(bytes.data())),
                          zxing::NewByteArrayOf(0), points, static_cast<int32_t>(kCompositeBit),
                          static_cast<int32_t>(a.moduleSize), a.imageWidth, a.imageHeight, a.angle));
    joined->SetConfidence(linear.GetConfidence());
    // The component's module rows come first, above the linear symbol's.
    const VLRef<zxing::BitMatrix> lm = linear.samplingMatrix, cm = component.samplingMatrix;
    // With only one sampling matrix present that one is used alone, and with none the joined
    // result gets a null matrix.
    if (lm && cm)
        joined->SetSamplingMatrix(StackBitMatrices(*lm, *cm));
    else
        joined->SetSamplingMatrix(cm ? cm : lm);
    joined->regionName = m_regionName;
    target.result = joined;
    target.area->SetCorners(corners);
    uint8_t* c = target.area->formatContainer.formatConfidence;
    c[0] = std::max(c[0], c[5]);
}

// Moves the edges p0-p1 and p2-p3 of a linear result for as long as the image still shows the same
// bars. p is in region coordinates and is left alone when neither edge lies within four modules of
// the matching edge of the area.
bool QtxImgROI::ExtendResultEdgesAlongBars(VLPoint_<int> p[4], int m, const QTX_CodeArea& a) {
    const VLMatrix* image = m_binaryImage.Get();
    if (!image || m < 1) return false;
    const VL_LineSegmentEnhanced l0(p[0], p[1]), l1(p[2], p[3]);
    const bool near = std::fabs(l0.GetSignedDistance(a.edges[0].GetMidPoint())) < 4.0f * m ||
                      std::fabs(l1.GetSignedDistance(a.edges[2].GetMidPoint())) < 4.0f * m;
    if (!near) return false;
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
        VL_LineSegmentEnhanced s(p[2 * i], p[2 * i + 1]);
        // The reference is read once at the edge's starting place and not renewed while the edge
        // moves, so small differences cannot add up from step to step.
        VL_BinaryImageProbeLine reference = CompositeProbeLine(image, s.start, s.end, INT32_MAX);
        reference.NormalizeRuns(false);
        int step = 2 * m;
        // A step that matches is kept and repeated at the same length; one that scores 74 or less
        // is taken back and the length halved. With m = 3 the lengths are 6 and 3, and 1 ends the
        // loop, so the edge ends within a few pixels of the last matching row.
        while (step >= 2) {
            s.Shift(3, step);
            const VL_BinaryImageProbeLine probe = CompositeProbeLine(image, s.start, s.end, INT32_MAX);
            if (MatchScore(probe.runs, reference.runs, 0.25f, 0.2f) <= 74) {
                s.Shift(1, step);
                step /= 2;
            } else {
                moved = true;
            }
        }
        p[2 * i] = s.start;
        p[2 * i + 1] = s.end;
    }
    return moved;
}

// Brings the edges of t onto rows that read like the linear symbol, judged by a reference line a
// quarter of the height away from edge 2. The callers make sure that m_binaryImage is set. out may
// be the array t was built from, since it is written only at the end.
void QtxImgROI::FitEdgesToLinearRows(const VL_Quad& t, VLPoint_<int> out[4]) {
    const VLMatrix* image = m_binaryImage.Get();
    const VLPoint_<int> m0 = t.edges[0].GetMidPoint(), m2 = t.edges[2].GetMidPoint();
    const int h = static_cast<int>(std::hypot(double(m0.x - m2.x), double(m0.y - m2.y)));
    VL_LineSegmentEnhanced ref = t.edges[2];
    ref.Shift(1, h / 4);
    VL_BinaryImageProbeLine reference = CompositeProbeLine(image, ref.start, ref.end, INT32_MAX);
    reference.NormalizeRuns(true);
    // Each step is a twentieth of the height, so the 20 rounds cover the height once: h = 100
    // gives steps of 5. Below h = 10 the step rounds to 0, the loop does not run and the corners
    // come out as they went in.
    const int step = static_cast<int>(std::lround(0.05 * h));
    // The first line runs from corner 1 to corner 0, against the order of the quad, which is why
    // its end and start are swapped back when out is filled.
    VL_LineSegmentEnhanced up(t.corners[1], t.corners[0]), down = t.edges[2];
    bool upActive = true, downActive = true;
    for (int k = 0; k < 20 && (upActive || downActive) && step > 0; ++k) {
        for (int side = 0; side < 2; ++side) {
            bool& active = side == 0 ? upActive : downActive;
            VL_LineSegmentEnhanced& s = side == 0 ? up : down;
            if (!active) continue;
            VL_BinaryImageProbeLine probe = CompositeProbeLine(image, s.start, s.end, INT32_MAX);
            probe.NormalizeRuns(true);
            // The edge stops at the first line scoring above 79, each side on its own. A side that
            // never gets there stays where the last round left it.
            if (MatchScore(probe.runs, reference.runs, 0.25f, 0.2f) > 79)
                active = false;
            else
                s.Shift(side == 0 ? 3 : 1, step);
        }
    }
    out[0] = up.end, out[1] = up.start, out[2] = down.start, out[3] = down.end;
}

// Corrects the result's corners only when edge 0 or edge 2 of t is turned by more than 4 against
// the same edge of the unit's area. With both nearly parallel the decoded corners stand.
void QtxImgROI::RefineCompositeResultEdges(QTX_CodeArea& t, QTXCodeAreaUnit& unit) {
    zxing::Result* r = GetUnitResult(unit);
    if (!r || !m_binaryImage) return;
    const QTX_CodeArea& a = *unit.area;
    if (t.edges[0].GetAngleDifference(a.edges[0], 90) <= 4 && t.edges[2].GetAngleDifference(a.edges[2], 90) <= 4)
        return;
    VLPoint_<int> p[4];
    FitEdgesToLinearRows(t, p);
    SetResultCorners(*r, p, m_scale);
}

// Shifts the two short sides of a component quad by up to 16 % of the length of its edge 0,
// limited by the room left in the image. q is in region coordinates and is changed in place.
void QtxImgROI::WidenComponentArea(VLPoint_<int> q[4]) {
    const VLMatrix* image = m_binaryImage.Get();
    if (!image) return;
    VL_Quad quad(q);
    const int L = static_cast<int>(0.16 * quad.edges[0].GetLength());
    const int H = image->Rows() - 1, W = image->Cols() - 1;
    int e3 = 0, e1 = 0;
    // The four branches sort the quad by the direction of its top edge, because the corner that
    // meets the image border first depends on it. For a level quad from x = 50 to 250 at y = 100
    // to 140 in a 640 x 480 image, the limit is 32 and both sides move by 32. Were the left side
    // at x = 20 and the width still 200, o would be 20 - 3 = 17 and hold for both sides.
    if (q[0].x <= q[1].x && q[0].y >= q[1].y) {
        const int o = std::min(L, std::min(q[0].x, q[3].x) - 3);
        e3 = std::min(H - q[3].y, o), e1 = std::min(std::min(q[1].y, W - q[2].x), o);
    } else if (q[0].x <= q[1].x) {
        const int o = std::min(L, q[3].x);
        e3 = std::min(q[0].y, o), e1 = std::min(std::min(H - q[2].y, W - q[1].x), o);
    } else if (q[0].y <= q[1].y) {
        const int o = std::min(L, W - q[0].x);
        e3 = std::min(q[3].y, o), e1 = std::min(std::min(H - q[1].y, q[2].x), o);
    } else {
        const int o = std::min(L, W - q[3].x);
        e3 = std::min(H - q[0].y, o), e1 = std::min(std::min(q[2].y, q[1].x), o);
    }
    // A corner on or past the border can make the room negative; the shift is then 0. The quad is
    // refreshed after each shift so that the second one starts from the new corners.
    quad.ShiftEdge(3, true, std::max(0, e3));
    quad.Refresh();
    quad.ShiftEdge(1, true, std::max(0, e1));
    quad.Refresh();
    for (int i = 0; i < 4; ++i) q[i] = quad.corners[i];
}

// Decodes a component or linear area N as a unit of its own; the first result of confidence 16
// or more, or null. decoded tells whether any result came back.
VLRef<zxing::Result> QtxImgROI::DecodeCompositePartner(const VLRef<QTX_CodeArea>& n, const char* name, bool* decoded) {
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(n, m_binarizationCount));
    CodeAreaDecoder decoder(this, false, m_imageParameters.Get(), name, m_regionName);
    zxing::ResultList results;
    decoder.TryDecodeLocations(results, m_undecodedResults, unit,
                               GetRemainingExpectedCount(m_imageParameters.Get(), m_codeAreaUnits), m_roiId,
                               m_runTimeParameter, nullptr);
    // Lets the caller tell a partner that was read with too little confidence from one that gave
    // nothing at all, as both return null.
    if (decoded) *decoded = !results.empty() || GetUnitResult(*unit);
    // The decoder may leave its result in the unit without listing it. It is added to the list so
    // that it has to pass the same confidence limit.
    if (results.empty() && GetUnitResult(*unit)) results.push_back(VLRef<zxing::Result>(GetUnitResult(*unit)));
    for (const VLRef<zxing::Result>& r : results)
        if (r && r->GetConfidence() >= 16) return r;
    return VLRef<zxing::Result>();
}

// Looks for a component inside Q, which is widened in place. Returns 0 when nothing was read, so
// that another place may be tried, 1 when the search should end without a join, and 2 when the
// unit now holds the joined result. decodeTried is set only when a decode brought something back.
int QtxImgROI::TryDataBarComponent(const VLRef<QTXCodeAreaUnit>& unit, VLPoint_<int> Q[4], bool* decodeTried) {
    zxing::Result* R = GetUnitResult(*unit);
    const VLMatrix* image = m_binaryImage.Get();
    QTX_CodeArea& A = *unit->area;
    const int scale = std::max(1, m_scale);
    WidenComponentArea(Q);
    VLRef<QTX_CodeArea> N(new QTX_CodeArea(image->Cols(), image->Rows()));
    N->SetCorners(Q);
    N->pdf417Flag = 1;
    const VL_Quad NQ(N->corners);
    // A component that a unit already holds.
    for (const VLRef<QTXCodeAreaUnit>& u : m_codeAreaUnits) {
        if (!u || u == unit || (u->flags & kUnitRejected) || !u->area ||
            u->area->formatContainer.locatedFormatGroup != 128)
            continue;
        VL_Quad U = QuadOfUnit(*u, scale);
        // Two modules of slack let a unit count as covering the quad although its own corners were
        // found slightly tighter.
        U.Expand(2 * R->GetModuleSize());
        if (!QuadInside(NQ, U)) continue;
        const zxing::Result* c = GetUnitResult(*u);
        if (c && c->GetCompositeFlag()) {
            JoinCompositeResult(*unit, *R, *c);
            u->flags |= kUnitRejected;
            return 2;
        }
        // The unit covers this place but has no component result to offer, so no further unit is
        // looked at and the area is decoded here.
        break;
    }
    // 130 is 128 + 2, the two families tried below. The classifier gets both and may narrow them
    // down, and what it leaves decides which decodes are run.
    N->formatContainer.locatedFormatGroup = 130;
    const int confidence = A.formatContainer.GetLocationConfidence(A.formatContainer.locatedFormatGroup);
    N->formatContainer.formatConfidence[1] = N->formatContainer.formatConfidence[7] = static_cast<uint8_t>(confidence);
    N->angle = R->GetAngle();
    N->moduleSize = static_cast<float>(R->GetModuleSize());
    N->compositeColumnCount = CompositeComponentColumns(R->GetBarcodeFormat());
    N->IsCompositeComponent = true;
    N->pdf417ReaderFlag = 1;
    BarcodeFormatContainer requested;
    requested.locatedFormatGroup = 130;
    BarcodeFormatClassifier classifier(this, N.Get(), m_imageParameters.Get());
    classifier.Classify(requested);
    const int32_t families = N->formatContainer.locatedFormatGroup;
    N->pdf417CheckScore = 100;
    const int h = static_cast<int>(std::fabs(N->edges[0].GetSignedDistance(N->edges[2].GetMidPoint())));
    // An area lower than about three modules is too thin to decode. With a module size of 2 the
    // limit is 7.5, so a height of 7 ends the search and 8 goes on. decodeTried stays as it was,
    // which leaves the caller's search above the symbol open.
    if ((R->GetModuleSize() + 0.5) * 3 > h) return 1;
    VLRef<zxing::Result> found;
    bool any = false;
    if (families & 128) {
        N->formatContainer.locatedFormatGroup = 128;
        found = DecodeCompositePartner(N, "composite", &any);
    }
    // The second family is tried only when the first gave no result whatever; a weak reading also
    // rules it out.
    if (!any && (families & 2)) {
        N->formatContainer.locatedFormatGroup = 2;
        found = DecodeCompositePartner(N, "composite", &any);
    }
    if (!any) return 0;
    *decodeTried = true;
    if (found) JoinCompositeResult(*unit, *R, *found);
    return found ? 2 : 1;
}

// Finds the part of the area the linear symbol leaves free and tries it as the component. The
// area's corners may be changed for the search and are put back at the end unless a join has set
// new ones.
void QtxImgROI::PairDataBarComposite(const VLRef<QTXCodeAreaUnit>& unit) {
    // Held: a join replaces the unit's result.
    const VLRef<zxing::Result> held(GetUnitResult(*unit));
    zxing::Result* R = held.Get();
    const VLMatrix* image = m_binaryImage.Get();
    if (!R || !unit->area || !image) return;
    QTX_CodeArea& A = *unit->area;
    VLPoint_<int> kept[4];
    for (int i = 0; i < 4; ++i) kept[i] = A.corners[i];
    const int scale = std::max(1, m_scale);
    VLPoint_<int> P[4];
    ResultCorners(*R, scale, P);
    // A linked symbol read across an area that holds its component too: its corners are brought
    // onto its own rows first, which the component's rows do not match.
    if (R->GetCompositeFlag()) {
        const float side = A.edges[3].GetLength();
        const float read = std::hypot(float(P[0].x - P[3].x), float(P[0].y - P[3].y));
        // A reading as high as the area's side, to within 2 pixels, must have run over the
        // component's rows too, so it cannot yet show where the linear symbol ends.
        if (read >= side - 2.0f) {
            FitEdgesToLinearRows(VL_Quad(P), P);
            SetResultCorners(*R, P, scale);
        }
    }
    ExtendResultEdgesAlongBars(P, R->GetModuleSize(), A);
    const float len3 = A.edges[3].GetLength();
    const float l03 = std::hypot(float(P[0].x - P[3].x), float(P[0].y - P[3].y));
    // True when the result fills more than 90 % of the area's side, leaving no room for a
    // component. With a side of 100, a result of 92 leaves 8 and 100 > 80 holds; a result of 85
    // leaves 15 and 100 > 150 does not. Such an area is given up unless the symbol itself says it
    // is linked.
    const bool taller = len3 > 10.0f * (len3 - l03);
    if (!R->GetCompositeFlag() && taller) return;
    auto restore = [&]() {
        if (static_cast<uint32_t>(GetUnitResult(*unit)->GetBarcodeFormat()) != kCompositeBit) A.SetCorners(kept);
    };
    if (R->GetCompositeFlag() && (!A.edgeFoundFlags[0] || !A.edgeFoundFlags[2] || len3 > 10.0f * (len3 - l03))) {
        VLRef<QTX_CodeArea> T(new QTX_CodeArea(image->Cols(), image->Rows()));
        T->SetCorners(P);
        T->formatContainer.locatedFormatGroup = 32;
        const int moduleSize = R->GetModuleSize();
        T->ShiftEdge(0, true, moduleSize >= 1 ? 2 * moduleSize : static_cast<int>(0.1 * len3));
        T->Refresh();
        BoundInfo info(T.Get());
        CodeAreaBoundFinder finder(this);
        bool good = false;
        int32_t status = -1;
        finder.DetectCodeAreaBound(info, good, m_imageParameters.Get(), status);
        // Has to run before the area takes over the corners of T: it compares the two, and
        // afterwards they would be parallel in every case.
        RefineCompositeResultEdges(*T, *unit);
        A.SetCorners(T->corners);
        R->SetAngle(
            Mod360(VL_LineSegmentEnhanced(T->edges[3].GetMidPoint(), T->edges[1].GetMidPoint()).GetDirectionAngle()));
    }
    const CFormatParameters* spec = m_imageParameters->FindFormatParameters(static_cast<int32_t>(kCompositeBit));
    const int mirror = spec ? spec->GetMirrorMode() : 1;
    bool decodeTried = false;
    for (int pass = 0; pass < 2; ++pass) {
        // Mode 1, also used without format parameters, runs only pass 0 and mode 2 only pass 1.
        // Any other mode runs both, the second if the first read nothing.
        if ((pass == 0 && mirror == 2) || (pass == 1 && mirror == 1)) continue;
        // The two closest (area corner, result point) pairs.
        int d1 = INT_MAX, k1 = 0, j1 = 0, d2 = INT_MAX, k2 = 0, j2 = 0;
        VLPoint_<int> rp[4];
        ResultCorners(*R, scale, rp);
        const int js[4] = {3, 2, 1, 0};
        // Pass 0 looks only at result points 3 and 2, the bottom edge, so it can find a component
        // above the symbol only. Pass 1 takes in the top edge as well.
        for (int jj = 0; jj < (pass == 0 ? 2 : 4); ++jj) {
            const int j = js[jj];
            for (int k = 0; k < 4; ++k) {
                const int d =
                    static_cast<int>(std::hypot(double(A.corners[k].x - rp[j].x), double(A.corners[k].y - rp[j].y)));
                if (d < d1) {
                    d2 = d1, k2 = k1, j2 = j1;
                    d1 = d, k1 = k, j1 = j;
                } else if (d < d2) {
                    d2 = d, k2 = k, j2 = j;
                }
            }
        }
        // The sums name the edges without regard to which pair was closer: of two indices from 0
        // to 3 only 2 and 3 add up to 5, and only 0 and 1 to 1. An even sum, such as one corner
        // being closest twice, fits no branch.
        const int K = k1 + k2, J = j1 + j2;
        VLPoint_<int> Q[4], X;
        const VL_LineSegmentEnhanced r21(rp[2], rp[1]), r12(rp[1], rp[2]);
        // The symbol's bottom edge lies at the area's edge 2, so the free part is above it. Q
        // stands on the result's top edge and reaches up to edge 0, its right side prolonging the
        // symbol's.
        if (K == 5 && J == 5) {
            VL_LineSegmentEnhanced::GetIntersection(r21, A.edges[0], X);
            Q[0] = A.corners[0], Q[1] = X, Q[2] = rp[1], Q[3] = rp[0];
        } else if (K == 1 && J == 5) {
            VL_LineSegmentEnhanced::GetIntersection(r21, A.edges[2], X);
            Q[0] = A.corners[2], Q[1] = X, Q[2] = rp[1], Q[3] = rp[0];
        } else if (pass == 1 && K == 5 && J == 1) {
            VL_LineSegmentEnhanced::GetIntersection(r12, A.edges[0], X);
            Q[0] = A.corners[2], Q[1] = A.corners[3], Q[2] = X, Q[3] = rp[0];
        } else if (pass == 1 && K == 1 && J == 1) {
            VL_LineSegmentEnhanced::GetIntersection(r12, A.edges[2], X);
            Q[0] = rp[3], Q[1] = rp[2], Q[2] = X, Q[3] = A.corners[3];
        } else {
            break;
        }
        bool inside = true;
        for (const VLPoint_<int>& c : Q)
            inside = inside && c.x >= 0 && c.y >= 0 && c.x < image->Cols() && c.y < image->Rows();
        if (!inside) break;
        const int outcome = TryDataBarComponent(unit, Q, &decodeTried);
        if (outcome != 0) break;
    }
    // An area that ends at the linear symbol shows no component beside it: the component of a
    // linked symbol is then looked for right above the symbol, where its separator row joins it.
    if (!decodeTried && R->GetCompositeFlag() &&
        static_cast<uint32_t>(GetUnitResult(*unit)->GetBarcodeFormat()) != kCompositeBit) {
        VLPoint_<int> p[4];
        ResultCorners(*R, scale, p);
        VL_Quad out;
        if (ReachComponentAbove(VL_Quad(p), out, std::max(1, R->GetModuleSize()))) {
            VLPoint_<int> Q[4] = {out.corners[0], out.corners[1], out.corners[2], out.corners[3]};
            TryDataBarComponent(unit, Q, &decodeTried);
        }
    }
    restore();
}

// Serves both directions: from an EAN/UPC symbol it looks for the component, from a Micro PDF417
// component for the linear symbol. The joined result goes to the unit passed in, and the flag set
// here keeps that unit from being searched twice.
void QtxImgROI::PairUpcEanComposite(const VLRef<QTXCodeAreaUnit>& unit) {
    const VLRef<zxing::Result> held(GetUnitResult(*unit));
    zxing::Result* R = held.Get();
    const VLMatrix* image = m_binaryImage.Get();
    if (!R || !unit->area || !image || (unit->flags & (kUnitRejected | kUnitCompositeSearched))) return;
    unit->flags |= kUnitCompositeSearched;
    QTX_CodeArea& A = *unit->area;
    const int scale = std::max(1, m_scale);
    const int m = R->GetModuleSize();
    VLRef<QTX_CodeArea> N(new QTX_CodeArea(image->Cols(), image->Rows()));
    if (IsUpcEan(R->GetBarcodeFormat())) {
        // The angle, points and corners are altered below only to guide the search. The points are
        // kept as floats because a trip through region coordinates would lose their fractions.
        const int keptAngle = R->GetAngle();
        std::vector<std::pair<float, float>> keptPoints;
        for (const VLRef<zxing::ResultPoint>& p : R->GetResultPoints()) keptPoints.emplace_back(p->GetX(), p->GetY());
        VLPoint_<int> keptCorners[4], P[4];
        for (int i = 0; i < 4; ++i) keptCorners[i] = A.corners[i];
        ResultCorners(*R, scale, P);
        ExtendResultEdgesAlongBars(P, m, A);
        if (!A.edgeFoundFlags[0] || !A.edgeFoundFlags[2]) {
            VLRef<QTX_CodeArea> T(new QTX_CodeArea(image->Cols(), image->Rows()));
            T->SetCorners(P);
            T->formatContainer.locatedFormatGroup = 1;
            BoundInfo info(T.Get());
            CodeAreaBoundFinder finder(this);
            bool good = false;
            int32_t status = -1;
            finder.DetectCodeAreaBound(info, good, m_imageParameters.Get(), status);
            // Only status 2 lets the located border replace the corners; otherwise the decoded
            // ones stay as the start of the search.
            if (status == 2) {
                A.SetCorners(T->corners);
                R->SetAngle(T->angle);
                SetResultCorners(*R, T->corners, scale);
            }
        }
        bool found = FindCompositeComponentArea(*R, *N);
        if (!found && A.edgeFoundFlags[0] && A.edgeFoundFlags[2]) {
            // The search from the decoded rows failed: once more from the area's own border.
            ResultCorners(*R, scale, P);
            if (ReachAreaEdgeAlongBars(P, A, m, *image)) {
                SetResultCorners(*R, P, scale);
                found = FindCompositeComponentArea(*R, *N);
            }
        }
        // Put back whether or not an area was found, and before any join, because
        // JoinCompositeResult takes the lower corners of an EAN/UPC composite from these points.
        for (size_t i = 0; i < keptPoints.size() && i < R->GetResultPoints().size(); ++i) {
            R->GetResultPoints()[i]->SetX(keptPoints[i].first);
            R->GetResultPoints()[i]->SetY(keptPoints[i].second);
        }
        A.SetCorners(keptCorners);
        R->SetAngle(keptAngle);
        if (!found) return;
        const VL_Quad NQ(N->corners);
        QTXCodeAreaUnit* matched = nullptr;
        for (const VLRef<QTXCodeAreaUnit>& u : m_codeAreaUnits) {
            if (!u || u == unit || (u->flags & kUnitRejected) || !u->area ||
                u->area->formatContainer.locatedFormatGroup != 128)
                continue;
            VL_Quad U = QuadOfUnit(*u, scale);
            U.Expand(static_cast<int>(2 * m));
            if (!QuadInside(NQ, U)) continue;
            // Remembered even without a usable result: if the decode below succeeds, this unit
            // stands for the same component and is rejected. If it fails, the unit stays in the
            // list.
            matched = u.Get();
            const zxing::Result* c = GetUnitResult(*u);
            if (c && c->GetCompositeFlag()) {
                JoinCompositeResult(*unit, *R, *c);
                u->flags |= kUnitRejected;
                return;
            }
            break;
        }
        N->localisationMode = A.localisationMode;
        BoundInfo info(N.Get());
        CodeAreaBoundFinder finder(this);
        bool good = false;
        int32_t status = -1;
        const bool bounded = finder.DetectCodeAreaBound(info, good, m_imageParameters.Get(), status);
        if (!bounded) return;
        const bool lines = m_contourLines && m_contourLines->Size() > 0;
        // Without distinct rows the area is dropped, except in localisation mode 16 while the
        // contours are unclassified and there are no contour lines.
        if (!HasDistinctRows(*N) && !(m_localizationMode == 16 && !m_contoursClassified && !lines)) return;
        N->pdf417CheckScore = 100;
        N->formatContainer.formatConfidence[7] =
            static_cast<uint8_t>(A.formatContainer.GetLocationConfidence(A.formatContainer.locatedFormatGroup));
        N->moduleSize = static_cast<float>(m);
        N->IsCompositeComponent = true;
        N->pdf417ReaderFlag = 1;
        const VLRef<zxing::Result> component = DecodeCompositePartner(N, "Composite", nullptr);
        if (!component) return;
        JoinCompositeResult(*unit, *R, *component);
        if (matched) matched->flags |= kUnitRejected;
        return;
    }
    // A Micro PDF417 component: its linear symbol below it.
    if (!FindCompositeComponentArea(*R, *N)) return;
    N->localisationMode = A.localisationMode;
    BoundInfo info(N.Get());
    CodeAreaBoundFinder finder(this);
    bool good = false;
    int32_t status = -1;
    if (!finder.DetectCodeAreaBound(info, good, m_imageParameters.Get(), status)) return;
    const VL_Quad NQ(N->corners);
    const int e = 3 * m;
    QTXCodeAreaUnit* matched = nullptr;
    for (const VLRef<QTXCodeAreaUnit>& u : m_codeAreaUnits) {
        if (!u || u == unit || (u->flags & kUnitRejected) || !u->area ||
            u->area->formatContainer.locatedFormatGroup != 1)
            continue;
        const zxing::Result* l = GetUnitResult(*u);
        // A unit of this group that has no result yet still passes and may become the match; one
        // already read as another format does not.
        if (l && !IsUpcEan(l->GetBarcodeFormat())) continue;
        const VL_Quad U = QuadOfUnit(*u, scale);
        VL_Quad Ue(U), Ne(NQ);
        Ue.Expand(e);
        Ne.Expand(e);
        // Tested both ways with three modules of slack, 6 pixels for m = 2, because a linear
        // symbol's quad can be larger than the searched area or only a strip of it.
        if (!QuadInside(NQ, Ue) && !QuadInside(U, Ne)) continue;
        matched = u.Get();
        if (l) {
            JoinCompositeResult(*unit, *l, *R);
            u->flags |= kUnitRejected;
            return;
        }
        break;
    }
    // From here the area is decoded as the linear symbol, so the confidence the component had in
    // slot 7 is handed over in slot 0.
    N->formatContainer.formatConfidence[0] = A.formatContainer.formatConfidence[7];
    N->moduleSize = static_cast<float>(m);
    const VLRef<zxing::Result> linear = DecodeCompositePartner(N, "Composite", nullptr);
    if (!linear) return;
    const VLRef<zxing::Result> component(R);
    JoinCompositeResult(*unit, *linear, *component);
    if (matched) matched->flags |= kUnitRejected;
}

}  // namespace qtx
}  // namespace velorin
