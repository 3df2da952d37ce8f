// Decoding one binarised candidate: the path is chosen by the deblur flag and the located format
// group of the task's area, the result's decode infos are filed and its corners mapped back.
#include <algorithm>
#include <ctime>
#include <exception>
#include <map>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/VLLogger.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/StripDeblurDecode.h"
#include "decode/PharmaCodeDecoding.h"
#include "decode/DataMatrixReader.h"
#include "decode/DeblurModeImages.h"
#include "decode/MultiFormatReader.h"
#include "modules/QTXModuleLoader.h"
#include "oned/OnedImageMemo.h"
#include "oned/OnedGreySource.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Adds up the absolute differences between vertically adjacent pixels. A column of 10, 200, 50
// gives 190 + 150 = 340. The loop stops one row early because row y + 1 is read, so an image of
// fewer than two rows sums to 0.
int64_t Sum8(const cv::Mat& m) {
    int64_t sum = 0;
    for (int y = 0; y + 1 < m.rows; ++y) {
        const uint8_t* a = m.ptr<uint8_t>(y);
        const uint8_t* b = m.ptr<uint8_t>(y + 1);
        for (int x = 0; x < m.cols; ++x) sum += std::abs(static_cast<int>(b[x]) - static_cast<int>(a[x]));
    }
    return sum;
}

}  // namespace

// The (rows, columns) pair seen most often among partly decoded DataMatrix symbols; ties go to
// more rows, then more columns. (-1, -1) without any.
void VoteDataMatrixSymbolSize(const std::vector<std::pair<int, int>>& sizes, int out[2]) {
    // With an empty list the pair stays at (-1, -1), and DecodeCandidate hands that on to the
    // DataMatrix deblur as the expected size.
    out[0] = out[1] = -1;
    std::map<std::pair<int, int>, int> counts;
    for (const auto& s : sizes) ++counts[s];
    std::tuple<int, int, int> best(0, -1, -1);
    // The tuple compares the count first, then rows, then columns. Two reads of (12, 12) beat one
    // of (16, 16), while one read each of (12, 36) and (16, 16) gives (16, 16).
    for (const auto& c : counts) best = std::max(best, std::make_tuple(c.second, c.first.first, c.first.second));
    if (std::get<0>(best) > 0) {
        out[0] = std::get<1>(best);
        out[1] = std::get<2>(best);
    }
}

// Measures how much neighbouring pixels differ along both axes, so sharper edges and a larger
// image both raise the value. Sum8 reads the rows as single bytes, which is why an image of
// another type gives 0 instead of being summed.
int ComputeZoneClarity(const VLMatrix& image) {
    if (image.Type() != CV_8UC1) return 0;
    cv::Mat turned;
    // Sum8 only compares along columns. After a quarter turn the horizontal neighbours are
    // vertical ones, and as the differences are absolute the sense of the turn does not matter.
    cv::rotate(image.Mat(), turned, cv::ROTATE_90_CLOCKWISE);
    const int64_t sum = Sum8(image.Mat()) + Sum8(turned);
    // The sum is kept in 64 bits and capped here, since a plain narrowing of a large total could
    // come out negative.
    return static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
}

// Runs the multi-format reader on the binary image, with the grey one beside it, and returns its
// result unchanged. A missing binary image gives an empty result, with the start and end of the
// call still logged.
VLRef<zxing::Result> CodeAreaDecoder::DirectDecodeBinImg(const VLRef<VLMatrix>& binary, const VLRef<VLMatrix>& grey,
                                                         std::vector<VLRef<VLMatrix>>& moduleMatrices,
                                                         CImageParameters* settings, QTX_CodeArea* area,
                                                         TaskFormatMasks& masks) {
    VLLogger& log = VLLogger::GetInstance();
    log.LogFuncStart(1, "DirectDecodeBinImg");
    const bool timed = log.IsEnabled(1, 2);
    const clock_t start = timed ? clock() : 0;
    VLRef<zxing::Result> result;
    if (binary) {
        VLRef<MultiFormatReader> reader(new MultiFormatReader(settings, area, pRegion, &masks));
        // front() may not be called on an empty vector, so a local empty reference takes its
        // place. Whatever it may come to hold is dropped on return, and moduleMatrices is not
        // grown here.
        VLRef<VLMatrix> scratch;
        result = reader->Decode(binary, grey, moduleMatrices.empty() ? scratch : moduleMatrices.front());
    }
    const int elapsed = timed ? static_cast<int>((clock() - start) * 1000 / CLOCKS_PER_SEC) : 0;
    log.LogFuncEnd(1, "DirectDecodeBinImg", elapsed);
    return result;
}

