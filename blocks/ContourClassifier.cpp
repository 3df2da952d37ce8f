/*
 * Runs the family tests over the contours of a binarized region and sorts the accepted ones into
 * per-format block lists. The constructor sets the size limits on the region; ClassifyContours
 * then walks the contours once, going from table and bar tests to the 2D tests, with the requested
 * format bits deciding which of these run. The tests communicate through typeFlags and
 * elongationClass on the shared contour records, so their order matters: an early verdict can end
 * or narrow the later tests. Results are gathered locally and added to the region after the loop,
 * where a crowd of unclassified contours also triggers new DataMatrix size limits.
 */
#include "blocks/ContourClassifier.h"

#include <algorithm>

#include "core/VLLogger.h"

namespace velorin {
namespace qtx {

QTXContourClassifier::QTXContourClassifier(VLContourImg* image)
    : m_contourImg(image),
      m_tableClassifier(image),
      m_oneDClassifier(image),
      m_pdf417Classifier(image),
      m_aztecClassifier(image),
      m_qrClassifier(image),
      m_dmClassifier(image),
      m_maxiCodeClassifier(image),
      m_dataBarClassifier(image) {
    // A missing region or binary image counts as 0 by 0, which leads to the smallest limits below.
    const VLMatrix* binary = image && image->m_binaryImage ? image->m_binaryImage.Get() : nullptr;
    const int rows = binary ? binary->Rows() : 0, cols = binary ? binary->Cols() : 0;
    if (image) {
        const int m = std::min(rows, cols);
        image->m_minDMBlockSide = 0;
        // The two formulas meet at 900, where 900 / 30 is also 30; a shorter side of 1500 gives
        // 50.
        image->m_minDMContourLength = m < 900 ? 30 : m / 30;
        image->m_minContourPoints = 16;
        // The same kind of floor: up to 175 rows give 10, and 800 rows give 50.
        image->m_maxCharSize = rows < 160 ? 10 : rows / 16;
        image->m_minBlockArea = 9;
    }
    VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
    // The built-in functions are bound before the loader is asked to create the text detection.
    loader.BindBuiltinFunctions();
    loader.CreateTextDetection(&m_textDetection, image);
}

QTXContourClassifier::~QTXContourClassifier() { m_textDetection.Reset(); }

void QTXContourClassifier::ClassifyContours() {
    VLContourImg* image = m_contourImg;
    if (!image || image->m_contoursClassified) return;
    // Set before any work, so an empty contour set or a run stopped halfway also counts as done
    // and is not resumed by a later call.
    image->m_contoursClassified = true;
    image->m_oneDBlocksJudged = true;
    const ContourSet& contours = image->GetContourSet(true);
    if (contours.empty()) return;
    ContourInfoList& records = image->GetContourInfos();
    const ContourHierarchy& hierarchy = image->GetHierarchy();
    // The smallest of the three sizes keeps i valid in contours, records and hierarchy alike.
    const int count = static_cast<int>(std::min({contours.size(), records.size(), hierarchy.size()}));

    const uint32_t colourMask = static_cast<uint32_t>(image->m_colourModeMask);
    const uint32_t f1 = static_cast<uint32_t>(image->m_formatIds);
    const uint32_t f2 = static_cast<uint32_t>(image->m_formatIds2);
    const VLMatrix* binary = image->m_binaryImage.Get();
    const int m = binary ? std::min(binary->Rows(), binary->Cols()) : 0;
    const bool postal = (f2 & 0x1F00008u) != 0;
    const uint32_t pdf = f1 & 0x2080000u;
    // The bar test also runs when only postal or PDF417 formats are requested, not just for the 1D
    // bits.
    const bool barLike = ((f1 & 0x8033FFFFu) | (postal ? 1u : 0u) | (f2 & 4u) | pdf) != 0;
    // Postal bars may have fewer points than other contours, but the limit never exceeds the
    // general one. With a general minimum of 16, a shorter side of 400 gives 8, 900 gives 13 and
    // 2000 gives 16.
    const int minPostalPoints =
        static_cast<int>(std::min(static_cast<double>(image->m_minContourPoints), std::max(8.0, 0.015 * m)));
    const int minPdfSize = std::max(15, m >> 5);
    const int minMaxiSize = std::max(8, m >> 6);
    // Any colour bit besides 0x20 selects the even depths; otherwise only odd depths are judged.
    const bool evenDepthsOnly = (colourMask & ~0x20u) != 0;

    std::vector<int32_t> blockIndices, unclassified, dmIndices;
    unclassified.reserve(400);
    std::vector<CodeConnBlock> oneD, postalBlocks, qr, aztec, dataBar, maxiCode;
    bool stopped = false;
    int processed = 0, unclassifiedCount = 0, widest = 0;
    const bool traceMaxiCode = IsLogEnabled(6, VLLogger::kModeLogLines);
    VLLogger& logger = VLLogger::GetInstance();

    for (int i = 0; i < count; ++i) {
        const int n = static_cast<int>(contours[static_cast<size_t>(i)].size());
        const int minPts = image->m_minContourPoints;
        // Once stopped, the remaining contours fall through here, and what was found so far is
        // still filed after the loop.
        if (!(n >= minPts || (postal && n >= minPostalPoints)) || stopped) continue;
        // Only contours that pass the size test are counted towards the interval.
        if (++processed % kClassifierStopInterval == 0 && VLContourImgBase::IsNeedExiting(image)) {
            stopped = true;
            continue;
        }
        bool tableFlag = false;
        image->ComputeContourDepth(i);
        const int d = records[static_cast<size_t>(i)].depth;
        // Exactly one parity passes, so a single run never judges both even and odd depths.
        if ((d % 2 == 0) != evenDepthsOnly) continue;
        // Entered before the tests, so a contour later accepted as a bar or a finder stays in this
        // list; only a table grid is taken out again.
        if (n >= minPts) blockIndices.push_back(i);
        if (!records[static_cast<size_t>(i)].infoComputed) image->ComputeContourInfo(i);
        const int w = records[static_cast<size_t>(i)].boundingRect.width;
        const int h = records[static_cast<size_t>(i)].boundingRect.height;

        m_tableClassifier.JudgeTableContour(records, i, contours, hierarchy);
        VLContourInfo* r = &records[static_cast<size_t>(i)];
        if (r->typeFlags & kVerdictTableGrid) {
            r->typeFlags &= ~kVerdictUnclaimed;
            // The entry removed is this contour's own, since it was pushed under the same
            // condition just above.
            if (n >= minPts) blockIndices.pop_back();
            tableFlag = true;
        }
        // Compares the bounding box area: with a limit of 9, a 2 by 4 box is tiny and a 3 by 3 box
        // is not.
        const bool tiny = w * h < image->m_minBlockArea;
        if (tiny) {
            r->elongationClass = 0;
            r->typeFlags |= kVerdictTiny;
        }
        // Contours below minPts got this far only for the postal test, so they are tried even when
        // tiny.
        if (barLike && (n < minPts || !tiny) && !tableFlag) {
            m_oneDClassifier.JudgeOneDContour(records, i, contours, hierarchy);
            r = &records[static_cast<size_t>(i)];
            if (n >= minPts && (r->typeFlags & kVerdictOneDBar)) {
                oneD.push_back(BuildOneDBlock(*r, i, d, false));
                if (r->elongationClass != -1) r->elongationClass = 0;
                r->typeFlags &= ~kVerdictUnclaimed;
                // A 1D bar skips all the tests that follow, including the size flag.
                continue;
            }
            // Unlike a 1D bar, a postal bar stays unclaimed and carries on, so it can also end up
            // in other lists.
            if ((r->typeFlags & kVerdictPostalBar) && postal) postalBlocks.push_back(BuildOneDBlock(*r, i, d, true));
        }
        r = &records[static_cast<size_t>(i)];
        if (!(r->typeFlags & kVerdictOneDBar) && (w > image->m_maxCharSize || h > image->m_maxCharSize))
            r->typeFlags |= kVerdictOversized;
        // With odd depths selected, the contour's judging ends here: those runs give only tables,
        // 1D bars and postal bars.
        if (d % 2 == 1) continue;
        // Contours let in only for the postal test, and tiny ones, are kept out of the 2D tests.
        const bool skip2D = n < minPts || tiny;

        if ((f1 & 0x10000000u) && !skip2D && !tableFlag) {
            m_aztecClassifier.JudgeAztecContour(records, i, contours, hierarchy);
            r = &records[static_cast<size_t>(i)];
            if (r->typeFlags & kVerdictAztecCentre) {
                r->typeFlags &= ~kVerdictUnclaimed;
                aztec.push_back(BuildAztecBlock(*image, i));
                // An Aztec centre ends the judging of this contour, whereas a QR finder below only
                // skips the block under !qrFound.
                continue;
            }
        }
        bool qrFound = false;
        if ((f1 & 0x44000000u) && !skip2D && !tableFlag) {
            const int score = m_qrClassifier.JudgeQRContour(records, i, contours, hierarchy);
            r = &records[static_cast<size_t>(i)];
            if (r->typeFlags & kVerdictQRFinder) {
                r->typeFlags &= ~kVerdictUnclaimed;
                qr.push_back(BuildQRBlock(*r, i, score));
                qrFound = true;
            }
        }
        if (!qrFound) {
            // Table grids are not excluded here, unlike in the Aztec, QR, PDF417 and MaxiCode
            // tests.
            if ((f1 & 0x8000000u) && !skip2D) {
                m_dmClassifier.JudgeDMContour(records[static_cast<size_t>(i)], contours[static_cast<size_t>(i)]);
                if (records[static_cast<size_t>(i)].typeFlags & kVerdictDataMatrix) {
                    // A table grid that is also a DataMatrix candidate keeps its block-list place.
                    if (tableFlag) blockIndices.push_back(i);
                    dmIndices.push_back(i);
                }
            }
            if ((f1 & 0x3F800u) && !skip2D) {
                int orientation = -1, angle = 0;
                m_dataBarClassifier.JudgeDataBarPatternContour(records, i, contours, &orientation, &angle);
                if (records[static_cast<size_t>(i)].typeFlags & kVerdictDataBar)
                    dataBar.push_back(BuildDataBarBlock(records[static_cast<size_t>(i)], i, orientation, angle));
            }
            if (n >= minPts) {
                r = &records[static_cast<size_t>(i)];
                // The stroke shape is judged only while the class is still -1. Tiny contours were
                // given class 0 above, so they skip it and can count as unclassified.
                if (r->elongationClass == -1)
                    VLTextDetectionModuleLoader::GetInstance().JudgeStrokeShape(m_textDetection, r);
                if ((r->typeFlags & kVerdictUnclaimed) && r->elongationClass <= 0) {
                    unclassified.push_back(i);
                    ++unclassifiedCount;
                    widest = std::max(widest, w);
                }
            }
            if (pdf && !skip2D && !tableFlag && std::max(w, h) >= minPdfSize) {
                int orientation = -1;
                const int side = m_pdf417Classifier.JudgePdf417PatternContour(records, i, contours, &orientation);
                if (records[static_cast<size_t>(i)].typeFlags & kVerdictPdf417Bar) {
                    // PDF417 bars share the 1D list and are sorted by length together with the 1D
                    // bars.
                    oneD.push_back(BuildPdf417Block(records[static_cast<size_t>(i)], i, side, orientation));
                    continue;
                }
            }
        }
        // A QR finder may still be a MaxiCode bullseye.
        const bool traced = traceMaxiCode && i == 134;
        if (traced) logger.Log(6, "id 134 com 8");
        r = &records[static_cast<size_t>(i)];
        // A candidate needs at least one child contour and a shorter box side of minMaxiSize or
        // more.
        if (!skip2D && (f1 & 0x20000000u) && !(r->typeFlags & kVerdictMaxiCodeUsed) && !tableFlag &&
            hierarchy[static_cast<size_t>(i)][kHierarchyFirstChild] >= 0 && std::min(w, h) >= minMaxiSize) {
            if (traced) logger.Log(6, "id 134 com 9");
            VLPoint_<int> centre(0, 0);
            int fit = 0, ring = -1, marker = 0;
            const float score = m_maxiCodeClassifier.JudgeMaxiCodeContour(records, i, contours, hierarchy, &centre,
                                                                          &fit, &ring, &marker);
            if (traced) logger.Log(6, "id 134 com 10 %f = ", score);
            // The accepted ring may be a contour this loop has not reached or has passed over, so
            // its depth and bounding box are computed before the block is built from them.
            if (score > 0 && ring >= 0 && ring < count) {
                image->ComputeContourDepth(ring);
                image->ComputeContourBoundingRect(ring);
                maxiCode.push_back(BuildMaxiCodeBlock(records, ring, score, fit, marker, centre,
                                                      records[static_cast<size_t>(ring)].depth));
                if (traced) logger.Log(6, "id 134 com 11");
            }
        }
    }

    auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    // Entries are added to what the region's lists already hold; the sorts and the nesting removal
    // below then work on the whole lists.
    append(image->m_blockIndices, blockIndices);
    append(image->m_unclassifiedBlocks, unclassified);
    append(image->m_dmBlockIndices, dmIndices);
    append(image->m_oneDBlocks, oneD);
    append(image->m_postalBlocks, postalBlocks);
    append(image->m_qrBlocks, qr);
    append(image->m_aztecBlocks, aztec);
    append(image->m_dataBarBlocks, dataBar);
    append(image->m_maxiCodeBlocks, maxiCode);
    std::sort(image->m_oneDBlocks.begin(), image->m_oneDBlocks.end(), CompareBlocksByLength);
    std::sort(image->m_postalBlocks.begin(), image->m_postalBlocks.end(), CompareBlocksByLength);
    if (f1 & 0x20000000u)
        m_maxiCodeClassifier.RemoveNestedMaxiCodeBlocks(records, contours, hierarchy, image->m_maxiCodeBlocks);
    // The limits change only after the loop, so they do not affect the contours judged in this
    // run.
    if (unclassifiedCount > 200) ApplyCharacterSizeHints(widest);
}

// Derives the DataMatrix size limits from the character size estimated over the contours that are
// still unclaimed.
void QTXContourClassifier::ApplyCharacterSizeHints(int widestBlock) {
    VLContourImg* image = m_contourImg;
    ContourInfoList& records = image->GetContourInfos();
    std::vector<int32_t> unclaimed;
    for (int32_t c : image->m_blockIndices)
        if (records[static_cast<size_t>(c)].typeFlags & kVerdictUnclaimed) unclaimed.push_back(c);
    // Without a text detection there is no estimate, and the limits from the constructor stay.
    if (!m_textDetection) return;
    int W = 0, H = 0;
    const int mode = m_textDetection->ComputeCharSize(records, unclaimed, W, H, widestBlock, 2, true, true);
    int L = -1, S = 0;
    // Modes 1 and 2 use one dimension: a width of 12 in mode 1 gives L = 96 and S = 24. Mode 3
    // uses both: 12 and 18 give S = 30 and L = 120. For other modes L stays -1 and nothing is
    // changed.
    if (mode == 1) {
        L = 8 * W;
        S = 2 * W;
    } else if (mode == 2) {
        L = 8 * H;
        S = 2 * H;
    } else if (mode == 3) {
        S = W + H;
        L = 4 * S;
    }
    if (L != -1 && L != image->m_minDMContourLength) {
        image->m_minDMContourLength = L;
        // The block side is filled only while it is still 0, so a value set earlier is kept. It is
        // also left alone when L equals the present contour length limit.
        if (image->m_minDMBlockSide == 0) image->m_minDMBlockSide = S;
    }
}

}  // namespace qtx
}  // namespace velorin
