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
// Two 1D reads whose quadrilaterals share ground (a corner of one on or in the other): two rows
// of one tall code overlap so without one lying inside the other.
bool OnedReadsOverlap(const zxing::Result& a, const zxing::Result& b);
// How the duplicate test settles two 1D reads of one place with different texts: 0 when this
// rule does not apply (not both 1D, or the same text up to leading zeros), 1 remove the first,
// 2 remove the second, 3 remove both.
int SettleDisagreeingOnedReads(CImageParameters* params, const zxing::Result& a, const zxing::Result& b);
VLRef<VLMatrix> DeepCopy(const VLRef<VLMatrix>& m);
VLRef<VLMatrix> Inverted(const VLRef<VLMatrix>& m);
void ShiftPoints(zxing::ResultPointList& points, float dx, float dy);
void ShiftResult(zxing::Result& r, float dx, float dy);
// A result read from an image of factor times the size: corners, module size and extent
// divided by it.
void ShrinkResultGeometry(zxing::Result& r, int factor);

}  // namespace imagedetail
}  // namespace qtx
}  // namespace velorin
