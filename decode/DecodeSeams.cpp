#include "decode/DecodeSeams.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "decode/CodeAreaDecoder.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

bool CropCodeAreaForDecode(const VLMatrix& source, QTX_CodeArea& area, int scale, VLRef<VLMatrix>& out, int margin,
                           int fill, VLRef<VLMatrix>* transform, VLRef<VLMatrix>* fillMask) {
    if (source.IsEmpty() || scale < 1) return false;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const VLPoint_<int>& c : area.corners) {
        minX = std::min(minX, c.x * scale);
        maxX = std::max(maxX, c.x * scale);
        minY = std::min(minY, c.y * scale);
        maxY = std::max(maxY, c.y * scale);
    }
    if (margin < 0) margin = std::max(10, static_cast<int>(area.moduleSize * scale * 10));
    const long w = static_cast<long>(maxX) - minX + 1 + 2L * margin, h = static_cast<long>(maxY) - minY + 1 + 2L * margin;
    if (w < 1 || h < 1 || w > 20000 || h > 20000) return false;
    const int x0 = minX - margin, y0 = minY - margin;
    out = VLRef<VLMatrix>(new VLMatrix(static_cast<int>(h), static_cast<int>(w), source.Type()));
    out->Mat().setTo(cv::Scalar::all(fill));
    const cv::Rect want(x0, y0, static_cast<int>(w), static_cast<int>(h));
    const cv::Rect inside = want & cv::Rect(0, 0, source.Cols(), source.Rows());
    if (inside.area() > 0)
        source.Mat()(inside).copyTo(out->Mat()(cv::Rect(inside.x - x0, inside.y - y0, inside.width, inside.height)));
    out->SetBinary(source.IsBinary());
    if (fillMask) {
        *fillMask = VLRef<VLMatrix>(new VLMatrix(out->Rows(), out->Cols(), CV_8UC1));
        (*fillMask)->Mat().setTo(cv::Scalar::all(255));
        if (inside.area() > 0)
            (*fillMask)->Mat()(cv::Rect(inside.x - x0, inside.y - y0, inside.width, inside.height)).setTo(0);
    }
    if (transform) {
        *transform = NewIdentityTransform();
        (*transform)->Ptr<double>(0)[0] = scale;
        (*transform)->Ptr<double>(1)[1] = scale;
        (*transform)->Ptr<double>(0)[2] = -x0;
        (*transform)->Ptr<double>(1)[2] = -y0;
    }
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<int>(area.corners[i].x * scale - x0, area.corners[i].y * scale - y0);
    area.SetCorners(corners);
    area.imageWidth = out->Cols();
    area.imageHeight = out->Rows();
    return true;
}

VLRef<VLMatrix> SourceImageOfMode(CodeAreaDecodeUnit& U, int d) {
    switch (d) {
        case 1:
        case 2: return U.stdWork.pImg;
        case 4: return U.pEqualizedImg;
        case 8: return U.pSmoothedImg;
        case 16: return U.pMorphedImg;
        case 64: return U.pSharpenedImg;
        case 256: return U.pSharpenSmoothImg;
        case 128: return U.pLocBinImg;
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
        VLRef<VLMatrix> T;
        VLRef<VLMatrix> mask;
        ok = CropCodeAreaForDecode(*pImgAfterPrePro, codeArea, iScale, pStdImg, -1,
                                   (codeArea.formatContainer.locatedFormatGroup & 512) ? 255 : 0, &T, &mask);
        if (ok) {
            codeArea.moduleSize = iScale * pLocArea->moduleSize;
            stdWork.pTransform = T;
            stdWork.pFillMask = mask;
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
    VLRef<VLMatrix> source = SourceImageOfMode(*this, d);
    if (d == 32 || !source || source->Rows() < 3 || source->Cols() < 3) return 1;
    const int m = std::min(source->Rows(), source->Cols());
    int K = 0;
    while (5 * (1 << K) <= m && K < 20) ++K;
    blockSizeExps.push_back(K <= 2 ? K + 1 : K / 2);
    return static_cast<int>(blockSizeExps.size());
}

VLRef<VLMatrix> CodeAreaDecodeUnit::MakeBinCandidateImage(int v, int d, const int32_t masks[2], int) {
    if (d == 32) return VLRef<VLMatrix>();
    const auto cached = binImgCache.find(v);
    if (cached != binImgCache.end()) return cached->second;
    VLRef<VLMatrix> source = SourceImageOfMode(*this, d);
    VLRef<VLMatrix> result;
    if (source && !source->IsEmpty() && source->Type() == CV_8UC1) {
        result = VLRef<VLMatrix>(new VLMatrix());
        if (source->IsBinary()) {
            source->CopyTo(result.Get());
        } else if (d == 2 && bFirstThresholdPass) {
            cv::threshold(source->Mat(), result->Mat(), v, 255, cv::THRESH_BINARY);
        } else {
            const int block = std::max(3, (1 << std::min(std::max(v, 1), 12)) * 2 + 1);
            cv::adaptiveThreshold(source->Mat(), result->Mat(), 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                                  block, 5);
        }
        result->SetBinary(true);
        if ((d == 1 || d == 2) && stdWork.pFillMask && stdWork.pFillMask->Rows() == result->Rows() &&
            stdWork.pFillMask->Cols() == result->Cols())
            result->Mat().setTo(255, stdWork.pFillMask->Mat());
        const BarcodeFormatContainer& container = codeArea.formatContainer;
        if (container.locatedFormatGroup & (1 | 512)) SummarizeScanLines(*this, result, container, v, masks);
    }
    binImgCache[v] = result;
    return result;
}

bool CodeAreaDecoder::PrepareDeblurModeImage(int d, QTX_CodeArea&, const ScaleUpModeEntry&) {
    bCollectPdf417Infos = true;
    if (!pUnit) return false;
    CodeAreaDecodeUnit& U = *pUnit;
    if (d == 128) return true;
    U.PrepareStdImage();
    if (U.bFailed) return false;
    U.ScaleStdImage(d);
    if (U.bFailed) return false;
    if (d == 32) bCollectPdf417Infos = false;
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
