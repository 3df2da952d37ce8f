/*
 * Holds the image-side state of one decode and the helpers its pipeline leans on: geometry and
 * ranking of barcode results, region search and scoring, and the size rules. A source comes in
 * through one of the ResetQTXImageFrom calls, is shrunk if large, and the shrink factor is later
 * used to turn percentage regions into full-size pixels. The template has to be set before region
 * definitions are resolved, because it is dereferenced untested. Changes made here to the region
 * list hold m_regionMutex, since stop values may arrive from another thread. Intermediate records
 * are raw pointers that are either freed here or handed over to the caller.
 */
#include "reader/QTXImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "imaging/ImageModuleLoaders.h"
#include "geometry/Quad.h"
#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "matrix/CharacterSetText.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "imaging/PixelImport.h"
#include "reader/QTXImageSupport.h"
#include "reader/TextResults.h"
#include "region/IntermediateResults.h"
#include "region/RegionPredetection.h"

namespace velorin {
namespace qtx {

namespace imagedetail {

std::atomic<int> g_sourceImageCounter(0);

const char* kVersionText = "1.0.0.0";

int SaveMatrix(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

// A null matrix still leaves its name in the log. The name is passed as an argument to "%s", so a
// percent sign in it is not read as a format.
void SaveDebugMatrix(const VLRef<VLMatrix>& matrix, int level, const char* name) {
    if (IsLogEnabled(level, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(level, "%s", name);
    if (matrix) SaveDebugImage<VLMatrix>(&SaveMatrix, matrix.Get(), level, "%s", name);
}

bool HasFourPoints(const zxing::Result& r) { return r.GetResultPoints().size() == 4; }

// Reads four points untested: the caller must have checked the count and that none is null. The
// cast drops the fraction, so 10.9 becomes 10.
void QuadCorners(const zxing::ResultPointList& points, VLPoint_<int> out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i].x = static_cast<int>(points[i]->GetX());
        out[i].y = static_cast<int>(points[i]->GetY());
    }
}

bool IsPatchCode(const zxing::Result& r) { return static_cast<uint32_t>(r.GetBarcodeFormat()) == 0x40000u; }

int Score(const zxing::Result& r) { return r.GetConfidence() + r.mergeCount; }

// Looks the format up in the first format group, then in the second; 30 applies when there is no
// template or neither group has an entry.
int MinimumConfidence(CImageParameters* params, const zxing::Result& r) {
    if (!params) return 30;
    const CFormatParameters* spec = params->FindFormatParameters(r.GetBarcodeFormat());
    if (!spec) spec = params->FindFormatParameters_2(r.GetBarcodeFormat2());
    return spec ? spec->GetMinResultConfidence() : 30;
}

namespace {

// Pixels by which two 1D reads may lie apart and still be reads of one place.
constexpr int kOnedTouchTolerance = 2;

// For a text of zeros alone, or an empty one, the search gives npos; min() brings that back to the
// size, so substr yields "" instead of throwing. "0012" gives "12".
std::string WithoutLeadingZeros(const std::string& s) { return s.substr(std::min(s.find_first_not_of('0'), s.size())); }

}  // namespace

// True as soon as one corner of either read gets an answer other than 5 from the other read's
// grown quadrilateral. The corners tested are the ungrown ones, so the tolerance counts once per
// test, not twice.
bool OnedReadsOverlap(const zxing::Result& a, const zxing::Result& b) {
    if (!IsOneDFormat(a.GetBarcodeFormat()) || !IsOneDFormat(b.GetBarcodeFormat()) || !HasFourPoints(a) ||
        !HasFourPoints(b))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!a.GetResultPoints()[i] || !b.GetResultPoints()[i]) return false;
    VLPoint_<int> pa[4], pb[4];
    QuadCorners(a.GetResultPoints(), pa);
    QuadCorners(b.GetResultPoints(), pb);
    // Reads of neighbouring strips of one code meet along an edge, their corners rounded a
    // pixel or two apart: each quadrilateral is grown by that much first (outward when its
    // corners run clockwise).
    for (VLPoint_<int>* p : {pa, pb})
        if (!VL_Quad::IsClockwise(p)) std::swap(p[1], p[3]);
    VL_Quad qa(pa), qb(pb);
    qa.Expand(kOnedTouchTolerance);
    qa.Refresh();
    qb.Expand(kOnedTouchTolerance);
    qb.Refresh();
    for (int i = 0; i < 4; ++i)
        if (qa.LocatePoint(pb[i], 1) != 5 || qb.LocatePoint(pa[i], 1) != 5) return true;
    return false;
}

// Returns 0 when there is nothing to settle, 1 when a loses, 2 when b loses, and 3 when the two
// are too close to call.
int SettleDisagreeingOnedReads(CImageParameters* params, const zxing::Result& a, const zxing::Result& b) {
    if (!IsOneDFormat(a.GetBarcodeFormat()) || !IsOneDFormat(b.GetBarcodeFormat())) return 0;
    // A UPC-A and its EAN-13 form differ by a leading zero.
    if (WithoutLeadingZeros(a.GetText()) == WithoutLeadingZeros(b.GetText())) return 0;
    // A text too short to count never displaces one that counts.
    const bool shortA = zxing::common::Utf8CharacterCount(a.GetText()) < 4;
    // Length is counted in characters, not bytes, and with leading zeros kept: "123" is short,
    // "0123" is not. If both are short or both long, the scores decide.
    const bool shortB = zxing::common::Utf8CharacterCount(b.GetText()) < 4;
    if (shortA != shortB) return shortA ? 1 : 2;
    // On equal scores a is taken as the weaker, which agrees with the last return, where a tie
    // also goes against a.
    const zxing::Result& weaker = Score(a) > Score(b) ? b : a;
    // The minimum is held against the bare confidence, the margin against the score with merges. A
    // read of confidence 28 with 5 merges scores 33 but still misses a minimum of 30, so it loses
    // outright.
    if (weaker.GetConfidence() >= MinimumConfidence(params, weaker) &&
        std::abs(Score(a) - Score(b)) <= kOnedDisagreementMargin)
        return 3;
    return Score(a) > Score(b) ? 2 : 1;
}

VLRef<VLMatrix> DeepCopy(const VLRef<VLMatrix>& m) {
    if (!m) return VLRef<VLMatrix>();
    return VLMatrix::Clone(*m);
}

VLRef<VLMatrix> Inverted(const VLRef<VLMatrix>& m) {
    if (!m) return VLRef<VLMatrix>();
    VLRef<VLMatrix> out(new VLMatrix());
    InvertImage(m.Get(), out.Get());
    return out;
}

// Moves the point objects themselves, so whoever else holds a reference to one sees it move, and a
// point listed twice is shifted twice.
void ShiftPoints(zxing::ResultPointList& points, float dx, float dy) {
    for (VLRef<zxing::ResultPoint>& p : points) {
        if (!p) continue;
        p->SetX(p->GetX() + dx);
        p->SetY(p->GetY() + dy);
    }
}

void ShiftResult(zxing::Result& r, float dx, float dy) {
    ShiftPoints(r.GetResultPoints(), dx, dy);
    if (IsPatchCode(r))
        for (zxing::ResultPointList& patch : r.partPointLists) ShiftPoints(patch, dx, dy);
}

// Maps a result found on an enlarged image back by division; factor must not be 0. Points keep
// their fraction: 101 at factor 2 becomes 50.5.
void ShrinkResultGeometry(zxing::Result& r, int factor) {
    const float f = static_cast<float>(factor);
    for (VLRef<zxing::ResultPoint>& p : r.GetResultPoints())
        if (p) {
            p->SetX(p->GetX() / f);
            p->SetY(p->GetY() / f);
        }
    r.SetModuleSize(r.GetModuleSize() / factor);
    r.SetBarcodeWidth(r.GetBarcodeWidth() / factor);
    r.SetBarcodeHeight(r.GetBarcodeHeight() / factor);
}

}  // namespace imagedetail

using namespace imagedetail;

bool PredetectRegionsOfInterest(const VLMatrix& image, PredetectedQuadGroups& groups, int threadCount, int flag,
                                const RegionPredetectionModeEntry& entry) {
    RegionOfInterestGroups found;
    const bool ok = PredetectRegionsOfInterest(&image, found, threadCount, flag, entry);
    // One group is made for each group found, even if it ends up empty, so that a group's position
    // still tells its colour-argument index. This happens whatever the search returned.
    groups.assign(found.size(), {});
    for (size_t g = 0; g < found.size(); ++g)
        for (const VLRef<VL_RegionOfInterest>& r : found[g]) {
            if (!r) continue;
            PredetectedQuad q;
            std::copy(r->corners, r->corners + 4, q.corners);
            q.regionId = r->regionLevel;
            groups[g].push_back(q);
        }
    return ok;
}

// Samples five square windows, at the centre and halfway from it to each side, and adds up their
// contrast over all channels. Scores therefore compare only between images with the same channel
// count. A rectangle with a side under 16 scores 0.
int ComputeRegionScore(const VLMatrix& image, const VLRect& rect) {
    const int shorter = std::min(rect.width, rect.height);
    if (shorter < 16 || image.IsEmpty()) return 0;
    // A 200 x 100 rectangle gets windows of 25 pixels; a 40 x 40 one would get 10 and is raised to
    // 16.
    const int side = std::max(16, shorter / 4);
    const int cx[5] = {rect.x + rect.width / 2, rect.x + rect.width / 4, rect.x + rect.width * 3 / 4,
                       rect.x + rect.width / 2, rect.x + rect.width / 2};
    const int cy[5] = {rect.y + rect.height / 2, rect.y + rect.height / 2, rect.y + rect.height / 2,
                       rect.y + rect.height / 4, rect.y + rect.height * 3 / 4};
    const int channels = image.Channels();
    int score = 0;
    for (int w = 0; w < 5; ++w) {
        // A window reaching past the left or top edge slides inwards at full size, while one past
        // the right or bottom is cut. One wholly outside those edges counts no pixels and is
        // skipped below.
        const int x0 = std::max(0, cx[w] - side / 2), y0 = std::max(0, cy[w] - side / 2);
        const int x1 = std::min(image.Cols(), x0 + side), y1 = std::min(image.Rows(), y0 + side);
        for (int c = 0; c < channels; ++c) {
            // Spread of the window's intensity histogram: a flat window scores 0.
            int histogram[256] = {0};
            int count = 0;
            for (int y = y0; y < y1; ++y) {
                const unsigned char* row = image.Ptr(y);
                for (int x = x0; x < x1; ++x, ++count) ++histogram[row[x * channels + c]];
            }
            if (count == 0) continue;
            // About a twentieth of the pixels is ignored at each end, so specks do not pass for
            // contrast. In a 16 x 16 window the cut is 12: with 10 pixels at 0 and the rest at
            // 200, low and high both stop at 200 and nothing is added.
            const int cut = count / 20;
            int low = 0, high = 255, seen = 0;
            while (low < 255 && seen + histogram[low] <= cut) seen += histogram[low++];
            seen = 0;
            while (high > 0 && seen + histogram[high] <= cut) seen += histogram[high--];
            if (high > low) score += high - low;
        }
    }
    return score;
}

// ---------------------------------------------------------------- construction

QTXImage::QTXImage()
    : m_frameMode(false),
      m_savingMode(1),
      m_shrinkFactor(1),
      m_decodeNumber(0),
      m_rebuiltFromIntermediateResults(false),
      m_intermediateInput(nullptr),
      m_runFormatIds(0),
      m_regionDefinitionsInUse(false) {
    Reset();
}

QTXImage::QTXImage(const VLRef<CImageParameters>& params) : QTXImage() { m_template = params; }

QTXImage::~QTXImage() {
    ClearResults();
    DestroyRegions();
}

// Leaves the template, regions, results and records in place; ReleaseImages drops those. The
// region id counter is reset on the class, so it is not state of this image alone.
void QTXImage::Reset() {
    VLContourImg::Reset();
    m_shrinkFactor = 1;
    m_formatIds = 0;
    m_exitErrorCode = 0;
    QtxImgROI::ResetRoiIdCounter();
    m_savingMode = 1;
    m_savingFolder.clear();
    m_rebuiltFromIntermediateResults = false;
    m_intermediateInput = nullptr;
}

// The template goes too, so one must be set again before the next decode.
void QTXImage::ReleaseImages() {
    VLContourImg::ReleaseImages();
    m_workingCopy.Reset();
    m_results.clear();
    m_localisedResults.clear();
    m_template.Reset();
    DestroyRegions();
    ClearResults();
}

void QTXImage::DestroyRegions() {
    SyncLock lock(m_regionMutex);
    while (!m_regions.empty()) m_regions.pop_back();
}

// Stores a copy. Growing the vector may move its elements, so a reference from GetRegion does not
// outlive this call.
void QTXImage::AppendRegion(const QtxImgROI& region) {
    SyncLock lock(m_regionMutex);
    m_regions.push_back(region);
}

void QTXImage::ResetQTXImageFromBuffer(const unsigned char* data, int width, int height, int stride,
                                       int format, int* error, int mode) {
    VLLogScope scope("ResetQTXImageFromBuffer");
    m_sourceImage = new VLMatrix();
    ImportRawBuffer(data, width, height, stride, format, error, mode, m_sourceImage.Get());
}

void QTXImage::ResetQTXImageFromDIB(const unsigned char* dib, int size, int* error, int mode) {
    VLLogScope scope("ResetQTXImageFromDIB");
    VLRef<VLMatrix> matrix(new VLMatrix());
    ConvertDIBToMatrix(dib, size, error, mode, matrix.Get());
    // An import that produced no pixels leaves the source null, which the size rules accept as
    // nothing to do.
    if (matrix->Data() == nullptr) matrix.Reset();
    m_sourceImage = matrix;
}

// Keeps only the pointer: the caller's array must stay alive until the decode is done with it or
// Reset clears it.
void QTXImage::ResetQTXImageFromIntermediaResult(const tagIntermediateResultArray* results, int* error) {
    VLLogScope scope("ResetQTXImageFromIntermediaResult");
    m_rebuiltFromIntermediateResults = true;
    m_intermediateInput = results;
    if (error) *error = 0;
}

void QTXImage::SetRuntimeTemplate(const VLRef<CImageParameters>& params) { m_template = params; }

// Appends to out and passes ownership on: once the list is cleared, ClearResults no longer frees
// these records, so the receiver has to.
void QTXImage::TakeIntermediateResults(std::vector<tagIntermediateResult*>& out) {
    out.insert(out.end(), m_intermediateRecords.records.begin(), m_intermediateRecords.records.end());
    m_intermediateRecords.records.clear();
}

int QTXImage::TakeIntermediateSaveError() {
    const int code = m_intermediateRecords.saveError;
    m_intermediateRecords.saveError = 0;
    return code;
}

// The list holds raw pointers, so each record is freed before the list is emptied; clearing alone
// would leak them.
void QTXImage::ClearResults() {
    for (tagIntermediateResult* r : m_intermediateRecords.records) FreeIntermediateResult(r);
    m_intermediateRecords.records.clear();
}

// Reaches the regions present now; one appended later does not get the value from this call.
void QTXImage::SetExternalTimeValue(int value) {
    VLContourImgBase::SetExternalTimeValue(value);
    SyncLock lock(m_regionMutex);
    for (QtxImgROI& r : m_regions) r.SetExternalTimeValue(value);
}

void QTXImage::SetFrameQueueLength(int value) {
    // Called from another thread while a decode runs: only the atomic status values are
    // written; the decode takes its stop-controlled mode from the reader core.
    VLContourImgBase::SetTerminateSignal(value);
    // Set after the value, so a thread that sees the flag finds the value already stored.
    m_terminateSignalSet.store(true);
    SyncLock lock(m_regionMutex);
    for (QtxImgROI& r : m_regions) {
        r.SetTerminateSignal(value);
        r.m_terminateSignalSet.store(true);
    }
}

void QTXImage::SetTerminateThreshold(int value) {
    VLContourImgBase::SetTerminateThreshold(value);
    SyncLock lock(m_regionMutex);
    for (QtxImgROI& r : m_regions) r.SetTerminateThreshold(value);
}

// ---------------------------------------------------------------- size rules

int QTXImage::ComputeScaleDown(VLRef<VLMatrix>& source) {
    if (!source || source->IsEmpty()) return 1;
    // Widened before multiplying: 50000 x 50000 would overflow a 32-bit int.
    const int64_t n = int64_t(source->Cols()) * source->Rows();
    if (n < kBigImagePixels) return 1;
    // The factor doubles each time the pixel count reaches another fourfold of the limit: 10000 x
    // 5000 gives 2, 20000 x 10000 gives 4, and 8 needs sixteen times the limit.
    int s = 2;
    while (s < 8 && int64_t(s) * s * kBigImagePixels <= n) s *= 2;
    const int interpolation = source->IsBinary() ? 0 : 1;
    // Source and target are the same matrix, so other holders of it see the shrunken image as
    // well.
    scale(source.Get(), source.Get(), interpolation, 1.0 / s, 1.0 / s);
    return s;
}

int QTXImage::ScaleDownByThreshold(const VLRef<VLMatrix>& source, VLRef<VLMatrix>& working, int threshold) {
    working.Reset();
    if (!source) return 1;
    int m = std::min(source->Cols(), source->Rows());
    if (threshold <= 0 || m <= threshold) {
        // No copy is made here: working and source are then one matrix, and writing to one changes
        // the other.
        working = source;
        return 1;
    }
    int factor = 1;
    // With a shorter side of 3000 and a threshold of 1000, m goes 1500, 750 and the factor ends at
    // 4.
    while (m > threshold) {
        m /= 2;
        factor *= 2;
    }
    working = new VLMatrix();
    scale(source.Get(), working.Get(), source->IsBinary() ? 0 : 1, 1.0 / factor, 1.0 / factor);
    return factor;
}

// Works on a copy, so the template keeps its percentages. Without a source image the definitions
// come back unconverted, with their percentage flag still set.
void QTXImage::ResolveRegionDefinitions(std::vector<CRegionDefinition>& out) const {
    out = m_template->GetRegionDefinitions();
    if (!m_sourceImage) return;
    const int width = m_sourceImage->Cols(), height = m_sourceImage->Rows();
    for (CRegionDefinition& d : out) {
        if (!d.GetMeasuredByPercentage()) continue;
        // The source may already be shrunk, so the factor restores full-size pixels: left 25 on a
        // width of 2000 shrunk by 2 gives 25 * 2000 * 2 * 0.01 = 1000.
        const int s = m_shrinkFactor;
        d.SetLeft(static_cast<int32_t>(static_cast<double>(d.GetLeft() * width * s) * 0.01));
        d.SetRight(static_cast<int32_t>(static_cast<double>(d.GetRight() * width * s) * 0.01));
        d.SetTop(static_cast<int32_t>(static_cast<double>(d.GetTop() * height * s) * 0.01));
        d.SetBottom(static_cast<int32_t>(static_cast<double>(d.GetBottom() * height * s) * 0.01));
        // Marks the values as pixels, so that they are not converted a second time.
        d.SetMeasuredByPercentage(0);
    }
}

const char* QTXImage::GetGrayscaleTransformationModeName(int mode) {
    switch (mode) {
        case 0: return "GTM_SKIP";
        case 1: return "GTM_INVERTED";
        case 2: return "GTM_ORIGINAL";
        default: return "unknow";
    }
}

}  // namespace qtx
}  // namespace velorin
