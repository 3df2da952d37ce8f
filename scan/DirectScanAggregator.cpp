/*
 * Slides a window of eight runs along a binary image row and offers each promising window to the
 * locator of the code type it resembles, which confirms or refuses it. The constructor creates
 * only the locators whose format bits are set. ScanRow tries the bridged row for PDF417 first and
 * then ScanRowRuns on the raw row. The first confirmed hit ends the scan with a code, and
 * GetCodeArea turns that code into the locator's current area. The free functions at the end reach
 * the same object through a module reference.
 */
#include "scan/DirectScanAggregator.h"

#include <algorithm>
#include <cmath>

#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"
#include "scan/BridgedRow.h"

namespace velorin {
namespace qtx {

namespace {

// The "no hit" code. It must differ from every code that GetCodeArea handles.
constexpr int kNothing = 10;
constexpr int kLocalizationScanDirectly = 16;

// The widest of n runs of a window read from the oldest; ties go to the newer run.
int WidestIndex(const int* w, int n) {
    // The tie rule matters to callers that want the middle run: five equal runs give index 4, not
    // 2.
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (w[i] >= w[best]) best = i;
    return best;
}

float MeanSimilarity(const int* w, const float* expected, int n) {
    // Being an average, one poor run can be made up by the others, which is why callers also bound
    // the widest run on its own.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += WidthSimilarity(static_cast<float>(w[i]), expected[i]);
    return sum / n;
}

// A clock track's runs are all about one width. A two-width code (2:1 wide to narrow, with
// narrow modules of 2 or 3 pixels) fits the clock tolerance too, and its few wide runs hardly
// move the mean deviation; runs near twice the expected width tell it apart. Stacked labels keep
// to the window checks: there a hit from the stretch cost a Code 39 label one of its rows.
bool HasWideRuns(const std::vector<int>& runs, int expected) {
    int wide = 0;
    // A run is wide from 1.75 times the expected width: with 3 expected, 6 counts (24 >= 21) and 5
    // does not (20 < 21). A single wide run is tolerated.
    for (int r : runs)
        if (4 * r >= 7 * expected && ++wide >= 2) return true;
    return false;
}

// Gives null for an empty reference or a module of another type; the entry points below rely on
// that for their fallback values.
QTX_BarcodeZoneDirectScanLocator* AsAggregator(const ModuleObjectRef& ref) {
    return dynamic_cast<QTX_BarcodeZoneDirectScanLocator*>(ref.Get());
}

}  // namespace

QTX_BarcodeZoneDirectScanLocator::QTX_BarcodeZoneDirectScanLocator(QtxImgROI* region, CImageParameters* params)
    : m_region(region) {
    // A null params or region counts as no formats requested from that side.
    const uint32_t mask1 = params ? static_cast<uint32_t>(params->GetBarcodeFormatIds()) : 0u;
    const uint32_t mask2 = region ? static_cast<uint32_t>(region->m_formatIds2) : 0u;
    if (mask1 & 0x44000000u) {
        m_qr = VLRef<QTXQRDirectScanLocator>(new QTXQRDirectScanLocator(region));
        m_qrRequested = true;
    }
    if (mask1 & 0x2000000u) {
        m_pdf417 = VLRef<QTXPDF417DirectScanLocator>(new QTXPDF417DirectScanLocator(region));
        m_pdf417Requested = true;
    }
    // The 1D locator can also be requested by the region's second mask alone. It is told whether
    // the bit that creates the PDF417 locator is set as well.
    if ((mask1 & 0x8033FFFFu) || (mask2 & 0x4u)) {
        m_oned = VLRef<QTX1DDirectScanLocator>(
            new QTX1DDirectScanLocator(region, (mask1 & 0x2000000u) != 0, (mask1 & 0x3F800u) != 0));
        m_onedRequested = true;
        // One matching mode entry with the stacked flag is enough; it shortens the 1D check
        // interval in ScanRowRuns and turns off the HasWideRuns test there.
        if (params)
            for (const LocalizationModeEntry& e : params->GetLocalizationModes())
                if (e.Mode == kLocalizationScanDirectly && e.IsOneDStacked != 0) m_oned->m_isStacked = true;
    }
    if (mask1 & 0x8000000u) {
        m_dm = VLRef<QTXDMDirectScanLocator>(new QTXDMDirectScanLocator(region));
        m_dmRequested = true;
    }
    if (mask1 & 0x10000000u) {
        m_aztec = VLRef<QTXAztecDirectScanLocator>(new QTXAztecDirectScanLocator(region));
        m_aztecRequested = true;
    }
    if (mask1 & 0x20000000u) {
        m_maxi = VLRef<QTXMaxicodeDirectScanLocator>(new QTXMaxicodeDirectScanLocator(region));
        m_maxiCodeRequested = true;
    }
    if (mask2 & 0x1F00000u) {
        m_postal = VLRef<QTXPostCodeDirectScanLocator>(new QTXPostCodeDirectScanLocator(region));
        m_postalRequested = true;
    }
}

// Builds a vertical line through the middle run, one window width up and down, to test the pattern
// across the row. Runs 3, 3, 9, 3, 3 from column 100 on row 50 give x 110 and y from 29 to 71.
VL_LineSegmentEnhanced QTX_BarcodeZoneDirectScanLocator::MaxiCodeProbeSegment(const int w[5], int y, int c0) {
    const int S5 = w[0] + w[1] + w[2] + w[3] + w[4];
    const int x = c0 + w[0] + w[1] + w[2] / 2;
    return VL_LineSegmentEnhanced(VLPoint_<int>(x, y - S5), VLPoint_<int>(x, y + S5));
}

bool QTX_BarcodeZoneDirectScanLocator::IsFinderWindow(const int w[5]) {
    const int S5 = w[0] + w[1] + w[2] + w[3] + w[4];
    // Since ties go to the newer run, the middle run must be strictly wider than the two after it.
    if (S5 <= 0 || WidestIndex(w, 5) != 2) return false;
    const float ratio = static_cast<float>(w[2]) / S5;
    // The ideal share of the middle run in 1:1:3:1:1 is 3/7, about 0.4286, and 0.1 is allowed
    // either way. Runs 3, 3, 9, 3, 3 give 9/21 and pass.
    if (!(ratio > 0.32857144f && ratio < 0.52857143f)) return false;
    const float m = S5 / 7.0f;
    if (WidthSimilarity(static_cast<float>(w[2]), 3.0f * m) < 0.74f) return false;
    const float expected[5] = {m, m, 3.0f * m, m, m};
    return MeanSimilarity(w, expected, 5) >= 0.8f;
}

int QTX_BarcodeZoneDirectScanLocator::ClassifyRunPair(int dark, int light) {
    // Adding 1 to both avoids division by zero and softens the ratio of very short runs. Dark 5
    // and light 5 give 0, dark 2 and light 9 give 0.3 and so 1 (thin bar), dark 1 and light 11
    // give 0.17 and so 2 (out of range).
    const float t = (dark + 1.0f) / (light + 1.0f);
    if (t > 5.0f || t < 0.2f) return 2;
    return t < 0.3125f ? 1 : 0;
}

// Extends a clock track to the right of a window. position enters as the last column of the window
// and, once a run is accepted, leaves as the first column after the last accepted run; with none
// accepted it is unchanged.
int QTX_BarcodeZoneDirectScanLocator::CountClockRuns(int y, int& position, int width, int tolerance,
                                                     std::vector<int>& widths, float& deviation) const {
    widths.clear();
    deviation = 0.0f;
    const VLMatrix* image = m_region && m_region->m_binaryImage ? m_region->m_binaryImage.Get() : nullptr;
    if (!image || y < 0 || y >= image->Rows()) return 0;
    const uint8_t* row = image->Ptr<uint8_t>(y);
    const int cols = image->Cols();
    int accepted = 0, sum = 0;
    int x = position + 1;
    while (x >= 0 && x < cols) {
        const uint8_t colour = row[x];
        int end = x;
        while (end < cols && row[end] == colour) ++end;
        if (end >= cols) break;  // the run that reaches the row's end is not counted
        // The first run is counted from position itself, one pixel more than its own length, and
        // is not stored, so widths holds one entry fewer than the returned count.
        const int counted = (end - x) + (accepted == 0 ? 1 : 0);
        if (std::abs(counted - width) > tolerance) break;
        if (accepted > 0) widths.push_back(counted);
        sum += std::abs(counted - width);
        ++accepted;
        position = end;
        x = end;
    }
    // Mean absolute difference from width over the accepted runs, the first one included.
    deviation = accepted > 0 ? static_cast<float>(sum) / accepted : 0.0f;
    return accepted;
}

// Judges the six oldest runs as three bar and space pairs, first pair by pair and then by total
// dark against total light, before the 1D locator is asked. ring must hold eight entries with the
// oldest at first.
int QTX_BarcodeZoneDirectScanLocator::CheckOnedCandidate(const int* ring, int first, int y, int c0, int S8,
                                                         bool darkWindow, bool verticalPass) {
    if (!m_oned) return kNothing;
    int w[6];
    for (int k = 0; k < 6; ++k) w[k] = ring[(first + k) & 7];
    int out = 0;
    bool thin = false;
    float D = 0.0f, Lt = 0.0f;
    for (int p = 0; p < 3; ++p) {
        // Runs alternate in colour, so the colour of the oldest run decides which of each pair is
        // the bar.
        const int b = darkWindow ? w[2 * p] : w[2 * p + 1];
        const int s = darkWindow ? w[2 * p + 1] : w[2 * p];
        const int verdict = ClassifyRunPair(b, s);
        if (verdict == 2) ++out;
        else if (verdict == 1) thin = true;
        D += b;
        Lt += s;
    }
    // One pair out of range is tolerated, two are not. The test on Lt also protects the division
    // below.
    if (out >= 2 || Lt <= 0.0f) return kNothing;
    const float q = D / Lt;
    // Totals slightly outside the normal range get a second look: up to six more runs left of c0
    // join the sums. Dark 12 and light 36 give 0.33, below 20/49; if the left runs add 18 and 24,
    // the ratio becomes 30/60 and passes.
    if (q > 4.0f || q < 20.0f / 49.0f) {
        if (q > 5.0f || q < 20.0f / 81.0f) return kNothing;
        const VLMatrix* image = m_region->m_binaryImage.Get();
        const uint8_t* row = image->Ptr<uint8_t>(y);
        int x = std::min(c0, image->Cols()) - 1;
        for (int k = 0; k < 6 && x >= 0; ++k) {
            const uint8_t colour = row[x];
            int n = 0;
            while (x >= 0 && row[x] == colour) {
                --x;
                ++n;
            }
            (colour == 0 ? D : Lt) += static_cast<float>(n);
        }
        if (Lt <= 0.0f) return kNothing;
        const float r = D / Lt;
        // The lower limit is stricter on the vertical pass, 0.5 against about 0.37.
        if (r < (verticalPass ? 0.5f : 10.0f / 27.0f) || r > 4.0f) return kNothing;
        thin = true;
    }
    DirectScanRowHit hit;
    // The hit points at the caller's ring instead of copying it, so it is meaningful only until
    // the ring is advanced.
    hit.runWidths = ring;
    // The two newest runs are not part of the candidate: S8 40 with newest runs 5 and 3 leaves 32,
    // which covers columns c0 to c0 + 31.
    hit.patternWidth = S8 - ring[(first + 6) & 7] - ring[(first + 7) & 7];
    hit.firstRun = static_cast<uint8_t>(first);
    hit.startX = c0;
    hit.row = y;
    hit.firstRunColour = darkWindow ? 0 : 255;
    hit.needsRatioCheck = verticalPass && (out > 0 || thin);
    if (hit.patternWidth <= 0) return kNothing;
    return m_oned->LocateFromHit(y, c0, c0 + hit.patternWidth - 1, hit);
}

int QTX_BarcodeZoneDirectScanLocator::CheckPdf417Window(const int* ring, int first, int y, int c0, int S8) {
    if (!m_pdf417 || S8 <= 0) return kNothing;
    int w[8];
    for (int k = 0; k < 8; ++k) w[k] = ring[(first + k) & 7];
    const int m8 = WidestIndex(w, 8), M8 = w[m8];
    // The wide bar has to sit at one end of the window, the oldest run for one reading direction
    // and the newest for the other.
    if (m8 != 0 && m8 != 7) return kNothing;
    const float ratio = static_cast<float>(M8) / S8;
    // The limits are 7/17 less 0.055 and 8/17 plus 0.055, so a wide bar of 7 or 8 modules in a
    // window of 17 fits.
    if (!(ratio > 0.3567647f && ratio < 0.5255882f)) return kNothing;
    int kind = kNothing;
    QTXPDF417DirectScanLocator::ClassifyStartStop(ring, first, S8, m8 == 7, ratio, kind);
    if (kind == kNothing) return kNothing;
    const bool reversed = kind == kPdf417StartReversed || kind == kPdf417StopReversed;
    // The range given to the locator leaves the wide bar out. With c0 100, S8 34 and M8 16 it is
    // 116..133 when the bar comes first, and 100..117 for a reversed kind.
    const int startX = c0 + (reversed ? 0 : M8), endX = c0 + S8 - 1 - (reversed ? M8 : 0);
    return m_pdf417->LocateFromHit(kind, y, startX, endX, M8) ? kind : kNothing;
}

int QTX_BarcodeZoneDirectScanLocator::ScanRow(int y, int x0, int x1, bool verticalPass) {
    // A noisy wide bar seldom survives binarization whole on a row: the PDF417 test looks at the
    // row with its flecks bridged first, before the other tests claim the symbol's runs.
    if (m_pdf417Requested) {
        // A hit here ends the row at once; otherwise the raw row is read with all requested tests,
        // PDF417 included.
        const int kind = ScanBridgedRowForPdf417(y, x0, x1);
        if (kind != kNothing) return kind;
    }
    return ScanRowRuns(y, x0, x1, verticalPass);
}

int QTX_BarcodeZoneDirectScanLocator::ScanBridgedRowForPdf417(int y, int x0, int x1) {
    const VLMatrix* image = m_region && m_region->m_binaryImage ? m_region->m_binaryImage.Get() : nullptr;
    // A row without bridged flecks returns here, as ScanRowRuns makes the same window test on the
    // raw row.
    if (!image || !BridgeRowFlecks(*image, y, x0, x1, m_bridgedRow)) return kNothing;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image->Cols() - 1);
    const uint8_t* row = m_bridgedRow.data();
    int x = x0;
    while (x <= x1 && row[x] != 0) ++x;
    // The first dark pixel must have more than 15 columns after it up to x1. This also covers a
    // row with no dark pixel and a segment that is too short or empty.
    if (x - x0 >= x1 - x0 - 15) return kNothing;
    auto readRun = [&]() {
        const uint8_t colour = row[x];
        const int start = x;
        while (x <= x1 && row[x] == colour) ++x;
        return x - start;
    };
    int ring[8];
    int c0 = x, S8 = 0;
    for (int k = 0; k < 8; ++k) {
        // Only windows of eight real runs are tested, so a segment with fewer gives nothing.
        if (x > x1) return kNothing;
        ring[k] = readRun();
        S8 += ring[k];
    }
    for (int first = 0;; first = (first + 1) & 7) {
        const int kind = CheckPdf417Window(ring, first, y, c0, S8);
        if (kind != kNothing) return kind;
        if (x > x1) return kNothing;
        // The oldest run leaves the window: c0 moves past it, S8 loses its width, and its slot
        // takes the next run. The loop step then makes the following slot the oldest.
        c0 += ring[first];
        S8 -= ring[first];
        ring[first] = readRun();
        S8 += ring[first];
    }
}

int QTX_BarcodeZoneDirectScanLocator::ScanRowRuns(int y, int x0, int x1, bool verticalPass) {
    const VLMatrix* image = m_region && m_region->m_binaryImage ? m_region->m_binaryImage.Get() : nullptr;
    if (!image || image->IsEmpty() || y < 0 || y >= image->Rows()) return kNothing;
    const int cols = image->Cols();
    x0 = std::max(x0, 0);
    x1 = std::min(x1, cols - 1);
    if (x1 < x0) return kNothing;
    const uint8_t* row = image->Ptr<uint8_t>(y);

    // Local copies, because tests are switched off as the segment runs out and the next row must
    // start with all requested ones. QR and MaxiCode stay on, since five runs are enough for their
    // finder test.
    bool aztec = m_aztecRequested, dm = m_dmRequested, oned = m_onedRequested, pdf417 = m_pdf417Requested;
    bool postal = m_postalRequested;
    const bool qr = m_qrRequested, maxi = m_maxiCodeRequested;
    const bool stacked = m_oned && m_oned->m_isStacked;

    int x = x0;
    while (x <= x1 && row[x] != 0) ++x;
    if (x - x0 >= x1 - x0 - 15) return kNothing;

    int ring[8];
    int first = 0;         // ring index of W0
    int c0 = x;            // column of W0's first pixel
    bool darkWindow = true;
    bool ended = false;    // the segment's end has been reached
    bool onedAfterEnd = true;
    int empties = 0;
    // Counts windows since the last triggered 1D test, which stands for the number of runs seen.
    int sinceCheck = 0;
    std::vector<int> extra;

    auto readRun = [&]() {
        // Past the end, runs of width 0 keep the window moving so that its last real runs can
        // still be tested.
        if (x > x1) {
            ended = true;
            ++empties;
            return 0;
        }
        const uint8_t colour = row[x];
        const int start = x;
        while (x <= x1 && row[x] == colour) ++x;
        if (x > x1) ended = true;
        return x - start;
    };
    // Fills the ring from x, which must stand on a dark pixel because callers set darkWindow to
    // true. False means fewer than five runs were left.
    auto fill = [&]() {
        first = 0;
        int r = 0;
        for (; r < 8; ++r) {
            ring[r] = readRun();
            if (ended) {
                ++r;
                break;
            }
        }
        for (int k = r; k < 8; ++k) ring[k] = 0;
        if (!ended) return true;
        if (r <= 4) return false;
        // The row ended while filling, so tests that need more runs than were read are dropped.
        // With r 5 only the tests on five runs remain, and empties starts at 4, so the loop stops
        // after this one window.
        aztec = dm = postal = false;
        if (r <= 7) pdf417 = false;
        if (r <= 5) oned = false;
        empties = 9 - r;
        return true;
    };
    if (!fill()) return kNothing;

    // Each pass tests one window, with the tests in a fixed order, and then moves on by one run. A
    // locator that refuses a candidate lets the later tests see the same window.
    while (true) {
        int w[8];
        for (int k = 0; k < 8; ++k) w[k] = ring[(first + k) & 7];
        const int S5 = w[0] + w[1] + w[2] + w[3] + w[4];
        int S8 = S5 + w[5] + w[6] + w[7];
        const int m5 = WidestIndex(w, 5), m8 = WidestIndex(w, 8);
        const int M5 = w[m5], M8 = w[m8];

        // Finder test.
        if (darkWindow && (qr || maxi) && IsFinderWindow(w)) {
            // The colour test before this makes the finder's outer run dark. QR is asked first, so
            // MaxiCode sees only what QR refused.
            if (qr && m_qr->LocateFromFinderRow(y, c0, c0 + S5 - 1)) return 1;
            if (maxi && m_maxi->LocateOnLine(MaxiCodeProbeSegment(w, y, c0))) return 8;
        }

        if (pdf417) {
            const int kind = CheckPdf417Window(ring, first, y, c0, S8);
            if (kind != kNothing) return kind;
        }

        // Postal test: four bars of one width with four spaces of one width.
        if (postal && darkWindow) {
            const int B = w[0] + w[2] + w[4] + w[6];
            const int Mb = std::max(std::max(w[0], w[2]), std::max(w[4], w[6]));
            const float bar = B / 4.0f, space = (S8 - B) / 4.0f;
            const float bars[4] = {bar, bar, bar, bar}, spaces[4] = {space, space, space, space};
            const int barRuns[4] = {w[0], w[2], w[4], w[6]}, spaceRuns[4] = {w[1], w[3], w[5], w[7]};
            // The widest bar may be at most 1.2 times the mean bar: 3, 3, 3, 3 passes with 3.6
            // against 3, while 3, 3, 3, 4 fails with 3.9 against 4.
            if (B > 0 && 0.3f * B >= Mb && MeanSimilarity(barRuns, bars, 4) >= 0.85f &&
                MeanSimilarity(spaceRuns, spaces, 4) >= 0.85f && m_postal->ScanRow(y, c0, c0 + S8 - 1))
                return 9;
        }

        // 1D test.
        if (oned && (!ended || onedAfterEnd)) {
            // A run of at least 10 pixels that fills 35% of the window acts like a quiet zone and
            // closes a stretch, as does the end of the segment. After the end this test is made
            // only once.
            const bool trigger = ended || (M8 > 9 && M8 >= 0.35f * S8);
            if (ended) onedAfterEnd = false;
            if (trigger) {
                const int n = sinceCheck;
                sinceCheck = 0;
                // Too few or too many windows since the last trigger cannot be one linear code.
                // The counter is reset whether or not the check is made.
                if (n >= 10 && n <= 310 && CheckOnedCandidate(ring, first, y, c0, S8, darkWindow, verticalPass) == 0)
                    return 0;
            } else {
                ++sinceCheck;
                // Within a long stretch the check is repeated at intervals, so a code without a
                // visible quiet zone is still found. Stacked codes are checked twice as often.
                if (sinceCheck % (stacked ? 8 : 16) == 0 &&
                    CheckOnedCandidate(ring, first, y, c0, S8, darkWindow, verticalPass) == 0)
                    return 0;
            }
        }

        // Ring and clock tests.
        bool skipStretch = false;
        int stretchEnd = 0;
        if (!darkWindow && (aztec || dm || oned || maxi) && M5 > 1) {
            // The tolerance grows with the widest run: 2 pixels up to width 5, 3 up to width 15,
            // then a quarter, so 20 gives 5.
            const int T = M5 < 6 ? 2 : (M5 < 16 ? 3 : M5 / 4);
            const int mean = static_cast<int>(0.2f * S5 + 0.5f);
            // A widest run far from the mean suggests the rings of a centre pattern; one close to
            // it suggests a clock track of equal runs.
            if (std::abs(M5 - mean) > T) {
                if (aztec || maxi) {
                    int k = -1;
                    const float r5 = static_cast<float>(M5) / S5;
                    if (m5 == 2) {
                        if (r5 > 0.32857144f && r5 < 0.52857143f) {
                            if (IsFinderWindow(w)) k = 0;
                        } else if (r5 > 0.5363636f && r5 < 0.73636365f) {
                            const float m = S5 / 11.0f;
                            const float expected[5] = {m, m, 7.0f * m, m, m};
                            if (MeanSimilarity(w, expected, 5) >= 0.8f) k = 2;
                        }
                    }
                    const int S7 = S5 + w[5] + w[6];
                    // The third ring shape, 1:1:1:5:1:1:1, needs seven runs; its wide run is at
                    // index 3, with an ideal share of 5/11.
                    if (aztec && m5 == 3 && S7 > 0) {
                        const float r7 = static_cast<float>(M5) / S7;
                        const float m = S7 / 11.0f;
                        const float expected[7] = {m, m, m, 5.0f * m, m, m, m};
                        if (r7 > 0.35454547f && r7 < 0.55454546f && MeanSimilarity(w, expected, 7) >= 0.8f) k = 1;
                    }
                    if (aztec && k >= 0 && m_aztec->LocateFromRingRow(y, c0, c0 - 1 + (k == 1 ? S7 : S5), k))
                        return 6;
                    if (maxi && k == 0 && m_maxi->LocateOnLine(MaxiCodeProbeSegment(w, y, c0))) return 8;
                }
            } else if (std::abs(w[5] - M5) <= T && std::abs(w[6] - M5) <= T) {
                const float m = S5 / 5.0f;
                const float expected[5] = {m, m, m, m, m};
                if (MeanSimilarity(w, expected, 5) >= 0.85f) {
                    // Last column of the seven runs already known to be alike; the count continues
                    // from there.
                    const int e7 = c0 + S5 + w[5] + w[6] - 1;
                    int e = e7;
                    float d = 0.0f;
                    const int L = CountClockRuns(y, e, M5, T + 1, extra, d);
                    // Mean run width over the seven window runs and the L further ones. Seven runs
                    // of 4 from column 100 followed by three of 4 leave e at 140, so u is 41/10 =
                    // 4.1.
                    const float u = static_cast<float>(e - c0 + 1) / (L + 7);
                    if (L > 2 && dm && m_dm->LocateFromClockRow(y, c0, e, L, u)) return 7;
                    if (aztec && L <= 41 && m_aztec->LocateFromRingRun(y, c0, e7, ring, first, u, extra, L)) return 6;
                    if (L > 1 && maxi && m_maxi->LocateFromRingRun(y, c0, e7, ring, first, u, extra, L)) return 8;
                    if (L > 0) {
                        const bool twoWidths = !stacked && HasWideRuns(extra, M5);
                        // A long, even track is not offered as 1D. Only a short one, one with a
                        // mean deviation above 1 pixel, or one with two widths is, and the runs
                        // seen so far must again add up to 10..310.
                        if (oned && (L < 8 || d > 1.0f || twoWidths) && L + sinceCheck >= 10 &&
                            L + sinceCheck <= 310) {
                            DirectScanRowHit hit;
                            hit.runWidths = ring;
                            hit.patternWidth = S8 - w[6] - w[7];
                            hit.firstRun = static_cast<uint8_t>(first);
                            hit.startX = c0;
                            hit.row = y;
                            hit.firstRunColour = 255;
                            hit.needsRatioCheck = 0;
                            if (hit.patternWidth > 0 &&
                                m_oned->LocateFromHit(y, c0, c0 + hit.patternWidth - 1, hit) != kNothing)
                                return 0;
                        }
                        // The whole track has been examined, so the scan continues behind it
                        // instead of testing each of its windows again.
                        skipStretch = true;
                        stretchEnd = e;
                    }
                }
            }
        }

        if (skipStretch) {
            // CountClockRuns reads up to the row's end, not x1, so this may already lie past the
            // segment. Otherwise the ring is refilled from the next dark pixel and the 1D count
            // starts over.
            x = stretchEnd + 1;
            while (x <= x1 && row[x] != 0) ++x;
            if (x > x1) return kNothing;
            c0 = x;
            darkWindow = true;
            sinceCheck = 0;
            if (!fill()) return kNothing;
            continue;
        }

        // Advance by one run.
        const int w0 = ring[first];
        const int next = readRun();
        // Windows that reach the end hold a cut or empty run, so the tests that need complete runs
        // are off from here.
        if (ended) aztec = dm = pdf417 = postal = false;
        if (empties > 3) return kNothing;
        ring[first] = next;
        first = (first + 1) & 7;
        // Keeps c0 on the first pixel of the run that is now the oldest, whose colour is the
        // opposite one.
        c0 += w0;
        darkWindow = !darkWindow;
        (void)S8;
    }
}

// Takes a code returned by ScanRow. An unknown code, kNothing included, or a locator that was not
// created gives an empty reference.
VLRef<QTX_CodeArea> QTX_BarcodeZoneDirectScanLocator::GetCodeArea(int code) const {
    switch (code) {
        case 0: return m_oned ? m_oned->m_currentArea : VLRef<QTX_CodeArea>();
        case 1: return m_qr ? m_qr->m_currentArea : VLRef<QTX_CodeArea>();
        case kPdf417Start:
        case kPdf417Stop:
        case kPdf417StartReversed:
        case kPdf417StopReversed: return m_pdf417 ? m_pdf417->m_currentArea : VLRef<QTX_CodeArea>();
        case 6: return m_aztec ? m_aztec->m_currentArea : VLRef<QTX_CodeArea>();
        case 7: return m_dm ? m_dm->m_currentArea : VLRef<QTX_CodeArea>();
        case 8: return m_maxi ? m_maxi->m_currentArea : VLRef<QTX_CodeArea>();
        case 9: return m_postal ? m_postal->m_currentArea : VLRef<QTX_CodeArea>();
        default: return VLRef<QTX_CodeArea>();
    }
}

void QTX_BarcodeZoneDirectScanLocator::ClearResults() {
    if (m_oned) m_oned->ClearAreas();
    if (m_qr) {
        m_qr->ClearAreas();
        // The QR locator also keeps excluded sides, which have to go together with its areas.
        m_qr->ClearExcludedSides();
    }
    if (m_pdf417) m_pdf417->ClearAreas();
    if (m_dm) m_dm->ClearAreas();
    if (m_aztec) m_aztec->ClearAreas();
    if (m_maxi) m_maxi->ClearAreas();
    if (m_postal) m_postal->ClearAreas();
}

void CreateDirectScanLocator(ModuleObjectRef* out, QtxImgROI* region, CImageParameters* params) {
    if (!out) return;
    *out = ModuleObjectRef(new QTX_BarcodeZoneDirectScanLocator(region, params));
}

void SetDirectScanOutput(ModuleObjectRef locator, RectangleList* out) {
    QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator);
    // Has no effect when QR was not requested, as there is no locator to hold the list.
    if (a && a->m_qr) a->m_qr->m_excludedRects = out;
}

