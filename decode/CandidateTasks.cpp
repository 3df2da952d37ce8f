// Decode tasks of one binarised candidate, one per requested format channel the located group
// can hold, and the re-ranking of an area's 1D format records on a new binarisation.
#include <algorithm>
#include <cmath>
#include <functional>

#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "modules/QTXModuleLoader.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

int32_t Low(int64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(w) & 0xFFFFFFFFu)); }
int32_t High(int64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(w) >> 32)); }
// The low half is made unsigned before it is widened. With Pack(-1, 5), a signed widening would
// fill the upper half with ones and wipe out the 5.
int64_t Pack(int32_t low, int32_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
}

bool IsSecondWordChannel(int c) { return (c >= 24 && c <= 28) || c == 41 || c == 42 || c == 45 || c == 46; }
bool IsOnedChannel(int c) { return (c >= 4 && c <= 21) || c == 41 || c == 43 || c == 44 || c == 45; }

// The order of the tests decides for groups with several bits: group 33 takes the 32 branch, so
// channel 45 fits only when the group is exactly 1.
bool ChannelFitsGroup(int c, int g) {
    if (g == 1) return (c >= 4 && c <= 14) || c == 21 || c == 35 || c == 41 || c == 43 || c == 44 || c == 45;
    if (g & 32) return (c >= 4 && c <= 21) || c == 35 || c == 41 || c == 43 || c == 44;
    if (g & 512) return (c >= 24 && c <= 28) || c == 46;
    if (g & 2) return c == 29;
    if (g & 8) return c == 30;
    if (g & 4) return c == 31;
    if (g & 16) return c == 32;
    if (g & 64) return c == 33;
    if (g & 256) return c == 34;
    if (g & 128) return c == 23;
    return (g & 2048) && c == 42;
}

// A first-word value of exactly 1 stands for 0x400 here. A second word of zero or below counts as
// no format, so the set bits of a negative number match nothing.
bool RecordMatches(const CodeAreaNestedRecord& r, int32_t fmt, bool second) {
    const int32_t f1 = OnedRecordFormat(r), f2 = OnedRecordFormat2(r);
    if (second) return f2 > 0 && (f2 & fmt);
    if (fmt == 0x400) return f1 == 1;
    return (f1 & fmt) || (f2 > 0 && (f2 & fmt));
}

}  // namespace

// ---- record fields ----
int32_t OnedRecordScore(const CodeAreaNestedRecord& r, int direction) {
    // Word 0 holds the direction scores (0 low, 1 high), word 1 the two format words, and word 2
    // the overall score with the flag in the lowest byte of its high half.
    return direction == 0 ? Low(r.scoreWords[0]) : High(r.scoreWords[0]);
}
void SetOnedRecordScore(CodeAreaNestedRecord& r, int direction, int32_t value) {
    r.scoreWords[0] = direction == 0 ? Pack(value, High(r.scoreWords[0])) : Pack(Low(r.scoreWords[0]), value);
}
int32_t OnedRecordFormat(const CodeAreaNestedRecord& r) { return Low(r.scoreWords[1]); }
int32_t OnedRecordFormat2(const CodeAreaNestedRecord& r) { return High(r.scoreWords[1]); }
void SetOnedRecordFormats(CodeAreaNestedRecord& r, int32_t format, int32_t format2) {
    r.scoreWords[1] = Pack(format, format2);
}
int32_t OnedRecordOverallScore(const CodeAreaNestedRecord& r) { return Low(r.scoreWords[2]); }
bool OnedRecordFlag(const CodeAreaNestedRecord& r) { return (High(r.scoreWords[2]) & 0xFF) != 0; }

// Gives the first match. A first-word search ignores the second word, which RecordMatches also
// accepts, so a format can pass the score test and still get -1 here.
int FindOnedFormatRecord(int32_t format, const std::vector<CodeAreaNestedRecord>& records, int32_t scores[2],
                         bool second) {
    scores[0] = scores[1] = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const CodeAreaNestedRecord& r = records[i];
        const bool hit = second ? (OnedRecordFormat2(r) & format) != 0
                                : (format == 1024 ? OnedRecordFormat(r) == 1 : (OnedRecordFormat(r) & format) != 0);
        if (!hit) continue;
        scores[0] = OnedRecordScore(r, 0);
        scores[1] = OnedRecordScore(r, 1);
        return static_cast<int>(i);
    }
    return -1;
}

