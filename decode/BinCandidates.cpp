/*
 * Turns a source image of a decode unit into the black-and-white images its tasks are decoded
 * from. A listing method first stores candidate values in the unit, either grey thresholds taken
 * from histogram peaks or block-size exponents derived from image and module size, and empties the
 * image cache. MakeBinCandidateImage then binarises for one value, refines the result and caches
 * it. The cache key is the value alone, so a listing call has to come between two deblur modes;
 * otherwise an image of the earlier mode would be returned.
 */
#include "decode/BinCandidates.h"
#include "decode/OnedBarRestoration.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"
#include "imaging/Binarization.h"
#include "imaging/PixelFilters.h"
#include "imaging/ProfileAnalyzer.h"
#include "matrix/Binarizer.h"

namespace velorin {
namespace qtx {

namespace {

int BitLength(long v) {
    int n = 0;
    for (unsigned long u = static_cast<unsigned long>(std::max(0L, v)); u; u >>= 1) ++n;
    return n;
}

bool Contains(const std::vector<int32_t>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

// Modes 1 and 2 share the standard image. Mode 32 and unknown modes give a null reference, which
// the functions below treat as having no image.
VLRef<VLMatrix> CodeAreaDecodeUnit::SourceImageOfMode(int deblurMode) const {
    switch (deblurMode) {
        case 1:
        case 2: return stdWork.pImg;
        case 4: return pEqualizedImg;
        case 8: return pSmoothedImg;
        case 16: return pMorphedImg;
        case 64: return pSharpenedImg;
        case 256: return pSharpenSmoothImg;
        case 128: return pLocBinImg;
        default: return VLRef<VLMatrix>();
    }
}

int CodeAreaDecodeUnit::ListThresholdCandidates() {
    thresholds.clear();
    // Runs parallel to thresholds; the first entry, 0, belongs to the threshold the others are
    // compared with.
    thresholdPolarity.assign(1, 0);
    binImgCache.clear();
    scanSummaries.clear();
    const VLRef<VLMatrix>& img = stdWork.pImg;
    if (!img || img->IsEmpty() || img->Type() != CV_8UC1) return 0;
    const int rows = img->Rows(), cols = img->Cols();
    const VLPoint_<int>* c = codeArea.corners;
    VLPoint_<int> top[2], bottom[2], left[2], right[2];
    // When corner 0 lies above corner 2, corners 0 and 1 form the top edge; otherwise the area is
    // taken as turned by half and corners 2 and 3 do.
    if (c[0].y < c[2].y) {
        top[0] = c[0]; top[1] = c[1]; bottom[0] = c[2]; bottom[1] = c[3];
        left[0] = c[0]; left[1] = c[3]; right[0] = c[1]; right[1] = c[2];
    } else {
        top[0] = c[2]; top[1] = c[3]; bottom[0] = c[0]; bottom[1] = c[1];
        left[0] = c[1]; left[1] = c[2]; right[0] = c[3]; right[1] = c[0];
    }
    // A coordinate off either end falls back to the full extent: with n = 100, 120 becomes 0 as a
    // low bound and 99 as a high one.
    auto clampLow = [](int v, int n) { return v < 0 || v >= n ? 0 : v; };
    auto clampHigh = [](int v, int n) { return v < 0 || v >= n ? n - 1 : v; };
    iScanTop = clampLow(std::max(top[0].y, top[1].y), rows);
    iScanBottom = clampHigh(std::min(bottom[0].y, bottom[1].y), rows);
    iOuterTop = clampLow(std::min(top[0].y, top[1].y), rows);
    iOuterBottom = clampHigh(std::max(bottom[0].y, bottom[1].y), rows);
    iScanLeft = clampLow(std::min(left[0].x, left[1].x), cols);
    iScanRight = clampHigh(std::max(right[0].x, right[1].x), cols);
    // A sixteenth of the height, with both ends skipped: rows 10 to 170 give step 10 and samples
    // at 20 to 150. The minimum of 1 keeps the loop advancing.
    iScanStep = std::max(1, (iScanBottom - iScanTop) >> 4);

    int histogram[256] = {0};
    for (int y = iScanTop + iScanStep; y < iScanBottom - iScanStep; y += iScanStep) {
        const uint8_t* row = img->Ptr<uint8_t>(y);
        for (int x = iScanLeft; x <= iScanRight; ++x) ++histogram[row[x]];
    }
    VLProfileAnalyzer analyzer(histogram, 256, 5, false);
    int dark = 0, light = 255, lightLevel = 0, darkLevel = 255;
    analyzer.FindTwoMainPeaks(&dark, &light, true, true, &lightLevel, &darkLevel, &peakClass, &thresholds);
    iDarkThreshold = dark;
    iLightThreshold = light;
    iLightLevel = lightLevel;
    iDarkLevel = darkLevel;
    // Guarantees one threshold, the midpoint of the two levels: 40 and 200 give 120.
    if (thresholds.empty()) thresholds.push_back((iDarkThreshold + iLightThreshold) >> 1);
    for (size_t i = 1; i < thresholds.size(); ++i)
        thresholdPolarity.push_back(thresholds[i] > thresholds[0] ? 1 : 2);
    return static_cast<int>(thresholds.size());
}

// K becomes the smallest value with 5 * 2^K above the shorter side. For a side of 480, K is 7 and
// the list is 3 (K / 2), then 2 and 4 as small sizes other than 3, then 8 (K + 1). Sides of 3 to
// 19 give one exponent, shorter ones none.
std::vector<int32_t> BlockSizeExponentsOfSize(int rows, int cols) {
    std::vector<int32_t> list;
    if (rows < 3 || cols < 3) return list;
    const long m = std::min(rows, cols);
    int K = 0;
    while ((5L << K) <= m) ++K;
    if (K <= 2) {
        list.push_back(K + 1);
        return list;
    }
    const int half = K / 2;
    list.push_back(half);
    const int extra = K < 5 ? K - 3 : 2;
    for (int v = 2, added = 0; added < extra; ++v) {
        if (v == half) continue;
        list.push_back(v);
        ++added;
    }
    list.push_back(K + 1);
    return list;
}

int CodeAreaDecodeUnit::ListBlockSizeCandidates(int deblurMode) {
    blockSizeExps.clear();
    binImgCache.clear();
    scanSummaries.clear();
    if (deblurMode == 32) return 1;
    const VLRef<VLMatrix> source = SourceImageOfMode(deblurMode);
    if (!source) return 1;
    blockSizeExps = BlockSizeExponentsOfSize(source->Rows(), source->Cols());
    const int f = RoundHalfAway(codeArea.moduleSize * fScaleUpFactor);
    if (f <= 0) return std::max<int>(1, static_cast<int>(blockSizeExps.size()));

    if (codeArea.formatContainer.locatedFormatGroup & LFG_ONED) {
        if (!blockSizeExps.empty() && blockSizeExps.size() <= 3) {
            for (long h = 4; blockSizeExps.size() < 4; h += 2) {
                // Pads the list to four, stepping past exponents already present: with f = 3 and
                // the list 2, 3, 5, the value 12 has bit length 4, which is appended.
                int j = BitLength(h * f);
                while (Contains(blockSizeExps, j)) ++j;
                blockSizeExps.push_back(j);
            }
        }
        return std::max<int>(1, static_cast<int>(blockSizeExps.size()));
    }

    const bool qr = codeArea.formatContainer.locatedFormatGroup == LFG_QR;
    const VLPoint_<int>* c = codeArea.corners;
    const double n = std::min(std::abs(c[0].x - c[2].x), std::abs(c[0].y - c[2].y)) / static_cast<double>(f);
    const double s = (n - (qr ? 12.0 : 8.0)) * std::max(0.25 * n, 14.0) / (qr ? 165.0 : 136.0);
    if (s <= 99999.0 && !blockSizeExps.empty()) {
        const double w = std::floor(f * s + (f * s > 0 ? 0.5 : -0.5));
        int j = 2;
        while (std::ldexp(1.0, j) <= w) ++j;
        // Takes the power of two nearest to w, a tie going up. For a QR area 116 pixels across and
        // f = 4, n is 29, s about 1.44 and w 6, so j stays 3.
        if (std::ldexp(1.0, j) - w > w - std::ldexp(1.0, j - 1)) --j;
        const int j0 = std::max(j, 2);
        const size_t count = blockSizeExps.size();
        std::vector<int32_t> list;
        // Walks down until a block is no larger than a module, then fills up from above to the old
        // list length: j0 = 3, f = 4 and four entries give 3, 2, 4, 5.
        for (int e = j0; e > 0 && list.size() < count; --e) {
            list.push_back(e);
            if (std::ldexp(1.0, e) <= f) break;
        }
        for (int e = j0 + 1; list.size() < count; ++e) list.push_back(e);
        blockSizeExps = list;
    }
    return std::max<int>(1, static_cast<int>(blockSizeExps.size()));
}

// source and out must be different references, since out is reset before source is read.
void BinarizeByBlockSize(const VLRef<VLMatrix>& source, VLRef<VLMatrix>& out, int e) {
    out.Reset();
    if (!source || source->IsEmpty()) return;
    if (source->IsBinary()) {
        zxing::BinarizerToNothing binarizer(source, true);
        out = binarizer.GetBinaryImage();
    } else {
        zxing::HybridBinarizer binarizer(source, e, 0, true);
        out = binarizer.GetBinaryImage();
    }
    if (out) out->SetBinary(true);
}

// Null results are cached as well, so a dropped candidate is neither binarised nor summarised
// again.
VLRef<VLMatrix> MakeBinCandidateImage(CodeAreaDecodeUnit& unit, int v, int d, const FormatMaskRecord& masks, int morph,
                                      ScanLineSummaryFn summary) {
    if (d == 32) return VLRef<VLMatrix>();
    const auto cached = unit.binImgCache.find(v);
    if (cached != unit.binImgCache.end()) return cached->second;

    VLRef<VLMatrix> result;
    const VLRef<VLMatrix> S = unit.SourceImageOfMode(d);
    if (S && !S->IsEmpty()) {
        if (d != 2) {
            BinarizeByBlockSize(S, result, v);
        } else if (unit.bFirstThresholdPass) {
            result = ThresholdImage(*S, static_cast<uint8_t>(std::min(std::max(v, 0), 255)), -1);
            // The kernel is half a module, rounded: a module of 5 pixels gives 3.
            const int k = std::max(1, static_cast<int>(unit.codeArea.moduleSize * 0.5f + 0.5f));
            if (result && (morph == 1 || morph == 2)) {
                VLRef<VLMatrix> shaped;
                ApplyMorphology(&shaped, result.Get(), morph == 2 ? MORPH_INDEX_ERODE : MORPH_INDEX_DILATE, 0, k, k);
                if (shaped && !shaped->IsEmpty()) result = shaped;
            }
        } else {
            auto level = [](int t) { return static_cast<uint8_t>(std::min(std::max(t, 0), 255)); };
            // In this pass v is an exponent, and the two grey levels are those
            // ListThresholdCandidates stored in the unit.
            const VLRef<VLMatrix> T1 = ThresholdImage(*S, level(unit.iDarkThreshold), -1);
            const VLRef<VLMatrix> T2 = ThresholdImage(*S, level(unit.iLightThreshold), -1);
            BinarizeByBlockSize(S, result, v);
            if (result) RestoreOnedBars(unit, S, result, T1, T2);
        }
        if (result) result->SetBinary(true);
        const VLRef<VLMatrix>& mask = unit.stdWork.pFillMask;
        if (result && (d == 1 || d == 2) && mask && mask->Rows() == result->Rows() &&
            mask->Cols() == result->Cols() && mask->Type() == CV_8UC1 && result->Type() == CV_8UC1)
            result->Mat().setTo(255, mask->Mat() == 255);
        const int32_t g = unit.codeArea.formatContainer.locatedFormatGroup;
        // Runs after masking, so the summary compares the finished image.
        if (result && summary && (g & (LFG_ONED | LFG_POSTAL)) && !summary(unit, result, v, masks, !(g & LFG_ONED)))
            result.Reset();
    }
    unit.binImgCache[v] = result;
    return result;
}

}  // namespace qtx
}  // namespace velorin