// Reads a linear area, or replays the outcome of a read that already failed on the same input.
// Successes are not remembered, only the info record of a failure. Either way the closing step may
// raise the record held in the unit's area.
VLRef<zxing::Result> CodeAreaDecoder::DecodeDataBarArea(BinCandidateTask& t) {
    OnedInfoRecord fresh;
    ResetOnedInfoRecord(fresh);
    QTX_CodeArea* working = pUnit ? &pUnit->codeArea : nullptr;
    // The score to beat: it goes to the decoder, forms part of the memo key and is compared again
    // before the unit's record is replaced. Without a unit it is 0.
    const int heldQuality = working ? working->onedInfo.score : 0;
    ResultRef result;
    unsigned int directions[2] = {static_cast<unsigned int>(t.directions[0]), static_cast<unsigned int>(t.directions[1])};
    // A read cut short by a stop is not kept: its outcome is not that of the input.
    const bool memo = pUnit && t.pBinImg && t.pArea && !t.taskFormatMasks.bDone;
    std::vector<int64_t> words;
    const OnedInfoRecord* kept = nullptr;
    if (memo) {
        // The key joins the area's geometry with the masks, directions, force flag, held score and
        // the address of the settings object. An input that affects the read but is left out here
        // would let a failure be replayed for a different read.
        words = AreaGeometryWords(*t.pArea);
        words.insert(words.end(), {t.taskFormatMasks.taskFormatMasks[0], t.taskFormatMasks.taskFormatMasks[1],
                                   t.directions[0], t.directions[1], t.bForceTry ? 1 : 0, heldQuality,
                                   reinterpret_cast<intptr_t>(t.pTemplate.Get())});
        kept = pUnit->failedOnedReads.Find(t.pBinImg, words);
    }
    if (kept) {
        // The result stays empty, as it was when the failure was kept. Only the record is
        // restored, so that the score comparison at the end runs as it would after a real read.
        fresh = *kept;
    } else {
        // The 1D readers measure edges within the pixel on the grey image of the binary one: the
        // located grey image beside the located binary one, else the area crop every other
        // mode's source is made from.
        const VLMatrix* source = t.deblurMode == 128 || !pUnit || !pUnit->stdWork.pImg ? t.pGrayImg.Get()
                                                                                        : pUnit->stdWork.pImg.Get();
        const OnedGreySource grey(source, t.pBinImg.Get());
        // Neither grey nor imageWork is an argument of the call below, but both stay in scope
        // while it runs. Afterwards grey is asked for the texts it refuted.
        const OnedImageMemo::Scope imageWork(pUnit ? &pUnit->onedImageWork : nullptr);
        QTXModuleLoader::GetInstance().DecodeDataBar(&result, pRegion, t.pTemplate.Get(), t.pArea, t.pBinImg.Get(),
                                                     t.bForceTry, &fresh, 0, heldQuality, 0, 0, directions,
                                                     t.taskFormatMasks.taskFormatMasks);
        if (pRegion)
            for (const std::pair<int64_t, std::string>& refuted : grey.RefutedTexts()) {
                // The list belongs to the region and so gathers entries from several candidates.
                // The search keeps the same pair from being added twice.
                std::vector<std::pair<int64_t, std::string>>& list = pRegion->m_greyRefutedOnedTexts;
                if (std::find(list.begin(), list.end(), refuted) == list.end()) list.push_back(refuted);
            }
        // The stop conditions are tested again because they may have become true during the read.
        // The key is moved into the memo, so words must not be used after this.
        if (memo && !result && !t.taskFormatMasks.bDone && !NeedExit())
            pUnit->failedOnedReads.Keep(t.pBinImg, std::move(words), fresh);
    }
    // A failed read can still improve what the unit knows, but only with a strictly higher score:
    // 40 against a held 40 changes nothing. A raised score becomes heldQuality of the next call,
    // which then also has a different memo key.
    if ((t.taskFormatMasks.taskFormatMasks[0] & 0x3F800) && !result && working && fresh.score > heldQuality)
        working->onedInfo = fresh;
    return result;
}

