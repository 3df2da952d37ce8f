/*
 * Estimates the usual character size in an image from the bounding boxes of its contour blocks,
 * and offers the result through a table of functions. DetectText finds touching characters, takes
 * the most frequent width and height, and then readmits blocks that the size limits had sorted
 * out. Along the way it rewrites the type flags in the image's shared contour records, so its
 * steps depend on their order. The loader's wrappers do nothing or return a default until
 * BindBuiltinFunctions has filled the table.
 */
#include "blocks/TextDetection.h"

#include <algorithm>
#include <climits>

#include "imaging/ProfileAnalyzer.h"

namespace velorin {

namespace {

uint32_t& Flags(std::vector<VLContourInfo>& records, int c) { return records[static_cast<size_t>(c)].typeFlags; }

// Guards indices from the block lists before they are used on the records.
bool Listed(const std::vector<VLContourInfo>& records, int c) {
    return c >= 0 && static_cast<size_t>(c) < records.size();
}

// Smoothed histogram maximum: the first bin strictly above every earlier one and above 0;
// `out` keeps its value when all bins are 0. Returns the smoothed count there.
int SmoothedMode(const std::vector<int>& histogram, int halfWidth, int& out) {
    std::vector<int> smoothed(histogram.size());
    MovingWindowSum(histogram.data(), smoothed.data(), static_cast<int>(histogram.size()), halfWidth);
    int best = 0;
    for (size_t b = 0; b < smoothed.size(); ++b) {
        if (smoothed[b] > best) {
            best = smoothed[b];
            out = static_cast<int>(b);
        }
    }
    return best;
}

}  // namespace

VLTextDetection::VLTextDetection(VLContourImg* image) : VLContourTypeClassifierBase(image), m_image(image) {
    Reset();
}

// Returns to the state before detection, with -1 for sizes not measured yet, and lets DetectText
// run again. The flags that DetectText wrote into the contour records stay as they are.
void VLTextDetection::Reset() {
    const size_t blocks = m_image ? m_image->m_blockIndices.size() : 0;
    m_detected = false;
    m_charCandidates.clear();
    m_charCandidates.reserve(blocks);
    m_candidateRects.clear();
    m_candidateRects.reserve(blocks);
    m_charWidth = m_charHeight = -1;
    m_modalSideA = m_modalSideB = -1;
    m_gridRows = m_gridCols = m_gridCellCount = -1;
    m_isNearHorizontal = -1;
    m_textDirection = 0;
    m_textAngle = -1;
    m_charSizeMode = -1;
    m_sideSizeMode = -1;
    m_lineAxis = -1;
    m_strictSpacing = true;
    m_minLineMembers = 7;
    m_minGroupCount = 3;
    m_lineGapFactor = 2.5f;
    m_minSpacingRatio = 0.5f;
    m_maxSpacingRatio = 2.0f;
}

// Sorts a contour once by its proportions: 0 for compact or uneven shapes, 1 when sides 1 and 3
// are the long ones, 2 when sides 0 and 2 are. The value -1 means not judged yet.
void VLTextDetection::JudgeStrokeShape(VLContourInfo& r) {
    if (r.elongationClass != -1) return;
    r.ComputeSideLengths();
    const float* s = r.sideLengths;
    const float pairA = (s[0] + s[2]) / 2, pairB = (s[1] + s[3]) / 2;
    const float l = std::min(pairA, pairB) / std::max(pairA, pairB);
    const float r02 = std::min(s[0], s[2]) / std::max(s[0], s[2]);
    const float r13 = std::min(s[1], s[3]) / std::max(s[1], s[3]);
    r.elongationClass = 0;
    // The equality also catches four sides of length 0: l is then 0 / 0, not a number, and the
    // first comparison is false.
    if (l > 0.4f || pairA == pairB) return;
    if (pairB > pairA) {
        // Long sides must match more closely than short ones, where a pixel weighs more. Sides 4,
        // 20, 6, 18 give r02 = 0.67 and r13 = 0.9, so class 1.
        if (r02 > 0.5f && r13 > 0.8f) {
            r.elongationClass = 1;
            r.typeFlags |= kVerdictTextStroke;
        }
    } else if (r02 > 0.8f && r13 > 0.5f) {
        r.elongationClass = 2;
        r.typeFlags |= kVerdictTextStroke;
    }
}

// Finds the most frequent box width and height, and with windowTest also how well the boxes agree
// on them: 0 for neither, 1 for the width, 2 for the height, 3 for both. The caller's width or
// height stays unchanged when no box fits within bound.
int VLTextDetection::ComputeCharSize(const std::vector<VLContourInfo>& records, const std::vector<int32_t>& contours,
                                     int& width, int& height, int bound, int halfWidth, bool windowTest,
                                     bool keepBoth) const {
    if (bound < 0) bound = 0;
    std::vector<int> widths(static_cast<size_t>(bound) + 1, 0), heights(static_cast<size_t>(bound) + 1, 0);
    for (int32_t c : contours) {
        if (!Listed(records, c)) continue;
        const VLRect& box = records[static_cast<size_t>(c)].boundingRect;
        if (box.width >= 0 && box.height >= 0 && box.width <= bound && box.height <= bound) {
            ++widths[static_cast<size_t>(box.width)];
            ++heights[static_cast<size_t>(box.height)];
        }
    }
    // Keeps the smoothing window from growing wider than a small histogram.
    const int n = std::min(halfWidth, bound / 2);
    SmoothedMode(widths, n, width);
    SmoothedMode(heights, n, height);
    if (!windowTest) return 0;

    // Counts all the contours given, including those too large for the histograms, so oversized
    // boxes lower both shares.
    const double count = static_cast<double>(contours.size());
    auto windowShare = [&](const std::vector<int>& h, int modal) {
        // The window is about 35 percent to either side: a modal size of 20 covers 13 to 27.
        const int lo = static_cast<int>(std::min(0.65 * modal, static_cast<double>(bound)));
        const int hi = static_cast<int>(std::min(1.35 * modal + 0.5, static_cast<double>(bound)));
        double sum = 0;
        for (int b = std::max(0, lo); b <= hi; ++b) sum += h[static_cast<size_t>(b)];
        return count > 0 ? static_cast<float>(sum / count) : 0.0f;
    };
    const float t = windowShare(widths, width), v = windowShare(heights, height);
    const double td = t, vd = v;
    int mode;
    if (td > 0.6 && vd < 0.6) {
        // A clear lead names one dimension; a narrow one counts as both. Shares of 0.8 and 0.5
        // give mode 1, shares of 0.64 and 0.56 give mode 3.
        mode = td - vd > 0.1 ? 1 : 3;
    } else if (td < 0.6 && vd > 0.6) {
        mode = vd - td > 0.1 ? 2 : 3;
    } else {
        mode = (td > 0.6 && vd > 0.6) ? 3 : 0;
        // When both are strong, a lead of more than 0.15 still singles one out unless keepBoth is
        // set: 0.9 against 0.7 gives mode 1.
        if (td > 0.6 && vd > 0.6 && !keepBoth) mode = td - vd > 0.15 ? 1 : (vd - td > 0.15 ? 2 : 3);
    }
    // Two middling shares between 0.5 and 0.6 support each other and count as both.
    if (mode == 0 && t > 0.5f && v > 0.5f) return 3;
    return mode;
}

// Looks for runs of characters that merged into one contour. Such runs share one dimension, the
// line's height or the column's width, and differ in the other. direction becomes 1 for a common
// height, 0 for a common width and -1 for none; ratio is written only once a dimension has been
// found.
void VLTextDetection::FindTouchingCharacters(std::vector<VLContourInfo>& records, int& direction,
                                             double& ratio) const {
    direction = -1;
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    std::vector<VLRect> boxes;
    int maxW = 0, maxH = 0;
    for (int32_t c : blocks) {
        if (!Listed(records, c) || !(Flags(records, c) & (kVerdictOversized | kVerdictTextStroke))) continue;
        const VLRect& b = records[static_cast<size_t>(c)].boundingRect;
        boxes.push_back(b);
        maxW = std::max(maxW, b.width);
        maxH = std::max(maxH, b.height);
    }
    if (boxes.empty()) return;
    std::vector<int> widths(static_cast<size_t>(maxW) + 1, 0), heights(static_cast<size_t>(maxH) + 1, 0);
    for (const VLRect& b : boxes) {
        if (b.width >= 0) ++widths[static_cast<size_t>(b.width)];
        if (b.height >= 0) ++heights[static_cast<size_t>(b.height)];
    }
    int wm = 0, hm = 0;
    const float t = static_cast<float>(SmoothedMode(widths, 2, wm)) / boxes.size();
    const float u = static_cast<float>(SmoothedMode(heights, 2, hm)) / boxes.size();
    const double td = t, ud = u;
    int dominant = 0;  // 1 height, 2 width
    // If both dimensions agree, one must lead by more than a tenth: shares of 0.6 for width and
    // 0.9 for height give the height, while 0.85 and 0.9 leave it undecided.
    if (td > 0.55 && ud > 0.55 && std::min(td, ud) / std::max(td, ud) < 0.9)
        dominant = ud > td ? 1 : (td > ud ? 2 : 0);
    else if ((td > 0.55) != (ud > 0.55))
        dominant = ud > 0.55 ? 1 : 2;
    if (dominant == 0) return;

    const bool heightDominant = dominant == 1;
    const int m = heightDominant ? hm : wm;
    ratio = 0;
    for (int32_t c : blocks) {
        if (!Listed(records, c) || !(Flags(records, c) & (kVerdictOversized | kVerdictUnclaimed))) continue;
        const VLRect& b = records[static_cast<size_t>(c)].boundingRect;
        const int along = heightDominant ? b.width : b.height;
        const int across = heightDominant ? b.height : b.width;
        // With a common height of 20, a box 50 wide and 14 to 26 high counts as a run and adds 50
        // / 40 = 1.25, so longer runs weigh more.
        if (along > 2 * m && static_cast<int>(0.7 * m) <= across && across <= static_cast<int>(1.3 * m)) {
            // An assignment, not an added bit: the block stops being oversized or unclaimed for
            // the steps that follow.
            Flags(records, c) = kVerdictTextStroke;
            ratio += static_cast<double>(along) / (2 * m);
        }
    }
    direction = heightDominant ? 1 : 0;
}

// Readmits blocks marked as tiny that reach half of the measured character size, then measures
// again. mode says which dimension the boxes agree on, and half of the other one sets the limit.
void VLTextDetection::RecoverSmallCharacters(std::vector<VLContourInfo>& records, std::vector<int32_t>& candidates,
                                             int& width, int& height, int& bound, int mode) const {
    int a = mode == 1 ? height : (mode == 2 ? width : std::min(width, height));
    a >>= 1;
    // Needed when half a character falls below the minimum block value: a height of 14 gives 7,
    // less than the default of 9.
    if (a < m_image->m_minBlockArea) {
        for (int32_t c : m_image->m_blockIndices) {
            if (!Listed(records, c) || !(Flags(records, c) & kVerdictTiny)) continue;
            const VLRect& b = records[static_cast<size_t>(c)].boundingRect;
            // When the boxes agree on the height (mode 2), the width is not tested, so narrow
            // characters are readmitted too.
            if (b.height < a || (mode != 2 && b.width < a)) continue;
            candidates.push_back(c);
            Flags(records, c) = kVerdictUnclaimed;
            // The histograms skip boxes larger than bound, so it has to grow with the readmitted
            // ones.
            bound = std::max({bound, b.width, b.height});
        }
    }
    // Zeroed first because the measurement leaves its outputs alone when the histograms are empty.
    // Without the window test it returns 0, so the mode found earlier stays in force.
    width = height = 0;
    ComputeCharSize(records, candidates, width, height, bound, 2, false, false);
}

// The counterpart for blocks marked as oversized: boxes smaller than twice the measured size in
// both directions come back.
void VLTextDetection::RecoverLargeCharacters(std::vector<VLContourInfo>& records, std::vector<int32_t>& candidates,
                                             int& width, int& height, int& bound, int mode) const {
    int a = mode == 1 ? width : (mode == 2 ? height : std::max(width, height));
    a *= 2;
    const int maxChar = m_image->m_maxCharSize;
    // Runs when twice the size passes the character limit but stays below double that limit. With
    // a limit of 30 and a width of 20, a is 40, and boxes below 40 x 40 are readmitted; a width of
    // 35 gives 70 and is left alone.
    if (maxChar < a && a < 2 * maxChar) {
        for (int32_t c : m_image->m_blockIndices) {
            if (!Listed(records, c) || !(Flags(records, c) & kVerdictOversized)) continue;
            const VLRect& b = records[static_cast<size_t>(c)].boundingRect;
            if (b.width >= a || b.height >= a) continue;
            candidates.push_back(c);
            Flags(records, c) = kVerdictUnclaimed;
            bound = std::max({bound, b.width, b.height});
        }
    }
    width = height = 0;
    ComputeCharSize(records, candidates, width, height, bound, 2, false, false);
}

// Runs once until Reset. Touching characters are marked first, because their number decides
// whether merged runs join the candidates; then the size is measured, long strokes are marked, and
// small and large blocks are readmitted.
void VLTextDetection::DetectText() {
    if (m_detected) return;
    // Set before any work, so an image without blocks also counts as done. Its mode is then 0
    // while the sizes stay -1.
    m_detected = true;
    if (!m_image || m_image->m_unclassifiedBlocks.empty()) {
        m_charSizeMode = 0;
        return;
    }
    std::vector<VLContourInfo>& records = m_image->GetContourInfos();
    double ratio = 0;
    int direction = -1;
    FindTouchingCharacters(records, direction, ratio);
    // A copy: the lists in the image are not changed by the candidates added below.
    std::vector<int32_t> candidates = m_image->m_unclassifiedBlocks;
    int bound = m_image->m_maxCharSize;
    const double n = static_cast<double>(m_image->m_unclassifiedBlocks.size());
    // Merged runs are taken in when their summed weight exceeds 15 percent of the unclassified
    // blocks, for instance more than 15 for 100 blocks.
    if (ratio > 0.15 * n && direction >= 0) {
        for (int32_t c : m_image->m_blockIndices) {
            if (!Listed(records, c) || !(Flags(records, c) & kVerdictTextStroke)) continue;
            candidates.push_back(c);
            const VLRect& b = records[static_cast<size_t>(c)].boundingRect;
            bound = std::max({bound, b.width, b.height});
        }
    }
    int w = 0, h = 0;
    const int mode = ComputeCharSize(records, candidates, w, h, bound, 2, true, false);
    if (mode == 1 || mode == 2) {
        // If the dimension without agreement has no peak, the other stands in for it, so the
        // limits derived from it below do not become 0.
        if (mode == 1 && h == 0) h = w;
        if (mode == 2 && w == 0) w = h;
        const int size = mode == 1 ? w : h;
        for (int32_t c : m_image->m_blockIndices) {
            if (!Listed(records, c) || !(Flags(records, c) & (kVerdictUnclaimed | kVerdictOversized))) continue;
            const VLRect& b = records[static_cast<size_t>(c)].boundingRect;
            const int across = mode == 1 ? b.width : b.height;
            const int along = mode == 1 ? b.height : b.width;
            if (size <= 0) continue;
            const float similar =
                static_cast<float>(std::min(across, size)) / static_cast<float>(std::max(across, size));
            // A box of nearly the common size and more than 2.5 times as long is a stroke or a
            // merged column. With a common width of 10, a box of 9 x 30 gives 0.9 and 3 and is
            // marked.
            if (similar > 0.75f && static_cast<float>(along) / size > 2.5f) Flags(records, c) = kVerdictTextStroke;
        }
    }
    // Both calls update the sizes, the candidates and bound in place, so the search for large
    // blocks starts from what the search for small ones measured.
    RecoverSmallCharacters(records, candidates, w, h, bound, mode);
    RecoverLargeCharacters(records, candidates, w, h, bound, mode);
    m_charCandidates = candidates;
    m_charWidth = w;
    m_charHeight = h;
    m_charSizeMode = mode;
}

// The index belongs to the image and is created on first use, so detections of the same image
// share it. Without an image the reference is empty.
VLRef<VLSpatialIndexOfContours> VLTextDetection::GetContourSpatialIndex() {
    if (!m_image) return VLRef<VLSpatialIndexOfContours>();
    if (!m_image->m_contourIndex)
        m_image->m_contourIndex = new VLSpatialIndexOfContours(m_image->m_height, m_image->m_width, 6);
    return m_image->m_contourIndex;
}

// Copies the cell counts of the index's level 0. If the index has no level, the earlier values
// remain.
void VLTextDetection::UpdateGridSize() {
    VLRef<VLSpatialIndexOfContours> index = GetContourSpatialIndex();
    if (!index || index->GetLevelCount() == 0) return;
    m_gridRows = index->GetLevelRows(0);
    m_gridCols = index->GetLevelCols(0);
    m_gridCellCount = m_gridRows * m_gridCols;
}

namespace qtx {

namespace {

// This and the functions after it adapt member calls to the plain signatures of the table. They
// use the detection without a check, since the loader's wrappers reject an empty one first.
void BuiltinCreate(TextDetectionRef* out, VLContourImg* image) {
    if (out) *out = new VLTextDetection(image);
}
void BuiltinDetect(TextDetectionRef d) { d->DetectText(); }
void BuiltinReset(TextDetectionRef d) {
    d->Reset();
    // Marks the image's index as unfilled, so that its old contents do not count for the next
    // detection.
    if (d->m_image) d->m_image->m_contourIndexFilled = false;
}
// Gives -1 before detection, as both sizes are then -1.
int BuiltinMaxCharSize(TextDetectionRef d) { return std::max(d->m_charWidth, d->m_charHeight); }
int BuiltinCharSizeMode(TextDetectionRef d) { return d->m_charSizeMode; }
int BuiltinCharWidth(TextDetectionRef d) { return d->m_charWidth; }
int BuiltinCharHeight(TextDetectionRef d) { return d->m_charHeight; }
// The pointer leads into the detection itself: the caller must keep its own reference while using
// it, and a reset empties the list.
std::vector<int32_t>* BuiltinCandidates(TextDetectionRef d) { return &d->m_charCandidates; }
void BuiltinCandidateRects(TextDetectionRef d, std::vector<VLRect>** out) {
    if (out) *out = &d->m_candidateRects;
}
int BuiltinDirection(TextDetectionRef d) { return d->m_textDirection; }
int BuiltinNearHorizontal(TextDetectionRef d) { return d->m_isNearHorizontal; }
int BuiltinAngle(TextDetectionRef d) { return d->m_textAngle; }
void BuiltinSpatialIndex(TextDetectionRef d, VLRef<VLSpatialIndexOfContours>* out) {
    if (out) *out = d->GetContourSpatialIndex();
}
void BuiltinJudgeStroke(TextDetectionRef, VLContourInfo* record) {
    if (record) VLTextDetection::JudgeStrokeShape(*record);
}
void BuiltinOrientation(TextDetectionRef d, std::vector<VLContourInfo>* records) {
    if (records) d->EstimateTextOrientation(*records);
}
void BuiltinProtectBars(TextDetectionRef d, std::vector<VLContourInfo>* records, std::vector<uint8_t>* marks) {
    if (records && marks) d->ProtectBarSequences(*records, *marks);
}
void BuiltinMarkLines(TextDetectionRef d, std::vector<uint8_t>* marks) {
    if (marks) d->MarkTextLines(*marks);
}
void BuiltinMarkLongStrokes(TextDetectionRef d, std::vector<uint8_t>* marks, uint8_t across) {
    // Turns the byte from the table's signature back into the flag that MarkLongStrokes in the
    // loader packed.
    if (marks) d->MarkLongStrokes(*marks, across != 0);
}

}  // namespace

// The local static is constructed on first use, and the language guarantees that this happens once
// even when threads race for it.
VLTextDetectionModuleLoader& VLTextDetectionModuleLoader::GetInstance() {
    static VLTextDetectionModuleLoader loader;
    return loader;
}

void VLTextDetectionModuleLoader::BindBuiltinFunctions() {
    // A fast exit without the lock. The acquire pairs with the release at the end, so a thread
    // that sees true also sees the filled table.
    if (m_tableBound.load(std::memory_order_acquire)) return;
    SyncLock lock(*this);
    // Checked again under the lock, because another thread may have filled the table while this
    // one waited.
    if (m_tableBound.load(std::memory_order_relaxed)) return;
    m_table.createTextDetection = &BuiltinCreate;
    m_table.detectText = &BuiltinDetect;
    m_table.estimateTextOrientation = &BuiltinOrientation;
    m_table.resetTextDetection = &BuiltinReset;
    m_table.protectBarSequences = &BuiltinProtectBars;
    m_table.markTextLines = &BuiltinMarkLines;
    m_table.markLongStrokes = &BuiltinMarkLongStrokes;
    m_table.getMaxCharSize = &BuiltinMaxCharSize;
    m_table.getCharSizeMode = &BuiltinCharSizeMode;
    m_table.getCharWidth = &BuiltinCharWidth;
    m_table.getCharHeight = &BuiltinCharHeight;
    m_table.getCharCandidates = &BuiltinCandidates;
    m_table.getCandidateRects = &BuiltinCandidateRects;
    m_table.getTextDirection = &BuiltinDirection;
    m_table.getNearHorizontal = &BuiltinNearHorizontal;
    m_table.getTextAngle = &BuiltinAngle;
    m_table.getContourSpatialIndex = &BuiltinSpatialIndex;
    m_table.judgeStrokeShape = &BuiltinJudgeStroke;
    // Must come last: set earlier, it would let other threads call through entries that are still
    // empty.
    m_tableBound.store(true, std::memory_order_release);
}

// Every wrapper holds its own reference to the detection for the call; an empty position
// (or a missing detection) gives the stated default.
#define KV_TEXT_CALL(slot, fallback, ...)                                 \
    do {                                                                  \
        if (!m_tableBound.load(std::memory_order_acquire) || !m_table.slot || !detection) return fallback; \
        return m_table.slot(__VA_ARGS__);                                 \
    } while (0)

// Checks the table by itself because there is no detection to test yet. If nothing is bound, out
// keeps its value.
void VLTextDetectionModuleLoader::CreateTextDetection(TextDetectionRef* out, VLContourImg* image) {
    if (m_tableBound.load(std::memory_order_acquire) && m_table.createTextDetection)
        m_table.createTextDetection(out, image);
}
// The empty second argument makes the macro's fallback a plain return, as in the other wrappers
// without a result.
void VLTextDetectionModuleLoader::DetectText(TextDetectionRef detection) { KV_TEXT_CALL(detectText, , detection); }
void VLTextDetectionModuleLoader::EstimateTextOrientation(TextDetectionRef detection,
                                                          std::vector<VLContourInfo>* records) {
    KV_TEXT_CALL(estimateTextOrientation, , detection, records);
}
void VLTextDetectionModuleLoader::ResetTextDetection(TextDetectionRef detection) {
    KV_TEXT_CALL(resetTextDetection, , detection);
}
void VLTextDetectionModuleLoader::ProtectBarSequences(TextDetectionRef detection, std::vector<VLContourInfo>* records,
                                                      std::vector<uint8_t>* marks) {
    KV_TEXT_CALL(protectBarSequences, , detection, records, marks);
}
void VLTextDetectionModuleLoader::MarkTextLines(TextDetectionRef detection, std::vector<uint8_t>* marks) {
    KV_TEXT_CALL(markTextLines, , detection, marks);
}
void VLTextDetectionModuleLoader::MarkLongStrokes(TextDetectionRef detection, std::vector<uint8_t>* marks,
                                                  bool flag) {
    // The table passes the flag as a byte, 0 or 1.
    KV_TEXT_CALL(markLongStrokes, , detection, marks, static_cast<uint8_t>(flag));
}
int VLTextDetectionModuleLoader::GetMaxCharSize(TextDetectionRef detection) {
    // The same -1 that a detection gives before it has measured, so callers need one test for both
    // cases.
    KV_TEXT_CALL(getMaxCharSize, -1, detection);
}
int VLTextDetectionModuleLoader::GetCharSizeMode(TextDetectionRef detection) {
    KV_TEXT_CALL(getCharSizeMode, -1, detection);
}
int VLTextDetectionModuleLoader::GetCharWidth(TextDetectionRef detection) { KV_TEXT_CALL(getCharWidth, -1, detection); }
int VLTextDetectionModuleLoader::GetCharHeight(TextDetectionRef detection) {
    KV_TEXT_CALL(getCharHeight, -1, detection);
}
std::vector<int32_t>* VLTextDetectionModuleLoader::GetCharCandidates(TextDetectionRef detection) {
    // A null pointer means that there is no table or no detection; an empty list means that no
    // candidates are held.
    KV_TEXT_CALL(getCharCandidates, nullptr, detection);
}
void VLTextDetectionModuleLoader::GetCandidateRects(TextDetectionRef detection, std::vector<VLRect>** out) {
    KV_TEXT_CALL(getCandidateRects, , detection, out);
}
int VLTextDetectionModuleLoader::GetTextDirection(TextDetectionRef detection) {
    KV_TEXT_CALL(getTextDirection, 0, detection);
}
int VLTextDetectionModuleLoader::GetNearHorizontal(TextDetectionRef detection) {
    // 0 stands for a missing table or detection, whereas a detection fresh from Reset reports -1.
    // The text angle behaves the same way.
    KV_TEXT_CALL(getNearHorizontal, 0, detection);
}
int VLTextDetectionModuleLoader::GetTextAngle(TextDetectionRef detection) { KV_TEXT_CALL(getTextAngle, 0, detection); }
void VLTextDetectionModuleLoader::GetContourSpatialIndex(TextDetectionRef detection,
                                                         VLRef<VLSpatialIndexOfContours>* out) {
    KV_TEXT_CALL(getContourSpatialIndex, , detection, out);
}
void VLTextDetectionModuleLoader::JudgeStrokeShape(TextDetectionRef detection, VLContourInfo* record) {
    KV_TEXT_CALL(judgeStrokeShape, , detection, record);
}

#undef KV_TEXT_CALL

}  // namespace qtx
}  // namespace velorin
