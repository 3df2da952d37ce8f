/*
 * Grows a stretch of one image row into a postal code area. ScanRow drives the work: it estimates
 * bar count and pitch, shifts and turns the scan line until no copy does better, lets
 * FindCodeEdges walk to both long edges, and then probes beyond the centre line for side zones.
 * Judge tells whether a probe shows regular bars, and CountBarsAlongProbe extends the count past
 * both ends with the widths Judge measured. The current area is stored before the zones are known,
 * so the return value of ScanRow tells whether it is complete.
 */
#include "postal/PostCodeDirectScanLocator.h"

#include <algorithm>
#include <cmath>

#include "locate/ProbeLineRunStats.h"
#include "postal/PostalAreaFitting.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kMinBars = 20;
constexpr int kMaxBars = 80;
// The first two limits apply to the straightened scan line, this one to the line midway between
// the edges.
constexpr int kMinCentreBars = 30;
constexpr int kMaxSteps = 400;  // bounds every walk on hostile images

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

VLPoint_<int> RunStart(const ProbeLineRun& r) { return VLPoint_<int>(r.firstX, r.firstY); }
VLPoint_<int> RunEnd(const ProbeLineRun& r) { return VLPoint_<int>(r.lastX, r.lastY); }

VLPoint_<int> Midpoint(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) / 2, (a.y + b.y) / 2);
}

// The added length lets the next probe reach bars beyond the two points.
VL_LineSegmentEnhanced Lengthened(const VLPoint_<int>& p, const VLPoint_<int>& q) {
    VL_LineSegmentEnhanced s(p, q);
    s.Extend(2, 8.0f, false);
    return s;
}

}  // namespace

VL_BinaryImageProbeLine QTXPostCodeDirectScanLocator::Probe(const VL_LineSegmentEnhanced& segment) const {
    return MakePostalProbe(Binary(), segment.start, segment.end, 0);
}

QTXPostCodeDirectScanLocator::Judged QTXPostCodeDirectScanLocator::Judge(const VL_BinaryImageProbeLine& probe,
                                                                        bool force) const {
    Judged j;
    j.regular = JudgeRegularBarRuns(probe.runs, &j.dark, &j.light, &j.darkMean, &j.lightMean, force, &j.regularity, 0);
    return j;
}

float QTXPostCodeDirectScanLocator::CountBarsAlongProbe(VL_BinaryImageProbeLine& probe, VLPoint_<int>& p,
                                                        VLPoint_<int>& q, int& dark, int& light, float a,
                                                        float b) const {
    const size_t n = probe.runs.size();
    if (n < 2) {
        // A count of -1 fails the callers' tests for more bars or for enough bars, so too short a
        // probe is never taken as a gain.
        dark = -1;
        return 0.0f;
    }
    // Bars may vary less than gaps. Means of 4 and 4 allow bars of 3 to 5 pixels and gaps of 2 to
    // 5; the lower limit of 1 keeps empty runs out.
    const int darkLo = std::max(1, static_cast<int>(0.8f * a)), darkHi = static_cast<int>(1.2f * a + 1.0f);
    const int lightLo = std::max(1, static_cast<int>(0.5f * b)), lightHi = static_cast<int>(1.2f * b + 1.0f);
    // This picks the last run with an odd index, a gap when the runs start with a bar, so that the
    // distance covers whole pairs of bar and gap.
    VLPoint_<int> r0 = p, r1 = RunEnd(probe.runs[n % 2 == 0 ? n - 1 : n - 2]);
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass extends beyond q. The second probes from q back to p, so the same loop
        // then extends beyond the start.
        VL_BinaryImageProbeLine line = pass == 0 ? probe : MakePostalProbe(probe.image, q, p, probe.runMode);
        const size_t before = line.runs.size();
        line.RefineRuns(200);
        // Runs before this index are already in dark and light; just those that RefineRuns appends
        // are counted.
        for (size_t k = before; k < line.runs.size(); ++k) {
            const ProbeLineRun& r = line.runs[k];
            if (r.colour == 0) {
                // The first run of a foreign width ends the pass, which keeps text or a frame
                // beside the code out of the count.
                if (r.length < darkLo || r.length > darkHi) break;
                ++dark;
                if (pass == 0) {
                    q = RunEnd(r);
                    r1 = RunEnd(line.runs[k - 1]);
                } else {
                    p = RunEnd(r);
                    r0 = RunEnd(r);
                }
            } else {
                if (r.length < lightLo || r.length > lightHi) break;
                ++light;
            }
        }
        // A gap after the outermost bar does not lie between two bars: 30 bars with 30 gaps become
        // 30 with 29.
        if (light >= dark) --light;
    }
    return light > 0 ? Distance(r1, r0) / static_cast<float>(light) : 0.0f;
}