// Picks one path for the candidate, then lets its output through only if it is a finished result.
// The outcome is reported in t: result and bDecoded are set together at the end, and an earlier
// return leaves both as they came.
void CodeAreaDecoder::DecodeCandidate(BinCandidateTask& t, std::vector<VLRef<VLMatrix>>& moduleMatrices) {
    if (t.bDecoded || !t.pArea || !pUnit) return;
    // One candidate's failure never ends the area: anything a path throws counts as no result.
    try {
        CodeAreaDecodeUnit& U = *pUnit;
        // This is a working copy. DirectDecodeBinImg and the PDF417, strip and DataBar deblur
        // branches use A or the unit, whereas the linear and postal readers of the direct branch
        // are given t.pArea itself.
        QTX_CodeArea A(*t.pArea);
        const int G = A.formatContainer.locatedFormatGroup;
        // The module size in pixels of the scaled image: a module of 3.5 at scale 2 becomes 7.
        const float ms = U.iScale * A.moduleSize;
        if (IsLogEnabled(9, 1) && t.pBinImg) {
            VLLogger::GetInstance().Log(9, "[%s][%s]needToDecodeBitmap_%d.png", modeName.c_str(), t.name.c_str(),
                                        GetDebugCounter());
            SaveDebugImage<VLMatrix, int>(&VLMatrix::SaveToFile, t.pBinImg.Get(), 9, "[%s][%s]needToDecodeBitmap_%d.png",
                                          modeName.c_str(), t.name.c_str(), GetDebugCounter());
        }
        VLLogger::GetInstance().Log(9, "t_option %d, tryDeblurDecode %d",
                                    static_cast<int>(reinterpret_cast<intptr_t>(t.pTemplate.Get())),
                                    t.tryDeblurDecode ? 1 : 0);
        QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
        VLRef<zxing::Result> R;
        if (t.tryDeblurDecode) {
            // These groups are compared as whole values, while the linear ones further down are
            // tested as bits. Without a grey image none of the later branches matches them either,
            // so R stays empty and the candidate ends undecoded.
            if ((G == 4 || G == 8 || G == 16 || G == 256 || G == 2048) && t.pGrayImg) {
                VLPoint_<int> corners[4];
                int box[4];
                // Fills box, the extent in the grey image that each of the readers below works on.
                // Its order is top, bottom, left, right, as DeblurDecodeDotCodeArea unpacks it.
                DeepAnalysisReaderArea(G, A.corners, U.pDeepAnalysisTransform.Get(), t.pGrayImg->Cols(),
                                       t.pGrayImg->Rows(), corners, box);
                VLMatrix* grey = t.pGrayImg.Get();
                if (G == 8) {
                    R = loader.DeblurDecodeQRCode(grey, box, A.qrModel1, t.pTemplate.Get(), t.taskFormatMasks.taskFormatMasks,
                                                  ms, pRegion, U.bDeformed);
                } else if (G == 4) {
                    std::vector<std::pair<int, int>> sizes;
                    // These infos were filed by the direct branch below for earlier candidates of
                    // the same unit. The vote therefore has something to count only if direct
                    // decodes ran before this deblur.
                    for (const VLRef<VLObjectBase>& info : U.dataMatrixDecodeInfos) {
                        const zxing::DataMatrixDecodeInfo* dm = static_cast<const zxing::DataMatrixDecodeInfo*>(info.Get());
                        if (dm) sizes.push_back(std::make_pair(dm->rows, dm->columns));
                    }
                    int size[2];
                    VoteDataMatrixSymbolSize(sizes, size);
                    // The deblur takes the expected counts as {columns, rows}.
                    int expected[2] = {size[1], size[0]};
                    R = loader.DeblurDecodeDataMatrix(grey, box, A.ecc000To140Enabled, expected, t.pTemplate.Get(), ms,
                                                      t.taskFormatMasks.taskFormatMasks, pRegion);
                } else if (G == 16) {
                    // The deblur measures from the bull's eye, whose corners the deep-analysis
                    // image preparation has already mapped into this image.
                    R = loader.DeblurDecodeAztecCode(grey, box, A.aztecCorners, A.aztecKind == 0, t.pTemplate.Get(),
                                                     t.taskFormatMasks.taskFormatMasks, pRegion);
                } else if (G == 256) {
                    R = loader.DeblurDecodeMicroQRCode(grey, box, t.pTemplate.Get(), t.taskFormatMasks.taskFormatMasks, pRegion,
                                                       ms);
                } else {
                    // The second DotCode attempt needs the source image and the warp together, so
                    // one flag decides both arguments: either both are passed or both are null.
                    const bool warped = !U.bDeformed && U.pDeepAnalysisTransform && U.pImgAfterPrePro;
                    R = DeblurDecodeDotCodeArea(t.pGrayImg, box, t.pTemplate.Get(), t.taskFormatMasks, pRegion, ms,
                                                warped ? U.pImgAfterPrePro : VLRef<VLMatrix>(),
                                                warped ? U.pDeepAnalysisTransform.Get() : nullptr);
                }
            } else if (G == 2 || G == 128) {
                R = PDF417OnlyDeblurDecode(*this, pFullGrayImg, t.pTemplate.Get(), t, A, U.iScale,
                                           A.localisationMode == 8);
            } else if (G & (1 | 32)) {
                // Decides the order for an area located as both linear groups. A confirmed DataBar
                // is tried before the strip deblur and an unconfirmed one after it, so dataBar()
                // runs at most once per candidate.
                const bool measured = A.onedInfo.dataBarConfirmed != 0;
                auto dataBar = [&]() {
                    VLRef<zxing::Result> r = DataBarDeblurDecode(*this, U.pImgAfterPrePro, t.pTemplate.Get(), A,
                                                                 U.iScale, t.taskFormatMasks);
                    // The confidence the decoder reported is replaced by a value just above the
                    // minimum for formats within these bits.
                    if (r && (r->GetBarcodeFormat() & 0x3F800)) r->SetConfidence(iMinConfidence + 1);
                    return r;
                };
                if ((G & 32) && measured) R = dataBar();
                if (!R && (G & 1)) {
                    const bool both = (G & 32) != 0;
                    // StripDeblurDecode is given the unit and not A, so the narrowing to group 1
                    // is made on the unit's areas. G keeps both bits, which is what lets the later
                    // test for 32 still succeed.
                    if (both) U.codeArea.formatContainer.locatedFormatGroup = 1;
                    if (both && U.pLocArea) U.pLocArea->formatContainer.locatedFormatGroup = 1;
                    R = StripDeblurDecode(*this, U, t.pTemplate.Get(), 0, t.taskFormatMasks);
                    if (both) U.codeArea.formatContainer.locatedFormatGroup = 33;
                    if (both && U.pLocArea) U.pLocArea->formatContainer.locatedFormatGroup = 33;
                }
                if (!R && (G & 32) && !measured) R = dataBar();
            }
        } else {
            if (G & (1 | 32)) {
                // This value selects the Pharmacode reader alone. If it finds nothing, or there is
                // no binary image, DecodeDataBarArea is not tried instead.
                if (t.formatMask2 == 4)
                    R = t.pBinImg ? DecodePharmaCode(pRegion, t.pArea, t.pTemplate.Get(), t.pBinImg)
                                  : VLRef<zxing::Result>();
                else
                    R = DecodeDataBarArea(t);
            } else if (G & 512) {
                R = loader.DecodePostalCode(pRegion, t.pArea, t.pTemplate.Get(), t.pBinImg.Get(), t.taskFormatMasks.taskFormatMasks);
            } else {
                // Takes the groups that are neither linear nor 512. It receives the copy A, and is
                // the one path that uses moduleMatrices.
                R = DirectDecodeBinImg(t.pBinImg, t.pGrayImg, moduleMatrices, t.pTemplate.Get(), &A, t.taskFormatMasks);
            }
            // A result that carries decode info is an undecoded symbol with partial data. PDF417
            // info is filed only if collecting is on, but in either case the check below ends the
            // candidate without a result.
            if (R && R->HasPDF417DecodeInfo()) {
                // Micro PDF417 keeps its undecoded symbols for its own deblur as PDF417 does.
                if ((G == 2 || G == 128) && bCollectPdf417Infos) {
                    // The transform has to belong to the image that was decoded: mode 128 uses the
                    // located binary image's transform, other modes that of the standard work
                    // image.
                    VLMatrix* image = (t.deblurMode == 128 ? U.pLocBinTransform : U.stdWork.pTransform).Get();
                    KeepPdf417DecodeInfo(*R, t.taskId, U.fScaleUpFactor, image, U.iScale);
                    U.pdf417DecodeInfos.push_back(R->pdf417DecodeInfo);
                }
            } else if (R && R->dataMatrixDecodeInfo) {
                // The info is saved for the symbol size vote, then R is emptied so that the check
                // below treats this candidate as undecoded.
                U.dataMatrixDecodeInfos.push_back(R->dataMatrixDecodeInfo);
                R.Reset();
            }
        }
        // An empty output of a path is a failure, not a decoded result.
        if (!R || R->HasPDF417DecodeInfo()) return;
        if (pImageParams && pImageParams->GetReturnBarcodeZoneClarity()) {
            if (t.deblurMode == 128 && pRegion && pRegion->m_grayImage && U.pLocBinTransform && t.pGrayImg) {
                VLRef<VLMatrix> warped(new VLMatrix());
                // Without the inverse flag OpenCV takes the matrix as mapping source to
                // destination, here from the region's grey image into the located one. Pixels that
                // fall outside the source become 0.
                cv::warpPerspective(pRegion->m_grayImage->Mat(), warped->Mat(), U.pLocBinTransform->Mat(),
                                    cv::Size(t.pGrayImg->Cols(), t.pGrayImg->Rows()), cv::INTER_LINEAR,
                                    cv::BORDER_CONSTANT);
                // The warped image also replaces the unit's standard work image, which
                // DecodeDataBarArea uses as its grey source for modes other than 128.
                U.stdWork.pImg = warped;
                R->claritySum = ComputeZoneClarity(*warped);
            } else if (t.pGrayImg) {
                R->claritySum = ComputeZoneClarity(*t.pGrayImg);
            }
        }
        if (IsLogEnabled(9, 1) && t.pBinImg) {
            VLLogger::GetInstance().Log(9, "successDecode_loc%d_binary.png", t.taskId);
            SaveDebugImage<VLMatrix, int>(&VLMatrix::SaveToFile, t.pBinImg.Get(), 9, "successDecode_loc%d_binary.png",
                                          t.taskId);
        }
        // Maps the points back before the result is published. If this throws, bDecoded has not
        // been set yet and the candidate counts as undecoded.
        ProcessResultPoints(*R, U.iScale, t.deblurMode);
        t.bDecoded = true;
        t.result = R;
    } catch (const std::exception& e) {
        VLLogger::GetInstance().Log(5, "DecodeCandidate exception %s", e.what());
        // Only the candidate is put back. Decode infos already filed in the unit stay there.
        t.result.Reset();
        t.bDecoded = false;
    } catch (...) {
        t.result.Reset();
        t.bDecoded = false;
    }
}

}  // namespace qtx
}  // namespace velorin
