// The record that accompanies one run of the per-image pipeline into every region: where
// the run stands in each mode loop, the counted results with the stop flag, and what the
// intermediate-result store needs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"

struct tagIntermediateResult;

namespace velorin {
namespace qtx {

struct KeptIntermediateResults;

class CRunTimeParameter : public VLObjectBase {
public:
    CRunTimeParameter() {}

    int32_t BarcodeFormatIds = 0;
    int32_t BarcodeFormatIds_2 = 0;
    int32_t decodeNumber = 0;
    int32_t regionPredetectionMode = 0;
    int32_t rpmIndex = -1;
    int32_t grayscaleTransformationMode = 0;
    int32_t gtmIndex = -1;
    int32_t colourConversionMode = 0;
    int32_t cicmIndex = -1;
    int32_t textFilterMode = 0;
    int32_t tfmIndex = -1;
    int32_t localizationMode = 0;
    int32_t lmIndex = -1;
    int32_t binarizationMode = 0;
    int32_t bmIndex = -1;
    int32_t imagePreprocessingMode = 0;
    int32_t ipmIndex = -1;
    KeptIntermediateResults* recordList = nullptr;  // the image's records, not owned
    int32_t copyIntermediateImages = 0;  // non-zero: images saved as intermediate results are copies
    int32_t countedResults = 0;
    bool stopFlag = false;
};

}  // namespace qtx
}  // namespace velorin
