/*
 * Shared groundwork of the bar-height decoders: it condenses the scores into one confidence,
 * derives the angle and corners of the symbol and builds the result object. A decoder is
 * constructed with borrowed pointers and gets its image afterwards; until then the image size
 * reads as 0. Result assembly takes its format from formatWord and its confidence from the
 * confidences list, so a decoder must settle both before it calls AssembleResult. The free
 * functions at the end turn bar lists and measure bar widths.
 */
#include "postal/PostalDecoderBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "geometry/Quad.h"
#include "matrix/DecoderResult.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

// Without an area the orientation reads 0 and the module size -1, and ComputeResultCorners leaves
// its array as it was.
QTXMultiStateBarcodeDecoderBase::QTXMultiStateBarcodeDecoderBase(QtxImgROI* region_, CImageParameters* params,
                                                                 const int* override_)
    : QTXMultiStateBarcodeDecoderBase(region_, nullptr, params, override_) {}

QTXMultiStateBarcodeDecoderBase::QTXMultiStateBarcodeDecoderBase(QtxImgROI* region_, const QTX_CodeArea* area,
                                                                 CImageParameters* params, const int* override_)
    : region(region_),
      formatWord(0),
      imageParams(params),
      codeArea(area),
      formatOverride(override_),
      probeLines(nullptr),
      medianBarWidth(-1),
      forceTwoTrack(false) {
    // The override counts only together with parameters; without them formatWord stays 0.
    if (params) formatWord = override_ ? *override_ : static_cast<int32_t>(params->GetBarcodeFormatIds());
}

QTXMultiStateBarcodeDecoderBase::~QTXMultiStateBarcodeDecoderBase() {}

VLRef<zxing::Result> QTXMultiStateBarcodeDecoderBase::Decode() { return VLRef<zxing::Result>(); }

VLRef<zxing::Result> QTXMultiStateBarcodeDecoderBase::DecodeBarStates(BarStateList&, bool, bool, PostalProbeLines*) {
    return VLRef<zxing::Result>();
}

// Blends the lowest value with the truncated mean. For 90, 83 and 40 the mean is 71 and the lowest
// 40, so with weight 0.6 the result is 24 + 28.4, cut to 52. An empty list counts as full
// confidence.
int QTXMultiStateBarcodeDecoderBase::ComputeResultConfidence(const std::vector<int32_t>& values) {
    if (values.empty()) return 100;
    int64_t sum = 0;
    int m = 100;
    for (int32_t v : values) {
        sum += v;
        m = std::min(m, static_cast<int>(v));
    }
    const int count = static_cast<int>(values.size());
    const int a = static_cast<int>(sum / count);
    // A few values: the weakest one weighs more.
    const float w = count < 11 ? 0.6f : (count <= 20 ? 0.4f : 0.2f);
    const float r = static_cast<float>(m) * w + (1.0f - w) * static_cast<float>(a);
    // A bar far wider than the median scores below zero; a result confidence stays a percentage.
    return std::clamp(static_cast<int>(r), 0, 100);
}

// INT_MIN marks an unset angle. The second modulo is needed because % keeps the sign of a negative
// angle: -90 stays -90, plus 360 gives 270.
int QTXMultiStateBarcodeDecoderBase::AreaOrientation() const {
    if (!codeArea || codeArea->angle == INT_MIN) return 0;
    return ((codeArea->angle % 360) + 360) % 360;
}

float QTXMultiStateBarcodeDecoderBase::AreaModuleSize() const { return codeArea ? codeArea->moduleSize : -1.0f; }

int QTXMultiStateBarcodeDecoderBase::ImageRows() const { return image ? image->Rows() : 0; }
int QTXMultiStateBarcodeDecoderBase::ImageCols() const { return image ? image->Cols() : 0; }

// The flags are indexed by fixed positions that don't follow from the bit's value, so a new format
// needs its own case here; other bits count as not requested.
bool QTXMultiStateBarcodeDecoderBase::IsFormatRequested(int32_t bit2) const {
    if (!imageParams) return false;
    const bool* flags = imageParams->ExpandBarcodeFormatFlags();
    switch (bit2) {
        case kPostalUspsIntelligentMail: return flags[24];
        case kPostalPostnet: return flags[25];
        case kPostalPlanet: return flags[26];
        case kPostalAustraliaPost: return flags[27];
        case kPostalRoyalMail: return flags[28];
        case kPostalPharmaTwoTrack: return flags[46];
        default: return false;
    }
}

