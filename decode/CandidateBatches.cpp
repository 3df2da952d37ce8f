// Listing, ordering and batch decoding of the binarised candidates of one deblur mode, and the
// choice of the one result an area yields.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <cstdio>

#include "core/VLLogger.h"
#include "geometry/LineSegment.h"
#include "matrix/DecoderResult.h"
#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecoder.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// The position in this table is the format's rank; among tasks of equal priority and equal
// binValue, a lower index comes first.
const int32_t kRankedFormats[22] = {1,       2,       16,        128,       32,        64,         256,       4,
                                    8,       512,     0x800,     0x4000,    0x8000,    0x10000,    0x20000,   0x2000000,
                                    0x80000, 0x4000000, 0x40000000, 0x8000000, 0x10000000, 0x20000000};

// Whole degrees from 0 to 359 in image axes: an edge pointing straight up has an atan2 of -90
// degrees and yields 270. Adding 360 keeps the operand of % from being negative.
int AngleOfEdge(const zxing::ResultPoint& a, const zxing::ResultPoint& b) {
    const double deg = std::atan2(b.GetY() - a.GetY(), b.GetX() - a.GetX()) / 3.141592653 * 180 + 360;
    return static_cast<int>(deg) % 360;
}

const char* ShortModeName(int mode) {
    switch (mode) {
        case 1: return "Direct";
        case 2: return "Threshold";
        case 4: return "GrayEqualized";
        case 8: return "Smooth";
        case 16: return "Morph";
        case 32: return "Deblur";
        case 64: return "SHARPENING";
        default: return "";
    }
}

bool IsPdf417Info(const VLRef<zxing::Result>& r) { return r && r->HasPDF417DecodeInfo(); }

}  // namespace

// Matches the exact value, so a mask with several format bits has no rank and gives -1.
int FormatRank(int32_t format) {
    for (int i = 0; i < 22; ++i)
        if (kRankedFormats[i] == format) return i;
    return -1;
}

bool CodeAreaDecoder::CompareBinCandidates(const BinCandidateTask& a, const BinCandidateTask& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    // Tasks of different binValue follow their sortKey; the format rank decides only between tasks
    // that share one binValue.
    if (a.binValue != b.binValue) return a.sortKey < b.sortKey;
    // An unranked format counts as rank 0 on the left and never ranks before anything on the right.
    const int ra = std::max(0, FormatRank(a.formatMask)), rb = FormatRank(b.formatMask);
    return rb >= 0 && ra < rb;
}

