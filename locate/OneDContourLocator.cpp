/*
 * Turns a zone of bar blocks into one code area with corners and possible format groups, and
 * separately judges which contours of a region can serve as bars. For an area, the zone's members
 * are sorted along its axis, split where a gap is too wide, and the first run is closed by its
 * outer bar edges and two cross lines. Blocks with a marked side lead into the PDF417 branch, the
 * others into the plain 1D one. The caller's flag bytes record which blocks are in a zone and
 * which are consumed, while the contour judgement appends its results to lists of the region.
 */
#include "locate/OneDContourLocator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "blocks/FinderShapeTests.h"
#include "blocks/TextDetection.h"
#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"
#include "locate/OneDRunHelpers.h"

namespace velorin {
namespace qtx {

using namespace onedruns;

namespace {

VLPoint_<int> Mid(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

// Upright unless the longest side (the first of equal ones) runs within 45
// degrees of the horizontal; sides not yet measured count as upright.
bool LongestSideUpright(const VLContourInfo& info) {
    if (!(info.sideLengths[0] > 0.0f)) return true;
    int k = 0;
    for (int j = 1; j < 4; ++j)
        if (info.sideLengths[j] > info.sideLengths[k]) k = j;
    const ContourCorner& a = info.corners[k];
    const ContourCorner& b = info.corners[(k + 1) & 3];
    const int angle = DirectionAngleOf(b.x - a.x, b.y - a.y) % 180;
    return angle >= 45 && angle <= 135;
}

// Dark pixels of the box with its far edges included, clipped to the image.
int64_t CountDarkPixels(const VLMatrix& image, const VLRect& box) {
    const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
    const int x1 = std::min(box.x + box.width, image.Cols() - 1), y1 = std::min(box.y + box.height, image.Rows() - 1);
    int64_t count = 0;
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = image.Ptr<uint8_t>(y);
        for (int x = x0; x <= x1; ++x) count += row[x] == 0;
    }
    return count;
}

}  // namespace

// sideIndex gives the corner where the marked side begins. A block without a marked side has a
// negative index and matches nothing, not even another such block.
bool SameMarkedEdgeDirection(const CodeConnBlock& a, const CodeConnBlock& b) {
    if (a.sideIndex < 0 || b.sideIndex < 0) return false;
    const int ka = a.sideIndex & 3, kb = b.sideIndex & 3;
    return IsSameWay(VL_LineSegmentEnhanced(a.corners[ka], a.corners[(ka + 1) & 3]).GetDirectionAngle(),
                   VL_LineSegmentEnhanced(b.corners[kb], b.corners[(kb + 1) & 3]).GetDirectionAngle());
}

QTX1DContourLocator::QTX1DContourLocator(VLContourImg* region)
    : QTXBarcodeZoneLocatorBase(region),
      QTXBarcodeZoneContourLocator(region),
      blocks(region ? &region->m_oneDBlocks : nullptr),
      contourInfos(region ? &region->GetContourInfos() : nullptr),
      pdf417Requested(false),
      microPdf417Requested(false),
      oneDRequested(false),
      dataBarRequested(false) {
    if (!region) return;
    const uint32_t w1 = static_cast<uint32_t>(region->m_formatIds), w2 = static_cast<uint32_t>(region->m_formatIds2);
    pdf417Requested = (w1 & 0x2000000u) != 0;
    microPdf417Requested = (w1 & 0x80000u) != 0;
    // The PDF417 and MicroPDF417 bits lie inside this mask, so requesting those alone leaves
    // oneDRequested false. Bit 0x20000 lies outside it but inside the DataBar mask, so it sets
    // both flags.
    oneDRequested = (w1 & ~0x7FCDF800u) != 0 || (w2 & 0x4u) != 0;
    dataBarRequested = (w1 & 0x3F800u) != 0;
}

// Compares the contour steps along two opposite sides with their straight extent: sides 1-2 and
// 3-0 when longSidesFirst is set, else 0-1 and 2-3. A straight side takes about one step per
// pixel. With a span of 100 the limit is 15.15 extra steps, so 116 steps are ragged and 115 are
// not.
bool QTX1DContourLocator::IsBarSideRagged(const CodeConnBlock& b) const {
    if (!contourInfos || b.contourIndex < 0 || b.contourIndex >= static_cast<int>(contourInfos->size())) return false;
    const VLContourInfo& info = (*contourInfos)[b.contourIndex];
    const int f = b.longSidesFirst ? 1 : 0;
    const int sides[2][2] = {{f, f + 1}, {f + 2, 3 * (1 - f)}};
    const int points = info.pointCount > 0 ? info.pointCount : 0;
    for (const auto& s : sides) {
        const VLPoint_<int>& p = b.corners[s[0] & 3];
        const VLPoint_<int>& q = b.corners[s[1] & 3];
        const int span = std::max(std::abs(q.x - p.x), std::abs(q.y - p.y));
        int steps = info.corners[s[1] & 3].pointIndex - info.corners[s[0] & 3].pointIndex;
        // The side may run past the contour's first point: from index 190 to 10 on 200 points the
        // difference of -180 becomes 20 steps.
        if (steps < 0) steps += points;
        if (steps - span > 0.15f * (span + 1)) return true;
    }
    return false;
}

// True only after an area was appended. The zone is altered on the way: its marked flag can be
// cleared and its edge counts exchanged. flags may be null; otherwise it needs one byte per block.
bool QTX1DContourLocator::LocateOneDCodeArea(std::vector<VLRef<QTX_CodeArea>>& areas, int seed,
                                             ContourBlockZone& zone, uint8_t* flags) {
    if (!m_region || !blocks) return false;
    const std::vector<CodeConnBlock>& bl = *blocks;
    std::vector<BarLineRecord> members;
    for (const BarLineRecord& m : zone.members)
        if (m.index >= 0 && m.index < static_cast<int>(bl.size())) members.push_back(m);
    if (flags)
        for (const BarLineRecord& m : members) flags[m.index] &= static_cast<uint8_t>(~kBlockInZone);
    auto consume = [flags](int index) {
        if (flags) flags[index] |= kBlockConsumed;
    };

    int n = static_cast<int>(members.size());
    bool rejected = false;
    if (n >= 2 && n <= 4) {
        std::vector<int> lengths;
        for (const BarLineRecord& m : members) lengths.push_back(bl[m.index].length);
        std::sort(lengths.begin(), lengths.end());
        const float h = static_cast<float>(lengths[n / 2]);
        const VLMatrix* img = m_region->m_binaryImage.Get();
        const float D = img ? static_cast<float>(std::min(img->Cols(), img->Rows())) : 0.0f;
        // The allowed deviation grows with bar length relative to the image, up to half the
        // length. With h = 32 and D = 1024 it is 10, so lengths 22 to 42 stay; with h = 100 and D
        // = 1000 the cap gives 50. Without an image only bars equal to the median stay.
        const int E = D > 0 ? static_cast<int>(std::min(h / D * 10, 0.5f) * h) : 0;
        // Bars removed here have lost their in-zone flag but are not consumed, since consume below
        // runs only over the members that are left.
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const BarLineRecord& m) {
                                         return bl[m.index].length < h - E || bl[m.index].length > h + E;
                                     }),
                      members.end());
        n = static_cast<int>(members.size());
        if (n == 2) {
            // A pair survives only when one bar is more than three times as wide as the other or
            // both have marked sides running the same way.
            const int w1 = bl[members[0].index].width, w2 = bl[members[1].index].width;
            if (std::max(w1, w2) <= 3 * std::min(w1, w2) &&
                !SameMarkedEdgeDirection(bl[members[0].index], bl[members[1].index]))
                rejected = true;
        }
    }
    if (n < 2 || rejected) {
        for (const BarLineRecord& m : members) consume(m.index);
        return false;
    }

    std::stable_sort(members.begin(), members.end(),
                     [](const BarLineRecord& a, const BarLineRecord& b) { return a.position < b.position; });
    // From here on position holds the gap to the next member instead of a place on the axis. The
    // loop has to run upwards, as it reads the next member's place before overwriting it. The last
    // member gets 2 to the power 31, far above any pixel gap.
    for (int i = 0; i < n; ++i)
        members[i].position = i + 1 < n ? members[i + 1].position - members[i].position : 2147483648.0f;

    auto medianGap = [&]() {
        std::vector<float> gaps;
        for (int i = 0; i + 1 < n; ++i) gaps.push_back(members[i].position);
        std::sort(gaps.begin(), gaps.end());
        return gaps.empty() ? 0.0f : gaps[(n - 1) / 2 < static_cast<int>(gaps.size()) ? (n - 1) / 2 : 0];
    };
    int u = 0;
    float v;
    if (!zone.hasMarkedBlock) {
        // Four times the median gap: gaps of 10, 12 and 40 give a limit of 48.
        v = 4 * medianGap();
    } else {
        // M is the widest gap beside a marked block, or 1.5 times that block's width if larger.
        // Gaps of 40 and 42 around a block 20 wide give 42 and a limit of 44.1.
        float M = -1.0f;
        for (int i = 0; i < n; ++i) {
            const CodeConnBlock& b = bl[members[i].index];
            if (b.sideIndex < 0) continue;
            const float before = i > 0 ? members[i - 1].position : 0.0f;
            const float after = i + 1 < n ? members[i].position : 0.0f;
            M = std::max(M, std::max(std::max(before, after), 1.5f * b.width));
        }
        if (zone.markedEdgesForward + zone.markedEdgesBackward > 4) {
            v = 1.05f * M;
        } else {
            // Tests whether the marks lie close enough together. Three marked blocks in a row
            // settle it. Nine unmarked ones in a row, or marks more than five places apart, bring
            // i to 9: marks at places 0 and 5 still pass, at 0 and 6 they do not.
            int i = 0, r = 0, lastMarked = -1000;
            bool stoppedAtThree = false;
            for (int k = 0; k < n; ++k) {
                if (bl[members[k].index].sideIndex < 0) {
                    ++i;
                    r = 0;
                } else {
                    if (++r == 3) {
                        stoppedAtThree = true;
                        break;
                    }
                    i = lastMarked >= 0 && k - lastMarked > 5 ? 9 : 0;
                    lastMarked = k;
                }
                if (i >= 9) break;
            }
            if (i >= 9) {
                // Clearing the flag in the zone also sends the area into the plain 1D branch
                // further down.
                zone.hasMarkedBlock = false;
                v = 4 * medianGap();
            } else {
                u = stoppedAtThree ? 0 : 1;
                v = 1.05f * M;
            }
        }
    }

    std::vector<std::pair<int, int>> runs;
    SplitBarRunsByGap(members, runs, seed, v);
    if (runs.empty()) return false;
    const int s = runs[0].first, e = runs[0].second;
    // Only the first run becomes an area. Members outside it are consumed at once, even if the
    // corners fail later.
    for (int i = 0; i < n; ++i)
        if (i < s || i > e) consume(members[i].index);

    const VLPoint_<int> p = bl[members[(s + e) / 2].index].centre;
    VL_LineSegmentEnhanced firstEdge, lastEdge;
    OuterBarEdge(bl[members[s].index], firstEdge, p);
    OuterBarEdge(bl[members[e].index], lastEdge, p);

    const VLMatrix* img = m_region->m_binaryImage.Get();
    const int W = img ? img->Cols() : m_region->m_width, H = img ? img->Rows() : m_region->m_height;
    VL_LineSegmentEnhanced line1, line2;
    bool fitted = false;
    if (e - s >= 21) {
        std::vector<int> first, last;
        for (int k = s; k < s + 10; ++k) first.push_back(bl[members[k].index].length);
        for (int k = e - 9; k <= e; ++k) last.push_back(bl[members[k].index].length);
        std::sort(first.begin(), first.end());
        std::sort(last.begin(), last.end());
        const std::vector<int>& smaller = first[7] < last[7] ? first : last;
        // The eighth shortest of ten bars at each end is compared with the third shortest of the
        // smaller end, so one or two odd bars do not decide. With eighth values of 100 and 130 and
        // a third of 95, 130 exceeds 104.5 and the cross lines are fitted through the bar ends.
        if (std::max(first[7], last[7]) > 1.1f * smaller[2]) {
            std::vector<VLPoint_<int>> ends1, ends2;
            for (int k = s; k <= e; ++k) {
                const CodeConnBlock& b = bl[members[k].index];
                if (b.sideIndex >= 0) continue;
                VLPoint_<int> m1 = b.longSidesFirst ? Mid(b.corners[0], b.corners[1]) : Mid(b.corners[0], b.corners[3]);
                VLPoint_<int> m2 = b.longSidesFirst ? Mid(b.corners[2], b.corners[3]) : Mid(b.corners[1], b.corners[2]);
                const bool byX = std::abs(m2.x - m1.x) >= std::abs(m2.y - m1.y);
                // Orders the two end midpoints along the bar's main axis; otherwise ends1 and
                // ends2 would mix the two sides of the run.
                if (byX ? m2.x < m1.x : m2.y < m1.y) std::swap(m1, m2);
                ends1.push_back(m1);
                ends2.push_back(m2);
            }
            if (ends1.size() >= 2) {
                line1 = VL_LineSegmentEnhanced(ends1, W, H);
                line2 = VL_LineSegmentEnhanced(ends2, W, H);
                fitted = true;
            }
        }
    }
    if (!fitted) {
        VLPoint_<int> q[4];
        zone.axisLine.GetSweptQuad(-1, q);
        line1 = VL_LineSegmentEnhanced(q[0], q[1]);
        line2 = VL_LineSegmentEnhanced(q[2], q[3]);
        VL_LineSegmentEnhanced cross;
        EstimateRunCrossSegment(cross, firstEdge, lastEdge, members, s, e, nullptr, false, p, bl);
        AlignCrossLinesToRun(zone.axisLine, line1, line2, firstEdge, lastEdge, cross);
    }

    VLPoint_<int> c[4];
    if (!IntersectRunCorners(line1, line2, firstEdge, lastEdge, c, W, H)) return false;
    int forward = zone.markedEdgesForward, backward = zone.markedEdgesBackward;
    // Gives the corners one winding: (0,0), (100,0), (100,50) compares 5000 with 0 and stays as it
    // is. When the order is reversed, the forward and backward counts change places too, both here
    // and in the zone.
    if (int64_t(c[2].y - c[1].y) * (c[1].x - c[0].x) <= int64_t(c[2].x - c[1].x) * (c[1].y - c[0].y)) {
        std::swap(c[0], c[3]);
        std::swap(c[1], c[2]);
        std::swap(forward, backward);
        std::swap(zone.markedEdgesForward, zone.markedEdgesBackward);
    }

    VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
    BarcodeFormatContainer& fc = area->formatContainer;
    // 0x21 joins bits 1 and 32, which are cleared below unless 1D and DataBar were requested. It
    // is added when the marks did not settle the question, so those readings stay open beside
    // PDF417.
    if (u == 1) fc.locatedFormatGroup |= 0x21;
    area->SetCorners(c);
    area->barSideMarker = 1;
    area->localisationMode = 2;

    if (zone.hasMarkedBlock) {
        // a and b count the unmarked bars before the first and after the last marked block, cr and
        // d the ragged ones among them. With bars 0 to 3 unmarked, 4 and 5 marked and 6 to 9
        // unmarked, a and b are 4, startBar is bar 3 and stopBar bar 6.
        int a = 0, cr = 0, b = 0, d = 0;
        int k = s;
        for (; k <= e && bl[members[k].index].sideIndex < 0; ++k, ++a)
            if (IsBarSideRagged(bl[members[k].index])) ++cr;
        const CodeConnBlock* startBar = a > 0 ? &bl[members[s + a - 1].index] : nullptr;
        bool metMarked = false;
        for (k = e; k > s; --k, ++b) {
            if (bl[members[k].index].sideIndex >= 0) {
                metMarked = true;
                break;
            }
            if (IsBarSideRagged(bl[members[k].index])) ++d;
        }
        const CodeConnBlock* stopBar = b > 0 ? &bl[members[metMarked ? e - b + 1 : s].index] : nullptr;
        VL_LineSegmentEnhanced edgeA = firstEdge, edgeB = lastEdge;
        // More backward than forward edges means the run lies the other way round, so everything
        // belonging to start and stop changes places before the judgement. The corners are turned
        // to match afterwards.
        if (backward > forward) {
            std::swap(edgeA, edgeB);
            std::swap(a, b);
            std::swap(cr, d);
            std::swap(startBar, stopBar);
        }
        int c1 = cr, d1 = d;
        // When exactly one of the two formats is requested, fixed counts replace the measured
        // raggedness: 0 and 0 for PDF417, 3 and 4 for MicroPDF417.
        if (pdf417Requested != microPdf417Requested) {
            c1 = pdf417Requested ? 0 : 3;
            d1 = pdf417Requested ? 0 : 4;
        }
        JudgePDF417StartStop(*area, a, b, c1, d1, startBar, stopBar, edgeA, edgeB);
        if (area->startPatternFound || area->stopPatternFound) {
            // Must come before the widths are multiplied by 17, the modules of a PDF417 codeword:
            // widths of 2.5 and 3.5 give a module of 3.
            area->moduleSize = (area->startCodewordWidth + area->stopCodewordWidth) / 2;
            area->startCodewordWidth *= 17;
            area->stopCodewordWidth *= 17;
        }
        area->pdf417ColumnConfidence = c1 + d1 > 0 ? 100 : 0;
        if (backward > forward) {
            // Moving the corners on by two places turns the area by half a turn and keeps the
            // winding.
            const VLPoint_<int> turned[4] = {c[2], c[3], c[0], c[1]};
            area->SetCorners(turned);
        }
        area->pdf417ColumnStructure = forward != backward;
    } else {
        fc.locatedFormatGroup |= 0x23;
    }

    if (!microPdf417Requested) fc.locatedFormatGroup &= ~0x80;
    // A run of up to three bars keeps bit 0x80 only if two adjacent bars have marked sides running
    // the same way.
    if (e - s + 1 <= 3) {
        bool pair = false;
        for (int k = s; k < e && !pair; ++k)
            pair = SameMarkedEdgeDirection(bl[members[k].index], bl[members[k + 1].index]);
        if (!pair) fc.locatedFormatGroup &= ~0x80;
    }
    if (!oneDRequested) fc.locatedFormatGroup &= ~1;
    if (!pdf417Requested) fc.locatedFormatGroup &= ~2;
    if (!dataBarRequested) fc.locatedFormatGroup &= ~32;

    area->angle = area->GetAcrossAngle();
    // The bars are consumed only now that the area is complete; an earlier return leaves the run's
    // own bars unconsumed.
    for (int k = s; k <= e; ++k) {
        area->memberList.push_back(members[k].index);
        consume(members[k].index);
    }
    if (e - s >= 10) area->linearConfidence = 85;
    const CodeConnBlock* S = GetBlock(*m_region, seed);
    if (S && !S->isDarkOnLight) area->barcodeColourMode = 32;
    areas.push_back(area);
    return true;
}

