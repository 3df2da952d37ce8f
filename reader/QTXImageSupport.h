// Helpers the image's source files share: debug output, point and result shifts, copies.
#pragma once

#include <atomic>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "region/RegionTypes.h"

namespace velorin {
namespace qtx {
namespace imagedetail {

// Process-wide number of the source debug images; only debug file names depend on it.
extern std::atomic<int> g_sourceImageCounter;
extern const char* kVersionText;

int SaveMatrix(const VLMatrix* matrix, const char* path);
void SaveDebugMatrix(const VLRef<VLMatrix>& matrix, int level, const char* name);
bool HasFourPoints(const zxing::Result& r);
void QuadCorners(const zxing::ResultPointList& points, VLPoint_<int> out[4]);
bool IsPatchCode(const zxing::Result& r);
int Score(const zxing::Result& r);
int MinimumConfidence(CImageParameters* params, const zxing::Result& r);
VLRef<VLMatrix> DeepCopy(const VLRef<VLMatrix>& m);
VLRef<VLMatrix> Inverted(const VLRef<VLMatrix>& m);
void ShiftPoints(zxing::ResultPointList& points, float dx, float dy);
void ShiftResult(zxing::Result& r, float dx, float dy);

}  // namespace imagedetail
}  // namespace qtx
}  // namespace velorin