// Ties put format 480 behind the others. Two 480 records compare false both ways round, as
// std::sort requires of equals.
bool CompareOnedFormatRecords(const CodeAreaNestedRecord& a, const CodeAreaNestedRecord& b) {
    const int32_t ma = OnedRecordBestScore(a), mb = OnedRecordBestScore(b);
    if (ma != mb) return ma > mb;
    return OnedRecordFormat(a) != 480 && OnedRecordFormat(b) == 480;
}

// Whether the area's 1D records back the format enough to list a task for it.
static bool PassesRecordScores(const std::vector<CodeAreaNestedRecord>& records, int32_t fmt, bool second, int c1) {
    // With a single linear channel requested there is no rival to weigh, so the first matching
    // record passes at zero or above.
    if (c1 == 1) {
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const CodeAreaNestedRecord& r) { return RecordMatches(r, fmt, second); });
        return it != records.end() && OnedRecordBestScore(*it) >= 0;
    }
    int32_t B = 0, S = 0;
    for (const CodeAreaNestedRecord& r : records) {
        B = std::max(B, OnedRecordBestScore(r));
        if (RecordMatches(r, fmt, second)) S = OnedRecordBestScore(r);
    }
    // The bar is 30 percent of the area's best score, rounded down, but at least 1: a best of 55
    // asks for 16, a best of 2 for 1. Without a record S stays 0 and fails.
    return S >= std::max(1, static_cast<int>(0.3 * B));
}

// The pre-decoder of an area that may hold 1D or DataBar has no stacked DataBar entry: its scan
// lines cross one row. Where the classifier saw stacked rows, a stacked format without a record
// is still worth a try, unless one row reads as its linear sibling (then the area is a linear
// symbol or rows of one), and Expanded Stacked only over at least three finder rows.
static bool UnscoredStackWorthTrying(const QTX_CodeArea& area, int32_t fmt, int c1) {
    const std::vector<CodeAreaNestedRecord>& records = area.onedFormatRecords;
    if (fmt != 0x4000 && fmt != 0x10000) return false;
    if (std::any_of(records.begin(), records.end(), [&](const CodeAreaNestedRecord& r) { return RecordMatches(r, fmt, false); }))
        return false;
    if (fmt == 0x10000) return area.onedInfo.rowCount >= 3;
    return !PassesRecordScores(records, 0x800, false, c1);
}