// The default and a specified mode 1 return the same value; hasSpecification lets a caller tell
// them apart.
int QTXMultiStateBarcodeDecoderBase::FormatMirrorMode(int32_t bit2, bool* hasSpecification) const {
    const CFormatParameters* spec = imageParams ? imageParams->FindFormatParameters_2(bit2) : nullptr;
    if (hasSpecification) *hasSpecification = spec != nullptr;
    return spec ? spec->GetMirrorMode() : 1;
}

int QTXMultiStateBarcodeDecoderBase::ComputeResultAngle(bool upsideDown) const {
    int a = AreaOrientation();
    // Line angles replace the area's angle with exactly 0 or 180. For 180 the next test returns it
    // unchanged, so the turn is not applied twice.
    if (imageParams && imageParams->GetUseLineAngles()) a = upsideDown ? 180 : 0;
    // An area located near 180 degrees already reads its bars turned round.
    if (std::abs(std::abs(a) - 180) <= 3) return upsideDown ? a : (a + 180) % 360;
    return upsideDown ? (a + 180) % 360 : a;
}

// With fromLines false, c is output only and is filled from the area's corners. With fromLines
// true, c must already hold the corners taken from the probe lines, and countA and countB the run
// counts at edges 0 and 2.
void QTXMultiStateBarcodeDecoderBase::ComputeResultCorners(int c[8], int countA, int countB, bool fromLines,
                                                           bool upsideDown) const {
    if (!codeArea) return;
    if (!fromLines) {
        const int d = codeArea->edges[0].GetDirectionAngle();
        const bool nearZero = d < 4 || d > 356;
        // Starting at corner 2 gives the order 2, 3, 0, 1, which is the area turned by 180. An
        // upright symbol keeps the order 0 to 3 only if edge 0 points within 3 degrees of
        // direction 0.
        const int first = (nearZero == upsideDown) ? 2 : 0;
        for (int i = 0; i < 4; ++i) {
            const VLPoint_<int>& p = codeArea->corners[(first + i) % 4];
            c[2 * i] = p.x;
            c[2 * i + 1] = p.y;
        }
        return;
    }
    // Push the edges along the outer bars outward while the bar count there stays that of the
    // probe line, so the corners take in the bars' full height.
    const int t = RoundHalfAway(0.1f * static_cast<float>(countA));
    const int cols = ImageCols(), rows = ImageRows();
    VLPoint_<int> pts[4];
    for (int i = 0; i < 4; ++i) pts[i] = VLPoint_<int>(c[2 * i], c[2 * i + 1]);
    VL_Quad quad(pts);
    PostalRunList runs;
    // Bounds the pushing if neither the border nor a changed count ends it.
    const int maxRounds = std::max(rows, cols) + 1;
    for (int edge = 0; edge <= 2; edge += 2) {
        const int target = edge == 0 ? countA : countB;
        for (int round = 0; round < maxRounds; ++round) {
            int d;
            if (edge == 0) {
                const VLPoint_<int>& p0 = quad.corners[0];
                const VLPoint_<int>& p1 = quad.corners[1];
                // d is the free distance to the image border on the two sides the edge moves
                // towards; the edge's slope decides which corner meets which border first.
                d = p0.y < p1.y ? std::min(p0.y, cols - p1.x - 1) : std::min(p0.x, p1.y);
            } else {
                const VLPoint_<int>& p2 = quad.corners[2];
                const VLPoint_<int>& p3 = quad.corners[3];
                d = p2.y < p3.y ? std::min(cols - p2.x - 1, rows - p3.y - 1) : std::min(p3.x, rows - p2.y - 1);
            }
            // An edge moves at most 2 pixels a round and never further than the free distance; a
            // negative distance becomes 0.
            quad.ShiftEdge(edge, true, std::max(0, std::min(d, 2)));
            quad.Refresh();
            // The corners are stored before the probe is judged, so c includes the push that ends
            // the loop.
            for (int k = edge; k <= edge + 1; ++k) {
                c[2 * k] = quad.corners[k].x;
                c[2 * k + 1] = quad.corners[k].y;
            }
            ProbeSegment(quad.corners[edge], quad.corners[edge + 1], runs, false);
            const int count = static_cast<int>(runs.size());
            if (d <= 1) break;
            if (std::abs(count - target) >= t) break;
        }
    }
}

