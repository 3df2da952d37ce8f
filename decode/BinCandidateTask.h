// One binarised candidate of a decode unit under one deblur mode, as the batches decode it.
#pragma once

#include <cstdint>
#include <string>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"
#include "decode/MultiFormatReader.h"
#include "region/RegionTypes.h"

namespace velorin {
namespace qtx {

// What readers and samplers receive of a task: the two mask words and the stop marks.
typedef ReaderFormatMasks TaskFormatMasks;

inline TaskFormatMasks AllFormatsMasks() {
    TaskFormatMasks m;
    m.taskFormatMasks[0] = static_cast<int32_t>(0xFE3FFFFF);
    m.taskFormatMasks[1] = 0;
    return m;
}

struct BinCandidateTask {
    int32_t formatMask = static_cast<int32_t>(0xFE3FFFFF);
    int32_t formatMask2 = 0;  // 4: one-track Pharmacode
    int32_t binValue = 0;     // block-size exponent or grey threshold; <= 0 no binarised image
    int32_t sortKey = 0;
    int32_t onedRecordIndex = -1;  // the 1D format record the task was listed from
    int8_t morphFlag = 0;          // 2 erode, 1 dilate
    QTX_CodeArea* pArea = nullptr;
    VLRef<CImageParameters> pTemplate;
    bool bDecoded = false;
    int32_t taskId = 0;
    int32_t queueId = -1;
    // Held by reference: a cache may drop its image while a batch still decodes it.
    VLRef<VLMatrix> pGrayImg;
    VLRef<VLMatrix> pBinImg;
    VLRef<zxing::Result> result;
    bool tryDeblurDecode = false;
    std::string name;
    int32_t deblurMode = 0;
    int32_t priority = 0;
    // Scan directions to try, forward first: 0 or 1, 2 off.
    int32_t directions[2] = {0, 1};
    bool onedRecordFlag = false;  // flag byte of the 1D format record
    bool bForceTry = false;       // decode even after a confident result or a stop
    TaskFormatMasks taskFormatMasks = AllFormatsMasks();
    ScaleUpModeEntry scaleUpMode;
};

}  // namespace qtx
}  // namespace velorin