bool QTXPostCodeDirectScanLocator::FindCodeEdges(VL_LineSegmentEnhanced edges[2], const VL_LineSegmentEnhanced& scan,
                                                 int bars) const {
    // Base is not reset between the sides, so the second walk starts at the first edge and crosses
    // the whole code to the opposite one.
    VL_LineSegmentEnhanced base = scan;
    for (int side = 0; side < 2; ++side) {
        const int normal = side == 0 ? 1 : 3;
        int step = 8;
        // The line moves 8 pixels at a time while it still crosses the code. A failed move halves
        // the step through 4 and 2 to 1, and a failure at 1 ends the walk with base on the last
        // good line.
        for (int guard = 0; guard < kMaxSteps; ++guard) {
            VL_LineSegmentEnhanced candidate = base;
            candidate.Shift(normal, step);
            const VL_BinaryImageProbeLine whole = Probe(candidate);
            bool halve = false;
            if (whole.runs.size() < 20) {
                halve = true;
            } else {
                const VLPoint_<int> mid = candidate.GetMidPoint();
                // Each half of the line is judged on its own, from its end to the middle, which
                // shows which end has left the code. With 50 bars a half needs 22.
                const int need = static_cast<int>(0.45 * bars);
                auto passes = [&](const VLPoint_<int>& from) {
                    const Judged j = Judge(MakePostalProbe(Binary(), from, mid, 0), false);
                    return j.regular && j.dark >= need;
                };
                const bool a = passes(candidate.start), b = passes(candidate.end);
                if (a && b) {
                    base = candidate;
                } else if (a || b) {
                    // One end still on the bars means the line is tilted against the edge. The
                    // tilted copy must show 70 percent of the bars over its full length, 35 of 50,
                    // to be kept.
                    candidate.TiltEnds(step, side == 0 ? a : b, 2);
                    const Judged j = Judge(Probe(candidate), false);
                    if (j.regular && j.dark >= 0.7 * bars) base = candidate;
                    else halve = true;
                } else {
                    halve = true;
                }
            }
            if (halve) {
                if (step < 2) break;
                step /= 2;
            }
        }
        edges[side] = base;
    }
    // The smaller way round the circle counts: angles of 358 and 3 differ by 355, which becomes 5.
    const int d = std::abs(edges[0].GetDirectionAngle() % 360 - edges[1].GetDirectionAngle() % 360);
    return std::min(d, 360 - d) < 10;
}