// Reads formatWord, confidences and the area's size. Without an area, module size, width and
// height stay 0. The corners must be in final order, as they become the result points unchanged.
VLRef<zxing::Result> QTXMultiStateBarcodeDecoderBase::AssembleResult(const std::string& text,
                                                                     const std::string& rawBytes,
                                                                     const int corners[8], int angle,
                                                                     const BarStateList& bars) const {
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i)
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(corners[2 * i], corners[2 * i + 1])));
    int moduleSize = 0, width = 0, height = 0;
    if (codeArea) {
        moduleSize = RoundHalfAway(codeArea->moduleSize);
        // Width and height are means of opposite edges. The sum is rounded first and then halved
        // as an integer, so 101 + 102 gives 101.
        width = RoundHalfAway(codeArea->edges[0].GetLength() + codeArea->edges[2].GetLength()) / 2;
        height = RoundHalfAway(codeArea->edges[1].GetLength() + codeArea->edges[3].GetLength()) / 2;
    }
    VLRef<zxing::Result> result(new zxing::Result(
        zxing::Result::SecondGroup(), text, zxing::NewByteArrayOf(rawBytes.size(), rawBytes.data()),
        zxing::NewByteArrayOf(0), points, static_cast<int32_t>(formatWord), moduleSize, width, height, angle));
    result->SetConfidence(ComputeResultConfidence(confidences));
    // One 32-bit word per bar holding its state.
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(32 * bars.size(), 1));
    for (size_t i = 0; i < bars.size(); ++i) {
        const uint32_t s = static_cast<uint32_t>(bars[i].state);
        for (int bit = 0; bit < 32; ++bit)
            if ((s >> bit) & 1u) matrix->Set(32 * i + static_cast<size_t>(bit), 0);
    }
    result->SetSamplingMatrix(matrix);
    return result;
}

bool QTXMultiFourStateBarcodeDecoder::DecodeStates(std::string&, BarStateList&, const std::string&, bool&) {
    return false;
}

// Leaves the confidence alone. A state outside 0 to 3 is stored, but the two flags keep their
// earlier values.
void SetBarState(BarStateRecord& bar, int state) {
    bar.state = state;
    switch (state) {
        case 0: bar.hasAscender = 1, bar.hasDescender = 1; break;
        case 1: bar.hasAscender = 1, bar.hasDescender = 0; break;
        case 2: bar.hasAscender = 0, bar.hasDescender = 1; break;
        case 3: bar.hasAscender = 0, bar.hasDescender = 0; break;
        default: break;
    }
}

// Full bars and trackers look the same when turned, so only states 1 and 2 swap. The list 1, 3, 0
// becomes 0, 3, 2, and a second call restores it.
void TurnBarList(BarStateList& bars) {
    for (BarStateRecord& b : bars) {
        if (b.state == 1)
            b.state = 2;
        else if (b.state == 2)
            b.state = 1;
    }
    std::reverse(bars.begin(), bars.end());
}

int MeanBarRunWidth(const PostalRunList& runs, size_t from, size_t to) {
    int64_t sum = 0;
    int count = 0;
    // The upper bound is clamped to the list, which lets the default SIZE_MAX mean "to the end".
    for (size_t i = from; i < std::min(to, runs.size()); ++i)
        if (runs[i].colour == 0) sum += runs[i].width, ++count;
    return count ? static_cast<int>(sum / count) : 0;
}

int MiddleBarRunWidth(const PostalRunList& runs) {
    // A signed count keeps n - 2 from wrapping on short lists; with fewer than three runs the loop
    // never starts and 0 is returned.
    const int n = static_cast<int>(runs.size());
    for (int i = n / 2; i <= n - 2; ++i)
        if (runs[static_cast<size_t>(i)].colour == 0) return runs[static_cast<size_t>(i)].width;
    return 0;
}

// For m = 30, w = 36 and offset 1 the deviation is 7, and 23 / 30 gives 76. With offset 1 the best
// score falls at w = m - 1. Widths beyond about twice m score below zero, which
// ComputeResultConfidence clamps at the end.
int WidthScore(int m, int w, int offset) {
    if (m <= 0) return 0;
    const float fm = static_cast<float>(m);
    return static_cast<int>((fm - std::fabs(static_cast<float>(w - m + offset))) / fm * 100.0f);
}

}  // namespace qtx
}  // namespace velorin
