// Classifier of the PDF417 family: probe lines along the code's rows, scanned from both ends of
// the area, look for the start pattern (8 1 1 1 1 1 1 3 modules) and the stop pattern
// (7 1 1 3 1 1 1 2 1) among the first runs of each line; a pattern column seen on several lines
// confirms the family and tells where the pattern lies and how wide its modules are.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

// One pattern seen on one line. Kind 0 start, 1 stop; offsets along the line from its first pixel.
struct PDF417PatternHit {
    int32_t kind = 0;
    int32_t rebuiltWideBar = 0;  // 1: the wide bar was put together from several runs
    int32_t wideBarBegin = 0;
    int32_t wideBarEnd = 0;
    int32_t patternFirstX = 0;
    int32_t patternFirstY = 0;
    int32_t patternLastX = 0;
    int32_t patternLastY = 0;
    float module = 0.0f;
    int32_t lineSpan = 0;
    int32_t lineIndex = 0;
    uint8_t outerLine = 0;
};

// Hits of several lines that belong to one pattern column.
struct PDF417PatternGroup {
    std::vector<int32_t> members;
    float relBegin = 0.0f;  // running means of the wide bar's ends over the line spans
    float relEnd = 0.0f;
    int32_t needsCheck = 0;  // 0 once a member's wide bar was one run
    int32_t kind = 0;
    float minModule = 0.0f;
    float maxModule = 0.0f;
    float meanModule = 0.0f;
    int32_t sumFirstX = 0;
    int32_t sumFirstY = 0;
    int32_t sumLastX = 0;
    int32_t sumLastY = 0;
};

// What one scan found.
struct PDF417PatternEvidence {
    int32_t kind = 0;
    int32_t wideBarBegin = 0;  // along the reference line, counted from the first scan's end
    int32_t wideBarEnd = 0;
    float minModule = 0.0f;
    float maxModule = 0.0f;
    float meanModule = 0.0f;
    int32_t patternFirstX = 0;
    int32_t patternFirstY = 0;
    int32_t patternLastX = 0;
    int32_t patternLastY = 0;
    uint8_t reversed = 0;  // 0: the code reads in the direction of the first scan's lines
    int32_t score = 0;
};

// A start pattern, or a stop pattern met from its outer end, found on a grey profile: first
// sample of the pattern (fractional), module width in samples and the template match (-1..1).
struct PDF417GreyPatternMatch {
    int32_t kind = 0;
    float begin = 0.0f;
    float module = 0.0f;
    float match = -1.0f;
};

// One scan of the area: the quad is turned so that its edge 0 is the side the lines run along
// and the lines start at its edge 3.
struct PDF417ProbeScan {
    const VLMatrix* image = nullptr;
    VL_Quad quad;
    std::vector<VL_BinaryImageProbeLine> lines;
    std::vector<PDF417PatternHit> hits;
    std::vector<PDF417PatternGroup> groups;
    int32_t referenceLine = -1;  // index in `lines` of the middle line
};

class PDF417Classifier : public SingleFormatClassifier {
public:
    PDF417Classifier(QtxImgROI* region, const QTX_CodeArea* area, CImageParameters* imageParameters);

    void ComputeFeatures() override;
    bool ApplyVerdict(QTX_CodeArea& target) override;
    void AfterVerdict() override {}

    bool RowsAlongEdges02() const { return rowsAlongEdges02; }
    bool FineModules() const { return fineModules; }
    bool ProbesModuleSize() const { return probeModuleSize; }
    const std::vector<PDF417PatternEvidence>& Evidences() const { return evidences; }
    const std::vector<PDF417ProbeScan>& Scans() const { return scans; }

    // Pattern searches over the first 15 runs of a line; public for the tests.
    static void FindStartPatternsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool outer,
                                        std::vector<PDF417PatternHit>& hits,
                                        const VL_BinaryImageProbeLine* companion);
    static void FindStopPatternsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool outer,
                                       std::vector<PDF417PatternHit>& hits);
    static bool HitFitsGroup(const PDF417PatternGroup& group, const PDF417PatternHit& hit,
                             const std::vector<PDF417PatternHit>& hits);
    static void AddHitToGroup(PDF417PatternGroup& group, const PDF417PatternHit& hit, int hitIndex);
    static PDF417PatternGroup NewGroupFromHit(const PDF417PatternHit& hit, int hitIndex);
    bool ValidatePatternGroup(const PDF417PatternGroup& group, const PDF417ProbeScan& scan) const;
    bool CheckBetweenMemberLines(const PDF417ProbeScan& scan, const PDF417PatternGroup& group, int kind) const;
    // Blurred patterns whose narrow elements no longer part: a wide dark run beginning before
    // `searchEnd` is matched against the whole pattern blurred. False when nothing matches well
    // or when the profile is sharp.
    static bool FindPatternOnGreyProfile(const std::vector<float>& profile, int searchEnd,
                                         PDF417GreyPatternMatch& found);
    // May set fineModules; returns the line it built over the segment.
    VL_BinaryImageProbeLine ProbeModuleSize(const VL_LineSegmentEnhanced& segment);

private:
    bool ScanForPattern(PDF417ProbeScan& scan, bool second, PDF417PatternEvidence& evidence);
    BinaryProbeLineParams ScanLineParams(const VLPoint_<int>& start, const VLPoint_<int>& end, int runMode) const;
    int AcrossRowsLength() const;  // the area's extent across the rows, in whole pixels
    void GroupHits(PDF417ProbeScan& scan, size_t firstHit) const;
    bool GreyScanForPattern(const PDF417ProbeScan& scan, bool second, PDF417PatternEvidence& evidence) const;
    static void MakeEvidence(const PDF417PatternGroup& group, int referenceSpan, bool second, int score,
                             PDF417PatternEvidence& evidence);

    bool rowsAlongEdges02;
    bool probeModuleSize;
    bool fineModules;
    int32_t scanRunMode;  // run mode of the probe lines of the current scan
    std::vector<PDF417PatternEvidence> evidences;
    std::vector<PDF417ProbeScan> scans;
};

}  // namespace qtx
}  // namespace velorin