// ---- tasks ----
void CodeAreaDecoder::AppendCandidateTasks(BinCandidateTaskList& list, int d, int j) {
    // Mode 32 adds at most one task for the formats together. The other modes walk the channels in
    // order and add one for each that passes the group, confidence and score tests, with j picking
    // the entry of the threshold or block size list.
    if (!pUnit || !pImageParams) return;
    CodeAreaDecodeUnit& U = *pUnit;
    QTX_CodeArea& area = U.codeArea;
    const int g = area.formatContainer.locatedFormatGroup;
    const uint32_t M1 = pImageParams->GetBarcodeFormatIds(), M2 = pImageParams->GetBarcodeFormatIds_2();
    if (d == 32) {
        if (U.iBestConfidence > iMinConfidence || U.bFailed) return;
        uint32_t w1, w2;
        if (g == 1) {
            w1 = M1 & 0x803207FFu;
            w2 = M2 & 4u;
        } else {
            if (g & 32)
                w1 = M1 & (((g & 1) == 0 && area.onedInfo.dataBarConfirmed) ? 0x8003F800u : 0x8033FFFFu);
            else if (g & 2)
                w1 = M1 & 0x82000000u;
            else if (g & 8)
                w1 = M1 & 0x4000000u;
            else if (g & 4)
                w1 = M1 & 0x8000000u;
            else if (g & 16)
                w1 = M1 & 0x10000000u;
            else if (g & 256)
                w1 = M1 & 0x40000000u;
            else if (g & 128)
                w1 = M1 & 0x80080000u;
            else
                w1 = (g & 64) ? (M1 & 0x20000000u) : 0;
            w2 = (g & 2048) ? (M2 & 2u) : M2;
        }
        w1 &= static_cast<uint32_t>(areaFormatMasks[0]);
        w2 &= static_cast<uint32_t>(areaFormatMasks[1]);
        if (w1 == 0 && w2 == 0) return;
        // Equality, not a bit test: a group that combines one of these with another bit uses the
        // working standard image.
        const bool matrix = g == 4 || g == 8 || g == 16 || g == 256 || g == 2048;
        VLRef<VLMatrix> image = matrix ? U.pDeepAnalysisImg : U.stdWork.pImg;
        const int longSide = matrix ? U.iDeepAnalysisLongSide : (image ? std::max(image->Rows(), image->Cols()) : 0);
        if (longSide > 5000) return;
        BinCandidateTask t;
        t.pArea = &area;
        t.pTemplate = VLRef<CImageParameters>(pImageParams);
        t.deblurMode = 32;
        t.tryDeblurDecode = true;
        t.pGrayImg = image;
        t.taskFormatMasks.taskFormatMasks[0] = static_cast<int32_t>(w1);
        list.push_back(t);
        return;
    }
    // Channel flags, with GS1 Composite widened to the linear formats that carry it.
    bool ch[65];
    {
        // The widening is temporary: ch takes a copy before the parameters, which the tasks also
        // refer to, get their own ids back.
        const uint32_t kept = pImageParams->GetBarcodeFormatIds();
        if (kept & 0x80000000u) pImageParams->SetBarcodeFormatIds(kept | 0x20BF9E2u);
        const bool* flags = pImageParams->ExpandBarcodeFormatFlags();
        std::copy(flags, flags + 65, ch);
        // The ids go back before the second expansion, so that it works from them and not from the
        // widened set.
        pImageParams->SetBarcodeFormatIds(kept);
        pImageParams->ExpandBarcodeFormatFlags();
    }
    int c1 = 0;
    for (int c = 4; c <= 14; ++c) c1 += ch[c] ? 1 : 0;
    const std::vector<CodeAreaNestedRecord>& records = area.onedFormatRecords;
    for (int c = 0; c < 65; ++c) {
        if (!ch[c] || c <= 3 || c == 47 || (c == 11 && ch[9])) continue;
        // A result above the minimum confidence ends the listing unless a 1D retry is owed; a
        // failed unit gets nothing either way.
        if ((U.iBestConfidence > iMinConfidence && !U.OwesOnedRetry()) || U.bFailed) continue;
        if (!ChannelFitsGroup(c, g)) continue;
        int32_t fmt = static_cast<int32_t>(CImageParameters::GetFormatFlagMask(c));
        // These two formats are decoded as 0x800 and 0x4000, or left to channel 15 or 18 when that
        // is on.
        if (fmt == 0x1000) {
            if (ch[15]) continue;
            fmt = 0x800;
        } else if (fmt == 0x2000) {
            if (ch[18]) continue;
            fmt = 0x4000;
        }
        // 0x400 is compared as 1, the value the records use for it.
        const int32_t confident = U.iConfidentFormat == 0x400 ? 1 : U.iConfidentFormat;
        if (confident > 0 && (confident & fmt) == 0) continue;
        const bool ext = c == 14 || (c == 4 && ch[14]);
        const bool both = ch[4] && ch[14];
        // With both on, channel 4's task is widened to 0x401 below, so a separate task for channel
        // 14 would repeat it.
        if (c == 14 && ch[4]) continue;
        const bool second = IsSecondWordChannel(c);
        const bool unscoredStack = (g & 0x21) == 0x21 && area.onedInfo.stackedFound && UnscoredStackWorthTrying(area, fmt, c1);
        if ((g & 0x21) && !unscoredStack && !PassesRecordScores(records, fmt, second, c1)) continue;
        BinCandidateTask t;
        t.pArea = &area;
        t.pTemplate = VLRef<CImageParameters>(pImageParams);
        t.deblurMode = d;
        if (second) {
            t.taskFormatMasks.taskFormatMasks[0] = 0;
            t.taskFormatMasks.taskFormatMasks[1] = fmt;
            // The first fitting channel gathers the bits of the six listed channels, and the break
            // at the loop's end keeps it the only task: channels 24 and 26 give 0x100000 plus
            // 0x400000.
            if (g & 512) {
                const int postal[6] = {24, 25, 26, 27, 28, 46};
                const int32_t bits[6] = {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 8};
                for (int k = 0; k < 6; ++k)
                    if (ch[postal[k]]) t.taskFormatMasks.taskFormatMasks[1] |= bits[k];
            }
        } else {
            t.taskFormatMasks.taskFormatMasks[0] = fmt;
            t.taskFormatMasks.taskFormatMasks[1] = 0;
        }
        t.name = U.label;
        // Block sizes serve the later passes of mode 2 and the other modes. If j is outside the
        // list, binValue and sortKey keep their defaults.
        const std::vector<int32_t>& values = (d == 2 && U.bFirstThresholdPass) ? U.thresholds : U.blockSizeExps;
        if (j >= 0 && static_cast<size_t>(j) < values.size()) {
            t.binValue = values[static_cast<size_t>(j)];
            t.sortKey = j;
            if (d == 2 && U.bFirstThresholdPass && static_cast<size_t>(j) < U.thresholdPolarity.size())
                t.morphFlag = static_cast<int8_t>(U.thresholdPolarity[static_cast<size_t>(j)]);
        }
        t.pGrayImg = U.SourceImageOfMode(d);
        if (second) {
            t.formatMask = 0xFE3FFFFF;
            t.formatMask2 = fmt & areaFormatMasks[1];
        } else {
            t.formatMask = fmt & areaFormatMasks[0];
        }
        // An unscored stacked format keeps priority 0, so it comes after the scored ones, and both directions.
        if (IsOnedChannel(c) && !unscoredStack) {
            int32_t s[2];
            const int idx = FindOnedFormatRecord(t.taskFormatMasks.taskFormatMasks[second ? 1 : 0], records, s, second);
            if (idx < 0) continue;
            t.onedRecordIndex = idx;
            t.onedRecordFlag = OnedRecordFlag(records[static_cast<size_t>(idx)]);
            t.priority = std::max(s[0], s[1]);
            if ((fmt & 0xE0) == 0) {
                t.directions[0] = 0;
                t.directions[1] = 1;
                if (s[0] < s[1]) {
                    t.directions[0] = 1;
                    t.directions[1] = 0;
                }
                // The better direction is first and 2 marks one left out. Scores 40 and 90 give
                // priority 90 and order 1, 0; as 40 is below 45, this ends as 1, 2. With 50 and 90
                // both stay.
                for (int k = 0; k < 2; ++k) {
                    const int32_t score = s[t.directions[k]];
                    if (score < 0.5 * t.priority || score < 0) t.directions[k] = 2;
                }
            }
        }
        if (fmt == 1 && ext && !second) {
            t.formatMask = 0x400;
            if (both)
                t.taskFormatMasks.taskFormatMasks[0] = 0x401;
            else
                t.taskFormatMasks.taskFormatMasks[1] = 0x400;
        }
        // Applied last, because the steps above may have added bits such as 0x401 or the postal
        // set.
        t.taskFormatMasks.taskFormatMasks[0] &= areaFormatMasks[0];
        t.taskFormatMasks.taskFormatMasks[1] &= areaFormatMasks[1];
        t.taskFormatMasks.bFromDeformed = U.bDeformed;
        if (t.formatMask == 0 && t.formatMask2 == 0) continue;
        list.push_back(t);
        if (g & 512) break;
    }
}