void* GetDirectScanCandidates(ModuleObjectRef locator) {
    QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator);
    // The zone list belongs to the 1D locator but is offered only when PDF417 was requested as
    // well. The pointer leads into the locator and is valid only while that lives.
    if (!a || !a->m_oned || !a->m_pdf417Requested) return nullptr;
    return &a->m_oned->m_zoneRects;
}

void ClearDirectScanResults(ModuleObjectRef locator) {
    if (QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator)) a->ClearResults();
}

int ScanRowDirectly(ModuleObjectRef locator, int row, int firstColumn, int lastColumn, bool verticalPass) {
    QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator);
    // A reference to another module type reads as a row without a hit.
    return a ? a->ScanRow(row, firstColumn, lastColumn, verticalPass) : kNothing;
}

VLRef<QTX_CodeArea> GetDirectScanCodeArea(ModuleObjectRef locator, int index) {
    QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator);
    return a ? a->GetCodeArea(index) : VLRef<QTX_CodeArea>();
}

void* GetDirectScanState(ModuleObjectRef locator) {
    QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator);
    // Points at a member of the 1D locator, so it must not be freed or kept beyond the locator's
    // life; null without a 1D locator.
    return a && a->m_oned ? &a->m_oned->m_scanRuns : nullptr;
}

unsigned char* GetDirectScanEdgeFlags(ModuleObjectRef locator) {
    QTX_BarcodeZoneDirectScanLocator* a = AsAggregator(locator);
    // Null unless the locator for code 7 was created.
    return a && a->m_dm ? a->m_dm->m_edgeSides : nullptr;
}

}  // namespace qtx
}  // namespace velorin