// Spreads out runs of tasks with a format bit of 0x1E0 so that other tasks get an early turn. E1
// E2 E3 A B C becomes E1 A E2 B E3 C: for j = 0 the task behind the run, A, moves to index 1, and
// for j = 1 B moves to index 3.
void CodeAreaDecoder::InterleaveEanUpcRuns(BinCandidateTaskList& list) {
    auto isEan = [](const BinCandidateTask& t) { return (t.formatMask & 0x1E0) != 0; };
    size_t i = 0;
    while (i < list.size()) {
        if (!isEan(list[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        size_t end = i;
        while (end < list.size() && isEan(list[end])) ++end;
        const size_t r = end - start;
        // A single task, or a run with nothing behind it, stays as it is.
        if (r >= 2 && end < list.size()) {
            size_t runEnd = end;  // one past the run's current last task
            for (size_t j = 0; j + 1 < r; ++j) {
                // Stop when no task follows the run any more.
                if (runEnd >= list.size()) break;
                // Copied first because the erase would invalidate a reference. Reinserting the
                // copy inside the run pushes the run's tail back by one, hence the increment of
                // runEnd.
                BinCandidateTask moved = list[runEnd];
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(runEnd));
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(start + 2 * j + 1), moved);
                ++runEnd;
            }
            i = runEnd;
        } else {
            i = end;
        }
    }
    // Done last so that one-track Pharmacode tasks end up behind the others whatever their
    // priority; the stable partition keeps the interleaved order.
    std::stable_partition(list.begin(), list.end(),
                          [](const BinCandidateTask& t) { return (t.formatMask2 & 4) == 0; });
}

// Lists the candidate values of mode M in the unit, lets AppendCandidateTasks turn them into
// tasks, and orders the whole list, including tasks it held on entry. Sorting has to precede
// interleaving, which works on runs of neighbours.
void CodeAreaDecoder::ListBinCandidates(int M, BinCandidateTaskList& list) {
    if (!pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    if (U.bFailed) return;
    int c;
    if (M == 128 || M == 32)
        c = 1;
    else if (M == 2 && U.bFirstThresholdPass)
        c = U.ListThresholdCandidates();
    else
        c = U.ListBlockSizeCandidates(M);
    c = std::max(c, 1);
    // A failed rerank makes later listings of this unit return at the bFailed check above, while
    // the current call still completes.
    if (U.bRedecodeBinCandidates && !RerankOnedFormats(U, M)) U.bFailed = true;
    std::vector<CodeAreaNestedRecord>& records = U.codeArea.onedFormatRecords;
    int k = iBinCandidateLimit;
    // A limit of -1 means none. If one of the first k records has a format bit of 0xE0, two more
    // are let through: with a limit of 3 and six records, five keep their scores.
    if (k != -1 && static_cast<int>(records.size()) > k) {
        for (int i = 0; i < k && i < static_cast<int>(records.size()); ++i)
            if (OnedRecordFormat(records[i]) & 0xE0 & 0xFF) {
                k += 2;
                break;
            }
        for (size_t i = static_cast<size_t>(std::max(k, 0)); i < records.size(); ++i) {
            // Surplus records stay in the vector with both scores at -1; erasing them would shift
            // the positions that a task's onedRecordIndex refers to.
            SetOnedRecordScore(records[i], 0, -1);
            SetOnedRecordScore(records[i], 1, -1);
        }
    }
    // Number of AppendCandidateTasks rounds: one for the later pass of mode 2, two for 1D areas
    // outside modes 1, 2, 32 and 128, otherwise one per candidate value. Four exponents in mode 4
    // on a 1D area thus give two rounds.
    int p;
    if (M == 2 && !U.bFirstThresholdPass)
        p = 1;
    else if ((U.codeArea.formatContainer.locatedFormatGroup & 1) && M != 1 && M != 2 && M != 32 && M != 128)
        p = 2;
    else
        p = c;
    for (int j = 0; j < p; ++j) AppendCandidateTasks(list, M, j);
    std::sort(list.begin(), list.end(), &CompareBinCandidates);
    InterleaveEanUpcRuns(list);
}

// Creates the binarised image on demand, so tasks that a good earlier result makes needless cost
// no binarisation. A task can therefore leave with pBinImg still null. Mode 128 takes both its
// images from the localisation step instead.
void CodeAreaDecoder::PrepareCandidateImage(int M, BinCandidateTask& t) {
    if (!pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    if (M == 128) {
        t.pGrayImg = U.pLocGrayImg;
        t.pBinImg = U.pLocBinImg;
        return;
    }
    if (t.tryDeblurDecode || t.binValue <= 0 || t.pBinImg) return;
    if (!((U.iBestConfidence < iMinConfidence || t.bForceTry) || U.bPdf417DeblurPending)) return;
    if (!U.pLocArea || !CodeAreaDecodeUnit::IsLocatedGroupRequested(U.pLocArea->formatContainer, pImageParams)) return;
    const int g = U.pLocArea->formatContainer.locatedFormatGroup;
    // Bits 512, 2048, 32 and 1 count in any combination, the remaining groups only on their own:
    // group 3 (1 and 2) gets an image, group 6 (2 and 4) does not.
    if ((g & (512 | 2048 | 32 | 1)) || g == 64 || g == 128 || g == 256 || g == 2 || g == 4 || g == 16 || g == 8)
        {
            FormatMaskRecord masks;
            masks.BarcodeFormat = static_cast<uint32_t>(t.taskFormatMasks.taskFormatMasks[0]);
            masks.BarcodeFormat_2 = static_cast<uint32_t>(t.taskFormatMasks.taskFormatMasks[1]);
            t.pBinImg = MakeBinCandidateImage(U, t.binValue, M, masks, t.morphFlag, &SummarizeScanLines);
        }
    if (IsLogEnabled(2, 1)) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s_bs%d", ShortModeName(M), t.binValue);
        t.name = name;
    }
}

// Answers 0 or 1, not a count; DecodeCandidateBatch subtracts it from the expected number. A
// confidence equal to iMinConfidence is not enough.
int CodeAreaDecoder::HasConfidentResult() const {
    if (!pUnit) return 0;
    for (const VLRef<zxing::Result>& r : pUnit->results)
        if (r && r->GetConfidence() > iMinConfidence) return 1;
    return 0;
}

// Decodes the batch in order. Best confidence, format lock and the PDF417 flag live in the unit,
// so what one task finds decides at the loop head whether the following ones run. next is the
// index in candidates from which a later task may be forced. Results stay in their tasks until
// CollectBatchResults books them.
void CodeAreaDecoder::DecodeCandidateBatch(BinCandidateTaskList& batch, bool& stop, int expected, size_t next,
                                           BinCandidateTaskList& candidates) {
    if (!pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    const int r = HasConfidentResult();
    auto markDone = [&batch]() {
        for (BinCandidateTask& b : batch) b.taskFormatMasks.bDone = true;
    };
    for (size_t i = 0; i < batch.size(); ++i) {
        BinCandidateTask& t = batch[i];
        if (stop && !t.bForceTry) continue;
        // bForceTry overrides this check and the stop mark, but neither the time limit nor the
        // format lock below.
        if (U.iBestConfidence > iMinConfidence && !U.bPdf417DeblurPending && !t.bForceTry) continue;
        if (NeedExit()) {
            markDone();
            continue;
        }
        if (U.iConfidentFormat != 0 && (t.taskFormatMasks.taskFormatMasks[0] & U.iConfidentFormat) == 0) continue;
        DecodeCandidate(t, moduleMatrixPool);
        if (!t.result) continue;
        // A result decoded just before the time limit is booked like any other; only the
        // remaining tasks are abandoned.
        if (NeedExit()) markDone();
        const zxing::Result& R = *t.result;
        int s = R.GetConfidence();
        const int32_t f = R.GetBarcodeFormat();
        if ((f & 0x3F800) == 0 && f != 0x20 && (U.codeArea.formatContainer.locatedFormatGroup & 1)) {
            VLLogger::GetInstance().Log(9, "oned_result, score:\t%2d \ttext:\t%s, queueId %d", R.GetConfidence(),
                                        R.GetText().c_str(), t.queueId);
            const zxing::ResultPointList& pts = R.GetResultPoints();
            if (pts.size() >= 2 && pts[0] && pts[1] && U.pInitArea) {
                const float dx = static_cast<float>(static_cast<int>(pts[1]->GetX()) - static_cast<int>(pts[0]->GetX()));
                const float dy = static_cast<float>(static_cast<int>(pts[1]->GetY()) - static_cast<int>(pts[0]->GetY()));
                const VLPoint_<int>& c0 = U.pInitArea->corners[0];
                const VLPoint_<int>& c1 = U.pInitArea->corners[1];
                const float edge = std::sqrt(static_cast<float>((c1.x - c0.x) * (c1.x - c0.x) +
                                                                (c1.y - c0.y) * (c1.y - c0.y)));
                // A read line much shorter than the area's first edge counts as weak: with an edge
                // of 200 pixels, end points less than 120 apart set s to 10. Only the local score
                // changes; the result keeps its own confidence.
                if (0.6f * edge > std::sqrt(dx * dx + dy * dy)) s = 10;
            }
        }
        // For group 2, an error correction level above 0 clears the flag that
        // RetryPdf417ByDeepAnalysis needs to start its deep pass.
        if (U.pLocArea && U.pLocArea->formatContainer.locatedFormatGroup == 2 && R.GetErrorCorrectionLevel() > 0)
            U.bPdf417DeblurPending = false;
        if (s > U.iBestConfidence) {
            // A 1D read above the minimum but below iOnedRetryCeiling asks for one more read of
            // its format. The first later task allowing that format is forced, looked for in this
            // batch and then in candidates from next on. If there is none, the format is noted in
            // iOnedRetryOwed, unless a retry was already carried over.
            if (iMinConfidence < s && s < iOnedRetryCeiling && (f & 0x3F800) == 0 &&
                (U.codeArea.formatContainer.locatedFormatGroup & 1)) {
                bool forced = false;
                for (size_t j = i + 1; j < batch.size() && !forced; ++j)
                    if (batch[j].taskFormatMasks.taskFormatMasks[0] & f) forced = batch[j].bForceTry = true;
                for (size_t j = next; j < candidates.size() && !forced; ++j)
                    if (candidates[j].taskFormatMasks.taskFormatMasks[0] & f) forced = candidates[j].bForceTry = true;
                if (!forced && !U.bOnedRetryCarried) U.iOnedRetryOwed = f;
            }
            U.iBestConfidence = s;
        }
        if (s > iFormatLockConfidence) U.iConfidentFormat = f;
        // With expected = 1 and no confident result before the batch, a confident one is needed to
        // stop (1 >= 1). If there was one before, the right side is 0 and the first decoded result
        // sets stop.
        if ((U.iBestConfidence > iMinConfidence ? 1 : 0) >= expected - r) stop = true;
    }
}

// Appends the batch's results to the unit and takes the working scale out of their module sizes,
// so it should run once per batch: a second call would append and rescale the same result objects
// again.
void CodeAreaDecoder::CollectBatchResults(int M, BinCandidateTaskList& batch, const VLRef<QTXCodeAreaUnit>& area) {
    if (!pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    const int regionScale = pRegion ? std::max(1, pRegion->m_scale) : 1;
    for (BinCandidateTask& t : batch) {
        if (t.result) {
            zxing::Result& R = *t.result;
            if (pImageParams && (pImageParams->GetBarcodeFormatIds() & 0x80) && R.GetBarcodeFormat() == 0x20 &&
                !R.GetText().empty() && R.GetText()[0] == '0') {
                // With 0x80 requested, a 0x20 text that begins with 0 loses that digit and changes
                // format: 0012345678905 becomes 012345678905. The raw bytes are rebuilt so that
                // they match the text.
                R.SetText(R.GetText().substr(1));
                R.barcodeFormat = 0x80;
                R.SetRawBytes(zxing::NewByteArrayOf(R.GetText().size(), R.GetText().data()));
            }
            const int g = area && area->area ? area->area->formatContainer.locatedFormatGroup : 0;
            // Mode 32 results without corners of their own take those of the initial area, except
            // for PDF417 results and for groups 1, 32 and 16.
            if (M == 32 && !R.HasPDF417DecodeInfo() && !(g & (1 | 32)) && g != 16 && U.pInitArea && !R.ownCorners) {
                const VLPoint_<int>* c = U.pInitArea->corners;
                // Keep the four corners in the clockwise order of the located area.
                int order[4] = {0, 1, 2, 3};
                // Tests the turning direction by a cross product. Corners (0,0), (0,10), (10,10),
                // (10,0) give 0 < 100, so 1 and 3 swap and the order becomes (0,0), (10,0),
                // (10,10), (0,10).
                if ((c[2].y - c[0].y) * (c[1].x - c[0].x) < (c[1].y - c[0].y) * (c[2].x - c[0].x)) {
                    order[1] = 3;
                    order[3] = 1;
                }
                zxing::ResultPointList pts;
                // The region offset is subtracted after scaling: x = 50 with region scale 2 and
                // offset 30 becomes 70.
                const int ox = U.bFullImage && pRegion ? pRegion->m_roiRect.x : 0;
                const int oy = U.bFullImage && pRegion ? pRegion->m_roiRect.y : 0;
                for (int k : order)
                    pts.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(
                        static_cast<float>(c[k].x * regionScale - ox), static_cast<float>(c[k].y * regionScale - oy),
                        true)));
                R.GetResultPoints() = pts;
                const int32_t f = R.GetBarcodeFormat();
                if (f == 0x4000000 || f == 0x40000000 || f == 0x8000000) {
                    R.SetAngle(AngleOfEdge(*pts[0], *pts[1]));
                    const int ms = RoundHalfAway(U.codeArea.moduleSize);
                    R.SetModuleSize(ms);
                    if (f == 0x8000000)
                        R.dataMatrixDetails.moduleSize = ms;
                    else
                        R.qrDetails.moduleSize = ms;
                }
            }
            R.sortKey = t.sortKey;
            U.results.push_back(t.result);
            if (R.GetBarcodeFormat() & 0x3007FF) {
                // Holds the position in U.results, so it is valid only until that list is erased
                // from or reordered, as SelectAreaResult does.
                R.onedIndex = static_cast<int32_t>(U.results.size() - 1);
                U.onedResultRecords.push_back({R.onedIndex, t.binValue, false, t.deblurMode});
            }
            // A scale factor of 0 counts as 1, which avoids dividing by zero; mode 32 is not
            // scaled back at all.
            const double d = M == 32 ? 1.0 : (U.fScaleUpFactor != 0 ? U.fScaleUpFactor : 1.0);
            const int b = M == 128 ? U.iScale : 1;
            const int32_t f = R.GetBarcodeFormat();
            // The details records are packed public structs: their fields are copied bytewise.
            unsigned char* detail = nullptr;
            if (f == 0x2000000)
                detail = reinterpret_cast<unsigned char*>(&R.pdf417Details) + offsetof(tagPDF417Details, moduleSize);
            else if (f == 0x4000000)
                detail = reinterpret_cast<unsigned char*>(&R.qrDetails) + offsetof(tagQRCodeDetails, moduleSize);
            else if (f == 0x8000000)
                detail = reinterpret_cast<unsigned char*>(&R.dataMatrixDetails) +
                         offsetof(tagDataMatrixDetails, moduleSize);
            else if (f == 0x10000000)
                detail = reinterpret_cast<unsigned char*>(&R.aztecDetails) + offsetof(tagAztecDetails, moduleSize);
            if (detail) {
                int32_t value;
                std::memcpy(&value, detail, sizeof(value));
                // Rounds before multiplying by b, while the general module size below is rounded
                // afterwards: size 5 with b = 3 and d = 2 gives 9 here and 8 there.
                value = b * RoundHalfAway(value / d);
                std::memcpy(detail, &value, sizeof(value));
            }
            R.SetModuleSize(RoundHalfAway(b * R.GetModuleSize() / d));
        }
        t.pTemplate.Reset();
    }
}

// Replaces disagreeing PDF417 results by one mode 32 pass. It needs at least two booked results,
// so it has to follow CollectBatchResults, and it does nothing unless bPdf417DeblurPending is
// still set.
void CodeAreaDecoder::RetryPdf417ByDeepAnalysis(const VLRef<QTXCodeAreaUnit>& area, bool& stop, int expected) {
    if (!pUnit || !pImageParams) return;
    CodeAreaDecodeUnit& U = *pUnit;
    const auto& T = pImageParams->GetDeblurModes();
    // An explicit mode list has to contain mode 32; the deblur level counts only when that list is
    // empty.
    const bool allowed = T.empty() ? pImageParams->GetDeblurLevel() >= 9
                                   : std::any_of(T.begin(), T.end(), [](const DeblurModeEntry& e) { return e.Mode == 32; });
    if (!allowed || U.results.size() <= 1) return;
    const size_t n = U.results.size();
    // Looks for the first text that occurs again and judges by that text alone. If its v + 1
    // occurrences reach n / 2, the results agree well enough: with seven results, three equal
    // texts end the retry.
    for (size_t i = 0; i < n; ++i) {
        int v = 0;
        for (size_t j = i + 1; j < n; ++j)
            if (U.results[i] && U.results[j] && U.results[i]->GetText() == U.results[j]->GetText()) ++v;
        if (v != 0) {
            if (static_cast<size_t>(v + 1) >= n / 2) return;
            break;
        }
    }
    if (!U.bPdf417DeblurPending) return;
    // Without this reset, the confidence of the earlier reads could make the batch skip the deep
    // tasks.
    U.iBestConfidence = 0;
    BinCandidateTaskList deep;
    ListBinCandidates(32, deep);
    // A copy, so a stop raised by the deep pass does not reach the caller.
    bool localStop = stop;
    DecodeCandidateBatch(deep, localStop, expected, 0, deep);
    // The first deep task alone decides: with a result, the earlier ones are discarded, otherwise
    // they stay.
    if (!deep.empty() && deep.front().result) {
        U.results.clear();
        CollectBatchResults(32, deep, area);
    } else {
        // Replaces the 0 set above; at 0, SelectAreaResult would return without emitting one of
        // the kept results.
        U.iBestConfidence = 100;
    }
}

// Emits at most one result for the area. It filters, rescores and sorts U.results in place, so
// RecordAreaOutcome sees the reduced list if it runs afterwards.
void CodeAreaDecoder::SelectAreaResult(zxing::ResultList& out) {
    if (!pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    zxing::ResultList& res = U.results;
    // The lambdas and loops below dereference entries without a check, so null ones have to go
    // first.
    res.erase(std::remove_if(res.begin(), res.end(),
                             [](const VLRef<zxing::Result>& r) { return !r || IsPdf417Info(r); }),
              res.end());
    if (U.iBestConfidence <= 0) return;
    auto has = [&](int32_t mask) {
        return std::any_of(res.begin(), res.end(), [&](const VLRef<zxing::Result>& r) {
            return (r->GetBarcodeFormat() & mask) != 0;
        });
    };
    // A 0x200 read competing with format 0x1 or 0x400 has its confidence halved before the
    // comparisons below.
    if (has(0x200) && has(0x1 | 0x400))
        for (VLRef<zxing::Result>& r : res)
            if (r->GetBarcodeFormat() == 0x200) r->SetConfidence(r->GetConfidence() / 2);
    // Drops 0x200 texts of up to three characters, but never the last remaining result. The index
    // advances only when nothing was erased.
    for (size_t i = 0; res.size() >= 2 && i < res.size();) {
        if (res[i]->GetBarcodeFormat() == 0x200 && res[i]->GetText().size() <= 3)
            res.erase(res.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    // votes[i] belongs to res[i], so res must not be erased from or reordered until the votes have
    // been added as bonuses below.
    std::vector<int> votes(res.size(), 0);
    VLRef<zxing::Result> winner;
    if (res.size() >= 2) {
        for (size_t i = 0; i < res.size(); ++i) {
            // A 0x2000000 read at confidence 100 ends the count; entries from here on receive no
            // votes, which matters only if the group 2 branch below does not return.
            if (res[i]->GetConfidence() == 100 && res[i]->GetBarcodeFormat() == 0x2000000) {
                winner = res[i];
                break;
            }
            // Compares texts without regard to format: three equal texts give each of them two
            // votes.
            for (size_t j = 0; j < res.size(); ++j)
                if (j != i && res[j]->GetText() == res[i]->GetText()) ++votes[i];
        }
    }
    auto emit = [&](const VLRef<zxing::Result>& r) {
        r->regionName = regionName;
        out.push_back(r);
    };
    auto highest = [&]() {
        size_t best = 0;
        for (size_t i = 1; i < res.size(); ++i)
            if (res[i]->GetConfidence() > res[best]->GetConfidence()) best = i;
        return res[best];
    };
    if (U.pLocArea && U.pLocArea->formatContainer.locatedFormatGroup == 2 && !res.empty()) {
        const bool noVotes = std::all_of(votes.begin(), votes.end(), [](int v) { return v == 0; });
        if (winner) {
            emit(winner);
            return;
        }
        // If no text is repeated, confidence decides and the earliest result wins a tie. Repeated
        // texts go on to the scoring below.
        if (noVotes) {
            emit(highest());
            return;
        }
    }
    // Reads below confidence 30 gain no bonus, although they still count as votes for others.
    for (size_t i = 0; i < res.size(); ++i)
        if (res[i]->GetConfidence() >= 30 && votes[i] > 0) res[i]->agreementBonus += votes[i];
    if (res.size() >= 2) {
        int m = 0;
        // A result with candidatePair[1] of 0 or more has to beat the best one without a pair by
        // 10: with m = 60, a confidence of 69 is dropped and 70 stays.
        for (const VLRef<zxing::Result>& r : res)
            if (r->candidatePair[1] < 0) m = std::max(m, r->GetConfidence());
        for (size_t i = 0; res.size() >= 2 && i < res.size();) {
            if (res[i]->candidatePair[1] >= 0 && res[i]->GetConfidence() < m + 10)
                res.erase(res.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }
    auto score = [](const VLRef<zxing::Result>& r) { return r->GetConfidence() + r->agreementBonus; };
    if (res.size() >= 2)
        std::sort(res.begin(), res.end(),
                  [&](const VLRef<zxing::Result>& a, const VLRef<zxing::Result>& b) { return score(a) > score(b); });
    // A 1D text no other binarization shares, read otherwise nearly as well, leaves the area
    // without text: one of the two is wrong, and nothing tells which. A read too weak to be
    // returned still counts here.
    if (!res.empty() && (res.front()->GetBarcodeFormat() & 0x3007FF) && res.front()->agreementBonus == 1 &&
        std::any_of(res.begin() + 1, res.end(), [&](const VLRef<zxing::Result>& r) {
            return r->GetBarcodeFormat() == res.front()->GetBarcodeFormat() &&
                   r->GetText() != res.front()->GetText() && score(res.front()) - score(r) <= kOnedDisagreementMargin;
        })) {
        // res is U.results itself, so RecordAreaOutcome finds it empty afterwards and sets no area
        // result.
        res.clear();
        return;
    }
    if (!res.empty()) emit(res.front());
}

// Reports an area without a confident read as a localised-only result in undecoded; otherwise
// stores the best remaining result in the area. An area whose results were all discarded gets
// neither.
void CodeAreaDecoder::RecordAreaOutcome(const VLRef<QTXCodeAreaUnit>& area, zxing::ResultList& undecoded) {
    if (!pUnit || !area) return;
    CodeAreaDecodeUnit& U = *pUnit;
    if (U.iBestConfidence <= 0 && U.pInitArea &&
        CodeAreaDecodeUnit::IsLocatedGroupRequested(U.pInitArea->formatContainer, pImageParams)) {
        const QTX_CodeArea& a = *U.pInitArea;
        zxing::ResultPointList pts;
        for (const VLPoint_<int>& c : a.corners)
            pts.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(
                static_cast<float>(c.x * U.iInitScale), static_cast<float>(c.y * U.iInitScale), true)));
        int32_t masks[2];
        MasksOfLocatedGroup(a.formatContainer.locatedFormatGroup, masks);
        VLRef<zxing::Result> r(new zxing::Result("", zxing::NewByteArrayOf(0), zxing::ByteArrayRef(), pts,
                                                 masks[0], 0, 0, 0, a.angle));
        r->barcodeFormat2 = masks[1];
        r->SetLocalizedOnly(true);
        // The first bit found in this order, which is not numeric, selects the location
        // confidence: groups 2 and 8 together use that of 8. With none of these bits, 0 is passed.
        static const int kPriority[11] = {1, 8, 4, 2, 16, 32, 64, 128, 256, 512, 2048};
        int lowest = 0;
        for (int bit : kPriority)
            if (a.formatContainer.locatedFormatGroup & bit) {
                lowest = bit;
                break;
            }
        r->SetConfidence(a.formatContainer.GetLocationConfidence(lowest));
        undecoded.push_back(r);
        return;
    }
    if (U.results.empty()) return;
    VLRef<zxing::Result> best;
    for (const VLRef<zxing::Result>& r : U.results)
        if (r && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
    if (!best) return;
    // Scores above 100 are capped here. The change is made on the shared result object, so a
    // reference already emitted by SelectAreaResult shows it too.
    best->SetConfidence(std::min(best->GetConfidence(), 100));
    area->result = VLRef<VLObjectBase>(best.Get());
    VLLogger::GetInstance().Log(2, "Decode result idx , conf %d", best->GetConfidence());
}

}  // namespace qtx
}  // namespace velorin