// ---- re-ranking ----
bool RerankOnedFormats(CodeAreaDecodeUnit& U, int d) {
    // False is returned only when the scoring reported a stop. True also covers the early exits,
    // where nothing was ranked and the records stand as they were.
    U.bRedecodeBinCandidates = false;
    if (!U.pLocArea || !(U.pLocArea->formatContainer.locatedFormatGroup & 0x21)) return true;
    int v = -1;
    if (d == 2 && U.bFirstThresholdPass) {
        if (!U.thresholds.empty()) v = U.thresholds.front();
    } else if (!U.blockSizeExps.empty()) {
        // Takes the first exponent whose block is wider than a module, else the first entry: for
        // exponents 3 and 5 and a module size of 10, 8 is too small and 32 fits, so v is 5. The
        // bounds keep the shift defined.
        v = U.blockSizeExps.front();
        for (int32_t e : U.blockSizeExps)
            if (e >= 0 && e < 31 && U.codeArea.moduleSize < static_cast<float>(1 << e)) {
                v = e;
                break;
            }
    }
    if (d != 128 && v <= 0) return true;
    FormatMaskRecord masks;
    masks.BarcodeFormat = U.pImageParams ? U.pImageParams->GetBarcodeFormatIds() : 0u;
    masks.BarcodeFormat_2 = U.pImageParams ? U.pImageParams->GetBarcodeFormatIds_2() : 0u;
    VLRef<VLMatrix> image = d == 128 ? U.pLocBinImg : MakeBinCandidateImage(U, v, d, masks, 0, &SummarizeScanLines);
    if (!image) return true;
    // Later task lists for index 0 then use the block size that was ranked.
    if (d == 2 && !U.bFirstThresholdPass) U.blockSizeExps.assign(1, v);
    ScanLineSummary summary;
    const auto found = U.scanSummaries.find(v);
    if (found != U.scanSummaries.end()) summary = found->second;
    // Matching scan lines would give the same ranking. Mode 8 is ranked regardless, as is a group
    // of 32 alone, for which IsSameScanSummary has no rule.
    if (d != 8 && IsSameScanSummary(U, U.lastSummary, summary, U.pLocArea->formatContainer)) return true;
    std::vector<CodeAreaNestedRecord> old = U.codeArea.onedFormatRecords;
    // Older records count only until a summary with lines is remembered. After this they are gone,
    // so a stop during scoring leaves the area without records.
    if (U.lastSummary.count) {
        U.codeArea.onedFormatRecords.clear();
        old.clear();
    }
    const int lg = U.pLocArea->formatContainer.locatedFormatGroup;
    std::vector<CodeAreaNestedRecord> fresh;
    int group = 0;
    if (lg == 1)
        group = 1;
    else if (lg == 32)
        group = 32;
    else if (lg & 32)
        group = 33;
    if (group) {
        // Scores are found again by image, geometry, group and parameters object; whatever else
        // comes to affect them must join this key.
        std::vector<int64_t> words = AreaGeometryWords(U.codeArea);
        words.insert(words.end(), {group, reinterpret_cast<intptr_t>(U.pImageParams)});
        bool stopped = false;
        if (const auto* kept = U.formatScoreReads.Find(image, words)) {
            fresh = kept->first;
            stopped = kept->second;
        } else {
            QTX_CodeArea copy(U.codeArea);
            copy.onedFormatRecords.clear();
            BarcodeFormatContainer container;
            container.locatedFormatGroup = group;
            std::vector<OnedFormatScore> scored;
            QTXModuleLoader::GetInstance().DecodeOnedMultiFormat(&scored, U.pRegion, &copy, U.pImageParams, image,
                                                                 container, &stopped);
            // One record per format tried, with both readings' scores: the tasks try the weaker
            // direction too unless it scored below half the better one. An Expanded Stacked
            // score is 100 less the Expanded one plus a bonus, so its two directions often lie a
            // few points apart, and a one-pixel change of the area can swap them.
            for (const OnedFormatScore& r : scored) {
                CodeAreaNestedRecord record;
                SetOnedRecordFormats(record, r.format, r.format2);
                SetOnedRecordScore(record, 0, r.scores[0]);
                SetOnedRecordScore(record, 1, r.scores[1]);
                record.scoreWords[2] = std::max(r.scores[0], r.scores[1]);
                fresh.push_back(record);
            }
            // Scores of a read cut short by a stop are not those of the image.
            if (!U.pRegion || !VLContourImgBase::IsNeedExiting(U.pRegion))
                U.formatScoreReads.Keep(image, std::move(words), std::make_pair(fresh, stopped));
        }
        // Leaves before lastSummary is written, so the next call does not take this image as
        // ranked.
        if (stopped) return false;
    }
    // Splits the first record with bit 32, 64 or 128 into one record per bit, scores unchanged:
    // 0xE0 becomes three. The break is essential, since the new records pass the same test and
    // would be split without end.
    for (size_t i = 0; i < fresh.size(); ++i) {
        if ((OnedRecordFormat(fresh[i]) & 0xFF) > 31) {
            const CodeAreaNestedRecord base = fresh[i];
            fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(i));
            for (int32_t f : {32, 64, 128}) {
                CodeAreaNestedRecord r = base;
                SetOnedRecordFormats(r, f, OnedRecordFormat2(base));
                fresh.push_back(r);
            }
            break;
        }
    }
    const int o = U.codeArea.barOrientation;
    if (o == 0 || o == 1) {
        for (CodeAreaNestedRecord& n : fresh) {
            if (OnedRecordScore(n, 0) < 0 && OnedRecordScore(n, 1) < 0) continue;
            for (const CodeAreaNestedRecord& r : old) {
                const int32_t nf = OnedRecordFormat(n), rf = OnedRecordFormat(r);
                if (nf == rf || (nf & rf)) {
                    // Formats with a bit of 0x1E0 lean on the older score. With 50 older and 83
                    // fresh they get 56 (weights 0.8 and 0.2), others 76 (0.2 and 0.8), fractions
                    // cut off.
                    const double w = (nf & 0x1E0) ? 0.8 : 0.2;
                    SetOnedRecordScore(n, o, static_cast<int32_t>(w * OnedRecordOverallScore(r) +
                                                                  (1 - w) * OnedRecordScore(n, o)));
                } else {
                    // A record of another format is used only to settle the direction, so the
                    // higher score is moved to o.
                    if (OnedRecordScore(n, o) < OnedRecordScore(n, 1 - o)) {
                        const int32_t a = OnedRecordScore(n, o);
                        SetOnedRecordScore(n, o, OnedRecordScore(n, 1 - o));
                        SetOnedRecordScore(n, 1 - o, a);
                    } else if (OnedRecordScore(n, o) == OnedRecordScore(n, 1 - o)) {
                        SetOnedRecordScore(n, o, OnedRecordScore(n, o) + 1);
                    }
                }
                // A negative score makes AppendCandidateTasks mark the direction 2, for the
                // formats whose directions it sets.
                SetOnedRecordScore(n, 1 - o, -1);
            }
        }
    }
    std::sort(fresh.begin(), fresh.end(), &CompareOnedFormatRecords);
    U.codeArea.onedFormatRecords = fresh;
    U.lastSummary = summary;
    return true;
}