bool QTXPostCodeDirectScanLocator::ScanRow(int y, int x1, int x2) {
    const VLMatrix* image = Binary();
    if (!image || image->IsEmpty()) return false;
    const bool twoTrack = m_roi && (m_roi->m_formatIds2 & 0x8) != 0;
    VL_LineSegmentEnhanced segment(VLPoint_<int>(x1, y), VLPoint_<int>(x2, y));
    {
        const VL_BinaryImageProbeLine probe = Probe(segment);
        const std::vector<ProbeLineRun>& runs = probe.runs;
        const int n = static_cast<int>(runs.size());
        if (n < 7) return false;
        int bars;
        float pitch;
        // The pitch is measured up to the end of the last gap, over whole pairs. Nine runs ending
        // in a bar make 5 bars and 4 pairs; eight ending in a gap make 4 bars and 4 pairs. Both
        // cases take the first run as a bar.
        if (runs.back().colour == 0) {
            bars = (n + 1) / 2;
            pitch = 2.0f * Distance(RunEnd(runs[static_cast<size_t>(n - 2)]), RunStart(runs[0])) / (n - 1);
        } else {
            bars = n / 2;
            pitch = 2.0f * Distance(RunEnd(runs[static_cast<size_t>(n - 1)]), RunStart(runs[0])) / n;
        }
        segment.Extend(2, 8.0f, false);
        int shift = static_cast<int>(pitch);

        // Straightening: shifted and turned copies that count more bars replace the segment.
        bool improved = true;
        // A round without a gain ends the loop, and 32 rounds bound it.
        for (int round = 0; improved && round < 32; ++round) {
            improved = false;
            for (int position = 0; position < 3; ++position) {
                VL_LineSegmentEnhanced s = segment;
                if (position == 1) s.Shift(3, shift);
                if (position == 2) s.Shift(1, shift);
                VL_BinaryImageProbeLine p = Probe(s);
                const Judged j = Judge(p, false);
                if (!j.regular) continue;
                VLPoint_<int> a = s.start, b = s.end;
                int dark = j.dark, light = j.light;
                const float counted = CountBarsAlongProbe(p, a, b, dark, light, j.darkMean, j.lightMean);
                // The first position with more bars replaces the segment, and the turning below
                // starts from it.
                if (dark > bars) {
                    bars = dark;
                    pitch = counted;
                    segment = Lengthened(a, b);
                    improved = true;
                    break;
                }
            }
            // More bars make a longer line, whose ends move further per degree, so the turn gets
            // finer: 3 degrees for 20 bars, 1 for 50.
            const int step = 40 / std::max(1, bars) + 1;
            for (int sign : {1, -1}) {
                VL_LineSegmentEnhanced s = segment;
                for (int turn = 0; turn < 90 / step + 1; ++turn) {
                    VL_LineSegmentEnhanced r = s;
                    r.Rotate(2, sign * step);
                    VL_BinaryImageProbeLine p = Probe(r);
                    const Judged j = Judge(p, false);
                    if (!j.regular || j.light <= 0 || p.runs.empty()) break;
                    const size_t last = static_cast<size_t>(std::min<int>(2 * j.light - 1, static_cast<int>(p.runs.size()) - 1));
                    const float p2 = Distance(RunEnd(p.runs[last]), RunStart(p.runs[0])) / j.light;
                    // The pitch is smallest where the line crosses the bars squarely, so a smaller
                    // pitch without losing bars is a gain too.
                    if (p2 < pitch && j.dark >= bars) {
                        bars = j.dark;
                        pitch = p2;
                        s = Lengthened(RunStart(p.runs[0]), RunEnd(p.runs.back()));
                        segment = s;
                        improved = true;
                        continue;
                    }
                    VLPoint_<int> a = r.start, b = r.end;
                    int dark = j.dark, light = j.light;
                    const float counted = CountBarsAlongProbe(p, a, b, dark, light, j.darkMean, j.lightMean);
                    // A turn that brings neither a smaller pitch nor more bars ends this
                    // direction.
                    if (dark <= bars) break;
                    bars = dark;
                    pitch = counted;
                    s = Lengthened(a, b);
                    segment = s;
                    improved = true;
                }
            }
            // The sideways shift shrinks as the count grows: pitch 10 with 40 bars gives 1 pixel,
            // with 50 bars 0, and then the shifted copies equal the segment.
            shift = static_cast<int>(std::floor(2.0f * pitch / std::max(1, bars) + 0.5f));
        }
        if (bars < kMinBars || bars > kMaxBars) return false;
        VL_LineSegmentEnhanced edges[2];
        if (!FindCodeEdges(edges, segment, bars)) return false;

        // Both edges descend from the same segment, so their starts lie at the same end of the
        // code and the midpoints give its centre line.
        VLPoint_<int> P = Midpoint(edges[0].start, edges[1].start), Q = Midpoint(edges[0].end, edges[1].end);
        VL_BinaryImageProbeLine centre = MakePostalProbe(image, P, Q, 0);
        const Judged j = Judge(centre, twoTrack);
        if (!j.regular) return false;
        int dark = j.dark, light = j.light;
        CountBarsAlongProbe(centre, P, Q, dark, light, j.darkMean, j.lightMean);
        if (dark < kMinCentreBars) return false;

        m_currentArea = NewArea();
        QTX_CodeArea& area = *m_currentArea;
        area.moduleSize = j.darkMean;
        area.formatContainer.locatedFormatGroup = kPostalGroup;
        area.barRegularity = static_cast<uint8_t>(std::min(100.0f, std::max(0.0f, 100.0f * j.regularity)));
        area.localisationMode = 16;
        area.postalReferencePoints.clear();
        area.postalReferencePoints.push_back(P);
        area.postalReferencePoints.push_back(Q);

        // Side zones: beyond each edge, the first stretch whose runs stay alike line after line.
        const int H = static_cast<int>(0.25f * (Distance(edges[0].start, edges[1].start) +
                                                Distance(edges[0].end, edges[1].end)) + 1.5f);
        const int step = std::max(1, static_cast<int>(H / 3.0f + 0.5f));
        const int shortest = static_cast<int>(0.5f * Distance(P, Q));
        const float tolerance = 0.1f * area.moduleSize;
        bool found[2] = {false, false};
        VL_LineSegmentEnhanced zone[2];
        const VL_LineSegmentEnhanced middle(P, Q);
        // Tilted probes over bars one or two pixels wide cut noise runs, so the straightening may
        // count half as many bars again; a side line still crossing as many bars as the centre line
        // lies inside the tracker band and must not pass for a zone.
        const int centreBars = std::min(bars, dark);
        for (int side = 0; side < 2; ++side) {
            const int normal = side == 0 ? 1 : 3;
            VL_LineSegmentEnhanced L0 = middle;
            L0.Shift(normal, H);
            VL_BinaryImageProbeLine c = MakePostalProbe(image, L0.start, L0.end, 0);
            int n = static_cast<int>(c.runs.size());
            if (n < 0.2 * bars) continue;
            VLPoint_<int> previous(INT_MIN, INT_MIN);
            for (int offset = 0;;) {
                offset += step;
                // The search ends beyond three times H, or when the previous line has too few runs
                // or spans less than half the centre line.
                if (offset > 3 * H || n < 0.2 * bars || c.runs.empty() ||
                    Distance(RunStart(c.runs.front()), RunEnd(c.runs.back())) < shortest)
                    break;
                VL_LineSegmentEnhanced next = L0;
                next.Shift(normal, offset);
                // Shifts are rounded to pixels, and a line compared with itself would pass as a
                // zone. The offset still grows, so the loop ends.
                if (next.start == previous) continue;
                previous = next.start;
                VL_BinaryImageProbeLine probe = MakePostalProbe(image, next.start, next.end, 0);
                const int m = static_cast<int>(probe.runs.size());
                // A line across 40 bars has about 79 runs, above the limit of 72, while a zone
                // that some bars do not reach has fewer.
                if (m > 1.8 * centreBars) continue;
                if (std::abs(m - n) <= 1 && n > 0) {
                    const int diff = std::abs(c.CountBlackPixels(INT_MIN, INT_MAX) - probe.CountBlackPixels(INT_MIN, INT_MAX));
                    // The difference in black pixels is spread over the runs. With a module size
                    // of 4 and 40 runs, up to 16 pixels pass.
                    if (static_cast<float>(diff) / n <= tolerance) {
                        zone[side] = next;
                        found[side] = true;
                        area.postalReferencePoints.push_back(next.start);
                        area.postalReferencePoints.push_back(next.end);
                        break;
                    }
                }
                // The line that did not match becomes the reference, so neighbouring lines are
                // compared and not each with the first.
                c = std::move(probe);
                n = m;
            }
        }
        VLPoint_<int> corners[4];
        // With two zones the corners span both outer lines. With one zone the centre line stands
        // in for the missing side, and the kind becomes 0.
        if (found[0] && found[1]) {
            area.postalKind = 2;
            corners[0] = zone[1].start, corners[1] = zone[1].end, corners[2] = zone[0].end, corners[3] = zone[0].start;
        } else if (found[0]) {
            area.postalKind = 0;
            corners[0] = zone[0].start, corners[1] = zone[0].end, corners[2] = Q, corners[3] = P;
        } else if (found[1]) {
            area.postalKind = 0;
            corners[0] = P, corners[1] = Q, corners[2] = zone[1].end, corners[3] = zone[1].start;
        } else {
            return false;
        }
        area.SetCorners(corners);
        area.angle = area.GetAcrossAngle() % 360;
        return true;
    }
}

}  // namespace qtx
}  // namespace velorin