// Collects bar candidates among the contours and answers false if too few of the long ones look
// like bars. minPoints of 0 or less is derived from the image size.
bool QTX1DContourLocator::RejudgeOneDCodeBlock(int minPoints) {
    VLLogScope scope("RejudgeOneDCodeBlock", 1);
    if (!m_region) return false;
    VLContourImg& R = *m_region;
    // Set before any test, so the region counts as judged even when the answer is false.
    R.m_oneDBlocksJudged = true;
    const ContourSet& contours = R.GetContourSet(true);
    ContourInfoList& infos = R.GetContourInfos();
    const ContourHierarchy& hierarchy = R.GetHierarchy();
    const VLMatrix* image = R.m_binaryImage.Get();
    if (!image) return false;
    const int Wi = image->Cols(), Hi = image->Rows();
    // For an image of 1000 by 610, minPoints becomes 407, longBound 488.4, smallBound 36 and
    // tallBound 144.
    if (minPoints <= 0) minPoints = static_cast<int>(std::round(std::min(Wi, Hi) / 1.5));
    const float longBound = 1.2f * minPoints;
    const int smallBound = static_cast<int>(0.06 * Hi);
    const int tallBound = 4 * smallBound;

    QTX1DContourClassifier oneDTest(&R);
    std::vector<int32_t> candidates, tallBars;
    int bars = 0, longCount = 0;
    const int count = static_cast<int>(std::min({contours.size(), infos.size(), hierarchy.size()}));
    // Tested by contours and by the points measured: a crop of a bar field holds a thousand
    // contours of thousands of points each.
    int64_t pointsSinceTest = 0;
    for (int h = 0; h < count; ++h) {
        if ((h & 255) == 255 || pointsSinceTest >= 65536) {
            pointsSinceTest = 0;
            // A stop only ends the loop; what was gathered so far is still judged and stored
            // below.
            if (VLContourImgBase::IsNeedExiting(&R)) break;
        }
        const int points = static_cast<int>(contours[static_cast<size_t>(h)].size());
        if (points < smallBound) continue;
        pointsSinceTest += points;
        // The depth has to be computed before it is read. Contours at an even depth become
        // candidates here, before the length test, so shorter ones are listed too.
        R.ComputeContourDepth(h);
        VLContourInfo& info = infos[static_cast<size_t>(h)];
        if (info.depth % 2 != 0) continue;
        candidates.push_back(h);
        if (info.pointCount < 0) {
            info.pointCount = points;
            info.familyPointCount = points;
        }
        if (!info.infoComputed) R.ComputeContourInfo(h);
        if (points < longBound) continue;
        ++longCount;
        oneDTest.JudgeOneDContour(infos, h, contours, hierarchy);
        const VLRect& box = info.boundingRect;
        if (info.typeFlags & kVerdictOneDBar) {
            if (!LongestSideUpright(info)) continue;
            ++bars;
            if (box.height >= tallBound) tallBars.push_back(h);
            continue;
        }
        // A contour that failed the bar test can still count as a bar if it is slim, its first
        // child does not exceed half the box in both directions, and more than 0.6 of the box is
        // dark.
        if (box.width > 0.65f * box.height) continue;
        VLContourImgBase::ComputeChildSummary(infos, h, contours, hierarchy, INT_MAX);
        if (info.childCount > 0 && !info.children.empty()) {
            const VLRect child = GetBoundingRect(contours[static_cast<size_t>(info.children.front())]);
            if (child.width > 0.5f * box.width && child.height > 0.5f * box.height) continue;
        }
        const int64_t area = static_cast<int64_t>(box.width) * box.height;
        if (area > 0 && static_cast<double>(CountDarkPixels(*image, box)) / area > 0.6) ++bars;
    }
    // With 20 long contours, 7 bars give 0.35 and fail while 8 pass. Up to 14 long contours pass
    // whatever the share. On failure neither list is touched.
    if (longCount > 14 && static_cast<double>(bars) / longCount < 0.4) return false;
    // Both lists are appended to, not replaced, so entries from before the call stay.
    R.m_intList1.insert(R.m_intList1.end(), tallBars.begin(), tallBars.end());
    R.m_blockIndices.insert(R.m_blockIndices.end(), candidates.begin(), candidates.end());
    return true;
}

}  // namespace qtx
}  // namespace velorin