// False means a summary under another key already looks the same. Without an image the answer is
// true and nothing is stored.
bool SummarizeScanLines(CodeAreaDecodeUnit& U, const VLRef<VLMatrix>& image, int key, const FormatMaskRecord& masks,
                        bool postal) {
    if (!image) return true;
    ScanLineSummary summary;
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    if (!postal) {
        loader.DecodeOnedScanLines(&summary.values, &summary.positions, &summary.count, image.Get(), U.pRegion,
                                   U.pImageParams);
    } else {
        summary.count = 4;
        std::vector<int> runCounts;
        int32_t value = static_cast<int32_t>(masks.BarcodeFormat_2);
        loader.DecodePostalScanLines(&runCounts, 4, image.Get(), U.pRegion, U.pImageParams, &U.codeArea, &value);
        for (int count : runCounts) {
            summary.values.push_back(count);
            summary.positions.push_back(0);
        }
    }
    // Keeps later loops inside both lists, even if the reported count is larger.
    summary.count = std::min<int32_t>(summary.count, static_cast<int32_t>(std::min(summary.values.size(),
                                                                                       summary.positions.size())));
    U.scanSummaries[key] = summary;
    BarcodeFormatContainer container;
    container.locatedFormatGroup = postal ? 512 : 1;
    // The new summary is in the map by now and could match itself, so its own key is skipped.
    for (const auto& kv : U.scanSummaries)
        if (kv.first != key && IsSameScanSummary(U, kv.second, summary, container)) return false;
    return true;
}

