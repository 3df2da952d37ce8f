// The class family of the bar-height (postal) decoders: the bar record, the shared base with its
// probing, bar matching and result assembly, and the base of the four-state format decoders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class QtxImgROI;

// Four-state: 0 full, 1 ascender, 2 descender, 3 tracker. Two-state: 1 tall, 0 short.
// Two-track Pharmacode: 1 lower track, 2 upper track, 3 both.
struct BarStateRecord {
    int32_t state;
    int32_t hasAscender;
    int32_t hasDescender;
    int32_t confidence;
};
typedef std::vector<BarStateRecord> BarStateList;
typedef std::vector<ProbeLineRun> PostalRunList;
// Line 0 at the top to line 3 at the bottom.
typedef std::array<PostalRunList, 4> PostalProbeLines;

// Second-mask bits of the postal formats.
enum PostalFormatBit : int32_t {
    kPostalUspsIntelligentMail = 0x100000,
    kPostalPostnet = 0x200000,
    kPostalPlanet = 0x400000,
    kPostalAustraliaPost = 0x800000,
    kPostalRoyalMail = 0x1000000,
    kPostalPharmaTwoTrack = 0x8,
};

class QTXMultiStateBarcodeDecoderBase : public VLObjectBase {
public:
    QTXMultiStateBarcodeDecoderBase(QtxImgROI* region, CImageParameters* params, const int* formatOverride);
    QTXMultiStateBarcodeDecoderBase(QtxImgROI* region, const QTX_CodeArea* area, CImageParameters* params,
                                    const int* formatOverride);
    ~QTXMultiStateBarcodeDecoderBase() override;

    virtual VLRef<zxing::Result> Decode();
    virtual VLRef<zxing::Result> DecodeBarStates(BarStateList& bars, bool cornersFromLines, bool upsideDown,
                                                 PostalProbeLines* lines);

    // Result helpers.
    static int ComputeResultConfidence(const std::vector<int32_t>& values);
    int ComputeResultAngle(bool upsideDown) const;
    // c: corners 0..3 as x, y pairs, in and out.
    void ComputeResultCorners(int c[8], int countA, int countB, bool fromLines, bool upsideDown) const;
    // Builds the result every bar decoder returns, with the bar states as its sampling matrix.
    VLRef<zxing::Result> AssembleResult(const std::string& text, const std::string& rawBytes, const int corners[8],
                                        int angle, const BarStateList& bars) const;

    // Probing and bar matching; positions and widths in 1/10000 of the probe line.
    void ProbeRow(int y, PostalRunList& out) const;
    void ProbeSegment(const VLPoint_<int>& p, const VLPoint_<int>& q, PostalRunList& out, bool renormalise) const;
    static bool MatchBarInLine(int a, int b, const PostalRunList& line, int& cursor, int& score);
    static void DropStrayEndBars(const PostalRunList& runs, BarStateList& bars, int referenceWidth);

    // The area's orientation in whole degrees 0..359 (0 when unknown or without an area).
    int AreaOrientation() const;
    float AreaModuleSize() const;
    bool IsFormatRequested(int32_t bit2) const;
    // The mirror mode of the format's specification; 1 ("MM_NORMAL") without one.
    int FormatMirrorMode(int32_t bit2, bool* hasSpecification = nullptr) const;
    int ImageRows() const;
    int ImageCols() const;
    PostalRunList& Line(int i) { return (*probeLines)[static_cast<size_t>(i)]; }

    std::vector<int32_t> confidences;
    QtxImgROI* region;  // not owned
    int64_t formatWord;
    CImageParameters* imageParams;  // not owned
    const QTX_CodeArea* codeArea;   // not owned; may be null
    VLRef<VLMatrix> image;
    const int* formatOverride;
    PostalProbeLines* probeLines;  // the caller's
    int32_t medianBarWidth;
    bool forceTwoTrack;

private:
    void RunProbe(const VLPoint_<int>& p, const VLPoint_<int>& q, PostalRunList& out) const;
    void Renormalise(PostalRunList& runs, int x0, int x1) const;
};

// A plain prober; the base of the two-state and four-state decoders.
class QTXPostBarcodeDecoder : public QTXMultiStateBarcodeDecoderBase {
public:
    using QTXMultiStateBarcodeDecoderBase::QTXMultiStateBarcodeDecoderBase;
};

// Base of the four-state format decoders: text from a classified bar list.
class QTXMultiFourStateBarcodeDecoder : public VLObjectBase {
public:
    ~QTXMultiFourStateBarcodeDecoder() override = default;
    virtual bool DecodeStates(std::string& text, BarStateList& bars, const std::string& encodingTable,
                              bool& upsideDown);

    std::vector<int32_t> confidences;
};

// Bar states helpers shared by the four-state decoders.
void SetBarState(BarStateRecord& bar, int state);
// Exchanges ascenders and descenders and reverses the order: the symbol seen turned by 180.
void TurnBarList(BarStateList& bars);
// Integer mean of the widths of the bar runs (colour 0); 0 without one.
int MeanBarRunWidth(const PostalRunList& runs, size_t from = 0, size_t to = SIZE_MAX);
// Width of the first bar run at an index from n/2 to n - 2; 0 without one.
int MiddleBarRunWidth(const PostalRunList& runs);
// trunc((m - |w - m + offset|) / m * 100), in single precision; 0 for m <= 0.
int WidthScore(int m, int w, int offset);

}  // namespace qtx
}  // namespace velorin
