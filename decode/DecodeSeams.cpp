#include "decode/DecodeSeams.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DeblurModeImages.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

VLRef<VLMatrix> CodeAreaDecodeUnit::SourceImageOfMode(int d) const {
    switch (d) {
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

void CodeAreaDecodeUnit::PrepareStdImage() {
    if (bStdImgReady) return;
    if (pLocArea && pLocArea->formatContainer.locatedFormatGroup == 2) bPdf417DeblurPending = true;
    bool ok = false;
    if (bDeformed) {
        stdWork.pArea = codeArea.Clone();
        stdWork.pImg = pImgAfterPrePro;
        ok = true;
    } else if (pImgAfterPrePro && pLocArea) {
        codeArea = *pLocArea;
        VLRef<VLMatrix> image(new VLMatrix());
        VLRef<VLMatrix> T(new VLMatrix(3, 3, CV_64FC1));
        cv::setIdentity(T->Mat());
        ok = CropCodeAreaImage(pImgAfterPrePro.Get(), &codeArea, iScale, image.Get(), -1,
                               (codeArea.formatContainer.locatedFormatGroup & 512) ? 255 : 0, T.Get(), nullptr, 1,
                               false);
        if (ok) {
            pStdImg = image;
            codeArea.moduleSize = iScale * pLocArea->moduleSize;
            stdWork.pTransform = T;
            stdWork.pArea = codeArea.Clone();
        }
    }
    if (!ok) bFailed = true;
    stdSaved.CopyFrom(stdWork);
    bStdImgReady = true;
}

void CodeAreaDecodeUnit::ScaleStdImage(int d) {
    if (bScaledImgMade || (bScaleTried && d != 4)) return;
    if (!stdWork.pImg) {
        if (!pStdImg) {
            bFailed = true;
            return;
        }
        stdWork.pImg = VLRef<VLMatrix>(new VLMatrix());
        pStdImg->CopyTo(stdWork.pImg.Get());
    }
    bScaleTried = true;
}

int CodeAreaDecodeUnit::ListThresholdCandidates() {
    thresholds.clear();
    thresholdPolarity.assign(1, 0);
    binImgCache.clear();
    scanSummaries.clear();
    if (stdWork.pImg && stdWork.pImg->Type() == CV_8UC1 && !stdWork.pImg->IsEmpty()) {
        cv::Mat dummy;
        thresholds.push_back(static_cast<int32_t>(
            cv::threshold(stdWork.pImg->Mat(), dummy, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU)));
    }
    return static_cast<int>(thresholds.size());
}

int CodeAreaDecodeUnit::ListBlockSizeCandidates(int d) {
    blockSizeExps.clear();
    binImgCache.clear();
    scanSummaries.clear();
    VLRef<VLMatrix> source = SourceImageOfMode(d);
    if (d == 32 || !source || source->Rows() < 3 || source->Cols() < 3) return 1;
    const int m = std::min(source->Rows(), source->Cols());
    int K = 0;
    while (5 * (1 << K) <= m && K < 20) ++K;
    blockSizeExps.push_back(K <= 2 ? K + 1 : K / 2);
    return static_cast<int>(blockSizeExps.size());
}

VLRef<VLMatrix> MakeBinCandidateImage(CodeAreaDecodeUnit& U, int v, int d, const uint32_t masks[2], int,
                                      ScanLineSummaryFn summary) {
    if (d == 32) return VLRef<VLMatrix>();
    const auto cached = U.binImgCache.find(v);
    if (cached != U.binImgCache.end()) return cached->second;
    VLRef<VLMatrix> source = U.SourceImageOfMode(d);
    VLRef<VLMatrix> result;
    if (source && !source->IsEmpty() && source->Type() == CV_8UC1) {
        result = VLRef<VLMatrix>(new VLMatrix());
        if (source->IsBinary()) {
            source->CopyTo(result.Get());
        } else if (d == 2 && U.bFirstThresholdPass) {
            cv::threshold(source->Mat(), result->Mat(), v, 255, cv::THRESH_BINARY);
        } else {
            const int block = std::max(3, (1 << std::min(std::max(v, 1), 12)) * 2 + 1);
            cv::adaptiveThreshold(source->Mat(), result->Mat(), 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                                  block, 5);
        }
        result->SetBinary(true);
        const int g = U.codeArea.formatContainer.locatedFormatGroup;
        if (summary && (g & (1 | 512)) && !summary(U, result, v, masks, (g & 1) == 0)) result.Reset();
    }
    U.binImgCache[v] = result;
    return result;
}

bool PrepareDeblurModeImage(CodeAreaDecodeUnit& U, DeblurImageSettings& settings, int d, const QTX_CodeArea&,
                            const ScaleUpModeEntry&) {
    settings.bCollectPdf417Infos = true;
    if (d == 128) return true;
    U.PrepareStdImage();
    if (U.bFailed) return false;
    U.ScaleStdImage(d);
    if (U.bFailed) return false;
    if (d == 32) settings.bCollectPdf417Infos = false;
    return true;
}

void ApplyDeformationResistingMode(CodeAreaDecodeUnit&, const DeformationResistingModeEntry&) {}
void ComplementCodeArea(CodeAreaDecodeUnit&, QtxImgROI*) {}

VLRef<zxing::Result> DecodeByMultiFormatReader(CodeAreaDecoder&, const VLRef<VLMatrix>&, const VLRef<VLMatrix>&,
                                               std::vector<VLRef<VLMatrix>>&, CImageParameters*, QTX_CodeArea*,
                                               TaskFormatMasks&) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> DecodeFourStatePostal(QtxImgROI*, const QTX_CodeArea&, CImageParameters*) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> DecodePharmaCode(QtxImgROI*, QTX_CodeArea*, CImageParameters*, const VLRef<VLMatrix>&) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> DeblurDecodeDotCodeArea(const VLRef<VLMatrix>&, const int*, CImageParameters*, TaskFormatMasks&,
                                             QtxImgROI*, float) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> PDF417OnlyDeblurDecode(CodeAreaDecoder&, const VLRef<VLMatrix>&, CImageParameters*,
                                            BinCandidateTask&, QTX_CodeArea&, int, bool) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> DataBarDeblurDecode(CodeAreaDecoder&, const VLRef<VLMatrix>&, CImageParameters*, QTX_CodeArea&,
                                         int, TaskFormatMasks&) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> StripDeblurDecode(CodeAreaDecoder&, CodeAreaDecodeUnit&, CImageParameters*, int,
                                       TaskFormatMasks&) {
    return VLRef<zxing::Result>();
}

std::pair<int, int> DataMatrixInfoSymbolSize(const VLObjectBase&) { return std::make_pair(-1, -1); }
void KeepPdf417DecodeInfo(zxing::Result&, int, float, const VLMatrix*, int) {}
DeformGridView ViewDeformGrid(const VLRef<VLObjectBase>&) { return DeformGridView(); }
VLRef<VLMatrix> RegionOwnTransform(QtxImgROI*) { return VLRef<VLMatrix>(); }

}  // namespace qtx
}  // namespace velorin