// Not symmetric: the share is taken of a's lines. For group bit 1, with 10 lines in a and 6 in b,
// at most 6 match where more than 7 are needed.
bool IsSameScanSummary(const CodeAreaDecodeUnit& U, const ScanLineSummary& a, const ScanLineSummary& b,
                       const BarcodeFormatContainer& container) {
    if (a.count == 0 || b.count == 0) return false;
    const int g = container.locatedFormatGroup;
    const size_t lines = std::min({static_cast<size_t>(std::min(a.count, b.count)), a.values.size(), b.values.size(),
                                   a.positions.size(), b.positions.size()});
    int n = 0;
    double x;
    if (g & 1) {
        // Two modules in whole pixels: a module size of 3.4 gives 6, so positions must differ by
        // less than 6.
        const int near = static_cast<int>(2 * U.codeArea.moduleSize);
        for (size_t i = 0; i < lines; ++i)
            if (a.values[i] == b.values[i] && std::abs(a.positions[i] - b.positions[i]) < near) ++n;
        x = 0.7;
    } else if (g & 512) {
        for (size_t i = 0; i < lines; ++i)
            if (a.values[i] == b.values[i]) ++n;
        x = 0.9;
    } else {
        return false;
    }
    // Strictly more than the share: 7 of 10 at 0.7 fail, and four postal lines at 0.9 must all
    // match.
    return n > a.count * x;
}

}  // namespace qtx
}  // namespace velorin
