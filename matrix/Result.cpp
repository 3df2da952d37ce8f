/*
 * Builds decoded-barcode records, maps a format code to its detail record and blends two scores
 * into one confidence. Every constructor passes through the default one, so fields that a caller
 * does not supply keep its defaults. The detail records sit side by side inside the result, and
 * the format code alone picks which one is handed out or overwritten.
 */
#include "matrix/Result.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zxing {

using velorin::VLRef;

namespace {

// The mask covers bits 0 to 17, 20 and 21; one shared bit is enough, so a combination of such
// formats passes too.
bool IsOnedOrDataBar(int32_t format) { return (static_cast<uint32_t>(format) & 0x33FFFFu) != 0; }

}  // namespace

Result::Result()
    : barcodeFormat(0),
      barcodeFormat2(0),
      moduleSize(0),
      barcodeWidth(0),
      barcodeHeight(0),
      angle(0),
      localizedOnly(false),
      confidence(100),
      reversed(false),
      composite(false),
      hasPDF417DecodeInfo(false),
      errorCorrectionLevel(-1),
      claritySum(0),
      samplingConfidence(0),
      isDPM(0),
      isMirrored(0),
      mergeCount(1),
      judged(false) {
    std::memset(&qrDetails, 0, sizeof(qrDetails));
    std::memset(&pdf417Details, 0, sizeof(pdf417Details));
    std::memset(&dataMatrixDetails, 0, sizeof(dataMatrixDetails));
    std::memset(&aztecDetails, 0, sizeof(aztecDetails));
    onedDetails.startChar = 10;
    onedDetails.stopChar = 10;
    // A fraction of the row cannot be negative, so -1 stands for a range not yet set.
    for (int i = 0; i < 2; ++i)
        onedDetails.startPatternRange[i] = onedDetails.middlePatternRange[i] = onedDetails.endPatternRange[i] = -1.0f;
    candidatePair[0] = candidatePair[1] = -1;
}

Result::Result(const std::string& text_, const ByteArrayRef& rawBytes_, const ByteArrayRef& candidateBytes_,
               const ResultPointList& points, int32_t format, int32_t moduleSize_, int32_t width, int32_t height,
               int32_t angle_)
    : Result() {
    text = text_;
    rawBytes = rawBytes_;
    candidateBytes = candidateBytes_;
    resultPoints = points;
    barcodeFormat = format;
    moduleSize = moduleSize_;
    barcodeWidth = width;
    barcodeHeight = height;
    angle = angle_;
}

Result::Result(const std::string& text_, const ByteArrayRef& rawBytes_, const ByteArrayRef& candidateBytes_,
               const ResultPointList& points, int32_t format, int32_t moduleSize_)
    : Result(text_, rawBytes_, candidateBytes_, points, format, moduleSize_, 0, 0, 0) {}

Result::Result(SecondGroup, const std::string& text_, const ByteArrayRef& rawBytes_,
               const ByteArrayRef& candidateBytes_, const ResultPointList& points, int32_t format2,
               int32_t moduleSize_, int32_t width, int32_t height, int32_t angle_)
    : Result(text_, rawBytes_, candidateBytes_, points, 0, moduleSize_, width, height, angle_) {
    barcodeFormat2 = format2;
}

Result::~Result() {}

// Codes are compared whole: 0x4000000 gives the QR record, but 0x4000001 matches no case and
// reaches the 1D record through its lowest bit. The pointer leads into this object and dies with
// it.
const void* Result::GetFormatDetails(int32_t format) const {
    switch (static_cast<uint32_t>(format)) {
        case 0x2000000u: return &pdf417Details;
        case 0x4000000u: return &qrDetails;
        case 0x8000000u: return &dataMatrixDetails;
        case 0x10000000u: return &aztecDetails;
        default: return IsOnedOrDataBar(format) ? &onedDetails : nullptr;
    }
}

void* Result::GetFormatDetails(int32_t format) {
    return const_cast<void*>(static_cast<const Result*>(this)->GetFormatDetails(format));
}

void Result::SetFormatDetails(int32_t format, const void* record) {
    // A null record leaves the stored details as they were. Otherwise record must point to the
    // full struct of that format, as its whole size is copied.
    if (!record) return;
    switch (static_cast<uint32_t>(format)) {
        case 0x2000000u: std::memcpy(&pdf417Details, record, sizeof(pdf417Details)); break;
        case 0x4000000u: std::memcpy(&qrDetails, record, sizeof(qrDetails)); break;
        case 0x8000000u: std::memcpy(&dataMatrixDetails, record, sizeof(dataMatrixDetails)); break;
        case 0x10000000u: std::memcpy(&aztecDetails, record, sizeof(aztecDetails)); break;
        default: break;
    }
}

// With primary 60, secondary 80, weight 0.5 and threshold 50, the ratio 1.2 lifts the weight to
// 0.6, and 36 + 32 gives 68. A ratio of 1 or less keeps the weight as given.
int32_t BlendConfidence(float primary, float secondary, float weight, float /*unused*/, float threshold) {
    float w = weight;
    // A zero threshold would divide by zero; it weighs the primary score fully.
    if (threshold <= 0.0f) {
        if (primary > 0.0f) w = 1.0f;
    } else if (primary / threshold > 1.0f) {
        w = std::min(1.0f, weight * primary / threshold);
    }
    const int32_t a = static_cast<int32_t>(primary * w + 0.5f);
    const int32_t b = static_cast<int32_t>(std::fabs(1.0f - w) * secondary + 0.5f);
    // Each part is rounded by itself, so two scores of 100 at a final weight of 0.125 give 13 + 88
    // = 101, which is cut to 100.
    return std::min(100, a + b);
}

}  // namespace zxing
